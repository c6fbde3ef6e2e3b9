#!/usr/bin/env bash
# The support bundle release/zglos-problem.cmd, as the package ships it
# (Windows-1250, CRLF), run by Wine's cmd.exe on sample folders: what it
# copied, that each copy is the file it came from, that of wtyczki.ini only
# the plug-in's own keys of [Parvolen] go out (another plug-in's password
# nowhere in the bundle), that no value of a settings file runs anything,
# and that the summary (PODSUMOWANIE.txt) says what it collected and what it
# could not know.
#   support_bundle_test.sh WINE_RUN PLUGIN_DLL SCRIPT_SOURCE
# The plug-in's folder has spaces and parentheses in its name, as
# "C:\Program Files (x86)\..." has. Wine has no tar.exe and only stubs of
# certutil, PowerShell and wevtutil, so the bundle is a folder without hash,
# versions or system events. Wine's cmd.exe has no console here and reads
# the script in another code page, so the checks look for the summary's ASCII
# words only.
set -u
wine_run=$(realpath "$1")
plugin=$(realpath "$2")
source=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
failed() {  # what, expected, found
  echo "FAIL: $1"; echo "  expected: $2"; echo "  found:    $3"; fail=1
}
win() { local p=$1; echo "Z:${p//\//\\}"; }

programs=$work/Program\ Files\ \(x86\)/Talven\ \(sklep\)
plugdir=$programs/wtyczki
data=$work/dane\ firmy
shared=$plugdir/wspolny
out=$work/wynik
secret=Tajne-Haslo-77
computer=$(cd "$work" && "$wine_run" cmd /c 'echo %COMPUTERNAME%' 2>/dev/null | tr -d '\r\n')

