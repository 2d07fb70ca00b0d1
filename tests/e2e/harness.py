"""What the end-to-end cases share: running the program in a folder that
stands for drive c:, and checking what it shows and leaves."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time

import model
import transcript as T

CASES = []  # every case, in the order the cases_*.py files define them


def case(fn):
    CASES.append(fn)
    return fn


class Result:
    def __init__(self, stdout, stderr, rc, folder_dir):
        self.stdout = stdout.decode("latin-1")
        self.stderr = stderr.decode("latin-1")
        self.rc = rc
        self._folder = folder_dir
        self._files = None

    @property
    def files(self):
        """The regular files left in the folder by name, read when first asked for."""
        if self._files is None:
            self._files = {}
            for name in sorted(os.listdir(self._folder)):
                path = os.path.join(self._folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        self._files[name] = f.read()
        return self._files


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

    def command(self):
        return ["wine", self.exe] if self.wine else [self.exe]

    def environment(self, extra=None):
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        env.update(extra or {})
        return env

    def launch(self, cmd, said_nothing_is_failure, **kw):
        """subprocess.run of cmd; under Wine, once more when Wine itself failed to
        start the program: its client lost the server ("wine client error"),
        or a run that always prints something printed nothing at all with a
        failing status. Said on standard output, so that it is seen."""
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        if not self.wine:
            return proc
        # Wine's own failures to start a program are its lines "wine: ..."
        # (the program's messages never begin so).
        lost = b"wine client error" in proc.stderr or any(
            line.startswith(b"wine: ") for line in proc.stderr.splitlines())
        silent = said_nothing_is_failure and proc.returncode != 0 and not proc.stdout and not proc.stderr
        if lost or silent:
            print("wine   %s failed to start (status %d%s); run again" %
                  (os.path.basename(cmd[1]), proc.returncode, ", " + proc.stderr.decode("latin-1").strip() if lost else ""))
            proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        return proc

    def run(self, root, folder_path, answers, preexec=None, env=None, timeout=120):
        """A run given all its answers at once; env adds to the environment."""
        proc = self.launch(self.command(), True, input=answers.encode("latin-1"), cwd=root,
                           env=self.environment(env), timeout=timeout, preexec_fn=preexec)
        return Result(proc.stdout, proc.stderr, proc.returncode, folder_path)

    def start(self, root, folder_path, env=None):
        """A run whose answers are given as it goes (see Live)."""
        return Live(self, root, folder_path, env)

    def run_cli(self, root, args, preexec=None):
        """The program's command line, run in `root`."""
        cmd = (["wine", self.exe] if self.wine else [self.exe]) + list(args)
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        proc = self.launch(cmd, False, stdin=subprocess.DEVNULL, cwd=root, env=env, timeout=120, preexec_fn=preexec)
        res = CliResult(proc)
        if self.wine:  # messages end their lines with CR LF on Windows
            res.stdout = res.stdout.replace("\r\n", "\n")
            res.stderr = res.stderr.replace("\r\n", "\n")
        return res

    def console(self, text):
        """The transcript as this platform's console shows it."""
        return text.replace("\n", "\r\n") if self.wine else text


class Live:
    """A running program with its standard input left open: the case answers
    with say(), reads what it shows with wait_for(), and ends it with finish()
    (or a signal). Used in a with statement, it is killed if the case stops early."""

    def __init__(self, runner, root, folder_path, env=None):
        self.path = folder_path
        self.out = b""
        self.proc = subprocess.Popen(runner.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=root, env=runner.environment(env))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def say(self, answers):
        self.proc.stdin.write(answers.encode("latin-1"))
        self.proc.stdin.flush()

    def wait_for(self, text, timeout=60):
        """Reads standard output until it shows `text`."""
        want = text.encode("latin-1")
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        while want not in self.out:
            left = deadline - time.monotonic()
            ready = select.select([fd], [], [], max(left, 0))[0]
            chunk = os.read(fd, 65536) if ready else None
            if not chunk:
                raise AssertionError("%r not shown (%s); standard output: %r"
                                     % (text, "it ended" if ready else "timed out", self.out[-400:]))
            self.out += chunk

    def finish(self, answers="", timeout=60):
        """Gives the last answers, closes standard input and waits for the end."""
        if answers:
            self.say(answers)
        out, err = self.proc.communicate(timeout=timeout)
        return Result(self.out + out, err, self.proc.returncode, self.path)

    def signal(self, signum):
        self.proc.send_signal(signum)
        return self.finish()


def file_size_limit(n):
    """A preexec function that limits the size of the files the program writes (POSIX only)."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))
    return limit


def read_terminal(master):
    """All a terminal's master side receives until the last program with
    its other side open has closed it."""
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the other side closed (Linux says EIO)
            break
        if not chunk:
            break
        shown += chunk
    return shown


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
    if float(pixel[1]) != 5.0:
        # The dialogue records any pixel size; the command line records the
        # cells' size, 5 m, and refuses another.
        check(res.rc == 2 and "--pixel-size %s: the cells are 5 m" % opts[3] in res.stderr,
              "command line refuses --pixel-size %s: %d %r" % (opts[3], res.rc, res.stderr))
        check(not any(n.startswith("cli_lidar_m4") for n in os.listdir(path)), "nothing written")
        return
    check_eq(res.rc, 0, "command line status")
    # Quiet, it says nothing but the records that land in no cell, if any.
    said = res.stderr.split("\n")
    check(said == [""] if m.not_placed == 0 else
          len(said) == 2 and (" %d record%s in no cell: " % (m.not_placed, "" if m.not_placed == 1 else "s")) in said[0],
          "command line messages: %r" % res.stderr)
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


def failing_call(r, root, path, answers, message):
    """The first run under the fault point whose message holds `message`
    (with the call's number after it), and that call's number. The calls
    are numbered the same from run to run for rasters of a block (8 MiB)
    or less, as the cases here write; a larger raster is written and put
    on the disk by threads of its own while the pass goes on, in as many
    calls as the timing makes."""
    for n in range(1, 200):
        res = r.run(root, path, answers, env={"RASTERSMITH_FAIL_IO": str(n)})
        check(re.search(r"I/O calls: %d\b" % n, res.stderr), "calls counted with the fault at %d: %r" % (n, res.stderr))
        if res.rc == 0:
            break
        if "%s: injected I/O fault (call %d: " % (message, n) in res.stderr:
            return res, n
    raise AssertionError("no output call fails with %r" % message)


def sanitized(exe):
    """Whether the program is built with AddressSanitizer, whose shadow memory
    no address-space limit allows and every resident-memory figure holds."""
    with open(exe, "rb") as f:
        return b"__asan_init" in f.read()
