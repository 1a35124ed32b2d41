#!/usr/bin/env python3
"""Checks the engine's two routine lists against the routines the OS blocks define.

Reads the routine table's list (NativeRoutines.def), the export-only routines'
list (ExportedRoutines.def), the ROM's list of routine addresses
(game/frame/RoutineAddresses.def) and the engine sources that define routines,
and refuses, naming file and line:

  - a malformed list line, an unknown kind, a routine listed twice or in both lists;
  - a routine defined in a source but listed in neither list;
  - a routine listed but defined in no source, or defined twice;
  - a routine written out by hand (extern "C" void name_relux(...) { ... })
    instead of with PHC_OS_ROUTINE;
  - a routine with a ROM address that neither list names.

The declarations and the binding table come from the lists themselves
(OsRoutines.h, the runtime's NativeBindings.cpp); a listed routine that no
source defines fails their link too. On success the stamp file is written.

Usage: check_routines.py --table NativeRoutines.def --exported ExportedRoutines.def
           --addresses RoutineAddresses.def --stamp FILE SOURCE...
"""
import argparse
import re
import sys

KINDS = ("Plain", "Reschedule", "Receive", "Send", "Jam", "Stop")
TABLE = re.compile(r"^PHC_NATIVE_ROUTINE\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)$")
EXPORTED = re.compile(r"^PHC_EXPORTED_ROUTINE\s*\(\s*(\w+)\s*\)$")
ADDRESS = re.compile(r"^PHC_ROUTINE_ADDRESS\s*\(\s*(\w+)\s*,\s*\S+?\s*\)$")
# PHC_OS_ROUTINE(name, function), and a block's list of its routines,
# `routine(name, function)` lines inside `#define PHC_..._ROUTINES(routine)`.
DEFINED = re.compile(r"\bPHC_OS_ROUTINE(?:_ZERO_EXTENDED)?\s*\(\s*(\w+)\s*,")
LISTED_IN_BLOCK = re.compile(r"\broutine\s*\(\s*(\w+)\s*,")
BLOCK_LIST = re.compile(r"^\s*#\s*define\s+PHC_\w+_ROUTINES\s*\(\s*routine\s*\)")
BY_HAND = re.compile(r'^\s*extern\s+"C"\s+void\s+(\w+)_relux\s*\([^;]*$')


class Refusal(Exception):
    pass


def code_lines(path):
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.split("//", 1)[0].strip()
            if text:
                yield f"{path}:{number}", text


def read_lists(table_path, exported_path):
    """{name: (list, where)} of both lists, the table's in its order."""
    listed = {}

    def add(name, which, where):
        if name in listed:
            raise Refusal(f"{where}: {name} is listed already ({listed[name][1]})")
        listed[name] = (which, where)

    for where, text in code_lines(table_path):
        match = TABLE.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_NATIVE_ROUTINE(name, kind) line: {text}")
        if match.group(2) not in KINDS:
            raise Refusal(f"{where}: {match.group(1)}: '{match.group(2)}' is not a kind ({', '.join(KINDS)})")
        add(match.group(1), "table", where)
    for where, text in code_lines(exported_path):
        match = EXPORTED.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_EXPORTED_ROUTINE(name) line: {text}")
        add(match.group(1), "exported", where)
    return listed


def read_addresses(path):
    names = []
    for where, text in code_lines(path):
        match = ADDRESS.match(text)
        if not match:
            raise Refusal(f"{where}: not a PHC_ROUTINE_ADDRESS(name, address) line: {text}")
        names.append((match.group(1), where))
    return names


def read_definitions(sources):
    """{name: [where, ...]} of every routine the sources define."""
    defined = {}
    for path in sources:
        with open(path, encoding="utf-8") as lines:
            in_block_list = False
            for number, line in enumerate(lines, 1):
                where = f"{path}:{number}"
                text = line.split("//", 1)[0]
                if BLOCK_LIST.match(text):
                    in_block_list = True
                elif in_block_list:
                    for match in LISTED_IN_BLOCK.finditer(text):
                        defined.setdefault(match.group(1), []).append(where)
                if in_block_list:
                    in_block_list = text.rstrip().endswith("\\")
                    continue
                if text.lstrip().startswith("#"):
                    continue  # the macros' own definitions
                if match := BY_HAND.match(text):
                    raise Refusal(f"{where}: {match.group(1)}_relux is written out by hand: define it with "
                                  "PHC_OS_ROUTINE(name, function) over a typed host function")
                for match in DEFINED.finditer(text):
                    defined.setdefault(match.group(1), []).append(where)
    return defined


def check(table_path, exported_path, addresses_path, sources):
    listed = read_lists(table_path, exported_path)
    defined = read_definitions(list(dict.fromkeys(sources)))
    for name, places in sorted(defined.items()):
        if name not in listed:
            raise Refusal(f"{places[0]}: {name}_relux is defined but in neither routine list "
                          f"({table_path}, {exported_path})")
        if len(places) > 1:
            raise Refusal(f"{places[1]}: {name}_relux is defined already at {places[0]}")
    for name, (_, where) in listed.items():
        if name not in defined:
            raise Refusal(f"{where}: {name} is listed but no source defines {name}_relux")
    for name, where in read_addresses(addresses_path):
        if name not in listed:
            raise Refusal(f"{where}: {name} has a ROM address but is in neither routine list")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--exported", required=True)
    parser.add_argument("--addresses", required=True)
    parser.add_argument("--stamp")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    try:
        check(args.table, args.exported, args.addresses, args.sources)
    except Refusal as refusal:
        print(f"check_routines: {refusal}", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as stamp:
            stamp.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
