"""The descriptor the command line writes says what the raster is: the
pixel size is the cells' size (another is refused), --nodata's empty cells
are a background, and a grid of counts gives the range of its counts (that
one in cases_binning, through binning_model)."""

import os

import binning_model
from harness import SMALL, case, check, check_eq, points_text, write_points


def _descriptor_lines(root, base):
    with open(os.path.join(root, base + "_lidar_m4.txt"), "rb") as f:
        return f.read().decode().split("\r\n")


@case
def descriptor_pixel_size_is_the_cells_size(r):
    root = r.scratch()
    write_points(root, "t", points_text(SMALL))
    rows = [
        (["--pixel-size", "2.5", "--cell", "1"], 2, "--pixel-size 2.5: the cells are 1 m (--cell 1)"),
        (["--pixel-size", "2.5"], 2, "--pixel-size 2.5: the cells are 5 m"),
        (["--pixel-size", "1", "--cell", "2.5"], 2, "--pixel-size 1: the cells are 2.5 m"),
        (["--pixel-size", "5.0"], 0, "5.000000"),
        (["--pixel-size", "5"], 0, "5"),
        (["--cell", "2.5", "--pixel-size", "2.50"], 0, "2.500000"),
        (["--cell", "1"], 0, "1"),
        (["--cell", "2.5"], 0, "2.500000"),
    ]
    for args, status, said in rows:
        res = r.run_cli(root, ["-q", "-o", "p"] + args + ["t.xyz"])
        check_eq(res.rc, status, "status of %r: %r" % (args, res.stderr))
        if status == 2:
            check(said in res.stderr, "%r: %r not in %r" % (args, said, res.stderr))
            check(not os.path.exists(os.path.join(root, "p_lidar_m4.txt")), "%r: nothing written" % args)
            continue
        check_eq(_descriptor_lines(root, "p")[5], said, "pixel size recorded for %r" % args)
        for ext in ("raw", "txt", "hdr"):
            os.remove(os.path.join(root, "p_lidar_m4." + ext))
    res = r.run_cli(root, ["--help"])
    words = " ".join(res.stdout.split())  # the help is wrapped to the terminal's width
    check("whatever it says" not in words and "--cell's SIZE" in words, "help on --pixel-size")


@case
def descriptor_of_nodata_says_a_background(r):
    """With --nodata the empty cells hold it: the descriptor says the file
    does not cover the area and gives the value, as with --background,
    and the raster and header are what --background would write."""
    root = r.scratch()
    records = [(0.0, 0.0, 1.0), (10.0, 10.0, 2.0), (1.0, 1.0, 0.5)]
    write_points(root, "t", points_text(records))
    for option, base in (("--nodata", "n"), ("--background", "b")):
        res = r.run_cli(root, ["-q", "--unit", "cm", "--cell", "5", option, "-99.5", "-o", base, "t.xyz"])
        check_eq((res.rc, res.stderr), (0, ""), option)
    m = binning_model.Binned(records, 5.0, False, unit=2, background=-99.5)
    for base in ("n", "b"):
        for ext, want in (("raw", m.raster), ("txt", m.descriptor), ("hdr", m.header)):
            with open(os.path.join(root, base + "_lidar_m4." + ext), "rb") as f:
                check_eq(f.read(), want, base + " " + ext)
    check("The file does not cover the entire area under study " in _descriptor_lines(root, "n")[8],
          "coverage line")


@case
def readme_shows_the_sample_descriptor_whole(r):
    """The README's sample descriptor is the one the sample gives, its last
    line included."""
    if r.wine:
        return
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(top, "README.md")) as f:
        readme = f.read()
    block = readme.split("outer corners of the grid, and a last line that names the program")[1]
    block = block.split(":\n\n", 1)[1]
    shown = []
    for line in block.split("\n"):
        if line and not line.startswith("    "):
            break
        shown.append(line[4:])
    while shown and shown[-1] == "":
        shown.pop()
    root = r.scratch()
    os.makedirs(os.path.join(root, "images", "sample"))
    with open(os.path.join(top, "demo", "images", "sample", "tile01.xyz"), "rb") as f:
        write_points(os.path.join(root, "images", "sample"), "tile01", f.read())
    with open(os.path.join(top, "demo", "answers.txt")) as f:
        res = r.run(root, os.path.join(root, "images", "sample"), f.read())
    check_eq(res.rc, 0, "the sample's conversion")
    text = res.files["dem01_lidar_m4.txt"].decode().split("\r\n")
    check_eq(shown, [line.rstrip(" ") for line in text], "the README's sample descriptor (trailing blanks aside)")
