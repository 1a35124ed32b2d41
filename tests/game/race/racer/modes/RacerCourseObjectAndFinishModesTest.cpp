// The launch-ramp ride (mode 7), the finish run-out (mode 30) and the win and
// lose poses on the race harness, with a motion block of known lengths: the
// ride frame by frame to the flight, each sub-mode's movement, the exit's lap,
// plate, camera and spacing; the run-out's turn, stop and outcome; every pose's
// timing, voice and finishPoseShown; the tables' bounds.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/modes/RacerReactionRules.h"
#include "tests/game/race/racer/modes/RacerModesTestSupport.h"

namespace racer_course_object_and_finish_test {

using namespace racer_modes_test;
using namespace game::race_player;
namespace info = game::course::race_course_info;

// Drives two racer modes through the harness by writing racer 0's record directly, running one
// frame at a time and reading the fields back. A test either calls the mode's dispatcher, which
// isolates one sub-mode, or calls frame(), which runs the harness's whole frame. Set-up order
// matters: claim() and finish() reset mode, subMode and modePhase, and claim() also replaces all
// of stateFlags, so a test applies its own sub-mode or extra flags afterwards. Positions and
// speeds are 16.16 fixed point (0x10000 is 1.0), and headings count 4096 to a full turn.
constexpr int16_t kRampYaw = 1000;
constexpr int32_t kRampX = 0x100000, kRampZ = -0x200000;
constexpr int16_t kExitSection = 7;
// In 16.16 the exit point is (48.0, 5.0, 64.0), well away from the ramp point at x 16.0, z -32.0,
// so a racer left at the ramp cannot pass for one moved to the exit.
constexpr int32_t kExitX = 0x300000, kExitY = 0x50000, kExitZ = 0x400000;
constexpr int16_t kExitYaw = 512;

// Googletest builds a new fixture for each test, so every ride starts from the same ramp and exit
// data in course 0's record. Loops inside one test share that world and must reset what they
// change.
class CourseObjectMode : public ModesFixture {
protected:
    CourseObjectMode() {
        const uint32_t record = game::raceCourseRecordTable;  // course 0
        world.memory().set_u16(record + info::launchRampYaw, static_cast<uint16_t>(kRampYaw));
        world.memory().set_u32(record + info::launchRampPointX, static_cast<uint32_t>(kRampX));
        world.memory().set_u32(record + info::launchRampPointZ, static_cast<uint32_t>(kRampZ));
        world.memory().set_u16(record + info::launchRampExitSurface, static_cast<uint16_t>(kExitSection));
        world.memory().set_u32(record + info::liftExitPosition, static_cast<uint32_t>(kExitX));
        world.memory().set_u32(record + info::liftExitPosition + 4, static_cast<uint32_t>(kExitY));
        world.memory().set_u32(record + info::liftExitPosition + 8, static_cast<uint32_t>(kExitZ));
        world.memory().set_u16(record + info::liftExitYaw, static_cast<uint16_t>(kExitYaw));
        // With three laps the final one begins at a lap count of 2, which is the threshold the
        // name-plate test relies on.
        world.memory().set_u16(game::raceSession + game::race_session::lapTotal, 3);
        setCameraState(1);
    }
    // Puts the racer where a successful ramp claim would leave it, without running the claim. The
    // whole flag word is overwritten, so ridingBackward, the overlay flag and the like from an
    // earlier pass are dropped, and a test that wants them must add them after this call.
    void claim() {
        world.set32(0, stateFlags, flag::onCourseObject | flag::courseObjectBusy);
        world.set16(0, mode, 7);
        world.set16(0, subMode, 0);
        world.set16(0, modePhase, 0);
    }
    void dispatch() { call(game::fn::dispatchRacePlayerMode07CourseObject); }
    // Dispatches until subMode leaves `sub`; returns the number of frames.
    int runSubMode(int16_t sub, int limit = 300) {
        int frames = 0;
        // Checking the mode as well as the sub-mode matters for sub-mode 7, which ends by leaving
        // mode 7. The limit keeps a stuck sub-mode from hanging the test; a caller can also pass a
        // short limit to stop partway, in which case the result equals the limit.
        while (world.s16(0, subMode) == sub && world.s16(0, mode) == 7 && frames < limit) {
            dispatch();
            ++frames;
        }
        return frames;
    }
    void setCameraState(int8_t state) {
        world.memory().set_u8(game::raceCameraRecord(0) + game::race_camera::viewState, static_cast<uint8_t>(state));
    }
    int8_t cameraState() {
        return static_cast<int8_t>(world.memory().u8(game::raceCameraRecord(0) + game::race_camera::viewState));
    }
};

// ---- The launch ramp ----

TEST_F(CourseObjectMode, TheRideRunsItsEightSubModesFrameByFrameToTheFlight) {
    world.place(0, 0x180000, 0, -0x1A0000);
    world.set16(0, heading, 900);
    claim();
    const uint32_t gateBefore = world.memory().u32(game::screenExitCode);
    std::vector<int> ends;  // the frame each sub-mode ended in
    int16_t sub = 0;
    for (int f = 1; f <= 1000 && modeNow() == 7; ++f) {
        frame();
        // The mode is tested first because the last sub-mode ends by switching to mode 1, so a
        // change of subMode alone could not be relied on to record the eighth ending.
        if (modeNow() != 7 || world.s16(0, subMode) != sub) {
            ends.push_back(f);
            sub = world.s16(0, subMode);
        }
        if (f == 1) {
            EXPECT_EQ(world.memory().u32(game::screenExitCode), gateBefore | 0x4) << "the course gate's request";
        }
    }
    EXPECT_EQ(modeNow(), 1);
    // One length for each sub-mode from 0 to 7. The loop below turns them into running totals, so
    // the first ending is expected on frame 20, the second on 20 + kLength5 and the third 30
    // frames after that. One sub-mode running a frame long therefore shifts every later entry.
    const int lengths[8] = {20, kLength5, 30, 32, 19, 19, 100, 40};
    std::vector<int> expected;
    int at = 0;
    for (const int length : lengths) {
        expected.push_back(at += length);
    }
    EXPECT_EQ(ends, expected);
    EXPECT_EQ(world.s8(0, lapCount), 1);
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(cameraMode(), 1);
}

// The expected path is recomputed with the same truncating integer division, so rounding has to
// match on every frame. On x the first gap is -524288, giving a step of -52428; the next step is
// taken from the smaller gap that remains.
TEST_F(CourseObjectMode, TheAlignClosesATenthOfTheGapAFrameAndLandsOnTheRampPoint) {
    world.place(0, 0x180000, 0, -0x1A0000);
    world.set16(0, heading, 900);
    claim();
    int32_t x = 0x180000, z = -0x1A0000;
    int32_t h = 900;
    for (int f = 1; f <= 19; ++f) {
        dispatch();
        x += (kRampX - x) / 10;
        z += (kRampZ - z) / 10;
        // The mask makes the gap 0 to 4095, so this turn goes in the positive direction. From 900
        // the gap of 100 gives 10, then 90 gives 9. Because the division truncates, the heading is
        // still 17 short, at 983, after nineteen frames.
        h += ((kRampYaw - h) & 0xFFF) / 10;
        EXPECT_EQ(world.s32(0, positionX), x) << f;
        EXPECT_EQ(world.s32(0, positionZ), z) << f;
        EXPECT_EQ(world.s16(0, heading), h) << f;
    }
    // Tenths of a shrinking gap do not reach the target by themselves, so the twentieth frame has
    // to place the racer exactly on the ramp point. It also starts motion 5 and switches the
    // camera.
    dispatch();
    EXPECT_EQ(world.s32(0, positionX), kRampX);
    EXPECT_EQ(world.s32(0, positionZ), kRampZ);
    EXPECT_EQ(world.s16(0, subMode), 1);
    EXPECT_EQ(world.s16(0, motionNumber), 5);
    EXPECT_EQ(cameraMode(), 3);
    // The start squares the heading when motion 5 ends.
    EXPECT_EQ(runSubMode(1), kLength5);
    EXPECT_EQ(world.s16(0, heading), kRampYaw);
}

// Runs the same launch facing forward and then backward, and compares the displacement of the
// first takeoff frame. The heading differs by 2048, half a turn, so the movement code must reverse
// its direction for a backward rider or the two displacements would have opposite signs.
TEST_F(CourseObjectMode, ABackwardRiderTurnsHalfATurnAndTravelsTheSameWay) {
    std::array<std::array<int32_t, 2>, 2> moved{};
    for (const bool backward : {false, true}) {
        world.place(0, kRampX, 0, kRampZ);
        world.set16(0, heading, kRampYaw);
        claim();
        if (backward) {
            // Added after claim(), which would otherwise wipe the flag, and before sub-mode 0, so
            // that the alignment and the squaring of the heading both see a backward rider.
            world.set32(0, stateFlags, flags() | flag::ridingBackward);
        }
        runSubMode(0);
        runSubMode(1);
        EXPECT_EQ(world.s16(0, heading), backward ? kRampYaw + 2048 : kRampYaw);
        const int32_t x0 = world.s32(0, positionX), z0 = world.s32(0, positionZ);
        dispatch();
        moved[backward ? 1 : 0] = {world.s32(0, positionX) - x0, world.s32(0, positionZ) - z0};
    }
    // The same way, but for the sine table's rounding half a turn apart (one
    // unit of 1.12 on each of the two moves of 2.0).
    for (int axis = 0; axis < 2; ++axis) {
        // One unit of a 1/4096 sine scaled by 2.0 is 0x20000 / 4096 = 32, and two such moves give
        // the allowance of 64.
        EXPECT_NEAR(moved[0][axis], moved[1][axis], 2 * 32) << axis;
    }
    // Heading 1000 is just short of the quarter turn at 1024, so nearly the whole 4.0 falls on x,
    // about 3.997 toward negative x. The bound of 0x3F000 is about 3.94, which leaves room for
    // rounding but not for a missing move.
    EXPECT_LT(moved[0][0], -0x3F000) << "4.0 a frame along the ramp";
}

// Starts at sub-mode 2 and sets the ground contact by hand, so that each combination of rising or
// descending with air or ground can be checked in turn. Only descending on the ground may change
// motion 4 to motion 1.
TEST_F(CourseObjectMode, TheTakeoffLandsOnMotionOneOnlyDescendingOnTheGroundAndFreesTheRamp) {
    world.place(0, kRampX, 0, kRampZ);
    claim();
    world.set16(0, subMode, 2);
    setAirborne(true);
    dispatch();
    // The launch speed is 3.0, and the first frame has already taken off one step of 0x7000,
    // leaving 0x29000.
    EXPECT_EQ(world.s32(0, velocityY), 0x30000 - 0x7000);
    EXPECT_EQ(world.s16(0, motionNumber), 4);
    // Rising on the ground keeps motion 4 too.
    setAirborne(false);
    dispatch();
    EXPECT_EQ(world.s16(0, motionNumber), 4);
    setAirborne(true);
    // The loop ends because the airborne dispatches lower velocityY until it is negative. The
    // dispatch after it is the first one sure to start with the racer descending.
    while (world.s32(0, velocityY) >= 0) {
        dispatch();
    }
    dispatch();
    EXPECT_EQ(world.s16(0, motionNumber), 4) << "descending in the air";
    setAirborne(false);
    dispatch();
    EXPECT_EQ(world.s16(0, motionNumber), 1) << "descending on the ground";
    // Touching down does not release the ramp. The busy flag must last until sub-mode 2 ends, when
    // it is cleared and the ramp's callback task is queued in the same step, so no task may exist
    // yet.
    EXPECT_NE(flags() & flag::courseObjectBusy, 0u);
    const uint32_t ramp = game::addr::initLaunchRampCourseObject;
    EXPECT_EQ(tasksWithCallback(ramp), 0);
    runSubMode(2);
    EXPECT_EQ(flags() & flag::courseObjectBusy, 0u) << "the ramp is free";
    EXPECT_EQ(tasksWithCallback(ramp), 1);
    // Sub-mode 3 runs on this timer, so the takeoff must load it before handing over. The spin
    // test, which skips the takeoff, sets the same 32 itself.
    EXPECT_EQ(world.s32(0, modeTimer), 32);
}

// Both signs of the starting slide are tried, because the decay has to work toward zero from
// either side while the turn stays positive. The 1024 units over 32 frames average 32 a frame.
TEST_F(CourseObjectMode, TheSpinTurnsAQuarterTurnAndItsSlideDiesAway) {
    for (const int32_t slide : {-0x20000, 0x20000}) {
        claim();
        world.set16(0, subMode, 3);
        world.set16(0, heading, 100);
        world.set32(0, modeWord80, slide);
        world.set32(0, modeTimer, 32);
        EXPECT_EQ(runSubMode(3), 32);
        EXPECT_EQ(world.s16(0, heading), 100 + 1024);
        // 2080 is about one sixty-third of the starting 0x20000, so the slide has to be almost
        // gone by the end but need not be exactly zero.
        EXPECT_LE(world.s32(0, modeWord80), 2080);
        EXPECT_GE(world.s32(0, modeWord80), -2080);
    }
}

// The speed in modeWord80 may arrive with either sign, left over from the slide. Its size must
// grow from 4.0 by 0x2000 a frame and the racer must rise in both cases, so a negative value must
// not pull the racer down.
TEST_F(CourseObjectMode, TheClimbReachesExactlyTenAfter48FramesAndFadesOverItsLast60) {
    for (const int32_t drift : {-0x40000, 0x40000}) {
        claim();
        world.set16(0, subMode, 6);
        world.set32(0, modeWord80, drift);
        int fadeFrames = 0;
        for (int f = 1; f <= 100; ++f) {
            const int32_t y = world.s32(0, positionY);
            dispatch();
            const int32_t speed = world.s32(0, modeWord80);
            // At frame 47 the size is 0x40000 + 0x5E000 = 0x9E000; at frame 48 it is 0x40000 +
            // 0x60000 = 0xA0000, exactly 10.0, and it holds there for the remaining 52 frames.
            EXPECT_EQ(speed < 0 ? -speed : speed, f < 48 ? 0x40000 + 0x2000 * f : 0xA0000) << f;
            EXPECT_GT(world.s32(0, positionY), y) << "upward either way";
            if ((flags() & flag::viewportOverlay) != 0) {
                ++fadeFrames;
                EXPECT_GE(f, 41);
            }
        }
        // No fade frame may come before 41, and frames 41 to 100 number exactly 60, so together
        // the two checks prove that the overlay is on for each of the last 60 frames without a
        // gap.
        EXPECT_EQ(fadeFrames, 60);
        EXPECT_EQ(world.s16(0, subMode), 7);
        EXPECT_EQ(cameraState(), 2) << "out of positional sound while climbing";
    }
}

TEST_F(CourseObjectMode, TheExitCountsTheLapAndShowsThePlateFromTheFinalLapOn) {
    const uint32_t plate = game::addr::waitForRaceSetupNamePlate;
    const uint32_t liftExit = game::addr::initLiftExitCourseObject;
    for (const int8_t lapBefore : {int8_t{0}, int8_t{1}, int8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(lapBefore));
        // A new scheduler for each pass, so the task counts below start from zero and do not
        // include the plate or lift exit queued by the previous pass.
        game::initCallbackTaskScheduler(world.rdram(), 1);
        claim();
        // Sets the three flags that the exit has to clear. They are added after claim(), which
        // would have removed them, and without them the zero check further down would prove
        // nothing.
        world.set32(0, stateFlags, flags() | flag::ridingBackward | flag::rankBonusActive | flag::viewportOverlay);
        world.set16(0, subMode, 7);
        world.set8(0, lapCount, lapBefore);
        dispatch();
        EXPECT_EQ(world.s8(0, lapCount), lapBefore + 1);
        // Lap count before 0 becomes 1 and shows nothing; 1 becomes 2, which starts the final lap,
        // and 2 becomes 3, which ends it, and both show the plate. The comparison is made after
        // the increment.
        EXPECT_EQ(tasksWithCallback(plate), lapBefore + 1 >= 2 ? 1 : 0) << "with a lap count of 3";
        EXPECT_EQ(tasksWithCallback(liftExit), 1);
        EXPECT_EQ(world.s16(0, surfaceHint), kExitSection);
        EXPECT_EQ(world.s16(0, heading), kExitYaw);
        EXPECT_EQ(flags() & (flag::ridingBackward | flag::rankBonusActive | flag::viewportOverlay), 0u);
        EXPECT_EQ(cameraMode(), 1);
        // (-32, 0, 64) turned by the exit heading: 8.0 above the exit point.
        EXPECT_EQ(world.s32(0, positionY), kExitY + 0x80000);
        EXPECT_EQ(world.s32(0, previousPositionY), kExitY + 0x80000);
        // The progress must belong to the new section and position. A value kept from the ramp
        // would describe another part of the course, and the stored value is the negative of what
        // the projection returns.
        EXPECT_EQ(world.s32(0, sectionProgress),
                  -game::projectRaceCourseSurfaceProgress(world.rdram(), kExitSection, world.s32(0, previousPositionX),
                                                          world.s32(0, previousPositionZ)))
            << "the progress where the racer was put";
        // The camera's focus point moves with the racer in the same frame, to the same height 8.0
        // above the exit point.
        EXPECT_EQ(world.memory().s32(game::raceCameraRecord(0) + game::race_camera::focusPoint + 4), kExitY + 0x80000);
    }
}

// Racers coming out of the same exit are kept apart by adding their velocity a number of times
// that depends on place: 0, 1, 2 and then 4, not 3. Fourth place with velocity x 0x1000 is
// therefore moved 0x4000 further on x.
TEST_F(CourseObjectMode, TheExitSpacesRacersByPlaceAndRestoresAShownCamera) {
    struct Case {
        int8_t rank;
        int32_t times;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}}) {
        for (const int8_t camera : {int8_t{0}, int8_t{2}}) {
            SCOPED_TRACE(testing::Message() << "rank " << static_cast<int>(c.rank) << " camera " << int{camera});
            claim();
            world.set16(0, subMode, 7);
            world.set8(0, rank, c.rank);
            setCameraState(camera);
            // The limit of 39 stops one frame before the sub-mode's end, so that known velocities
            // can be planted for the single frame that applies the spacing.
            EXPECT_EQ(runSubMode(7, 39), 39);
            world.set32(0, velocityX, 0x1000);
            world.set32(0, velocityZ, -0x3000);
            const int32_t x = world.s32(0, positionX), z = world.s32(0, positionZ);
            dispatch();
            EXPECT_EQ(modeNow(), 1);
            EXPECT_EQ(flags(), 0u);
            // 4.0 forward along the exit heading, then the spacing.
            const int32_t stepX = world.s32(0, positionX) - x - c.times * 0x1000;
            // The spacing is taken back out to leave only the forward step. velocityZ is negative,
            // so removing it means adding c.times * 0x3000.
            const int32_t stepZ = world.s32(0, positionZ) - z + c.times * 0x3000;
            // 512 is an eighth of a turn with a sine near 0.707, so 4.0 forward gives about -2.83
            // on x. The check allows one unit for rounding.
            const int32_t expectedX = static_cast<int32_t>(
                (static_cast<int64_t>(-0x40000) * game::fixedSine(world.rdram(), kExitYaw)) / 4096);
            EXPECT_NEAR(stepX, expectedX, 1);
            EXPECT_LT(stepZ, 0) << "heading 512 faces -z mostly";
            // A camera in state 0 stays there, while one left in state 2 by the climb goes back to
            // 1. The exit may not simply write 1 in both cases.
            EXPECT_EQ(cameraState(), camera == 0 ? 0 : 1);
        }
    }
}

