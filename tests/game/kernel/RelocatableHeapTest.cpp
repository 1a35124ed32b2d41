// The relocatable heap against its rules: handle order, first fit, the top of the
// arena, compaction around locked blocks, handles that name no block, a damaged
// heap from a savestate, and long random sequences checked against a small model.

#include "game/kernel/RelocatableHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace game;
namespace rec = relocatable_heap_block;

// One past the last arena byte. A heap filled exactly to the end has this value as its next free
// address.
constexpr uint32_t kArenaEnd = relocatableHeapArena + relocatableHeapArenaSize;
// Everything the heap keeps outside the arena, with a margin on either side.
constexpr uint32_t kHeapStateStart = relocatableHeapListHead - 0x40;
// The range is half open: heapState() copies from the start up to, but not including, this
// address.
constexpr uint32_t kHeapStateEnd = relocatableHeapNextFreeAddress + 0x40;

// Each test gets its own guest memory. The accessors read record fields straight from that memory
// instead of asking the heap, so a wrong field shows up even when the heap's own calls agree with
// each other.
class RelocatableHeapTest : public ::testing::Test {
protected:
    // The tests count on a freshly initialised heap, because many of them expect the first
    // allocation to return handle 0.
    void SetUp() override { initRelocatableHeap(ram.rdram()); }

    uint8_t* rdram() { return ram.rdram(); }
    uint32_t base(int h) { return ram.u32(relocatableHeapRecordAddress(h) + rec::base); }
    uint32_t size(int h) { return ram.u32(relocatableHeapRecordAddress(h) + rec::size); }
    uint8_t state(int h) { return ram.u8(relocatableHeapRecordAddress(h) + rec::state); }
    uint32_t nextFree() { return ram.u32(relocatableHeapNextFreeAddress); }
    uint16_t inUse() { return ram.u16(relocatableHeapRecordsInUse); }
    // Comparing this copy before and after a call shows that a refused or ignored request left the
    // records, links, free stack and counters alone. Block contents are not part of it.
    std::vector<uint8_t> heapState() { return ram.bytes(kHeapStateStart, kHeapStateEnd - kHeapStateStart); }

    phc::test::GuestRdram ram;
};

// The free stack starts in ascending record order and is read from the entry at index inUse. With
// nothing in use that is entry 0, so the first handle handed out is 0, then 1, and so on.
TEST_F(RelocatableHeapTest, InitLeavesEveryRecordFreeAndTheArenaEmpty) {
    for (int h = 0; h < kRelocatableHeapRecordCount; ++h) {
        EXPECT_EQ(ram.u8(relocatableHeapRecordAddress(h) + rec::handle), h);
        EXPECT_EQ(state(h), relocatableHeapBlockFree);
        EXPECT_EQ(ram.u32(relocatableHeapFreeRecordStack + 4 * h), relocatableHeapRecordAddress(h));
    }
    EXPECT_EQ(inUse(), 0);
    EXPECT_EQ(ram.u32(relocatableHeapListHead + rec::next), 0u);
    EXPECT_EQ(nextFree(), relocatableHeapArena);
}

// The sizes round to 0, 16, 16, 32, 112 and 4096, so the blocks start at arena offsets 0, 0, 16,
// 32, 64 and 176, and the top ends at 4272. Blocks 0 and 1 share a base because block 0 is empty.
TEST_F(RelocatableHeapTest, HandsOutHandlesInOrderWithAdjacentRoundedBlocks) {
    const uint32_t sizes[] = {0, 1, 16, 17, 100, 4096};
    uint32_t expectedBase = relocatableHeapArena;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(allocRelocatableHeapBlock(rdram(), sizes[i]), i);
        EXPECT_EQ(base(i), expectedBase) << "block " << i;
        // Rounds up to a multiple of 16: 17 + 15 = 32 stays 32, while 100 + 15 = 115 is cut down
        // to 112.
        EXPECT_EQ(size(i), (sizes[i] + 15) & ~15u);
        EXPECT_EQ(state(i), relocatableHeapBlockInUse);
        EXPECT_EQ(getRelocatableHeapBlockBase(rdram(), i), expectedBase);
        expectedBase += size(i);
    }
    EXPECT_EQ(nextFree(), expectedBase);
    // The first record's prev is the list head; the highest record's next is 0.
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(0) + rec::prev), relocatableHeapListHead);
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(5) + rec::next), 0u);
}

