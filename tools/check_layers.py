#!/usr/bin/env python3
"""Checks that the program's sources include no header of a layer above
their own. The layers are src/'s folders, lowest first; main.cpp stands
above them all and lib/ (the allocator) below them all.

    tools/check_layers.py [SRC]        (SRC: the src folder, default ./src)

Prints each include that runs upward as `path:line: ...` and exits 1 when
there is one, 0 otherwise.
"""
import pathlib
import re
import sys

LAYERS = ["base", "platform", "points", "engine", "outputs", "front_ends"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of_header(name):
    folder = name.split("/", 1)[0] if "/" in name else None
    return LAYERS.index(folder) if folder in LAYERS else None


def main(argv):
    src = pathlib.Path(argv[1] if len(argv) > 1 else "src")
    if not src.is_dir():
        print(f"check_layers.py: {src}: no such folder", file=sys.stderr)
        return 2
    faults = 0
    files = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".cc"):
            continue
        files += 1
        rel = path.relative_to(src)
        own = LAYERS.index(rel.parts[0]) if len(rel.parts) > 1 and rel.parts[0] in LAYERS else len(LAYERS)
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = layer_of_header(m.group(1))
            if target is not None and target > own:
                print(f"{path}:{number}: {LAYERS[own] if own < len(LAYERS) else 'main'} includes "
                      f"{m.group(1)}, of the layer above it ({LAYERS[target]})")
                faults += 1
    if files == 0:
        print(f"check_layers.py: {src}: no source file", file=sys.stderr)
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
