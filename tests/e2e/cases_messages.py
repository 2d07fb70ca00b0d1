"""What the program says: option values refused with status 2 and the
option named, control bytes escaped in every message, a dialogue fed by a
pipe that stops after a run of wrong answers, and the help and manual."""

import os
import pty
import re
import shutil
import subprocess

import model
import transcript as T
from harness import SMALL, answers_for, case, check, check_eq, points_text, write_points


def _files(path):
    return sorted(os.listdir(path))


def _raw(path, name):
    with open(os.path.join(path, name), "rb") as f:
        return f.read()


@case
def bad_option_values_are_usage_errors_naming_the_option(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [
        # (option, value, what the message says after "--option: ")
        ("--cell", "0", "0 is not above 0"),
        ("--cell", "nan", '"nan" is not a decimal number'),
        ("--cell", "-5", "-5 is not above 0"),
        ("--fill", "nan", '"nan" is not a decimal number'),
        ("--fill", "0", "0 is not above 0"),
        ("--pixel-size", "", "the value is empty"),
        ("--pixel-size", "nan", '"nan" is not a decimal number'),
        ("--pixel-size", "2,5", '"2,5" is not a decimal number'),
        ("--pixel-size", "1e400", "1e400 is beyond the range of a double"),
        ("--pixel-size", "0x10", '"0x10" is not a decimal number'),
        ("--pixel-size", "1e10", "not a whole number of 32 bits"),
        ("--background", "", "the value is empty"),
        ("--background", "0x10", '"0x10" is not a decimal number'),
        ("--background", "nan", '"nan" is not a decimal number'),
        ("--background", "inf", '"inf" is not a decimal number'),
        ("--background", "1e400", "1e400 is beyond the range of a double"),
        ("--background", "1e300", "1e+300 metres does not fit in a 32-bit raster value in meters"),
        ("--nodata", "", "the value is empty"),
        ("--nodata", "inf", '"inf" is not a decimal number'),
        ("--nodata", "2,5", '"2,5" is not a decimal number'),
        ("--threads", "0", "0 is below 1"),
        ("--threads", "0x10", '"0x10" is not a whole number'),
        ("--threads", "", "the value is empty"),
        ("--threads", "99999999999", "99999999999 is too large"),
        ("--read-once", "-1", "-1 is not from 0 to 1073741824"),
        ("--read-once", "1.5", '"1.5" is not a whole number'),
        ("--out-dir", "", "the value is empty"),
        ("--output", "", "the value is empty"),
        ("--srs", "", "the value is empty"),
        ("--vrt", "", "the value is empty"),
        ("--columns", "", "the value is empty"),
    ]
    for option, value, said in rows:
        res = r.run_cli(root, [option, value, "t.xyz"])
        what = "%s %r" % (option, value)
        check_eq(res.rc, 2, "status of %s (%r)" % (what, res.stderr))
        check(res.stderr.startswith("rastersmith: %s: " % option) and said in res.stderr.splitlines()[0],
              "%s: %r not in %r" % (what, said, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after " + what)


@case
def units_and_formats_in_any_case(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    m = model.Run(SMALL, 2, (1, 5), 0, None)
    for k, unit in enumerate(["CM", "Cm"]):
        base = "u%d" % k  # not the unit itself: Windows names are alike in any case
        res = r.run_cli(root, ["-q", "--unit", unit, "-o", base, "t.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), "--unit " + unit)
        check_eq(_raw(root, base + "_lidar_m4.raw"), m.raster, "raster at --unit " + unit)
        check_eq(_raw(root, base + "_lidar_m4.hdr"), m.header, "header at --unit " + unit)


def _no_raw_controls(text):
    """The characters of a message (read as latin-1) that a terminal could act on."""
    return [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f]


@case
def control_bytes_are_escaped_in_every_message(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    esc, c1, c1_utf8 = "\x1b[31m", "\x9b" + "31m", "\xc2\x9b" + "31m"
    rows = [
        (["--unit", "x" + esc, "t.xyz"], 2, "\\x1b[31m"),                 # CLI11's own message
        (["--unit", "x" + c1, "t.xyz"], 2, "\\x9b31m"),
        (["--unit", "x" + c1_utf8, "t.xyz"], 2, "\\xc2\\x9b31m"),
        (["--st" + esc, "t.xyz"], 2, "\\x1b[31m"),
        (["--cell", "1" + c1, "t.xyz"], 2, "\\x9b31m"),
        (["-q", "missing" + c1 + ".xyz"], 1, "missing\\x9b31m.xyz"),      # a file's name
        (["-q", "missing" + c1_utf8 + "\t.xyz"], 1, "missing\\xc2\\x9b31m\\x09.xyz"),
        (["--keep", "4=" + esc, "-o", "kept", "k.csv"], 0, "lines skipped by --keep 4=\\x1b[31m"),
    ]
    with open(os.path.join(root, "k.csv"), "w") as f:
        f.write("1,2,3,x\n1,2,3,\x1b[31m\n")
    if "with GDAL" in r.run_cli(root, ["--version"]).stdout:
        rows.append((["--srs", "EPSG:" + c1_utf8, "t.xyz"], 2, "EPSG:\\xc2\\x9b31m"))  # GDAL's message
    for args, status, shown in rows:
        if r.wine and any(0x80 <= ord(c) <= 0xff for c in "".join(args)):
            continue  # Windows takes its arguments in UTF-16: no raw bytes reach the program
        argv = [a.encode("latin-1") for a in args]
        proc = subprocess.run(r.command() + argv, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        err = proc.stderr.decode("latin-1")
        if r.wine:  # messages end their lines with CR LF on Windows
            err = err.replace("\r\n", "\n")
        check_eq(proc.returncode, status, "status of %r (%r)" % (args, err))
        check(shown in err, "%r: %r not in %r" % (args, shown, err))
        check_eq(_no_raw_controls(err), [], "raw control bytes in %r" % err)


@case
def unknown_options_get_the_nearest_and_the_usage_line(r):
    root = r.scratch()
    rows = [(["--unti", "cm", "t.xyz"], "rastersmith: --unti: no such option; did you mean --unit?"),
            (["--formt=cog", "t.xyz"], "rastersmith: --formt=cog: no such option; did you mean --format?"),
            (["--zzzzzz", "t.xyz"], "rastersmith: --zzzzzz: no such option\n")]
    for args, said in rows:
        res = r.run_cli(root, args)
        check_eq(res.rc, 2, "status of %r" % args)
        check(res.stderr.startswith(said), "%r: %r" % (args, res.stderr))
        check("\nUsage: rastersmith [OPTIONS] FILE...\n" in res.stderr, "usage line in %r" % res.stderr)


def _dialogue_folder(r):
    root, folder, path = r.folder("wrong")
    write_points(path, "pts", points_text(SMALL))
    return root, folder, path


@case
def a_piped_dialogue_stops_after_a_hundred_wrong_answers(r):
    root, folder, path = _dialogue_folder(r)
    m = model.Run(SMALL, 2, (1, 5), 0, None)
    opening = "%s\npts\ndem\n" % folder
    # As `yes cm` would: the menu is shown a hundred times, then the run stops.
    res = r.run(root, path, opening + "cm\n" * 1000)
    check_eq(res.rc, 1, "status")
    check_eq(res.stdout, r.console(T.opening() + m.survey_text() + T.UNIT_HEADING + T.UNIT_OPTIONS * 100),
             "transcript")
    check('100 wrong answers in a row to "Dynamic range of altitudes in the resulting DEM"' in res.stderr,
          "message: %r" % res.stderr)
    check_eq(sorted(res.files), ["pts.xyz"], "files left")
    # NUL bytes with no line end: no answer in 409600 bytes.
    res = r.run(root, path, opening + "\0" * 500000)
    check_eq(res.rc, 1, "status with NUL bytes")
    check('gave no answer to "Dynamic range of altitudes in the resulting DEM" in 409600 bytes' in res.stderr,
          "message: %r" % res.stderr)
    check_eq(sorted(res.files), ["pts.xyz"], "files left after NUL bytes")
    # 99 wrong answers and a right one: converted, as ever.
    res = r.run(root, path, answers_for(folder, 2, (1, 5), 0).replace("\n2\n", "\n" + "cm\n" * 99 + "2\n", 1))
    check_eq((res.rc, res.stderr), (0, ""), "status after 99 wrong answers")
    check_eq(res.stdout, r.console(T.conversion(m, 1, 0, {"unit": 100})), "transcript after 99 wrong answers")
    check_eq(res.files["dem_lidar_m4.raw"], m.raster, "raster after 99 wrong answers")


@case
def a_terminal_dialogue_keeps_asking(r):
    if r.wine:
        return
    root, folder, path = _dialogue_folder(r)
    m = model.Run(SMALL, 2, (1, 5), 0, None)
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(r.command(), stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=root)
        os.close(slave)
        slave = -1
        os.write(master, answers_for(folder, 2, (1, 5), 0).replace("\n2\n", "\n" + "9\n" * 150 + "2\n", 1)
                 .encode("latin-1"))
        out, err = proc.communicate(timeout=60)
    finally:
        os.close(master)
        if slave >= 0:
            os.close(slave)
    check_eq((proc.returncode, err), (0, b""), "status and messages")
    check_eq(out.decode("latin-1"), T.conversion(m, 1, 0, {"unit": 151}), "transcript")
    with open(os.path.join(path, "dem_lidar_m4.raw"), "rb") as f:
        check_eq(f.read(), m.raster, "raster")


@case
def the_manual_page_has_its_sections_and_every_option(r):
    page = os.path.join(os.path.dirname(r.exe), "rastersmith.1")
    if r.wine or not os.path.exists(page):
        return
    with open(page, encoding="latin-1") as f:
        text = f.read()
    sections = [line[4:] for line in text.split("\n") if line.startswith(".SH ")]
    check_eq(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"], "sections")
    check(text.startswith('.TH RASTERSMITH 1 "2'), "dated title line: %r" % text[:60])
    check(".nf" not in text, "no preformatted --help")
    help_text = r.run_cli(os.path.dirname(page), ["--help"]).stdout
    names = [line.split()[0] for line in help_text.split("\n") if line.startswith("  -")]
    check(len(names) > 20, "options in --help: %r" % names)
    for name in names:
        check((".B " + name.replace("-", "\\-")) in text, "%s in the manual page" % name)
    proc = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, MANWIDTH="100"), timeout=60) if shutil.which("man") else None
    if proc is not None:
        check_eq((proc.returncode, proc.stderr), (0, b""), "man's warnings")


@case
def a_delimited_file_without_columns_is_pointed_to_columns(r):
    root = r.scratch()
    hint = "; a file of delimited fields is read with --columns X,Y,Z"
    rows = [("comma.csv", "X,Y,Z\n1,2,3\n", 'comma.csv:1: not a number: "X,Y,Z"' + hint),
            ("semi.csv", "1.5;2;3\n", 'semi.csv:1: not a number: ";2;3"' + hint),
            ("words.xyz", "1 2 3\n4 5 six\n", 'words.xyz:2: not a number: "six"\n')]
    for name, text, said in rows:
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
        res = r.run_cli(root, ["-q", name])
        check_eq(res.rc, 1, "status of " + name)
        check(said in res.stderr, "%s: %r not in %r" % (name, said, res.stderr))
    res = r.run_cli(root, ["-q", "--columns", "1,2,3", "comma.csv"])
    check_eq((res.rc, res.stderr), (0, ""), "comma.csv with --columns")


@case
def a_missing_result_folder_is_said_of_its_option(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    # --out-dir makes its last folder; a missing parent is said of it.
    rows = [(["--out-dir", "missing/dem/"], 1,
             "rastersmith: --out-dir missing/dem/: its folder missing/ does not exist (only the last folder is made)\n"),
            (["-o", "missing/dem"], 2, "rastersmith: -o missing/dem: no folder missing/ to write into\n")]
    if "with GDAL" in r.run_cli(root, ["--version"]).stdout:  # not the .prj blamed
        rows.append((["--out-dir", "missing/dem", "--srs", "EPSG:25830"], 1,
                     "rastersmith: --out-dir missing/dem: its folder missing/ does not exist"))
    for args, status, said in rows:
        res = r.run_cli(root, ["-q"] + args + ["t.xyz"])
        check_eq(res.rc, status, "status of %r" % args)
        check(res.stderr.startswith(said), "%r: %r" % (args, res.stderr))
        check_eq(_files(root), ["t.xyz"], "files after %r" % args)


@case
def verbose_says_each_step_with_its_time(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    plain = r.run_cli(root, ["--unit", "cm", "-o", "plain", "t.xyz"])
    check_eq((plain.rc, plain.stderr), (0, ""), "without -v")
    res = r.run_cli(root, ["-v", "--unit", "cm", "-o", "verbose", "t.xyz"])
    check_eq(res.rc, 0, "status with -v (%r)" % res.stderr)
    check_eq(res.stdout, plain.stdout, "the report on standard output, as without -v")
    for ext in ["raw", "txt", "hdr"]:
        check_eq(_raw(root, "verbose_lidar_m4." + ext), _raw(root, "plain_lidar_m4." + ext), ext + " with -v")
    lines = res.stderr.splitlines()
    want = [r"rastersmith: options checked.*: \d+\.\d{3} s$", r"rastersmith: \d+ threads, 1 file$",
            r"rastersmith: t\.xyz: \d+ bytes$", r"rastersmith: t\.xyz: first pass \(the extent surveyed\): \d+\.\d{3} s$",
            r"rastersmith: t\.xyz: the grid of 2 x 3 cells made ready: \d+\.\d{3} s$",
            r"rastersmith: t\.xyz: second pass \(6 records placed\) and the results written: \d+\.\d{3} s$"]
    check_eq(len(lines), len(want), "lines of -v: %r" % lines)
    for line, pattern in zip(lines, want):
        check(re.match(pattern, line), "%r does not read %r" % (line, pattern))
    res = r.run_cli(root, ["-v", "-q", "t.xyz"])
    check_eq(res.rc, 2, "-v with -q")
    check("--quiet excludes --verbose" in res.stderr, "-v with -q: %r" % res.stderr)
    res = r.run_cli(root, ["--version"])
    if "with GDAL" in res.stdout:
        res = r.run_cli(root, ["-v", "--format", "COG", "-o", "cog", "t.xyz"])
        check_eq(res.rc, 0, "status with -v --format COG (%r)" % res.stderr)
        check(re.search(r"\nrastersmith: t\.xyz: GDAL: COG \(GDALDriver::CreateCopy, COG driver\): \d+\.\d{3} s\n",
                        res.stderr), "GDAL's call in %r" % res.stderr)
