#!/usr/bin/env bash
# End-to-end timing of rastersmith on a synthetic lidar tile, next to
# `cat` (the cost of reading the bytes twice) and, when they are installed,
# GDAL (gdal_translate, XYZ driver) and GMT (gmt xyz2grd).
#
#   run_bench.sh [--n N] [--shuffle] [--seed S] [--reps R] [--core C]
#                [--build DIR] [--work DIR] [--replace]
#
#   --n N        lattice side, N x N points (default 4000, about 450 MB)
#   --shuffle    records in shuffled order instead of north-to-south rows
#   --seed S     generator seed (default 1)
#   --reps R     rounds; a round runs every tool once, and the median of
#                the rounds is reported (default 3)
#   --core C     the core for the one-core runs (default 0)
#   --build DIR  build tree holding rastersmith and bench/gen_tile
#                (default ./build-bench, else <repo>/build-bench, else
#                /tmp/build-bench)
#   --work DIR   scratch directory for tiles and outputs
#                (default /tmp/rastersmith-bench)
#   --replace    each run writes over the files of the run before, so that
#                it also pays for the file system letting the earlier
#                result go (on ext4 with online discard, some 50 ms for a
#                64 MB raster); by default each tool's outputs are removed
#                and the file systems synced, untimed, before each of its
#                runs, as for a first conversion on a quiet disk
#
# Wall time is taken with nanosecond clock reads around each run; user and
# system time and the peak resident set come from /usr/bin/time -v. Times are
# the medians of the rounds; the resident set is the largest of them.
set -euo pipefail

n=4000
shuffle=0
seed=1
reps=3
core=0
build=""
work=/tmp/rastersmith-bench
replace=0

die() {
  echo "run_bench.sh: $*" >&2
  exit 1
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --n) [[ $# -ge 2 ]] || die "--n needs a value"; n=$2; shift 2 ;;
    --shuffle) shuffle=1; shift ;;
    --seed) [[ $# -ge 2 ]] || die "--seed needs a value"; seed=$2; shift 2 ;;
    --reps) [[ $# -ge 2 ]] || die "--reps needs a value"; reps=$2; shift 2 ;;
    --core) [[ $# -ge 2 ]] || die "--core needs a value"; core=$2; shift 2 ;;
    --build) [[ $# -ge 2 ]] || die "--build needs a value"; build=$2; shift 2 ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a value"; work=$2; shift 2 ;;
    --replace) replace=1; shift ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
  esac
done
[[ "$n" =~ ^[1-9][0-9]*$ ]] || die "--n must be a positive integer"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed must be a non-negative integer"
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || die "--reps must be a positive integer"
[[ "$core" =~ ^[0-9]+$ ]] || die "--core must be a core number"

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$script_dir")
# shellcheck source-path=SCRIPTDIR source=bench_lib.sh
source "$script_dir/bench_lib.sh"

bench_locate_tools "$build" "$repo_dir"

order=row
[[ $shuffle -eq 1 ]] && order=shuffled
folder=bench
name="tile_n${n}_${order}_s${seed}"
mkdir -p "$work/images/$folder" "$work/out"
work=$(cd "$work" && pwd)
tile="$work/images/$folder/$name.xyz"

# ---- the tile, made once per size, order and seed --------------------------
if [[ ! -s "$tile" ]]; then
  echo "generating $tile ..."
  gen_args=(--n "$n" --seed "$seed")
  [[ $shuffle -eq 1 ]] && gen_args+=(--shuffle)
  "$gen_tile" "${gen_args[@]}" "$tile.part"
  mv "$tile.part" "$tile"
fi
tile_bytes=$(stat -c %s "$tile")
records=$((n * n))

bench_warn_memory "$tile_bytes" "the tile is"

# Warm the page cache so that every run reads from memory.
cat "$tile" > /dev/null
cat "$tile" > /dev/null

# ---- measurement helpers ---------------------------------------------------
# run_timed LABEL LOG CMD...: runs CMD (stdin passed through) under
# /usr/bin/time -v and sets t_wall, t_user, t_sys, t_rss_kb, t_rc.
run_timed() {
  local label=$1 log=$2
  shift 2
  local tfile="$work/out/$label.time"
  local t0 t1
  t0=$(bench_now_ns)
  set +e
  /usr/bin/time -v -o "$tfile" "$@" > "$log" 2>&1
  t_rc=$?
  set -e
  t1=$(bench_now_ns)
  t_wall=$(bench_elapsed "$t0" "$t1")
  bench_read_time "$tfile"
}

# ---- the tools ---------------------------------------------------------------
# Every round runs each tool once, in this order, so that a slow spell of the
# machine touches all of them alike; a tool that fails runs no more.
tools=(cat rastersmith rastersmith_ro0)
declare -A row_label=([cat]=cat_x2 [rastersmith]=rastersmith [rastersmith_ro0]=rastersmith_ro0
                      [rastersmith_1core]=rastersmith_1core [gdal]=gdal_translate [gmt]=gmt_xyz2grd)
notes=()

answers="$work/out/answers.txt"
out_name="dem_${name}"
printf '%s\n%s\n%s\n2\n1\n5\n0\n' "$folder" "$name" "$out_name" > "$answers"
raw="$work/images/$folder/${out_name}_lidar_m4.raw"
descr="$work/images/$folder/${out_name}_lidar_m4.txt"

online_cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "?")
have_taskset=0
if command -v taskset > /dev/null 2>&1; then
  have_taskset=1
  pinned_cores=$(taskset -c "$core" nproc 2>/dev/null || echo "?")
  tools+=(rastersmith_1core)
fi

if [[ $shuffle -eq 1 ]]; then
  notes+=("gdal: skipped (the XYZ driver needs the records in row order)")
elif ! command -v gdal_translate > /dev/null 2>&1; then
  notes+=("gdal: skipped (gdal_translate is not on PATH; Debian: gdal-bin)")
else
  rm -f "$work/out/gdal.bil" "$work/out/gdal.hdr"
  tools+=(gdal)
fi

if ! command -v gmt > /dev/null 2>&1; then
  notes+=("gmt: skipped (gmt is not on PATH; Debian: gmt)")
else
  region=$(bench_gmt_region "$n")
  rm -f "$work/out/gmt.nc"
  tools+=(gmt)
fi

# clear_outputs TOOL: removes what TOOL wrote in its run before (unless
# --replace), so that the run to come times the conversion and not the
# file system's removal of the earlier result.
clear_outputs() {
  [[ $replace -eq 0 ]] || return 0
  case $1 in
    rastersmith|rastersmith_1core) rm -f "$raw" "$descr" "${raw%.raw}.hdr" ;;
    rastersmith_ro0) rm -f "$work/out/ro0_lidar_m4".* ;;
    gdal) rm -f "$work/out/gdal".* ;;
    gmt) rm -f "$work/out/gmt.nc" ;;
  esac
  sync
}

