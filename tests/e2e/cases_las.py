"""LAS files read directly: every version and point format, extra bytes and
waveform fields, each giving the very bytes its full decimal text export
gives (las_writer.py writes both); the bad files, each refused with its
byte offset and nothing written; LAZ refused."""

import json
import os
import random
import shutil
import struct
import subprocess

from harness import case, check, check_eq
import las_writer as L

# The point formats each version of LAS defines.
VERSION_FORMATS = {0: [0, 1], 1: [0, 1], 2: [0, 1, 2, 3], 3: [0, 1, 2, 3, 4, 5], 4: list(range(11))}


def _points(n, seed, spread=100000, withheld_every=0, classes=(1, 2, 2, 2, 7, 9)):
    rnd = random.Random(seed)
    pts = []
    for k in range(n):
        nret = rnd.randrange(1, 4)
        pts.append(L.Point(rnd.randrange(-spread, spread), rnd.randrange(-spread, spread),
                           rnd.randrange(-50000, 400000), ret=rnd.randrange(1, nret + 1), nret=nret,
                           cls=rnd.choice(classes), withheld=bool(withheld_every) and k % withheld_every == 0))
    return pts


def _results(r, folder, args):
    res = r.run_cli(folder, args)
    return res, {f: open(os.path.join(folder, f), "rb").read() for f in sorted(os.listdir(folder))}


def _same_as_text(r, las, text, args, what, las_args=()):
    """The run of `args` on the LAS bytes (with las_args too) and on the text
    gives the same files."""
    root = r.scratch()
    for sub in ("las", "text", "out_las", "out_text"):
        os.mkdir(os.path.join(root, sub))
    with open(os.path.join(root, "las", "tile.las"), "wb") as f:
        f.write(las)
    with open(os.path.join(root, "text", "tile.xyz"), "w") as f:
        f.write(text)
    a, got = _results(r, os.path.join(root, "out_las"), list(las_args) + args + ["../las/tile.las"])
    b, want = _results(r, os.path.join(root, "out_text"), args + ["../text/tile.xyz"])
    check_eq((a.rc, b.rc), (0, 0), "%s: status (%s / %s)" % (what, a.stderr, b.stderr))
    check(len(want) >= 3, "%s: results written" % what)
    check_eq(sorted(got), sorted(want), "%s: result names" % what)
    for name in want:
        check(got[name] == want[name], "%s: %s differs from the text export's" % (what, name))
    return a


@case
def las_every_version_and_format_gives_its_text_export(r):
    scale = (0.01, 0.001, 0.01)
    offset = (500000.0, 4100000.0, -12.5)
    seed = 0
    for version, formats in sorted(VERSION_FORMATS.items()):
        for fmt in formats:
            seed += 1
            pts = _points(400, seed, spread=20000, withheld_every=9)
            las = L.las_bytes(pts, version=version, fmt=fmt, scale=scale, offset=offset, extra=seed % 4 * 3, seed=seed)
            kept = [p for p in pts if not p.withheld]
            res = _same_as_text(r, las, L.text_export(kept, scale, offset),
                                ["--cell", "7", "--stat", "mean", "--unit", "mm", "-o", "tile"],
                                "LAS 1.%d format %d" % (version, fmt))
            check("%d kept, %d withheld dropped" % (len(kept), len(pts) - len(kept)) in res.stderr,
                  "counts said: %s" % res.stderr)


@case
def las_awkward_scales_and_offsets_read_as_their_decimals(r):
    # Scales whose decimals take the exact path (1e-7 with a long offset),
    # a negative scale, a scale of 10, 0.1 with an offset that 0.1 steps do
    # not reach exactly in binary.
    cases = [((1e-07, 1e-07, 0.0001), (123456.7890123, -0.3, 1e-05)),
             ((0.1, -0.25, 10.0), (0.1, 7.7, 1000000.0)),
             ((0.333, 0.0125, 0.001), (-99999.99, 3.14159, 0.0)),
             ((2.5e-05, 0.01, 0.01), (17.0, 4000000.0, 0.0))]
    for k, (scale, offset) in enumerate(cases):
        pts = _points(600, 100 + k, spread=2 ** 31 - 1 if k == 0 else 50000)
        las = L.las_bytes(pts, version=4, fmt=7, scale=scale, offset=offset, seed=k)
        for stat, keep in (("last", "0"), ("min", "64"), ("count", "64")):
            _same_as_text(r, las, L.text_export(pts, scale, offset),
                          ["--cell", "50000" if k == 0 else "3.5", "--stat", stat, "--unit", "cm", "-o", "tile",
                           "--read-once", keep],
                          "scale %r offset %r --stat %s" % (scale, offset, stat))


