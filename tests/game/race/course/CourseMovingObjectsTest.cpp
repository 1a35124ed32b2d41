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

class CourseObjects : public ::testing::Test {
protected:
    CourseObjects() {
        for (const uint32_t slot : {8u, 9u, 10u, 11u}) {
            setAssetHandle(rdram(), slot, allocRelocatableHeapBlock(rdram(), 0x100));
        }
        // A flat course at height 0 under every point the tests use.
        phc::test::CourseMeshBuilder mesh;
        mesh.at(mesh.cell(-12000, -8000, 4000, 8000));
        mesh.block_address = 0x80280000;
        mesh.install(world.memory);
        course(1);
        for (uint32_t v = 0; v < 4; ++v) {
            world.place_camera(v, 0, 0, 0);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    void course(int16_t id) { world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(id)); }
    void freeze(bool on) { world.memory.set_u8(raceSession + race_session::freezeFlag, on ? 1 : 0); }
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
        world.memory.set_u8(firstViewportPending, 1);
        const uint32_t from = world.cursor();
        world.draw_viewport(0);
        return phc::test::gbi::read_commands(rdram(), from, world.cursor());
    }
    bool alive(uint32_t task) { return world.memory.s16(task + callback_task::inUse) != 0; }
    int32_t s32(uint32_t a) { return world.memory.s32(a); }
    int16_t s16(uint32_t a) { return world.memory.s16(a); }

    phc::test::CourseSceneWorld world;
};

TEST_F(CourseObjects, TheLaunchRampRunsItsArcAndExitThenGoes) {
    namespace r = launch_ramp_object;
    world.memory.set_u16(info() + race_course_info::launchRampYaw, static_cast<uint16_t>(-0x400));  // drawn yaw 0
    for (uint32_t axis = 0; axis < 3; ++axis) {
        world.memory.set_u32(info() + race_course_info::launchRampPosition + 4 * axis, 0);
    }
    const uint32_t task = createCallbackTask(rdram(), addr::initLaunchRampCourseObject, 0, 100);
    freeze(true);
    EXPECT_TRUE(frame().empty()) << "the init runs while frozen and queues no draw";
    EXPECT_EQ(s32(task + r::position + 8), 104 * kUnit);
    int32_t z = 104 * kUnit;
    for (int f = 1; f <= 70; ++f) {
        if (f == 30) {
            const auto drawn = frame();  // frozen: no move, still drawn
            EXPECT_EQ(drawn.size(), 5u);
            EXPECT_EQ(s32(task + r::position + 8), z);
        }
        freeze(false);
        frame();
        z -= f <= 51 ? 2 * kUnit : 4 * kUnit;
        ASSERT_EQ(s32(task + r::position + 8), z) << "arc frame " << f;
        ASSERT_EQ(s32(task + r::position + 4), 0) << "flat during the arc, frame " << f;
        freeze(f == 29);
    }
    EXPECT_EQ(z, -74 * kUnit);
    // The exit: pitched from its first frame, 4.0 growing to 10.0 over 48 frames.
    for (int f = 1; f <= 100; ++f) {
        const int32_t y = s32(task + r::position + 4);
        const std::vector<Command> drawn = frame();
        const int32_t speed = -s32(task + r::localStep + 8);
        ASSERT_EQ(speed, std::min(4 * kUnit + f * 0x2000, 10 * kUnit)) << "exit frame " << f;
        ASSERT_NE(s32(task + r::position + 4), y) << "the pitch lifts it, exit frame " << f;
        ASSERT_EQ(drawn.size(), 5u);
        const uint32_t matrix = drawn[3].w1;
        EXPECT_EQ(world.memory.u16(matrix + 2 * 5), 1u) << "drawn without its pitch";
        EXPECT_EQ(drawn[4], (Command{0x06000000, 0x02000910}));
    }
    EXPECT_TRUE(alive(task));
    EXPECT_TRUE(frame().empty()) << "removed on the 101st exit frame, undrawn";
    EXPECT_FALSE(alive(task));
}

