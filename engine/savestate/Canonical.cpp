// Canonical bytes, digests and the renderer blob's framing.

#include "engine/savestate/Canonical.h"

#include "engine/savestate/CanonicalForm.h"
#include "engine/savestate/GuestMemoryCapture.h"

namespace phc::savestate {

uint64_t digest_fin(uint64_t x) { return form::fin(x); }

// Fields are packed without padding, so the last one starts at the unaligned offset 15 and ends at
// 19; load_le32 copies bytes and so copes with that. The caller must have made sure that 19 bytes
// are readable.
PlaneHeader read_plane_header(const uint8_t* b) {
    PlaneHeader p;
    p.offset = form::load_le32(b);
    p.width = form::load_le32(b + 4);
    p.height = form::load_le32(b + 8);
    p.size_code = b[12];
    p.format = b[13];
    p.kind = b[14];
    p.length = form::load_le32(b + 15);
    return p;
}

// Walks the blob once from front to back. The resulting view holds spans into the blob, not
// copies, so the blob must outlive it and stay unchanged. On failure the caller's view is left as
// it was, since the result is built in a local.
bool parse_renderer_blob(std::span<const uint8_t> blob, RendererBlobView& out, std::string& error) {
    if (blob.size() < kRendererHeadSize) {
        error = "renderer blob shorter than its header";
        return false;
    }
    if (form::load_le32(blob.data()) != kRendererBlobMagic ||
        form::load_le32(blob.data() + 4) != kRendererBlobVersion) {
        error = "renderer blob magic/version mismatch";
        return false;
    }
    RendererBlobView view;
    view.head = blob.first(kRendererHeadSize);
    // The plane count is the last four bytes of the 4601-byte head.
    view.plane_count = form::load_le32(blob.data() + 4597);
    // Every plane needs at least its header, so the count is bounded by the bytes
    // left before anything is reserved.
    const uint64_t left = blob.size() - kRendererHeadSize;
    view.planes.reserve(std::min<uint64_t>(view.plane_count, left / kPlaneHeaderSize));
    uint64_t at = kRendererHeadSize;
    for (uint32_t i = 0; i < view.plane_count; ++i) {
        // The position never passes the end of the blob, so this subtraction cannot wrap.
        // Comparing what is left, rather than adding a length to the position, also keeps a huge
        // length from overflowing.
        if (blob.size() - at < kPlaneHeaderSize) {
            error = "truncated framebuffer header";
            return false;
        }
        const PlaneHeader header = read_plane_header(blob.data() + at);
        // The colour and depth forms pick planes by these two kinds, so a plane of another kind
        // would have its pixels in neither form.
        if (header.kind != 1 && header.kind != 2) {
            error = "unknown framebuffer plane type";
            return false;
        }
        at += kPlaneHeaderSize;
        if (blob.size() - at < header.length) {
            error = "truncated framebuffer pixels";
            return false;
        }
        view.planes.push_back({header, blob.subspan(at, header.length)});
        at += header.length;
    }
    // The planes must use up the blob exactly: one plane with 100 pixel bytes needs 4601 + 19 +
    // 100 = 4720 bytes.
    if (at != blob.size()) {
        error = "trailing renderer blob bytes";
        return false;
    }
    out = std::move(view);
    return true;
}

uint64_t canonical_length(const InMemorySnapshot& snapshot, DomainId id) {
    form::LengthSink sink;
    form::emit_domain(snapshot, id, sink);
    return sink.length;
}

std::vector<uint8_t> canonical_bytes(const InMemorySnapshot& snapshot, DomainId id) {
    // The write sink does no bounds checks, so the buffer must have the exact length first. Both
    // passes run the same emitter over the same snapshot, which is why the sizes agree.
    std::vector<uint8_t> out(canonical_length(snapshot, id));
    form::WriteSink sink{out.data()};
    form::emit_domain(snapshot, id, sink);
    return out;
}

namespace {

template <typename Sink>
uint64_t hash_with(const InMemorySnapshot& snapshot, DomainId id, bool parsed, const RendererBlobView* view) {
    Sink sink;
    form::emit_domain(snapshot, id, sink, parsed, view);
    return sink.finish();
}

uint64_t hash_with(const InMemorySnapshot& snapshot, DomainId id, Digest digest, bool parsed,
                   const RendererBlobView* view) {
    return digest == Digest::Chained ? hash_with<form::ChainSink>(snapshot, id, parsed, view)
                                     : hash_with<form::Xxh3Sink>(snapshot, id, parsed, view);
}

}  // namespace

uint64_t hash_domain(const InMemorySnapshot& snapshot, DomainId id, Digest digest) {
    // With no parsed view supplied, the emitter parses the renderer blob itself when a renderer
    // domain is asked for.
    return hash_with(snapshot, id, digest, false, nullptr);
}

DomainHashes compute_domain_hashes(const InMemorySnapshot& snapshot, uint32_t mask, Digest digest) {
    DomainHashes out;
    // The three renderer forms share one parse of the blob.
    RendererBlobView view;
    std::string error;
    // The blob is parsed only when a renderer domain is both present and asked for.
    const bool parsed = (snapshot.domain_bits & kRendererDomainBits & mask) != 0 &&
                        parse_renderer_blob(snapshot.renderer_blob, view, error);
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        if ((mask & (1u << d)) != 0)
            out.domain[d] = hash_with(snapshot, domain_at(d), digest, true, parsed ? &view : nullptr);
    }
    return out;
}

