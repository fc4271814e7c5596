#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, or Qt outside the window folders.

Layers, lowest first (a file may include its own layer and those below):
  platform, resources < core < net < engines (peernet library transfers search opennap chat
  settings) < ui < ui/windows < mainwnd (with mainwnd/roles) < windows of the other folders and
  mainwnd/windows < app.
tests/, bench/ and fuzz/ stand above everything and are not checked.
"""
import os
import re
import sys

ENGINES = ("peernet", "library", "transfers", "search", "opennap", "chat", "settings")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
UNCHECKED = ("tests", "bench", "fuzz", "build", "scripts", "cmake", "installer")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    """The layer of a path relative to the top (forward slashes); None when unchecked."""
    parts = path.split("/")
    top = parts[0]
    windows = len(parts) > 2 and parts[1] == "windows"
    if top == "resources" and len(parts) > 2 and parts[1] == "tools":
        return None  # build-time tools, run before the program exists
    if top in ("platform", "resources"):
        return 0
    if top == "core":
        return 1
    if top == "net":
        return 2
    if top in ENGINES:
        return 7 if windows else 3
    if top == "ui":
        return 5 if windows else 4
    if top == "mainwnd":
        return 7 if windows else 6
    if top == "app":
        return 8
    return None


def may_use_qt(path):
    parts = path.split("/")
    return parts[0] == "app" or (len(parts) > 2 and parts[1] == "windows")


def check(root):
    problems = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in UNCHECKED and not d.startswith((".", "build"))]
            continue
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = f"{rel_dir}/{name}"
            mine = layer_of(rel)
            if mine is None:
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    if kind == "<":
                        if re.match(r"Q[A-Za-z]*(/|$)", target) and not may_use_qt(rel):
                            problems.append(f"{rel}:{number}: Qt header <{target}> outside a windows/ folder")
                        continue
                    theirs = layer_of(target)
                    if theirs is not None and theirs > mine:
                        problems.append(f"{rel}:{number}: includes \"{target}\" from a higher layer")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) run against the layers")
        return 1
    print("layers: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
