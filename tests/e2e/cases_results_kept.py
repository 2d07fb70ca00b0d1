"""What a run leaves under the result's names. The files are written aside
and take their final names only once all three are complete, so an earlier
result stays whole whatever stops a run: a bad point file, the end of the
answers, a full disk, a signal, a failing output call. Links at the result's
names are replaced, never written through; one run at a time writes a
result; the point file must be a regular file that keeps its bytes through
the conversion; answers are bounded."""

import os
import re
import resource
import signal
import struct
import subprocess
import threading
import time

import model
import transcript as T
from harness import SMALL, answers_for, case, check, check_eq, file_size_limit, points_text, write_points

OUTPUTS = ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt"]
TEMPORARY = re.compile(r"\.dem_lidar_m4\.(raw|txt|hdr)\.[0-9a-f]{12}\.tmp$")
NAMES = "%s\npts\ndem\n"  # the folder, the point file, the result
REST = "2\n1\n5\n0\n"  # centimetres, 5 m pixels, full coverage


def result_of(m):
    return {"dem_lidar_m4.raw": m.raster, "dem_lidar_m4.txt": m.descriptor, "dem_lidar_m4.hdr": m.header}


def check_result(path, want, what):
    """The result's names hold exactly `want` (name -> bytes) as regular files,
    and no other result name exists."""
    for name in OUTPUTS:
        full = os.path.join(path, name)
        if name in want:
            check(os.path.isfile(full) and not os.path.islink(full), "%s: %s is a regular file" % (what, name))
            with open(full, "rb") as f:
                got = f.read()
            if got != want[name]:
                raise AssertionError("%s: %s has %d bytes unlike the %d expected (first at %d)" % (
                    what, name, len(got), len(want[name]),
                    next((k for k, (a, b) in enumerate(zip(got, want[name])) if a != b), min(len(got), len(want[name])))))
        else:
            check(not os.path.lexists(full), "%s: no %s" % (what, name))


def hidden(path):
    return sorted(n for n in os.listdir(path) if n.startswith("."))


def check_nothing_left(path, what):
    check_eq(hidden(path), [], "%s: temporary and lock files left" % what)


def remove_leftovers(path, what):
    """After a SIGKILL only the run's temporaries and its lock file may be left; they are removed."""
    for name in hidden(path):
        check(TEMPORARY.match(name) or name.endswith(".lock"), "%s: %s left" % (what, name))
        os.remove(os.path.join(path, name))


def good_result(r, root, folder, path, unit=2, coverage=0, background=None, records=SMALL):
    """A conversion in this folder, checked against the model; its files by name."""
    m = model.Run(records, unit, (1, 5), coverage, background)
    res = r.run(root, path, answers_for(folder, unit, (1, 5), coverage, background))
    check_eq((res.rc, res.stderr), (0, ""), "status and standard error of the good run")
    want = result_of(m)
    check_result(path, want, "the good run")
    check_nothing_left(path, "the good run")
    return want


def put_back(path, want):
    """Writes a result's files under their names again."""
    for name, data in want.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def wait_until(cond, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)


def has_lock(path):
    return any(n.endswith(".lock") for n in os.listdir(path))


@case
def earlier_result_survives_a_failing_run(r):
    good = points_text(SMALL)
    table = [
        # what, point file, answers after the names, preexec, message, POSIX only
        ("a bad token on the last line", good + "105 205 x1\n", REST, None, ':7: not a number: "x1"', False),
        ("answers ending before the last", good, "2\n1\n5\n", None, "standard input ended", False),
        ("an altitude too large for millimetres", good + "105 205 3000000.5\n", "3\n1\n5\n0\n", None,
         "3000000.500000 m does not fit", False),
        ("a file size limit under the raster", good, REST, file_size_limit(16),
         "dem_lidar_m4.raw: cannot write the raster file: " + os.strerror(27), True),
    ]
    for what, text, rest, preexec, message, posix in table:
        if posix and r.wine:
            print("SKIPPED under wine: %s (POSIX only)" % what)
            continue
        root, folder, path = r.folder("kept")
        write_points(path, "pts", good)
        want = good_result(r, root, folder, path)
        write_points(path, "pts", text)
        res = r.run(root, path, NAMES % folder + rest, preexec=preexec)
        check_eq(res.rc, 1, "exit status, " + what)
        check(message in res.stderr, "%s: message %r not in %r" % (what, message, res.stderr))
        check_result(path, want, what)
        check_nothing_left(path, what)


