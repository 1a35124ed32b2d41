// The speed fan: the start on either side, 15 growing frames at step/16 of the
// full size, a running timer cut by the flags 0x3040 only once Running, the
// restart, a hidden racer that gets the timer and the expired fan but no
// drawing, the expired fan's toss (2.0, 1.5, 1.0, 0.5 ... drawn 14 times,
// counting down while frozen), and the draws' matrices built in a frame's
// first pass only.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_speed_fan_test {

using namespace game;
namespace sf = race_player_speed_fan;
namespace ef = race_ui_expired_speed_fan;
namespace gbi = phc::test::gbi;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;

class SpeedFan : public ::testing::Test {
protected:
    SpeedFan() {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t part0 = racePlayerRecord(i) + race_player::partTransforms;
            // Part 0 is unturned and stands at x = 100.0, so a fan mounted 48.0 to either side
            // lands at 148.0 or 52.0.
            initFixedTransform(world.rdram(), part0);
            world.memory.set_u32(part0 + kFixedTransformTranslationOffset, static_cast<uint32_t>(100 * kUnit));
        }
    }
    uint32_t racer(uint32_t i) const { return racePlayerRecord(i); }
    // The fan's state lies inside the racer's record, and the sf offsets count from this address.
    uint32_t fan(uint32_t i) const { return racer(i) + race_player::speedFan; }
    int16_t timer(uint32_t i) const { return world.memory.s16(racer(i) + race_player::speedFanTimer); }
    int16_t state(uint32_t i) const { return world.memory.s16(fan(i) + sf::state); }
    // One frame as the racers' post-update runs it: the task pass, the fan
    // updates of every racer, then the viewports.
    std::vector<std::vector<gbi::Command>> frame(std::vector<uint32_t> viewports = {0}) {
        // Scratch and draw queues are emptied before anything is queued, so blocks and callbacks
        // of the last frame do not pile up.
        resetRenderScratchAllocator(world.rdram());
        resetRenderCallbackQueues(world.rdram());
        world.beginFrame(0, 0x8038E800);
        // The tasks run before the fans. A fan that ends below creates its tossed-off task too
        // late for this pass, so that task first runs in the next frame.
        world.task_pass();
        for (uint32_t i = 0; i < 4; ++i) {
            updateSpeedFanEffect(world.rdram(), racer(i));
        }
        std::vector<std::vector<gbi::Command>> out;
        for (size_t v = 0; v < viewports.size(); ++v) {
            // The flag marks the first viewport of the frame, the pass in which matrices may be
            // built; later viewports reuse them.
            out.push_back(world.pass(viewports[v], v == 0));
        }
        return out;
    }
    static int fanDraws(const std::vector<gbi::Command>& pass, uint32_t model = raceSpeedFanModel) {
        // Counts display list calls to one model. The default is the fan's body; the spinning part
        // has to be asked for by its own address.
        int n = 0;
        for (const auto& c : pass) {
            n += (c.w0 == 0x06000000u && c.w1 == model) ? 1 : 0;
        }
        return n;
    }
    std::vector<uint32_t> expired() const {
        return world.tasks_with({addr::initRaceUiExpiredSpeedFanEffect, addr::updateRaceUiExpiredSpeedFanEffect});
    }
    World world;
};

TEST_F(SpeedFan, StartsOnTheSideItsFlagChooses) {
    struct Case {
        uint32_t flags;
        uint32_t mountX;
        int16_t heading;
        uint8_t side;
        int32_t positionX;
    };
    // The mount offset is 16.16: 0x300000 is 48.0 and 0xFFD00000 is -48.0, which give 100 + 48 =
    // 148 and 100 - 48 = 52. Headings count 4096 to the turn, so 2048 faces the other mount the
    // opposite way.
    for (const Case& c : {Case{race_player_flag::ridingBackward, 0x300000u, 0, 1, 148 * kUnit},
                          Case{0, 0xFFD00000u, 2048, 0, 52 * kUnit}}) {
        SCOPED_TRACE(c.flags);
        world.memory.set_u32(racer(1) + race_player::stateFlags, c.flags);
        startSpeedFanEffect(world.rdram(), racer(1));
        EXPECT_EQ(timer(1), 240);
        EXPECT_EQ(state(1), 1);
        EXPECT_EQ(world.memory.u32(fan(1) + sf::mountOffset), c.mountX);
        EXPECT_EQ(world.memory.s16(fan(1) + sf::heading), c.heading);
        EXPECT_EQ(world.memory.u8(racer(1) + race_player::speedFanReverse), c.side);
        EXPECT_EQ(world.memory.s16(fan(1) + sf::growth), 1);
        frame();
        EXPECT_EQ(world.memory.s32(fan(1) + sf::position), c.positionX) << "carried by model part 0";
        EXPECT_EQ(world.memory.s32(fan(1) + sf::transform + kFixedTransformTranslationOffset), c.positionX);
    }
}

