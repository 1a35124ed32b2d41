// The motion viewer: its button rules frame by frame as a table of button
// sequences (restart frames that take no input, C-up at motion 0, C-up and
// C-down together, C-left held with C-right pressed, Z clearing every flag),
// what it queues, and the motion number formatted on the draw's stack, its
// text kept inside the 100-byte buffer whatever the game's format asks.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/SyntheticRaceBodies.h"

// A named namespace: the race tests share unity translation units.
namespace race_motion_viewer_test {

using namespace game;
using namespace game::race_player;

// Each mask is a single bit, so a chord is an OR of masks: kCUp | kCDown is 0x000C.
constexpr uint32_t kZ = 0x2000, kCUp = 0x0008, kCDown = 0x0004, kCLeft = 0x0002, kCRight = 0x0001;
// The draw reads its format from this guest address. The last fixture test overwrites the string
// here, which lets it ask for text longer than the buffer.
constexpr uint32_t kFormat = 0x800E1700;

class RaceMotionDebugViewerTest : public ::testing::Test {
protected:
    // The block must be in place before the first frame: shown() recognises a pose only by
    // comparing it with the bytes of this same synthetic block.
    RaceMotionDebugViewerTest() {
        phc::test::install_racer_motion_block(world.memory, 0,
                                              phc::test::synthetic_motion_block(phc::test::kHarnessMotionCounts),
                                              phc::test::kHarnessMotionBlocks, phc::test::kHarnessMotionFirstHandle);
    }
    uint32_t racer() const { return racePlayerRecord(0); }
    // One frame of the viewer with port 0's newly-pressed and held words.
    void frame(uint32_t pressed, uint32_t held = 0) {
        // Both words are rewritten on each call, so a button lasts one frame unless the caller
        // passes it again.
        world.memory.set_u32(inputPressed, pressed);
        world.memory.set_u32(inputHeld, held);
        updateRaceMotionAnimationDebugViewer(world.rdram());
    }
    // The keyframe part 0 shows, as (motion, keyframe) of the harness block.
    std::pair<int, int> shown() const {
        const int16_t x = world.memory.s16(racer() + modelParts + 2);
        for (uint32_t m = 0; m < 4; ++m) {
            for (uint32_t k = 0; k < static_cast<uint32_t>(phc::test::kHarnessMotionCounts[m]); ++k) {
                const uint8_t extra = phc::test::synthetic_motion_rotation_byte(m, k, 0, 3);
                // The angle is rebuilt as the rotation byte times 16, plus 8 when the low bit of
                // the fourth byte is set: byte 5 with that bit gives 88. The first match wins, so
                // keyframes need distinct angles to be told apart.
                if (x == phc::test::synthetic_motion_rotation_byte(m, k, 0, 0) * 16 + ((extra & 1) != 0 ? 8 : 0)) {
                    return {static_cast<int>(m), static_cast<int>(k)};
                }
            }
        }
        // This equals no expected pair, so a pose outside the block fails the comparison instead
        // of passing as a keyframe.
        return {-1, -1};
    }

    drawing_test::DrawingWorld world;
};

TEST_F(RaceMotionDebugViewerTest, ButtonsPickStepAndMirrorTheMotion) {
    struct Step {
        uint32_t pressed, held;
        int16_t motion, mode;
        std::pair<int, int> shown;
    };
    struct Case {
        const char* name;
        int16_t startMotion;
        std::vector<Step> steps;
    };
    // Mode 0 asks for a restart: that frame shows keyframe 0, sets mode 1 and ignores the buttons.
    // In the last case C-right with C-left held goes from keyframe 0 to 2, C-left held alone goes
    // on to 3, and no button stays at 3.
    const std::vector<Case> cases = {
        {"the first frame sets the motion and takes no input",
         0,
         {{kCDown | kCRight, 0, 0, 1, {0, 0}}, {kCRight, 0, 0, 1, {0, 1}}}},
        {"C-up at motion 0 neither changes nor restarts",
         0,
         {{0, 0, 0, 1, {0, 0}}, {kCUp, 0, 0, 1, {0, 0}}, {kCRight, 0, 0, 1, {0, 1}}}},
        {"C-up with C-down restarts the same motion next frame",
         3,
         {{0, 0, 3, 1, {3, 0}},
          {kCRight, 0, 3, 1, {3, 1}},
          {kCUp | kCDown, 0, 3, 0, {3, 1}},
          {kCRight | kCDown, 0, 3, 1, {3, 0}}}},
        {"a change still steps the old motion, the next frame shows keyframe 0 of the new",
         2,
         {{0, 0, 2, 1, {2, 0}}, {kCDown | kCRight, 0, 3, 0, {2, 1}}, {kCRight, kCLeft, 3, 1, {3, 0}}}},
        {"C-left held and C-right pressed advance two keyframes",
         3,
         {{0, 0, 3, 1, {3, 0}}, {kCRight, kCLeft, 3, 1, {3, 2}}, {0, kCLeft, 3, 1, {3, 3}}, {0, 0, 3, 1, {3, 3}}}},
    };
    for (const Case& c : cases) {
        // The cases share one world, so the zero mode makes a case begin with a restart whatever
        // the case before it left behind.
        world.memory.set_u16(racer() + mode, 0);
        world.memory.set_u16(racer() + motionNumber, static_cast<uint16_t>(c.startMotion));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            frame(s.pressed, s.held);
            EXPECT_EQ(world.memory.s16(racer() + motionNumber), s.motion) << c.name << ", frame " << i;
            EXPECT_EQ(world.memory.s16(racer() + mode), s.mode) << c.name << ", frame " << i;
            EXPECT_EQ(shown(), s.shown) << c.name << ", frame " << i;
        }
    }
}

