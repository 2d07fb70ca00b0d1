"""An independent model of a conversion, in exact rational arithmetic.

Every expression of the converter is evaluated with a 64-bit significand and
rounded to double only where it is stored; here that is done with Fractions,
so the model gives the exact bytes a run must write."""

from fractions import Fraction
import math
import struct

import transcript as T


def round_sig(x, bits):
    """x rounded to `bits` significant bits, ties to even."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    elif Fraction(2) ** (e + 1) <= a:
        e += 1
    scale = Fraction(2) ** (bits - 1 - e)
    m = a * scale
    n = math.floor(m)
    rem = m - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * Fraction(n) / scale


def ext(x):
    return round_sig(Fraction(x), 64)


def dbl(x):
    return float(ext(x))


def trunc(x):
    return int(x)  # int() of a Fraction truncates toward zero


def scale(z, coef, rounding="truncate"):
    """The altitude z (a double) times coef, exactly, made whole: truncated
    toward zero, or (--round nearest) rounded to the nearest, halves away
    from zero."""
    exact = Fraction(z) * coef
    if rounding == "truncate":
        return trunc(exact)
    m = math.floor(abs(exact) + Fraction(1, 2))
    return m if exact >= 0 else -m


def grid_count(lo, hi):
    return trunc(ext(ext(Fraction(hi) - Fraction(lo)) * Fraction(0.2))) + 1


COEF = {1: 10, 2: 100, 3: 1000}


class Run:
    """What a successful conversion of `records` with the given answers shows and writes."""

    def __init__(self, records, unit, pixel, coverage, background=None):
        xs = [r[0] for r in records]
        ys = [r[1] for r in records]
        zs = [r[2] for r in records]
        self.ext = (min(xs), max(xs), min(ys), max(ys), min(zs), max(zs))
        xmin, xmax, ymin, ymax, zmin, zmax = self.ext
        self.lines = grid_count(ymin, ymax)
        self.cols = grid_count(xmin, xmax)
        coef = COEF.get(unit, 1)
        fill = 0
        if coverage == 1:
            fill = scale(background, coef)
        grid = [[fill] * self.cols for _ in range(self.lines)]
        deb_x = dbl(Fraction(xmin) - Fraction(2.5))
        deb_y = dbl(Fraction(ymax) + Fraction(2.5))
        self.corner = (deb_x, deb_y)
        di, dj = [], []
        for _ in range(self.lines + 1):
            di.append(deb_y)
            deb_y = dbl(Fraction(deb_y) - 5)
        for _ in range(self.cols + 1):
            dj.append(deb_x)
            deb_x = dbl(Fraction(deb_x) + 5)
        self.not_placed = 0
        for x, y, z in records:
            i = next((i for i in range(self.lines) if y < di[i] and y > di[i + 1]), None)
            j = next((j for j in range(self.cols) if x > dj[j] and x < dj[j + 1]), None)
            if i is None or j is None:
                self.not_placed += 1
            else:
                grid[i][j] = scale(z, coef)
        self.grid = grid
        self.raster = b"".join(struct.pack("<%di" % self.cols, *row) for row in grid)
        d = "%d\n%d\n4\n%d\n%d\n" % (self.lines, self.cols, scale(zmin, coef), scale(zmax, coef))
        kind, value = pixel
        d += ("%d\n" % value) if kind == 1 else (T.lf(value) + "\n")
        if coverage == 0:
            d += "\n\n\tThe file covers the entire area under study "
        if coverage == 1:
            d += "\n\n\tThe file does not cover the entire area under study "
            d += "\n\t\tAltitude attributed to the neutral background : %s meters" % T.lf(background)
        d += "\n\n\tUTM Coordinates :"
        d += "\n\t\tX min : %s Y min : %s " % (T.lf(dbl(Fraction(xmin) - Fraction(2.5))),
                                              T.lf(dbl(Fraction(ymin) - Fraction(2.5))))
        d += "\n\t\tX max : %s Y max : %s " % (T.lf(dbl(Fraction(xmax) + Fraction(2.5))),
                                              T.lf(dbl(Fraction(ymax) + Fraction(2.5))))
        d += T.TOOL_LINE
        self.descriptor = d.replace("\n", "\r\n").encode()
        h = "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n" % (
            self.lines, self.cols)
        h += "ULXMAP %s\nULYMAP %s\nXDIM 5\nYDIM 5\n" % (T.lf(dbl(Fraction(self.corner[0]) + Fraction(2.5))),
                                                        T.lf(dbl(Fraction(self.corner[1]) - Fraction(2.5))))
        if coverage == 1:
            h += "NODATA %d\n" % fill
        self.header = h.encode()
        self.records = len(records)

    def survey_text(self):
        return T.report(self.ext, self.lines, self.cols, self.records)

    def second_text(self):
        return T.second_pass(self.corner, self.records, self.not_placed)
