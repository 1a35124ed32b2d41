// Items and effects in whole races on the race flow's world: after the
// countdown of a four-racer field race, a wide homing projectile fired by
// racer 0 as its item use does steers onto racer 2 riding ahead, stuns it,
// credits racer 0 and bursts with sound 10 and an impact effect; course 1's
// thrown-trail obstacle sweeps and, once a camera is near, throws a
// thrown-trail impact every 16th frame; and a one-player race on course 3
// draws its placed intro meshes and, once racer 0 reaches progress point 53,
// the flying fly-over actor; in a four-player race with every controller
// carving, the boards' spark bursts reach the texture-effect lists and a hit
// effect is drawn in all four viewports from one matrix a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/flow/CourseFlyover.h"
#include "game/race/flow/RaceIntroActors.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace race_flow_test;

constexpr int32_t kUnit = 0x10000;

class ItemsRace : public ::testing::Test, public SetUpWorld {
public:
    // A field race of `players` players on `course`, run through its
    // countdown to the first racing frame.
    void startRace(uint8_t players, int16_t course) {
        arrange(0, players, course, {0, 1, 2, 3});
        run();
        for (int guard = 0; phase() != addr::updateRaceGameplayFlow && guard < 400; ++guard) {
            pass();
        }
        ASSERT_EQ(phase(), addr::updateRaceGameplayFlow);
    }
    // The live tasks whose callback is one of `callbacks`.
    std::vector<uint32_t> tasksWith(std::initializer_list<uint32_t> callbacks) {
        std::vector<uint32_t> found;
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            if (m().u16(t + callback_task::inUse) == 0) {
                continue;
            }
            for (const uint32_t wanted : callbacks) {
                if (m().u32(t + callback_task::callback) == wanted) {
                    found.push_back(t);
                }
            }
        }
        return found;
    }
    // The positional sounds asked for since the queue was last emptied.
    std::vector<int16_t> positionalSounds() {
        std::vector<int16_t> found;
        uint32_t request = m().u32(pendingPositionalSoundRequests);
        for (int steps = 0; request != 0 && steps < 256; ++steps) {
            found.push_back(m().s16(request + audio::positional_sound_request::effect));
            request = m().u32(request + audio::positional_sound_request::next);
        }
        return found;
    }
};

TEST_F(ItemsRace, AWideHomingShotFiredByRacerZeroSteersOntoRacerTwoAndStunsIt) {
    startRace(1, 4);
    ASSERT_EQ(m().u8(raceSession + session::activeRacerCount), 4);
    // Racer 0 fires; once launched, racer 2 is put 250 units down the shot's
    // path and 60 to its side, where it rides on.
    const uint32_t shot =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initWideHomingItemProjectile, 1, 60, 0);
    ASSERT_NE(shot, 0u);
    pass();
    namespace ip = race_item_projectile;
    ASSERT_EQ(m().u32(shot + callback_task::callback), addr::updateWideHomingItemProjectile);
    const double angle = m().s16(shot + ip::heading) * (2 * std::acos(-1.0) / 4096);
    const double fx = -std::sin(angle), fz = -std::cos(angle);
    const uint32_t target = racePlayerRecord(2);
    const int32_t x = m().s32(shot + ip::position), z = m().s32(shot + ip::position + 8);
    m().set_u32(target + rp::positionX, static_cast<uint32_t>(x + static_cast<int32_t>((250 * fx - 60 * fz) * kUnit)));
    m().set_u32(target + rp::positionY, m().u32(shot + ip::position + 4));
    m().set_u32(target + rp::positionZ, static_cast<uint32_t>(z + static_cast<int32_t>((250 * fz + 60 * fx) * kUnit)));
    m().set_u16(target + rp::lastAttackerIndex, 0xFFFF);

    bool hit = false, sound = false, impact = false;
    int frames = 0;
    for (; frames < 120 && !(hit && impact); ++frames) {
        pass();
        hit =
            hit || (m().u16(target + rp::pendingHitBits) & 0x0008) != 0 || m().s16(target + rp::lastAttackerIndex) == 0;
        for (const int16_t s : positionalSounds()) {
            sound = sound || s == 10;
        }
        impact = impact || !tasksWith({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).empty();
    }
    EXPECT_TRUE(hit) << "racer 2 was struck";
    EXPECT_EQ(m().s16(target + rp::lastAttackerIndex), 0) << "racer 0 is credited";
    EXPECT_TRUE(sound) << "the burst's sound 10";
    EXPECT_TRUE(impact) << "an impact effect";
    EXPECT_TRUE(tasksWith({addr::updateWideHomingItemProjectile}).empty()) << "the projectile is gone";
}

