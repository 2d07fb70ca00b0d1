"""LAS files read directly: every version and point format, extra bytes and
waveform fields, each giving the very bytes its full decimal text export
gives (las_writer.py writes both); the bad files, each refused with its
byte offset and nothing written; LAZ refused."""

import os
import random
import struct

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
    a, got = _results(r, os.path.join(root, "out_las"), list(las_args) + args + [os.path.join(root, "las", "tile.las")])
    b, want = _results(r, os.path.join(root, "out_text"), args + [os.path.join(root, "text", "tile.xyz")])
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
        for stat in ("last", "min", "count"):
            _same_as_text(r, las, L.text_export(pts, scale, offset),
                          ["--cell", "50000" if k == 0 else "3.5", "--stat", stat, "--unit", "cm", "-o", "tile"],
                          "scale %r offset %r --stat %s" % (scale, offset, stat))


@case
def las_dialogue_grid_and_threads_over_many_segments(r):
    # About 3 MB of records: several segments, read by four threads, once
    # kept between the passes and once read twice.
    pts = _points(100000, 7, spread=200000)
    scale, offset = (0.01, 0.01, 0.01), (300000.0, 5000000.0, 0.0)
    las = L.las_bytes(pts, version=4, fmt=6, scale=scale, offset=offset, extra=2)
    text = L.text_export(pts, scale, offset)
    for extra in (["-j", "4"], ["-j", "3", "--read-once", "0"], ["-j", "1", "--stat", "max", "--cell", "25"]):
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
