#!/usr/bin/env bash
# Checks the plug-in DLL as the host's loader sees it: PE32 for i386, exports by
# ordinal only (30001, 30008, 30009 in nine slots from 30001, the others empty),
# imports from system DLLs only, and a version resource.
#   dll_shape.sh [--lld] OBJDUMP DLL
# lld lays out the export table from ordinal 0, so with --lld the ordinal base and
# slot count are not checked (the exports themselves are checked at run time).
set -u
lld=0
if [ "${1:-}" = "--lld" ]; then lld=1; shift; fi
objdump=$1
dll=$2
fail=0
out=$("$objdump" -p "$dll") || { echo "FAIL: objdump could not read $dll"; exit 1; }

expect() {  # description, expected, actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', found '$3'"; fail=1; fi
}

expect "file format" "pei-i386" "$(sed -n 's/.*file format \([^ ]*\).*/\1/p' <<<"$out" | head -1)"
if [ $lld -eq 0 ]; then
expect "export address slots" "9" "$(awk '/^\tExport Address Table[ \t]+[0-9a-f]+$/ {print $4+0; exit}' <<<"$out")"
expect "exported names" "0" "$(awk '/^\t\[Name Pointer\/Ordinal\] Table/ {print $4+0; exit}' <<<"$out")"
expect "ordinal base" "30001" "$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$out")"
expect "filled ordinals" "30001 30008 30009" \
  "$(sed -n 's/^\t\[ *[0-9]*\] +base\[ *\([0-9]*\)\] [0-9a-f]* Export RVA$/\1/p' <<<"$out" | tr '\n' ' ' | sed 's/ $//')"
else
expect "exported names" "0" "$(awk '/^\t\[Name Pointer\/Ordinal\] Table/ {print $4+0; exit}' <<<"$out")"
fi
expect "imported DLLs" "KERNEL32.DLL MSVCRT.DLL USER32.DLL" \
  "$(sed -n 's/^\tDLL Name: //p' <<<"$out" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ' | sed 's/ $//')"
strings=${objdump%objdump}strings
expect "version resource: file description" "Zatwierdzanie na minus wybranych grup towarowych." \
  "$("$strings" -el "$dll" | grep -A1 -x FileDescription | tail -1)"
expect "version resource: file version" "1.0.0.0" "$("$strings" -el "$dll" | grep -A1 -x FileVersion | tail -1)"
exit $fail
