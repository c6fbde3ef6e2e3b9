#!/usr/bin/env bash
# Checks the plug-in DLL as the host's loader sees it: PE32 for i386, exports by
# ordinal only (30001, 30008, 30009 in nine slots from 30001, the others empty),
# imports from system DLLs only, and a version resource of the given file version.
#   dll_shape.sh OBJDUMP DLL FILE_VERSION
set -u
objdump=$1
dll=$2
version=$3
fail=0
out=$("$objdump" -p "$dll") || { echo "FAIL: objdump could not read $dll"; exit 1; }

expect() {  # description, expected, actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', found '$3'"; fail=1; fi
}

expect "file format" "pei-i386" "$(sed -n 's/.*file format \([^ ]*\).*/\1/p' <<<"$out" | head -1)"
expect "export address slots" "9" "$(awk '/^\tExport Address Table[ \t]+[0-9a-f]+$/ {print $4+0; exit}' <<<"$out")"
expect "exported names" "0" "$(awk '/^\t\[Name Pointer\/Ordinal\] Table/ {print $4+0; exit}' <<<"$out")"
expect "ordinal base" "30001" "$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$out")"
expect "filled ordinals" "30001 30008 30009" \
  "$(sed -n 's/^\t\[ *[0-9]*\] +base\[ *\([0-9]*\)\] [0-9a-f]* Export RVA$/\1/p' <<<"$out" | tr '\n' ' ' | sed 's/ $//')"
# Every filled slot points into a code section.
base=$((16#$(sed -n 's/^ImageBase[ \t]*\([0-9a-f]*\)$/\1/p' <<<"$out")))
code=$("$objdump" -h "$dll" | awk '/^ *[0-9]+ / {size = $3; vma = $4} /CODE/ {print vma, size}')
outside=""
for rva in $(sed -n 's/^\t\[ *[0-9]*\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1/p' <<<"$out"); do
  inside=0
  while read -r vma size; do
    start=$((16#$vma - base))
    if [ $((16#$rva)) -ge $start ] && [ $((16#$rva)) -lt $((start + 16#$size)) ]; then inside=1; fi
  done <<<"$code"
  [ $inside -eq 1 ] || outside="$outside $rva"
done
expect "filled slots outside code" "" "$outside"
expect "export table warnings" "" "$(grep -i invalid <<<"$out")"
expect "imported DLLs" "KERNEL32.DLL MSVCRT.DLL USER32.DLL" \
  "$(sed -n 's/^\tDLL Name: //p' <<<"$out" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ' | sed 's/ $//')"
strings=${objdump%objdump}strings
expect "version resource: file description" "Zatwierdzanie na minus wybranych grup towarowych." \
  "$("$strings" -el "$dll" | grep -A1 -x FileDescription | tail -1)"
expect "version resource: file version" "$version" "$("$strings" -el "$dll" | grep -A1 -x FileVersion | tail -1)"
exit $fail
