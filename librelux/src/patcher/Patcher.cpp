// BPS decoding: header, the four actions and the footer's CRC-32 checks.

#include "librelux/src/patcher/Patcher.h"

#include <array>
#include <limits>

namespace relux::patcher {

namespace {

// Rebuilds a target image from a source image and a BPS patch, trusting no size or offset the
// patch supplies until it is checked. patch_rom reads the header and footer, verifies the
// checksums, then decodes actions that append to one growing target buffer. The helpers share a
// read position in the patch, passed by reference, while the two copy actions each keep their own
// running offset between calls. A helper that returns false makes patch_rom give up, and the
// caller's output is replaced only after the finished target matches its size and checksum.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, as in the reflected form of CRC-32. For i = 128, seven
            // plain shifts bring the value to 1 and the eighth step yields 0xEDB88320.
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();
// Two known entries are compared at build time, so a mistake in the generator stops compilation.
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[2] == 0xEE0E612Cu);

// Three 32-bit checksums: source, target and patch, in that order.
constexpr uint64_t kFooterSize = 12;

// offset + delta, refused when it would leave 0 .. UINT64_MAX.
bool add_signed(uint64_t offset, int64_t delta, uint64_t& out) {
    if (delta < 0) {
        // Negating the lowest int64_t directly would overflow, so one is added before the negation
        // and again after it. For delta -5 this gives 4, then 5.
        const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
        if (back > offset) {
            return false;
        }
        out = offset - back;
        return true;
    }
    const uint64_t forward = static_cast<uint64_t>(delta);
    if (forward > std::numeric_limits<uint64_t>::max() - offset) {
        return false;
    }
    out = offset + forward;
    return true;
}

// True when [start, start + length) lies within size, without wrap-around.
bool fits(uint64_t start, uint64_t length, uint64_t size) { return start <= size && length <= size - start; }

}  // namespace

