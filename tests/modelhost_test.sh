#!/usr/bin/env bash
# Runs the model host under Wine with a fresh data folder and checks what it
# left in the data files: the warehouse modes in magazyny.dat, the stock in
# stany.txt and the settings in wtyczki.ini; and what it says and leaves alone
# when it is handed files it cannot read, or a folder that holds data.
#   modelhost_test.sh CASE WINE_RUN MODELHOST_EXE PLUGIN_DLL [TEST_PROGRAM]
# CASE: demo, interactive, answers, crash, concurrent, refusals, bad_files,
# keeps_lines, polish_folder (TEST_PROGRAM: a GoogleTest program of the suite),
# polish_data, shared_stock, stalled_holder, two_companies, earlier_versions,
# moved_data, foreign_holder (TEST_PROGRAM: open_unshared.exe), two_systems.
set -u
case_name=$1
wine_run=$2
modelhost=$3
plugin=$4
test_program=${5:-}

work=$(mktemp -d)
# (a folder the bad_files case made immutable is let go first)
trap 'chattr -R -i "$work" 2>/dev/null; rm -rf "$work"' EXIT
data=$work/data
log=$work/output.txt
fail=0

failed() {  # what, expected, found
  echo "FAIL: $1"
  echo "  expected: $2"
  echo "  found:    $3"
  fail=1
}

# The 16-bit negative-stock modes of the warehouse records, space-separated
# (of the data folder, or of the folder given).
warehouse_modes() {
  local file=${1:-$data}/magazyny.dat size records out=""
  size=$(stat -c %s "$file" 2>/dev/null) || { echo "no magazyny.dat"; return; }
  records=$((size / 210))
  for ((i = 0; i < records; i++)); do
    out+="$(od -An -t d2 -j $((i * 210 + 22)) -N 2 "$file" | tr -d ' ') "
  done
  echo "${out% }"
}

# Stock cells as "good;warehouse;quantity" lines, sorted.
stock() { grep -v '^#' "$data/stany.txt" 2>/dev/null | tr -d '\r' | sort; }

setting() {  # key [folder]
  tr -d '\r' <"${2:-$data}/wtyczki.ini" 2>/dev/null | sed -n "s/^$1=//p"
}

