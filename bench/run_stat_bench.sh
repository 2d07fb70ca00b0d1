#!/usr/bin/env bash
# Timing of the statistics (--stat with --cell and --align) on a synthetic
# lidar tile, next to the plain run without --cell (one record a cell, the
# dialogue's conversion), with the default read-once budget and with
# --read-once 0 (the file read twice).
#
#   run_stat_bench.sh [--n N] [--seed S] [--reps R] [--stats LIST]
#                     [--build DIR] [--work DIR]
#
#   --n N        lattice side, N x N points (default 4000, about 450 MB)
#   --seed S     generator seed (default 1)
#   --reps R     rounds; a round runs every command once, and the median of
#                the rounds is reported (default 5)
#   --stats LIST comma-separated statistics (default last,first,min,max,count,mean)
#   --build DIR  build tree holding rastersmith and bench/gen_tile
#                (default ./build-bench, else <repo>/build-bench, else
#                /tmp/build-bench)
#   --work DIR   scratch directory for the tile and the outputs
#                (default /tmp/rastersmith-bench)
#
# Every command is: rastersmith -q --unit cm [--read-once 0]
# [--cell 5 --align --stat STAT] -o OUT TILE. The cells of 5 m match the
# tile's lattice, so every statistic gives one record a cell, like the plain
# run. Wall time is taken with nanosecond clock reads around each run; user
# and system time and the peak resident set come from /usr/bin/time -v.
# Times are the medians of the rounds; the resident set is the largest.
set -euo pipefail

n=4000
seed=1
reps=5
stats=last,first,min,max,count,mean
build=""
work=/tmp/rastersmith-bench

die() {
  echo "run_stat_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --seed) [[ $# -ge 2 ]] || die "--seed needs a value"; seed=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --stats) [[ $# -ge 2 ]] || die "--stats needs a value"; stats=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$n" =~ ^[1-9][0-9]*$ ]] || die "--n must be a positive integer"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed must be a non-negative integer"
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || die "--reps must be a positive integer"
[[ "$stats" =~ ^(last|first|min|max|count|mean)(,(last|first|min|max|count|mean))*$ ]] ||
  die "--stats takes a comma-separated list of last, first, min, max, count, mean"

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"

bench_locate_tools "$build" "$repo_dir"

mkdir -p "$work/images/bench" "$work/out"
work=$(cd "$work" && pwd)
# The same tile as run_bench.sh makes, so that the two share it.
tile="$work/images/bench/tile_n${n}_row_s${seed}.xyz"
if [[ ! -s "$tile" ]]; then
  echo "generating $tile ..."
  "$gen_tile" --n "$n" --seed "$seed" "$tile.part"
  mv "$tile.part" "$tile"
fi
tile_bytes=$(stat -c %s "$tile")
bench_warn_memory "$tile_bytes" "the tile is"
cat "$tile" > /dev/null
cat "$tile" > /dev/null

# ---- the commands ----------------------------------------------------------
# Labels: plain / STAT, with the suffix _ro0 for --read-once 0.
labels=()
declare -A args=()
IFS=, read -r -a stat_list <<< "$stats"
for ro in "" _ro0; do
  extra=()
  [[ -n "$ro" ]] && extra=(--read-once 0)
  labels+=("plain$ro")
  args["plain$ro"]="${extra[*]}"
  for s in "${stat_list[@]}"; do
    labels+=("$s$ro")
    args["$s$ro"]="${extra[*]} --cell 5 --align --stat $s"
  done
done

run_one() {
  local label=$1 tfile="$work/out/$1.time" t0 t1
  local -a a
  read -r -a a <<< "${args[$label]}"
  t0=$(bench_now_ns)
  set +e
  /usr/bin/time -v -o "$tfile" "$rastersmith" -q --unit cm "${a[@]}" -o "$work/out/stat_$label" "$tile" \
    > "$work/out/$label.log" 2>&1 < /dev/null
  t_rc=$?
  set -e
  t1=$(bench_now_ns)
  t_wall=$(bench_elapsed "$t0" "$t1")
  bench_read_time "$tfile"
}

declare -A walls=() users=() syss=() rss_max=()
for ((round = 1; round <= reps; round++)); do
  echo "round $round of $reps ..."
  for label in "${labels[@]}"; do
    run_one "$label"
    [[ $t_rc -eq 0 ]] || die "$label failed with status $t_rc; see $work/out/$label.log"
    walls[$label]+=" $t_wall"
    users[$label]+=" $t_user"
    syss[$label]+=" $t_sys"
    if [[ $t_rss_kb -gt ${rss_max[$label]:-0} ]]; then rss_max[$label]=$t_rss_kb; fi
  done
done

# The descriptor starts with the number of lines and of columns.
descr="$work/out/stat_plain_lidar_m4.txt"
grid_rows=$(sed -n 1p "$descr" | tr -d '\r ')
grid_cols=$(sed -n 2p "$descr" | tr -d '\r ')
grid_bytes=$((4 * grid_rows * grid_cols))

# ---- report -----------------------------------------------------------------
echo
echo "tile       $tile"
echo "           $n x $n = $((n * n)) records, $(awk -v b="$tile_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB"
echo "grid       $grid_rows lines x $grid_cols columns, 4 bytes a cell = $(awk -v b="$grid_bytes" 'BEGIN {printf "%.1f", b / 1048576}') MiB"
echo "machine    $(nproc) cores for this process; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "           median of $reps interleaved rounds; rss = the largest of the rounds"
echo
printf '%-12s %9s %9s %9s %10s %15s %12s\n' command wall_s user_s sys_s rss_MiB rss-grid_MiB vs_plain
for label in "${labels[@]}"; do
  ro=""
  [[ $label == *_ro0 ]] && ro=_ro0
  # shellcheck disable=SC2086 # the lists split into their values
  w=$(bench_median ${walls[$label]})
  # shellcheck disable=SC2086
  wp=$(bench_median ${walls[plain$ro]})
  # shellcheck disable=SC2086
  awk -v l="$label" -v w="$w" -v wp="$wp" -v u="$(bench_median ${users[$label]})" \
    -v s="$(bench_median ${syss[$label]})" -v r="${rss_max[$label]}" -v g="$grid_bytes" 'BEGIN {
      printf "%-12s %9.3f %9.2f %9.2f %10.1f %15.1f %12.2f\n", l, w, u, s, r / 1024, r / 1024 - g / 1048576, w / wp
    }'
done
echo
echo "vs_plain = wall / wall of the plain run with the same read-once setting."
echo
echo "wall of each round (s):"
for label in "${labels[@]}"; do printf '  %-12s%s\n' "$label" "${walls[$label]}"; done
