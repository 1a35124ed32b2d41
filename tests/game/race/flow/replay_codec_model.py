#!/usr/bin/env python3
"""An independent model of the course replays' codec.

Reads payloads from the file named first (one a line, hex bytes), writes the
token stream of each to the file named second (one a line, hex halfwords; a
stream that would pass 4,096 halfwords is written as "-1" and the 4,096
halfwords written). The search is the plain exhaustive one: every distance
1..1,023 within the input so far, the longest match up to 63 bytes wins, a tie
keeps the smaller distance, a one-byte match is a copy. Every finished stream
is decoded again and must give its payload back.
"""
import sys

MAX_STREAM = 4096


def compress(payload):
    out = [len(payload)]
    at = 0
    while at < len(payload):
        longest = min(63, len(payload) - at)
        best, best_distance = 0, 0
        for d in range(1, min(1023, at) + 1):
            n = 0
            while n < longest and payload[at + n] == payload[at + n - d]:
                n += 1
            if n > best:
                best, best_distance = n, d
        if best >= 1:
            out.append(best << 10 | best_distance)
            at += best
        else:
            out.append(payload[at])
            at += 1
        if at < len(payload) and len(out) >= MAX_STREAM:
            return None, out
    return out, out


def decode(stream):
    length = stream[0]
    out = []
    for token in stream[1:]:
        if token >= 1024:
            count, distance = token >> 10, token & 0x3FF
            for _ in range(count):
                out.append(out[len(out) - distance])
        else:
            out.append(token & 0xFF)
    if len(out) != length:
        raise ValueError("decoded %d bytes of %d" % (len(out), length))
    return out


def main():
    with open(sys.argv[1]) as source, open(sys.argv[2], "w") as sink:
        for line in source:
            payload = [int(b, 16) for b in line.split()]
            finished, written = compress(payload)
            if finished is None:
                sink.write("-1 " + " ".join("%x" % h for h in written) + "\n")
                continue
            if decode(finished) != payload:
                print("the model's decoder does not give the payload back", file=sys.stderr)
                return 1
            sink.write(" ".join("%x" % h for h in finished) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
