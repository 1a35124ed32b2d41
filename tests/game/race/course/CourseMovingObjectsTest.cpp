// The course's moving and colliding objects run frame by frame with frozen
// frames mixed in: the launch ramp's and the lift exit's timelines, the gate's
// cycle on the trigger bit, the trigger volume's snap margins, posts and side
// push, the patrol penguins' start, turn and arrival, and the rock spawner's
// reach, point choice, landing and removal.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseMovingObjects.h"
#include "game/race/course/CourseObjects.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace course_moving_objects_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

constexpr int32_t kUnit = 0x10000;

// Runs one kind of object at a time over flat ground. Each test writes the course's data first and
// then creates the task, because the init callback reads that data in its first frame.
class CourseObjects : public ::testing::Test {
protected:
    CourseObjects() {
        // The objects' draws load slots as segments, so the blocks must exist before the first
        // frame is drawn.
        for (const uint32_t slot : {8u, 9u, 10u, 11u}) {
            setAssetHandle(rdram(), slot, allocRelocatableHeapBlock(rdram(), 0x100));
        }
        // A flat course at height 0 under every point the tests use.
        phc::test::CourseMeshBuilder mesh;
        mesh.at(mesh.cell(-12000, -8000, 4000, 8000));
        // Where the mesh goes in guest memory. It has to be set before install writes the mesh.
        mesh.block_address = 0x80280000;
        mesh.install(world.memory);
        // Course 1 is the default, which is why the gate tests fill entry 1 of the gate table.
        course(1);
        for (uint32_t v = 0; v < 4; ++v) {
            world.place_camera(v, 0, 0, 0);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    void course(int16_t id) { world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(id)); }
    void freeze(bool on) { world.memory.set_u8(raceSession + race_session::freezeFlag, on ? 1 : 0); }
    // Follows the current course id, so a test that wants another course must call course() before
    // it writes through this address.
    uint32_t info() {
        return raceCourseInfoTable + kRaceCourseInfoSize * world.memory.u16(raceSession + race_session::courseId);
    }
    // One frame: fresh scratch and queues, one task pass, viewport 0 drawn;
    // the commands it wrote.
    std::vector<Command> frame() {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
        // Marks the coming draw as the first viewport of the frame. The task pass comes before it,
        // since that pass queues the draws that viewport 0 then runs.
        world.memory.set_u8(firstViewportPending, 1);
        // Only what viewport 0 writes lies between the two cursor readings. An object that is
        // culled, waiting or removed gives an empty list.
        const uint32_t from = world.cursor();
        world.draw_viewport(0);
        return phc::test::gbi::read_commands(rdram(), from, world.cursor());
    }
    // Reads the slot's in-use field, so it can still be asked after the task has ended. It tells
    // about the slot, not about which task is in it.
    bool alive(uint32_t task) { return world.memory.s16(task + callback_task::inUse) != 0; }
    int32_t s32(uint32_t a) { return world.memory.s32(a); }
    int16_t s16(uint32_t a) { return world.memory.s16(a); }

    phc::test::CourseSceneWorld world;
};

// Follows the ramp frame by frame against a position worked out here: 70 frames of level motion,
// 100 frames of climbing exit, then removal.
TEST_F(CourseObjects, TheLaunchRampRunsItsArcAndExitThenGoes) {
    namespace r = launch_ramp_object;
    world.memory.set_u16(info() + race_course_info::launchRampYaw, static_cast<uint16_t>(-0x400));  // drawn yaw 0
    // With the course's point at zero, the task's position is just the ramp's own offset, 104.0
    // along z.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        world.memory.set_u32(info() + race_course_info::launchRampPosition + 4 * axis, 0);
    }
    const uint32_t task = createCallbackTask(rdram(), addr::initLaunchRampCourseObject, 0, 100);
    freeze(true);
    EXPECT_TRUE(frame().empty()) << "the init runs while frozen and queues no draw";
    EXPECT_EQ(s32(task + r::position + 8), 104 * kUnit);
    int32_t z = 104 * kUnit;
    for (int f = 1; f <= 70; ++f) {
        // The freeze set at the end of frame 29 is still on here, so this extra frame must leave z
        // alone. Frame 30 proper then runs below and moves it.
        if (f == 30) {
            const auto drawn = frame();  // frozen: no move, still drawn
            EXPECT_EQ(drawn.size(), 5u);
            EXPECT_EQ(s32(task + r::position + 8), z);
        }
        freeze(false);
        frame();
        // 51 frames of 2.0 and 19 of 4.0 make 102 + 76 = 178, which takes z from 104.0 to -74.0.
        z -= f <= 51 ? 2 * kUnit : 4 * kUnit;
        ASSERT_EQ(s32(task + r::position + 8), z) << "arc frame " << f;
        ASSERT_EQ(s32(task + r::position + 4), 0) << "flat during the arc, frame " << f;
        // Turns the freeze on only between frames 29 and 30. After the last pass it is off, so the
        // exit below runs live.
        freeze(f == 29);
    }
    EXPECT_EQ(z, -74 * kUnit);
    // The exit: pitched from its first frame, 4.0 growing to 10.0 over 48 frames.
    for (int f = 1; f <= 100; ++f) {
        // Saved before the frame, so that the climb can be checked as a change in height, without
        // working out the pitched step.
        const int32_t y = s32(task + r::position + 4);
        const std::vector<Command> drawn = frame();
        const int32_t speed = -s32(task + r::localStep + 8);
        // 0x2000 is 0.125, so the first exit frame already moves 4.125, and (10.0 - 4.0) / 0.125 =
        // 48 frames reach the cap. The step is along negative z, hence the minus sign above.
        ASSERT_EQ(speed, std::min(4 * kUnit + f * 0x2000, 10 * kUnit)) << "exit frame " << f;
        ASSERT_NE(s32(task + r::position + 4), y) << "the pitch lifts it, exit frame " << f;
        ASSERT_EQ(drawn.size(), 5u);
        // Command 3 loads the matrix, and its second word is the matrix's address.
        const uint32_t matrix = drawn[3].w1;
        // Halfword 5 is the integer half of row 1, column 1. It is exactly 1 only if the drawn
        // matrix has no pitch, although the motion does.
        EXPECT_EQ(world.memory.u16(matrix + 2 * 5), 1u) << "drawn without its pitch";
        EXPECT_EQ(drawn[4], (Command{0x06000000, 0x02000910}));
    }
    EXPECT_TRUE(alive(task));
    EXPECT_TRUE(frame().empty()) << "removed on the 101st exit frame, undrawn";
    EXPECT_FALSE(alive(task));
}

