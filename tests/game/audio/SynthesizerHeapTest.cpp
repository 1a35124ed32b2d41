// The audio heap, list links, byte copy and unit header.

#include <gtest/gtest.h>

#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace game::audio;

constexpr uint32_t kHeap = 0x80100000;

struct AllocCase {
    uint32_t base;
    int32_t length;
    std::vector<std::pair<int32_t, int32_t>> requests;  // (count, size)
    std::vector<uint32_t> results;
    uint32_t current_after;
};

TEST(SynthesizerHeap, AllocationsRoundUpTo16AndFailWithoutChangingTheHeap) {
    const std::vector<AllocCase> cases = {
        // 1 × 1 uses 16 bytes, 3 × 20 uses 64.
        {0x80101000, 0x1000, {{1, 1}, {3, 20}}, {0x80101000, 0x80101010}, 0x80101050},
        // Exactly reaching base + length succeeds; one byte more fails.
        {0x80101000, 0x40, {{4, 16}}, {0x80101000}, 0x80101040},
        {0x80101000, 0x40, {{1, 65}}, {0}, 0x80101000},
        {0x80101000, 0x40, {{1, 48}, {1, 17}, {1, 16}}, {0x80101000, 0, 0x80101030}, 0x80101040},
        // Zero bytes return the current address and do not advance it.
        {0x80101000, 0x40, {{0, 20}, {5, 0}}, {0x80101000, 0x80101000}, 0x80101000},
        // A base off a boundary moves up; the length stays as given.
        {0x80101004, 0x20, {{2, 16}}, {0x80101010}, 0x80101030},
        // The product is taken on 32 bits: 0x10000 × 0x10000 is 0.
        {0x80101000, 0x40, {{0x10000, 0x10000}}, {0x80101000}, 0x80101000},
    };
    for (const AllocCase& c : cases) {
        phc::test::GuestRdram memory;
        uint8_t* rdram = memory.rdram();
        game::alHeapInit(rdram, kHeap, c.base, c.length);
        EXPECT_EQ(memory.s32(kHeap + heap::length), c.length);
        EXPECT_EQ(memory.s32(kHeap + heap::count), 0);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(game::alHeapDBAlloc(rdram, 0, 0, kHeap, c.requests[i].first, c.requests[i].second), c.results[i])
                << std::hex << c.base << " request " << i;
        }
        EXPECT_EQ(memory.u32(kHeap + heap::current), c.current_after) << std::hex << c.base;
    }
}

TEST(SynthesizerHeap, LinksInsertAfterAndUnlinkLeavesTheElementsOwnWords) {
    phc::test::GuestRdram memory;
    uint8_t* rdram = memory.rdram();
    const uint32_t head = 0x80100000, a = 0x80100010, b = 0x80100020, c = 0x80100030;
    game::alLink(rdram, a, head);
    game::alLink(rdram, b, head);  // head b a
    game::alLink(rdram, c, b);     // head b c a
    EXPECT_EQ(memory.u32(head), b);
    EXPECT_EQ(memory.u32(b), c);
    EXPECT_EQ(memory.u32(c), a);
    EXPECT_EQ(memory.u32(a), 0u);
    EXPECT_EQ(memory.u32(a + 4), c);
    EXPECT_EQ(memory.u32(c + 4), b);
    EXPECT_EQ(memory.u32(b + 4), head);
    game::alUnlink(rdram, c);
    EXPECT_EQ(memory.u32(b), a);
    EXPECT_EQ(memory.u32(a + 4), b);
    EXPECT_EQ(memory.u32(c), a);  // untouched
    EXPECT_EQ(memory.u32(c + 4), b);
    game::alUnlink(rdram, a);
    game::alUnlink(rdram, b);
    EXPECT_EQ(memory.u32(head), 0u);  // the only element gone
}

TEST(SynthesizerHeap, CopyGoesByteByByteUpwardsAndTheHeaderIsWhole) {
    phc::test::GuestRdram memory;
    uint8_t* rdram = memory.rdram();
    memory.set_bytes(0x80100000, {1, 2, 3, 4, 5, 6});
    game::alCopy(rdram, 0x80100000, 0x80100001, 5);  // overlapping: the first byte spreads
    EXPECT_EQ(memory.bytes(0x80100000, 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
    game::alCopy(rdram, 0x80100010, 0x80100000, -3);
    EXPECT_EQ(memory.u8(0x80100000), 1);

    memory.set_words(0x80100040, {9, 9, 9, 0xFFFFFFFFu, 9});
    game::alFilterNew(rdram, 0x80100040, game::addr::alSavePull, game::addr::alSaveParam, unit::kSave);
    EXPECT_EQ(memory.u32(0x80100040 + unit::source), 0u);
    EXPECT_EQ(memory.u32(0x80100040 + unit::pull), game::addr::alSavePull);
    EXPECT_EQ(memory.u32(0x80100040 + unit::param), game::addr::alSaveParam);
    EXPECT_EQ(memory.u32(0x80100040 + unit::inputBuffer), 0u);
    EXPECT_EQ(memory.s32(0x80100040 + unit::type), unit::kSave);
}

}  // namespace