using CourseObjectModeDeathTest = CourseObjectMode;
// Each statement runs in a child process, so the values it writes do not carry over to the next
// check. For mode 7 the bad values are 8, the first after the eight sub-modes, and 0xFFFF, which
// is -1 when read as signed and so tests the lower bound.
TEST_F(CourseObjectModeDeathTest, ASubModeOutsideTheTablesStopsWithTheJumpTableReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const uint16_t bad : {uint16_t{8}, uint16_t{0xFFFF}}) {
        EXPECT_DEATH(
            {
                claim();
                world.set16(0, subMode, bad);
                dispatch();
            },
            "dispatchRacePlayerMode07CourseObject");
    }
    // The run-out has sub-modes 0 to 3, so 4 is the first one outside. For the character tables
    // below, 6 is the first id after 0 to 5.
    EXPECT_DEATH(
        {
            world.set16(0, subMode, 4);
            call(game::fn::dispatchRacePlayerMode30Attack);
        },
        "dispatchRacePlayerMode30Attack");
    EXPECT_DEATH(
        {
            world.set8(0, characterId, 6);
            call(game::fn::dispatchRacePlayerMode32Character);
        },
        "dispatchRacePlayerMode32Character");
    EXPECT_DEATH(
        {
            world.set8(0, characterId, 200);
            call(game::fn::dispatchRacePlayerMode35Character);
        },
        "dispatchRacePlayerMode35Character");
}

