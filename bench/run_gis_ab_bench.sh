#!/usr/bin/env bash
# Side-by-side timing of two or more rastersmith programs writing the GIS
# files (a COG and the picture beside the raw files, by default), the
# programs taking turns within each round; reports the median wall time of
# each and its ratio to the first's, and checks that all wrote the same COG.
#
#   run_gis_ab_bench.sh [--n N] [--reps R] [--work DIR] [--args "ARGS"] LABEL=EXE LABEL=EXE...
#
#   --n N        lattice side, N x N points (default 2000)
#   --reps R     rounds (default 7)
#   --work DIR   scratch directory (default /tmp/rastersmith-gis-ab-bench), removed at the end
#   --args ARGS  the options (default "-q --unit cm --format raw,COG --preview")
set -euo pipefail

n=2000
reps=7
work=/tmp/rastersmith-gis-ab-bench
args="-q --unit cm --format raw,COG --preview"
builds=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) n=${2:?}; shift 2 ;;
    --reps) reps=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    --args) args=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *=*) builds+=("$1"); shift ;;
    *) echo "run_gis_ab_bench.sh: unknown argument: $1" >&2; exit 1 ;;
  esac
done
[[ ${#builds[@]} -ge 2 ]] || { echo "run_gis_ab_bench.sh: give two LABEL=EXE at least" >&2; exit 1; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
python3 - "$n" "$work/tile.xyz" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w") as f:
    for i in range(n):
        f.write("".join("%d %d %.2f\n" % (5 * j, 5 * i, ((i * 7 + j * 13) % 1000) / 10.0) for j in range(n)))
PY
cat "$work/tile.xyz" >/dev/null
declare -A times
for ((round = 0; round < reps; ++round)); do
  for b in "${builds[@]}"; do
    label=${b%%=*} exe=${b#*=}
    out=$work/$label
    mkdir -p "$out"
    rm -f "$out"/* && sync
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    "$exe" $args -o "$out/t" "$work/tile.xyz"
    end=$(date +%s.%N)
    times[$label]+="$(echo "$end - $start" | bc) "
  done
done
first=""
for b in "${builds[@]}"; do
  label=${b%%=*}
  median=$(printf '%s\n' ${times[$label]} | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  [[ -n "$first" ]] || first=$median
  printf '%-10s median %.3f s  ratio %.3f\n' "$label" "$median" "$(echo "$median / $first" | bc -l)"
done
ref=${builds[0]%%=*}
for b in "${builds[@]:1}"; do
  label=${b%%=*}
  cmp -s "$work/$ref/t_lidar_m4.tif" "$work/$label/t_lidar_m4.tif" || echo "the COGs of $ref and $label differ"
done
