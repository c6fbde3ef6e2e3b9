#!/usr/bin/env bash
# Builds the release from this source tree: a clean GCC build of the plug-in DLL
# alone, then dist/MinusGrupy-<version>.zip and dist/SHA256SUMS.
#   scripts/package.sh [OUT_DIR]      (default: dist/ in the source tree)
# The zip holds the stripped DLL, its debug information in MinusGrupy.dll.debug
# (named by the DLL's .gnu_debuglink), the Polish guide and the integrators' README.
# The same commit gives the same bytes in any folder, at any time, under any
# umask and time zone: every time stamp is the commit's time (or SOURCE_DATE_EPOCH
# when it is set, e.g. for a tree without git), the build leaves no paths in the
# DLL, and the zip's entries have fixed names, order, times and permissions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
build=${PACKAGE_BUILD_DIR:-$root/build-package}
prefix=i686-w64-mingw32

version=$(cat "$root/VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: VERSION must hold MAJOR.MINOR.PATCH" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    { echo "package.sh: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
# binutils stamps the PE header it writes with SOURCE_DATE_EPOCH; zip stores local times.
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

"$root/scripts/setup.sh"
rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target MinusGrupy -- --no-print-directory >/dev/null

stage=$build/package
mkdir -p "$stage"
dll=$build/bin/MinusGrupy.dll
"$prefix-objcopy" --only-keep-debug "$dll" "$stage/MinusGrupy.dll.debug"
"$prefix-objcopy" --strip-all --add-gnu-debuglink="$stage/MinusGrupy.dll.debug" "$dll" "$stage/MinusGrupy.dll"

# Texts: the version and the DLL's image base filled in, the source's own notes
# (lines starting with @@) left out, CRLF line ends; the Polish guide in UTF-8
# with a byte order mark, so that every Notepad reads it as UTF-8.
image_base=0x$("$prefix-objdump" -p "$dll" | awk '$1 == "ImageBase" {print $2}')
text() {  # source, destination, bom|nobom
  { if [ "$3" = bom ]; then printf '\357\273\277'; fi
    sed -e '/^@@/d' -e "s/@VERSION@/$version/g" -e "s/@IMAGE_BASE@/$image_base/g" -e 's/$/\r/' "$1"; } >"$2"
}
text "$root/release/INSTRUKCJA.txt" "$stage/INSTRUKCJA.txt" bom
text "$root/release/README-integrator.txt" "$stage/README-integrator.txt" nobom

files=(INSTRUKCJA.txt MinusGrupy.dll MinusGrupy.dll.debug README-integrator.txt)
for f in "${files[@]}"; do
  chmod 644 "$stage/$f"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/$f"
done
zipname=MinusGrupy-$version.zip
rm -f "$stage/$zipname"
# -X: no extra fields (owner ids, extended times); -D: no folder entries.
(cd "$stage" && zip -q -X -D -9 "$zipname" "${files[@]}")

mkdir -p "$out"
cp "$stage/$zipname" "$out/$zipname"
(cd "$out" && sha256sum "$zipname" >SHA256SUMS)
echo "$out/$zipname"