// Free records form a last-in, first-out stack. Freeing 3 and then 1 leaves 1 on top, so the next
// handles are 1, 3 and finally 5, which was never used. A successful free also returns
// kNoRelocatableHeapBlock, so the return value does not tell success from refusal.
TEST_F(RelocatableHeapTest, FreedHandleIsTheNextOneHandedOut) {
    for (int i = 0; i < 5; ++i)
        allocRelocatableHeapBlock(rdram(), 64);
    EXPECT_EQ(freeRelocatableHeapBlock(rdram(), 3), kNoRelocatableHeapBlock);
    EXPECT_EQ(freeRelocatableHeapBlock(rdram(), 1), kNoRelocatableHeapBlock);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 64), 1);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 64), 3);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 64), 5);
}

// The number of records sets a limit of its own: 80 blocks of 16 bytes use just 1280 bytes of the
// arena, yet the next request must fail.
TEST_F(RelocatableHeapTest, EightyFirstLiveAllocationFailsWithRoomLeft) {
    for (int i = 0; i < kRelocatableHeapRecordCount; ++i) {
        ASSERT_EQ(allocRelocatableHeapBlock(rdram(), 16), i);
    }
    // A failed allocation must not leave a half-taken record or a changed count behind.
    const auto before = heapState();
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 16), kNoRelocatableHeapBlock);
    EXPECT_EQ(heapState(), before);
    // Also when the request would fit in a gap.
    freeRelocatableHeapBlock(rdram(), 40);
    // The empty block takes the last free record but not the 16-byte gap left by handle 40. First
    // fit places it between blocks 0 and 1, where a gap of zero bytes is enough. The next 16-byte
    // request therefore has a place to go but no record to describe it.
    allocRelocatableHeapBlock(rdram(), 0);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 16), kNoRelocatableHeapBlock);
}

// The first block leaves 0x100 bytes. A request for 0xF1 rounds up to 0x100 and ends exactly on
// kArenaEnd, which counts as fitting.
TEST_F(RelocatableHeapTest, BlockEndingExactlyAtTheArenaEndFitsAndOneMoreDoesNot) {
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize - 0x100), 0);
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), 0xF1), 1);
    EXPECT_EQ(nextFree(), kArenaEnd);
    // Freeing the highest block brings the top back down, so 0x100 bytes are open again for the
    // two requests below.
    freeRelocatableHeapBlock(rdram(), 1);
    const auto before = heapState();
    // One 16-byte step more than the space left. The refusal must not disturb the heap, since the
    // 0x100 request afterwards still has to succeed with handle 1.
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0x110), kNoRelocatableHeapBlock);
    EXPECT_EQ(heapState(), before);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0x100), 1);
}

// The first block puts the top 0x10000 above the arena start. That offset is what makes some of
// the sums below pass 32 bits.
TEST_F(RelocatableHeapTest, RequestsThatWouldWrapFitNowhere) {
    // The game's rounding and its end test both wrap in 32 bits; a size read from
    // a damaged asset header must not come back as a small block.
    allocRelocatableHeapBlock(rdram(), 0x10000);
    const auto before = heapState();
    // 0xFFFFFFF1 and 0xFFFFFFFF wrap to 0 when rounded. 0xFFFF0000 survives rounding, but added to
    // the top it wraps back to the arena start, and 0xFFFEFFF0 wraps to 16 bytes below it. The
    // arena size itself does not wrap; it is too big because 0x10000 bytes are already taken.
    for (uint32_t size : {0xFFFFFFF1u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFFFEFFF0u, relocatableHeapArenaSize}) {
        EXPECT_EQ(allocRelocatableHeapBlock(rdram(), size), kNoRelocatableHeapBlock) << std::hex << size;
    }
    EXPECT_EQ(heapState(), before);
}

