#!/usr/bin/env bash
# Runs the model host under Wine with a fresh data folder and checks what it
# left in the data files: the warehouse modes in magazyny.dat, the stock in
# stany.txt and the settings in wtyczki.ini.
#   modelhost_test.sh demo|interactive|crash|concurrent|refusals WINE_RUN MODELHOST_EXE PLUGIN_DLL
set -u
case_name=$1
wine_run=$2
modelhost=$3
plugin=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
log=$work/output.txt
fail=0

failed() {  # what, expected, found
  echo "FAIL: $1"
  echo "  expected: $2"
  echo "  found:    $3"
  fail=1
}

# The 16-bit negative-stock modes of the warehouse records, space-separated.
warehouse_modes() {
  local file=$data/magazyny.dat size records out=""
  size=$(stat -c %s "$file" 2>/dev/null) || { echo "no magazyny.dat"; return; }
  records=$((size / 210))
  for ((i = 0; i < records; i++)); do
    out+="$(od -An -t d2 -j $((i * 210 + 22)) -N 2 "$file" | tr -d ' ') "
  done
  echo "${out% }"
}

# Stock cells as "good;warehouse;quantity" lines, sorted.
stock() { grep -v '^#' "$data/stany.txt" 2>/dev/null | tr -d '\r' | sort; }

setting() {  # key
  tr -d '\r' <"$data/wtyczki.ini" 2>/dev/null | sed -n "s/^$1=//p"
}

# 451 digits with 1 at the given group numbers.
selection() {
  local digits
  digits=$(printf '0%.0s' $(seq 451))
  for g in "$@"; do digits=${digits:0:g}1${digits:g+1}; done
  echo "$digits"
}

# Stock of the sample data after the sample document, with the given changes
# ("good;warehouse;quantity" each) applied.
stock_after() {
  local -A cell
  local g w
  local sample=(10 4 40 6 0 12 8 5 20 30 15 6 12 5 24 30 8 10 9 4 0 0 2 5)
  for g in 1 2 3 4 5 6 7 8; do
    for w in 1 2 3; do cell[$g\;$w]=${sample[(g - 1) * 3 + w - 1]}; done
  done
  for change in "$@"; do cell[${change%;*}]=${change##*;}; done
  for key in "${!cell[@]}"; do echo "$key;${cell[$key]}"; done | sort
}

check_files() {  # modes, stock (multi-line), groups...
  local modes=$1 want_stock=$2
  shift 2
  local found
  found=$(warehouse_modes)
  [ "$found" = "$modes" ] || failed "warehouse modes in magazyny.dat after the run" "$modes" "$found"
  found=$(stock)
  if [ "$found" != "$want_stock" ]; then
    failed "stock in stany.txt (lines that differ: < expected, > found)" "see below" "see below"
    diff <(echo "$want_stock") <(echo "$found") | grep '^[<>]'
  fi
  found=$(setting Grupy_minus)
  local want
  want=$(selection "$@")
  [ "$found" = "$want" ] || failed "Grupy_minus in wtyczki.ini selects groups $*" "$want" "$found"
}

run() {  # stdin file, arguments... (later options win over the defaults)
  local input=$1
  shift
  "$wine_run" "$modelhost" --plugin "$plugin" --data "$data" "$@" <"$input" >"$log" 2>&1
}

case $case_name in
  demo)
    run /dev/null demo
    rc=$?
    [ $rc -eq 0 ] || failed "the demo's exit status" 0 $rc
    # Groups 3 and 27 selected: their lines go below zero; the others are
    # capped at their stock unless their warehouse (W3, mode 2) allows negative stock.
    check_files "0 1 2 0" "$(stock_after '1;1;-15' '3;1;0' '5;2;-7' '7;2;0' '4;3;-9' '6;1;25' '2;2;-6' '8;1;0')" 3 27
    pytaj=$(setting Pytaj)
    [ "$pytaj" = 1 ] || failed "Pytaj in wtyczki.ini after the notice" 1 "$pytaj"
    ;;

  interactive)
    # Pick groups (with two bad answers first), approve the sample document,
    # approve a typed document (with bad lines first), a bad menu choice, quit.
    cat >"$work/input" <<'EOF'
1
abc
999
27
150
ok
3
4
9 1 5
1 4 5
1 1 -3
1 1
7 1 3

