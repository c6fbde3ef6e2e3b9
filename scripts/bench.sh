#!/usr/bin/env bash
# Builds everything and runs every benchmark under Wine, then the hand-over
# benchmark (scripts/handover_bench.sh); each prints its figures, and every
# figure also as a line "ratio <what>: X.XXx", which the summary at the end
# collects from all of them in one list.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
shopt -s nullglob
for bench in "$build"/bin/*_bench.exe; do
  echo "== $(basename "$bench" .exe)" | tee -a "$out"
  "$build/wine-run.sh" "$bench" | tr -d '\r' | tee -a "$out"
done
echo "== handover_bench" | tee -a "$out"
BUILD_DIR=$build "$root/scripts/handover_bench.sh" | tee -a "$out"
echo
echo "== summary: every ratio of this run"
# Lines "ratio <what>: X.XXx" as they are; the benchmarks that print their
# ratios inside a sentence ("ratio hook / direct: 1.403 (aim ...)", "whole
# approval / memcpy: 2.10", "(ratio on / off 2.25)") by each "A / B: X" in it.
awk '
  /^== / { bench = $2; next }
  /^ratio .*: [0-9.]+x$/ { print bench ": " substr($0, 7); next }
  {
    line = $0
    while (match(line, /[a-z][a-z ]* \/ [a-z][a-z ]*:? [0-9]+\.[0-9]+/)) {
      what = substr(line, RSTART, RLENGTH)
      line = substr(line, RSTART + RLENGTH)
      sub(/^ratio /, "", what)
      n = split(what, part, " ")
      value = part[n]
      sub(/:? [0-9.]+$/, "", what)
      printf "%s: %s: %.2fx\n", bench, what, value
    }
  }' "$out"
