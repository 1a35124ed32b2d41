// The other projectile kinds and the area blast's fading impact: the kinds'
// constants table, the bouncing projectile's late strike on its owner, the
// area blast's one fading impact, the thrown-trail impact's first-racer
// strike and silent ends, the falling action's owner immunity, landing,
// lifetime and blink, the shield's ends that give the shot back and its
// strike nodes, and the fading impact's growing sphere.

#include <gtest/gtest.h>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_projectile_kinds_test {

using namespace game;
namespace ip = race_item_projectile;
using phc::test::gbi::Command;
using World = phc::test::ItemEffectsWorld;
using items::ItemProjectileKindIndex;
// Runs projectile update callbacks inside a small simulated world and checks what they leave in
// its memory, its sound list and its draw commands. A test places racers, puts a task into the
// scheduler either already in flight or through its real creation path, then calls world.frame()
// to advance it. Results are read back from the racer records, from the task's own fields, or by
// searching the scheduler for spawned effect tasks. The world persists inside a test, so a test
// that runs several cases resets the scheduler, and where needed the hit bits, between them.
// Distances are 16.16 fixed point, with kUnit as 1.0.
constexpr int32_t kUnit = World::kUnit;

class ProjectileKinds : public ::testing::Test {
public:
    // The four edge fields of the single huge cell are zeroed so that it has no walls and a shot
    // can only end by a strike, its lifetime or a landing. The racers are parked 5000.0 out along
    // x, beyond the reach of shots fired near the origin, so a test has to move a racer in before
    // it can be hit.
    ProjectileKinds() {
        phc::test::CourseMeshBuilder mesh;
        auto& open = mesh.at(mesh.cell(-8000, -8000, 8000, 8000));
        open.back = open.next = open.sideBD = open.sideAC = 0;
        mesh.block_address = 0x80400000;
        mesh.heap_handle = 60;
        mesh.install(world.memory);
        for (uint32_t i = 0; i < 4; ++i) {
            place(i, 5000 * kUnit, 0, 0);
            initFixedTransform(rdram(), racePlayerRecord(i) + race_player::partTransforms);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    // A racer whose body centre is at (x, y, z).
    void place(uint32_t racer, int32_t x, int32_t y, int32_t z) {
        const uint32_t r = racePlayerRecord(racer);
        world.memory.set_u32(r + race_player::positionX, static_cast<uint32_t>(x));
        world.memory.set_u32(r + race_player::positionZ, static_cast<uint32_t>(z));
        world.memory.set_u32(r + race_player::lowerPositionY, static_cast<uint32_t>(y - 8 * kUnit));
    }
    uint16_t bits(uint32_t racer) { return world.memory.u16(racePlayerRecord(racer) + race_player::pendingHitBits); }
    // Pending hits sit in the racer records and not in the tasks, so they have to be cleared
    // separately from the scheduler or a hit from one case would show up in the next.
    void clearBits() {
        for (uint32_t i = 0; i < 4; ++i) {
            world.memory.set_u16(racePlayerRecord(i) + race_player::pendingHitBits, 0);
        }
    }
    // Builds a task that is already in its update state, skipping the init callback, so the caller
    // picks the lifetime directly. It starts at (0, 10.0, 0) with heading 0, which points along
    // -z, and speed -0x100000, which is 16.0 a frame. The first step therefore ends at z = -16.0,
    // and that is where the tests put a racer who should be struck. Shield tests must also set the
    // struck byte, which is not written here.
    uint32_t flying(uint32_t update, int16_t lifetime, uint32_t owner = 0) {
        const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram(), update, owner + 1, 60, owner);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            world.memory.set_u32(task + ip::position + 4 * axis, axis == 1 ? static_cast<uint32_t>(10 * kUnit) : 0);
        }
        world.memory.set_u32(task + ip::speed, static_cast<uint32_t>(-0x100000));
        world.memory.set_u32(task + ip::verticalVelocity, static_cast<uint32_t>(-0x20000));
        world.memory.set_u16(task + ip::lifetime, static_cast<uint16_t>(lifetime));
        world.memory.set_u16(task + ip::heading, 0);
        world.memory.set_u16(task + ip::sectionHint, 0);
        return task;
    }
    // Both checks are needed: a released slot can still hold its old callback, and a live task may
    // have moved on to another one. A falling item that has landed, for example, no longer counts
    // as alive under its falling callback.
    bool alive(uint32_t task, uint32_t callback) {
        return world.memory.s16(task + callback_task::inUse) != 0 &&
               world.memory.u32(task + callback_task::callback) == callback;
    }
    World world;
};

