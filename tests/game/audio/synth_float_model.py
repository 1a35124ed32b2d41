#!/usr/bin/env python3
"""Step-by-step float32/float64 model of the synthesizer's arithmetic.

Reads the values the synthesizer computed (a JSON file written by
SynthesizerFloatPeerTest) and recomputes each from its inputs with numpy
scalars in the precision and order of operations the game uses. Exits 0 when
every value matches, 1 with the differences listed, 77 without numpy.
"""
import json
import math
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)

f32 = np.float32
f64 = np.float64
GAIN = [int(32767.0 * math.cos(i * math.pi / 254.0)) for i in range(128)]
RATE_TABLE = [math.log2((8.0 + j + 0.5) / 16.0) for j in range(8)]
RATE_SCALE = 0.6931471805599453
FRACTION_SCALE = 65536.0
TIME_UNITS = 1000000.0
RATIO_LIMIT = 1.99996
RATIO_REPLACEMENT = f32(1.99996)
DEPTH_DIVISOR = 1000.0
EFFECTS_RATE = 22050


def trunc32(x):
    """Truncation toward zero to a signed 32-bit integer; out of range gives -2^31."""
    x = float(x)
    if x != x or x <= -2147483649.0 or x >= 2147483648.0:
        return -2147483648
    return int(x)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def from_bits(b):
    return np.array([b], dtype=np.uint32).view(np.float32)[0]


def to_bits(f):
    return int(np.array([f], dtype=np.float32).view(np.uint32)[0])


def convert_time(t, rate):
    product = f32(t) * f32(rate)
    quotient = f64(product) / f64(TIME_UNITS)
    return trunc32(f32(quotient + f64(0.5)))


def get_rate(vol, tgt, count):
    vol = f64(vol)
    tgt = f64(tgt)
    if count == 0:
        return (0x7FFF, 0xFFFF) if tgt >= vol else (0, 0)
    if tgt < 1.0:
        tgt = f64(1.0)
    if vol <= 0.0:
        vol = f64(1.0)
    i = trunc32((f64(1.0) / f64(count)) * f64(1073741824.0)) & 0xFFFFFFFF
    m, x = math.frexp(float(tgt / vol))
    k = trunc32(f64(m) * f64(16.0))
    L = f64(x) + f64(RATE_TABLE[(k - 8) & 7])
    b = f64(1.0) + (L * f64(RATE_SCALE)) / f64(1073741824.0)
    p = f64(1.0)
    while i:
        if i & 1:
            p = p * b
        b = b * b
        i >>= 1
    p2 = p * p
    p4 = p2 * p2
    r = p4 * p4
    high = s16(trunc32(r))
    low = trunc32((r - f64(high)) * f64(FRACTION_SCALE)) & 0xFFFF
    return high, low


def get_volume(vol, position, high, low):
    n = (position & 0xFFFFFFFF) >> 3
    vol = f32(vol)
    if n == 0:
        return vol
    f = (f32(trunc32(high * 65536)) + f32(low)) / f32(65536.0)
    result = f32(1.0)
    while n:
        if n & 1:
            result = f32(result * f)
        f = f32(f * f)
        n >>= 1
    return f32(vol * result)


def main():
    with open(sys.argv[1]) as handle:
        data = json.load(handle)
    errors = []

    def check(what, got, want):
        if got != want:
            errors.append(f"{what}: synthesizer {got}, model {want}")

    for rate, t, callback, samples in data["times"]:
        c = convert_time(t, rate)
        check(f"callback time {t} at {rate}", callback, c)
        check(f"time {t} at {rate}", samples, c & ~15)

    for case in data["resample"]:
        ratio = from_bits(case["ratio"])
        fraction = f32(0.0)
        first = True
        for n, need, fraction_bits, pitch in case["steps"]:
            if f64(ratio) > f64(RATIO_LIMIT):
                ratio = RATIO_REPLACEMENT
            ratio = f32(f32(trunc32(f32(ratio * f32(32768.0)))) / f32(32768.0))
            total = f32(f32(f32(n) * ratio) + fraction)
            want_need = trunc32(total)
            fraction = f32(total - f32(want_need))
            check(f"resample {case['ratio']} need", need, want_need)
            check(f"resample {case['ratio']} fraction", fraction_bits, to_bits(fraction))
            check(f"resample {case['ratio']} pitch", pitch, trunc32(f32(ratio * f32(32768.0))) & 0xFFFF)
            first = False

    for vol, tgt, count, high, low in data["rates"]:
        check(f"rate {vol}->{tgt}/{count}", [high, low], list(get_rate(vol, tgt, count)))

    for vol, position, high, low, out in data["volumes"]:
        check(f"volume {vol}@{position}", out, to_bits(get_volume(vol, position, high, low)))

    fx = data["effects"]
    # Section 1 of the synthetic type-2 list: taps 1200 and 2400, rate 380, depth 60.
    step = f32(f64(2.0) * f64(f32(f32(380.0) / f32(1000.0))) / f64(EFFECTS_RATE))
    check("modulation step", fx["step"], to_bits(step))
    span = f64((2400 - 1200) & 0xFFFFFFFF)
    depth = f32((f64(60) / f64(DEPTH_DIVISOR)) * span)
    check("modulation depth", fx["depth"], to_bits(depth))
    phase = f32(1.0)
    offset = 0
    fraction = f32(0.0)
    length = 2400 - 1200
    for n, phase_bits, got_offset, fraction_bits in fx["chunks"]:
        phase = f32(f32(step * f32(n)) + phase)
        if f64(phase) > 2.0:
            phase = f32(f64(phase) - 4.0)
        p = -phase if phase < 0.0 else phase
        m = f32(depth * f32(f64(p) - 1.0))
        q = f32(f32(trunc32(f32(f32(m / f32(length)) * f32(32768.0)))) / f32(32768.0))
        ratio = f32(1.0 - f64(q))
        total = f32(f32(f32(n) * ratio) + fraction)
        count = trunc32(total)
        fraction = f32(total - f32(count))
        offset = offset + count - n
        check("modulation phase", phase_bits, to_bits(phase))
        check("modulation offset", got_offset, offset)
        check("modulation fraction", fraction_bits, to_bits(fraction))

    if errors:
        print("\n".join(errors[:40]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