@case
def folder_at_the_header_name_keeps_the_earlier_files(r):
    root, folder, path = r.folder("hdrdir")
    write_points(path, "pts", points_text(SMALL))
    want = good_result(r, root, folder, path)
    os.remove(os.path.join(path, "dem_lidar_m4.hdr"))
    os.mkdir(os.path.join(path, "dem_lidar_m4.hdr"))
    del want["dem_lidar_m4.hdr"]
    res = r.run(root, path, NAMES % folder + "3\n1\n5\n0\n")
    check_eq(res.rc, 1, "exit status")
    check("dem_lidar_m4.hdr: cannot create the header file: a folder stands at that name" in res.stderr,
          "message: %r" % res.stderr)
    check(os.path.isdir(os.path.join(path, "dem_lidar_m4.hdr")), "the folder stays")
    os.rmdir(os.path.join(path, "dem_lidar_m4.hdr"))
    check_result(path, want, "the earlier raster and descriptor")
    check_nothing_left(path, "a folder at the header name")


@case
def read_only_earlier_header_is_replaced(r):
    root, folder, path = r.folder("readonlyhdr")
    write_points(path, "pts", points_text(SMALL))
    good_result(r, root, folder, path)
    os.chmod(os.path.join(path, "dem_lidar_m4.hdr"), 0o444)
    # Millimetres and a background, unlike the earlier result in all three files.
    want = good_result(r, root, folder, path, unit=3, coverage=1, background=-7.5)
    check_result(path, want, "the new result over a read-only header")


# A lattice of n x n records 5 m apart, all at 1.5 m: a grid of n lines and n
# columns with every cell filled, from some 14 bytes a record.
LATTICE = 3000


def write_lattice(path, n=LATTICE):
    xs = [b"%d" % (5 * j) for j in range(n)]
    with open(os.path.join(path, "pts.xyz"), "wb") as f:
        for i in range(n):
            end = b" %d 1.5\n" % (5 * i)
            f.write(end.join(xs) + end)


def lattice_result(unit, n=LATTICE):
    """The files of a conversion of the lattice: descriptor and header from the
    model of its two corners (same extent), and every cell at 1.5 m."""
    m = model.Run([(0.0, 0.0, 1.5), (5.0 * (n - 1), 5.0 * (n - 1), 1.5)], unit, (1, 5), 0)
    want = result_of(m)
    want["dem_lidar_m4.raw"] = struct.pack("<i", model.scale(1.5, model.COEF.get(unit, 1))) * (n * n)
    return want


def signalled_in_first_pass(r, root, folder, path, signum):
    """A run sent `signum` as soon as it holds its lock, which it takes just
    before its first pass over the lattice. The pass lasts a fraction of a
    second: should it be over before the signal lands, the run is made again
    (three times at most)."""
    for _ in range(3):
        with r.start(root, path) as live:
            live.say(NAMES % folder)
            wait_until(lambda: has_lock(path), "the lock file")
            res = live.signal(signum)
        if "UTM Coordinates" not in res.stdout:
            return res
        if signum == signal.SIGKILL:
            remove_leftovers(path, "killed after the first pass")
    raise AssertionError("the first pass was over before the signal, three times")


