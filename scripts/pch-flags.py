#!/usr/bin/env python3
"""Checks that every unit reading a precompiled header compiles with the options the header was made with.

Usage: pch-flags.py TREE...

A precompiled header holds the code of its headers as the options of its own
build compiled them: clang refuses one made at another optimisation level, with
another position-independence or another sanitizer, and GCC (warnings as
errors) does too; a unit compiled at -O3 with a header made at the build type's
level builds in the trees whose level is -O3 and fails in all the others. So a
folder that builds with options of its own must read a header made with them.
This check reads each tree's compile database and finds that in any tree,
without building one of each type: for every unit that reads a precompiled
header (clang's -include-pch, or the header GCC reads instead of CMake's
cmake_pch.hxx), the header's build command and the unit's must give the same
options, apart from
- warnings, include folders, dependency lists and what to read and write;
- the options that make a precompiled header (-emit-pch, -x c++-header,
  -fpch-instantiate-templates);
- options that change only the code of the unit's own functions
  (-fsemantic-interposition);
- definitions the unit adds: a unit must define every macro the header was made
  with, and may define more (the test programs' paths), which only the unit's
  own code sees.
Where the optimisation level is given more than once, the last one counts.
Exits 1 when a unit differs, naming the unit, the header and the options.
"""
import json
import os
import shlex
import sys

# Options followed by a value that is a path or a name, not a code option.
PATH_OPTIONS = {"-o", "-MF", "-MT", "-MQ", "-I", "-isystem", "-iquote", "-idirafter", "-include", "-include-pch",
                "-imacros", "--sysroot", "-isysroot"}
# Options of a header's own build, or of nothing the code is compiled to.
PCH_OPTIONS = {"-fpch-instantiate-templates", "-Winvalid-pch", "-c", "-MD", "-MMD", "-fno-pch-timestamp",
               "-emit-pch", "-fpch-preprocess"}
# Options that change only the code made of the unit's own functions, nothing a
# header declares: whether a function of a shared object may be replaced when it
# is loaded (the game module's fallbacks, which the engine's exports replace).
CODE_GENERATION_ONLY = {"-fsemantic-interposition", "-fno-semantic-interposition"}


def arguments_of(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def absolute(directory, path):
    return os.path.normpath(os.path.join(directory, path))


def code_options(arguments):
    """(options, definitions): what the command gives that changes the code a header compiles to.

    OPTIONS is a sorted list (the last optimisation level only), DEFINITIONS a set of -D and -U."""
    options, definitions, level = [], set(), None
    words = iter(arguments[1:])
    for word in words:
        if word in PATH_OPTIONS:
            next(words, None)
        elif word == "-Xclang":
            inner = next(words, "")
            if inner in PATH_OPTIONS:
                # -Xclang -include -Xclang HEADER (what a precompiled header is made of),
                # -Xclang -include-pch -Xclang FILE (what a unit reads).
                next(words, None)
                next(words, None)
            elif inner not in PCH_OPTIONS:
                options.append("-Xclang " + inner)
        elif word == "-x":
            next(words, None)
        elif word in ("-D", "-U"):
            definitions.add(word + next(words, ""))
        elif word.startswith(("-D", "-U")):
            definitions.add(word)
        elif word.startswith("-O"):
            level = word
        elif word.startswith(("-W", "-I", "-isystem", "-M")) and not word.startswith("-Wa,"):
            continue
        elif word in PCH_OPTIONS or word in CODE_GENERATION_ONLY or not word.startswith("-"):
            continue
        else:
            options.append(word)
    return sorted(options + ([level] if level else [])), definitions


def precompiled_header_read(directory, arguments):
    """The precompiled header a unit's command reads, or None."""
    # CMake's own rule gives clang its options through the driver (-Xclang).
    words = [word for word in arguments if word != "-Xclang"]
    for previous, word in zip(words, words[1:]):
        if previous == "-include-pch":
            return absolute(directory, word)
        if previous == "-include" and os.path.basename(word).startswith("cmake_pch"):
            return absolute(directory, word) + ".gch"
    return None


def header_made(directory, arguments):
    """The precompiled header a command makes (its -o names a .pch or .gch file), or None."""
    if "-o" in arguments:
        output = arguments[arguments.index("-o") + 1]
        if output.endswith((".pch", ".gch")):
            return absolute(directory, output)
    return None


def check_tree(tree):
    """Lines of findings for one tree's compile database."""
    with open(os.path.join(tree, "compile_commands.json")) as database:
        entries = json.load(database)
    made, readers = {}, []
    for entry in entries:
        arguments = arguments_of(entry)
        header = header_made(entry["directory"], arguments)
        if header:
            made[header] = code_options(arguments)
            continue
        read = precompiled_header_read(entry["directory"], arguments)
        if read:
            readers.append((absolute(entry["directory"], entry["file"]), read, arguments))
    findings = []
    for unit, header, arguments in readers:
        if header not in made:
            findings.append(f"{unit}: reads {header}, which no command of {tree} makes")
            continue
        header_options, header_definitions = made[header]
        options, definitions = code_options(arguments)
        problems = []
        if options != header_options:
            only_unit = sorted(set(options) - set(header_options))
            only_header = sorted(set(header_options) - set(options))
            problems.append(f"options only the unit gives: {' '.join(only_unit) or '-'}; "
                            f"only the header's build: {' '.join(only_header) or '-'}")
        missing = sorted(header_definitions - definitions)
        if missing:
            problems.append(f"definitions of the header's build the unit lacks: {' '.join(missing)}")
        if problems:
            findings.append(f"{unit}: compiled otherwise than the precompiled header it reads, {header} "
                            f"({'; '.join(problems)})")
    return findings


def main(trees):
    if not trees:
        sys.exit("usage: pch-flags.py TREE...")
    findings = [line for tree in trees for line in check_tree(tree)]
    for line in findings:
        print(line)
    if findings:
        print(f"pch-flags: {len(findings)} unit(s) read a precompiled header made with other options: give the "
              "target a header of its own (target_precompile_headers without REUSE_FROM), or none")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
