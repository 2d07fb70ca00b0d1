"""The files GDAL writes (the COG) are known complete before they take their
names: every output call of a COG conversion, GDAL's own reads and writes
included, failed in turn, at 1 and at 16 threads, leaves the earlier result
byte for byte with status 1; so does a disk that fills up at any point of
it; and nothing another user swaps in beside the results while GDAL writes
is written through."""

import os
import re
import shutil
import subprocess
import sys

from harness import case, check, check_eq, write_points

HERE = os.path.dirname(os.path.abspath(__file__))
COG = ["--format", "COG"]
TIF = "dem_lidar_m4.tif"


def _skip(r, name):
    why = None
    if r.wine:
        why = "the Windows build has no GDAL"
    else:
        proc = subprocess.run(r.command() + ["--version"], stdout=subprocess.PIPE, timeout=60)
        if b"built without GDAL" in proc.stdout:
            why = "built without GDAL"
    if why:
        print("SKIPPED: %s (%s)" % (why, name))
    return why


def _lattice(lines, step):
    """Records on a 5 m lattice of `lines` lines, every `step`-th column
    filled (the grid is square): its altitudes vary from cell to cell, so
    that the COG's tiles and its overview hold different bytes."""
    out = []
    for i in range(lines):
        for j in range(0, lines, step):
            out.append("%d %d %.2f\n" % (5 * j, 5 * i, ((i * 7 + j * 13) % 1000) / 10.0))
    return "".join(out)


def _cli(r, cwd, args, env=None, preexec=None):
    proc = subprocess.run(r.command() + ["-q"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, cwd=cwd, env=r.environment(env), timeout=120,
                          preexec_fn=preexec)
    return proc.returncode, proc.stderr.decode("latin-1")


def _entries(path):
    """Every entry of the folder but the point file, name -> bytes (None for what is no regular file)."""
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


def _check_kept(path, earlier, what):
    got = _entries(path)
    check_eq(sorted(got), sorted(earlier), "%s: the files" % what)
    for name in earlier:
        check(got[name] == earlier[name], "%s: %s is not the earlier one" % (what, name))


@case
def cog_fault_at_every_output_call_keeps_the_earlier_result(r):
    if _skip(r, "cog_fault_at_every_output_call_keeps_the_earlier_result"):
        return
    root, folder, path = r.folder("cogfaults")
    # 520 x 520 cells: tiles of 512 and an overview.
    write_points(path, "pts", _lattice(520, 8))
    base = ["-o", "dem"] + COG + ["pts.xyz"]
    rc, err = _cli(r, path, ["--unit", "cm"] + base)
    check_eq((rc, err), (0, ""), "the earlier run")
    earlier = _entries(path)
    check_eq(sorted(earlier), [TIF], "the earlier result")
    new_args = ["--unit", "mm", "--nodata", "-99"] + base
    for threads in ["1", "16"]:
        args = ["-j", threads] + new_args
        rc, err = _cli(r, path, args, env={"RASTERSMITH_FAIL_IO": "100000000"})
        check_eq(rc, 0, "the counting run at %s threads (%s)" % (threads, err))
        calls = int(re.search(r"I/O calls: (\d+)", err).group(1))
        check(_entries(path)[TIF] != earlier[TIF], "the new COG differs from the earlier one")
        with open(os.path.join(path, TIF), "wb") as f:
            f.write(earlier[TIF])
        kinds = set()
        for n in range(1, calls + 1):
            what = "%s threads, the fault at call %d" % (threads, n)
            rc, err = _cli(r, path, args, env={"RASTERSMITH_FAIL_IO": str(n)})
            check_eq(rc, 1, "exit status, %s (%r)" % (what, err))
            m = re.search(r"injected I/O fault \(call %d: ([\w-]+)\)" % n, err)
            check(m, "%s: message %r" % (what, err))
            kinds.add(m.group(1))
            _check_kept(path, earlier, what)
        # GDAL's own calls are among them.
        check({"read", "write", "close", "create", "rename"} <= kinds, "kinds of calls: %r" % sorted(kinds))
        print("ok     cog_fault_at_every_output_call_keeps_the_earlier_result: %s threads, %d calls (%s)"
              % (threads, calls, " ".join(sorted(kinds))))


@case
def cog_on_a_disk_that_fills_up(r):
    if _skip(r, "cog_on_a_disk_that_fills_up"):
        return
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("SKIPPED: cog_on_a_disk_that_fills_up (mounting a tmpfs needs root)")
        return
    scratch = r.scratch()
    write_points(scratch, "pts", _lattice(520, 8))
    # The new COG as a roomy disk has it.
    rc, err = _cli(r, scratch, ["--unit", "mm", "-o", "ref"] + COG + ["pts.xyz"])
    check_eq((rc, err), (0, ""), "the reference run")
    with open(os.path.join(scratch, "ref_lidar_m4.tif"), "rb") as f:
        reference = f.read()
    disk = os.path.join(scratch, "disk")
    os.mkdir(disk)
    size = 4 * 1024 * 1024
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", disk],
                      stderr=subprocess.PIPE).returncode != 0:
        print("SKIPPED: cog_on_a_disk_that_fills_up (mount not permitted here)")
        return
    try:
        out = os.path.join(disk, "dem")
        rc, err = _cli(r, scratch, ["--unit", "cm", "-o", out] + COG + ["pts.xyz"])
        check_eq((rc, err), (0, ""), "the earlier run")
        earlier = _entries(disk)
        outcomes = set()
        # The free space left from a few KiB up to more than the new file
        # and GDAL's scratch overviews need.
        for free_kib in [4, 16, 64, 120, 160, 200, 240, 280, 320, 400, 480, 640, 1024]:
            for threads in ["1", "16"]:
                what = "%d KiB free, %s threads" % (free_kib, threads)
                filler = os.path.join(disk, "filler")
                st = os.statvfs(disk)
                room = st.f_bavail * st.f_frsize - free_kib * 1024
                with open(filler, "wb") as f:
                    if room > 0:
                        f.write(b"\0" * room)
                rc, err = _cli(r, scratch, ["-j", threads, "--unit", "mm", "-o", out] + COG + ["pts.xyz"])
                os.remove(filler)
                outcomes.add(rc)
                if rc == 0:
                    got = _entries(disk)
                    check_eq(sorted(got), [TIF], what + ": the files")
                    check(got[TIF] == reference, "%s: status 0, but the COG is not whole" % what)
                    with open(os.path.join(disk, TIF), "wb") as f:
                        f.write(earlier[TIF])
                else:
                    check_eq(rc, 1, "%s: exit status (%r)" % (what, err))
                    check(TIF + ": cannot" in err, "%s: message %r" % (what, err))
                    _check_kept(disk, earlier, what)
        check(outcomes == {0, 1}, "both a full disk and a roomy one met: %r" % outcomes)
    finally:
        subprocess.run(["umount", disk])