// The running fan of a racer whose part 0 faces heading 1024: part 0's rows
// (0, 0, -4096), (0, 4096, 0), (4096, 0, 0) at (100.0, 0, 0). The fan
// (heading 2048: Y(2048) x Y(1024) = Y(3072), rows (0, 0, 4096), (0, 4096,
// 0), (-4096, 0, 0)) sits at (-48.0, 0, 0) x part 0 + (100.0, 0, 0) =
// (100.0, 0, 48.0). Its spinning part at spin 448 + 576 = 1024: X(1024) rows
// (4096, 0, 0), (0, 0, 4096), (0, -4096, 0) times the fan's: rows (0, 0,
// 4096), (-4096, 0, 0), (0, -4096, 0); at (15.0, 35.0, 0) x fan + the fan's
// place = (0, 35.0, 15.0) + (100.0, 0, 48.0).
TEST_F(SpeedFan, TheSpinningPartTurnsAboutItsOwnXInTheTurnedFan) {
    const uint32_t part0 = racer(1) + race_player::partTransforms;
    const int16_t turned[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    // Nine 16-bit entries, two bytes apart, replace the rotation alone; the fixture's translation
    // of 100.0 stays.
    for (uint32_t k = 0; k < 9; ++k) {
        world.memory.set_u16(part0 + 2 * k, static_cast<uint16_t>(turned[k]));
    }
    // No flags are set, so this start takes the side with heading 2048 and mount -48.0, the values
    // the working above uses.
    startSpeedFanEffect(world.rdram(), racer(1));
    // State 2 is the running state. Setting it by hand skips the growth, so the matrices come out
    // at full size.
    world.memory.set_u16(fan(1) + sf::state, 2);
    world.memory.set_u16(fan(1) + sf::spinAngle, 448);
    frame();
    EXPECT_EQ(world.memory.s16(fan(1) + sf::spinAngle), 1024);
    const int16_t fanRows[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    const int16_t spinRows[9] = {0, 0, 4096, -4096, 0, 0, 0, -4096, 0};
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(world.memory.s16(fan(1) + sf::transform + 2 * k), fanRows[k]) << "fan entry " << k;
        EXPECT_EQ(world.memory.s16(fan(1) + sf::spinTransform + 2 * k), spinRows[k]) << "spin entry " << k;
    }
    const uint32_t fanAt = fan(1) + sf::transform + kFixedTransformTranslationOffset;
    const uint32_t spinAt = fan(1) + sf::spinTransform + kFixedTransformTranslationOffset;
    EXPECT_EQ(world.memory.s32(fanAt), 100 * kUnit);
    EXPECT_EQ(world.memory.s32(fanAt + 4), 0);
    EXPECT_EQ(world.memory.s32(fanAt + 8), 48 * kUnit);
    EXPECT_EQ(world.memory.s32(spinAt), 100 * kUnit);
    EXPECT_EQ(world.memory.s32(spinAt + 4), 35 * kUnit);
    EXPECT_EQ(world.memory.s32(spinAt + 8), 63 * kUnit);
}

TEST_F(SpeedFan, GrowsFor15FramesThenRunsItsTimerDownAndIsTossedOff) {
    // This side has heading 0, which keeps the first matrix entry positive, so the sizes can be
    // read from it directly.
    world.memory.set_u32(racer(1) + race_player::stateFlags, race_player_flag::ridingBackward);
    startSpeedFanEffect(world.rdram(), racer(1));
    std::vector<int> sizes;
    for (int f = 0; f < 15; ++f) {
        EXPECT_EQ(fanDraws(frame().front()), 1);
        // With no turn the first entry is the scale itself, 4096 * step / 16.
        sizes.push_back(world.memory.s16(fan(1) + sf::transform));
        EXPECT_EQ(timer(1), 240) << "the timer holds while growing";
    }
    // Steps 1, 8 and 15 give 256, 2048 and 3840. The step after that would be 16/16, which is the
    // full size of the running state.
    EXPECT_EQ(sizes.front(), 4096 / 16);
    EXPECT_EQ(sizes[7], 4096 * 8 / 16);
    EXPECT_EQ(sizes.back(), 4096 * 15 / 16);
    EXPECT_EQ(state(1), 2);
    // Growth starts at 1 and rises by one a frame, so the fifteenth frame draws step 15, leaves 16
    // behind and switches the state.
    EXPECT_EQ(world.memory.s16(fan(1) + sf::growth), 16);
    int running = 0;
    // The bound ends the loop if the fan fails to stop; the count of 240 below would then report
    // it.
    while (state(1) == 2 && running < 300) {
        const int draws = fanDraws(frame().front());
        ++running;
        if (state(1) == 2) {
            EXPECT_EQ(draws, 1);
            EXPECT_EQ(world.memory.s16(fan(1) + sf::transform), 4096) << "full size";
        } else {
            // The frame that takes the timer from 1 to 0 also ends the fan, so of the 240 running
            // frames 239 are drawn.
            EXPECT_EQ(draws, 0) << "nothing drawn on the ending frame";
        }
    }
    EXPECT_EQ(running, 240);
    EXPECT_EQ(timer(1), 0);
    const auto tossed = expired();
    ASSERT_EQ(tossed.size(), 1u);
    EXPECT_EQ(world.memory.s16(tossed[0] + ef::racerIndex), 1);
    // The tossed-off fan begins where the running one was, 100.0 + 48.0 along x.
    EXPECT_EQ(world.memory.s32(tossed[0] + ef::position), 148 * kUnit);
}

TEST_F(SpeedFan, AnEndingFlagWhileGrowingActsOnTheFirstRunningFrame) {
    for (const uint32_t flag :
         {race_player_flag::finished, race_player_flag::onCourseObject, race_player_flag::hitReaction}) {
        SCOPED_TRACE(flag);
        startSpeedFanEffect(world.rdram(), racer(2));
        frame();
        world.memory.set_u32(racer(2) + race_player::stateFlags, flag);
        // One growing frame ran before the flag was set; these 14 complete the 15.
        for (int f = 1; f < 15; ++f) {
            frame();
        }
        EXPECT_EQ(state(2), 2);
        // The flag has been set for 14 frames and the timer is still full, so growing does not
        // look at it.
        EXPECT_EQ(timer(2), 240);
        frame();
        EXPECT_EQ(state(2), 0);
        EXPECT_EQ(timer(2), 0);
        EXPECT_FALSE(expired().empty());
        // A flag left set would cut the next round's fan as well, and the round would no longer
        // test its own flag.
        world.memory.set_u32(racer(2) + race_player::stateFlags, 0);
    }
}

TEST_F(SpeedFan, ATimerSetBackTo240KeepsRunningWithoutRegrowthAndARestartRegrows) {
    startSpeedFanEffect(world.rdram(), racer(0));
    // Of the 100 frames 15 go to growing, when the timer holds, and 85 to running, so 240 - 85 =
    // 155 is left.
    for (int f = 0; f < 100; ++f) {
        frame();
    }
    EXPECT_EQ(timer(0), 240 - 85);
    // A coin marker sets the timer back while a fan runs.
    world.memory.set_u16(racer(0) + race_player::speedFanTimer, 240);
    // One running frame takes the timer from 240 to 239. The state does not change, as writing the
    // timer alone does not restart the growth.
    frame();
    EXPECT_EQ(state(0), 2);
    EXPECT_EQ(timer(0), 239);
    EXPECT_EQ(world.memory.s16(fan(0) + sf::transform), -4096) << "full size, turned half a turn";
    // A start while running restarts from Growing with a full timer.
    startSpeedFanEffect(world.rdram(), racer(0));
    frame();
    EXPECT_EQ(state(0), 1);
    EXPECT_EQ(timer(0), 240);
    // Step 1 of 16 again, 256, and negative because this side is turned by half a circle.
    EXPECT_EQ(world.memory.s16(fan(0) + sf::transform), -4096 / 16);
}

TEST_F(SpeedFan, AFreezeHoldsGrowthAndTimerButKeepsSpinningAndDrawing) {
    startSpeedFanEffect(world.rdram(), racer(3));
    // 15 growing frames and 5 running ones, so the freeze meets a timer that has already begun to
    // fall.
    for (int f = 0; f < 20; ++f) {
        frame();
    }
    const int16_t t = timer(3);
    const int16_t spin = world.memory.s16(fan(3) + sf::spinAngle);
    world.freeze(true);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(fanDraws(frame().front()), 1);
    }
    world.freeze(false);
    EXPECT_EQ(timer(3), t);
    // Three frozen frames add 3 * 576 = 1728 to the spin. The sum is cast back to 16 bits to match
    // the stored field.
    EXPECT_EQ(world.memory.s16(fan(3) + sf::spinAngle), static_cast<int16_t>(spin + 3 * 576));
}

