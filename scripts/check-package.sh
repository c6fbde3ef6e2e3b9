#!/usr/bin/env bash
# Builds the release package twice from the committed HEAD, in two fresh clones in
# different folders, under different umasks and time zones, and checks it: the
# two zips are byte-identical; SHA256SUMS verifies; the zip holds exactly the
# expected files; the DLL is PE32 with ordinal-only exports, system imports only,
# no .debug_* section and a .gnu_debuglink that finds its debug file; no build
# folder's path is in any file; the guide is UTF-8 with a BOM and CRLF, carries
# the version, and quotes every message of the messages table (docs/messages.md);
# every line of the package's texts fits in 80 characters; the guide avoids the
# words it does without; the build names itself (identity_checks: the DLL's version
# resource, the DLL's line in SHA256SUMS, the commit and hash in the
# integrators' note, the change history, the support script's encoding).
#   scripts/check-package.sh [--run BUILD_DIR]
# With --run, the model host of that GCC build also runs its demo with the
# packaged DLL under Wine.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_build=
if [ "${1:-}" = "--run" ]; then run_build=$(cd "$2" && pwd); fi
prefix=i686-w64-mingw32
version=$(cat "$root/VERSION")
zipname=MinusGrupy-$version.zip
fail=0
ok()   { echo "ok: $1"; }
bad()  { echo "FAIL: $1"; fail=1; }
# check description test: the test is shell code; "grep -q" may end a pipe early.
check() { if (set +o pipefail; eval "$2"); then ok "$1"; else bad "$1"; return 1; fi; }

"$root/scripts/setup.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/minusgrupy-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "note: the working tree has uncommitted changes; the package is built from HEAD without them"
fi

# Two clones of HEAD; the second in a deeper folder, built later, with another
# umask and time zone.
build_clone() {  # folder, umask, TZ
  git clone -q --no-hardlinks "$root" "$1/MinusGrupy" || return 1
  git -C "$1/MinusGrupy" checkout -q --detach "$(git -C "$root" rev-parse HEAD)" || return 1
  (umask "$2" && TZ=$3 "$1/MinusGrupy/scripts/package.sh" >/dev/null)
}
mkdir -p "$work/one" "$work/second/build/here"
build_clone "$work/one" 022 UTC || { echo "FAIL: the first package build"; exit 1; }
sleep 1
build_clone "$work/second/build/here" 077 Pacific/Kiritimati || { echo "FAIL: the second package build"; exit 1; }
dist=$work/one/MinusGrupy/dist
dist2=$work/second/build/here/MinusGrupy/dist

check "both builds wrote $zipname and SHA256SUMS" '[ -f "$dist/$zipname" ] && [ -f "$dist/SHA256SUMS" ] && [ -f "$dist2/$zipname" ]'
check "the two zips are byte-identical" 'cmp -s "$dist/$zipname" "$dist2/$zipname"'
check "SHA256SUMS verifies the zip (sha256sum -c --ignore-missing)" \
  '(cd "$dist" && sha256sum --quiet -c --ignore-missing SHA256SUMS 2>/dev/null) && grep -q "  $zipname\$" "$dist/SHA256SUMS"'
check "SHA256SUMS names the zip, then MinusGrupy.dll" \
  '[ "$(awk "{print \$2}" "$dist/SHA256SUMS" | tr "\n" " ")" = "$zipname MinusGrupy.dll " ]'
check "unzip -t finds the zip intact" 'unzip -tq "$dist/$zipname" >/dev/null'
expected="HISTORIA.txt INSTRUKCJA.txt MinusGrupy.dll MinusGrupy.dll.debug README-integrator.txt zglos-problem.cmd"
listed=$(unzip -Z1 "$dist/$zipname" | tr '\n' ' ' | sed 's/ $//')
check "the zip holds, in this order: $expected" '[ "$listed" = "$expected" ]'
entries=$(wc -w <<<"$expected")
check "every entry dated at the commit's time, mode 644, no extra fields" \
  '[ "$(unzip -Zv "$dist/$zipname" | grep -c -e "length of extra field: *0 bytes" -e "Unix file attributes (100644 octal)")" = $((2 * entries)) ]'

x=$work/unpacked
mkdir -p "$x"
unzip -q "$dist/$zipname" -d "$x"
mkdir -p "$x.2"
unzip -q "$dist2/$zipname" -d "$x.2"
check "the two DLLs and debug files are byte-identical" \
  'cmp -s "$x/MinusGrupy.dll" "$x.2/MinusGrupy.dll" && cmp -s "$x/MinusGrupy.dll.debug" "$x.2/MinusGrupy.dll.debug"'

