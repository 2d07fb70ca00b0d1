"""The raster as GDAL sees it: its EHdr driver must open <out>_lidar_m4.raw
through the .hdr beside it, place it where the descriptor says, and read back
every cell the program wrote."""

import json
import os
import shutil
import struct
import subprocess

import model
from harness import case, check, check_eq, convert

GDAL_TOOLS = ("gdalinfo", "gdal_translate")


class _FolderLog:
    """The runner, noting the folder of every run so that GDAL can open the
    program's files where it left them."""

    def __init__(self, runner):
        self._runner = runner
        self.paths = []

    def folder(self, name):
        root, folder, path = self._runner.folder(name)
        self.paths.append(path)
        return root, folder, path

    def __getattr__(self, attr):
        return getattr(self._runner, attr)


def _gdal_missing():
    return [t for t in GDAL_TOOLS if shutil.which(t) is None]


def _header_value(header, key):
    for line in header.decode("ascii").splitlines():
        words = line.split()
        if len(words) == 2 and words[0] == key:
            return words[1]
    raise AssertionError("%s not in the header %r" % (key, header))


def _read_ascii_grid(path):
    """An Arc/Info ASCII grid: its header as a dict, its cells as rows of ints."""
    with open(path) as f:
        words_by_line = [line.split() for line in f if line.strip()]
    head = {}
    k = 0
    while k < len(words_by_line) and words_by_line[k][0][0].isalpha():
        head[words_by_line[k][0].lower()] = words_by_line[k][1]
        k += 1
    rows = [[int(w) for w in words] for words in words_by_line[k:]]
    return head, rows


def _gdal_check(r, records, unit, pixel, coverage, background=None):
    log = _FolderLog(r)
    res, m = convert(log, records, unit, pixel, coverage, background)
    path = log.paths[-1]
    raw = os.path.join(path, "dem_lidar_m4.raw")
    before = sorted(os.listdir(path))

    info = json.loads(subprocess.run(["gdalinfo", "-json", raw], check=True, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=60).stdout)
    check_eq(info["driverShortName"], "EHdr", "driver")
    check_eq(sorted(os.path.basename(f) for f in info["files"]), ["dem_lidar_m4.hdr", "dem_lidar_m4.raw"],
             "files GDAL used")
    check_eq(info["size"], [m.cols, m.lines], "size [columns, lines]")
    # The header names the centre of the upper-left cell; GDAL's origin is that
    # cell's outer corner, the corner the program reports.
    ulx = float(_header_value(res.files["dem_lidar_m4.hdr"], "ULXMAP"))
    uly = float(_header_value(res.files["dem_lidar_m4.hdr"], "ULYMAP"))
    gt = info["geoTransform"]
    check_eq(gt, [ulx - 2.5, 5.0, 0.0, uly + 2.5, 0.0, -5.0], "geotransform against the header")
    check_eq((gt[0], gt[3]), m.corner, "origin against the reported upper-left corner")
    check_eq(len(info["bands"]), 1, "band count")
    band = info["bands"][0]
    check_eq(band["type"], "Int32", "cell type")
    if coverage == 1:
        fill = model.scale(background, model.COEF.get(unit, 1))
        check_eq(band.get("noDataValue"), fill, "nodata value")
    else:
        check("noDataValue" not in band, "no nodata value without a background: %r" % band)

    asc = os.path.join(r.scratch(), "dem.asc")
    subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", raw, asc], check=True, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE, timeout=60)
    head, rows = _read_ascii_grid(asc)
    check_eq((int(head["ncols"]), int(head["nrows"])), (m.cols, m.lines), "ASCII grid size")
    check_eq(float(head["xllcorner"]), m.corner[0], "ASCII grid west edge")
    check_eq(float(head["yllcorner"]), m.corner[1] - 5.0 * m.lines, "ASCII grid south edge")
    check_eq(float(head["cellsize"]), 5.0, "ASCII grid cell size")
    if coverage == 1:
        check_eq(int(head["nodata_value"]), band["noDataValue"], "ASCII grid nodata value")
    cells = list(struct.unpack("<%di" % (m.lines * m.cols), res.files["dem_lidar_m4.raw"]))
    check_eq(rows, [cells[i * m.cols:(i + 1) * m.cols] for i in range(m.lines)], "every cell as GDAL reads it")
    check_eq(rows, m.grid, "every cell against the model")
    check_eq(sorted(os.listdir(path)), before, "files in the program's folder after GDAL")
    return rows, m


def _skip_reason(r):
    if r.wine:
        return "GDAL reads the Linux-side files; the Windows build is compared byte for byte instead"
    missing = _gdal_missing()
    if missing:
        if "CI" in os.environ:
            raise AssertionError("GDAL not installed (%s not found) and CI is set" % ", ".join(missing))
        return "GDAL not installed (%s not found)" % ", ".join(missing)
    return None


# Four lines and seven columns at UTM magnitudes, with a corner off the
# metre and cells left empty: two of each kind in every line but the first.
_X0, _Y0 = 431250.5, 4583990.25
PATCHY = [(_X0 + 5 * j, _Y0 - 5 * i, 600.0 + 3.25 * i - 1.5 * j + 0.25 * (i * j))
          for i in range(4) for j in range(7) if i == 0 or (i + j) % 3 != 0]


@case
def gdal_opens_raster_with_nodata(r):
    why = _skip_reason(r)
    if why:
        print("SKIPPED: %s (gdal_opens_raster_with_nodata)" % why)
        return
    rows, m = _gdal_check(r, PATCHY, 2, (1, 5), 1, -327.5)
    check_eq(sum(row.count(-32750) for row in rows), 28 - len(PATCHY), "empty cells hold the background")
    check_eq(rows[0][0], 60000, "first cell in centimetres")
    check_eq(rows[3][5], 60600, "a cell of the last line in centimetres")
    check_eq(rows[3][6], -32750, "the empty last cell")


@case
def gdal_opens_raster_without_nodata(r):
    why = _skip_reason(r)
    if why:
        print("SKIPPED: %s (gdal_opens_raster_without_nodata)" % why)
        return
    # Millimetres near both ends of a 32-bit cell, so that every byte of a
    # cell and its sign count.
    records = [(_X0 + 5 * j, _Y0 - 5 * i, [2147483.0, -2147483.0, -0.001, 1.0][(i + j) % 4])
               for i in range(3) for j in range(5)]
    rows, m = _gdal_check(r, records, 3, (1, 5), 0)
    check_eq((m.lines, m.cols), (3, 5), "grid size")
    check_eq(rows[0][:4], [2147483000, -2147483000, -1, 1000], "first line in millimetres")
    check_eq(rows[2][4], -1, "last cell, a millimetre below zero")
