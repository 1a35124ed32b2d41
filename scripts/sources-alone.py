#!/usr/bin/env python3
"""Compiles on its own every source that a unity build compiles beside another.

Usage: sources-alone.py ALONE_TREE UNITY_TREE... [-- NINJA_ARGS...]

The unity trees' units (CMakeFiles/<target>.dir/Unity/unity_*.cxx) name the
sources they join; every source that shares a unit with another is compiled
alone in ALONE_TREE, a tree of the same checkout configured without unity
units, by its object file (nothing is linked). A source that leans on what a
unity neighbour declares, opens or includes fails here as it fails in a build
without unity units. Sources alone in their unit compile the same either way
and are left out. Exits with ninja's status.
"""

import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')


def shared_sources(tree):
    """The sources of the tree's unity units that hold more than one source."""
    shared = set()
    for folder, _, files in os.walk(tree):
        if os.path.basename(folder) != "Unity":
            continue
        for name in files:
            if not (name.startswith("unity_") and name.endswith((".cxx", ".c"))):
                continue
            with open(os.path.join(folder, name)) as unit:
                sources = [m.group(1) for m in map(INCLUDE.match, unit) if m]
            if len(sources) > 1:
                shared.update(os.path.realpath(source) for source in sources)
    return shared


def source_of(entry):
    return os.path.realpath(os.path.join(entry["directory"], entry["file"]))


def object_of(entry):
    """The object file a compile command writes, as ninja names it."""
    if "output" in entry:
        return entry["output"]
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return arguments[arguments.index("-o") + 1]


def main(argv):
    ninja_args = []
    if "--" in argv:
        ninja_args = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    alone, unity_trees = argv[0], argv[1:]
    shared = set()
    for tree in unity_trees:
        shared |= shared_sources(tree)
    with open(os.path.join(alone, "compile_commands.json")) as database:
        entries = json.load(database)
    objects = sorted({object_of(entry) for entry in entries if source_of(entry) in shared})
    missing = shared - {source_of(entry) for entry in entries}
    if missing:
        # A unity unit of a target the alone tree does not configure (another
        # option set): it is checked where that tree is built.
        print(f"== {len(missing)} shared sources have no compile command here, e.g. {sorted(missing)[0]}")
    print(f"== compiling {len(objects)} sources on their own (of {len(shared)} that share a unity unit)")
    if not objects:
        return 0
    return subprocess.call(["ninja", "-C", alone] + ninja_args + objects)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
