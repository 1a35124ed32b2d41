// The course fly-over actor against a scripted racer 0: course 3's long pan
// (a progress point stepping over 53 fires nothing; 106 + 42 + 150 frames of
// flight; hidden until lap 1; 340 frames back; hidden until lap 2; then
// circling) and course 6's short pans, with the approach limits and the pitch
// phase rules checked frame by frame.

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/CourseFlyover.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace course_flyover_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
namespace fo = race_intro_flyover;

// Drives the fly-over actor through scripted progress points and lap counts, reading its fields
// straight from the guest memory of its callback task. A test calls start() first, which leaves
// that task in `task`; progress() and laps() then write racer 0's inputs, and frame() or
// run_until() step the world. Because frame() also compares the actor's fields before and after
// the step, a test that only counts frames still checks the motion rules on each of them.
class Flyover : public ::testing::Test {
protected:
    uint8_t* rdram() { return world.rdram(); }
    void start(int16_t course) {
        // The course must be in place before the task first runs, since the first callback chooses
        // the pan by it.
        world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(course));
        task = createCallbackTask(rdram(), addr::initRaceIntroFlyoverActor, 0, 100);
        // Spends the actor's first callback, so on courses 3 and 6 the next frame runs the pan's
        // own init state.
        world.frame();
    }
    void progress(int16_t point) { world.memory.set_u16(racePlayers + kRacePlayerProgressPoint, point); }
    void laps(int8_t count) { world.memory.set_u8(racePlayers + kRacePlayerCompletedLaps, count); }
    uint32_t state() { return world.memory.u32(task + callback_task::callback); }
    int32_t s32(uint32_t at) { return world.memory.s32(task + at); }
    int16_t s16(uint32_t at) { return world.memory.s16(task + at); }

    // One frame with viewport 0's camera on the actor; whether it was drawn.
    // Checks the approach limits of the flying states and the pitch phase.
    bool frame() {
        // The camera takes the position from before the step, so it trails the actor by one frame
        // of motion.
        world.place_camera(0, s32(fo::position), s32(fo::position + 4), s32(fo::position + 8));
        // The callback that runs in this step is the one stored now; the checks below go by it,
        // not by the state it leaves behind.
        const uint32_t before = state();
        const int32_t spin = s16(fo::spinStep), vertical = s32(fo::verticalSpeed), speed = s32(fo::speed),
                      turn = s16(fo::turnRate), phase = s16(fo::pitchPhase);
        const auto pass = world.frame()[0];
        // The init states are exempt because they may set fields outright: the second short pan
        // drops the spin step from 48 to 0 in one frame.
        const bool flying =
            before != addr::initRaceIntroFlyoverLongPanReturn && before != addr::initRaceIntroFlyoverIdle &&
            before != addr::initRaceIntroFlyoverLongPan && before != addr::initRaceIntroFlyoverShortPan &&
            before != addr::initRaceIntroFlyoverShortPanSecond && before != addr::initRaceIntroFlyoverShortPanFinal &&
            before != addr::initRaceIntroFlyoverActor;
        if (flying) {
            EXPECT_LE(std::abs(s16(fo::spinStep) - spin), 4);
            EXPECT_LE(std::abs(s32(fo::verticalSpeed) - vertical), 0x2000);
            EXPECT_LE(std::abs(s32(fo::speed) - speed), 0x2000);
            EXPECT_LE(std::abs(s16(fo::turnRate) - turn), 4);
            const bool hanging = before == addr::waitRaceIntroFlyoverLongPanTrigger ||
                                 before == addr::waitRaceIntroFlyoverShortPanSecond ||
                                 before == addr::waitRaceIntroFlyoverShortPanFinal;
            if (hanging) {
                // A waiting state may build up spin, but its pitch phase must not move.
                EXPECT_EQ(s16(fo::pitchPhase), phase) << "the waiting states leave it";
            } else if (speed != 0 && s32(fo::speed) >= speed) {
                // The bound is tested before adding, so the phase overshoots: 2040 becomes 2080
                // and stays there.
                EXPECT_EQ(s16(fo::pitchPhase), phase < 2048 ? phase + 40 : phase);
            } else {
                // Also taken when the speed was 0 before the step, even if it rises in it. Phases
                // are multiples of 40, so stepping down from 2080 lands exactly on 0.
                EXPECT_EQ(s16(fo::pitchPhase), phase == 0 ? 0 : phase - 40);
            }
            // A sine of 4096 gives pitch 0, one of -4096 gives 128.
            EXPECT_EQ(s16(fo::pitch), 128 - (fixedSine(rdram(), s16(fo::pitchPhase) + 1024) + 4096) / 64);
        }
        const bool drawn = std::find(pass.begin(), pass.end(), Command{0x06000000, raceFlyoverBodyModel}) != pass.end();
        if (drawn) {
            EXPECT_NE(std::find(pass.begin(), pass.end(), Command{0x06000000, raceFlyoverTopModel}), pass.end());
        }
        return drawn;
    }
    // Frames until the state is `until` (at most `limit`); how many were drawn.
    std::pair<int, int> run_until(uint32_t until, int limit = 2000) {
        int frames = 0, drawn = 0;
        // If the state never comes, the loop ends at `limit` and the caller's expected pair fails
        // instead of the test hanging.
        while (state() != until && frames < limit) {
            drawn += frame() ? 1 : 0;
            ++frames;
        }
        return {frames, drawn};
    }
    World world;
    uint32_t task = 0;
};

