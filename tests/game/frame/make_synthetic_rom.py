#!/usr/bin/env python3
"""Writes the synthetic ROM image the frame tests bind their fixture's data table
against: a byte-swapped (.v64) image whose code-and-data part holds a four-entry
table of N64 function addresses at 0x80090000, and at 0x80090100 a table whose
entries repeat a few addresses, as the racers' post-update table does.

Usage: make_synthetic_rom.py OUTPUT
"""
import sys

TABLE_VRAM = 0x80090000
WORDS = [0x80011110, 0x80022220, 0x80033330, 0x80044440]
SHARED_VRAM = 0x80090100
SHARED_WORDS = [0x80055550, 0x80066660, 0x80055550, 0x80066660, 0x80011110, 0x80077770]


def main():
    image = bytearray(0x101000)
    image[0:4] = (0x80371240).to_bytes(4, "big")
    offset = TABLE_VRAM - 0x80000400 + 0x1000
    for i, word in enumerate(WORDS):
        image[offset + 4 * i:offset + 4 * i + 4] = word.to_bytes(4, "big")
    offset = SHARED_VRAM - 0x80000400 + 0x1000
    for i, word in enumerate(SHARED_WORDS):
        image[offset + 4 * i:offset + 4 * i + 4] = word.to_bytes(4, "big")
    swapped = bytearray(len(image))
    swapped[0::2], swapped[1::2] = image[1::2], image[0::2]
    with open(sys.argv[1], "wb") as out:
        out.write(swapped)
    return 0


if __name__ == "__main__":
    sys.exit(main())
