"""The command line's cells of any size, lined up with a survey-wide
lattice or not, its statistics per cell, and delimited point files, each
checked byte for byte against a plain computation (binning_model)."""

import os
import random

import model
from binning_model import Binned
from harness import case, check, check_eq, points_text, write_points

UNITS = ["m", "dm", "cm", "mm"]


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _check_files(root, base, want, what):
    for ext, data in [("raw", want.raster), ("txt", want.descriptor), ("hdr", want.header)]:
        check_eq(_read(os.path.join(root, base + "_lidar_m4." + ext)), data, "%s: %s" % (what, ext))


def _irregular(n, seed, x0=431247.0, y0=4582497.0, span=60.0):
    rng = random.Random(seed)
    recs = []
    for _ in range(n):
        x = round(x0 + rng.random() * span, 2)
        y = round(y0 + rng.random() * span * 0.7, 2)
        z = round(600 + rng.random() * 40 - 20, 2)
        recs.append((x, y, z))
    return recs


@case
def aligned_five_metre_cells_are_the_dialogues_grid(r):
    root = r.scratch()
    records = [(431250.0 + 5 * (k % 13), 4582500.0 + 5 * (k // 13), 600 + k * 0.37) for k in range(13 * 9)]
    random.Random(1).shuffle(records)
    write_points(root, "lattice", points_text(records))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--cell", "5", "--align", "lattice.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    _check_files(root, "lattice", model.Run(records, 2, (1, 5), 0), "--cell 5 --align on a 5 m lattice")


@case
def statistics_of_cells_on_a_lattice(r):
    records = _irregular(3000, 7)
    rows = [  # cell size, align, stat, unit, background
        (1.0, True, "last", 2, None),
        (1.0, True, "first", 2, None),
        (1.0, True, "min", 3, -5.25),
        (1.0, True, "max", 1, None),
        (1.0, True, "mean", 2, 12.5),
        (1.0, True, "count", 0, None),
        (2.5, False, "mean", 3, None),
        (0.5, True, "max", 2, 0.0),
    ]
    root = r.scratch()
    write_points(root, "pts", points_text(records))
    for size, align, stat, unit, background in rows:
        what = "--cell %r%s --stat %s --unit %s" % (size, " --align" if align else "", stat, UNITS[unit])
        args = ["-q", "--cell", repr(size), "--stat", stat, "--unit", UNITS[unit], "-o", "out", "pts.xyz"]
        if align:
            args.insert(1, "--align")
        if background is not None:
            args[1:1] = ["--background", repr(background)]
        res = r.run_cli(root, args)
        check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
        _check_files(root, "out", Binned(records, size, align, stat, unit, background), what)


@case
def aligned_tiles_fit_side_by_side(r):
    root = r.scratch()
    west = _irregular(800, 2, x0=431247.0)
    east = _irregular(800, 3, x0=431307.6)  # beyond the west tile's last cell
    write_points(root, "west", points_text(west))
    write_points(root, "east", points_text(east))
    res = r.run_cli(root, ["-q", "--cell", "1", "--align", "west.xyz", "east.xyz"])
    check_eq((res.rc, res.stderr), (0, "rastersmith: 2 of 2 converted\n"), "status and summary")
    a, b = Binned(west, 1.0, True), Binned(east, 1.0, True)
    _check_files(root, "west", a, "west tile")
    _check_files(root, "east", b, "east tile")
    check(b.west >= a.west + a.cols, "the tiles overlap")
    check_eq((b.west - a.west) % 1.0, 0.0, "the tiles' columns line up")
    check_eq((b.north - a.north) % 1.0, 0.0, "the tiles' lines line up")


@case
def delimited_exports_with_a_header_and_classes(r):
    root = r.scratch()
    rng = random.Random(4)
    records = _irregular(2000, 5)
    lines, kept = ["X;Y;Z;Intensity;Classification"], []
    for x, y, z in records:
        cls = rng.choice([1, 2, 2, 2, 6])
        lines.append("%r;%r;%r;%d;%d" % (x, y, z, rng.randrange(256), cls))
        if cls == 2:
            kept.append((x, y, z))
    with open(os.path.join(root, "export.txt"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    write_points(root, "ground", points_text(kept))
    res = r.run_cli(root, ["--keep", "5=2", "--unit", "cm", "export.txt"])
    check_eq(res.rc, 0, "status")
    check("its first line is a header, skipped" in res.stderr, "header said: %r" % res.stderr)
    check("%d records kept, %d lines skipped by --keep 5=2" % (len(kept), len(records) - len(kept)) in res.stderr,
          "counts said: %r" % res.stderr)
    check_eq(r.run_cli(root, ["-q", "--unit", "cm", "ground.xyz"]).rc, 0, "the plain file of the kept points")
    for ext in ["raw", "txt", "hdr"]:
        check_eq(_read(os.path.join(root, "export_lidar_m4." + ext)),
                 _read(os.path.join(root, "ground_lidar_m4." + ext)), "delimited against plain: " + ext)
    with open(os.path.join(root, "bad.csv"), "w") as f:
        f.write("1,2,3\n4,5,6\n7,8\n")
    res = r.run_cli(root, ["-q", "--columns", "1,2,3", "bad.csv"])
    check_eq(res.rc, 1, "status of a short line")
    check("bad.csv:3: fewer fields than the columns asked for" in res.stderr, "message: %r" % res.stderr)
