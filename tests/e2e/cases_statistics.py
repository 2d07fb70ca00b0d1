"""The order statistics of --stat (range, median, pNN), each cell checked
against a sorted list of its scaled values (binning_model), in the raw
files byte for byte and in the GeoTIFF as GDAL reads it back; the
statistics a 32-bit integer raster cannot hold, refused."""

import os
import random

from binning_model import Binned
from cases_geotiff import _read as gdal_read, _skip as gdal_skip
from harness import case, check, check_eq, points_text, write_points

UNITS = ["m", "dm", "cm", "mm"]


def _bytes(path):
    with open(path, "rb") as f:
        return f.read()


def _dense(n, seed, span=12.0):
    """Many records a cell, altitudes on a 10 cm step so that cells hold ties."""
    rng = random.Random(seed)
    return [(round(431247.0 + rng.random() * span, 2), round(4582497.0 + rng.random() * span * 0.7, 2),
             round(600 + rng.randrange(-150, 150) * 0.1, 2)) for _ in range(n)]


@case
def order_statistics_match_a_sorted_list(r):
    records = _dense(4000, 11)
    root = r.scratch()
    write_points(root, "pts", points_text(records))
    rows = [  # cell size, align, stat, unit, background
        (1.0, True, "range", 2, None),
        (2.0, False, "range", 0, -1.0),
        (1.0, True, "median", 2, None),
        (0.5, True, "median", 3, 12.5),
        (1.0, True, "p1", 2, None),
        (1.0, False, "p05", 1, None),
        (1.0, True, "p50", 2, None),
        (2.5, True, "p95", 3, None),
        (1.0, True, "p98", 2, -9999.0),
        (1.0, True, "p99", 0, None),
    ]
    for size, align, stat, unit, background in rows:
        what = "--cell %r%s --stat %s --unit %s" % (size, " --align" if align else "", stat, UNITS[unit])
        options = (["--align"] if align else []) + (["--background", repr(background)] if background is not None
                                                    else [])
        want = Binned(records, size, align, stat, unit, background)
        for threads in ("1", "5"):
            res = r.run_cli(root, ["-q", "-j", threads, "--cell", repr(size), "--stat", stat, "--unit", UNITS[unit]]
                            + options + ["-o", "out", "pts.xyz"])
            check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
            got = [_bytes(os.path.join(root, "out_lidar_m4." + ext)) for ext in ("raw", "txt", "hdr")]
            check_eq(got, [want.raster, want.descriptor, want.header], "%s -j %s: raw, txt, hdr" % (what, threads))


@case
def statistics_a_32_bit_raster_cannot_hold_are_refused(r):
    root = r.scratch()
    write_points(root, "pts", points_text(_dense(50, 3)))
    not_whole = ": its values are not whole numbers, and the raster holds 32-bit integers"
    unknown = " not in {last,first,min,max,mean,count,range,median,pNN (NN 1 to 99)}"
    for stat, why in [("stddev", not_whole), ("density", not_whole), ("p0", unknown), ("p100", unknown)]:
        res = r.run_cli(root, ["--cell", "1", "--stat", stat, "pts.xyz"])
        check_eq((res.rc, res.stderr.splitlines()[:1]), (2, ["rastersmith: --stat: " + stat + why]),
                 "--stat %s: status and message" % stat)
        check_eq(sorted(os.listdir(root)), ["pts.xyz"], "--stat %s: nothing written" % stat)


