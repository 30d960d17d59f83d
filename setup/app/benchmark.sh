#!/usr/bin/env bash
# Times VESKSetup's command-line modes and the two children they start, on
# the payload staged in a build folder. Everything runs with HOME and the
# test home in throw-away folders under /tmp.
#   bash setup/app/benchmark.sh [build folder, default build]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
program=$build/bin/VESKSetup
payload=$build/share/vesk/payload
scratch=$(mktemp -d /tmp/vesk-r143-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
mkdir -p "$HOME" "$scratch/lab"

hyperfine -N --warmup 3 --runs 30 \
  -n 'checksum tool on the payload' "bash -c 'cd $payload && /usr/bin/shasum -a 256 -c content.sha256'" \
  -n 'self-test' "$program --self-test"
hyperfine --warmup 2 --runs 20 --prepare "rm -rf $scratch/lab/.vesk" \
  -n 'lab install (preflight + installer script)' \
  "VESK_R143_ALLOW_LAB=1 VESK_R143_TEST_HOME=$scratch/lab VESK_R143_TEST_CODE=AB-12 $program --lab-install"
hyperfine -N --warmup 3 --runs 30 -i -n 'lab install refused' "$program --lab-install"