# run_tool TOOL: one timed run of TOOL, in the folder it works in (rastersmith
# finds images/ in the current folder; GMT keeps its history and temporary
# files there).
run_tool() {
  local log="$work/out/$1.log"
  clear_outputs "$1"
  case $1 in
    cat)
      run_timed cat "$log" sh -c 'cat "$1" "$1" > /dev/null' sh "$tile" < /dev/null ;;
    rastersmith)
      cd "$work"
      run_timed rastersmith "$log" "$rastersmith" < "$answers" ;;
    rastersmith_ro0)
      # The command line, the same conversion with no numbers kept: the file read twice.
      run_timed rastersmith_ro0 "$log" "$rastersmith" -q --unit cm --read-once 0 -o "$work/out/ro0" "$tile" < /dev/null ;;
    rastersmith_1core)
      cd "$work"
      run_timed rastersmith_1core "$log" taskset -c "$core" "$rastersmith" < "$answers" ;;
    gdal)
      run_timed gdal "$log" gdal_translate -q -of EHdr "$tile" "$work/out/gdal.bil" < /dev/null ;;
    gmt)
      cd "$work/out"
      run_timed gmt "$log" gmt xyz2grd "$tile" -G"$work/out/gmt.nc" -R"$region" -I5 -r -As < /dev/null ;;
  esac
  cd "$start_dir"
}

# ---- the rounds ---------------------------------------------------------------
start_dir=$(pwd)
declare -A walls=() users=() syss=() rss_max=() failed_rc=()
for ((round = 1; round <= reps; round++)); do
  for tool in "${tools[@]}"; do
    [[ -z "${failed_rc[$tool]:-}" ]] || continue
    run_tool "$tool"
    if [[ $t_rc -ne 0 ]]; then
      failed_rc[$tool]=$t_rc
      case $tool in
        cat) die "cat failed" ;;
        rastersmith*) die "rastersmith ($tool) failed with status $t_rc; see $work/out/$tool.log" ;;
      esac
      continue
    fi
    if [[ $tool == rastersmith* && ! ( -s "$descr" && -s "$raw" ) ]]; then
      die "rastersmith ($tool) wrote no raster; see $work/out/$tool.log"
    fi
    walls[$tool]+=" $t_wall"
    users[$tool]+=" $t_user"
    syss[$tool]+=" $t_sys"
    if [[ $t_rss_kb -gt ${rss_max[$tool]:-0} ]]; then rss_max[$tool]=$t_rss_kb; fi
  done
done

rows=() # table lines: label wall user sys rss_kb
declare -A wall_of=()
for tool in "${tools[@]}"; do
  product=""
  case $tool in
    gdal) product="$work/out/gdal.bil" ;;
    gmt) product="$work/out/gmt.nc" ;;
    rastersmith_ro0) product="$work/out/ro0_lidar_m4.raw" ;;
  esac
  if [[ -n "${failed_rc[$tool]:-}" || ( -n "$product" && ! -s "$product" ) ]]; then
    notes+=("$tool: failed with status ${failed_rc[$tool]:-0}; see $work/out/$tool.log")
    continue
  fi
  # shellcheck disable=SC2086 # the lists split into their values
  wall_of[$tool]=$(bench_median ${walls[$tool]})
  # shellcheck disable=SC2086
  rows+=("${row_label[$tool]} ${wall_of[$tool]} $(bench_median ${users[$tool]}) $(bench_median ${syss[$tool]}) ${rss_max[$tool]}")
