// The item projectiles' shared model and the homing kinds: the target search
// as a table, the launch from the owner (rear launch, vertical forward axis),
// the turn clamp of each kind, a lifetime run to its burst, strikes with their
// bits, credit and sounds, the freeze, and the render family's words with one
// matrix per frame across viewports.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_projectiles_test {

using namespace game;
namespace gbi = phc::test::gbi;
namespace ip = race_item_projectile;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;
// Scratch words in emulated memory, since the search takes addresses and not host pointers. The
// angle uses one halfword, well clear of the point 0x10 further on.
constexpr uint32_t kAngle = 0x80704000;  // the search's out angle
constexpr uint32_t kPoint = 0x80704010;  // a projectile position

// Every test starts on one wide open cell with all four racers parked away from the action, and
// moves in only those it needs. Projectiles are either created with their init callback, to cover
// the launch, or put straight into flight by flying().
class ItemProjectiles : public ::testing::Test {
public:
    ItemProjectiles() {
        phc::test::CourseMeshBuilder mesh;
        // One open cell: its edges link to itself, so no wall anywhere.
        auto& open = mesh.at(mesh.cell(-8000, -8000, 8000, 8000));
        open.back = open.next = open.sideBD = open.sideAC = 0;
        mesh.block_address = 0x80400000;  // past the heap's arena and the frame buffers
        mesh.heap_handle = 60;            // past the world's blocks
        mesh.install(world.memory);
        for (uint32_t i = 0; i < 4; ++i) {
            place(i, 5000 * kUnit, 0, 0);  // far from everything
            // Gives each racer's part a defined transform, because the launch reads its matrix and
            // translation.
            initFixedTransform(rdram(), racePlayerRecord(i) + race_player::partTransforms);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    void set3(uint32_t at, int32_t x, int32_t y, int32_t z) {
        world.memory.set_u32(at, static_cast<uint32_t>(x));
        world.memory.set_u32(at + 4, static_cast<uint32_t>(y));
        world.memory.set_u32(at + 8, static_cast<uint32_t>(z));
    }
    std::vector<int32_t> get3(uint32_t at) {
        return {world.memory.s32(at), world.memory.s32(at + 4), world.memory.s32(at + 8)};
    }
    // A racer standing at (x, z) with its base height at y.
    void place(uint32_t racer, int32_t x, int32_t y, int32_t z) {
        const uint32_t r = racePlayerRecord(racer);
        world.memory.set_u32(r + race_player::positionX, static_cast<uint32_t>(x));
        // The record keeps two heights, 6.0 apart. Both are written so that code reading either
        // one sees the same racer.
        world.memory.set_u32(r + race_player::positionY, static_cast<uint32_t>(y + 6 * kUnit));
        world.memory.set_u32(r + race_player::positionZ, static_cast<uint32_t>(z));
        world.memory.set_u32(r + race_player::lowerPositionY, static_cast<uint32_t>(y));
    }
    // A projectile task in flight (no launch): owner 0, at (x, y, z), heading h.
    uint32_t flying(uint32_t update, int32_t x, int32_t y, int32_t z, int16_t heading, int32_t speed = -0x130000) {
        // The last argument is the user id, which makes racer 0 the owner: the search skips it and
        // a strike is credited to it.
        const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram(), update, 1, 60, 0);
        set3(task + ip::position, x, y, z);
        // The default -0x130000 is -19.0 per update. Forward speeds are negative, and heading 0
        // then moves the projectile towards -z.
        world.memory.set_u32(task + ip::speed, static_cast<uint32_t>(speed));
        world.memory.set_u32(task + ip::verticalVelocity, static_cast<uint32_t>(-0x20000));
        // These fields are what a launch would have filled in. The image and palette are not set,
        // so a test that checks the drawn texture has to write them itself.
        world.memory.set_u16(task + ip::lifetime, 300);
        world.memory.set_u16(task + ip::heading, static_cast<uint16_t>(heading));
        world.memory.set_u16(task + ip::sectionHint, 0);
        return task;
    }
    World world;
};

TEST_F(ItemProjectiles, TheTargetSearchTakesTheNearestQualifyingRacerAhead) {
    // 352.0 in 16.16. The last row places a racer at exactly that distance and expects it to be
    // missed, so the limit itself is outside.
    constexpr int32_t kRange = 0x1600000;
    struct Row {
        const char* name;
        std::function<void(ItemProjectiles&)> setUp;
        int16_t heading;
        // The racer index, or -1 when nobody qualifies.
        int32_t expected;
    };
    // Heading 0 looks along -z, so this puts the racer 100.0 straight ahead of a projectile at the
    // origin.
    const auto ahead = [](uint32_t racer) { return [=](ItemProjectiles& t) { t.place(racer, 0, 0, -100 * kUnit); }; };
    const auto with = [&](uint32_t racer, std::function<void(uint32_t)> change) {
        // The returned closure keeps copies of the racer and the change, because the parameters
        // are gone by the time the row runs.
        return [=](ItemProjectiles& t) {
            t.place(racer, 0, 0, -100 * kUnit);
            change(racePlayerRecord(racer));
        };
    };
    // The two heading rows fix a half-open window: the racer's angle is 0, so heading 0x380 gives
    // a difference of -0x380, which is accepted, while +0x380 is refused. The height rows are
    // equally strict at the upper end. They also show that height is tested apart from the
    // horizontal distance: 100.0 ahead and almost 352.0 down is about 366.0 in a straight line,
    // yet it qualifies.
    const std::vector<Row> rows = {
        {"equal distances: the lower index",
         [](ItemProjectiles& t) {
             // The higher index is placed first, so the result cannot come from the order of
             // placement.
             t.place(2, 0, 0, -100 * kUnit);
             // 60.0 across and 80.0 ahead is also 100.0 away. Its angle, about 420 units of 4096,
             // is within the 0x380 window, so only the index separates the two racers.
             t.place(1, 60 * kUnit, 0, -80 * kUnit);
         },
         0, 1},
        {"a nearer racer wins",
         [](ItemProjectiles& t) {
             t.place(1, 0, 0, -100 * kUnit);
             // Nearer by 1.0 is enough for the higher index to win.
             t.place(3, 0, 0, -99 * kUnit);
         },
         0, 3},
        {"-0x380 from the heading is in", ahead(1), 0x380, 1},
        {"+0x380 from the heading is out", ahead(1), -0x380, -1},
        {"the excluded racer", ahead(0), 0, -1},
        {"higher by the range", [](ItemProjectiles& t) { t.place(1, 0, kRange, -100 * kUnit); }, 0, -1},
        {"lower by just less than the range", [](ItemProjectiles& t) { t.place(1, 0, 1 - kRange, -100 * kUnit); }, 0,
         1},
        {"immune", with(1, [&](uint32_t r) { world.memory.set_u16(r + race_player::invisibleTimer, 1); }), 0, -1},
        {"flag 0x2000", with(1, [&](uint32_t r) { world.memory.set_u32(r + race_player::stateFlags, 0x2000); }), 0, -1},
        {"flag 0x400000", with(1, [&](uint32_t r) { world.memory.set_u32(r + race_player::stateFlags, 0x400000); }), 0,
         -1},
        {"not racing", with(1, [&](uint32_t r) { world.memory.set_u8(r + race_player::isRacing, 0); }), 0, -1},
        {"out of range", [](ItemProjectiles& t) { t.place(1, 0, 0, -352 * kUnit); }, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every field a row may change is restored before its setup runs; otherwise a flag or
        // timer from an earlier row would also disqualify the racer here.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t r = racePlayerRecord(i);
            place(i, 5000 * kUnit, 0, 0);
            world.memory.set_u16(r + race_player::invisibleTimer, 0);
            world.memory.set_u32(r + race_player::stateFlags, 0);
            world.memory.set_u8(r + race_player::isRacing, 1);
        }
        row.setUp(*this);
        set3(kPoint, 0, 0, 0);
        // A marker value that shows whether the search wrote the angle at all.
        world.memory.set_u16(kAngle, 0x5555);
        // The 0 before the out address is the excluded racer, the projectile's owner.
        const int32_t found = findRaceItemProjectileHomingTarget(rdram(), kPoint, kRange, row.heading, 0, kAngle);
        EXPECT_EQ(found, row.expected);
        if (found == -1) {
            EXPECT_EQ(world.memory.u16(kAngle), 0x5555) << "the out angle is left alone";
        } else {
            const uint32_t r = racePlayerRecord(static_cast<uint32_t>(found));
            // The angle handed back is the bearing from the projectile at the origin to the racer
            // found, not the difference from the heading.
            EXPECT_EQ(world.memory.s16(kAngle),
                      calculateFixedAngleBetweenXZPoints(rdram(), 0, 0, world.memory.s32(r + race_player::positionX),
                                                         world.memory.s32(r + race_player::positionZ)));
        }
    }
}

TEST_F(ItemProjectiles, EachHomingKindTurnsByAtMostItsLimit) {
    struct Kind {
        uint32_t update;
        // The largest change of heading in one update, in units of 4096 to the turn.
        int16_t limit;
    };
    const Kind kinds[] = {{addr::updateWideHomingItemProjectile, 28},
                          {addr::updateLongRangeHomingItemProjectile, 18},
                          {addr::updateCloseRangeHomingItemProjectile, 24}};
    for (const Kind& kind : kinds) {
        // 29 lies beyond all three limits in both directions, and 5 is within all of them.
        for (const int16_t delta : {29, -29, 5}) {
            SCOPED_TRACE(testing::Message() << kind.limit << " / " << delta);
            // Restarting the scheduler drops the projectile of the previous round, which would
            // otherwise steer and mark the target as well.
            initCallbackTaskScheduler(rdram(), 1);
            place(2, 0, 0, -200 * kUnit);  // angle 0 from the projectile
            // The target's bearing is 0, so starting at -delta leaves exactly delta still to turn.
            const uint32_t task = flying(kind.update, 0, 10 * kUnit, 0, static_cast<int16_t>(-delta));
            world.frame({});
            // The expected clamp: for the limit 28 and delta 29 the heading goes from -29 to -1,
            // and for delta 5 it goes from -5 to 0 in one update.
            const int16_t turn = delta > kind.limit ? kind.limit : delta < -kind.limit ? -kind.limit : delta;
            EXPECT_EQ(world.memory.s16(task + ip::heading), -delta + turn);
            EXPECT_EQ(world.memory.s16(task + ip::target), 2);
            EXPECT_EQ(world.memory.u8(racePlayerRecord(2) + 0x51A), 1) << "the target's marker";
        }
    }
}

// The launch is called directly on a fresh task, without a frame, so the fields are checked before
// any flight step changes them. The owner is racer 1, which shows that the record is chosen by the
// task's user id and not by default.
TEST_F(ItemProjectiles, TheLaunchLeavesFromTheOwnersSideAlongItsForwardAxis) {
    const uint32_t owner = racePlayerRecord(1);
    const uint32_t part0 = owner + race_player::partTransforms;
    set3(part0 + kFixedTransformTranslationOffset, 100 * kUnit, 5 * kUnit, 200 * kUnit);
    world.memory.set_u32(owner + race_player::velocityY, static_cast<uint32_t>(3 * kUnit));
    world.memory.set_u16(owner + race_player::heading, 0x123);
    // This halfword of the owner must turn up as the projectile's section hint. 7 is used because
    // it differs from the 0 of the only cell.
    world.memory.set_u16(owner + 0x502, 7);
    const items::ItemProjectileKind& wide = items::itemProjectileKind(items::ItemProjectileKindIndex::WideHoming);
    struct Row {
        const char* name;
        bool rear;
        bool vertical;  // the forward axis turned onto y
        // Worked from the part at (100, 5, 200) with a local offset of (16, 40, 0). Forward it
        // gives (116, 45, 200). Riding backward negates the 16, giving 84. With the axis turned,
        // the 16 goes onto y and the 40 onto -z, giving (100, 21, 160).
        std::vector<int32_t> position;
        // Riding backward adds half a turn: 0x123 + 0x800 = 0x923.
        int16_t heading;
        // The owner's 3.0 is carried over, plus the share of the speed along the vertical part of
        // the forward axis. With the axis fully vertical that is all of -19.0, so the result is
        // -16.0.
        int32_t verticalVelocity;
    };
    const Row rows[] = {
        {"forward", false, false, {116 * kUnit, 45 * kUnit, 200 * kUnit}, 0x123, 3 * kUnit},
        {"riding backward", true, false, {84 * kUnit, 45 * kUnit, 200 * kUnit}, 0x923, 3 * kUnit},
        {"forward axis vertical", false, true, {100 * kUnit, 21 * kUnit, 160 * kUnit}, 0x123, 3 * kUnit - 0x130000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the matrix a previous row may have written. The translation is set again after it
        // because initialising the transform covers that too.
        initFixedTransform(rdram(), part0);
        set3(part0 + kFixedTransformTranslationOffset, 100 * kUnit, 5 * kUnit, 200 * kUnit);
        if (row.vertical) {
            // Rows: x -> y, y -> -z, z -> x.
            const int16_t m[9] = {0, 4096, 0, 0, 0, -4096, 4096, 0, 0};
            for (uint32_t i = 0; i < 9; ++i) {
                world.memory.set_u16(part0 + 2 * i, static_cast<uint16_t>(m[i]));
            }
        }
        world.memory.set_u32(owner + race_player::stateFlags, row.rear ? race_player_flag::ridingBackward : 0);
        const uint32_t task =
            createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initWideHomingItemProjectile, 2, 60, 1);
        items::launchItemProjectile(rdram(), task, wide);
        EXPECT_EQ(get3(task + ip::position), row.position);
        EXPECT_EQ(world.memory.s16(task + ip::heading), row.heading);
        EXPECT_EQ(world.memory.s32(task + ip::verticalVelocity), row.verticalVelocity);
        // The stored speed is the kind's full value in every row, even when the whole of it also
        // went into the vertical velocity.
        EXPECT_EQ(world.memory.s32(task + ip::speed), -0x130000);
        EXPECT_EQ(world.memory.s16(task + ip::lifetime), 300);
        EXPECT_EQ(world.memory.s16(task + ip::target), -1);
        EXPECT_EQ(world.memory.s16(task + ip::sectionHint), 7);
        EXPECT_EQ(world.memory.u32(task + ip::image), world.image_of(30, 0));
    }
}

// The projectile runs from its init callback with nobody in reach, so only the lifetime of 300
// ends it: 300 updates that draw, and one more that bursts.
TEST_F(ItemProjectiles, AHomingProjectileRuns301UpdatesAndBursts) {
    // Half of 300 * 19.0 = 5700.0, so neither end of the flight is further than about 2850.0 from
    // the camera.
    world.place_camera(0, 0, 0, -2850 * kUnit);  // the flight's middle: in range all the way
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initWideHomingItemProjectile, 1, 60, 0);
    int frames = 0;
    int drawn = 0;
    std::vector<int16_t> lastSounds;
    // The flight is over when the slot is freed or when the impact effect has already taken it
    // over. Checking only for a free slot would miss the second case. The bound of 400 ends the
    // loop if neither happens.
    while (world.memory.s16(task + callback_task::inUse) != 0 &&
           world.memory.u32(task + callback_task::callback) != addr::initRacePlayerHitEffect && frames < 400) {
        const std::vector<Command> words = world.frame().front();
        // The sprite's own render state (the puffs draw with another).
        drawn += std::count(words.begin(), words.end(), Command{0x06000000, raceBillboardRenderState}) != 0 ? 1 : 0;
        // Overwritten in each frame, so after the loop it holds only what the bursting update
        // played.
        lastSounds = world.sounds();
        ++frames;
    }
    EXPECT_EQ(frames, 301);
    EXPECT_EQ(drawn, 300) << "the bursting update draws nothing";
    EXPECT_EQ(lastSounds, (std::vector<int16_t>{10}));
    // The effect may still wait for its first update or have had it, so both of its callbacks
    // count.
    EXPECT_EQ(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).size(), 1u)
        << "the impact effect";
}