TEST_F(ProjectileKinds, TheKindsTableHoldsEachKindsConstants) {
    struct Row {
        ItemProjectileKindIndex kind;
        uint16_t sprite;
        int32_t speed;
        int16_t lifetime;
        int32_t range;
        int16_t turn;
        uint32_t hitBit;
        uint8_t trail;
        uint32_t rebuild;
        uint32_t quad;
    };
    // The expected values are written out as literals so that a change to any constant shows up
    // here. Speeds and ranges are 16.16, so 0x130000 is 19.0 a frame and 0x1600000 is 352.0. The
    // shield has no search range, turn limit or hit bit, and the falling action has no launch
    // speed. Bouncing and ThrownTrailImpact share sprite 3 and trail 3 but differ in their hit
    // bits, so the two must not be merged.
    const Row rows[] = {
        {ItemProjectileKindIndex::WideHoming, 0, 0x130000, 300, 0x1600000, 28, 0x0008, 0, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::LongRangeHoming, 1, 0x130000, 300, 0x1200000, 18, 0x0100, 1, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::CloseRangeHoming, 2, 0x150000, 300, 0xE00000, 24, 0x0010, 2, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::Bouncing, 3, 0x170000, 180, 0x600000, 28, 0x0040, 3, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::AreaBlast, 4, 0x110000, 300, 0xA00000, 16, 0x0080, 4, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::Shield, 5, 0x120000, 300, 0, 0, 0, 5, callback_task::userArea + 0x40, 0x800D45E0},
        {ItemProjectileKindIndex::ThrownTrailImpact, 3, 0x100000, 60, 0, 0, 0x2000, 3, ip::rebuild, 0x800D45E0},
        {ItemProjectileKindIndex::FallingAction, 2, 0, 1800, 0, 0, 0x0400, 0, callback_task::userArea + 0x2A,
         0x800D4620},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        const items::ItemProjectileKind& k = items::itemProjectileKind(row.kind);
        EXPECT_EQ(k.spriteEntry, row.sprite);
        EXPECT_EQ(k.launchSpeed, row.speed);
        EXPECT_EQ(k.lifetime, row.lifetime);
        EXPECT_EQ(k.searchRange, row.range);
        EXPECT_EQ(k.turnLimit, row.turn);
        EXPECT_EQ(k.hitBit, row.hitBit);
        EXPECT_EQ(k.trailKind, row.trail);
        EXPECT_EQ(k.rebuildByte, row.rebuild);
        EXPECT_EQ(k.quad, row.quad);
    }
}

// Lifetime 75 at the hit loop keeps the owner safe, 74 strikes it.
TEST_F(ProjectileKinds, TheBouncingProjectileStrikesItsOwnerLate) {
    // The hit loop sees the lifetime before that frame's countdown. Starting at 76, the two frames
    // test 76 and 75, and both spare the owner; starting at 75 they test 75 and 74, and the second
    // one strikes.
    for (const int16_t lifetime : {76, 75}) {
        SCOPED_TRACE(lifetime);
        initCallbackTaskScheduler(rdram(), 1);
        clearBits();
        place(0, 0, 10 * kUnit, -16 * kUnit);  // where the step lands
        const uint32_t task = flying(addr::updateBouncingItemProjectile, lifetime);
        world.frame();  // lifetime now lifetime - 1 or struck
        if (lifetime == 76) {
            EXPECT_EQ(bits(0), 0) << "lifetime 76 and 75: safe";
            // The first step moved the shot to z = -16.0, so a second would carry it to -32.0,
            // past the owner. Putting z back to 0 makes it land on the owner again, leaving the
            // lifetime as the only difference between the frames.
            world.memory.set_u32(task + ip::position + 8, 0);
            world.frame();
            EXPECT_EQ(bits(0), 0);
        } else {
            EXPECT_EQ(bits(0), 0);
            world.memory.set_u32(task + ip::position + 8, 0);
            world.frame();  // lifetime 74 at the hit loop
            EXPECT_EQ(bits(0), 0x0040);
            // The owner is recorded as its own attacker, index 0.
            EXPECT_EQ(world.memory.s16(racePlayerRecord(0) + race_player::lastAttackerIndex), 0);
            EXPECT_EQ(world.sounds(), (std::vector<int16_t>{10}));
        }
    }
}

