#!/usr/bin/env bash
# The native and WebAssembly builds must give identical results: the probe cases print a
# digest of every output bit, and both builds must print the same lines.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(build/native/mosavel-probe)
wasm=$(node build/wasm/mosavel-probe.cjs)
if [ "$native" != "$wasm" ]; then
  echo "identity check: the native and WebAssembly probes differ:" >&2
  diff <(echo "$native") <(echo "$wasm") | head -n 20 >&2
  exit 1
fi
echo "identity check: $(echo "$native" | wc -l) probe results identical"
