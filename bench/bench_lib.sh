# shellcheck shell=bash
# Helpers shared by the benchmark scripts (run_bench.sh, run_batch_bench.sh,
# run_stat_bench.sh); sourced, not run. The functions report trouble by their
# exit status, except bench_locate_tools, which calls the script's own die.

# bench_build_dir DIR REPO_DIR: DIR as an absolute path, or, when DIR is
# empty, the first of ./build-bench, REPO_DIR/build-bench and
# /tmp/build-bench that exists.
bench_build_dir() {
  local dir=$1 repo_dir=$2 d
  if [[ -z "$dir" ]]; then
    for d in ./build-bench "$repo_dir/build-bench" /tmp/build-bench; do
      if [[ -d "$d" ]]; then dir=$d; break; fi
    done
    [[ -n "$dir" ]] || return 1
  fi
  (cd "$dir" && pwd)
}

# bench_find_tool BUILD NAME: the path of the program NAME in the build tree
# BUILD. The tools sit at the top of the tree or one level down, depending
# on how the tree was configured.
bench_find_tool() {
  local build=$1 name=$2 d
  for d in "$build" "$build/bench" "$build/main" "$build/src"; do
    if [[ -x "$d/$name" && ! -d "$d/$name" ]]; then
      echo "$d/$name"
      return 0
    fi
  done
  return 1
}

# bench_locate_tools DIR REPO_DIR: sets build (the build tree, see
# bench_build_dir), rastersmith and gen_tile (the programs in it), and checks
# that /usr/bin/time is there; dies otherwise.
# shellcheck disable=SC2034 # the variables are the caller's
bench_locate_tools() {
  build=$(bench_build_dir "$1" "$2") || die "no build-bench directory found; pass --build DIR"
  rastersmith=$(bench_find_tool "$build" rastersmith) || die "rastersmith not found in $build"
  gen_tile=$(bench_find_tool "$build" gen_tile) || die "gen_tile not found in $build (configure with the bench directory)"
  [[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian: apt-get install -y time)"
}

# bench_warn_memory BYTES WHAT: a warning on standard error when BYTES is more
# than half of the available memory, so that the page cache may not hold it.
bench_warn_memory() {
  local bytes=$1 what=$2 avail_kb
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2> /dev/null || echo 0)
  if [[ -n "$avail_kb" && "$avail_kb" -gt 0 && $((bytes / 1024)) -gt $((avail_kb / 2)) ]]; then
    echo "warning: $what more than half of the available memory; timings may include disk reads" >&2
  fi
}

# bench_gmt_region N: the -R region of an N x N tile from gen_tile for GMT's
# pixel registration: the outer edges of the cells, half a spacing beyond
# the first and last points. The generator's lattice starts at 500000.00 E,
# 4100000.00 N with a 5 m spacing, whatever the seed.
bench_gmt_region() {
  awk -v n="$1" 'BEGIN {
    x0 = 500000; y0 = 4100000; s = 5
    printf "%.1f/%.1f/%.1f/%.1f", x0 - s / 2, x0 + s * (n - 1) + s / 2, y0 - s / 2, y0 + s * (n - 1) + s / 2
  }'
}

bench_now_ns() { date +%s%N; }

# bench_elapsed T0 T1: seconds between two bench_now_ns readings.
bench_elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", (b - a) / 1e9}'; }

# bench_read_time FILE: sets t_user, t_sys and t_rss_kb from the report of
# /usr/bin/time -v in FILE (0 where a figure is missing).
bench_read_time() {
  t_user=$(awk -F': ' '/User time \(seconds\)/ {print $2}' "$1")
  t_sys=$(awk -F': ' '/System time \(seconds\)/ {print $2}' "$1")
  t_rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$1")
  : "${t_user:=0}" "${t_sys:=0}" "${t_rss_kb:=0}"
}

# bench_median V...: the middle value, or the mean of the two middle ones.
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) printf "%.4f", v[(NR + 1) / 2]; else printf "%.4f", (v[NR / 2] + v[NR / 2 + 1]) / 2
  }'
}
