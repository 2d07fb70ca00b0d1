"""What the end-to-end cases share: running the program in a folder that
stands for drive c:, and checking what it shows and leaves."""

import os
import shutil
import subprocess
import tempfile

import model
import transcript as T

CASES = []  # every case, in the order the cases_*.py files define them


def case(fn):
    CASES.append(fn)
    return fn


class Result:
    def __init__(self, proc, folder_dir):
        self.stdout = proc.stdout.decode("latin-1")
        self.stderr = proc.stderr.decode("latin-1")
        self.rc = proc.returncode
        self.files = {}
        for name in sorted(os.listdir(folder_dir)):
            path = os.path.join(folder_dir, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    self.files[name] = f.read()


class CliResult:
    def __init__(self, proc):
        self.stdout = proc.stdout.decode("latin-1")
        self.stderr = proc.stderr.decode("latin-1")
        self.rc = proc.returncode


class Runner:
    def __init__(self, exe, wine):
        self.exe = os.path.abspath(exe)
        self.wine = wine
        self.count = 0
        self.made = []  # the folders made since the last clean_up, to be removed by it

    def folder(self, name):
        """A fresh folder below images/, and its name as the program is told it."""
        self.count += 1
        if self.wine:
            root = os.path.join(os.environ["WINEPREFIX"], "drive_c")
            name = "e2e%d_%s" % (self.count, name)
        else:
            root = self.scratch()
        path = os.path.join(root, "images", name)
        if os.path.exists(path):
            shutil.rmtree(path)
        os.makedirs(path)
        if self.wine:
            self.made.append(path)
        return root, name, path

    def scratch(self):
        """A fresh temporary folder, removed with the case's other folders."""
        path = tempfile.mkdtemp(prefix="rastersmith-e2e-")
        self.made.append(path)
        return path

    def clean_up(self, keep=False):
        """Removes the folders made since the last call, or, with keep, names them."""
        for path in self.made:
            if keep:
                print("kept   %s" % path)
            else:
                shutil.rmtree(path)
        self.made = []

    def run(self, root, folder_path, answers, preexec=None):
        cmd = ["wine", self.exe] if self.wine else [self.exe]
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        proc = subprocess.run(cmd, input=answers.encode("latin-1"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=root, env=env, timeout=120,
                              preexec_fn=preexec)
        return Result(proc, folder_path)

    def run_cli(self, root, args, preexec=None):
        """The program's command line, run in `root`."""
        cmd = (["wine", self.exe] if self.wine else [self.exe]) + list(args)
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=root, env=env, timeout=120, preexec_fn=preexec)
        return CliResult(proc)

    def console(self, text):
        """The transcript as this platform's console shows it."""
        return text.replace("\n", "\r\n") if self.wine else text


def file_size_limit(n):
    """A preexec function that limits the size of the files the program writes (POSIX only)."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))
    return limit


def write_points(path, name, text):
    with open(os.path.join(path, name + ".xyz"), "wb") as f:
        f.write(text if isinstance(text, bytes) else text.encode())


def points_text(records):
    return "".join("%r %r %r\n" % r for r in records)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def check_eq(got, want, what):
    if got != want:
        raise AssertionError("%s differs\n  got:  %r\n  want: %r" % (what, got, want))


def answers_for(folder, unit, pixel, coverage, background=None, name="pts", output="dem"):
    a = "%s\n%s\n%s\n%d\n" % (folder, name, output, unit)
    kind, value = pixel
    a += "%d\n%s\n" % (0 if kind == 0 else 1, value)
    a += "%d\n" % coverage
    if coverage == 1:
        a += "%r\n" % background
    return a


def convert(r, records, unit, pixel, coverage, background=None, text=None, answers=None):
    """Runs a whole conversion and checks transcript, status and both files against the model."""
    root, folder, path = r.folder("conv")
    write_points(path, "pts", text if text is not None else points_text(records))
    m = model.Run(records, unit, pixel, coverage, background)
    res = r.run(root, path, answers or answers_for(folder, unit, pixel, coverage, background))
    check_eq(res.stderr, "", "standard error")
    check_eq(res.stdout, r.console(T.conversion(m, pixel[0], coverage)), "transcript")
    check_eq(res.rc, 0, "exit status")
    check_eq(sorted(res.files), ["dem_lidar_m4.hdr", "dem_lidar_m4.raw", "dem_lidar_m4.txt", "pts.xyz"], "files")
    check_eq(res.files["dem_lidar_m4.raw"], m.raster, "raster")
    check_eq(res.files["dem_lidar_m4.txt"], m.descriptor, "descriptor")
    check_eq(res.files["dem_lidar_m4.hdr"], m.header, "EHdr header")
    check_command_line(r, root, folder, path, unit, pixel, coverage, background, m)
    return res, m


UNIT_OPTIONS = ["m", "dm", "cm", "mm"]


def cli_options(unit, pixel, coverage, background):
    """The command-line options that give the answers of a dialogue, or None
    for answers the command line has no words for (a negative coverage)."""
    if coverage not in (0, 1):
        return None
    kind, value = pixel
    text = str(value)
    if kind == 0 and "." not in text:
        text += ".0"  # a value with a point is recorded as a decimal one
    opts = ["--unit", UNIT_OPTIONS[unit] if 0 <= unit <= 3 else "m", "--pixel-size", text]
    if coverage == 1:
        opts += ["--background", repr(background)]
    return opts


def check_command_line(r, root, folder, path, unit, pixel, coverage, background, m):
    """The command line, given the same answers, writes the same three files."""
    opts = cli_options(unit, pixel, coverage, background)
    if opts is None:
        return
    res = r.run_cli(root, opts + ["-q", "-o", "images/%s/cli" % folder, "images/%s/pts.xyz" % folder])
    check_eq((res.rc, res.stderr), (0, ""), "command line status and messages")
    for ext, want in [("raw", m.raster), ("txt", m.descriptor), ("hdr", m.header)]:
        name = os.path.join(path, "cli_lidar_m4." + ext)
        with open(name, "rb") as f:
            check_eq(f.read(), want, "command line " + ext)
        os.remove(name)


# A 2 x 3 grid: X 100..110, Y 200..205, with a duplicate cell and the
# altitudes whose scaling is easy to get wrong.
SMALL = [(100.0, 200.0, 1.25), (105.0, 200.0, -0.5), (110.0, 205.0, 0.15), (110.0, 200.0, 7.0),
         (105.0, 205.0, 2.5), (105.0, 200.0, 3.0)]


def failing_run(r, text, expect_err, answers_extra=""):
    root, folder, path = r.folder("bad")
    write_points(path, "pts", text)
    res = r.run(root, path, "%s\npts\ndem\n%s" % (folder, answers_extra))
    check_eq(res.rc, 1, "exit status")
    check_eq(sorted(res.files), ["pts.xyz"], "files left")
    check(expect_err in res.stderr, "message %r not in %r" % (expect_err, res.stderr))
    return res, folder
