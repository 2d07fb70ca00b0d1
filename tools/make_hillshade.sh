#!/usr/bin/env bash
# Writes docs/hillshade.png: the sample survey (demo/images/sample/tile01.xyz)
# converted with the answers of demo/answers.txt (centimetres, 5 m pixels,
# full coverage) and shaded with gdaldem. Run from the repository's top folder:
#
#   tools/make_hillshade.sh [RASTERSMITH]
#
# RASTERSMITH is a built Linux rastersmith; without it the program is built
# in the temporary folder first. Needs cmake, a C++20 compiler and gdal-bin.
set -euo pipefail

top=$(pwd)
if [ ! -f "$top/demo/answers.txt" ] || [ ! -f "$top/demo/images/sample/tile01.xyz" ]; then
  echo "make_hillshade.sh: run it from the repository's top folder" >&2
  exit 2
fi
command -v gdaldem >/dev/null || { echo "make_hillshade.sh: gdaldem not found (apt-get install gdal-bin)" >&2; exit 2; }

work=$(mktemp -d /tmp/rastersmith-hillshade.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  cmake -S "$top" -B "$work/build" -DRASTERSMITH_TESTS=OFF >/dev/null
  cmake --build "$work/build" -j"$(nproc)" >/dev/null
  exe=$work/build/rastersmith
fi

# The current folder stands for drive c:, so the answer "sample" names
# images/sample below it.
mkdir -p "$work/c/images/sample"
cp "$top/demo/images/sample/tile01.xyz" "$work/c/images/sample/"
(cd "$work/c" && "$exe" <"$top/demo/answers.txt" >"$work/console.txt")
dem=$work/c/images/sample/dem01_lidar_m4.raw

# The cells hold centimetres and the cell size is in metres: -z 0.01 brings
# the heights back to metres so that slopes come out true.
gdaldem hillshade -q -compute_edges -z 0.01 -az 315 -alt 45 "$dem" "$work/hillshade.png" -of PNG -co ZLEVEL=9
mkdir -p "$top/docs"
cp "$work/hillshade.png" "$top/docs/hillshade.png"
echo "wrote docs/hillshade.png ($(wc -c <"$top/docs/hillshade.png") bytes)"
