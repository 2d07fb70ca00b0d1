#!/usr/bin/env bash
# Side-by-side timing of two or more builds of rastersmith on the synthetic
# 4000 x 4000 tile of run_bench.sh: the dialogue's default run (numbers kept
# between the passes) on all cores and on one core, the builds taking turns
# within each round so that a slow spell of a shared machine touches them
# alike. Reports the median wall and CPU (user + system) time of each build,
# its ratio to the first build's and the least wall time of each (the run the
# machine's other work disturbed least), and checks that every build wrote
# the same raster and descriptor.
#
#   run_ab_bench.sh [--n N] [--reps R] [--core C] [--one-core] [--read-twice]
#                   [--command-line] [--work DIR] LABEL=BUILD_DIR LABEL=BUILD_DIR...
#
#   --n N        lattice side, N x N points (default 4000, about 450 MB)
#   --reps R     rounds (default 9)
#   --core C     the core for the one-core runs (default 5)
#   --one-core   the one-core runs only
#   --read-twice the command line with the numbers kept for none of the
#                tile, which is read twice, instead of the dialogue's run:
#                rastersmith -q --unit cm --read-once 0 -o OUT TILE
#   --command-line the command line as a person runs it, not quiet and with
#                nothing declared, instead of the dialogue's run:
#                rastersmith --unit cm -o OUT TILE
#   --work DIR   scratch directory for the tile and outputs
#                (default /tmp/rastersmith-ab-bench)
#   LABEL=DIR    a build tree holding rastersmith (the first also gen_tile,
#                which makes the tile when it is not there yet)
#
# Each run's outputs are removed and the file systems synced, untimed, before
# it, as run_bench.sh does by default.
set -euo pipefail

n=4000
reps=9
core=5
pins=(all one)
work=/tmp/rastersmith-ab-bench
labels=()
builds=()
twice=0

