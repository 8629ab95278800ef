#!/usr/bin/env bash
# Sets up a fresh Debian machine for the tests (scripts/setup.sh --tests), builds Drovix2 and
# runs every test.
#   scripts/test.sh              normal build in build-test/ (for /usr, hardened)
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-sanitize/
# The normal run also builds the Debian packages from build-test/ and checks them
# (scripts/package-check.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" --tests

# The desktop is part of every test run (setup.sh installs Qt).
# Built for /usr, so the same build makes the packages.
build="$here/build-test"; flags=(-DDROVIX2_DESKTOP=ON -DCMAKE_INSTALL_PREFIX=/usr); packages=1
if [ "${1:-}" = "--sanitize" ]; then
  build="$here/build-sanitize"; flags+=(-DDROVIX2_SANITIZE=ON -DDROVIX2_BENCH=OFF); packages=0
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
[ "${CI:-}" = "true" ] && flags+=(-DDROVIX2_WERROR=ON)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j 2 --timeout 300
if [ "$packages" = 1 ]; then
  bash "$here/scripts/package-check.sh" "$build"
fi
