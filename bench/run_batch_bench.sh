#!/usr/bin/env bash
# Batch timing: many small synthetic lidar tiles converted by rastersmith in
# three ways, next to GDAL and GMT converting them one by one, and `cat`.
#
#   run_batch_bench.sh [--tiles T] [--n N] [--seed S] [--reps R]
#                      [--build DIR] [--work DIR] [--keep]
#
#   --tiles T    number of tiles (default 64)
#   --n N        lattice side of each tile, N x N points (default 1000,
#                about 29 MB of text a tile)
#   --seed S     seed of the first tile; tile i uses S + i, so that the
#                tiles share their extent but differ in their altitudes
#                (default 1)
#   --reps R     rounds; a round runs every way once, in the order below,
#                and the median of the rounds is reported (default 3)
#   --build DIR  build tree holding rastersmith and bench/gen_tile
#                (default ./build-bench, else <repo>/build-bench, else
#                /tmp/build-bench)
#   --work DIR   scratch directory for the tiles and the results; it must
#                not exist yet (or be one this script made) and is removed
#                at the end (default /tmp/rastersmith-bench-batch)
#   --keep       leave the scratch directory in place
#
# The ways, with C the cores this process may use (nproc):
#   one_process   rastersmith -q --unit cm --out-dir OUT tiles/*.xyz
#                 (one process, all threads, one tile after the other)
#   parallel_Cx1  GNU parallel, C jobs of rastersmith -j1, one tile each
#   parallel_4xK  GNU parallel, 4 jobs of rastersmith -jK, K = C / 4
#   gdal_loop     gdal_translate -q -of EHdr -ot Int32, one tile after the
#                 other in a shell loop (skipped without gdal_translate)
#   gmt_loop      gmt xyz2grd -R<tile extent> -I5 -r -As, likewise
#                 (skipped without gmt; the region as in run_bench.sh)
#   cat_x2        cat of every tile twice (rastersmith reads each twice)
#
# Wall time is taken with nanosecond clock reads around each way; user and
# system time (summed over all the processes) and the peak resident set
# (of the largest single process, as getrusage reports it for children)
# come from /usr/bin/time -v. The three rastersmith ways are checked to
# give the same rasters.
set -euo pipefail

tiles=64
n=1000
seed=1
reps=3
build=""
work=/tmp/rastersmith-bench-batch
keep=0

