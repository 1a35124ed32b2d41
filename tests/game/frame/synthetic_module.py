#!/usr/bin/env python3
"""Builds, links and loads a synthetic game of 2,500 functions.

Takes the game's folders and their indices from the tree's own lists (every
Functions.def under game/, sub-folders included) and adds two nested folders of
its own, writes each folder's list, runs the function generator over them, and
writes sources that define every function on the real form: step functions
that call into the next folder with five arguments (the fifth in the stack frame
they open) and a native routine, and plain functions with derived adapters. It
compiles them with the frame's sources into a module, and a host that exports
the engine's routines as the engine does but none of the continuation runtime,
so the module's own registration serves. The host opens the module, as the
engine does, which registers all 2,500 and steps each step function once to
count its resume points, and checks the record and every registration. Fails on
a refusal, a compile or link error or a wrong registration.

Usage: synthetic_module.py REPOSITORY_ROOT SCRATCH_DIR COMPILER
"""
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import time

TOTAL = 2500
# Folders of the synthetic game beyond the tree's own: nested ones, as the race
# and the screens have them (a name the tree already has is left to the tree).
EXTRA_FOLDERS = ["race/synthetic", "screens/synthetic/nested"]
SOURCES = 8
INDEX = re.compile(r"^\s*PHC_FOLDER_INDEX\s*\(\s*(\d+)\s*\)", re.M)

HOST = r'''
// The synthetic game's host: the engine's routines as no-ops, and a check of
// what the module registered when it opened.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "execution/abi/ModuleAbi.h"

extern "C" {
#define PHC_ROUTINE_ADDRESS(name, address) \
    __attribute__((visibility("default"))) void name##_relux(uint8_t*, relux_context*) {}
#include "game/frame/RoutineAddresses.def"
#undef PHC_ROUTINE_ADDRESS
}

namespace relux::overlays {
__attribute__((visibility("default"))) void register_overlays(const overlay_section_table_data_t&,
                                                              const overlays_by_index_t&) {}
}  // namespace relux::overlays

int main(int argc, char** argv) {
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto get_api = reinterpret_cast<const PhcGameModuleApiV1* (*)()>(dlsym(module, "phc_game_module_get_api"));
    if (get_api == nullptr) {
        std::fprintf(stderr, "no phc_game_module_get_api\n");
        return 1;
    }
    const PhcGameModuleApiV1* record = get_api();
    const unsigned expected = static_cast<unsigned>(std::atoi(argv[2]));
    std::printf("registered %zu functions, record function_count %u hle_count %u\n", record->continuation_count,
                record->function_count, record->hle_count);
    if (record->continuation_count != expected || record->function_count != expected) {
        return 1;
    }
    std::set<uint64_t> ids;
    std::set<std::string> names;
    for (size_t i = 0; i < record->continuation_count; ++i) {
        const PhcContinuationDescriptor& d = record->continuations[i];
        if (d.id == 0 || d.step == nullptr || d.entry == nullptr || d.name == nullptr || !ids.insert(d.id).second ||
            !names.insert(d.name).second) {
            std::fprintf(stderr, "registration %zu is wrong or repeated: %s\n", i, d.name ? d.name : "(null)");
            return 1;
        }
    }
    return 0;
}
'''


def tree_folders(root):
    """(folder, index) of every list under game/, from the list's own index line."""
    folders = []
    for path in sorted(glob.glob(os.path.join(root, "game", "**", "Functions.def"), recursive=True)):
        match = INDEX.search(open(path).read())
        if match is None:
            sys.exit(f"{path}: no PHC_FOLDER_INDEX line")
        folders.append((os.path.relpath(os.path.dirname(path), os.path.join(root, "game")), int(match.group(1))))
    return folders


