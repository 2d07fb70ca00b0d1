"""The command line on a terminal and off it: the progress bar fitted to the
terminal's width with the report above it, no record lines in a file, a
batch's reports in the order its files were given, and the records that
land in no cell said where they lay."""

import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
from fractions import Fraction

import binning_model
import model
from harness import case, check, check_eq, points_text, read_terminal, write_points


def _on_terminal(r, root, args, columns):
    """Runs the command line with standard output and error on a terminal
    `columns` wide; its status and what the terminal received, line ends as
    the program wrote them."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        proc = subprocess.Popen([r.exe] + args, cwd=root, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        slave = None
        shown = read_terminal(master)
        rc = proc.wait(timeout=120)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    return rc, shown.decode("latin-1").replace("\r\n", "\n")  # the terminal's own CR before each LF


def _lattice(x0, y0, n, m, z0=100.0):
    return [(x0 + 5.0 * i, y0 + 5.0 * j, z0 + 0.25 * ((i * 7 + j * 3) % 40)) for j in range(m) for i in range(n)]


@case
def terminal_bar_fits_its_width_below_the_report(r):
    """Every redraw of the bar is one line exactly one column short of the
    width, so none wraps or leaves stale text, the long name shortened in
    its middle; the report's lines stand whole above it."""
    if r.wine:
        return
    root = r.scratch()
    folder = os.path.join(root, "survey-2026-block-north", "tiles-of-the-eastern-valley-at-one-metre")
    os.makedirs(folder)
    write_points(folder, "tile_000123", points_text(_lattice(431000.0, 4582000.0, 60, 40)))
    name = os.path.join(folder, "tile_000123.xyz")
    for columns in (50, 80, 132):
        rc, shown = _on_terminal(r, root, ["--unit", "cm", "-o", os.path.join(root, "dem"), name], columns)
        check_eq(rc, 0, "status at %d columns: %r" % (columns, shown[-400:]))
        bars = [s for line in shown.split("\n") for s in line.split("\r") if "pass " in s]
        check(any("pass 2/2" in b and "100%" in b for b in bars), "the second pass ends at 100 %%: %r" % bars[-3:])
        for b in bars:
            check_eq(len(b), columns - 1, "width of %r at %d columns" % (b, columns))
            check(b.startswith(root[:3]) and b.split("  pass")[0].endswith(".xyz"),
                  "the name's both ends in %r" % b)
        lines = shown.split("\n")
        # The report's lines, whole and in the dialogue's order, each on a
        # line of its own that no bar overwrote.
        wanted = ["\tUTM Coordinates : ", "\t\tXmin 431000.000000 Xmax 431295.000000",
                  "\t\tYmin 4582000.000000 Ymax 4582195.000000 ", "\tImage Size : ", "\t\tlines 40 columns 60 ",
                  "\tUpper left corner", "\tTotal number of records : 2400 "]
        at = [next((k for k, line in enumerate(lines) if line.split("\r")[-1] == w), -1) for w in wanted]
        check(-1 not in at and at == sorted(at), "report lines %r at %r in %r" % (wanted, at, lines))
        os.remove(os.path.join(root, "dem_lidar_m4.raw"))
        os.remove(os.path.join(root, "dem_lidar_m4.txt"))
        os.remove(os.path.join(root, "dem_lidar_m4.hdr"))


