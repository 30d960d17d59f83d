#!/usr/bin/env bash
# fuzz-campaign.sh SECONDS [TARGET...]
#
# A longer fuzzing campaign than the test run's: runs each named libFuzzer
# target (default: all of scripts/fuzz.sh's) for SECONDS, keeping what it
# finds in build-fuzz/campaign/TARGET so that a later campaign goes on from
# there, and prints per target the executions, the speed and how the
# coverage grew (the "cov:" figure at each quarter of the run), for
# docs/fuzzing.md. A crashing input is kept in build-fuzz/artifacts/TARGET/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
seconds=${1:?usage: fuzz-campaign.sh SECONDS [TARGET...]}
shift
declare -A seeds=(
  [uiscout_fuzz]=uiscout/fuzz/corpus
  [safepress_fuzz]=safepress/fuzz/corpus
  [linux_readers_fuzz]=platform/linux/fuzz/corpus
  [paneroll_fuzz]=paneroll/fuzz/corpus
)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(uiscout_fuzz safepress_fuzz linux_readers_fuzz paneroll_fuzz); fi
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset fuzz
fi
cmake --build "$build" -j"${VESK_FUZZ_JOBS:-2}" --target "${targets[@]}"
for name in "${targets[@]}"; do
  corpus=$top/$build/campaign/$name
  artifacts=$top/$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  log=$top/$build/campaign/$name.log
  echo "== $name for ${seconds}s"
  (cd "$corpus" && "$top/$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$top/${seeds[$name]}") >"$log" 2>&1 || {
    tail -40 "$log"
    exit 1
  }
  # Coverage at each quarter of the run, then the totals.
  grep -E '^#[0-9]+' "$log" | awk -v q="$seconds" '
    { n = $1; sub("#", "", n); for (i = 1; i <= NF; ++i) if ($i == "cov:") cov = $(i + 1); line[++k] = n " " cov }
    END { for (j = 1; j <= 4; ++j) { idx = int(k * j / 4); if (idx < 1) idx = 1; split(line[idx], f, " ");
          printf "  quarter %d: %s executions, cov %s\n", j, f[1], f[2] } }'
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/  /'
done
