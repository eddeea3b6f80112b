#!/usr/bin/env bash
# tools/idle-build-check.sh MAKE TARGET...
# On a built tree the builds have nothing to do: making the TARGETs again writes or removes no
# file under build/ (ninja's logs aside, which record its glob check).
set -euo pipefail
cd "$(dirname "$0")/.."
make_command=$1
shift
files() { find build -type f ! -name .ninja_log -printf '%T@ %s %p\n' | LC_ALL=C sort -k3; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
before=$(files)
if ! "$make_command" --no-print-directory "$@" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
after=$(files)
if [ "$before" != "$after" ]; then
  cat "$log" >&2
  echo "idle build: making $* again on the built tree wrote or removed (or a source changed meanwhile):" >&2
  diff <(echo "$before") <(echo "$after") | grep '^[<>]' | cut -d' ' -f4- | LC_ALL=C sort -u >&2 || true
  exit 1
fi
echo "idle build: made again on the built tree, $* wrote nothing"
