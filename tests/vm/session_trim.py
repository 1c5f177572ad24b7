#!/usr/bin/env python3
"""Removes the graphics drivers from the session test's system tree, and every library that
only they need.

Usage: session_trim.py TREE PATTERN...  (folders or files inside TREE, as glob patterns)

The drivers are loaded at run time (never named as a dependency), so nothing else asks for
them; the libraries behind them (Mesa's shared core, LLVM, its solver) are found by what the
ELF files ask the dynamic loader for, so that what goes follows the tree, whatever one
release names its libraries. Prints the megabytes removed.
"""

import glob
import os
import subprocess
import sys

LIBRARY_FOLDERS = ("usr/lib/x86_64-linux-gnu", "lib/x86_64-linux-gnu", "usr/lib", "lib")


def inside(tree, path):
    """`path` with every symbolic link resolved within the tree, not on the host."""
    for _ in range(40):
        if not os.path.islink(path):
            return path
        target = os.readlink(path)
        path = os.path.join(tree, target.lstrip("/")) if target.startswith("/") else \
            os.path.normpath(os.path.join(os.path.dirname(path), target))
    return path


def elf_files(tree):
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as file:
                    if file.read(4) == b"\x7fELF":
                        yield path


def needed(paths):
    """What each ELF file asks the dynamic loader for, by file."""
    result = {path: set() for path in paths}
    for start in range(0, len(paths), 500):
        batch = paths[start:start + 500]
        output = subprocess.run(["readelf", "-d", "-W", *batch], capture_output=True, text=True,
                                check=False).stdout
        # readelf heads each file's part with its name only when it reads more than one.
        current = batch[0]
        for line in output.splitlines():
            if line.startswith("File: "):
                current = line[len("File: "):]
            elif "(NEEDED)" in line:
                result[current].add(line.rsplit("[", 1)[1].rstrip("]"))
    return result


def library_path(tree, name):
    for folder in LIBRARY_FOLDERS:
        path = os.path.join(tree, folder, name)
        if os.path.lexists(path):
            return inside(tree, path)
    return None


def main():
    tree, patterns = sys.argv[1], sys.argv[2:]
    folders = [folder for pattern in patterns for folder in glob.glob(os.path.join(tree, pattern))]
    removed = {path for folder in folders for path in ([folder] if os.path.isfile(folder) else elf_files(folder))}
    asks = needed(sorted(elf_files(tree)))
    paths = {}

    def wanted(files):
        return {paths.setdefault(name, library_path(tree, name)) for path in files for name in asks.get(path, ())}

    while True:
        orphans = wanted(removed) - wanted(asks.keys() - removed) - removed - {None}
        if not orphans:
            break
        removed |= orphans
    # Mesa's drivers are one file under many names (hard links): each counts once.
    files = {(status.st_dev, status.st_ino): status.st_size
             for status in (os.stat(path) for path in removed if os.path.isfile(path))}
    size = sum(files.values())
    for path in removed:
        if os.path.lexists(path):
            os.remove(path)
    for folder in folders:
        subprocess.run(["rm", "-rf", folder], check=True)
    print(f"Removed {size // 1000000} MB: the graphics drivers and the libraries only they need")


if __name__ == "__main__":
    main()
