"""A whole survey in one run (--tile-size): overlapping input files of
irregular edges cut into a lattice of tiles, each tile's files byte for byte
those binning_model gives of the records of every file in the order given
that fall in it, and its cells those of one run over the files
concatenated; the survey split across runs (--tiles I/N) equal to it; and
the memory it takes bounded by --memory, not by the survey."""

import os
import random
import subprocess

from binning_model import Binned
from cases_binning import _check_files, _read
from cases_tiling import _cells
from harness import case, check, check_eq, points_text, sanitized, write_points

STATS = ["last", "first", "min", "max", "mean", "count"]
TILE, CELL = 100.0, 2.0


def _inputs(seed):
    """Three point files whose extents overlap and end anywhere, with
    points on tile and cell edges, in their order."""
    rng = random.Random(seed)
    boxes = [(431003.37, 4582011.15, 431187.71, 4582133.29), (431150.23, 4582050.51, 431291.97, 4582213.44),
             (430990.0, 4581990.0, 431300.0, 4582220.0)]
    files = []
    for a, b, c, d in boxes:
        recs = []
        for _ in range(1500):
            x, y = round(rng.uniform(a, c), 2), round(rng.uniform(b, d), 2)
            if rng.random() < 0.1:
                x = round(x / 2.0) * 2.0  # on a cell's edge, or a tile's
            if rng.random() < 0.1:
                y = round(y / 100.0) * 100.0
            recs.append((x, y, round(rng.uniform(480, 560), 2)))
        files.append(recs)
    return files


