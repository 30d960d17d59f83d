#!/usr/bin/env bash
# Sets everything up and runs every test: the build's own tests (unit tests,
# command-line tests, window tests offscreen, end-to-end tests on a private
# virtual desktop), then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash scripts/bootstrap.sh

echo "== build"
cmake --build build -j"$jobs"

echo "== tests"
# Tests that need no desktop.
(cd build && ctest --output-on-failure -j"$jobs" -LE e2e)
# Tests against real applications on a private X display.
if [ -x tests/desktop/run-in-desktop.sh ]; then
  (cd build && "$top/tests/desktop/run-in-desktop.sh" ctest --output-on-failure -L e2e)
fi

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVESK_SANITIZE=ON
fi
cmake --build build-asan -j"$jobs" --target vesk_unit_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" ctest --output-on-failure -j"$jobs" -L unit)

echo "== fuzzing"
if [ -x scripts/fuzz.sh ]; then
  VESK_FUZZ_SECONDS=${VESK_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
fi
echo "== all tests passed"
