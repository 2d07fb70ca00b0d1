"""Reads a raster back through GDAL's Python bindings and prints what the
GIS cases check, as JSON. Run with the Python that has osgeo (the system's
/usr/bin/python3), not the one running the suite:

  gdal_read.py RASTER [SRS]     SRS: compare the raster's CRS with it

GDAL's own statistics are recomputed from the cells with PAM off, so that
nothing is written beside the raster."""

import json
import sys

from osgeo import gdal, osr

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")


def main():
    path = sys.argv[1]
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    out = {
        "driver": ds.GetDriver().ShortName,
        "size": [ds.RasterXSize, ds.RasterYSize],
        "bands": ds.RasterCount,
        "type": gdal.GetDataTypeName(band.DataType),
        "geotransform": list(ds.GetGeoTransform()),
        "nodata": band.GetNoDataValue(),
        "scale": band.GetScale(),
        "offset": band.GetOffset(),
        "metadata": band.GetMetadata(),
        "overviews": [[band.GetOverview(k).XSize, band.GetOverview(k).YSize] for k in range(band.GetOverviewCount())],
        "cells": band.ReadAsArray().tolist(),
        "files": sorted(ds.GetFileList() or []),
        "image_structure": ds.GetMetadata("IMAGE_STRUCTURE"),
        "dataset_metadata": ds.GetMetadata(),
        "unit": band.GetUnitType(),
        "overview_cells": [band.GetOverview(k).ReadAsArray().tolist() for k in range(band.GetOverviewCount())],
    }
    wkt = ds.GetProjection()
    out["has_srs"] = bool(wkt)
    if len(sys.argv) > 2:
        want = osr.SpatialReference()
        want.SetFromUserInput(sys.argv[2])
        got = osr.SpatialReference(wkt=wkt) if wkt else None
        out["same_srs"] = bool(got is not None and got.IsSame(want))
    if out["type"] != "Byte":
        # Exact, from the cells, whatever the file says.
        mem = gdal.Translate("", ds, format="MEM")
        s = mem.GetRasterBand(1).ComputeStatistics(False)
        out["computed_statistics"] = s
    if ds.GetDriver().ShortName == "GTiff":
        from osgeo_utils.samples import validate_cloud_optimized_geotiff as v
        try:
            warnings, errors, _ = v.validate(path, full_check=True)
        except v.ValidateCloudOptimizedGeoTIFFException as e:
            warnings, errors = [], [str(e)]
        out["cog_errors"] = errors
        out["cog_warnings"] = warnings
    print(json.dumps(out))


main()
