#!/usr/bin/env bash
# LAS against its peers in one run: the same N x N points (gen_tile's tile)
# as LAS 1.4 of point formats 1 and 6 (gen_las) and as text, each converted
# by rastersmith (--cell 5 --unit cm), next to `cat file file > /dev/null`
# for each file (the cost of reading its bytes twice). The results of the
# three conversions are checked to be the same bytes first.
#
#   run_las_bench.sh [--n N] [--reps R] [--build DIR] [--work DIR] [--read-once MIB]
#
#   --n N        lattice side, N x N points (default 4000: 16 M points)
#   --reps R     rounds, each running every tool once in turn (default 5)
#   --build DIR  build tree holding rastersmith, bench/gen_tile and
#                bench/gen_las (configured with -DRASTERSMITH_BENCH=ON)
#   --work DIR   scratch directory (default /tmp/rastersmith-las-bench),
#                removed at the end
#   --read-once MIB  passed on to rastersmith (default: its own)
#
# Wall times are the medians of the rounds, with the ratios to cat and to
# the text; the peak resident set (/usr/bin/time -v) is the largest.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench_lib.sh
. "$here/bench_lib.sh"

n=4000
reps=5
build=""
work=/tmp/rastersmith-las-bench
read_once=()

die() {
  echo "run_las_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    --read-once) [[ $# -ge 2 ]] || die "--read-once needs a value"; read_once=(--read-once "$2"); shift 2 ;;
    *) die "unknown argument $1" ;;
  esac
done

bench_locate_tools "$build" "$here/.."
gen_las=$(bench_find_tool "$build" gen_las) || die "gen_las not found in $build"
mkdir -p "$work/out"
trap 'rm -rf "$work"' EXIT

"$gen_tile" --n "$n" "$work/tile.xyz"
"$gen_las" --n "$n" --format 1 "$work/tile1.las"
"$gen_las" --n "$n" --format 6 "$work/tile6.las"
bench_warn_memory $(( $(stat -c %s "$work/tile.xyz") * 3 )) "the three files take"

declare -A inputs=([las1]=tile1.las [las6]=tile6.las [text]=tile.xyz)
convert() {  # convert NAME: the conversion of input NAME into out/NAME_lidar_m4.*
  "$rastersmith" -q --cell 5 --unit cm "${read_once[@]}" -o "$work/out/$1" "$work/${inputs[$1]}"
}
for k in las1 las6 text; do convert "$k"; done
for k in las1 las6; do
  for ext in raw txt hdr; do
    cmp -s "$work/out/${k}_lidar_m4.$ext" "$work/out/text_lidar_m4.$ext" || die "$k: its .$ext differs from the text's"
  done
done

tools=(cat_las1 las1 cat_las6 las6 cat_text text)
declare -A walls=() rss=()
for ((round = 1; round <= reps; round++)); do
  for t in "${tools[@]}"; do
    rm -f "$work/out/"*_lidar_m4.*
    sync
    t0=$(bench_now_ns)
    case $t in
      cat_*) /usr/bin/time -v -o "$work/out/time" sh -c 'cat "$1" "$1" > /dev/null' sh "$work/${inputs[${t#cat_}]}" ;;
      *) /usr/bin/time -v -o "$work/out/time" "$rastersmith" -q --cell 5 --unit cm "${read_once[@]}" \
           -o "$work/out/$t" "$work/${inputs[$t]}" ;;
    esac
    t1=$(bench_now_ns)
    bench_read_time "$work/out/time"
    walls[$t]="${walls[$t]:-} $(bench_elapsed "$t0" "$t1")"
    [[ "${rss[$t]:-0}" -ge "$t_rss_kb" ]] || rss[$t]=$t_rss_kb
  done
done

declare -A med=()
for t in "${tools[@]}"; do
  # shellcheck disable=SC2086 # the rounds' times, split on purpose
  med[$t]=$(bench_median ${walls[$t]})
done
printf '%d x %d points, %d rounds, %s\n' "$n" "$n" "$reps" "$(uname -m) $(nproc) cores"
printf '%-10s %10s %12s %10s %10s %10s\n' tool "median s" "peak RSS MB" "/ cat" "text /" "file MB"
for t in "${tools[@]}"; do
  file=$work/${inputs[${t#cat_}]}
  mb=$(( $(stat -c %s "$file") / 1000000 ))
  case $t in
    cat_*) printf '%-10s %10s %12d %10s %10s %10d\n' "$t" "${med[$t]}" $((rss[$t] / 1024)) - - "$mb" ;;
    *) printf '%-10s %10s %12d %10s %10s %10d\n' "$t" "${med[$t]}" $((rss[$t] / 1024)) \
         "$(awk -v a="${med[$t]}" -v b="${med[cat_$t]}" 'BEGIN {printf "%.2f", a / b}')" \
         "$(awk -v a="${med[text]}" -v b="${med[$t]}" 'BEGIN {printf "%.2f", a / b}')" "$mb" ;;
  esac
done
