#!/usr/bin/env bash
# Survey timing: K x K overlapping synthetic point files (bench/gen_survey)
# re-tiled at 1 m into 1000 m lattice tiles by one `rastersmith
# --tile-size` run, to raw tiles and to COG tiles, each with its mosaic,
# next to `cat` of the files once; then GDAL on a few of the same tiles
# (gdal_rasterize of each overlapping file into the tile, gdal_translate
# to COG, gdalbuildvrt), as a time a tile beside ours.
#
#   run_survey_bench.sh [--files K] [--points N] [--reps R] [--gdal-tiles T]
#                       [--memory MIB] [--build DIR] [--work DIR] [--keep]
#
#   --files K       K x K input files (default 10)
#   --points N      records in each (default 1000000: 100 M points, about
#                   2.9 GB of text, for K = 10)
#   --reps R        rounds of cat, raw and COG, interleaved; medians
#                   reported (default 3)
#   --gdal-tiles T  lattice tiles through GDAL (default 2)
#   --memory MIB    rastersmith's --memory (default: its own)
#   --build DIR     build tree holding rastersmith and bench/gen_survey
#                   (default ./build-bench, else <repo>/build-bench, else
#                   /tmp/build-bench)
#   --work DIR      scratch directory, which must not exist yet; removed at
#                   the end (default /tmp/rastersmith-bench-survey)
#   --keep          leave it in place
#
# The files are written just before, so `cat` and the runs read them from
# the page cache when it holds them (said at the start when it may not).
# Wall time from clock reads around each way; user, system time and peak
# resident set from /usr/bin/time -v.
set -euo pipefail

die() { echo "run_survey_bench.sh: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source=bench_lib.sh
source "$here/bench_lib.sh"

files=10 points=1000000 reps=3 gdal_tiles=2 memory="" build_arg="" work=/tmp/rastersmith-bench-survey keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --points) points=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --gdal-tiles) gdal_tiles=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --build) build_arg=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) die "unknown argument: $1" ;;
  esac
done
build=$(bench_build_dir "$build_arg" "$repo") || die "no build-bench directory found; pass --build DIR"
rastersmith=$(bench_find_tool "$build" rastersmith) || die "rastersmith not found in $build"
gen_survey=$(bench_find_tool "$build" gen_survey) || die "gen_survey not found in $build (configure with -DRASTERSMITH_BENCH=ON)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian: apt-get install -y time)"
[[ ! -e "$work" ]] || die "$work exists already"
mkdir -p "$work/in"
cleanup() { if [[ $keep -eq 0 ]]; then rm -rf "$work"; fi; }
trap cleanup EXIT