// ---- The finish run-out ----

class FinishRunOut : public ModesFixture {
protected:
    // Restarts the run-out at its first phase and leaves stateFlags, speed and turn fields as they
    // are, so a test that depends on those has to set them itself.
    void finish() {
        world.set16(0, mode, 30);
        world.set16(0, subMode, 0);
        world.set16(0, modePhase, 0);
    }
    void dispatch() { call(game::fn::dispatchRacePlayerMode30Attack); }
    // The run-out reads its decision from two separate records: the race session holds the outcome
    // and the front-end session holds the game mode, which selects how that outcome is
    // interpreted.
    void setOutcome(uint8_t outcome, uint8_t frontEndMode) {
        world.memory().set_u8(game::raceSession + game::race_session::raceOutcome, outcome);
        world.memory().set_u8(game::frontEndSession + game::front_end_session::gameMode, frontEndMode);
    }
};

// The limit is exclusive: 0x20000, exactly 2.0, goes straight, and 0x20001 turns. Bit 0x800 of
// travel minus heading chooses whether the target is 1024 below or above the travel heading.
// Riding backward swaps the side but not that choice: 2048 gives target 1024 with side 1, while
// 2148 gives 3072 with side 0.
TEST_F(FinishRunOut, ARacerTurnsAcrossItsTravelOnlyAbove2) {
    struct Case {
        int32_t speed;
        int16_t heading;
        bool backward;
        int16_t turns;   // modeWord306
        int16_t target;  // runOutTargetHeading
        int16_t side;
    };
    // Travel toward -z: heading 0 (2048 riding backward).
    const Case cases[] = {
        {0x20000, 0, false, 0, 0, 0},
        {0x20001, 0, false, 1, -1024, 0},   // (0 - 0) & 0x800 is 0
        {0x20001, 100, false, 1, 1024, 1},  // (0 - 100) & 0x800 is 0x800
        {0x20001, 2048, true, 1, 2048 - 1024, 1},
        {0x20001, 2148, true, 1, 2048 + 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " heading " << c.heading << (c.backward ? " backward" : ""));
        world.set32(0, stateFlags, c.backward ? flag::ridingBackward : 0);
        world.set32(0, horizontalSpeed, c.speed);
        world.set32(0, velocityX, 0);
        world.set32(0, velocityZ, -0x30000);
        world.set16(0, heading, c.heading);
        // 777 and 5 are values the code would not produce here, so the slow case can show that the
        // target was left untouched and the others that both fields were really written.
        world.set16(0, runOutTargetHeading, 777);
        world.set16(0, runOutTurnSide, 5);
        finish();
        dispatch();
        EXPECT_EQ(world.s16(0, modeWord306), c.turns);
        EXPECT_EQ(cameraMode(), 5);
        if (c.turns == 0) {
            EXPECT_EQ(world.s16(0, motionNumber), 1);
            EXPECT_EQ(world.s16(0, runOutTargetHeading), 777);
            continue;
        }
        EXPECT_EQ(world.s16(0, runOutTargetHeading), c.target);
        EXPECT_EQ(world.s16(0, runOutTurnSide), c.side);
        EXPECT_EQ(world.s32(0, modeTimer), c.side == 1 ? 31 : -31) << "the lean target by side";
        EXPECT_EQ(world.s16(0, carveFactor), 63);
    }
}

