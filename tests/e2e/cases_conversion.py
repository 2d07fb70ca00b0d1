"""Whole conversions, the dialogue, and the failures of a run."""

import os

import model
import transcript as T
from harness import (SMALL, case, check, check_eq, convert, failing_call, failing_run, file_size_limit,
                     points_text, write_points)

@case
def two_by_three_grid_at_centimetres(r):
    res, m = convert(r, SMALL, 2, (1, 5), 0)
    raster = res.files["dem_lidar_m4.raw"]
    check_eq(len(raster), 24, "raster size")
    check_eq((m.lines, m.cols), (2, 3), "grid size")
    check_eq(m.corner, (97.5, 207.5), "upper-left corner")
    check_eq(raster[8:12], (14).to_bytes(4, "little"), "0.15 m in cm")  # line 0, column 2
    check_eq(raster[16:20], (300).to_bytes(4, "little"), "the later duplicate wins")  # line 1, column 1
    check(b"\r" not in raster.replace(b"\r\n", b""), "no CR inserted in the raster")
    desc = res.files["dem_lidar_m4.txt"]
    check_eq(desc.split(b"\r\n")[:6], [b"2", b"3", b"4", b"-50", b"700", b"5"], "descriptor lines 1-6")
    check(b"\n" not in desc.replace(b"\r\n", b""), "every line end is CR LF")
    check(desc.endswith(b"QUILLMARK_RASTERSMITH_CONSOLE"), "no line end after the closing text")


@case
def minus_fifty_is_written_little_endian(r):
    res, _ = convert(r, [(0.0, 0.0, -0.5)], 2, (0, 2.5), 0)
    check_eq(res.files["dem_lidar_m4.raw"], bytes([0xCE, 0xFF, 0xFF, 0xFF]), "raster")


@case
def decimal_pixel_size_and_partial_coverage(r):
    records = [(500000.0, 4100000.0, 812.34), (500010.0, 4100005.0, 799.99)]
    res, _ = convert(r, records, 1, (0, 2.5), 1, 99.5)
    desc = res.files["dem_lidar_m4.txt"].decode()
    check("2.500000\r\n" in desc, "decimal pixel size")
    check("does not cover" in desc and "99.500000 meters" in desc, "coverage pieces")


@case
def coverage_answers_zero_one_and_other(r):
    records = [(0.0, 0.0, 1.0), (10.0, 10.0, 2.0)]
    convert(r, records, 0, (1, 5), 1, 15.75)
    convert(r, records, 1, (1, 5), 1, 15.75)  # empty cells hold 157 decimetres
    res, m = convert(r, records, 0, (1, 1), -1)
    check("cover" not in res.files["dem_lidar_m4.txt"].decode(), "no coverage lines for -1")
    check_eq(m.grid[1][1], 0, "unfilled cell keeps zero")


@case
def records_off_the_grid_are_counted(r):
    # A Y extent of 8 m gives two lines, and the southern strip (y = 0) lies in
    # neither; y = 5.5 lies exactly on the bound between them.
    records = [(0.0, 0.0, 1.0), (0.0, 8.0, 2.0), (0.0, 3.0, 3.0), (0.0, 5.5, 4.0), (0.0, 2.5, 5.0)]
    res, m = convert(r, records, 0, (1, 5), 0)
    check_eq(m.not_placed, 2, "records placed nowhere")
    check("Records not placed in any cell : 2 \n" in res.stdout.replace("\r\n", "\n"), "count shown")


@case
def windows_line_ends_and_stray_returns(r):
    records = [(1234.0, 200.0, 5.5), (1239.0, 205.0, 6.25)]
    text = b"12\r34 200 5.5\r\n1239.0 205.0 6.2\r5\r\n\x1a9 9 9\n"
    convert(r, records, 3, (1, 5), 0, text=text)