# A program folder with its module TALVEN.dll; in it the plug-in's folder with
# the DLL, its lock file of 1.0.0 (empty), a log and its previous file in a
# folder beside it; a data folder with the lock file and a copy kept aside; a
# folder that Katalog_wspolny names. No wtyczki.ini anywhere.
fresh_sample() {
  rm -rf "$work/Program Files (x86)" "$data" "$out" "$work"/inj* "$work/poprzedni"
  mkdir -p "$plugdir/logi" "$data" "$shared" "$out"
  cp "$plugin" "$plugdir/MinusGrupy.dll"
  printf 'MZ modul programu\r\n' >"$programs/TALVEN.dll"
  iconv -f UTF-8 -t CP1250 "$source" | sed 's/$/\r/' >"$plugdir/zglos-problem.cmd"
  : >"$plugdir/MinusGrupy.lck"
  printf 'MinusGrupy blokada 2\r\nstanowisko KASA1\r\n' >"$data/MinusGrupy.lck"
  printf 'uszkodzony\r\n' >"$data/MinusGrupy.lck.20261218-101010"
  printf 'wspolny\r\n' >"$shared/MinusGrupy.lck"
  printf 'blok 2\r\n' >"$plugdir/logi/MinusGrupy.log"
  printf 'blok 1\r\n' >"$plugdir/logi/MinusGrupy.log.1"
  printf 'nie ten\r\n' >"$plugdir/inny.log"
}
ini() {  # folder, then the lines of its wtyczki.ini
  local folder=$1; shift
  printf '%s\r\n' "$@" >"$folder/wtyczki.ini"
}
# A log as the plug-in writes it (UTF-8 with BOM): set-up blocks of the
# computers and lock files given, in this order. Args: file, then pairs
# "COMPUTER" "LOCK LINE'S TAIL".
setup_log() {
  local file=$1; shift
  printf '\xef\xbb\xbf' >"$file"
  while [ $# -gt 1 ]; do
    printf '=== 2026-12-18 10:10:10.100 | komputer %s | użytkownik ewa | sesja 1 | proces 4312 | uruchomienie wtyczki\r\n' "$1"
    printf 'wersja wtyczki: 1.2.0\r\nprzerwane zatwierdzanie zostawił: komputer INNY, użytkownik jan\r\n'
    printf 'plik blokady: %s\r\n=== koniec bloku 2026-12-18 10:10:10.200 (wierszy: 3)\r\n' "$2"
    shift 2
  done >>"$file"
}

# Runs the script in the plug-in's folder with the arguments given; stdin from
# the file $work/stdin. Sets output and bundle (the one folder it wrote).
run() {
  output=$(cd "$plugdir" && timeout 120 "$wine_run" cmd /c zglos-problem.cmd "$@" <"$work/stdin" 2>&1 |
           iconv -f CP1250 -t UTF-8 -c)
  bundle=$(find "$out" -mindepth 1 -maxdepth 1 -type d -newer "$work/stdin" | sort | tail -1)
}

# The summary's list of collected files, sorted, "/" for "\".
listed() {
  iconv -f CP1250 -t UTF-8 -c "$bundle/PODSUMOWANIE.txt" | tr -d '\r' |
    sed -n '/^Zebrane pliki/,/^$/p' | sed -n 's/^  //p' | tr '\\' '/' | sort | tr '\n' ' ' | sed 's/ $//'
}
# What is in the bundle's folder, sorted, without the summary.
present() {
  (cd "$bundle" && find . -type f ! -name PODSUMOWANIE.txt | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
}
summary() { iconv -f CP1250 -t UTF-8 -c "$bundle/PODSUMOWANIE.txt" | tr -d '\r'; }
says() {  # name, text the summary must hold (a fixed string)
  summary | grep -qF -- "$2" || failed "$1: the summary says" "$2" "$(summary | head -60)"
}
never_says() {  # name, text the summary must not hold
  ! summary | grep -qF -- "$2" || failed "$1: the summary does not say" "$2" "$(summary | grep -F -- "$2")"
}
# The extract of wtyczki.ini without its two comment lines, "|" between lines.
extract() { sed 1,2d "$bundle/$1" | tr -d '\r' | tr '\n' '|' | sed 's/|$//'; }

check_case() {  # name, expected files (sorted, space-separated)
  local name=$1 expected=$2
  if [ -z "$bundle" ]; then
    failed "$name: a bundle folder in $out" "a folder" "none"; echo "$output"; bundle=$work/none; return 1
  fi
  [ "$(present)" = "$expected" ] || failed "$name: files in the bundle" "$expected" "$(present)"
  [ "$(listed)" = "$expected" ] || failed "$name: the summary's list" "$expected" "$(listed)"
  if grep -qiE "recognize|not recognized|nie jest rozpoznawane|syntax|składni|invalid" <<<"$output"; then
    failed "$name: cmd.exe understood every line" "no complaint" "$(grep -iE "recognize|syntax|invalid" <<<"$output" | head -3)"
  fi
  grep -qF "$(win "$bundle")" <<<"$output" ||
    failed "$name: the script says where it put the bundle" "$(win "$bundle")" "$(tail -5 <<<"$output")"
  says "$name" "Niczego innego skrypt nie zbiera."
  # Nothing of another plug-in's section, in any file of the bundle or on screen.
  if grep -rqF "$secret" "$bundle" || grep -qF "$secret" <<<"$output"; then
    failed "$name: the other plug-in's password is nowhere" "no $secret" "$(grep -rlF "$secret" "$bundle")"
  fi
}
same() {  # name, copy in the bundle, source
  cmp -s "$bundle/$2" "$3" || failed "$1: $2 is a copy of $3" "the same bytes" "$(od -c "$bundle/$2" 2>&1 | head -2)"
}

: >"$work/stdin"

# 1. Everything there: the data folder given, the log and Katalog_wspolny
# relative to the plug-in's folder, keys with blanks around them; the same keys
# in another section, another plug-in's password, a line before any section,
# a key of [Parvolen] the plug-in does not read and a comment, all left out.
fresh_sample
ini "$plugdir" "Globalny=1" "[Inne]" "Dziennik=inny.log" "Katalog_wspolny=nie\\tu" "[InnaWtyczka]" "Haslo_bazy=$secret" "[Parvolen]" "Grupy_minus=0001" " Dziennik = logi\\MinusGrupy.log " "Katalog_wspolny=wspolny" "Blokada_poprzednia=$(win "$work/poprzedni")\\MinusGrupy.lck" "Haslo=$secret" ";Haslo_bazy=$secret" " ;$secret=1" "[ parvolen ]" "Blokada_czekaj=5"
mkdir -p "$work/poprzedni"
printf 'poprzedni\r\n' >"$work/poprzedni/MinusGrupy.lck"
printf 'poprzedni kopia\r\n' >"$work/poprzedni/MinusGrupy.lck.20261218-111111"
run "$(win "$data")" "$(win "$out")"
check_case "everything" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-wtyczki/MinusGrupy.lck blokada-katalog-wspolny/MinusGrupy.lck blokada-poprzednia/MinusGrupy.lck blokada-poprzednia/MinusGrupy.lck.20261218-111111 dziennik/MinusGrupy.log dziennik/MinusGrupy.log.1 folder-danych.txt folder-wtyczki.txt ustawienia-1/wtyczki.ini"
same "everything" blokada-folder-danych/MinusGrupy.lck "$data/MinusGrupy.lck"
same "everything" blokada-folder-danych/MinusGrupy.lck.20261218-101010 "$data/MinusGrupy.lck.20261218-101010"
same "everything" blokada-katalog-wspolny/MinusGrupy.lck "$shared/MinusGrupy.lck"
same "everything" blokada-folder-wtyczki/MinusGrupy.lck "$plugdir/MinusGrupy.lck"
same "everything" blokada-poprzednia/MinusGrupy.lck.20261218-111111 "$work/poprzedni/MinusGrupy.lck.20261218-111111"
same "everything" dziennik/MinusGrupy.log "$plugdir/logi/MinusGrupy.log"
same "everything" dziennik/MinusGrupy.log.1 "$plugdir/logi/MinusGrupy.log.1"
expected="[Parvolen]|Grupy_minus=0001| Dziennik = logi\\MinusGrupy.log |Katalog_wspolny=wspolny|Blokada_poprzednia=$(win "$work/poprzedni")\\MinusGrupy.lck|[Parvolen]|Blokada_czekaj=5"
[ "$(extract ustawienia-1/wtyczki.ini)" = "$expected" ] ||
  failed "everything: the extract of wtyczki.ini" "$expected" "$(extract ustawienia-1/wtyczki.ini)"
says "everything" "klucze: Grupy_minus, Dziennik, Katalog_wspolny, Blokada_poprzednia, Blokada_czekaj"
says "everything" "innych sekcji 2, wierszy przed pierwsz"
summary | grep -q "^  pomini.*, wierszy przed pierwsz.* sekcj.* 1,$" ||
  failed "everything: one line before any section" "wierszy przed pierwsza sekcja 1" "$(summary | grep "wierszy przed")"
says "everything" "innych kluczy sekcji [Parvolen] 1"
grep -q "MinusGrupy.dll" "$bundle/folder-wtyczki.txt" && grep -q "zglos-problem.cmd" "$bundle/folder-wtyczki.txt" ||
  failed "everything: the listing of the plug-in's folder" "MinusGrupy.dll and zglos-problem.cmd" "$(head -20 "$bundle/folder-wtyczki.txt")"
grep -q "MinusGrupy.lck.20261218-101010" "$bundle/folder-danych.txt" ||
  failed "everything: the listing of the data folder" "MinusGrupy.lck.20261218-101010" "$(head -20 "$bundle/folder-danych.txt")"
size=$(stat -c %s "$plugin")
says "everything" "MinusGrupy.dll\" ($size B,"
says "everything" "Folder danych: \"$(win "$data")\" - podany przy uruchomieniu"
says "everything" "SHA-256: nie policzono"
says "everything" "$(win "$programs")\\TALVEN.dll\" ($(stat -c %s "$programs/TALVEN.dll") B,"
# The system: Windows' own version line and the code pages from the registry.
summary | grep -q "^- Microsoft Windows" && summary | grep -qE "^- ACP: [0-9]+$" && summary | grep -qE "^- OEMCP: [0-9]+$" ||
  failed "everything: the Windows version and the code pages" "- Microsoft Windows..., - ACP: N, - OEMCP: N" "$(summary | sed -n '/^System/,/^$/p')"
says "everything" "Dziennik zdarze"
summary | grep -q "^- w dzienniku Aplikacja nie ma takich wpis\|^- wpisy albo odpowied.* programu wevtutil: zdarzenia-systemu.txt$" ||
  failed "everything: the system's event log" "no entries, or the file" "$(summary | grep -A2 "^Dziennik zdarze")"

# 2. A second run in the same minute writes a folder of its own.
first=$bundle
sleep 1
touch "$work/stdin"
run "$(win "$data")" "$(win "$out")"
[ -n "$bundle" ] && [ "$bundle" != "$first" ] && [ -d "$first" ] ||
  failed "second run: a folder of its own, the first one kept" "two folders" "$(ls "$out")"

# 3. The data folder asked for (an empty first argument), given on stdin with
# quotes; the data folder is the plug-in's folder, so its lock file and its
# wtyczki.ini are taken once; the log named with its drive; no Katalog_wspolny;
# no TALVEN.dll.
fresh_sample
rm "$programs/TALVEN.dll"
ini "$plugdir" "[Parvolen]" "Dziennik=$(win "$data")\\dziennik.log"
printf 'z dziennika\r\n' >"$data/dziennik.log"
printf '"%s"\r\n' "$(win "$plugdir")" >"$work/stdin"
run "" "$(win "$out")"
check_case "asked" "blokada-folder-danych/MinusGrupy.lck dziennik/dziennik.log folder-danych.txt folder-wtyczki.txt ustawienia-1/wtyczki.ini"
same "asked" dziennik/dziennik.log "$data/dziennik.log"
says "asked" "poprzedni plik dziennika: nie ma pliku"
says "asked" "- wpisany w okno skryptu"
says "asked" "nie ma pliku TALVEN.dll"

# 4. wtyczki.ini in the data folder alone, Dziennik relative: the log and its
# previous file beside the DLL are collected, and the summary says so.
fresh_sample
ini "$data" "[InnaWtyczka]" "Haslo_bazy=$secret" "[Parvolen]" "Dziennik=MinusGrupy.log" "Grupy_minus=01"
printf 'obok 2\r\n' >"$plugdir/MinusGrupy.log"
printf 'obok 1\r\n' >"$plugdir/MinusGrupy.log.1"
touch "$work/stdin"
run "$(win "$data")" "$(win "$out")"
check_case "ini in the data folder" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-wtyczki/MinusGrupy.lck dziennik/MinusGrupy.log dziennik/MinusGrupy.log.1 folder-danych.txt folder-wtyczki.txt ustawienia-1/wtyczki.ini"
same "ini in the data folder" dziennik/MinusGrupy.log "$plugdir/MinusGrupy.log"
same "ini in the data folder" dziennik/MinusGrupy.log.1 "$plugdir/MinusGrupy.log.1"
says "ini in the data folder" "- folder danych: \"$(win "$data")\\wtyczki.ini\""
says "ini in the data folder" "- dziennik: \"$(win "$plugdir")\\MinusGrupy.log\""
never_says "ini in the data folder" "nie znaleziono pliku wtyczki.ini"
never_says "ini in the data folder" "nie ma ustawienia Dziennik"
[ "$(extract ustawienia-1/wtyczki.ini)" = "[Parvolen]|Dziennik=MinusGrupy.log|Grupy_minus=01" ] ||
  failed "ini in the data folder: the extract" "[Parvolen]|Dziennik=MinusGrupy.log|Grupy_minus=01" "$(extract ustawienia-1/wtyczki.ini)"

# 5. No data folder given (Enter): it is read from the log's lock line, from
# this computer's last set-up block that has the lock in the data folder
# (another computer's block after it names another folder, and this
# computer's later block a lock outside the data); its wtyczki.ini is found
# there too.
fresh_sample
mkdir -p "$work/dane innego"
ini "$plugdir" "[Parvolen]" "Dziennik=logi\\MinusGrupy.log"
ini "$data" "[InnaWtyczka]" "Haslo_bazy=$secret" "[Parvolen]" "Blokada_czekaj=7"
setup_log "$plugdir/logi/MinusGrupy.log" \
  "$computer" "$(win "$work/stary")\\MinusGrupy.lck (w folderze danych)" \
  "$computer" "$(win "$data")\\MinusGrupy.lck (w folderze danych)" \
  "INNY" "$(win "$work/dane innego")\\MinusGrupy.lck (w folderze danych)" \
  "$computer" "$(win "$shared")\\MinusGrupy.lck"
printf '\r\n' >"$work/stdin"
run "" "$(win "$out")"
check_case "data folder from the log" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-wtyczki/MinusGrupy.lck dziennik/MinusGrupy.log dziennik/MinusGrupy.log.1 folder-danych.txt folder-wtyczki.txt ustawienia-1/wtyczki.ini ustawienia-2/wtyczki.ini"
says "data folder from the log" "Folder danych: \"$(win "$data")\" - folder pliku blokady"
says "data folder from the log" "z ostatniego bloku uruchomienia tego komputera w dzienniku \"$(win "$plugdir")\\logi\\MinusGrupy.log\""
[ "$(extract ustawienia-2/wtyczki.ini)" = "[Parvolen]|Blokada_czekaj=7" ] ||
  failed "data folder from the log: the data folder's wtyczki.ini" "[Parvolen]|Blokada_czekaj=7" "$(extract ustawienia-2/wtyczki.ini)"

# 6. No wtyczki.ini anywhere, but a log beside the DLL: collected, and its lock
# line gives the data folder.
fresh_sample
setup_log "$plugdir/MinusGrupy.log" "$computer" "$(win "$data")\\MinusGrupy.lck (w folderze danych)"
printf '\r\n' >"$work/stdin"
run "" "$(win "$out")"
check_case "log beside the DLL" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-wtyczki/MinusGrupy.lck dziennik/MinusGrupy.log folder-danych.txt folder-wtyczki.txt"
same "log beside the DLL" dziennik/MinusGrupy.log "$plugdir/MinusGrupy.log"
says "log beside the DLL" "nie wiadomo, czy dziennik jest w"
says "log beside the DLL" "czony: nie znaleziono pliku wtyczki.ini"
says "log beside the DLL" "- dziennik obok wtyczki: \"$(win "$plugdir")\\MinusGrupy.log\""
says "log beside the DLL" "Folder danych: \"$(win "$data")\" - folder pliku blokady"

# A lock line whose folder is not there (as a name with Polish letters, read
# in the wrong code page, is not): the data folder is not known, and the
# summary names what the log said.
fresh_sample
setup_log "$plugdir/MinusGrupy.log" "$computer" "$(win "$work/Firma Zolw")\\MinusGrupy.lck (w folderze danych)"
printf '\r\n' >"$work/stdin"
run "" "$(win "$out")"
check_case "folder from the log not there" "blokada-folder-wtyczki/MinusGrupy.lck dziennik/MinusGrupy.log folder-wtyczki.txt"
says "folder from the log not there" "Folder danych: nie wiadomo - nie podano go, a folderu pliku blokady z dziennika"
says "folder from the log not there" "nie ma: \"$(win "$work/Firma Zolw")\""

# 7. Values that would run commands if the script let them into a command
# line: quotes, & | > ^ % ! ( ); every try writes a file inj*.txt. And a
# Dziennik with a wildcard, which would collect inny.log, and a copy of the
# lock file whose name would echo INJ9.
fresh_sample
odd='MinusGrupy.lck.x&echo INJ9&x^y!z (1)'
printf 'dziwna\r\n' >"$data/$odd"
tries=(
  'Dziennik=x" & echo INJ1 > ..\..\..\inj1.txt & "'
  'Katalog_wspolny=a & echo INJ2 > ..\..\..\inj2.txt'
  'Grupy_minus=1|echo INJ3>..\..\..\inj3.txt'
  'Blokada_czekaj=%PATH%^&echo INJ4>..\..\..\inj4.txt!x!'
  'Magazyny_zapis=)&echo INJ5>..\..\..\inj5.txt&('
  'Dziennik=*.log'
  'Blokada_poprzednia=Z:\50*\MinusGrupy.lck'
)
ini "$plugdir" "[Parvolen]" "${tries[@]}" 'Pytaj" & echo INJ6 > ..\..\..\inj6.txt & rem=1' \
  '[Parv"&echo INJ7>..\..\..\inj7.txt&"olen]' 'x=1' '"&echo INJ8>..\..\..\inj8.txt&"=1' 
touch "$work/stdin"
run "$(win "$data")" "$(win "$out")"
check_case "metacharacters" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-danych/$odd blokada-folder-wtyczki/MinusGrupy.lck folder-danych.txt folder-wtyczki.txt ustawienia-1/wtyczki.ini"
injected=$(find "$work" -name 'inj*' | head -3)
[ -z "$injected" ] && ! grep -qE "^INJ[0-9]" <<<"$output" ||
  failed "metacharacters: no value ran a command" "no inj*.txt, no INJ on screen" "$injected $(grep -E "^INJ" <<<"$output" | head -2)"
same "metacharacters" "blokada-folder-danych/$odd" "$data/$odd"
expected="[Parvolen]"
for t in "${tries[@]}"; do expected+="|$t"; done
[ "$(extract ustawienia-1/wtyczki.ini)" = "$expected" ] ||
  failed "metacharacters: the plug-in's lines go out as they are" "$expected" "$(extract ustawienia-1/wtyczki.ini)"
says "metacharacters" "Dziennik: "
says "metacharacters" " z * albo ? nie wskazuje pliku, pomini"
says "metacharacters" "to: \"*.log\""
says "metacharacters" "Blokada_poprzednia: w "
says "metacharacters" "nie zbierze: \"Z:\\50*\\MinusGrupy.lck\""
says "metacharacters" "innych sekcji 1,"
says "metacharacters" "innych kluczy sekcji [Parvolen] 1"

# 8. Nothing to find: no wtyczki.ini, no lock file, no log, no data folder
# (Enter); then a data folder that does not exist.
fresh_sample
rm -f "$plugdir/MinusGrupy.lck"
printf '\r\n' >"$work/stdin"
run "" "$(win "$out")"
check_case "nothing" "folder-wtyczki.txt"
says "nothing" "nie znaleziono pliku wtyczki.ini: ustawie"
says "nothing" "nie wiadomo, czy dziennik jest w"
says "nothing" "Folder danych: nie wiadomo"
says "nothing" "- nie wiadomo, gdzie jest: spisu plik"
touch "$work/stdin"
run "$(win "$work/brak")" "$(win "$out")"
check_case "no such data folder" "folder-wtyczki.txt"
says "no such data folder" "folder danych: nie ma folderu \"$(win "$work/brak")\""
says "no such data folder" "- folder danych: nie ma pliku \"$(win "$work/brak")\\wtyczki.ini\""

exit $fail
