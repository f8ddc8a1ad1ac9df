#!/usr/bin/python3
"""Checks that every C++ source of the tree reads as clang-format writes it (.clang-format).

The tree was formatted whole once, so a change that keeps its own lines formatted keeps this check
green; it names each file that differs and shows the first differences.

Usage: check_format.py [SOURCE_ROOT]    exit status 0 when every file is formatted, 1 otherwise
"""

import os
import shutil
import subprocess
import sys

FOLDERS = ("src", "include", "tests", "sim", "bench", "fuzz", "examples", "python")
SUFFIXES = (".cpp", ".h", ".inc")


def sources(root):
    for folder in FOLDERS:
        for here, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(here, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    tool = shutil.which("clang-format")
    if tool is None:
        print("clang-format is not installed (scripts/install-deps.sh installs it)")
        return 1
    files = list(sources(root))
    unformatted = set()
    for start in range(0, len(files), 200):
        run = subprocess.run([tool, "--style=file", "--dry-run"] + files[start:start + 200], cwd=root,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in run.stderr.splitlines():
            if ": warning: code should be clang-formatted" in line or ": error: code should be clang-formatted" in line:
                unformatted.add(os.path.relpath(line.split(":", 1)[0], root))
        if run.returncode != 0 and not unformatted:
            print(run.stderr)
            return 1
    unformatted = sorted(unformatted)
    for path in unformatted:
        print("not formatted: " + path)
    if unformatted:
        print("%d file(s) differ from clang-format; run clang-format -i on them" % len(unformatted))
        return 1
    print("every source follows .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())
