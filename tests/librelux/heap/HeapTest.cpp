// The guest heap: where the arena lies, the guest routines' register results,
// reuse and merging of released space, exhaustion, and refusal of bad input.
#include "librelux/src/heap/Heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "librelux/src/overlays/Overlays.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using phc::test::GuestRdram;
using namespace phc::guest;

// Runs heap calls against a block of simulated guest memory, both through the host functions and
// through the guest routines' register interface. The heap is shared by the whole process, so it
// is reset after each test; otherwise an arena pointing into released memory would outlive the
// fixture.
class GuestHeap : public ::testing::Test {
protected:
    void TearDown() override { relux::reset_heap_for_tests(); }

    // Calls the routine as guest code does: the size goes in a0 and the address comes back in v0.
    // The upper half of v0 is dropped here, and one test reads the full register to check it.
    uint32_t guest_alloc(uint32_t bytes) {
        relux_context ctx{};
        ctx.r[a0] = bytes;
        relux_alloc(ram_.rdram(), &ctx);
        return static_cast<uint32_t>(ctx.r[v0]);
    }
    void guest_free(uint32_t address) {
        relux_context ctx{};
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so 0x81000000
        // is passed as 0xFFFFFFFF81000000.
        ctx.r[a0] = sign_extend32(address);
        relux_free(ram_.rdram(), &ctx);
    }

    GuestRdram ram_;
};

TEST_F(GuestHeap, ArenaStartsAtTheAlignedStartAndRunsToTheEndOfUsableMemory) {
    // The start is rounded up to 16 bytes: 0x81000001 becomes 0x81000010, offset 0x01000010 from
    // the guest base 0x80000000. Usable memory ends at offset 0x20000000, which leaves 0x1EFFFFF0
    // bytes.
    relux::init_heap(ram_.rdram(), 0x81000001u);
    EXPECT_EQ(relux::heap_offset(), 0x01000010u);
    EXPECT_EQ(relux::heap_size(), 0x1EFFFFF0u);
    relux::init_heap(ram_.rdram(), 0x81000000u);
    EXPECT_EQ(relux::heap_offset(), 0x01000000u);
    EXPECT_EQ(relux::heap_size(), 0x1F000000u);
}

TEST_F(GuestHeap, StartPastUsableMemoryIsRefusedInsteadOfGivingANegativeSize) {
    // In turn: exactly at the end, past the end, 16 bytes before the end (too little to hold a
    // heap), and below the guest base, where the offset would be negative.
    for (uint32_t start : {0xA0000000u, 0xA0000010u, 0x9FFFFFF0u, 0x7FFFFFF0u}) {
        EXPECT_THROW(relux::init_heap(ram_.rdram(), start), std::runtime_error) << std::hex << start;
    }
    // A refused start leaves no arena, so both allocation paths answer null instead of using stale
    // bounds.
    EXPECT_EQ(relux::heap_size(), 0u);
    EXPECT_EQ(relux::alloc(ram_.rdram(), 16), nullptr);
    EXPECT_EQ(guest_alloc(16), 0u);
}

TEST_F(GuestHeap, GuestAllocationGivesASignExtendedAddressAndFreeingMakesItReusable) {
    relux::init_heap(ram_.rdram(), 0x81000000u);
    relux_context ctx{};
    ctx.r[a0] = 0xFFFFFFFF00000040ull;  // only the low 32 bits count
    relux_alloc(ram_.rdram(), &ctx);
    const uint64_t v = ctx.r[v0];
    EXPECT_EQ(v >> 32, 0xFFFFFFFFu);
    const auto address = static_cast<uint32_t>(v);
    EXPECT_GE(address, 0x81000000u);
    EXPECT_LT(address + 0x40, 0xA0000000u);
    EXPECT_EQ(address % 16, 0u);
    guest_free(address);
    // An equal request gets the released block back. That block is now live again, which the last
    // check depends on.
    EXPECT_EQ(guest_alloc(0x40), address);
    guest_free(0);  // does nothing
    // Had freeing address 0 released anything at this address, the same address would come back
    // here.
    EXPECT_NE(guest_alloc(0x40), address);
}

