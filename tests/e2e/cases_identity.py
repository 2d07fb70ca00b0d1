"""Files told apart as files, not as names: a result that is the point file,
the standard descriptors closed at start, a GDAL module others could have
changed, one tile named twice, and results aimed at the system's own
folders (/dev, /proc, /sys). POSIX only: the cases make links, modes and
closed descriptors."""

import gzip
import os
import shutil
import subprocess

import model
from harness import SMALL, answers_for, case, check, check_eq, points_text, write_points


def _files(path):
    return sorted(n for n in os.listdir(path) if os.path.isfile(os.path.join(path, n)))


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _check_results(folder, base, records, what):
    """The three files of a run with --unit cm, as the model writes them."""
    m = model.Run(records, 2, (1, 5), 0, None)
    for ext, want in (("raw", m.raster), ("txt", m.descriptor), ("hdr", m.header)):
        check_eq(_read(os.path.join(folder, "%s_lidar_m4.%s" % (base, ext))), want, "%s: %s.%s" % (what, base, ext))


def _posix_only(r, name):
    if r.wine:
        print("SKIPPED: POSIX links, modes and descriptors (%s)" % name)
        return True
    return False


@case
def identity_result_that_is_the_point_file_is_refused(r):
    """A result file at the name a point file of the run is known by (that
    very name, the file a link given as the point file leads to, or one of
    several names of the file when it is the one given) is refused before
    anything is written: status 1, the point file untouched, no other file
    made. A second name of the point file, or a link to it, at a result's
    name is replaced as any file there, the point file kept. (Windows: the
    rows without links.)"""
    text = points_text(SMALL).encode()
    rows = [
        # (files made in order: name -> None for the points, ("hard", name) or ("soft", name) for a link),
        # arguments, message (None: converted)
        ({"p_lidar_m4.raw": None}, ["-o", "p", "p_lidar_m4.raw"],
         "p_lidar_m4.raw: this result file is the point file p_lidar_m4.raw itself"),
        ({"q_lidar_m4.hdr": None, "in.xyz": ("soft", "q_lidar_m4.hdr")}, ["-o", "q", "in.xyz"],
         "q_lidar_m4.hdr: this result file is the point file in.xyz itself"),
        ({"orig.xyz": None, "p_lidar_m4.txt": ("hard", "orig.xyz")}, ["-o", "p", "p_lidar_m4.txt"],
         "p_lidar_m4.txt: this result file is the point file p_lidar_m4.txt itself"),
        ({"a.xyz": None, "a_lidar_m4.txt": None}, ["a.xyz", "a_lidar_m4.txt"],
         "a_lidar_m4.txt: this result file is the point file a_lidar_m4.txt itself"),
        ({"t.xyz": None, "q_lidar_m4.hdr": ("hard", "t.xyz")}, ["-o", "q", "t.xyz"], None),
        ({"t.xyz": None, "q_lidar_m4.hdr": ("soft", "t.xyz")}, ["-o", "q", "t.xyz"], None),
    ]
    if r.wine:
        print("SKIPPED under wine: links (identity_result_that_is_the_point_file_is_refused)")
        rows = [row for row in rows if all(link is None for link in row[0].values())]
    for made, args, message in rows:
        root = r.scratch()
        for name, link in made.items():
            path = os.path.join(root, name)
            if link is None:
                with open(path, "wb") as f:
                    f.write(text)
            elif link[0] == "hard":
                os.link(os.path.join(root, link[1]), path)
            else:
                os.symlink(link[1], path)
        before = _files(root)
        res = r.run_cli(root, ["-q", "--unit", "cm"] + args)
        points = [n for n, link in made.items() if link is None]
        if message is None:
            check_eq((res.rc, res.stderr), (0, ""), "status of %r" % args)
            _check_results(root, "q", SMALL, repr(args))
            check(not os.path.islink(os.path.join(root, "q_lidar_m4.hdr")), "%r: the link replaced" % args)
        else:
            check_eq(res.rc, 1, "status of %r (standard error %r)" % (args, res.stderr))
            check(message in res.stderr, "%r: %r not in %r" % (args, message, res.stderr))
            check_eq(_files(root), before, "files after %r" % args)
        for name in points:
            check_eq(_read(os.path.join(root, name)), text, "%s after %r" % (name, args))


