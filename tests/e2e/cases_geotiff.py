"""The GIS files of the command line, read back by GDAL: the GeoTIFF and the
COG (CRS, geotransform, scale, NODATA, statistics, every cell against the
model, the COG layout), the .prj beside the EHdr header, --nodata, the
hillshade picture and the VRT mosaic of a batch. GDAL's Python bindings run
under the system's Python (gdal_read.py), apart from this suite's.

A build without GDAL, and the Windows build under Wine, skip these cases but
the first, which checks that such a build refuses the options."""

import json
import os
import pty
import random
import shutil
import subprocess

import model
from harness import case, check, check_eq, points_text, read_terminal, write_points

SYSTEM_PYTHON = "/usr/bin/python3"
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gdal_read.py")
UNITS = ["m", "dm", "cm", "mm"]
EMPTY = object()  # a cell no record reached, in the grids below


def _gdal_in_build(r):
    res = r.run_cli(r.scratch(), ["--version"])
    check_eq(res.rc, 0, "--version status")
    return "built without GDAL" not in res.stdout


def _skip(r, name):
    """The reason to skip a GDAL case, printed; None when it runs."""
    why = None
    if r.wine:
        why = "built without GDAL (the Windows build)"
    elif not _gdal_in_build(r):
        why = "built without GDAL"
    elif not os.path.exists(SYSTEM_PYTHON) or subprocess.run(
            [SYSTEM_PYTHON, "-c", "import osgeo_utils.samples.validate_cloud_optimized_geotiff"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        if "CI" in os.environ:
            raise AssertionError("python3-gdal is not installed for %s and CI is set" % SYSTEM_PYTHON)
        why = "python3-gdal not installed for %s" % SYSTEM_PYTHON
    if why:
        print("SKIPPED: %s (%s)" % (why, name))
    return why


def _read(path, srs=None):
    proc = subprocess.run([SYSTEM_PYTHON, READER, path] + ([srs] if srs else []), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    check_eq((proc.returncode, proc.stderr.decode()), (0, ""), "gdal_read.py on %s" % path)
    return json.loads(proc.stdout)


def _files(path):
    return sorted(os.listdir(path))


def _expected(records, unit, fill):
    """The model's grid with every empty cell holding `fill` (a scaled
    value), and the cells the records reached."""
    # A background the records never take marks the empty cells.
    coef = model.COEF.get(unit, 1)
    mark = min(z for _, _, z in records) - 1000.0
    m = model.Run(records, unit, (1, 5), 1, mark)
    empty = model.scale(mark, coef)
    grid = [[fill if v == empty else v for v in row] for row in m.grid]
    return m, grid


def _statistics(grid, nodata):
    cells = [v for row in grid for v in row if nodata is None or v != nodata]
    mean = sum(cells) / len(cells)
    std = (sum((v - mean) ** 2 for v in cells) / len(cells)) ** 0.5
    return [min(cells), max(cells), mean, std], 100.0 * len(cells) / sum(len(row) for row in grid)


def _close(a, b, what, rel=1e-12):
    check(abs(a - b) <= rel * max(1.0, abs(b)), "%s: %r, not %r" % (what, a, b))


def _check_statistics(info, grid, nodata, what):
    want, valid = _statistics(grid, nodata)
    md = info["metadata"]
    stored = [float(md["STATISTICS_" + k]) for k in ("MINIMUM", "MAXIMUM", "MEAN", "STDDEV")]
    for got, exact, gdal_own, name in zip(stored, want, info["computed_statistics"], ["min", "max", "mean", "std"]):
        _close(got, exact, "%s: stored %s against the model" % (what, name))
        _close(got, gdal_own, "%s: stored %s against GDAL's own" % (what, name))
    _close(float(md["STATISTICS_VALID_PERCENT"]), valid, what + ": valid percent")


# A lattice at UTM magnitudes, 530 columns so that a COG has an overview,
# with a hole of 20 x 2 cells and a corner off the metre.
_X0, _Y0 = 431250.5, 4583990.25
WIDE = [(_X0 + 5 * j, _Y0 - 5 * i, 600.0 + 0.25 * i - 0.01 * j + (3.5 if (i + j) % 7 == 0 else 0.0))
        for i in range(6) for j in range(530) if not (2 <= i < 4 and 100 <= j < 120)]
SMALL_PATCHY = [(_X0 + 5 * j, _Y0 - 5 * i, 600.0 + 3.25 * i - 1.5 * j + 0.25 * (i * j))
                for i in range(4) for j in range(7) if i == 0 or (i + j) % 3 != 0]

UTM30_WKT = ('PROJCS["ETRS89 / UTM zone 30N",GEOGCS["ETRS89",DATUM["European_Terrestrial_Reference_System_1989",'
             'SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
             'PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",-3],'
             'PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],'
             'UNIT["metre",1]]')
UTM31_PROJ = "+proj=utm +zone=31 +ellps=GRS80 +towgs84=0,0,0 +units=m +no_defs"


@case
def gis_options_without_gdal(r):
    """A build without GDAL refuses every GDAL option with status 2 and
    writes nothing; --nodata, which needs no GDAL, still works."""
    if r.wine:
        print("SKIPPED: built without GDAL (the Windows build; gis_options_without_gdal)")
        return
    if _gdal_in_build(r):
        print("SKIPPED: built with GDAL (gis_options_without_gdal)")
        return
    root = r.scratch()
    write_points(root, "t", points_text(SMALL_PATCHY))
    for args, option in [(["--format", "GTiff"], "--format"), (["--format", "raw,COG"], "--format"),
                         (["--srs", "EPSG:25830"], "--srs"), (["--preview"], "--preview"),
                         (["--vrt", "all.vrt"], "--vrt")]:
        res = r.run_cli(root, args + ["t.xyz"])
        check_eq(res.rc, 2, "status of %r" % args)
        check(option + ": built without GDAL" in res.stderr, "message of %r: %r" % (args, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after %r" % args)
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-99", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "--nodata without GDAL")
    m, grid = _expected(SMALL_PATCHY, 2, -9900)
    legacy = model.Run(SMALL_PATCHY, 2, (1, 5), 0)
    # The descriptor gives --nodata's value as a background's.
    descriptor = model.Run(SMALL_PATCHY, 2, (1, 5), 1, -99.0).descriptor
    for ext, want in [("hdr", legacy.header + b"NODATA -9900\n"), ("txt", descriptor),
                      ("raw", b"".join(model.struct.pack("<%di" % m.cols, *row) for row in grid))]:
        with open(os.path.join(root, "t_lidar_m4." + ext), "rb") as f:
            check_eq(f.read(), want, "--nodata without GDAL: " + ext)


# format, unit, --nodata, --background, --srs, points
ROUND_TRIPS = [
    ("GTiff", 2, -9999.0, None, "EPSG:25830", SMALL_PATCHY),
    ("COG", 3, None, -327.5, UTM30_WKT, WIDE),
    ("COG", 0, -1.0, None, UTM31_PROJ, SMALL_PATCHY),
    ("raw,GTiff", 1, None, None, None, SMALL_PATCHY),
    ("raw,COG", 2, 0.0, None, "EPSG:25830", WIDE),
]


@case
def geotiff_round_trip(r):
    if _skip(r, "geotiff_round_trip"):
        return
    for fmt, unit, nodata, background, srs, records in ROUND_TRIPS:
        what = "%s %s" % (fmt, UNITS[unit])
        coef = model.COEF.get(unit, 1)
        declared = model.scale(nodata, coef) if nodata is not None else (
            model.scale(background, coef) if background is not None else None)
        m, grid = _expected(records, unit, 0 if declared is None else declared)
        root = r.scratch()
        write_points(root, "t", points_text(records))
        args = ["-q", "--unit", UNITS[unit], "--format", fmt, "-o", "out/dem"]
        args += ["--nodata", repr(nodata)] if nodata is not None else []
        args += ["--background", repr(background)] if background is not None else []
        args += ["--srs", srs] if srs else []
        os.mkdir(os.path.join(root, "out"))
        res = r.run_cli(root, args + ["t.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
        out = os.path.join(root, "out")
        want_files = ["dem_lidar_m4.tif"]
        if fmt.startswith("raw"):
            want_files += ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt"]
            want_files += ["dem_lidar_m4.prj"] if srs else []
        check_eq(_files(out), sorted(want_files), what + ": files")

        tif = os.path.join(out, "dem_lidar_m4.tif")
        info = _read(tif, srs)
        check_eq((info["driver"], info["bands"], info["type"]), ("GTiff", 1, "Int32"), what + ": kind")
        check_eq(info["size"], [m.cols, m.lines], what + ": size")
        check_eq(info["geotransform"], [m.corner[0], 5.0, 0.0, m.corner[1], 0.0, -5.0], what + ": geotransform")
        # In metres the scale is GDAL's default, 1, and is not written.
        want_scale = (1.0 / coef, 0.0) if coef != 1 else (None, None)
        check_eq((info["scale"], info["offset"]), want_scale, what + ": scale and offset")
        check_eq(info["nodata"], None if declared is None else float(declared), what + ": nodata")
        check_eq(info["cells"], grid, what + ": every cell")
        check_eq(info["has_srs"], srs is not None, what + ": has a CRS")
        if srs:
            check(info["same_srs"], what + ": the CRS is the one given")
        _check_statistics(info, grid, declared, what)
        if "COG" in fmt:
            check_eq(info["cog_errors"], [], what + ": COG validation")
            want_ovr = [[(m.cols + 1) // 2, (m.lines + 1) // 2]] if m.cols > 512 else []
            check_eq(info["overviews"], want_ovr, what + ": overviews")

        if fmt.startswith("raw"):
            raw = os.path.join(out, "dem_lidar_m4.raw")
            with open(raw, "rb") as f:
                check_eq(f.read(), b"".join(model.struct.pack("<%di" % m.cols, *row) for row in grid),
                         what + ": raw raster")
            info_raw = _read(raw, srs)
            check_eq(info_raw["cells"], info["cells"], what + ": the .raw and the GeoTIFF")
            check_eq(info_raw["nodata"], info["nodata"], what + ": the .raw's NODATA")
            if srs:
                check(info_raw["same_srs"], what + ": the CRS of the .raw through its .prj")
                with open(os.path.join(out, "dem_lidar_m4.prj"), "rb") as f:
                    prj = f.read()
                check(prj.startswith(b"PROJCS["), what + ": .prj starts with its WKT: %r" % prj[:40])
                srsinfo = subprocess.run(["gdalsrsinfo", "-o", "proj4", raw], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=60)
                check(srsinfo.returncode == 0 and b"+proj=utm" in srsinfo.stdout,
                      what + ": gdalsrsinfo on the .raw: %r" % srsinfo.stdout)

        # gdalinfo -stats finds the statistics in the file and writes nothing beside it.
        before = _files(out)
        gi = json.loads(subprocess.run(["gdalinfo", "-json", "-stats", tif], check=True, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=60).stdout)
        band = gi["bands"][0]
        check_eq((band.get("scale"), band.get("offset")), want_scale, what + ": gdalinfo scale and offset")
        check_eq(band.get("noDataValue"), declared, what + ": gdalinfo nodata")
        check_eq((band["minimum"], band["maximum"]), (float(min(v for row in grid for v in row if v != declared)),
                                                      float(max(v for row in grid for v in row if v != declared))),
                 what + ": gdalinfo minimum and maximum")
        check_eq(_files(out), before, what + ": files after gdalinfo -stats")


@case
def nodata_refused(r):
    """--nodata within the altitudes of the records fails the file and leaves
    nothing; past 32 bits in the unit, or beside --background, it is a usage
    error."""
    root = r.scratch()
    write_points(root, "t", points_text(SMALL_PATCHY))
    zs = sorted(z for _, _, z in SMALL_PATCHY)
    rows = [
        (["--nodata", repr(zs[3])], 1, "lies within the altitudes of the records"),  # a record's own altitude
        (["--nodata", repr((zs[0] + zs[-1]) / 2)], 1, "lies within the altitudes of the records"),
        (["--unit", "cm", "--nodata", repr(zs[-1])], 1, "lies within the altitudes of the records"),
        # Cut to whole centimetres like the altitudes, 609.01 is the highest record's 60900.
        (["--unit", "cm", "--nodata", repr(zs[-1] + 0.01)], 1, "lies within the altitudes of the records"),
        # A value the raster cannot hold in the unit is a bad value of the option.
        (["--unit", "mm", "--nodata", "-3000000"], 2, "does not fit in a 32-bit raster value"),
        (["--nodata", "-1", "--background", "-2"], 2, "excludes"),
    ]
    for args, status, message in rows:
        res = r.run_cli(root, ["-q"] + args + ["t.xyz"])
        check_eq(res.rc, status, "status of %r" % args)
        check(message in res.stderr, "%r: message %r not in %r" % (args, message, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after %r" % args)
    # Just past the altitudes, in the unit's own steps, is taken.
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", repr(zs[-1] + 0.015), "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "--nodata one centimetre above the highest record")


def _tiles(records, cut_x, cut_y):
    quads = {}
    for x, y, z in records:
        quads.setdefault(("w" if x < cut_x else "e") + ("n" if y > cut_y else "s"), []).append((x, y, z))
    return quads


# A full 24 x 10 lattice with a hole: four tiles of it fit together.
FULL = [(_X0 + 5 * j, _Y0 - 5 * i, 500.0 + 1.5 * i + 0.75 * j + (2.0 if (i * j) % 5 == 1 else 0.0))
        for i in range(10) for j in range(24) if not (i == 7 and 3 <= j < 6)]


@case
def vrt_of_four_tiles(r):
    """The VRT of four tiles holds the cells of one conversion of all their
    points, from the GeoTIFFs or from the .raw; a tile off the lattice is
    left out and reported."""
    if _skip(r, "vrt_of_four_tiles"):
        return
    quads = _tiles(FULL, _X0 + 5 * 11 - 2.5, _Y0 - 5 * 4 + 2.5)
    check_eq(sorted(quads), ["en", "es", "wn", "ws"], "four tiles")
    for fmt, tile_ext in [("GTiff", "tif"), ("raw", "raw")]:
        root = r.scratch()
        write_points(root, "all", points_text(FULL))
        os.mkdir(os.path.join(root, "one"))
        os.mkdir(os.path.join(root, "tiles"))
        for name, recs in quads.items():
            write_points(root, name, points_text(recs))
        common = ["-q", "--unit", "cm", "--nodata", "-9999", "--format", fmt, "--srs", "EPSG:25830"]
        res = r.run_cli(root, common + ["--out-dir", "one", "all.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), fmt + ": the whole file")
        res = r.run_cli(root, common + ["--out-dir", "tiles", "--vrt", "survey.vrt"] +
                        [n + ".xyz" for n in sorted(quads)])
        check_eq(res.rc, 0, fmt + ": batch status")
        check_eq(res.stderr, "rastersmith: 4 of 4 converted\n", fmt + ": batch messages")
        check("survey.vrt" in _files(root), fmt + ": the VRT is written")
        check_eq([n for n in _files(root) if n.startswith(".")], [], fmt + ": no temporary file left")
        whole = _read(os.path.join(root, "one", "all_lidar_m4." + tile_ext), "EPSG:25830")
        mosaic = _read(os.path.join(root, "survey.vrt"), "EPSG:25830")
        check_eq(mosaic["driver"], "VRT", fmt + ": driver")
        for key in ["size", "geotransform", "nodata", "cells", "same_srs"]:
            check_eq(mosaic[key], whole[key], fmt + ": the mosaic's " + key)
        check_eq((mosaic["scale"], mosaic["offset"]), (0.01, 0.0), fmt + ": the mosaic's scale")
        m, grid = _expected(FULL, 2, -999900)
        check_eq(mosaic["cells"], grid, fmt + ": the mosaic against the model")
        check_eq(sorted(os.path.relpath(f, root) for f in mosaic["files"] if not f.endswith(".vrt")),
                 sorted("tiles/%s_lidar_m4.%s" % (n, tile_ext) for n in quads), fmt + ": tiles in the mosaic")
        with open(os.path.join(root, "survey.vrt")) as f:
            check('relativeToVRT="1"' in f.read(), fmt + ": tiles named relative to the VRT")

    # Half a cell east of the lattice: left out, reported, status 1.
    root = r.scratch()
    write_points(root, "a", points_text(quads["wn"]))
    write_points(root, "b", points_text([(x + 2.5, y, z) for x, y, z in quads["en"]]))
    res = r.run_cli(root, ["-q", "--format", "GTiff", "--vrt", "m.vrt", "a.xyz", "b.xyz"])
    check_eq(res.rc, 1, "status with a tile off the lattice")
    check("left out of the mosaic: b_lidar_m4.tif: its corner is off the lattice of the first tile by 2.500000 m east, 0.000000 m south"
          in res.stderr, "off-lattice message: %r" % res.stderr)
    mosaic = _read(os.path.join(root, "m.vrt"))
    check_eq([os.path.basename(f) for f in mosaic["files"]], ["a_lidar_m4.tif", "m.vrt"], "what the mosaic holds")


@case
def preview_is_a_hillshade(r):
    """The picture's map is reduced to 1024 pixels on its longest side when
    the grid is larger, the legend's strip of 28 pixels below it (its
    colours, shading and legend: cases_preview.py)."""
    if _skip(r, "preview_is_a_hillshade"):
        return
    root = r.scratch()
    write_points(root, "t", points_text(SMALL_PATCHY))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-9999", "--format", "raw,GTiff", "--preview", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    ours = _read(os.path.join(root, "t_lidar_m4.png"))
    check_eq((ours["driver"], ours["type"], ours["bands"], ours["size"][1]), ("PNG", "Byte", 4, 4 + 28),
             "the picture")
    check_eq(ours["files"], [os.path.join(root, "t_lidar_m4.pgw"), os.path.join(root, "t_lidar_m4.png")],
             "nothing beside the picture but its world file")

    # 1100 x 3 cells: 1024 x 3 pixels.
    long_strip = [(_X0 + 5 * j, _Y0 - 5 * i, 100.0 + (j % 50) * 0.5) for i in range(3) for j in range(1100)]
    root = r.scratch()
    write_points(root, "s", points_text(long_strip))
    res = r.run_cli(root, ["-q", "--preview", "s.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "strip: status and messages")
    strip = _read(os.path.join(root, "s_lidar_m4.png"))
    check_eq(strip["size"], [1024, 3 + 28], "strip: picture size")
    check_eq(strip["geotransform"][1], 5.0 * 1100 / 1024, "strip: the pixel's width in the world file")
    check_eq(_files(root), ["s.xyz", "s_lidar_m4.hdr", "s_lidar_m4.pgw", "s_lidar_m4.png", "s_lidar_m4.raw",
                            "s_lidar_m4.txt"], "strip: files")


@case
def geotiff_write_failure_leaves_the_old_result(r):
    """A COG that cannot be written whole (the file size limit) fails the
    file: the earlier result stays as it was, no temporary file is left."""
    if _skip(r, "geotiff_write_failure_leaves_the_old_result"):
        return
    import harness
    root = r.scratch()
    write_points(root, "t", points_text(WIDE))
    with open(os.path.join(root, "t_lidar_m4.tif"), "wb") as f:
        f.write(b"an earlier result")
    res = r.run_cli(root, ["-q", "--format", "COG", "t.xyz"], preexec=harness.file_size_limit(4096))
    check_eq(res.rc, 1, "status")
    check("t_lidar_m4.tif: cannot write" in res.stderr, "message: %r" % res.stderr)
    check_eq(_files(root), ["t.xyz", "t_lidar_m4.tif"], "files left")
    with open(os.path.join(root, "t_lidar_m4.tif"), "rb") as f:
        check_eq(f.read(), b"an earlier result", "the earlier result")


@case
def gdal_steps_on_the_progress_bar(r):
    """On a terminal, GDAL's steps are drawn on the progress bar, each up to
    100 %."""
    if _skip(r, "gdal_steps_on_the_progress_bar"):
        return
    root = r.scratch()
    write_points(root, "t", points_text(WIDE))
    master, slave = pty.openpty()
    try:
        proc = subprocess.run([r.exe, "--format", "COG", "--preview", "t.xyz"], cwd=root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=slave, timeout=120)
        os.close(slave)
        slave = None
        shown = read_terminal(master)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    check_eq(proc.returncode, 0, "status")
    text = shown.decode("latin-1")
    for step in ["COG", "hillshade"]:
        check(("%s  [########################] 100%%" % step) in text, "%s reaches 100 %%: %r" % (step, text[-400:]))


@case
def fill_closes_gaps_as_gdal_fillnodata_does(r):
    """--fill: the grid of a conversion with holes, filled by the program,
    against GDAL's own gdal_fillnodata.py run on the unfilled raster."""
    if _skip(r, "fill_closes_gaps_as_gdal_fillnodata_does"):
        return
    root = r.scratch()
    rng = random.Random(3)
    records = [(500000.0 + 5 * j, 4100000.0 + 5 * i, 100 + i * 0.5 + j * 0.25)
               for i in range(40) for j in range(40)
               if not (12 <= i < 22 and 10 <= j < 16) and rng.random() > 0.1]
    write_points(root, "holes", points_text(records))
    common = ["-q", "--unit", "cm", "--nodata", "-9999", "holes.xyz"]
    check_eq(r.run_cli(root, common + ["-o", "plain"]).rc, 0, "the conversion without --fill")
    check_eq(r.run_cli(root, common + ["--fill", "12", "-o", "filled"]).rc, 0, "the conversion with --fill 12")
    ref = os.path.join(root, "ref.tif")
    proc = subprocess.run([SYSTEM_PYTHON, "/usr/bin/gdal_fillnodata.py", "-q", "-md", "2.4", "-si", "0",
                           "-of", "GTiff", os.path.join(root, "plain_lidar_m4.raw"), ref],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check_eq(proc.returncode, 0, "gdal_fillnodata.py: %s" % proc.stderr.decode(errors="replace"))
    plain = _read(os.path.join(root, "plain_lidar_m4.raw"))["cells"]
    filled = _read(os.path.join(root, "filled_lidar_m4.raw"))["cells"]
    want = _read(ref)["cells"]
    check_eq(filled, want, "the cells filled against gdal_fillnodata.py")
    holes = sum(row.count(-999900) for row in plain)
    left = sum(row.count(-999900) for row in filled)
    check(0 < left < holes, "some gaps filled (%d of %d), the far ones left" % (holes - left, holes))
    for a, b in zip(plain, filled):
        for x, y in zip(a, b):
            check(x == -999900 or x == y, "a cell with data changed")
    res = r.run_cli(root, ["--fill", "12", "holes.xyz"])
    check_eq(res.rc, 2, "--fill without a NODATA value")


@case
def gdal_module_missing_or_unloadable(r):
    """GDAL is a module the program loads from its own folder. The program
    copied where no module is: --version and a plain conversion need none;
    every GDAL option fails the run at once with status 1, naming the
    module's file and the system's reason, and writes nothing. The first of
    its places that holds a file is the one loaded: a module where an
    install puts it is found there, and a file that is no library beside
    the program fails, even with the module at the other place."""
    if _skip(r, "gdal_module_missing_or_unloadable"):
        return
    root = r.scratch()
    bin_dir, work = os.path.join(root, "bin"), os.path.join(root, "work")
    os.mkdir(bin_dir)
    os.mkdir(work)
    exe = os.path.join(bin_dir, "rastersmith")  # so that an install's ../lib lies in the scratch folder too
    shutil.copy2(r.exe, exe)
    module = os.path.join(os.path.dirname(r.exe), "rastersmith_gdal.so")
    check(os.path.isfile(module), "the build's module beside its program: %s" % module)
    beside = os.path.join(bin_dir, "rastersmith_gdal.so")
    write_points(work, "t", points_text(SMALL_PATCHY))

    def run(args):
        proc = subprocess.run([exe] + args, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    rc, out, err = run(["--version"])
    check_eq((rc, err), (0, ""), "--version without the module")
    check("(with GDAL " in out, "--version without the module: %r" % out)
    check_eq(run(["-q", "t.xyz"]), (0, "", ""), "a plain conversion without the module")
    check_eq(_files(work), ["t.xyz", "t_lidar_m4.hdr", "t_lidar_m4.raw", "t_lidar_m4.txt"], "its files")
    for ext in ("hdr", "raw", "txt"):
        os.remove(os.path.join(work, "t_lidar_m4." + ext))

    gdal_runs = [["--format", "GTiff"], ["--format", "raw,COG"], ["--srs", "EPSG:25830"], ["--vrt", "all.vrt"],
                 ["--preview"], ["--fill", "10", "--nodata", "-1"]]
    installed = None
    for args in gdal_runs:
        rc, out, err = run(["-q"] + args + ["t.xyz"])
        head = "rastersmith: %s: cannot load the GDAL module: No such file or directory (nor at " % beside
        check_eq(rc, 1, "status of %r without the module" % args)
        check(err.startswith(head) and err.endswith(")\n") and err.count("\n") == 1,
              "message of %r without the module: %r" % (args, err))
        installed = err[len(head):-2]
        check_eq(_files(work), ["t.xyz"], "files after %r without the module" % args)
    check(installed.startswith(root + os.sep) and installed.endswith(os.sep + "rastersmith_gdal.so"),
          "the installed place, from the program's folder: %r" % installed)

    # Where an install puts it.
    os.makedirs(os.path.dirname(installed))
    shutil.copy2(module, installed)
    rc, out, err = run(["-q", "--unit", "cm", "--format", "GTiff", "t.xyz"])
    check_eq((rc, err), (0, ""), "--format GTiff with the module where an install puts it")
    check_eq(_files(work), ["t.xyz", "t_lidar_m4.tif"], "files with the installed module")
    check_eq(_read(os.path.join(work, "t_lidar_m4.tif"))["cells"], _expected(SMALL_PATCHY, 2, 0)[1],
             "every cell of the GeoTIFF through the installed module")
    os.remove(os.path.join(work, "t_lidar_m4.tif"))

    # A file beside the program comes first, and is no library.
    with open(beside, "wb") as f:
        f.write(b"not a library\n")
    rc, out, err = run(["-q", "--format", "GTiff", "t.xyz"])
    head = "rastersmith: %s: cannot load the GDAL module: " % beside
    check_eq(rc, 1, "status with a file beside the program that is no library")
    check(err.startswith(head) and len(err) > len(head) + 1 and err.count("\n") == 1 and beside not in err[len(head):],
          "message with a file beside the program that is no library: %r" % err)
    check_eq(_files(work), ["t.xyz"], "files with a file beside the program that is no library")
