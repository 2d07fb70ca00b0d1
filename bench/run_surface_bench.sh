#!/usr/bin/env bash
# Timing of the surfaces (--method tin and --method idw) on irregular
# points, next to GDAL's gdal_grid -a linear and -a invdist on the same
# points and the same grid, and to the binning of today (--method bin).
#
#   run_surface_bench.sh [--points N] [--side M] [--reps R] [--build DIR]
#                        [--work DIR] [--no-gdal]
#
#   --points N   random points at millimetres over an M x M metre square
#                (default 1000000)
#   --side M     the square's side, metres; the grid has 1 m cells over it
#                (default 1000)
#   --reps R     rounds; a round runs every command once, one after the
#                other, and the median of the rounds is reported (default 3)
#   --build DIR  build tree holding rastersmith (default ./build-bench, else
#                <repo>/build-bench, else /tmp/build-bench)
#   --work DIR   scratch directory (default /tmp/rastersmith-surface-bench),
#                removed at the end
#   --no-gdal    leave gdal_grid out
#
# rastersmith runs with -j1 and with every core (-j0 is not a value: the
# default); gdal_grid runs as it is (GDAL_NUM_THREADS unset), the IDW with
# rastersmith's defaults (power 1, radius the cell size times the square
# root of 2). Wall time from nanosecond clock reads around each run; the
# peak resident set from /usr/bin/time -v, the largest of the rounds.
set -euo pipefail

points=1000000
side=1000
reps=3
build=""
work=/tmp/rastersmith-surface-bench
gdal=1

die() {
  echo "run_surface_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --points) points=$2; shift 2 ;;
    --side) side=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-gdal) gdal=0; shift ;;
    *) die "unknown argument $1" ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=$(bench_build_dir "$build" "$here/..") || die "no build-bench directory found; pass --build DIR"
rastersmith=$(bench_find_tool "$build" rastersmith) || die "rastersmith not found in $build"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian: apt-get install -y time)"
if [[ $gdal == 1 ]]; then command -v gdal_grid > /dev/null || die "gdal_grid is missing (Debian: gdal-bin); or --no-gdal"; fi

mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
x0=431000
y0=4582000
python3 - "$points" "$side" "$work" "$x0" "$y0" << 'PY'
import random, sys
n, side, work, x0, y0 = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
rng = random.Random(7)
with open(work + "/pts.xyz", "w") as xyz, open(work + "/pts.csv", "w") as csv:
    csv.write("x,y,z\n")
    for _ in range(n):
        x, y = x0 + rng.random() * side, y0 + rng.random() * side
        z = 500 + 20 * ((x - x0) / side) + 5 * rng.random()
        xyz.write("%.3f %.3f %.3f\n" % (x, y, z))
        csv.write("%.3f,%.3f,%.3f\n" % (x, y, z))
PY
cat > "$work/pts.vrt" << VRT
<OGRVRTDataSource><OGRVRTLayer name="pts"><SrcDataSource>$work/pts.csv</SrcDataSource><GeometryType>wkbPoint</GeometryType><GeometryField encoding="PointFromColumns" x="x" y="y" z="z"/></OGRVRTLayer></OGRVRTDataSource>
VRT

grid=(-txe "$x0" "$((x0 + side))" -tye "$((y0 + side))" "$y0" -outsize "$side" "$side" -ot Float32 -of GTiff)
ours=(-q --unit cm --nodata -9999 --cell 1 --align-edges --extent "$x0,$y0,$((x0 + side)),$((y0 + side))")
radius=1.4142135623730951
names=("bin -j1" "tin -j1" "tin all cores" "idw -j1" "idw all cores")
commands=(
  "$rastersmith ${ours[*]} -j1 --method bin -o $work/out $work/pts.xyz"
  "$rastersmith ${ours[*]} -j1 --method tin -o $work/out $work/pts.xyz"
  "$rastersmith ${ours[*]} --method tin -o $work/out $work/pts.xyz"
  "$rastersmith ${ours[*]} -j1 --method idw -o $work/out $work/pts.xyz"
  "$rastersmith ${ours[*]} --method idw -o $work/out $work/pts.xyz"
)
if [[ $gdal == 1 ]]; then
  names+=("gdal_grid -a linear" "gdal_grid -a invdist")
  commands+=(
    "gdal_grid -q -a linear:nodata=-9999 ${grid[*]} $work/pts.vrt $work/lin.tif"
    "gdal_grid -q -a invdist:power=1:radius1=$radius:radius2=$radius:nodata=-9999 ${grid[*]} $work/pts.vrt $work/idw.tif"
  )
fi

declare -A wall rss
for ((r = 1; r <= reps; ++r)); do
  for k in "${!commands[@]}"; do
    t0=$(bench_now_ns)
    # shellcheck disable=SC2086 # the command's words
    /usr/bin/time -v -o "$work/time.txt" ${commands[$k]} > /dev/null
    t1=$(bench_now_ns)
    bench_read_time "$work/time.txt"
    wall[$k]="${wall[$k]:-} $(bench_elapsed "$t0" "$t1")"
    [[ ${rss[$k]:-0} -ge $t_rss_kb ]] || rss[$k]=$t_rss_kb
  done
done

echo "$points points over ${side} m x ${side} m, 1 m cells, $reps rounds, $(nproc) cores"
echo "| command | median s | M points/s | peak MB |"
echo "|---|---|---|---|"
for k in "${!commands[@]}"; do
  # shellcheck disable=SC2086 # the rounds' times
  m=$(bench_median ${wall[$k]})
  awk -v name="${names[$k]}" -v m="$m" -v n="$points" -v kb="${rss[$k]}" \
    'BEGIN {printf "| %s | %.3f | %.2f | %.0f |\n", name, m, n / m / 1e6, kb / 1024}'
done