@case
def progress_lines_on_a_quarter_million_records(r):
    records = [(float(5 * (k % 500)), float(5 * (k // 500)), float(k % 97) + 0.25) for k in range(250000)]
    res, _ = convert(r, records, 2, (1, 5), 0)
    check_eq(res.stdout.count("\trecord 200000                \r    "), 2, "progress lines per pass")


@case
def missing_input_file(r):
    root, folder, path = r.folder("missing")
    res = r.run(root, path, "%s nothere\ndem\n" % folder)
    check_eq(res.stdout, r.console(T.missing(folder, "nothere")), "transcript")
    check_eq(res.rc, 1, "exit status")
    check_eq(sorted(res.files), [], "files")
    check("nothere.xyz" in res.stderr, "message names the file")


@case
def bad_point_files(r):
    table = [
        (b"X,Y,Z\n1 2 3\n", ':1: not a number: "X,Y,Z"'),
        (b"1 2 3\n4 5 6\n7.5,8 9 10\n", ':3: not a number: ",8"'),
        (b"1 2 3\n4 inf 6\n", ':2: not a number: "inf"'),
        (b"1 2 nan\n", ':1: not a number: "nan"'),
        (b"1 2 3\n - 5 6\n", ':2: not a number: "-"'),
        (b"1 2 3\r\n4 5 1e999\r\n", ':2: number beyond the range of a double: "1e999"'),
        (b"1 2 3\n4 5 6\n7\n8\n", ':3: incomplete record, 2 of 3 numbers: "7 8"'),
        (b"1 2 3 4\n", ':1: incomplete record, 1 of 3 numbers: "4"'),
        (b"", ": no record in the file"),
        (b" \n\r\n\x1a1 2 3\n", ": no record in the file"),
    ]
    for text, err in table:
        res, folder = failing_run(r, text, err)
        check(("c:\\images\\%s\\pts.xyz" % folder) in res.stderr, "message names the logical path")
        check_eq(res.stdout, r.console(T.opening() + "\n"), "transcript up to the pass")


@case
def input_that_is_a_folder(r):
    if r.wine:
        # Windows cannot open a folder as a file: that is the missing-file case
        print("SKIPPED under wine: input_that_is_a_folder")
        return
    root, folder, path = r.folder("dir")
    os.makedirs(os.path.join(path, "pts.xyz"))
    res = r.run(root, path, "%s\npts\ndem\n" % folder)
    check_eq(res.rc, 1, "exit status")
    check("pts.xyz: cannot open the point file: not a regular file: a folder" in res.stderr,
          "refusal reported: %r" % res.stderr)
    check_eq(os.listdir(path), ["pts.xyz"], "nothing made beside it")


@case
def end_of_input_at_every_question(r):
    answers = ["F", "pts", "dem", "2", "1", "5", "1", "10.5"]
    for k in range(len(answers)):
        root, folder, path = r.folder("eof")
        write_points(path, "pts", points_text(SMALL))
        given = [folder] + answers[1:k]
        res = r.run(root, path, "\n".join(given) + "\n" if given[:k] else "")
        check_eq(res.rc, 1, "exit status after %d answers" % k)
        check("standard input ended" in res.stderr, "message after %d answers: %r" % (k, res.stderr))
        check_eq(sorted(res.files), ["pts.xyz"], "files left after %d answers" % k)


@case
def menus_repeat_on_refused_answers(r):
    m = model.Run(SMALL, 2, (1, 5), 0)
    root, folder, path = r.folder("menus")
    write_points(path, "pts", points_text(SMALL))
    # Unit: 4 (too large), x (no number), 2.5 (taken as 2, ".5" left over).
    # Pixel kind: ".5" refused, -1 refused, 1; value: zz refused, 5.
    # Coverage: 5 refused, 0.
    answers = "%s\npts\ndem\n4\nx y\n2.5\n-1\n1\nzz\n5\n5\n0\n" % folder
    res = r.run(root, path, answers)
    want = T.conversion(m, 1, 0, {"unit": 3, "pixel kind": 3, "pixel size": 2, "coverage": 2})
    check_eq(res.stdout, r.console(want), "transcript")
    check_eq(res.rc, 0, "exit status")
    check_eq(res.files["dem_lidar_m4.raw"], m.raster, "raster")


@case
def negative_unit_is_metres_and_bad_background_repeats(r):
    m = model.Run(SMALL, -1, (0, 0.5), 1, -2.75)
    root, folder, path = r.folder("neg")
    write_points(path, "pts", points_text(SMALL))
    answers = "%s\npts\ndem\n-1\n0\n0.5\n1\nabc\n1e300\n-2.75\n" % folder
    res = r.run(root, path, answers)
    want = T.conversion(m, 0, 1, {"background": 3})
    check_eq(res.stdout, r.console(want), "transcript")
    check_eq(res.files["dem_lidar_m4.raw"], m.raster, "raster")
    check_eq(res.files["dem_lidar_m4.txt"], m.descriptor, "descriptor")


@case
def two_answers_on_one_line(r):
    root, folder, path = r.folder("words")
    write_points(path, "pts", points_text(SMALL))
    res = r.run(root, path, "%s pts dem 2 1 5 0\n" % folder)
    check_eq(res.rc, 0, "exit status")
    check_eq(sorted(res.files), ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt", "pts.xyz"], "files")


@case
def altitude_too_large_for_the_unit(r):
    res, _ = failing_run(r, b"0 0 1\n5 5 3000000.5\n", "3000000.500000 m does not fit", "3\n")


@case
def output_that_cannot_be_created(r):
    for taken, what in [("txt", "descriptor"), ("hdr", "header")]:
        root, folder, path = r.folder("nocreate")
        write_points(path, "pts", points_text(SMALL))
        os.makedirs(os.path.join(path, "dem_lidar_m4." + taken))  # the name is taken by a folder
        res = r.run(root, path, "%s\npts\ndem\n2\n1\n5\n0\n" % folder)
        check_eq(res.rc, 1, "exit status")
        check("dem_lidar_m4.%s: cannot create the %s file" % (taken, what) in res.stderr, "message: %r" % res.stderr)
        check_eq(sorted(res.files), ["pts.xyz"], "the other outputs removed")
        check_eq(res.stdout, r.console(T.opening()), "nothing read")


@case
def write_failure_leaves_no_output(r):
    # A write of the raster fails: the fault point at each output call in
    # turn until one is a raster write.
    root, folder, path = r.folder("rasterfault")
    write_points(path, "pts", points_text(SMALL))
    res, n = failing_call(r, root, path, "%s\npts\ndem\n2\n1\n5\n0\n" % folder,
                          "dem_lidar_m4.raw: cannot write the raster file")
    check("(call %d: write)" % n in res.stderr, "a write failed: %r" % res.stderr)
    check_eq(res.rc, 1, "exit status")
    check_eq(os.listdir(path), ["pts.xyz"], "files left")
    if r.wine:
        print("SKIPPED under wine: write_failure_leaves_no_output (file size limit)")
        return
    records = [(float(5 * (k % 200)), float(5 * (k // 200)), 1.0) for k in range(40000)]
    root, folder, path = r.folder("full")
    write_points(path, "pts", points_text(records))
    res = r.run(root, path, "%s\npts\ndem\n2\n1\n5\n0\n" % folder, preexec=file_size_limit(65536))
    check_eq(res.rc, 1, "exit status")
    check("cannot write the raster file" in res.stderr, "message: %r" % res.stderr)
    check_eq(sorted(res.files), ["pts.xyz"], "files left")


@case
def result_name_must_stay_in_the_folder(r):
    for name in ["..\\up", "sub/dem", "c:dem", "a\0b"]:
        root, folder, path = r.folder("name")
        write_points(path, "pts", points_text(SMALL))
        beside = sorted(os.listdir(os.path.join(root, "images")))
        res = r.run(root, path, "%s\npts\n%s\n2\n1\n5\n0\n" % (folder, name))
        check_eq(res.rc, 1, "exit status for %r" % name)
        check("must be a plain file name" in res.stderr, "message for %r: %r" % (name, res.stderr))
        check_eq(sorted(res.files), ["pts.xyz"], "files for %r" % name)
        check_eq(sorted(os.listdir(os.path.join(root, "images"))), beside, "nothing written beside the folder")