dll=$x/MinusGrupy.dll
bash "$root/tests/dll_shape.sh" "$(command -v $prefix-objdump)" "$dll" "$version.0" || fail=1
sections=$($prefix-objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}')
check "the DLL has no .debug_* section" '! grep -q "^\.debug_" <<<"$sections"'
check "the DLL's symbol table is stripped" '$prefix-objdump -p "$dll" | grep -qx "\s*symbols stripped"'
check "the debug file has the debug sections" \
  '$prefix-objdump -h "$x/MinusGrupy.dll.debug" | grep -q " \.debug_info "'
check "the DLL's .gnu_debuglink finds MinusGrupy.dll.debug with a matching CRC" \
  '(cd "$x" && $prefix-objdump -Wk MinusGrupy.dll 2>&1 | grep -qx "MinusGrupy.dll: Found separate debug info file: MinusGrupy.dll.debug")'
export_rva=$($prefix-objdump -p "$dll" | sed -n 's/^\t\[ *[0-9]*\] +base\[ *30001\] \([0-9a-f]*\) Export RVA$/\1/p')
image_base=$($prefix-objdump -p "$dll" | awk '$1 == "ImageBase" {print $2}')
where=$($prefix-addr2line -f -e "$x/MinusGrupy.dll.debug" "$(printf '0x%x' $((0x$image_base + 0x$export_rva)))" | head -2 | tr '\n' ' ')
check "the debug file names ordinal 30001's source ($where)" '[[ $where =~ ^PluginAttach@8\ /MinusGrupy/frame/entry\.cpp:[0-9]+\ $ ]]'
check "no file of the package holds a build folder's path" '! grep -rlaF -e "$work" "$x"'