TEST_F(ItemProjectiles, AStrikeSetsTheKindsBitCreditsTheOwnerAndBursts) {
    struct Row {
        uint32_t update;
        // The kinds strike with different bits, so the victim's record shows which projectile hit
        // it.
        uint16_t bit;
        // The close-range kind is expected to play nothing when it bursts on a racer.
        std::vector<int16_t> sounds;
    };
    const Row rows[] = {{addr::updateWideHomingItemProjectile, 0x0008, {10}},
                        {addr::updateLongRangeHomingItemProjectile, 0x0100, {10}},
                        {addr::updateCloseRangeHomingItemProjectile, 0x0010, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bit);
        // Clears the projectiles and impact effects left by the previous row, which would upset
        // the task check below.
        initCallbackTaskScheduler(rdram(), 1);
        const uint32_t target = racePlayerRecord(2);
        world.memory.set_u16(target + race_player::pendingHitBits, 0);
        // Starts as 3 so that the expected 0 proves the credit was written; a field already at 0
        // would prove nothing.
        world.memory.set_u16(target + race_player::lastAttackerIndex, 3);
        // One step of -19.0 from z = 0 at heading 0. The racer is straight ahead, so homing does
        // not turn the projectile away from it.
        place(2, 0, 2 * kUnit, -19 * kUnit);  // where the next step lands
        place(0, 0, 2 * kUnit, 0);            // the owner beside it is never struck
        flying(row.update, 0, 10 * kUnit, 0, 0);
        world.frame();
        EXPECT_EQ(world.memory.u16(target + race_player::pendingHitBits), row.bit);
        EXPECT_EQ(world.memory.s16(target + race_player::lastAttackerIndex), 0);
        EXPECT_EQ(world.memory.u16(racePlayerRecord(0) + race_player::pendingHitBits), 0);
        EXPECT_EQ(world.sounds(), row.sounds);
        // No task is left with the flight callback, so the projectile cannot strike again in the
        // next update.
        EXPECT_TRUE(world.tasks_with({row.update}).empty());
        place(0, 5000 * kUnit, 0, 0);
        place(2, 5000 * kUnit, 0, 0);
    }
}

