#!/usr/bin/python3
"""Checks the quoted includes of src/ and include/zelk/ against the subsystem graph.

The graph is the one the build declares: every zelk_add_subsystem(...) call in src/CMakeLists.txt
names a subsystem, its folder (or, for a header-only record, its one header) and the subsystems it
may use. A file may include its own subsystem, the subsystems its subsystem uses (directly or
through others) and the public headers "zelk/...". Beyond that graph:
  - acquisition and api reach hardware only through the interfaces at the root of board/ and
    camera/: nothing from a board generation's folder, the transports or a camera vendor's folder;
  - the public headers in include/zelk/ include only each other.

Usage: check_includes.py [SOURCE_ROOT]    exit status 0 when every include is allowed, 1 otherwise
       check_includes.py --self-test      shows that wrong-way includes are caught
"""

import os
import re
import sys
import tempfile

CALL = re.compile(r"^\s*zelk_add_subsystem\(([^)]*)\)", re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
KEYWORDS = ("FOLDER", "HEADER", "DEPS", "LIBS")
# Headers the build generates for one subsystem, not files of src/.
GENERATED = {"build_info.h": "foundation"}
# Subsystems that see the hardware only through the interfaces at the root of these folders.
INTERFACE_ONLY = {"acquisition", "api"}
INTERFACE_ROOTS = ("board", "camera")


class Subsystem:
    def __init__(self, name, folder, header, deps):
        self.name = name
        self.folder = folder
        self.header = header
        self.deps = deps


def read_graph(cmake_text):
    """The subsystems of the zelk_add_subsystem calls, by name."""
    graph = {}
    for call in CALL.finditer(re.sub(r"#[^\n]*", "", cmake_text)):
        words = call.group(1).split()
        name, values, key = words[0], {k: [] for k in KEYWORDS}, None
        for word in words[1:]:
            if word in KEYWORDS:
                key = word
            elif key is None:
                raise ValueError(f"zelk_add_subsystem({name}): unexpected {word}")
            else:
                values[key].append(word)
        header = values["HEADER"][0] if values["HEADER"] else None
        folder = None if header else (values["FOLDER"][0] if values["FOLDER"] else name)
        graph[name] = Subsystem(name, folder, header, values["DEPS"])
    for subsystem in graph.values():
        for dep in subsystem.deps:
            if dep not in graph:
                raise ValueError(f"zelk_add_subsystem({subsystem.name}): no subsystem {dep}")
    return graph


def reachable(graph, name):
    """The subsystems a subsystem may include: itself and everything it uses, directly or not."""
    seen, todo = set(), [name]
    while todo:
        current = todo.pop()
        if current not in seen:
            seen.add(current)
            todo.extend(graph[current].deps)
    return seen


def owner(graph, path):
    """The subsystem a path under src/ belongs to: a record's own header, else the deepest folder."""
    for subsystem in graph.values():
        if subsystem.header == path:
            return subsystem.name
    best = None
    for subsystem in graph.values():
        if subsystem.folder and path.startswith(subsystem.folder + "/"):
            if best is None or len(subsystem.folder) > len(graph[best].folder):
                best = subsystem.name
    return best


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return INCLUDE.findall(source.read())


def source_files(folder):
    for parent, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith((".h", ".hpp", ".cpp", ".cc", ".inc")):
                yield os.path.join(parent, name)


def check(root, graph):
    """Every wrong include as "file: text"."""
    problems = []
    src = os.path.join(root, "src")
    for path in source_files(src):
        relative = os.path.relpath(path, src)
        here = owner(graph, relative)
        if here is None:
            problems.append(f"src/{relative}: belongs to no subsystem of src/CMakeLists.txt")
            continue
        allowed = reachable(graph, here)
        for target in includes(path):
            if target.startswith("zelk/"):
                continue
            beside = os.path.normpath(os.path.join(os.path.dirname(relative), target))
            if os.path.exists(os.path.join(src, beside)) and not os.path.exists(os.path.join(src, target)):
                target = beside
            there = GENERATED.get(target) or owner(graph, target)
            if there is None:
                problems.append(f'src/{relative}: "{target}" is in no subsystem')
            elif there not in allowed:
                problems.append(f'src/{relative}: {here} may not include "{target}" ({there})')
            elif here in INTERFACE_ONLY and target.split("/")[0] in INTERFACE_ROOTS and target.count("/") > 1:
                problems.append(f'src/{relative}: {here} reaches "{target}" past the {target.split("/")[0]} interface')
    public = os.path.join(root, "include", "zelk")
    for path in source_files(public):
        relative = os.path.relpath(path, root)
        for target in includes(path):
            if not target.startswith("zelk/"):
                problems.append(f'{relative}: a public header includes "{target}"')
    return problems


def self_test():
    """Builds a small tree with one wrong include of each kind and expects each to be reported."""
    cmake = """
zelk_add_subsystem(foundation)
zelk_add_subsystem(board_transport FOLDER board/transport DEPS foundation)
zelk_add_subsystem(camera_info HEADER camera/camera_info.h)
zelk_add_subsystem(board DEPS board_transport camera_info)
zelk_add_subsystem(camera DEPS foundation camera_info)
zelk_add_subsystem(acquisition DEPS foundation board camera)
"""
    files = {
        "src/CMakeLists.txt": cmake,
        "src/foundation/log.h": "",
        "src/camera/camera_info.h": "",
        "src/camera/camera2d.h": '#include "camera/camera_info.h"\n',
        "src/camera/vendor/vendor_camera.h": '#include "camera/camera2d.h"\n',
        "src/board/brix.h": '#include "board/transport/result.h"\n#include "camera/camera_info.h"\n',
        "src/board/zynq/zynq_brix.h": '#include "board/brix.h"\n',
        "src/board/transport/result.h": '#include "foundation/log.h"\n',
        "src/board/transport/wrong.cpp": '#include "board/brix.h"\n',
        "src/board/wrong.cpp": '#include "camera/camera2d.h"\n',
        "src/acquisition/device.cpp": '#include "board/brix.h"\n#include "camera/camera2d.h"\n',
        "src/acquisition/wrong.cpp": '#include "board/zynq/zynq_brix.h"\n#include "camera/vendor/vendor_camera.h"\n'
        '#include "board/transport/result.h"\n',
        "src/foundation/wrong.cpp": '#include "acquisition/device.h"\n',
        "include/zelk/types.h": '#include "zelk/export.h"\n',
        "include/zelk/wrong.h": '#include "foundation/log.h"\n',
    }
    expected = [
        'src/acquisition/wrong.cpp: acquisition reaches "board/transport/result.h" past the board interface',
        'src/acquisition/wrong.cpp: acquisition reaches "board/zynq/zynq_brix.h" past the board interface',
        'src/acquisition/wrong.cpp: acquisition reaches "camera/vendor/vendor_camera.h" past the camera interface',
        'src/board/transport/wrong.cpp: board_transport may not include "board/brix.h" (board)',
        'src/board/wrong.cpp: board may not include "camera/camera2d.h" (camera)',
        'src/foundation/wrong.cpp: foundation may not include "acquisition/device.h" (acquisition)',
        'include/zelk/wrong.h: a public header includes "foundation/log.h"',
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write(text)
        found = check(root, read_graph(cmake))
    if sorted(found) != sorted(expected):
        print("self-test: expected\n  " + "\n  ".join(sorted(expected)) + "\nfound\n  " + "\n  ".join(sorted(found)))
        return 1
    print(f"self-test: all {len(expected)} wrong includes caught")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "src", "CMakeLists.txt"), encoding="utf-8") as cmake:
        graph = read_graph(cmake.read())
    problems = check(root, graph)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the subsystem graph of src/CMakeLists.txt")
        return 1
    print(f"includes follow the subsystem graph ({len(graph)} subsystems)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
