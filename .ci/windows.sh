#!/usr/bin/env bash
# CI for the Windows build: cross compile rastersmith.exe with MinGW-w64, run
# the end-to-end cases under Wine, and check that the Windows and Linux builds
# write the same bytes for the sample survey.
#
#   .ci/windows.sh [LINUX_EXE]
#
# LINUX_EXE is the Linux build to compare with (default build/rastersmith).
# BUILD_WIN names the cross build folder (default build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. .ci/lib.sh

linux_exe=${1:-build/rastersmith}
build_win=${BUILD_WIN:-build-win}

need_cmd cmake cmake
need_cmd python3 python3
need_libraries
need_file /usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev
need_cmd x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
need_cmd /usr/lib/wine/wine64 wine64
need_cmd /usr/bin/wine wine
install_needed

if [ ! -x "$linux_exe" ]; then
  echo "windows.sh: no Linux build at $linux_exe (build it first, or pass its path)" >&2
  exit 2
fi
linux_exe=$(cd "$(dirname "$linux_exe")" && pwd)/$(basename "$linux_exe")

echo "== cross build into $build_win"
cmake -S . -B "$build_win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DRASTERSMITH_TESTS=OFF -DRASTERSMITH_GDAL=OFF
cmake --build "$build_win" -j"$(nproc)"
win_exe=$(cd "$build_win" && pwd)/rastersmith.exe
if [ ! -f "$win_exe" ]; then
  echo "windows.sh: no $win_exe (was $build_win first configured without the toolchain file?)" >&2
  exit 1
fi

# A Wine of our own: a fresh prefix, no display, no Mono or Gecko installer.
work=$(mktemp -d /tmp/rastersmith-win.XXXXXX)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

echo "== wineboot (prefix $WINEPREFIX)"
if ! wine wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  echo "windows.sh: wineboot failed" >&2
  exit 1
fi

echo "== end-to-end cases under Wine"
status=0
python3 tests/e2e/run_e2e.py --exe "$win_exe" --wine | tee "$work/e2e.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "windows.sh: end-to-end cases failed under Wine" >&2
  exit 1
fi
# These must have run, not merely been absent: a whole conversion, a missing
# input file (which must not wait for a key without a console), bad records.
for name in two_by_three_grid_at_centimetres missing_input_file bad_point_files; do
  if ! grep -qx "ok     $name" "$work/e2e.log"; then
    echo "windows.sh: case $name did not run under Wine" >&2
    exit 1
  fi
done

echo "== the sample survey through both builds"
mkdir -p "$work/linux/images/sample" "$WINEPREFIX/drive_c/images/sample"
cp demo/images/sample/tile01.xyz "$work/linux/images/sample/"
cp demo/images/sample/tile01.xyz "$WINEPREFIX/drive_c/images/sample/"
fail=0
linux_rc=0
(cd "$work/linux" && "$linux_exe" <"$top/demo/answers.txt" >"$work/linux.out" 2>"$work/linux.err") || linux_rc=$?
win_rc=0
(cd "$WINEPREFIX/drive_c" && wine "$win_exe" <"$top/demo/answers.txt" >"$work/win.out" 2>"$work/win.err") || win_rc=$?
if [ "$linux_rc" -ne 0 ] || [ "$win_rc" -ne 0 ]; then
  echo "windows.sh: exit status $linux_rc on Linux, $win_rc on Windows" >&2
  fail=1
fi
for f in "$work/linux.err" "$work/win.err"; do
  if [ -s "$f" ]; then
    echo "windows.sh: standard error not empty: $f" >&2
    cat "$f" >&2
    fail=1
  fi
done
for ext in raw txt hdr; do
  name=dem01_lidar_m4.$ext
  if cmp "$work/linux/images/sample/$name" "$WINEPREFIX/drive_c/images/sample/$name"; then
    echo "same bytes: $name ($(wc -c <"$work/linux/images/sample/$name") bytes)"
  else
    fail=1
  fi
done
# The console shows the same text, with CR LF line ends on Windows.
python3 - "$work/linux.out" "$work/win.out" <<'EOF' || fail=1
import sys
linux = open(sys.argv[1], "rb").read()
win = open(sys.argv[2], "rb").read()
if linux.replace(b"\n", b"\r\n") != win:
    sys.exit("windows.sh: the Windows console text differs from the Linux one")
print("same console text (%d bytes on Windows)" % len(win))
EOF
if [ "$fail" -ne 0 ]; then
  echo "windows.sh: the Windows build differs from the Linux build" >&2
  exit 1
fi
echo "== Windows build: all checks passed"
