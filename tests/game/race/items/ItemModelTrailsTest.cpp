// The model trails, the thrown-trail obstacle and the hit-reaction effects:
// the five commands of the trail-model family and of the obstacle as decoded
// words, the heavy-knockdown trail's burst, the obstacle's sweep, throws,
// pushes, freeze and culling as frame tables, the single trail's lifetime,
// the spin-hit transition's fall and the stun icons' orbit.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemModelTrails.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_model_trails_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
// Checks effects that hang on a racer's part or stand on the course, each a callback task with its
// own fields. The tests set a racer's state flag and part transforms, create the task, let one
// frame run its initialisation and then compare the drawn commands and the task's fields frame by
// frame. The model effects share one five-command draw, so five commands in a pass mean one model
// was drawn. The obstacle has a fixture that adds a course below it and can run its update without
// the scheduler, which leaves the projectiles it throws as they were made.
constexpr int32_t kUnit = World::kUnit;
// Offsets of part transforms in the racer record. They are 0x20 bytes each, so part 7 is at 0x94 +
// 7 * 0x20 = 0x174. A transform holds nine 16-bit matrix entries and, from 0x14 on, three 32-bit
// translations.
constexpr uint32_t kPart0 = 0x094;
constexpr uint32_t kPart1 = 0x0B4;
constexpr uint32_t kPart7 = 0x174;
// Bits of the racer's state flags. Each effect looks at one of them to learn whether its racer is
// still in the state that called for it.
constexpr uint32_t kHeavyFlag = 0x00400000;
constexpr uint32_t kSingleFlag = 0x00002000;
constexpr uint32_t kSpinHitFlag = 0x00800000;
constexpr uint32_t kStunFlag = 0x00010000;

class ModelTrails : public ::testing::Test {
protected:
    ModelTrails() {
        for (uint32_t i = 0; i < 4; ++i) {
            place(i, 3000 * kUnit * static_cast<int32_t>(i + 1), 0);  // far from the obstacle and each other
            // The effects build their matrices from these parts, so they start as unit transforms,
            // where 4096 is 1.0, and a test then changes only the entries it is about.
            for (const uint32_t part : {kPart0, kPart1, kPart7}) {
                initFixedTransform(rdram(), racePlayerRecord(i) + part);
            }
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    // Sets x and z only; a test in which height matters has to write it as well.
    void place(uint32_t racer, int32_t x, int32_t z) {
        const uint32_t r = racePlayerRecord(racer);
        world.memory.set_u32(r + race_player::positionX, static_cast<uint32_t>(x));
        world.memory.set_u32(r + race_player::positionZ, static_cast<uint32_t>(z));
    }
    // Replaces the whole flag word, so a value of 0 clears any other state as well.
    void flags(uint32_t racer, uint32_t value) {
        world.memory.set_u32(racePlayerRecord(racer) + race_player::stateFlags, value);
    }
    // Looks the block up at each call, so the expected word has the base the block has now.
    uint32_t segment(uint32_t slot) { return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), slot)); }
    // The draw in order: a pipe sync, the bases of segments 2 and 3, the matrix load and the
    // model's display list. The segments have to come before the list, whose address is relative
    // to one of them: 0x020019C0 is offset 0x19C0 in segment 2.
    std::vector<Command> model(uint32_t matrix, uint32_t list) {
        return {{0xE7000000, 0},
                {0xBC000806, segment(10)},
                {0xBC000C06, segment(11)},
                {0x01020040, matrix},
                {0x06000000, list}};
    }
    World world;
};

// ---- The trail-model family ----

