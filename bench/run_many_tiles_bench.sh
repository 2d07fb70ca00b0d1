#!/usr/bin/env bash
# Side-by-side timing of two or more builds of rastersmith on a batch of many
# tiny tiles, where what the program does for each file besides converting
# it (telling the files apart, checking where their results go) weighs most:
#   convert  rastersmith -q --unit cm --out-dir OUT tiles/*.xyz
#   skip     the same with --skip-existing once every result is current,
#            so that nothing is converted and the checks are all the work
# The builds take turns within each round; the median wall time of each way
# and build is reported, with its ratio to the first build's, and every
# build's rasters are checked to be the same.
#
#   run_many_tiles_bench.sh [--tiles T] [--reps R] [--work DIR] LABEL=BUILD_DIR...
#
#   --tiles T   number of tiles, of four records each (default 2000)
#   --reps R    rounds (default 7)
#   --work DIR  scratch directory, removed at the end (default
#               /tmp/rastersmith-many-tiles-bench; it must not exist yet)
set -euo pipefail

tiles=2000
reps=7
work=/tmp/rastersmith-many-tiles-bench
labels=()
builds=()

die() {
  echo "run_many_tiles_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --tiles) [[ $# -ge 2 ]] || die "--tiles needs a value"; tiles=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    *=*) labels+=("${1%%=*}"); builds+=("$(cd "${1#*=}" && pwd)"); shift ;;
    *) die "unknown argument $1" ;;
  esac
done
[[ ${#builds[@]} -ge 1 ]] || die "name at least one LABEL=BUILD_DIR"
for b in "${builds[@]}"; do [[ -x $b/rastersmith ]] || die "no rastersmith in $b"; done
[[ ! -e $work ]] || die "$work exists already"
mkdir -p "$work/tiles"
trap 'rm -rf "$work"' EXIT

for ((i = 0; i < tiles; i++)); do
  printf '%d 0 1.5\n%d 0 2.5\n%d 5 3.5\n%d 5 4.5\n' $((i * 10)) $((i * 10 + 5)) $((i * 10)) $((i * 10 + 5)) \
    >"$work/tiles/t$i.xyz"
done

now() { date +%s%N; }
declare -A times
for ((r = 0; r < reps; r++)); do
  for k in "${!builds[@]}"; do
    out=$work/out_$k
    rm -rf "$out" && mkdir "$out" && sync
    t0=$(now)
    (cd "$work" && "${builds[$k]}/rastersmith" -q --unit cm --out-dir "$out" tiles/*.xyz)
    t1=$(now)
    (cd "$work" && "${builds[$k]}/rastersmith" -q --unit cm --skip-existing --out-dir "$out" tiles/*.xyz)
    t2=$(now)
    times[convert,$k]+="$(((t1 - t0) / 1000000)) "
    times[skip,$k]+="$(((t2 - t1) / 1000000)) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for k in "${!builds[@]}"; do
  cmp -s <(cat "$work/out_0"/*.raw) <(cat "$work/out_$k"/*.raw) || die "${labels[$k]}: other rasters"
done
printf '%-10s %-8s %10s %8s\n' way build median_ms ratio
for way in convert skip; do
  base=$(echo "${times[$way,0]}" | median)
  for k in "${!builds[@]}"; do
    m=$(echo "${times[$way,$k]}" | median)
    printf '%-10s %-8s %10d %8.3f\n' "$way" "${labels[$k]}" "$m" "$(echo "$m / $base" | bc -l)"
  done
done
