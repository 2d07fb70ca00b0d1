#!/usr/bin/env bash
# How far this machine lets the work of the first pass scale with its cores:
# the scanner of bench_scan (BM_KeepTileLF: 64 MB of tile text in memory,
# every number read and kept, as the first pass does) run alone on one core,
# then as one copy on each of N cores at once. The copies share nothing but
# the machine (its caches, its memory, and on a virtual machine its host), so
# the sum of their throughputs over that of the lone copy is the most that N
# threads of the program could gain over one, before any page fault, system
# call or wait of its own.
#
#   run_scaling_bench.sh [--cores N] [--core C] [--reps R] [--seconds S]
#                        [--build DIR]
#
#   --cores N    the copies run at once, on cores 0 to N - 1 (default: the
#                cores online)
#   --core C     the core of the lone copy (default 0)
#   --reps R     rounds; a round runs the lone copy, then the N copies, and
#                the medians of the rounds are reported (default 3)
#   --seconds S  the least time each copy measures for (default 2)
#   --build DIR  build tree holding bench/bench_scan (default ./build-bench,
#                else <repo>/build-bench, else /tmp/build-bench)
#
# Compare the ratio with run_bench.sh's "rastersmith 1 core / all cores",
# taken in the same minutes: the program's whole run (both passes, the
# grid's pages and the raster's writing included) against this ceiling.
set -euo pipefail

cores=$(getconf _NPROCESSORS_ONLN 2> /dev/null || echo 1)
core=0
reps=3
seconds=2
build=""

die() {
  echo "run_scaling_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --cores) [[ $# -ge 2 ]] || die "--cores needs a value"; cores=$2; shift 2 ;;
    --core) [[ $# -ge 2 ]] || die "--core needs a value"; core=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --seconds) [[ $# -ge 2 ]] || die "--seconds needs a value"; seconds=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$cores" =~ ^[1-9][0-9]*$ ]] || die "--cores must be a positive integer"
[[ "$core" =~ ^[0-9]+$ ]] || die "--core must be a core number"
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || die "--reps must be a positive integer"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || die "--seconds must be a positive whole number"
command -v taskset > /dev/null 2>&1 || die "taskset is missing (Debian: util-linux)"

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"
build=$(bench_build_dir "$build" "$repo_dir") || die "no build-bench directory found; pass --build DIR"
bench_scan=$(bench_find_tool "$build" bench_scan) ||
  die "bench_scan not found in $build (configure with -DRASTERSMITH_BENCH=ON and Google Benchmark)"

out=$(mktemp -d "${TMPDIR:-/tmp}/rastersmith-scaling.XXXXXX")
trap 'rm -rf "$out"' EXIT

# scan_on CORE FILE: one copy of the benchmark on CORE; its bytes a second
# (as Google Benchmark prints them, in MB/s) into FILE.
scan_on() {
  taskset -c "$1" "$bench_scan" --benchmark_filter='^BM_KeepTileLF/' --benchmark_min_time="$seconds" \
    --benchmark_format=json > "$2.json" 2> /dev/null || return 1
  awk -F': ' '/"bytes_per_second"/ {gsub(/,/, "", $2); printf "%.1f\n", $2 / 1048576}' "$2.json" > "$2"
  [[ -s "$2" ]]
}

alone=()
each=()
total=()
for ((round = 1; round <= reps; round++)); do
  scan_on "$core" "$out/alone" || die "bench_scan failed on core $core"
  alone+=("$(cat "$out/alone")")
  pids=()
  for ((c = 0; c < cores; c++)); do
    scan_on "$c" "$out/at$c.mibs" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || die "bench_scan failed in the run of $cores copies"; done
  # shellcheck disable=SC2046 # one value a copy
  each+=("$(bench_median $(cat "$out"/at*.mibs))")
  total+=("$(cat "$out"/at*.mibs | awk '{s += $1} END {printf "%.1f", s}')")
  rm -f "$out"/at*
done

a=$(bench_median "${alone[@]}")
e=$(bench_median "${each[@]}")
t=$(bench_median "${total[@]}")
echo "scanner of the first pass (bench_scan BM_KeepTileLF), 64 MB of tile text in memory; medians of $reps rounds"
printf '  %-34s %9.1f MiB/s\n' "alone on core $core" "$a"
printf '  %-34s %9.1f MiB/s each (median), %.1f in all\n' "$cores at once, one a core" "$e" "$t"
echo "  the machine's ceiling for 1 to $cores threads of this work: $(awk -v t="$t" -v a="$a" 'BEGIN {printf "%.2f", t / a}')x"
echo "  (each copy at $(awk -v e="$e" -v a="$a" 'BEGIN {printf "%.0f", 100 * e / a}')% of the lone copy's speed)"