// A, B and C start at offsets 0, 0x100 and 0x300, and the top is 0x400. The search looks at the
// space between neighbours in the live list, so a hole in front of the first block has no left
// neighbour and is never considered.
TEST_F(RelocatableHeapTest, FirstFitReusesGapsButNeverTheHoleBelowTheLowestBlock) {
    const int a = allocRelocatableHeapBlock(rdram(), 0x100);
    const int b = allocRelocatableHeapBlock(rdram(), 0x200);
    const int c = allocRelocatableHeapBlock(rdram(), 0x100);
    const uint32_t baseB = base(b);
    freeRelocatableHeapBlock(rdram(), b);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0x1F1), b);  // exact fit after rounding
    EXPECT_EQ(base(b), baseB);
    // A block placed in a gap must be linked from both sides. A's next and C's prev both have to
    // name B again.
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(a) + rec::next), relocatableHeapRecordAddress(b));
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(c) + rec::prev), relocatableHeapRecordAddress(b));

    freeRelocatableHeapBlock(rdram(), a);
    const uint32_t top = nextFree();
    // Offset 0 has 0x100 free bytes, just what is asked for, but B is now the first live block and
    // so the hole lies outside the search. The new block goes to offset 0x400.
    const int d = allocRelocatableHeapBlock(rdram(), 0x100);
    EXPECT_EQ(base(d), top);  // A's old space stays unused while B and C remain
    // Freeing the first block must move the list head on to B, and B's prev back to the list head.
    EXPECT_EQ(ram.u32(relocatableHeapListHead + rec::next), relocatableHeapRecordAddress(b));
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(b) + rec::prev), relocatableHeapListHead);
}

// An empty block is a full member of the list: it has a handle, a record and a place in address
// order, and must be freed like others. It ends where it starts, so the next block gets the same
// base.
TEST_F(RelocatableHeapTest, ZeroByteRequestTakesARecordAndAnEmptyBlock) {
    const int h = allocRelocatableHeapBlock(rdram(), 0);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(size(h), 0u);
    EXPECT_EQ(base(h), relocatableHeapArena);
    EXPECT_EQ(inUse(), 1);
    EXPECT_EQ(nextFree(), relocatableHeapArena);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 16), 1);
    EXPECT_EQ(base(1), relocatableHeapArena);
    // An empty gap is an exact fit for an empty block.
    allocRelocatableHeapBlock(rdram(), 16);
    // Block 0 ends at the arena start and block 1 begins there. The first gap has zero bytes,
    // which suits a zero-byte request, so handle 3 goes between them instead of to the top.
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0), 3);
    EXPECT_EQ(base(3), relocatableHeapArena);
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(0) + rec::next), relocatableHeapRecordAddress(3));
}

// A second free must not push the record on the free stack again. If it did, two later allocations
// could receive the same handle, and the in-use count would drop too far.
TEST_F(RelocatableHeapTest, FreeingTwiceChangesNothingTheSecondTime) {
    allocRelocatableHeapBlock(rdram(), 32);
    const int h = allocRelocatableHeapBlock(rdram(), 32);
    allocRelocatableHeapBlock(rdram(), 32);
    freeRelocatableHeapBlock(rdram(), h);
    const auto before = heapState();
    EXPECT_EQ(freeRelocatableHeapBlock(rdram(), h), kNoRelocatableHeapBlock);
    EXPECT_EQ(freeRelocatableHeapBlock(rdram(), kNoRelocatableHeapBlock), kNoRelocatableHeapBlock);
    EXPECT_EQ(heapState(), before);
}