7
6
q
EOF
    run "$work/input" interactive --fresh
    rc=$?
    [ $rc -eq 0 ] || failed "the interactive mode's exit status" 0 $rc
    # Groups 27 and 150 selected. The sample: Woda and Chleb capped in W1,
    # Mleko and Płyn below zero in W2, Bułka below zero in W3 by its own mode,
    # Sok and Skrzynka capped at 0. The typed line takes 3 Płyn from W1.
    check_files "0 1 2 0" \
      "$(stock_after '1;1;0' '3;1;0' '5;2;-7' '7;2;-6' '4;3;-9' '6;1;25' '2;2;0' '8;1;0' '7;1;6')" 27 150
    ;;

  crash)
    # The host's process dies inside its handler during an approval; the next
    # start's set-up must give every warehouse its own mode back and clear the journal.
    run /dev/null crash
    rc=$?
    [ $rc -eq 0 ] || failed "the crash demo's exit status" 0 $rc
    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after the recovery" "0 1 2 0" "$found"
    size=$(stat -c %s "$data/MinusGrupy.lck" 2>/dev/null || echo missing)
    [ "$size" = 0 ] || failed "size of the journal MinusGrupy.lck after the recovery" 0 "$size"
    ;;

  concurrent)
    # Four hosts approve the sample document 200 times each at the same time on
    # one data folder, groups 3 and 27 ticked. Meanwhile one more host dies
    # inside its handler holding the plug-in's lock, and another is killed
    # (kill -9) wherever it is; the rest carry on, and the next start finds
    # nothing left to recover.
    run /dev/null demo || failed "the demo that prepares the data" 0 $?
    times=200
    pids=()
    for k in 1 2 3 4; do
      "$wine_run" "$modelhost" repeat --times $times --plugin "$plugin" --data "$data" >"$work/host$k.txt" 2>&1 &
      pids+=($!)
    done
    "$wine_run" "$modelhost" repeat --times 1000000 --plugin "$plugin" --data "$data" >"$work/killed.txt" 2>&1 &
    victim=$!
    sleep 0.5
    "$wine_run" "$modelhost" crash-approval --plugin "$plugin" --data "$data" >"$work/dying.txt" 2>&1
    rc=$?
    [ $rc -eq 99 ] || failed "the exit status of the host that dies in its handler" 99 $rc
    sleep 0.5
    if kill -0 $victim 2>/dev/null; then
      kill -9 $victim
    else
      failed "the host to be killed was still running" "running" "ended"
    fi
    wait $victim 2>/dev/null
    for k in 1 2 3 4; do
      wait "${pids[k - 1]}"
      rc=$?
      [ $rc -eq 0 ] || failed "the exit status of host $k" 0 $rc
      last=$(grep -c '^LINE ' "$work/host$k.txt")
      [ "$last" -eq $((times * 8)) ] || failed "document lines reported by host $k" $((times * 8)) "$last"
    done
    run /dev/null repeat --times 1 || failed "the exit status of the next start" 0 $?
    cp "$log" "$work/next.txt"

    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after the run" "0 1 2 0" "$found"
    size=$(stat -c %s "$data/MinusGrupy.lck" 2>/dev/null || echo missing)
    [ "$size" = 0 ] || failed "size of the journal MinusGrupy.lck after the run" 0 "$size"
    # Each line: ticked groups (3, 27) issued in full; every other line as the
    # further processing found it under its warehouse's own mode (W1 0, W2 1, W3 2).
    bad=$(cat "$work"/host?.txt "$work/next.txt" | tr -d '\r' | awk '
      $1 != "LINE" { next }
      { n++; group = $5; w = $4; seen = $6; pass = $7; outcome = $8; issued = $9; asked = $10 }
      group == 3 || group == 27 { if (outcome != 1 || issued != asked) print "ticked: " $0; next }
      { own = (w == 1 ? 0 : w == 2 ? 1 : 2) }
      seen != own || pass != 2 { print "unticked, not under its own mode: " $0 }
      END { if (n < 4 * '$times' * 8) print "only " n " lines" }' | head -5)
    [ -z "$bad" ] || failed "every line as its group and warehouse allow" "no such line" "$bad"
    for cell in '3;1' '7;2' '8;1'; do
      q=$(stock | sed -n "s/^$cell;//p")
      awk -v q="$q" 'BEGIN { exit !(q != "" && q + 0 >= 0) }' ||
        failed "stock of an unticked good in a warehouse without negative stock ($cell)" ">= 0" "$q"
    done
    # The host killed later may have been the one that recovered.
    told=$(cat "$work"/host?.txt "$work/next.txt" "$work/killed.txt" | grep -c '^MESSAGE .*Przywr')
    [ "$told" -ge 1 ] || failed "a host that took the lock after the crash told of the recovery" ">= 1" "$told"
    timeouts=$(cat "$work"/host?.txt "$work/next.txt" | grep -c '^MESSAGE .*zbyt d')
    [ "$timeouts" -eq 0 ] || failed "approvals that gave up waiting for the lock" 0 "$timeouts"
    [ $fail -eq 0 ] || { echo "--- host 1 ---"; tail -n 20 "$work/host1.txt"; }
    ;;

  refusals)
    # A plug-in file that is not there, and a host whose Tspr_dok records are
    # not the plug-in's size: the demo stops with a non-zero status and a
    # closing line that says so.
    while IFS='|' read -r what args; do
      # shellcheck disable=SC2086
      run /dev/null demo $args
      rc=$?
      [ $rc -ne 0 ] || failed "the demo's exit status when $what" "non-zero" $rc
      last=$(tail -n 1 "$log")
      [[ $last == "DEMO FAILED: "* ]] || failed "the demo's closing line when $what" "DEMO FAILED: ..." "$last"
    done <<EOF
the plug-in file is missing|--plugin $work/missing.dll
Tspr_dok has 520-byte records|--record-size 45=520
EOF
    ;;

  *)
    echo "usage: $0 demo|interactive|crash|concurrent|refusals WINE_RUN MODELHOST_EXE PLUGIN_DLL"
    exit 2 ;;
esac

if [ $fail -ne 0 ]; then
  echo "--- model host output ---"
  cat "$log"
fi
exit $fail