TEST_F(SpeedFan, AHiddenRacerGetsTheTimerAndTheExpiredFanButNoDrawing) {
    // The ghost mark is what hides this racer; the fan's state is kept up as for the others.
    world.memory.set_u8(racer(1) + race_player::isGhost, 1);
    startSpeedFanEffect(world.rdram(), racer(1));
    int draws = 0;
    // Growth, the full timer and 20 frames more, enough to cover the 15 the tossed-off fan lives.
    for (int f = 0; f < 15 + 240 + 20; ++f) {
        for (const auto& pass : frame()) {
            draws += fanDraws(pass) + fanDraws(pass, raceSpeedFanSpinModel);
        }
        if (f == 100) {
            EXPECT_NE(timer(1), 0);
        }
        // The timer ends in frame 254, counting from 0, after that frame's task pass. Frame 255 is
        // therefore the first in which the tossed-off fan runs.
        if (f == 15 + 240) {
            EXPECT_EQ(expired().size(), 1u);
        }
    }
    EXPECT_EQ(draws, 0);
}

TEST_F(SpeedFan, TheExpiredFanRisesFallsAndIsDrawn14Times) {
    startSpeedFanEffect(world.rdram(), racer(1));
    // Shortens the run to a single frame. The timer holds during the 15 growing frames, so the
    // sixteenth brings it to 0 and ends the fan.
    world.memory.set_u16(racer(1) + race_player::speedFanTimer, 1);
    for (int f = 0; f < 16; ++f) {
        frame();
    }
    ASSERT_EQ(state(1), 0);
    const auto tossed = expired();
    ASSERT_EQ(tossed.size(), 1u);
    const uint32_t task = tossed[0];
    // The ended fan keeps its last position in the racer's record, which gives the height the
    // first rise is measured from.
    const int32_t y0 = world.memory.s32(fan(1) + sf::position + 4);
    std::vector<int32_t> rises;
    int32_t last = y0;
    int draws = 0;
    int frames = 0;
    bool alive = true;
    while (alive && frames < 40) {
        // The next frame's task pass runs the init, which runs one update at once.
        draws += fanDraws(frame().front());
        ++frames;
        alive = !expired().empty();
        if (alive && rises.size() < 4) {
            // Taken as differences, the heights show the speed per frame: it starts at 2.0 and
            // loses 0.5 a frame.
            const int32_t y = world.memory.s32(task + ef::position + 4);
            rises.push_back(y - last);
            last = y;
        }
        if (frames == 3) {
            // Set after the third frame, so the fourth and fifth run frozen. The height stands
            // still in them, but the total of 14 draws does not grow.
            world.freeze(true);  // its countdown runs on while frozen
        }
        if (frames == 5) {
            world.freeze(false);
        }
    }
    // The fifteenth frame removes the task without drawing, hence one frame more than draws.
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(draws, 14);
    EXPECT_EQ(rises, (std::vector<int32_t>{0x20000, 0x18000, 0x10000, 0})) << "2.0, 1.5, 1.0, then held while frozen";
}