ATTACKER = r'''
import os, sys
folder, victim = sys.argv[1], sys.argv[2]
os.setgroups([])
os.setgid(65534)
os.setuid(65534)
# Every file of the run beside the results, and every name GDAL may derive
# from one, becomes a link to the victim; every folder of the run too.
for name in os.listdir(folder):
    full = os.path.join(folder, name)
    if not name.startswith(".dem_lidar_m4") or name.endswith(".lock"):
        continue
    try:
        if os.path.isdir(full) and not os.path.islink(full):
            os.rename(full, full + ".moved")
            os.symlink(os.path.dirname(victim), full)
            continue
        os.remove(full)
        os.symlink(victim, full)
        os.symlink(victim, full + ".ovr.tmp")
    except OSError:
        pass
'''


@case
def links_swapped_in_while_gdal_writes_are_not_written_through(r):
    if _skip(r, "links_swapped_in_while_gdal_writes_are_not_written_through"):
        return
    if os.geteuid() != 0:
        print("SKIPPED: links_swapped_in_while_gdal_writes_are_not_written_through (needs root to act as another user)")
        return
    root, folder, path = r.folder("swap")
    write_points(path, "pts", _lattice(520, 8))
    outside = r.scratch()
    os.chmod(outside, 0o755)
    victim = os.path.join(outside, TIF)  # the name GDAL's file has in a folder of the run's
    attacker = os.path.join(outside, "attacker.py")
    with open(attacker, "w") as f:
        f.write(ATTACKER)
    base = ["-o", "dem"] + COG + ["pts.xyz"]
    rc, err = _cli(r, path, ["--unit", "cm"] + base)
    check_eq((rc, err), (0, ""), "the earlier run")
    earlier = _entries(path)
    rc, err = _cli(r, path, ["--unit", "mm"] + base, env={"RASTERSMITH_FAIL_IO": "100000000"})
    calls = int(re.search(r"I/O calls: (\d+)", err).group(1))
    new = _entries(path)[TIF]
    # Any user may reach the output folder, and make and remove entries in it.
    os.chmod(root, 0o755)
    os.chmod(os.path.dirname(path), 0o755)
    os.chmod(path, 0o777)
    for n in range(1, calls + 1):
        what = "links swapped in at call %d" % n
        with open(os.path.join(path, TIF), "wb") as f:
            f.write(earlier[TIF])
        with open(victim, "wb") as f:
            f.write(b"not to be written")
        hook = "%s %s %s %s" % (sys.executable, attacker, path, victim)
        rc, err = _cli(r, path, ["--unit", "mm"] + base, env={"RASTERSMITH_HOOK_IO": str(n), "RASTERSMITH_HOOK": hook})
        check(os.path.isfile(victim) and not os.path.islink(victim), what + ": the victim is a file")
        with open(victim, "rb") as f:
            check_eq(f.read(), b"not to be written", what + ": the file outside")
        got = _entries(path)
        if rc == 0:
            check(got.get(TIF) == new, what + ": status 0, but no new COG, whole, at its name")
        else:
            check_eq(rc, 1, "%s: exit status (%r)" % (what, err))
            check(got.get(TIF) == earlier[TIF], what + ": status 1, but the earlier COG is not at its name")
        # What the attacker left (links, the run's folder it moved) goes.
        for name in os.listdir(path):
            full = os.path.join(path, name)
            if name.startswith("."):
                if os.path.isdir(full) and not os.path.islink(full):
                    shutil.rmtree(full)
                else:
                    os.remove(full)
    os.chmod(path, 0o755)