TEST_F(CourseObjects, TheLiftExitMovesAtOnceTurnsAndGoesOnTimeEvenFrozen) {
    namespace l = lift_exit_object;
    // Set before info() is used, since that address depends on the course id.
    course(8);
    world.memory.set_u16(info() + race_course_info::liftExitYaw, 100);
    const uint32_t task = createCallbackTask(rdram(), addr::initLiftExitCourseObject, 0, 100);
    const std::vector<Command> first = frame();
    // Init and the first update share the creating frame. The counter is already one step on, and
    // the lift exit is drawn at once, unlike the ramp, whose init frame draws nothing.
    EXPECT_EQ(s16(task + l::frameCounter), 39) << "the first launch frame runs in the creating frame";
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[4], (Command{0x06000000, 0x02003218})) << "course 8's model";
    // 39 live frames use up the rest of the counter, and 24 more bring the turn to its end.
    for (int f = 0; f < 39 + 24; ++f) {
        // Each seventh pass begins with a frozen frame and then adds a live one, so every pass
        // advances the object by exactly one live frame. The nine frozen frames must not count.
        freeze(f % 7 == 3);
        frame();
        if (f % 7 == 3) {
            freeze(false);
            frame();
        }
    }
    // The turn takes 2016 off the starting yaw of 100, giving -1916. That is just short of half a
    // turn, which would be 2048.
    EXPECT_EQ(s16(task + l::yaw), 100 - 2016);
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateLiftExitCourseObjectExit);
    for (int f = 0; f < 56; ++f) {
        frame();
    }
    // The exit has had its 56 live frames. Freezing now shows that the frame which removes it does
    // so whatever the flag says.
    freeze(true);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(alive(task)) << "the removal test comes before the freeze test";
}

TEST_F(CourseObjects, TheLiftExitStartsAtItsTurnedOffsetAndTakesTwoStepsInItsFirstFrame) {
    namespace l = lift_exit_object;
    // The start offset (-32.0, 0, 64.0) turned by Y(yaw), lifted 4.0, at the
    // course's point (10.0, 20.0, 30.0), then two steps of (0, 0, -2.0)
    // turned the same way in the creating frame. Y(0) keeps a vector; Y(1024)
    // takes (x, y, z) to (z, y, -x): the offset to (64.0, 0, 32.0), the two
    // steps to (-4.0, 0, 0).
    struct Case {
        int16_t yaw;
        int32_t x, y, z;
    };
    // For yaw 0 the sums are (-22.0, 24.0, 90.0), for yaw 1024 they are (70.0, 24.0, 62.0). The
    // 4.0 lift is the same in both, because a turn about y leaves heights alone.
    const Case cases[] = {
        {0, (10 - 32) * kUnit, (20 + 4) * kUnit, (30 + 64 - 4) * kUnit},
        {1024, (10 + 64 - 4) * kUnit, (20 + 4) * kUnit, (30 + 32) * kUnit},
    };
    course(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        // Clears the task of the previous case, so each case has just its own lift exit.
        initCallbackTaskScheduler(rdram(), 1);
        world.memory.set_u16(info() + race_course_info::liftExitYaw, static_cast<uint16_t>(c.yaw));
        world.memory.set_words(info() + race_course_info::liftExitPosition, {10 * kUnit, 20 * kUnit, 30 * kUnit});
        // Created only after the yaw and the point are written, since the creating frame turns the
        // offset and takes both steps.
        const uint32_t task = createCallbackTask(rdram(), addr::initLiftExitCourseObject, 0, 100);
        frame();
        EXPECT_EQ(s32(task + l::position), c.x);
        EXPECT_EQ(s32(task + l::position + 4), c.y);
        EXPECT_EQ(s32(task + l::position + 8), c.z);
    }
}

