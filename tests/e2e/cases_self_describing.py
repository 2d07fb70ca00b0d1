"""Files that describe themselves: --skip-existing takes a result for up to
date only when the options that shaped it are this run's (recorded beside
it in BASE_lidar_m4.options, and in a GeoTIFF's metadata), and the VRT
mosaic carries its unit and statistics and never mixes coordinate systems."""

import json
import os
import struct
import subprocess

from cases_geotiff import _skip
from harness import SMALL, case, check, check_eq, points_text, write_points


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _gdal(r):
    res = r.run_cli(r.scratch(), ["--version"])
    return not r.wine and "built without GDAL" not in res.stdout


@case
def skip_existing_only_for_the_same_options(r):
    """Run again with the same options, a tile is skipped; with any option
    that shapes the result changed, it is converted again and comes out as
    a fresh run of those options writes it."""
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    base = ["--unit", "cm"]
    res = r.run_cli(root, ["-q", "--skip-existing"] + base + ["t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "first run")
    record = _read(os.path.join(root, "t_lidar_m4.options")).decode()
    check("unit cm\n" in record and "stat last\n" in record, "the options recorded: %r" % record)
    res = r.run_cli(root, ["--skip-existing"] + base + ["t.xyz"])
    check("t.xyz: its results are up to date, skipped" in res.stderr, "same options skipped: %r" % res.stderr)
    rows = [["--unit", "mm"], ["--unit", "cm", "--cell", "2"], ["--unit", "cm", "--align"],
            ["--unit", "cm", "--stat", "max"], ["--unit", "cm", "--nodata", "-999"],
            ["--unit", "cm", "--background", "-5"], ["--unit", "cm", "--columns", "1,2,3"],
            ["--unit", "cm", "--cell", "5", "--pixel-size", "5.0"]]
    if _gdal(r):
        rows += [["--unit", "cm", "--srs", "EPSG:25830"], ["--unit", "cm", "--format", "raw,GTiff"]]
    for opts in rows:
        # Each against the record of the run before it.
        res = r.run_cli(root, ["--skip-existing"] + opts + ["t.xyz"])
        check_eq(res.rc, 0, "%r: status %r" % (opts, res.stderr))
        check("skipped" not in res.stderr, "%r converted again: %r" % (opts, res.stderr))
        fresh = r.run_cli(root, ["-q", "-o", "fresh"] + opts + ["t.xyz"])
        check_eq(fresh.rc, 0, "%r: fresh run" % opts)
        for ext in ("raw", "txt", "hdr"):
            check_eq(_read(os.path.join(root, "t_lidar_m4." + ext)), _read(os.path.join(root, "fresh_lidar_m4." + ext)),
                     "%r: %s as a fresh run writes it" % (opts, ext))
        res = r.run_cli(root, ["--skip-existing"] + opts + ["t.xyz"])
        check("up to date, skipped" in res.stderr, "%r: then skipped: %r" % (opts, res.stderr))
    if _gdal(r):
        # The GeoTIFF of the last row holds the same record in its metadata.
        info = json.loads(subprocess.run(["gdalinfo", "-json", "t_lidar_m4.tif"], cwd=root, check=True,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60).stdout)
        check_eq(info["metadata"][""].get("RASTERSMITH_OPTIONS"),
                 _read(os.path.join(root, "t_lidar_m4.options")).decode(), "the GeoTIFF's record")
    # A result with no record of its options (written without
    # --skip-existing) is converted again.
    os.remove(os.path.join(root, "t_lidar_m4.options"))
    res = r.run_cli(root, ["--skip-existing"] + rows[-1] + ["t.xyz"])
    check("skipped" not in res.stderr and os.path.exists(os.path.join(root, "t_lidar_m4.options")),
          "no record: converted again: %r" % res.stderr)


@case
def a_run_without_skip_existing_takes_the_record_away(r):
    """A run without --skip-existing writes no record of its options, and the
    record of an earlier run goes with the files it described: a later
    --skip-existing with the earlier options converts again."""
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    res = r.run_cli(root, ["-q", "--skip-existing", "--unit", "cm", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "first run, in cm")
    res = r.run_cli(root, ["-q", "--unit", "mm", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "second run, in mm, without --skip-existing")
    check(not os.path.exists(os.path.join(root, "t_lidar_m4.options")), "the record of the cm run is gone")
    res = r.run_cli(root, ["--skip-existing", "--unit", "cm", "t.xyz"])
    check_eq(res.rc, 0, "third run: status %r" % res.stderr)
    check("skipped" not in res.stderr, "the mm result converted again in cm: %r" % res.stderr)
    fresh = r.run_cli(root, ["-q", "--unit", "cm", "-o", "fresh", "t.xyz"])
    check_eq(fresh.rc, 0, "a fresh run in cm")
    check_eq(_read(os.path.join(root, "t_lidar_m4.raw")), _read(os.path.join(root, "fresh_lidar_m4.raw")),
             "the raster in cm")


def _raw_cells(path):
    data = _read(path)
    return list(struct.unpack("<%di" % (len(data) // 4), data))


@case
def vrt_has_its_unit_and_statistics(r):
    """The VRT says its unit and holds the statistics of its cells, so that
    gdalinfo -stats changes nothing and writes nothing beside the tiles."""
    if _skip(r, "vrt_has_its_unit_and_statistics"):
        return
    root = r.scratch()
    a = [(100.0 + 5 * i, 200.0 + 5 * j, 10.0 + i - 0.25 * j) for i in range(4) for j in range(3)]
    b = [(x + 20.0, y, z + 7.5) for x, y, z in a]
    write_points(root, "a", points_text(a))
    write_points(root, "b", points_text(b))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--cell", "5", "--align", "--vrt", "m.vrt", "a.xyz", "b.xyz"])
    check_eq(res.rc, 0, "status: %r" % res.stderr)
    # The mosaic's statistics are taken without writing any beside the
    # tiles (GDAL's EHdr driver keeps them in a .stx of each tile).
    check_eq(sorted(n for n in os.listdir(root) if not n.endswith(".xyz")),
             sorted(["m.vrt"] + ["%s_lidar_m4.%s" % (t, e) for t in "ab" for e in ("raw", "txt", "hdr")]),
             "the files of the run")
    vrt = _read(os.path.join(root, "m.vrt"))
    check(b"<UnitType>m</UnitType>" in vrt, "unit type in %r" % vrt)
    cells = _raw_cells(os.path.join(root, "a_lidar_m4.raw")) + _raw_cells(os.path.join(root, "b_lidar_m4.raw"))
    before = sorted(os.listdir(root))
    info = json.loads(subprocess.run(["gdalinfo", "-json", "-stats", "m.vrt"], cwd=root, check=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60).stdout)
    band = info["bands"][0]
    check_eq((band["minimum"], band["maximum"]), (min(cells), max(cells)), "minimum and maximum")
    check(abs(band["mean"] - sum(cells) / len(cells)) < 1e-6, "mean %r" % band["mean"])
    check_eq(band.get("unit"), "m", "unit")
    check_eq(sorted(os.listdir(root)), before, "nothing written beside the tiles")
    check_eq(_read(os.path.join(root, "m.vrt")), vrt, "the VRT as it was")


@case
def vrt_leaves_out_a_tile_of_another_coordinate_system(r):
    """A tile whose coordinate system was changed after it was written (its
    .prj replaced) is named and left out of the mosaic, status 1."""
    if _skip(r, "vrt_leaves_out_a_tile_of_another_coordinate_system"):
        return
    root = r.scratch()
    a = [(100.0 + 5 * i, 200.0 + 5 * j, 1.0 + i) for i in range(3) for j in range(3)]
    write_points(root, "a", points_text(a))
    write_points(root, "b", points_text([(x + 15.0, y, z) for x, y, z in a]))
    opts = ["-q", "--skip-existing", "--unit", "cm", "--cell", "5", "--align", "--srs", "EPSG:25830"]
    res = r.run_cli(root, opts + ["a.xyz", "b.xyz"])
    check_eq(res.rc, 0, "first run: %r" % res.stderr)
    other = os.path.join(root, "other")
    os.mkdir(other)
    write_points(other, "b", points_text([(x + 15.0, y, z) for x, y, z in a]))
    res = r.run_cli(other, ["-q", "--unit", "cm", "--cell", "5", "--align", "--srs", "EPSG:25831", "b.xyz"])
    check_eq(res.rc, 0, "tile of another zone")
    prj = os.path.join(root, "b_lidar_m4.prj")
    stamp = os.stat(prj)
    with open(prj, "wb") as f:
        f.write(_read(os.path.join(other, "b_lidar_m4.prj")))
    os.utime(prj, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
    res = r.run_cli(root, opts + ["--vrt", "m.vrt", "a.xyz", "b.xyz"])
    check_eq(res.rc, 1, "status: %r" % res.stderr)
    check("left out of the mosaic: b_lidar_m4.raw: its coordinate system is not that of a_lidar_m4.raw"
          in res.stderr, "message: %r" % res.stderr)
    vrt = _read(os.path.join(root, "m.vrt"))
    check(b"a_lidar_m4.raw" in vrt and b"b_lidar_m4.raw" not in vrt, "only a in the mosaic")
