#!/usr/bin/env python3
"""Writes the sample point file demo/images/sample/tile01.xyz: a synthetic
terrain of 300 x 300 points on a 5 m lattice (a valley between two hills),
with two-decimal values as survey files have them, one record per line, in
row order from the north-west corner. Run from the repository's top folder:

    python3 tools/make_sample.py
"""

import math
import os
import random

N = 300
X0, Y0 = 431250.0, 4582500.0  # south-west lattice point


def altitude(i, j, rng):
    x, y = i / N, j / N
    hill = 180.0 * math.exp(-((x - 0.3) ** 2 + (y - 0.65) ** 2) / 0.03)
    hill += 120.0 * math.exp(-((x - 0.75) ** 2 + (y - 0.3) ** 2) / 0.02)
    valley = -40.0 * math.exp(-((x - y) ** 2) / 0.01)
    ripples = 6.0 * math.sin(9.0 * x) * math.cos(7.0 * y)
    return 612.0 + hill + valley + ripples + rng.uniform(-0.3, 0.3)


def main():
    rng = random.Random(1)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo", "images", "sample", "tile01.xyz")
    lines = []
    for j in range(N - 1, -1, -1):
        for i in range(N):
            lines.append("%.2f %.2f %.2f\n" % (X0 + 5 * i, Y0 + 5 * j, altitude(i, j, rng)))
    with open(out, "w", newline="\n") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
