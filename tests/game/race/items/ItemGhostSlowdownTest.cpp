// The ghost action: one ghost per other racer in target order with delays 0,
// 3 and 6 (a user outside the race sends one to every racer, a racer count
// above four stops at the four records), the climb to 171.0 on the 18th
// frame, the hit on the 16th falling frame, the warning byte on every drawn
// frame of the climb and fall, the drift drawn 19 times, and the draw.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_ghost_slowdown_test {

using namespace game;
namespace gs = ghost_slowdown_actor;
namespace gbi = phc::test::gbi;
using World = phc::test::ItemEffectsWorld;
// Follows the ghost action from its spawn to the removal of its tasks. One call creates a task per
// target, and each task then passes through initialisation, rise, impact and drift by swapping its
// own callback, so a task address taken at the start stays good until the removal. The tests read
// the ghost's fields, the target's hit and warning fields and the drawn commands after each frame.
// A last test runs the ghosts beside the sparkle and the speed fan, to see that the three keep
// their timing when they share one scheduler.
constexpr int32_t kUnit = World::kUnit;

class GhostSlowdown : public ::testing::Test {
protected:
    // Sets the racers 1000.0 apart along x, so a ghost's x alone tells whom it is over: 0 is racer
    // 0 and 1000.0 is racer 1.
    GhostSlowdown() {
        racers(4);
        for (uint32_t i = 0; i < 4; ++i) {
            world.memory.set_u32(racePlayerRecord(i) + race_player::drawPosition,
                                 static_cast<uint32_t>(1000 * kUnit * static_cast<int32_t>(i)));
        }
    }
    // Has to be called before the spawn, which takes the number of targets from this count.
    void racers(uint8_t n) { world.memory.set_u8(raceSession + race_session::activeRacerCount, n); }
    // Collects the ghosts in any of their four states, so an empty result means that all of them
    // have been removed.
    std::vector<uint32_t> ghosts() const {
        return world.tasks_with({addr::initGhostSlowdownActor, addr::updateGhostSlowdownRise,
                                 addr::updateGhostSlowdownImpact, addr::updateGhostSlowdownDriftAway});
    }
    // Counts the display list calls to the ghost model, one for each ghost drawn in the pass.
    static int draws(const std::vector<gbi::Command>& pass) {
        int n = 0;
        for (const auto& c : pass) {
            n += (c.w0 == 0x06000000u && c.w1 == raceGhostSlowdownModel) ? 1 : 0;
        }
        return n;
    }
    World world;
};

TEST_F(GhostSlowdown, SendsOneGhostPerOtherRacerInTargetOrderWithDelays) {
    struct Case {
        uint8_t racers;
        int16_t user;
        std::vector<std::pair<int, int>> targetAndDelay;
    };
    // The delay grows by 3 with each ghost made, not with the target's index: for user 2 of four
    // racers, target 3 is the third ghost and waits 6 frames, not 9.
    const Case cases[] = {
        {2, 0, {{1, 0}}},
        {2, 1, {{0, 0}}},
        {4, 0, {{1, 0}, {2, 3}, {3, 6}}},
        {4, 2, {{0, 0}, {1, 3}, {3, 6}}},
        {4, 7, {{0, 0}, {1, 3}, {2, 6}, {3, 9}}},  // a user outside the race: every racer
        {6, 0, {{1, 0}, {2, 3}, {3, 6}}},          // never past the four racer records
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.racers} << " racers, user " << c.user);
        // Each case gets a world of its own, as the ghosts of an earlier case would still be in
        // the task list.
        World w;
        w.memory.set_u8(raceSession + race_session::activeRacerCount, c.racers);
        spawnGhostSlowdownTargets(w.rdram(), c.user);
        std::vector<std::pair<int, int>> made;
        // No frame has run yet, so each new ghost still has its initialisation callback and its
        // fields are as the spawn wrote them.
        for (const uint32_t g : w.tasks_with({addr::initGhostSlowdownActor})) {
            made.emplace_back(w.memory.s16(g + gs::target), w.memory.s16(g + gs::delay));
            EXPECT_EQ(w.memory.s16(g + gs::user), c.user);
            EXPECT_EQ(w.memory.u16(g + callback_task::priority), 30);
        }
        // Sorting by target makes the comparison independent of the order in which the task list
        // gives the ghosts.
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.targetAndDelay);
    }
}