TEST_F(CourseObjects, TheLiftExitMovesAtOnceTurnsAndGoesOnTimeEvenFrozen) {
    namespace l = lift_exit_object;
    course(8);
    world.memory.set_u16(info() + race_course_info::liftExitYaw, 100);
    const uint32_t task = createCallbackTask(rdram(), addr::initLiftExitCourseObject, 0, 100);
    const std::vector<Command> first = frame();
    EXPECT_EQ(s16(task + l::frameCounter), 39) << "the first launch frame runs in the creating frame";
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[4], (Command{0x06000000, 0x02003218})) << "course 8's model";
    for (int f = 0; f < 39 + 24; ++f) {
        freeze(f % 7 == 3);
        frame();
        if (f % 7 == 3) {
            freeze(false);
            frame();
        }
    }
    EXPECT_EQ(s16(task + l::yaw), 100 - 2016);
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateLiftExitCourseObjectExit);
    for (int f = 0; f < 56; ++f) {
        frame();
    }
    freeze(true);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(alive(task)) << "the removal test comes before the freeze test";
}

TEST_F(CourseObjects, TheGateOpensHoldsAndShutsOnTheTriggerBitTakenOnlyWhenIdleAndRunning) {
    namespace g = course_gate_object;
    const uint32_t entry = courseGateTable + kCourseGateEntrySize * 1;
    world.memory.set_u32(entry, static_cast<uint32_t>(10 * kUnit));
    const uint32_t task = createCallbackTask(rdram(), addr::initCourseGateObject, 0, 100);
    frame();
    EXPECT_EQ(s32(task + g::doorPivot), 10 * kUnit + 0x18000);
    EXPECT_EQ(s32(task + g::indicatorPosition + 8), 0x50000);
    world.memory.set_u32(screenExitCode, 0x4 | 0x1);
    freeze(true);
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x5u) << "not taken while frozen";
    freeze(false);
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x1u) << "taken and cleared";
    EXPECT_EQ(s16(task + g::gateActive), 1);
    world.memory.set_u32(screenExitCode, 0x4);  // a second trigger while busy waits
    int openAt = 0, closingAt = 0, shutAt = 0, idleAt = 0;
    for (int f = 1; f <= 60 && idleAt == 0; ++f) {
        const std::vector<Command> drawn = frame();
        const int16_t swing = s16(task + g::swingAngle);
        const uint32_t callback = world.memory.u32(task + callback_task::callback);
        if (swing == -1024 && openAt == 0)
            openAt = f;
        if (callback == addr::updateCourseGateClosing && closingAt == 0)
            closingAt = f;
        if (closingAt != 0 && swing == 0 && shutAt == 0)
            shutAt = f;
        if (callback == addr::waitForCourseGateTrigger)
            idleAt = f;
        ASSERT_EQ(drawn.size(), 9u);
        EXPECT_EQ(drawn[8].w1, idleAt != 0 ? g::kIdleIndicatorModel : g::kActiveIndicatorModel) << f;
    }
    EXPECT_EQ(openAt, 16);
    EXPECT_EQ(closingAt, 45) << "45 frames after the trigger";
    EXPECT_EQ(shutAt, closingAt + 8);
    EXPECT_EQ(idleAt, shutAt + 1);
    EXPECT_EQ(world.memory.u32(screenExitCode), 0x4u) << "the waiting trigger is still set";
    frame();
    EXPECT_EQ(world.memory.u32(screenExitCode), 0u) << "and taken once idle";
}

TEST_F(CourseObjects, TheGatesMatricesAreBuiltInTheFirstViewportThatSeesIt) {
    const uint32_t task = createCallbackTask(rdram(), addr::initCourseGateObject, 0, 100);
    frame();
    world.place_camera(0, 5000 * kUnit, 0, 0);  // viewport 0 culls the gate
    resetRenderScratchAllocator(rdram());
    resetRenderCallbackQueues(rdram());
    world.beginFrame(0, 0x8038E800);
    world.task_pass();
    world.memory.set_u8(firstViewportPending, 1);
    world.draw_viewport(0);
    EXPECT_EQ(world.cursor(), world.listStart());
    EXPECT_EQ(world.memory.u32(task + course_gate_object::frameMatrix), 0u);
    world.memory.set_u8(firstViewportPending, 0);
    world.draw_viewport(1);
    const uint32_t built = world.memory.u32(task + course_gate_object::frameMatrix);
    EXPECT_NE(built, 0u);
    const uint32_t used = world.memory.u32(displayListScratchUsed);
    world.draw_viewport(2);
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), used) << "later viewports reuse them";
    EXPECT_EQ(world.memory.u32(task + course_gate_object::frameMatrix), built);
}

