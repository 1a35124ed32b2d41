#!/usr/bin/env python3
"""Checks that every source compiles on its own, and that each compiler of the trees meets every source of them.

Usage: sources-alone.py [-j JOBS] [--cache DIR] TREE...

Each tree's compile database (compile_commands.json) names the units its
build compiles: unity units (CMakeFiles/<target>.dir/Unity/unity_*.cxx, each
joining several sources) and sources compiled as their own unit. A source
is parsed alone (-fsyntax-only, warnings as the tree gives them) with its
unit's own command, precompiled header included (the test programs' one holds
only GoogleTest and standard headers, precompiled in every configuration; no
unity unit of the game's reads the game's one), when
- a compiler of the trees has not met it: no tree of that compiler built its
  unit as it stands (ninja would compile it) and one of them declares it (the
  tests of the release tree that the ThreadSanitizer tree, GCC too, does not
  build): it is parsed with that tree's compiler and warnings; or
- it shares a unity unit with another and no tree built it as a unit of its
  own: a source that leans on what a unity neighbour declares, opens or
  includes fails here as it fails in a build without unity units, and a
  declaration only a neighbour used shows as unused.
A parse meets the compiler's front end only: the warnings its optimiser gives
(GCC's -Wrestrict, -Warray-bounds, -Wmaybe-uninitialized) come from the
builds alone. Each source is parsed once: with the command of the first tree
of a compiler that has not met it, if there is one, else with the first
tree's that has it, so the trees go in order of preference (the one whose
compiler parses fastest first). The trees must be configured;
before parsing, the precompiled headers and the generated files the units the
build left out read are built (what their targets' object order dependencies
reach but the programs and libraries those targets link or depend on).

A source that passed is remembered, keyed by a digest of its command, with
the digests of every file the compiler read (its -MD list; for a precompiled
header, the files it was made of and its build command), in DIR, else
$PHC_ALONE_CACHE, else the first tree's sources-alone folder: it is parsed
again only when its command or one of those files changed. The checkout's
folder is taken out of the commands, the paths and the files' text, so that a
clone elsewhere (CI's fresh one) finds the verdicts of another; a command keeps
its last few verdicts, for clones and branches that share the folder. Exits 1
when a source fails.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')
# An output's entry in ninja's dependency log (ninja -t deps) while it is valid,
# and the target an object belongs to.
DEPS_ENTRY = re.compile(r"^(\S+): #deps \d+, deps mtime (\d+) \(VALID\)$")
OBJECT_TARGET = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))


def unit_sources(path):
    """The sources a unity unit joins, in its order."""
    with open(path) as unit:
        return [os.path.realpath(m.group(1)) for m in map(INCLUDE.match, unit) if m]


def is_unity_unit(path):
    name = os.path.basename(path)
    return (os.path.basename(os.path.dirname(path)) == "Unity" and name.startswith("unity_")
            and name.endswith((".cxx", ".c")))


def entry_arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def entry_output(entry, arguments):
    """The object an entry's command writes, relative to its tree."""
    if "output" in entry:
        return entry["output"]
    return arguments[arguments.index("-o") + 1] if "-o" in arguments else None