@case
def las_dialogue_grid_and_threads_over_many_segments(r):
    pts = _points(100000, 7, spread=200000)
    scale, offset = (0.01, 0.01, 0.01), (300000.0, 5000000.0, 0.0)
    las = L.las_bytes(pts, version=4, fmt=6, scale=scale, offset=offset, extra=2)
    text = L.text_export(pts, scale, offset)
    # About 3 MB of records: several segments; by default read twice, and
    # kept between the passes within --read-once (1 MiB: some of them).
    for extra in (["-j", "4"], ["-j", "3", "--read-once", "64"], ["-j", "2", "--read-once", "1"],
                  ["-j", "1", "--stat", "max", "--cell", "25"]):
        _same_as_text(r, las, text, extra + ["--unit", "cm", "-o", "tile"], "threads %r" % extra)


@case
def las_suffix_is_dropped_from_the_result_name(r):
    root = r.scratch()
    with open(os.path.join(root, "survey.las"), "wb") as f:
        f.write(L.las_bytes(_points(50, 3), version=2, fmt=1))
    with open(os.path.join(root, "named.pts"), "wb") as f:
        f.write(L.las_bytes(_points(50, 4), version=4, fmt=8))
    res = r.run_cli(root, ["-q", "survey.las", "named.pts"])
    check_eq(res.rc, 0, "status: " + res.stderr)
    names = sorted(os.listdir(root))
    check("survey_lidar_m4.raw" in names and "named.pts_lidar_m4.raw" in names, "result names: %r" % names)


def _bad_files():
    pts = _points(20, 11)
    good = L.las_bytes(pts, version=4, fmt=6)
    hsize = L.HEADER_BYTES[4]

    def put(data, at, fmt, value):
        return data[:at] + struct.pack(fmt, value) + data[at + struct.calcsize(fmt):]
    yield "truncated header", good[:200], "byte 200: the LAS header is cut short (200 of its 227 bytes)"
    yield "1.4 header cut short", good[:300], "byte 300: the LAS header is cut short (300 of its 375 bytes)"
    yield "truncated records", good[:-5], ("byte %d: the file ends before its 20 records of 30 bytes (byte %d)"
                                          % (hsize, hsize + 600))
    yield "offset beyond the file", put(good, 96, "<I", 10 ** 6), ("byte 96: the point data begins at byte 1000000, "
                                                                   "beyond the end of the file")
    yield "offset inside the header", put(good, 96, "<I", 100), "byte 96: the point data begins at byte 100"
    yield "short record length", put(good, 105, "<H", 29), ("byte 105: a point record length of 29 bytes is shorter "
                                                            "than the 30 bytes of point format 6")
    yield "zero scale", put(good, 139, "<d", 0.0), "byte 139: the Y scale factor 0.000000 is not a finite number"
    yield "infinite scale", put(good, 147, "<d", float("inf")), "byte 147: the Z scale factor"
    yield "NaN offset", put(good, 155, "<d", float("nan")), "byte 155: the X offset is not a finite number"
    yield "unknown format", put(good, 104, "<B", 11), "byte 104: unknown point format 11"
    yield "header size too small", put(good, 94, "<H", 227), "byte 94: a header size of 227 bytes is shorter"
    yield "version 2.0", put(good, 24, "<B", 2), "byte 24: LAS version 2.4 is not one this program reads"
    big = L.vlr("other software", 7, b"x" * 100)
    with_vlr = L.las_bytes(pts, version=4, fmt=6, vlrs=[big])
    yield "VLR past the point data", put(with_vlr, 96, "<I", hsize + 54 + 50) , "byte %d: VLR 1 of 1 (100 bytes) runs past" % hsize
    yield "VLR header past the point data", put(with_vlr, 100, "<I", 2), "byte %d: VLR 2 of 2 runs past" % (hsize + 154)
    yield "many points claimed", put(good, 247, "<Q", 10 ** 9), "byte %d: the file ends before its 1000000000 records" % hsize


