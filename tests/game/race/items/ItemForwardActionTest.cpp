// The forward action on a synthetic script: the drawn heights of the fall, the
// bounce and the fly-away, the steal of up to 166 a frame from every other
// racer into the user's score (capped at 99,999), the steal sound once per
// entry, one steal frame when the fly-away bit is current at the first, a
// script with no event bits that never ends, and the tall frames.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_forward_action_test {

using namespace game;
namespace up = race_ui_projectile;
namespace gbi = phc::test::gbi;
using World = phc::test::ItemEffectsWorld;
// Runs the forward action's callback task frame by frame against a script that each test writes
// into guest memory. The script has to be in place before the first frame, and start() only
// creates the task, so the first frame after it is the initialisation. From then on the tests
// follow the task by its callback pointer, which names its present state. They compare the drawn
// position, sounds, loaded images and racer scores with tables worked out by hand.
constexpr int32_t kUnit = World::kUnit;

// One script entry as the action reads it, three 16-bit values and so 6 bytes. The last entry of
// each script here has 0x8000 set in frames; the helper adds no end mark of its own.
struct Entry {
    uint16_t frames;
    uint16_t events;
    uint16_t image;
};

class ForwardAction : public ::testing::Test {
protected:
    // Puts the user's drawn height at 10.0, one of the two parts of the 50.0 that drawnHeight
    // takes off again.
    ForwardAction() {
        world.memory.set_u32(racePlayerRecord(0) + race_player::drawPosition + 4, static_cast<uint32_t>(10 * kUnit));
    }
    void script(std::vector<Entry> entries) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t at = raceForwardActionScript + 6 * static_cast<uint32_t>(i);
            world.memory.set_u16(at, entries[i].frames);
            world.memory.set_u16(at + 2, entries[i].events);
            world.memory.set_u16(at + 4, entries[i].image);
        }
    }
    // The last argument is the user id, so racer 0 is the one whose score grows.
    uint32_t start() {
        return createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::initForwardActionProjectileEffect, 0, 3,
                                                          0);
    }
    uint32_t state(uint32_t task) const { return world.memory.u32(task + callback_task::callback); }
    // Looks for the task in any of its six states, so false means it has removed itself. The loops
    // ask this first, because a callback read from a removed task would say nothing about its
    // state.
    bool live() const {
        return !world
                    .tasks_with({addr::initForwardActionProjectileEffect, addr::updateRaceUiProjectileInitialFall,
                                 addr::updateRaceUiProjectileGrounded, addr::updateRaceUiProjectileBounceDown,
                                 addr::updateRaceUiProjectileStealScores, addr::updateRaceUiProjectileFlyAway})
                    .empty();
    }
    // The drawn height above the offset point (10.0 + 40.0 above the origin).
    int32_t drawnHeight(uint32_t task) const {
        // The positions are 16.16 fixed point and the division truncates toward zero, so only
        // whole units are compared and a fraction below 1.0 reads as 0.
        return (world.memory.s32(task + up::position + 4) - 50 * kUnit) / kUnit;
    }
    int32_t score(uint32_t racer) const { return world.memory.s32(racePlayerRecord(racer) + race_player::secondScore); }
    void setScore(uint32_t racer, int32_t value) {
        world.memory.set_u32(racePlayerRecord(racer) + race_player::secondScore, static_cast<uint32_t>(value));
    }
    World world;
};