@case
def sigkill_leaves_the_earlier_result_or_nothing(r):
    if r.wine:
        print("SKIPPED under wine: sigkill_leaves_the_earlier_result_or_nothing (POSIX signals)")
        return
    root, folder, path = r.folder("sigkill")
    write_lattice(path)
    # Killed in the first pass, with no earlier result: nothing under the result's names.
    res = signalled_in_first_pass(r, root, folder, path, signal.SIGKILL)
    check_eq(res.rc, -signal.SIGKILL, "killed")
    check_result(path, {}, "killed in the first pass")
    remove_leftovers(path, "killed in the first pass")
    res = r.run(root, path, NAMES % folder + REST)
    check_eq(res.rc, 0, "exit status of the good run")
    want = lattice_result(2)
    check_result(path, want, "the good run")
    check_nothing_left(path, "the good run")
    # Killed at a question.
    with r.start(root, path) as live:
        live.say(NAMES % folder)
        live.wait_for(T.UNIT_HEADING + T.UNIT_OPTIONS)
        res = live.signal(signal.SIGKILL)
    check_eq(res.rc, -signal.SIGKILL, "killed")
    check_result(path, want, "killed at a question")
    remove_leftovers(path, "killed at a question")
    # Killed once the new raster is written whole, while it goes to the disk
    # and the descriptor and header are written: millimetres this time.
    full = 4 * LATTICE * LATTICE

    def raster_written(live):
        for name in os.listdir(path):
            if name.startswith(".dem_lidar_m4.raw."):
                try:
                    if os.stat(os.path.join(path, name)).st_size == full:
                        return True
                except FileNotFoundError:
                    pass
        return live.proc.poll() is not None  # over before it was seen

    for _ in range(3):  # the raster stands complete aside for some tens of milliseconds
        with r.start(root, path) as live:
            live.say(NAMES % folder + "3\n1\n5\n0\n")
            wait_until(lambda: raster_written(live), "the raster written aside")
            res = live.signal(signal.SIGKILL)
        if res.rc != 0:
            break
        put_back(path, want)  # the run ended first: the earlier result back, and again
    check_eq(res.rc, -signal.SIGKILL, "killed before the run's end")
    check_result(path, want, "killed while writing")
    remove_leftovers(path, "killed while writing")


@case
def interrupts_remove_the_files_of_the_run(r):
    if r.wine:
        print("SKIPPED under wine: interrupts_remove_the_files_of_the_run (POSIX signals)")
        return
    root, folder, path = r.folder("interrupt")
    write_lattice(path)
    res = r.run(root, path, NAMES % folder + REST)
    check_eq(res.rc, 0, "exit status of the good run")
    want = lattice_result(2)
    check_result(path, want, "the good run")
    table = [(signal.SIGINT, 130, "SIGINT"), (signal.SIGTERM, 143, "SIGTERM"), (signal.SIGHUP, 129, "SIGHUP")]
    for signum, status, name in table:
        for where in ["at a question", "in the first pass"]:
            what = "%s %s" % (name, where)
            if where == "at a question":
                with r.start(root, path) as live:
                    live.say(NAMES % folder)
                    live.wait_for(T.UNIT_HEADING + T.UNIT_OPTIONS)
                    res = live.signal(signum)
            else:
                res = signalled_in_first_pass(r, root, folder, path, signum)
            check_eq(res.rc, status, "exit status, " + what)
            check("rastersmith: interrupted by %s; the files of this run were removed\n" % name in res.stderr,
                  "%s: message %r" % (what, res.stderr))
            check_result(path, want, what)
            check_nothing_left(path, what)


@case
def links_at_the_result_names_are_replaced(r):
    if r.wine:
        print("SKIPPED under wine: links_at_the_result_names_are_replaced (POSIX links)")
        return
    m = model.Run(SMALL, 2, (1, 5), 0)
    for kind in ["symbolic", "hard"]:
        root, folder, path = r.folder("links")
        write_points(path, "pts", points_text(SMALL))
        point_file = os.path.join(path, "pts.xyz")
        with open(point_file, "rb") as f:
            points = f.read()
        outside = r.scratch()
        targets = {}
        for name in OUTPUTS:
            if kind == "hard" and name.endswith(".txt"):
                target = point_file  # the descriptor's name is a second name of the point file
            else:
                target = os.path.join(outside, name + ".target")
                with open(target, "wb") as f:
                    f.write(b"not to be written: " + name.encode())
            (os.symlink if kind == "symbolic" else os.link)(target, os.path.join(path, name))
            with open(target, "rb") as f:
                targets[target] = f.read()
        res = r.run(root, path, answers_for(folder, 2, (1, 5), 0))
        what = "%s links" % kind
        check_eq((res.rc, res.stderr), (0, ""), "status and standard error, " + what)
        check_eq(res.stdout, r.console(T.conversion(m, 1, 0)), "transcript, " + what)
        for target, data in targets.items():
            with open(target, "rb") as f:
                check_eq(f.read(), data, "%s: the bytes of %s" % (what, target))
            check_eq(os.lstat(target).st_nlink, 1, "%s: %s keeps one name" % (what, target))
        with open(point_file, "rb") as f:
            check_eq(f.read(), points, what + ": the point file")
        check_result(path, result_of(m), what)
        check_nothing_left(path, what)


