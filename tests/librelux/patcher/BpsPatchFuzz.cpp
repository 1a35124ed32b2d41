// libFuzzer target over the BPS patcher. Input: a flag byte, a source length
// byte pair, the source, then the patch. With flag bit 0 the harness writes
// the footer's source and patch CRC-32s (keeping the input's target CRC), so
// that the actions are reached instead of stopping at the checksums.

#include <cstdint>
#include <span>
#include <vector>

#include "librelux/src/patcher/Patcher.h"

using namespace relux::patcher;

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void put(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    const size_t source_length = std::min<size_t>(((data[1] << 8) | data[2]) % 4096, size - 3);
    const std::span<const uint8_t> source(data + 3, source_length);
    std::vector<uint8_t> patch(data + 3 + source_length, data + size);
    if ((flags & 1) && patch.size() >= 12) {
        put(patch, patch.size() - 12, calculate_crc32(source));
        put(patch, patch.size() - 4, calculate_crc32(std::span(patch).first(patch.size() - 4)));
    }

    std::vector<uint8_t> output{0xA5, 0x5A};
    const PatchResult result = patch_rom(source, patch, output);
    if (result == PatchResult::Success) {
        uint64_t position = 4;
        uint64_t declared_source = 0;
        uint64_t declared_target = 0;
        require(read_number(patch, position, declared_source) && read_number(patch, position, declared_target));
        require(declared_source == source.size() && declared_target == output.size());
        uint64_t footer = patch.size() - 8;
        uint32_t target_crc = 0;
        require(read_u32(patch, footer, target_crc) && calculate_crc32(output) == target_crc);
    } else {
        require(result == PatchResult::InvalidPatch || result == PatchResult::WrongSource);
        require(output == std::vector<uint8_t>({0xA5, 0x5A}));
    }
    return 0;
}
