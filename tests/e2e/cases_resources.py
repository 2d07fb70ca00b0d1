"""The machine's limits: threads the system refuses, a -j beyond the cores,
memory capped by the address-space limit, too few file descriptors for a
batch, and a file system without locks. Each run must convert as it does
without the limit, or fail with a clear message and leave nothing behind."""

import os
import resource
import shutil
import subprocess
import time

import model
from harness import SMALL, case, check, check_eq, points_text, sanitized, write_points

NOBODY = 65534


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _files(path):
    return sorted(n for n in os.listdir(path) if os.path.isfile(os.path.join(path, n)))


def _terrain(cols, lines):
    """A lattice tile of cols x lines points, altitudes that vary cell by cell."""
    return [(431250.0 + 5 * j, 4582500.0 + 5 * i, 100.0 + ((i * 7 + j * 13) % 97) / 10.0)
            for i in range(lines) for j in range(cols)]


def _with_gdal(r):
    res = r.run_cli(r.scratch(), ["--version"])
    return res.rc == 0 and "built without GDAL" not in res.stdout


def _unprivileged_copy(r, root):
    """The program (and its GDAL module, if built) copied where the user
    nobody can run it, and the folder opened to that user."""
    # The program and its module in a folder of their own that only its
    # owner may change, as the module is loaded from no other.
    bin_dir = os.path.join(root, "bin")
    os.mkdir(bin_dir)
    os.chmod(bin_dir, 0o755)
    exe = os.path.join(bin_dir, "rastersmith")
    shutil.copy2(r.exe, exe)
    module = os.path.join(os.path.dirname(r.exe), "rastersmith_gdal.so")
    if os.path.exists(module):
        shutil.copy2(module, os.path.join(bin_dir, "rastersmith_gdal.so"))
        os.chmod(os.path.join(bin_dir, "rastersmith_gdal.so"), 0o755)
    os.chmod(root, 0o777)
    return exe


def _as_nobody_with(limits):
    """A preexec function: the user nobody (root escapes RLIMIT_NPROC), under `limits`."""
    def run():
        for which, n in limits:
            resource.setrlimit(which, (n, n))
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return run


def _run(exe, root, args, preexec=None, env=None, timeout=120):
    full = dict(os.environ)
    full.update(env or {})
    return subprocess.run([exe] + args, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=preexec, env=full, timeout=timeout)


