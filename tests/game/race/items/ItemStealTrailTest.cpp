// The item-steal trail and its burst text: growth to a quarter, the push out
// of its cylinder with the push-forward bit (its own racer never tested), the
// burst of eight with sound 21 when the reaction's flag clears, particles that
// hold still while frozen, and the draws of a pass whose matrix word comes
// from an earlier frame. Also the kind-5 quota both race layouts give.

#include <gtest/gtest.h>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_steal_trail_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;
constexpr uint32_t kKeepsTrail = 0x00100000;

class ItemStealTrail : public ::testing::Test {
protected:
    ItemStealTrail() {
        for (uint32_t i = 0; i < 4; ++i) {
            place(i, 1000 * kUnit * static_cast<int32_t>(i + 1), 0);  // far apart
        }
        place(0, 0, 0);
        world.memory.set_u32(racePlayerRecord(0) + race_player::stateFlags, kKeepsTrail);
    }
    uint8_t* rdram() { return world.rdram(); }
    void place(uint32_t racer, int32_t x, int32_t z) {
        const uint32_t r = racePlayerRecord(racer);
        world.memory.set_u32(r + race_player::positionX, static_cast<uint32_t>(x));
        world.memory.set_u32(r + race_player::positionZ, static_cast<uint32_t>(z));
        world.memory.set_u32(r + race_player::drawPosition, static_cast<uint32_t>(x));
        world.memory.set_u32(r + race_player::drawPosition + 8, static_cast<uint32_t>(z));
    }
    uint32_t start() {
        return createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiItemStealTrailEffect, 0, 100, 0);
    }
    World world;
};

TEST_F(ItemStealTrail, GrowsToAQuarterAndKeepsGrowingWhileFrozen) {
    const uint32_t trail = start();
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{15}));
    std::vector<int> scales;
    for (int f = 0; f < 9; ++f) {
        world.freeze(f == 2 || f == 3);
        world.frame();
        scales.push_back(world.memory.s16(trail + race_ui_item_steal_trail::transform));
    }
    world.freeze(false);
    EXPECT_EQ(scales, (std::vector<int>{128, 256, 384, 512, 640, 768, 896, 1024, 1024}))
        << "the identity's 4096 times 2/64, 4/64 ... 16/64";
}

TEST_F(ItemStealTrail, PushesOtherRacersOutOfItsCylinder) {
    // Racer 1 at exactly 14.0 plus its radius 8.0 stays; racer 2 at 20.0 is
    // moved out to 22.0 with the push-forward bit; the trail's own racer at
    // its centre is never tested.
    place(1, 22 * kUnit, 0);
    place(2, 0, -20 * kUnit);
    start();
    world.frame();
    world.frame();
    const auto x = [&](uint32_t r) { return world.memory.s32(racePlayerRecord(r) + race_player::positionX); };
    const auto z = [&](uint32_t r) { return world.memory.s32(racePlayerRecord(r) + race_player::positionZ); };
    const auto bits = [&](uint32_t r) { return world.memory.u16(racePlayerRecord(r) + race_player::pendingHitBits); };
    EXPECT_EQ(x(1), 22 * kUnit);
    EXPECT_EQ(bits(1), 0);
    EXPECT_EQ(x(2), 0);
    EXPECT_NEAR(z(2), -22 * kUnit, 64) << "out to the cylinder's edge";
    EXPECT_EQ(bits(2), 0x0002);
    EXPECT_EQ(x(0), 0);
    EXPECT_EQ(bits(0), 0);
}

