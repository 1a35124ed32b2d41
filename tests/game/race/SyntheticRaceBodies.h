#pragma once
// Synthetic racer bodies for the race tests: a motion block in which every
// keyframe of every motion decodes to values that tell which motion, keyframe
// and part they belong to, installed as a racer's relocatable heap block (and
// moved elsewhere, as a compaction would), and character part tables.

#include <cstdint>
#include <span>
#include <vector>

#include "tests/fixtures/GuestRdram.h"

namespace phc::test {

// The bytes of a motion block with counts.size() motions, motion m holding
// counts[m] keyframes (a record may also sit past an unused gap).
std::vector<uint8_t> synthetic_motion_block(std::span<const int16_t> counts);

// Packed byte `index` (0-3) of part j's rotation in keyframe k of motion m.
// Bytes 0-2 tell (m, k, j); byte 3 has bits 3-7 set and bits 0-2 from k + j.
uint8_t synthetic_motion_rotation_byte(uint32_t m, uint32_t k, uint32_t j, uint32_t index);
// The stored s16 of translation `axis` of part p (0 or 1): Y is negative.
int16_t synthetic_motion_translation(uint32_t m, uint32_t k, uint32_t p, uint32_t axis);
// The byte offset of keyframe k of motion m from the block's start.
uint32_t synthetic_motion_keyframe_offset(std::span<const int16_t> counts, uint32_t m, uint32_t k);

// Writes `block` at `address` as live heap record `handle` and makes it the
// motion block of racer slot `slot` (assetHandles 22 + slot).
void install_racer_motion_block(GuestRdram& memory, uint32_t slot, const std::vector<uint8_t>& block, uint32_t address,
                                int16_t handle);
// Moves the block of heap record `handle` to `address` (the old bytes are
// scrambled), as a compaction does.
void move_heap_block(GuestRdram& memory, int16_t handle, uint32_t address);

// The character part tables for characters 0-5 with the given part counts:
// part j hangs from j - 1, mirrors part (13 - j) % count, and rests at the
// offset (j, -2 j, 3 j) in stored units. Arrays go to `arrays` and on.
void write_synthetic_part_tables(GuestRdram& memory, std::span<const uint8_t> counts, uint32_t arrays);

// Where the race harness keeps the racers' motion blocks: one per slot,
// motions of 3, 1, 2 and 5 keyframes.
inline constexpr int16_t kHarnessMotionCounts[] = {3, 1, 2, 5};
inline constexpr uint32_t kHarnessMotionBlocks = 0x80280000;
inline constexpr uint32_t kHarnessMotionBlockStride = 0x1000;
inline constexpr int16_t kHarnessMotionFirstHandle = 40;
inline constexpr uint32_t kHarnessPartArrays = 0x802A0000;

}  // namespace phc::test