die() {
  echo "run_batch_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --tiles) [[ $# -ge 2 ]] || die "--tiles needs a value"; tiles=$2; shift 2 ;;
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --seed) [[ $# -ge 2 ]] || die "--seed needs a value"; seed=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,39p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$tiles" =~ ^[1-9][0-9]*$ ]] || die "--tiles must be a positive integer"
[[ "$n" =~ ^[1-9][0-9]*$ ]] || die "--n must be a positive integer"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed must be a non-negative integer"
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || die "--reps must be a positive integer"

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"

bench_locate_tools "$build" "$repo_dir"
command -v parallel > /dev/null 2>&1 || die "GNU parallel is not on PATH (Debian: apt-get install -y parallel)"
parallel --version 2> /dev/null | grep -q 'GNU parallel' || die "parallel is not GNU parallel (moreutils has another)"

# ---- the scratch directory, removed at the end -----------------------------
marker=.rastersmith-batch-bench
if [[ -e "$work" && ! -e "$work/$marker" ]]; then
  die "$work exists and was not made by this script; pass another --work DIR"
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
touch "$work/$marker"
cleanup() {
  if [[ $keep -eq 0 ]]; then
    rm -rf "$work"
  else
    echo "scratch kept in $work"
  fi
}
trap cleanup EXIT

cores=$(nproc)
pjobs=$cores
quads=4
qthreads=$((cores / 4))
if [[ $qthreads -lt 1 ]]; then qthreads=1; fi

# ---- the tiles ---------------------------------------------------------------
mkdir -p "$work/tiles" "$work/log"
tile_list=()
echo "generating $tiles tiles of $n x $n points in $work/tiles ..."
for ((i = 0; i < tiles; i++)); do
  t=$(printf '%s/tiles/tile_%04d.xyz' "$work" "$i")
  "$gen_tile" --n "$n" --seed $((seed + i)) "$t" 2> /dev/null
  tile_list+=("$t")
done
printf '%s\n' "${tile_list[@]}" > "$work/tiles.txt"
total_bytes=$(cat "${tile_list[@]}" | wc -c)
records=$((tiles * n * n))

bench_warn_memory "$total_bytes" "the tiles are"
# Warm the page cache so that every way reads from memory.
cat "${tile_list[@]}" > /dev/null

# All the tiles share one extent: one region for GMT.
region=$(bench_gmt_region "$n")

# ---- the ways ------------------------------------------------------------------
ways=(one_process "parallel_${pjobs}x1" "parallel_${quads}x${qthreads}")
notes=()
if command -v gdal_translate > /dev/null 2>&1; then
  ways+=(gdal_loop)
else
  notes+=("gdal_loop: skipped (gdal_translate is not on PATH; Debian: gdal-bin)")
fi
if command -v gmt > /dev/null 2>&1; then
  ways+=(gmt_loop)
else
  notes+=("gmt_loop: skipped (gmt is not on PATH; Debian: gmt)")
fi
ways+=(cat_x2)

# out_dir WAY: where WAY writes; emptied before each run so that every run
# writes all of its results afresh.
out_dir() { echo "$work/out/$1"; }

# The commands, as bash scripts run with the tile list file as $1 and the
# output folder as $2; the variables expand when they run.
# shellcheck disable=SC2016
declare -A script=(
  [one_process]='"$RS" -q --unit cm --out-dir "$2" "$TILES"/*.xyz'
  ["parallel_${pjobs}x1"]='parallel --will-cite -j "$PJ" -a "$1" "$RS" -q -j1 --unit cm --out-dir "$2" {}'
  ["parallel_${quads}x${qthreads}"]='parallel --will-cite -j "$QJ" -a "$1" "$RS" -q -j"$QT" --unit cm --out-dir "$2" {}'
  [gdal_loop]='while IFS= read -r t; do b=${t##*/}; gdal_translate -q -of EHdr -ot Int32 "$t" "$2/${b%.xyz}.raw" || exit; done < "$1"'
  [gmt_loop]='cd "$2" && while IFS= read -r t; do b=${t##*/}; gmt xyz2grd "$t" -G"$2/${b%.xyz}.nc" -R"$REGION" -I5 -r -As || exit; done < "$1"'
  [cat_x2]='while IFS= read -r t; do cat "$t" "$t"; done < "$1" > /dev/null'
)
export RS=$rastersmith TILES=$work/tiles PJ=$pjobs QJ=$quads QT=$qthreads REGION=$region

# ---- measurement helpers ---------------------------------------------------
# run_way WAY: one timed run; sets t_wall, t_user, t_sys, t_rss_kb, t_rc.
run_way() {
  local way=$1 out tfile t0 t1
  out=$(out_dir "$way")
  tfile="$work/log/$way.time"
  rm -rf "$out"
  mkdir -p "$out"
  t0=$(bench_now_ns)
  set +e
  /usr/bin/time -v -o "$tfile" bash -c "${script[$way]}" bash "$work/tiles.txt" "$out" \
    > "$work/log/$way.log" 2>&1 < /dev/null
  t_rc=$?
  set -e
  t1=$(bench_now_ns)
  t_wall=$(bench_elapsed "$t0" "$t1")
  bench_read_time "$tfile"
}

# count_results WAY: how many results of the kind WAY writes are in its folder.
count_results() {
  local out pattern
  out=$(out_dir "$1")
  case $1 in
    gdal_loop) pattern='*.raw' ;;
    gmt_loop) pattern='*.nc' ;;
    cat_x2) echo "$tiles"; return ;;
    *) pattern='*_lidar_m4.raw' ;;
  esac
  find "$out" -maxdepth 1 -name "$pattern" -size +0 | wc -l
}

