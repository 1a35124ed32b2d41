// Item and action use on scripted buttons and random bytes: the tasks each use
// creates as the callback task list holds them (init, quota kind, priority,
// user id, the shock effect after each), counts and shields, the computer's
// rolls every 11th frame, the aim box and cone at their edges, the 194 frames
// after an aimed use, a full task pool, and the actions' waits and drops.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/racer/RacerItemUse.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_item_use_test {

using namespace game::race_player;

// A task as the list holds it: callback, quota kind, priority, user id.
using Task = std::tuple<uint32_t, int, int, int>;

// Calls the item and action updates directly, one call standing for one frame, on racers whose
// buttons, held items and random bytes are scripted in guest memory. What a use did is read back
// from the racer's own fields and from the callback task list; the tests inspect the new tasks
// without stepping the scheduler. Initialising the scheduler again empties that list between
// steps.
class ItemUse : public ::testing::Test {
protected:
    ItemUse() {
        game::initCallbackTaskScheduler(world.rdram(), 1);
        for (uint32_t i = 0; i < 4; ++i) {
            // z 0x40000000 lies outside the aim box of 0x6000000 around a racer moved to the
            // origin, so racers left here are no targets in the aiming tests.
            world.place(i, 0x1000000 * static_cast<int32_t>(i), 0, 0x40000000);  // far away
            world.set16(i, racerIndex, static_cast<int32_t>(i));
        }
        world.memory().set_u16(game::gameFrameCounter, 1);
        for (uint32_t k = 0; k < 256; ++k) {
            // A roll succeeds when the byte is not above the chance: 0x80 passes against a chance
            // of 0x80 and fails against 0x7F.
            world.memory().set_u8(game::randomTable + k, 0x80);
        }
    }
    // Starts at the link behind the list head and stops at a null link, or after 300 tasks so that
    // a looped list cannot hang the test. Sorting makes the order of creation irrelevant but keeps
    // duplicates, such as two shock effects.
    std::vector<Task> tasks() {
        std::vector<Task> out;
        for (uint32_t t = world.memory().u32(game::callbackTaskListHead + 4); t != 0 && out.size() < 300;
             t = world.memory().u32(t + game::callback_task::next)) {
            out.push_back({world.memory().u32(t + game::callback_task::callback),
                           world.memory().u16(t + game::callback_task::kindAndFlags) & 0xFF,
                           world.memory().u16(t + game::callback_task::priority),
                           world.memory().s16(t + game::callback_task::userId)});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Task> sorted(std::vector<Task> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    void item(uint32_t i) { game::updateRacePlayerItemEffectUse(world.rdram(), world.racer(i)); }
    void action(uint32_t i) { game::updateRacePlayerActionEffectUse(world.rdram(), world.racer(i)); }
    Task shock(int index) { return {game::addr::initRacePlayerShockEffect, 5, 4, index}; }

    racer_test::RacerWorld world;
};

// One press of Z (0x2000) uses the held item and a shield in the same call, so two projectiles and
// two shock effects appear. Racer 1's projectiles count against quota kind 2; racer 0's in the
// next test take kind 1.
TEST_F(ItemUse, ZFiresTheHeldItemAndAShieldWithTheirShockEffects) {
    world.set32(1, pressedButtons, 0x2000);
    item(1);
    EXPECT_TRUE(tasks().empty()) << "nothing held";

    world.set8(1, heldItemKind, 3);
    world.set8(1, heldItemCount, 1);
    world.set16(1, itemUseWord, 2);
    item(1);
    EXPECT_EQ(tasks(), sorted({{game::addr::initCloseRangeHomingItemProjectile, 2, 60, 1},
                               shock(1),
                               {game::addr::initShieldProjectile, 2, 60, 1},
                               shock(1)}));
    EXPECT_EQ(world.s8(1, heldItemCount), 0);
    EXPECT_EQ(world.s8(1, heldItemKind), 0) << "the last use drops the item";
    EXPECT_EQ(world.s16(1, itemUseWord), 1);

    // One shield is still left, so it is the missing Z that keeps the list empty.
    world.set32(1, pressedButtons, 0x8000);
    game::initCallbackTaskScheduler(world.rdram(), 1);
    item(1);
    EXPECT_TRUE(tasks().empty()) << "no Z, no use";
}

TEST_F(ItemUse, EveryItemKindHasItsInit) {
    const uint32_t inits[] = {game::addr::initWideHomingItemProjectile, game::addr::initLongRangeHomingItemProjectile,
                              game::addr::initCloseRangeHomingItemProjectile, game::addr::initBouncingItemProjectile,
                              game::addr::initAreaBlastItemProjectile};
    EXPECT_EQ(game::addr::initWideHomingItemProjectile, 0x80049CE0u);
    EXPECT_EQ(game::addr::initShieldProjectile, 0x8004D880u);
    for (int8_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(int{kind});
        game::initCallbackTaskScheduler(world.rdram(), 1);
        world.set32(0, pressedButtons, 0x2000);
        world.set8(0, heldItemKind, kind);
        world.set8(0, heldItemCount, 3);
        item(0);
        EXPECT_EQ(tasks(), sorted({{inits[kind - 1], 1, 60, 0}, shock(0)}));
        EXPECT_EQ(world.s8(0, heldItemCount), 2);
        EXPECT_EQ(world.s8(0, heldItemKind), kind);
    }
}

// With no item held, a successful roll shows as one shield less. The first call rolls at countdown
// 0 and sets it to 10; ten calls count that down and the next one rolls again, which gives frames
// 0, 11, 22 and 33.
TEST_F(ItemUse, AComputerRollsEveryEleventhFrameAndShieldsWithoutAiming) {
    world.set8(1, cpuControlled, 1);
    world.set8(1, itemUseChance, 0x80);
    world.set16(1, itemUseWord, 100);
    std::vector<int> usedOn;
    for (int frame = 0; frame < 34; ++frame) {
        const int16_t before = world.s16(1, itemUseWord);
        item(1);
        if (world.s16(1, itemUseWord) != before) {
            usedOn.push_back(frame);
        }
    }
    EXPECT_EQ(usedOn, (std::vector<int>{0, 11, 22, 33}));
    world.set8(1, itemUseChance, 0x7F);  // the bytes are 0x80: every roll says no
    world.set8(1, itemUseCountdown, 0);
    item(1);
    // 100 less the four uses above. The refused roll takes none, yet it sets the countdown to 10
    // again.
    EXPECT_EQ(world.s16(1, itemUseWord), 96);
    EXPECT_EQ(world.memory().u8(world.racer(1) + itemUseCountdown), 10);
}

struct AimCase {
    const char* name;
    int32_t dx, dz;
    int16_t heading;
    bool fires;
};

// The box limit is strict: 0x5FFFFFF ahead is inside and 0x6000000 is outside. The cone takes
// angles below 0x200 or above 0xE00 in a turn of 0x1000, so 0x1FF and 0xE01 are the same offset to
// either side (0x1000 - 0xE01 = 0x1FF).
TEST_F(ItemUse, AComputerAimsItsItemAtAHumanAheadWithinTheBoxAndCone) {
    // Heading 0 faces -z: a human straight ahead is at angle 0.
    const std::vector<AimCase> cases = {
        {"ahead within the box", 0, -0x5FFFFFF, 0, true},
        {"ahead at the box's edge", 0, -0x6000000, 0, false},
        {"beside, x at the edge", -0x6000000, -0x100000, 0, false},
        {"cone 0x1FF", 0, -0x100000, -0x1FF, true},
        {"cone 0x200", 0, -0x100000, -0x200, false},
        {"cone 0xE01", 0, -0x100000, -0xE01, true},
        {"cone 0xE00", 0, -0x100000, -0xE00, false},
        {"behind", 0, 0x100000, 0, false},
    };
    for (const AimCase& c : cases) {
        SCOPED_TRACE(c.name);
        game::initCallbackTaskScheduler(world.rdram(), 1);
        world.place(1, 0, 0, 0);
        world.set8(1, cpuControlled, 1);
        // The highest chance passes any roll and countdown 0 makes this call roll, so the aim
        // alone decides.
        world.set8(1, itemUseChance, 0xFF);
        world.set8(1, itemUseCountdown, 0);
        world.set8(1, heldItemKind, 1);
        world.set8(1, heldItemCount, 5);
        world.set16(1, itemUseWord, 0);
        world.set16(1, heading, c.heading);
        for (uint32_t i : {0u, 2u, 3u}) {
            world.set8(i, cpuControlled, 1);  // not targets
        }
        // Must follow the loop, which made racer 0 a computer too; it is now the one human to aim
        // at.
        world.set8(0, cpuControlled, 0);
        world.place(0, c.dx, 0, c.dz);
        item(1);
        EXPECT_EQ(world.s8(1, heldItemCount), c.fires ? 4 : 5);
        EXPECT_EQ(world.memory().u8(world.racer(1) + itemUseCountdown), c.fires ? 0xC2 : 10);
    }
}

TEST_F(ItemUse, AnAimedUseWaits194FramesForTheNextRoll) {
    world.place(1, 0, 0, 0);
    world.set8(1, cpuControlled, 1);
    world.set8(1, itemUseChance, 0xFF);
    world.set8(1, heldItemKind, 2);
    world.set8(1, heldItemCount, 50);
    world.place(0, 0, 0, -0x200000);
    item(1);
    ASSERT_EQ(world.s8(1, heldItemCount), 49);
    // The first use set the byte to 0xC2, which is 194. These calls bring it down to 0 without a
    // roll, and the call after them fires. Read as a signed byte it would be -62.
    for (int frame = 0; frame < 194; ++frame) {
        item(1);
    }
    EXPECT_EQ(world.s8(1, heldItemCount), 49) << "0xC2 counts down as a byte";
    item(1);
    EXPECT_EQ(world.s8(1, heldItemCount), 48);
}

TEST_F(ItemUse, AFullQuotaKeepsTheItemButNotAFallingAction) {
    game::initCallbackTaskScheduler(world.rdram(), 2);  // kinds 2 to 4 have no quota
    world.set32(1, pressedButtons, 0x2000 | 0x4000);
    world.set8(1, heldItemKind, 1);
    world.set8(1, heldItemCount, 1);
    world.set16(1, itemUseWord, 1);
    item(1);
    // Racer 1's kind 2 has no room, so neither projectile is created, and the count, kind and
    // shield word must all stay as they were.
    EXPECT_TRUE(tasks().empty());
    EXPECT_EQ(world.s8(1, heldItemCount), 1);
    EXPECT_EQ(world.s8(1, heldItemKind), 1);
    EXPECT_EQ(world.s16(1, itemUseWord), 1);
    // Kind 0 used up: the falling action is consumed without its task.
    for (int k = 0; k < 100; ++k) {
        // A result of 0 means the task was refused, so all 100 must succeed to fill the kind.
        ASSERT_NE(game::createCallbackTask(world.rdram(), game::addr::initFinalLapPrompt, 0, 1), 0u);
    }
    // Action 4's task is of kind 0, as the next test lists it. The action is given up though no
    // task can be created, unlike the item above.
    world.set8(1, heldActionKind, 4);
    action(1);
    EXPECT_EQ(world.memory().u8(world.racer(1) + heldActionKind), 0);
}

TEST_F(ItemUse, ActionsWaitOrDropByTheirRows) {
    const auto held = [&](uint32_t i) { return world.memory().u8(world.racer(i) + heldActionKind); };
    // Set once for the whole test: nothing here updates the input, so each call for racer 0 sees
    // the press again.
    world.set32(0, pressedButtons, 0x4000);
    world.set8(0, heldActionKind, 1);
    world.set16(0, speedFanTimer, 20);
    action(0);
    EXPECT_EQ(held(0), 1) << "the fan still runs";
    world.set16(0, speedFanTimer, 0);
    action(0);
    EXPECT_EQ(held(0), 0);

    world.set8(0, heldActionKind, 4);
    action(0);
    // The list was not emptied after action 1, so this also shows that the fan action leaves no
    // task there, and that action 4 brings no shock effect.
    EXPECT_EQ(tasks(), sorted({{game::addr::initFallingActionProjectile, 0, 60, 0}}));
    EXPECT_EQ(held(0), 0);

    game::initCallbackTaskScheduler(world.rdram(), 1);
    world.set8(0, heldActionKind, 5);
    action(0);
    EXPECT_EQ(tasks(), sorted({{game::addr::initForwardActionProjectileEffect, 0, 3, 0}}));
    // A computer racer's action 5 is dropped without effect.
    game::initCallbackTaskScheduler(world.rdram(), 1);
    world.set8(2, cpuControlled, 1);
    // A chance of 0xFF lets the roll pass, so the drop comes from the action kind and not from the
    // roll.
    world.set8(2, actionUseChance, 0xFF);
    world.set8(2, heldActionKind, 5);
    action(2);
    EXPECT_TRUE(tasks().empty());
    EXPECT_EQ(held(2), 0);

    // Action 6 twice within 180 frames.
    world.memory().set_u32(game::pendingPositionalSoundRequests, 0);
    world.set8(0, heldActionKind, 6);
    action(0);
    EXPECT_EQ(world.s16(0, invisibleTimer), 180);
    EXPECT_EQ(held(0), 0);
    const uint32_t request = world.memory().u32(game::pendingPositionalSoundRequests);
    ASSERT_NE(request, 0u);
    EXPECT_EQ(world.memory().s16(request + game::audio::positional_sound_request::effect), 16);
    world.set8(0, heldActionKind, 6);
    world.set16(0, invisibleTimer, 1);
    action(0);
    EXPECT_EQ(held(0), 6) << "it waits for the timer";
    // A computer racer with action 6 uses it when ready, whatever its roll.
    world.set8(3, cpuControlled, 1);
    // A chance of 0 would fail against the byte 0x80, and countdown 5 means no roll is due. The
    // action is used all the same, and the countdown just moves on to 4.
    world.set8(3, actionUseChance, 0);
    world.set8(3, heldActionKind, 6);
    world.set8(3, itemUseFrameByte, 1);
    world.set8(3, actionUseCountdown, 5);
    action(3);
    EXPECT_EQ(held(3), 0);
    EXPECT_EQ(world.memory().u8(world.racer(3) + actionUseCountdown), 4);

    // Action 2: the sparkle on the user; action 3: a ghost slowdown actor on
    // every other racer. Both are used up at once.
    const auto callbacksAndPriorities = [&] {
        std::vector<std::pair<uint32_t, int>> out;
        for (const Task& t : tasks()) {
            out.emplace_back(std::get<0>(t), std::get<2>(t));
        }
        return out;
    };
    // Action 3 depends on this count: four racers without the user give the three actors expected
    // below.
    world.setRacerCount(4);
    world.set32(1, pressedButtons, 0x4000);
    game::initCallbackTaskScheduler(world.rdram(), 1);
    world.set8(1, heldActionKind, 2);
    action(1);
    EXPECT_EQ(callbacksAndPriorities(),
              (std::vector<std::pair<uint32_t, int>>{{game::addr::initRacePlayerSparkleEffect, 98}}));
    EXPECT_EQ(held(1), 0);
    game::initCallbackTaskScheduler(world.rdram(), 1);
    world.set8(1, heldActionKind, 3);
    action(1);
    EXPECT_EQ(callbacksAndPriorities(), (std::vector<std::pair<uint32_t, int>>(
                                            3, std::pair<uint32_t, int>{game::addr::initGhostSlowdownActor, 30})));
    EXPECT_EQ(held(1), 0);
}

}  // namespace racer_item_use_test