TEST_F(CourseObjects, TheGateOpensHoldsAndShutsOnTheTriggerBitTakenOnlyWhenIdleAndRunning) {
    namespace g = course_gate_object;
    // The entry of course 1, the course set by the fixture.
    const uint32_t entry = courseGateTable + kCourseGateEntrySize * 1;
    world.memory.set_u32(entry, static_cast<uint32_t>(10 * kUnit));
    const uint32_t task = createCallbackTask(rdram(), addr::initCourseGateObject, 0, 100);
    frame();
    // The door hangs 1.5 to the side of the gate's point, so its x is 11.5. The indicator's z is
    // 5.0 because the gate's own z is zero.
    EXPECT_EQ(s32(task + g::doorPivot), 10 * kUnit + 0x18000);
    EXPECT_EQ(s32(task + g::indicatorPosition + 8), 0x50000);
    // Bit 0x4 is the trigger. Bit 0x1 stands for other users of the same word and must survive
    // when the trigger is cleared.
    world.memory.set_u32(screenExitCode, 0x4 | 0x1);
    freeze(true);
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x5u) << "not taken while frozen";
    freeze(false);
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x1u) << "taken and cleared";
    EXPECT_EQ(s16(task + g::gateActive), 1);
    // Set again while the gate is moving. It must stay set through the whole cycle, so that the
    // request is kept until the gate is idle.
    world.memory.set_u32(screenExitCode, 0x4);  // a second trigger while busy waits
    // The frame in which each event is first seen, counted from the frame after the trigger was
    // taken; zero means not yet.
    int openAt = 0, closingAt = 0, shutAt = 0, idleAt = 0;
    for (int f = 1; f <= 60 && idleAt == 0; ++f) {
        const std::vector<Command> drawn = frame();
        const int16_t swing = s16(task + g::swingAngle);
        const uint32_t callback = world.memory.u32(task + callback_task::callback);
        if (swing == -1024 && openAt == 0)
            openAt = f;
        if (callback == addr::updateCourseGateClosing && closingAt == 0)
            closingAt = f;
        // A swing of 0 is also the starting position, so it counts as shut only once the closing
        // has begun.
        if (closingAt != 0 && swing == 0 && shutAt == 0)
            shutAt = f;
        // This has to be noted before the model check below, because the idle indicator is
        // expected in the very frame that returns to waiting.
        if (callback == addr::waitForCourseGateTrigger)
            idleAt = f;
        // Three set-up commands, then a matrix and a list for each of three parts. The list of the
        // indicator is the last, at index 8.
        ASSERT_EQ(drawn.size(), 9u);
        EXPECT_EQ(drawn[8].w1, idleAt != 0 ? g::kIdleIndicatorModel : g::kActiveIndicatorModel) << f;
    }
    EXPECT_EQ(openAt, 16);
    EXPECT_EQ(closingAt, 45) << "45 frames after the trigger";
    // Closing takes 8 frames against 16 for opening, so the door is shut at frame 53 and the gate
    // idle at 54, inside the loop's limit of 60.
    EXPECT_EQ(shutAt, closingAt + 8);
    EXPECT_EQ(idleAt, shutAt + 1);
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x4u) << "the waiting trigger is still set";
    // The first idle frame leaves the waiting trigger alone; the next one takes it and starts a
    // new cycle.
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0u) << "and taken once idle";
}

TEST_F(CourseObjects, ATurnedGatePlacesItsPartsAndSwingsItsDoorInItsOwnFrame) {
    namespace g = course_gate_object;
    // Gate yaw 1024 at (10.0, 0, 0): Y(1024) takes (x, y, z) to (z, y, -x), so
    // the door offset (1.5, 18.0, -8.0) lands at (-8.0, 18.0, -1.5) + the
    // gate, the indicator offset (0, 18.0, 5.0) at (5.0, 18.0, 0) + the gate.
    const uint32_t entry = courseGateTable + kCourseGateEntrySize * 1;
    // Yaw 1024 is a quarter turn, so each part's offset along x ends up on z and the other way
    // round. Swapped axes or a wrong sign would show at once.
    world.memory.set_words(entry, {10 * kUnit, 0, 0});
    world.memory.set_u16(entry + 0x0C, 1024);
    const uint32_t task = createCallbackTask(rdram(), addr::initCourseGateObject, 0, 100);
    frame();
    EXPECT_EQ(s32(task + g::doorPivot), 2 * kUnit);
    EXPECT_EQ(s32(task + g::doorPivot + 4), 18 * kUnit);
    EXPECT_EQ(s32(task + g::doorPivot + 8), -0x18000);
    EXPECT_EQ(s32(task + g::indicatorPosition), 15 * kUnit);
    EXPECT_EQ(s32(task + g::indicatorPosition + 4), 18 * kUnit);
    EXPECT_EQ(s32(task + g::indicatorPosition + 8), 0);
    world.memory.set_u32(screenExitCode, 0x4);
    std::vector<Command> drawn;
    // The first frame takes the trigger and the next 16 swing the door to fully open. The matrix
    // must be read before another frame() resets the scratch it lies in.
    for (int f = 0; f < 17; ++f) {
        drawn = frame();
    }
    ASSERT_EQ(s16(task + g::swingAngle), -1024);
    ASSERT_EQ(drawn.size(), 9u);
    // The door open: Z(-1024) rows (0, -1, 0), (1, 0, 0), (0, 0, 1) times
    // Y(1024) rows (0, 0, -1), (0, 1, 0), (1, 0, 0) gives rows (0, -1, 0),
    // (0, 0, -1), (1, 0, 0); the console matrix's integer halves, row by
    // row with the translation row (2.0, 18.0, -1.5 -> 0xFFFE and a half) and
    // its 1 last.
    const uint32_t door = drawn[5].w1;
    // The z translation -1.5 is stored as -2 plus a half: integer half 0xFFFE, fraction half
    // 0x8000. It is entry 14, the only one here with a fraction.
    const uint16_t integers[16] = {0, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0, 1, 0, 0, 0, 2, 18, 0xFFFE, 1};
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(world.memory.u16(door + 2 * k), integers[k]) << "integer half " << k;
        EXPECT_EQ(world.memory.u16(door + 32 + 2 * k), k == 14 ? 0x8000 : 0) << "fraction half " << k;
    }
}

