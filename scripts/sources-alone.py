#!/usr/bin/env python3
"""Checks that every source a unity build compiles beside another compiles on its own.

Usage: sources-alone.py [-j JOBS] UNITY_TREE...

The trees' unity units (CMakeFiles/<target>.dir/Unity/unity_*.cxx) name the
sources they join. Every source that shares a unit with another is parsed
alone (-fsyntax-only) with its unit's own command from the tree's
compile_commands.json, precompiled header included (the test programs' one
holds only GoogleTest and standard headers, precompiled in every
configuration; no unity unit of the game's reads the game's one): a source
that leans on what a unity neighbour declares, opens or includes fails here as
it fails in a build without unity units, and a declaration only a neighbour
used shows as unused. The trees must be built (their generated headers and
precompiled headers are read). Sources alone in their unit compile the
same either way and are left out; a source in several trees is checked with
the first tree's command.

A source that passed is remembered, keyed by its command, with the digests of
every file the compiler read (its -MD list), in $PHC_ALONE_CACHE, else
$XDG_CACHE_HOME/powderhop-alone, else ~/.cache/powderhop-alone: it is parsed
again only when its command or one of those files changed. Paths under the
checkout are kept relative to it, so another clone of the same commit reuses
what an earlier one checked. Exits 1 when a source fails.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))


def unity_units(tree):
    """(unit path, [sources]) for the tree's unity units that hold more than one source."""
    for folder, _, files in os.walk(tree):
        if os.path.basename(folder) != "Unity":
            continue
        for name in sorted(files):
            if not (name.startswith("unity_") and name.endswith((".cxx", ".c"))):
                continue
            path = os.path.realpath(os.path.join(folder, name))
            with open(path) as unit:
                sources = [os.path.realpath(m.group(1)) for m in map(INCLUDE.match, unit) if m]
            if len(sources) > 1:
                yield path, sources


def alone_command(arguments, source):
    """The unit's command turned into a syntax-only parse of one of its sources."""
    result = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument != "-c" and not ("/Unity/unity_" in argument and argument.endswith((".cxx", ".c"))):
            result.append(argument)
    return result + ["-fsyntax-only", source]


def relative(path):
    path = os.path.realpath(path)
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else path


def key_text(command):
    return "\0".join(argument.replace(ROOT, "@ROOT@") for argument in command)


_digests = {}


def digest(path):
    if path not in _digests:
        try:
            with open(path, "rb") as f:
                _digests[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            _digests[path] = "missing"
    return _digests[path]


def read_depfile(path):
    """The files of a make-style dependency list (no file of the tree has a space in its name)."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    return text.partition(": ")[2].split()


def check(command, cache_dir):
    """(source, passed, output, cached) for one source's alone parse."""
    source = command[-1]
    key = hashlib.sha256(key_text(command).encode()).hexdigest()
    record_path = os.path.join(cache_dir, key[:2], key + ".json")
    try:
        with open(record_path) as f:
            record = json.load(f)
        if all(digest(os.path.join(ROOT, name)) == sha for name, sha in record.items()):
            return source, True, "", True
    except (OSError, ValueError):
        pass
    with tempfile.TemporaryDirectory(prefix="phc-alone-") as scratch:
        depfile = os.path.join(scratch, "deps.d")
        run = subprocess.run(command[:-1] + ["-MD", "-MF", depfile, source], capture_output=True, text=True,
                             cwd=ROOT)
        if run.returncode != 0:
            return source, False, run.stdout + run.stderr, False
        record = {relative(name): digest(os.path.realpath(os.path.join(ROOT, name)))
                  for name in read_depfile(depfile)}
    os.makedirs(os.path.dirname(record_path), exist_ok=True)
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(record_path), delete=False) as f:
        json.dump(record, f)
    os.replace(f.name, record_path)
    return source, True, "", False


def main(argv):
    jobs = os.cpu_count() or 1
    if len(argv) >= 2 and argv[0] == "-j":
        jobs, argv = int(argv[1]), argv[2:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    commands = {}
    shared = set()
    for tree in argv:
        with open(os.path.join(tree, "compile_commands.json")) as database:
            entries = {os.path.realpath(os.path.join(e["directory"], e["file"])): e for e in json.load(database)}
        for unit, sources in unity_units(tree):
            entry = entries.get(unit)
            if entry is None:
                # A unit the build no longer compiles: left over in a tree
                # from a target since renamed or removed.
                continue
            shared.update(sources)
            arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            for source in sources:
                commands.setdefault(source, alone_command(arguments, source))
    missing = shared - commands.keys()
    if missing:
        print(f"== {len(missing)} shared sources have no unit command, e.g. {sorted(missing)[0]}")
        return 1
    cache_dir = os.environ.get("PHC_ALONE_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "powderhop-alone")
    print(f"== parsing {len(commands)} sources on their own (each shares a unity unit)")
    failed = []
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, passed, output, hit in pool.map(lambda c: check(c, cache_dir), commands.values()):
            cached += hit
            if not passed:
                failed.append(relative(source))
                print(f"== {relative(source)} does not compile on its own:\n{output}", end="")
    print(f"== {len(commands) - len(failed)} passed ({cached} unchanged since they last passed), "
          f"{len(failed)} failed")
    for source in failed:
        print(f"   {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
