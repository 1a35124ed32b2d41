#!/usr/bin/env python3
"""Turns the game folders' function lists into literal ids, addresses and tables.

Reads every folder's Functions.def (each names its own folder index), the
engine's list of native routines (NativeRoutines.def), the list of where this
ROM has the SDK routines the engine replaces (RoutineAddresses.def) and the list
of functions the runtime watches, checks them, assigns an N64 address to every
function that has none of its own, and writes:

  game/<folder>/FunctionIds.h    per folder: game::fn::N (id), game::addr::N
                                 (N64 address), game::kind::N, the entry stub
                                 declarations game::entry::N and the folder's
                                 rows (game::detail::FolderTable<index>);
  game/frame/GameFunctionIds.h   every folder's header and the module's counts
                                 of game functions and native routines;
  game/frame/NativeRoutineIds.h  game::native::N, the id of each native routine;
  GameFunctionTables.h           the rows of both code sections for the module's
                                 lookup tables, with their entry declarations.

An output is rewritten only when its text changes, so an edit of one folder's
list rebuilds only the sources that include that folder's header.

Usage: generate_functions.py --output-dir DIR --native NativeRoutines.def
           --routines RoutineAddresses.def --watched WatchedFunctions.def [--rom-bindings RomBindings.inc]
           FOLDER:Functions.def ...
FOLDER is the folder's path under game/ ("kernel", "race/racer"); its header
lands at game/FOLDER/FunctionIds.h.
"""
import argparse
import os
import re
import sys

