#!/usr/bin/env bash
# tools/cli-identity.sh GRID.png...
# The native and WebAssembly builds of the stage driver must answer alike: on every grid and
# setting the same printed lines apart from the timings, the same exit status, and JSON
# results identical byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
settings=("--colors 12 --detail 4" "--colors 4 --detail 1" "--colors 30 --detail 5 --px-per-mm 4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
untimed() { sed -E 's/^(stage [a-z]+) [0-9.]+$/\1/; s/ durationMs=[0-9]+$//' "$1"; }

runs=0
results=0
for grid in "$@"; do
  for setting in "${settings[@]}"; do
    rm -f "$work/native.json" "$work/wasm.json"
    native_status=0
    # shellcheck disable=SC2086
    build/native/mosavel-pipeline "$grid" $setting --json "$work/native.json" >"$work/native.txt" || native_status=$?
    wasm_status=0
    # shellcheck disable=SC2086
    node tools/wasm-pipeline.mjs "$grid" $setting --json "$work/wasm.json" >"$work/wasm.txt" || wasm_status=$?
    where="$grid $setting"
    if [ "$native_status" != "$wasm_status" ] || ! diff -q <(untimed "$work/native.txt") <(untimed "$work/wasm.txt") >/dev/null; then
      echo "CLI identity: the builds answer differently on $where (status $native_status, $wasm_status):" >&2
      diff "$work/native.txt" "$work/wasm.txt" >&2 || true
      exit 1
    fi
    if [ -f "$work/native.json" ] || [ -f "$work/wasm.json" ]; then
      if ! cmp "$work/native.json" "$work/wasm.json" >&2; then
        echo "CLI identity: the JSON results differ on $where" >&2
        exit 1
      fi
      results=$((results + 1))
    fi
    runs=$((runs + 1))
  done
done
echo "CLI identity: $runs runs answered alike ($results with identical JSON results)"