def _tiles_of(records):
    tiles = {}
    for rec in records:
        key = (int((rec[0] // CELL) // (TILE / CELL)), int((rec[1] // CELL) // (TILE / CELL)))
        tiles.setdefault(key, []).append(rec)
    return tiles


def _gdal(r, root):
    return not r.wine and "built without GDAL" not in r.run_cli(root, ["--version"]).stdout


@case
def a_survey_of_overlapping_files_is_one_run_over_them_all(r):
    files = _inputs(31)
    allrecs = [rec for recs in files for rec in recs]
    root = r.scratch()
    names = []
    for k, recs in enumerate(files):
        names.append("in%d.xyz" % k)
        write_points(root, "in%d" % k, points_text(recs))
    write_points(root, "all", points_text(allrecs))
    tiles = _tiles_of(allrecs)
    for stat in STATS:
        for background in [None, 470.5]:
            out = "s_%s_%s" % (stat, background is not None)
            common = ["-q", "--cell", "2", "--stat", stat, "--unit", "cm", "--round", "nearest"]
            if background is not None:
                common += ["--background", repr(background)]
            res = r.run_cli(root, common + ["--tile-size", "100", "--out-dir", out] + names)
            check_eq((res.rc, res.stderr), (0, ""), "survey --stat %s" % stat)
            made = sorted(n for n in os.listdir(os.path.join(root, out)) if n.endswith(".raw"))
            want_names = sorted("%d_%d_lidar_m4.raw" % (tx * 100, ty * 100) for tx, ty in tiles)
            check_eq(made, want_names, "the tiles made")
            res = r.run_cli(root, common + ["--align-edges", "-o", out + "_one", "all.xyz"])
            check_eq(res.rc, 0, "the single run")
            whole, west, north = _cells(root, out + "_one")
            covered = set()
            for (tx, ty), recs in tiles.items():
                base = "%d_%d" % (tx * 100, ty * 100)
                bounds = (tx * TILE, ty * TILE, (tx + 1) * TILE, (ty + 1) * TILE)
                want = Binned(recs, CELL, "edges", stat, 2, background, bounds=bounds, rounding="nearest")
                _check_files(os.path.join(root, out), base, want, "tile %s --stat %s" % (base, stat))
                cells, tw, tn = _cells(os.path.join(root, out), base)
                # The tile's cells within the single run's grid are that grid's.
                i0, j0 = round((north - tn) / CELL), round((tw - west) / CELL)
                for i, row in enumerate(cells):
                    for j, v in enumerate(row):
                        wi, wj = i0 + i, j0 + j
                        if 0 <= wi < len(whole) and 0 <= wj < len(whole[0]):
                            covered.add((wi, wj))
                            check_eq(v, whole[wi][wj], "tile %s cell %d,%d --stat %s" % (base, i, j, stat))
            # Cells of the single run in no tile hold no record.
            empty = whole[0][0] if (0, 0) not in covered else None
            for wi, row in enumerate(whole):
                for wj, v in enumerate(row):
                    if (wi, wj) not in covered:
                        check(empty is None or v == empty, "cell %d,%d off the tiles is empty" % (wi, wj))
            if _gdal(r, root):
                check(os.path.exists(os.path.join(root, out, "survey.vrt")), "the mosaic written")


@case
def a_survey_split_across_runs_equals_one_run(r):
    files = _inputs(7)
    root = r.scratch()
    names = []
    for k, recs in enumerate(files):
        names.append("in%d.xyz" % k)
        write_points(root, "in%d" % k, points_text(recs))
    common = ["-q", "--cell", "2", "--tile-size", "100", "--stat", "mean", "--unit", "cm"]
    res = r.run_cli(root, common + ["--out-dir", "one"] + names)
    check_eq(res.rc, 0, "the single run")
    for part in range(1, 4):
        res = r.run_cli(root, common + ["--skip-existing", "--tiles", "%d/3" % part, "--out-dir", "split"] + names)
        check_eq((res.rc, res.stderr), (0, ""), "part %d of 3" % part)
    check(not os.path.exists(os.path.join(root, "split", "survey.vrt")), "no mosaic from a part")
    one = sorted(n for n in os.listdir(os.path.join(root, "one")) if n != "survey.vrt")
    # Each part's tiles with the record of their options (--skip-existing).
    split = sorted(n for n in os.listdir(os.path.join(root, "split")) if not n.endswith(".options"))
    check_eq(sorted(n for n in os.listdir(os.path.join(root, "split")) if n.endswith(".options")),
             sorted(n[:-len("raw")] + "options" for n in one if n.endswith(".raw")), "the tiles' records")
    check_eq(split, one, "the tiles of the parts")
    check(len(one) >= 9, "several tiles: %d files" % len(one))
    for n in one:
        check_eq(_read(os.path.join(root, "split", n)), _read(os.path.join(root, "one", n)), n)
    stamps = {n: os.stat(os.path.join(root, "split", n)).st_mtime_ns for n in split}
    # The last step: nothing converted again, and the mosaic.
    res = r.run_cli(root, ["--skip-existing"] + common[1:] + ["--out-dir", "split"] + names)
    check_eq(res.rc, 0, "the last step: %s" % res.stderr)
    check_eq(res.stderr.count("its results are up to date, skipped"), len(one) // 3, "every tile skipped")
    for n in split:
        check_eq(os.stat(os.path.join(root, "split", n)).st_mtime_ns, stamps[n], n + " left alone")
    if _gdal(r, root):
        check_eq(_read(os.path.join(root, "split", "survey.vrt")).replace(b"split", b"one"),
                 _read(os.path.join(root, "one", "survey.vrt")), "the mosaic")
    res = r.run_cli(root, common + ["--tiles", "4/3", "--out-dir", "split"] + names)
    check_eq(res.rc, 2, "--tiles 4/3")


# Runs the command given it and prints its exit status and peak resident
# memory: a small process of its own starts the program, so that the peak
# is not that of the tests' process, which the program's start would share.
PEAK = ("import resource, subprocess, sys\n"
        "rc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode\n"
        "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")


def _peak_kib(cmd, cwd):
    """Runs cmd: its exit status, its peak resident memory in KiB and what it said on standard error."""
    proc = subprocess.run(["python3", "-c", PEAK] + cmd, cwd=cwd, capture_output=True, timeout=300)
    rc, peak = proc.stdout.decode().split()
    return int(rc), int(peak), proc.stderr.decode("latin-1")


@case
def a_survey_larger_than_its_memory_stays_within_it(r):
    if r.wine:
        return
    root = r.scratch()
    rng = random.Random(3)
    names = []
    for k in range(4):
        x0, y0 = 431000 + (k % 2) * 900, 4582000 + (k // 2) * 900
        with open(os.path.join(root, "big%d.xyz" % k), "w") as f:
            f.write("".join("%.2f %.2f %.2f\n" % (x0 + rng.random() * 1100, y0 + rng.random() * 1100,
                                                  500 + rng.random() * 50) for _ in range(750000)))
        names.append("big%d.xyz" % k)
    records_mib = 4 * 750000 * 24 / 2**20  # the survey's records as the tiles hold them: 69 MiB
    common = [r.exe, "-q", "--cell", "1", "--tile-size", "250", "--tiles", "1/1"]
    rc, small, err = _peak_kib(common + ["--memory", "8", "--out-dir", "a"] + names, root)
    check_eq((rc, err), (0, ""), "--memory 8")
    rc, large, err = _peak_kib(common + ["--memory", "1024", "--out-dir", "b"] + names, root)
    check_eq((rc, err), (0, ""), "--memory 1024")
    # The program itself and a tile's grid and its segments take a few MiB
    # besides the records in flight.
    if sanitized(r.exe):
        print("SKIPPED with AddressSanitizer: the peaks of a_survey_larger_than_its_memory_stays_within_it "
              "(its shadow memory)")
    else:
        check(small < (8 + 16) * 1024, "peak %d KiB under --memory 8" % small)
        check(large > records_mib * 1024, "peak %d KiB with every tile at once" % large)
    for n in os.listdir(os.path.join(root, "b")):
        check_eq(_read(os.path.join(root, "a", n)), _read(os.path.join(root, "b", n)), n)


@case
def a_survey_refuses_what_it_cannot_do_and_writes_no_tile(r):
    root = r.scratch()
    write_points(root, "good", points_text([(431000.5, 4582000.5, 500.0), (431150.5, 4582000.5, 501.0)]))
    with open(os.path.join(root, "bad.xyz"), "w") as f:
        f.write("431000.5 4582000.5 500\n431001.5 4582000.5 x1\n")
    with open(os.path.join(root, "odd.xyz"), "w") as f:
        f.write("431000.5 4582000.5 500 7\n")
    rows = [
        (["--cell", "2", "good.xyz", "bad.xyz"], 1, 'rastersmith: bad.xyz:2: not a number: "x1"\n'),
        (["--cell", "2", "odd.xyz"], 1, "rastersmith: odd.xyz: 4 numbers, not a whole number of X Y Z records\n"),
        (["good.xyz"], 2, "rastersmith: --tile-size needs --cell, the size of the tiles' cells\n"),
        (["--cell", "3", "good.xyz"], 2, "rastersmith: --tile-size 100 is not a whole multiple of --cell 3\n"),
        (["--cell", "2", "--tiles", "0/2", "good.xyz"], 2, "rastersmith: --tiles: not I/N with 1 <= I <= N\n"),
        (["--cell", "2", "--extent", "0,0,100,100", "good.xyz"], 2,
         "rastersmith: --tile-size cuts the survey at its lattice: --extent cannot be given with it\n"),
        (["--cell", "2", "--method", "tin", "good.xyz"], 2,
         "rastersmith: --tile-size makes the cells of each tile from its own records: --method tin or idw would "
         "not meet at the seams\n"),
    ]
    for args, rc, first_line in rows:
        res = r.run_cli(root, ["-q", "--tile-size", "100", "--out-dir", "out"] + args)
        check_eq(res.rc, rc, " ".join(args))
        check(res.stderr.startswith(first_line), "%s: %r" % (" ".join(args), res.stderr))
        check_eq(os.listdir(os.path.join(root, "out")) if os.path.isdir(os.path.join(root, "out")) else [], [],
                 "nothing written: " + " ".join(args))
