// The racer's input: the stick thresholds live and played back as one table,
// the blocked frames (screen exit bit 0, the finished flag) also in playback,
// new presses, and the recovery bonus of buttons, stick and computer rolls.

#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game::race_player;
namespace button = game::race_button;

class RacerInput : public ::testing::Test {
protected:
    // Port 2's controller as the input layer leaves it.
    void pad(uint32_t held, int8_t x, int8_t y) {
        world.memory().set_u32(game::inputHeld + 4 * 2, held);
        world.memory().set_u8(game::inputStickX + 2, static_cast<uint8_t>(x));
        world.memory().set_u8(game::inputStickY + 2, static_cast<uint8_t>(y));
    }
    void input() { game::updateRacePlayerInput(world.rdram(), world.racer(2)); }
    uint32_t held() { return world.u32(2, heldButtons); }

    racer_test::RacerWorld world;
};

struct StickCase {
    int8_t x, y;
    uint32_t bits;
};

TEST_F(RacerInput, TheStickFoldsIntoDirectionBitsLiveAndPlayedBack) {
    const std::vector<StickCase> cases = {
        {0, 0, 0},
        {26, 0, 0},
        {27, 0, button::stickRight},
        {-26, 0, 0},
        {-27, 0, button::stickLeft},
        {0, 26, 0},
        {0, 27, button::stickUp},
        {0, -26, 0},
        {0, -27, button::stickDown},
        {127, -128, button::stickRight | button::stickDown},
    };
    for (const bool playback : {false, true}) {
        for (const StickCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (playback ? "played " : "live ") << int{c.x} << ", " << int{c.y});
            world.set8(2, playbackInput, playback ? 1 : 0);
            if (playback) {
                // The history writes the buttons and the stick; stale stick
                // bits in the word are folded again from the bytes.
                world.set32(2, heldButtons, 0x000F2000);
                world.set8(2, stickX, c.x);
                world.set8(2, stickY, c.y);
                pad(0, 0, 0);
            } else {
                pad(0x000F2000, c.x, c.y);
            }
            input();
            EXPECT_EQ(held(), 0x2000u | c.bits);
            EXPECT_EQ(world.s8(2, stickX), c.x);
            EXPECT_EQ(world.s8(2, stickY), c.y);
        }
    }
}

TEST_F(RacerInput, NewPressesAreTheHeldButtonsNotHeldBefore) {
    pad(button::a | 0x0010, 0, 0);
    input();
    EXPECT_EQ(world.u32(2, pressedButtons), button::a | 0x0010);
    pad(button::a | button::b, 40, 0);
    input();
    EXPECT_EQ(world.u32(2, previousButtons), button::a | 0x0010);
    EXPECT_EQ(world.u32(2, pressedButtons), button::b | button::stickRight);
}

TEST_F(RacerInput, BlockedFramesClearEverythingAlsoInPlayback) {
    for (const bool playback : {false, true}) {
        for (const bool byScreen : {true, false}) {
            SCOPED_TRACE(testing::Message() << playback << byScreen);
            world.set8(2, playbackInput, playback ? 1 : 0);
            world.memory().set_u32(game::screenExitCode, byScreen ? 0x3u : 0x2u);
            world.set32(2, stateFlags, byScreen ? 0u : game::race_player_flag::finished);
            world.set32(2, heldButtons, 0x8000);
            world.set32(2, previousButtons, 0x4000);
            world.set32(2, pressedButtons, 0x8000);
            world.set8(2, stickX, 50);
            world.set8(2, stickY, -50);
            pad(0xFFFF, 80, 80);
            input();
            EXPECT_EQ(world.u32(2, heldButtons), 0u);
            EXPECT_EQ(world.u32(2, previousButtons), 0u);
            EXPECT_EQ(world.u32(2, pressedButtons), 0u);
            EXPECT_EQ(world.s8(2, stickX), 0);
            EXPECT_EQ(world.s8(2, stickY), 0);
        }
    }
    // The frame after a blocked one reports every held button as new.
    world.memory().set_u32(game::screenExitCode, 0);
    world.set32(2, stateFlags, 0);
    world.set8(2, playbackInput, 0);
    input();
    EXPECT_EQ(world.u32(2, pressedButtons), 0xFFFFu | button::stickRight | button::stickUp);
}

TEST_F(RacerInput, TheRecoveryBonusCountsNewStickAndButtonPresses) {
    const auto bonus = [&] { return game::getRaceInputTimerDecrementBonus(world.rdram(), world.racer(2)); };
    pad(button::a, 60, 0);
    input();
    EXPECT_EQ(bonus(), 2) << "A and the stick in one frame";
    input();
    EXPECT_EQ(bonus(), 0) << "held from the frame before";
    pad(button::a | button::b, 60, 0);
    input();
    EXPECT_EQ(bonus(), 1) << "B newly pressed";
    pad(0, 0, -60);
    input();
    EXPECT_EQ(bonus(), 1) << "the stick newly pushed down";
    pad(0x0020, 0, -60);
    input();
    EXPECT_EQ(bonus(), 0) << "other buttons give nothing";

    // A computer racer: 1 on a random byte whose low two bits are 0, the
    // buttons' bonus otherwise.
    world.set8(2, cpuControlled, 1);
    world.memory().set_u16(game::gameFrameCounter, 1);
    world.memory().set_u16(game::mainRandomCursor, 0);
    const uint8_t bytes[] = {4, 1, 2, 3, 8, 0xFF};
    for (uint32_t i = 0; i < 6; ++i) {
        world.memory().set_u8(game::randomTable + 1 + i, bytes[i]);
    }
    world.set32(2, previousButtons, 0);
    world.set32(2, heldButtons, 0);
    const std::vector<int32_t> idle = {bonus(), bonus(), bonus(), bonus(), bonus(), bonus()};
    EXPECT_EQ(idle, (std::vector<int32_t>{1, 0, 0, 0, 1, 0})) << "rolls 4 and 8 give 1";
    // A roll that gives nothing falls back to the presses: A and the stick.
    world.memory().set_u16(game::mainRandomCursor, 1);
    world.set32(2, heldButtons, button::a | button::stickLeft);
    EXPECT_EQ(bonus(), 2);
}

}  // namespace