TEST_F(ModelTrails, TheFamilyDrawsItsModelInEveryViewportWithOneMatrixPerFrame) {
    struct Member {
        uint32_t init, flag, matrix, list;
    };
    const Member members[] = {
        {addr::initRaceUiHeavyKnockdownTrailEffect, kHeavyFlag, race_ui_heavy_knockdown_trail::matrix, 0x020019C0},
        {addr::initRaceUiSingleTrailEffect, kSingleFlag, race_ui_single_trail::matrix, 0x02003538},
        {addr::initRaceUiSpinHitTransitionEffect, kSpinHitFlag, race_ui_spin_hit_transition::matrix, 0x02002490},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.list);
        // Empties the task list, so the effect of the previous round cannot add its five commands
        // to this one's passes.
        initCallbackTaskScheduler(rdram(), 1);
        // Set before the task's first run; with the flag clear the heavy trail would be gone
        // before the frame that is compared.
        flags(1, m.flag);
        const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram(), m.init, 0, 60, 1);
        world.frame();
        // Viewport 1's camera is far from everything: the family makes no culling test.
        world.place_camera(1, 20000 * kUnit, 0, 0);
        const auto passes = world.frame({0, 1});
        const uint32_t matrix = world.memory.u32(task + m.matrix);
        ASSERT_NE(matrix, 0u);
        EXPECT_EQ(passes[0], model(matrix, m.list));
        EXPECT_EQ(passes[1], model(matrix, m.list)) << "the first pass's matrix, reused";
        flags(1, 0);
    }
}

TEST_F(ModelTrails, AFullScratchDrawsNothingAndTheNextFrameTriesAgain) {
    flags(0, kHeavyFlag);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiHeavyKnockdownTrailEffect, 0, 60, 0);
    world.frame();
    world.frame();  // queued by its first update
    // Clears what the frame before left behind, so the update below queues the only draw and the
    // loop starts with an empty scratch.
    resetRenderScratchAllocator(rdram());
    resetRenderCallbackQueues(rdram());
    updateRaceUiHeavyKnockdownTrailEffect(rdram(), task);
    // Exhaust the scratch: every matrix allocation now fails.
    while (allocFixedTransformMatrix(rdram(), task + race_ui_heavy_knockdown_trail::transform) != 0) {
    }
    // With no room for a matrix the draw gives up before writing any command, and the task's
    // pointer stays 0, so no later pass can load an address that was never filled.
    EXPECT_TRUE(world.pass(0, true).empty());
    EXPECT_EQ(world.memory.u32(task + race_ui_heavy_knockdown_trail::matrix), 0u);
    // A full frame starts with a fresh scratch, so the same task draws again without being set up
    // anew.
    EXPECT_EQ(world.frame()[0].size(), 5u);
}

// ---- Heavy-knockdown trail ----