// The same scene is run frozen and then for one live frame. The live frame takes the lifetime to
// 299 and leaves one puff, which shows that the unchanged values before it come from the freeze
// and not from an idle scene.
TEST_F(ItemProjectiles, FrozenNothingMovesOrCountsButItStaysDrawn) {
    const uint32_t task = flying(addr::updateWideHomingItemProjectile, 0, 10 * kUnit, 0, 0);
    // Straight ahead and within search range, so a search that ran would set this racer's marker.
    place(2, 0, 0, -100 * kUnit);
    world.freeze(true);
    const std::vector<int32_t> at = get3(task + ip::position);
    for (int f = 0; f < 3; ++f) {
        // Drawing goes on in each frozen frame, although the update part is held.
        EXPECT_FALSE(world.frame().front().empty());
    }
    world.freeze(false);
    EXPECT_EQ(get3(task + ip::position), at);
    EXPECT_EQ(world.memory.s16(task + ip::lifetime), 300);
    EXPECT_EQ(world.memory.u8(racePlayerRecord(2) + 0x51A), 0) << "no search while frozen";
    const std::initializer_list<uint32_t> puffs = {addr::initRaceItemProjectileTrailEffect,
                                                   addr::updateRaceItemProjectileTrailEffect};
    EXPECT_TRUE(world.tasks_with(puffs).empty()) << "no puffs";
    world.frame();
    EXPECT_EQ(world.memory.s16(task + ip::lifetime), 299);
    EXPECT_EQ(world.tasks_with(puffs).size(), 1u);
}

