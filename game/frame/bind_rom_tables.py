#!/usr/bin/env python3
"""Binds the game data tables that hold N64 function addresses to our functions.

Reads the PHC_ROM_FUNCTION_TABLE and PHC_ROM_TABLE_ENTRY lines of the given
Functions.def files, looks each declared entry up in the ROM image (put in
big-endian order first) and writes one PHC_ROM_ALIAS(function, address) line per
entry to the output, which the frame's lookup tables include. A table whose
other entries are game data too names them with PHC_ROM_TABLE_REST(table,
function): each entry no PHC_ROM_TABLE_ENTRY line names holds an address some
entry already binds, or one further address, which is bound to that function;
any other address stops the build naming the entry. Where the game data gives
no order at all, PHC_ROM_TABLE_FIND(table, first, last) has the entries of
that range found by their code: an address some entry already binds is left
as it is; a bare return (jr ra with an empty delay slot) is bound to the next
function of PHC_ROM_CODE_BARE_RETURN(table, function...), in order of first
appearance; a function whose code, or the code of the update it stores at
+0x2C of a record, holds every constant of one PHC_ROM_CODE_CONSTANTS(table,
function, constant...) line (or its negation) is bound to that function; the
one address left over is bound to PHC_ROM_CODE_LEFT_OVER(table, function). An
entry that matches several lines, a second address for one function, or two
left-over addresses stop the build naming the entries. Without --rom the
output holds no alias. The output is rewritten only when its content changes.

Usage: bind_rom_tables.py --output FILE [--rom ROM] DEF...
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rom_digest import big_endian  # noqa: E402

TABLE = re.compile(r"^\s*PHC_ROM_FUNCTION_TABLE\(\s*(\w+)\s*,\s*(0x[0-9A-Fa-f]+)u?\s*,\s*(\d+)\s*\)")
ENTRY = re.compile(r"^\s*PHC_ROM_TABLE_ENTRY\(\s*(\w+)\s*,\s*(\d+)\s*,\s*(\w+)\s*\)")
REST = re.compile(r"^\s*PHC_ROM_TABLE_REST\(\s*(\w+)\s*,\s*(\w+)\s*\)")
FIND = re.compile(r"^\s*PHC_ROM_TABLE_FIND\(\s*(\w+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)")
BARE = re.compile(r"^\s*PHC_ROM_CODE_BARE_RETURN\(\s*(\w+)\s*,([^)]*)\)")
CONSTANTS = re.compile(r"^\s*PHC_ROM_CODE_CONSTANTS\(\s*(\w+)\s*,\s*(\w+)\s*,([^)]*)\)")
LEFT_OVER = re.compile(r"^\s*PHC_ROM_CODE_LEFT_OVER\(\s*(\w+)\s*,\s*(\w+)\s*\)")
IMAGE_VRAM = 0x80000400  # the code-and-data image's N64 address
IMAGE_ROM = 0x1000       # and its place in the ROM
MAIN_BEGIN, MAIN_END = 0x80000450, 0x80000450 + 0xE2570


def fail(text):
    print(f"bind_rom_tables: {text}", file=sys.stderr)
    sys.exit(1)


JR_RA, NOP = 0x03E00008, 0
CODE_LIMIT = 4096  # instructions scanned per function at most


def words_at(image, address, count):
    offset = address - IMAGE_VRAM + IMAGE_ROM
    if address < IMAGE_VRAM or offset < 0:
        return []
    data = image[offset:offset + 4 * count]
    return [int.from_bytes(data[i:i + 4], "big") for i in range(0, len(data) - 3, 4)]


def is_bare_return(image, address):
    return words_at(image, address, 2) == [JR_RA, NOP]


def scan_function(image, address):
    """The constants the function's code forms (lui values, lui/addiu/ori pairs,
    and the addresses its loads and stores reach from a lui base, through an
    addu with an index too) and the values it stores at +0x2C of a record: the
    function's code runs to the first jr ra past every forward branch."""
    code = words_at(image, address, CODE_LIMIT)
    known = {}  # register -> value formed by the code
    constants, installed = set(), set()
    reach = 0
    caller_saved = [1, 2, 3, 4, 5, 6, 7, *range(8, 16), 24, 25, 31]
    for i, w in enumerate(code):
        op, rs, rt, rd = w >> 26, (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31
        imm = w & 0xFFFF
        simm = imm - 0x10000 if imm & 0x8000 else imm
        base = known.get(rs) if rs else 0
        if op == 0x0F:  # lui
            known[rt] = imm << 16
            constants.add(imm << 16)
        elif op in (0x08, 0x09):  # addi, addiu
            if base is None:
                known.pop(rt, None)
            else:
                known[rt] = (base + simm) & 0xFFFFFFFF
                constants.add(known[rt])
        elif op == 0x0D:  # ori
            if base is None:
                known.pop(rt, None)
            else:
                known[rt] = base | imm
                constants.add(known[rt])
        elif op in (0x20, 0x21, 0x23, 0x24, 0x25, 0x31, 0x35):  # loads
            if base is not None:
                constants.add((base + simm) & 0xFFFFFFFF)
            if op not in (0x31, 0x35):
                known.pop(rt, None)
        elif op in (0x28, 0x29, 0x2B, 0x39, 0x3D):  # stores
            if base is not None:
                constants.add((base + simm) & 0xFFFFFFFF)
            if op == 0x2B and simm == 0x2C and rt and rt in known:
                installed.add(known[rt])
        elif op == 0 and (w & 0x3F) in (0x21, 0x20, 0x23, 0x25):  # addu, add, subu, or
            a, b = known.get(rs) if rs else 0, known.get(rt) if rt else 0
            if a is not None and b is not None:
                known[rd] = ((a - b) if (w & 0x3F) == 0x23 else (a + b)) & 0xFFFFFFFF
            elif a is not None and rs:
                known[rd] = a  # a lui base plus an index: loads from it reach base + offset
            elif b is not None and rt and (w & 0x3F) != 0x23:
                known[rd] = b
            else:
                known.pop(rd, None)
        elif op == 0 and (w & 0x3F) == 0x09 or op == 3:  # jalr, jal: the callee keeps no temporaries
            for register in caller_saved:
                known.pop(register, None)
        elif op == 0 and rd:
            known.pop(rd, None)
        elif 0x08 <= op <= 0x0E or op in (0x22, 0x26, 0x27):
            known.pop(rt, None)
        if op in (1, 4, 5, 6, 7, 0x14, 0x15, 0x16, 0x17) or (op == 0x11 and rs == 8):
            reach = max(reach, i + 1 + simm)
        if w == JR_RA and i >= reach:
            break
    return constants, installed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--rom")
    parser.add_argument("defs", nargs="*")
    args = parser.parse_args()

    tables, entries, rests = {}, [], []
    finds, bares, signatures, left_overs = [], {}, {}, {}
    for path in args.defs:
        for number, line in enumerate(open(path), 1):
            if match := TABLE.match(line):
                tables[match.group(1)] = (int(match.group(2), 16), int(match.group(3)))
            elif match := ENTRY.match(line):
                entries.append((match.group(1), int(match.group(2)), match.group(3), f"{path}:{number}"))
            elif match := REST.match(line):
                rests.append((match.group(1), match.group(2), f"{path}:{number}"))
            elif match := FIND.match(line):
                finds.append((match.group(1), int(match.group(2)), int(match.group(3)), f"{path}:{number}"))
            elif match := BARE.match(line):
                bares[match.group(1)] = [name.strip() for name in match.group(2).split(",") if name.strip()]
            elif match := CONSTANTS.match(line):
                values = [int(v.strip().rstrip("uU"), 16) for v in match.group(3).split(",") if v.strip()]
                signatures.setdefault(match.group(1), []).append((match.group(2), values))
            elif match := LEFT_OVER.match(line):
                left_overs[match.group(1)] = match.group(2)

    lines = ["// Generated by game/frame/bind_rom_tables.py; do not edit."]
    if args.rom:
        image = big_endian(open(args.rom, "rb").read())
        claimed = {}

        def read_entry(table, index, where):
            if table not in tables:
                fail(f"{where}: no PHC_ROM_FUNCTION_TABLE named {table}")
            base, count = tables[table]
            if index >= count:
                fail(f"{where}: entry {index} is outside {table}, which has {count}")
            offset = base + 4 * index - IMAGE_VRAM + IMAGE_ROM
            if base < IMAGE_VRAM or offset + 4 > len(image):
                fail(f"{where}: {table}[{index}] lies outside the ROM image")
            address = int.from_bytes(image[offset:offset + 4], "big")
            if not (MAIN_BEGIN <= address < MAIN_END) or address % 4:
                fail(f"{where}: {table}[{index}] holds 0x{address:08X}, not a function of the main code")
            return address

        for table, index, function, where in entries:
            address = read_entry(table, index, where)
            if claimed.setdefault(address, function) != function:
                fail(f"{where}: 0x{address:08X} is claimed by {claimed[address]} and {function}")
        for table, first, last, where in finds:
            if table not in tables:
                fail(f"{where}: no PHC_ROM_FUNCTION_TABLE named {table}")
            free_bare = list(bares.get(table, []))
            found, left = {}, {}  # function -> address; address -> entries
            for index in range(first, last + 1):
                address = read_entry(table, index, where)
                if address in claimed:
                    continue
                if is_bare_return(image, address):
                    if not free_bare:
                        fail(f"{where}: {table}[{index}] holds one bare return more than "
                             f"PHC_ROM_CODE_BARE_RETURN names")
                    claimed[address] = free_bare.pop(0)
                    continue
                constants, installed = scan_function(image, address)
                for update in sorted(installed):
                    if MAIN_BEGIN <= update < MAIN_END and update != address:
                        constants |= scan_function(image, update)[0]
                matches = [name for name, values in signatures.get(table, [])
                           if all(v in constants or (-v & 0xFFFFFFFF) in constants for v in values)]
                if len(matches) > 1:
                    fail(f"{where}: {table}[{index}] at 0x{address:08X} matches {' and '.join(matches)}")
                if matches:
                    if found.setdefault(matches[0], address) != address:
                        fail(f"{where}: {table}[{index}] at 0x{address:08X} matches {matches[0]}, found already at "
                             f"0x{found[matches[0]]:08X}")
                    claimed[address] = matches[0]
                else:
                    left.setdefault(address, []).append(index)
            if len(left) > 1 or (left and table not in left_overs):
                names = ", ".join(f"{table}[{i}] at 0x{a:08X}" for a, indexes in sorted(left.items()) for i in indexes)
                fail(f"{where}: {names} match no candidate" + (" (one at most is left over)" if len(left) > 1 else ""))
            for address in left:
                claimed[address] = left_overs[table]
        for table, function, where in rests:
            if table not in tables:
                fail(f"{where}: no PHC_ROM_FUNCTION_TABLE named {table}")
            pinned = {index for name, index, _, _ in entries if name == table}
            further = None
            for index in range(tables[table][1]):
                if index in pinned:
                    continue
                address = read_entry(table, index, where)
                if address in claimed:
                    continue  # bound already, the further address included
                if further is None:
                    further = address
                    claimed[address] = function
                    continue
                fail(f"{where}: {table}[{index}] holds 0x{address:08X}, neither an address the table's entries "
                     f"bind nor the one further address 0x{further:08X} bound to {function}")
        for address, function in sorted(claimed.items()):
            lines.append(f"PHC_ROM_ALIAS({function}, 0x{address:08X}u)")
    text = "\n".join(lines) + "\n"
    if os.path.exists(args.output) and open(args.output).read() == text:
        return 0
    with open(args.output, "w") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
