#!/usr/bin/env bash
# Builds the release from this source tree: a clean GCC build of the plug-in DLL
# alone, then dist/MinusGrupy-<version>.zip and dist/SHA256SUMS (the zip's
# SHA-256 and the DLL's, in sha256sum's format).
#   scripts/package.sh [OUT_DIR]      (default: dist/ in the source tree)
# The zip holds the stripped DLL, its debug information in MinusGrupy.dll.debug
# (named by the DLL's .gnu_debuglink), the Polish guide and change history, the
# integrators' README (with the release's commit and the DLL's SHA-256) and the
# support script zglos-problem.cmd. The DLL's version resource names the commit;
# a tree with uncommitted changes gives a package whose DLL says so.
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
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DMINUSGRUPY_RELEASE_PACKAGE=ON >/dev/null
cmake --build "$build" --target MinusGrupy -- --no-print-directory >/dev/null
# The commit as the build named it in the DLL.
header=$build/generated/plugin_version.h
commit=$(sed -n 's/^#define PLUGIN_COMMIT_TEXT "\(.*\)"$/\1/p' "$header")
[ -n "$commit" ] || { echo "package.sh: no commit in $header" >&2; exit 1; }
if ! grep -qx 'inline constexpr bool kPluginRelease = true;' "$header"; then
  echo "package.sh: warning: not a release: the DLL names commit $commit (uncommitted changes or no git)" >&2
fi

stage=$build/package
mkdir -p "$stage"
dll=$build/bin/MinusGrupy.dll
"$prefix-objcopy" --only-keep-debug "$dll" "$stage/MinusGrupy.dll.debug"
"$prefix-objcopy" --strip-all --add-gnu-debuglink="$stage/MinusGrupy.dll.debug" "$dll" "$stage/MinusGrupy.dll"

# Texts: the version, the commit, the DLL's image base and SHA-256 filled in,
# the source's own notes (lines starting with @@) left out, CRLF line ends; the
# Polish guide and history in UTF-8 with a byte order mark, so that every
# Notepad reads them as UTF-8. The support script goes out in Windows-1250
# without a mark, as cmd.exe reads a batch file byte by byte (it switches the
# console to that code page first).
image_base=0x$("$prefix-objdump" -p "$dll" | awk '$1 == "ImageBase" {print $2}')
dll_sha256=$(sha256sum "$stage/MinusGrupy.dll" | cut -c1-64)
text() {  # source, destination, bom|nobom
  { if [ "$3" = bom ]; then printf '\357\273\277'; fi
    sed -e '/^@@/d' -e "s/@VERSION@/$version/g" -e "s/@IMAGE_BASE@/$image_base/g" -e "s/@COMMIT@/$commit/g" \
        -e "s/@DLL_SHA256@/$dll_sha256/g" -e 's/$/\r/' "$1"; } >"$2"
}
text "$root/release/INSTRUKCJA.txt" "$stage/INSTRUKCJA.txt" bom
text "$root/release/HISTORIA.txt" "$stage/HISTORIA.txt" bom
text "$root/release/README-integrator.txt" "$stage/README-integrator.txt" nobom
iconv -f UTF-8 -t CP1250 "$root/release/zglos-problem.cmd" | sed -e 's/$/\r/' >"$stage/zglos-problem.cmd"

files=(HISTORIA.txt INSTRUKCJA.txt MinusGrupy.dll MinusGrupy.dll.debug README-integrator.txt zglos-problem.cmd)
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
# The zip's line, then the DLL's: "sha256sum -c --ignore-missing SHA256SUMS"
# checks the zip beside it, and the DLL once it is unpacked there too.
(cd "$out" && sha256sum "$zipname" >SHA256SUMS && echo "$dll_sha256  MinusGrupy.dll" >>SHA256SUMS)
echo "$out/$zipname"
