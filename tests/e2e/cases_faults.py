"""Faults of a run: folders and files that cannot be written, answers that are
no numbers, point files cut short, and a grid too large for the machine.
Each failing run must say why on standard error, exit with status 1 and
leave none of its outputs behind."""

import os
import re
import shutil

import model
import transcript as T
from harness import (SMALL, Runner, case, check, check_eq, convert, failing_call, failing_run, file_size_limit,
                     points_text, write_points)

OUTPUTS = ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt"]
ANSWERS = "%s\npts\ndem\n2\n1\n5\n0\n"  # centimetres, 5 m pixels, full coverage
NOBODY = 65534


def regular_files(path):
    """The regular files of a folder (links are not outputs of a run)."""
    return sorted(n for n in os.listdir(path)
                  if os.path.isfile(os.path.join(path, n)) and not os.path.islink(os.path.join(path, n)))


def check_failed(res, path, message):
    check_eq(res.rc, 1, "exit status")
    check(message in res.stderr, "message %r not in %r" % (message, res.stderr))
    check_eq(regular_files(path), ["pts.xyz"], "files left")


@case
def output_folder_not_writable(r):
    if r.wine:
        # POSIX permissions and users
        print("SKIPPED under wine: output_folder_not_writable")
        return
    root, folder, path = r.folder("readonly")
    write_points(path, "pts", points_text(SMALL))
    # The run must reach the program as a user the permissions apply to:
    # the program is copied where that user can run it, and the tree down to
    # the folder is opened for reading and searching.
    exe = os.path.join(root, "rastersmith")
    shutil.copy2(r.exe, exe)
    os.chmod(exe, 0o755)
    os.chmod(root, 0o755)
    os.chmod(os.path.dirname(path), 0o755)
    os.chmod(os.path.join(path, "pts.xyz"), 0o644)
    os.chmod(path, 0o555)

    def unprivileged():
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

    try:
        res = Runner(exe, False).run(root, path, ANSWERS % folder, preexec=unprivileged)
    finally:
        os.chmod(path, 0o755)
    check_failed(res, path, "dem_lidar_m4.raw: cannot create the raster file: " + os.strerror(13))
    check_eq(res.stdout, r.console(T.opening()), "nothing asked after the names")


@case
def write_fails_in_the_middle_of_a_large_raster(r):
    if r.wine:
        # no file size limit to set
        print("SKIPPED under wine: write_fails_in_the_middle_of_a_large_raster")
        return
    # Two records span a grid of 1000 lines and 600 columns: a raster of
    # 2400000 bytes, cut off after 1000003 of them, inside a line.
    records = [(0.0, 0.0, 1.0), (2995.0, 4995.0, 2.0)]
    m = model.Run(records, 2, (1, 5), 0)
    check_eq((m.lines, m.cols), (1000, 600), "grid size")
    root, folder, path = r.folder("midraster")
    write_points(path, "pts", points_text(records))
    res = r.run(root, path, ANSWERS % folder, preexec=file_size_limit(1000003))
    check_failed(res, path, "dem_lidar_m4.raw: cannot write the raster file: " + os.strerror(27))


@case
def descriptor_or_header_write_fails(r):
    # The header, written last, fails to be written: the raster and the
    # descriptor, complete by then, are removed too.
    root, folder, path = r.folder("noheader")
    write_points(path, "pts", points_text(SMALL))
    res, n = failing_call(r, root, path, ANSWERS % folder, "dem_lidar_m4.hdr: cannot write the header file")
    check("(call %d: write)" % n in res.stderr, "a write failed: %r" % res.stderr)
    check_failed(res, path, "dem_lidar_m4.hdr: cannot write the header file: injected I/O fault")
    check_eq(os.listdir(path), ["pts.xyz"], "no temporary file left")
    if r.wine:
        print("SKIPPED under wine: descriptor_or_header_write_fails (file size limit)")
        return
    # A 1 x 1 grid: its 4-byte raster fits under a 64-byte limit, its
    # descriptor of some 300 bytes does not.
    records = [(500000.0, 4100000.0, 812.34)]
    root, folder, path = r.folder("nodescriptor")
    write_points(path, "pts", points_text(records))
    res = r.run(root, path, ANSWERS % folder, preexec=file_size_limit(64))
    check_failed(res, path, "dem_lidar_m4.txt: cannot write the descriptor file: " + os.strerror(27))