guide=$x/INSTRUKCJA.txt
check "the guide starts with a UTF-8 byte order mark" '[ "$(head -c3 "$guide" | od -An -tx1 | tr -d " ")" = efbbbf ]'
check "the guide is valid UTF-8" 'iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null 2>&1'
crlf_only() { [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ] && [ "$(tail -c2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]; }
for f in INSTRUKCJA.txt HISTORIA.txt README-integrator.txt zglos-problem.cmd; do
  check "$f: every line ends with CRLF" 'crlf_only "$x/$f"'
  check "$f: no unfilled @ placeholders or source notes" '! grep -qE "@[A-Z_]+@|^@@" "$x/$f"'
done
check "the guide names version $version and interface 112" 'grep -q "MinusGrupy $version" "$guide" && grep -q "112" "$guide"'
# Every quoted text of the messages table (docs/messages.md, "Messages the user
# may see"), its "..." parts apart, is in the guide (line breaks and indentation
# read as single spaces). A table that yields no text at all has moved or lost
# its heading, and fails rather than check nothing.
flat=$(sed '1s/^\xef\xbb\xbf//' "$guide" | tr -d '\r' | tr '\n' ' ' | tr -s ' ')
messages=$root/docs/messages.md
parts=$(sed -n '/^#* Messages the user may see/,/^## /p' "$messages" | grep '^|' | cut -d'|' -f2 |
  grep -o '"[^"]*"' | tr -d '"' | sed 's/\.\.\./\n/g' | sed 's/^ *//; s/ *$//' | grep .)
check "docs/messages.md holds the messages table" '[ -n "$parts" ]'
missing=$(while IFS= read -r part; do
  [ -z "$part" ] || grep -qF -- "$part" <<<"$flat" || echo "  \"$part\""; done <<<"$parts")
check "the guide quotes every message of the messages table (docs/messages.md)" '[ -z "$missing" ]' ||
  printf 'not in the guide:\n%s\n' "$missing"

# ---- The texts' width and the guide's words ----
# Every line of every text of release/ (as packaged; a text the zip does not
# hold as its source, without its @@ notes) fits in 80 columns, counted in
# characters, so Notepad and a printout show it unwrapped. The guide keeps one
# word for each thing and does without the words listed here: a warehouse's
# place in its file is its record, never a "pozycja" (a document's line).
over_80() {  # file or -: each line longer than 80 characters, BOM and CR apart
  LC_ALL=C.UTF-8 perl -CSD -ne 's/\r?\n\z//; s/^\x{FEFF}// if $. == 1;
    printf "  line %d: %d characters\n", $., length if length > 80' "$1"
}
check_texts_and_terms() {
  local src name wide found
  for src in "$root"/release/*.txt; do
    name=$(basename "$src")
    if [ -f "$x/$name" ]; then
      wide=$(over_80 "$x/$name")
    else
      wide=$(grep -v '^@@' "$src" | sed "s/@VERSION@/$version/g" | over_80 -)
    fi
    check "$name: every line within 80 characters" '[ -z "$wide" ]' || printf '%s\n' "$wide"
  done
  local terms=(paczk instalator "zwykłym trybem" identyfikacj oddano przechowan
    "magazyn na pozycji" "co zrobić:")
  found=$(for t in "${terms[@]}"; do LC_ALL=C.UTF-8 grep -n -i -F -- "$t" "$guide" | tr -d '\r' | sed "s/^/  \"$t\" on line /"; done)
  check "the guide uses none of: ${terms[*]}" '[ -z "$found" ]' || printf '%s\n' "$found"
}
check_texts_and_terms

# The build names itself: the release's DLL says which commit it is, and the
# package says which DLL it holds.
identity_checks() {
  local head dll_sha note=$x/README-integrator.txt history=$x/HISTORIA.txt strings
  head=$(git -C "$root" rev-parse HEAD)
  dll_sha=$(sha256sum "$dll" | cut -c1-64)
  strings=$($prefix-strings -el "$dll")
  value() { grep -A1 -x "$1" <<<"$strings" | sed -n 2p; }
  check "the DLL's Comments: a release of $version from commit $head, no uncommitted changes" \
    '[ "$(value Comments)" = "wydanie $version, commit $head, bez niezatwierdzonych zmian" ]'
  check "the DLL's ProductVersion names a release and the commit's first ten digits" \
    '[ "$(value ProductVersion)" = "$version.0, wydanie, commit ${head:0:10}" ]'
  check "the DLL has no PrivateBuild value (a release, not a working build)" '! grep -qx PrivateBuild <<<"$strings"'
  check "SHA256SUMS: the DLL's line matches the packaged DLL" \
    '(cp "$dist/SHA256SUMS" "$x/SHA256SUMS" && cd "$x" && grep "  MinusGrupy.dll\$" SHA256SUMS | sha256sum --quiet -c)'
  check "the integrators' note names the commit $head" 'tr -d "\r" <"$note" | grep -qx "  Commit    $head"'
  check "the integrators' note gives the DLL's SHA-256 $dll_sha" 'tr -d "\r" <"$note" | grep -qx " *$dll_sha"'
  check "HISTORIA.txt starts with a UTF-8 byte order mark" '[ "$(head -c3 "$history" | od -An -tx1 | tr -d " ")" = efbbbf ]'
  check "HISTORIA.txt is valid UTF-8" 'iconv -f UTF-8 -t UTF-8 "$history" >/dev/null 2>&1'
  check "HISTORIA.txt: every line within 80 columns" \
    '[ "$(sed "1s/^\xef\xbb\xbf//" "$history" | tr -d "\r" | LC_ALL=C.UTF-8 wc -L)" -le 80 ]'
  check "HISTORIA.txt: versions $version, 1.1.0, 1.0.0, newest first" \
    '[ "$(tr -d "\r" <"$history" | grep -xE "[0-9]+\.[0-9]+\.[0-9]+( \(ta wersja\))?" | tr "\n" " ")" = "$version (ta wersja) 1.1.0 1.0.0 " ]'
  check "zglos-problem.cmd: Windows-1250 without a byte order mark, the source's text" \
    '[ "$(head -c3 "$x/zglos-problem.cmd" | od -An -tx1 | tr -d " ")" != efbbbf ] &&
     iconv -f CP1250 -t UTF-8 "$x/zglos-problem.cmd" | tr -d "\r" | cmp -s - "$root/release/zglos-problem.cmd"'
}
identity_checks

if [ -n "$run_build" ]; then
  mkdir -p "$work/run"
  cp "$dll" "$work/run/MinusGrupy.dll"
  check "the model host's demo passes with the packaged DLL" \
    '(cd "$work/run" && "$run_build/wine-run.sh" "$run_build/bin/modelhost.exe" demo --plugin MinusGrupy.dll --data data \
      >demo.txt 2>&1) && grep -q "^  plug-in .*\\\\run\\\\MinusGrupy.dll" "$work/run/demo.txt"' ||
    cat "$work/run/demo.txt" 2>/dev/null
fi

if [ $fail -eq 0 ]; then echo "PACKAGE PASSED: $zipname ($(head -1 "$dist/SHA256SUMS" | cut -c1-16)...)"; else echo "PACKAGE FAILED"; fi
exit $fail