@case
def off_a_terminal_no_record_lines(r):
    """In a file, the report has its lines but not the dialogue's record
    lines, which would join into one line of thousands of entries by their
    carriage returns."""
    root = r.scratch()
    records = _lattice(0.0, 0.0, 500, 500)
    write_points(root, "t", points_text(records))
    res = r.run_cli(root, ["--unit", "cm", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    check("\r" not in res.stdout.replace("\r\n", "\n"), "no carriage return: %r" % res.stdout[:300])
    check("record 100000" not in res.stdout, "no record line: %r" % res.stdout[:300])
    check("Total number of records : 250000 " in res.stdout, "the total: %r" % res.stdout)


def _tiles(root):
    """Tiles of different sizes (so that they are done in another order than
    given) and extents (so that each report tells its own)."""
    sizes = {"a": (300, 200), "b": (4, 3), "c": (150, 100), "d": (2, 2), "e": (200, 250), "f": (10, 10)}
    tiles = {}
    for k, (name, (n, m)) in enumerate(sorted(sizes.items())):
        records = _lattice(1000.0 * (k + 1), 2000.0, n, m)
        write_points(root, name, points_text(records))
        tiles[name] = model.Run(records, 2, (1, 5), 0)
    return tiles


@case
def batch_reports_in_the_order_given(r):
    """Each tile's report begins with its name and comes in the order the
    files were given, whatever order they are done in; at the end the
    files written are named, in that order too."""
    root = r.scratch()
    tiles = _tiles(root)
    os.mkdir(os.path.join(root, "out"))
    for order in (["a", "b", "c", "d", "e", "f"], ["f", "e", "d", "c", "b", "a"], ["b", "d", "f", "a", "c", "e"]):
        res = r.run_cli(root, ["--unit", "cm", "-j", "4", "--out-dir", "out"] + [n + ".xyz" for n in order])
        check_eq(res.rc, 0, "status: %r" % res.stderr)
        named = re.findall(r"\tPoint file : (\w)\.xyz ", res.stdout)
        check_eq(named, order, "order of the reports")
        for part in res.stdout.split("\tPoint file : ")[1:]:
            m = tiles[part[0]]
            check("Xmin %s Xmax %s" % (model.T.lf(m.ext[0]), model.T.lf(m.ext[1])) in part,
                  "%s's own extent in %r" % (part[0], part[:200]))
            check("Total number of records : %d " % m.records in part, "%s's own total" % part[0])
        written = res.stderr.split("rastersmith: written:\n")[1].splitlines()
        want = ["  out/%s_lidar_m4.raw out/%s_lidar_m4.txt out/%s_lidar_m4.hdr" % (n, n, n) for n in order]
        check_eq(written, want, "files written")
        for n in order:
            with open(os.path.join(root, "out", n + "_lidar_m4.raw"), "rb") as f:
                check_eq(f.read(), tiles[n].raster, n + "'s raster")


def _beyond(records):
    """How many records lie past the outer bounds of the dialogue's grid, as
    the model lays its bounds."""
    xs, ys = [p[0] for p in records], [p[1] for p in records]
    lines, cols = model.grid_count(min(ys), max(ys)), model.grid_count(min(xs), max(xs))
    west = model.dbl(Fraction(min(xs)) - Fraction(2.5))
    north = model.dbl(Fraction(max(ys)) + Fraction(2.5))
    east, south = west, north
    for _ in range(cols):
        east = model.dbl(Fraction(east) + 5)
    for _ in range(lines):
        south = model.dbl(Fraction(south) - 5)
    return sum(1 for x, y, _ in records if x < west or x > east or y > north or y < south)


@case
def records_in_no_cell_said_where_they_lay(r):
    """The dialogue's line stays; the command line also says how many lay on
    a cell's edge and how many beyond the grid, and what gives every record
    a cell, quiet or not; with --cell none is lost and nothing is said."""
    base = _lattice(0.0, 0.0, 5, 5)
    rows = [
        ("on edges", base + [(2.5, 7.0, 1.0), (7.0, 12.5, 2.0), (2.5, 2.5, 3.0)]),
        ("beyond", base + [(23.0, 3.0, 1.0), (23.0, 24.0, 1.0)]),
        ("both, irregular", [(0.37 * k % 31, 0.91 * k % 27, 1.0 + k % 5) for k in range(400)] + [(2.5, 1.0, 1.0)]),
    ]
    for what, records in rows:
        root = r.scratch()
        write_points(root, "t", points_text(records))
        m = model.Run(records, 0, (1, 5), 0)
        beyond = _beyond(records)
        check(m.not_placed > 0, what + ": the case loses records")
        # The numbers kept between the readings, and read twice.
        for read_once in ([], ["--read-once", "0"], ["-q"]):
            res = r.run_cli(root, read_once + ["t.xyz"])
            check_eq(res.rc, 0, what + ": status")
            check(("Records not placed in any cell : %d \n" % m.not_placed in res.stdout.replace("\r\n", "\n")) ==
                  (read_once != ["-q"]), what + ": the dialogue's line in %r" % res.stdout)
            said = "t.xyz: %d record%s in no cell: %d on the edge between two cells, %d beyond the grid" % (
                m.not_placed, "" if m.not_placed == 1 else "s", m.not_placed - beyond, beyond)
            check(said in res.stderr and "--cell 5 or --align" in res.stderr,
                  what + ", %r: %r not in %r" % (read_once, said, res.stderr))
        res = r.run_cli(root, ["--cell", "5", "-o", "c", "t.xyz"])
        check_eq(res.rc, 0, what + ": with --cell")
        check("in no cell" not in res.stderr, what + ": nothing said with --cell: %r" % res.stderr)
        check("not placed" not in res.stdout, what + ": nothing lost with --cell")


@case
def empty_cells_that_read_as_zero_are_counted(r):
    """With nothing declared, the empty cells hold 0: how many is said,
    when no record's value is 0 so that they can be told, on a grid large
    enough that the lines written as the pass goes span many pages."""
    full = _lattice(0.0, 0.0, 200, 150)
    holed = [p for p in full if not (40 <= p[0] < 300 and 100 <= p[1] < 400)]
    near_zero = holed + [(3.0, 3.0, 0.004)]
    rows = [
        # what, records, options, said (None: nothing)
        ("full", full, ["--unit", "cm"], None),
        ("holed, the dialogue's cells", holed, ["--unit", "cm"], "0 m"),
        ("holed, 2 m cells", holed, ["--unit", "mm", "--cell", "2"], "0 m"),
        ("holed, counts", holed, ["--stat", "count", "--cell", "5"], "a count of 0"),
        ("holed, declared", holed, ["--unit", "cm", "--nodata", "-1"], None),
        ("holed, background", holed, ["--unit", "cm", "--background", "-1"], None),
        ("holed, quiet", holed, ["-q", "--unit", "cm"], None),
        ("a record at 0 cm", near_zero, ["--unit", "cm"], None),
    ]
    for what, records, opts, said in rows:
        root = r.scratch()
        write_points(root, "t", points_text(records))
        res = r.run_cli(root, opts + ["t.xyz"])
        check_eq(res.rc, 0, what + ": status %r" % res.stderr)
        if said is None:
            check("cells are empty" not in res.stderr, what + ": nothing said: %r" % res.stderr)
            continue
        cell = float(opts[opts.index("--cell") + 1]) if "--cell" in opts else 5.0
        stat = "count" if "count" in opts else "last"
        m = binning_model.Binned(records, cell, False, stat=stat, unit=2)
        empty = sum(1 for row in m.grid for v in row if v == 0)
        check(empty > 0, what + ": the case has empty cells")
        want = "t.xyz: %d of %d cells are empty (no record reached them) and read as %s, as nothing declares them" % (
            empty, m.lines * m.cols, said)
        check(want in res.stderr, what + ": %r not in %r" % (want, res.stderr))
        with open(os.path.join(root, "t_lidar_m4.raw"), "rb") as f:
            raster = f.read()
        cells = struct.unpack("<%di" % (len(raster) // 4), raster)
        check_eq(cells.count(0), empty, what + ": the raster's cells that hold 0")
        if stat == "count":  # the descriptor's range is that of the counts, of lines written as the pass went
            with open(os.path.join(root, "t_lidar_m4.txt"), "rb") as f:
                check_eq(f.read(), m.descriptor, what + ": descriptor")
