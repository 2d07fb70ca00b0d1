"""SciPy's linear interpolation of records over a Delaunay triangulation
(Qhull's), for the TIN cases: reads JSON {"points": [[x, y, z]...],
"queries": [[x, y]...], "max_edge": L or null} on standard input and writes
a JSON list, each query's altitude or null (outside the hull, or in a
triangle with an edge longer than max_edge). Run by whichever Python has
SciPy (cases_surfaces.py).

Qhull leaves out, as "coplanar", points it cannot tell from the paraboloid
of their neighbours in its floating point: at survey coordinates (431000,
4582000) about a tenth of random points at millimetres. The points and
queries are therefore taken from their least X and Y (exact: Sterbenz),
and a point left out all the same fails the oracle."""

import json
import math
import sys

import numpy as np
from scipy.interpolate import LinearNDInterpolator
from scipy.spatial import Delaunay


def main():
    job = json.load(sys.stdin)
    pts = np.array(job["points"], dtype=float)
    q = np.array(job["queries"], dtype=float)
    origin = pts[:, :2].min(axis=0)
    pts[:, :2] -= origin
    q -= origin
    tri = Delaunay(pts[:, :2])
    if len(tri.coplanar):
        sys.exit("Qhull left out %d points" % len(tri.coplanar))
    f = LinearNDInterpolator(tri, pts[:, 2])
    simplex = tri.find_simplex(q)
    values = f(q)
    limit = job["max_edge"]
    out = []
    for k in range(len(q)):
        s = int(simplex[k])
        ok = s >= 0
        if ok and limit is not None:
            v = pts[tri.simplices[s], :2]
            ok = all(math.dist(v[a], v[b]) <= limit for a, b in [(0, 1), (1, 2), (2, 0)])
        out.append(float(values[k]) if ok else None)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
