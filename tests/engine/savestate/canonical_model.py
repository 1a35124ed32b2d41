#!/usr/bin/env python3
"""An independent model of the savestate canonical form and its digests.

Reads a snapshot described as JSON on standard input (field by field, byte
strings in hex) and prints, as JSON, every domain's canonical bytes (hex), their
length and digest, and the aggregate digest. Written from the format's
description alone, sharing no code with the engine.
"""
import json
import struct
import sys

M64 = (1 << 64) - 1
G = 0x9E3779B97F4A7C15
C = 0xC2B2AE3D27D4EB4F
S = 0x243F6A8885A308D3


def fin(x):
    x ^= x >> 31
    x = (x * C) & M64
    x ^= x >> 29
    x = (x * G) & M64
    x ^= x >> 32
    return x


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M64


class Form:
    """Collects the typed values of one domain: ('b'|'w'|'d', int) or ('s', bytes)."""

    def __init__(self):
        self.values = []

    def byte(self, v):
        assert 0 <= v <= 0xFF
        self.values.append(("b", v))

    def u32(self, v):
        assert 0 <= v <= 0xFFFFFFFF
        self.values.append(("w", v))

    def u64(self, v):
        assert 0 <= v <= M64
        self.values.append(("d", v))

    def span(self, data):
        self.values.append(("s", bytes(data)))

    def to_bytes(self):
        out = bytearray()
        for kind, v in self.values:
            if kind == "b":
                out += bytes([v])
            elif kind == "w":
                out += struct.pack("<I", v)
            elif kind == "d":
                out += struct.pack("<Q", v)
            else:
                out += struct.pack("<Q", len(v)) + v
        return bytes(out)

    def digest(self):
        h = S

        def absorb(v):
            nonlocal h
            h = (rotl(((h ^ fin((v + G) & M64)) * C) & M64, 27) + G) & M64

        length = 0
        for kind, v in self.values:
            if kind == "s":
                absorb(len(v))
                whole = len(v) // 8 * 8
                for i in range(0, whole, 8):
                    absorb(int.from_bytes(v[i:i + 8], "little"))
                rest = v[whole:]
                absorb(int.from_bytes(rest, "little") | (len(rest) << 56) if rest else 0)
                length += 8 + len(v)
            else:
                absorb(v)
                length += {"b": 1, "w": 4, "d": 8}[kind]
        return fin(h ^ C ^ length)


def parse_blob(blob):
    """The renderer blob's framing: (head, [(header fields, pixels)]) or None."""
    if len(blob) < 4601:
        return None
    if blob[0:4] != b"3CHP" or struct.unpack_from("<I", blob, 4)[0] != 1:
        return None
    count = struct.unpack_from("<I", blob, 4597)[0]
    at = 4601
    planes = []
    for _ in range(count):
        if len(blob) - at < 19:
            return None
        offset, width, height = struct.unpack_from("<III", blob, at)
        size_code, fmt, kind = blob[at + 12], blob[at + 13], blob[at + 14]
        length = struct.unpack_from("<I", blob, at + 15)[0]
        if kind not in (1, 2):
            return None
        at += 19
        if len(blob) - at < length:
            return None
        planes.append(((offset, width, height, size_code, fmt, kind, length), blob[at:at + length]))
        at += length
    if at != len(blob):
        return None
    return blob[:4601], planes


def plane_header(form, h):
    offset, width, height, size_code, fmt, kind, length = h
    form.u32(offset)
    form.u32(width)
    form.u32(height)
    form.byte(size_code)
    form.byte(fmt)
    form.byte(kind)
    form.u32(length)


