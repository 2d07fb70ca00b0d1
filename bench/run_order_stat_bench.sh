#!/usr/bin/env bash
# Timing and peak memory of the order statistics (--stat range, median, pNN)
# next to count and mean, on the synthetic lidar tile with 20 m cells (16
# records a cell on its 5 m lattice), and on a smaller tile next to
# gdal_grid's nearest equivalents (-a count, average, range: it has no
# median or percentile), all in one run, rounds interleaved.
#
#   run_order_stat_bench.sh [--n N] [--small N] [--reps R] [--build DIR]
#                           [--work DIR] [--base DIR]
#
#   --n N        side of the large tile, N x N points (default 4000: 16 M)
#   --small N    side of the tile for gdal_grid (default 600: 360 000 points)
#   --reps R     rounds; medians of the rounds are reported (default 3)
#   --build DIR  build tree holding rastersmith and bench/gen_tile
#                (default ./build-bench, else <repo>/build-bench, else
#                /tmp/build-bench)
#   --work DIR   scratch directory (default /tmp/rastersmith-bench)
#   --base DIR   another build tree (the one before a change, say), whose
#                rastersmith and this build's take turns at the statistics
#                both have (--cell 5 --align --stat last, min, mean, count,
#                and no option at all) on the large tile
#
# Ours: rastersmith -q --unit cm --cell 20 --align --stat STAT -o OUT TILE.
# gdal_grid reads the small tile as CSV through an OGR VRT and grids it on
# the same 20 m cells (-txe, -tye, -outsize), searching a circle of 10 m
# about each cell's centre (-a NAME:radius1=10:radius2=10), which misses
# the corners of the cell: the same work, not the same cells. Wall time from
# nanosecond clock reads; user, system and peak resident set from
# /usr/bin/time -v.
set -euo pipefail

n=4000
small=600
reps=3
build=""
work=/tmp/rastersmith-bench
base_dir=""

die() {
  echo "run_order_stat_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --small) [[ $# -ge 2 ]] || die "--small needs a value"; small=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    --base) [[ $# -ge 2 ]] || die "--base needs a value"; base_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
for v in "$n" "$small" "$reps"; do [[ "$v" =~ ^[1-9][0-9]*$ ]] || die "$v is not a positive integer"; done

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"
bench_locate_tools "$build" "$repo_dir"
command -v gdal_grid > /dev/null || die "gdal_grid is missing (Debian: apt-get install -y gdal-bin)"

mkdir -p "$work/images/bench" "$work/out"
work=$(cd "$work" && pwd)
tile_of() {  # the same tiles as run_bench.sh makes, shared with it
  local side=$1 t="$work/images/bench/tile_n${1}_row_s1.xyz"
  if [[ ! -s "$t" ]]; then
    "$gen_tile" --n "$side" --seed 1 "$t.part" 2> /dev/null
    mv "$t.part" "$t"
  fi
  echo "$t"
}
big=$(tile_of "$n")
little=$(tile_of "$small")
bench_warn_memory "$(stat -c %s "$big")" "the large tile is"
csv="$work/out/small.csv"
vrt="$work/out/small.vrt"
{ echo "x,y,z"; tr -s ' ' ',' < "$little"; } > "$csv"
cat > "$vrt" << EOF
<OGRVRTDataSource><OGRVRTLayer name="small"><SrcDataSource>$csv</SrcDataSource>
<GeometryType>wkbPoint</GeometryType><GeometryField encoding="PointFromColumns" x="x" y="y" z="z"/>
</OGRVRTLayer></OGRVRTDataSource>
EOF
# The 20 m cells centred on whole multiples of 20 over the small tile, whose
# lattice starts at 500000 E, 4100000 N.
cells=$(awk -v n="$small" 'BEGIN {printf "%d", int(5 * (n - 1) / 20 + 0.5) + 1}')
txe="499990 $((500000 + 20 * cells - 10))"
tye="4099990 $((4100000 + 20 * cells - 10))"
cat "$big" "$little" > /dev/null

labels=()
declare -A cmd=()
if [[ -n "$base_dir" ]]; then
  base_exe=$(bench_find_tool "$(cd "$base_dir" && pwd)" rastersmith) || die "rastersmith not found in $base_dir"
  for s in plain last min mean count; do
    for who in base new; do
      exe=$rastersmith
      [[ $who == base ]] && exe=$base_exe
      opts="--cell 5 --align --stat $s"
      [[ $s == plain ]] && opts=""
      labels+=("${who}_$s")
      cmd["${who}_$s"]="$exe -q --unit cm $opts -o $work/out/${who}_$s $big"
    done
  done
fi
for s in count mean range median p95 p98; do
  labels+=("big_$s")
  cmd["big_$s"]="$rastersmith -q --unit cm --cell 20 --align --stat $s -o $work/out/big_$s $big"
done
for s in count mean range median p95; do
  labels+=("small_$s")
  cmd["small_$s"]="$rastersmith -q --unit cm --cell 20 --align --stat $s -o $work/out/small_$s $little"
done
for a in count average range; do
  labels+=("gdal_grid_$a")
  cmd["gdal_grid_$a"]="gdal_grid -q -a $a:radius1=10:radius2=10:min_points=1 -txe $txe -tye $tye -outsize $cells $cells -of GTiff -ot Float32 $vrt $work/out/grid_$a.tif"
done

declare -A walls=() users=() syss=() rss_max=()
for ((round = 1; round <= reps; round++)); do
  echo "round $round of $reps ..."
  for label in "${labels[@]}"; do
    read -r -a a <<< "${cmd[$label]}"
    rm -f "$work/out/grid_"*.tif
    t0=$(bench_now_ns)
    /usr/bin/time -v -o "$work/out/$label.time" "${a[@]}" > "$work/out/$label.log" 2>&1 < /dev/null ||
      die "$label failed; see $work/out/$label.log"
    t1=$(bench_now_ns)
    bench_read_time "$work/out/$label.time"
    walls[$label]+=" $(bench_elapsed "$t0" "$t1")"
    users[$label]+=" $t_user"
    syss[$label]+=" $t_sys"
    if [[ $t_rss_kb -gt ${rss_max[$label]:-0} ]]; then rss_max[$label]=$t_rss_kb; fi
  done
done

echo
echo "large tile $big: $((n * n)) records; small tile $little: $((small * small)) records, $cells x $cells cells of 20 m"
echo "machine    $(nproc) cores for this process; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "           median of $reps interleaved rounds; rss = the largest of the rounds"
echo
printf '%-20s %9s %9s %9s %10s\n' command wall_s user_s sys_s rss_MiB
for label in "${labels[@]}"; do
  # shellcheck disable=SC2086 # the lists split into their values
  awk -v l="$label" -v w="$(bench_median ${walls[$label]})" -v u="$(bench_median ${users[$label]})" \
    -v s="$(bench_median ${syss[$label]})" -v r="${rss_max[$label]}" \
    'BEGIN {printf "%-20s %9.3f %9.2f %9.2f %10.1f\n", l, w, u, s, r / 1024}'
done
rm -f "$csv" "$vrt" "$work/out/grid_"*.tif
