#!/usr/bin/env bash
# Executions a second of the fuzz targets of two or more fuzz builds (as
# .ci/fuzz.sh configures them), all of them run at the same time, each
# target of each build for SECONDS on its own copy of its seed corpus, so
# that the shared machine's other work touches every build alike.
#
#   run_fuzz_ab.sh [--seconds S] [--work DIR] LABEL=BUILD_DIR LABEL=BUILD_DIR...
#
#   --seconds S  time given to each run (default 60)
#   --work DIR   corpora copies and logs (default /tmp/rastersmith-fuzz-ab)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
work=/tmp/rastersmith-fuzz-ab
builds=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *=*) builds+=("$1"); shift ;;
    *) echo "usage: $0 [--seconds S] [--work DIR] LABEL=BUILD_DIR..." >&2; exit 2 ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || { echo "no build given" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"  # the targets make their folders standing for drive c: here
trap 'rm -rf "$work/tmp"' EXIT
targets=("fuzz_points points points.dict" "fuzz_segment_edge points points.dict" "fuzz_answers answers answers.dict")
for entry in "${targets[@]}"; do
  read -r target corpus dict <<<"$entry"
  for b in "${builds[@]}"; do
    label=${b%%=*}
    dir=$(cd "${b#*=}" && pwd)
    cp -r "$src/tests/fuzz/corpus/$corpus" "$work/corpus-$target-$label"
    (cd "$work" && "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -dict="$src/tests/fuzz/$dict" -print_final_stats=1 "$work/corpus-$target-$label" \
      >"$work/$target-$label.log" 2>&1) &
  done
done
wait
printf '%-20s %-10s %12s %12s\n' target build "exec/s" runs
for entry in "${targets[@]}"; do
  read -r target _ <<<"$entry"
  for b in "${builds[@]}"; do
    label=${b%%=*}
    log="$work/$target-$label.log"
    printf '%-20s %-10s %12s %12s\n' "$target" "$label" \
      "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  done
done