TEST_F(ItemsRace, CourseOnesObstacleSweepsAndThrowsEverySixteenthFrameNearAViewport) {
    startRace(1, 1);
    const std::vector<uint32_t> obstacles = tasksWith({addr::updateRaceUiThrownTrailObstacle});
    ASSERT_EQ(obstacles.size(), 1u) << "the course set-up placed it";
    namespace ob = race_ui_thrown_trail_obstacle;
    const uint32_t obstacle = obstacles[0];
    // Far from every camera it sweeps but neither counts down nor throws.
    const int16_t heldCountdown = m().s16(obstacle + ob::countdown);
    for (int f = 0; f < 20; ++f) {
        pass();
        EXPECT_EQ(m().s16(obstacle + ob::countdown), heldCountdown);
        EXPECT_TRUE(
            tasksWith({addr::initThrownTrailImpactProjectile, addr::updateThrownTrailImpactProjectile}).empty());
    }
    // Racer 0 rides up to it (it stands just past the flat course's edge at
    // x 8,000: the racer stays on the course) and its camera follows.
    const uint32_t racer = racePlayerRecord(0);
    m().set_u32(racer + rp::positionX, m().u32(obstacle + ob::position) - 1300 * kUnit);
    m().set_u32(racer + rp::positionZ, m().u32(obstacle + ob::position + 8) + 200 * kUnit);
    std::vector<int> throws;
    std::vector<int16_t> yaws;
    for (int f = 0; f < 100; ++f) {
        pass();
        yaws.push_back(m().s16(obstacle + ob::yaw));
        for (const int16_t s : positionalSounds()) {
            if (s == 13) {
                throws.push_back(f);
                EXPECT_FALSE(
                    tasksWith({addr::initThrownTrailImpactProjectile, addr::updateThrownTrailImpactProjectile}).empty())
                    << "the thrown-trail impact of frame " << f;
            }
        }
    }
    // Once the camera is near, a throw every 16th frame after the first.
    ASSERT_GE(throws.size(), 4u);
    for (size_t k = 1; k < throws.size(); ++k) {
        EXPECT_EQ(throws[k] - throws[k - 1], 16);
    }
    // The sweep: 8 a frame, turning back past heading +- 320.
    const int16_t heading = m().s16(obstacle + ob::heading);
    for (size_t k = 1; k < yaws.size(); ++k) {
        EXPECT_EQ(std::abs(yaws[k] - yaws[k - 1]), 8);
        EXPECT_LE(yaws[k], heading + 320 + 8);
        EXPECT_GE(yaws[k], heading - 320 - 8);
    }
}

TEST_F(ItemsRace, CourseThreeDrawsItsDecorationQuadsAndTheFlyoverInAOnePlayerRace) {
    // Course 3's intro meshes: three placed around the start, models 0 to 2.
    constexpr uint32_t kVertexTable = 0x80251000, kMeshList = 0x80251400;
    m().set_u32(raceIntroMeshVertexTables + 4 * 3, kVertexTable);
    m().set_u32(raceIntroMeshPlacementLists + 4 * 3, kMeshList);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t at = kMeshList + race_intro_placement::stride * i;
        m().set_u8(at + race_intro_placement::model, static_cast<uint8_t>(i));
        m().set_u32(at + race_intro_placement::position, static_cast<uint32_t>(40 * kUnit * static_cast<int32_t>(i)));
        m().set_u32(at + race_intro_placement::position + 8, static_cast<uint32_t>(-100 * kUnit));
    }
    m().set_u8(kMeshList + race_intro_placement::stride * 3, 0xFF);
    startRace(1, 3);
    const std::vector<uint32_t> meshes = tasksWith({addr::enqueueDrawRaceIntroModelMeshes});
    ASSERT_EQ(meshes.size(), 1u) << "the course set-up created the mesh actor";
    const uint32_t block = m().u32(meshes[0] + race_intro_placements::matrices);
    ASSERT_NE(block, 0u);
    const std::vector<uint32_t> flyovers = tasksWith({addr::waitRaceIntroFlyoverLongPanTrigger});
    ASSERT_EQ(flyovers.size(), 1u) << "the fly-over waits for racer 0";
    const uint32_t flyover = flyovers[0];

    // Each frame the viewport draws the three placed meshes, each under its
    // own matrix of the block.
    pass();
    std::vector<uint32_t> matrices;
    const std::vector<phc::test::gbi::Command> first = drawViewports({0})[0];
    for (const phc::test::gbi::Command& c : first) {
        if (c.w0 == 0x01020040 && c.w1 >= block && c.w1 < block + 3 * 64) {
            matrices.push_back(c.w1);
        }
    }
    EXPECT_EQ(matrices, (std::vector<uint32_t>{block, block + 64, block + 128}));

    // Racer 0 reaches progress point 53: the fly-over takes off and is drawn
    // as its body and its top part, two matrices a draw.
    const uint32_t racer = racePlayerRecord(0);
    m().set_u16(racer + kRacePlayerProgressPoint, 53);
    pass();
    EXPECT_NE(m().u32(flyover + callback_task::callback), addr::waitRaceIntroFlyoverLongPanTrigger);
    int drawn = 0;
    for (int f = 0; f < 30; ++f) {
        m().set_u16(racer + kRacePlayerProgressPoint, 53);
        pass();
        // Camera 0's eye (the negated translation of its view) where it flies.
        for (const uint32_t axis : {0u, 8u}) {
            m().set_u32(raceCameraRecord(0) + race_camera::viewTransform + kFixedTransformTranslationOffset + axis,
                        0u - m().u32(flyover + race_intro_flyover::position + axis));
        }
        bool body = false, top = false;
        const std::vector<phc::test::gbi::Command> commands = drawViewports({0})[0];
        for (const phc::test::gbi::Command& c : commands) {
            body = body || (c.w0 == 0x06000000 && c.w1 == raceFlyoverBodyModel);
            top = top || (c.w0 == 0x06000000 && c.w1 == raceFlyoverTopModel);
        }
        drawn += body && top ? 1 : 0;
    }
    EXPECT_EQ(drawn, 30) << "the fly-over's body and top are drawn every frame";
}

