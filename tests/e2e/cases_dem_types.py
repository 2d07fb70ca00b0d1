"""The GeoTIFF's and the COG's compression and layout, read back by GDAL:
every --compress method with the cells of the model, its predictor, the COG
layout, the overviews of counts, AREA_OR_POINT and the unit type from the
CRS; and the refusals of --compress and --lerc-max-error."""

import os

import model
from cases_geotiff import UNITS, WIDE, _expected, _files, _gdal_in_build, _read, _skip
from harness import case, check, check_eq, points_text, write_points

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
