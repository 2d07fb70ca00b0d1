"""Cells from a surface through the records (--method tin, --method idw)
instead of their bins: the TIN surface against SciPy's LinearNDInterpolator
(a triangulation of its own, by Qhull), the IDW surface against a plain
loop over every record, the TIN of a 5 m lattice against its bins byte for
byte, and the inputs that make no surface."""

import json
import math
import os
import random
import struct
import subprocess
import sys
from fractions import Fraction

from harness import SMALL, case, check, check_eq, points_text, write_points

COEF = 100  # --unit cm
HERE = os.path.dirname(os.path.abspath(__file__))


def _cells(root, base):
    words = {}
    with open(os.path.join(root, base + "_lidar_m4.hdr")) as f:
        for line in f:
            k, v = line.split()
            words[k] = v
    lines, cols = int(words["NROWS"]), int(words["NCOLS"])
    with open(os.path.join(root, base + "_lidar_m4.raw"), "rb") as f:
        data = f.read()
    check_eq(len(data), 4 * lines * cols, base + ": size of the raster")
    flat = struct.unpack("<%di" % (lines * cols), data)
    return [list(flat[i * cols:(i + 1) * cols]) for i in range(lines)], float(words["ULXMAP"]), float(words["ULYMAP"])


def _run(r, root, name, args, records):
    write_points(root, name, points_text(records))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-9999", "-o", name + "_out"] + args + [name + ".xyz"])
    check_eq((res.rc, res.stderr), (0, ""), name + ": status and messages")
    return _cells(root, name + "_out")


def _compare(cells, west, north, cell, want, what):
    """Every cell against the model's altitude at its centre (None: empty).
    A cell may differ by one where the exact product lies within 1e-6 of a
    whole number: the two sums round differently there."""
    empty = -9999 * COEF
    near = 0
    for i, row in enumerate(cells):
        for j, got in enumerate(row):
            z = want(west + j * cell, north - i * cell)
            if z is None:
                check_eq(got, empty, "%s: cell %d,%d empty" % (what, i, j))
                continue
            v = z * COEF
            if got != math.trunc(Fraction(z) * COEF):  # the exact product, truncated
                check(abs(v - round(v)) < 1e-6 and abs(got - v) <= 1, "%s: cell %d,%d: %d, model %r" % (what, i, j, got, v))
                near += 1
    check(near < 5, "%s: %d cells at a rounding boundary" % (what, near))


def _survey(n, seed):
    rng = random.Random(seed)
    recs = [(round(431000 + rng.random() * 60, 3), round(4582000 + rng.random() * 40, 3),
             round(100 + rng.random() * 20, 3)) for _ in range(n)]
    recs += recs[:20]  # records repeated: one vertex, one altitude
    recs.append((recs[0][0], recs[0][1], recs[0][2] - 1.5))  # the lowest of equal X and Y is the vertex
    return recs


@case
def tin_cells_are_scipys_linear_interpolation(r):
    """Random records at millimetres: each cell's centre inside the hull
    takes the plane of its triangle, as SciPy's LinearNDInterpolator gives it
    (same Delaunay triangulation: points in general position), the others
    stay empty; with --max-edge, the cells of triangles with a longer edge
    are empty too."""
    records = _survey(1500, 30)
    lowest = {}
    for x, y, z in records:
        lowest[(x, y)] = min(z, lowest.get((x, y), z))
    points = [[x, y, z] for (x, y), z in lowest.items()]
    root = r.scratch()
    for extra, limit in [([], None), (["--max-edge", "2.5"], 2.5)]:
        cells, west, north = _run(r, root, "tin", ["--method", "tin", "--cell", "0.5", "--align"] + extra, records)
        queries = [[west + j * 0.5, north - i * 0.5] for i in range(len(cells)) for j in range(len(cells[0]))]
        values = _scipy({"points": points, "queries": queries, "max_edge": limit})
        oracle = dict(zip(map(tuple, queries), values))

        def want(x, y):
            return oracle[(x, y)]

        _compare(cells, west, north, 0.5, want, "tin " + " ".join(extra))


