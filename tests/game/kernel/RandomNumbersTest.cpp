// The three random cursors over the game's random table.

#include <gtest/gtest.h>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

// Checks that each random cursor steps first and then returns the table byte it lands on, wrapping
// within 256 entries. The fixture fills fresh guest memory with the synthetic game data for each
// test, and expected bytes come from a host copy of the same table. Tests set cursors and the
// frame counter directly in guest memory, call the game functions, and read the cursors back. The
// last test reaches the main cursor through a guest execution instead.
class RandomNumbers : public ::testing::Test {
protected:
    RandomNumbers() { write_synthetic_game_data(memory.rdram()); }
    // The mask lets a test name the entry one past the end: entry(256) is entry 0.
    uint8_t entry(uint32_t index) const { return table[index & 0xFF]; }

    GuestRdram memory;
    const std::array<uint8_t, 256> table = synthetic_random_table();
};

TEST_F(RandomNumbers, AfterAResetTheMainCursorSkipsAnEntryWhileTheFrameCounterIsZero) {
    // All three start nonzero, so the zeros and the first byte at entry 2 can only come from the
    // reset.
    memory.set_u16(game::gameFrameCounter, 77);
    memory.set_u16(game::mainRandomCursor, 123);
    memory.set_u16(game::secondaryRandomCursor, 45);
    game::resetGameplayRng(memory.rdram());
    EXPECT_EQ(memory.s16(game::gameFrameCounter), 0);
    EXPECT_EQ(memory.u16(game::secondaryRandomCursor), 0);
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(2));
    EXPECT_EQ(memory.u16(game::mainRandomCursor), 2);
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(4));
    // On any other frame one step per call.
    memory.set_u16(game::gameFrameCounter, 1);
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(5));
}

TEST_F(RandomNumbers, TheMainCursorWrapsAt256) {
    memory.set_u16(game::gameFrameCounter, 7);
    memory.set_u16(game::mainRandomCursor, 255);
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(0));
    EXPECT_EQ(memory.u16(game::mainRandomCursor), 0);
    // Frame 0 and cursor 254: two steps land on 0 as well.
    memory.set_u16(game::gameFrameCounter, 0);
    memory.set_u16(game::mainRandomCursor, 254);
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(0));
    // A cursor left above 255 by the game's data keeps only its low byte.
    memory.set_u16(game::gameFrameCounter, 3);
    memory.set_u16(game::mainRandomCursor, 0x1234);
    // 0x1234 + 1 is 0x1235, of which 0x35 is both the index read and the value stored back.
    EXPECT_EQ(game::randomNextMain(memory.rdram()), entry(0x35));
    EXPECT_EQ(memory.u16(game::mainRandomCursor), 0x35);
}

TEST_F(RandomNumbers, TheSecondaryCursorGoesRoundTheWholeTableOnceFromEntryOne) {
    memory.set_u16(game::secondaryRandomCursor, 200);
    game::resetSecondaryRng(memory.rdram());
    memory.set_u16(game::gameFrameCounter, 0);  // does not matter here
    for (uint32_t call = 0; call < 256; ++call) {
        // The last call, 255, expects entry(256), which is entry 0, so the cursor ends where it
        // began.
        ASSERT_EQ(game::randomNextSecondary(memory.rdram()), entry(call + 1)) << call;
    }
    EXPECT_EQ(memory.u16(game::secondaryRandomCursor), 0);
    // The main cursor was not touched.
    EXPECT_EQ(memory.u16(game::mainRandomCursor), 0);
}

TEST_F(RandomNumbers, ARecordCursorStepsItsOwnByteAndWraps) {
    const uint32_t racer = 0x80200000;
    // Marker bytes on both sides of the cursor at 0x518 show that the wrap from 255 to 0 neither
    // carries into nor overwrites a neighbour.
    memory.set_u8(racer + 0x517, 0xAA);
    memory.set_u8(racer + 0x519, 0xBB);
    memory.set_u8(racer + 0x518, 255);
    EXPECT_EQ(game::randomNextObject(memory.rdram(), racer), entry(0));
    EXPECT_EQ(memory.u8(racer + 0x518), 0);
    EXPECT_EQ(game::randomNextObject(memory.rdram(), racer), entry(1));
    EXPECT_EQ(memory.u8(racer + 0x517), 0xAA);
    EXPECT_EQ(memory.u8(racer + 0x519), 0xBB);
}

TEST(RandomNumbersThroughTheRuntime, TheRegisteredFunctionsReturnTheByteInV0) {
    KernelHarness kernel;
    // A nonzero frame counter gives a single step, so cursor 9 yields table entry 10.
    kernel.memory.set_u16(game::gameFrameCounter, 5);
    kernel.memory.set_u16(game::mainRandomCursor, 9);
    relux_context registers{};
    registers.r[guest::sp] = guest::sign_extend32(0x80300000u);
    continuation::Execution execution;
    execution.context = registers;
    continuation::run_execution(kernel.rdram(), execution, game::fn::randomNextMain);
    EXPECT_EQ(execution.context.r[guest::v0], synthetic_random_table()[10]);
}

}  // namespace
}  // namespace phc::test
