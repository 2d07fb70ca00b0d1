"""How a result's set takes its place: all of it or none of it. Whatever stops
a re-run while it puts its files in place (a failing output call, SIGTERM
between two renames) leaves the earlier set byte for byte, the GIS files
beside it included; a re-run that succeeds leaves exactly the files it
writes, an earlier run's .prj, .tif and .png removed with the same step."""

import os
import re
import signal
import subprocess

from harness import SMALL, case, check, check_eq, points_text, write_points

ALL = ["dem_lidar_m4.hdr", "dem_lidar_m4.pgw", "dem_lidar_m4.png", "dem_lidar_m4.prj", "dem_lidar_m4.raw",
       "dem_lidar_m4.tif", "dem_lidar_m4.txt"]
RAW = ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt"]
GIS = ["--format", "raw,GTiff", "--srs", "EPSG:25830", "--preview"]


def gdal_in_build(r):
    if r.wine:
        return False
    proc = subprocess.run(r.command() + ["--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return b"built without GDAL" not in proc.stdout


def cli(r, path, args, env=None, timeout=120):
    """The program's command line in `path`, on pts.xyz, results named dem; env adds to the environment."""
    proc = subprocess.run(r.command() + ["-q", "-o", "dem"] + list(args) + ["pts.xyz"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, cwd=path, env=r.environment(env),
                          timeout=timeout)
    return proc.returncode, proc.stderr.decode("latin-1").replace("\r\n", "\n")


def files_of(path):
    """Every entry of the folder but the point file: name -> bytes (None for what is no regular file)."""
    got = {}
    for name in sorted(os.listdir(path)):
        if name == "pts.xyz":
            continue
        full = os.path.join(path, name)
        if os.path.isfile(full) and not os.path.islink(full):
            with open(full, "rb") as f:
                got[name] = f.read()
        else:
            got[name] = None
    return got


def check_same(got, want, what):
    check_eq(sorted(got), sorted(want), "%s: the files" % what)
    for name in want:
        check(got[name] == want[name], "%s: %s differs from the earlier one" % (what, name))


def earlier_and_new(r, path, earlier_args, new_args):
    """The earlier set made; the calls a new run makes, counted (the new set then removed again)."""
    rc, err = cli(r, path, earlier_args)
    check_eq((rc, err), (0, ""), "the earlier run")
    earlier = files_of(path)
    rc, err = cli(r, path, new_args, env={"RASTERSMITH_FAIL_IO": "100000000"})
    check_eq(rc, 0, "the counting run (%s)" % err)
    calls = int(re.search(r"I/O calls: (\d+)", err).group(1))
    new = files_of(path)
    for name in new:
        os.remove(os.path.join(path, name))
    for name, data in earlier.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    return earlier, new, calls


def sets(r):
    """The table: what, the earlier run's options, the new run's."""
    table = [("the raw files", ["--unit", "cm"], ["--unit", "mm", "--background", "-7.5"])]
    if gdal_in_build(r):
        table += [
            ("the raw and GIS files", ["--unit", "cm"] + GIS, ["--unit", "mm", "--nodata", "-99"] + GIS),
            ("GIS files not written again", ["--unit", "cm"] + GIS, ["--unit", "mm"]),
            ("GIS files in place of raw ones", ["--unit", "cm"], ["--unit", "dm"] + GIS),
        ]
    else:
        print("SKIPPED: the GIS sets (built without GDAL)")
    return table


@case
def a_set_is_replaced_whole_or_not_at_all(r):
    for what, earlier_args, new_args in sets(r):
        root, folder, path = r.folder("whole")
        write_points(path, "pts", points_text(SMALL))
        earlier, new, calls = earlier_and_new(r, path, earlier_args, new_args)
        check(set(earlier) != set(new) or any(earlier[n] != new[n] for n in new), "%s: the sets differ" % what)
        for n in range(1, calls + 1):
            at = "%s, the fault at call %d" % (what, n)
            rc, err = cli(r, path, new_args, env={"RASTERSMITH_FAIL_IO": str(n)})
            check_eq(rc, 1, "exit status, " + at)
            check("injected I/O fault (call %d: " % n in err, "%s: message %r" % (at, err))
            check_same(files_of(path), earlier, at)
        # And once it succeeds the folder holds what this run writes, nothing else.
        rc, err = cli(r, path, new_args)
        check_eq((rc, err), (0, ""), what + ": the new run")
        check_same(files_of(path), new, what + ": the new run")
        print("ok     a_set_is_replaced_whole_or_not_at_all: %s (%d calls)" % (what, calls))


@case
def an_interrupt_while_the_set_takes_its_place_puts_the_earlier_one_back(r):
    if r.wine:
        print("SKIPPED under wine: an_interrupt_while_the_set_takes_its_place_puts_the_earlier_one_back (signals)")
        return
    for what, earlier_args, new_args in sets(r):
        root, folder, path = r.folder("sigterm")
        write_points(path, "pts", points_text(SMALL))
        earlier, new, calls = earlier_and_new(r, path, earlier_args, new_args)
        for n in range(1, calls + 1):
            at = "%s, SIGTERM at call %d" % (what, n)
            # The shell's parent is the program.
            rc, err = cli(r, path, new_args, env={"RASTERSMITH_HOOK_IO": str(n), "RASTERSMITH_HOOK": "kill -TERM $PPID"})
            check_eq(rc, 143, "exit status, %s (%r)" % (at, err))
            check("interrupted by SIGTERM; the files of this run were removed" in err, "%s: message %r" % (at, err))
            check_same(files_of(path), earlier, at)


@case
def stale_gis_files_go_with_the_new_set(r):
    if not gdal_in_build(r):
        print("SKIPPED: stale_gis_files_go_with_the_new_set (built without GDAL)")
        return
    table = [
        # the new run's options, the files it leaves
        ([], RAW),
        (["--srs", "EPSG:25830"], RAW + ["dem_lidar_m4.prj"]),
        (["--preview"], RAW + ["dem_lidar_m4.pgw", "dem_lidar_m4.png"]),
        (["--format", "GTiff"], ["dem_lidar_m4.hdr", "dem_lidar_m4.prj", "dem_lidar_m4.raw", "dem_lidar_m4.tif",
                                 "dem_lidar_m4.txt"]),
    ]
    for args, left in table:
        root, folder, path = r.folder("stale")
        write_points(path, "pts", points_text(SMALL))
        rc, err = cli(r, path, GIS)
        check_eq((rc, err), (0, ""), "the earlier run")
        check_eq(sorted(files_of(path)), ALL, "the earlier run's files")
        earlier = files_of(path)
        rc, err = cli(r, path, ["--unit", "mm"] + args)
        check_eq((rc, err), (0, ""), "the run with %r" % args)
        got = files_of(path)
        check_eq(sorted(got), sorted(left), "the files after a run with %r" % args)
        if args == ["--format", "GTiff"]:
            # No raw files written: the earlier ones stay, with their .prj.
            for name in RAW + ["dem_lidar_m4.prj"]:
                check_eq(got[name], earlier[name], "%s kept with the raw files" % name)
