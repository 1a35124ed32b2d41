#pragma once
// The one definition of every domain's canonical sequence, written once over a
// sink: the byte writer, the length counter and the digest all walk the same
// values, so bytes and digests cannot drift apart. Internal to the component.

#include <sys/mman.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(PHC_XXH3_DISPATCH)
// XXH3 at the running processor's widest vector unit.
#include <xxh_x86dispatch.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "engine/savestate/Canonical.h"

namespace phc::savestate::form {

inline constexpr uint64_t kG = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kC = 0xC2B2AE3D27D4EB4Full;
inline constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;
// The byte every renderer form carries when the blob does not parse.
inline constexpr uint8_t kUnparsedRenderer = 255;

inline uint64_t fin(uint64_t x) {
    x ^= x >> 31;
    x *= kC;
    x ^= x >> 29;
    x *= kG;
    x ^= x >> 32;
    return x;
}

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}
inline void store_le32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void store_le64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Asks the kernel to back a large fresh buffer with huge pages, so that filling
// it takes a handful of page faults instead of one per 4 KiB. Only a hint.
inline void advise_huge_pages(void* data, uint64_t size) {
    constexpr uint64_t kHuge = uint64_t{2} << 20;
    if (size < 2 * kHuge)
        return;
    const uint64_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uint64_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Counts the bytes the writer would write.
struct LengthSink {
    uint64_t length = 0;
    void u8(uint8_t) { length += 1; }
    void u32(uint32_t) { length += 4; }
    void u64(uint64_t) { length += 8; }
    void bytes(const uint8_t*, uint64_t n) { length += 8 + n; }
};

// Writes into a buffer already sized for the sequence.
struct WriteSink {
    uint8_t* at;
    void u8(uint8_t v) { *at++ = v; }
    void u32(uint32_t v) {
        store_le32(at, v);
        at += 4;
    }
    void u64(uint64_t v) {
        store_le64(at, v);
        at += 8;
    }
    void bytes(const uint8_t* data, uint64_t n) {
        u64(n);
        if (n != 0) {
            std::memcpy(at, data, n);
            at += n;
        }
    }
};

// The chained digest of files of the first format: each value absorbed whole,
// the byte length only in the final step. Kept to read those files.
struct ChainSink {
    uint64_t h = kSeed;
    uint64_t length = 0;
    void absorb(uint64_t v) { h = std::rotl((h ^ fin(v + kG)) * kC, 27) + kG; }
    void u8(uint8_t v) {
        absorb(v);
        length += 1;
    }
    void u32(uint32_t v) {
        absorb(v);
        length += 4;
    }
    void u64(uint64_t v) {
        absorb(v);
        length += 8;
    }
    void bytes(const uint8_t* data, uint64_t n) {
        absorb(n);
        length += 8;
        contents(data, n);
    }
    // A span's bytes after its count: the whole words, then the tail value.
    void contents(const uint8_t* data, uint64_t n) {
        uint64_t i = 0;
        for (; i + 8 <= n; i += 8) {
            absorb(load_le64(data + i));
        }
        const uint64_t rest = n - i;
        uint64_t tail = 0;
        for (uint64_t k = 0; k < rest; ++k) {
            tail |= static_cast<uint64_t>(data[i + k]) << (8 * k);
        }
        absorb(tail | (rest << 56));
        length += n;
    }
    uint64_t finish() const { return fin(h ^ kC ^ length); }
};

// The digest of every snapshot in memory and of the files written now: the
// XXH3-64 (seed 0) of the canonical bytes, streamed without writing them out.
// Small values gather in a buffer; a span's bytes go to the hash from where
// they lie, a few stripes at a time at memory speed.
struct Xxh3Sink {
    XXH3_state_t state;
    uint8_t pending[128];
    uint32_t used = 0;

    Xxh3Sink() { XXH3_64bits_reset(&state); }
    Xxh3Sink(const Xxh3Sink&) = delete;
    Xxh3Sink& operator=(const Xxh3Sink&) = delete;

    void flush() {
        if (used != 0)
            XXH3_64bits_update(&state, pending, used);
        used = 0;
    }
    uint8_t* room(uint32_t n) {
        if (used + n > sizeof pending)
            flush();
        uint8_t* at = pending + used;
        used += n;
        return at;
    }
    void u8(uint8_t v) { *room(1) = v; }
    void u32(uint32_t v) { store_le32(room(4), v); }
    void u64(uint64_t v) { store_le64(room(8), v); }
    void bytes(const uint8_t* data, uint64_t n) {
        u64(n);
        contents(data, n);
    }
    // A span's bytes after its count.
    void contents(const uint8_t* data, uint64_t n) {
        if (n <= sizeof pending - used) {
            if (n != 0)
                std::memcpy(room(static_cast<uint32_t>(n)), data, n);
            return;
        }
        flush();
        XXH3_64bits_update(&state, data, n);
    }
    uint64_t finish() {
        flush();
        return XXH3_64bits_digest(&state);
    }
};

template <typename Sink>
void emit_plane_header(const PlaneHeader& p, Sink& s) {
    s.u32(p.offset);
    s.u32(p.width);
    s.u32(p.height);
    s.u8(p.size_code);
    s.u8(p.format);
    s.u8(p.kind);
    s.u32(p.length);
}

template <typename Sink>
void emit_thread(const ThreadState& t, Sink& s) {
    s.u32(t.thread);
    s.u64(t.lifetime);
    s.u32(t.entry);
    s.u32(t.argument);
    s.u8(t.run_state);
    s.u8(t.pending_op);
    s.u8(t.started);
    for (uint64_t r : t.gpr)
        s.u64(r);
    for (uint64_t r : t.fpr)
        s.u64(r);
    s.u64(t.hi);
    s.u64(t.lo);
    s.u32(t.status);
    s.u8(t.fp_mode);
    s.u8(t.rounding_mode);
    s.u64(t.frames.size());
    for (const FrameState& f : t.frames) {
        s.u64(f.function);
        s.u64(f.resume);
        s.u64(f.save0);
        s.u64(f.save1);
        s.u64(f.save2);
        s.u32(f.save3);
        s.u32(f.save4);
        s.u64(f.scratch.size());
        for (uint64_t v : f.scratch)
            s.u64(v);
    }
    s.u64(t.hle_id);
    s.u8(t.hle_phase);
    for (uint64_t a : t.hle_args)
        s.u64(a);
    s.u32(t.hle_result);
    s.u8(t.tail);
}

template <typename Sink>
void emit_vi(const ViEventState& v, Sink& s) {
    for (uint32_t w : {v.current_index, v.field_index, v.mode_ref_0, v.framebuffer_0, v.retrace_queue_0,
                       v.retrace_message_0, v.flags_0, v.control_0, v.retrace_count_0, v.mode_ref_1, v.framebuffer_1,
                       v.retrace_queue_1, v.retrace_message_1, v.flags_1, v.control_1, v.retrace_count_1}) {
        s.u32(w);
    }
    for (uint32_t w : v.vi_regs)
        s.u32(w);
    for (uint32_t w : v.renderer_regs)
        s.u32(w);
    s.u64(v.total_vis);
    s.u32(static_cast<uint32_t>(v.retrace_countdown));
    s.u8(v.dummy_toggle);
    for (uint32_t w :
         {v.sp_queue, v.sp_message, v.dp_queue, v.dp_message, v.ai_queue, v.ai_message, v.si_queue, v.si_message}) {
        s.u32(w);
    }
}

// The renderer forms over an already parsed blob (null when it did not parse).
template <typename Sink>
void emit_renderer(const RendererBlobView* view, DomainId id, Sink& s) {
    if (view == nullptr) {
        s.u8(kUnparsedRenderer);
        return;
    }
    if (id == DomainId::Renderer) {
        s.bytes(view->head.data() + 16, kRendererSemanticSize);
        s.bytes(view->head.data() + 16 + kRendererSemanticSize, kRendererExtraSize);
        s.u32(view->plane_count);
        for (const PlaneView& plane : view->planes)
            emit_plane_header(plane.header, s);
        return;
    }
    const uint8_t kind = id == DomainId::Color ? 1 : 2;
    uint64_t count = 0;
    for (const PlaneView& plane : view->planes) {
        if (plane.header.kind == kind) {
            emit_plane_header(plane.header, s);
            s.bytes(plane.pixels.data(), plane.pixels.size());
            ++count;
        }
    }
    s.u64(count);
}

// A domain's whole sequence, preamble first. The renderer domains parse the blob
// unless a parsed view is passed in (`parsed` true, `view` null when it failed).
template <typename Sink>
void emit_domain(const InMemorySnapshot& snap, DomainId id, Sink& s, bool parsed = false,
                 const RendererBlobView* view = nullptr) {
    const auto index = static_cast<uint32_t>(id);
    const bool present = index < kDomainCount && snap.has(id);
    s.u8(static_cast<uint8_t>(index));
    s.u8(present ? 1 : 0);
    if (!present) {
        return;
    }
    switch (id) {
        case DomainId::Memory: {
            const GuestMemory& m = snap.memory;
            s.u64(m.extent);
            s.u32(m.page_size);
            s.u64(m.pages.size());
            for (size_t i = 0; i < m.pages.size(); ++i) {
                s.u32(m.pages[i]);
                s.bytes(m.data.data() + i * static_cast<uint64_t>(m.page_size), m.page_size);
            }
            s.u64(m.slots.size());
            for (const NormalizedSlot& slot : m.slots) {
                s.u32(slot.offset);
                s.u32(slot.size);
            }
            return;
        }
        case DomainId::Continuations:
            s.u64(snap.lifetime_counter);
            s.u64(snap.threads.size());
            for (const ThreadState& t : snap.threads)
                emit_thread(t, s);
            return;
        case DomainId::Scheduler:
            s.u32(snap.running_queue_head);
            s.u64(snap.inbox.size());
            for (const InboxMessage& m : snap.inbox) {
                s.u32(m.queue);
                s.u32(m.message);
                s.u8(m.jam ? 1 : 0);
                s.u8(m.retry_when_full ? 1 : 0);
            }
            return;
        case DomainId::Time:
            s.u64(snap.time.elapsed);
            s.u64(snap.time.set_time_offset);
            s.u64(snap.time.timers.size());
            for (uint32_t t : snap.time.timers)
                s.u32(t);
            return;
        case DomainId::Vi:
            emit_vi(snap.vi, s);
            return;
        case DomainId::Audio: {
            const AudioState& a = snap.audio;
            s.u32(a.frequency);
            s.u8(a.host);
            s.u32(a.input_rate);
            s.u32(a.output_rate);
            s.u32(a.channels);
            s.u64(a.history.size());
            for (float f : a.history)
                s.u32(std::bit_cast<uint32_t>(f));
            s.bytes(a.backlog.data(), a.backlog.size());
            return;
        }
        case DomainId::Input:
            s.u32(snap.input);
            return;
        case DomainId::Overlays:
            s.u64(snap.overlays.size());
            for (const OverlayEntry& o : snap.overlays) {
                s.u32(o.section);
                s.u32(o.address);
            }
            s.u64(snap.overlay_sections.size());
            for (uint32_t a : snap.overlay_sections)
                s.u32(a);
            return;
        case DomainId::Rsp:
            s.bytes(snap.rsp_dmem.data(), snap.rsp_dmem.size());
            return;
        case DomainId::Renderer:
        case DomainId::Color:
        case DomainId::Depth: {
            if (parsed) {
                emit_renderer(view, id, s);
                return;
            }
            RendererBlobView own;
            std::string error;
            const bool ok = parse_renderer_blob(snap.renderer_blob, own, error);
            emit_renderer(ok ? &own : nullptr, id, s);
            return;
        }
    }
}

}  // namespace phc::savestate::form