// The register starts with all bits set and is inverted at the end, so empty data yields 0.
uint32_t calculate_crc32(std::span<const uint8_t> data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Each byte carries seven bits, lowest group first, and a set top bit marks the last byte. Every
// continuation also adds the new shift, so the longer form starts where the shorter one ends: 0x80
// is 0, 0xFF is 127, and the bytes 0x00 0x80 are 128. On failure out is untouched, but position
// may have moved.
bool read_number(std::span<const uint8_t> data, uint64_t& position, uint64_t& out) {
    uint64_t value = 0;
    uint64_t shift = 1;
    while (true) {
        if (position >= data.size()) {
            return false;
        }
        const uint8_t byte = data[position++];
        uint64_t part = 0;
        if (__builtin_mul_overflow(static_cast<uint64_t>(byte & 0x7F), shift, &part) ||
            __builtin_add_overflow(value, part, &value)) {
            return false;
        }
        if (byte & 0x80) {
            out = value;
            return true;
        }
        // Another byte follows, so the number is at least value + shift * 128.
        if (__builtin_mul_overflow(shift, uint64_t{128}, &shift) || __builtin_add_overflow(value, shift, &value)) {
            return false;
        }
    }
}

// The lowest bit is the sign and the rest the magnitude: 4 becomes 2 and 5 becomes -2. After the
// shift the magnitude fits in 63 bits, so neither the cast nor the negation can overflow.
bool read_signed_number(std::span<const uint8_t> data, uint64_t& position, int64_t& out) {
    uint64_t value = 0;
    if (!read_number(data, position, value)) {
        return false;
    }
    const int64_t magnitude = static_cast<int64_t>(value >> 1);
    out = (value & 1) ? -magnitude : magnitude;
    return true;
}

// The lowest byte comes first. A failed read leaves position and out unchanged.
bool read_u32(std::span<const uint8_t> data, uint64_t& position, uint32_t& out) {
    if (!fits(position, 4, data.size())) {
        return false;
    }
    out = static_cast<uint32_t>(data[position]) | (static_cast<uint32_t>(data[position + 1]) << 8) |
          (static_cast<uint32_t>(data[position + 2]) << 16) | (static_cast<uint32_t>(data[position + 3]) << 24);
    position += 4;
    return true;
}

// Copies from the same offset in the source that the target has reached. With 100 bytes written, a
// length of 16 takes source bytes 100 to 115.
bool do_source_read(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t length) {
    const uint64_t start = target.size();
    if (!fits(start, length, source.size())) {
        return false;
    }
    target.insert(target.end(), source.begin() + start, source.begin() + start + length);
    return true;
}

bool do_target_read(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t length) {
    // The bound is the whole patch, footer included. A run that reaches into the footer is caught
    // by patch_rom, which requires position to stop exactly at the end of the actions.
    if (!fits(position, length, patch.size())) {
        return false;
    }
    target.insert(target.end(), patch.begin() + position, patch.begin() + position + length);
    position += length;
    return true;
}

bool do_source_copy(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t& source_offset, uint64_t length) {
    int64_t delta = 0;
    uint64_t start = 0;
    if (!read_signed_number(patch, position, delta) || !add_signed(source_offset, delta, start) ||
        !fits(start, length, source.size())) {
        return false;
    }
    target.insert(target.end(), source.begin() + start, source.begin() + start + length);
    // The next delta counts from the end of this run. From offset 100, a delta of -20 and a length
    // of 8 copy bytes 80 to 87 and leave the offset at 88.
    source_offset = start + length;
    return true;
}

bool do_target_copy(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t& target_offset, uint64_t length) {
    int64_t delta = 0;
    uint64_t start = 0;
    // Only the start must already exist. The target grows by one byte for each byte read, so start
    // + i stays inside it: with target AB, start 0 and length 4, the result is ABABAB.
    if (!read_signed_number(patch, position, delta) || !add_signed(target_offset, delta, start) ||
        start >= target.size()) {
        return false;
    }
    // Byte by byte: a run may copy bytes it has itself just appended.
    for (uint64_t i = 0; i < length; ++i) {
        const uint8_t byte = target[start + i];
        target.push_back(byte);
    }
    target_offset = start + length;
    return true;
}

PatchResult patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& output) {
    if (patch.size() < 4 || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' || patch[3] != '1') {
        return PatchResult::InvalidPatch;
    }
    uint64_t position = 4;
    uint64_t source_size = 0;
    uint64_t target_size = 0;
    uint64_t metadata_size = 0;
    if (!read_number(patch, position, source_size) || !read_number(patch, position, target_size) ||
        !read_number(patch, position, metadata_size)) {
        return PatchResult::InvalidPatch;
    }
    if (!fits(position, metadata_size, patch.size()) || position + metadata_size >= patch.size()) {
        return PatchResult::InvalidPatch;
    }
    position += metadata_size;
    // The footer must follow the header, and its patch checksum covers every
    // byte before it: a damaged patch is refused before anything is judged.
    if (patch.size() - position < kFooterSize || target_size > kMaxTargetSize) {
        return PatchResult::InvalidPatch;
    }
    const uint64_t actions_end = patch.size() - kFooterSize;
    uint64_t footer = actions_end;
    uint32_t source_crc = 0;
    uint32_t target_crc = 0;
    uint32_t patch_crc = 0;
    // The results need no check, because the size test above guarantees twelve bytes from this
    // position.
    read_u32(patch, footer, source_crc);
    read_u32(patch, footer, target_crc);
    read_u32(patch, footer, patch_crc);
    // The last four bytes hold this checksum and are left out of it.
    if (calculate_crc32(patch.first(patch.size() - 4)) != patch_crc) {
        return PatchResult::InvalidPatch;
    }
    // This comes after the patch checksum, so WrongSource is reported only for a patch whose own
    // checksum matched.
    if (source_size != source.size() || calculate_crc32(source) != source_crc) {
        return PatchResult::WrongSource;
    }

    std::vector<uint8_t> target;
    // target_size was limited to kMaxTargetSize above, which bounds this allocation.
    target.reserve(target_size);
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    while (position < actions_end) {
        uint64_t action = 0;
        if (!read_number(patch, position, action)) {
            return PatchResult::InvalidPatch;
        }
        // The low two bits choose the action and the rest is the length minus one, so a run is
        // never empty. An action of 13 means kind 1 with length 4.
        const uint64_t length = (action >> 2) + 1;
        // The target never grows past the size the header declares.
        if (!fits(target.size(), length, target_size)) {
            return PatchResult::InvalidPatch;
        }
        bool done = false;
        switch (action & 3) {
            case 0:
                done = do_source_read(patch, source, target, position, length);
                break;
            case 1:
                done = do_target_read(patch, source, target, position, length);
                break;
            case 2:
                done = do_source_copy(patch, source, target, position, source_offset, length);
                break;
            case 3:
                done = do_target_copy(patch, source, target, position, target_offset, length);
                break;
        }
        if (!done) {
            return PatchResult::InvalidPatch;
        }
    }
    // An action may have read past actions_end, or the actions may have ended early, so position
    // and size are both checked before the checksum.
    if (position != actions_end || target.size() != target_size || calculate_crc32(target) != target_crc) {
        return PatchResult::InvalidPatch;
    }
    output = std::move(target);
    return PatchResult::Success;
}

}  // namespace relux::patcher
