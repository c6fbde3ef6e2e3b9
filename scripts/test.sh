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
# The tests that failed once and passed when run again are named last, also
# when a later step fails.
name_flaky() {
  if [ ${#flaky[@]} -gt 0 ]; then
    echo "== FAILED ONCE, PASSED WHEN RUN AGAIN (look into them):"
    printf '   %s\n' "${flaky[@]}"
  fi
}
trap name_flaky EXIT
for toolchain in "${toolchains[@]}"; do
  dir=$build
  [ "$toolchain" = clang ] && dir=$build-clang
  echo "== $toolchain build: $dir"
  "$root/scripts/build.sh" "$toolchain"
  # CTest keeps the list of the last failed tests until a run fails again.
  failed_log=$dir/Testing/Temporary/LastTestsFailed.log
  rm -f "$failed_log"
  if ! ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"; then
    # A failed test is run once more, alone, to tell a fault that repeats from
    # one that the timing of a loaded machine brought out; one that then
    # passes is still named as having failed once. A failure that names no
    # test is one.
    if [ ! -s "$failed_log" ]; then
      echo "== $toolchain build: CTest failed and named no failed test"
      exit 1
    fi
    failed_once=$(sed 's/^[0-9]*://' "$failed_log" | tr '\n' ' ')
    echo "== $toolchain build: failed once, run again: $failed_once"
    ctest --test-dir "$dir" --output-on-failure --rerun-failed
    flaky+=("$toolchain: $failed_once")
  fi
done
echo "== release package"
"$root/scripts/check-package.sh" --run "$build"