TEST_F(ModelTrails, TheHeavyKnockdownTrailCopiesPartZeroAtAQuarterAndBurstsWhenItsFlagClears) {
    const uint32_t part0 = racePlayerRecord(2) + kPart0;
    // Chosen to tell truncation from a shift: -7 / 4 is -1 where a shift right by 2 gives -2, and
    // -1 / 4 is 0 where the shift gives -1.
    const int16_t entries[9] = {4096, -7, 3, 5, -4096, 6, -1, 2, 2047};
    for (uint32_t i = 0; i < 9; ++i) {
        world.memory.set_u16(part0 + 2 * i, static_cast<uint16_t>(entries[i]));
    }
    // The 5 in the low bits of y would be lost if the translation were scaled along with the
    // matrix.
    const int32_t t[3] = {100 * kUnit, 20 * kUnit + 5, -30 * kUnit};
    for (uint32_t i = 0; i < 3; ++i) {
        world.memory.set_u32(part0 + 0x14 + 4 * i, static_cast<uint32_t>(t[i]));
    }
    // A second bit is set and left set below, so it is the trail's own bit and not an empty flag
    // word that ends it.
    flags(2, kHeavyFlag | 1);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiHeavyKnockdownTrailEffect, 0, 60, 2);
    world.frame();
    EXPECT_EQ(world.frame()[0].size(), 5u);
    const int16_t quarter[9] = {1024, -1, 0, 1, -1024, 1, 0, 0, 511};  // truncated toward zero
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(world.memory.s16(task + race_ui_heavy_knockdown_trail::transform + 2 * i), quarter[i]) << i;
    }
    EXPECT_EQ(world.memory.s32(task + race_ui_heavy_knockdown_trail::transform + 0x18), t[1]) << "translation kept";

    flags(2, 1);
    // The update is called by hand in place of a frame. No task pass follows, so the burst
    // particles still have their initialisation callback and the fields their spawn gave them.
    resetRenderScratchAllocator(rdram());
    resetRenderCallbackQueues(rdram());
    world.memory.set_u32(pendingPositionalSoundRequests, 0);
    updateRaceUiHeavyKnockdownTrailEffect(rdram(), task);
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{17}));
    EXPECT_TRUE(world.pass(0, true).empty()) << "nothing drawn in its last frame";
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiHeavyKnockdownTrailEffect}).empty());
    const std::vector<uint32_t> bursts = world.tasks_with({addr::initRaceUiBurstTextParticle});
    ASSERT_EQ(bursts.size(), 8u);
    std::vector<int> indices;
    for (const uint32_t b : bursts) {
        indices.push_back(world.memory.s16(b + callback_task::userId));
        EXPECT_EQ(world.memory.u8(b + race_ui_burst_text_particle::variant), 1) << "the alternate variant";
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(world.memory.s32(b + race_ui_burst_text_particle::position + 4 * i), t[i]);
        }
    }
    // The task list's order is not part of the check, only that each index from 0 to 7 is there
    // once.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ModelTrails, AHeavyKnockdownTrailWhoseFlagIsAlreadyClearIsGoneAtItsFirstUpdate) {
    createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiHeavyKnockdownTrailEffect, 0, 60, 0);
    world.frame();  // init
    const auto drawn = world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{17}));
    // The burst particles may have draws of their own in this pass, so the check is for the
    // trail's model and not for an empty pass.
    EXPECT_TRUE(std::none_of(drawn[0].begin(), drawn[0].end(), [](const Command& c) { return c.w1 == 0x020019C0; }));
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiHeavyKnockdownTrailEffect}).empty());
}

// ---- Thrown-trail obstacle ----

namespace ob = race_ui_thrown_trail_obstacle;

// Puts one initialised obstacle on a synthetic course, with viewport 0's camera on it so that its
// near-only work runs from the start.
class Obstacle : public ModelTrails {
protected:
    // In 16.16 about 8848.8 and, for z, -14855.8. Half of these is 4424 and -7428, the stored
    // units used for the corridor below.
    static constexpr int32_t kX = 0x2290CDA1;
    static constexpr int32_t kZ = -0x3A07D7EB;
    Obstacle() {
        // Course sections 0..89 in a row along z, section 89 under the
        // course set-up's place (stored units are half the world's).
        phc::test::CourseMeshBuilder course;
        // The start is set back by 89 sections of 100 and by half a section, so section 89 runs
        // from -7478 to -7378 with the obstacle at its middle.
        course.corridor(90, 200, 100, -7428 - 89 * 100 - 50, 4424);
        course.block_address = 0x80330000;
        course.heap_handle = 70;
        course.install(world.memory);
        world.place_camera(0, kX, 0, kZ);
        // Comes after the course is installed, because the initialisation takes the obstacle's
        // height from the surface of section 89.
        task = spawnRaceUiThrownTrailObstacle(rdram(), 89, kX, kZ, 2800);
        world.frame();  // init
        // Keeps the height the initialisation found for the first test, then gives the others a
        // plain base of 10.0.
        ground = world.memory.s32(task + ob::position + 4);
        world.memory.set_u32(task + ob::position + 4, static_cast<uint32_t>(10 * kUnit));
    }
    // One update on its own, with a fresh frame's queues and sounds.
    void step() {
        // The queues are emptied before the update, which adds its draw to them; emptied
        // afterwards, that draw would be lost. The scheduler does not run, so projectiles already
        // thrown neither move nor expire.
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        world.memory.set_u32(pendingPositionalSoundRequests, 0);
        updateRaceUiThrownTrailObstacle(rdram(), task);
    }
    int16_t field(uint32_t at) { return world.memory.s16(task + at); }
    // Counts a projectile before and after its initialisation, so it is found whether the update
    // was called by hand or by a frame.
    std::vector<uint32_t> projectiles() {
        return world.tasks_with({addr::initThrownTrailImpactProjectile, addr::updateThrownTrailImpactProjectile});
    }
    uint32_t task = 0;
    int32_t ground = 0;
};
TEST_F(Obstacle, StartsFromTheCourseSetUpsPlace) {
    ASSERT_NE(task, 0u);
    // A turn is 4096 units: 2800 + 2048 = 4848 is half a turn on, and the mask takes it back to
    // 752.
    EXPECT_EQ(field(ob::heading), 752) << "(2800 + 2048) & 0xFFF";
    EXPECT_EQ(field(ob::section), 89);
    EXPECT_EQ(field(ob::yaw), 8);
    EXPECT_EQ(field(ob::step), 8);
    EXPECT_EQ(field(ob::countdown), 15);
    EXPECT_EQ(world.memory.s32(task + ob::position), kX);
    EXPECT_EQ(world.memory.s32(task + ob::position + 8), kZ);
    EXPECT_EQ(ground, getRaceCourseSurfaceHeight(rdram(), 89, kX, kZ));
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiThrownTrailObstacle);
}

