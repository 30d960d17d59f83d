#!/usr/bin/env bash
# The quick check before a commit, on a tree that has been built once: an
# incremental build in build/ (warnings are errors), then the tests that need
# no desktop (unit, lint, command-line and package tests: ctest -LE e2e) and
# the end-to-end tests on a private virtual desktop (ctest -L e2e). Minutes,
# where scripts/test.sh, which CI runs, adds the sanitizer builds and the
# fuzzing.
#
# Environment:
#   VESK_JOBS  build and test jobs (default: the number of processors)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=${VESK_JOBS:-$(nproc)}
started=$SECONDS

# Installs nothing when every package is present (it is idempotent).
bash scripts/bootstrap.sh

echo "== build"
# Configured only when build/ is new or was configured without -Werror; the
# build itself reruns CMake when a CMakeLists.txt changed.
if [ ! -f build/build.ninja ] || ! grep -qx 'VESK_WERROR:BOOL=ON' build/CMakeCache.txt; then
  cmake --preset release -DVESK_WERROR=ON >/dev/null
fi
cmake --build build -j"$jobs"

echo "== tests without a desktop"
# --no-tests=error: a stage whose tests vanished fails instead of passing empty.
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" -LE e2e)

echo "== end-to-end tests on a private desktop"
(cd build && "$top/tests/desktop/run-in-desktop.sh" ctest --output-on-failure --no-tests=error -L e2e)

echo "== quick check passed in $((SECONDS - started)) s (scripts/test.sh adds the sanitizers and fuzzing)"
