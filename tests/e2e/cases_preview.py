"""--preview read back by GDAL: the picture's colours against a model of the
ramp shaded by gdaldem's hillshade, its legend and scale bar, its world file
against the tile's geotransform, the mosaic's picture with --vrt; and --srs
against the coordinates: a geographic CRS on an extent that cannot be
degrees refused, a CRS in feet or degrees said."""

import json
import math
import os
import shutil
import subprocess

from harness import case, check, check_eq, points_text, write_points

SYSTEM_PYTHON = "/usr/bin/python3"

# Every band of a raster, its size and geotransform, as JSON.
_DUMP = r"""
import json, sys
from osgeo import gdal
gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
ds = gdal.Open(sys.argv[1])
b = ds.GetRasterBand(1)
print(json.dumps({"size": [ds.RasterXSize, ds.RasterYSize], "geotransform": list(ds.GetGeoTransform()),
                  "files": sorted(ds.GetFileList() or []), "nodata": b.GetNoDataValue(),
                  "bands": [ds.GetRasterBand(k + 1).ReadAsArray().tolist() for k in range(ds.RasterCount)]}))
"""

_X0, _Y0 = 431250.5, 4583990.25
PATCHY = [(_X0 + 5 * j, _Y0 - 5 * i, 600.0 + 3.25 * i - 1.5 * j + 0.25 * (i * j))
          for i in range(4) for j in range(7) if i == 0 or (i + j) % 3 != 0]
EAST = [(_X0 + 35 + 5 * j, _Y0 - 5 * i, 590.0 + 2.0 * i + 0.5 * j) for i in range(4) for j in range(7)]

# The ramp, as the README says it.
RAMP = [(0.0, (38, 115, 0)), (1.0 / 3.0, (230, 230, 90)), (2.0 / 3.0, (140, 90, 40)), (1.0, (255, 255, 255))]
# The font's widths, in dots; each dot is 2 pixels, a dot between glyphs.
GLYPH_DOTS = {".": 1, " ": 2, "m": 5}