// The shortest way round is taken on a circle of 4096. From 0, a target of 2048 is exactly half a
// turn and goes to +64, while 2049 is nearer the other way and goes to -64. A target of 4000 is
// only 96 behind, so it also gives -64, and the result is not wrapped back to 4032. A gap under
// 64, such as 30, lands exactly on its target.
TEST_F(FinishRunOut, TheHeadingStepsAtMost64AndAHalfTurnGoesThePositiveWay) {
    struct Case {
        int16_t heading, target, after;
    };
    for (const Case c :
         {Case{0, 2048, 64}, Case{0, 30, 30}, Case{100, 0, 36}, Case{0, 4000, -64}, Case{0, 2049, -64}}) {
        // A turn already under way: phase 1 with modeWord306 set skips the first phase, which
        // would choose a target of its own and replace the one given here.
        world.set16(0, modeWord306, 1);
        world.set16(0, modePhase, 1);
        world.set16(0, subMode, 0);
        world.set16(0, heading, c.heading);
        world.set16(0, runOutTargetHeading, c.target);
        world.set32(0, horizontalSpeed, 0x40000);
        call(game::fn::updateRacePlayerMode30AttackApproach);
        EXPECT_EQ(world.s16(0, heading), c.after) << c.heading << " to " << c.target;
    }
}