// The next free address follows the end of the last live block. It falls from offset 0xC0 to 0x40,
// and returns to the arena start once the list is empty.
TEST_F(RelocatableHeapTest, FreeingTheHighestBlockLowersTheTop) {
    allocRelocatableHeapBlock(rdram(), 0x40);
    const int high = allocRelocatableHeapBlock(rdram(), 0x80);
    freeRelocatableHeapBlock(rdram(), high);
    EXPECT_EQ(nextFree(), relocatableHeapArena + 0x40);
    freeRelocatableHeapBlock(rdram(), 0);
    EXPECT_EQ(nextFree(), relocatableHeapArena);
    EXPECT_EQ(ram.u32(relocatableHeapListHead + rec::next), 0u);
}

// The offsets before compaction are hole1 0, a 0x100, hole2 0x140, locked 0x240, hole3 0x2C0 and b
// 0x3C0. Different fill bytes in the three kept blocks show whether the contents moved along with
// the bases.
TEST_F(RelocatableHeapTest, CompactionPacksUnlockedBlocksAroundALockedOne) {
    const int hole1 = allocRelocatableHeapBlock(rdram(), 0x100);
    const int a = allocRelocatableHeapBlock(rdram(), 0x40);
    const int hole2 = allocRelocatableHeapBlock(rdram(), 0x100);
    const int locked = allocRelocatableHeapBlock(rdram(), 0x80);
    const int hole3 = allocRelocatableHeapBlock(rdram(), 0x100);
    const int b = allocRelocatableHeapBlock(rdram(), 0x30);
    ram.set_bytes(base(a), std::vector<uint8_t>(0x40, 0xAA));
    ram.set_bytes(base(locked), std::vector<uint8_t>(0x80, 0x55));
    ram.set_bytes(base(b), std::vector<uint8_t>(0x30, 0xBB));
    const uint32_t lockedBase = base(locked);
    for (int h : {hole1, hole2, hole3})
        freeRelocatableHeapBlock(rdram(), h);
    lockRelocatableHeapBlock(rdram(), locked);
    EXPECT_EQ(state(locked), relocatableHeapBlockLocked);

    // Block a slides to offset 0. The locked block stays at 0x240, so the space from 0x40 up to it
    // remains a gap, and b packs against its end at 0x2C0. The top becomes 0x2F0.
    compactRelocatableHeap(rdram());
    EXPECT_EQ(base(a), relocatableHeapArena);
    EXPECT_EQ(base(locked), lockedBase);
    EXPECT_EQ(base(b), lockedBase + 0x80);
    EXPECT_EQ(nextFree(), lockedBase + 0x80 + 0x30);
    EXPECT_EQ(ram.bytes(base(a), 0x40), std::vector<uint8_t>(0x40, 0xAA));
    EXPECT_EQ(ram.bytes(base(locked), 0x80), std::vector<uint8_t>(0x80, 0x55));
    EXPECT_EQ(ram.bytes(base(b), 0x30), std::vector<uint8_t>(0x30, 0xBB));

    unlockRelocatableHeapBlock(rdram(), locked);
    EXPECT_EQ(state(locked), relocatableHeapBlockInUse);
    // With the lock gone, the block closes up behind a at 0x40, and b follows at 0x40 + 0x80 =
    // 0xC0.
    compactRelocatableHeap(rdram());
    EXPECT_EQ(base(locked), relocatableHeapArena + 0x40);
    EXPECT_EQ(base(b), relocatableHeapArena + 0xC0);
    EXPECT_EQ(ram.bytes(base(b), 0x30), std::vector<uint8_t>(0x30, 0xBB));
}

