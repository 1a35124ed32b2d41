#pragma once
// The game's relocatable heap: 80 block records with 16-bit handles over one fixed
// arena in RDRAM. Every piece of state lives in guest memory at the addresses of
// KernelMemoryMap.h, so savestates carry the heap as they carry the rest of RDRAM.
// Guest threads run one at a time, so nothing here locks.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// A block's handle: the index 0..79 of its record, or -1 for no block.
using RelocatableHeapHandle = int16_t;
inline constexpr RelocatableHeapHandle kNoRelocatableHeapBlock = -1;
inline constexpr int kRelocatableHeapRecordCount = 80;

// Layout of one 20-byte `RelocatableHeapBlock` record (all fields big-endian).
namespace relocatable_heap_block {
inline constexpr uint32_t stride = 20;
inline constexpr Field<uint32_t> prev{0};
inline constexpr Field<uint32_t> next{4};
inline constexpr Field<uint32_t> base{8};
inline constexpr Field<uint32_t> size{12};
inline constexpr Field<uint8_t> handle{16};  // u8, the record's own index
inline constexpr Field<uint8_t> state{17};   // u8, see RelocatableHeapBlockState
}  // namespace relocatable_heap_block

enum RelocatableHeapBlockState : uint8_t {
    relocatableHeapBlockFree = 0,
    relocatableHeapBlockInUse = 1,
    relocatableHeapBlockLocked = 2,
};

// The guest address of record `handle`, or 0 when the handle names no record.
constexpr uint32_t relocatableHeapRecordAddress(int32_t handle) {
    if (handle < 0 || handle >= kRelocatableHeapRecordCount) {
        return 0;
    }
    return relocatableHeapBlocks + relocatable_heap_block::stride * static_cast<uint32_t>(handle);
}

// Sets up every record as free and the arena as empty; run once at system start-up.
void initRelocatableHeap(uint8_t* rdram);

// Takes a block of `size` bytes rounded up to 16: first fit between live blocks,
// else at the top of the arena. Returns the block's handle, or -1 (and changes
// nothing) when no record is free or the block fits nowhere.
RelocatableHeapHandle allocRelocatableHeapBlock(uint8_t* rdram, uint32_t size);

// Releases the block, locked or not; the bytes stay as they are. Always returns
// -1, which callers store over the handle. -1 or a free record changes nothing.
RelocatableHeapHandle freeRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle);

// Lock and unlock a live block against compaction; a free record stays free and a
// handle that names no record is ignored.
void lockRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle);
void unlockRelocatableHeapBlock(uint8_t* rdram, RelocatableHeapHandle handle);

// Moves every unlocked block down as far as the blocks below it allow. Addresses
// of unlocked blocks taken before the call are stale afterwards.
void compactRelocatableHeap(uint8_t* rdram);

// The block's current base address. A free record gives its stale base; a handle
// that names no record (-1 after a failed allocation, or out of range) gives 0,
// which lies outside RDRAM, so a caller that uses it faults instead of writing
// over guest memory.
uint32_t getRelocatableHeapBlockBase(const uint8_t* rdram, RelocatableHeapHandle handle);

// Sets `relocatableHeapNextFreeAddress` to the end of the highest live block, or
// to the arena start when no block is live.
void updateRelocatableHeapNextFreeAddress(uint8_t* rdram);

// The race flows call this once per set-up; it does nothing.
void updateRelocatableHeap(uint8_t* rdram);

// Internal to the heap, kept under the game's names: hand out the next free
// record (its address, 0 when all 80 are in use) and take one back.
uint32_t acquireRelocatableHeapBlockMetadata(uint8_t* rdram);
void releaseRelocatableHeapBlockMetadata(uint8_t* rdram, uint32_t record);

}  // namespace game
