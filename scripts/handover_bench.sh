#!/usr/bin/env bash
# How the approval lock is handed over between processes on one machine: 1, 2,
# 4 and 8 model hosts approve the sample document at the same time on one data
# folder (modelhost.exe repeat, MODELHOST_TIMING=1: for each approval, when it
# began, when the plug-in took the lock and gave it back, and when it ended, on
# the machine's one performance counter). Prints, for each number of hosts:
# the approvals per second of all hosts together while all of them run,
# against one host alone and against the ceiling that the lock's hold sets
# (1 / the run's median hold); the median wait for the lock (the time from the
# approval's start to the lock, less what one host alone needs there); how
# many waits were longer than one hold (the holder's approval) and longer
# than one hold of every other host (a turn missed); and the longest run of
# approvals of one host in a row. Then the same with the hosts under two
# separate Windows systems on one folder (two Wine prefixes, so two
# wineservers: the byte-range locks are the system's file locks and exclude
# each other, while the release signal of one system never reaches the
# other): for 2 and 4 hosts, half on each, the longest run of one host's
# approvals while another host waited, and the longest wait for the lock
# against the median hold and against n holds plus a waiter's longest poll
# (50 ms; for 2 hosts: two holds plus one poll), also without each host's
# first approval (its poll is the longest until it has held the lock once).
# Never passes or fails on time.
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
# The second Windows system: a prefix of its own beside the build's.
second=$build/wineprefix-second