TEST_F(Obstacle, SweepsAroundItsHeadingAndThrowsOnEverySixteenthNearFrame) {
    const int32_t y = world.memory.s32(task + ob::position + 4);
    // Starts with the yaw before the first update, so yaws[f] is the yaw after frame f.
    std::vector<int> yaws{8};
    std::vector<int> throwFrames;
    for (int frame = 1; frame <= 400; ++frame) {
        // The throw uses the yaw from before this update's step, so it has to be read first.
        const int16_t yawBefore = field(ob::yaw);
        const size_t before = projectiles().size();
        step();
        yaws.push_back(field(ob::yaw));
        if (projectiles().size() != before) {
            throwFrames.push_back(frame);
            const std::vector<uint32_t> made = projectiles();
            // Takes the last task listed as the newest, which the checks below depend on.
            const uint32_t p = made.back();
            // 0x700000 is 112.0 above the obstacle's base.
            EXPECT_EQ(world.memory.s32(p + race_item_projectile::position + 4), y + 0x700000);
            EXPECT_EQ(world.memory.s16(p + race_item_projectile::heading), yawBefore) << "heading = yaw";
            EXPECT_EQ(world.memory.s16(p + race_item_projectile::sectionHint), 89);
            EXPECT_EQ(world.sounds(), (std::vector<int16_t>{13}));
        }
        EXPECT_EQ(field(ob::spinPhase), static_cast<int16_t>(64 * frame));
    }
    // Climbing 8 a frame from 8 until past 752 + 320, then sweeping.
    const auto top = std::find(yaws.begin(), yaws.end(), 1080);
    ASSERT_NE(top, yaws.end());
    for (auto it = yaws.begin(); it != top; ++it) {
        EXPECT_EQ(*(it + 1) - *it, 8);
    }
    EXPECT_EQ(*std::max_element(yaws.begin(), yaws.end()), 1080) << "one step past heading + 320";
    // Searched from the first turn on, as the climb from 8 lies below the sweep's lower end.
    EXPECT_EQ(*std::min_element(top, yaws.end()), 424) << "one step past heading - 320";
    // Holds over the turns too: the yaw never rests or jumps where the direction changes.
    for (size_t i = 1; i < yaws.size(); ++i) {
        EXPECT_EQ(std::abs(yaws[i] - yaws[i - 1]), 8);
    }
    std::vector<int> expected;
    // The countdown starts at 15 and reaches 0 after 15 near frames; the 16th throws and starts it
    // again.
    for (int f = 16; f <= 400; f += 16) {
        expected.push_back(f);
    }
    EXPECT_EQ(throwFrames, expected);
}