# Sets a key of [Parvolen] (the only section of the model host's wtyczki.ini)
# in a folder's wtyczki.ini, or removes it when no value is given.
set_setting() {  # folder key [value]
  local ini=$1/wtyczki.ini
  { tr -d '\r' <"$ini" | grep -av "^$2="; [ $# -lt 3 ] || echo "$2=$3"; } | sed 's/$/\r/' >"$ini.new" &&
    mv "$ini.new" "$ini"
}

# Writes the negative-stock modes of the first records of a folder's magazyny.dat.
set_modes() {  # folder mode...
  local file=$1/magazyny.dat i=0 m
  shift
  for m in "$@"; do
    printf "\\x$(printf %02x "$m")\\x00" | dd of="$file" bs=1 seek=$((i * 210 + 22)) conv=notrunc status=none
    i=$((i + 1))
  done
}

# Writes a warehouse record's name (ASCII, at most 17 letters) in a folder's magazyny.dat.
set_name() {  # folder record name
  { printf '%s' "$3"; head -c $((18 - ${#3})) /dev/zero; } |
    dd of="$1/magazyny.dat" bs=1 seek=$(($2 * 210 + 4)) conv=notrunc status=none
}

# The LINE output lines of repeat hosts that break the rules, at most five:
# a line of a ticked group (3, 27) must be issued in full; any other line must
# have been set by the further processing (pass 2) under its warehouse's own
# mode, never under an override in force (mode 2 where the own mode is not).
line_faults() {  # "own modes of warehouses 1 2 3", output files...
  local own=$1
  shift
  cat "$@" | tr -d '\r' | awk -v own="$own" '
    BEGIN { split(own, mode, " ") }
    $1 != "LINE" { next }
    { group = $5; w = $4; seen = $6; pass = $7; outcome = $8; issued = $9; asked = $10 }
    group == 3 || group == 27 { if (outcome != 1 || issued != asked) print "ticked, not in full: " $0; next }
    seen == 2 && mode[w] != 2 { print "unticked, under an override (mode 2 in W" w ", own " mode[w] "): " $0; next }
    seen != mode[w] || pass != 2 { print "unticked, not by the further processing under its own mode: " $0 }' |
    head -5
}

# The stock cells expected after the postings of every LINE of the output
# files onto the stock of the cells given ("good;warehouse;quantity" lines):
# each approved line takes what it issued. Sorted like stock.
stock_after_lines() {  # cells, output files...
  local cells=$1
  shift
  { echo "$cells" | sed 's/^/CELL /'; cat "$@" | tr -d '\r'; } | awk '
    $1 == "CELL" { split($2, f, ";"); q[f[1] ";" f[2]] = f[3]; next }
    $1 == "LINE" { q[$3 ";" $4] -= $9 }
    END { for (k in q) printf "%s;%.3f\n", k, q[k] }' | sort
}

# The same cells with their quantities as numbers, for a comparison with stock_after_lines.
numeric_stock() { stock | awk -F';' '{ printf "%s;%s;%.3f\n", $1, $2, $3 }' | sort; }

# Waits for a process of this script to end, until the script has run END
# seconds; kills it and says so when it does not. Returns the process's
# status (124 when killed).
wait_until() {  # pid end what
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt "$2" ]; do sleep 0.2; done
  if kill -0 "$1" 2>/dev/null; then
    failed "$3 ended" "by second $2 of the test" "still running: killed"
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 124
  fi
  wait "$1"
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

# Every line of the output (or of the files given) fits an 80-column
# terminal: at most 79 characters, counted as UTF-8 letters whatever the locale.
check_width() {
  local found
  found=$(cat "${@:-$log}" | tr -d '\r' | LC_ALL=C awk '
    { s = $0; n = length(s) - gsub(/[\200-\277]/, "", s) }
    n > 79 { print "line " FNR " has " n ": " $0 }' | head -n 3)
  [ -z "$found" ] || failed "every output line fits 80 columns" "at most 79 characters" "$found"
}

# The Windows form of a Unix path, as the model host names it under Wine.
windows_path() { echo "Z:${1//\//\\}"; }

# A path the output names appears whole: on one line, or over lines of its
# own that are broken between letters, never at a blank inside it (the lines
# are joined without their indents to find it).
check_path_whole() {  # what, Windows path
  tr -d '\r' <"$log" | sed 's/^ *//' | tr -d '\n' | grep -qF -- "$2" ||
    failed "$1 is shown whole, not broken at a blank" "$2" "$(grep -F -- "${2:0:20}" "$log" | head -n 2)"
}

# The output with the lines that continue a MESSAGE line or a passing notice
# ("  (Title: ...") joined to it: a long one is broken to fit the terminal.
unwrapped() {
  tr -d '\r' <"$1" | awk '
    /^MESSAGE / || /^  \(/ { if (held != "") print held; held = $0; next }
    held != "" && /^    / { sub(/^ +/, " "); held = held $0; next }
    { if (held != "") print held; held = ""; print }
    END { if (held != "") print held }'
}

# The closing verdict of a demo run.
verdict() { grep -E '^(CRASH )?DEMO (PASSED|FAILED)' "$log" | tail -n 1; }

# A fingerprint of every file in a folder but the model host's lock.
fingerprint() {
  (cd "$1" && find . -type f ! -name modelhost.lock -print0 | sort -z | xargs -0 -r sha256sum)
}

expect_output() {  # what, text the output must hold (a fixed string; line breaks and runs of blanks in the output count as one blank)
  tr '\n' ' ' <"$log" | tr -s ' ' | grep -qF -- "$(echo "$2" | tr -s ' ')" ||
    failed "$1" "the output holds: $2" "$(grep -v '^ *$' "$log" | tail -n 4)"
}

case $case_name in
  demo)
    # In a folder whose name is longer than a line and has blanks: the
    # banner and the log's lines name it whole, within 80 columns.
    data="$work/a folder whose name has blanks and is long/and one more level of folders/data"
    run /dev/null demo
    rc=$?
    [ $rc -eq 0 ] || failed "the demo's exit status" 0 $rc
    check_width
    check_path_whole "the data folder" "$(windows_path "$data")"
    check_path_whole "the log" "$(windows_path "$data")\\dziennik.txt"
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
    data="$work/a folder whose name has blanks and is long/and one more level of folders/data"
    mkdir -p "$data"
    echo "an old log" >"$data/dziennik.txt"
    run "$work/input" interactive --fresh
    rc=$?
    [ $rc -eq 0 ] || failed "the interactive mode's exit status" 0 $rc
    check_width
    check_path_whole "the data folder" "$(windows_path "$data")"
    [ ! -e "$data/dziennik.txt" ] || failed "--fresh removes the demo's log" "no dziennik.txt" "it is there"
    cp "$log" "$work/first.txt"
    # Each menu on its own: the settings, whose paths are longer than a line;
    # the log, once off and once with Dziennik naming a folder; the stock.
    printf '6\n7\n2\n5\nq\n' >"$work/menus"
    run "$work/menus" interactive || failed "the exit status of the menus' run" 0 $?
    check_width
    check_path_whole "Katalog_wspolny in the settings shown" "Katalog_wspolny=$(windows_path "$data")"
    expect_output "the log is off" "The plug-in's log is off: Dziennik in [Parvolen] of"
    set_setting "$data" Dziennik "$(windows_path "$data")"
    printf '7\nq\n' >"$work/menus"
    run "$work/menus" interactive || failed "the exit status of the log's run" 0 $?
    check_width
    expect_output "Dziennik naming a folder is told as such" "a folder, not a file: the plug-in cannot write its log"
    if grep -q "does not exist yet" "$log"; then
      failed "Dziennik naming a folder" "told it is a folder" "$(grep "does not exist yet" "$log")"
    fi
    set_setting "$data" Dziennik
    log=$work/first.txt
    # Groups 27 and 150 selected. The sample: Woda and Chleb capped in W1,
    # Mleko and Płyn below zero in W2, Bułka below zero in W3 by its own mode,
    # Sok and Skrzynka capped at 0. The typed line takes 3 Płyn from W1.
    check_files "0 1 2 0" \
      "$(stock_after '1;1;0' '3;1;0' '5;2;-7' '7;2;-6' '4;3;-9' '6;1;25' '2;2;0' '8;1;0' '7;1;6')" 27 150
    ;;

  crash)
    # The host's process dies inside its handler during an approval; the next
    # start's set-up must give every warehouse its own mode back and clear the
    # journal. It runs with --fresh over what a demo left, its log included,
    # in a folder whose name is longer than a line and has blanks.
    data="$work/a folder whose name has blanks and is long/and one more level of folders/data"
    run /dev/null demo || failed "the demo before the crash demo" 0 $?
    echo "an earlier part" >"$data/dziennik.txt.1"
    run /dev/null crash --fresh
    rc=$?
    [ $rc -eq 0 ] || failed "the crash demo's exit status" 0 $rc
    check_width
    check_path_whole "the data folder" "$(windows_path "$data")"
    check_path_whole "the journal" "$(windows_path "$data")\\MinusGrupy.lck"
    for f in dziennik.txt dziennik.txt.1; do
      [ ! -e "$data/$f" ] || failed "crash --fresh removes the demo's log $f" "no such file" "$f is there"
    done
    # The modes the crash left are shown once (before and during), then
    # once more with the modes the next start gave back.
    n=$(grep -c 'Warehouse file magazyny.dat' "$log")
    [ "$n" -eq 2 ] || failed "warehouse tables of the crash demo" "2 (what the crash left, what the start gave back)" "$n"
    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after the recovery" "0 1 2 0" "$found"
    # The journal holds nothing more to give back: a further start tells of
    # no interrupted approval and changes no mode (the journal's stored form
    # is the plug-in's own business).
    cp "$log" "$work/crash.txt"
    run /dev/null repeat --times 0 || failed "the exit status of a further start" 0 $?
    told=$(grep -c '^MESSAGE ' "$log")
    [ "$told" -eq 0 ] || failed "messages of a further start after the recovery" 0 "$(grep '^MESSAGE ' "$log")"
    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after a further start" "0 1 2 0" "$found"
    [ $fail -eq 0 ] || { echo "--- crash demo ---"; cat "$work/crash.txt"; }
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
    # The next start left nothing to give back: one more tells of nothing.
    run /dev/null repeat --times 0 || failed "the exit status of a further start" 0 $?
    told=$(grep -c '^MESSAGE ' "$log")
    [ "$told" -eq 0 ] || failed "messages of a further start after the run" 0 "$(grep '^MESSAGE ' "$log")"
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
    check_width "$work"/host?.txt "$work/next.txt"
    told=$(for f in "$work"/host?.txt "$work/next.txt" "$work/killed.txt"; do unwrapped "$f"; done | grep -c '^MESSAGE .*Przywr')
    [ "$told" -ge 1 ] || failed "a host that took the lock after the crash told of the recovery" ">= 1" "$told"
    timeouts=$(for f in "$work"/host?.txt "$work/next.txt"; do unwrapped "$f"; done | grep -c '^MESSAGE .*zbyt d')
    [ "$timeouts" -eq 0 ] || failed "approvals that gave up waiting for the lock" 0 "$timeouts"
    [ $fail -eq 0 ] || { echo "--- host 1 ---"; tail -n 20 "$work/host1.txt"; }
    ;;

  stalled_holder)
    # One host is held up inside its approval, as by a dialog left open there:
    # its handler waits under the plug-in's override, holding the lock. Seven
    # more hosts start meanwhile on the same data (Blokada_czekaj=1: a
    # reminder each second). Each waits as long as the holder holds the lock,
    # is reminded of it, and never approves under the holder's override.
    # The holder stalls until every host is set up and told of the wait and
    # one of them has been reminded twice (at most $stall s).
    run /dev/null demo || failed "the demo that prepares the data" 0 $?
    set_setting "$data" Blokada_czekaj 1
    cells=$(stock)
    stall=40 times=3 hosts=7
    computer=$("$wine_run" cmd /c 'echo %COMPUTERNAME%' </dev/null 2>/dev/null | tr -d '\r\n')
    deadline=$((SECONDS + 90))
    "$wine_run" "$modelhost" repeat --times $times --stall-in-handler $stall --resume-when "$work/resume" \
      --plugin "$plugin" --data "$data" </dev/null >"$work/holder.txt" 2>&1 &
    holder=$!
    until grep -q '^STALLED' "$work/holder.txt" || ! kill -0 $holder 2>/dev/null || [ $SECONDS -ge $deadline ]; do
      sleep 0.1
    done
    grep -q '^STALLED' "$work/holder.txt" || failed "the holder stalled in its handler" "STALLED" \
      "$(tail -n 3 "$work/holder.txt")"
    stalled_at=$SECONDS
    pids=()
    for k in $(seq $hosts); do
      "$wine_run" "$modelhost" repeat --times $times --plugin "$plugin" --data "$data" </dev/null \
        >"$work/waiter$k.txt" 2>&1 &
      pids+=($!)
    done
    # Until the holder resumes: which hosts were set up while it stalled (their
    # first approval then finds the lock held), and that none approved meanwhile.
    # Each host's output is read before the holder's, so what it shows came first.
    declare -A during=() early=()
    while kill -0 $holder 2>/dev/null && [ $SECONDS -lt $deadline ]; do
      told=0 most=0
      for k in $(seq $hosts); do
        grep -q 'The host added the command' "$work/waiter$k.txt" && set_up=1 || set_up=0
        grep -q '^LINE ' "$work/waiter$k.txt" && approved=1 || approved=0
        n=$(grep -ci 'trwa zatwierdzanie dokumentu na innym stanowisku' "$work/waiter$k.txt")
        grep -q '^RESUMED' "$work/holder.txt" && continue
        [ $set_up -eq 1 ] && during[$k]=1
        [ $approved -eq 1 ] && early[$k]=1
        [ $set_up -eq 1 ] && [ "$n" -ge 1 ] && told=$((told + 1))
        [ "$n" -le $most ] || most=$n
      done
      grep -q '^RESUMED' "$work/holder.txt" && break
      [ $told -eq $hosts ] && [ $most -ge 3 ] && touch "$work/resume"
      sleep 0.1
    done
    [ ${#early[@]} -eq 0 ] || failed "no host approved while the holder stalled under its override" "none" \
      "hosts ${!early[*]}"
    [ ${#during[@]} -ge 1 ] || failed "hosts set up while the holder stalled (at most ${stall} s)" ">= 1" 0
    echo "hosts set up while the holder stalled (about $((SECONDS - stalled_at)) s): ${#during[@]} of $hosts"
    wait_until $holder $deadline "the stalled holder"
    rc=$?
    [ $rc -eq 0 ] || failed "the exit status of the stalled holder" 0 $rc
    for k in $(seq $hosts); do
      wait_until "${pids[k - 1]}" $deadline "host $k"
      rc=$?
      [ $rc -eq 0 ] || failed "the exit status of host $k" 0 $rc
    done
    outputs=("$work/holder.txt")
    for k in $(seq $hosts); do outputs+=("$work/waiter$k.txt"); done
    for out in "${outputs[@]}"; do
      n=$(grep -c '^LINE ' "$out")
      [ "$n" -eq $((times * 8)) ] || failed "document lines reported in $(basename "$out")" $((times * 8)) "$n"
    done
    bad=$(line_faults "0 1 2" "${outputs[@]}")
    [ -z "$bad" ] || failed "every line as its group and its warehouse's own mode allow" "no such line" "$bad"
    for k in "${!during[@]}"; do
      notices=$(unwrapped "$work/waiter$k.txt" | grep 'Trwa zatwierdzanie dokumentu na innym stanowisku')
      if [ -z "$notices" ]; then
        failed "host $k, set up while the holder stalled, was told of the wait" \
          "Trwa zatwierdzanie dokumentu na innym stanowisku ..." "$(grep -v '^LINE ' "$work/waiter$k.txt" | tail -n 3)"
      elif [ -n "$computer" ] && ! grep -qiF -- "$computer" <<<"$notices"; then
        failed "host $k's reminders name the holding workstation" "$computer" "$(head -n 1 <<<"$notices")"
      fi
      # A workstation that holds the lock is never taken for another program.
      if unwrapped "$work/waiter$k.txt" | grep -q 'na wyłączność'; then
        failed "host $k never names another program on the lock file" "no \"na wyłączność\"" \
          "$(unwrapped "$work/waiter$k.txt" | grep -m 1 'na wyłączność')"
      fi
    done
    # Reminded each second (Blokada_czekaj=1) through a wait of several: some
    # host set up early in the stall was told of the wait three times or more.
    most=0
    for k in "${!during[@]}"; do
      n=$(grep -ci 'trwa zatwierdzanie dokumentu na innym stanowisku' "$work/waiter$k.txt")
      [ "$n" -le $most ] || most=$n
    done
    [ $most -ge 3 ] || failed "reminders of the wait, one a second, to the host that waited longest" ">= 3" $most
    check_width "${outputs[@]}"
    timeouts=$(for f in "${outputs[@]}"; do unwrapped "$f"; done | grep -c 'zbyt d')
    [ "$timeouts" -eq 0 ] || failed "approvals that gave up waiting for the lock" 0 "$timeouts"
    # Every approval's posting, and no other, reached the stock.
    found=$(numeric_stock)
    want=$(stock_after_lines "$cells" "${outputs[@]}")
    if [ "$found" != "$want" ]; then
      failed "stock in stany.txt after every host's postings (< expected, > found)" "see below" "see below"
      diff <(echo "$want") <(echo "$found") | grep '^[<>]'
    fi
    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after the run" "0 1 2 0" "$found"
    run /dev/null repeat --times 0 || failed "the exit status of a further start" 0 $?
    told=$(grep -c '^MESSAGE ' "$log")
    [ "$told" -eq 0 ] || failed "messages of a further start after the run" 0 "$(grep '^MESSAGE ' "$log")"
    [ $fail -eq 0 ] || { echo "--- the holder ---"; grep -v '^LINE ' "$work/holder.txt" | tail -n 20
                         echo "--- host 1 ---"; grep -v '^LINE ' "$work/waiter1.txt" | tail -n 20; }
    ;;

  foreign_holder)
    # Another program (a backup, an antivirus) keeps the lock file open without
    # sharing it for writing: for each way of opening it, a host that approves
    # meanwhile waits, says at once that another program has the file open and
    # after its first reminder (Blokada_czekaj=1) names the file and what to
    # check; it never approves while the file is held, and goes on by itself,
    # with the override, once the other program has closed the file.
    run /dev/null demo || failed "the demo that prepares the data" 0 $?
    set_setting "$data" Blokada_czekaj 1
    lock=$(windows_path "$data/MinusGrupy.lck")
    for share in none read; do
      cells=$(stock)
      deadline=$((SECONDS + 60))
      # The last round's outputs go first: a background job truncates its
      # output only once it runs, and the waits below must not read the old one.
      rm -f "$work/close"
      : >"$work/other.txt"
      : >"$work/waiter.txt"
      "$wine_run" "$test_program" "$lock" $share "$(windows_path "$work/close")" </dev/null >"$work/other.txt" 2>&1 &
      other=$!
      # (its output says when it has the file, or that it could not open it)
      until grep -q -e '^OPEN' -e '^NOT OPEN' "$work/other.txt" || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
      grep -q '^OPEN' "$work/other.txt" || failed "the other program opened the lock file ($share)" OPEN \
        "$(tail -n 2 "$work/other.txt")"
      "$wine_run" "$modelhost" repeat --times 1 --plugin "$plugin" --data "$data" </dev/null >"$work/waiter.txt" 2>&1 &
      waiter=$!
      until unwrapped "$work/waiter.txt" | grep -q -e 'jest nadal otwarty na wyłączność' -e '^REPEAT' ||
        [ $SECONDS -ge $deadline ]; do
        sleep 0.1
      done
      grep -q '^LINE ' "$work/waiter.txt" && failed "no approval while another program holds the lock file ($share)" \
        "no LINE before the file is closed" "$(grep -m 1 '^LINE ' "$work/waiter.txt")"
      touch "$work/close"
      wait_until $other $((deadline + 20)) "the other program ($share)"
      wait_until $waiter $((deadline + 20)) "the waiting host ($share)"
      rc=$?
      [ $rc -eq 0 ] || failed "the exit status of the waiting host ($share)" 0 $rc
      told=$(unwrapped "$work/waiter.txt")
      first=$(grep -m 1 'Plik blokady jest otwarty na wyłączność przez inny program' <<<"$told")
      [ -n "$first" ] || failed "the wait's first notice names another program ($share)" \
        "Plik blokady jest otwarty na wyłączność przez inny program ..." "$(grep -m 2 '^  (' <<<"$told")"
      grep -q 'Trwa zatwierdzanie dokumentu na innym stanowisku' <<<"$told" &&
        failed "no notice says that another workstation approves ($share)" "none" \
          "$(grep -m 1 'Trwa zatwierdzanie' <<<"$told")"
      reminder=$(grep -m 1 'jest nadal otwarty na wyłączność' <<<"$told")
      for part in "$lock" "kopii zapasowych" antywirusowy "otwarte na serwerze" "wersji 1.0.0"; do
        grep -qF -- "$part" <<<"$reminder" || failed "the reminder says: $part ($share)" "$part" "$reminder"
      done
      n=$(grep -c '^LINE ' "$work/waiter.txt")
      [ "$n" -eq 8 ] || failed "document lines reported once the file was closed ($share)" 8 "$n"
      bad=$(line_faults "0 1 2" "$work/waiter.txt")
      [ -z "$bad" ] || failed "every line as its group and its warehouse's own mode allow ($share)" "no such line" "$bad"
      found=$(numeric_stock)
      want=$(stock_after_lines "$cells" "$work/waiter.txt")
      [ "$found" = "$want" ] || failed "stock after the approval ($share)" "$want" "$found"
      found=$(warehouse_modes)
      [ "$found" = "0 1 2 0" ] || failed "warehouse modes after the approval ($share)" "0 1 2 0" "$found"
      check_width "$work/waiter.txt"
    done
    [ $fail -eq 0 ] || { echo "--- the waiting host ---"; grep -v '^LINE ' "$work/waiter.txt" | tail -n 20; }
    ;;

  two_companies)
    # Two sets of data (companies A and B), each in its own folder with its
    # own wtyczki.ini, one plug-in file for both. A's host dies inside its
    # handler under the override; then B's host starts and approves once; then
    # A's. B's start must neither apply nor consume A's journal, and each
    # company ends with its own modes. The lock lies where the plug-in puts
    # it without Katalog_wspolny (the data folder), or in one folder that
    # both name. name|lock (own or shared)|B's record changes (a command; b is B's folder)
    mkdir -p "$work/plugin"
    cp "$plugin" "$work/plugin/"
    company_plugin=$work/plugin/$(basename "$plugin")
    company() {  # folder output arguments...
      "$wine_run" "$modelhost" --plugin "$company_plugin" --data "$1" "${@:3}" </dev/null >"$2" 2>&1
    }
    log=/dev/null
    while IFS='|' read -r name lock change; do
      a=$work/$name/a b=$work/$name/b shared=$work/$name/shared
      mkdir -p "$work/$name" "$shared"
      if ! company "$a" "$work/$name/demo.txt" demo; then
        failed "$name: the demo that prepares A" 0 "non-zero"
        log=$work/$name/demo.txt
        break
      fi
      if [ "$lock" = shared ]; then
        # The folder as the model host named A's own in it (Windows form), next to it.
        value=$(setting Katalog_wspolny "$a")
        set_setting "$a" Katalog_wspolny "${value%\\*}\\shared"
        journal=$shared/MinusGrupy.lck
      else
        set_setting "$a" Katalog_wspolny
        journal=$a/MinusGrupy.lck
      fi
      cp -a "$a" "$b"
      set_setting "$b" Dziennik
      (eval "$change")
      own_b=$(warehouse_modes "$b")

      company "$a" "$work/$name/crash.txt" crash-approval
      rc=$?
      [ $rc -eq 99 ] || failed "$name: the exit status of A's host that dies in its handler" 99 $rc
      found=$(warehouse_modes "$a")
      [ "$found" = "2 2 2 0" ] || failed "$name: A's modes after the crash" "2 2 2 0" "$found"
      [ -s "$journal" ] ||
        failed "$name: A's journal after the crash ($journal)" "lines to give back" "an empty file or none"
      cp "$journal" "$work/$name/journal.txt" 2>/dev/null

      company "$b" "$work/$name/b.txt" repeat --times 1 || failed "$name: the exit status of B's start" 0 $?
      found=$(warehouse_modes "$b")
      [ "$found" = "$own_b" ] || failed "$name: B's modes after B's start" "$own_b" "$found"
      # B may be told that the lock file holds other data's record; not that
      # it gave anything back or that its own warehouses were left at mode 2.
      told=$(unwrapped "$work/$name/b.txt" | grep -E '^MESSAGE .*(Poprzednie zatwierdzanie|Przywr|nadal tryb 2)')
      [ -z "$told" ] || failed "$name: B's start tells of no interrupted approval of its own (A's is not B's)" \
        "no such message" "$told"
      bad=$(line_faults "${own_b% *}" "$work/$name/b.txt")
      [ -z "$bad" ] || failed "$name: B's lines as B's groups and own modes allow" "no such line" "$bad"
      found=$(warehouse_modes "$a")
      [ "$found" = "2 2 2 0" ] || failed "$name: A's modes after B's start (A's journal not applied)" "2 2 2 0" "$found"
      # B, a copy of A at mode 2 where A's crash left A: both warehouse files named.
      if [ "$name" = shared_copy_at_mode_2 ]; then
        unwrapped "$work/$name/b.txt" | grep -q '^MESSAGE .*Do tego zapisu pasują też rekordy tych danych' ||
          failed "$name: B's start names A's records that B's match at mode 2" "Do tego zapisu pasują też ..." \
            "$(grep '^MESSAGE ' "$work/$name/b.txt" | head -n 3)"
      fi
      if [ "$lock" = shared ]; then
        [ -s "$journal" ] || failed "$name: the shared journal after B's start" "A's lines still to give back" "empty"
      else
        cmp -s "$journal" "$work/$name/journal.txt" ||
          failed "$name: A's journal after B's start" "untouched" "changed: $(tr -d '\r' <"$journal" | head -n 3)"
      fi

      company "$a" "$work/$name/a.txt" repeat --times 1 || failed "$name: the exit status of A's start" 0 $?
      check_width "$work/$name/a.txt" "$work/$name/b.txt"
      unwrapped "$work/$name/a.txt" | grep -q '^MESSAGE .*Przywr' ||
        failed "$name: A's start recovers A's journal and tells of it" "Przywrócono ..." \
          "$(grep '^MESSAGE ' "$work/$name/a.txt" | head -n 3)"
      found=$(warehouse_modes "$a")
      [ "$found" = "0 1 2 0" ] || failed "$name: A's modes after A's start" "0 1 2 0" "$found"
      bad=$(line_faults "0 1 2" "$work/$name/a.txt")
      [ -z "$bad" ] || failed "$name: A's lines as A's groups and own modes allow" "no such line" "$bad"

      # Nothing of either company is left to give back.
      for c in a b; do
        company "$work/$name/$c" "$work/$name/$c-again.txt" repeat --times 0 ||
          failed "$name: the exit status of a further start of $c" 0 $?
        told=$(grep '^MESSAGE ' "$work/$name/$c-again.txt")
        [ -z "$told" ] || failed "$name: a further start of $c tells of nothing" "no message" "$told"
      done
      found=$(warehouse_modes "$a")
      [ "$found" = "0 1 2 0" ] || failed "$name: A's modes at the end" "0 1 2 0" "$found"
      found=$(warehouse_modes "$b")
      [ "$found" = "$own_b" ] || failed "$name: B's modes at the end" "$own_b" "$found"
      if [ $fail -ne 0 ]; then
        for out in crash b a; do
          echo "--- $name: $out ---"
          grep -v '^LINE ' "$work/$name/$out.txt" | tail -n 12
        done
        break
      fi
    done <<'LIST'
copy|own|:
other_modes|own|set_modes "$b" 1 0 0 0
other_warehouses|own|set_modes "$b" 2 0 1 0; set_name "$b" 0 "Filia Radom"; set_name "$b" 1 "Filia Kielce"; set_name "$b" 2 "Filia Opole"
shared_copy|shared|:
shared_copy_at_mode_2|shared|set_modes "$b" 2 2 2 0
shared_other_warehouses|shared|set_modes "$b" 1 2 0 0; set_name "$b" 0 "Filia Radom"; set_name "$b" 1 "Filia Kielce"
LIST
    ;;

  earlier_versions)
    # An approval dies under an earlier version's layout, then only the DLL is
    # replaced (the plug-in in a folder of its own, the data in theirs). The
    # host that dies is a real process; the journal it leaves is put where,
    # and as, that version keeps it: 1.0.0's "MinusGrupy blokada 1" beside
    # the plug-in (its default) or in the folder Katalog_wspolny names,
    # 1.1.0's in the data folder; or Katalog_wspolny is changed after a crash.
    # The new version's first start gives every warehouse its own mode back,
    # tells of it, and leaves nothing to give back anywhere.
    # name|Katalog_wspolny at the crash|at the new start|where the journal lies|its version
    mkdir -p "$work/plugin"
    cp "$plugin" "$work/plugin/"
    new_plugin=$work/plugin/$(basename "$plugin")
    host() {  # output arguments...
      "$wine_run" "$modelhost" --plugin "$new_plugin" --data "$data" "${@:2}" </dev/null >"$1" 2>&1
    }
    fnv() {  # FNV-1a of a text, eight hexadecimal digits
      local text=$1 h=2166136261 i c
      for ((i = 0; i < ${#text}; i++)); do
        printf -v c '%d' "'${text:i:1}"
        h=$(((h ^ c) * 16777619 & 0xFFFFFFFF))
      done
      printf '%08X' $h
    }
    folder_of() {  # none|data|shared|plugin: the folder, as a path here
      case $1 in data) echo "$data" ;; shared) echo "$shared" ;; plugin) echo "$work/plugin" ;; esac
    }
    set_folder() {  # none|data|shared: Katalog_wspolny in the data's wtyczki.ini
      case $1 in
        none) set_setting "$data" Katalog_wspolny ;;
        *) set_setting "$data" Katalog_wspolny "$(windows_path "$(folder_of "$1")")" ;;
      esac
    }
    pending() { tr -d '\r' <"$1" | awk '!/^H / && $5 == 1' | wc -l; }  # lines to give back, either version
    log=/dev/null
    while IFS='|' read -r name before after place form; do
      data=$work/$name/data shared=$work/$name/shared
      mkdir -p "$data" "$shared"
      if ! host "$work/$name/demo.txt" demo; then
        failed "$name: the demo that prepares the data" 0 "non-zero"
        log=$work/$name/demo.txt
        break
      fi
      set_folder "$before"
      host "$work/$name/crash.txt" crash-approval
      rc=$?
      [ $rc -eq 99 ] || failed "$name: the exit status of the host that dies in its handler" 99 $rc
      found=$(warehouse_modes)
      [ "$found" = "2 2 2 0" ] || failed "$name: the modes after the crash" "2 2 2 0" "$found"
      if [ "$before" = none ]; then left=$data/MinusGrupy.lck; else left=$(folder_of "$before")/MinusGrupy.lck; fi
      journal=$(folder_of "$place")/MinusGrupy.lck
      if [ "$form" = 1.0.0 ]; then
        # 1.0.0's lines: PP MMMM FFFFFFFF, the check of those 16 bytes, the state.
        { printf 'MinusGrupy blokada 1\r\n'
          tail -c +183 "$left" | tr -d '\r' | while read -r _ p m f state _; do
            [ "$state" = 1 ] && printf '%s %s\r\n' "$p $m $f $(fnv "$p $m $f")" 1
          done; } >"$work/$name/earlier.lck"
        rm -f "$left"
        mv "$work/$name/earlier.lck" "$journal"
      elif [ "$left" != "$journal" ]; then
        mv "$left" "$journal"
      fi
      cp "$journal" "$work/$name/journal.txt"
      [ "$(pending "$journal")" -eq 3 ] ||
        failed "$name: the journal left in $place" "3 lines to give back" "$(tr -d '\r' <"$journal")"
      set_folder "$after"
      host "$work/$name/next.txt" repeat --times 1 || failed "$name: the exit status of the new start" 0 $?
      found=$(warehouse_modes)
      [ "$found" = "0 1 2 0" ] || failed "$name: the modes after the new version's start" "0 1 2 0" "$found"
      unwrapped "$work/$name/next.txt" | grep -q '^MESSAGE .*Przywrócono własne tryby' ||
        failed "$name: the new start tells of the modes given back" "Przywrócono ..." \
          "$(grep '^MESSAGE ' "$work/$name/next.txt" | head -n 3)"
      bad=$(line_faults "0 1 2" "$work/$name/next.txt")
      [ -z "$bad" ] || failed "$name: the lines as the groups and own modes allow" "no such line" "$bad"
      for f in "$data" "$shared" "$work/plugin"; do
        [ ! -e "$f/MinusGrupy.lck" ] || [ "$(pending "$f/MinusGrupy.lck")" -eq 0 ] ||
          failed "$name: lines still to give back in $f" 0 "$(tr -d '\r' <"$f/MinusGrupy.lck")"
      done
      if [ "$place" = plugin ]; then
        [ -e "$journal" ] && [ ! -s "$journal" ] ||
          failed "$name: 1.0.0's file beside the plug-in, as 1.0.0 leaves it" "an empty file" "$(ls -l "$journal")"
      fi
      host "$work/$name/again.txt" repeat --times 0 || failed "$name: the exit status of a further start" 0 $?
      told=$(grep '^MESSAGE ' "$work/$name/again.txt")
      [ -z "$told" ] || failed "$name: a further start tells of nothing" "no message" "$told"
      rm -f "$work/plugin/MinusGrupy.lck"
      if [ $fail -ne 0 ]; then
        echo "--- $name: the journal left ---"
        tr -d '\r' <"$work/$name/journal.txt"
        for out in crash next; do
          echo "--- $name: $out ---"
          grep -v '^LINE ' "$work/$name/$out.txt" | tail -n 12
        done
        break
      fi
    done <<'LIST'
1.0.0_beside_the_plugin|none|none|plugin|1.0.0
1.0.0_beside_the_plugin_katalog_set_since|none|shared|plugin|1.0.0
1.0.0_named_folder|shared|shared|shared|1.0.0
1.1.0_data_folder_katalog_set_since|none|shared|data|1.1.0
katalog_changed_after_the_crash|shared|none|shared|this
LIST
    ;;

  moved_data)
    # A company's data folder is copied elsewhere after a crash, and the old
    # one removed; the lock lies in a shared Katalog_wspolny folder. The
    # copy's first start finds the journal's data gone and gives the copy's
    # warehouses their own modes back; it never says that a program on the
    # old data will.
    mkdir -p "$work/plugin" "$work/shared"
    cp "$plugin" "$work/plugin/"
    company_plugin=$work/plugin/$(basename "$plugin")
    company() {  # folder output arguments...
      "$wine_run" "$modelhost" --plugin "$company_plugin" --data "$1" "${@:3}" </dev/null >"$2" 2>&1
    }
    a=$work/a moved=$work/moved
    company "$a" "$work/demo.txt" demo || failed "the demo that prepares the data" 0 "non-zero"
    value=$(setting Katalog_wspolny "$a")
    set_setting "$a" Katalog_wspolny "${value%\\*}\\shared"
    company "$a" "$work/crash.txt" crash-approval
    rc=$?
    [ $rc -eq 99 ] || failed "the exit status of the host that dies in its handler" 99 $rc
    found=$(warehouse_modes "$a")
    [ "$found" = "2 2 2 0" ] || failed "the modes after the crash" "2 2 2 0" "$found"
    cp -a "$a" "$moved"
    rm -rf "$a"
    set_setting "$moved" Dziennik
    company "$moved" "$work/next.txt" repeat --times 1 || failed "the exit status of the copy's start" 0 $?
    found=$(warehouse_modes "$moved")
    [ "$found" = "0 1 2 0" ] || failed "the copy's modes after its start" "0 1 2 0" "$found"
    unwrapped "$work/next.txt" | grep -q '^MESSAGE .*Przywrócono własne tryby' ||
      failed "the copy's start tells of the modes given back" "Przywrócono ..." \
        "$(grep '^MESSAGE ' "$work/next.txt" | head -n 3)"
    told=$(unwrapped "$work/next.txt" | grep '^MESSAGE .*przywróci go program')
    [ -z "$told" ] || failed "no message says that a program on the old data gives the modes back" "none" "$told"
    bad=$(line_faults "0 1 2" "$work/next.txt")
    [ -z "$bad" ] || failed "the copy's lines as its groups and own modes allow" "no such line" "$bad"
    company "$moved" "$work/again.txt" repeat --times 0 || failed "the exit status of a further start" 0 $?
    told=$(grep '^MESSAGE ' "$work/again.txt")
    [ -z "$told" ] || failed "a further start tells of nothing" "no message" "$told"
    log=$work/next.txt
    ;;

  refusals)
    # A plug-in that does not load, each told in words; the demo stops with a
    # non-zero status and says why. A host whose record sizes differ from the
    # plug-in's is what --record-size is for: declining it passes.
    echo "not a DLL" >"$work/text.dll"
    while IFS='|' read -r what words args; do
      rm -rf "$data"
      # shellcheck disable=SC2086
      run /dev/null demo $args
      rc=$?
      [ $rc -ne 0 ] || failed "the demo's exit status when $what" "non-zero" $rc
      [[ $(verdict) == "DEMO FAILED: "* ]] || failed "the demo's verdict when $what" "DEMO FAILED: ..." "$(verdict)"
      expect_output "the demo says why when $what" "$words"
    done <<LIST
the plug-in file is missing|there is no plug-in file|--plugin $work/missing.dll
the plug-in file is no DLL|it is not a 32-bit Windows DLL (system error 193)|--plugin $work/text.dll
a host entry is missing and the box is answered Abort|the plug-in refused to load|--missing 52028
LIST
    rm -rf "$data"
    run /dev/null demo --record-size 45=520
    rc=$?
    [ $rc -eq 0 ] || failed "the demo's exit status when the plug-in declines 520-byte Tspr_dok records" 0 $rc
    [[ $(verdict) == "DEMO PASSED: "* ]] || failed "the demo's verdict for --record-size 45=520" "DEMO PASSED: ..." \
      "$(verdict)"
    expect_output "the demo says the plug-in declined" "The plug-in declined the host whose records differ"
    expect_output "the report names the table" "Tspr_dok"
    check_width
    # The plug-in declines, so it is not set up: the host approves alone, and
    # the legend tells of no override.
    printf '3\nq\n' >"$work/input"
    run "$work/input" interactive --record-size 45=520
    rc=$?
    [ $rc -eq 0 ] || failed "the interactive mode's exit status with a declined plug-in" 0 $rc
    check_width
    expect_output "the approval without the plug-in" "the host's approval under the own modes (no override of the plug-in ran)"
    if grep -q "under the plug-in's override" "$log"; then
      failed "the legend when no override ran" "no override told" "$(grep "under the plug-in's override" "$log")"
    fi
    # Wrong arguments: told within 80 columns, with the usage.
    for args in "--record-size 4" "--times" "--bogus $(printf 'y%.0s' $(seq 100))"; do
      # shellcheck disable=SC2086
      run /dev/null $args
      rc=$?
      [ $rc -eq 2 ] || failed "the exit status for the arguments $args" 2 $rc
      check_width
    done
    expect_output "the usage tells the repeat mode's columns" "LINE n good warehouse group mode pass outcome issued asked"
    # ASCII box lines and letters on a terminal without UTF-8.
    rm -rf "$data"
    WINE_RUN_CHARMAP=ANSI_X3.4-1968 run /dev/null demo
    if LC_ALL=C grep -q $'[\x80-\xff]' "$log"; then
      failed "output on a terminal without UTF-8" "ASCII only" "$(LC_ALL=C grep -m1 $'[\x80-\xff]' "$log")"
    fi
    expect_output "box lines in ASCII" "+----"
    expect_output "Polish letters without their marks" "Zainstalowano wtyczke do programu:"
    ;;

  answers)
    # Plain answers: a dialog ended with Anuluj leaves a selection in force
    # that is not the stored one (27 ticked and kept in the flags; then 3 and
    # 27 unticked, but the next approval adds the stored 3 again); a quantity
    # of 1000000000 whose posting fails; a document of more than 100 lines; a
    # menu choice and a typed value that are long or hold control bytes; the
    # end of input in the middle of a typed document.
    {
      printf '1\n3\nok\n1\n27\ncancel\n'
      printf '1\n3\n27\ncancel\n3\n'
      printf '4\n1 1 1000000000\n\n'
      printf '4\n'
      for _ in $(seq 101); do echo "4 3 1"; done
      printf '\n'
      printf 'x%.0s' $(seq 300)
      printf '\n4\n1 1 \a5\n4 3 1\n'
    } >"$work/input"
    run "$work/input" interactive --fresh
    rc=$?
    [ $rc -eq 0 ] || failed "the interactive mode's exit status" 0 $rc
    check_width
    expect_output "after Anuluj the selection in force is told" "In force at the next approval: groups 3, 27"
    expect_output "after Anuluj the flags are told" "The plug-in's flags keep what the dialog showed at its end (groups 3, 27)"
    expect_output "with 3 and 27 unticked, the stored 3 is still in force" \
      "In force at the next approval: groups 3 The dialog ended with Anuluj"
    expect_output "and the flags were emptied" "showed at its end (no group)"
    # The approval after it issued group 3 (Woda, Sok) below zero, group 27
    # (Mleko) capped.
    doc=$(sed -n '/Document WZ 1\/2025/,/Stock:/p' "$log")
    for row in 'Woda mineralna.* approval +below 0' 'Mleko 2%.* processing +capped'; do
      grep -qE "$row" <<<"$doc" || failed "the approval after Anuluj works with group 3" "$row" "$doc"
    done
    # 1000000000 more of Woda in W1 (at -15) passes the stock's limit: the
    # columns stay apart and the line is not shown as issued.
    doc=$(sed -n '/Document WZ 2\/2025/,/Stock:/p' "$log")
    grep -qE '^ +1 Woda.* W1 \(0\) +1000000000 +-15 +1000000000 +approval +not posted$' <<<"$doc" ||
      failed "the line of 1000000000 whose posting failed" "... 1000000000 -15 1000000000 approval not posted" "$doc"
    expect_output "the failed posting is told" "The approved lines were not posted to stock: stany.txt is as it was"
    expect_output "the 101st line is refused, not dropped" "holds at most 100 lines; this one is not taken"
    expect_output "a long menu choice is cut" "xxxxxxx...\" is not on the menu"
    if grep "is not on the menu" "$log" | grep -q "$(printf 'x%.0s' $(seq 40))"; then
      failed "a long input is repeated only in part" "at most 30 characters of it" "more"
    fi
    expect_output "a control byte is shown escaped" '"\x075" is not a positive quantity'
    expect_output "the end of input inside a document is told" "The input ended in the middle of the document: its 1"
    # The 100 lines were approved (Bułka in W3, mode 2: 6 - 15 by the sample,
    # then - 100), the unfinished document not.
    found=$(grep '^4;3;' "$data/stany.txt" | tr -d '\r')
    [ "$found" = "4;3;-109" ] || failed "stock after the 100-line document" "4;3;-109" "$found"
    found=$(grep -E '^(1;1|5;2);' "$data/stany.txt" | tr -d '\r' | tr '\n' ' ')
    [ "$found" = "1;1;-15 5;2;0 " ] || failed "stock after the approval under Anuluj's flags and the failed posting" \
      "1;1;-15 5;2;0" "$found"
    ;;

  bad_files)
    # Files the model host cannot read whole, and folders that hold data:
    # it refuses, names the file, the line and what is wrong, and changes none
    # of the user's files. name|mode|message|set-up (a command run in the data folder)
    while IFS='|' read -r name mode words setup; do
      rm -rf "$data"
      if ! "$wine_run" "$modelhost" demo --plugin "$plugin" --data "$data" </dev/null >/dev/null 2>&1; then
        failed "sample data for $name" "the demo runs" "it failed"
        continue
      fi
      rm -f "$data/modelhost.lock"
      (cd "$data" && eval "$setup")
      if [[ $name == *read-only* ]] && touch "$data/probe" 2>/dev/null; then
        rm -f "$data/probe"
        echo "SKIPPED: $name (this system lets the test write into a folder it made read-only)"
        continue
      fi
      before=$(fingerprint "$data")
      printf '3\nq\n' >"$work/input"
      run "$work/input" "$mode"
      rc=$?
      [ $rc -ne 0 ] || failed "$name: the exit status" "non-zero" $rc
      expect_output "$name: the message" "$words"
      after=$(fingerprint "$data")
      [ "$after" = "$before" ] || failed "$name: the user's files are unchanged" "the same bytes" \
        "$(diff <(echo "$before") <(echo "$after"))"
      if [[ $name == *"long line"* ]] && grep -q "$(printf 'y%.0s' $(seq 60))" "$log"; then
        failed "$name: the line is repeated only in part" "at most 40 characters of it" "more"
      fi
      # The advice fits the cause: only a line the reader refused is to be
      # corrected, not a warehouse file or a folder.
      if [[ $name == *read-only* || $name == *"warehouse file"* ]] && grep -q "correct the line" "$log"; then
        failed "$name: the advice" "no advice to correct a line" "$(grep "correct the line" "$log")"
      fi
      check_width
      chattr -i "$data" 2>/dev/null
      chmod u+w "$data"
    done <<'LIST'