TEST_F(Flyover, CourseThreesLongPanFollowsRacerZerosProgressAndLaps) {
    start(3);
    EXPECT_EQ(state(), addr::initRaceIntroFlyoverLongPan);
    EXPECT_FALSE(frame()) << "the one-pass init neither moves nor draws";
    const int32_t x = s32(fo::position), z = s32(fo::position + 8);
    EXPECT_EQ(static_cast<uint32_t>(x), 0xE6C45F50u);
    // One frame per point, so the five frames also account for the spin step of 5 * 4 below.
    for (const int16_t point : {50, 51, 52, 54, 55}) {  // steps over 53
        progress(point);
        EXPECT_TRUE(frame());
        EXPECT_EQ(state(), addr::waitRaceIntroFlyoverLongPanTrigger);
    }
    EXPECT_EQ(s32(fo::position), x) << "hanging in place";
    EXPECT_EQ(s32(fo::position + 8), z);
    EXPECT_EQ(s16(fo::spinStep), 5 * 4) << "its top spinning up";
    progress(53);
    frame();
    EXPECT_EQ(state(), addr::updateRaceIntroFlyoverLongPanRise);
    EXPECT_EQ(s16(fo::timer), 106);
    // Moves off the trigger point to show that the flight, once begun, no longer needs it.
    progress(60);
    // Equal numbers mean the actor was drawn on each frame of the leg.
    EXPECT_EQ(run_until(addr::updateRaceIntroFlyoverLongPanPitchUp), (std::pair<int, int>{106, 106}));
    // The first frame starts at speed 0 and leaves the phase at 0; 52 steps of 40 then reach 2080,
    // well within the 106 frames.
    EXPECT_EQ(s16(fo::pitchPhase), 2080) << "climbed by 40 from the second flying frame";
    EXPECT_EQ(run_until(addr::updateRaceIntroFlyoverLongPanHold), (std::pair<int, int>{42, 42}));
    EXPECT_EQ(run_until(addr::initRaceIntroFlyoverLongPanReturn), (std::pair<int, int>{150, 150}));
    for (int f = 0; f < 30; ++f) {
        EXPECT_FALSE(frame()) << "hidden until lap 1";
    }
    // The return's starting position is already set while the actor is still hidden.
    EXPECT_EQ(static_cast<uint32_t>(s32(fo::position)), 0x05CA84CFu);
    laps(1);
    frame();
    EXPECT_EQ(state(), addr::updateRaceIntroFlyoverLongPanReturn);
    EXPECT_EQ(run_until(addr::initRaceIntroFlyoverIdle), (std::pair<int, int>{340, 340}));
    for (int f = 0; f < 30; ++f) {
        EXPECT_FALSE(frame()) << "hidden until lap 2";
    }
    // A count past 2 must not release the actor; the test is for equality, not for at least 2.
    laps(3);
    EXPECT_FALSE(frame()) << "lap 2 must be seen exactly";
    laps(2);
    frame();
    EXPECT_EQ(state(), addr::updateRaceIntroFlyoverIdle);
    for (int f = 0; f < 600; ++f) {
        EXPECT_TRUE(frame());
    }
    EXPECT_EQ(s16(fo::turnRate), 10) << "circling";
    EXPECT_EQ(state(), addr::updateRaceIntroFlyoverIdle);
}