TEST_F(CourseObjects, TheGatesMatricesAreBuiltInTheFirstViewportThatSeesIt) {
    const uint32_t task = createCallbackTask(rdram(), addr::initCourseGateObject, 0, 100);
    frame();
    world.place_camera(0, 5000 * kUnit, 0, 0);  // viewport 0 culls the gate
    // These are the steps of frame() written out, so that the test can draw further viewports with
    // the pending flag under its own control.
    resetRenderScratchAllocator(rdram());
    resetRenderCallbackQueues(rdram());
    world.beginFrame(0, 0x8038E800);
    world.task_pass();
    world.memory.set_u8(firstViewportPending, 1);
    world.draw_viewport(0);
    // The list has not grown at all: a culled gate does not even write its sync.
    EXPECT_EQ(world.cursor(), world.listStart());
    // No matrix stands from the frame before. Its scratch has been reset, so the old address must
    // not be used again.
    EXPECT_EQ(world.memory.u32(task + course_gate_object::frameMatrix), 0u);
    // Viewport 1 is not the first of the frame, yet it has to build the matrices, since viewport 0
    // culled the gate and built none.
    world.memory.set_u8(firstViewportPending, 0);
    world.draw_viewport(1);
    const uint32_t built = world.memory.u32(task + course_gate_object::frameMatrix);
    EXPECT_NE(built, 0u);
    // The scratch use after one build. Viewport 2 must add nothing to it, so the cost stays the
    // same however many viewports see the gate.
    const uint32_t used = world.memory.u32(displayListScratchUsed);
    world.draw_viewport(2);
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), used) << "later viewports reuse them";
    EXPECT_EQ(world.memory.u32(task + course_gate_object::frameMatrix), built);
}

// With no turn or pitch, the racer's position is also its position in the box, so the limits can
// be read straight off the rows.
TEST_F(CourseObjects, TheTriggerVolumeSnapsWithinItsMarginAndPushesOffItsSides) {
    namespace v = course_trigger_volume;
    const uint32_t entry = courseTriggerVolumeTable;  // user id 0, an unturned box
    world.memory.set_u16(entry + 0, 10);              // half width
    world.memory.set_u16(entry + 2, 4);               // top height
    world.memory.set_u16(entry + 4, 100);             // half length
    world.memory.set_u32(entry + 0x18, 0x02000777);
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initCourseTriggerVolume, 0, 100, 0);
    frame();
    // Post A stands at the +z end of the box and post B at the other, with their feet 16.0 below
    // the box's origin.
    EXPECT_EQ(s32(task + v::endPointA + 8), 100 * kUnit);
    EXPECT_EQ(s32(task + v::endPointB + 4), -16 * kUnit);
    const uint32_t racer = racePlayerRecord(1);
    struct Row {
        const char* what;
        int32_t x, y, z;
        uint32_t flags;
        int16_t crash;
        bool snapped;
        int32_t wantX;  // after the frame
    };
    // Rows sit on a limit or one raw step from it, to show which limits are inclusive: 13.0 still
    // snaps and 13.0 plus 1/65536 does not, while a height of exactly -16.0 is already out. A
    // racer at x = 0 is pushed to the positive side.
    const Row rows[] = {
        // The side push reaches halfWidth + collisionRadius + 3.0 = 18.0.
        {"on the margin halfWidth + 3.0", 13 * kUnit, 0, 0, 0, 0, true, 0},
        {"just beyond the margin, pushed off the side", 13 * kUnit + 1, 0, 0, 0, 0, false, 18 * kUnit},
        {"at L.y -16.0: not snapped, pushed", 0, -16 * kUnit, 0, 0, 0, false, 18 * kUnit},
        {"one unit above -16.0", 0, -16 * kUnit + 1, 0, 0, 0, true, 0},
        {"flag 0x2000: never snapped, pushed", 0, 0, 0, 0x2000, 0, false, 18 * kUnit},
        {"at the side limit: no push", 18 * kUnit, -2 * kUnit, 0, 0, 0, false, 18 * kUnit},
        {"beyond the side range: left alone", 21 * kUnit, -2 * kUnit, 0, 0, 0, false, 21 * kUnit},
        {"inside the side range: pushed to its limit", -15 * kUnit, -2 * kUnit, 0, 0, 0, false, -18 * kUnit},
        {"crash countdown: still snapped", 5 * kUnit, 0, 50 * kUnit, 0, 3, true, 0},
    };
    for (const Row& row : rows) {
        world.memory.set_u8(racer + race_player::isRacing, 1);
        // The test uses record 1, so the index stored in it is set to match.
        world.memory.set_u16(racer + race_player::racerIndex, 1);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(row.x));
        world.memory.set_u32(racer + race_player::lowerPositionY, static_cast<uint32_t>(row.y));
        world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(row.z));
        world.memory.set_u32(racer + race_player::collisionRadius, 5 * kUnit);
        // Overwrites the whole word, which also clears the snap bit left by the row before.
        world.memory.set_u32(racer + race_player::stateFlags, row.flags);
        world.memory.set_u16(racer + race_player::countdown, static_cast<uint16_t>(row.crash));
        frame();
        const bool snapped = (world.memory.u32(racer + race_player::stateFlags) & 0x2000000) != 0;
        EXPECT_EQ(snapped, row.snapped) << row.what;
        // A snap moves the racer to x = 0 and to the box's top at 4.0. Otherwise only the side
        // push can have moved it, and wantX says where to.
        if (snapped) {
            EXPECT_EQ(s32(racer + race_player::positionX), 0) << row.what << ": onto the centre line";
            EXPECT_EQ(s32(racer + race_player::lowerPositionY), 4 * kUnit) << row.what << ": onto the top";
        } else {
            EXPECT_EQ(s32(racer + race_player::positionX), row.wantX) << row.what;
        }
    }
    // Frozen: nothing is snapped, the volume is still drawn with slots 8 and 9.
    freeze(true);
    // The racer is put inside the box with the snap bit clear, where a live frame would snap it.
    // The flags staying 0 therefore shows that the freeze held it back.
    world.memory.set_u32(racer + race_player::stateFlags, 0);
    world.memory.set_u32(racer + race_player::positionX, 0);
    world.memory.set_u32(racer + race_player::lowerPositionY, 0);
    const std::vector<Command> drawn = frame();
    EXPECT_EQ(world.memory.u32(racer + race_player::stateFlags), 0u);
    ASSERT_EQ(drawn.size(), 5u);
    // The segment base is that of slot 8 and the display list is the one named in the volume's own
    // table entry.
    EXPECT_EQ(drawn[1].w1, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 8)));
    EXPECT_EQ(drawn[4].w1, 0x02000777u);
}