TEST_F(Obstacle, PushesTouchingRacersOnlyNearAViewportFocus) {
    place(1, kX + 10 * kUnit, kZ);
    // At the obstacle's own height, so the 10.0 along x is the whole distance between the two.
    world.memory.set_u32(racePlayerRecord(1) + race_player::positionY,
                         static_cast<uint32_t>(world.memory.s32(task + ob::position + 4)));
    // Far from every focus: sweeps and spins, but nobody is pushed and the countdown holds.
    world.place_camera(0, kX + 5000 * kUnit, 0, kZ);
    // Twenty frames are more than the 16 between two throws, so the missing projectile shows that
    // the countdown was held and not merely unfinished.
    for (int f = 0; f < 20; ++f) {
        step();
    }
    EXPECT_EQ(world.memory.s32(racePlayerRecord(1) + race_player::positionX), kX + 10 * kUnit);
    EXPECT_EQ(world.memory.u16(racePlayerRecord(1) + race_player::pendingHitBits), 0);
    EXPECT_EQ(field(ob::countdown), 15);
    EXPECT_EQ(field(ob::yaw), 8 + 20 * 8);
    EXPECT_EQ(field(ob::spinPhase), 20 * 64);
    EXPECT_TRUE(projectiles().empty());
    // Near: pushed out to 26.0 plus its own 8.0, with the push-forward bit.
    world.place_camera(0, kX, 0, kZ);
    step();
    // The racer was 10.0 away and is put at 26.0 + 8.0 = 34.0 along the same line. The tolerance
    // of 64 is about a thousandth of a unit, for rounding in the fixed-point direction.
    EXPECT_NEAR(world.memory.s32(racePlayerRecord(1) + race_player::positionX), kX + 34 * kUnit, 64);
    EXPECT_EQ(world.memory.u16(racePlayerRecord(1) + race_player::pendingHitBits) & 0x0002, 0x0002);
    EXPECT_EQ(field(ob::countdown), 14);
}

TEST_F(Obstacle, HoldsStillWhileFrozenAndIsStillDrawn) {
    // Five near frames first, so the values held below differ from the starting ones: 15 - 5 = 10
    // for the countdown and 5 * 64 for the spin.
    for (int f = 0; f < 5; ++f) {
        step();
    }
    world.freeze(true);
    const int16_t yaw = field(ob::yaw);
    // Whole frames and not step(), because the drawing is checked too, and enough of them that a
    // running countdown would have thrown.
    for (int f = 0; f < 30; ++f) {
        EXPECT_EQ(world.frame()[0].size(), 5u);
    }
    EXPECT_EQ(field(ob::yaw), yaw);
    EXPECT_EQ(field(ob::spinPhase), 5 * 64);
    EXPECT_EQ(field(ob::countdown), 10);
    EXPECT_TRUE(projectiles().empty());
}

TEST_F(Obstacle, DrawsOnlyInViewportsNearItsCameraAndBuildsInTheFirstThatDoes) {
    world.place_camera(1, kX + 20000 * kUnit, 0, kZ);
    auto passes = world.frame({0, 1});
    const uint32_t matrix = world.memory.u32(task + ob::matrix);
    ASSERT_NE(matrix, 0u);
    EXPECT_EQ(passes[0], model(matrix, 0x020019C0));
    EXPECT_TRUE(passes[1].empty()) << "far from viewport 1's camera";
    // Floating between 1.0 and 5.0 above its base with the spin phase's sine.
    const int32_t s = fixedSine(rdram(), field(ob::spinPhase));
    EXPECT_EQ(world.memory.s32(task + ob::workTransform + 0x18),
              world.memory.s32(task + ob::position + 4) + ((s + 4096) << 5) + 0x10000);

    // Near only the second viewport: its pass builds the matrix.
    world.place_camera(0, kX + 20000 * kUnit, 0, kZ);
    world.place_camera(1, kX, 0, kZ);
    // Viewport 0 has the first-pass flag but culls the obstacle, so the build cannot depend on
    // that flag. The rebuild byte stays set until a pass draws, and that pass clears it.
    passes = world.frame({0, 1});
    EXPECT_TRUE(passes[0].empty());
    EXPECT_EQ(passes[1], model(world.memory.u32(task + ob::matrix), 0x020019C0));
    EXPECT_EQ(world.memory.u8(task + ob::rebuild), 0);
}

