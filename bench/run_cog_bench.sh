#!/usr/bin/env bash
# Time to a Cloud Optimized GeoTIFF from a synthetic lidar tile, three ways,
# in interleaved rounds (medians reported), and the size of the COG next to
# the raw raster:
#
#   ours        rastersmith --format COG tile.xyz
#   gdal_xyz    gdal_translate -of COG tile.xyz (GDAL's XYZ driver)
#   raw+gdal    rastersmith tile.xyz, then gdal_translate -of COG tile_lidar_m4.raw
#
# The three COGs are made with the same creation options as ours (DEFLATE,
# predictor, 512 x 512 tiles, overviews by averaging, compression on every
# core), so that the pipelines are compared, not the options.
#
#   run_cog_bench.sh [--n N] [--reps R] [--unit U] [--build DIR] [--work DIR] [--keep]
#                    [--baseline EXE]
#
#   --n N        lattice side, N x N points (default 4000, about 450 MB)
#   --reps R     rounds (default 3)
#   --unit U     unit of the cells (default cm)
#   --build DIR  build tree with rastersmith and bench/gen_tile, built with
#                GDAL (default ./build-bench)
#   --work DIR   scratch directory (default /tmp/rastersmith-cog-bench),
#                removed at the end unless --keep
#   --baseline EXE  also time EXE --format COG (another rastersmith, an
#                earlier build) in the same rounds
set -euo pipefail

n=4000
reps=3
unit=cm
build=./build-bench
work=/tmp/rastersmith-cog-bench
keep=0
baseline=
die() {
  echo "run_cog_bench.sh: $*" >&2
  exit 1
}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) n=${2:?}; shift 2 ;;
    --reps) reps=${2:?}; shift 2 ;;
    --unit) unit=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    --baseline) baseline=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$n" =~ ^[1-9][0-9]*$ && "$reps" =~ ^[1-9][0-9]*$ ]] || die "--n and --reps take positive integers"
rastersmith=$build/rastersmith
gen_tile=$build/bench/gen_tile
[[ -x "$rastersmith" && -x "$gen_tile" ]] || die "no rastersmith and bench/gen_tile in $build (-DRASTERSMITH_BENCH=ON)"
"$rastersmith" --version | grep -q "with GDAL" || die "$rastersmith is built without GDAL"
command -v gdal_translate >/dev/null || die "gdal_translate is missing (Debian: gdal-bin)"

mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ $keep -eq 1 ]] || trap 'rm -rf "$work"' EXIT
tile=$work/tile.xyz
[[ -s "$tile" ]] || "$gen_tile" --n "$n" "$tile"
cat "$tile" >/dev/null  # into the page cache

co=(-co COMPRESS=DEFLATE -co PREDICTOR=YES -co BLOCKSIZE=512 -co RESAMPLING=AVERAGE -co NUM_THREADS=ALL_CPUS
    -co BIGTIFF=IF_SAFER)
now() { date +%s%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", (b - a) / 1e9}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=() gdal_xyz=() raw_gdal=() raw_only=() base=()
for ((round = 1; round <= reps; round++)); do
  rm -f "$work"/*.tif "$work"/tile_lidar_m4.*
  t=$(now)
  "$rastersmith" -q --unit "$unit" --format COG -o "$work/ours" "$tile"
  ours+=("$(elapsed "$t")")
  if [[ -n "$baseline" ]]; then
    t=$(now)
    "$baseline" -q --unit "$unit" --format COG -o "$work/base" "$tile"
    base+=("$(elapsed "$t")")
  fi

  t=$(now)
  gdal_translate -q -of COG "${co[@]}" "$tile" "$work/gdal_xyz.tif"
  gdal_xyz+=("$(elapsed "$t")")

  t=$(now)
  "$rastersmith" -q --unit "$unit" -o "$work/tile" "$tile"
  raw_only+=("$(elapsed "$t")")
  gdal_translate -q -of COG "${co[@]}" -a_scale "$(awk -v u="$unit" 'BEGIN {
    print (u == "m" ? 1 : u == "dm" ? 0.1 : u == "cm" ? 0.01 : 0.001) }')" "$work/tile_lidar_m4.raw" "$work/raw_gdal.tif"
  raw_gdal+=("$(elapsed "$t")")
  echo "round $round: ours ${ours[-1]} s,${baseline:+ baseline ${base[-1]} s,} gdal_translate xyz ${gdal_xyz[-1]} s, raw ${raw_only[-1]} s + gdal_translate = ${raw_gdal[-1]} s"
done

size() { stat -c %s "$1"; }
echo
echo "tile: $n x $n points, $(size "$tile") bytes; unit $unit; medians of $reps interleaved rounds"
printf '%-44s %10s\n' "way to a COG" "seconds"
printf '%-44s %10s\n' "rastersmith --format COG" "$(median "${ours[@]}")"
[[ -z "$baseline" ]] || printf '%-44s %10s\n' "baseline --format COG" "$(median "${base[@]}")"
printf '%-44s %10s\n' "gdal_translate -of COG tile.xyz" "$(median "${gdal_xyz[@]}")"
printf '%-44s %10s\n' "rastersmith (raw), then gdal_translate -of COG" "$(median "${raw_gdal[@]}")"
printf '%-44s %10s\n' "  of which rastersmith (raw)" "$(median "${raw_only[@]}")"
echo
printf '%-44s %12s\n' "file" "bytes"
printf '%-44s %12s\n' "ours_lidar_m4.tif (COG, Int32)" "$(size "$work/ours_lidar_m4.tif")"
printf '%-44s %12s\n' "tile_lidar_m4.raw (raw, Int32)" "$(size "$work/tile_lidar_m4.raw")"
printf '%-44s %12s\n' "gdal_xyz.tif (COG from the XYZ driver)" "$(size "$work/gdal_xyz.tif")"
printf '%-44s %12s\n' "raw_gdal.tif (COG of our raw)" "$(size "$work/raw_gdal.tif")"
