"""The console texts of rastersmith, put together the way a run shows them."""

BANNER_LINES = [
    "***********************************************************",
    "*                                                         *",
    "*                                                         *",
    "*              QUILLMARK_RASTERSMITH_CONSOLE              *",
    "*                                                         *",
    "*                                                         *",
    "*                                                         *",
    "*                                   EX HARROWFIELDKITE    *",
    "*                                                         *",
    "*                                         version 1.00    *",
    "*                                          (March 2013)   *",
    "*                                                         *",
    "***********************************************************",
]
BANNER = "".join("\n\t" + line for line in BANNER_LINES)
ASK_FOLDER = "\n\n\tName of the File Folder located in the Directory c:\\images\\ ? "
ASK_INPUT = "\n\tName of the File .xyz (witjout extension .xyz) ? "
ASK_OUTPUT = "\n\n\tName of the resulting DEM (without extension _lidar.raw) ? "
UNIT_HEADING = "\n\n\tDynamic range of altitudes in the resulting DEM : "
UNIT_OPTIONS = ("\n\t\t0 ====> meters\n\t\t1 ====> decimeters"
                "\n\t\t2 ====> centimeters\n\t\t3 ====> millimeters\n\t\t")
PIXEL_HEADING = "\n\n\tPixel size : "
PIXEL_OPTIONS = "\n\t\t0 ====> decimal value\n\t\t1 ====> integer value\n\t\t"
ASK_PIXEL_DECIMAL = "\n\tPixel size decimal value ? "
ASK_PIXEL_INTEGER = "\n\tPixel size integer value ? "
COVERAGE = ("\n\tDoes the file cover the entire area under study ? "
            "\n\t\t0 ====> yes\n\t\t1 ====> no\n\t\t")
ASK_BACKGROUND = "\n\tAltitude decimal value in meters attributed to the neutral background ? "
TOOL_LINE = "\n\n" + "\t" * 8 + "QUILLMARK_RASTERSMITH_CONSOLE"


def lf(v):
    """A number as the console and the descriptor write it: six decimals."""
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def opening():
    """The banner and the three name questions."""
    return BANNER + ASK_FOLDER + ASK_INPUT + ASK_OUTPUT


def conversion(run, pixel_kind, coverage, shown=None):
    """The whole transcript of a conversion that goes to its end: `run` gives the
    survey and the second pass (model.Run), pixel_kind and coverage are the
    answers that choose the questions asked, and `shown` says how many times a
    refused answer makes a question show, by its name ("unit", "pixel kind",
    "pixel size", "coverage", "background"); once when it is not named."""
    times = dict(shown or {})
    unknown = set(times) - {"unit", "pixel kind", "pixel size", "coverage", "background"}
    if unknown:
        raise ValueError("no question %s" % ", ".join(sorted(unknown)))
    n = lambda question: times.get(question, 1)  # noqa: E731
    ask_size = ASK_PIXEL_DECIMAL if pixel_kind == 0 else ASK_PIXEL_INTEGER
    return (opening() + run.survey_text() +
            UNIT_HEADING + UNIT_OPTIONS * n("unit") +
            PIXEL_HEADING + PIXEL_OPTIONS * n("pixel kind") + ask_size * n("pixel size") +
            COVERAGE * n("coverage") + (ASK_BACKGROUND * n("background") if coverage == 1 else "") +
            run.second_text())


def missing(folder, name):
    return BANNER + ASK_FOLDER + ASK_INPUT + "\n\n\tNo File c:\\images\\%s\\%s.xyz \n" % (folder, name)


def progress(records):
    return "".join("\trecord %d                \r    " % r for r in range(100000, records + 1, 100000))


def report(ext, lines, cols, records):
    xmin, xmax, ymin, ymax, zmin, zmax = ext
    return ("\n" + progress(records) +
            "\n\n\tUTM Coordinates : "
            "\n\t\tXmin %s Xmax %s\n\t\tYmin %s Ymax %s " % (lf(xmin), lf(xmax), lf(ymin), lf(ymax)) +
            "\n\n\tDynamic range of altitudes : "
            "\n\t\tZmin %s Zmax %s " % (lf(zmin), lf(zmax)) +
            "\n\n\tImage Size : "
            "\n\t\tlines %d columns %d " % (lines, cols))


def second_pass(corner, records, not_placed=0):
    t = "\n\tUpper left corner\n\t\tX_min = %s Y_max = %s " % (lf(corner[0]), lf(corner[1]))
    t += "\n\n\tTotal number of records : %d \n\n\tNew lecture\n\n" % records
    t += progress(records)
    if not_placed:
        t += "\n\n\tRecords not placed in any cell : %d \n" % not_placed
    return t