// The world stays frozen while the words are compared, so no flight step, puff or new target can
// change them between frames.
TEST_F(ItemProjectiles, TheRenderWritesItsNineteenCommandsWithOneMatrixPerFrame) {
    const uint32_t task = flying(addr::updateLongRangeHomingItemProjectile, 0, 10 * kUnit, 0, 0);
    world.freeze(true);
    const auto passes = world.frame({0, 1});
    // The first matrix slot of the frame's scratch block, where the sprite's own matrix is
    // expected.
    const uint32_t matrix = menuRenderScratchBlockBase(rdram(), 0);
    // In F3DEX terms: a display list with the render state, the texture load, the load of a
    // 16-colour palette, two matrices, four vertices, one command for both triangles, and a
    // closing display list. The first matrix replaces the current one and the second is multiplied
    // onto it, so their order matters.
    const std::vector<Command> expected = {{0x06000000, 0x800D9D00},
                                           {0xFD500000, world.image_of(30, 1)},
                                           {0xF5500000, 0x07080200},
                                           {0xE6000000, 0},
                                           {0xF3000000, 0x0703F800},
                                           {0xE7000000, 0},
                                           {0xF5400200, 0x00080200},
                                           {0xF2000000, 0x0003C03C},
                                           {0xFD100000, world.palette_of(30, 1)},
                                           {0xE8000000, 0},
                                           {0xF5000100, 0x07000000},
                                           {0xE6000000, 0},
                                           {0xF0000000, 0x0703C000},
                                           {0xE7000000, 0},
                                           {0x01020040, matrix},
                                           {0x01000040, World::kBillboardMatrix},
                                           {0x0400103F, 0x800D45E0},
                                           {0xB1060402, 0x00060200},
                                           {0x06000000, 0x800D9D40}};
    // flying() skips the launch, so the texture and palette are written here by hand. Only the
    // frames drawn after this can match the expected words.
    world.memory.set_u32(task + ip::image, world.image_of(30, 1));
    world.memory.set_u32(task + ip::palette, world.palette_of(30, 1));
    const auto again = world.frame({0, 1});
    EXPECT_EQ(again[0], expected);
    EXPECT_EQ(again[1], expected) << "the second viewport reuses the first pass's matrix";
    // One matrix takes 64 bytes. Two viewports that each built their own would have used 128.
    EXPECT_EQ(world.memory.u32(displayListScratchUsed), 64u);
    (void)passes;

    // Near only the second viewport's camera: built in that pass.
    world.place_camera(0, 4000 * kUnit, 0, 0);
    const auto split = world.frame({0, 1});
    EXPECT_TRUE(split[0].empty());
    EXPECT_EQ(split[1], expected);
    world.freeze(false);
}

}  // namespace item_projectiles_test

