#!/usr/bin/env bash
# CI: build the fuzz targets with clang and run each for a while on a copy of
# its seed corpus. Any crash, hang, leak or sanitizer report fails the job;
# the input that caused it is kept under $FUZZ_OUT/artifacts.
#
#   FUZZ_BUILD    build folder                  (default build-fuzz in the repository)
#   FUZZ_OUT      corpora, logs and artifacts    (default out in the build folder)
#   FUZZ_SECONDS  time given to each target      (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
. .ci/lib.sh

build=${FUZZ_BUILD:-$src/build-fuzz}
out=${FUZZ_OUT:-$build/out}
seconds=${FUZZ_SECONDS:-60}

need_cmd cmake cmake
need_cmd clang++ clang
need_libraries
need_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" libclang-rt-14-dev
install_needed

echo "== configure and build the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DRASTERSMITH_FUZZ=ON -DRASTERSMITH_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target fuzz_points fuzz_segment_edge fuzz_answers fuzz_las

rm -rf "$out"
mkdir -p "$out/artifacts" "$out/tmp"
# The targets make their folders standing for drive c: here; one that
# aborts leaves its folder behind, and this one goes at the end.
export TMPDIR="$out/tmp"
trap 'rm -rf "$out/tmp"' EXIT

# target, seed corpus, dictionary
targets=(
  "fuzz_points points points.dict"
  "fuzz_segment_edge points points.dict"
  "fuzz_answers answers answers.dict"
  "fuzz_las las las.dict"
)
failed=()
for entry in "${targets[@]}"; do
  read -r target corpus dict <<<"$entry"
  work="$out/corpus-$target"
  cp -r "$src/tests/fuzz/corpus/$corpus" "$work"  # the fuzzer adds to it; the repository stays as it is
  log="$out/$target.log"
  echo "== $target: ${seconds} s on a copy of tests/fuzz/corpus/$corpus"
  rc=0
  (cd "$out/artifacts" &&
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -dict="$src/tests/fuzz/$dict" -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
      "$work") >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "   executions: ${runs:-unknown} (${speed:-?} per second), exit status $rc"
  if [ "$rc" -ne 0 ]; then
    failed+=("$target")
    echo "   FAILED; the end of $log:"
    tail -n 60 "$log" | sed 's/^/   | /'
  fi
done

ls "$out/artifacts"/* >/dev/null 2>&1 && echo "== artifacts:" && ls -l "$out/artifacts"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "== fuzzing passed"