TEST_F(GhostSlowdown, ClimbsOverTheUserFallsOntoTheTargetHitsItOnceAndDriftsAway) {
    // Two racers leave a single ghost with delay 0, so the frame counts below contain no waiting.
    racers(2);
    const uint32_t target = racePlayerRecord(1);
    // Reads as -1, so the 0 found after the hit can only come from the hit naming racer 0 as the
    // attacker.
    world.memory.set_u16(target + race_player::lastAttackerIndex, 0xFFFF);
    world.memory.set_u16(target + race_player::invisibleTimer, 100);  // protected: the ghost hits it all the same
    spawnGhostSlowdownTargets(world.rdram(), 0);
    const uint32_t ghost = ghosts().at(0);
    world.frame();  // the initialisation: sound 13, nothing drawn
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{13}));

    int climbing = 0;
    while (world.memory.u32(ghost + callback_task::callback) == addr::updateGhostSlowdownRise && climbing < 50) {
        world.memory.set_u8(target + race_player::itemUseFrameByte, 0);  // the racer update clears it
        EXPECT_EQ(draws(world.frame().front()), 1);
        ++climbing;
        EXPECT_EQ(world.memory.u8(target + race_player::itemUseFrameByte), 1);
        EXPECT_EQ(world.memory.s32(ghost + gs::position), 0) << "over the user";
    }
    EXPECT_EQ(climbing, 18);
    EXPECT_EQ(world.memory.s32(ghost + gs::height), 171 * kUnit);
    // 4096 stands for 1.0 in the matrix entries, so 4096 * 16 / 64 = 1024 is a quarter.
    EXPECT_EQ(world.memory.s16(ghost + gs::transform), 4096 * 16 / 64) << "grown to a quarter";

    int falling = 0;
    int hitFrame = 0;
    while (world.memory.u32(ghost + callback_task::callback) == addr::updateGhostSlowdownImpact && falling < 50) {
        // Cleared ahead of each frame, so the 1 read afterwards was written by that very frame.
        world.memory.set_u8(target + race_player::itemUseFrameByte, 0);
        EXPECT_EQ(draws(world.frame().front()), 1);
        ++falling;
        EXPECT_EQ(world.memory.u8(target + race_player::itemUseFrameByte), 1);
        EXPECT_EQ(world.memory.s32(ghost + gs::position), 1000 * kUnit) << "over the target";
        // Nothing in the loop clears the hit bit, so the test on hitFrame is what keeps the first
        // frame that had it.
        if (hitFrame == 0 && (world.memory.u16(target + race_player::pendingHitBits) & 0x1000) != 0) {
            hitFrame = falling;
            EXPECT_EQ(world.memory.s32(ghost + gs::height), 19 * kUnit);
            EXPECT_EQ(world.sounds(), (std::vector<int16_t>{12}));
        }
    }
    EXPECT_EQ(hitFrame, 16);
    // One frame more than the hit: the ghost goes on falling for a frame before its callback
    // changes.
    EXPECT_EQ(falling, 17);
    EXPECT_EQ(world.memory.s16(target + race_player::lastAttackerIndex), 0);
    EXPECT_EQ(world.memory.u8(ghost + gs::armed), 0);

    // The drift: drawn 19 times, removed on its 20th update; no warning.
    world.memory.set_u16(target + race_player::pendingHitBits, 0);
    // The drift is measured from the x at which the fall ended, which is 4.0 behind the ghost
    // after two updates.
    const int32_t x0 = world.memory.s32(ghost + gs::position);
    int drawn = 0;
    int updates = 0;
    // The update that removes the ghost is counted but draws nothing, hence 20 updates and 19
    // draws.
    while (!ghosts().empty() && updates < 50) {
        world.memory.set_u8(target + race_player::itemUseFrameByte, 0);
        drawn += draws(world.frame().front());
        ++updates;
        EXPECT_EQ(world.memory.u8(target + race_player::itemUseFrameByte), 0);
        if (updates == 2) {
            EXPECT_EQ(world.memory.s32(ghost + gs::position), x0 + 4 * kUnit);
        }
    }
    EXPECT_EQ(updates, 20);
    EXPECT_EQ(drawn, 19);
    EXPECT_EQ(world.memory.u16(target + race_player::pendingHitBits), 0) << "hit once only";
}

// The frame before the loop is the initialisation, so index f in the table is the frame in which a
// ghost with delay f is first drawn: 0, 3 and 6.
TEST_F(GhostSlowdown, DelayedGhostsWaitUndrawnAndAFreezeHoldsThem) {
    spawnGhostSlowdownTargets(world.rdram(), 0);
    world.frame();
    int drawnPerFrame[8] = {};
    for (int f = 0; f < 8; ++f) {
        drawnPerFrame[f] = draws(world.frame().front());
    }
    EXPECT_EQ(drawnPerFrame[0], 1);
    EXPECT_EQ(drawnPerFrame[3], 2);
    EXPECT_EQ(drawnPerFrame[6], 3);
    world.freeze(true);
    std::vector<int32_t> heights;
    // The heights are matched by index with a second call of ghosts(), which holds because no
    // ghost is made or removed in between.
    for (const uint32_t g : ghosts()) {
        heights.push_back(world.memory.s32(g + gs::height));
    }
    EXPECT_EQ(draws(world.frame().front()), 3) << "still drawn while frozen";
    for (size_t i = 0; i < ghosts().size(); ++i) {
        EXPECT_EQ(world.memory.s32(ghosts()[i] + gs::height), heights[i]);
    }
    world.freeze(false);
}

