// Synthetic racer bodies.

#include "tests/game/race/SyntheticRaceBodies.h"

#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/racer/RaceMotionAnimation.h"

namespace phc::test {

namespace {

// Makes racer motion data and skeleton tables whose values follow from their indices, so a test
// can recompute any of them. The block builder and the keyframe offset function share one layout
// calculation and therefore agree on positions. A finished block is copied into guest memory and
// registered under a heap handle, after which it can be moved while the handle stays the same.
// Halfwords are written high byte first, the N64's order.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

// Records start after the table and a 6-byte gap, each 2 + 60 N bytes.
size_t record_position(std::span<const int16_t> counts, uint32_t m) {
    // With counts {2, 1} record 0 is at 4 + 6 = 10 and record 1 at 10 + 2 + 120 = 132. Passing m
    // equal to the number of counts gives the end, here 194. A negative count takes only its
    // 2-byte header.
    size_t at = 2 * counts.size() + 6;
    for (uint32_t i = 0; i < m; ++i) {
        at += 2 + 60 * static_cast<size_t>(counts[i] < 0 ? 0 : counts[i]);
    }
    return at;
}

}  // namespace

// Motion 1, keyframe 2, joint 3 gives 0x12, 0x32, 0x93 and 0xFD. Keyframes from 16 up would run
// into the upper digit and repeat other values.
uint8_t synthetic_motion_rotation_byte(uint32_t m, uint32_t k, uint32_t j, uint32_t index) {
    switch (index) {
        case 0:
            return static_cast<uint8_t>(16 * m + k);
        case 1:
            return static_cast<uint8_t>(16 * j + k);
        case 2:
            return static_cast<uint8_t>(0x80 + 16 * m + j);
        default:
            return static_cast<uint8_t>(0xF8 | ((k + j) & 7));
    }
}

int16_t synthetic_motion_translation(uint32_t m, uint32_t k, uint32_t p, uint32_t axis) {
    // The + 1 keeps the value from being zero, so the sign flip on axis 1 always shows: m 1, k 2,
    // p 1, axis 1 gives -1122.
    const int32_t v = static_cast<int32_t>(1000 * m + 100 * p + 10 * k + axis + 1);
    return static_cast<int16_t>(axis == 1 ? -v : v);
}

uint32_t synthetic_motion_keyframe_offset(std::span<const int16_t> counts, uint32_t m, uint32_t k) {
    return static_cast<uint32_t>(record_position(counts, m) + 2 + 60 * k);
}

std::vector<uint8_t> synthetic_motion_block(std::span<const int16_t> counts) {
    // One spare keyframe's room after the last record, so that a step past a
    // motion's end still reads inside the block.
    std::vector<uint8_t> out(record_position(counts, static_cast<uint32_t>(counts.size())) + 60, 0xEE);
    for (uint32_t m = 0; m < counts.size(); ++m) {
        const size_t record = record_position(counts, m);
        // The table counts in halfwords, so a record at byte 132 is entered as 66. Positions are
        // always even, and the division loses nothing.
        put16(out, 2 * m, static_cast<uint16_t>(record / 2));
        put16(out, record, static_cast<uint16_t>(counts[m]));
        for (uint32_t k = 0; k < static_cast<uint32_t>(counts[m] < 0 ? 0 : counts[m]); ++k) {
            const size_t keyframe = record + 2 + 60 * k;
            for (uint32_t p = 0; p < 2; ++p) {
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    // Two translations of 6 bytes and twelve 4-byte rotations fill the 60 bytes of
                    // a keyframe.
                    put16(out, keyframe + 6 * p + 2 * axis,
                          static_cast<uint16_t>(synthetic_motion_translation(m, k, p, axis)));
                }
            }
            for (uint32_t j = 0; j < 12; ++j) {
                for (uint32_t b = 0; b < 4; ++b) {
                    out[keyframe + 12 + 4 * j + b] = synthetic_motion_rotation_byte(m, k, j, b);
                }
            }
        }
    }
    return out;
}

void install_racer_motion_block(GuestRdram& memory, uint32_t slot, const std::vector<uint8_t>& block, uint32_t address,
                                int16_t handle) {
    memory.set_bytes(address, block);
    const uint32_t record = game::relocatableHeapRecordAddress(handle);
    memory.set_u32(record + game::relocatable_heap_block::base, address);
    memory.set_u32(record + game::relocatable_heap_block::size, static_cast<uint32_t>(block.size()));
    // The heap record keeps the handle in one byte and the asset table in two, so both agree only
    // for handles from 0 to 255.
    memory.set_u8(record + game::relocatable_heap_block::handle, static_cast<uint8_t>(handle));
    memory.set_u8(record + game::relocatable_heap_block::state, game::relocatableHeapBlockInUse);
    memory.set_u16(game::assetHandleAddress(game::kRaceMotionAssetSlot + slot), static_cast<uint16_t>(handle));
}

void move_heap_block(GuestRdram& memory, int16_t handle, uint32_t address) {
    const uint32_t record = game::relocatableHeapRecordAddress(handle);
    const uint32_t from = memory.u32(record + game::relocatable_heap_block::base);
    const uint32_t size = memory.u32(record + game::relocatable_heap_block::size);
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = memory.u8(from + i);
    }
    // The bytes are already copied out, so the old place can be overwritten before the new one is
    // written, even if they overlap. A pointer kept from before the move then reads 0x5A instead
    // of plausible data.
    memory.set_bytes(from, std::vector<uint8_t>(size, 0x5A));
    memory.set_bytes(address, bytes);
    memory.set_u32(record + game::relocatable_heap_block::base, address);
}

// Packs parents, mirrors and offsets one after another, each rounded up to 4 bytes. Fourteen parts
// take 16 + 16 + 84 = 116 bytes per character.
void write_synthetic_part_tables(GuestRdram& memory, std::span<const uint8_t> counts, uint32_t arrays) {
    uint32_t at = arrays;
    for (uint32_t c = 0; c < counts.size(); ++c) {
        const uint32_t n = counts[c];
        memory.set_u8(game::raceModelPartCountTable + c, counts[c]);
        memory.set_u32(game::raceModelPartParentTable + 4 * c, at);
        for (uint32_t j = 0; j < n; ++j) {
            // The parts form one chain, each hanging from the part before it; part 0 names itself.
            memory.set_u8(at + j, static_cast<uint8_t>(j == 0 ? 0 : j - 1));
        }
        at += (n + 3) & ~3u;
        memory.set_u32(game::raceModelPartMirrorTable + 4 * c, at);
        for (uint32_t j = 0; j < n; ++j) {
            // With 14 parts this pairs 0 with 13 and 1 with 12, so mirroring twice returns the
            // same part.
            memory.set_u8(at + j, static_cast<uint8_t>((13 - j) % n));
        }
        at += (n + 3) & ~3u;
        memory.set_u32(game::raceModelPartOffsetTable + 4 * c, at);
        for (uint32_t j = 0; j < n; ++j) {
            memory.set_u16(at + 6 * j, static_cast<uint16_t>(j));
            // Signed arithmetic before the cast gives a negative offset: part 5 is at (5, -10,
            // 15).
            memory.set_u16(at + 6 * j + 2, static_cast<uint16_t>(-2 * static_cast<int32_t>(j)));
            memory.set_u16(at + 6 * j + 4, static_cast<uint16_t>(3 * j));
        }
        at += (6 * n + 3) & ~3u;
    }
}

}  // namespace phc::test