TEST_F(FinishRunOut, TheLeanPicksMotionTwoOrThreeByItsSide) {
    for (const int16_t side : {int16_t{0}, int16_t{1}}) {
        world.set16(0, modeWord306, 1);
        world.set16(0, modePhase, 1);
        world.set16(0, subMode, 0);
        world.set16(0, runOutTurnSide, side);
        // Both are cleared for each side, otherwise the second pass would begin with the lean
        // built up by the first and its sign might not show the side.
        world.set16(0, leanBlend, 0);
        world.set16(0, turnAccumulator, 0);
        world.set32(0, horizontalSpeed, 0x40000);
        world.set32(0, velocityX, 0x400000);  // braking, not stopping
        for (int i = 0; i < 5; ++i) {
            call(game::fn::updateRacePlayerMode30AttackApproach);
        }
        const int16_t lean = world.s16(0, leanBlend);
        EXPECT_EQ(lean > 0, side == 1);
        EXPECT_NE(lean, 0);
        // Five calls of at most 48 each limit the lean to 240. Positive lean goes with side 1 and
        // motion 3, negative with side 0 and motion 2.
        EXPECT_LE(lean < 0 ? -lean : lean, 5 * 48);
        EXPECT_EQ(world.s16(0, motionNumber), side == 1 ? 3 : 2);
    }
}