TEST_F(Obstacle, NoTaskFromThePoolStoresNothing) {
    // Starts from an empty list and fills the pool until creation returns 0, so the spawn is
    // certain to get no task.
    initCallbackTaskScheduler(rdram(), 1);
    while (createCallbackTask(rdram(), addr::noopCallbackTask, 0, 1) != 0) {
    }
    EXPECT_EQ(spawnRaceUiThrownTrailObstacle(rdram(), 89, kX, kZ, 2800), 0u);
}

// ---- Single trail ----

TEST_F(ModelTrails, TheSingleTrailLivesAtMost59DrawnFramesWhileItsFlagHolds) {
    struct Case {
        const char* name;
        int clearAfter;  // drawn frames before the flag clears (-1 never)
        int frozenFrom;  // frozen frames from this drawn frame on, for 10 frames (-1 never)
        int drawn;
    };
    // A freeze stops the lifetime, so ten frozen frames make 59 into 69. It also puts off the look
    // at the flag: in the last case the freeze covers frames 3 to 12 and the flag clears after 5
    // draws, but the trail ends only in the first frame after it, with 3 + 10 = 13 drawn.
    const Case cases[] = {
        {"lifetime", -1, -1, 59},
        {"flag", 20, -1, 20},
        {"frozen", -1, 10, 69},
        {"frozen, flag clear", 5, 3, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initCallbackTaskScheduler(rdram(), 1);
        flags(3, kSingleFlag);
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiSingleTrailEffect, 0, 60, 3);
        world.frame();  // init
        int drawn = 0;
        for (int f = 0; f < 200; ++f) {
            // Set anew before each frame from the number drawn so far. The bound on f ends the
            // freeze after ten frames even if nothing were drawn.
            world.freeze(c.frozenFrom >= 0 && drawn >= c.frozenFrom && drawn < c.frozenFrom + 10 &&
                         f < c.frozenFrom + 10);
            if (c.clearAfter >= 0 && drawn >= c.clearAfter) {
                flags(3, 0);
            }
            // Anything but the five commands of the model counts as the trail's end.
            if (world.frame()[0].size() == 5) {
                ++drawn;
            } else {
                break;
            }
        }
        world.freeze(false);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_TRUE(world.tasks_with({addr::updateRaceUiSingleTrailEffect}).empty());
    }
}

TEST_F(ModelTrails, TheSingleTrailSitsHalfATurnBehindPartSeven) {
    const uint32_t part7 = racePlayerRecord(0) + kPart7;
    // Part 7 has no turn and only an x, so the y and z checked below are the trail's own offsets.
    world.memory.set_u32(part7 + 0x14, static_cast<uint32_t>(100 * kUnit));
    flags(0, kSingleFlag);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiSingleTrailEffect, 0, 60, 0);
    world.frame();
    // The first frame initialises the task and the second is the first update to place the trail.
    world.frame();
    const uint32_t world_t = task + race_ui_single_trail::transform;
    EXPECT_EQ(world.memory.s16(world_t), -4096) << "turned half a turn";
    EXPECT_EQ(world.memory.s32(world_t + 0x14), 100 * kUnit);
    EXPECT_EQ(world.memory.s32(world_t + 0x18), 16 * kUnit);
    EXPECT_EQ(world.memory.s32(world_t + 0x1C), -32 * kUnit);
}

// ---- Spin-hit transition ----