@case
def a_range_past_32_bits_is_refused(r):
    root = r.scratch()
    # Each altitude fits in millimetres, their difference does not.
    write_points(root, "pts", points_text([(431250.0, 4582500.0, -1000000.0), (431250.5, 4582500.5, 1500000.0)]))
    res = r.run_cli(root, ["-q", "--cell", "5", "--stat", "range", "--unit", "mm", "pts.xyz"])
    check_eq((res.rc, res.stderr.splitlines()[:1]),
             (1, ["rastersmith: pts.xyz: the altitudes -1000000.000000 to 1500000.000000 m may differ by more than a 32-bit "
                  "raster value holds in millimeters (--stat range)"]), "status and message")
    check_eq(sorted(os.listdir(root)), ["pts.xyz"], "nothing written")
    res = r.run_cli(root, ["-q", "--cell", "5", "--stat", "range", "--unit", "cm", "pts.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "in centimetres it fits")


@case
def percentile_geotiff_read_back_by_gdal(r):
    root, records = _gdal_points(r, "percentile_geotiff_read_back_by_gdal", 3000, 5)
    if root is None:
        return
    for stat, unit in [("p98", 2), ("median", 3), ("range", 2)]:
        res = r.run_cli(root, ["-q", "--cell", "1", "--align", "--stat", stat, "--unit", UNITS[unit],
                               "--nodata", "-9999", "--format", "GTiff", "--srs", "EPSG:25830", "-o", "out",
                               "pts.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), "--stat %s: status and messages" % stat)
        want = Binned(records, 1.0, True, stat, unit, -9999.0)
        got = gdal_read(os.path.join(root, "out_lidar_m4.tif"))
        check_eq((got["bands"], got["type"], got["size"]), (1, "Int32", [want.cols, want.lines]),
                 "--stat %s: bands, type, size" % stat)
        check_eq(got["cells"], want.grid, "--stat %s: every cell" % stat)
        check_eq(got["scale"], 1.0 / [1, 10, 100, 1000][unit], "--stat %s: scale to metres" % stat)


def _gdal_points(r, name, n, seed):
    """A folder holding pts.xyz of _dense(n, seed), and its records; None
    when GDAL's cases are skipped."""
    if gdal_skip(r, name):
        return None, None
    records = _dense(n, seed)
    root = r.scratch()
    write_points(root, "pts", points_text(records))
    return root, records


def _dtm(r, root, extra):
    """The ground (--stat min) as a GeoTIFF of this program, 1 m cells in cm."""
    res = r.run_cli(root, ["-q", "--cell", "1", "--align", "--stat", "min", "--unit", "cm", "--background", "-9999",
                           "--format", "GTiff", "-o", "dtm", "pts.xyz"] + extra)
    check_eq((res.rc, res.stderr), (0, ""), "the ground model %s: status and messages" % extra)


@case
def heights_above_the_ground_are_the_highest_less_the_lowest(r):
    root, records = _gdal_points(r, "heights_above_the_ground_are_the_highest_less_the_lowest", 3000, 9)
    if root is None:
        return
    _dtm(r, root, ["--srs", "EPSG:25830"])
    res = r.run_cli(root, ["-q", "--cell", "1", "--align", "--stat", "max", "--unit", "cm", "--background", "-9999",
                           "--format", "raw,GTiff", "--srs", "EPSG:25830", "--subtract", "dtm_lidar_m4.tif", "-o",
                           "chm", "pts.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    # Max less min, cell by cell: the range, computed from the records.
    want = Binned(records, 1.0, True, "range", 2, -9999.0)
    check_eq(_bytes(os.path.join(root, "chm_lidar_m4.raw")), want.raster, "the raw heights")
    got = gdal_read(os.path.join(root, "chm_lidar_m4.tif"))
    check_eq(got["cells"], want.grid, "the GeoTIFF's heights as GDAL reads them")


@case
def a_ground_of_another_grid_crs_or_unit_is_refused(r):
    root, records = _gdal_points(r, "a_ground_of_another_grid_crs_or_unit_is_refused", 400, 4)
    if root is None:
        return
    _dtm(r, root, ["--srs", "EPSG:25830"])
    one, two = Binned(records, 1.0, True, "max", 2), Binned(records, 2.0, True, "max", 2)
    head = "rastersmith: --subtract dtm_lidar_m4.tif: not a raster of this grid: "
    rows = [  # options of the run, the difference said
        (["--cell", "2", "--unit", "cm", "--srs", "EPSG:25830"], "%d x %d cells, the grid %d x %d (columns x lines)" % (
            one.cols, one.lines, two.cols, two.lines)),
        (["--cell", "1", "--unit", "mm", "--srs", "EPSG:25830"], "its values are in cm, the grid's in mm"),
        (["--cell", "1", "--unit", "cm", "--srs", "EPSG:25831"], "its CRS is ETRS89 / UTM zone 30N, the grid's EPSG:25831"),
        (["--cell", "1", "--unit", "cm"], "its CRS is ETRS89 / UTM zone 30N, the grid none"),
    ]
    for options, why in rows:
        res = r.run_cli(root, ["-q", "--align", "--stat", "max", "--background", "-9999", "--subtract",
                               "dtm_lidar_m4.tif", "-o", "chm", "pts.xyz"] + options)
        check_eq(res.rc, 1, "%s: status" % options)
        check(res.stderr.startswith(head + why), "%s: message %r" % (options, res.stderr))
        check(not any(n.startswith("chm") for n in os.listdir(root)), "%s: nothing written" % options)
    for options, rc, said in [
            (["--stat", "max"], 2, "--subtract needs --nodata or --background, so that the empty cells are known"),
            (["--stat", "count", "--nodata", "-1"], 2,
             "--subtract: the cells count records (--stat count); there is no ground to subtract from a count")]:
        res = r.run_cli(root, ["-q", "--cell", "1", "--subtract", "dtm_lidar_m4.tif", "pts.xyz"] + options)
        check_eq((res.rc, res.stderr.splitlines()[:1]), (rc, ["rastersmith: " + said]), "%s: refused" % options)
    res = r.run_cli(root, ["-q", "--cell", "1", "--align", "--nodata", "-9999", "--subtract", "none.tif", "-o", "chm",
                           "pts.xyz"])
    check_eq(res.rc, 1, "no such ground: status")
    check(res.stderr.startswith("rastersmith: none.tif: cannot open the raster"), "no such ground: %r" % res.stderr)
    check(not any(n.startswith("chm") for n in os.listdir(root)), "no such ground: nothing written")