TEST_F(Flyover, CourseSixsShortPansMoveOnAtLapsOneAndTwo) {
    start(6);
    frame();
    EXPECT_EQ(static_cast<uint32_t>(s32(fo::position + 4)), 0xE0CEDC73u);
    for (int f = 0; f < 20; ++f) {
        EXPECT_TRUE(frame());
    }
    // Reached after 12 frames, so the last 8 of the 20 show that it holds.
    EXPECT_EQ(s16(fo::spinStep), 48) << "spun up to 48 by 4 a frame";
    laps(1);
    frame();
    EXPECT_EQ(state(), addr::initRaceIntroFlyoverShortPanSecond);
    // The lap only hands over to the init state; this second frame runs it, placing the actor anew
    // and clearing its spin.
    frame();
    EXPECT_EQ(static_cast<uint32_t>(s32(fo::position + 4)), 0xE13FBC73u);
    EXPECT_EQ(s16(fo::spinStep), 0);
    for (int f = 0; f < 100; ++f) {
        EXPECT_TRUE(frame());
    }
    // 76 frames of 4, held for the remaining 24.
    EXPECT_EQ(s16(fo::spinStep), 304);
    laps(2);
    // Two frames again: one to leave the waiting state, one to run the final pan's init.
    frame();
    frame();
    EXPECT_EQ(state(), addr::updateRaceIntroFlyoverShortPanFinal);
    EXPECT_EQ(static_cast<uint32_t>(s32(fo::position)), 0xF049BD62u);
    for (int f = 0; f < 100; ++f) {
        EXPECT_TRUE(frame());
    }
    EXPECT_EQ(s16(fo::turnRate), 24);
}

TEST_F(Flyover, OtherCoursesKeepTheFirstCallbackAndAFarCameraSeesNothing) {
    start(4);
    world.frame();
    EXPECT_EQ(state(), addr::initRaceIntroFlyoverActor);
    // Starts the task list afresh so that course 4's idle task does not run beside the new one.
    initCallbackTaskScheduler(rdram(), 1);
    start(6);
    frame();
    // Camera 0 is moved far off along x, while camera 1 differs from the actor only in height, so
    // one frame shows both outcomes.
    world.place_camera(0, s32(fo::position) + 0x40000000, 0, s32(fo::position + 8));
    world.place_camera(1, s32(fo::position), 0, s32(fo::position + 8));
    const auto passes = world.frame({0, 1});
    EXPECT_TRUE(passes[0].empty());
    // An assertion that stops the test, since the lines below index into this pass.
    ASSERT_EQ(passes[1].size(), 7u);
    // Body and top each use a matrix of their own, whose address the task holds.
    EXPECT_EQ(passes[1][3], (Command{0x01020040, world.memory.u32(task + fo::bodyMatrix)}));
    EXPECT_EQ(passes[1][5], (Command{0x01020040, world.memory.u32(task + fo::topMatrix)}));
}

}  // namespace course_flyover_test
