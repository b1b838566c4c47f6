#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own (docs/architecture.md).

A file's layer is the longest folder of LAYERS that holds it; a file may include headers of its
own layer and of the layers below. Files outside every layer (tests, benchmarks, tools) are not
checked. Prints each violation as "file:line: layer includes header (layer)" and exits 1 on any.
"""
import pathlib
import re
import sys

# Lowest first; folders on one line form one layer.
LAYERS = [
    ["platform/rtl"],
    ["platform/data", "platform/text", "platform/ui", "platform/win", "platform/zip"],
    ["dbengine/storage/errors"],
    ["dbengine/storage/os"],
    ["dbengine/storage/util"],
    ["dbengine/storage/locale"],
    ["dbengine/storage/values"],
    ["dbengine/storage/format"],
    ["dbengine/storage/io", "dbengine/storage/engine"],
    ["dbengine/storage/tablefiles"],
    ["dbengine/storage"],
    ["dbengine/cursor"],
    ["dbengine/expr"],
    ["dbengine/sql"],
    ["dbengine/components"],
    ["documents", "online"],
    ["app"],
]

RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The folder of LAYERS that holds path (relative, '/'-separated), or None."""
    parts = path.split("/")
    for n in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:n])
        if folder in RANK:
            return folder
    return None


def violations(root):
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        path = file.relative_to(root).as_posix()
        own = layer_of(path)
        if own is None:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and RANK[target] > RANK[own]:
                yield f"{path}:{number}: {own} includes {match.group(1)} ({target})"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) from a lower layer into a higher one", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