TEST_F(ForwardAction, FallsBouncesStealsAndFliesAwayAsItsScriptSays) {
    script({{2, 0, 1}, {4, 0x0002, 2}, {3, 0x0008, 3}, {0x8005, 0x0005, 4}});
    // Racer 0 starts 99 below the cap. The first steal frame can take 0 + 100 + 166 = 266, which
    // would make 100,166, so the cap already applies there. Racers 1 and 2 have less than 166 and
    // show that a score stops at 0.
    setScore(0, 99'900);
    setScore(1, 0);
    setScore(2, 100);
    setScore(3, 10'000);
    const uint32_t task = start();
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{102}));
    // Steps frames for as long as the task enters them in the given state and returns their
    // number. The frame in which the callback changes is counted for the state it leaves. The
    // limit of 100 ends the loop if the state never changes.
    const auto run = [&](uint32_t callback, std::vector<int32_t>* heights, std::vector<int16_t>* sounds,
                         std::vector<int>* images) {
        int frames = 0;
        while (live() && state(task) == callback && frames < 100) {
            const auto pass = world.frame().front();
            ++frames;
            // A frame that draws nothing adds no height, which is why the fly-away has 11 frames
            // but only 10 heights.
            if (!pass.empty() && heights != nullptr) {
                heights->push_back(drawnHeight(task));
            }
            if (sounds != nullptr) {
                for (const int16_t s : world.sounds()) {
                    sounds->push_back(s);
                }
            }
            if (images != nullptr) {
                for (const int i : world.images_loaded(pass, 30)) {
                    images->push_back(i);
                }
            }
        }
        return frames;
    };
    std::vector<int32_t> fall;
    EXPECT_EQ(run(addr::updateRaceUiProjectileInitialFall, &fall, nullptr, nullptr), 11);
    // The drop between frames grows by one each time: 0, 1, 2 and so on up to 9, from 12 to 3.
    EXPECT_EQ(fall, (std::vector<int32_t>{48, 48, 47, 45, 42, 38, 33, 27, 20, 12, 3}));
    std::vector<int> groundImages;
    EXPECT_EQ(run(addr::updateRaceUiProjectileGrounded, nullptr, nullptr, &groundImages), 3);
    EXPECT_EQ(groundImages, (std::vector<int>{1, 1, 2}));
    std::vector<int32_t> bounce;
    std::vector<int16_t> bounceSounds;
    EXPECT_EQ(run(addr::updateRaceUiProjectileBounceDown, &bounce, &bounceSounds, nullptr), 10);
    // The steps are 4, 3, 2, 1, 0 and then -1 to -4, an arc that is the same on both sides.
    EXPECT_EQ(bounce, (std::vector<int32_t>{5, 9, 12, 14, 15, 15, 14, 12, 9, 5}));
    EXPECT_EQ(bounceSounds, (std::vector<int16_t>{104}));
    std::vector<int16_t> stealSounds;
    EXPECT_EQ(run(addr::updateRaceUiProjectileStealScores, nullptr, &stealSounds, nullptr), 8);
    EXPECT_EQ(stealSounds, (std::vector<int16_t>{105, 106})) << "105 once for its entry";
    EXPECT_EQ(score(1), 0);
    EXPECT_EQ(score(2), 0) << "100 taken in the first frame";
    EXPECT_EQ(score(3), 10'000 - 8 * 166);
    EXPECT_EQ(score(0), 99'999) << "capped: the rest is lost";
    std::vector<int32_t> fly;
    std::vector<int> flyImages;
    EXPECT_EQ(run(addr::updateRaceUiProjectileFlyAway, &fly, nullptr, &flyImages), 11);
    // Triangular numbers: the climb gains one more unit with each frame.
    EXPECT_EQ(fly, (std::vector<int32_t>{0, 0, 1, 3, 6, 10, 15, 21, 28, 36}));
    EXPECT_FALSE(live());
}

TEST_F(ForwardAction, StealsForOneFrameWhenTheFlyAwayBitIsCurrentAtTheFirst) {
    script({{1, 0, 1}, {0x8000, 0x0001, 2}});
    setScore(1, 1000);
    setScore(2, 1000);
    setScore(3, 1000);
    // Racer 3 has points to lose, so only its cleared racing byte can keep its score whole.
    world.memory.set_u8(racePlayerRecord(3) + race_player::isRacing, 0);
    start();
    for (int f = 0; f < 60 && live(); ++f) {
        world.frame();
    }
    EXPECT_EQ(score(1), 1000 - 166);
    EXPECT_EQ(score(2), 1000 - 166);
    EXPECT_EQ(score(3), 1000) << "not racing: never stolen from";
    EXPECT_EQ(score(0), 2 * 166);
}

TEST_F(ForwardAction, AScriptWithNoEventBitsKeepsItOnItsUser) {
    script({{2, 0, 1}, {0x8001, 0, 2}});
    const uint32_t task = start();
    for (int f = 0; f < 200; ++f) {
        world.frame();
    }
    EXPECT_EQ(state(task), addr::updateRaceUiProjectileGrounded);
    EXPECT_EQ(drawnHeight(task), 0);
}

TEST_F(ForwardAction, DrawsATallFrameOnTheSecondQuad) {
    script({{0x8000, 0x0004, 7}});
    start();
    world.frame();
    const auto pass = world.frame().front();
    bool tallLoad = false;
    bool tallTile = false;
    bool secondQuad = false;
    for (const auto& c : pass) {
        // 32 x 64 texels of 4 bits are 512 16-bit words, so the last index is 511. A row fills two
        // 64-bit words, and 2048 / 2 gives the 1024.
        tallLoad |= c.w0 == 0xF3000000u && c.w1 == (0x07000000u | 511u << 12 | 1024u);
        // Tile sizes are in quarter texels: 31 * 4 = 124 and 63 * 4 = 252.
        tallTile |= c.w0 == 0xF2000000u && c.w1 == (124u << 12 | 252u);
        // The first word loads four vertices, 64 bytes, from the tall quad's address.
        secondQuad |= c.w0 == 0x0400103Fu && c.w1 == raceForwardActionTallQuad;
    }
    EXPECT_TRUE(tallLoad) << "lrs 511";
    EXPECT_TRUE(tallTile) << "32 x 64";
    EXPECT_TRUE(secondQuad);
    EXPECT_EQ(world.images_loaded(pass, 30), (std::vector<int>{7}));
}

}  // namespace item_forward_action_test
