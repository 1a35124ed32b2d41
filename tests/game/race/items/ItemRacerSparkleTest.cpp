// The sparkle action: the target from the random byte, the places and the
// finished flags; the rise, hold-and-fade and orbit with their alpha, scale
// and lift; the sparkle count kept raised while it circles (and compounding);
// a freeze holding every state; and the draw, its matrix built in the first
// pass of a frame only.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_racer_sparkle_test {

using namespace game;
namespace sp = race_player_sparkle;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;

class RacerSparkle : public ::testing::Test {
protected:
    RacerSparkle() {
        world.memory.set_u8(raceSession + race_session::activeRacerCount, 4);
        rank({0, 1, 2, 3});
        for (uint32_t i = 0; i < 4; ++i) {
            world.memory.set_u32(racePlayerRecord(i) + race_player::drawPosition,
                                 static_cast<uint32_t>(100 * kUnit * static_cast<int32_t>(i)));
        }
        world.memory.set_u16(gameFrameCounter, 2);
    }
    void rank(std::vector<uint8_t> order) {
        for (uint32_t p = 0; p < 4; ++p) {
            world.memory.set_u8(raceRankOrder + p, order[p]);
        }
    }
    uint32_t callback(uint32_t task) const { return world.memory.u32(task + callback_task::callback); }
    int16_t count(uint32_t racer) const {
        return world.memory.s16(racePlayerRecord(racer) + race_player::speedPenaltyCount);
    }
    bool live(uint32_t task) const {
        for (const uint32_t t : world.tasks_with({callback(task)})) {
            if (t == task) {
                return true;
            }
        }
        return false;
    }
    uint32_t spawn(int16_t user) {
        spawnRacePlayerSparkleEffect(world.rdram(), user);
        const auto found = world.tasks_with({addr::initRacePlayerSparkleEffect});
        return found.empty() ? 0 : found.back();
    }
    World world;
};

struct TargetCase {
    uint8_t random;
    uint8_t user;
    std::vector<uint8_t> order;
    uint32_t finishedMask;  // bit i: racer i has finished
    uint8_t racers;
    uint8_t target;
};

TEST_F(RacerSparkle, ChoosesItsTargetFromTheRandomBytePlacesAndFinishedFlags) {
    const TargetCase cases[] = {
        {0, 2, {0, 1, 2, 3}, 0, 4, 2},       // a byte of 0 leaves it on its user
        {1, 0, {0, 1, 2, 3}, 0, 4, 3},       // 1: fourth place only
        {1, 3, {0, 1, 2, 3}, 0, 4, 0},       // ... which is the user: racer 0
        {2, 0, {0, 1, 2, 3}, 0, 4, 2},       // 2: third and fourth
        {3, 0, {0, 1, 2, 3}, 0, 4, 1},       // 3: second to fourth
        {4, 2, {0, 1, 2, 3}, 0, 4, 0},       // 4 and up: the leader
        {255, 0, {0, 1, 2, 3}, 0, 4, 1},     // the leader is the user: second
        {200, 1, {0, 1, 2, 3}, 0, 4, 0},     // the user second: the leader
        {9, 3, {2, 0, 3, 1}, 0, 4, 2},       // places, not indices
        {9, 3, {0, 1, 2, 3}, 0b0001, 4, 1},  // the finished leader skipped
        {9, 3, {0, 1, 2, 3}, 0b0111, 4, 0},  // all others finished: fourth not taken (user), racer 0
        {9, 0, {0, 1, 2, 3}, 0b1110, 4, 3},  // fourth taken even when finished
        {9, 1, {0, 1, 2, 3}, 0, 2, 0},       // two racers
        {1, 0, {0, 1, 2, 3}, 0, 2, 0},       // two racers, byte 1: nothing applies, racer 0
        {2, 0, {0, 1, 2, 3}, 0, 3, 2},       // three racers, byte 2: third place
        {2, 2, {0, 1, 2, 3}, 0, 3, 0},       // ... the user: racer 0
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "random " << int{c.random} << " user " << int{c.user} << " racers "
                                          << int{c.racers} << " finished " << c.finishedMask);
        World& w = world;
        w.memory.set_u8(raceSession + race_session::activeRacerCount, c.racers);
        rank(c.order);
        for (uint32_t i = 0; i < 4; ++i) {
            w.memory.set_u32(racePlayerRecord(i) + race_player::stateFlags,
                             (c.finishedMask >> i & 1) != 0 ? race_player_flag::finished : 0);
            w.memory.set_u16(racePlayerRecord(i) + race_player::speedPenaltyCount, 0);
        }
        // A sparkle at the end of its hold: its next frame fades it below 0.
        const uint32_t task = createCallbackTaskPreservingArgs(w.rdram(), addr::updateRacePlayerSparkleRetarget, 0, 98);
        ASSERT_NE(task, 0u);
        w.memory.set_u8(task + sp::racerIndex, c.user);
        w.memory.set_u16(task + sp::countdown, 0);
        w.memory.set_u16(task + sp::alpha, 0);
        w.memory.set_u16(task + sp::alphaStep, static_cast<uint16_t>(-32));
        w.memory.set_u16(task + sp::scale, 4096);
        w.next_random({c.random});
        w.frame();
        EXPECT_EQ(w.memory.u8(task + sp::racerIndex), c.target);
        EXPECT_EQ(callback(task), addr::updateRacePlayerSparkleOrbit);
        EXPECT_EQ(count(c.target), 1);
        removeCallbackTask(w.rdram(), task);
    }
}

