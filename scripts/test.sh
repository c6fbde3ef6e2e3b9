#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine with CTest, once
# for the GCC build and once for the clang/lld build (--gcc-only: the first only);
# then builds the release package twice from HEAD and checks it (check-package.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
toolchains=(gcc clang)
[ "${1:-}" = "--gcc-only" ] && toolchains=(gcc)
flaky=()
for toolchain in "${toolchains[@]}"; do
  dir=$build
  [ "$toolchain" = clang ] && dir=$build-clang
  echo "== $toolchain build: $dir"
  "$root/scripts/build.sh" "$toolchain"
  if ! ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"; then
    # A failed test is run once more, alone, and said to be so: on a loaded
    # machine Wine has been seen to end a finished test program with a crash.
    # A test that then passes is still named below as having failed once.
    failed_once=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
    echo "== $toolchain build: failed once, run again: $failed_once"
    ctest --test-dir "$dir" --output-on-failure --rerun-failed
    flaky+=("$toolchain: $failed_once")
  fi
done
if [ ${#flaky[@]} -gt 0 ]; then
  echo "== FAILED ONCE, PASSED WHEN RUN AGAIN (look into them):"
  printf '   %s\n' "${flaky[@]}"
fi
echo "== release package"
"$root/scripts/check-package.sh" --run "$build"