def _scipy(job):
    """tin_oracle.py's answer, by this Python or else the system's (SciPy
    comes from the system's packages, python3-scipy)."""
    for python in [sys.executable, "/usr/bin/python3"]:
        try:
            proc = subprocess.run([python, os.path.join(HERE, "tin_oracle.py")], input=json.dumps(job).encode(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError:
            continue
        if proc.returncode == 0:
            return json.loads(proc.stdout)
    raise AssertionError("no Python with SciPy (python3-scipy) for the TIN oracle: " + proc.stderr.decode()[-300:])


def _idw_model(records, radius, power, min_points):
    def want(x, y):
        near = [(math.hypot(px - x, py - y), pz) for px, py, pz in records if math.hypot(px - x, py - y) <= radius]
        if len(near) < min_points:
            return None
        at = [z for d, z in near if d == 0]
        if at:
            return min(at)
        w = [d ** -power for d, _ in near]
        return sum(wi * z for wi, (_, z) in zip(w, near)) / sum(w)
    return want


@case
def idw_cells_are_the_weighted_mean_of_a_plain_loop(r):
    """--method idw against a loop over every record: the default radius
    (the cell size times the square root of 2) and power 1, another radius
    and power, and --min-points leaving the cells with fewer empty."""
    records = _survey(600, 31)
    root = r.scratch()
    for args, radius, power, least in [([], 2 * math.sqrt(2), 1, 1),
                                       (["--radius", "3.5", "--power", "2"], 3.5, 2, 1),
                                       (["--radius", "2", "--min-points", "3"], 2, 1, 3)]:
        cells, west, north = _run(r, root, "idw", ["--method", "idw", "--cell", "2", "--align"] + args, records)
        _compare(cells, west, north, 2.0, _idw_model(records, radius, power, least), "idw " + " ".join(args))


@case
def tin_of_a_lattice_is_its_bins(r):
    """On a 5 m lattice, in the dialogue's grid (no --cell) and on the
    aligned lattice, each node's cell holds the node's altitude byte for
    byte as the bins do; with a node missing, its cell takes the plane of
    its neighbours instead of staying empty."""
    rng = random.Random(5)
    records = [(431000.0 + 5 * i, 4582000.0 + 5 * j, round(600 + rng.random() * 30, 2)) for i in range(30) for j in range(25)]
    root = r.scratch()
    write_points(root, "lat", points_text(records))
    for grid in [[], ["--cell", "5", "--align"]]:
        outs = {}
        for method in ["bin", "tin"]:
            res = r.run_cli(root, ["-q", "--unit", "cm", "--method", method, "-o", method] + grid + ["lat.xyz"])
            check_eq((res.rc, res.stderr), (0, ""), method + ": status")
            with open(os.path.join(root, method + "_lidar_m4.raw"), "rb") as f:
                outs[method] = f.read()
        check_eq(outs["tin"], outs["bin"], "tin of the lattice %s" % grid)
    holed = [p for p in records if p[:2] != (431000.0 + 50, 4582000.0 + 50)]
    write_points(root, "holed", points_text(holed))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-1", "--method", "tin", "-o", "holed", "holed.xyz"])
    check_eq(res.rc, 0, "holed: status")
    cells, west, north = _cells(root, "holed")
    i, j = int(round((north - 4582050.0) / 5)), int(round((431050.0 - west) / 5))
    check(cells[i][j] != -100, "the missing node's cell is interpolated")
    around = sorted(z for x, y, z in records if abs(x - 431050.0) + abs(y - 4582050.0) == 5)
    check(around[0] * COEF - 1 <= cells[i][j] <= around[-1] * COEF, "within its neighbours: %d" % cells[i][j])


@case
def method_bin_is_todays_binning(r):
    """--method bin, the default, writes what the program wrote without it."""
    records = _survey(300, 32)
    root = r.scratch()
    write_points(root, "b", points_text(records))
    outs = []
    for args in [[], ["--method", "bin"]]:
        res = r.run_cli(root, ["-q", "--cell", "1", "--stat", "mean", "-o", "b%d" % len(outs)] + args + ["b.xyz"])
        check_eq(res.rc, 0, "status")
        with open(os.path.join(root, "b%d_lidar_m4.raw" % len(outs)), "rb") as f:
            outs.append(f.read())
    check_eq(outs[1], outs[0], "--method bin")


@case
def inputs_that_make_no_surface(r):
    """No triangle (two points, all on one line), a radius of zero or not
    finite, options of another method, and a --max-edge that leaves nothing:
    a message, status 2 (the command line) or 1 (the file), nothing written."""
    root = r.scratch()
    write_points(root, "two", "1 1 5\n2 2 6\n2 2 7\n")
    write_points(root, "line", "".join("%d %d 5\n" % (k, 2 * k) for k in range(10)))
    write_points(root, "sparse", "".join("%d %d 5\n" % (10 * i, 10 * j) for i in range(5) for j in range(5)))
    cases = [
        (["--method", "tin", "two.xyz"], 1, "two.xyz: fewer than three distinct points (X, Y): no triangle"),
        (["--method", "tin", "line.xyz"], 1, "line.xyz: all the points lie on one line: no triangle"),
        (["--method", "idw", "--radius", "0", "line.xyz"], 2, "--radius 0: the radius must be a finite number"),
        (["--method", "idw", "--radius", "inf", "line.xyz"], 2, "--radius: \"inf\" is not a decimal number"),
        (["--method", "tin", "--radius", "3", "line.xyz"], 2, "--radius, --power and --min-points are options of --method idw"),
        (["--max-edge", "3", "line.xyz"], 2, "--max-edge is an option of --method tin"),
        (["--method", "tin", "--cell", "1", "--max-edge", "0.5", "sparse.xyz"], 1,
         "sparse.xyz: --max-edge leaves every cell empty"),
    ]
    before = sorted(os.listdir(root))
    for args, status, message in cases:
        res = r.run_cli(root, ["-q"] + args)
        check_eq(res.rc, status, "%s: status" % args)
        check(message in res.stderr, "%s: message %r not in %r" % (args, message, res.stderr))
        check_eq(sorted(os.listdir(root)), before, "%s: nothing written" % args)


def _border_reached(cells, empty):
    """The empty cells connected to the border side by side, by a plain
    breadth-first search."""
    lines, cols = len(cells), len(cells[0])
    seen = set()
    todo = [(i, j) for i in range(lines) for j in range(cols)
            if (i in (0, lines - 1) or j in (0, cols - 1)) and cells[i][j] == empty]
    seen.update(todo)
    while todo:
        i, j = todo.pop()
        for a, b in [(i - 1, j), (i + 1, j), (i, j - 1), (i, j + 1)]:
            if 0 <= a < lines and 0 <= b < cols and (a, b) not in seen and cells[a][b] == empty:
                seen.add((a, b))
                todo.append((a, b))
    return seen


@case
def fill_interior_fills_the_holes_alone(r):
    """--fill-interior: the holes enclosed by data take what --fill gives
    them, the empty cells the border reaches (the outside of an L-shaped
    survey) keep NODATA, which --fill alone fills. The fill is GDAL's: a
    build without it has no --fill."""
    version = r.run_cli(r.scratch(), ["--version"])
    if r.wine or "built without GDAL" in version.stdout:
        print("SKIPPED: built without GDAL (fill_interior_fills_the_holes_alone)")
        return
    rng = random.Random(8)
    records = []
    for i in range(30):
        for j in range(30):
            if (i >= 15 and j >= 15) or (10 <= i < 13 and 4 <= j < 8):
                continue  # the outside of the L, and a hole of 3 x 4 cells
            records.append((431000.0 + i, 4582000.0 + j, round(600 + rng.random() * 5, 2)))
    root = r.scratch()
    write_points(root, "l", points_text(records))
    out = {}
    for name, extra in [("bins", []), ("fill", ["--fill", "20"]), ("interior", ["--fill", "20", "--fill-interior"])]:
        res = r.run_cli(root, ["-q", "--unit", "cm", "--cell", "1", "--align", "--nodata", "-1", "-o", name] + extra
                        + ["l.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), name + ": status")
        out[name] = _cells(root, name)[0]
    empty = -100
    outer = _border_reached(out["bins"], empty)
    holes = [(i, j) for i, row in enumerate(out["bins"]) for j, v in enumerate(row) if v == empty and (i, j) not in outer]
    check_eq(len(holes), 12, "the hole's cells")
    check(len(outer) > 100, "the outside of the L: %d cells" % len(outer))
    for i, row in enumerate(out["interior"]):
        for j, v in enumerate(row):
            want = empty if (i, j) in outer else out["fill"][i][j]
            check_eq(v, want, "--fill-interior cell %d,%d" % (i, j))
    check(all(out["interior"][i][j] != empty for i, j in holes), "the hole filled")
    check(sum(out["fill"][i][j] != empty for i, j in outer) > 0, "--fill alone grows the outer edge")


@case
def surface_options_that_cannot_go_together_are_refused(r):
    """A surface's cells are no statistic of records, and are whole values:
    --stat and --type float32 with tin or idw are refused, status 2, and so
    are surface options with values outside the number grammar."""
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [(["--method", "tin", "--stat", "max"], "--stat max: the cells of --method tin are the surface's"),
            (["--method", "idw", "--stat", "mean"], "--stat mean: the cells of --method idw are the surface's"),
            (["--method", "tin", "--type", "float32"], "--type float32: --method tin writes Int32 cells only"),
            (["--method", "tin", "--max-edge", "nan"], "--max-edge"),
            (["--method", "idw", "--power", "0x10"], "--power"),
            (["--method", "idw", "--min-points", "0"], "--min-points")]
    for args, said in rows:
        res = r.run_cli(root, ["-q", "-o", "s"] + args + ["t.xyz"])
        check_eq(res.rc, 2, "status of %r (%r)" % (args, res.stderr))
        check(said in res.stderr, "%r: %r" % (args, res.stderr))
        check(not any(n.startswith("s_lidar_m4") for n in os.listdir(root)), "%r: nothing written" % args)