TEST_F(RaceMotionDebugViewerTest, ZClearsEveryFlagOrSetsTheMirroredPose) {
    // The restart frame takes no input, so it is spent before Z is pressed.
    frame(0);
    // Bits 0, 2 and 19 are set together to show that Z zeroes the whole word when it is not zero.
    // From zero, the next press sets ridingBackward alone.
    world.memory.set_u32(racer() + stateFlags, 0x00080005);
    frame(kZ);
    EXPECT_EQ(world.memory.u32(racer() + stateFlags), 0u);
    frame(kZ);
    EXPECT_EQ(world.memory.u32(racer() + stateFlags), race_player_flag::ridingBackward);
    frame(kZ);
    EXPECT_EQ(world.memory.u32(racer() + stateFlags), 0u);
}

TEST_F(RaceMotionDebugViewerTest, EachFrameQueuesRacerZeroAndTheMotionNumber) {
    frame(0);
    frame(kCRight);
    for (const auto& [queue, function, data] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {0x80124898, addr::drawRacePlayerModel, racer()},
             {0x80124858, addr::drawRaceMotionAnimationDebugViewerMotionNumber, 0}}) {
        // A node holds its link at +0, the function at +4 and the argument at +8. The queue word
        // points at the newest node, so the link leads to the node of the frame before.
        const uint32_t node = world.memory.u32(queue);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(world.memory.u32(node + 4), function);
        EXPECT_EQ(world.memory.u32(node + 8), data);
        const uint32_t older = world.memory.u32(node);
        ASSERT_NE(older, 0u) << "the first frame's node is still queued";
        EXPECT_EQ(world.memory.u32(older + 4), function);
    }
}

TEST_F(RaceMotionDebugViewerTest, TheMotionNumberIsFormattedOnTheStackWithinItsBuffer) {
    struct Case {
        std::string format;
        int16_t motion;
        std::string text;
    };
    // The last format asks for 299 zeros and a 7. The buffer takes 99 characters and the
    // terminator, so the 7 is cut off and zeros alone remain.
    const std::vector<Case> cases = {
        {"MOTION %d", 12, "MOTION 12"},
        {"%d", -3, "-3"},
        {"%0300d", 7, std::string(99, '0')},
    };
    // The draw opens a 120-byte frame and keeps its text 16 bytes in, so the 100 bytes end 4 below
    // the caller's stack pointer.
    constexpr uint32_t kText = drawing_test::kStackPointer - 120 + 16;
    for (const Case& c : cases) {
        std::vector<uint8_t> format(c.format.begin(), c.format.end());
        format.push_back(0);
        world.memory.set_bytes(kFormat, format);
        // The fill erases the text of the case before and runs 20 bytes past the buffer, so a
        // write just beyond the end shows as a changed 0x55.
        world.memory.set_bytes(kText, std::vector<uint8_t>(120, 0x55));
        world.memory.set_u16(racer() + motionNumber, static_cast<uint16_t>(c.motion));
        const relux_context out = world.call(fn::drawRaceMotionAnimationDebugViewerMotionNumber, {0});
        EXPECT_EQ(phc::guest::low32(out.r[phc::guest::sp]), drawing_test::kStackPointer) << "the frame is closed";
        std::vector<uint8_t> expected(c.text.begin(), c.text.end());
        expected.push_back(0);
        EXPECT_EQ(world.memory.bytes(kText, static_cast<uint32_t>(expected.size())), expected) << c.format;
        EXPECT_EQ(world.memory.u8(kText + 100), 0x55) << "nothing past the 100-byte buffer";
    }
}

TEST(RaceMotionDebugViewerSetUp, RacerZeroStandsAtTheOriginWithItsSkeleton) {
    phc::test::RaceHarness race;
    const uint32_t racer = racePlayerRecord(0);
    // The fields get non-zero values first, so a zero afterwards must have been written by the
    // set-up.
    for (const uint32_t field : {roll, heading, pitch, motionNumber, mode}) {
        race.memory.set_u16(racer + field, 0x1234);
    }
    for (const uint32_t field : {positionX, positionY, positionZ, groundClearance}) {
        race.memory.set_u32(racer + field, 0x12345678);
    }
    race.memory.set_u16(racer + racerIndex, 2);
    race.run(fn::initRaceMotionAnimationDebugViewer);
    for (const uint32_t field : std::initializer_list<uint32_t>{roll, heading, pitch, motionNumber, mode, racerIndex}) {
        EXPECT_EQ(race.memory.u16(racer + field), 0u) << "+0x" << std::hex << field;
    }
    for (const uint32_t field : {positionX, positionY, positionZ, groundClearance}) {
        EXPECT_EQ(race.memory.u32(racer + field), 0u) << "+0x" << std::hex << field;
    }
    EXPECT_EQ(race.memory.s32(racer + groundLift), -0x60000);
    EXPECT_EQ(race.memory.s16(racer + modelPartCount), 14);
}

}  // namespace race_motion_viewer_test
