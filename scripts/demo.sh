#!/usr/bin/env bash
# Sets everything up and runs the system's main job: the setup program proves
# its bundled payload intact and performs an unattended install into a
# throw-away home folder; then, on a private virtual desktop, the setup window
# is opened and operated from outside with paneroll, uiscout and safepress.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/bootstrap.sh
cmake --build build -j"$(nproc)"

echo "== VESKSetup --self-test"
build/bin/VESKSetup --self-test

echo "== VESKSetup --lab-install into a throw-away home"
lab_home=$(mktemp -d /tmp/vesk-r143-demo.XXXXXX)
trap 'rm -rf "$lab_home"' EXIT
VESK_R143_ALLOW_LAB=1 VESK_R143_TEST_HOME="$lab_home" VESK_R143_TEST_CODE=AB-12 \
  build/bin/VESKSetup --lab-install
echo "installed: $(find "$lab_home/.vesk" -type f | sed "s|$lab_home|~|" | tr '\n' ' ')"

bash scripts/demo-desktop.sh