TEST_F(CourseObjects, TheTriggerVolumeSnapsWithinItsMarginAndPushesOffItsSides) {
    namespace v = course_trigger_volume;
    const uint32_t entry = courseTriggerVolumeTable;  // user id 0, an unturned box
    world.memory.set_u16(entry + 0, 10);              // half width
    world.memory.set_u16(entry + 2, 4);               // top height
    world.memory.set_u16(entry + 4, 100);             // half length
    world.memory.set_u32(entry + 0x18, 0x02000777);
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initCourseTriggerVolume, 0, 100, 0);
    frame();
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
        world.memory.set_u16(racer + race_player::racerIndex, 1);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(row.x));
        world.memory.set_u32(racer + race_player::lowerPositionY, static_cast<uint32_t>(row.y));
        world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(row.z));
        world.memory.set_u32(racer + race_player::collisionRadius, 5 * kUnit);
        world.memory.set_u32(racer + race_player::stateFlags, row.flags);
        world.memory.set_u16(racer + race_player::countdown, static_cast<uint16_t>(row.crash));
        frame();
        const bool snapped = (world.memory.u32(racer + race_player::stateFlags) & 0x2000000) != 0;
        EXPECT_EQ(snapped, row.snapped) << row.what;
        if (snapped) {
            EXPECT_EQ(s32(racer + race_player::positionX), 0) << row.what << ": onto the centre line";
            EXPECT_EQ(s32(racer + race_player::lowerPositionY), 4 * kUnit) << row.what << ": onto the top";
        } else {
            EXPECT_EQ(s32(racer + race_player::positionX), row.wantX) << row.what;
        }
    }
    // Frozen: nothing is snapped, the volume is still drawn with slots 8 and 9.
    freeze(true);
    world.memory.set_u32(racer + race_player::stateFlags, 0);
    world.memory.set_u32(racer + race_player::positionX, 0);
    world.memory.set_u32(racer + race_player::lowerPositionY, 0);
    const std::vector<Command> drawn = frame();
    EXPECT_EQ(world.memory.u32(racer + race_player::stateFlags), 0u);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[1].w1, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 8)));
    EXPECT_EQ(drawn[4].w1, 0x02000777u);
}

TEST_F(CourseObjects, APenguinWaitsUndrawnWhileFrozenThenTurnsAndArrivesByAxis) {
    namespace p = patrol_penguin;
    freeze(true);
    const uint32_t task = spawnPatrolPenguin(rdram(), 0, 0, 0, 0, 100 * kUnit);  // beat along +z from the origin
    world.memory.set_u32(task + p::pointAX, static_cast<uint32_t>(7 * kUnit));
    frame();
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(s32(task + p::position), 0);
    EXPECT_EQ(s16(task + p::heading), 0);
    freeze(false);
    frame();
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updatePatrolPenguin);
    EXPECT_EQ(s32(task + p::position), 7 * kUnit);
    // Half a turn away: the turn is +maxTurn.
    world.memory.set_u16(task + p::heading,
                         static_cast<uint16_t>(phc::guest::load_s16(rdram(), task + p::heading) + 2048));
    const int16_t before = s16(task + p::heading);
    world.memory.set_u32(task + p::pointBX, static_cast<uint32_t>(7 * kUnit));
    world.memory.set_u32(task + p::pointBZ, static_cast<uint32_t>(-100 * kUnit));
    const std::vector<Command> drawn = frame();
    EXPECT_EQ(static_cast<int16_t>(s16(task + p::heading) - before), 16) << "turned by +maxTurn";
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[4], (Command{0x06000000, p::kModel}));
    // Arrival: within 3.0 on both axes, though more than 3.0 away.
    world.memory.set_u32(task + p::position, static_cast<uint32_t>(7 * kUnit + 0x2FFFF));
    world.memory.set_u32(task + p::position + 8, static_cast<uint32_t>(-100 * kUnit + 0x2F000));
    world.memory.set_u32(task + p::speed, 0);
    frame();
    EXPECT_EQ(s16(task + p::headingForA), 1);
}