TEST_F(GhostSlowdown, BuildsItsMatrixInTheFirstPassOnly) {
    racers(2);
    spawnGhostSlowdownTargets(world.rdram(), 0);
    world.frame();
    // Two viewports share one task pass. The first builds the matrix and stores its address in the
    // task, and the second has to load the same address.
    const auto passes = world.frame({0, 1});
    const uint32_t ghost = ghosts().at(0);
    const uint32_t matrix = world.memory.u32(ghost + gs::matrix);
    ASSERT_NE(matrix, 0u);
    for (const auto& pass : passes) {
        // The last two of the five commands are the matrix load and the call of the model.
        ASSERT_EQ(pass.size(), 5u);
        EXPECT_EQ(pass[3].w1, matrix);
        EXPECT_EQ(pass[4].w1, raceGhostSlowdownModel);
    }
    EXPECT_EQ(world.memory.s32(ghost + gs::transform + 0x18), world.memory.s32(ghost + gs::position + 4) + 0x38000)
        << "3.5 above its position";
    // Moving the frame counter on makes the stored matrix one of an earlier frame. A pass without
    // the first-pass flag then draws nothing, neither building a new matrix nor using the old one.
    world.memory.set_u16(drawFrameCounter, static_cast<uint16_t>(world.memory.u16(drawFrameCounter) + 1));
    EXPECT_TRUE(world.pass(1, false).empty());
}

}  // namespace item_ghost_slowdown_test

namespace item_action_race_test {

using namespace game;
using World = phc::test::ItemEffectsWorld;

// A four-racer race with every action at once: racer 0's sparkle settles on
// the leader and keeps its count raised while it circles, racer 1's speed fan
// runs out and is tossed off, and racer 0's ghosts hit racers 1 to 3 three
// frames apart.
TEST(ActionEffectsRace, SparkleFanAndGhostsInOneFourRacerRace) {
    World world;
    world.memory.set_u8(raceSession + race_session::activeRacerCount, 4);
    // Indexed by place, so racer 2 leads and it is on racer 2's record that the sparkle's count is
    // looked for.
    const uint8_t order[4] = {2, 0, 3, 1};
    for (uint32_t p = 0; p < 4; ++p) {
        world.memory.set_u8(raceRankOrder + p, order[p]);
        initFixedTransform(world.rdram(), racePlayerRecord(p) + race_player::partTransforms);
    }
    // Set before anything is spawned, so the first random byte drawn is 200 and the frame counts
    // come out the same in each run.
    world.next_random({200});
    spawnRacePlayerSparkleEffect(world.rdram(), 0);
    spawnGhostSlowdownTargets(world.rdram(), 0);
    startSpeedFanEffect(world.rdram(), racePlayerRecord(1));
    int hitFrame[4] = {};
    bool fanTossed = false;
    int raisedFrames = 0;
    for (int f = 1; f <= 400; ++f) {
        world.frame();
        // The test calls the fan's update itself, after the task pass; this is what runs its timer
        // down.
        updateSpeedFanEffect(world.rdram(), racePlayerRecord(1));
        // A tossed fan carries its initialisation callback only until the next task pass, so it is
        // looked for right after the update and the result is kept with |=.
        fanTossed |= !world.tasks_with({addr::initRaceUiExpiredSpeedFanEffect}).empty();
        for (uint32_t r = 1; r < 4; ++r) {
            const uint32_t bits = racePlayerRecord(r) + race_player::pendingHitBits;
            if (hitFrame[r] == 0 && (world.memory.u16(bits) & 0x1000) != 0) {
                hitFrame[r] = f;
            }
        }
        raisedFrames += world.memory.s16(racePlayerRecord(2) + race_player::speedPenaltyCount) == 1 ? 1 : 0;
    }
    // The gaps repeat the spawn delays 0, 3 and 6, so the other two effects have not shifted the
    // ghosts.
    EXPECT_EQ(hitFrame[2] - hitFrame[1], 3);
    EXPECT_EQ(hitFrame[3] - hitFrame[2], 3);
    // Zero would mean that racer 1 was never hit.
    EXPECT_NE(hitFrame[1], 0);
    EXPECT_TRUE(fanTossed);
    EXPECT_EQ(world.memory.s16(racePlayerRecord(1) + race_player::speedFanTimer), 0);
    EXPECT_EQ(raisedFrames, 308) << "from its settling frame to the frame before its removal";
    // The count is taken back when the sparkle goes, so the leader is left as it was before.
    EXPECT_EQ(world.memory.s16(racePlayerRecord(2) + race_player::speedPenaltyCount), 0);
}

}  // namespace item_action_race_test
