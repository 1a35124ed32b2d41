#pragma once
// The BPS patcher ("BPS1" beat patches): applies a mod's ROM patch to the ROM
// image and builds the patched image. Keeps no state; safe on any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace relux::patcher {

enum class PatchResult : uint32_t {
    Success = 0,
    InvalidPatch = 1,
    // The patch was made for another ROM: its source size or CRC-32 differs.
    WrongSource = 2,
};

// The largest target a patch may declare: the cartridge space the console
// maps is smaller, so anything above is a broken or hostile patch.
inline constexpr uint64_t kMaxTargetSize = 0x10000000;  // 256 MiB

// Applies `patch` to `source`. On Success `output` is replaced by the patched
// image; on any failure it is left as it was. Every size and CRC-32 the patch
// carries is checked: a patch that would not rebuild its target exactly fails.
PatchResult patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& output);

// The standard CRC-32 (reflected, polynomial 0xEDB88320), as zlib computes it.
uint32_t calculate_crc32(std::span<const uint8_t> data);

// The steps of patch_rom, one by one. Each returns false when the data ends too
// early or a number or range does not fit, and then leaves its outputs unusable.
// A number in the BPS variable-length encoding; false also when it exceeds 64 bits.
bool read_number(std::span<const uint8_t> data, uint64_t& position, uint64_t& out);
// A number whose low bit is the sign.
bool read_signed_number(std::span<const uint8_t> data, uint64_t& position, int64_t& out);
// Four bytes, little-endian.
bool read_u32(std::span<const uint8_t> data, uint64_t& position, uint32_t& out);

// The four actions: append `length` bytes to the target, taken from the source
// at the target's size, from the patch, from the source at a relative offset,
// or from the target itself at a relative offset (overlapping runs repeat bytes).
bool do_source_read(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t length);
bool do_target_read(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t length);
bool do_source_copy(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t& source_offset, uint64_t length);
bool do_target_copy(std::span<const uint8_t> patch, std::span<const uint8_t> source, std::vector<uint8_t>& target,
                    uint64_t& position, uint64_t& target_offset, uint64_t length);

}  // namespace relux::patcher