TEST_F(ProjectileKinds, TheAreaBlastAlwaysEndsInOneFadingImpact) {
    const std::initializer_list<uint32_t> impacts = {addr::initRaceUiFadingImpact, addr::updateRaceUiFadingImpact};
    for (const bool strike : {false, true}) {
        SCOPED_TRACE(strike ? "strike" : "time");
        // Without this reset the impact left by the first case would still be fading, and the
        // count of one below would fail in the second.
        initCallbackTaskScheduler(rdram(), 1);
        clearBits();
        if (strike) {
            place(2, 0, 10 * kUnit, -16 * kUnit);
        }
        // A lifetime of 0 runs out on the very first update, while 100 leaves the strike on racer
        // 2 as the only possible end. Owner 1 is used so that the index handed to the impact can
        // be told apart from a zeroed field.
        const uint32_t task = flying(addr::updateAreaBlastItemProjectile, strike ? 100 : 0, 1);
        world.frame();
        EXPECT_FALSE(alive(task, addr::updateAreaBlastItemProjectile));
        // Both callbacks are searched because the new impact may or may not have run its init
        // within the frame that created it.
        const std::vector<uint32_t> made = world.tasks_with(impacts);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(world.memory.s16(made[0] + callback_task::userId), 1) << "the owner's index";
        const std::vector<int16_t> sounds = world.sounds();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 10), 0) << "never sound 10";
        EXPECT_EQ(bits(2), strike ? 0x0080 : 0);
        place(2, 5000 * kUnit, 0, 0);
    }
}

TEST_F(ProjectileKinds, TheThrownTrailImpactStrikesTheFirstRacerAndEndsSilentlyOtherwise) {
    createThrownTrailImpactProjectile(rdram(), 0, 10 * kUnit, 0, 0, 0);
    int updates = 0;
    std::vector<int16_t> sounds;
    // The sounds are gathered frame by frame so that one played on any update is caught, not just
    // one on the last. The cap of 100 turns a projectile that never ends into a failed count
    // instead of a hang.
    while (
        !world.tasks_with({addr::initThrownTrailImpactProjectile, addr::updateThrownTrailImpactProjectile}).empty() &&
        updates < 100) {
        world.frame();
        const std::vector<int16_t> frameSounds = world.sounds();
        sounds.insert(sounds.end(), frameSounds.begin(), frameSounds.end());
        ++updates;
    }
    // A lifetime of 60 gives 61 updates, since the update that finds the count at 0 also runs.
    EXPECT_EQ(updates, 61);
    EXPECT_TRUE(sounds.empty()) << "timing out is silent";
    EXPECT_TRUE(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).empty());

    // Racers 1 and 3 both where it lands: racer 1 is struck.
    initCallbackTaskScheduler(rdram(), 1);
    // Racer 3 is placed before racer 1 to show that the index decides who is struck, not the order
    // of placement. The strike ends the projectile, so racer 3 stays untouched although it stands
    // on the same spot. One frame is enough because init and the first 16.0 step both happen in
    // it.
    place(3, 0, 10 * kUnit, -16 * kUnit);
    place(1, 0, 10 * kUnit, -16 * kUnit);
    createThrownTrailImpactProjectile(rdram(), 0, 10 * kUnit, 0, 0, 0);
    world.frame();
    EXPECT_EQ(bits(1), 0x2000);
    EXPECT_EQ(bits(3), 0);
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{10}));
    EXPECT_EQ(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).size(), 1u);
}

