#!/usr/bin/env bash
# Sets everything up and runs every test: the build's own tests (unit tests,
# command-line tests, window tests offscreen, end-to-end tests on a private
# virtual desktop), then the unit and end-to-end tests again under
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash scripts/bootstrap.sh

echo "== build"
# The test command treats every compiler warning as an error.
cmake --preset release -DVESK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
# Tests that need no desktop (unit tests, the installed tree and the package).
# --no-tests=error: a stage whose tests vanished fails instead of passing empty.
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" -LE e2e)
# Tests against real applications on a private X display.
(cd build && "$top/tests/desktop/run-in-desktop.sh" ctest --output-on-failure --no-tests=error -L e2e)

echo "== tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
if [ ! -f build-asan/build.ninja ]; then
  cmake --preset sanitizers
fi
cmake --build --preset sanitizers -j"$jobs"
ctest --preset sanitizers -j"$jobs"
# The tools silence their standard error, so the sanitizers write their
# reports of the end-to-end run to files (log_path in the preset); any
# report fails the run, even one from a process whose exit no test checks.
sanitizer_log=build-asan/sanitizer-log
rm -rf "$sanitizer_log" && mkdir -p "$sanitizer_log"
e2e_status=0
tests/desktop/run-in-desktop.sh ctest --preset sanitizers-e2e || e2e_status=$?
if compgen -G "$sanitizer_log/*" >/dev/null; then
  echo "sanitizer reports from the end-to-end run:" >&2
  for report in "$sanitizer_log"/*; do
    echo "--- $report" >&2
    cat "$report" >&2
  done
  exit 1
fi
[ "$e2e_status" -eq 0 ] || exit "$e2e_status"

echo "== fuzzing"
VESK_FUZZ_SECONDS=${VESK_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
echo "== all tests passed"
