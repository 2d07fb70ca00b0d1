#!/usr/bin/env bash
# Size and time of the GeoTIFF (COG) by each --compress method, on the
# synthetic 4000 x 4000 lattice tile (bench/gen_tile) and on an irregular
# survey (random points over a rolling terrain, gridded at 1 m), in
# interleaved rounds (medians reported), with the size of the raw raster
# beside them.
#
#   run_compress_bench.sh [--n N] [--points P] [--reps R] [--unit U] [--type T] [--build DIR] [--work DIR]
#                         [--keep]
#
#   --n N        lattice side of the tile, N x N points (default 4000)
#   --points P   points of the irregular survey (default 4000000, over 2 x 2 km)
#   --reps R     rounds (default 3)
#   --unit U     unit of the cells (default cm)
#   --type T     type of the cells, int32 or float32 (default int32)
#   --build DIR  build tree with rastersmith and bench/gen_tile, built with
#                GDAL (default ./build-bench)
#   --work DIR   scratch directory (default /tmp/rastersmith-compress-bench),
#                removed at the end unless --keep
set -euo pipefail

n=4000
points=4000000
reps=3
unit=cm
type=int32
build=./build-bench
work=/tmp/rastersmith-compress-bench
keep=0
die() {
  echo "run_compress_bench.sh: $*" >&2
  exit 1
}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) n=${2:?}; shift 2 ;;
    --points) points=${2:?}; shift 2 ;;
    --reps) reps=${2:?}; shift 2 ;;
    --unit) unit=${2:?}; shift 2 ;;
    --type) type=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$n" =~ ^[1-9][0-9]*$ && "$points" =~ ^[1-9][0-9]*$ && "$reps" =~ ^[1-9][0-9]*$ ]] ||
  die "--n, --points and --reps take positive integers"
rastersmith=$build/rastersmith
gen_tile=$build/bench/gen_tile
[[ -x "$rastersmith" && -x "$gen_tile" ]] || die "no rastersmith and bench/gen_tile in $build (-DRASTERSMITH_BENCH=ON)"
"$rastersmith" --version | grep -q "with GDAL" || die "$rastersmith is built without GDAL"

mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ $keep -eq 1 ]] || trap 'rm -rf "$work"' EXIT
[[ -s "$work/tile.xyz" ]] || "$gen_tile" --n "$n" "$work/tile.xyz" >/dev/null
# Random points (a fixed seed) over a terrain of hills and a slope, to the millimetre.
[[ -s "$work/survey.xyz" ]] || awk -v p="$points" 'BEGIN { srand(29); for (k = 0; k < p; k++) {
  x = 600000 + 2000 * rand(); y = 4200000 + 2000 * rand();
  z = 300 + 0.02 * (x - 600000) + 25 * sin((x - 600000) / 170) * cos((y - 4200000) / 230) + 0.3 * rand();
  printf "%.3f %.3f %.3f\n", x, y, z } }' >"$work/survey.xyz"
cat "$work/tile.xyz" "$work/survey.xyz" >/dev/null  # into the page cache

methods=(deflate zstd lzw lerc none)
declare -A took
now() { date +%s%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", (b - a) / 1e9}'; }
median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((round = 1; round <= reps; round++)); do
  for input in tile survey; do
    cell=()
    [[ $input == survey ]] && cell=(--cell 1 --stat mean --nodata -9999)
    for m in "${methods[@]}"; do
      rm -f "$work/${input}_$m"_lidar_m4.*
      t=$(now)
      "$rastersmith" -q --unit "$unit" --type "$type" "${cell[@]}" --format COG --compress "$m" -o "$work/${input}_$m" \
        "$work/$input.xyz"
      took[$input,$m]+="$(elapsed "$t") "
    done
    rm -f "$work/${input}_raw"_lidar_m4.*
    t=$(now)
    "$rastersmith" -q --unit "$unit" --type "$type" "${cell[@]}" -o "$work/${input}_raw" "$work/$input.xyz"
    took[$input,raw]+="$(elapsed "$t") "
  done
  echo "round $round done"
done

echo
echo "medians of $reps interleaved rounds; unit $unit, $type; COG, 512 x 512 tiles, overviews"
for input in tile survey; do
  raw_size=$(stat -c %s "$work/${input}_raw_lidar_m4.raw")
  echo
  [[ $input == tile ]] && echo "tile: $n x $n points on a 5 m lattice" ||
    echo "survey: $points random points at 1 m (mean), $(sed -n 2p "$work/${input}_raw_lidar_m4.txt" | tr -d '\r') x $(sed -n 1p "$work/${input}_raw_lidar_m4.txt" | tr -d '\r') cells"
  printf '%-10s %12s %8s %9s\n' "--compress" "bytes" "of raw" "seconds"
  for m in "${methods[@]}"; do
    size=$(stat -c %s "$work/${input}_${m}_lidar_m4.tif")
    printf '%-10s %12s %7.1f%% %9s\n' "$m" "$size" "$(awk -v a="$size" -v b="$raw_size" 'BEGIN {print 100 * a / b}')" \
      "$(median "${took[$input,$m]}")"
  done
  printf '%-10s %12s %7.1f%% %9s\n' "(raw)" "$raw_size" 100 "$(median "${took[$input,raw]}")"
done