namespace item_projectiles_test {

// Racer 0 fires a wide homing projectile as its item use does; racer 2 rides
// ahead and off to the side: the projectile steers onto it, stuns it, credits
// racer 0 and bursts with sound 10 and an impact effect.
TEST_F(ItemProjectiles, AWideHomingShotSteersOntoARacerAheadAndStunsIt) {
    const uint32_t shooter = racePlayerRecord(0);
    set3(shooter + race_player::partTransforms + kFixedTransformTranslationOffset, 0, 0, 0);
    world.memory.set_u16(shooter + race_player::heading, 0);  // facing -z
    world.place_camera(0, 0, 0, -150 * kUnit);
    // The forward axis (4096, 0, 0) of the part's frame is the racer's heading
    // here: turn the part so x points along -z.
    const int16_t m[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) {
        world.memory.set_u16(shooter + race_player::partTransforms + 2 * i, static_cast<uint16_t>(m[i]));
    }
    // Racers 1 and 3 are 3000.0 to the sides, far beyond the 352.0 search range, and racer 0 is
    // the owner. That leaves racer 2 as the only candidate.
    place(1, -3000 * kUnit, 0, 0);
    // The shot leaves from about z = -16.0, so the target is roughly 242.0 away at a bearing near
    // 164 units. At 28 units per update it needs at least six updates to turn onto it, which makes
    // this a test of steering and not of a straight shot.
    place(2, 60 * kUnit, 0, -250 * kUnit);
    place(3, 3000 * kUnit, 0, 0);
    const uint32_t shot =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initWideHomingItemProjectile, 1, 60, 0);
    ASSERT_NE(shot, 0u);
    const uint32_t target = racePlayerRecord(2);
    std::vector<int16_t> sounds;
    int frames = 0;
    // Stops at the first strike; the cap of 100 frames ends a miss.
    while (world.memory.u16(target + race_player::pendingHitBits) == 0 && frames < 100) {
        world.frame();
        const std::vector<int16_t> s = world.sounds();
        // Sounds are gathered over the whole flight, so the check below also rules out a sound at
        // the launch or on the way.
        sounds.insert(sounds.end(), s.begin(), s.end());
        ++frames;
    }
    // About 242.0 at 19.0 per update is some 13 updates; 30 leaves room for the curve but not for
    // a long detour.
    EXPECT_LT(frames, 30);
    EXPECT_EQ(world.memory.u16(target + race_player::pendingHitBits), 0x0008);
    EXPECT_EQ(world.memory.s16(target + race_player::lastAttackerIndex), 0);
    EXPECT_EQ(sounds, (std::vector<int16_t>{10}));
    EXPECT_TRUE(world.tasks_with({addr::updateWideHomingItemProjectile}).empty());
    // The effect is accepted under either callback, since the strike and the effect's first update
    // may fall in different frames.
    const std::vector<uint32_t> impacts =
        world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect});
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(world.memory.u16(impacts[0] + callback_task::userId), 2) << "hit kind 2";
}

}  // namespace item_projectiles_test