TEST_F(GuestHeap, ExhaustionYieldsNullAndReleasedSpaceMergesBackIntoOneBlock) {
    relux::init_heap(ram_.rdram(), 0x9FFF0000u);  // a 64 KiB arena
    // 256 bytes are left for the heap's own records: 65536 - 256 = 65280.
    const uint32_t whole = relux::heap_size() - 256;
    void* big = relux::alloc(ram_.rdram(), whole);
    ASSERT_NE(big, nullptr);
    // At most 256 bytes remain, so 1024 cannot fit.
    EXPECT_EQ(relux::alloc(ram_.rdram(), 1024), nullptr);
    relux::free(ram_.rdram(), big);
    // A request for the full arena must fail, because the bookkeeping lies in the arena too.
    EXPECT_EQ(relux::alloc(ram_.rdram(), relux::heap_size()), nullptr);
    // Adding a header or rounding up would wrap SIZE_MAX round to a small number; it must be
    // refused, not served with a tiny block.
    EXPECT_EQ(relux::alloc(ram_.rdram(), SIZE_MAX), nullptr);

    // Many small blocks, released in a shuffled order, must merge so that the
    // large block fits again.
    std::vector<void*> blocks;
    while (void* p = relux::alloc(ram_.rdram(), 100)) {
        blocks.push_back(p);
    }
    // More than 400 blocks of 100 bytes in 65536 bytes means that each costs less than 164 bytes,
    // headers and padding included.
    EXPECT_GT(blocks.size(), 400u);
    // A fixed seed keeps the release order the same on each run with the same library.
    std::mt19937 random(7);
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (void* p : blocks) {
        relux::free(ram_.rdram(), p);
    }
    // The same address as before shows that the pieces merged into one block that begins where the
    // first one did.
    EXPECT_EQ(relux::alloc(ram_.rdram(), whole), big);
}

TEST_F(GuestHeap, LiveBlocksNeverOverlapUnderRandomUse) {
    relux::init_heap(ram_.rdram(), 0x9FF00000u);  // 1 MiB
    struct Live {
        uint8_t* p;
        size_t n;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::mt19937 random(11);
    for (int step = 0; step < 4000; ++step) {
        // About two steps in three allocate, so the live total grows until the arena is full. The
        // test thereby covers exhaustion and reuse of gaps as well as fresh space.
        if (live.empty() || random() % 3 != 0) {
            // Sizes run from 0 to 2999, so requests for zero bytes are covered too.
            const size_t n = random() % 3000;
            auto* p = static_cast<uint8_t*>(relux::alloc(ram_.rdram(), n));
            // A full arena is an expected state here; later releases make room again.
            if (p == nullptr) {
                continue;
            }
            // The block must lie wholly between the arena's start and the end of usable memory,
            // checked before it is filled.
            ASSERT_GE(p, ram_.rdram() + relux::heap_offset());
            ASSERT_LE(p + n, ram_.rdram() + kUsableSize);
            const auto fill = static_cast<uint8_t>(step);
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
        } else {
            const size_t pick = random() % live.size();
            const Live block = live[pick];
            // The fill written at allocation must still be there. A changed byte means that
            // another block, or the heap's own records, overlapped this one.
            for (size_t i = 0; i < block.n; ++i) {
                ASSERT_EQ(block.p[i], block.fill) << "block overwritten";
            }
            relux::free(ram_.rdram(), block.p);
            live.erase(live.begin() + static_cast<long>(pick));
        }
    }
}

TEST_F(GuestHeap, ReleaseOfAnUnknownOrRepeatedAddressIsRefused) {
    relux::init_heap(ram_.rdram(), 0x9FFF0000u);
    void* a = relux::alloc(ram_.rdram(), 64);
    void* b = relux::alloc(ram_.rdram(), 64);
    // This release is valid. The four calls after it are not, and must leave the heap as it is.
    relux::free(ram_.rdram(), a);
    relux::free(ram_.rdram(), a);                             // twice
    relux::free(ram_.rdram(), static_cast<uint8_t*>(b) + 4);  // not a block start
    relux::free(ram_.rdram(), ram_.rdram() + 0x100);          // below the arena
    guest_free(0xC0000000u);                                  // outside guest memory
    // The arena still works: b is live, a's space is reused.
    EXPECT_EQ(relux::alloc(ram_.rdram(), 64), a);
    relux::free(ram_.rdram(), b);
}

TEST_F(GuestHeap, DamagedBookkeepingMakesAllocationFailInsteadOfCrashing) {
    relux::init_heap(ram_.rdram(), 0x9FFF0000u);
    // Guest code scribbles over the instance record's bins.
    for (uint32_t off = 16; off < 144; off += 4) {
        ram_.set_u32(0x80000000u + relux::heap_offset() + off, 0xDEADBEEFu);
    }
    // The damaged words lead nowhere inside the arena, so the heap must check what it reads from
    // guest memory before following it, and give up with null.
    EXPECT_EQ(relux::alloc(ram_.rdram(), 64), nullptr);
}

// Guest code finds these routines by name, so the lookup must give exactly the two functions that
// the tests above call directly.
TEST(GuestHeapExports, RegistersBothRoutinesByName) {
    relux::register_heap_exports();
    EXPECT_EQ(relux::overlays::get_base_export("relux_alloc"), &relux_alloc);
    EXPECT_EQ(relux::overlays::get_base_export("relux_free"), &relux_free);
}

}  // namespace
