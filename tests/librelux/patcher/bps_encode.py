#!/usr/bin/env python3
"""Builds BPS patches for the patcher's tests, independently of the C++ code.

Usage: bps_encode.py OUTDIR
Writes, for every case, NAME.source, NAME.target and NAME.bps into OUTDIR and
the case names, one per line, into OUTDIR/cases.txt. The encoder is a small
greedy one that uses all four actions; every patch is checked by the decoder
below before it is written. CRC-32s come from zlib.
"""
import os
import random
import sys
import zlib


def number(n):
    out = bytearray()
    while True:
        low = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | low)
            return bytes(out)
        out.append(low)
        n -= 1


def signed(v):
    return number((abs(v) << 1) | (1 if v < 0 else 0))


def action(command, length):
    return number(((length - 1) << 2) | command)


def grams(data, size=4):
    table = {}
    for i in range(len(data) - size + 1):
        table.setdefault(data[i:i + size], []).append(i)
    return table


def match_length(a, i, b, j, limit):
    n = 0
    while n < limit and i + n < len(a) and j + n < len(b) and a[i + n] == b[j + n]:
        n += 1
    return n


def encode(source, target, metadata=b""):
    out = bytearray(b"BPS1")
    out += number(len(source)) + number(len(target)) + number(len(metadata)) + metadata
    source_grams = grams(source)
    literal = bytearray()
    source_offset = 0
    target_offset = 0
    pos = 0

    def flush():
        nonlocal literal
        if literal:
            out.extend(action(1, len(literal)) + literal)
            literal = bytearray()

    while pos < len(target):
        best = (0, None, 0)  # length, kind, start
        run = match_length(source, pos, target, pos, len(target) - pos)
        if run:
            best = (run, 0, pos)
        key = bytes(target[pos:pos + 4])
        for start in source_grams.get(key, [])[:16]:
            n = match_length(source, start, target, pos, len(target) - pos)
            if n > best[0]:
                best = (n, 2, start)
        # Target copies may overlap what they write: compare against the
        # target as it will be, which is the target itself.
        for start in range(max(0, pos - 64), pos):
            n = 0
            while pos + n < len(target) and target[start + n] == target[pos + n]:
                n += 1
            if n > best[0]:
                best = (n, 3, start)
        length, kind, start = best
        if length < 4 and kind != 0 or length == 0:
            literal.append(target[pos])
            pos += 1
            continue
        flush()
        if kind == 0:
            out += action(0, length)
        elif kind == 2:
            out += action(2, length) + signed(start - source_offset)
            source_offset = start + length
        else:
            out += action(3, length) + signed(start - target_offset)
            target_offset = start + length
        pos += length
    flush()
    out += zlib.crc32(source).to_bytes(4, "little") + zlib.crc32(target).to_bytes(4, "little")
    out += zlib.crc32(out).to_bytes(4, "little")
    return bytes(out)


def read_number(data, pos):
    value, shift = 0, 1
    while True:
        byte = data[pos]
        pos += 1
        value += (byte & 0x7F) * shift
        if byte & 0x80:
            return value, pos
        shift <<= 7
        value += shift


def decode(source, patch, used=None):
    assert patch[:4] == b"BPS1"
    pos = 4
    source_size, pos = read_number(patch, pos)
    target_size, pos = read_number(patch, pos)
    metadata_size, pos = read_number(patch, pos)
    pos += metadata_size
    assert source_size == len(source)
    target = bytearray()
    source_offset = target_offset = 0
    while pos < len(patch) - 12:
        n, pos = read_number(patch, pos)
        command, length = n & 3, (n >> 2) + 1
        if used is not None:
            used.add(command)
        if command == 0:
            target += source[len(target):len(target) + length]
        elif command == 1:
            target += patch[pos:pos + length]
            pos += length
        else:
            v, pos = read_number(patch, pos)
            delta = -(v >> 1) if v & 1 else v >> 1
            if command == 2:
                source_offset += delta
                target += source[source_offset:source_offset + length]
                source_offset += length
            else:
                target_offset += delta
                for _ in range(length):
                    target.append(target[target_offset])
                    target_offset += 1
    assert len(target) == target_size
    assert int.from_bytes(patch[-8:-4], "little") == zlib.crc32(target)
    return bytes(target)


def cases():
    rng = random.Random(20240611)
    base = bytes(rng.randrange(256) for _ in range(48 * 1024))
    yield "identical", base, base, b""

    edited = bytearray(base)
    for _ in range(200):
        edited[rng.randrange(len(edited))] = rng.randrange(256)
    yield "scattered_edits", base, bytes(edited), b""

    blocks = [base[i:i + 4096] for i in range(0, len(base), 4096)]
    rng.shuffle(blocks)
    yield "blocks_moved", base, b"".join(blocks), b""

    runs = bytearray()
    for _ in range(64):
        pattern = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 9)))
        runs += pattern * rng.randrange(2, 60)
    yield "repeated_runs", base[:4096], base[:1000] + bytes(runs) + base[2000:4096], b""

    yield "grown", base[:8192], base[:8192] + bytes(rng.randrange(256) for _ in range(3000)) + base[:5000], b""
    yield "shrunk", base, base[100:20000] + base[30000:31000], b""
    yield "with_metadata", base[:2048], base[:1024] + b"patched" + base[1031:2048], b"<?xml version=\"1.0\"?><m/>"
    yield "empty_target", base[:512], b"", b""
    yield "empty_source", b"", bytes(rng.randrange(256) for _ in range(777)) + b"\0" * 300, b""
    # A target long enough that action lengths and offsets need several bytes.
    big_source = bytes(rng.randrange(256) for _ in range(300 * 1024))
    big_target = big_source[200 * 1024:] + b"\x5a" * 70000 + big_source[:100 * 1024]
    yield "large_offsets", big_source, big_target, b""


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    names = []
    used = set()
    for name, source, target, metadata in cases():
        patch = encode(source, target, metadata)
        assert decode(source, patch, used) == target, name
        for suffix, data in (("source", source), ("target", target), ("bps", patch)):
            with open(os.path.join(outdir, f"{name}.{suffix}"), "wb") as f:
                f.write(data)
        names.append(name)
    assert used == {0, 1, 2, 3}, used
    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