@case
def las_bad_files_fail_with_their_byte_and_write_nothing(r):
    for what, data, message in _bad_files():
        root = r.scratch()
        with open(os.path.join(root, "bad.las"), "wb") as f:
            f.write(data)
        res = r.run_cli(root, ["--format", "raw", "bad.las"])
        check_eq(res.rc, 1, "%s: status" % what)
        check(("bad.las: " + message) in res.stderr, "%s: message %r" % (what, res.stderr))
        check_eq(sorted(os.listdir(root)), ["bad.las"], "%s: nothing written" % what)


@case
def laz_is_refused_and_a_leftover_laszip_record_is_not(r):
    pts = _points(30, 12)
    for bit in (0x80, 0x40):
        root = r.scratch()
        data = bytearray(L.las_bytes(pts, version=2, fmt=3))
        data[104] |= bit
        with open(os.path.join(root, "tile.laz"), "wb") as f:
            f.write(bytes(data))
        res = r.run_cli(root, ["tile.laz"])
        check_eq(res.rc, 1, "LAZ status")
        check("tile.laz: a LAZ file" in res.stderr and "laszip" in res.stderr and "pdal translate" in res.stderr,
              "LAZ message: " + res.stderr)
        check_eq(sorted(os.listdir(root)), ["tile.laz"], "nothing written")
    laszip = L.vlr("laszip encoded", 22204, b"\x02\x00" * 17)
    _same_as_text(r, L.las_bytes(pts, version=2, fmt=3, vlrs=[laszip]), L.text_export(pts), ["-o", "tile"],
                  "a laszip VLR over points not compressed")


def _model_filter(pts, keep_withheld=False, classes=None, returns="all", z=None, z_axis=(0.01, 0.0)):
    """The points kept and the counts of those dropped by each reason, the
    first that applies: withheld, class, return, altitude."""
    kept, dropped = [], [0, 0, 0, 0]
    for p in pts:
        zv = L.Decimal(repr(z_axis[0])) * p.z + L.Decimal(repr(z_axis[1]))
        ret_ok = {"all": True, "first": p.ret == 1, "last": p.ret == p.nret, "single": p.nret == 1}[returns]
        if p.withheld and not keep_withheld:
            dropped[0] += 1
        elif classes is not None and p.cls not in classes:
            dropped[1] += 1
        elif not ret_ok:
            dropped[2] += 1
        elif z is not None and not (L.Decimal(z[0]) <= zv <= L.Decimal(z[1])):
            dropped[3] += 1
        else:
            kept.append(p)
    return kept, dropped


@case
def las_filters_keep_what_an_independent_count_keeps(r):
    every = set(range(256))
    filters = [([], {}),
               (["--keep-withheld"], {"keep_withheld": True}),
               (["--keep", "class=2,9"], {"classes": {2, 9}}),
               (["--drop", "class=7,18"], {"classes": every - {7, 18}}),
               (["--returns", "first"], {"returns": "first"}),
               (["--returns", "last", "--keep-withheld"], {"returns": "last", "keep_withheld": True}),
               (["--returns", "single", "--drop", "class=1"], {"returns": "single", "classes": every - {1}}),
               (["--z-range", "100,2500.5"], {"z": ("100", "2500.5")}),
               (["--keep", "class=2,18,200", "--drop", "class=200", "--z-range", "-100,1000"],
                {"classes": {2, 18}, "z": ("-100", "1000")})]
    for fmt, classes in ((3, (1, 2, 2, 7, 9, 18)), (6, (1, 2, 2, 7, 9, 18, 200))):
        rnd = random.Random(fmt)
        pts = _points(3000, fmt, spread=30000, classes=classes)
        for p in pts:
            p.withheld = rnd.random() < 0.1
            if fmt >= 6 and rnd.random() < 0.2:
                p.nret = rnd.randrange(6, 16)
                p.ret = rnd.randrange(1, p.nret + 1)
        las = L.las_bytes(pts, version=4, fmt=fmt, seed=fmt)
        for args, model_args in filters:
            kept, dropped = _model_filter(pts, **model_args)
            res = _same_as_text(r, las, L.text_export(kept), ["--cell", "10", "--stat", "max", "-o", "tile"],
                                "format %d %r" % (fmt, args), las_args=args)
            said = "%d points: %d kept" % (len(pts), len(kept))
            for n, reason in zip(dropped, ["withheld dropped (--keep-withheld keeps them)", "dropped by class", "dropped by --returns",
                                           "dropped by --z-range"]):
                if n:
                    said += ", %d %s" % (n, reason)
            check(said in res.stderr, "format %d %r: counts\n  said: %s  want: %s" % (fmt, args, res.stderr, said))