TEST_F(ItemStealTrail, BurstsIntoEightParticlesWhenTheReactionEnds) {
    world.memory.set_u32(racePlayerRecord(0) + race_player::drawPosition + 4, static_cast<uint32_t>(3 * kUnit));
    start();
    world.frame();
    world.frame();
    world.memory.set_u32(racePlayerRecord(0) + race_player::stateFlags, 0);
    const std::vector<Command> words = world.frame().front();
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiItemStealTrailEffect}).empty());
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{21}));
    const std::vector<uint32_t> particles =
        world.tasks_with({addr::initRaceUiBurstTextParticle, addr::updateRaceUiBurstTextParticle});
    ASSERT_EQ(particles.size(), 8u);
    std::vector<int> directions;
    for (const uint32_t p : particles) {
        directions.push_back(world.memory.s16(p + callback_task::userId));
        EXPECT_EQ(world.memory.u8(p + race_ui_burst_text_particle::variant), 0);
        EXPECT_EQ(world.memory.u16(p + callback_task::kindAndFlags) & 0xFF, 5);
        EXPECT_EQ(world.memory.u16(p + callback_task::priority), 30);
    }
    std::sort(directions.begin(), directions.end());
    EXPECT_EQ(directions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // They fly along their directions and fall by 0.5 a frame, and hold still
    // while the race is frozen.
    world.frame();  // their first update ran in the trail's frame or runs now
    uint32_t p5 = 0;
    for (const uint32_t p : particles) {
        if (world.memory.s16(p + callback_task::userId) == 5) {
            p5 = p;
        }
    }
    const int16_t age = world.memory.s16(p5 + race_ui_burst_text_particle::age);
    const int32_t x = world.memory.s32(p5 + race_ui_burst_text_particle::position);
    EXPECT_EQ(x, 5 * kUnit * age);
    world.freeze(true);
    world.frame();
    world.freeze(false);
    EXPECT_EQ(world.memory.s16(p5 + race_ui_burst_text_particle::age), age);
    EXPECT_EQ(world.memory.s32(p5 + race_ui_burst_text_particle::position), x);
    world.frame();
    EXPECT_EQ(world.memory.s32(p5 + race_ui_burst_text_particle::position), x + 5 * kUnit);
    // y: 3.0 + 1.0 per frame minus 0.5 per frame after each move.
    const int32_t moved = age + 1;
    EXPECT_EQ(world.memory.s32(p5 + race_ui_burst_text_particle::position + 4),
              3 * kUnit + moved * kUnit - 0x8000 * (moved * (moved - 1) / 2));
}

// Only the keep bit holds the trail: the reaction's other flag (0x2000) and
// unrelated ones staying set do not.
TEST_F(ItemStealTrail, EndsWhenItsBitClearsWhileTheOwnersOtherFlagsStaySet) {
    constexpr uint32_t kOthers = 0x00002000 | 0x80000001;
    world.memory.set_u32(racePlayerRecord(0) + race_player::stateFlags, kKeepsTrail | kOthers);
    start();
    world.frame();
    world.frame();
    EXPECT_EQ(world.tasks_with({addr::updateRaceUiItemStealTrailEffect}).size(), 1u);
    world.memory.set_u32(racePlayerRecord(0) + race_player::stateFlags, kOthers);
    world.frame();
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiItemStealTrailEffect}).empty());
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{21}));
    EXPECT_EQ(world.tasks_with({addr::initRaceUiBurstTextParticle, addr::updateRaceUiBurstTextParticle}).size(), 8u);
}

// A later pass whose frame built no matrix for the draw (its first pass did
// not run it) finds the word of an earlier frame: it draws nothing.
TEST_F(ItemStealTrail, APassWithAMatrixOfAnEarlierFrameDrawsNothing) {
    const uint32_t trail = start();
    spawnRaceUiBurstTextParticle(rdram(), 0, 0, 0, 1);
    world.frame();
    const auto passes = world.frame({0, 1});
    for (const auto& pass : passes) {
        EXPECT_FALSE(pass.empty());
    }
    // The next frame's first pass runs without them (their draws were not
    // queued then); a later pass of that frame runs them.
    world.memory.set_u16(drawFrameCounter, static_cast<uint16_t>(world.memory.u16(drawFrameCounter) + 1));
    EXPECT_TRUE(world.pass(1, false).empty()) << "the matrix words are the previous frame's";
    EXPECT_NE(world.memory.u32(trail + race_ui_item_steal_trail::matrix), 0u);
    // With the first pass, the same frame draws them.
    EXPECT_FALSE(world.pass(0, true).empty());
    EXPECT_FALSE(world.pass(1, false).empty());
}

TEST(ItemEffectQuotas, BothRaceLayoutsHold76Kind5Records) {
    World world;
    for (const uint32_t layout : {1u, 2u}) {
        SCOPED_TRACE(layout);
        initCallbackTaskScheduler(world.rdram(), layout);
        int made = 0;
        while (createCallbackTaskPreservingArgs(world.rdram(), addr::initRaceUiSparkle, 5, 3) != 0) {
            ++made;
        }
        EXPECT_EQ(made, 76);
        spawnRaceItemImpactEffect(world.rdram(), 0, 0, 0, 0);  // a full pool drops it
        EXPECT_TRUE(world.tasks_with({addr::initRacePlayerHitEffect}).empty());
    }
}

}  // namespace item_steal_trail_test