// A box of half width 2, top 4, half length 100 at (10.0, 0, 0), pitched 256
// and turned 1024. sin 256 = 12540 >> 3 = 1567 and cos 256 = 30274 >> 3 = 3784
// (the sine table's entries 256 and 1280); M = X(256) x Y(1024) has the rows
// (0, 0, -4096), (1567, 3784, 0), (3784, -1567, 0), so the box runs along x.
// Post A's foot: (0, 0, 100.0) x M + the origin - 16.0 in y = (3784 x 1600,
// -1567 x 1600, 0) + (10.0, -16.0, 0) = (6709760, -3555776, 0); post B's:
// (655360 - 6054400, 2507200 - 1048576, 0) = (-5399040, 1458624, 0).
TEST_F(CourseObjects, ATurnedAndPitchedTriggerVolumeSnapsInItsOwnFrameAndItsPostsKeepTheirHeights) {
    namespace v = course_trigger_volume;
    const uint32_t entry = courseTriggerVolumeTable;
    world.memory.set_u16(entry + 0, 2);
    world.memory.set_u16(entry + 2, 4);
    world.memory.set_u16(entry + 4, 100);
    // The origin, pitch and heading of the box. All three are set before the task is created, as
    // its first frame works out the posts' feet from them.
    world.memory.set_words(entry + 0x08, {10 * kUnit, 0, 0});
    world.memory.set_u16(entry + 0x14, 256);
    world.memory.set_u16(entry + 0x16, 1024);
    world.memory.set_u32(entry + 0x18, 0x02000777);
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initCourseTriggerVolume, 0, 100, 0);
    frame();
    // The factor 1600 in the sums above is 100.0 over the matrix's 4096: 6553600 / 4096. The pitch
    // makes the two feet differ in height by 5014400, about 76.5 units.
    constexpr int32_t kFootAX = 6709760, kFootAY = -3555776, kFootBX = -5399040, kFootBY = 1458624;
    EXPECT_EQ(s32(task + v::endPointA), kFootAX);
    EXPECT_EQ(s32(task + v::endPointA + 4), kFootAY);
    EXPECT_EQ(s32(task + v::endPointA + 8), 0);
    EXPECT_EQ(s32(task + v::endPointB), kFootBX);
    EXPECT_EQ(s32(task + v::endPointB + 4), kFootBY);
    EXPECT_EQ(s32(task + v::endPointB + 8), 0);

    const uint32_t racer = racePlayerRecord(1);
    // Resets each field the volume reads or writes for this racer, including the snap bit, so that
    // no case depends on the one before. It only places the racer; the caller must run the frame.
    const auto put = [&](int32_t x, int32_t y, int32_t z, int16_t countdown) {
        world.memory.set_u8(racer + race_player::isRacing, 1);
        world.memory.set_u16(racer + race_player::racerIndex, 1);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(x));
        world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(z));
        world.memory.set_u32(racer + race_player::lowerPositionY, static_cast<uint32_t>(y));
        world.memory.set_u32(racer + race_player::collisionRadius, 5 * kUnit);
        world.memory.set_u32(racer + race_player::stateFlags, 0);
        world.memory.set_u16(racer + race_player::countdown, static_cast<uint16_t>(countdown));
    };
    // Inside: the box point (1.0, 2.0, 50.0) is (1.0, 2.0, 50.0) x M +
    // (10.0, 0, 0) = (50144 + 3784 x 800 + 655360, 121088 - 1567 x 800,
    // -65536) = (3732704, -1132512, -65536). It moves by (-1.0, 2.0, 0) x M =
    // (50144, 121088, 65536) onto the top centre line, to within the rounding
    // of the 1.12 inverse turn (under 1/64 of a unit).
    put(3732704, -1132512, -65536, 0);
    frame();
    EXPECT_NE(world.memory.u32(racer + race_player::stateFlags) & 0x2000000u, 0u);
    // A snapped racer is also given the box's heading and pitch.
    EXPECT_EQ(s16(racer + race_player::triggerHeading), 1024);
    EXPECT_EQ(s16(racer + race_player::triggerPitch), 256);
    // The target is (3782848, -1011424, 0). The turn into the box and back rounds at 12 fraction
    // bits, so an exact match cannot be asked for; 1024 raw is 1/64 of a unit.
    EXPECT_NEAR(s32(racer + race_player::positionX), 3732704 + 50144, 1024);
    EXPECT_NEAR(s32(racer + race_player::lowerPositionY), -1132512 + 121088, 1024);
    EXPECT_NEAR(s32(racer + race_player::positionZ), 0, 1024);

    // At each post, 3.0 out beyond the box's end (out of the box and out of
    // its sides' reach) at a height over the foot: a post of height h reaches
    // a racer whose base is at most h above its foot, and pushes it out to
    // the post's radius 5.0 + the racer's 5.0.
    struct Row {
        const char* what;
        bool postA;
        int32_t above;
        int16_t countdown;
        bool pushed;
    };
    const Row rows[] = {
        {"post A (18.0) reaches 17.0", true, 17 * kUnit, 0, true},
        {"post A does not reach 19.0", true, 19 * kUnit, 0, false},
        {"post B (16.0) does not reach 17.0", false, 17 * kUnit, 0, false},
        {"post B reaches 15.0", false, 15 * kUnit, 0, true},
        {"no posts while the crash countdown runs", true, 17 * kUnit, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int32_t footX = row.postA ? kFootAX : kFootBX;
        const int32_t footY = row.postA ? kFootAY : kFootBY;
        // Outward is +x at post A and -x at post B, because the quarter turn lays the box along x.
        const int32_t out = row.postA ? 3 * kUnit : -3 * kUnit;
        put(footX + out, footY + row.above, 0, row.countdown);
        frame();
        EXPECT_EQ(world.memory.u32(racer + race_player::stateFlags) & 0x2000000u, 0u) << "not inside";
        // A push turns the 3.0 into 5.0 + 5.0 = 10.0 in the same direction, so dividing by 3 and
        // multiplying by 10 keeps the sign. At post A, x becomes 6709760 + 655360 = 7365120.
        EXPECT_EQ(s32(racer + race_player::positionX), row.pushed ? footX + out / 3 * 10 : footX + out);
        // The racer stands straight out along x from the foot, so the push has no z part.
        EXPECT_EQ(s32(racer + race_player::positionZ), 0);
    }
}

