"""Grids that tile: cell edges on whole multiples of the cell size
(--align-edges) for tiles cut at whole kilometres, the grid's outer edges
given (--extent), altitudes rounded to the nearest (--round), and the names
of the results (no extension of a file the program reads or writes left in
them). Each checked byte for byte against the plain computation of
binning_model and model, and a mosaic of tiles against one run over them
all."""

import gzip
import os
import random
import struct

from binning_model import Binned
from cases_binning import _check_files, _read
from harness import case, check, check_eq, points_text, write_points

UNITS = ["m", "dm", "cm", "mm"]
X0, Y0 = 431000.0, 4582000.0  # the survey's south-west corner, on whole kilometres


def _grid_run(r, root, lattice, background, args):
    """A run with the lattice (True: --align, "edges": --align-edges) and the
    background, if any, before `args`: its result, and the command as said."""
    if lattice:
        args = ["--align-edges" if lattice == "edges" else "--align"] + args
    if background is not None:
        args = ["--background", repr(background)] + args
    return r.run_cli(root, args), " ".join(args)


def _header(root, base):
    words = dict(line.split() for line in _read(os.path.join(root, base + "_lidar_m4.hdr")).decode().splitlines())
    return words


def _cells(root, base):
    h = _header(root, base)
    lines, cols = int(h["NROWS"]), int(h["NCOLS"])
    data = _read(os.path.join(root, base + "_lidar_m4.raw"))
    check_eq(len(data), 4 * lines * cols, base + ": size of the raster")
    flat = struct.unpack("<%di" % (lines * cols), data)
    return [list(flat[i * cols:(i + 1) * cols]) for i in range(lines)], float(h["ULXMAP"]), float(h["ULYMAP"])


def _survey(n, seed, km=2):
    """Irregular points at cm precision over km x km kilometres from (X0, Y0),
    with points on the kilometre lines and the cell edges of 2 m, where
    neighbouring tiles meet."""
    rng = random.Random(seed)
    span = 1000.0 * km
    recs = []
    def within(v0):  # at cm precision, below the survey's far edge
        return min(round(v0 + rng.random() * span, 2), v0 + span - 0.01)

    for _ in range(n):
        recs.append((within(X0), within(Y0), round(500 + rng.random() * 50, 2)))
    for k in range(400):  # on the seams and the edges of cells
        on = X0 + 1000.0 * rng.randrange(km) + 2.0 * rng.randrange(500)
        recs.append((X0 + 1000.0, within(Y0), 510.01 + k * 0.01))
        recs.append((within(X0), Y0 + 1000.0, 520.51))
        recs.append((on, Y0 + 2.0 * rng.randrange(500 * km), 530.0))
    recs.append((X0 + 1000.0, Y0 + 1000.0, 540.55))  # where four tiles meet
    return recs


