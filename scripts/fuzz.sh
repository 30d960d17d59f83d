#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time, starting from its committed seed corpus. Fails on the first
# crash, leak, sanitizer report or broken invariant.
#
# Environment:
#   VESK_FUZZ_SECONDS  run time per target (default 60)
#   VESK_FUZZ_JOBS     build jobs (default 2)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# target name -> seed corpus folder (relative to the repository)
targets=(
  "uiscout_fuzz:uiscout/fuzz/corpus"
  "safepress_fuzz:safepress/fuzz/corpus"
  "linux_readers_fuzz:platform/linux/fuzz/corpus"
  "paneroll_fuzz:paneroll/fuzz/corpus"
)

seconds=${VESK_FUZZ_SECONDS:-60}
jobs=${VESK_FUZZ_JOBS:-2}
build=build-fuzz

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset fuzz
fi

names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done
cmake --build "$build" -j"$jobs" --target "${names[@]}"

for t in "${targets[@]}"; do
  name=${t%%:*}
  seeds=$top/${t#*:}
  # New inputs go to a throw-away folder; the committed seeds stay as they are.
  work=$(mktemp -d "/tmp/$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "== $name for ${seconds}s"
  # A crashing input is kept for reproduction: build-fuzz/artifacts/NAME/.
  artifacts=$top/$build/artifacts/$name
  mkdir -p "$artifacts"
  (cd "$work" && "$top/$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" "$seeds")
  rm -rf "$work"
  trap - EXIT
done
echo "fuzzing: no crash"
