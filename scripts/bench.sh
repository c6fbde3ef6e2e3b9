#!/usr/bin/env bash
# Builds everything and runs every benchmark under Wine; each prints its figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
shopt -s nullglob
for bench in "$build"/bin/*_bench.exe; do
  echo "== $(basename "$bench" .exe)"
  "$build/wine-run.sh" "$bench"
done