DomainHashes compute_hashes(const InMemorySnapshot& snapshot, Digest digest) {
    DomainHashes out = compute_domain_hashes(snapshot, (1u << kDomainCount) - 1, digest);
    // Needs the domain digests finished, as it hashes them in turn.
    out.aggregate = aggregate_hash(snapshot, out.domain, digest);
    return out;
}

namespace {

// The digest's sink that also counts the non-zero bytes of every span it
// hashes, each right after the hash has read it (so from the cache).
struct CountingXxh3Sink : form::Xxh3Sink {
    uint64_t nonzero = 0;
    // Hides the base version instead of overriding it; the emitter is a template over the sink
    // type, so it calls this one directly. Page numbers, lengths and slots go through the other
    // methods and are not counted.
    void bytes(const uint8_t* data, uint64_t n) {
        form::Xxh3Sink::bytes(data, n);
        nonzero += count_nonzero_bytes(data, n);
    }
};

}  // namespace

DomainHashes compute_hashes_counting(const InMemorySnapshot& snapshot, uint64_t& memory_nonzero_bytes) {
    constexpr uint32_t kMemoryBit = 1u << static_cast<uint32_t>(DomainId::Memory);
    // Every domain but memory is digested here, and the memory entry is filled in below by the
    // counting sink. It must be in place before the aggregate is taken.
    DomainHashes out = compute_domain_hashes(snapshot, ((1u << kDomainCount) - 1) & ~kMemoryBit);
    CountingXxh3Sink sink;
    form::emit_domain(snapshot, DomainId::Memory, sink);
    out.domain[static_cast<uint32_t>(DomainId::Memory)] = sink.finish();
    memory_nonzero_bytes = sink.nonzero;
    out.aggregate = aggregate_hash(snapshot, out.domain);
    return out;
}

uint64_t aggregate_hash(const InMemorySnapshot& snapshot, const std::array<uint64_t, kDomainCount>& domain,
                        Digest digest) {
    if (digest == Digest::Xxh3) {
        form::Xxh3Sink sink;
        // The identity takes 4 + 4 + 8 + 4 + 4 + 4 = 28 bytes and the twelve digests 96, giving
        // 124. Field order is part of the digest, so changing it would change the aggregate of
        // every snapshot.
        sink.u32(snapshot.magic);
        sink.u32(snapshot.schema);
        sink.u64(snapshot.corpus_digest);
        sink.u32(snapshot.function_count);
        sink.u32(snapshot.hle_count);
        sink.u32(snapshot.domain_bits);
        for (uint64_t d : domain)
            sink.u64(d);
        return sink.finish();
    }
    form::ChainSink sink;
    for (uint64_t v :
         {uint64_t{snapshot.magic}, uint64_t{snapshot.schema}, snapshot.corpus_digest,
          uint64_t{snapshot.function_count}, uint64_t{snapshot.hle_count}, uint64_t{snapshot.domain_bits}}) {
        sink.absorb(v);
    }
    for (uint64_t d : domain)
        sink.absorb(d);
    // The values went in through absorb, which does not count length, so the 124 bytes are given
    // here by hand. The result has the same form as the sink's own finish.
    return form::fin(sink.h ^ form::kC ^ 124);
}

DomainId first_mismatch(const DomainHashes& a, const DomainHashes& b, uint32_t mask) {
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        if ((mask & (1u << d)) != 0 && a.domain[d] != b.domain[d]) {
            return domain_at(d);
        }
    }
    // One past the last domain stands for no difference, so callers must test for it before using
    // the result as an index.
    return domain_at(kDomainCount);
}

uint64_t payload_bytes(const InMemorySnapshot& s) {
    uint64_t total = 296;
    total += 4 * s.memory.pages.size() + s.memory.data.size() + 8 * s.memory.slots.size();
    for (const ThreadState& t : s.threads) {
        // A thread with two frames, one of them holding 3 scratch values, adds 648 + 144 + 24 =
        // 816. Domain presence bits are not consulted, so whatever the record holds is counted.
        total += 648 + 72 * t.frames.size();
        for (const FrameState& f : t.frames)
            total += 8 * f.scratch.size();
    }
    total += 12 * s.inbox.size() + 4 * s.time.timers.size() + 4 * s.audio.history.size() + s.audio.backlog.size();
    total += 8 * s.overlays.size() + 4 * s.overlay_sections.size() + s.rsp_dmem.size() + s.renderer_blob.size();
    return total;
}

}  // namespace phc::savestate
