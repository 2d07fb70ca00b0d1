"""The command line: its usage errors, batches of tiles, resuming a batch,
and where the results go. That it writes the dialogue's files for the same
answers is checked with every conversion case (harness.convert)."""

import gzip
import os
import time

import model
from harness import SMALL, case, check, check_eq, points_text, write_points


def _files(path):
    return sorted(n for n in os.listdir(path) if os.path.isfile(os.path.join(path, n)))


def _read(path):
    with open(path, "rb") as f:
        return f.read()


@case
def command_line_usage_errors(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [
        (["--unit", "km", "t.xyz"], "--unit"),
        (["--no-such-option", "t.xyz"], "no-such-option"),
        (["--unit", "cm"], "FILE is required"),
        (["-o", "x", "t.xyz", "t.xyz"], "-o/--output names the results of one FILE"),
        (["-o", "x", "--out-dir", "d", "t.xyz"], "excludes"),
        (["-j", "0", "t.xyz"], "--threads"),
        (["--background", "high", "t.xyz"], "--background"),
        (["-"], "cannot come from standard input"),
        (["--out-dir", "d", "t.xyz", "sub/t.xyz"], "would both write d/t_lidar_m4.*"),
    ]
    for args, message in rows:
        res = r.run_cli(root, args)
        check_eq(res.rc, 2, "status of %r (standard error %r)" % (args, res.stderr))
        check(message in res.stderr, "%r: message %r not in %r" % (args, message, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after %r" % args)


@case
def command_line_help_and_version(r):
    root = r.scratch()
    res = r.run_cli(root, ["--help"])
    check_eq((res.rc, res.stderr), (0, ""), "help status")
    for word in ["--unit", "=m", "--pixel-size", "=5", "--background", "--out-dir", "--threads", "--quiet",
                 "--skip-existing", "--version", "no argument"]:
        check(word in res.stdout, "%r not in the help" % word)
    res = r.run_cli(root, ["--version"])
    check_eq(res.rc, 0, "version status")
    check(res.stdout.startswith("rastersmith 1.0"), "version: %r" % res.stdout)


@case
def command_line_batch_with_a_bad_tile(r):
    root = r.scratch()
    tiles = {"a": SMALL, "b": [(x + 5.0, y, z) for x, y, z in SMALL], "c": [(0.0, 0.0, 1.0), (5.0, 5.0, 2.5)]}
    for name, records in tiles.items():
        write_points(root, name, points_text(records))
    write_points(root, "bad", "1 2 3\n4 5 six\n")
    out = os.path.join(root, "out")
    os.makedirs(out)
    res = r.run_cli(root, ["-q", "--unit", "cm", "--out-dir", "out", "a.xyz", "bad.xyz", "b.xyz", "c.xyz"])
    check_eq(res.rc, 1, "status")
    check("3 of 4 converted, 1 failed" in res.stderr, "summary: %r" % res.stderr)
    check("bad.xyz:2: not a number: \"six\"" in res.stderr, "the bad tile's reason: %r" % res.stderr)
    check_eq(_files(out), sorted("%s_lidar_m4.%s" % (n, e) for n in tiles for e in ("hdr", "raw", "txt")),
             "results: the good tiles' only")
    for name, records in tiles.items():
        m = model.Run(records, 2, (1, 5), 0, None)
        check_eq(_read(os.path.join(out, name + "_lidar_m4.raw")), m.raster, name + " raster")
        check_eq(_read(os.path.join(out, name + "_lidar_m4.txt")), m.descriptor, name + " descriptor")
        check_eq(_read(os.path.join(out, name + "_lidar_m4.hdr")), m.header, name + " header")


@case
def command_line_names_results_after_the_point_file(r):
    root = r.scratch()
    os.makedirs(os.path.join(root, "survey"))
    write_points(os.path.join(root, "survey"), "tile07", points_text(SMALL))
    res = r.run_cli(root, ["-q", "survey/tile07.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    check_eq(_files(os.path.join(root, "survey")),
             ["tile07.xyz", "tile07_lidar_m4.hdr", "tile07_lidar_m4.raw", "tile07_lidar_m4.txt"], "results beside it")
    m = model.Run(SMALL, 0, (1, 5), 0, None)  # the defaults: metres, pixel size 5, whole area
    check_eq(_read(os.path.join(root, "survey", "tile07_lidar_m4.raw")), m.raster, "raster at the defaults")
    check_eq(_read(os.path.join(root, "survey", "tile07_lidar_m4.txt")), m.descriptor, "descriptor")


@case
def command_line_skip_existing_resumes_a_batch(r):
    root = r.scratch()
    names = ["t%d" % k for k in range(4)]
    for k, name in enumerate(names):
        write_points(root, name, points_text([(x, y, z + k) for x, y, z in SMALL]))
    args = ["-q", "--skip-existing", "--out-dir", "out"] + [n + ".xyz" for n in names]
    os.makedirs(os.path.join(root, "out"))
    check_eq(r.run_cli(root, args).rc, 0, "first batch")
    result = lambda n, e: os.path.join(root, "out", "%s_lidar_m4.%s" % (n, e))
    # As an interrupted batch leaves it: t1 has no header yet, t2's point file
    # was delivered again after its result, t3's header is older than its raster.
    os.remove(result("t1", "hdr"))
    old = time.time() - 100
    for n in names:
        os.utime(os.path.join(root, n + ".xyz"), (old - 50, old - 50))
        for e in ("options", "raw", "txt", "hdr"):  # with --skip-existing, the set records its options
            if os.path.exists(result(n, e)):
                os.utime(result(n, e), (old, old))
    os.utime(os.path.join(root, "t2.xyz"), None)
    os.utime(result("t3", "hdr"), (old - 10, old - 10))
    res = r.run_cli(root, args)
    check_eq(res.rc, 0, "resumed batch")
    check("3 of 4 converted, 1 skipped as up to date" in res.stderr, "summary: %r" % res.stderr)
    check_eq(os.path.getmtime(result("t0", "raw")), old, "t0 left alone")
    for n in ["t1", "t2", "t3"]:
        check(os.path.getmtime(result(n, "hdr")) > old + 50, n + " converted again")
    for k, n in enumerate(names):
        m = model.Run([(x, y, z + k) for x, y, z in SMALL], 0, (1, 5), 0, None)
        check_eq(_read(result(n, "raw")), m.raster, n + " raster")
        check_eq(_read(result(n, "hdr")), m.header, n + " header")


@case
def command_line_reads_gzip_files(r):
    root = r.scratch()
    records = [(500000.0 + 5 * (k % 70), 4100000.0 + 5 * (k // 70), 100 + k * 0.01) for k in range(4900)]
    text = points_text(records).replace("\n", "\r\n")
    write_points(root, "t", text)
    with open(os.path.join(root, "t.xyz.gz"), "wb") as f:
        f.write(gzip.compress(text.encode()[:30000]) + gzip.compress(text.encode()[30000:]))  # two members
    res = r.run_cli(root, ["-q", "--unit", "mm", "--background", "-1.5", "t.xyz.gz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    m = model.Run(records, 3, (1, 5), 1, -1.5)
    for ext, want in [("raw", m.raster), ("txt", m.descriptor), ("hdr", m.header)]:
        check_eq(_read(os.path.join(root, "t_lidar_m4." + ext)), want, ext + " from the .gz file")
    with open(os.path.join(root, "cut.xyz.gz"), "wb") as f:
        f.write(gzip.compress(text.encode())[:2000])
    res = r.run_cli(root, ["-q", "cut.xyz.gz"])
    check_eq(res.rc, 1, "status for a truncated file")
    check("truncated" in res.stderr, "message: %r" % res.stderr)
    check(not any(n.startswith("cut_lidar") for n in os.listdir(root)), "nothing left of the truncated file")


@case
def command_line_read_once_gives_the_same_files(r):
    """--read-once keeps the numbers between the readings: the same files
    whether all of them fit (the default), a part, or none (0)."""
    root = r.scratch()
    records = [(500000.0 + 5 * (k % 400), 4100000.0 + 5 * (k // 400), 100 + (k * 37 % 1000) * 0.01)
               for k in range(400 * 300)]
    write_points(root, "t", points_text(records))  # a few segments of a megabyte
    m = model.Run(records, 2, (1, 5), 0)
    for budget in [None, "0", "1", "64"]:
        args = ["-q", "--unit", "cm", "-o", "out", "t.xyz"] + (["--read-once", budget] if budget else [])
        check_eq(r.run_cli(root, args).rc, 0, "status with --read-once %s" % budget)
        for ext, want in [("raw", m.raster), ("txt", m.descriptor), ("hdr", m.header)]:
            check_eq(_read(os.path.join(root, "out_lidar_m4." + ext)), want, "%s with --read-once %s" % (ext, budget))