"$gen_survey" "$files" "$points" 1000 30 1 "$work/in"
bytes=$(du -cb "$work"/in/*.xyz | tail -1 | cut -f1)
total=$((files * files * points))
bench_warn_memory "$bytes" "the survey's text is"
echo "survey: $((files * files)) files, $total points, $bytes bytes of text, 1000 m tiles of 1 m cells"
mem_opt=()
[[ -n "$memory" ]] && mem_opt=(--memory "$memory")

declare -A wall user sys rss
run_way() {  # NAME COMMAND...: one timed run
  local name=$1 t0 t1
  shift
  t0=$(bench_now_ns)
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null
  t1=$(bench_now_ns)
  bench_read_time "$work/time.txt"
  wall[$name]+="$(bench_elapsed "$t0" "$t1") "
  user[$name]+="$t_user "
  sys[$name]+="$t_sys "
  rss[$name]+="$t_rss_kb "
}
for ((k = 0; k < reps; k++)); do
  # Through a pipe: cat writing to /dev/null itself may not read at all.
  run_way cat sh -c "cat '$work'/in/*.xyz | wc -c"
  rm -rf "$work/raw" "$work/cog"
  run_way raw "$rastersmith" -q --tile-size 1000 --cell 1 "${mem_opt[@]}" --out-dir "$work/raw" "$work"/in/*.xyz
  run_way cog "$rastersmith" -q --tile-size 1000 --cell 1 "${mem_opt[@]}" --format COG --out-dir "$work/cog" \
    "$work"/in/*.xyz
done
tiles=$(find "$work/cog" -name '*_lidar_m4.tif' | wc -l)
printf '%-6s %9s %9s %9s %10s %10s %9s\n' way wall_s user_s sys_s Mpoints/s GB/s peak_MiB
for way in cat raw cog; do
  # shellcheck disable=SC2086
  w=$(bench_median ${wall[$way]}) u=$(bench_median ${user[$way]}) s=$(bench_median ${sys[$way]})
  # shellcheck disable=SC2086
  r=$(bench_median ${rss[$way]})
  awk -v n="$way" -v w="$w" -v u="$u" -v s="$s" -v r="$r" -v p="$total" -v b="$bytes" \
    'BEGIN {printf "%-6s %9.2f %9.2f %9.2f %10.1f %10.2f %9.0f\n", n, w, u, s, p / w / 1e6, b / w / 1e9, r / 1024}'
done
echo "$tiles COG tiles and survey.vrt"

# GDAL: the first tiles of the lattice's interior, each from the files that
# reach it, burnt in their order (the last record of a cell wins, as
# --stat last), then a COG, then the mosaic.
if command -v gdal_rasterize > /dev/null && [[ $gdal_tiles -gt 0 ]]; then
  mkdir -p "$work/gdal"
  t0=$(bench_now_ns)
  for ((t = 0; t < gdal_tiles; t++)); do
    a=$((t % files)) b=$((t / files % files))
    x0=$((431000 + a * 1000)) y0=$((4582000 + b * 1000))
    out="$work/gdal/${x0}_${y0}"
    first=1
    for ((i = a - 1; i <= a + 1; i++)); do
      for ((j = b - 1; j <= b + 1; j++)); do
        [[ $i -ge 0 && $i -lt $files && $j -ge 0 && $j -lt $files ]] || continue
        # The file as an OGR layer of points: X, Y, Z in its first three fields.
        src="$work/gdal/in_${i}_${j}.vrt"
        cat > "$src" << VRT
<OGRVRTDataSource><OGRVRTLayer name="in_${i}_${j}">
<SrcDataSource>CSV:$work/in/in_${i}_${j}.xyz</SrcDataSource>
<OpenOptions><OOI key="HEADERS">NO</OOI><OOI key="AUTODETECT_TYPE">YES</OOI></OpenOptions>
<GeometryType>wkbPoint</GeometryType><GeometryField encoding="PointFromColumns" x="field_1" y="field_2"/>
</OGRVRTLayer></OGRVRTDataSource>
VRT
        if [[ $first -eq 1 ]]; then
          gdal_rasterize -q -a field_3 -tr 1 1 -te "$x0" "$y0" $((x0 + 1000)) $((y0 + 1000)) \
            -ot Float32 -a_nodata -9999 -init -9999 "$src" "$out.tif"
          first=0
        else
          gdal_rasterize -q -a field_3 "$src" "$out.tif"
        fi
      done
    done
    gdal_translate -q -of COG "$out.tif" "${out}_cog.tif"
  done
  gdalbuildvrt -q "$work/gdal/survey.vrt" "$work"/gdal/*_cog.tif
  t1=$(bench_now_ns)
  g=$(bench_elapsed "$t0" "$t1")
  # shellcheck disable=SC2086
  c=$(bench_median ${wall[cog]})
  awk -v g="$g" -v n="$gdal_tiles" -v c="$c" -v m="$tiles" 'BEGIN {
    printf "gdal   %d tiles in %.2f s: %.2f s a tile; rastersmith COG %.3f s a tile; ratio %.1fx\n",
      n, g, g / n, c / m, (g / n) / (c / m) }'
fi