# ---- the rounds ---------------------------------------------------------------
# Every round runs each way once, in the order above, so that a slow spell
# of the machine touches all of them alike; a way that fails runs no more.
declare -A walls=() users=() syss=() rss_max=() failed=()
for ((round = 1; round <= reps; round++)); do
  echo "round $round of $reps ..."
  for way in "${ways[@]}"; do
    [[ -z "${failed[$way]:-}" ]] || continue
    run_way "$way"
    got=$(count_results "$way")
    if [[ $t_rc -ne 0 || $got -ne $tiles ]]; then
      failed[$way]="status $t_rc, $got of $tiles results; see $work/log/$way.log"
      case $way in
        one_process | parallel_*) keep=1; die "$way failed: ${failed[$way]}" ;;
      esac
      continue
    fi
    walls[$way]+=" $t_wall"
    users[$way]+=" $t_user"
    syss[$way]+=" $t_sys"
    if [[ $t_rss_kb -gt ${rss_max[$way]:-0} ]]; then rss_max[$way]=$t_rss_kb; fi
  done
done

# The three rastersmith ways must agree, result by result.
ref=$(out_dir one_process)
for way in "${ways[@]:1:2}"; do
  other=$(out_dir "$way")
  for f in "$ref"/*_lidar_m4.raw "$ref"/*_lidar_m4.txt; do
    cmp -s "$f" "$other/${f##*/}" || { keep=1; die "$way: ${f##*/} differs from one_process's"; }
  done
done

# ---- report -----------------------------------------------------------------
echo
echo "tiles      $tiles tiles of $n x $n points (seeds $seed..$((seed + tiles - 1))), $records records,"
echo "           $(awk -v b="$total_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB of text in all"
echo "machine    $cores cores for this process ($(getconf _NPROCESSORS_ONLN) online)," \
  "$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)"
echo "           median of $reps interleaved rounds; rss = the largest single process, largest of the rounds"
echo
printf '%-16s %9s %9s %9s %9s %9s %10s %12s\n' way wall_s user_s sys_s rss_MB tiles/s MB/s vs_one_proc
declare -A wall_of=()
for way in "${ways[@]}"; do
  [[ -z "${failed[$way]:-}" ]] || continue
  # shellcheck disable=SC2086 # the lists split into their values
  wall_of[$way]=$(bench_median ${walls[$way]})
done
for way in "${ways[@]}"; do
  if [[ -n "${failed[$way]:-}" ]]; then
    notes+=("$way: failed (${failed[$way]})")
    continue
  fi
  # shellcheck disable=SC2086
  awk -v l="$way" -v w="${wall_of[$way]}" -v u="$(bench_median ${users[$way]})" -v s="$(bench_median ${syss[$way]})" \
    -v r="${rss_max[$way]}" -v t="$tiles" -v b="$total_bytes" -v w1="${wall_of[one_process]}" 'BEGIN {
      printf "%-16s %9.3f %9.2f %9.2f %9.1f %9.1f %10.0f %12.2f\n", l, w, u, s, r * 1024 / 1e6, t / w, b / 1e6 / w, w / w1
    }'
done
echo
echo "MB/s = text bytes of all tiles / wall (each is read once by GDAL and GMT, twice by rastersmith and cat_x2)."
echo "vs_one_proc = wall / wall of one_process (below 1 is faster)."
best=""
for way in "${ways[@]:0:3}"; do
  if [[ -z "$best" ]] || awk -v a="${wall_of[$way]}" -v b="${wall_of[$best]}" 'BEGIN {exit !(a < b)}'; then
    best=$way
  fi
done
echo "fastest rastersmith way: $best"
echo
echo "wall of each round (s):"
for way in "${ways[@]}"; do
  [[ -z "${failed[$way]:-}" ]] || continue
  printf '  %-16s%s\n' "$way" "${walls[$way]}"
done
for note in "${notes[@]}"; do echo "$note"; done