def _cut(records, km=2):
    """The tiles of whole kilometres, as a survey delivers them: each holds
    [x0, x0 + 1000) x [y0, y0 + 1000)."""
    tiles = {}
    for x, y, z in records:
        i, j = int((x - X0) // 1000), int((y - Y0) // 1000)
        tiles.setdefault("t%d%d" % (i, j), []).append((x, y, z))
    check_eq(len(tiles), km * km, "tiles cut")
    return tiles


@case
def kilometre_tiles_with_aligned_edges_mosaic_seamlessly(r):
    """Tiles cut at whole kilometres come out 500 x 500 cells of 2 m with
    --align-edges, each cell's count that of one run over all their points,
    the seams' cells too; with --align (centres on the lattice) they come
    out 501 x 501 and overlap their neighbours."""
    records = _survey(30000, 28)
    tiles = _cut(records)
    root = r.scratch()
    os.mkdir(os.path.join(root, "tiles"))
    os.mkdir(os.path.join(root, "one"))
    write_points(root, "all", points_text(records))
    for name, recs in tiles.items():
        write_points(root, name, points_text(recs))
    names = sorted(tiles)
    for stat in ["count", "mean"]:
        common = ["-q", "--cell", "2", "--align-edges", "--stat", stat, "--unit", "cm", "--round", "nearest"]
        res = r.run_cli(root, common + ["--out-dir", "tiles"] + [n + ".xyz" for n in names])
        check_eq((res.rc, res.stderr), (0, "rastersmith: 4 of 4 converted\n"), stat + ": the tiles")
        res = r.run_cli(root, common + ["--out-dir", "one", "all.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), stat + ": the whole survey")
        whole, west, north = _cells(os.path.join(root, "one"), "all")
        check_eq((len(whole), len(whole[0]), west, north), (1000, 1000, X0 + 1.0, Y0 + 2000.0 - 1.0),
                 stat + ": the whole survey's grid")
        for name in names:
            _check_files(os.path.join(root, "tiles"), name,
                         Binned(tiles[name], 2.0, "edges", stat, 2, rounding="nearest"), stat + ": " + name)
            cells, tx, ty = _cells(os.path.join(root, "tiles"), name)
            check_eq((len(cells), len(cells[0])), (500, 500), stat + ": " + name + " is 500 x 500")
            c0, l0 = int(round((tx - west) / 2.0)), int(round((north - ty) / 2.0))
            check_eq((c0 % 500, l0 % 500), (0, 0), stat + ": " + name + " starts on a whole kilometre")
            block = [row[c0:c0 + 500] for row in whole[l0:l0 + 500]]
            check(cells == block, stat + ": " + name + " holds the cells of the whole survey")
        if stat == "count":
            total = sum(sum(row) for row in whole)
            check_eq(total, len(records), "every record counted once in the whole survey")
            seam = [row[500] for row in whole]  # the first column east of x = 432000
            check(sum(seam) >= 400, "the points on the seam in its column: %d" % sum(seam))

    res = r.run_cli(root, ["-q", "--cell", "2", "--align", "--stat", "count", "--out-dir", "tiles", "t00.xyz",
                           "t10.xyz"])
    check_eq(res.rc, 0, "--align: status")
    a, b = _cells(os.path.join(root, "tiles"), "t00"), _cells(os.path.join(root, "tiles"), "t10")
    check_eq((len(a[0]), len(a[0][0])), (501, 501), "--align: a tile of 1 km has 501 cells of 2 m a side")
    check_eq(b[1] - a[1], 1000.0, "--align: the east tile starts 1000 m east")


@case
def a_grid_of_given_edges(r):
    """--extent gives the grid's outer edges: cells of SIZE from its west and
    north edges, or the cells of the lattice (--align, --align-edges) that
    meet it; records beyond it are counted as not placed, not refused."""
    records = _survey(4000, 5, km=1)
    rows = [  # --cell, lattice, --extent, stat, unit, background
        (2.0, False, (X0 + 100, Y0 + 200, X0 + 600, Y0 + 700), "count", 0, None),
        (2.0, "edges", (X0 + 100.5, Y0 + 200.5, X0 + 601, Y0 + 700), "max", 2, -9.5),
        (2.0, True, (X0 + 100, Y0 + 200, X0 + 600, Y0 + 700), "last", 2, None),
        (None, False, (X0 - 50, Y0 - 50, X0 + 1050, Y0 + 1050), "last", 3, 0.0),  # beyond every record
        (3.0, False, (X0 + 0.25, Y0, X0 + 10.25, Y0 + 1000), "min", 1, None),
    ]
    root = r.scratch()
    write_points(root, "pts", points_text(records))
    for cell, lattice, bounds, stat, unit, background in rows:
        extent = ",".join(repr(v) for v in bounds)
        args = ["--extent", extent, "--stat", stat, "--unit", UNITS[unit], "-o", "out", "pts.xyz"]
        if cell is not None:
            args[:0] = ["--cell", repr(cell)]
        res, what = _grid_run(r, root, lattice, background, args)
        want = Binned(records, cell or 5.0, lattice, stat, unit, background, bounds=bounds)
        # Besides the records beyond the edges, only the note of empty cells
        # that nothing declares.
        beyond = ["rastersmith: pts.xyz: %d records in no cell, beyond the grid's edges (--extent)" % want.not_placed]
        notes = [line for line in res.stderr.splitlines() if "cells are empty" not in line]
        check_eq((res.rc, notes), (0, beyond if want.not_placed > 0 else []), what + ": status and messages")
        _check_files(root, "out", want, what)
        said = "Records not placed in any cell : %d \n" % want.not_placed
        check_eq(said in res.stdout, want.not_placed > 0, what + ": %d not placed, said in %r" %
                 (want.not_placed, res.stdout[-300:]))
    check(Binned(records, 2.0, False, bounds=rows[0][2]).not_placed > 3000, "most records beyond the first extent")
    # Exactly the edges asked for, on the lattice or through the extent's corner.
    for lattice in [False, "edges"]:
        want = Binned(records, 2.0, lattice, bounds=rows[0][2])
        check_eq((want.lines, want.cols, want.west, want.north), (250, 250, X0 + 100, Y0 + 700),
                 "the first extent's grid (%s)" % lattice)


@case
def altitudes_rounded_to_the_nearest(r):
    """--round nearest: the exact product of the altitude and the unit's
    factor rounded half away from zero, for each record, the range in the
    descriptor and the background; the default truncates, as the dialogue
    does (a 520.51 m record is 52050 cm), so that both front ends agree."""
    rng = random.Random(9)
    records = [(round(X0 + rng.random() * 40, 2), round(Y0 + rng.random() * 40, 2), round(rng.uniform(-5, 900), 2))
               for _ in range(3000)]
    records += [(X0 + 1, Y0 + 1, 520.51), (X0 + 2, Y0 + 1, 0.125), (X0 + 3, Y0 + 1, -0.15), (X0 + 4, Y0 + 1, 0.015),
                (X0 + 41, Y0 + 41, -7.2549)]
    root = r.scratch()
    write_points(root, "pts", points_text(records))
    rows = [  # --cell, lattice, stat, unit, background, round
        (1.0, "edges", "last", 2, None, "nearest"),
        (1.0, True, "mean", 2, -0.155, "nearest"),
        (2.0, False, "min", 3, 12.3456, "nearest"),
        (0.5, "edges", "max", 1, None, "nearest"),
        (1.0, "edges", "last", 2, None, "truncate"),
    ]
    for cell, lattice, stat, unit, background, rounding in rows:
        res, what = _grid_run(r, root, lattice, background, ["-q", "--cell", repr(cell), "--stat", stat, "--unit",
                                                             UNITS[unit], "--round", rounding, "-o", "out", "pts.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
        _check_files(root, "out", Binned(records, cell, lattice, stat, unit, background, rounding=rounding), what)
    nearest = Binned(records, 1.0, "edges", "last", 2, rounding="nearest")
    truncated = Binned(records, 1.0, "edges", "last", 2)
    i = nearest.lines - 2  # the line of Y0 + 1
    check_eq([nearest.grid[i][k] for k in range(1, 5)], [52051, 13, -15, 1], "the model: to the nearest")
    check_eq([truncated.grid[i][k] for k in range(1, 5)], [52050, 12, -14, 1], "the model: truncated")
    # The dialogue's grid by default, with the same cells as --round truncate.
    res = r.run_cli(root, ["-q", "--unit", "cm", "-o", "plain", "pts.xyz"])
    check_eq(res.rc, 0, "the default rounding")
    res = r.run_cli(root, ["-q", "--unit", "cm", "--round", "truncate", "-o", "trunc", "pts.xyz"])
    for ext in ["raw", "txt", "hdr"]:
        check_eq(_read(os.path.join(root, "trunc_lidar_m4." + ext)), _read(os.path.join(root, "plain_lidar_m4." + ext)),
                 "--round truncate is the default: " + ext)
    # --nodata is rounded as the altitudes: -9999.999 m is -999999.9 cm, -1000000 to the nearest.
    res = r.run_cli(root, ["-q", "--unit", "cm", "--round", "nearest", "--nodata", "-9999.999", "--cell", "1",
                           "--align-edges", "-o", "nd", "pts.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "--nodata with --round nearest")
    check("NODATA -1000000\n" in _read(os.path.join(root, "nd_lidar_m4.hdr")).decode(), "--nodata rounded")


@case
def grid_options_refused(r):
    root = r.scratch()
    write_points(root, "t", points_text([(X0, Y0, 1.0), (X0 + 5, Y0 + 5, 2.0)]))
    rows = [
        (["--align", "--align-edges", "t.xyz"], "--align excludes --align-edges"),
        (["--extent", "1,2,3", "t.xyz"], '--extent "1,2,3": four numbers split by commas are needed'),
        (["--extent", "1,2,x,4", "t.xyz"], '--extent "1,2,x,4": "x" is not a number'),
        (["--extent", "3,2,1,4", "t.xyz"], "XMIN must be below XMAX and YMIN below YMAX"),
        (["--extent", "0,0,1e300,1", "--cell", "1e-300", "t.xyz"], "too large for any grid of 1e-300 m cells"),
        (["--round", "up", "t.xyz"], "--round: up not in {truncate,nearest}"),
    ]
    for args, message in rows:
        res = r.run_cli(root, args)
        want_rc = 1 if "too large" in message else 2
        check_eq(res.rc, want_rc, "status of %r (standard error %r)" % (args, res.stderr))
        check(message in res.stderr, "%r: message %r not in %r" % (args, message, res.stderr))
    check_eq(sorted(os.listdir(root)), ["t.xyz"], "nothing written")


@case
def result_names_leave_out_known_extensions(r):
    """Results are named after the point file or -o BASE without the
    extensions of the files the program reads or writes, in any case."""
    recs = [(X0 + 5 * k, Y0 + 5 * (k % 3), 100.0 + k) for k in range(9)]
    rows = [  # point file, options, the base of its results
        ("UP.XYZ", [], "UP"),
        ("export.csv", ["--columns", "1,2,3"], "export"),
        ("lidar.TXT", [], "lidar"),
        ("tile.xyz.gz", [], "tile"),
        ("t.xyz", ["-o", "out.raw"], "out"),
        ("t.xyz", ["-o", "dem.TIF"], "dem"),
        ("t.xyz", ["-o", "sub/dem.v2"], "sub/dem.v2"),
        ("t.dat", [], "t.dat"),
    ]
    for name, options, base in rows:
        root = r.scratch()
        os.mkdir(os.path.join(root, "sub"))
        text = points_text(recs).encode()
        if name.endswith(".gz"):
            text = gzip.compress(text)
        with open(os.path.join(root, name), "wb") as f:
            f.write(text)
        res = r.run_cli(root, ["-q"] + options + [name])
        if name.endswith(".gz") and "built without zlib" in res.stderr:
            continue
        check_eq((res.rc, res.stderr), (0, ""), "%s %r: status" % (name, options))
        folder, stem = os.path.split(os.path.join(root, base))
        made = sorted(n for n in os.listdir(folder) if "_lidar_m4" in n)
        check_eq(made, [stem + "_lidar_m4." + e for e in ["hdr", "raw", "txt"]], "%s %r: results" % (name, options))
    root = r.scratch()
    write_points(root, "a", points_text(recs))
    with open(os.path.join(root, "a.csv"), "w") as f:
        f.write(points_text(recs))
    res = r.run_cli(root, ["a.xyz", "a.csv"])
    check_eq(res.rc, 2, "two files of one base")
    check("a.csv and a.xyz would both write a_lidar_m4.*" in res.stderr, "collision said: %r" % res.stderr)
    res = r.run_cli(root, ["--help"])
    check("-o dem.tif gives dem_lidar_m4.tif" in " ".join(res.stdout.split()), "--help says what -o takes")
    # A COG named as its file is meant to be: dem_lidar_m4.tif, not dem.tif_lidar_m4.tif.
    if not r.wine and "built without GDAL" not in r.run_cli(root, ["--version"]).stdout:
        res = r.run_cli(root, ["-q", "--format", "COG", "-o", "dem.tif", "a.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), "-o dem.tif --format COG")
        check_eq(sorted(n for n in os.listdir(root) if n.startswith("dem")), ["dem_lidar_m4.tif"], "the COG's name")
