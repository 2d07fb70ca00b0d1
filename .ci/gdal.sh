#!/usr/bin/env bash
# CI: install GDAL's command line tools, which the end-to-end cases of
# tests/e2e/cases_gdal.py use to open the raster, then run those cases.
# Run it before ctest: with CI set, those cases fail when GDAL is missing.
#
#   .ci/gdal.sh [RASTERSMITH]      (default build/rastersmith, when built)
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if ! command -v gdalinfo >/dev/null || ! command -v gdal_translate >/dev/null; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends gdal-bin
fi
gdalinfo --version

if [ $# -ge 1 ]; then
  exe=$1
elif [ -x build/rastersmith ]; then
  exe=build/rastersmith
else
  echo "gdal.sh: GDAL installed; no build/rastersmith yet, so the cases run with ctest"
  exit 0
fi
if [ ! -x "$exe" ]; then
  echo "gdal.sh: no program at $exe" >&2
  exit 2
fi
echo "== GDAL cases"
CI=${CI:-true} python3 tests/e2e/run_e2e.py --exe "$exe" -k gdal_