@case
def second_run_on_a_result_being_written_fails_at_once(r):
    root, folder, path = r.folder("twice")
    write_points(path, "pts", points_text(SMALL))
    m = model.Run(SMALL, 2, (1, 5), 0)
    with r.start(root, path) as first:
        first.say(NAMES % folder)
        first.wait_for(r.console(T.UNIT_HEADING + T.UNIT_OPTIONS))
        check(has_lock(path), "the first run holds a lock file: %r" % hidden(path))
        files_of_first = hidden(path)
        # The second run would wait for ever if it waited for the lock.
        second = r.run(root, path, NAMES % folder + REST, timeout=30 if r.wine else 10)
        check_eq(second.rc, 1, "exit status of the second run")
        check("c:\\images\\%s\\dem_lidar_m4: another run is writing this result" % folder in second.stderr,
              "message: %r" % second.stderr)
        check_eq(second.stdout, r.console(T.opening()), "the second run asks nothing more")
        check_eq(hidden(path), files_of_first, "the second run removes only its own files")
        res = first.finish(REST)
    check_eq((res.rc, res.stderr), (0, ""), "status and standard error of the first run")
    check_eq(res.stdout, r.console(T.conversion(m, 1, 0)), "transcript of the first run")
    check_result(path, result_of(m), "the first run")
    check_nothing_left(path, "the first run")


@case
def point_file_that_is_no_regular_file(r):
    if r.wine:
        print("SKIPPED under wine: point_file_that_is_no_regular_file (FIFOs and devices)")
        return
    table = [("a FIFO", lambda p: os.mkfifo(p)), ("a device", lambda p: os.symlink("/dev/null", p))]
    for kind, make in table:
        root, folder, path = r.folder("special")
        make(os.path.join(path, "pts.xyz"))
        res = r.run(root, path, NAMES % folder + REST, timeout=5)  # a FIFO must not wait for a writer
        check_eq(res.rc, 1, "exit status, " + kind)
        check("c:\\images\\%s\\pts.xyz: cannot open the point file: not a regular file: %s" % (folder, kind)
              in res.stderr, "message for %s: %r" % (kind, res.stderr))
        check_eq(os.listdir(path), ["pts.xyz"], "nothing made beside %s" % kind)


@case
def endless_answer_is_refused_in_bounded_memory(r):
    if r.wine:
        print("SKIPPED under wine: endless_answer_is_refused_in_bounded_memory (/dev/zero)")
        return
    root, folder, path = r.folder("zero")
    out = os.path.join(r.scratch(), "out")
    with open("/dev/zero", "rb") as zero, open(out + ".1", "wb") as o, open(out + ".2", "wb") as e:
        proc = subprocess.Popen(r.command(), stdin=zero, stdout=o, stderr=e, cwd=root)
    timer = threading.Timer(60, proc.kill)
    timer.start()
    try:
        _, status, usage = os.wait4(proc.pid, 0)  # this run's own peak memory
    finally:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(out + ".2", "rb") as e:
        err = e.read().decode("latin-1")
    check_eq(proc.returncode, 1, "exit status")
    check('the answer to "Name of the File Folder" is longer than 4096 bytes: ' in err, "message: %r" % err[:300])
    check(usage.ru_maxrss < 200 * 1024, "peak memory %d KiB" % usage.ru_maxrss)
    check_eq(os.listdir(path), [], "nothing made")


@case
def point_file_changed_between_the_passes(r):
    root, folder, path = r.folder("changed")
    text = points_text(SMALL)
    write_points(path, "pts", text)
    edited = text.replace("1.25", "1.35")  # the same length, inside the extent
    check(len(edited) == len(text) and edited != text, "a same-length edit")
    with r.start(root, path) as live:
        live.say(NAMES % folder)
        live.wait_for(r.console(T.UNIT_HEADING + T.UNIT_OPTIONS))
        check(r.console("Image Size") in live.out.decode("latin-1"), "the survey shown")
        write_points(path, "pts", edited)
        res = live.finish(REST)
    check_eq(res.rc, 1, "exit status")
    check("c:\\images\\%s\\pts.xyz: the input file changed during the conversion (" % folder in res.stderr,
          "message: %r" % res.stderr)
    check_result(path, {}, "a changed point file")
    check_nothing_left(path, "a changed point file")


