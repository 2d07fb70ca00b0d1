#!/usr/bin/env bash
# CI: build everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and run the whole test suite (unit tests and end-to-end cases) on it. Any
# report stops the test that made it, and the job fails.
#
#   SANITIZE_BUILD  build folder   (default build-asan in the repository)
#   CXX             compiler       (default g++)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
. .ci/lib.sh

build=${SANITIZE_BUILD:-$src/build-asan}

need_cmd cmake cmake
need_cmd "${CXX:-g++}" g++
need_cmd python3 python3
need_libraries
need_file /usr/include/gtest/gtest.h libgtest-dev googletest
install_needed

echo "== configure and build with the sanitizers in $build"
CXX=${CXX:-g++} cmake -S "$src" -B "$build" -DRASTERSMITH_SANITIZE=ON -DRASTERSMITH_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

# A unit test asks for a matrix far beyond memory and expects nullptr, so
# the allocator must return null rather than report. Leaks are reported.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
echo "== sanitized tests passed"
