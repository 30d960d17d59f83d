#!/usr/bin/env bash
# Times VESKSetup's command-line modes against their peers: the self-test
# against the checksum command it runs (same arguments, same folder), a
# refused lab install (no child at all) against /bin/true, and a whole lab
# install. Several trees with bin/VESKSetup and share/vesk/payload (build
# folders, installed prefixes, an older build kept for comparison) are timed
# side by side in the same runs. HOME and the test home are throw-away
# folders under /tmp.
#   bash bench/setup/command_modes.sh [tree...]      (default: the build/ folder)
set -euo pipefail
[ $# -gt 0 ] || set -- "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build"
trees=()
for tree in "$@"; do trees+=("$(cd "$tree" && pwd)"); done
payload=${trees[0]}/share/vesk/payload
scratch=$(mktemp -d /tmp/vesk-r143-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
mkdir -p "$HOME" "$scratch/lab"

each() {  # each ARGUMENTS: one hyperfine "-n name command" pair per tree
  local tree
  for tree in "${trees[@]}"; do printf '%s\0%s\0' "-n" "$tree: VESKSetup $1"; printf '%s\0' "$tree/bin/VESKSetup $1"; done
}
mapfile -d '' self < <(each --self-test)
mapfile -d '' refused < <(each --lab-install)
mapfile -d '' lab < <(each --lab-install)

# The machine is shared, so its load drifts: every comparison runs in
# several short rounds, and the medians are taken over all rounds together
# (hyperfine runs its commands one after another, never interleaved).
rounds=${VESK_BENCH_ROUNDS:-5}
cd "$payload"  # the checksum command runs here, as the self-test runs it
for round in $(seq 1 "$rounds"); do
  hyperfine -N --warmup 3 --runs 20 --style none --export-json "$scratch/self-$round.json" \
    -n 'peer: shasum -a 256 --strict -c content.sha256' '/usr/bin/shasum -a 256 --strict -c content.sha256' \
    "${self[@]}"
  hyperfine -N --warmup 5 --runs 50 -i --style none --export-json "$scratch/refused-$round.json" \
    -n 'peer: /bin/true' /bin/true "${refused[@]}"
  VESK_R143_ALLOW_LAB=1 VESK_R143_TEST_HOME=$scratch/lab VESK_R143_TEST_CODE=AB-12 \
    hyperfine -N --warmup 1 --runs 5 --style none --prepare "rm -rf $scratch/lab/.vesk" \
    --export-json "$scratch/lab-$round.json" "${lab[@]}"
done

# Per command: the median wall time over all rounds and its ratio to the
# first command of the comparison (the peer, where there is one), then the
# CPU time (user + system, the program and its children; the mean of the
# rounds' means), which a loaded machine disturbs less.
for kind in self refused lab; do
  echo "== $kind ($rounds rounds): wall median, ratio; CPU, ratio"
  jq -rs '(.[0].results | map(.command)) as $order
    | [.[].results[]] | group_by(.command)
    | map({key: .[0].command,
           value: {wall: ([.[].times[]] | sort | .[length / 2 | floor]),
                   cpu: ([.[] | .user + .system] | add / length)}}) | from_entries as $m
    | def ms: . * 10000 | round / 10; def ratio(f): (f / ($m[$order[0]] | f)) * 100 | round / 100;
    $order[] as $c | $m[$c]
    | "\(.wall | ms) ms  \(ratio(.wall))x;  \(.cpu | ms) ms  \(ratio(.cpu))x  \($c)"' \
    "$scratch"/$kind-*.json
done