a word for a quantity|interactive|stany.txt line 3 "2;1;abc": the quantity "abc" is not a number|{ echo '# my stock'; echo '1;1;10'; echo '2;1;abc'; } >stany.txt
commas for semicolons|interactive|stany.txt line 2 "1,2,5": a stock line is good;warehouse;quantity|{ echo '1;1;10'; echo '1,2,5'; } >stany.txt
a cell twice|interactive|stany.txt line 3 "1;1;7": good 1 in warehouse 1 has a line already (line 1)|{ echo '1;1;10'; echo '2;1;4'; echo '1;1;7'; } >stany.txt
an exponent|interactive|stany.txt line 1 "3;1;1e100": the quantity "1e100" is not a number|echo '3;1;1e100' >stany.txt
a hexadecimal good|interactive|stany.txt line 1 "0x10;1;5": the good "0x10" is not a whole number from 1 to 65535|echo '0x10;1;5' >stany.txt
a fraction below the stock's precision|interactive|stany.txt line 1 "1;1;0.0004": the quantity "0.0004" is not a number|echo '1;1;0.0004' >stany.txt
a warehouse out of range|interactive|the warehouse "70000" is not a whole number from 1 to 65535|echo '1;70000;5' >stany.txt
a control byte and a long line|interactive|stany.txt line 1 "1;1;\x07y|{ printf '1;1;\a'; printf 'y%.0s' $(seq 5000); echo; } >stany.txt
an empty warehouse file|interactive|magazyny.dat is empty: it holds no warehouse record|: >magazyny.dat
a cut warehouse file|interactive|is 300 bytes long, not a whole number of 210-byte records: record 1 is cut off after 90 bytes|head -c 300 magazyny.dat >m && mv m magazyny.dat
no stock file beside the user's settings|interactive|holds magazyny.dat, wtyczki.ini but not stany.txt|rm stany.txt && printf '[Parvolen]\r\nGrupy_minus=0001\r\nMagazyny_zapis=1:0000\r\nMoje=1\r\n' >wtyczki.ini
a folder that holds data|demo|the data folder already holds magazyny.dat, stany.txt, wtyczki.ini|printf '[Parvolen]\r\nMoje=1\r\n' >wtyczki.ini
a read-only folder|interactive|cannot be written: Access denied|chmod a-w . && { [ "$(id -u)" -ne 0 ] || chattr +i .; }
LIST
    ;;

  keeps_lines)
    # One approval rewrites only the quantities that changed: comments, blank
    # lines, a trailing blank, blanks around fields, CRLF line ends, a cell of
    # a good not in the catalogue and the form of an unchanged quantity stay
    # byte for byte.
    "$wine_run" "$modelhost" demo --plugin "$plugin" --data "$data" </dev/null >/dev/null 2>&1
    rm -f "$data/wtyczki.ini"
    {
      printf '# Stan magazynowy, ręcznie\r\n\r\n'
      printf '1;1;10\r\n2;1;6\r\n3;1;8\r\n4;1;30\r\n5;1;12\r\n6;1;30 \r\n7;1;9\r\n8;1;0.000\r\n'
      printf '  # W2\r\n1 ; 2 ; 4\r\n2;2;0\r\n3;2;5\r\n4;2;15\r\n5;2;5\r\n6;2;8\r\n7;2;4\r\n8;2;2\r\n'
      printf '1;3;40\r\n2;3;12\r\n3;3;20\r\n4;3;6.0\r\n5;3;24\r\n6;3;10\r\n7;3;0\r\n8;3;5\r\n9;1;7\r\n'
    } >"$data/stany.txt"
    # No group ticked: Woda, Chleb (W1), Mleko, Płyn (W2) capped at their
    # stock, Masło takes 5 of 30, Bułka in W3 (mode 2) goes to -9.
    sed -e 's/^1;1;10\r$/1;1;0\r/' -e 's/^3;1;8\r$/3;1;0\r/' -e 's/^5;2;5\r$/5;2;0\r/' -e 's/^7;2;4\r$/7;2;0\r/' \
        -e 's/^6;1;30 \r$/6;1;25 \r/' -e 's/^4;3;6.0\r$/4;3;-9\r/' "$data/stany.txt" >"$work/expected"
    printf '3\nq\n' >"$work/input"
    run "$work/input" interactive
    rc=$?
    [ $rc -eq 0 ] || failed "the interactive mode's exit status" 0 $rc
    cmp -s "$work/expected" "$data/stany.txt" ||
      failed "stany.txt after one approval" "only the changed quantities rewritten" \
        "$(diff "$work/expected" "$data/stany.txt" | cat -A | head -n 10)"
    ;;

  polish_folder)
    # The built programs copied into a folder with Polish letters and a space:
    # the demo finds its plug-in beside it and writes its data there, --data
    # with such a folder writes there, a test program of the suite passes, and
    # one without its plug-in stops at once with one clear failure.
    bin="$work/zażółć gęślą/bin"
    mkdir -p "$bin" "$work/bez wtyczki"
    cp "$modelhost" "$plugin" "$(dirname "$modelhost")/TALVEN.dll" "$test_program" "$bin/"
    cp "$(dirname "$modelhost")/TALVEN.dll" "$test_program" "$work/bez wtyczki/"
    "$wine_run" "$bin/modelhost.exe" demo </dev/null >"$log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || failed "the demo from the Polish folder" 0 "$rc: $(verdict)"
    [ -f "$bin/modelhost-demo/stany.txt" ] ||
      failed "the demo's data in the folder beside it" "$bin/modelhost-demo/stany.txt" "$(cd "$work" && find . -name stany.txt)"
    user="$work/dane użytkownika/sklep łódź"
    "$wine_run" "$bin/modelhost.exe" demo --data "$user" </dev/null >"$log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || failed "the demo with --data in a Polish folder" 0 "$rc: $(verdict)"
    for f in magazyny.dat stany.txt wtyczki.ini; do
      [ -f "$user/$f" ] || failed "--data writes $f into the folder named" "$user/$f" "$(cd "$work" && find . -name "$f")"
    done
    found=$(cd "$work" && find . -mindepth 1 -maxdepth 1 | sort | tr '\n' ' ')
    want="./bez wtyczki ./dane użytkownika ./output.txt ./zażółć gęślą "
    [ "$found" = "$want" ] || failed "no folder made under another name" "$want" "$found"
    program=$(basename "$test_program")
    "$wine_run" "$bin/$program" >"$log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || failed "$program from the Polish folder" 0 "$rc: $(grep -E 'FAILED|Failure' "$log" | head -n 3)"
    "$wine_run" "$work/bez wtyczki/$program" >"$log" 2>&1
    rc=$?
    [ $rc -ne 0 ] || failed "$program without its plug-in" "non-zero" $rc
    expect_output "$program without its plug-in says why" "No test of this program can run: there is no plug-in file"
    # Every test is skipped at once: none passes, fails or crashes on its own.
    ran=$(grep -cE '^\[ +(OK|FAILED) +\] [A-Za-z]+\.' "$log")
    [ "$ran" -eq 0 ] || failed "$program without its plug-in runs no test" "0 tests ran" "$ran"
    if grep -qiE 'page fault|unhandled exception' "$log"; then
      failed "$program without its plug-in does not crash" "no crash" "$(grep -m1 -iE 'page fault|unhandled' "$log")"
    fi
    ;;

  polish_data)
    # The data in a folder with Polish letters, with the default lock place
    # (no Katalog_wspolny). The model host hands the warehouse file's name as
    # a program of the ANSI functions does, in the system's ANSI code page.
    # Under the Polish one (1250, Wine's for the pl_PL locale) the name names
    # the file: the lock lies beside the data. Under the default one (1252)
    # the name loses its Polish letters and names no file: the lock lies
    # beside the plug-in, and the set-up's notice and the log say why. Either
    # way every approval overrides, and the log names the paths as they are.
    # code page|locale|where the lock lies (data or plugin)
    locales=$work/locales
    mkdir -p "$locales"
    if ! localedef -i pl_PL -f UTF-8 "$locales/pl_PL.UTF-8" >"$work/localedef.txt" 2>&1 &&
      [ ! -f "$locales/pl_PL.UTF-8/LC_CTYPE" ]; then
      failed "the pl_PL.UTF-8 locale made from the locales package" "a locale" "$(tail -n 2 "$work/localedef.txt")"
    fi
    while IFS='|' read -r cp locale place; do
      base=$work/$cp
      data="$base/Dane firm/Firma Żółw"
      mkdir -p "$base/wtyczka"
      cp "$plugin" "$base/wtyczka/"
      at_plugin="$base/wtyczka/$(basename "$plugin")"
      on_data() {  # output arguments...
        LOCPATH=$locales LC_ALL=$locale "$wine_run" "$modelhost" --plugin "$at_plugin" --data "$data" "${@:2}" \
          </dev/null >"$1" 2>&1
      }
      on_data "$base/demo.txt" demo || failed "$cp: the demo that prepares the data" 0 "non-zero"
      set_setting "$data" Katalog_wspolny
      rm -f "$data/MinusGrupy.lck" "$data/dziennik.txt"
      own=$(warehouse_modes "$data")
      log=$base/repeat.txt
      on_data "$log" repeat --times 2 || failed "$cp: the exit status of the approvals" 0 $?
      lock=$data/MinusGrupy.lck other=$base/wtyczka/MinusGrupy.lck
      [ "$place" = plugin ] && { other=$lock; lock=$base/wtyczka/MinusGrupy.lck; }
      [ -f "$lock" ] || failed "$cp: the lock file" "$lock" "$(cd "$base" && find . -name MinusGrupy.lck)"
      [ ! -e "$other" ] || failed "$cp: no lock file elsewhere" "none in $other" "one"
      [ "$(grep -c '^LINE ' "$log")" -eq 16 ] || failed "$cp: the lines approved" 16 "$(grep -c '^LINE ' "$log")"
      bad=$(line_faults "$own" "$log")
      [ -z "$bad" ] || failed "$cp: every approval overrides for the ticked groups" "no such line" "$bad"
      found=$(warehouse_modes "$data")
      [ "$found" = "$own" ] || failed "$cp: the modes after the approvals" "$own" "$found"
      told=$(unwrapped "$log" | grep '^MESSAGE ')
      case $told in *"Nie mogę otworzyć pliku blokady"*)
        failed "$cp: the lock file opens" "no such message" "$(echo "$told" | grep -m1 blokady)" ;;
      esac
      entries=$(tr -d '\r' <"$data/dziennik.txt" 2>/dev/null)
      lock_line="plik blokady: $(windows_path "$lock")"
      if [ "$place" = data ]; then
        data_line="plik magazynów: $(windows_path "$data/magazyny.dat") (nazwa w stronie kodowej Windows)"
        lock_line+=" (w folderze danych)"
        case $told in *"Nie ma pliku magazynów"*)
          failed "$cp: no notice of a missing warehouse file" "none" "$(echo "$told" | grep -m1 magazynów)" ;;
        esac
      else
        data_line="plik magazynów: nazwa podana przez program nie wskazuje istniejącego pliku"
        lock_line+=" (obok wtyczki, bo nie ma pliku magazynów)"
        # The notice as the log notes it, its lines joined by " / ".
        notice="komunikat „Uwaga”: Nie ma pliku magazynów, który podał program: / $(windows_path "$base")\Dane firm\Firma "
        notice2="magazyny.dat / Plik blokady leży więc obok wtyczki: / $(windows_path "$lock") / "
        shown=$(grep -F -- "$notice" <<<"$entries")
        [ "$(grep -c . <<<"$shown")" -eq 1 ] && grep -qF -- "$notice2" <<<"$shown" ||
          failed "$cp: the set-up tells once why the lock lies beside the plug-in" "$notice... $notice2" \
            "$(grep -m2 'Nie ma pliku' <<<"$entries")"
        grep -q '^MESSAGE Uwaga: Nie ma pliku magazynów' <<<"$told" ||
          failed "$cp: the host shows that notice" "MESSAGE Uwaga: Nie ma pliku magazynów..." "${told:0:200}"
      fi
      for line in "$data_line" "$lock_line"; do
        grep -qF -- "$line" <<<"$entries" ||
          failed "$cp: the log says" "$line" "$(grep -m2 -E '^plik (magazynów|blokady)' <<<"$entries")"
      done
    done <<'EOF'
