#!/usr/bin/env python3
"""Writes the synthetic ROM image the frame tests bind their fixture's data tables
against: a byte-swapped (.v64) image, zero but for the header word, whose
code-and-data part holds the function tables of tests/fixtures/SyntheticRomTables.def
(the ones the C++ fixture's synthetic ROM carries too), among them a four-entry
table at 0x80090000 and at 0x80090100 a table whose entries repeat a few addresses.

Usage: make_synthetic_rom.py OUTPUT
"""
import os
import re
import sys

TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "SyntheticRomTables.def")
TABLE = re.compile(r"PHC_SYNTHETIC_ROM_TABLE\(([^)]*)\)")
IMAGE_VRAM, IMAGE_ROM = 0x80000400, 0x1000


def tables():
    """(address, words) of every table of the shared list."""
    text = re.sub(r"//[^\n]*", "", open(TABLES).read())
    for match in TABLE.finditer(text):
        numbers = [int(field.strip().rstrip("uU"), 16) for field in match.group(1).split(",")]
        yield numbers[0], numbers[1:]


def main():
    image = bytearray(0x101000)
    image[0:4] = (0x80371240).to_bytes(4, "big")
    for address, words in tables():
        offset = address - IMAGE_VRAM + IMAGE_ROM
        for i, word in enumerate(words):
            image[offset + 4 * i:offset + 4 * i + 4] = word.to_bytes(4, "big")
    swapped = bytearray(len(image))
    swapped[0::2], swapped[1::2] = image[1::2], image[0::2]
    with open(sys.argv[1], "wb") as out:
        out.write(swapped)
    return 0


if __name__ == "__main__":
    sys.exit(main())
