"""What the command line writes with --cell, --align, --align-edges,
--extent, --round and --stat: half-open cells on a lattice, and a statistic
of the scaled altitudes of each cell, computed here from the records one
after the other."""

import math
import struct
from fractions import Fraction

import model
import transcript as T


def lattice_index(v, origin, size, offset=0.5):
    """The lattice cell of v: offset 0.5 centres cell k on origin + k size,
    0 puts its lower edge there (--align-edges, --extent)."""
    return math.floor((v - origin) / size + offset)


def shortest(v):
    """A double as the header writes a cell size: the shortest text, no ".0"."""
    s = repr(float(v))
    return s[:-2] if s.endswith(".0") else s


def mean_half_away(values):
    q = Fraction(sum(values), len(values))
    m = math.floor(abs(q) + Fraction(1, 2))
    return m if q >= 0 else -m


def median_half_away(values):
    """The middle of the sorted values, or the mean of the two middle ones
    rounded half away from zero."""
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 == 1 else mean_half_away(s[n // 2 - 1:n // 2 + 1])


def nearest_rank(values, percent):
    """The smallest of the sorted values with at least percent % of them at
    or below it: the ceil(percent n / 100)-th."""
    s = sorted(values)
    rank = max(1, -(-percent * len(s) // 100))
    return s[rank - 1]


STATS = {
    "last": lambda v: v[-1],
    "first": lambda v: v[0],
    "min": min,
    "max": max,
    "mean": mean_half_away,
    "count": len,
    "range": lambda v: max(v) - min(v),
    "median": median_half_away,
}


def statistic(name):
    """The function of a --stat name: those above, or pNN."""
    if name.startswith("p") and name[1:].isdigit():
        return lambda v: nearest_rank(v, int(name[1:]))
    return STATS[name]


class Binned:
    """align: True (centres on whole multiples), "edges" (--align-edges) or
    False; bounds: (west, south, east, north) of --extent, records beyond
    the grid then counted in not_placed."""

    def __init__(self, records, size, align, stat="last", unit=0, background=None, pixel=None, bounds=None,
                 rounding="truncate"):
        xs = [r[0] for r in records]
        ys = [r[1] for r in records]
        zs = [r[2] for r in records]
        xmin, xmax, ymin, ymax = min(xs), max(xs), min(ys), max(ys)
        off = 0.0 if align == "edges" or (bounds is not None and not align) else 0.5
        if align:
            ox, oy = 0.0, 0.0
        elif bounds is not None:
            ox, oy = bounds[0], bounds[3]
        else:
            ox, oy = xmin, ymax

        def index(v, o):
            return lattice_index(v, o, size, off)

        if bounds is None:
            col0, row0 = index(xmin, ox), index(ymax, oy)
            last_col, last_row = index(xmax, ox), index(ymin, oy)
        else:
            # The cells that hold a point of [west, east) x [south, north).
            west, south, east, north = bounds
            col0, row0 = index(west, ox), index(math.nextafter(north, -math.inf), oy)
            last_col, last_row = index(math.nextafter(east, -math.inf), ox), index(south, oy)
        self.cols = last_col - col0 + 1
        self.lines = row0 - last_row + 1
        coef = model.COEF.get(unit, 1)
        cells = {}
        self.not_placed = 0
        for x, y, z in records:
            i = row0 - index(y, oy)
            j = index(x, ox) - col0
            if 0 <= i < self.lines and 0 <= j < self.cols:
                cells.setdefault((i, j), []).append(model.scale(z, coef, rounding))
            else:
                self.not_placed += 1
        empty = model.scale(background, coef, rounding) if background is not None else 0
        grid = [[empty] * self.cols for _ in range(self.lines)]
        for (i, j), v in cells.items():
            grid[i][j] = statistic(stat)(v)
        self.grid = grid
        self.raster = b"".join(struct.pack("<%di" % self.cols, *row) for row in grid)
        west = ox + (float(col0) - off) * size
        north = oy + (float(row0) + (1.0 - off)) * size
        east = west + float(self.cols) * size
        south = north - float(self.lines) * size
        self.west, self.north = west, north
        if pixel is None:
            text = shortest(size)
            pixel = (1, int(size)) if "." not in text and "e" not in text else (0, size)
        low, high = model.scale(min(zs), coef, rounding), model.scale(max(zs), coef, rounding)
        if stat == "count":  # the range of the counts, but the declared empty cells'
            values = [v for row in grid for v in row if background is None or v != empty]
            low, high = min(values), max(values)
        d = "%d\n%d\n4\n%d\n%d\n" % (self.lines, self.cols, low, high)
        d += ("%d\n" % pixel[1]) if pixel[0] == 1 else (T.lf(pixel[1]) + "\n")
        if background is None:
            d += "\n\n\tThe file covers the entire area under study "
        else:
            d += "\n\n\tThe file does not cover the entire area under study "
            d += "\n\t\tAltitude attributed to the neutral background : %s meters" % T.lf(background)
        d += "\n\n\tUTM Coordinates :"
        d += "\n\t\tX min : %s Y min : %s " % (T.lf(west), T.lf(south))
        d += "\n\t\tX max : %s Y max : %s " % (T.lf(east), T.lf(north))
        d += T.TOOL_LINE
        self.descriptor = d.replace("\n", "\r\n").encode()
        h = "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n" % (
            self.lines, self.cols)
        h += "ULXMAP %s\nULYMAP %s\nXDIM %s\nYDIM %s\n" % (T.lf(ox + (col0 + (0.5 - off)) * size),
                                                         T.lf(oy + (row0 + (0.5 - off)) * size),
                                                         shortest(size), shortest(size))
        if background is not None:
            h += "NODATA %d\n" % empty
        self.header = h.encode()
