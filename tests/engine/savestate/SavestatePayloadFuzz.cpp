// libFuzzer target over the section payload readers. Input: a selector byte,
// then the payload. Selectors 0 to 8 read a domain payload (bit 4 set: the
// domain tag is put in front), 9 rebuilds a renderer blob from three payloads
// (two 16-bit lengths first), 10 reads METADATA. An accepted domain payload must
// be exactly the canonical bytes of what was read; an accepted renderer blob
// must split into the same three payloads again; every allocation stays in
// proportion to the input.

#include <cstdint>
#include <vector>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Payloads.h"
#include "tests/engine/savestate/FuzzAllocations.h"

namespace {

using namespace phc::savestate;
namespace payload = phc::savestate::phcs::payload;

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

void check_allocations(size_t size) { require(phc::fuzz::restart_count() <= 16 * size + (1u << 16)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t kind = selector & 0x0F;
    std::vector<uint8_t> bytes;
    if (kind <= 8 && (selector & 0x10) != 0)
        bytes = {kind, 1};
    bytes.insert(bytes.end(), data + 1, data + size);

    if (kind <= 8) {
        InMemorySnapshot s;
        std::string error;
        phc::fuzz::restart_count();
        const bool ok = payload::read_domain(bytes, domain_at(kind), s, error);
        check_allocations(bytes.size());
        if (ok) {
            s.domain_bits = domain_bit(domain_at(kind));
            require(canonical_bytes(s, domain_at(kind)) == bytes);
        } else {
            require(!error.empty());
        }
    } else if (kind == 9) {
        if (bytes.size() < 4)
            return 0;
        const size_t first = std::min<size_t>((bytes[0] | (bytes[1] << 8)), bytes.size() - 4);
        const size_t second = std::min<size_t>((bytes[2] | (bytes[3] << 8)), bytes.size() - 4 - first);
        const std::span<const uint8_t> all(bytes.data() + 4, bytes.size() - 4);
        const auto renderer = all.first(first);
        const auto color = all.subspan(first, second);
        const auto depth = all.subspan(first + second);
        std::vector<uint8_t> blob;
        std::string error;
        phc::fuzz::restart_count();
        const bool ok = payload::rebuild_renderer(renderer, color, depth, blob, error);
        check_allocations(bytes.size());
        if (ok) {
            RendererBlobView view;
            require(parse_renderer_blob(blob, view, error));
            const payload::RendererSizes sizes = payload::renderer_sizes(view);
            require(sizes.renderer == renderer.size() && sizes.color == color.size() && sizes.depth == depth.size());
            std::vector<uint8_t> r(sizes.renderer), c(sizes.color), d(sizes.depth);
            payload::split_renderer(view, r.data(), c.data(), d.data());
            std::fill_n(r.begin() + 8, 8, 0);
            std::vector<uint8_t> stored(renderer.begin(), renderer.end());
            std::fill_n(stored.begin() + 8, 8, 0);
            require(r == stored && std::equal(c.begin(), c.end(), color.begin()) &&
                    std::equal(d.begin(), d.end(), depth.begin()));
        }
    } else if (kind == 10) {
        phcs::Metadata metadata;
        phc::fuzz::restart_count();
        payload::read_metadata(bytes, metadata);
        check_allocations(bytes.size());
    }
    return 0;
}
