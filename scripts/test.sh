#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine with CTest, once
# for the GCC build and once for the clang/lld build (--gcc-only: the first only);
# then builds the release package twice from HEAD and checks it (check-package.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
toolchains=(gcc clang)
[ "${1:-}" = "--gcc-only" ] && toolchains=(gcc)
for toolchain in "${toolchains[@]}"; do
  dir=$build
  [ "$toolchain" = clang ] && dir=$build-clang
  echo "== $toolchain build: $dir"
  "$root/scripts/build.sh" "$toolchain"
  # A test that fails is run once more before it counts as failed: on a loaded
  # machine Wine has been seen to end a finished test program with a crash.
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --repeat until-pass:2
done
echo "== release package"
"$root/scripts/check-package.sh" --run "$build"