@case
def threads_the_system_refuses(r):
    if r.wine:
        print("SKIPPED under wine: threads_the_system_refuses (POSIX limits and users)")
        return
    # Under a limit of 1 to 4 threads for the user, the pool gets what is
    # left and the raster's writer none: the run goes on with what it has
    # and writes the files it writes with every thread.
    root = r.scratch()
    exe = _unprivileged_copy(r, root)
    records = _terrain(40, 30)
    write_points(root, "t", points_text(records))
    m = model.Run(records, 2, (1, 5), 0)
    formats = [["--format", "raw"]] + ([["--format", "COG"]] if _with_gdal(r) else [])
    for fmt in formats:
        want = None
        if fmt[1] == "COG":
            res = _run(exe, root, ["-q", "--unit", "cm", "-j", "1", "-o", "one"] + fmt + ["t.xyz"])
            check_eq((res.returncode, res.stderr), (0, b""), "COG on one thread")
            want = _read(os.path.join(root, "one_lidar_m4.tif"))
        for nproc in [1, 2, 4]:
            # LeakSanitizer, in a sanitized build, needs a thread of its own at the end.
            res = _run(exe, root, ["-q", "--unit", "cm", "-j", "15", "-o", "t%d" % nproc] + fmt + ["t.xyz"],
                       preexec=_as_nobody_with([(resource.RLIMIT_NPROC, nproc)]), timeout=60,
                       env={"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
            what = "%s with %d threads to be had" % (fmt[1], nproc)
            check_eq((res.returncode, res.stderr), (0, b""), what + ": status and messages")
            if fmt[1] == "raw":
                check_eq(_read(os.path.join(root, "t%d_lidar_m4.raw" % nproc)), m.raster, what + ": raster")
                check_eq(_read(os.path.join(root, "t%d_lidar_m4.hdr" % nproc)), m.header, what + ": header")
            else:
                check_eq(_read(os.path.join(root, "t%d_lidar_m4.tif" % nproc)), want, what + ": the GeoTIFF")


def _most_threads_seen(proc):
    """The most threads the running process had, read from /proc until it ends."""
    most = 0
    while proc.poll() is None:
        try:
            with open("/proc/%d/status" % proc.pid) as f:
                for line in f:
                    if line.startswith("Threads:"):
                        most = max(most, int(line.split()[1]))
        except (OSError, ValueError):
            pass
        time.sleep(0.0005)
    return most


@case
def threads_capped_at_eight_a_core(r):
    if r.wine:
        print("SKIPPED under wine: threads_capped_at_eight_a_core (/proc)")
        return
    root = r.scratch()
    records = _terrain(300, 200)
    write_points(root, "t", points_text(records))
    m = model.Run(records, 0, (0, 5), 0)
    cores = len(os.sched_getaffinity(0))
    proc = subprocess.Popen([r.exe, "-q", "-j", "100000", "-o", "many", "t.xyz"], cwd=root,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    most = _most_threads_seen(proc)
    out, err = proc.communicate()
    check_eq((proc.returncode, err), (0, b""), "-j 100000: status and messages")
    # The pool's threads, the raster's writer and flusher, and the caller.
    check(most <= 8 * cores + 3, "-j 100000 ran %d threads at once on %d cores" % (most, cores))
    check_eq(_read(os.path.join(root, "many_lidar_m4.raw")), m.raster, "-j 100000: raster")
    res = r.run_cli(root, ["--help"])
    check("at most 8 a usable core" in res.stdout, "--help names the cap: %r" % res.stdout)


NAMES = "%s\npts\ndem\n"  # the folder, the point file, the result
REST = "2\n1\n5\n0\n"  # centimetres, 5 m pixels, full coverage
NO_LOCKS = {"RASTERSMITH_FAIL_LOCKS": "ENOLCK"}  # as a file system without locks (NFS with no lock service)
LOCK = ".dem_lidar_m4.lock"


def _hidden(path):
    return sorted(n for n in os.listdir(path) if n.startswith("."))


def _dead_pid():
    """A pid no process has: that of a child waited for."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


@case
def locks_refused_by_the_file_system(r):
    if r.wine:
        print("SKIPPED under wine: locks_refused_by_the_file_system (POSIX locks)")
        return
    import socket
    import transcript as T
    host = socket.gethostname()
    m = model.Run(SMALL, 2, (1, 5), 0)
    want = {"dem_lidar_m4.raw": m.raster, "dem_lidar_m4.txt": m.descriptor, "dem_lidar_m4.hdr": m.header}
    # The lock file found beside the result, and whether the run converts.
    table = [
        ("no lock file", None, True),
        ("one of a process of this host that has ended", "%d %s\n" % (_dead_pid(), host), True),
        ("an empty one, its maker dead before writing it", "", True),
        ("one of a running process of this host", "%d %s\n" % (os.getpid(), host), False),
        ("one of a process of another host", "%d elsewhere.example\n" % os.getpid(), False),
    ]
    for what, held, converts in table:
        root, folder, path = r.folder("nolocks")
        write_points(path, "pts", points_text(SMALL))
        if held is not None:
            with open(os.path.join(path, LOCK), "w") as f:
                f.write(held)
        res = r.run(root, path, NAMES % folder + REST, env=NO_LOCKS)
        if converts:
            check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
            check_eq(res.stdout, T.conversion(m, 1, 0), what + ": transcript")
            check_eq({k: v for k, v in res.files.items() if k != "pts.xyz"}, want, what + ": the result")
            check_eq(_hidden(path), [], what + ": files left")
        else:
            check_eq(res.rc, 1, what + ": status")
            check("dem_lidar_m4: another run is writing this result (process %d on %s, by its lock file "
                  % (os.getpid(), held.split()[1]) in res.stderr, what + ": message %r" % res.stderr)
            check_eq(sorted(res.files), [LOCK, "pts.xyz"], what + ": files left")
            check_eq(_read(os.path.join(path, LOCK)), held.encode(), what + ": the lock file untouched")

    # A run holds its lock file, named after it, while it runs, whether it
    # has the system's locks or not; a second run of the same result without
    # them stops at once; the lock file goes with the first.
    for what, first_env in [("a run without locks", NO_LOCKS), ("a run with locks", None)]:
        root, folder, path = r.folder("nolockslive")
        write_points(path, "pts", points_text(SMALL))
        with r.start(root, path, env=first_env) as first:
            first.say(NAMES % folder)
            first.wait_for(T.UNIT_HEADING + T.UNIT_OPTIONS)
            check_eq(_read(os.path.join(path, LOCK)), ("%d %s\n" % (first.proc.pid, host)).encode(),
                     what + ": the lock file")
            second = r.run(root, path, NAMES % folder + REST, env=NO_LOCKS, timeout=10)
            check_eq(second.rc, 1, what + ", then one without: status")
            check("another run is writing this result (process %d on %s" % (first.proc.pid, host) in second.stderr,
                  what + ", then one without: message %r" % second.stderr)
            res = first.finish(REST)
        check_eq((res.rc, res.stderr), (0, ""), what + ": status and messages")
        check_eq({k: v for k, v in res.files.items() if k != "pts.xyz"}, want, what + ": result")
        check_eq(_hidden(path), [], what + ": files left by the two runs")
    # An interrupted run removes its lock file too.
    root, folder, path = r.folder("nolocksterm")
    write_points(path, "pts", points_text(SMALL))
    with r.start(root, path, env=NO_LOCKS) as live:
        live.say(NAMES % folder)
        live.wait_for(T.UNIT_HEADING + T.UNIT_OPTIONS)
        check(os.path.exists(os.path.join(path, LOCK)), "the interrupted run's lock file")
        res = live.signal(15)
    check_eq(res.rc, 143, "status of the interrupted run")
    check_eq(_files(path), ["pts.xyz"], "files left by the interrupted run")
    check_eq(_hidden(path), [], "hidden files left by the interrupted run")


def _descriptor_limit(n):
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
    return limit


@case
def batch_with_few_file_descriptors(r):
    if r.wine:
        print("SKIPPED under wine: batch_with_few_file_descriptors (POSIX limits)")
        return
    # 120 tiles, 8 threads: under a low descriptor limit fewer are converted
    # at once, and every one is converted; under one too low for a single
    # tile, each fails, saying why, and leaves nothing.
    root = r.scratch()
    tiles = {"t%03d" % k: [(100.0, 200.0, float(k)), (105.0, 200.0, 2.5), (100.0, 205.0, -1.25)] for k in range(120)}
    for name, records in tiles.items():
        write_points(root, name, points_text(records))
    names = ["%s.xyz" % name for name in sorted(tiles)]
    for limit in [40, 14]:
        out = os.path.join(root, "out%d" % limit)
        os.mkdir(out)
        res = _run(r.exe, root, ["-q", "-j", "8", "--unit", "cm", "--out-dir", out] + names,
                   preexec=_descriptor_limit(limit))
        what = "under a limit of %d descriptors" % limit
        check_eq((res.returncode, res.stderr), (0, b"rastersmith: 120 of 120 converted\n"), what)
        for name, records in tiles.items():
            m = model.Run(records, 2, (0, 5), 0)
            check_eq(_read(os.path.join(out, name + "_lidar_m4.raw")), m.raster, what + ": " + name)
            check_eq(_read(os.path.join(out, name + "_lidar_m4.hdr")), m.header, what + ": " + name + " header")
        check_eq(len(os.listdir(out)), 3 * 120, what + ": files")
    if sanitized(r.exe):
        # The sanitizers' runtime tests memory through a pipe of its own,
        # which five descriptors leave no room for: it then reports sound
        # objects as bad.
        print("SKIPPED with AddressSanitizer: batch_with_few_file_descriptors under 5 descriptors")
        return
    out = os.path.join(root, "out5")
    os.mkdir(out)
    res = _run(r.exe, root, ["-q", "-j", "8", "--out-dir", out] + names[:3], preexec=_descriptor_limit(5))
    check_eq(res.returncode, 1, "under 5 descriptors: status")
    for name in names[:3]:
        check("rastersmith: %s" % name in res.stderr.decode() or name[:-4] + "_lidar_m4" in res.stderr.decode(),
              "under 5 descriptors: %s named in %r" % (name, res.stderr))
    check(os.strerror(24).encode() in res.stderr, "under 5 descriptors: why: %r" % res.stderr)
    check(b"0 of 3 converted, 3 failed" in res.stderr, "under 5 descriptors: summary %r" % res.stderr)
    check_eq(os.listdir(out), [], "under 5 descriptors: files left")


@case
def address_space_limit(r):
    if r.wine:
        print("SKIPPED under wine: address_space_limit (POSIX limits)")
        return
    if sanitized(r.exe):
        print("SKIPPED with AddressSanitizer: address_space_limit (its shadow memory)")
        return
    # A tile of 1.44 M records (40 MB) on 15 threads under ulimit -v 500000:
    # the numbers kept between the passes, the threads' heaps and stacks
    # and the grid all fit, and the files are those of a run with no limit.
    root = r.scratch()
    with open(os.path.join(root, "t.xyz"), "w") as f:
        for i in range(1200):
            f.write("".join("%d.25 %d.75 %d.%02d\n" % (431250 + 5 * j, 4582500 + 5 * i, 100 + (i * j) % 97, j % 100)
                            for j in range(1200)))
    res = _run(r.exe, root, ["-q", "-j", "15", "-o", "free", "t.xyz"])
    check_eq((res.returncode, res.stderr), (0, b""), "with no limit")
    limit = 500000 * 1024
    for k in range(3):
        res = _run(r.exe, root, ["-q", "-j", "15", "-o", "limited", "t.xyz"],
                   preexec=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        check_eq((res.returncode, res.stderr), (0, b""), "under ulimit -v 500000, run %d" % (k + 1))
        for ext in ["raw", "txt", "hdr"]:
            check_eq(_read(os.path.join(root, "limited_lidar_m4." + ext)), _read(os.path.join(root, "free_lidar_m4." + ext)),
                     "under ulimit -v 500000, run %d: .%s" % (k + 1, ext))
