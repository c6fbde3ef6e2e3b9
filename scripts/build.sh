#!/usr/bin/env bash
# Configures and builds everything (plug-in, simulated host, model host, tests,
# benchmarks). scripts/build.sh [gcc|clang] [TARGET...]: GCC (MinGW-w64) into
# build/ by default, clang with lld into build-clang/; only the given targets
# (and what they need) when some are named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=${1:-gcc}
case "$toolchain" in
  gcc)   build=${BUILD_DIR:-$root/build};                file=mingw-i686.cmake ;;
  clang) build=${BUILD_DIR:-$root/build}-clang;          file=clang-i686.cmake ;;
  *) echo "usage: $0 [gcc|clang]" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$file" >/dev/null
fi
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}" -- --no-print-directory >/dev/null