def domain_form(snap, d):
    form = Form()
    present = (snap["domain_bits"] >> d) & 1
    form.byte(d)
    form.byte(present)
    if not present:
        return form
    if d == 0:
        m = snap["memory"]
        data = bytes.fromhex(m["data"])
        form.u64(m["extent"])
        form.u32(m["page_size"])
        form.u64(len(m["pages"]))
        for i, page in enumerate(m["pages"]):
            form.u32(page)
            form.span(data[i * m["page_size"]:(i + 1) * m["page_size"]])
        form.u64(len(m["slots"]))
        for offset, size in m["slots"]:
            form.u32(offset)
            form.u32(size)
    elif d == 1:
        form.u64(snap["lifetime_counter"])
        form.u64(len(snap["threads"]))
        for t in snap["threads"]:
            form.u32(t["thread"])
            form.u64(t["lifetime"])
            form.u32(t["entry"])
            form.u32(t["argument"])
            form.byte(t["run_state"])
            form.byte(t["pending_op"])
            form.byte(t["started"])
            for r in t["gpr"]:
                form.u64(r)
            for r in t["fpr"]:
                form.u64(r)
            form.u64(t["hi"])
            form.u64(t["lo"])
            form.u32(t["status"])
            form.byte(t["fp_mode"])
            form.byte(t["rounding_mode"])
            form.u64(len(t["frames"]))
            for f in t["frames"]:
                for key in ("function", "resume", "save0", "save1", "save2"):
                    form.u64(f[key])
                form.u32(f["save3"])
                form.u32(f["save4"])
                form.u64(len(f["scratch"]))
                for v in f["scratch"]:
                    form.u64(v)
            form.u64(t["hle_id"])
            form.byte(t["hle_phase"])
            for a in t["hle_args"]:
                form.u64(a)
            form.u32(t["hle_result"])
            form.byte(t["tail"])
    elif d == 2:
        form.u32(snap["running_queue_head"])
        form.u64(len(snap["inbox"]))
        for queue, message, jam, requeue in snap["inbox"]:
            form.u32(queue)
            form.u32(message)
            form.byte(jam)
            form.byte(requeue)
    elif d == 3:
        t = snap["time"]
        form.u64(t["elapsed"])
        form.u64(t["set_time_offset"])
        form.u64(len(t["timers"]))
        for timer in t["timers"]:
            form.u32(timer)
    elif d == 4:
        v = snap["vi"]
        words = [v["current_index"], v["field_index"]]
        for r in (0, 1):
            words += [v["mode_ref_%d" % r]] + [v["%s_%d" % (k, r)] for k in (
                "framebuffer", "retrace_queue", "retrace_message", "flags", "control", "retrace_count")]
        words += v["vi_regs"] + v["renderer_regs"]
        assert len(words) == 44
        for w in words:
            form.u32(w)
        form.u64(v["total_vis"])
        form.u32(v["retrace_countdown"] & 0xFFFFFFFF)
        form.byte(v["dummy_toggle"])
        for k in ("sp_queue", "sp_message", "dp_queue", "dp_message", "ai_queue", "ai_message",
                  "si_queue", "si_message"):
            form.u32(v[k])
    elif d == 5:
        a = snap["audio"]
        form.u32(a["frequency"])
        form.byte(a["host"])
        form.u32(a["input_rate"])
        form.u32(a["output_rate"])
        form.u32(a["channels"])
        form.u64(len(a["history_bits"]))
        for bits in a["history_bits"]:
            form.u32(bits)
        form.span(bytes.fromhex(a["backlog"]))
    elif d == 6:
        form.u32(snap["input"])
    elif d == 7:
        form.u64(len(snap["overlays"]))
        for section, address in snap["overlays"]:
            form.u32(section)
            form.u32(address)
        form.u64(len(snap["overlay_sections"]))
        for address in snap["overlay_sections"]:
            form.u32(address)
    elif d == 8:
        form.span(bytes.fromhex(snap["rsp_dmem"]))
    else:
        parsed = parse_blob(bytes.fromhex(snap["renderer_blob"]))
        if parsed is None:
            form.byte(255)
        elif d == 9:
            head, planes = parsed
            form.span(head[16:4537])
            form.span(head[4537:4597])
            form.u32(struct.unpack_from("<I", head, 4597)[0])
            for h, _ in planes:
                plane_header(form, h)
        else:
            kind = 1 if d == 10 else 2
            count = 0
            for h, pixels in parsed[1]:
                if h[5] == kind:
                    plane_header(form, h)
                    form.span(pixels)
                    count += 1
            form.u64(count)
    return form


def main():
    snap = json.load(sys.stdin)
    domains = []
    for d in range(12):
        form = domain_form(snap, d)
        data = form.to_bytes()
        domains.append({"length": len(data), "digest": form.digest(), "bytes": data.hex()})
    aggregate = Form()
    for key in ("magic", "schema"):
        aggregate.u32(snap[key])
    aggregate.u64(snap["corpus_digest"])
    for key in ("function_count", "hle_count", "domain_bits"):
        aggregate.u32(snap[key])
    for entry in domains:
        aggregate.u64(entry["digest"])
    # Every value is absorbed whole; the aggregate's length is fixed at 124.
    h_form = aggregate
    assert len(h_form.to_bytes()) == 124
    json.dump({"domains": domains, "aggregate": h_form.digest()}, sys.stdout)


if __name__ == "__main__":
    main()