TEST_F(CourseObjects, RockSpawnersReachChoosePointsAndRocksLandOnceBeforeGoing) {
    namespace r = falling_rock;
    namespace s = falling_rock_spawner;
    const uint32_t points = 0x80290000;
    world.memory.set_u32(fallingRockSpawnLists + 4 * 1, points);
    for (uint32_t i = 0; i < 4; ++i) {
        world.memory.set_u32(points + 16 * i, static_cast<uint32_t>(static_cast<int32_t>(i) * 100 * kUnit));
        world.memory.set_u32(points + 16 * i + 4, static_cast<uint32_t>(40 * kUnit));
        world.memory.set_u16(points + 16 * i + 12, static_cast<uint16_t>(512 * i));
    }
    world.memory.set_u32(fallingRockDisplayListPointer, 0x02000ABC);
    const uint32_t spawner = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
    const uint32_t racer = racePlayerRecord(3);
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
    for (const Reach& reach :
         {Reach{0x13FFFFFF, 1, 0, 1}, Reach{0x14000000, 1, 0, 0}, Reach{0, 0, 0, 0}, Reach{0x14000000, 1, 2, 1}}) {
        initCallbackTaskScheduler(rdram(), 1);
        const uint32_t fresh = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
        world.memory.set_u8(racer + race_player::isRacing, reach.racing);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(reach.dx));
        world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(-reach.dx));
        world.memory.set_u8(frontEndSession + front_end_session::gameMode, reach.mode);
        frame();
        EXPECT_EQ(rocks(), reach.want) << std::hex << reach.dx << " mode " << int{reach.mode};
        EXPECT_EQ(s16(fresh + s::spawnCountdown), 32);
    }
    (void)spawner;
    // Random values 2, 2, 3: points 2, 3 (2 again moves on), then 0 (3 again wraps).
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t chooser = createCallbackTaskWithUserId(rdram(), addr::updateFallingRockSpawner, 0, 100, 1);
    world.memory.set_u8(frontEndSession + front_end_session::gameMode, 2);
    const uint16_t cursor = world.memory.u16(secondaryRandomCursor);
    const uint8_t values[3] = {2, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        world.memory.set_u8(randomTable + ((cursor + 1 + i) & 0xFF), values[i]);
    }
    std::vector<int> chosen;
    for (int f = 0; f < 3 * 33; ++f) {
        frame();
        if (s16(chooser + s::spawnCountdown) == 32) {
            chosen.push_back(world.memory.u8(chooser + s::lastSpawnPoint));
        }
    }
    EXPECT_EQ(chosen, (std::vector<int>{2, 3, 0}));

    // One rock over flat ground from 40.0 up: lands at 5.5 without a hit that frame.
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t rock = spawnFallingRock(rdram(), 0, 40 * kUnit, 0, 0, 0);
    world.memory.set_u8(racer + race_player::isRacing, 1);
    world.memory.set_u32(racer + race_player::positionX, 0);
    world.memory.set_u32(racer + race_player::positionZ, 0);
    world.memory.set_u32(racer + race_player::lowerPositionY, 0);
    world.memory.set_u32(racer + race_player::collisionRadius, 8 * kUnit);
    frame();  // the init
    int landedAt = 0;
    for (int f = 1; f < 400 && alive(rock); ++f) {
        world.memory.set_u16(racer + race_player::pendingHitBits, 0);
        const std::vector<Command> drawn = frame();
        if (!alive(rock)) {
            EXPECT_TRUE(drawn.empty()) << "no draw on the frame of the second contact";
            break;
        }
        if (landedAt == 0 && s16(rock + r::bounceCount) == 1) {
            landedAt = f;
            EXPECT_EQ(s32(rock + r::velocity + 4), 0x58000);
            EXPECT_EQ(s32(rock + r::position + 4), 0);
            EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 0) << "no hit in the landing frame";
        }
        if (f <= 50) {
            EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 0) << "no hit test in flight";
        }
        ASSERT_EQ(drawn.size(), 5u);
        EXPECT_EQ(drawn[4].w1, 0x02000ABCu);
    }
    EXPECT_GT(landedAt, 50);
    EXPECT_FALSE(alive(rock));
}

}  // namespace course_moving_objects_test