def _skip(r, name):
    why = None
    if r.wine:
        why = "built without GDAL (the Windows build)"
    elif "built without GDAL" in r.run_cli(r.scratch(), ["--version"]).stdout:
        why = "built without GDAL"
    elif shutil.which("gdaldem") is None or subprocess.run(
            [SYSTEM_PYTHON, "-c", "import osgeo"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode != 0:
        why = "GDAL's tools or python3-gdal missing"
    if why:
        print("  skipped %s: %s" % (name, why))
    return why is not None


def _dump(path):
    proc = subprocess.run([SYSTEM_PYTHON, "-c", _DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    check_eq((proc.returncode, proc.stderr.decode()), (0, ""), "reading %s" % path)
    return json.loads(proc.stdout)


def _ramp(t):
    t = min(max(t, 0.0), 1.0)
    k = 0
    while k + 2 < len(RAMP) and t > RAMP[k + 1][0]:
        k += 1
    (ta, a), (tb, b) = RAMP[k], RAMP[k + 1]
    u = (t - ta) / (tb - ta)
    return [a[c] + (b[c] - a[c]) * u for c in range(3)]


def _text_width(text):
    return sum(((GLYPH_DOTS.get(c, 3)) + 1) * 2 for c in text) - 2


def _pixel(pic, x, y):
    return [pic["bands"][b][y][x] for b in range(4)]


def _hillshade(r, source, z):
    ref = os.path.join(r.scratch(), "shade.tif")
    subprocess.run(["gdaldem", "hillshade", "-q", "-compute_edges", "-z", z, source, ref], check=True, timeout=60)
    return _dump(ref)["bands"][0]


def _check_picture(r, png, grid_path, metres, what):
    """The picture `png` of the grid at `grid_path` (cells of `metres` m):
    its world file places it where the grid lies, each pixel of the map is
    the ramp's colour of its altitude over the grid's range shaded by
    gdaldem's hillshade (transparent where empty), and the legend's strip
    and the scale bar lie below it."""
    grid = _dump(grid_path)
    pic = _dump(png)
    check_eq(sorted(os.path.basename(f) for f in pic["files"]),
             sorted([os.path.basename(png), os.path.basename(png)[:-4] + ".pgw"]), what + ": GDAL reads the .pgw")
    check_eq(pic["geotransform"], grid["geotransform"], what + ": the picture's geotransform")
    cols, lines = grid["size"]
    cells = grid["bands"][0]
    nodata = grid["nodata"]
    valid = [[nodata is None or v != nodata for v in row] for row in cells]
    alts = [cells[i][j] * metres for i in range(lines) for j in range(cols) if valid[i][j]]
    lo, hi = min(alts), max(alts)
    shade = _hillshade(r, grid_path, repr(metres))
    for i in range(lines):
        for j in range(cols):
            if not valid[i][j]:
                check_eq(_pixel(pic, j, i)[3], 0, what + ": empty pixel (%d, %d) transparent" % (j, i))
                continue
            c = _ramp((cells[i][j] * metres - lo) / (hi - lo))
            want = [int(math.floor(v * shade[i][j] / 255.0 + 0.5)) for v in c] + [255]
            check_eq(_pixel(pic, j, i), want, what + ": pixel (%d, %d)" % (j, i))

    # The legend: a ramp over the strip's width, from the map's range.
    low, high = "%.1f" % lo, "%.1f m" % hi
    width = max(100, _text_width(low) + 8 + _text_width(high))
    y = lines + 4
    for k in range(width):
        want = [int(math.floor(v + 0.5)) for v in _ramp(k / (width - 1.0))] + [255]
        check_eq(_pixel(pic, 4 + k, y), want, what + ": legend at %d" % k)
    labels = [sum(_pixel(pic, x, yy)[0] == 0 for yy in range(y + 8, y + 20) for x in range(x0, x1))
              for x0, x1 in [(4, 4 + _text_width(low)), (4 + width - _text_width(high), 4 + width)]]
    check(labels[0] > 0 and labels[1] > 0, what + ": the range's labels drawn: %r" % labels)
    # The scale bar, 16 pixels east of the strip: 5 m pixels, so 500 m in
    # 100 pixels, black, the only black on its line.
    bar_y = y + 2
    black = [x for x in range(pic["size"][0]) if _pixel(pic, x, bar_y)[:3] == [0, 0, 0]]
    check_eq(black, list(range(4 + width + 16, 4 + width + 116)), what + ": the scale bar's pixels")
    return pic


@case
def preview_is_coloured_with_a_legend_and_a_world_file(r):
    """The tile's picture: the ramp shaded, the legend, the scale bar, the
    world file GDAL reads back as the tile's geotransform; the .pgw is put
    in place with the rest."""
    if _skip(r, "preview_is_coloured_with_a_legend_and_a_world_file"):
        return
    root = r.scratch()
    write_points(root, "t", points_text(PATCHY))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-9999", "--format", "raw,GTiff", "--preview", "t.xyz"])
    check_eq((res.rc, res.stderr), (0, ""), "status and messages")
    check_eq(sorted(os.listdir(root)), ["t.xyz", "t_lidar_m4.hdr", "t_lidar_m4.pgw", "t_lidar_m4.png",
                                        "t_lidar_m4.raw", "t_lidar_m4.tif", "t_lidar_m4.txt"], "files")
    pic = _check_picture(r, os.path.join(root, "t_lidar_m4.png"), os.path.join(root, "t_lidar_m4.tif"), 0.01, "tile")
    check_eq(pic["geotransform"], _dump(os.path.join(root, "t_lidar_m4.raw"))["geotransform"],
             "the picture against the raw's geotransform")
    with open(os.path.join(root, "t_lidar_m4.pgw")) as f:
        check_eq(f.read(), "5\n0\n0\n-5\n431250.5\n4583990.25\n", "the world file: the first pixel's centre")


@case
def preview_of_the_mosaic(r):
    """With --vrt, NAME.png and NAME.pgw: the picture of the whole mosaic."""
    if _skip(r, "preview_of_the_mosaic"):
        return
    root = r.scratch()
    write_points(root, "a", points_text(PATCHY))
    write_points(root, "b", points_text(EAST))
    res = r.run_cli(root, ["-q", "--unit", "cm", "--nodata", "-9999", "--format", "GTiff", "--preview",
                           "--vrt", "m.vrt", "a.xyz", "b.xyz"])
    check_eq((res.rc, res.stderr), (0, "rastersmith: 2 of 2 converted\n"), "status and messages")
    names = sorted(os.listdir(root))
    for want in ["m.pgw", "m.png", "m.vrt", "a_lidar_m4.pgw", "b_lidar_m4.pgw"]:
        check(want in names, "%s written: %r" % (want, names))
    check(not [n for n in names if "tmp" in n or n.startswith(".")], "no temporary file left: %r" % names)
    pic = _check_picture(r, os.path.join(root, "m.png"), os.path.join(root, "m.vrt"), 0.01, "mosaic")
    check_eq(_dump(os.path.join(root, "m.vrt"))["size"][0], 14, "the mosaic spans both tiles")
    check(pic["size"][0] >= 14, "the picture spans the mosaic")


def _degrees(x, y):
    return [(x + 0.01 * j, y - 0.01 * i, 600.0 + i + j) for i in range(2) for j in range(2)]


# (--srs, points, refused): a geographic CRS takes X as the longitude and Y
# as the latitude, whatever its axes' order.
GEOGRAPHIC = [
    ("EPSG:4326", PATCHY, True),
    ("EPSG:4258", PATCHY, True),
    ("EPSG:4326", _degrees(-3.7, 40.4), False),
    ("EPSG:4326", _degrees(100.0, 10.0), False),   # 100 is a longitude, not a latitude
    ("EPSG:4326", _degrees(10.0, 95.0), True),     # no latitude
    ("EPSG:4326", _degrees(-200.0, 10.0), True),   # no longitude
    ("EPSG:25830", PATCHY, False),
]


@case
def geographic_crs_on_coordinates_that_are_not_degrees(r):
    """A geographic --srs on an extent out of -180..180 by -90..90 fails the
    tile, naming it, the CRS and the extent; no result is left."""
    if _skip(r, "geographic_crs_on_coordinates_that_are_not_degrees"):
        return
    for srs, points, refused in GEOGRAPHIC:
        what = "%s at %r" % (srs, points[0][:2])
        root = r.scratch()
        write_points(root, "t", points_text(points))
        res = r.run_cli(root, ["-q", "--cell", "0.01", "--format", "GTiff", "--srs", srs, "t.xyz"])
        if refused:
            check_eq(res.rc, 1, what + ": status")
            check("t.xyz: --srs %s is a geographic coordinate system, in degrees, but the extent" % srs in res.stderr
                  and "cannot be degrees" in res.stderr, what + ": message %r" % res.stderr)
            check_eq(sorted(os.listdir(root)), ["t.xyz"], what + ": no result")
        else:
            check_eq((res.rc, res.stderr), (0, ""), what + ": taken")
            check("t_lidar_m4.tif" in os.listdir(root), what + ": the GeoTIFF written")


# (--srs, the note on standard error, or None).
UNIT_NOTES = [
    ("EPSG:2264", "--srs EPSG:2264: its horizontal unit is the US survey foot (0.304800609601 m): "
                  "the coordinates and the cell size are in that unit"),
    ("EPSG:2222", "--srs EPSG:2222: its horizontal unit is the foot (0.3048 m): "
                  "the coordinates and the cell size are in that unit"),
    ("EPSG:4326", "--srs EPSG:4326: a geographic coordinate system: the coordinates and the cell size are in degrees"),
    ("EPSG:25830", None),
]


@case
def crs_unit_said_when_not_the_metre(r):
    """The report says the unit of a CRS in feet or degrees; nothing for
    metres, nor with -q."""
    if _skip(r, "crs_unit_said_when_not_the_metre"):
        return
    for srs, note in UNIT_NOTES:
        root = r.scratch()
        write_points(root, "t", points_text(_degrees(-3.7, 40.4)))
        res = r.run_cli(root, ["--cell", "0.01", "--srs", srs, "t.xyz"])
        check_eq(res.rc, 0, srs + ": status")
        said = [l for l in res.stderr.splitlines() if "--srs" in l]
        check_eq(said, ["rastersmith: " + note] if note else [], srs + ": the note")
        res = r.run_cli(r.scratch(), ["-q", "--srs", srs, os.path.join(root, "t.xyz"), "-o",
                                      os.path.join(root, "q")])
        check_eq((res.rc, res.stderr), (0, ""), srs + ": nothing said with -q")
