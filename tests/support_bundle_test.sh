#!/usr/bin/env bash
# The support bundle release/zglos-problem.cmd, as the package ships it
# (Windows-1250, CRLF), run by Wine's cmd.exe on sample folders: what it
# copied, that each copy is the file it came from, and the summary's list of
# what it collected (PODSUMOWANIE.txt).
#   support_bundle_test.sh WINE_RUN PLUGIN_DLL SCRIPT_SOURCE
# The plug-in's folder has spaces and parentheses in its name, as
# "C:\Program Files (x86)\..." has. Wine has no tar.exe and only stubs of
# certutil and PowerShell, so the bundle is a folder without hash or version.
# Wine's cmd.exe has no console here and reads the script in another code
# page, so the checks look for the summary's ASCII words only.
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

# A plug-in folder with the DLL, wtyczki.ini, its lock file of 1.0.0 (empty),
# a log and its previous file in a folder beside it; a data folder with the
# lock file and a copy kept aside; a folder that Katalog_wspolny names.
fresh_sample() {
  rm -rf "$work/Program Files (x86)" "$data" "$out"
  mkdir -p "$plugdir/logi" "$data" "$shared" "$out"
  cp "$plugin" "$plugdir/MinusGrupy.dll"
  iconv -f UTF-8 -t CP1250 "$source" | sed 's/$/\r/' >"$plugdir/zglos-problem.cmd"
  : >"$plugdir/MinusGrupy.lck"
  printf 'MinusGrupy blokada 2\r\nstanowisko KASA1\r\n' >"$data/MinusGrupy.lck"
  printf 'uszkodzony\r\n' >"$data/MinusGrupy.lck.20261218-101010"
  printf 'wspolny\r\n' >"$shared/MinusGrupy.lck"
  printf 'blok 2\r\n' >"$plugdir/logi/MinusGrupy.log"
  printf 'blok 1\r\n' >"$plugdir/logi/MinusGrupy.log.1"
  printf 'nie ten\r\n' >"$plugdir/inny.log"
}
ini() {  # text of wtyczki.ini in the plug-in's folder, lines separated by "|"
  tr '|' '\n' <<<"$1" | sed 's/$/\r/' >"$plugdir/wtyczki.ini"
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

check_case() {  # name, expected files (sorted, space-separated)
  local name=$1 expected=$2
  if [ -z "$bundle" ]; then
    failed "$name: a bundle folder in $out" "a folder" "none"; echo "$output"; bundle=$work/none; return 1
  fi
  [ "$(present)" = "$expected" ] || failed "$name: files in the bundle" "$expected" "$(present)"
  [ "$(listed)" = "$expected" ] || failed "$name: the summary's list" "$expected" "$(listed)"
  if grep -qiE "recognize|not recognized|nie jest rozpoznawane|syntax|składni" <<<"$output"; then
    failed "$name: cmd.exe understood every line" "no complaint" "$(grep -iE "recognize|syntax" <<<"$output" | head -3)"
  fi
  grep -qF "$(win "$bundle")" <<<"$output" ||
    failed "$name: the script says where it put the bundle" "$(win "$bundle")" "$(tail -5 <<<"$output")"
}
same() {  # name, copy in the bundle, source
  cmp -s "$bundle/$2" "$3" || failed "$1: $2 is a copy of $3" "the same bytes" "$(od -c "$bundle/$2" 2>&1 | head -2)"
}

: >"$work/stdin"

# 1. Everything there: the data folder given, the log and Katalog_wspolny
# relative to the plug-in's folder, keys with blanks around them, the same keys
# in another section left alone.
fresh_sample
ini '[Inne]|Dziennik=inny.log|Katalog_wspolny=nie\tu|[Parvolen]|Grupy_minus=0001| Dziennik = logi\MinusGrupy.log |Katalog_wspolny=wspolny'
run "$(win "$data")" "$(win "$out")"
check_case "everything" "blokada-folder-danych/MinusGrupy.lck blokada-folder-danych/MinusGrupy.lck.20261218-101010 blokada-folder-wtyczki/MinusGrupy.lck blokada-katalog-wspolny/MinusGrupy.lck dziennik/MinusGrupy.log dziennik/MinusGrupy.log.1 folder-wtyczki.txt ustawienia-1/wtyczki.ini"
same "everything" blokada-folder-danych/MinusGrupy.lck "$data/MinusGrupy.lck"
same "everything" blokada-folder-danych/MinusGrupy.lck.20261218-101010 "$data/MinusGrupy.lck.20261218-101010"
same "everything" blokada-katalog-wspolny/MinusGrupy.lck "$shared/MinusGrupy.lck"
same "everything" blokada-folder-wtyczki/MinusGrupy.lck "$plugdir/MinusGrupy.lck"
same "everything" dziennik/MinusGrupy.log "$plugdir/logi/MinusGrupy.log"
same "everything" dziennik/MinusGrupy.log.1 "$plugdir/logi/MinusGrupy.log.1"
same "everything" ustawienia-1/wtyczki.ini "$plugdir/wtyczki.ini"
grep -q "MinusGrupy.dll" "$bundle/folder-wtyczki.txt" && grep -q "zglos-problem.cmd" "$bundle/folder-wtyczki.txt" ||
  failed "everything: the listing of the plug-in's folder" "MinusGrupy.dll and zglos-problem.cmd" "$(head -20 "$bundle/folder-wtyczki.txt")"
size=$(stat -c %s "$plugin")
summary | grep -q "MinusGrupy.dll\" ($size B," ||
  failed "everything: the summary names the DLL with its size" "MinusGrupy.dll\" ($size B, ..." "$(summary | grep -A1 "^Plik wtyczki")"
summary | grep -qF "Folder danych: \"$(win "$data")\"" ||
  failed "everything: the summary names the data folder" "$(win "$data")" "$(summary | grep "^Folder danych")"
summary | grep -q "SHA-256: nie policzono" ||
  failed "everything: no certutil hash under Wine, and the summary says so" "SHA-256: nie policzono" "$(summary | grep SHA-256)"

# 2. A second run in the same minute writes a folder of its own.
first=$bundle
sleep 1
touch "$work/stdin"
run "$(win "$data")" "$(win "$out")"
[ -n "$bundle" ] && [ "$bundle" != "$first" ] && [ -d "$first" ] ||
  failed "second run: a folder of its own, the first one kept" "two folders" "$(ls "$out")"

# 3. The data folder asked for (an empty first argument), given on stdin with
# quotes; the data folder is the plug-in's folder, so its lock file is taken
# once; the log named with its drive; no Katalog_wspolny.
fresh_sample
ini "[Parvolen]|Dziennik=$(win "$data")\\dziennik.log"
printf 'z dziennika\r\n' >"$data/dziennik.log"
printf '"%s"\r\n' "$(win "$plugdir")" >"$work/stdin"
run "" "$(win "$out")"
check_case "asked" "blokada-folder-danych/MinusGrupy.lck dziennik/dziennik.log folder-wtyczki.txt ustawienia-1/wtyczki.ini"
same "asked" dziennik/dziennik.log "$data/dziennik.log"
summary | grep -q "poprzedni plik dziennika: nie ma pliku" ||
  failed "asked: the missing previous log is named" "poprzedni plik dziennika: nie ma pliku" "$(summary | grep -i poprzedni)"

# 4. Nothing to find: no wtyczki.ini, no lock file, no data folder (Enter),
# a data folder that does not exist.
fresh_sample
rm -f "$plugdir/MinusGrupy.lck"
printf '\r\n' >"$work/stdin"
run "" "$(win "$out")"
check_case "nothing" "folder-wtyczki.txt"
summary | grep -q "nie znaleziono pliku wtyczki.ini" && summary | grep -q "nie ma ustawienia Dziennik" &&
  summary | grep -q "Folder danych: nie podano" ||
  failed "nothing: the summary says what it did not find" "no wtyczki.ini, log off, no data folder" "$(summary | head -20)"
touch "$work/stdin"
run "$(win "$work/brak")" "$(win "$out")"
check_case "no such data folder" "folder-wtyczki.txt"
summary | grep -qF "folder danych: nie ma folderu \"$(win "$work/brak")\"" ||
  failed "no such data folder: named in the summary" "nie ma folderu" "$(summary | grep -i "folder danych")"

exit $fail