// The block moves down by 16 bytes, so 0xFF0 of its 0x1000 bytes lie in both the old and the new
// range. The copy must not overwrite source bytes it has yet to read.
TEST_F(RelocatableHeapTest, CompactionMovesOverlappingBlocksIntact) {
    const int hole = allocRelocatableHeapBlock(rdram(), 0x10);
    const int big = allocRelocatableHeapBlock(rdram(), 0x1000);
    std::vector<uint8_t> pattern(0x1000);
    // The i * 7 part repeats every 256 bytes. Adding i >> 8 makes each 256-byte stretch differ
    // from the one before it, so a copy that is off by 256 bytes does not pass.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    ram.set_bytes(base(big), pattern);
    freeRelocatableHeapBlock(rdram(), hole);
    compactRelocatableHeap(rdram());
    EXPECT_EQ(base(big), relocatableHeapArena);
    EXPECT_EQ(ram.bytes(relocatableHeapArena, 0x1000), pattern);
}

TEST_F(RelocatableHeapTest, HandlesThatNameNoLiveBlockTouchNothing) {
    allocRelocatableHeapBlock(rdram(), 0x40);
    const int freed = allocRelocatableHeapBlock(rdram(), 0x40);
    freeRelocatableHeapBlock(rdram(), freed);
    const auto before = heapState();
    // The values lie just below and just above the valid range 0 to 79, plus the largest and
    // smallest signed 16-bit numbers.
    for (int h : {-1, -2, 80, 81, 0x7FFF, -0x8000}) {
        const auto handle = static_cast<RelocatableHeapHandle>(h);
        EXPECT_EQ(getRelocatableHeapBlockBase(rdram(), handle), 0u) << h;
        lockRelocatableHeapBlock(rdram(), handle);
        unlockRelocatableHeapBlock(rdram(), handle);
        EXPECT_EQ(freeRelocatableHeapBlock(rdram(), handle), kNoRelocatableHeapBlock);
    }
    // A freed handle is in range, so the index check alone does not stop it. Locking or unlocking
    // must not turn the free record back into a live one.
    lockRelocatableHeapBlock(rdram(), freed);
    unlockRelocatableHeapBlock(rdram(), freed);
    EXPECT_EQ(state(freed), relocatableHeapBlockFree);
    // A free record still answers with its last base, as the game's look-up does.
    EXPECT_EQ(getRelocatableHeapBlockBase(rdram(), freed), relocatableHeapArena + 0x40);
    EXPECT_EQ(heapState(), before);
}

TEST_F(RelocatableHeapTest, DamagedListFromASavestateNeitherHangsNorLeavesTheTables) {
    for (int i = 0; i < 4; ++i)
        allocRelocatableHeapBlock(rdram(), 0x20);
    // A cycle: the highest record points back at the lowest.
    ram.set_u32(relocatableHeapRecordAddress(3) + rec::next, relocatableHeapRecordAddress(0));
    // Nothing is asserted for the cycle 0, 1, 2, 3, 0. These four calls pass by returning, since a
    // walk that waits for a zero link would never end.
    updateRelocatableHeapNextFreeAddress(rdram());
    allocRelocatableHeapBlock(rdram(), 0x20);
    compactRelocatableHeap(rdram());
    freeRelocatableHeapBlock(rdram(), 2);

    // A link into unrelated memory, a free stack entry that is no record, and a
    // record count beyond the table.
    initRelocatableHeap(rdram());
    allocRelocatableHeapBlock(rdram(), 0x20);
    ram.set_u32(relocatableHeapRecordAddress(0) + rec::next, 0x80000400);
    // One record is in use, so entry 1 of the stack, 4 bytes in, is the one the next allocation
    // reads.
    ram.set_u32(relocatableHeapFreeRecordStack + 4, 0x80000400);
    // These bytes sit where both bad pointers lead. If the heap treated the address as a record
    // and wrote fields there, the comparison at the end would differ.
    const auto guard = ram.bytes(0x80000400, 0x20);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0x20), kNoRelocatableHeapBlock);
    freeRelocatableHeapBlock(rdram(), 0);
    // The count is also the index into the free stack. At 0x4000 it would point 0x10000 bytes past
    // the stack's start, far beyond its 80 entries.
    ram.set_u16(relocatableHeapRecordsInUse, 0x4000);
    EXPECT_EQ(allocRelocatableHeapBlock(rdram(), 0x20), kNoRelocatableHeapBlock);
    releaseRelocatableHeapBlockMetadata(rdram(), relocatableHeapRecordAddress(5));
    EXPECT_EQ(ram.bytes(0x80000400, 0x20), guard);
}