TEST_F(RacerSparkle, RisesHoldsAndCirclesTheLeaderWithItsCountRaised) {
    world.memory.set_u8(raceCameraRecord(2) + race_camera::viewState, 1);  // racer 2's view: sound 83
    rank({2, 0, 1, 3});
    world.next_random({7});
    const uint32_t task = spawn(0);
    ASSERT_NE(task, 0u);
    world.frame();  // the initialisation: no update, nothing drawn
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{16}));
    EXPECT_EQ(callback(task), addr::updateRacePlayerSparkleRise);

    std::vector<int> alphas;
    std::vector<int32_t> heights;
    int riseFrames = 0;
    while (callback(task) == addr::updateRacePlayerSparkleRise && riseFrames < 100) {
        world.frame();
        ++riseFrames;
        alphas.push_back(world.memory.s16(task + sp::alpha));
        heights.push_back(world.memory.s32(task + sp::position + 4));
    }
    EXPECT_EQ(riseFrames, 16);
    EXPECT_EQ(alphas.front(), 16);
    EXPECT_EQ(alphas[14], 240);
    EXPECT_EQ(alphas.back(), 255);
    EXPECT_EQ(heights.front(), 2 * kUnit);
    EXPECT_EQ(heights.back(), 32 * kUnit);
    EXPECT_EQ(world.memory.s32(task + sp::lift), 34 * kUnit);

    std::vector<int> fadeAlphas;
    std::vector<int> scales;
    int holdFrames = 0;
    while (callback(task) == addr::updateRacePlayerSparkleRetarget && holdFrames < 100) {
        world.frame();
        ++holdFrames;
        if (holdFrames > 20) {
            fadeAlphas.push_back(world.memory.s16(task + sp::alpha));
            scales.push_back(world.memory.s16(task + sp::scale));
        }
        EXPECT_EQ(world.memory.u8(task + sp::racerIndex), holdFrames < 28 ? 0 : 2);
    }
    EXPECT_EQ(holdFrames, 28);
    EXPECT_EQ(fadeAlphas, (std::vector<int>{223, 191, 159, 127, 95, 63, 31, 0}));
    EXPECT_EQ(scales, (std::vector<int>{3584, 3072, 2560, 2048, 1536, 1024, 512, 0}));
    EXPECT_EQ(world.memory.s32(task + sp::position + 4), 34 * kUnit) << "still at its user on the switching frame";
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{16})) << "the settling sound at the target";
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(count(0), 0);

    int orbitFrames = 0;
    std::vector<int> pulse;
    while (live(task) && orbitFrames < 400) {
        world.frame();
        ++orbitFrames;
        if (live(task)) {
            EXPECT_EQ(count(2), 1) << "frame " << orbitFrames;
            if (orbitFrames <= 16) {
                pulse.push_back(world.memory.s16(task + sp::scale));
            }
            if (orbitFrames == 300) {
                EXPECT_EQ(world.memory.s16(task + sp::alpha), 128);
            }
            // It circles racer 2 at the orbit offset (0 here), at its draw position.
            EXPECT_EQ(world.memory.s32(task + sp::position), 200 * kUnit);
        }
    }
    EXPECT_EQ(orbitFrames, 308);
    EXPECT_EQ(pulse.front(), 256);
    EXPECT_EQ(pulse.back(), 4096);
    EXPECT_EQ(count(2), 0) << "lowered when it goes";
}