@case
def standard_output_closed_early(r):
    if r.wine:
        print("SKIPPED under wine: standard_output_closed_early (SIGPIPE)")
        return
    # As `rastersmith <answers | head -c 100`.
    root, folder, path = r.folder("head")
    write_points(path, "pts", points_text(SMALL))
    m = model.Run(SMALL, 2, (1, 5), 0)
    proc = subprocess.Popen(r.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=root)
    try:
        proc.stdin.write((NAMES % folder + REST).encode())
        proc.stdin.close()
        got = b""
        while len(got) < 100:
            chunk = os.read(proc.stdout.fileno(), 100 - len(got))
            check(chunk, "standard output ended after %d bytes" % len(got))
            got += chunk
        proc.stdout.close()
        err = proc.stderr.read()
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    check_eq(got, T.opening().encode()[:100], "the first 100 bytes")
    check_eq(proc.returncode, 0, "exit status (stderr %r)" % err)
    check_result(path, result_of(m), "standard output closed")
    check_nothing_left(path, "standard output closed")


@case
def fault_at_every_output_call_keeps_the_earlier_result(r):
    root, folder, path = r.folder("faults")
    write_points(path, "pts", points_text(SMALL))
    # The new result differs from the earlier one in all three files.
    new_answers = answers_for(folder, 3, (1, 5), 1, -7.5)
    res = r.run(root, path, new_answers, env={"RASTERSMITH_FAIL_IO": "1000000"})
    check_eq(res.rc, 0, "exit status with the fault point beyond the last call")
    counted = re.search(r"I/O calls: (\d+)", res.stderr)
    check(counted, "the calls counted: %r" % res.stderr)
    calls = int(counted.group(1))
    new = result_of(model.Run(SMALL, 3, (1, 5), 1, -7.5))
    check_result(path, new, "counting run")
    # 3 creates, the writes, a flush and a close for each file, 3 renames, the folder.
    check(calls >= 9, "%d output calls" % calls)
    earlier = good_result(r, root, folder, path, unit=2, coverage=1, background=10.5)
    check(all(earlier[n] != new[n] for n in OUTPUTS), "the results differ in every file")
    published = None  # the first call after which a new file may stand under its final name
    for n in range(1, calls + 1):
        res = r.run(root, path, new_answers, env={"RASTERSMITH_FAIL_IO": str(n)})
        what = "the fault at call %d" % n
        check_eq(res.rc, 1, "exit status, " + what)
        m = re.search(r"c:\\images\\%s\\(dem_lidar_m4\.(raw|txt|hdr)): [^\n]*: injected I/O fault \(call %d: (\w[\w-]*)\)"
                      % (re.escape(folder), n), res.stderr)
        check(m, "%s: message %r" % (what, res.stderr))
        check(re.search(r"I/O calls: %d\b" % n, res.stderr), "%s: calls counted" % what)
        if m.group(3) == "rename" and published is None:
            published = n
        if published is None or n == published:
            check_result(path, earlier, what)
        else:
            # The files take their final names one by one: each name holds an
            # earlier or a new file, whole.
            for name in OUTPUTS:
                with open(os.path.join(path, name), "rb") as f:
                    check(f.read() in (earlier[name], new[name]), "%s: %s whole" % (what, name))
        check_nothing_left(path, what)
        check_eq(sorted(os.listdir(path)), OUTPUTS + ["pts.xyz"], "%s: files" % what)
        if published is not None and n > published:
            put_back(path, earlier)  # for the next call
    check(published is not None, "a rename among the calls")
    print("ok     fault_at_every_output_call_keeps_the_earlier_result (%d calls, renames from call %d)"
          % (calls, published))


@case
def control_bytes_in_a_point_file_are_shown_escaped(r):
    root, folder, path = r.folder("ctl")
    write_points(path, "pts", b"1 2 3\n\x1b]0;x\x07 5 6\n")
    res = r.run(root, path, NAMES % folder + REST)
    check_eq(res.rc, 1, "exit status")
    check(':2: not a number: "\\x1b]0;x\\x07"' in res.stderr, "message: %r" % res.stderr)
    allowed = "\r\n" if r.wine else "\n"
    check(all(c >= " " or c in allowed for c in res.stderr), "no control byte on standard error: %r" % res.stderr)
    check_eq(os.listdir(path), ["pts.xyz"], "nothing made")