# Runs n hosts on a fresh copy of the data, host k under the prefix of system
# k mod systems (0: the build's own); their TIME lines as "host n from to".
run_hosts() {  # n [systems]
  local n=$1 systems=${2:-1} data=$work/data$1.${2:-1} k pids=()
  cp -a "$work/data" "$data"
  for ((k = 1; k <= n; k++)); do
    local prefix=
    [ $((k % systems)) -eq 0 ] || prefix=$second
    WINE_RUN_PREFIX=$prefix MODELHOST_TIMING=1 "$wine_run" "$modelhost" repeat --times "$times" --plugin "$plugin" --data "$data" \
      </dev/null >"$work/host$n.$k.txt" 2>&1 &
    pids+=($!)
  done
  for ((k = 1; k <= n; k++)); do
    wait "${pids[k - 1]}" || { echo "handover_bench: host $k of $n failed"; tail -5 "$work/host$n.$k.txt"; exit 1; }
  done
  for ((k = 1; k <= n; k++)); do
    tr -d '\r' <"$work/host$n.$k.txt" | awk -v k="$k" '$1 == "TIME" { print k, $3, $4, $5, $6 }'
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

prepare "$work/data"
run_hosts 1 >"$work/times1.txt"
# One host alone: what it does before it has the lock, and how long it holds it.
before=$(awk '{ print $3 - $2 }' "$work/times1.txt" | median)
hold1=$(awk '{ print $4 - $3 }' "$work/times1.txt" | median)
echo "handover: $times approvals per host; one host alone: $before us to the lock, the lock held $hold1 us (medians)"
printf '%-6s %-13s %-9s %-10s %-10s %-12s %-13s %-13s %s\n' hosts "approvals/s" "x 1 host" "hold" "x ceiling" \
  "median wait" "waits > hold" "> (n-1) holds" "longest run"
single=""
: >"$work/rates.txt"
for n in 1 2 4 8; do
  if [ "$n" -eq 1 ]; then cp "$work/times1.txt" "$work/times.txt"; else run_hosts "$n" >"$work/times.txt"; fi
  hold=$(awk '{ print $4 - $3 }' "$work/times.txt" | median)
  # The window in which every host runs: from the last host's first start to
  # the first host's last end; the approvals that ended in it.
  read -r rate median over1 overn run < <(sort -k5,5n "$work/times.txt" | awk -v hold="$hold" -v before="$before" -v n="$n" '
    { host[NR] = $1; from[NR] = $2; taken[NR] = $3; to[NR] = $5
      if (!($1 in first) || $2 < first[$1]) first[$1] = $2
      if (!($1 in last) || $5 > last[$1]) last[$1] = $5 }
    END {
      start = 0; end = 0
      for (h in first) if (first[h] > start) start = first[h]
      for (h in last) if (end == 0 || last[h] < end) end = last[h]
      count = 0; over1 = 0; overn = 0; runs = 0; best = 0; previous = ""
      for (i = 1; i <= NR; i++) {
        if (to[i] < start || to[i] > end) continue
        count++
        wait = taken[i] - from[i] - before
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
      printf "%.1f %d %d %d %d\n", (end > start ? count * 1e6 / (end - start) : 0), (count ? waits[int((count + 1) / 2)] : 0), over1, overn, best
    }')
  [ -n "$single" ] || single=$rate
  printf '%-6s %-13s %-9s %-10s %-10s %-12s %-13s %-13s %s\n' "$n" "$rate" \
    "$(awk -v r="$rate" -v s="$single" 'BEGIN { printf "%.2f", r / s }')" "$hold us" \
    "$(awk -v r="$rate" -v h="$hold" 'BEGIN { printf "%.2f", r * h / 1e6 }')" "$median us" "$over1" \
    "$([ "$n" -gt 1 ] && echo "$overn" || echo -)" "$run"
  echo "$n $rate $hold" >>"$work/rates.txt"
done
while read -r n rate hold; do
  [ "$n" -eq 1 ] && continue
  awk -v n="$n" -v r="$rate" -v s="$single" 'BEGIN { printf "ratio handover, %d hosts against one: %.2fx\n", n, r / s }'
  awk -v n="$n" -v r="$rate" -v h="$hold" \
    'BEGIN { printf "ratio handover, %d hosts against the ceiling of their hold: %.2fx\n", n, r * h / 1e6 }'
done <"$work/rates.txt"

# ---- Two Windows systems on one folder ----
WINE_RUN_PREFIX=$second "$wine_run" --init
trap 'WINE_RUN_PREFIX=$second "$wine_run" --shutdown; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
poll=50000  # the longest poll of a waiter, us
echo "two Windows systems on one folder (two wineservers), half of the hosts on each:"
printf '%-6s %-10s %-22s %-14s %-8s %-20s %s\n' hosts hold "longest run (waited)" "longest wait" "x hold" \
  "x (n holds + poll)" "after a first hold"
for n in 2 4; do
  run_hosts "$n" 2 >"$work/times2.txt"
  hold=$(awk '{ print $4 - $3 }' "$work/times2.txt" | median)
  # Over the whole run, in the order the lock was taken: runs of one host's
  # approvals each of which another host waited through (it had begun before
  # that approval took the lock, and took it later); the longest wait to the
  # lock, less what one host alone needs there, of all approvals and of those
  # after each host's first.
  read -r run wait later < <(sort -k3,3n "$work/times2.txt" | awk -v before="$before" '
    { host[NR] = $1; from[NR] = $2; taken[NR] = $3 }
    END {
      best = 0; runs = 0; previous = ""; longest = 0; later = 0
      for (i = 1; i <= NR; i++) {
        seen[host[i]]++
        wait = taken[i] - from[i] - before
        if (wait > longest) longest = wait
        if (seen[host[i]] > 1 && wait > later) later = wait
        waited = 0
        for (j = i + 1; j <= NR && !waited; j++) if (host[j] != host[i] && from[j] < taken[i]) waited = 1
        runs = waited ? (host[i] == previous ? runs + 1 : 1) : 0
        previous = waited ? host[i] : ""
        if (runs > best) best = runs
      }
      printf "%d %d %d\n", best, longest, later
    }')
  printf '%-6s %-10s %-22s %-14s %-8s %-20s %s\n' "$n" "$hold us" "$run" "$wait us" \
    "$(awk -v w="$wait" -v h="$hold" 'BEGIN { printf "%.1f", w / h }')" \
    "$(awk -v w="$wait" -v h="$hold" -v p="$poll" -v n="$n" 'BEGIN { printf "%.2f", w / (n * h + p) }')" \
    "$later us, $(awk -v w="$later" -v h="$hold" -v p="$poll" -v n="$n" 'BEGIN { printf "%.2f", w / (n * h + p) }')"
done