// The orbit offset (16.0 out along x, 2.0 up) turned by Y(angle - heading),
// then by XY(pitch 0, heading): for a level racer the heading cancels and the
// sparkle sits at its own orbit angle. At heading 1024, Y(1024) takes (x, y,
// z) to (z, y, -x) and Y(-1024) to (-z, y, x).
TEST_F(RacerSparkle, TheOrbitKeepsItsAngleWhateverTheRacerFaces) {
    world.memory.set_words(raceSparkleOrbitOffset, {0x100000, 0x20000, 0});
    const uint32_t racer = racePlayerRecord(2);
    world.memory.set_words(racer + race_player::drawPosition, {0x500000, 0x600000, 0x700000});
    world.memory.set_u16(racer + race_player::heading, 1024);
    world.memory.set_u16(racer + race_player::pitch, 0);
    struct Case {
        int16_t angleBefore;  // the step adds 96
        int32_t x, y, z;
    };
    const Case cases[] = {
        // Angle 1024: Y(0) keeps (16.0, 2.0, 0); Y(1024): (0, 2.0, -16.0).
        {1024 - 96, 0x500000, 0x620000, 0x700000 - 0x100000},
        // Angle 0: Y(-1024): (0, 2.0, 16.0); Y(1024): (16.0, 2.0, 0).
        {-96, 0x500000 + 0x100000, 0x620000, 0x700000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angleBefore);
        initCallbackTaskScheduler(world.rdram(), 1);
        const uint32_t task = createCallbackTask(world.rdram(), addr::updateRacePlayerSparkleOrbit, 0, 98);
        ASSERT_NE(task, 0u);
        world.memory.set_u8(task + sp::racerIndex, 2);
        world.memory.set_u16(task + sp::orbitAngle, static_cast<uint16_t>(c.angleBefore));
        world.memory.set_u16(task + sp::countdown, 10);
        world.memory.set_u16(task + sp::alpha, 100);
        world.memory.set_u16(task + sp::alphaStep, 16);
        updateRacePlayerSparkleOrbit(world.rdram(), task);
        EXPECT_EQ(world.memory.s16(task + sp::orbitAngle), static_cast<int16_t>(c.angleBefore + 96));
        EXPECT_EQ(world.memory.s32(task + sp::position), c.x);
        EXPECT_EQ(world.memory.s32(task + sp::position + 4), c.y);
        EXPECT_EQ(world.memory.s32(task + sp::position + 8), c.z);
    }
}

TEST_F(RacerSparkle, TwoSparklesOnOneRacerCount2) {
    world.next_random({9, 9});
    spawn(1);
    spawn(3);
    for (int f = 0; f < 1 + 16 + 28; ++f) {
        world.frame();
    }
    EXPECT_EQ(count(0), 2);
}