@case
def las_filters_refuse_a_text_file(r):
    root = r.scratch()
    with open(os.path.join(root, "pts.xyz"), "w") as f:
        f.write("1 2 3\n")
    for args in (["--keep", "class=2"], ["--drop", "class=7"], ["--returns", "first"], ["--z-range", "0,1"]):
        res = r.run_cli(root, args + ["pts.xyz"])
        check_eq(res.rc, 1, "%r status" % args)
        check("pts.xyz: --keep class=, --drop, --returns and --z-range read the fields of LAS files" in res.stderr,
              "%r message: %s" % (args, res.stderr))
        check_eq(os.listdir(root), ["pts.xyz"], "nothing written")


@case
def las_filter_values_that_are_none_are_usage_errors(r):
    root = r.scratch()
    for args, message in ((["--keep", "class=2,x"], "--keep class=2,x: x is not an ASPRS class (0 to 255)"),
                          (["--keep", "class=256"], "--keep class=256: 256 is not an ASPRS class"),
                          (["--drop", "7"], "--drop 7: give class= then the classes dropped"),
                          (["--z-range", "5"], "--z-range 5: two numbers MIN,MAX"),
                          (["--z-range", "9,1"], "--z-range 9,1: two numbers MIN,MAX, the first not above"),
                          (["--returns", "second"], "--returns")):
        res = r.run_cli(root, args + ["x.las"])
        check_eq(res.rc, 2, "%r status" % args)
        check(message in res.stderr, "%r message: %s" % (args, res.stderr))


def _gdal_skip(r, name):
    """Why a case that reads our files back through GDAL cannot run here;
    None when it runs."""
    why = None
    if r.wine:
        why = "built without GDAL (the Windows build)"
    elif "built without GDAL" in r.run_cli(r.scratch(), ["--version"]).stdout:
        why = "built without GDAL"
    elif shutil.which("gdalsrsinfo") is None:
        why = "gdalsrsinfo not installed"
    if why:
        print("SKIPPED: %s (%s)" % (why, name))
    return why