@case
def identity_dialogue_result_that_is_the_point_file_is_refused(r):
    """The dialogue's point file a link to the file its result would be
    named: the run fails, the points left as they were."""
    if _posix_only(r, "identity_dialogue_result_that_is_the_point_file_is_refused"):
        return
    root, folder, path = r.folder("linked")
    write_points(path, "dem_lidar_m4.raw", points_text(SMALL))
    os.rename(os.path.join(path, "dem_lidar_m4.raw.xyz"), os.path.join(path, "dem_lidar_m4.raw"))
    os.symlink("dem_lidar_m4.raw", os.path.join(path, "pts.xyz"))
    res = r.run(root, path, answers_for(folder, 2, (1, 5), 0))
    check_eq(res.rc, 1, "status (standard error %r)" % res.stderr)
    check("dem_lidar_m4.raw: this result file is the point file " in res.stderr, "message: %r" % res.stderr)
    check_eq(sorted(os.listdir(path)), ["dem_lidar_m4.raw", "pts.xyz"], "files left")
    check_eq(res.files["dem_lidar_m4.raw"], points_text(SMALL).encode(), "the points")


@case
def identity_closed_standard_descriptors_leave_the_results_whole(r):
    """Standard input, output and error closed at start (as a daemon or a cron
    job may run it): the files are those of a run with them open, byte for
    byte, though the run has messages to give (a header skipped), which go
    nowhere."""
    if _posix_only(r, "identity_closed_standard_descriptors_leave_the_results_whole"):
        return
    def close(fds):
        def run():
            for fd in fds:
                os.close(fd)
        return run

    for fds in [(1, 2), (0, 1, 2), (2,), (0,)]:
        root = r.scratch()
        write_points(root, "t", "x y z\n" + points_text(SMALL))
        res = r.run_cli(root, ["--unit", "cm", "--columns", "1,2,3", "t.xyz"], preexec=close(fds))
        check_eq(res.rc, 0, "status with %r closed" % (fds,))
        check_eq(_files(root), ["t.xyz", "t_lidar_m4.hdr", "t_lidar_m4.raw", "t_lidar_m4.txt"],
                 "files with %r closed" % (fds,))
        _check_results(root, "t", SMALL, "%r closed" % (fds,))