TEST_F(ModelTrails, TheSpinHitTransitionFollowsThenFallsFlatteningForFifteenFrames) {
    const uint32_t part1 = racePlayerRecord(1) + kPart1;
    world.memory.set_u32(part1 + 0x14, static_cast<uint32_t>(5 * kUnit));
    world.memory.set_u32(part1 + 0x18, static_cast<uint32_t>(40 * kUnit));
    flags(1, kSpinHitFlag);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiSpinHitTransitionEffect, 0, 3, 1);
    namespace sh = race_ui_spin_hit_transition;
    const auto y = [&] { return world.memory.s32(task + sh::transform + 0x18); };
    // The initialisation runs an update of its own, so the place and the sound are there after a
    // single frame.
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{11}));
    EXPECT_EQ(world.memory.s32(task + sh::transform + 0x14), 5 * kUnit);
    EXPECT_EQ(y(), 40 * kUnit);
    // Quarter turn about X at a quarter scale.
    const int16_t rows[9] = {1024, 0, 0, 0, 0, 1024, 0, -1024, 0};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(world.memory.s16(task + sh::transform + 2 * i), rows[i]) << i;
    }
    // Moves the part by 1.0 to show that the effect reads it again each frame while the flag is
    // set.
    world.memory.set_u32(part1 + 0x18, static_cast<uint32_t>(41 * kUnit));
    world.frame();
    EXPECT_EQ(y(), 41 * kUnit) << "following";

    // The flag clears during a freeze, so the fall must wait. The first drop is then that of the
    // first unfrozen frame.
    flags(1, 0);
    world.freeze(true);
    world.frame();
    EXPECT_EQ(y(), 41 * kUnit) << "held while frozen";
    world.freeze(false);
    std::vector<int32_t> drops;
    for (int f = 0; f < 15; ++f) {
        const int32_t before = y();
        EXPECT_EQ(world.frame()[0].size(), 5u);
        drops.push_back(before - y());
    }
    for (int f = 0; f < 15; ++f) {
        // The speed grows by 0x1000, a sixteenth, each frame: 1, 2 and on to 15 sixteenths, 7.5 in
        // all.
        EXPECT_EQ(drops[f], 0x1000 * (f + 1));
    }
    // The sixteenth frame removes the effect.
    world.frame();
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiSpinHitTransitionEffect}).empty());
}

TEST_F(ModelTrails, ASpinHitTransitionWhoseFlagIsClearFallsFromItsCreationFrame) {
    namespace sh = race_ui_spin_hit_transition;
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiSpinHitTransitionEffect, 0, 3, 2);
    std::vector<int> middle;
    int drawnFrames = 0;
    // Looks for the task before each frame and stops once it is gone, because its fields are read
    // after the frame.
    for (int f = 0; f < 20 && world.memory.u32(task + callback_task::callback) != 0; ++f) {
        const bool wasLive =
            !world.tasks_with({addr::initRaceUiSpinHitTransitionEffect, addr::updateRaceUiSpinHitTransitionEffect})
                 .empty();
        if (!wasLive) {
            break;
        }
        if (world.frame()[0].size() == 5) {
            ++drawnFrames;
            // 0x0E is the eighth 16-bit entry, the middle one of the third row.
            middle.push_back(world.memory.s16(task + sh::transform + 0x0E));
        }
    }
    EXPECT_EQ(drawnFrames, 15) << "the init's own update is the first falling frame";
    EXPECT_EQ(world.memory.s32(task + sh::verticalSpeed), -15 * 0x1000);
    // The third row's middle entry -1024 loses a sixteenth, truncated, each frame.
    std::vector<int> expected;
    int v = -1024;
    for (int f = 0; f < 15; ++f) {
        // The division truncates toward zero: -1024 loses -64 and is -960, then loses -60 and is
        // -900, then loses -56, not -56.25, and is -844.
        v -= v / 16;
        expected.push_back(v);
    }
    EXPECT_EQ(middle, expected);
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiSpinHitTransitionEffect}).empty());
}

// ---- Stun orbiting icons ----

