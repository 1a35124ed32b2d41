#!/usr/bin/env python3
"""Prints the XXH3-64 digest (16 hex digits) of a ROM image in big-endian byte
order, as the runtime's ROM check computes it: byte-swapped (.v64) and
word-swapped (.n64) images are put in big-endian order first."""
import subprocess
import sys


def big_endian(data: bytes) -> bytes:
    head = data[:4]
    if head == b"\x37\x80\x40\x12":  # halfwords swapped
        return b"".join(data[i + 1:i + 2] + data[i:i + 1] for i in range(0, len(data) - 1, 2))
    if head == b"\x40\x12\x37\x80":  # words reversed
        return b"".join(data[i:i + 4][::-1] for i in range(0, len(data) - 3, 4))
    return data


def main() -> int:
    with open(sys.argv[1], "rb") as rom:
        image = big_endian(rom.read())
    result = subprocess.run(["xxhsum", "-H3", "-"], input=image, capture_output=True, check=True)
    digest = result.stdout.decode().strip().split()[-1]
    print(digest.upper())
    return 0


if __name__ == "__main__":
    sys.exit(main())
