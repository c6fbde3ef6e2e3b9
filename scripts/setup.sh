#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when it is
# missing: the MinGW-w64 i686 compiler, clang and lld, Wine (32-bit), CMake, make, the
# GoogleTest sources, zip and unzip for the release package, and the locales'
# sources (a test makes pl_PL.UTF-8 from them for Wine's Polish code page). Quick
# when everything is already there.
set -euo pipefail

missing=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
           clang lld cmake make googletest wine wine32:i386 zip unzip locales; do
  have_pkg "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
