"""What the command line writes with --cell, --align and --stat: half-open
cells on a lattice, and a statistic of the scaled altitudes of each cell,
computed here from the records one after the other."""

import math
import struct
from fractions import Fraction

import model
import transcript as T


def lattice_index(v, origin, size):
    return math.floor((v - origin) / size + 0.5)


def shortest(v):
    """A double as the header writes a cell size: the shortest text, no ".0"."""
    s = repr(float(v))
    return s[:-2] if s.endswith(".0") else s


def mean_half_away(values):
    q = Fraction(sum(values), len(values))
    m = math.floor(abs(q) + Fraction(1, 2))
    return m if q >= 0 else -m


STATS = {
    "last": lambda v: v[-1],
    "first": lambda v: v[0],
    "min": min,
    "max": max,
    "mean": mean_half_away,
    "count": len,
}


class Binned:
    def __init__(self, records, size, align, stat="last", unit=0, background=None, pixel=None):
        xs = [r[0] for r in records]
        ys = [r[1] for r in records]
        zs = [r[2] for r in records]
        xmin, xmax, ymin, ymax = min(xs), max(xs), min(ys), max(ys)
        ox, oy = (0.0, 0.0) if align else (xmin, ymax)
        col0 = lattice_index(xmin, ox, size)
        row0 = lattice_index(ymax, oy, size)
        self.cols = lattice_index(xmax, ox, size) - col0 + 1
        self.lines = row0 - lattice_index(ymin, oy, size) + 1
        coef = model.COEF.get(unit, 1)
        cells = {}
        for x, y, z in records:
            i = row0 - lattice_index(y, oy, size)
            j = lattice_index(x, ox, size) - col0
            cells.setdefault((i, j), []).append(model.scale(z, coef))
        empty = model.scale(background, coef) if background is not None else 0
        grid = [[empty] * self.cols for _ in range(self.lines)]
        for (i, j), v in cells.items():
            grid[i][j] = STATS[stat](v)
        self.grid = grid
        self.raster = b"".join(struct.pack("<%di" % self.cols, *row) for row in grid)
        west = ox + (float(col0) - 0.5) * size
        north = oy + (float(row0) + 0.5) * size
        east = west + float(self.cols) * size
        south = north - float(self.lines) * size
        self.west, self.north = west, north
        if pixel is None:
            text = shortest(size)
            pixel = (1, int(size)) if "." not in text and "e" not in text else (0, size)
        low, high = model.scale(min(zs), coef), model.scale(max(zs), coef)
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
        h += "ULXMAP %s\nULYMAP %s\nXDIM %s\nYDIM %s\n" % (T.lf(ox + col0 * size), T.lf(oy + row0 * size),
                                                         shortest(size), shortest(size))
        if background is not None:
            h += "NODATA %d\n" % empty
        self.header = h.encode()
