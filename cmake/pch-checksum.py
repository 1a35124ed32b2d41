#!/usr/bin/env python3
"""Compiler launcher for the targets that build a precompiled header.

Usage: pch-checksum.py SOURCE_DIR BUILD_DIR [LAUNCHER...] COMPILER ARGS...

Runs the command after the two folders. When it made a precompiled header
(its -o names a .pch or .gch file), it writes beside it NAME.sum: a digest of
what the header was made of, the build command and every file its dependency
list (-MF) names with that file's contents, with the checkout's and the build
folder's paths left out of all of them. ccache, told to (CCACHE_PCH_EXTSUM, set by
scripts/build-env), hashes that file for every unit that reads the header
instead of the header's binary, which holds the folder it was made in and,
from GCC, differs from build to build: without it no unit that reads a
precompiled header is ever found in the cache from another clone. The header
itself is made by the compiler alone, never taken from the cache: clang refuses
to read a header once the folder it was made in is gone, and a cached one would
come with a dependency list naming another clone's files.
"""
import hashlib
import os
import subprocess
import sys


def depfile_names(path):
    """The files a make-style dependency list names, its target left out."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    names, name, escaped = [], "", False
    for char in text.partition(": ")[2]:
        if escaped:
            name += char
            escaped = False
        elif char == "\\":
            escaped = True
        elif char.isspace():
            if name:
                names.append(name)
            name = ""
        else:
            name += char
    if name:
        names.append(name)
    return names


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: pch-checksum.py SOURCE_DIR BUILD_DIR [LAUNCHER...] COMPILER ARGS...")
    source_dir, build_dir = (os.path.realpath(p) for p in sys.argv[1:3])
    command = sys.argv[3:]
    output = depfile = None
    for previous, argument in zip(command, command[1:]):
        if previous == "-o":
            output = argument
        elif previous == "-MF":
            depfile = argument
    made_header = output is not None and output.endswith((".pch", ".gch"))
    # The launchers before the compiler (ccache) do not change what is made.
    compiler_at = next((i for i, a in enumerate(command) if os.path.basename(a) != "ccache"), 0)
    if made_header:
        command = command[compiler_at:]
        # A header rebuilt without its digest must not be taken for the old one.
        try:
            os.remove(output + ".sum")
        except FileNotFoundError:
            pass
    status = subprocess.call(command)
    if status != 0 or not made_header:
        return status
    if depfile is None:
        sys.exit(f"pch-checksum.py: {output} was made without a dependency list (-MF)")

    # The build folder is usually inside the checkout: the longer path goes first.
    folders = sorted(((source_dir, "<source>"), (build_dir, "<build>")), key=lambda f: -len(f[0]))

    def portable(text):
        for folder, name in folders:
            text = text.replace(folder, name)
        return text

    digest = hashlib.sha256()
    for argument in command:
        if argument in (output, depfile):
            continue
        digest.update(portable(argument).encode() + b"\0")
    for name in sorted(set(depfile_names(depfile))):
        path = os.path.realpath(os.path.join(os.getcwd(), name))
        # A generated header names the checkout's files by their full paths.
        with open(path, "rb") as f:
            contents = hashlib.sha256(portable(f.read().decode("latin-1")).encode("latin-1")).hexdigest()
        digest.update(f"{portable(path)}\0{contents}\0".encode())
    temporary = output + ".sum.tmp"
    with open(temporary, "w") as f:
        f.write(digest.hexdigest() + "\n")
    os.replace(temporary, output + ".sum")
    return 0


if __name__ == "__main__":
    sys.exit(main())