@case
def identity_gdal_module_others_could_change_is_refused(r):
    """A copy of the program with the GDAL module beside it: a module, or a
    folder, writable by its group or others, or a module of another user,
    is refused before it is loaded (status 1, a message naming what to
    change, nothing written); the same module owned and writable by its
    owner alone is loaded."""
    if _posix_only(r, "identity_gdal_module_others_could_change_is_refused"):
        return
    res = r.run_cli(r.scratch(), ["--version"])
    if "built without GDAL" in res.stdout:
        print("SKIPPED: built without GDAL (identity_gdal_module_others_could_change_is_refused)")
        return
    module = os.path.join(os.path.dirname(r.exe), "rastersmith_gdal.so")
    rows = [
        # module's mode, folder's mode, module's owner (None: this user), message
        (0o666, 0o755, None, "refused: the module may be changed by others than its owner (mode 0666)"),
        (0o620, 0o755, None, "refused: the module may be changed by others than its owner (mode 0620)"),
        (0o644, 0o777, None, "may be changed by others than its owner (mode 0777)"),
        (0o644, 0o775, None, "may be changed by others than its owner (mode 0775)"),
        (0o644, 0o755, 54321, "refused: the module belongs to user 54321, neither root nor the user running"),
        (0o644, 0o755, None, None),
        (0o600, 0o700, None, None),
    ]
    for mode, folder_mode, owner, message in rows:
        if owner is not None and os.geteuid() != 0:
            print("SKIPPED: a module of another user needs root (identity_gdal_module_others_could_change_is_refused)")
            continue
        root = r.scratch()
        bin_dir, work = os.path.join(root, "bin"), os.path.join(root, "work")
        os.mkdir(bin_dir)
        os.mkdir(work)
        exe = os.path.join(bin_dir, "rastersmith")
        shutil.copy2(r.exe, exe)
        beside = os.path.join(bin_dir, "rastersmith_gdal.so")
        shutil.copy2(module, beside)
        os.chmod(beside, mode)
        if owner is not None:
            os.chown(beside, owner, -1)
        os.chmod(bin_dir, folder_mode)
        write_points(work, "t", points_text(SMALL))
        proc = subprocess.run([exe, "-q", "--format", "GTiff", "t.xyz"], cwd=work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        err = proc.stderr.decode("latin-1")
        what = "module %o, folder %o, owner %r" % (mode, folder_mode, owner)
        if message is None:
            check_eq((proc.returncode, err), (0, ""), what)
            check_eq(_files(work), ["t.xyz", "t_lidar_m4.tif"], "files, " + what)
        else:
            check_eq(proc.returncode, 1, "status, " + what)
            check(err.startswith("rastersmith: %s: cannot load the GDAL module: " % beside) and message in err,
                  "%s: %r" % (what, err))
            check_eq(_files(work), ["t.xyz"], "files, " + what)
        os.chmod(bin_dir, 0o755)


@case
def identity_one_tile_named_twice_is_converted_once(r):
    """One file named twice in a batch, by another text or through a link to
    its folder, is one tile: converted once, and said so; two names of one
    file in one folder (a hard link) are two tiles of their own names; two
    files whose results land at one place, as a link to the folder shows,
    are refused as ever. (Windows: by other texts of one name.)"""
    rows = [
        # arguments, the results' folder, the line said
        (["t.xyz", "./t.xyz"], "", "./t.xyz: the same file as t.xyz, converted once"),
        (["t.xyz", "t.xyz"], "", "t.xyz: the same file as t.xyz, converted once"),
    ]
    if r.wine:
        rows += [
            (["t.xyz", ".\\t.xyz"], "", ".\\t.xyz: the same file as t.xyz, converted once"),
            (["--out-dir", "out", "d\\..\\t.xyz", "t.xyz"], "out",
             "t.xyz: the same file as d\\..\\t.xyz, converted once"),
        ]
    else:
        rows += [
            (["d/t.xyz", "l/t.xyz", "d/../d/t.xyz"], "d", "l/t.xyz: the same file as d/t.xyz, converted once"),
            (["--out-dir", "out", "t.xyz", "d/t.xyz", "./t.xyz"], "out",
             "./t.xyz: the same file as t.xyz, converted once"),
        ]
    for args, folder, said in rows:
        root = r.scratch()
        os.mkdir(os.path.join(root, "d"))
        os.mkdir(os.path.join(root, "out"))
        write_points(root, "t", points_text(SMALL))
        if not r.wine:
            os.symlink("d", os.path.join(root, "l"))
            os.link(os.path.join(root, "t.xyz"), os.path.join(root, "d", "t.xyz"))
        res = r.run_cli(root, ["--unit", "cm", "-j", "4"] + args)
        check_eq(res.rc, 0, "status of %r (standard error %r)" % (args, res.stderr))
        check(said in res.stderr, "%r: %r not in %r" % (args, said, res.stderr))
        check("another run" not in res.stderr, "%r: %r" % (args, res.stderr))
        _check_results(os.path.join(root, folder), "t", SMALL, repr(args))
        with_q = r.run_cli(root, ["-q", "--unit", "cm", "-j", "4"] + args)
        check_eq((with_q.rc, with_q.stderr), (0, ""), "%r with -q" % args)
    if r.wine:
        print("SKIPPED under wine: links (identity_one_tile_named_twice_is_converted_once)")
        return

    # A hard link in one folder: two names, two results.
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    os.link(os.path.join(root, "t.xyz"), os.path.join(root, "u.xyz"))
    res = r.run_cli(root, ["--unit", "cm", "-j", "4", "t.xyz", "u.xyz"])
    check_eq(res.rc, 0, "status of two names of one file (%r)" % res.stderr)
    check("2 of 2 converted" in res.stderr, "summary: %r" % res.stderr)
    for base in ("t", "u"):
        _check_results(root, base, SMALL, "hard link")

    # Two files whose results are one, seen through a link to the folder.
    root = r.scratch()
    os.mkdir(os.path.join(root, "d"))
    os.symlink("d", os.path.join(root, "l"))
    write_points(os.path.join(root, "d"), "t", points_text(SMALL))
    with gzip.open(os.path.join(root, "d", "t.xyz.gz"), "wb") as f:
        f.write(points_text(SMALL).encode())
    res = r.run_cli(root, ["-q", "-j", "4", "d/t.xyz", "l/t.xyz.gz"])
    check_eq(res.rc, 2, "status of two files of one result (%r)" % res.stderr)
    check("d/t.xyz and l/t.xyz.gz would both write l/t_lidar_m4.*" in res.stderr, "message: %r" % res.stderr)
    check_eq(_files(os.path.join(root, "d")), ["t.xyz", "t.xyz.gz"], "files after two files of one result")


@case
def identity_results_in_system_folders_are_refused(r):
    """Results aimed at the system's devices (-o /dev/stdout, or /dev/stdin
    read with its results beside it) or its kernel's folders are refused,
    status 1, nothing made there; a file system of its own below /dev
    (/dev/shm) is a folder like any other."""
    if _posix_only(r, "identity_results_in_system_folders_are_refused"):
        return
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [
        (["-o", "/dev/stdout", "t.xyz"], "/dev"),
        (["/dev/stdin"], "/dev"),
        (["--out-dir", "/dev", "t.xyz"], "/dev"),
        (["--out-dir", "/proc", "t.xyz"], "/proc"),
        (["--out-dir", "/sys/kernel", "t.xyz"], "/sys/kernel"),
    ]

    def ours(folder):
        """What a run may have left in a system folder: names of results and their locks."""
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if "_lidar_m4" in n)

    places = ["/dev", "/proc", "/sys/kernel"]
    left = []
    try:
        for args, folder in rows:
            with open(os.path.join(root, "t.xyz"), "rb") as points:
                proc = subprocess.run([r.exe, "-q", "--unit", "cm"] + args, cwd=root, stdin=points,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            err = proc.stderr.decode("latin-1")
            left = [name for place in places for name in ours(place)]
            check_eq(proc.returncode, 1, "status of %r (standard error %r)" % (args, err))
            check("rastersmith: %s: a folder of the system's devices, processes or kernel" % folder in err,
                  "%r: %r" % (args, err))
            check_eq(left, [], "files in the system's folders after %r" % args)
            check_eq(_files(root), ["t.xyz"], "files after %r" % args)
    finally:
        for name in left:
            os.remove(name)
    if os.path.ismount("/dev/shm") and os.access("/dev/shm", os.W_OK):
        out = r.scratch()
        shm = os.path.join("/dev/shm", os.path.basename(out))
        os.mkdir(shm)
        try:
            res = r.run_cli(root, ["-q", "--unit", "cm", "--out-dir", shm, "t.xyz"])
            check_eq((res.rc, res.stderr), (0, ""), "--out-dir below /dev/shm")
            _check_results(shm, "t", SMALL, "/dev/shm")
        finally:
            shutil.rmtree(shm)