def stale_outputs(tree, outputs):
    """The outputs among OUTPUTS that the tree's build has not compiled as they stand.

    Read from ninja's dependency log (a dry run cannot tell: with globbed
    folders it stops at re-running CMake): an output is compiled when the log
    holds its dependencies for the output as it is on disk and none of them
    is newer. One the build never made has no entry."""
    run = subprocess.run(["ninja", "-C", tree, "-t", "deps", *outputs], capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        # An output ninja does not know: every one counts as not compiled.
        return set(outputs)
    # Each output's entry is a line of its own, its dependencies the indented
    # lines under it; an output without dependencies ("deps not found") has no
    # blank line after it, so the entries are told apart by indentation.
    entries = []
    for line in run.stdout.splitlines():
        if line and not line[0].isspace():
            entries.append((DEPS_ENTRY.match(line), []))
        elif line.strip() and entries:
            entries[-1][1].append(line.strip())
    compiled = set()
    for match, listing in entries:
        if match and all(file_mtime(os.path.join(tree, dep)) <= int(match.group(2)) for dep in listing):
            compiled.add(match.group(1))
    return set(outputs) - compiled


def file_mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return float("inf")


def alone_command(arguments, unit, source):
    """The unit's command turned into a syntax-only parse of one of its sources."""
    result = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument != "-c" and os.path.realpath(argument) != unit:
            result.append(argument)
    return result + ["-fsyntax-only", source]


def tree_commands(tree):
    """(source, parse command, target, object, joined) for each source of the tree's units.

    TARGET names the target of a unit the build has not compiled, whose headers
    must be made before the parse, else None (the build compiled the unit).
    A unit the build did not compile has its target's name even when none can
    be read from its object, so that it counts as not compiled. JOINED tells
    that the unit joins the source with others."""
    with open(os.path.join(tree, "compile_commands.json")) as database:
        entries = json.load(database)
    units = []
    for entry in entries:
        unit = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if is_unity_unit(unit) and not os.path.isfile(unit):
            # A unit the build no longer writes: left over in a database from a
            # target since renamed or removed.
            continue
        arguments = entry_arguments(entry)
        units.append((unit, arguments, entry_output(entry, arguments)))
    stale = stale_outputs(tree, [output for _, _, output in units if output])
    for unit, arguments, output in units:
        sources = unit_sources(unit) if is_unity_unit(unit) else [unit]
        compiled = output is not None and output not in stale
        target = None
        if not compiled:
            match = OBJECT_TARGET.search(output or "")
            target = match.group(1) if match else ""
        for source in sources:
            yield source, alone_command(arguments, unit, source), target, output, len(sources) > 1


def tree_compiler(tree):
    """The C++ compiler CMake found for a tree (GNU, Clang), from its compiler record."""
    for name in sorted(os.listdir(os.path.join(tree, "CMakeFiles"))):
        record = os.path.join(tree, "CMakeFiles", name, "CMakeCXXCompiler.cmake")
        if os.path.isfile(record):
            with open(record) as f:
                match = re.search(r'^set\(CMAKE_CXX_COMPILER_ID "([^"]*)"\)', f.read(), re.M)
            if match:
                return match.group(1)
    return "unknown"


def query(tree, names):
    """{node: (rule, [inputs])} from ninja's query of NAMES in the tree's build graph."""
    nodes = {}
    names = sorted(names)
    for first in range(0, len(names), 500):
        run = subprocess.run(["ninja", "-C", tree, "-t", "query", *names[first:first + 500]], capture_output=True,
                             text=True, errors="replace")
        node = None
        section = None
        for line in run.stdout.splitlines():
            if not line.startswith(" ") and line.endswith(":"):
                node = line[:-1]
                nodes[node] = ("", [])
            elif node is None:
                continue
            elif line.startswith("  input: "):
                section = "input"
                nodes[node] = (line[len("  input: "):], [])
            elif line == "  outputs:":
                section = "outputs"
            elif section == "input" and line.startswith("    "):
                nodes[node][1].append(line.strip().lstrip("|").strip())
    return nodes


def prepare_inputs(tree, objects, targets):
    """What the tree must build before the units of OBJECTS, whose targets are TARGETS, can be parsed.

    The precompiled headers the objects read, and every generated file and
    custom target their targets' object order dependencies reach, through the
    order dependencies of the targets those link; not the programs and
    libraries the targets link or depend on, which a parse does not read."""
    wanted = set()
    for rule, inputs in query(tree, objects).values():
        wanted.update(name for name in inputs if name.endswith((".gch", ".pch")))
    orders = {f"cmake_object_order_depends_target_{target}" for target in targets if target}
    seen, others = set(), set()
    while orders - seen:
        frontier = orders - seen
        seen |= frontier
        for rule, inputs in query(tree, frontier).values():
            for name in inputs:
                if name.startswith("cmake_object_order_depends_target_"):
                    orders.add(name)
                else:
                    others.add(name)
    wanted.update(name for name, (rule, _) in query(tree, others).items() if rule in ("phony", "CUSTOM_COMMAND"))
    return wanted


def prepare_targets(tree, objects, targets, jobs):
    """Builds the generated and precompiled headers the units of OBJECTS (of TARGETS) read."""
    wanted = prepare_inputs(tree, objects, targets)
    if not wanted:
        return True
    run = subprocess.run(["ninja", "-C", tree, "-j", str(jobs), *sorted(wanted)], capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        print(f"== {tree}: the headers of the targets its build left out did not build:\n{run.stdout}{run.stderr}",
              end="")
    return run.returncode == 0


def relative(path):
    path = os.path.realpath(path)
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else path


def key_text(command):
    """The command, with the checkout's paths relative to it and the compiler's size and time beside it.

    A compiler upgraded in place keeps its path: its file's size and time tell it apart."""
    try:
        info = os.stat(shutil.which(command[0]) or command[0])
        compiler = f"{info.st_size}:{info.st_mtime_ns}"
    except (OSError, TypeError):
        compiler = "unknown"
    return "\0".join([compiler] + [argument.replace(ROOT, "@ROOT@") for argument in command])


_digests = {}


def digest(path):
    """A file's digest, with the checkout's own folder in its text taken out: CMake writes it into some
    files it generates (the precompiled headers' includes), and a clone elsewhere reads the same files."""
    if path not in _digests:
        try:
            with open(path, "rb") as f:
                _digests[path] = hashlib.sha256(f.read().replace(ROOT.encode(), b"@ROOT@")).hexdigest()
        except OSError:
            _digests[path] = "missing"
    return _digests[path]


def read_depfile(path):
    """The files of a make-style dependency list (no file of the tree has a space in its name)."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    return text.partition(": ")[2].split()


def precompiled_headers(command):
    """(headers, precompiled): the files a command names with -include or -include-pch that are
    there, and the precompiled headers it reads: every .gch or .pch file it names, and the .pch or
    .gch beside each header it includes (the compiler reads that one instead when it is there)."""
    named = [argument for previous, argument in zip(command, command[1:])
             if previous in ("-include", "-include-pch") or argument.endswith((".gch", ".pch"))]
    headers, precompiled = [], []
    for name in named:
        path = os.path.join(ROOT, name)
        if os.path.isfile(path) and not path.endswith((".gch", ".pch")):
            headers.append(path)
        if os.path.isfile(path + ".pch"):
            precompiled.append(path + ".pch")
        elif os.path.isfile(path + ".gch"):
            precompiled.append(path + ".gch")
        elif path.endswith((".gch", ".pch")) and os.path.isfile(path):
            precompiled.append(path)
    return headers, precompiled


def precompiled_sources(trees, commands):
    """{precompiled header: {name: digest}} for the precompiled headers COMMANDS read.

    A parse that reads a precompiled header lists none of the headers it was made of in its -MD
    list (GCC lists not even the precompiled header), so its verdict keeps what the header was
    made of: the files its build read, as its tree's build log holds them, and its build command
    (the compiler launcher left out). Not the precompiled file itself, which holds the checkout's
    folder and differs from clone to clone. A header the log does not hold as it stands on disk
    is kept as its own file's digest."""
    wanted = {path for command in commands for path in precompiled_headers(command)[1]}
    found = {}
    for tree in trees:
        base = os.path.realpath(tree) + os.sep
        mine = sorted(path for path in wanted if os.path.realpath(path).startswith(base))
        outputs = [os.path.relpath(os.path.realpath(path), base) for path in mine]
        for path, output in zip(mine, outputs):
            run = subprocess.run(["ninja", "-C", tree, "-t", "deps", output], capture_output=True, text=True, errors="replace")
            header, _, listing = run.stdout.strip("\n").partition("\n")
            match = DEPS_ENTRY.match(header)
            files = [os.path.realpath(os.path.join(tree, name.strip())) for name in listing.splitlines() if name.strip()]
            if run.returncode != 0 or not match or any(file_mtime(name) > int(match.group(2)) for name in files):
                continue
            build = subprocess.run(["ninja", "-C", tree, "-t", "commands", "-s", output], capture_output=True,
                                   text=True, errors="replace").stdout.strip()
            words = shlex.split(build)
            if words and os.path.basename(words[0]) == "ccache":
                words = words[1:]
            record = {relative(name): digest(name) for name in files}
            record[f"command of {relative(path)}"] = hashlib.sha256(
                " ".join(words).replace(ROOT, "@ROOT@").encode()).hexdigest()
            found[path] = record
    for path in wanted - found.keys():
        found[path] = {relative(path): digest(path)}
    return found


# The verdicts kept for one command: the last few distinct sets of files that passed, so that
# clones or branches that share the cache do not push each other's verdicts out.
VERDICTS_KEPT = 8


def passed_before(verdicts, commands_of):
    """Whether one of the kept verdicts holds the digests its files have now; COMMANDS_OF gives the
    digests of the precompiled headers' build commands, which are kept under names of their own."""
    def current(name):
        return commands_of.get(name) if name.startswith("command of ") else digest(os.path.join(ROOT, name))
    return any(all(current(name) == sha for name, sha in files.items()) for files in verdicts)


def check(command, cache_dir, precompiled):
    """(source, passed, output, cached) for one source's alone parse.

    PRECOMPILED is precompiled_sources()' answer for every command."""
    source = command[-1]
    key = hashlib.sha256(key_text(command).encode()).hexdigest()
    record_path = os.path.join(cache_dir, key[:2], key + ".json")
    headers, readers = precompiled_headers(command)
    made_of = {}
    for path in readers:
        made_of.update(precompiled[path])
    commands_of = {name: sha for name, sha in made_of.items() if name.startswith("command of ")}
    verdicts = []
    try:
        with open(record_path) as f:
            verdicts = json.load(f)["verdicts"]
        if passed_before(verdicts, commands_of):
            return source, True, "", True
    except (OSError, ValueError, KeyError, TypeError):
        verdicts = []
    with tempfile.TemporaryDirectory(prefix="phc-alone-") as scratch:
        depfile = os.path.join(scratch, "deps.d")
        # A diagnostic quotes the source's line as it is, in whatever bytes.
        run = subprocess.run(command[:-1] + ["-MD", "-MF", depfile, source], capture_output=True, text=True,
                             errors="replace", cwd=ROOT)
        if run.returncode != 0:
            return source, False, run.stdout + run.stderr, False
        files = {relative(name): digest(os.path.realpath(os.path.join(ROOT, name)))
                 for name in read_depfile(depfile) + headers}
    files.update(made_of)
    verdicts = [files] + [kept for kept in verdicts if kept != files][:VERDICTS_KEPT - 1]
    os.makedirs(os.path.dirname(record_path), exist_ok=True)
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(record_path), delete=False) as f:
        json.dump({"verdicts": verdicts}, f)
    os.replace(f.name, record_path)
    return source, True, "", False


def parse_arguments(argv):
    """(jobs, cache folder or None, trees), or None when the command line is wrong."""
    jobs, cache_dir, trees = os.cpu_count() or 1, None, []
    while argv:
        if argv[0] in ("-j", "--cache") and len(argv) >= 2:
            if argv[0] == "-j":
                jobs = int(argv[1])
            else:
                cache_dir = argv[1]
            argv = argv[2:]
        elif argv[0].startswith("-"):
            return None
        else:
            trees.append(argv[0])
            argv = argv[1:]
    return (jobs, cache_dir, trees) if trees else None


def choose_commands(trees):
    """{source: (tree, command, target, object)}: each source with the tree that parses it, if any.

    A source is parsed when a compiler of the trees has not met it (no tree of
    that compiler built its unit, and one left it out), with the first such
    tree's command: the test sources that no GCC tree built, through the release
    tree. Else it is parsed when a unit joins it with others and no tree built
    it as a unit of its own, with the first tree's command that has it, so the
    trees go in order of preference (the one whose compiler parses fastest
    first). A source met by every compiler and built alone somewhere is left
    out: the concurrency tests the ThreadSanitizer tree (GCC) built meet GCC
    there, and are parsed alone by the sanitizer tree's clang when a unit joins
    them with others."""
    listings = {}
    for tree in trees:
        for source, command, target, output, joined in tree_commands(tree):
            listings.setdefault(source, []).append((tree, command, target, output, joined))
    compilers = {tree: tree_compiler(tree) for tree in trees}
    chosen = {}
    for source, found in listings.items():
        met = {compilers[tree] for tree, _, target, _, _ in found if target is None}
        unmet = [listing for listing in found if listing[2] is not None and compilers[listing[0]] not in met]
        built_alone = any(target is None and not joined for _, _, target, _, joined in found)
        if unmet:
            chosen[source] = unmet[0][:4]
        elif any(joined for *_, joined in found) and not built_alone:
            chosen[source] = found[0][:4]
    return chosen


def main(argv):
    arguments = parse_arguments(argv)
    if arguments is None:
        print(__doc__, file=sys.stderr)
        return 2
    jobs, cache_dir, trees = arguments
    for tree in trees:
        # A tree whose CMake files changed since its last build re-runs CMake
        # first: its compile database would name the commands it had before.
        run = subprocess.run(["ninja", "-C", tree, "build.ninja"], capture_output=True, text=True, errors="replace")
        if run.returncode != 0:
            print(f"== {tree}: CMake did not run again:\n{run.stdout}{run.stderr}", end="")
            return 1
    chosen = choose_commands(trees)
    for tree in trees:
        left_out = [(target, output) for t, _, target, output in chosen.values() if t == tree and target is not None]
        if not prepare_targets(tree, {output for _, output in left_out if output}, {target for target, _ in left_out},
                               jobs):
            return 1
    commands = {source: command for source, (_, command, _, _) in chosen.items()}
    cache_dir = cache_dir or os.environ.get("PHC_ALONE_CACHE") or os.path.join(trees[0], "sources-alone")
    shares = ", ".join(f"{sum(t == tree for t, _, _, _ in chosen.values())} with {tree}'s commands" for tree in trees)
    print(f"== parsing {len(commands)} sources on their own (each shares a unity unit or was not built): {shares}")
    failed = []
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        precompiled = precompiled_sources(trees, commands.values())
        for source, passed, output, hit in pool.map(lambda c: check(c, cache_dir, precompiled), commands.values()):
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