TEST_F(SpeedFan, BuildsBothMatricesInTheFirstPassAndDrawsNothingWithAnEarlierFramesMatrices) {
    startSpeedFanEffect(world.rdram(), racer(0));
    const auto passes = frame({0, 1});
    const uint32_t matrix = world.memory.u32(fan(0) + sf::matrix);
    const uint32_t spinMatrix = world.memory.u32(fan(0) + sf::spinMatrix);
    ASSERT_NE(matrix, 0u);
    ASSERT_NE(spinMatrix, 0u);
    for (const auto& pass : passes) {
        ASSERT_EQ(pass.size(), 7u);
        EXPECT_EQ(pass[0].w0, 0xE7000000u);  // G_RDPPIPESYNC
        EXPECT_EQ(pass[1].w0, 0xBC000806u);
        EXPECT_EQ(pass[2].w0, 0xBC000C06u);
        // The same address is expected in both passes: the second viewport loads the matrix the
        // first one built.
        EXPECT_EQ(pass[3].w1, matrix);
        EXPECT_EQ(pass[4].w1, raceSpeedFanModel);
        EXPECT_EQ(pass[5].w1, spinMatrix);
        EXPECT_EQ(pass[6].w1, raceSpeedFanSpinModel);
    }
    // Moves the frame on without building anything. A pass that is not the first cannot build, and
    // the stored matrices belong to the frame before, so nothing may be drawn.
    world.memory.set_u16(drawFrameCounter, static_cast<uint16_t>(world.memory.u16(drawFrameCounter) + 1));
    EXPECT_TRUE(world.pass(1, false).empty());
}

