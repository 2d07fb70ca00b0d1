"""SciPy's linear interpolation of records over a Delaunay triangulation
(Qhull's), for the TIN cases: reads JSON {"points": [[x, y, z]...],
"queries": [[x, y]...], "max_edge": L or null} on standard input and writes
a JSON list, each query's altitude or null (outside the hull, or in a
triangle with an edge longer than max_edge). Run by whichever Python has
SciPy (cases_surfaces.py)."""

import json
import math
import sys

import numpy as np
from scipy.interpolate import LinearNDInterpolator
from scipy.spatial import Delaunay


def main():
    job = json.load(sys.stdin)
    pts = np.array(job["points"], dtype=float)
    tri = Delaunay(pts[:, :2])
    f = LinearNDInterpolator(tri, pts[:, 2])
    q = np.array(job["queries"], dtype=float)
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