TEST_F(CourseObjects, APenguinWaitsUndrawnWhileFrozenThenTurnsAndArrivesByAxis) {
    namespace p = patrol_penguin;
    // Frozen before the spawn, so that the penguin's waiting state can be seen before it takes its
    // place.
    freeze(true);
    const uint32_t task = spawnPatrolPenguin(rdram(), 0, 0, 0, 0, 100 * kUnit);  // beat along +z from the origin
    // Point A is moved after the spawn. Ending up at x = 7.0 below shows that the start reads the
    // task's point and not the spawn arguments.
    world.memory.set_u32(task + p::pointAX, static_cast<uint32_t>(7 * kUnit));
    frame();
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(s32(task + p::position), 0);
    EXPECT_EQ(s16(task + p::heading), 0);
    freeze(false);
    frame();
    // The first live frame puts the penguin on point A and hands over to the patrol update; it
    // does not walk yet.
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updatePatrolPenguin);
    EXPECT_EQ(s32(task + p::position), 7 * kUnit);
    // Half a turn away: the turn is +maxTurn.
    world.memory.set_u16(task + p::heading, static_cast<uint16_t>(phc::guest::load(rdram(), task + p::heading) + 2048));
    const int16_t before = s16(task + p::heading);
    world.memory.set_u32(task + p::pointBX, static_cast<uint32_t>(7 * kUnit));
    world.memory.set_u32(task + p::pointBZ, static_cast<uint32_t>(-100 * kUnit));
    const std::vector<Command> drawn = frame();
    // The difference is cut back to 16 bits because headings wrap there: from 32760 to -32760 is a
    // turn of 16, not of -65520.
    EXPECT_EQ(static_cast<int16_t>(s16(task + p::heading) - before), 16) << "turned by +maxTurn";
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[4], (Command{0x06000000, p::kModel}));
    // Arrival: within 3.0 on both axes, though more than 3.0 away.
    world.memory.set_u32(task + p::position, static_cast<uint32_t>(7 * kUnit + 0x2FFFF));
    world.memory.set_u32(task + p::position + 8, static_cast<uint32_t>(-100 * kUnit + 0x2F000));
    // With no speed the penguin stays where it was put, so the frame tests only the arrival.
    world.memory.set_u32(task + p::speed, 0);
    frame();
    // Having reached point B, the penguin now heads for point A.
    EXPECT_EQ(s16(task + p::headingForA), 1);
}

