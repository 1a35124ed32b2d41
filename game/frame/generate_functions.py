#!/usr/bin/env python3
"""Turns the game folders' function lists into literal ids, addresses and tables.

Reads every folder's Functions.def, the list of where this ROM has the SDK
routines the engine replaces (RoutineAddresses.def) and the list of functions
the runtime watches, checks them, assigns an N64 address to
every function that has none of its own, and writes:

  game/<folder>/FunctionIds.h  per folder: game::fn::N (id), game::addr::N
                               (N64 address), game::kind::N, the entry stub
                               declarations game::entry::N and the folder's
                               rows (game::detail::FolderTable<index>);
  GameFunctionTables.h         the rows of both code sections for the module's
                               lookup tables, with their entry declarations.

An output is rewritten only when its text changes, so an edit of one folder's
list rebuilds only the sources that include that folder's header.

Usage: generate_functions.py --output-dir DIR --routines RoutineAddresses.def
           --watched WatchedFunctions.def [--rom-bindings RomBindings.inc]
           FOLDER:INDEX:Functions.def ...
"""
import argparse
import os
import re
import sys

STARTUP_ROM, STARTUP_VRAM, STARTUP_SIZE = 0x1000, 0x80000400, 0x50
MAIN_ROM, MAIN_VRAM, MAIN_SIZE = 0x1050, 0x80000450, 0xE2570
FOLDER_COUNT = 16
FOLDER_STRIDE = (MAIN_SIZE // FOLDER_COUNT) & ~3
FOLDER_SLOTS = FOLDER_STRIDE // 4
AUTO = "PHC_AUTO"
KINDS = ("Step", "Plain")

FUNCTION = re.compile(r"^\s*PHC_GAME_FUNCTION\s*\((.*)\)\s*$")
ROUTINE = re.compile(r"^\s*PHC_ROUTINE_ADDRESS\s*\(\s*(\w+)\s*,\s*(\S+?)\s*\)\s*$")
WATCHED = re.compile(r'^\s*PHC_WATCHED_FUNCTION\s*\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([a-z_]*)"\s*\)\s*$')
WATCHED_CELL = re.compile(r"^\s*PHC_WATCHED_(CELL|PLAYER_COUNT|PAD_CELL)\s*\(.*\)\s*$")
ALIAS = re.compile(r"^\s*PHC_ROM_ALIAS\s*\(\s*(\w+)\s*,\s*(0x[0-9A-Fa-f]+)u?\s*\)\s*$")
NAME = re.compile(r"^[A-Za-z_]\w*$")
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


def read_folder(path):
    functions = []
    for where, text in code_lines(path):
        if text.startswith("PHC_ROM_"):
            continue  # the ROM binder's lines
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
    return functions


def assign_addresses(functions, index):
    """Given addresses stay; the others get the slot the name's hash picks in
    the folder's stretch, stepping on past a slot an earlier line holds, two
    bytes past a 4-byte boundary, where no real function can start."""
    taken = set()
    base = MAIN_VRAM + index * FOLDER_STRIDE
    for function in functions:
        if function.given is not None:
            continue
        if len(taken) == FOLDER_SLOTS:
            raise Refusal(f"{function.where}: the folder's stretch of the main section is full")
        slot = fnv1a32(function.name) % FOLDER_SLOTS
        while slot in taken:
            slot = (slot + 1) % FOLDER_SLOTS
        taken.add(slot)
        function.address = base + slot * 4 + 2


def read_routines(path):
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
    names, addresses = {}, {}

    def claim(address, owner):
        if address in addresses:
            raise Refusal(f"{owner}: N64 address 0x{address:08X} is already {addresses[address]}")
        addresses[address] = owner

    for _, _, functions in folders:
        for function in functions:
            if function.name in names:
                raise Refusal(f"{function.where}: {function.name} is already declared at {names[function.name]}")
            names[function.name] = function.where
            if function.kind == "Plain" and function.name in watched:
                raise Refusal(f"{function.where}: {function.name} is watched by the runtime's hooks, "
                              "so it must be a Step function")
            claim(function.address, f"{function.name} ({function.where})")
    for name, address, where in routines:
        claim(address, f"native routine {name} ({where})")
    for name, address, where in aliases:
        if name not in names:
            raise Refusal(f"{where}: ROM table entry names {name}, which no list declares")
        claim(address, f"ROM table entry for {name} ({where})")


HEADER = "// Generated by game/frame/generate_functions.py from {source}; do not edit.\n"


def folder_header(name, index, path, functions):
    out = [HEADER.format(source=path), "#pragma once\n\n",
           '#include "game/frame/FunctionSpec.h"\n\n',
           "namespace game::entry {\nextern \"C\" {\n"]
    out += [f"void {f.name}(uint8_t* rdram, relux_context* ctx);\n" for f in functions]
    out.append("}\n}  // namespace game::entry\n\nnamespace game::fn {\n")
    out += [f"inline constexpr uint64_t {f.name} = 0x{function_id(f.address):016X}ull;\n" for f in functions]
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


def tables_header(folders):
    listed = [f for _, _, functions in folders for f in functions if f.listed]
    startup = [f for f in listed if in_startup(f.address)]
    main = [f for f in listed if not in_startup(f.address)]
    out = [HEADER.format(source="the game folders' lists"), "#pragma once\n\n",
           '#include "execution/abi/ModuleAbi.h"\n\n',
           "extern \"C\" {\n"]
    out += [f"void {f.name}(uint8_t* rdram, relux_context* ctx);\n"
            for _, _, functions in folders for f in functions]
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
    # The list's path from the repository root, as the header's first line names it.
    parts = os.path.normpath(path).split(os.sep)
    return "/".join(parts[-3:])


def write_if_changed(path, text):
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def generate(output_dir, routines_path, watched_path, aliases_path, folder_specs):
    folders, indices = [], {}
    for spec in folder_specs:
        parts = spec.split(":", 2)
        if len(parts) != 3 or not NAME.match(parts[0]) or not parts[1].isdigit():
            raise Refusal(f"'{spec}' is not FOLDER:INDEX:PATH")
        name, index, path = parts[0], int(parts[1]), parts[2]
        if index >= FOLDER_COUNT or index in indices:
            raise Refusal(f"folder {name}: index {index} is out of range or already {indices.get(index)}'s")
        indices[index] = name
        functions = read_folder(path)
        assign_addresses(functions, index)
        folders.append((name, index, functions))
    routines = read_routines(routines_path)
    watched = read_watched(watched_path)
    aliases = read_aliases(aliases_path) if aliases_path else []
    check_module(folders, routines, watched, aliases)
    for (name, index, functions), spec in zip(folders, folder_specs):
        write_if_changed(os.path.join(output_dir, "game", name, "FunctionIds.h"),
                         folder_header(name, index, shown_path(spec.split(":", 2)[2]), functions))
    write_if_changed(os.path.join(output_dir, "GameFunctionTables.h"), tables_header(folders))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--routines", required=True)
    parser.add_argument("--watched", required=True)
    parser.add_argument("--rom-bindings")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    try:
        generate(args.output_dir, args.routines, args.watched, args.rom_bindings, args.folders)
    except Refusal as refusal:
        print(f"generate_functions: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