def main():
    root, scratch, compiler = sys.argv[1], sys.argv[2], sys.argv[3]
    out = os.path.join(scratch, "synthetic-" + os.path.basename(compiler))
    os.makedirs(out, exist_ok=True)
    folders = tree_folders(root)
    taken = {index for _, index in folders}
    free = (index for index in range(8, 72) if index not in taken)
    folders += [(folder, next(free)) for folder in EXTRA_FOLDERS if folder not in {name for name, _ in folders}]

    names = {}
    per_folder = [TOTAL // len(folders) + (1 if i < TOTAL % len(folders) else 0) for i in range(len(folders))]
    specs = []
    for (folder, index), count in zip(folders, per_folder):
        stem = folder.replace("/", "_")
        names[folder] = [f"{stem}Function{i}" for i in range(count)]
        lines = [f"PHC_FOLDER_INDEX({index})"] + [
            f"PHC_GAME_FUNCTION({n}, PHC_AUTO, 0, {'Plain' if i % 3 == 2 else 'Step'})"
            for i, n in enumerate(names[folder])]
        path = os.path.join(out, f"{stem}.def")
        with open(path, "w") as list_file:
            list_file.write("\n".join(lines) + "\n")
        specs.append(f"{folder}:{path}")
    generator = os.path.join(root, "game/frame/generate_functions.py")
    subprocess.run([sys.executable, generator, "--output-dir", out,
                    "--native", os.path.join(root, "execution/continuation/NativeRoutines.def"),
                    "--routines", os.path.join(root, "game/frame/RoutineAddresses.def"),
                    "--watched", os.path.join(root, "game/frame/WatchedFunctions.def")] + specs, check=True)

    definitions = []
    for position, ((folder, _), count) in enumerate(zip(folders, per_folder)):
        callee_folder = folders[(position + 1) % len(folders)][0]
        for i, name in enumerate(names[folder]):
            if i % 3 == 2:
                definitions.append(f"int32_t {name}(uint8_t* rdram, int32_t a, uint16_t b) {{ return a + b + {i}; }}\n"
                                   f"PHC_PLAIN_FUNCTION({name})")
                continue
            callee = names[callee_folder][i % len(names[callee_folder])]
            definitions.append("\n".join([
                f"PHC_STEP_FUNCTION({name}, Kept) {{",
                "    self.value = arg(ctx, 0);",
                "    open_stack_frame(ctx, 0x18);",
                "    for (self.round = 0; self.round < 2; ++self.round) {",
                f"        PHC_CALL({callee}, self.value, self.round, 0x80100000u, 4, int16_t{{-1}});",
                "        PHC_SAFEPOINT;",
                "    }",
                "    close_stack_frame(ctx, 0x18);",
                "    PHC_CALL_NATIVE(osRecvMesg, self.value, 0u, kBlock);",
                "    PHC_END;",
                "}"]))
    prologue = ["#include \"game/frame/GameFunctions.h\"", "#include \"game/frame/GameFunctionIds.h\"", "",
                "namespace game {", "namespace {", "struct Kept {", "    uint32_t value;", "    uint32_t round;", "};",
                "}  // namespace", ""]
    sources = []
    chunk = (len(definitions) + SOURCES - 1) // SOURCES
    for part in range(SOURCES):
        path = os.path.join(out, f"SyntheticFunctions{part}.cpp")
        with open(path, "w") as source:
            source.write("\n".join(prologue + definitions[part * chunk:(part + 1) * chunk] + ["}  // namespace game"]) +
                         "\n")
        sources.append(path)
    host_source = os.path.join(out, "SyntheticHost.cpp")
    with open(host_source, "w") as host_file:
        host_file.write(HOST)
    frame = [os.path.join(root, "game/frame", name)
             for name in ("Fallbacks.cpp", "FunctionTables.cpp", "GeneratedCode.cpp", "ModuleRecord.cpp")]
    flags = ["-std=c++20", "-O0", "-Wall", "-Wextra", "-Wno-unused-parameter", "-Werror", f"-I{root}", f"-I{out}"]

    # The generated sources are the same from run to run: through the compiler
    # cache (when installed and not turned off), a later run takes the objects
    # the compiler made for the same sources, headers and flags.
    cache = shutil.which("ccache") if os.environ.get("PHC_CCACHE", "1") != "0" else None
    launcher = [cache] if cache else []

    def compile_one(source):
        started = time.monotonic()
        obj = os.path.join(out, os.path.basename(source) + ".o")
        result = subprocess.run([*launcher, compiler, *flags, "-fPIC", "-c", source, "-o", obj], capture_output=True,
                                text=True)
        return source, obj, result, time.monotonic() - started

    objects = []
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for source, obj, result, seconds in pool.map(compile_one, sources + frame):
            print(f"{os.path.basename(compiler)} {os.path.basename(source)}: {seconds:.1f} s")
            objects.append(obj)
            if result.returncode != 0:
                failed = True
                print(result.stderr[:4000], file=sys.stderr)
    if failed:
        return 1
    module = os.path.join(out, "SyntheticGame.so")
    host = os.path.join(out, "SyntheticHost")
    for command in ([compiler, "-shared", "-o", module, *objects],
                    [compiler, *flags, "-rdynamic", host_source, "-o", host, "-ldl"]):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stderr[:4000], file=sys.stderr)
            return 1
    result = subprocess.run([host, module, str(TOTAL)], capture_output=True, text=True)
    print(result.stdout, end="")
    print(result.stderr[:4000], end="", file=sys.stderr)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