TEST_F(CourseObjects, APenguinDrawsItsNextSpeedClassOnlyWhenItsPhaseWrapsAndKeepsItOnZero) {
    namespace p = patrol_penguin;
    struct Class {
        int32_t speed;
        int16_t phaseStep, maxTurn;
    };
    // The index is the low two bits of the random value. Class 0 only fills the table: a draw of 0
    // keeps the current class, so a penguin does not come to a stop.
    const Class classes[4] = {{0, 0, 0}, {0x10000, 128, 16}, {0x20000, 256, 32}, {0x40000, 512, 64}};
    struct Case {
        int16_t phaseBefore;  // class 2 steps it by 256
        uint8_t random;
        int wantClass;
    };
    const Case cases[] = {
        {-256, 0, 2},                                            // wraps to 0, draws 0: keeps class 2
        {-256, 1, 1}, {-256, 2, 2}, {-256, 3, 3}, {-256, 4, 2},  // only the low two bits
        {-512, 3, 2},                                            // no wrap: no draw
    };
    const uint32_t task = spawnPatrolPenguin(rdram(), 0, 0, 0, 0, 100 * kUnit);
    // Uses up the starting frame, so each case below runs exactly one patrol update.
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phaseBefore << " random " << int{c.random});
        // Each case starts in class 2, or the class drawn in the case before would change the
        // phase step.
        world.memory.set_u32(task + p::speed, static_cast<uint32_t>(classes[2].speed));
        world.memory.set_u16(task + p::phaseStep, static_cast<uint16_t>(classes[2].phaseStep));
        world.memory.set_u16(task + p::maxTurn, static_cast<uint16_t>(classes[2].maxTurn));
        world.memory.set_u16(task + p::bobPhase, static_cast<uint16_t>(c.phaseBefore));
        const uint16_t cursor = world.memory.u16(secondaryRandomCursor);
        // The cursor moves on before it reads, so the next value is at cursor + 1. Four entries
        // are filled with the same value, and the mask wraps them within the table of 256.
        for (uint32_t k = 1; k <= 4; ++k) {
            world.memory.set_u8(randomTable + ((cursor + k) & 0xFF), c.random);
        }
        frame();
        EXPECT_EQ(s16(task + p::bobPhase), static_cast<int16_t>(c.phaseBefore + 256));
        // For the case with random 4, 4 & 3 is 0, so class 2 stays. For phase -512 the step ends
        // at -256 without wrapping, so the 3 waiting in the table is not used.
        const Class& want = classes[c.wantClass];
        EXPECT_EQ(s32(task + p::speed), want.speed);
        EXPECT_EQ(s16(task + p::phaseStep), want.phaseStep);
        EXPECT_EQ(s16(task + p::maxTurn), want.maxTurn);
    }
}

TEST_F(CourseObjects, RockSpawnersReachChoosePointsAndRocksLandOnceBeforeGoing) {
    namespace r = falling_rock;
    namespace s = falling_rock_spawner;
    const uint32_t points = 0x80290000;
    world.memory.set_u32(fallingRockSpawnLists + 4 * 1, points);
    // Four points 100.0 apart along x, each 40.0 up, in records of 16 bytes with the heading at
    // byte 12. The distinct headings are an eighth of a turn apart.
    for (uint32_t i = 0; i < 4; ++i) {
        world.memory.set_u32(points + 16 * i, static_cast<uint32_t>(static_cast<int32_t>(i) * 100 * kUnit));
        world.memory.set_u32(points + 16 * i + 4, static_cast<uint32_t>(40 * kUnit));
        world.memory.set_u16(points + 16 * i + 12, static_cast<uint16_t>(512 * i));
    }
    world.memory.set_u32(fallingRockDisplayListPointer, 0x02000ABC);
    const uint32_t spawner = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
    const uint32_t racer = racePlayerRecord(3);
    // Counts rocks in both states, since a rock made in this frame may still be waiting for its
    // init callback.
    auto rocks = [&] {
        int count = 0;
        for (const phc::test::TaskRow& row : world.tasks()) {
            count += row.callback == addr::initFallingRock || row.callback == addr::updateFallingRock;
        }
        return count;
    };
    struct Reach {
        int32_t dx;
        uint8_t racing, mode;
        int want;
    };
    // The limit is 0x14000000, or 5120.0, and is exclusive: one raw step less spawns and the limit
    // itself does not. The last case stands at the limit as well, but mode 2 takes every point as
    // within reach.
    for (const Reach& reach :
         {Reach{0x13FFFFFF, 1, 0, 1}, Reach{0x14000000, 1, 0, 0}, Reach{0, 0, 0, 0}, Reach{0x14000000, 1, 2, 1}}) {
        // Removes the earlier spawners and rocks, so the count belongs to this case alone.
        initCallbackTaskScheduler(rdram(), 1);
        const uint32_t fresh = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
        world.memory.set_u8(racer + race_player::isRacing, reach.racing);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(reach.dx));
        // The racer is off by the same amount on both axes, so the reach must hold for x and z
        // separately; the straight distance here is well over 5120.0.
        world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(-reach.dx));
        world.memory.set_u8(frontEndSession + front_end_session::gameMode, reach.mode);
        frame();
        EXPECT_EQ(rocks(), reach.want) << std::hex << reach.dx << " mode " << int{reach.mode};
        // The countdown restarts even when no racer was near and no rock came, so a racer who
        // arrives later waits for the next turn.
        EXPECT_EQ(s16(fresh + s::spawnCountdown), 32);
    }
    (void)spawner;
    // Random values 2, 2, 3: points 2, 3 (2 again moves on), then 0 (3 again wraps).
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t chooser = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
    // Mode 2 takes the racer's place out of the question, so every turn of the spawner gives a
    // rock.
    world.memory.set_u8(frontEndSession + front_end_session::gameMode, 2);
    const uint16_t cursor = world.memory.u16(secondaryRandomCursor);
    const uint8_t values[3] = {2, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        // One value for each of the three spawns, starting after the cursor because it moves on
        // before reading.
        world.memory.set_u8(randomTable + ((cursor + 1 + i) & 0xFF), values[i]);
    }
    std::vector<int> chosen;
    // A round takes 33 frames, the 32 of the countdown and the one that spawns, so 99 frames hold
    // three spawns.
    for (int f = 0; f < 3 * 33; ++f) {
        frame();
        // The countdown stands at 32 only in the frame that has just spawned, so each choice is
        // recorded once.
        if (s16(chooser + s::spawnCountdown) == 32) {
            chosen.push_back(world.memory.u8(chooser + s::lastSpawnPoint));
        }
    }
    EXPECT_EQ(chosen, (std::vector<int>{2, 3, 0}));

    // One rock over flat ground from 40.0 up: lands at 5.5 without a hit that frame.
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t rock = spawnFallingRock(rdram(), 0, 40 * kUnit, 0, 0, 0);
    // The racer stands at the launch point with a radius of 8.0, near enough that a hit test made
    // too early would show.
    world.memory.set_u8(racer + race_player::isRacing, 1);
    world.memory.set_u32(racer + race_player::positionX, 0);
    world.memory.set_u32(racer + race_player::positionZ, 0);
    world.memory.set_u32(racer + race_player::lowerPositionY, 0);
    world.memory.set_u32(racer + race_player::collisionRadius, 8 * kUnit);
    frame();  // the init
    int landedAt = 0;
    for (int f = 1; f < 400 && alive(rock); ++f) {
        // Cleared each frame, so the checks below see only what this frame did.
        world.memory.set_u16(racer + race_player::pendingHitBits, 0);
        const std::vector<Command> drawn = frame();
        if (!alive(rock)) {
            EXPECT_TRUE(drawn.empty()) << "no draw on the frame of the second contact";
            break;
        }
        // The first contact: the rock is set on the ground at height 0 and leaves it again at
        // 0x58000, which is 5.5 per frame upward.
        if (landedAt == 0 && s16(rock + r::bounceCount) == 1) {
            landedAt = f;
            EXPECT_EQ(s32(rock + r::velocity + 4), 0x58000);
            EXPECT_EQ(s32(rock + r::position + 4), 0);
            EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 0) << "no hit in the landing frame";
        }
        // During the first 50 frames the rock is still in the air. The check on landedAt after the
        // loop confirms that, so these frames do test the flight.
        if (f <= 50) {
            EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 0) << "no hit test in flight";
        }
        ASSERT_EQ(drawn.size(), 5u);
        EXPECT_EQ(drawn[4].w1, 0x02000ABCu);
    }
    EXPECT_GT(landedAt, 50);
    // Also catches a rock that was still there when the loop ran out at 400 frames.
    EXPECT_FALSE(alive(rock));
}

