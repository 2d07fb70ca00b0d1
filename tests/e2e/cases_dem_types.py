"""The GeoTIFF's and the COG's compression and layout, read back by GDAL:
every --compress method with the cells of the model, its predictor, the COG
layout, the overviews of counts, AREA_OR_POINT and the unit type from the
CRS; and the refusals of --compress and --lerc-max-error. Then --type
float32: every cell the float nearest to its exact value, for each
statistic, unit and method, and gdaldem's slope of it that of metres."""

import os
import subprocess
from fractions import Fraction

import model
from cases_geotiff import SYSTEM_PYTHON, UNITS, WIDE, _expected, _files, _gdal_in_build, _read, _skip
from harness import SMALL, case, check, check_eq, points_text, write_points

# --compress, what GDAL then says of the file: its compression and predictor.
METHODS = [
    ("deflate", "DEFLATE", "2"),
    ("zstd", "ZSTD", "2"),
    ("lzw", "LZW", "2"),
    ("lerc", "LERC", None),
    ("none", None, None),
]


def _convert(r, records, args):
    root = r.scratch()
    write_points(root, "t", points_text(records))
    res = r.run_cli(root, ["-q"] + args + ["-o", "dem", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "%r: status and messages" % args)
    return root, os.path.join(root, "dem_lidar_m4.tif")


@case
def every_compression_round_trip(r):
    """Each method, in a GTiff and a COG, holds the model's cells, says its
    compression and predictor, and the COG passes GDAL's validation."""
    if _skip(r, "every_compression_round_trip"):
        return
    unit = 2
    declared = model.scale(-99.0, model.COEF[unit])
    m, grid = _expected(WIDE, unit, declared)
    for fmt in ("GTiff", "COG"):
        for method, compression, predictor in METHODS:
            what = "%s --compress %s" % (fmt, method)
            _, tif = _convert(r, WIDE, ["--unit", UNITS[unit], "--nodata", "-99", "--format", fmt,
                                        "--compress", method, "--srs", "EPSG:25830"])
            info = _read(tif, "EPSG:25830")
            check_eq(info["type"], "Int32", what + ": type")
            check_eq(info["cells"], grid, what + ": every cell")
            check_eq(info["nodata"], float(declared), what + ": nodata")
            st = info["image_structure"]
            check_eq((st.get("COMPRESSION"), st.get("PREDICTOR")), (compression, predictor),
                     what + ": compression and predictor")
            check_eq(info["dataset_metadata"].get("AREA_OR_POINT"), "Area", what + ": AREA_OR_POINT")
            check_eq(info["unit"], "m", what + ": unit type")
            if fmt == "COG":
                check_eq(info["cog_errors"], [], what + ": COG validation")
                check_eq(st.get("LAYOUT"), "COG", what + ": layout")
                check_eq(info["overviews"], [[(m.cols + 1) // 2, (m.lines + 1) // 2]], what + ": overviews")


@case
def lerc_max_error_bounds_every_cell(r):
    """--lerc-max-error E: every cell within E of the model's, in the cells'
    unit; with 0 (the default) every cell is the model's."""
    if _skip(r, "lerc_max_error_bounds_every_cell"):
        return
    unit = 3
    m, grid = _expected(WIDE, unit, 0)
    for error in (0, 7, 250):
        what = "--lerc-max-error %d" % error
        _, tif = _convert(r, WIDE, ["--unit", UNITS[unit], "--format", "COG", "--compress", "lerc",
                                    "--lerc-max-error", str(error)])
        info = _read(tif)
        worst = max(abs(a - b) for ra, rb in zip(info["cells"], grid) for a, b in zip(ra, rb))
        check(worst <= error, what + ": largest error %d" % worst)
        check_eq(info["cog_errors"], [], what + ": COG validation")
        if error == 250:
            check(worst > 0, what + ": the error allowed is taken (largest %d)" % worst)


# 530 x 4 cells, one record a cell but four at the even line and column of
# each 2 x 2 block: a block's mean (1.75, rounded 2) is no count a cell has.
_X0, _Y0 = 431250.5, 4583990.25
COUNTED = [(_X0 + 5 * j, _Y0 - 5 * i, 600.0 + k)
           for i in range(4) for j in range(530) for k in range(4 if i % 2 == 0 and j % 2 == 0 else 1)]


@case
def count_overviews_hold_counts_of_cells(r):
    """The overview of a count COG holds, for each block, the count of one
    of its cells (NEAREST); an altitude COG's overview is the block's mean."""
    if _skip(r, "count_overviews_hold_counts_of_cells"):
        return
    _, tif = _convert(r, COUNTED, ["--stat", "count", "--format", "COG"])
    info = _read(tif)
    counts = [[4 if i % 2 == 0 and j % 2 == 0 else 1 for j in range(530)] for i in range(4)]
    check_eq(info["cells"], counts, "count: every cell")
    check_eq(info["unit"], "", "count: no unit")
    ovr = info["overview_cells"][0]
    for i, row in enumerate(ovr):
        for j, v in enumerate(row):
            block = {counts[a][b] for a in (2 * i, 2 * i + 1) for b in (2 * j, 2 * j + 1)}
            check(v in block, "count overview (%d, %d): %r not among its cells %r" % (i, j, v, sorted(block)))
    _, tif = _convert(r, COUNTED, ["--stat", "max", "--format", "COG"])
    info = _read(tif)
    for i, row in enumerate(info["overview_cells"][0]):
        for j, v in enumerate(row):
            block = [info["cells"][a][b] for a in (2 * i, 2 * i + 1) for b in (2 * j, 2 * j + 1)]
            check(abs(v - sum(block) / 4.0) <= 0.5, "max overview (%d, %d): %r, not the mean of %r" % (i, j, v, block))


@case
def unit_type_from_the_vertical_crs(r):
    """The band's unit is the vertical unit of a compound CRS, the metre
    otherwise."""
    if _skip(r, "unit_type_from_the_vertical_crs"):
        return
    for srs, unit in [("EPSG:25830", "m"), ("EPSG:25830+5782", "m"), ("EPSG:2225+6360", "US survey foot"),
                      (None, "m")]:
        _, tif = _convert(r, WIDE[:40], ["--format", "GTiff"] + (["--srs", srs] if srs else []))
        check_eq(_read(tif)["unit"], unit, "unit type with --srs %s" % srs)


@case
def compress_options_refused(r):
    """--compress without a GeoTIFF, --lerc-max-error without LERC or below
    0, and an unknown method: status 2, a message naming the option, no
    file written."""
    if r.wine or not _gdal_in_build(r):
        print("SKIPPED: built without GDAL (compress_options_refused)")
        return
    root = r.scratch()
    write_points(root, "t", points_text(WIDE[:20]))
    for args, said in [
        (["--compress", "zstd"], "--compress: needs --format GTiff or COG"),
        (["--format", "raw", "--compress", "lzw"], "--compress: needs --format GTiff or COG"),
        (["--format", "COG", "--lerc-max-error", "1"], "--lerc-max-error: needs --compress lerc"),
        (["--format", "COG", "--compress", "zstd", "--lerc-max-error", "1"], "--lerc-max-error: needs --compress lerc"),
        (["--format", "COG", "--compress", "lerc", "--lerc-max-error", "-1"], "--lerc-max-error: -1 is below 0"),
        (["--format", "COG", "--compress", "jpeg"], "--compress"),
    ]:
        res = r.run_cli(root, args + ["t.xyz"])
        check_eq(res.rc, 2, "status of %r" % args)
        check(said in res.stderr, "message of %r: %r" % (args, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after %r" % args)


# --type float32 ---------------------------------------------------------

def _f32(x):
    return model.struct.unpack("<f", model.struct.pack("<f", x))[0]


def _f32_bits(f):
    return model.struct.unpack("<i", model.struct.pack("<f", f))[0]


def _nearest_f32(q):
    """The float32 nearest to the Fraction q, ties to the even one."""
    c = _f32(float(q))
    best = None
    for b in (_f32_bits(c) - 1, _f32_bits(c), _f32_bits(c) + 1):
        v = model.struct.unpack("<f", model.struct.pack("<i", b))[0]
        e = abs(Fraction(v) - q)
        if best is None or e < best[0] or (e == best[0] and b % 2 == 0):
            best = (e, v)
    return best[1]


# 530 x 3 cells of 1 to 3 records each, to the millimetre, at UTM
# magnitudes; a hole of 10 cells. Line i, column j: x0 + 5 j, y0 - 5 i.
_GROUPS = {}
for _i in range(3):
    for _j in range(530):
        if _i == 1 and 200 <= _j < 210:
            continue
        _n = 1 + (_i + _j) % 3
        _GROUPS[(_i, _j)] = [round(612.347 + 0.731 * _i - 0.013 * _j + 0.007 * k * ((_j % 5) - 2), 3)
                             for k in range(_n)]
FLOATED = [(_X0 + 5 * j, _Y0 - 5 * i, z) for (i, j), zs in sorted(_GROUPS.items()) for z in zs]


def _float_grid(stat, coef, nodata):
    """Each cell's exact value (from the altitudes' decimals) in the unit,
    to the nearest float32; empty cells `nodata` metres."""
    def value(zs):
        qs = [Fraction(repr(z)) for z in zs]
        q = {"last": qs[-1], "first": qs[0], "min": min(qs), "max": max(qs), "mean": sum(qs) / len(qs)}[stat]
        return _nearest_f32(q * coef)
    return [[value(_GROUPS[(i, j)]) if (i, j) in _GROUPS else _nearest_f32(Fraction(repr(nodata)) * coef)
             for j in range(530)] for i in range(3)]


@case
def float32_cells_are_the_nearest_floats(r):
    """--type float32: the raw raster, its EHdr header and the COG hold, for
    each statistic and unit, the float nearest to the cell's exact value in
    the unit (not to a whole value); the descriptor is the Int32 run's."""
    if _skip(r, "float32_cells_are_the_nearest_floats"):
        return
    for stat, unit in [("last", 0), ("mean", 0), ("min", 2), ("max", 1), ("mean", 3)]:
        what = "float32 --stat %s --unit %s" % (stat, UNITS[unit])
        coef = model.COEF.get(unit, 1)
        want = _float_grid(stat, coef, -9999.0)
        args = ["--unit", UNITS[unit], "--stat", stat, "--nodata", "-9999", "--srs", "EPSG:25830"]
        root, tif = _convert(r, FLOATED, args + ["--type", "float32", "--format", "raw,COG"])
        info = _read(tif, "EPSG:25830")
        check_eq(info["type"], "Float32", what + ": type")
        check_eq(info["cells"], want, what + ": every cell of the COG")
        check_eq(info["nodata"], _nearest_f32(Fraction(-9999) * coef), what + ": nodata")
        check_eq(info["image_structure"].get("PREDICTOR"), "3", what + ": predictor")
        check_eq(info["cog_errors"], [], what + ": COG validation")
        check_eq((info["scale"], info["offset"]), (1.0 / coef, 0.0) if coef != 1 else (None, None),
                 what + ": scale to metres")
        with open(os.path.join(root, "dem_lidar_m4.raw"), "rb") as f:
            check_eq(f.read(), b"".join(model.struct.pack("<530f", *row) for row in want), what + ": raw raster")
        with open(os.path.join(root, "dem_lidar_m4.hdr"), "rb") as f:
            hdr = f.read().decode()
        check("PIXELTYPE FLOAT\n" in hdr and "NODATA %d\n" % (-9999 * coef) in hdr, what + ": header " + hdr)
        raw = _read(os.path.join(root, "dem_lidar_m4.raw"))
        check_eq((raw["type"], raw["cells"]), ("Float32", want), what + ": the raw through GDAL")
        with open(os.path.join(root, "dem_lidar_m4.txt"), "rb") as f:
            txt = f.read()
        int_root, _ = _convert(r, FLOATED, args + ["--format", "raw"])
        with open(os.path.join(int_root, "dem_lidar_m4.txt"), "rb") as f:
            check_eq(txt, f.read(), what + ": the descriptor is the Int32 run's")


@case
def float32_every_compression(r):
    """Float32 in a COG by each method: the cells, predictor 3 where one is
    taken, and the COG layout."""
    if _skip(r, "float32_every_compression"):
        return
    want = _float_grid("mean", 1, -9999.0)
    for method, compression, predictor in METHODS:
        what = "float32 --compress %s" % method
        _, tif = _convert(r, FLOATED, ["--type", "float32", "--stat", "mean", "--nodata", "-9999", "--format", "COG",
                                       "--compress", method])
        info = _read(tif)
        check_eq(info["cells"], want, what + ": every cell")
        st = info["image_structure"]
        check_eq((st.get("COMPRESSION"), st.get("PREDICTOR")), (compression, "3" if predictor else None),
                 what + ": compression and predictor")
        check_eq(info["cog_errors"], [], what + ": COG validation")


_SLOPE = r'''
import sys
from osgeo import gdal
import numpy as np
gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
cog, metres, values, folder = sys.argv[1:5]
src = gdal.Open(cog)
ref = gdal.GetDriverByName("GTiff").Create(metres, src.RasterXSize, src.RasterYSize, 1, gdal.GDT_Float64)
ref.SetGeoTransform(src.GetGeoTransform())
ref.GetRasterBand(1).WriteArray(np.loadtxt(values).reshape(src.RasterYSize, src.RasterXSize))
ref = None
a = gdal.DEMProcessing(folder + "/a.tif", cog, "slope", computeEdges=True).ReadAsArray()
b = gdal.DEMProcessing(folder + "/b.tif", metres, "slope", computeEdges=True).ReadAsArray()
print(float(np.abs(a - b).max()), float(b.mean()), float(a.mean()))
'''


@case
def float32_slope_is_the_slope_in_metres(r):
    """gdaldem slope on the Float32 COG in metres is the slope of the
    exact altitudes in metres."""
    if _skip(r, "float32_slope_is_the_slope_in_metres"):
        return
    # One record a cell over a steep, rolling surface, no hole.
    records = [(_X0 + 5 * j, _Y0 - 5 * i, round(500 + 1.7 * j + 0.9 * i + 3 * ((i * j) % 4) * 0.111, 3))
               for i in range(40) for j in range(40)]
    root, tif = _convert(r, records, ["--type", "float32", "--format", "COG"])
    values = os.path.join(root, "values.txt")
    with open(values, "w") as f:
        f.write("\n".join(repr(z) for _, _, z in records))
    proc = subprocess.run([SYSTEM_PYTHON, "-c", _SLOPE, tif, os.path.join(root, "metres.tif"), values, root],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check_eq((proc.returncode, proc.stderr.decode()), (0, ""), "slope script")
    worst, mean_m, mean_f = (float(v) for v in proc.stdout.split())
    check(worst < 1e-3, "slope of the Float32 COG against metres: largest difference %r degrees" % worst)
    check(mean_m > 10, "the surface is steep enough to tell: mean slope %r" % mean_m)


@case
def float32_refused_with_counts(r):
    """--type float32 --stat count: status 2, the reason said, nothing written."""
    root = r.scratch()
    write_points(root, "t", points_text(WIDE[:20]))
    res = r.run_cli(root, ["--type", "float32", "--stat", "count", "t.xyz"])
    check_eq(res.rc, 2, "status")
    check("--type float32: counts are whole numbers" in res.stderr, "message: %r" % res.stderr)
    check_eq(_files(root), ["t.xyz"], "files")


@case
def float32_with_the_order_statistics_or_subtract_is_refused(r):
    """The statistics kept as whole values of a cell's records, and the
    ground subtracted from whole values, are written as Int32 cells: with
    --type float32 they are refused, status 2, nothing written."""
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [(["--stat", "range"], "--type float32: --stat range is written as Int32 cells only"),
            (["--stat", "median"], "--type float32: --stat median is written as Int32 cells only"),
            (["--stat", "p98"], "--type float32: --stat p98 is written as Int32 cells only")]
    if "with GDAL" in r.run_cli(root, ["--version"]).stdout:
        rows.append((["--nodata", "-999", "--subtract", "dtm.tif"], "--type float32: --subtract takes Int32 cells only"))
    for args, said in rows:
        res = r.run_cli(root, ["-q", "--type", "float32", "-o", "f"] + args + ["t.xyz"])
        check_eq(res.rc, 2, "status of %r (%r)" % (args, res.stderr))
        check(said in res.stderr, "%r: %r" % (args, res.stderr))
        check(not any(n.startswith("f_lidar_m4") for n in os.listdir(root)), "%r: nothing written" % args)
