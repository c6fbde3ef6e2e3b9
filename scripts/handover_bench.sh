#!/usr/bin/env bash
# How the approval lock is handed over between processes on one machine: 1, 2,
# 4 and 8 model hosts approve the sample document at the same time on one data
# folder (modelhost.exe repeat, MODELHOST_TIMING=1: each approval's start and
# end on the machine's one performance counter). Prints, for each number of
# hosts, the approvals per second of all hosts together while all of them run,
# against one host alone and against the ceiling that the lock's hold sets
# (1 / the hold: the median time of one host alone from the start of its
# approval to the plug-in's 33197, which follows the release at once), the
# waits (that time less the hold) longer than one hold and longer than one
# hold of every other host, and the longest run of approvals of one host in a
# row. Never passes or fails on time.
#
# scripts/handover_bench.sh [approvals per host]; BUILD_DIR as for bench.sh;
# PLUGIN=path runs another build of the plug-in. Expects a built tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
times=${1:-60}
wine_run=$build/wine-run.sh
modelhost=$build/bin/modelhost.exe
plugin=${PLUGIN:-$build/bin/MinusGrupy.dll}
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

prepare() {  # folder: the sample data, without the log
  "$wine_run" "$modelhost" demo --plugin "$plugin" --data "$1" </dev/null >"$work/demo.txt" 2>&1 ||
    { echo "handover_bench: the demo that prepares the data failed"; cat "$work/demo.txt"; exit 1; }
  local ini=$1/wtyczki.ini
  tr -d '\r' <"$ini" | grep -v '^Dziennik=' | sed 's/$/\r/' >"$ini.new" && mv "$ini.new" "$ini"
}

# Runs n hosts on a fresh copy of the data; their TIME lines as "host n from to".
run_hosts() {  # n
  local n=$1 data=$work/data$1 k pids=()
  cp -a "$work/data" "$data"
  for ((k = 1; k <= n; k++)); do
    MODELHOST_TIMING=1 "$wine_run" "$modelhost" repeat --times "$times" --plugin "$plugin" --data "$data" \
      </dev/null >"$work/host$n.$k.txt" 2>&1 &
    pids+=($!)
  done
  for ((k = 1; k <= n; k++)); do
    wait "${pids[k - 1]}" || { echo "handover_bench: host $k of $n failed"; tail -5 "$work/host$n.$k.txt"; exit 1; }
  done
  for ((k = 1; k <= n; k++)); do
    tr -d '\r' <"$work/host$n.$k.txt" | awk -v k="$k" '$1 == "TIME" { print k, $3, $4, $5 }'
  done
}

prepare "$work/data"
run_hosts 1 >"$work/times1.txt"
# One host alone: the lock's hold.
hold=$(awk '{ print $3 - $2 }' "$work/times1.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
approval=$(awk '{ print $4 - $2 }' "$work/times1.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "handover: $times approvals per host; one host alone: the lock held $hold us of an approval of $approval us (medians)"
printf '%-6s %-14s %-10s %-10s %-14s %-16s %-12s %s\n' hosts "approvals/s" "x 1 host" "x ceiling" \
  "median wait" "waits > hold" "> (n-1) holds" "longest run"
single=""
for n in 1 2 4 8; do
  if [ "$n" -eq 1 ]; then cp "$work/times1.txt" "$work/times.txt"; else run_hosts "$n" >"$work/times.txt"; fi
  # The window in which every host runs: from the last host's first start to
  # the first host's last end; the approvals that ended in it.
  read -r rate median over1 overn run < <(sort -k4,4n "$work/times.txt" | awk -v hold="$hold" -v n="$n" '
    { host[NR] = $1; from[NR] = $2; released[NR] = $3; to[NR] = $4
      if (!($1 in first) || $2 < first[$1]) first[$1] = $2
      if (!($1 in last) || $4 > last[$1]) last[$1] = $4 }
    END {
      start = 0; end = 0
      for (h in first) if (first[h] > start) start = first[h]
      for (h in last) if (end == 0 || last[h] < end) end = last[h]
      count = 0; over1 = 0; overn = 0; runs = 0; best = 0; previous = ""
      for (i = 1; i <= NR; i++) {
        if (to[i] < start || to[i] > end) continue
        count++
        wait = released[i] - from[i] - hold
        if (wait < 0) wait = 0
        waits[count] = wait
        if (wait > hold) over1++
        if (n > 1 && wait > (n - 1) * hold) overn++
        runs = host[i] == previous ? runs + 1 : 1
        previous = host[i]
        if (runs > best) best = runs
      }
      for (i = 2; i <= count; i++) {  # sorted in place, for the median
        v = waits[i]
        for (j = i - 1; j >= 1 && waits[j] > v; j--) waits[j + 1] = waits[j]
        waits[j + 1] = v
      }
      m = count
      printf "%.1f %d %d %d %d\n", (end > start ? count * 1e6 / (end - start) : 0), (m ? waits[int((m + 1) / 2)] : 0), over1, overn, best
    }')
  [ -n "$single" ] || single=$rate
  ceiling=$(awk -v h="$hold" 'BEGIN { printf "%.1f", 1e6 / h }')
  printf '%-6s %-14s %-10s %-10s %-14s %-16s %-12s %s\n' "$n" "$rate" \
    "$(awk -v r="$rate" -v s="$single" 'BEGIN { printf "%.2f", r / s }')" \
    "$(awk -v r="$rate" -v c="$ceiling" 'BEGIN { printf "%.2f", r / c }')" "$median us" "$over1" \
    "$([ "$n" -gt 1 ] && echo "$overn" || echo -)" "$run"
  echo "$n $rate" >>"$work/rates.txt"
done
while read -r n rate; do
  [ "$n" -eq 1 ] && continue
  awk -v n="$n" -v r="$rate" -v s="$single" 'BEGIN { printf "ratio handover, %d hosts against one: %.2fx\n", n, r / s }'
  awk -v n="$n" -v r="$rate" -v h="$hold" 'BEGIN { printf "ratio handover, %d hosts against the hold ceiling: %.2fx\n", n, r * h / 1e6 }'
done <"$work/rates.txt"