// The synthetic course is flat: the racers ride on what the start gives them
// and carve it away; the bursts come from the boards' edges while a racer's
// edge points still move a whole unit a frame.
TEST_F(ItemsRace, FourPlayersCarvingThrowSparksAndAHitShowsInEveryViewportFromOneMatrix) {
    startRace(4, 4);
    ASSERT_EQ(m().u8(raceSession + session::playerCount), 4);
    // Every port's controller carves: the stick swung from side to side, each
    // port on its own beat.
    const auto carve = [this](int frame) {
        for (uint32_t port = 0; port < 4; ++port) {
            const bool right = ((frame + 7 * static_cast<int>(port)) / 24) % 2 == 0;
            m().set_u32(inputHeld + 4 * port, right ? race_button::stickRight : race_button::stickLeft);
            m().set_u8(inputStickX + port, static_cast<uint8_t>(right ? 70 : -70));
            m().set_u8(inputStickY + port, 0);
        }
    };
    namespace node = race_item_texture_effect_node;
    int framesWithSparks = 0, sparkNodes = 0;
    for (int f = 0; f < 60; ++f) {
        carve(f);
        pass();
        // What the texture-effect lists hold after the frame's updates: the
        // spark bursts' nodes, two a burst, in list 0 (effect type 0).
        const std::vector<uint32_t> bursts = tasksWith({addr::updateRaceItemSparkBurst});
        int nodes = 0;
        for (uint32_t list = 0; list < kRaceItemTextureEffectListCount; ++list) {
            for (uint32_t at = m().u32(raceItemTextureEffectLists + 4 * list); at != 0 && nodes < 1000;
                 at = m().u32(at + node::next)) {
                ++nodes;
                EXPECT_EQ(list, 0u);
                EXPECT_TRUE(std::any_of(bursts.begin(), bursts.end(), [at](uint32_t t) {
                    return at >= t && at < t + kCallbackTaskSize;
                })) << "a node of a spark burst";
            }
        }
        EXPECT_EQ(nodes, 2 * static_cast<int>(bursts.size()));
        framesWithSparks += nodes > 0 ? 1 : 0;
        sparkNodes += nodes;
    }
    EXPECT_GE(framesWithSparks, 5);
    EXPECT_GE(sparkNodes, 20);

    // A hit effect where all four cameras see it: one matrix built in the
    // first viewport's pass, loaded in every viewport's.
    int32_t eyes[4][2];
    int64_t sum[2] = {0, 0};
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t t = raceCameraRecord(v) + race_camera::viewTransform + kFixedTransformTranslationOffset;
        eyes[v][0] = static_cast<int32_t>(0u - m().u32(t));
        eyes[v][1] = static_cast<int32_t>(0u - m().u32(t + 8));
        sum[0] += eyes[v][0];
        sum[1] += eyes[v][1];
    }
    const auto centre = [&](int axis) { return static_cast<int32_t>(sum[axis] / 4); };
    for (uint32_t v = 0; v < 4; ++v) {
        ASSERT_LT(std::llabs(int64_t{eyes[v][0]} - centre(0)), 2900 * int64_t{kUnit}) << "viewport " << v;
        ASSERT_LT(std::llabs(int64_t{eyes[v][1]} - centre(1)), 2900 * int64_t{kUnit}) << "viewport " << v;
    }
    game::spawnRaceItemImpactEffect(rdram(), centre(0), 10 * kUnit, centre(1), 2);
    namespace he = race_player_hit_effect;
    int drawnFrames = 0;
    for (int f = 0; f < 12; ++f) {
        carve(60 + f);
        pass();
        const std::vector<uint32_t> hits = tasksWith({addr::updateRacePlayerHitEffect});
        if (hits.empty()) {
            break;
        }
        ASSERT_EQ(hits.size(), 1u);
        const std::vector<std::vector<phc::test::gbi::Command>> views = drawViewports({0, 1, 2, 3});
        const uint32_t matrix = m().u32(hits[0] + he::matrix);
        ASSERT_NE(matrix, 0u);
        for (uint32_t v = 0; v < 4; ++v) {
            const auto loads = std::count_if(views[v].begin(), views[v].end(),
                                             [matrix](const auto& c) { return c.w0 == 0x01020040 && c.w1 == matrix; });
            EXPECT_EQ(loads, 1) << "viewport " << v << ", frame " << f;
        }
        ++drawnFrames;
    }
    EXPECT_EQ(drawnFrames, 8) << "four images, two frames each";
}

}  // namespace
