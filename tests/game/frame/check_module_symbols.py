#!/usr/bin/env python3
"""Build check of the game module's binding to the engine program.

Every undefined dynamic symbol of the module (strong or weak) must be defined by
the engine program's exports or by a shared library the module or the engine
loads; the only exceptions are the toolchain's optional hooks, the RSP
microcode (until the module carries it) and the engine routines listed in the
pending file, which the engine does not export yet (a listed name the engine
does export is noted, so the list can shrink). Symbols the module defines
must not be interposed by the engine or a C library unless they are the
names the module defines as fallbacks.

Usage: check_module_symbols.py MODULE ENGINE PENDING_FILE
"""
import re
import subprocess
import sys

TOOLCHAIN_WEAK = {"__gmon_start__", "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                  "__cxa_finalize"}
OPTIONAL_WEAK = {"aspMain"}
FALLBACKS = {
    "_ZN3phc12continuation5enterEmPhP13relux_context",
    "_ZN3phc12continuation17register_functionENS0_10DescriptorE",
    "_ZN3phc12continuation20register_watch_tableERKNS0_10WatchTableE",
    "switch_error",
    "get_entrypoint_address",
    "dmem",
}


def parse_symbols(lines):
    symbols = {}
    for line in lines:
        parts = line.split()
        if len(parts) < 2:
            continue
        kind, name = parts[-2], parts[-1].split("@")[0]
        symbols[name] = kind
    return symbols


def dynamic_symbols(path, defined):
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run(["nm", "-D", flag, path], capture_output=True, text=True, check=True).stdout
    return parse_symbols(out.splitlines())


def defined_symbols_of(paths):
    """The defined dynamic symbols of each file, from one nm run over all of them
    (one process per library took most of this check's time)."""
    if not paths:
        return {}
    out = subprocess.run(["nm", "-D", "--defined-only", "--print-file-name", *paths],
                         capture_output=True, text=True, check=True).stdout
    lines = {path: [] for path in paths}
    for line in out.splitlines():
        # "FILE:ADDRESS KIND NAME"; the file names are ldd's, none holds a colon.
        path, sep, rest = line.partition(":")
        if sep and path in lines:
            lines[path].append(rest)
    return {path: parse_symbols(found) for path, found in lines.items()}


def libraries(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        match = re.search(r"=>\s*(\S+)\s*\(", line) or re.match(r"\s*(/\S+)\s*\(", line)
        if match and match.group(1).startswith("/"):
            found.append(match.group(1))
    return found


def main():
    module, engine, pending_file = sys.argv[1:4]
    pending = {line.strip() for line in open(pending_file)
               if line.strip() and not line.startswith("#")}
    engine_exports = set(dynamic_symbols(engine, True))
    library_exports = {}
    found = defined_symbols_of(sorted(set(libraries(module) + libraries(engine))))
    for library, symbols in sorted(found.items()):
        for name in symbols:
            library_exports.setdefault(name, library)
    problems = []

    for name, kind in sorted(dynamic_symbols(module, False).items()):
        if name in engine_exports or name in library_exports:
            continue
        if kind in ("w", "v") and (name in TOOLCHAIN_WEAK or name in OPTIONAL_WEAK or name in pending):
            continue
        problems.append(f"undefined in the module and exported by neither the engine nor a library: {name}")
    # A routine that has landed in the engine is only noted, so that landing it
    # does not wait on this list; the missing-symbol check above stays strict.
    for name in sorted(pending & engine_exports):
        print(f"note: {name} is exported by the engine now; it can leave {pending_file}")

    for name, kind in sorted(dynamic_symbols(module, True).items()):
        # Weak and unique definitions (inline functions, vtables, type info of
        # shared headers) are the same on both sides; only strong ones count.
        if name in FALLBACKS or kind in ("W", "V", "u", "w", "v"):
            continue
        if name in engine_exports:
            problems.append(f"module symbol {name} would be interposed by the engine's export")
        library = library_exports.get(name)
        if library and ("libc.so" in library or "libm.so" in library):
            problems.append(f"module symbol {name} shadows the C library's ({library})")

    for problem in problems:
        print(problem)
    print(f"{len(problems)} problem(s) in the module's binding" if problems else
          "module binding: every undefined symbol resolves")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