TEST_F(RacerSparkle, AFreezeInEachStateHoldsItAndKeepsDrawingIt) {
    world.next_random({9});
    const uint32_t task = spawn(1);
    world.frame();
    // Into Rise, Retarget and Orbit.
    for (const int frames : {5, 16 + 3, 28 + 20}) {
        for (int f = 0; f < frames - (frames == 5 ? 0 : 5); ++f) {
            world.frame();
        }
        SCOPED_TRACE(frames);
        const uint32_t state = callback(task);
        const int16_t alpha = world.memory.s16(task + sp::alpha);
        const int16_t scale = world.memory.s16(task + sp::scale);
        const uint8_t frame = world.memory.u8(task + sp::frame);
        const int32_t x = world.memory.s32(task + sp::position);
        const int32_t y = world.memory.s32(task + sp::position + 4);
        world.freeze(true);
        for (int f = 0; f < 5; ++f) {
            world.memory.set_u16(gameFrameCounter, static_cast<uint16_t>(f));
            EXPECT_FALSE(world.frame().front().empty()) << "drawn while frozen";
        }
        world.freeze(false);
        world.memory.set_u16(gameFrameCounter, 2);
        EXPECT_EQ(callback(task), state);
        EXPECT_EQ(world.memory.s16(task + sp::alpha), alpha);
        EXPECT_EQ(world.memory.s16(task + sp::scale), scale);
        EXPECT_EQ(world.memory.u8(task + sp::frame), frame);
        EXPECT_EQ(world.memory.s32(task + sp::position), x);
        EXPECT_EQ(world.memory.s32(task + sp::position + 4), y);
    }
    EXPECT_EQ(callback(task), addr::updateRacePlayerSparkleOrbit);
}

TEST_F(RacerSparkle, DrawsItsFrameWithItsAlphaAndBuildsItsMatrixInTheFirstPassOnly) {
    const uint32_t task = spawn(0);
    world.frame();
    world.memory.set_u16(gameFrameCounter, 1);  // odd: the animation steps each frame
    for (int f = 0; f < 2; ++f) {
        world.frame();
    }
    const uint8_t frame = world.memory.u8(task + sp::frame);
    EXPECT_EQ(frame, 2);
    const auto passes = world.frame({0, 1});
    ASSERT_EQ(passes.size(), 2u);
    const uint32_t matrix = world.memory.u32(task + sp::matrix);
    ASSERT_NE(matrix, 0u);
    for (const auto& pass : passes) {
        ASSERT_FALSE(pass.empty());
        EXPECT_EQ(pass.front().w0, 0x06000000u);  // G_DL (push)
        EXPECT_EQ(pass.front().w1, raceSparkleEffectRenderState);
        EXPECT_EQ(pass[1].w1, 0xFFFFFF30u) << "alpha 48 in the primitive colour";
        EXPECT_EQ(world.images_loaded(pass), (std::vector<int>{38})) << "entry 35 + frame 3";
        bool loadsMatrix = false;
        for (const auto& c : pass) {
            loadsMatrix |= c.w0 == 0x01020040u && c.w1 == matrix;
        }
        EXPECT_TRUE(loadsMatrix) << "the second pass reuses the first's matrix";
    }
    // A later frame whose first pass did not reach the draw draws nothing.
    world.memory.set_u16(drawFrameCounter, static_cast<uint16_t>(world.memory.u16(drawFrameCounter) + 1));
    EXPECT_TRUE(world.pass(1, false).empty());
    EXPECT_FALSE(world.pass(0, true).empty());
}

TEST_F(RacerSparkle, AFullPoolUsesTheItemUpWithNoSparkle) {
    while (createCallbackTaskPreservingArgs(world.rdram(), addr::initRaceUiSparkle, 0, 3) != 0) {
    }
    spawnRacePlayerSparkleEffect(world.rdram(), 0);
    EXPECT_TRUE(world.tasks_with({addr::initRacePlayerSparkleEffect}).empty());
}

}  // namespace item_racer_sparkle_test
