// libFuzzer target over phcs::decode. Input: a mode byte, then either a whole
// file (mode bit 0 clear) or edits of a sound built-in file (bit 0 set; bit 1
// picks the file with the renderer sections), four bytes each (a 24-bit offset
// and a value), after which the file is resealed so that the checks behind the
// checksums are reached. Every accepted file must encode again and decode to
// the same snapshot (but for the renderer blob's reserved bytes); what decode
// allocates must stay in proportion to the file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/savestate/Phcs.h"
#include "tests/engine/savestate/FuzzAllocations.h"
#include "tests/fixtures/SavestateSnapshots.h"

namespace {

using namespace phc::savestate;

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

struct Base {
    InMemorySnapshot snapshot;
    phcs::Identity identity;
    std::vector<uint8_t> file;
};

Base make_base(bool renderer) {
    phc::test::SnapshotShape shape;
    shape.page_size = 512;
    shape.extent = 0x800000;
    shape.pages = 2;
    shape.threads = 1;
    shape.frames = 1;
    shape.history = 2;
    shape.backlog_frames = 1;
    shape.planes = {{1, 2, 2, 2, 0x1000}, {2, 2, 1, 2, 0x2000}};
    if (!renderer)
        shape.domain_bits = 0x1FF;
    Base base;
    base.snapshot = phc::test::random_snapshot(renderer ? 2 : 1, shape);
    base.identity = phc::test::identity_for(base.snapshot);
    std::string error;
    require(phcs::encode(base.snapshot, base.identity, {"fuzz", "quick"}, base.file, error));
    return base;
}

const Base& base(bool renderer) {
    static const Base plain = make_base(false);
    static const Base full = make_base(true);
    return renderer ? full : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const Base& b = base((mode & 2) != 0);
    std::vector<uint8_t> file;
    if ((mode & 1) == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = b.file;
        for (size_t i = 1; i + 4 <= size; i += 4) {
            const size_t at = ((size_t{data[i]} << 16) | (size_t{data[i + 1]} << 8) | data[i + 2]) % file.size();
            file[at] = data[i + 3];
        }
        if ((mode & 4) != 0)
            file.resize(file.size() - data[size - 1] % 64);
        phcs::reseal(file);
    }

    InMemorySnapshot decoded;
    phcs::Metadata metadata;
    phc::fuzz::restart_count();
    const phcs::DecodeResult result = phcs::decode(file, b.identity, decoded, phcs::Limits{}, &metadata);
    require(phc::fuzz::restart_count() <= 16 * file.size() + (1u << 20));
    require((result.status == phcs::Status::Ok) == result.detail.empty());
    if (result.status != phcs::Status::Ok) {
        require(decoded == InMemorySnapshot{});
        return 0;
    }
    std::vector<uint8_t> again;
    std::string error;
    require(phcs::encode(decoded, b.identity, metadata, again, error));
    InMemorySnapshot second;
    phcs::Metadata second_metadata;
    require(phcs::decode(again, b.identity, second, phcs::Limits{}, &second_metadata).status == phcs::Status::Ok);
    // Blob bytes 8 to 15 carry a file's reserved value, which encode writes as 0.
    if (decoded.renderer_blob.size() >= 16)
        std::fill_n(decoded.renderer_blob.begin() + 8, 8, 0);
    require(second == decoded && second_metadata == metadata);
    return 0;
}