// Each case after the first breaks one condition, and the racer must then stay in sub-mode 0. A
// ghost stays there even when it stands still on the ground.
TEST_F(FinishRunOut, TheStopNeedsBothVelocitiesAtZeroAndTheGround) {
    struct Case {
        int32_t vx, vz;
        bool air;
        int8_t ghost;
        int16_t subModeAfter;
    };
    for (const Case c : {Case{0, 0, false, 0, 1}, Case{0x100000, 0, false, 0, 0}, Case{0, -0x100000, false, 0, 0},
                         Case{0, 0, true, 0, 0}, Case{0, 0, false, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.vx << ", " << c.vz << (c.air ? " air" : "") << (c.ghost ? " ghost" : ""));
        world.set32(0, stateFlags, 0);
        setAirborne(c.air);
        world.set8(0, isGhost, c.ghost);
        // Zero in every case, so the cases with a velocity of 16.0 on one axis show that
        // horizontalSpeed alone does not count as a stop.
        world.set32(0, horizontalSpeed, 0);
        world.set32(0, velocityX, c.vx);
        world.set32(0, velocityZ, c.vz);
        finish();
        dispatch();
        EXPECT_EQ(world.s16(0, subMode), c.subModeAfter);
        if (c.subModeAfter == 1) {
            EXPECT_EQ(world.s32(0, modeTimer), 30);
            EXPECT_EQ(world.s16(0, motionNumber), 1);
        }
    }
}

// Outcome 0 means still undecided, so the racer keeps waiting. In front-end mode 0 any other
// outcome is settled by place: rank 0 goes to the winning sub-mode 2, the rest to 3. In mode 2 the
// outcome itself decides: 1 wins even at rank 3, and 2 loses even at rank 0.
TEST_F(FinishRunOut, TheOutcomeDecidesByPlaceOrByTheResult) {
    struct Case {
        uint8_t frontEndMode, outcome;
        int8_t rank;
        int16_t subModeAfter;
    };
    const Case cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 2}, {0, 1, 1, 3}, {0, 2, 0, 2}, {0, 2, 3, 3},
        {2, 0, 0, 1}, {2, 1, 3, 2}, {2, 2, 0, 3}, {4, 1, 0, 2}, {1, 2, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "front end " << int{c.frontEndMode} << " outcome " << int{c.outcome}
                                        << " rank " << int{c.rank});
        setOutcome(c.outcome, c.frontEndMode);
        world.set8(0, rank, c.rank);
        world.set16(0, subMode, 1);
        world.set16(0, modePhase, 1);
        world.set32(0, modeTimer, 30);
        dispatch();
        EXPECT_EQ(world.s16(0, subMode), c.subModeAfter);
        // Moving on to a pose must reset the phase, because the pose sub-modes begin with their
        // opening in phase 0. A racer still waiting keeps phase 1.
        EXPECT_EQ(world.s16(0, modePhase), c.subModeAfter == 1 ? 1 : 0);
    }
}