def _srsinfo(what, form):
    got = subprocess.run(["gdalsrsinfo", "-o", form, what], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check_eq(got.returncode, 0, "gdalsrsinfo %s: %s" % (what, got.stderr))
    return got.stdout.decode().strip()


def _same_crs(path, want):
    """gdalsrsinfo reads the coordinate system `want` from path: the same PROJ
    string, and the same vertical CRS by name."""
    if _srsinfo(path, "proj4") != _srsinfo(want, "proj4"):
        return False
    vertical = _srsinfo(want, "wkt1").split('VERT_CS["')
    return len(vertical) == 1 or ('VERT_CS["' + vertical[1].split('"')[0]) in _srsinfo(path, "wkt1")


@case
def las_crs_of_a_wkt_record_and_of_geotiff_keys_reaches_the_results(r):
    if _gdal_skip(r, "las_crs"):
        return
    wkt = subprocess.run(["gdalsrsinfo", "-o", "wkt1", "EPSG:25830+5782"], stdout=subprocess.PIPE,
                         check=True).stdout.decode().strip()
    pts = _points(200, 21, spread=20000)
    files = [("WKT record", L.las_bytes(pts, version=4, fmt=6, offset=(500000.0, 4000000.0, 0.0),
                                        vlrs=[L.wkt_vlr(wkt)]), "EPSG:25830+5782"),
             ("WKT EVLR", L.las_bytes(pts, version=4, fmt=7, offset=(500000.0, 4000000.0, 0.0),
                                      evlrs=[L.evlr("LASF_Projection", 2112, wkt.encode() + b"\0")]), "EPSG:25830+5782"),
             ("GeoTIFF keys", L.las_bytes(pts, version=2, fmt=1, offset=(400000.0, 4500000.0, 0.0),
                                          vlrs=[L.geokeys_vlr([(1024, 1), (3072, 25831), (3076, 9001),
                                                               (4096, 5703)])]), "EPSG:25831+5703")]
    for what, data, crs in files:
        root = r.scratch()
        with open(os.path.join(root, "tile.las"), "wb") as f:
            f.write(data)
        res = r.run_cli(root, ["--format", "raw,GTiff", "tile.las"])
        check_eq(res.rc, 0, "%s: status %s" % (what, res.stderr))
        check("not the metre" not in res.stderr, "%s: a metre unit is not said" % what)
        for out in ("tile_lidar_m4.tif", "tile_lidar_m4.prj"):
            check(os.path.exists(os.path.join(root, out)), "%s: %s written" % (what, out))
        check(_same_crs(os.path.join(root, "tile_lidar_m4.tif"), crs), "%s: the GeoTIFF's CRS is %s" % (what, crs))
        # The ESRI .prj holds the projection of the horizontal CRS.
        def projection(proj4):
            return sorted(t for t in proj4.split() if t.split("=")[0] in ("+proj", "+zone", "+ellps", "+units"))
        check_eq(projection(_srsinfo(os.path.join(root, "tile_lidar_m4.prj"), "proj4")),
                 projection(_srsinfo(crs.split("+")[0], "proj4")), "%s: the .prj's CRS" % what)
        # --srs wins, and the difference is said.
        res = r.run_cli(root, ["--format", "GTiff", "--srs", "EPSG:3857", "-o", "given", "tile.las"])
        check_eq(res.rc, 0, "%s --srs: status" % what)
        check(_same_crs(os.path.join(root, "given_lidar_m4.tif"), "EPSG:3857"), "%s: --srs wins" % what)
        check_eq(len([l for l in res.stderr.splitlines() if "--srs EPSG:3857 is taken, not the coordinate system of"
                      in l]), 1, "%s: the difference said in one line: %s" % (what, res.stderr))


@case
def las_crs_records_that_cannot_be_read_are_said_and_ignored(r):
    pts = _points(50, 22)
    cases = [("three bytes of WKT", [L.vlr("LASF_Projection", 2112, b"abc")], "holds no valid WKT"),
             ("keys naming no code", [L.geokeys_vlr([(1024, 1)])], "names no EPSG coordinate system"),
             ("other software's records", [L.vlr("SomeVendor", 2112, b"\x01\x02"), L.vlr("OtherVendor", 4, b"")], None)]
    for what, vlrs, said in cases:
        root = r.scratch()
        with open(os.path.join(root, "tile.las"), "wb") as f:
            f.write(L.las_bytes(pts, version=4, fmt=6, vlrs=vlrs))
        res = r.run_cli(root, ["tile.las"])
        check_eq(res.rc, 0, "%s: status %s" % (what, res.stderr))
        check(said is None or len([l for l in res.stderr.splitlines() if said in l]) == 1,
              "%s: said once: %s" % (what, res.stderr))
        check_eq(sorted(os.listdir(root)), ["tile.las", "tile_lidar_m4.hdr", "tile_lidar_m4.raw",
                                           "tile_lidar_m4.txt"], "%s: no .prj" % what)


@case
def las_in_feet_is_said_and_the_geotiff_states_its_vertical_unit(r):
    if _gdal_skip(r, "las_in_feet"):
        return
    wkt = subprocess.run(["gdalsrsinfo", "-o", "wkt1", "EPSG:25830+6360"], stdout=subprocess.PIPE,
                         check=True).stdout.decode().strip()
    cases = [("keys in feet", [L.geokeys_vlr([(1024, 1), (3072, 2272), (3076, 9003)])], True, "m"),
             ("keys in feet, heights too", [L.geokeys_vlr([(1024, 1), (3072, 2272), (3076, 9003), (4096, 6360),
                                                           (4099, 9003)])], True, "US survey foot"),
             ("WKT in metres, heights in feet", [L.wkt_vlr(wkt)], False, "US survey foot"),
             ("keys in metres", [L.geokeys_vlr([(1024, 1), (3072, 25830)])], False, "m")]
    for what, vlrs, horizontal_feet, unit in cases:
        root = r.scratch()
        with open(os.path.join(root, "tile.las"), "wb") as f:
            f.write(L.las_bytes(_points(50, 23), version=2, fmt=1, vlrs=vlrs))
        res = r.run_cli(root, ["--format", "GTiff", "tile.las"])
        check_eq(res.rc, 0, "%s: status %s" % (what, res.stderr))
        check_eq("tile.las: its horizontal unit is the US survey foot, not the metre" in res.stderr, horizontal_feet,
                 "%s: horizontal feet said: %s" % (what, res.stderr))
        check_eq("tile.las: its vertical unit is the US survey foot" in res.stderr, unit != "m",
                 "%s: vertical feet said: %s" % (what, res.stderr))
        info = subprocess.run(["gdalinfo", "-json", os.path.join(root, "tile_lidar_m4.tif")], stdout=subprocess.PIPE,
                              check=True).stdout
        check_eq(json.loads(info)["bands"][0].get("unit"), unit, "%s: the GeoTIFF's unit type" % what)


@case
def las_in_a_batch_with_out_dir_skip_existing_and_vrt(r):
    root = r.scratch()
    os.mkdir(os.path.join(root, "dem"))
    scale, offset = (0.01, 0.01, 0.01), (500000.0, 4100000.0, 0.0)
    tiles = {}
    for k in range(3):
        pts = [L.Point(x + 2000 * k, y, 10000 + 37 * x + 11 * y) for x in range(0, 2000, 100) for y in range(0, 2000, 100)]
        tiles[k] = pts
        with open(os.path.join(root, "t%d.las" % k), "wb") as f:
            f.write(L.las_bytes(pts, version=4, fmt=6 + k, scale=scale, offset=offset, seed=k))
    with open(os.path.join(root, "t3.xyz"), "w") as f:
        f.write(L.text_export([L.Point(p.x + 6000, p.y, p.z) for p in tiles[0]], scale, offset))
    gdal = not _gdal_skip(r, "las batch --vrt")
    args = ["-q", "--cell", "1", "--align", "--out-dir", "dem", "--skip-existing"] + (
        ["--vrt", "dem/all.vrt"] if gdal else []) + ["t0.las", "t1.las", "t2.las", "t3.xyz"]
    res = r.run_cli(root, args)
    check_eq(res.rc, 0, "status: " + res.stderr)
    made = sorted(os.listdir(os.path.join(root, "dem")))
    for k in range(4):
        check("t%d_lidar_m4.raw" % k in made, "t%d converted: %r" % (k, made))
    check(not gdal or "all.vrt" in made, "the mosaic written: %r" % made)
    stamps = {f: os.stat(os.path.join(root, "dem", f)).st_mtime_ns for f in made if f.endswith(".raw")}
    res = r.run_cli(root, args)
    check_eq(res.rc, 0, "second run status: " + res.stderr)
    check_eq({f: os.stat(os.path.join(root, "dem", f)).st_mtime_ns for f in stamps}, stamps, "all skipped the second time")
    # The LAS tile and the text tile of the same altitudes hold the same cells.
    with open(os.path.join(root, "dem", "t0_lidar_m4.raw"), "rb") as a, \
            open(os.path.join(root, "dem", "t3_lidar_m4.raw"), "rb") as b:
        check(a.read() == b.read(), "LAS and text tiles of the same altitudes")