TEST_F(ModelTrails, StunIconsCircleAThirdOfATurnApartAndTurnWhileFrozen) {
    const uint32_t part7 = racePlayerRecord(2) + kPart7;
    // Only the translation is given, with no z, so the icons circle x = 50.0 and z = 0.
    world.memory.set_u32(part7 + 0x14, static_cast<uint32_t>(50 * kUnit));
    world.memory.set_u32(part7 + 0x18, static_cast<uint32_t>(10 * kUnit));
    world.memory.set_u32(raceStunIconOffset + 4, static_cast<uint32_t>(2 * kUnit));
    flags(2, kStunFlag);
    spawnRaceUiStunOrbitingIcons(rdram(), 2);
    const std::vector<uint32_t> icons = world.tasks_with({addr::initRaceUiStunOrbitingIcon});
    ASSERT_EQ(icons.size(), 3u);
    world.frame();  // init
    for (int f = 0; f < 30; ++f) {
        // Frames 10 to 19 are frozen, in the middle of the run, so a halt would show in the phases
        // during the freeze and in those after it.
        world.freeze(f >= 10 && f < 20);
        const auto drawn = world.frame();
        EXPECT_EQ(world.images_loaded(drawn[0]), (std::vector<int>{53, 53, 53}));
        std::vector<int> phases;
        for (const uint32_t icon : icons) {
            const int16_t phase = world.memory.s16(icon + race_ui_stun_orbiting_icon::phase);
            phases.push_back(phase);
            const int32_t s = fixedSine(rdram(), phase);
            const int32_t c = fixedCosine(rdram(), phase);
            // The shift by 7 turns the sine's 4096 into 0x80000, a circle of radius 8.0.
            EXPECT_EQ(world.memory.s32(icon + race_ui_stun_orbiting_icon::position), 50 * kUnit - (s << 7));
            EXPECT_EQ(world.memory.s32(icon + race_ui_stun_orbiting_icon::position + 4), 20 * kUnit);
            EXPECT_EQ(world.memory.s32(icon + race_ui_stun_orbiting_icon::position + 8), c << 7);
        }
        std::sort(phases.begin(), phases.end());
        // A third of a turn is 4096 / 3 = 1365, truncated. Sorting is enough to compare neighbours
        // because the phase is not wrapped at 4096: after the last frame the lowest is 192 * 30 =
        // 5760.
        EXPECT_EQ(phases[1] - phases[0], 1365);
        EXPECT_EQ(phases[2] - phases[1], 1365);
        EXPECT_EQ(phases[0], 192 * (f + 1)) << "turning, frozen or not";
    }
    world.freeze(false);
    // The icon's draw: render state, the 16 x 16 image, the quad.
    const auto drawn = world.frame()[0];
    EXPECT_EQ(drawn.front(), (Command{0x06000000, 0x800D6270}));
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), Command{0x0400103F, 0x800D6230}), drawn.end());
    // 256 texels of 4 bits are 64 16-bit words, so the last index is 63. A row is one 64-bit word,
    // which gives 2048.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), Command{0xF3000000, 0x0703F800}), drawn.end())
        << "16 x 16: lrs 63, dxt 2048";
    // The three icons watch the same flag, so one frame removes them all, and they draw nothing in
    // it.
    flags(2, 0);
    EXPECT_TRUE(world.frame()[0].empty());
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiStunOrbitingIcon}).empty());
}

TEST_F(ModelTrails, StunIconsWhoseFlagIsClearAtOnceGoUnseen) {
    spawnRaceUiStunOrbitingIcons(rdram(), 0);
    // The initialisation draws nothing by itself, and the next frame's update finds the flag clear
    // and removes the icon before it is queued.
    world.frame();
    EXPECT_TRUE(world.frame()[0].empty());
    EXPECT_TRUE(world.tasks_with({addr::initRaceUiStunOrbitingIcon, addr::updateRaceUiStunOrbitingIcon}).empty());
}

}  // namespace item_model_trails_test