STARTUP_ROM, STARTUP_VRAM, STARTUP_SIZE = 0x1000, 0x80000400, 0x50
MAIN_ROM, MAIN_VRAM, MAIN_SIZE = 0x1050, 0x80000450, 0xE2570
# Folder stretches of the main section: indices 0..7 take one sixteenth each
# (the wide stretches); indices 8..71 split the upper half, stretches 8..15 of
# the sixteenths, into 64 narrow ones.
FOLDER_COUNT = 16
FOLDER_STRIDE = (MAIN_SIZE // FOLDER_COUNT) & ~3
FOLDER_SLOTS = FOLDER_STRIDE // 4
WIDE_FOLDERS = 8
NARROW_FOLDERS = 64
NARROW_STRIDE = ((MAIN_SIZE - WIDE_FOLDERS * FOLDER_STRIDE) // NARROW_FOLDERS) & ~3
NARROW_SLOTS = NARROW_STRIDE // 4
INDEX_COUNT = WIDE_FOLDERS + NARROW_FOLDERS
AUTO = "PHC_AUTO"
KINDS = ("Step", "Plain")

FUNCTION = re.compile(r"^\s*PHC_GAME_FUNCTION\s*\((.*)\)\s*$")
FOLDER_INDEX = re.compile(r"^\s*PHC_FOLDER_INDEX\s*\((.*)\)\s*$")
ROUTINE = re.compile(r"^\s*PHC_ROUTINE_ADDRESS\s*\(\s*(\w+)\s*,\s*(\S+?)\s*\)\s*$")
NATIVE = re.compile(r"^\s*PHC_NATIVE_ROUTINE\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*$")
WATCHED = re.compile(r'^\s*PHC_WATCHED_FUNCTION\s*\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([a-z_]*)"\s*\)\s*$')
WATCHED_CELL = re.compile(r"^\s*PHC_WATCHED_(CELL|PLAYER_COUNT|PAD_CELL)\s*\(.*\)\s*$")
ALIAS = re.compile(r"^\s*PHC_ROM_ALIAS\s*\(\s*(\w+)\s*,\s*(0x[0-9A-Fa-f]+)u?\s*\)\s*$")
NAME = re.compile(r"^[A-Za-z_]\w*$")
FOLDER = re.compile(r"^[a-z][a-z0-9_]*(/[a-z][a-z0-9_]*)*$")
NUMBER = re.compile(r"^(0x[0-9A-Fa-f]+|\d+)u?$")


class Refusal(Exception):
    pass


def fnv1a32(text):
    value = 0x811C9DC5
    for byte in text.encode("ascii"):
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return value


def in_startup(address):
    return STARTUP_VRAM <= address < STARTUP_VRAM + STARTUP_SIZE


def in_main(address):
    return MAIN_VRAM <= address < MAIN_VRAM + MAIN_SIZE


def function_id(address):
    if in_startup(address):
        return ((STARTUP_ROM | 1) << 32) | (address - STARTUP_VRAM)
    return ((MAIN_ROM | 1) << 32) | (address - MAIN_VRAM)


def number(text, where):
    if not NUMBER.match(text):
        raise Refusal(f"{where}: '{text}' is not a number")
    return int(text.rstrip("u"), 0)


def code_lines(path):
    with open(path, encoding="utf-8") as lines:
        for line_number, line in enumerate(lines, 1):
            text = line.split("//", 1)[0].strip()
            if text:
                yield f"{path}:{line_number}", text


class Function:
    def __init__(self, name, given, code_size, kind, where):
        self.name, self.given, self.code_size, self.kind, self.where = name, given, code_size, kind, where
        self.address = given

    @property
    def listed(self):
        # Functions without a name of their own are registered but not listed.
        return not self.name.startswith("static_")


class Folder:
    def __init__(self, name, path, index, functions):
        self.name, self.path, self.index, self.functions = name, path, index, functions


def stretch(index):
    """The first address and the slot count of a folder index's stretch."""
    if index < WIDE_FOLDERS:
        return MAIN_VRAM + index * FOLDER_STRIDE, FOLDER_SLOTS
    return MAIN_VRAM + WIDE_FOLDERS * FOLDER_STRIDE + (index - WIDE_FOLDERS) * NARROW_STRIDE, NARROW_SLOTS


def read_folder(path):
    """The list's folder index (None when it names none) and its functions."""
    functions, index, index_where = [], None, None
    for where, text in code_lines(path):
        if text.startswith("PHC_ROM_"):
            continue  # the ROM binder's lines
        if match := FOLDER_INDEX.match(text):
            if index is not None:
                raise Refusal(f"{where}: a second PHC_FOLDER_INDEX line (the first is {index_where})")
            index, index_where = number(match.group(1).strip(), where), where
            if index >= INDEX_COUNT:
                raise Refusal(f"{where}: folder index {index} is past the last, {INDEX_COUNT - 1}")
            continue
        match = FUNCTION.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_GAME_FUNCTION line: {text}")
        fields = [field.strip() for field in match.group(1).split(",")]
        if len(fields) != 4:
            raise Refusal(f"{where}: PHC_GAME_FUNCTION takes name, address, code size, kind")
        name, address, code_size, kind = fields
        if not NAME.match(name):
            raise Refusal(f"{where}: '{name}' is not a function name")
        if kind not in KINDS:
            raise Refusal(f"{where}: {name}: kind '{kind}' is neither Step nor Plain")
        given = None if address == AUTO else number(address, where)
        if given is not None and (given % 4 or not (in_startup(given) or in_main(given))):
            raise Refusal(f"{where}: {name}: 0x{given:08X} is not a 4-aligned address of a code section")
        functions.append(Function(name, given, number(code_size, where), kind, where))
    return index, functions


def assign_addresses(functions, index):
    """Given addresses stay; the others get the slot the name's hash picks in
    the folder's stretch, stepping on past a slot an earlier line holds, two
    bytes past a 4-byte boundary, where no real function can start."""
    taken = set()
    base, slots = stretch(index)
    for function in functions:
        if function.given is not None:
            continue
        if len(taken) == slots:
            raise Refusal(f"{function.where}: the folder's stretch of the main section is full")
        slot = fnv1a32(function.name) % slots
        while slot in taken:
            slot = (slot + 1) % slots
        taken.add(slot)
        function.address = base + slot * 4 + 2


def read_routines(path):
    """(name, address, where, called by id) of every line of the routine list."""
    routines = []
    for where, text in code_lines(path):
        match = ROUTINE.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_ROUTINE_ADDRESS(name, address) line: {text}")
        name, address = match.group(1), number(match.group(2), where)
        if address % 4 or not in_main(address):
            raise Refusal(f"{where}: {name}: 0x{address:08X} is not a 4-aligned address of the main section")
        if any(name == listed for listed, _, _ in routines):
            raise Refusal(f"{where}: {name} has an address already")
        routines.append((name, address, where))
    return routines


def read_native_routines(path):
    """The names of the engine's routine list, in its order."""
    names = []
    for where, text in code_lines(path):
        match = NATIVE.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_NATIVE_ROUTINE(name, kind) line: {text}")
        if match.group(1) in names:
            raise Refusal(f"{where}: {match.group(1)} is listed twice")
        names.append(match.group(1))
    return names


def routine_id(name):
    """The id of routine `name`: the FNV-1a 64-bit hash of "name_relux", as the
    engine's routine table computes it."""
    value = 0xCBF29CE484222325
    for byte in (name + "_relux").encode("ascii"):
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def read_watched(path):
    watched = set()
    for where, text in code_lines(path):
        if WATCHED_CELL.match(text):
            continue
        match = WATCHED.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_WATCHED_FUNCTION(name, role, \"event\") line: {text}")
        watched.add(match.group(1))
    return watched


def read_aliases(path):
    aliases = []
    for where, text in code_lines(path):
        if match := ALIAS.match(text):
            aliases.append((match.group(1), int(match.group(2), 16), where))
    return aliases


def check_module(folders, routines, watched, aliases):
    names, addresses, functions_by_name = {}, {}, {}

    def claim(address, owner):
        if address in addresses:
            raise Refusal(f"{owner}: N64 address 0x{address:08X} is already {addresses[address]}")
        addresses[address] = owner

    for folder in folders:
        for function in folder.functions:
            if function.name in names:
                raise Refusal(f"{function.where}: {function.name} is already declared at {names[function.name]}")
            names[function.name] = function.where
            functions_by_name[function.name] = function
            if function.kind == "Plain" and function.name in watched:
                raise Refusal(f"{function.where}: {function.name} is watched by the runtime's hooks, "
                              "so it must be a Step function")
            claim(function.address, f"{function.name} ({function.where})")
    for name, address, where in routines:
        claim(address, f"native routine {name} ({where})")
    bound = {}
    for name, address, where in aliases:
        if name not in names:
            raise Refusal(f"{where}: ROM table entry names {name}, which no list declares")
        if address == functions_by_name[name].address or bound.get(address) == name:
            continue  # the function's own address, or an entry another table holds too
        claim(address, f"ROM table entry for {name} ({where})")
        bound[address] = name


HEADER = "// Generated by game/frame/generate_functions.py from {source}; do not edit.\n"


def folder_header(name, index, path, functions):
    out = [HEADER.format(source=path), "#pragma once\n\n",
           '#include "game/frame/FunctionSpec.h"\n\n',
           "namespace game::entry {\nextern \"C\" {\n"]
    out += [f"void {f.name}(uint8_t* rdram, relux_context* ctx);\n" for f in functions]
    out.append("}\n}  // namespace game::entry\n\nnamespace game::fn {\n")
    out += [f"inline constexpr ::game::FunctionId {f.name}{{0x{function_id(f.address):016X}ull}};\n"
            for f in functions]
    out.append("}  // namespace game::fn\n\nnamespace game::addr {\n")
    out += [f"inline constexpr uint32_t {f.name} = 0x{f.address:08X}u;\n" for f in functions]
    out.append("}  // namespace game::addr\n\nnamespace game::kind {\n")
    out += [f"inline constexpr ::game::detail::FunctionKind {f.name} = ::game::detail::FunctionKind::{f.kind};\n"
            for f in functions]
    out.append("}  // namespace game::kind\n\nnamespace game::detail {\n")
    out.append(f"// The rows of the {name} folder, in the order of its list.\n")
    out.append(f"template <>\nstruct FolderTable<{index}> {{\n")
    out.append(f"    static constexpr size_t count = {len(functions)};\n")
    out.append(f"    static constexpr std::array<FunctionRow, {len(functions)}> rows() {{\n        return {{{{\n")
    out += [f"            {{&::game::entry::{f.name}, 0x{f.address:08X}u, {f.code_size}u, "
            f"{'true' if f.listed else 'false'}}},\n" for f in functions]
    out.append("        }};\n    }\n};\n}  // namespace game::detail\n")
    return "".join(out)


def ids_header(folders, called):
    out = [HEADER.format(source="the game folders' lists"), "#pragma once\n",
           "// Every folder's ids, addresses and kinds, for code that names functions of\n"
           "// several folders (the frame's tables, tests), and the module's counts.\n\n",
           '#include "game/frame/FunctionSpec.h"\n']
    out += [f'#include "game/{folder.name}/FunctionIds.h"\n' for folder in sorted(folders, key=lambda f: f.name)]
    out.append("\n// Game data tables holding N64 function addresses, read by the ROM binder\n"
               "// (game/frame/bind_rom_tables.py); nothing on the C++ side.\n"
               "#define PHC_ROM_FUNCTION_TABLE(table, n64_address, count)\n"
               "#define PHC_ROM_TABLE_ENTRY(table, index, function)\n"
               "#define PHC_ROM_TABLE_REST(table, function)\n"
               "#define PHC_ROM_TABLE_FIND(table, first, last)\n"
               "#define PHC_ROM_CODE_BARE_RETURN(table, ...)\n"
               "#define PHC_ROM_CODE_CONSTANTS(table, function, ...)\n"
               "#define PHC_ROM_CODE_LEFT_OVER(table, function)\n\n")
    out.append("namespace game {\n")
    out.append("// The game functions of the module's lists, every one registered.\n")
    out.append(f"inline constexpr uint32_t kGameFunctionCount = "
               f"{sum(len(folder.functions) for folder in folders)};\n")
    out.append("// The native routines game code calls by id, as the routine list has them.\n")
    out.append(f"inline constexpr uint32_t kNativeRoutineCount = {len(called)};\n")
    out.append("}  // namespace game\n")
    return "".join(out)


def routines_header(called):
    out = [HEADER.format(source="execution/continuation/NativeRoutines.def"), "#pragma once\n",
           "// The native routines game code calls by name: game::native::osRecvMesg is the\n"
           "// id of osRecvMesg_relux. A name missing from the routine list does not compile.\n\n",
           '#include "game/frame/FunctionSpec.h"\n\n', "namespace game::native {\n"]
    out += [f"inline constexpr ::game::RoutineId {name}{{0x{routine_id(name):016X}ull}};\n"
            for name in called]
    out.append("\n// Every routine of the list with its name, in the list's order.\n")
    out.append("struct Named {\n    const char* name;\n    ::game::RoutineId id;\n};\n")
    out.append(f"inline constexpr Named kAll[] = {{\n")
    out += [f'    {{"{name}", {name}}},\n' for name in called]
    out.append("};\n}  // namespace game::native\n")
    return "".join(out)


def tables_header(folders):
    listed = [f for folder in folders for f in folder.functions if f.listed]
    startup = [f for f in listed if in_startup(f.address)]
    main = [f for f in listed if not in_startup(f.address)]
    out = [HEADER.format(source="the game folders' lists"), "#pragma once\n\n",
           '#include "execution/abi/ModuleAbi.h"\n\n',
           "extern \"C\" {\n"]
    out += [f"void {f.name}(uint8_t* rdram, relux_context* ctx);\n" for folder in folders for f in folder.functions]
    out.append("}\n\nnamespace game::detail {\n\n")
    out.append("// Listed game functions of the start-up section: entry, offset, code size.\n")
    out.append(f"inline constexpr size_t kStartupRowCount = {len(startup)};\n")
    out.append(f"inline constexpr size_t kMainRowCount = {len(main)};\n")
    for label, rows, base in (("Startup", startup, STARTUP_VRAM), ("Main", main, MAIN_VRAM)):
        out.append(f"inline const FuncEntry k{label}Rows[] = {{\n")
        out += [f"    {{&{f.name}, 0x{f.address - base:08X}u, {f.code_size}u}},\n" for f in rows]
        out.append("    {nullptr, 0, 0},  // keeps the array non-empty\n};\n")
    out.append("\n}  // namespace game::detail\n")
    return "".join(out)


def shown_path(path):
    # The list's path from the repository root, as the header's first line names
    # it: from its "game" or "tests" folder on, else its last three parts.
    parts = os.path.normpath(os.path.abspath(path)).split(os.sep)
    for root in ("game", "tests"):
        if root in parts:
            return "/".join(parts[len(parts) - 1 - parts[::-1].index(root):])
    return "/".join(parts[-3:])


def write_if_changed(path, text):
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def read_folders(folder_specs):
    """The folders of FOLDER:PATH specs, each with the index its own list names."""
    folders, paths, indices = [], {}, {}
    for spec in folder_specs:
        name, _, path = spec.partition(":")
        if not path or not FOLDER.match(name):
            raise Refusal(f"'{spec}' is not FOLDER:PATH (a folder under game/, such as race/racer)")
        if name in paths:
            raise Refusal(f"folder {name} is given twice ({paths[name]} and {path})")
        paths[name] = path
        index, functions = read_folder(path)
        folders.append(Folder(name, path, index, functions))
    for folder in folders:
        if folder.index is not None:
            if folder.index in indices:
                raise Refusal(f"{folder.path}: folder index {folder.index} is already {indices[folder.index].path}'s")
            indices[folder.index] = folder
    for folder in folders:
        if folder.index is None:
            free = next((i for i in range(WIDE_FOLDERS, INDEX_COUNT) if i not in indices), None)
            raise Refusal(f"{folder.path}: no PHC_FOLDER_INDEX(n) line: every list names its folder's index, "
                          f"which fixes the folder's stretch of addresses (a free one: {free})")
    return folders


def generate(output_dir, native_path, routines_path, watched_path, aliases_path, folder_specs):
    folders = read_folders(folder_specs)
    for folder in folders:
        assign_addresses(folder.functions, folder.index)
    native = read_native_routines(native_path)
    routines = read_routines(routines_path)
    watched = read_watched(watched_path)
    aliases = read_aliases(aliases_path) if aliases_path else []
    check_module(folders, routines, watched, aliases)
    for folder in folders:
        write_if_changed(os.path.join(output_dir, "game", *folder.name.split("/"), "FunctionIds.h"),
                         folder_header(folder.name, folder.index, shown_path(folder.path), folder.functions))
    write_if_changed(os.path.join(output_dir, "game", "frame", "GameFunctionIds.h"), ids_header(folders, native))
    write_if_changed(os.path.join(output_dir, "game", "frame", "NativeRoutineIds.h"), routines_header(native))
    write_if_changed(os.path.join(output_dir, "GameFunctionTables.h"), tables_header(folders))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--routines", required=True)
    parser.add_argument("--watched", required=True)
    parser.add_argument("--rom-bindings")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    try:
        generate(args.output_dir, args.native, args.routines, args.watched, args.rom_bindings, args.folders)
    except Refusal as refusal:
        print(f"generate_functions: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
