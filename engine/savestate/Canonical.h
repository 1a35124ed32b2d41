#pragma once
// The canonical form of each snapshot domain: a fixed sequence of typed values
// that leaves out everything differing between two captures of one machine
// state. The same sequence gives the domain's bytes (the payload of its file
// section) and its 64-bit digest.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

// The domain's sequence written out (little-endian values, spans and lists with
// a u64 length first). An absent domain is its two-byte preamble (id, 0).
std::vector<uint8_t> canonical_bytes(const InMemorySnapshot& snapshot, DomainId id);
// Its byte length, without writing it.
uint64_t canonical_length(const InMemorySnapshot& snapshot, DomainId id);
// The two digests of a domain's canonical sequence. Xxh3 is the digest of
// every snapshot in memory and of the files written now: the XXH3-64 (seed 0)
// of the canonical bytes, and for the aggregate of the 124 bytes of the
// identity and the twelve domain digests, little-endian in that order. Chained
// is the digest of files of the first format, still read: every value absorbed
// whole through a multiply-rotate chain, the byte length in the last step.
enum class Digest : uint8_t { Chained, Xxh3 };

// The domain digest.
uint64_t hash_domain(const InMemorySnapshot& snapshot, DomainId id, Digest digest = Digest::Xxh3);
// The twelve digests and the aggregate over the identity and the digests.
DomainHashes compute_hashes(const InMemorySnapshot& snapshot, Digest digest = Digest::Xxh3);
// The same (Xxh3), counting on the way the non-zero bytes of the memory
// domain's stored pages (what count_nonzero_bytes gives for a record whose data
// holds its pages and nothing more) without reading the pages a second time.
DomainHashes compute_hashes_counting(const InMemorySnapshot& snapshot, uint64_t& memory_nonzero_bytes);
// The digests of the domains whose bit is set in `mask` (1 << id); the other
// entries and the aggregate are 0.
DomainHashes compute_domain_hashes(const InMemorySnapshot& snapshot, uint32_t mask, Digest digest = Digest::Xxh3);
// The aggregate digest over the snapshot's identity and the given domain digests.
uint64_t aggregate_hash(const InMemorySnapshot& snapshot, const std::array<uint64_t, kDomainCount>& domain,
                        Digest digest = Digest::Xxh3);
// The lowest domain in `mask` whose digests differ; 12 when none does.
DomainId first_mismatch(const DomainHashes& a, const DomainHashes& b, uint32_t mask);
// A size figure for logs and results (not the file size).
uint64_t payload_bytes(const InMemorySnapshot& snapshot);

// The chained digest's mixing function, for tests of its constants.
uint64_t digest_fin(uint64_t x);

// One framebuffer plane of a renderer blob.
struct PlaneHeader {
    uint32_t offset = 0;  // byte offset of the image in guest memory
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t size_code = 0;  // bytes per pixel = 2 ^ (code - 1)
    uint8_t format = 0;
    uint8_t kind = 0;  // 1 colour, 2 depth
    uint32_t length = 0;
};

struct PlaneView {
    PlaneHeader header;
    std::span<const uint8_t> pixels;
};

// The renderer blob's framing, parsed: the 4601-byte head and the planes.
struct RendererBlobView {
    std::span<const uint8_t> head;
    uint32_t plane_count = 0;
    std::vector<PlaneView> planes;
};

// Parses the framing of a renderer blob; false with the message of the first
// fault ("renderer blob shorter than its header", ...).
bool parse_renderer_blob(std::span<const uint8_t> blob, RendererBlobView& out, std::string& error);
// Reads a 19-byte plane header (little-endian values).
PlaneHeader read_plane_header(const uint8_t* bytes);

}  // namespace phc::savestate