TEST_F(CourseObjects, ARockThrownAlongItsTurnedHeadingHitsARacerWhereItComesDown) {
    namespace r = falling_rock;
    world.memory.set_u32(fallingRockDisplayListPointer, 0x02000ABC);
    // Yaw 1024: the launch (0, 11.0, -7.0) turned by Y(1024), (x, y, z) to
    // (z, y, -x): (-7.0, 11.0, 0), toward -x.
    const uint32_t rock = spawnFallingRock(rdram(), 0, 40 * kUnit, 0, 1024, 0);
    frame();  // the init
    // Speeds after the init alone, before gravity or a move has changed them.
    EXPECT_EQ(s32(rock + r::velocity), -7 * kUnit);
    EXPECT_EQ(s32(rock + r::velocity + 4), 11 * kUnit);
    EXPECT_EQ(s32(rock + r::velocity + 8), 0);
    const uint32_t racer = racePlayerRecord(2);
    world.memory.set_u8(racer + race_player::isRacing, 1);
    world.memory.set_u32(racer + race_player::collisionRadius, 8 * kUnit);
    int hits = 0;
    bool landed = false;
    for (int f = 1; f < 400 && alive(rock); ++f) {
        // Once landed, the racer stands where the rock is.
        if (landed) {
            world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(s32(rock + r::position)));
            world.memory.set_u32(racer + race_player::positionY, static_cast<uint32_t>(s32(rock + r::position + 4)));
            world.memory.set_u32(racer + race_player::lowerPositionY,
                                 static_cast<uint32_t>(s32(rock + r::position + 4)));
            world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(s32(rock + r::position + 8)));
        } else {
            world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(0x10000000));
        }
        world.memory.set_u16(racer + race_player::pendingHitBits, 0);
        frame();
        if (!alive(rock)) {
            break;
        }
        EXPECT_EQ(s32(rock + r::position + 8), 0) << "it keeps to x";
        // Set after the landing frame has run, so the racer joins the rock in the following frame.
        landed = landed || s16(rock + r::bounceCount) == 1;
        // Only frames in which the rock is falling or at its peak must hit. The landing frame is
        // left out by itself, as the rock then already moves up at 5.5.
        if (landed && s32(rock + r::velocity + 4) <= 0) {
            EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 0x20) << f;
            ++hits;
        }
    }
    EXPECT_TRUE(landed);
    // Without this the test would also pass if no frame had ever met the condition above.
    EXPECT_GT(hits, 0);
}

}  // namespace course_moving_objects_test
