#!/usr/bin/env python3
"""End-to-end tests: run the built rastersmith on small point files, answer
its questions through standard input, and check the exact console
transcript, the exit status and the bytes of every file it leaves. The cases
are the case-decorated functions of every cases_*.py beside this file.

  run_e2e.py --exe build/rastersmith            native run; a temporary
                                                folder stands for drive c:
  run_e2e.py --exe rastersmith.exe --wine       under Wine; the files go to
                                                $WINEPREFIX/drive_c/images
  run_e2e.py --exe ... --module cases_las       only the cases of that file
                                                (CTest runs each file's cases
                                                as a test of its own)

Every case's folders are removed after it; KEEP=1 keeps those of a failing
case and names them.
"""

import argparse
import glob
import importlib
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("-k", help="run only the cases whose name contains this")
    ap.add_argument("--module", help="run only the cases of this cases_*.py file (its name without .py)")
    args = ap.parse_args()
    for path in sorted(glob.glob(os.path.join(HERE, "cases_*.py"))):
        importlib.import_module(os.path.splitext(os.path.basename(path))[0])
    r = harness.Runner(args.exe, args.wine)
    passed = failed = 0
    for fn in harness.CASES:
        if args.k and args.k not in fn.__name__:
            continue
        if args.module and fn.__module__ != args.module:
            continue
        ok = False
        try:
            fn(r)
            ok = True
            passed += 1
            print("ok     %s" % fn.__name__)
        except Exception:
            failed += 1
            print("FAILED %s" % fn.__name__)
            traceback.print_exc(limit=3)
        finally:
            r.clean_up(keep=not ok and os.environ.get("KEEP") == "1")
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