@case
def a_non_number_at_every_numeric_question(r):
    """The question is asked again and the run goes on to its normal end."""
    decimal = ["pts", "dem", "2", "0", "2.5", "1", "10.5"]  # decimal pixel size, background
    integer = ["pts", "dem", "2", "1", "5", "0"]
    table = [
        # question, answers, where the non-number goes, the non-number
        ("unit", decimal, 2, "x"),
        ("pixel kind", decimal, 3, "-"),
        ("decimal pixel size", decimal, 4, "."),
        ("coverage", decimal, 5, "e"),
        ("background", decimal, 6, "abc"),
        ("integer pixel size", integer, 4, "+"),
    ]
    for question, answers, at, junk in table:
        pixel = (0, 2.5) if answers is decimal else (1, 5)
        coverage = 1 if answers is decimal else 0
        background = 10.5 if answers is decimal else None
        m = model.Run(SMALL, 2, pixel, coverage, background)
        root, folder, path = r.folder("junk")
        write_points(path, "pts", points_text(SMALL))
        given = [folder] + answers[:at] + [junk] + answers[at:]
        res = r.run(root, path, "\n".join(given) + "\n")
        # The question refusing the non-number shows twice; the two pixel
        # size questions are one question of the transcript.
        refused = "pixel size" if question.endswith("pixel size") else question
        want = T.conversion(m, pixel[0], coverage, {refused: 2})
        what = "%r at the %s question" % (junk, question)
        check_eq(res.stderr, "", "standard error, " + what)
        check_eq(res.rc, 0, "exit status, " + what)
        check_eq(res.stdout, r.console(want), "transcript, " + what)
        check_eq(sorted(res.files), OUTPUTS + ["pts.xyz"], "files, " + what)
        check_eq(res.files["dem_lidar_m4.raw"], m.raster, "raster, " + what)
        check_eq(res.files["dem_lidar_m4.txt"], m.descriptor, "descriptor, " + what)
        check_eq(res.files["dem_lidar_m4.hdr"], m.header, "header, " + what)


# Six records written the ways a point file may write them: CR LF, a tab,
# decimals, an exponent.
CUT_TEXT = b"100.00 200.00 1.25\r\n105 200.0 -0.5\n110 205 1.5e-1\n110.0 200 7\n105 205 2.5\t105 200 3e0\n"
NUMBER = re.compile(rb"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def read_plainly(text):
    """The records of a point file and, when it is no good, what the message says."""
    words = text.split(b"\x1a")[0].replace(b"\r", b"").split()
    values = []
    for w in words:
        if not NUMBER.fullmatch(w):
            return None, ": not a number: "
        values.append(float(w))
    if len(values) % 3:
        return None, ": incomplete record, %d of 3 numbers: " % (len(values) % 3)
    if not values:
        return None, ": no record in the file"
    return [tuple(values[k:k + 3]) for k in range(0, len(values), 3)], None


@case
def point_file_cut_at_every_length(r):
    """Every prefix of a good file either converts or fails with a message."""
    converted = failed = 0
    for n in range(len(CUT_TEXT) + 1):
        text = CUT_TEXT[:n]
        records, message = read_plainly(text)
        try:
            if records is not None:
                convert(r, records, 2, (1, 5), 0, text=text)  # transcript, status, all three files
                converted += 1
            else:
                res, folder = failing_run(r, text, message)
                check("c:\\images\\%s\\pts.xyz" % folder in res.stderr, "message names the file")
                failed += 1
        except AssertionError as e:
            raise AssertionError("the first %d bytes %r: %s" % (n, text, e))
    check(converted > 6 and failed > 6, "both outcomes met (%d converted, %d failed)" % (converted, failed))


@case
def stray_record_far_away_needs_too_much_memory(r):
    # A 100 m tile and one record thousands of kilometres off: the grid would
    # need 2000001 lines of 1000001 columns, some 7.3 TiB.
    records = [(500000.0 + 5 * k, 4100000.0 + 5 * (k % 20), 812.5) for k in range(20)]
    records.append((5500000.0, 14100000.0, 790.25))
    lines = model.grid_count(4100000.0, 14100000.0)
    cols = model.grid_count(500000.0, 5500000.0)
    check_eq((lines, cols), (2000001, 1000001), "grid size")
    need = 4 * lines * cols + 8 * lines + 8 * (lines + cols + 2)
    need_mib = (need + (1 << 20) - 1) >> 20
    res, _ = failing_run(r, points_text(records), "a grid of %d lines and %d columns needs %d MiB of memory, and "
                         % (lines, cols, need_mib), "2\n")
    check(re.search(r"needs \d+ MiB of memory, and \d+ MiB are available", res.stderr),
          "the memory available is given: %r" % res.stderr)
    check("Image Size : \n\t\tlines %d columns %d " % (lines, cols) in res.stdout.replace("\r\n", "\n"),
          "the survey shows the size")