// A live block is present so that the call has something it could change.
TEST_F(RelocatableHeapTest, UpdateRelocatableHeapDoesNothing) {
    allocRelocatableHeapBlock(rdram(), 0x40);
    const auto before = heapState();
    updateRelocatableHeap(rdram());
    EXPECT_EQ(heapState(), before);
}

// The model: records as plain values, the live list as a vector in list order and
// the free records as a LIFO stack.
struct ModelRecord {
    // Release leaves base as it was, because the heap's look-up still answers with the old base
    // for a freed handle.
    uint32_t base = 0;
    uint32_t size = 0;
    uint8_t state = relocatableHeapBlockFree;
    // The byte the block is filled with. It travels with the record, so after compaction it tells
    // which contents should be found at the new base.
    uint8_t tag = 0;
};

// The model tracks positions and states but holds no arena bytes. The order vector stays sorted by
// address, which both the gap search and top() depend on. A record is in either order or
// freeStack, never in both.
class HeapModel {
public:
    HeapModel() {
        // Pushed from the highest to the lowest, so the back of the stack is 0 and the first
        // handle matches the heap's.
        for (int h = kRelocatableHeapRecordCount - 1; h >= 0; --h)
            freeStack.push_back(h);
    }

    // Tries the gaps between neighbours from the lowest address up, then the top. It returns -1
    // when the size would wrap, nothing fits or no record is free, and changes nothing in those
    // cases.
    int alloc(uint32_t size) {
        // 0xFFFFFFF0 is the largest size that survives adding 15 in 32 bits. One more would wrap
        // round to 0.
        if (size > 0xFFFFFFF0u)
            return -1;
        const uint32_t rounded = (size + 15) & ~15u;
        // Written as i + 1 < size() because size() - 1 would wrap to a huge number for an empty
        // list.
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            const uint32_t end = records[order[i]].base + records[order[i]].size;
            // The list is in address order and blocks do not overlap, so this difference cannot go
            // below zero.
            if (records[order[i + 1]].base - end >= rounded) {
                return take(order.begin() + static_cast<long>(i) + 1, end, rounded);
            }
        }
        const uint32_t top = this->top();
        // Added in 64 bits, so a huge size stays huge and is refused instead of wrapping to a
        // small end offset.
        if (uint64_t{top - relocatableHeapArena} + rounded > relocatableHeapArenaSize)
            return -1;
        return take(order.end(), top, rounded);
    }

    // Takes the handle out of the list and makes it the next one handed out. A locked block is
    // released like an unlocked one. Handles out of range or already free are ignored.
    void release(int h) {
        if (h < 0 || h >= kRelocatableHeapRecordCount || records[h].state == relocatableHeapBlockFree)
            return;
        order.erase(std::find(order.begin(), order.end(), h));
        records[h].state = relocatableHeapBlockFree;
        freeStack.push_back(h);
    }

    void setLocked(int h, bool locked) {
        if (h >= 0 && h < kRelocatableHeapRecordCount && records[h].state != relocatableHeapBlockFree) {
            records[h].state = locked ? relocatableHeapBlockLocked : relocatableHeapBlockInUse;
        }
    }

    // One pass in list order. A locked block keeps its base and the destination jumps to its end,
    // so blocks after it pack against it and a gap may remain before it. The order of the list
    // does not change.
    void compact() {
        uint32_t destination = relocatableHeapArena;
        for (int h : order) {
            if (records[h].state != relocatableHeapBlockLocked)
                records[h].base = destination;
            destination = records[h].base + records[h].size;
        }
    }

    uint32_t top() const {
        if (order.empty())
            return relocatableHeapArena;
        return records[order.back()].base + records[order.back()].size;
    }

    std::array<ModelRecord, kRelocatableHeapRecordCount> records{};
    std::vector<int> order;
    std::vector<int> freeStack;  // back: the next record handed out

