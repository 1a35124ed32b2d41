#!/usr/bin/env python3
"""Compiles the examples of docs/game-functions.md as they are printed.

Every fenced block of the page is part of it: a block whose first line starts
with "// Functions.def" is a function list (the lists are joined into one), and
every ```cpp block is one source file, compiled on
its own with warnings as errors against the ids the generator writes from that
list. Fails on a missing list, a refusal of the generator or a compile error,
naming the block by its first line in the page.

Usage: doc_examples.py REPOSITORY_ROOT SCRATCH_DIR COMPILER
"""
import os
import re
import subprocess
import sys

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.M | re.S)


def main():
    root, scratch, compiler = sys.argv[1], sys.argv[2], sys.argv[3]
    out = os.path.join(scratch, "doc-examples-" + os.path.basename(compiler))
    os.makedirs(out, exist_ok=True)
    page = open(os.path.join(root, "docs", "game-functions.md")).read()
    lists, sources = [], []
    for match in FENCE.finditer(page):
        kind, text = match.group(1), match.group(2)
        line = page.count("\n", 0, match.start()) + 2
        if text.startswith("// Functions.def"):
            lists.append(text)
        elif kind == "cpp":
            sources.append((line, text))
    if not lists or not sources:
        print("the page holds no function list or no C++ example", file=sys.stderr)
        return 1
    # The examples are the kernel's: they include "game/kernel/FunctionIds.h".
    list_path = os.path.join(out, "Functions.def")
    with open(list_path, "w") as list_file:
        list_file.write("".join(lists))
    subprocess.run([sys.executable, os.path.join(root, "game/frame/generate_functions.py"), "--output-dir", out,
                    "--native", os.path.join(root, "execution/continuation/NativeRoutines.def"),
                    "--routines", os.path.join(root, "game/frame/RoutineAddresses.def"),
                    "--watched", os.path.join(root, "game/frame/WatchedFunctions.def"), f"kernel:{list_path}"],
                   check=True)
    failed = False
    for line, text in sources:
        path = os.path.join(out, f"Example{line}.cpp")
        with open(path, "w") as source:
            source.write(text)
        result = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Wno-unused-parameter",
                                 "-Werror", f"-I{out}", f"-I{root}", path], capture_output=True, text=True)
        print(f"docs/game-functions.md:{line}: {'compiles' if result.returncode == 0 else 'does not compile'}")
        if result.returncode != 0:
            failed = True
            print(result.stderr[:4000], file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
