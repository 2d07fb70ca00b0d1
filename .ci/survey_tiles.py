#!/usr/bin/env python3
"""Writes the survey of the CI's recipes for many machines into DIR/survey:
six tiles of 120 x 80 points (tile00 to tile05) and tile06, whose second
line holds a bad altitude; with --mend, tile06 alone, mended.

  .ci/survey_tiles.py DIR [--mend]
"""
import os
import random
import sys

survey = os.path.join(sys.argv[1], "survey")
os.makedirs(survey, exist_ok=True)
if "--mend" in sys.argv[2:]:
    with open(os.path.join(survey, "tile06.xyz"), "w") as f:
        for i in range(30):
            for j in range(30):
                f.write("%d %d %.2f\n" % (520000 + 5 * j, 4100000 + 5 * i, 10 + i * 0.25))
    sys.exit(0)
for k in range(6):
    rng = random.Random(k)
    with open(os.path.join(survey, "tile%02d.xyz" % k), "w") as f:
        for i in range(120):
            for j in range(80):
                f.write("%.2f %.2f %.2f\n" % (500000 + 5 * j + 400 * k, 4100000 + 5 * i, 300 + rng.random() * 50))
with open(os.path.join(survey, "tile06.xyz"), "w") as f:
    f.write("500000 4100000 12.5\n500005 4100000 x\n")
