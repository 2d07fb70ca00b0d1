"""The folder of a batch's results (--out-dir), as the recipes for many
machines use it: made when it is missing, the last folder only."""

import os

import model
from harness import SMALL, case, check, check_eq, points_text, write_points


def _read(path):
    with open(path, "rb") as f:
        return f.read()


@case
def out_dir_is_made_when_missing(r):
    m = model.Run(SMALL, 2, (1, 5), 0, None)
    rows = [
        # --out-dir, what stands there before, status, message, the folder of the results
        ("dem", None, 0, "", "dem"),
        ("dem/", None, 0, "", "dem"),
        ("dem", "folder", 0, "", "dem"),
        ("up/dem", None, 1, "--out-dir up/dem: its folder up/ does not exist (only the last folder is made)", None),
        ("dem", "file", 1, "--out-dir dem: not a folder", None),
    ]
    for out_dir, before, status, message, results in rows:
        root = r.scratch()
        write_points(root, "t", points_text(SMALL))
        if before == "folder":
            os.mkdir(os.path.join(root, "dem"))
        elif before == "file":
            with open(os.path.join(root, "dem"), "wb") as f:
                f.write(b"kept\n")
        res = r.run_cli(root, ["-q", "--unit", "cm", "--out-dir", out_dir, "t.xyz"])
        what = "--out-dir %r over %r" % (out_dir, before)
        check_eq(res.rc, status, "%s: status (standard error %r)" % (what, res.stderr))
        check(message in res.stderr, "%s: message %r not in %r" % (what, message, res.stderr))
        if results is None:
            check_eq(sorted(os.listdir(root)), ["dem", "t.xyz"] if before else ["t.xyz"], what + ": files left")
            if before == "file":
                check_eq(_read(os.path.join(root, "dem")), b"kept\n", what + ": the file in its place")
            continue
        folder = os.path.join(root, results)
        check_eq(sorted(os.listdir(folder)), ["t_lidar_m4.hdr", "t_lidar_m4.raw", "t_lidar_m4.txt"], what + ": results")
        check_eq(_read(os.path.join(folder, "t_lidar_m4.raw")), m.raster, what + ": raster")
        check_eq(_read(os.path.join(folder, "t_lidar_m4.txt")), m.descriptor, what + ": descriptor")
        check_eq(_read(os.path.join(folder, "t_lidar_m4.hdr")), m.header, what + ": header")