1252|C.UTF-8|plugin
1250|pl_PL.UTF-8|data
EOF
    ;;

  shared_stock)
    # Four model hosts on one data folder approve at once. Every line is in
    # warehouse W3, whose own mode 2 issues it in full, so the stock at the
    # end is exact whatever the order: no host may write over another's
    # posting.
    echo q | "$wine_run" "$modelhost" interactive --plugin "$plugin" --data "$data" >/dev/null 2>&1
    for _ in $(seq 10); do printf '4\n4 3 1\n1 3 2\n\n'; done >"$work/input"
    echo q >>"$work/input"
    pids=()
    for k in 1 2 3 4; do
      "$wine_run" "$modelhost" interactive --plugin "$plugin" --data "$data" <"$work/input" >"$work/out$k.txt" 2>&1 &
      pids+=($!)
    done
    for k in 1 2 3 4; do
      wait "${pids[k - 1]}" || failed "model host $k's exit status" 0 "non-zero"
      grep -q "Host problem" "$work/out$k.txt" && failed "model host $k's approvals" "no host problem" \
        "$(grep -m1 "Host problem" "$work/out$k.txt")"
    done
    # Bułka in W3: 6 - 4 * 10 * 1; Woda in W3: 40 - 4 * 10 * 2.
    for cell in '4;3;-34' '1;3;-40'; do
      tr -d '\r' <"$data/stany.txt" | grep -qx "$cell" ||
        failed "stock after 40 approvals by four hosts at once" "$cell" "$(grep "^${cell%;*};" "$data/stany.txt")"
    done
    log=$work/out1.txt
    ;;

  two_systems)
    # Hosts under two Windows systems on one data folder (two Wine prefixes, so
    # two wineservers): their byte-range locks are the system's file locks and
    # exclude each other, while neither system's release signal reaches the
    # other and every waiter queues in the lock file. Two hosts on each approve
    # 50 times at once: no two holds of the lock overlap (each host prints when
    # the plug-in first walked the warehouses after it took the lock, and when
    # it last walked them before it gave it back, on the machine's one clock), no
    # line is approved under another's override, every posting reaches the
    # stock, and the warehouses have their own modes at the end.
    run /dev/null demo || failed "the demo that prepares the data" 0 $?
    second=$(cd "$(dirname "$wine_run")" && pwd)/wineprefix-second
    WINE_RUN_PREFIX=$second "$wine_run" --init || failed "the second system's prefix is made" 0 $?
    trap 'WINE_RUN_PREFIX=$second "$wine_run" --shutdown; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
    cells=$(stock)
    times=50 pids=()
    deadline=$((SECONDS + 150))
    for k in 1 2 3 4; do
      prefix=
      [ $((k % 2)) -eq 0 ] || prefix=$second
      WINE_RUN_PREFIX=$prefix MODELHOST_TIMING=1 "$wine_run" "$modelhost" repeat --times $times --plugin "$plugin" \
        --data "$data" </dev/null >"$work/host$k.txt" 2>&1 &
      pids+=($!)
    done
    for k in 1 2 3 4; do
      wait_until "${pids[k - 1]}" $deadline "host $k"
      rc=$?
      [ $rc -eq 0 ] || failed "the exit status of host $k" 0 $rc
      n=$(grep -c '^LINE ' "$work/host$k.txt")
      [ "$n" -eq $((times * 8)) ] || failed "document lines reported by host $k" $((times * 8)) "$n"
    done
    # The holds in the order they began: each begins after the one before has ended.
    holds=$(for k in 1 2 3 4; do
      tr -d '\r' <"$work/host$k.txt" | awk -v k=$k '$1 == "TIME" { print $4, $7, k % 2 }'
    done | sort -n)
    overlap=$(awk 'NR > 1 && $1 < end { print "a host of system " held " held it from " last " to " end \
      ", another took it at " $1; exit } { last = $1; end = $2; held = $3 }' <<<"$holds")
    [ -z "$overlap" ] || failed "no two holds of the lock overlap" "none" "$overlap"
    # Both systems approved while the other did: the holds alternate between them.
    turns=$(awk 'NR > 1 && $3 != previous { n++ } { previous = $3 } END { print n + 0 }' <<<"$holds")
    [ "$turns" -ge 10 ] || failed "the lock went from one system to the other" ">= 10 times" "$turns"
    bad=$(line_faults "0 1 2" "$work"/host?.txt)
    [ -z "$bad" ] || failed "every line as its group and its warehouse's own mode allow" "no such line" "$bad"
    found=$(numeric_stock)
    want=$(stock_after_lines "$cells" "$work"/host?.txt)
    if [ "$found" != "$want" ]; then
      failed "stock in stany.txt after every host's postings (< expected, > found)" "see below" "see below"
      diff <(echo "$want") <(echo "$found") | grep '^[<>]'
    fi
    found=$(warehouse_modes)
    [ "$found" = "0 1 2 0" ] || failed "warehouse modes in magazyny.dat after the run" "0 1 2 0" "$found"
    echo "the lock went from one system to the other $turns times in $((4 * times)) approvals"
    [ $fail -eq 0 ] || { echo "--- host 1 ---"; grep -v '^LINE ' "$work/host1.txt" | tail -n 20; }
    ;;

  *)
    echo "usage: $0 CASE WINE_RUN MODELHOST_EXE PLUGIN_DLL [TEST_PROGRAM]"
    exit 2 ;;
esac

if [ $fail -ne 0 ]; then
  echo "--- model host output ---"
  cat "$log"
fi
exit $fail