// A frame's menu scratch with room for one console matrix (64 bytes) or two:
// the body alone, never a G_MTX of address 0, or all seven commands.
TEST_F(SpeedFan, AScratchWithRoomForOneMatrixDrawsTheBodyAlone) {
    startSpeedFanEffect(world.rdram(), racer(0));
    // Where the fan's first matrix lies past the scratch cursor at the pass's
    // start, from an ordinary frame.
    resetRenderScratchAllocator(world.rdram());
    resetRenderCallbackQueues(world.rdram());
    world.beginFrame(0, 0x8038E800);
    world.task_pass();
    updateSpeedFanEffect(world.rdram(), racer(0));
    const uint32_t passStart = world.memory.u32(displayListScratchCursor);
    world.pass(0, true);
    // Bytes taken from the scratch during the pass before the fan's first matrix. The cases below
    // need this to place that matrix exactly.
    const uint32_t ahead = world.memory.u32(fan(0) + sf::matrix) - passStart;
    struct Case {
        const char* name;
        uint32_t matrices;
        size_t commands;
    };
    for (const Case& c : {Case{"room for one", 1, 5}, Case{"room for two", 2, 7}}) {
        SCOPED_TRACE(c.name);
        resetRenderScratchAllocator(world.rdram());
        resetRenderCallbackQueues(world.rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
        updateSpeedFanEffect(world.rdram(), racer(0));
        // The scratch refuses a block that would fill its 32,768 bytes: leave
        // 32 bytes past the room asked for.
        const uint32_t base = world.memory.u32(displayListScratchBase);
        // With one matrix asked for, the fan's first block starts at 32768 - 64 - 32 = 32672 and
        // ends at 32736, and the 32 bytes left refuse the second. With two it starts at 32608, and
        // the second ends at 32736.
        world.memory.set_u32(displayListScratchCursor, base + 32768 - 64 * c.matrices - 32 - ahead);
        const auto pass = world.pass(0, true);
        EXPECT_NE(world.memory.u32(fan(0) + sf::matrix), 0u);
        EXPECT_EQ(world.memory.u32(fan(0) + sf::spinMatrix) != 0, c.matrices == 2);
        // Five commands are the sync, two settings, the body's matrix and the body. The spinning
        // part adds its matrix and its model, or neither.
        ASSERT_EQ(pass.size(), c.commands);
        EXPECT_EQ(pass[3].w1, world.memory.u32(fan(0) + sf::matrix));
        EXPECT_EQ(pass[4].w1, raceSpeedFanModel);
        for (const auto& command : pass) {
            EXPECT_FALSE(command.w0 == 0x01020040u && command.w1 == 0) << "a G_MTX of address 0";
        }
        if (c.commands == 7) {
            EXPECT_EQ(pass[5].w1, world.memory.u32(fan(0) + sf::spinMatrix));
            EXPECT_EQ(pass[6].w1, raceSpeedFanSpinModel);
        }
    }
}

}  // namespace item_speed_fan_test