private:
    // Checks for a free record before changing anything, so a full table leaves the model as it
    // was. The iterator stays valid because only freeStack is altered before the insert.
    int take(std::vector<int>::iterator at, uint32_t base, uint32_t rounded) {
        if (freeStack.empty())
            return -1;
        const int h = freeStack.back();
        freeStack.pop_back();
        records[h] = {base, rounded, relocatableHeapBlockInUse, 0};
        order.insert(at, h);
        return h;
    }
};

// Walks the model's list and checks each guest link against it, so a damaged guest list fails an
// assertion instead of looping. The assertions return from this function alone, which is why the
// caller wraps it in ASSERT_NO_FATAL_FAILURE.
void expectHeapMatchesModel(const phc::test::GuestRdram& ram, const HeapModel& model, bool checkContents) {
    ASSERT_EQ(ram.u16(relocatableHeapRecordsInUse), model.order.size());
    ASSERT_EQ(ram.u32(relocatableHeapNextFreeAddress), model.top());
    uint32_t previous = relocatableHeapListHead;
    for (int h : model.order) {
        const uint32_t record = relocatableHeapRecordAddress(h);
        ASSERT_EQ(ram.u32(previous + rec::next), record);
        ASSERT_EQ(ram.u32(record + rec::prev), previous);
        ASSERT_EQ(ram.u32(record + rec::base), model.records[h].base) << "handle " << h;
        ASSERT_EQ(ram.u32(record + rec::size), model.records[h].size);
        ASSERT_EQ(ram.u8(record + rec::state), model.records[h].state);
        const uint32_t size = model.records[h].size;
        // An empty block owns no bytes. The byte at its base may belong to the next block, and
        // base + size - 1 would lie before its own start.
        if (size != 0) {
            const uint32_t base = model.records[h].base;
            ASSERT_EQ(ram.u8(base), model.records[h].tag);
            ASSERT_EQ(ram.u8(base + size - 1), model.records[h].tag);
            // After compaction, a sample through the whole block: the bytes moved with it.
            for (uint32_t at = 0; checkContents && at < size; at += 97) {
                ASSERT_EQ(ram.u8(base + at), model.records[h].tag) << "handle " << h << " byte " << at;
            }
        }
        previous = record;
    }
    ASSERT_EQ(ram.u32(previous + rec::next), 0u);
    const uint32_t inUse = ram.u16(relocatableHeapRecordsInUse);
    // The entry at index inUse is the next record handed out, which is the back of the model's
    // stack. Counting k up there means counting down from the back here.
    for (size_t k = 0; k < model.freeStack.size(); ++k) {
        const int h = model.freeStack[model.freeStack.size() - 1 - k];
        ASSERT_EQ(ram.u32(relocatableHeapFreeRecordStack + 4 * (inUse + k)), relocatableHeapRecordAddress(h));
        ASSERT_EQ(ram.u8(relocatableHeapRecordAddress(h) + rec::state), relocatableHeapBlockFree);
    }
}

// Of 100 draws, 40 are small, 40 go up to 32 KiB and 8 are large, to fill the arena quickly.
// Another 7 aim at the edge of the space left, and the last 5 are close to the 32-bit limit.
uint32_t randomSize(std::mt19937& rng, const HeapModel& model) {
    const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
    if (kind < 40)
        return std::uniform_int_distribution<uint32_t>(0, 256)(rng);
    if (kind < 80)
        return std::uniform_int_distribution<uint32_t>(0, 0x8000)(rng);
    if (kind < 88)
        return std::uniform_int_distribution<uint32_t>(0x8000, 0x60000)(rng);
    if (kind < 95) {
        // Exactly what is left at the top, or one byte more than a 16-byte step.
        const uint32_t left = relocatableHeapArena + relocatableHeapArenaSize - model.top();
        // Kinds 88 to 91 ask for exactly what is left and 92 to 94 for one byte more, which rounds
        // up to the next 16-byte step and can then fit in a gap but not at the top.
        return kind < 92 ? left : left + 1;
    }
    // The last 15 values of this range wrap when rounded. The others stay huge and must fail the
    // end test.
    return std::uniform_int_distribution<uint32_t>(0xFFFFFF00u, 0xFFFFFFFFu)(rng);
}