TEST_F(ProjectileKinds, TheFallingActionSparesItsOwnerOnlyWhileFalling) {
    const uint32_t owner = racePlayerRecord(0);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // These three words give the item its starting point, 20.0 up and directly above the
        // origin, so they must be in place before the frame that runs its init.
        world.memory.set_u32(owner + 0x1C8 + 4 * axis, axis == 1 ? static_cast<uint32_t>(20 * kUnit) : 0);
    }
    place(0, 0, 4 * kUnit, 0);  // the owner stands where it lands
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initFallingActionProjectile, 0, 60, 0);
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{106}));
    int falling = 0;
    // Landing is seen as a change of callback on the same task, which ends this loop. The
    // assertion after it tells a landing apart from a removed task or the cap of 100.
    while (alive(task, addr::updateFallingActionProjectile) && falling < 100) {
        EXPECT_EQ(bits(0), 0) << "immune while falling";
        world.frame();
        ++falling;
    }
    ASSERT_TRUE(alive(task, addr::updateFallingActionProjectileLanded));
    EXPECT_EQ(world.memory.s32(task + ip::position + 4), 3 * kUnit) << "at rest 3.0 above the course";
    // The fall uses up none of the lifetime; the full 1800 is still there when the item comes to
    // rest.
    EXPECT_EQ(world.memory.s16(task + ip::fallingLifetime), 1800);
    world.frame();
    EXPECT_EQ(bits(0), 0x0400) << "landed: the owner trips at once";
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{20}));
    EXPECT_FALSE(alive(task, addr::updateFallingActionProjectileLanded));
}

TEST_F(ProjectileKinds, ALandedItemLasts1801UpdatesAndBlinksAtTheEnd) {
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::updateFallingActionProjectileLanded, 0, 60, 0);
    world.memory.set_u16(task + ip::fallingLifetime, 1800);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        world.memory.set_u32(task + ip::position + 4 * axis, 0);
    }
    world.freeze(true);  // a landed item ignores the freeze
    int updates = 0;
    std::vector<bool> drawnAtEnd;
    while (alive(task, addr::updateFallingActionProjectileLanded) && updates < 2000) {
        // The blink depends on the global frame counter, so it is set by hand to give each update
        // a known parity.
        world.memory.set_u16(drawFrameCounter, static_cast<uint16_t>(updates));
        const std::vector<Command> words = world.frame().front();
        ++updates;
        // After update n the lifetime is 1800 - n, so this window covers lifetimes 31 down to 26,
        // with frame numbers 1768 to 1773. Frame 1768 is even but still drawn at lifetime 31; from
        // 30 on, the even frames 1770 and 1772 are skipped.
        if (updates > 1768 && updates <= 1774) {
            drawnAtEnd.push_back(!words.empty());
        }
    }
    world.freeze(false);
    EXPECT_EQ(updates, 1801);
    EXPECT_TRUE(world.sounds().empty());
    // Lifetimes 31 (drawn), then 30 down: drawn only on odd frame numbers.
    EXPECT_EQ(drawnAtEnd, (std::vector<bool>{true, true, false, true, false, true}));
}