// From 8.0 the radius gains 0.5 a frame and reaches 15.0 on frame 14, since 14 * 0x8000 is
// 0x70000. Sub-mode 1 with no outcome set keeps the racer waiting while the radius grows.
TEST_F(FinishRunOut, TheCollisionRadiusGrowsByHalfToFifteen) {
    world.set32(0, collisionRadius, 0x80000);
    finish();
    world.set16(0, subMode, 1);
    world.set32(0, modeTimer, 30);
    for (int f = 1; f <= 20; ++f) {
        dispatch();
        EXPECT_EQ(world.s32(0, collisionRadius), f < 14 ? 0x80000 + 0x8000 * f : 0xF0000) << f;
    }
    // The limit is a test before the addition, not a clamp after it. A radius just above 15.0 is
    // left alone instead of being cut back, and one just below still gets the full half, ending at
    // 0xF7FFF.
    world.set32(0, collisionRadius, 0xF0001);
    dispatch();
    EXPECT_EQ(world.s32(0, collisionRadius), 0xF0001);
    world.set32(0, collisionRadius, 0xEFFFF);
    dispatch();
    EXPECT_EQ(world.s32(0, collisionRadius), 0xEFFFF + 0x8000);
}

// ---- The poses ----

struct PoseCase {
    uint8_t character;
    bool winning;
    // The opening motion plays once and the repeated one then loops for as long as the pose lasts.
    int16_t opening, repeated;
    int32_t pause;
};

class FinishPoses : public FinishRunOut {
protected:
    // Enters a pose directly, without the run-out or an outcome. Clearing the flags removes
    // finishPoseShown from an earlier pose, which would otherwise make the new one look shown from
    // its first frame.
    void pose(uint8_t character, bool winning) {
        world.set8(0, characterId, character);
        world.set32(0, stateFlags, 0);
        finish();
        world.set16(0, subMode, winning ? 2 : 3);
        world.set16(0, modePhase, 0);
    }
    struct Frame {
        int16_t motion;
        int16_t left;  // motionKeyframesLeft
        bool shown;
        // A running total since play() began, not the requests of this one frame, so a voice
        // played once reads 1 in every later frame.
        int voices;
    };
    // Records the state after each dispatch, so entry i describes frame i + 1. The checks below
    // convert between the two when they compare with motion lengths.
    std::vector<Frame> play(int frames) {
        std::vector<Frame> out;
        const int before = soundRequests();
        for (int f = 0; f < frames; ++f) {
            dispatch();
            out.push_back({world.s16(0, motionNumber), world.s16(0, motionKeyframesLeft),
                           (flags() & flag::finishPoseShown) != 0, soundRequests() - before});
        }
        return out;
    }
};

int16_t lengthOf(int16_t motion) { return motionLengths()[static_cast<size_t>(motion)]; }

TEST_F(FinishPoses, EachCharactersPoseRepeatsAfterItsPauseWithItsVoiceAndFlag) {
    const PoseCase cases[] = {
        {0, true, 35, 36, 20}, {1, true, 36, 37, 0},   {2, true, 35, 36, 20},  {3, true, 36, 37, 0},
        {4, true, 36, 37, 50}, {0, false, 37, 38, 30}, {1, false, 38, 39, 30}, {2, false, 37, 38, 0},
        {3, false, 38, 39, 0}, {4, false, 38, 39, 0},
    };
    for (const PoseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << int{c.character} << (c.winning ? " wins" : " loses"));
        pose(c.character, c.winning);
        // The opening ends on frame L (its last keyframe); the repeat starts on
        // that very frame. Each repeat of R ends L_R frames after it starts,
        // holds P + 1 frames (the frame after the end reports 0), then starts
        // again: P = 0 starts it in the frame it ends.
        const int lo = lengthOf(c.opening), lr = lengthOf(c.repeated);
        // With a pause of 20 a repeat takes its length plus 21 frames; with no pause it takes just
        // its length. Three cycles after the opening are enough to see the first start and two
        // restarts.
        const int cycle = c.pause == 0 ? lr : lr + c.pause + 1;
        const std::vector<Frame> frames = play(lo + 3 * cycle);
        for (int f = 1; f < lo; ++f) {
            EXPECT_EQ(frames[f - 1].motion, c.opening) << f;
            EXPECT_FALSE(frames[f - 1].shown) << f;
        }
        int firstRepeat = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].motion == c.repeated) {
                firstRepeat = static_cast<int>(i) + 1;
                break;
            }
        }
        EXPECT_EQ(firstRepeat, lo) << "the repeat starts in the frame the opening ends";
        // The flag: losers from the opening's end, winners from the first repeat's end.
        int firstShown = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].shown) {
                firstShown = static_cast<int>(i) + 1;
                break;
            }
        }
        EXPECT_EQ(firstShown, c.winning ? lo + lr : lo);
        // The voice once, when the opening ends, for winners only.
        for (size_t i = 0; i < frames.size(); ++i) {
            const int f = static_cast<int>(i) + 1;
            EXPECT_EQ(frames[i].voices, c.winning && f >= lo ? 1 : 0) << f;
        }
        // R starts again every cycle: its keyframes back to the full count.
        for (int k = 0; k < 3; ++k) {
            const int start = lo + k * cycle;  // the frame of a (re)start
            EXPECT_EQ(frames[start - 1].motion, c.repeated) << k;
            // The motion number stays the same across a restart, so only the keyframe count can
            // show that the motion really began again.
            EXPECT_EQ(frames[start - 1].left, lr + 1) << "restart " << k << " on frame " << start;
            if (c.pause != 0 && k > 0) {
                EXPECT_EQ(frames[start - 2].left, 1) << "held at the end before restart " << k;
            }
        }
    }
}

