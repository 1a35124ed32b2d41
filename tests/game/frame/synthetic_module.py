#!/usr/bin/env python3
"""Builds a synthetic game of 2,500 functions across the six game folders.

Writes each folder's list, runs the function generator over them, writes one
source that includes every folder's ids and defines a share of each folder's
functions on the real form (step functions calling into the next folder with
arguments, plain functions with derived adapters), and compiles it and the
frame's lookup tables of all 2,500 with the given compiler. Fails on a refusal
or a compile error.

Usage: synthetic_module.py REPOSITORY_ROOT SCRATCH_DIR COMPILER
"""
import concurrent.futures
import os
import subprocess
import sys
import time

FOLDERS = [("kernel", 1), ("audio", 2), ("rsp", 3), ("frontend", 4), ("race", 5), ("screens", 6)]
TOTAL = 2500
# Functions defined per folder: about what a source file of the game holds.
DEFINED = 20


def main():
    root, scratch, compiler = sys.argv[1], sys.argv[2], sys.argv[3]
    out = os.path.join(scratch, "synthetic-" + os.path.basename(compiler))
    os.makedirs(out, exist_ok=True)
    names = {}
    per_folder = [TOTAL // len(FOLDERS) + (1 if i < TOTAL % len(FOLDERS) else 0) for i in range(len(FOLDERS))]
    specs = []
    for (folder, index), count in zip(FOLDERS, per_folder):
        names[folder] = [f"{folder}Function{i}" for i in range(count)]
        lines = [f"PHC_GAME_FUNCTION({n}, PHC_AUTO, 0, {'Plain' if i % 3 == 2 else 'Step'})"
                 for i, n in enumerate(names[folder])]
        path = os.path.join(out, f"{folder}.def")
        with open(path, "w") as list_file:
            list_file.write("\n".join(lines) + "\n")
        specs.append(f"{folder}:{index}:{path}")
    generator = os.path.join(root, "game/frame/generate_functions.py")
    subprocess.run([sys.executable, generator, "--output-dir", out,
                    "--routines", os.path.join(root, "game/frame/RoutineAddresses.def"),
                    "--watched", os.path.join(root, "game/frame/WatchedFunctions.def")] + specs, check=True)

    text = ["#include \"game/frame/GameFunctions.h\"", "#include \"game/frame/GameFunctionIds.h\"", "",
            "namespace { struct Kept { uint32_t value; uint32_t round; }; }", ""]
    for position, ((folder, _), count) in enumerate(zip(FOLDERS, per_folder)):
        callee_folder = FOLDERS[(position + 1) % len(FOLDERS)][0]
        for i, name in enumerate(names[folder][:DEFINED]):
            if i % 3 == 2:
                text.append(f"namespace game {{ int32_t {name}(uint8_t* rdram, int32_t a, uint16_t b) "
                            f"{{ return a + b + {i}; }} }}")
                text.append(f"PHC_PLAIN_FUNCTION({name})")
                continue
            callee = names[callee_folder][i % len(names[callee_folder])]
            text.append(f"PHC_STEP_FUNCTION({name}, Kept) {{")
            text.append("    PHC_BEGIN;")
            text.append("    self.value = phc::guest::o32::arg(ctx, 0);")
            text.append("    for (self.round = 0; self.round < 2; ++self.round) {")
            text.append(f"        PHC_CALL({callee}, self.value, self.round, 0x80100000u, 4, int16_t{{-1}});")
            text.append("        PHC_SAFEPOINT;")
            text.append("    }")
            text.append("    PHC_CALL_NATIVE(osRecvMesg, self.value, 0u, 1);")
            text.append("    PHC_END;")
            text.append("}")
    path = os.path.join(out, "SyntheticFunctions.cpp")
    with open(path, "w") as source:
        source.write("\n".join(text) + "\n")
    jobs = [(compiler, path), (compiler, os.path.join(root, "game/frame/FunctionTables.cpp"))]

    def compile_one(job):
        compiler, source = job
        started = time.monotonic()
        result = subprocess.run([compiler, "-std=c++20", "-O0", "-Wall", "-Wextra", "-Wno-unused-parameter",
                                 "-Werror", "-fsyntax-only", f"-I{root}", f"-I{out}", source],
                                capture_output=True, text=True)
        return compiler, source, result, time.monotonic() - started

    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for compiler, source, result, seconds in pool.map(compile_one, jobs):
            print(f"{os.path.basename(compiler)} {os.path.basename(source)}: {seconds:.1f} s")
            if result.returncode != 0:
                failed = True
                print(result.stderr[:4000], file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