TEST_F(ProjectileKinds, EveryShieldEndGivesTheShotBack) {
    const uint32_t owner = racePlayerRecord(0);
    struct Row {
        const char* name;
        bool struck;
        int16_t lifetime;
        std::vector<int16_t> sounds;
    };
    // The struck row keeps a lifetime of 100 so that only the flag can end the shield, and the
    // other row clears the flag so that only the lifetime can. Both must raise itemUseWord from 4
    // to 5 and leave one hit effect, but only the struck one makes a sound.
    const Row rows[] = {{"struck", true, 100, {17}}, {"out of time", false, 0, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        initCallbackTaskScheduler(rdram(), 1);
        world.memory.set_u16(owner + race_player::itemUseWord, 4);
        const uint32_t task = flying(addr::updateShieldProjectile, row.lifetime);
        world.memory.set_u8(task + ip::strikeNode + race_shield_strike_node::struck, row.struck ? 1 : 0);
        world.frame();
        EXPECT_EQ(world.memory.s16(owner + race_player::itemUseWord), 5);
        EXPECT_EQ(world.sounds(), row.sounds);
        EXPECT_EQ(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).size(), 1u);
    }

    // Two shields in flight: both in racer 0's list, the later-updated first.
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t first = flying(addr::updateShieldProjectile, 100);
    const uint32_t second = flying(addr::updateShieldProjectile, 100);
    world.memory.set_u8(first + ip::strikeNode + race_shield_strike_node::struck, 0);
    world.memory.set_u8(second + ip::strikeNode + race_shield_strike_node::struck, 0);
    // The list head is cleared so that the nodes found afterwards were linked during this frame.
    // Each update puts its node at the front: first is linked with nothing behind it, then second
    // goes ahead of it, giving second, first, 0. The link is the word at the start of the node.
    world.memory.set_u32(owner + race_player::shieldActive, 0);
    world.frame();
    EXPECT_EQ(world.memory.u32(owner + race_player::shieldActive), second + ip::strikeNode);
    EXPECT_EQ(world.memory.u32(second + ip::strikeNode), first + ip::strikeNode);
    EXPECT_EQ(world.memory.u32(first + ip::strikeNode), 0u);
    EXPECT_EQ(world.memory.s32(first + ip::strikeNode + race_shield_strike_node::radius), 0x30000);
    EXPECT_EQ(world.memory.s32(first + ip::strikeNode + race_shield_strike_node::position + 8),
              world.memory.s32(first + ip::position + 8));
}

// Hits on updates 1 to 15 while the sphere reaches the racer, none from 16,
// 22 drawn frames, removed on the 23rd; created frozen it plays its sound
// and waits.
TEST_F(ProjectileKinds, TheFadingImpactsSphereGrowsHitsAndFades) {
    place(1, 20 * kUnit, 10 * kUnit, 0);  // 20.0 away: reached from radius 12.0 (scale 12) on
    // The frozen frame still runs init, which plays the sound and moves the task on to its update
    // callback. The loop below looks only for that callback, so it would count no updates if the
    // task were still waiting in init.
    world.freeze(true);
    spawnRaceUiFadingImpact(rdram(), 0, 10 * kUnit, 0, 3);
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{19}));
    EXPECT_EQ(bits(1), 0) << "frozen: no hit";
    world.freeze(false);
    std::vector<bool> hits;
    int drawn = 0;
    int updates = 0;
    while (!world.tasks_with({addr::updateRaceUiFadingImpact}).empty() && updates < 40) {
        // Hit bits stay set once written, so they are cleared before each frame to record whether
        // that particular update struck.
        clearBits();
        drawn += world.frame().front().empty() ? 0 : 1;
        hits.push_back(bits(1) == 0x0080);
        ++updates;
    }
    // Entry k - 1 stands for update k, so the hits fill entries 1 to 14. The first update misses
    // because the sphere is still too small, and from update 16 the impact goes on being drawn
    // without striking. The 23rd update removes it and draws nothing, hence 22 drawn frames.
    std::vector<bool> expected(23, false);
    for (int k = 2; k <= 15; ++k) {
        expected[static_cast<size_t>(k - 1)] = true;  // radius 13.5 and up on update 2: 20 < 13.5 + 8
    }
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(updates, 23);
    EXPECT_EQ(drawn, 22);
    // The attacker recorded is the index 3 given to the spawn call, so credit for the hit outlasts
    // the impact task itself.
    EXPECT_EQ(world.memory.s16(racePlayerRecord(1) + race_player::lastAttackerIndex), 3);
}

}  // namespace item_projectile_kinds_test