// Runs 12 seeds of 2500 operations, each applied to the model and the heap and followed by a full
// comparison. The first difference is thus reported at the operation that caused it, with the seed
// and operation number.
TEST(RelocatableHeapModel, RandomSequencesMatchTheModel) {
    phc::test::GuestRdram ram;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ram.clear();
        initRelocatableHeap(ram.rdram());
        HeapModel model;
        std::mt19937 rng(seed);
        uint8_t nextTag = 1;
        for (int op = 0; op < 2500; ++op) {
            const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
            bool checkContents = false;
            // The shares are 45 in 100 allocations, 30 frees, 10 locks or unlocks, 5 compactions
            // and 10 look-ups. More allocations than frees lets the heap fill up, so refusals
            // occur too.
            if (kind < 45) {
                const uint32_t size = randomSize(rng, model);
                const int expected = model.alloc(size);
                ASSERT_EQ(allocRelocatableHeapBlock(ram.rdram(), size), expected) << "op " << op << " size " << size;
                // A refused request gives -1, which must not be used as an index, and an empty
                // block has no bytes to fill.
                if (expected >= 0 && model.records[expected].size != 0) {
                    model.records[expected].tag = nextTag;
                    phc::guest::fill_bytes(ram.rdram(), model.records[expected].base, nextTag,
                                           model.records[expected].size);
                    // Runs from 1 to 255 and back to 1, skipping 0, which is the tag of a record
                    // that has not been filled.
                    nextTag = static_cast<uint8_t>(nextTag % 255 + 1);
                }
            } else if (kind < 75) {
                int h;
                // Kinds 45 to 69 free a live block. The rest, or an empty heap, draw from -2 to
                // 82, which includes free records and handles outside the table.
                if (!model.order.empty() && kind < 70) {
                    h = model.order[std::uniform_int_distribution<size_t>(0, model.order.size() - 1)(rng)];
                } else {
                    h = std::uniform_int_distribution<int>(-2, 82)(rng);
                }
                model.release(h);
                ASSERT_EQ(freeRelocatableHeapBlock(ram.rdram(), static_cast<RelocatableHeapHandle>(h)), -1);
            } else if (kind < 85) {
                const int h = std::uniform_int_distribution<int>(-1, 80)(rng);
                const bool lock = kind < 82;
                model.setLocked(h, lock);
                if (lock) {
                    lockRelocatableHeapBlock(ram.rdram(), static_cast<RelocatableHeapHandle>(h));
                } else {
                    unlockRelocatableHeapBlock(ram.rdram(), static_cast<RelocatableHeapHandle>(h));
                }
            } else if (kind < 90) {
                model.compact();
                compactRelocatableHeap(ram.rdram());
                // Compaction is the operation that moves contents, so the slower sampling of whole
                // blocks is kept for it. Other operations check the first and last byte.
                checkContents = true;
            } else {
                const int h = std::uniform_int_distribution<int>(-1, 80)(rng);
                // A record that was never allocated still has base 0 in the model, and a released
                // one keeps its last base. Both are expected from the heap as well.
                const uint32_t expected = (h < 0 || h >= kRelocatableHeapRecordCount) ? 0u : model.records[h].base;
                ASSERT_EQ(getRelocatableHeapBlockBase(ram.rdram(), static_cast<RelocatableHeapHandle>(h)), expected);
            }
            ASSERT_NO_FATAL_FAILURE(expectHeapMatchesModel(ram, model, checkContents)) << "op " << op;
        }
    }
}

}  // namespace