done

# The descriptor starts with the number of lines and of columns.
grid_rows=$(sed -n 1p "$descr" | tr -d '\r ')
grid_cols=$(sed -n 2p "$descr" | tr -d '\r ')
grid_bytes=$((4 * grid_rows * grid_cols))
raw_bytes=$(stat -c %s "$raw")
[[ $raw_bytes -eq $grid_bytes ]] || echo "warning: raster is $raw_bytes bytes, expected 4 x $grid_rows x $grid_cols" >&2

# ---- report -----------------------------------------------------------------
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "n/a"}'; }

echo
echo "tile       $tile"
echo "           $n x $n = $records records, $(mb "$tile_bytes") MB, order $order, seed $seed"
echo "grid       $grid_rows lines x $grid_cols columns, 4 bytes a cell = $(mb "$grid_bytes") MB"
echo "machine    $online_cores cores online; median of $reps interleaved runs each, largest rss"
if [[ $replace -eq 1 ]]; then
  echo "outputs    each run wrote over the files of the run before (--replace)"
else
  echo "outputs    each run wrote new files (the run before's removed and synced, untimed)"
fi
echo
printf '%-18s %9s %9s %9s %10s %12s %10s %10s %14s\n' \
  tool wall_s user_s sys_s rss_MB records/s MB/s MB/s_x2 rss-grid_MB
for row in "${rows[@]}"; do
  read -r label wall user sys rss_kb <<< "$row"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss_kb" \
    -v rec="$records" -v b="$tile_bytes" -v g="$grid_bytes" 'BEGIN {
      rss = r * 1024 / 1e6
      if (l == "cat_x2") {
        # cat reads the tile twice: its plain MB/s is already two passes.
        printf "%-18s %9.3f %9.2f %9.2f %10.1f %12s %10s %10.0f %14s\n", l, w, u, s, rss, "-", "-", 2 * b / 1e6 / w, "-"
      } else {
        printf "%-18s %9.3f %9.2f %9.2f %10.1f %12.3g %10.0f %10.0f %14.1f\n", l, w, u, s, rss, rec / w, b / 1e6 / w, 2 * b / 1e6 / w, rss - g / 1e6
      }
    }'
done
echo
if [[ -f "$work/out/ro0_lidar_m4.raw" ]] && ! cmp -s "$work/out/ro0_lidar_m4.raw" "$raw"; then
  echo "warning: the raster read twice (--read-once 0) differs from the dialogue's" >&2
fi
echo "rastersmith reads the numbers once, kept in memory (the default budget); rastersmith_ro0 reads the file"
echo "twice (--read-once 0, the command line). MB/s = tile bytes / wall; MB/s_x2 = 2 x tile bytes / wall."
echo "rss-grid_MB = peak resident set minus the $(mb "$grid_bytes") MB grid (for every tool, for comparison)."
echo
echo "ratios (wall time):"
echo "  rastersmith / cat_x2           $(ratio "${wall_of[rastersmith]}" "${wall_of[cat]}")"
[[ -n "${wall_of[rastersmith_ro0]:-}" ]] && echo "  rastersmith_ro0 / cat_x2       $(ratio "${wall_of[rastersmith_ro0]}" "${wall_of[cat]}")"
[[ -n "${wall_of[gdal]:-}" ]] && echo "  gdal / rastersmith             $(ratio "${wall_of[gdal]}" "${wall_of[rastersmith]}")"
[[ -n "${wall_of[gmt]:-}" ]] && echo "  gmt / rastersmith              $(ratio "${wall_of[gmt]}" "${wall_of[rastersmith]}")"
if [[ $have_taskset -eq 1 ]]; then
  r1=${wall_of[rastersmith_1core]}
  echo "  rastersmith 1 core / all cores $(ratio "$r1" "${wall_of[rastersmith]}")"
  echo "  rastersmith 1 core / cat_x2    $(ratio "$r1" "${wall_of[cat]}")"
  [[ -n "${wall_of[gdal]:-}" ]] && echo "  gdal / rastersmith 1 core      $(ratio "${wall_of[gdal]}" "$r1")"
  [[ -n "${wall_of[gmt]:-}" ]] && echo "  gmt / rastersmith 1 core       $(ratio "${wall_of[gmt]}" "$r1")"
  echo
  echo "one-core runs: taskset -c $core leaves the process $pinned_cores core(s)."
else
  echo
  echo "one-core runs: skipped (taskset is not on PATH; Debian: util-linux)"
fi
for note in "${notes[@]}"; do echo "$note"; done