die() {
  echo "run_ab_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --core) [[ $# -ge 2 ]] || die "--core needs a value"; core=$2; shift 2 ;;
    --one-core) pins=(one); shift ;;
    --read-twice) twice=1; shift ;;
    --command-line) twice=2; shift ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *=*) labels+=("${1%%=*}"); builds+=("${1#*=}"); shift ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$n" =~ ^[1-9][0-9]*$ ]] || die "--n must be a positive integer"
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || die "--reps must be a positive integer"
[[ "$core" =~ ^[0-9]+$ ]] || die "--core must be a core number"
[[ ${#labels[@]} -ge 2 ]] || die "give at least two LABEL=BUILD_DIR"
command -v taskset > /dev/null 2>&1 || die "taskset is missing (Debian: util-linux)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian: apt-get install -y time)"

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"

programs=()
for ((i = 0; i < ${#builds[@]}; i++)); do
  builds[i]=$(cd "${builds[i]}" && pwd) || die "no build tree ${builds[i]}"
  p=$(bench_find_tool "${builds[i]}" rastersmith) || die "rastersmith not found in ${builds[i]}"
  programs+=("$p")
done
gen_tile=$(bench_find_tool "${builds[0]}" gen_tile) || die "gen_tile not found in ${builds[0]}"

folder=bench
name="tile_n${n}_row_s1"
mkdir -p "$work/images/$folder" "$work/out"
work=$(cd "$work" && pwd)
tile="$work/images/$folder/$name.xyz"
if [[ ! -s "$tile" ]]; then
  echo "generating $tile ..."
  "$gen_tile" --n "$n" --seed 1 "$tile.part"
  mv "$tile.part" "$tile"
fi
bench_warn_memory "$(stat -c %s "$tile")" "the tile is"
cat "$tile" > /dev/null

answers="$work/out/answers.txt"
out_name="dem_${name}"
printf '%s\n%s\n%s\n2\n1\n5\n0\n' "$folder" "$name" "$out_name" > "$answers"
raw="$work/images/$folder/${out_name}_lidar_m4.raw"
descr="$work/images/$folder/${out_name}_lidar_m4.txt"
if [[ $twice -ne 0 ]]; then
  raw="$work/out/ro0_lidar_m4.raw"
  descr="$work/out/ro0_lidar_m4.txt"
fi

# run_one PROGRAM PIN: one timed run (PIN: "all" or "one"); sets t_wall,
# t_user, t_sys.
run_one() {
  local program=$1 pin=$2 t0 t1 rc
  rm -f "$raw" "$descr" "${raw%.raw}.hdr"
  sync
  local cmd=("$program") input=$answers
  [[ $twice -eq 1 ]] && cmd+=(-q --unit cm --read-once 0 -o "$work/out/ro0" "$tile") && input=/dev/null
  [[ $twice -eq 2 ]] && cmd+=(--unit cm -o "$work/out/ro0" "$tile") && input=/dev/null
  [[ $pin == one ]] && cmd=(taskset -c "$core" "${cmd[@]}")
  cd "$work"
  t0=$(bench_now_ns)
  set +e
  /usr/bin/time -v -o "$work/out/run.time" "${cmd[@]}" < "$input" > "$work/out/run.log" 2>&1
  rc=$?
  set -e
  t1=$(bench_now_ns)
  cd - > /dev/null
  [[ $rc -eq 0 ]] || die "$program failed with status $rc; see $work/out/run.log"
  t_wall=$(bench_elapsed "$t0" "$t1")
  bench_read_time "$work/out/run.time"
}

declare -A walls=() cpus=()
# Every run's figures, a line each: round, cores, build, wall, user, system.
: > "$work/out/samples.txt"
for ((round = 1; round <= reps; round++)); do
  for pin in "${pins[@]}"; do
    # The builds take turns, their order turning round by round.
    for ((j = 0; j < ${#labels[@]}; j++)); do
      i=$(((j + round) % ${#labels[@]}))
      run_one "${programs[$i]}" "$pin"
      echo "$round $pin ${labels[$i]} $t_wall $t_user $t_sys" >> "$work/out/samples.txt"
      walls[$i,$pin]+=" $t_wall"
      cpus[$i,$pin]+=" $(awk -v u="$t_user" -v s="$t_sys" 'BEGIN {printf "%.2f", u + s}')"
      if [[ $round -eq 1 ]]; then
        cp "$raw" "$work/out/raster_$i.raw"
        cp "$descr" "$work/out/descr_$i.txt"
      elif ! cmp -s "$raw" "$work/out/raster_$i.raw" || ! cmp -s "$descr" "$work/out/descr_$i.txt"; then
        die "${labels[$i]} wrote another raster in round $round"
      fi
    done
  done
done
for ((i = 1; i < ${#labels[@]}; i++)); do
  cmp -s "$work/out/raster_0.raw" "$work/out/raster_$i.raw" || die "${labels[$i]} and ${labels[0]} wrote different rasters"
  cmp -s "$work/out/descr_0.txt" "$work/out/descr_$i.txt" || die "${labels[$i]} and ${labels[0]} wrote different descriptors"
done

[[ $twice -eq 1 ]] && echo "read twice: rastersmith -q --unit cm --read-once 0"
[[ $twice -eq 2 ]] && echo "command line: rastersmith --unit cm -o OUT TILE"
echo "tile $tile ($n x $n); median of $reps interleaved rounds; one core: taskset -c $core"
printf '%-14s %-5s %9s %9s %9s %9s %11s\n' build cores wall_s cpu_s wall/1st cpu/1st least_wall_s
for pin in "${pins[@]}"; do
  # shellcheck disable=SC2086 # the lists split into their values
  w0=$(bench_median ${walls[0,$pin]})
  # shellcheck disable=SC2086
  c0=$(bench_median ${cpus[0,$pin]})
  for ((i = 0; i < ${#labels[@]}; i++)); do
    # shellcheck disable=SC2086
    w=$(bench_median ${walls[$i,$pin]})
    # shellcheck disable=SC2086
    c=$(bench_median ${cpus[$i,$pin]})
    # shellcheck disable=SC2086
    least=$(printf '%s\n' ${walls[$i,$pin]} | sort -g | head -n 1)
    awk -v l="${labels[$i]}" -v p="$pin" -v w="$w" -v c="$c" -v w0="$w0" -v c0="$c0" -v m="$least" \
      'BEGIN {printf "%-14s %-5s %9.3f %9.2f %9.3f %9.3f %11.3f\n", l, p, w, c, w / w0, c / c0, m}'
  done
done
echo "every build wrote the same raster and descriptor; each run's figures: $work/out/samples.txt"