// The win plays motion 35 from the first frame and repeats it after the hold, with no separate
// opening. Two full cycles and one more frame are played, so the voice total staying at 1 proves
// that a restart does not speak again.
TEST_F(FinishPoses, CharacterFivesWinHolds31FramesAndItsLossCyclesThreeMotions) {
    pose(5, true);
    std::vector<Frame> frames = play(1 + 2 * (kLength35 + 31));
    EXPECT_EQ(frames[0].voices, 1) << "the voice in the first frame";
    EXPECT_EQ(frames.back().voices, 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].motion, 35);
        EXPECT_EQ(frames[i].shown, static_cast<int>(i) + 1 >= kLength35) << i + 1;
    }
    // The losing cycle: 36, then 37 held 31 frames, then 38, then 37 again.
    pose(5, false);
    frames = play(kLength36 + kLength37 + 31 + kLength38 + kLength37);
    std::vector<int16_t> sequence;
    for (const Frame& f : frames) {
        // Consecutive frames with the same motion are merged into one entry, so the hold on 37
        // adds nothing and the list shows only the order of motions.
        if (sequence.empty() || sequence.back() != f.motion) {
            sequence.push_back(f.motion);
        }
        EXPECT_EQ(f.voices, 0);
    }
    EXPECT_EQ(sequence, (std::vector<int16_t>{36, 37, 38, 37}));
    int firstShown = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].shown) {
            firstShown = static_cast<int>(i) + 1;
            break;
        }
    }
    EXPECT_EQ(firstShown, kLength36) << "when 37 starts";
}

// Runs whole frames with two racers to show that both poses depend on the shared outcome and not
// on each racer's own stop. They stand still in sub-mode 1 for the first 100 frames, and setting
// outcome 1 in front-end mode 0 then sends them to different poses by rank.
TEST_F(FinishPoses, AFinishedRaceShowsEveryPlayersPoseOnceTheOutcomeIsKnown) {
    // Two players finished and standing: racer 0 first, racer 1 second.
    world.setRacerCount(2);
    world.place(1, 0x400000, 0, 0);
    world.set32(1, gravity, kTestGravity);
    world.set16(1, racerIndex, 1);
    world.memory().set_u8(game::raceSession + game::race_session::playerCount, 2);
    for (uint32_t r = 0; r < 2; ++r) {
        world.set8(r, rank, static_cast<int32_t>(r));
        world.set8(r, characterId, static_cast<int32_t>(r));
        world.set32(r, stateFlags, flag::finished);
        world.set32(r, horizontalSpeed, 0);
        world.set16(r, mode, 30);
        world.set16(r, subMode, 0);
        world.set16(r, modePhase, 0);
    }
    ground = Ground::Flat;
    const auto shown = [&](uint32_t r) { return (world.u32(r, stateFlags) & flag::finishPoseShown) != 0; };
    for (int f = 0; f < 100; ++f) {
        frame();
        EXPECT_FALSE(shown(0) || shown(1)) << "no pose before the outcome";
    }
    EXPECT_EQ(world.s16(0, subMode), 1);
    EXPECT_EQ(world.s16(1, subMode), 1);
    setOutcome(1, 0);
    int frames = 0;
    // Both flags must be on in the same frame. The winner's comes later in its pose, after the
    // first repeat, and the loser's after its opening, so the loser's must stay set while the
    // other catches up. The limit of 500 ends the loop if one does not appear.
    while (!(shown(0) && shown(1)) && frames < 500) {
        frame();
        ++frames;
    }
    EXPECT_TRUE(shown(0) && shown(1));
    EXPECT_EQ(world.s16(0, subMode), 2) << "first place wins";
    EXPECT_EQ(world.s16(1, subMode), 3);
}

}  // namespace racer_course_object_and_finish_test
