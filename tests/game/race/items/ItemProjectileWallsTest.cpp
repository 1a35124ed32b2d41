// The item projectiles at a wall, on one small walled cell: the bouncing shot
// reflects with sound 17 and flies on with its lifetime, the homing shots
// burst there, the area blast leaves its fading impact (with that impact's
// own sound), the shield ends with sound 10 and gives its shot back, the
// thrown-trail impact ends silently; every one pushed out to its radius.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_projectile_walls_test {

using namespace game;
namespace ip = race_item_projectile;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;

class ProjectileWalls : public ::testing::Test {
public:
    ProjectileWalls() {
        phc::test::CourseMeshBuilder mesh;
        // Stored x in [-16, 16], z in [0, 32]: world x in [-32.0, 32.0], z in
        // [0, 64.0], walls on all four edges (well inside the 16.16 range).
        mesh.cell(-16, 0, 16, 32);
        mesh.block_address = 0x80400000;
        mesh.heap_handle = 60;
        mesh.install(world.memory);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t r = racePlayerRecord(i);
            world.memory.set_u32(r + race_player::positionX, static_cast<uint32_t>(5000 * kUnit));
            initFixedTransform(rdram(), r + race_player::partTransforms);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    // Owner 0's projectile 3.0 before the back wall (z = 0), flying toward it
    // at 2.0 a frame: the step ends 1.0 inside the radius of 2.0.
    uint32_t towardTheBackWall(uint32_t update) {
        const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram(), update, 1, 60, 0);
        world.memory.set_u32(task + ip::position, 0);
        world.memory.set_u32(task + ip::position + 4, static_cast<uint32_t>(10 * kUnit));
        world.memory.set_u32(task + ip::position + 8, static_cast<uint32_t>(3 * kUnit));
        world.memory.set_u32(task + ip::speed, static_cast<uint32_t>(-2 * kUnit));
        world.memory.set_u32(task + ip::verticalVelocity, static_cast<uint32_t>(-0x20000));
        world.memory.set_u16(task + ip::lifetime, 100);
        world.memory.set_u16(task + ip::heading, 0);  // along -z
        world.memory.set_u16(task + ip::sectionHint, 0);
        world.memory.set_u8(task + ip::strikeNode + race_shield_strike_node::struck, 0);
        return task;
    }
    bool alive(uint32_t task, uint32_t update) {
        return world.memory.s16(task + callback_task::inUse) != 0 &&
               world.memory.u32(task + callback_task::callback) == update;
    }
    World world;
};

TEST_F(ProjectileWalls, EachKindMeetsTheWallItsOwnWay) {
    struct Row {
        const char* name;
        uint32_t update;
        std::vector<int16_t> sounds;
        size_t impacts, fadingImpacts;
        int16_t shotsBack;
    };
    const Row rows[] = {
        {"wide homing: bursts", addr::updateWideHomingItemProjectile, {10}, 1, 0, 0},
        {"long-range homing: bursts", addr::updateLongRangeHomingItemProjectile, {10}, 1, 0, 0},
        {"close-range homing: bursts, nothing struck", addr::updateCloseRangeHomingItemProjectile, {10}, 1, 0, 0},
        {"area blast: a fading impact (its own sound 19)", addr::updateAreaBlastItemProjectile, {19}, 0, 1, 0},
        {"shield: sound 10, the shot back", addr::updateShieldProjectile, {10}, 1, 0, 1},
        {"thrown-trail impact: silent", addr::updateThrownTrailImpactProjectile, {}, 0, 0, 0},
    };
    const uint32_t owner = racePlayerRecord(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        initCallbackTaskScheduler(rdram(), 1);
        world.memory.set_u16(owner + race_player::itemUseWord, 4);
        const uint32_t task = towardTheBackWall(row.update);
        world.frame();
        EXPECT_FALSE(alive(task, row.update)) << "a wall ends it";
        EXPECT_EQ(world.memory.s32(task + ip::position + 8), 2 * kUnit) << "pushed out to its radius";
        EXPECT_EQ(world.sounds(), row.sounds);
        EXPECT_EQ(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).size(),
                  row.impacts);
        EXPECT_EQ(world.tasks_with({addr::initRaceUiFadingImpact, addr::updateRaceUiFadingImpact}).size(),
                  row.fadingImpacts);
        EXPECT_EQ(world.memory.s16(owner + race_player::itemUseWord), 4 + row.shotsBack);
    }
}

TEST_F(ProjectileWalls, TheBouncingShotReflectsAndFliesOnWithItsLifetime) {
    const uint32_t task = towardTheBackWall(addr::updateBouncingItemProjectile);
    world.frame();
    ASSERT_TRUE(alive(task, addr::updateBouncingItemProjectile));
    EXPECT_EQ(world.memory.s32(task + ip::position + 8), 2 * kUnit) << "pushed out to its radius";
    EXPECT_EQ(world.memory.s32(task + ip::position), 0);
    EXPECT_EQ(world.memory.s32(task + ip::verticalVelocity), 0);
    EXPECT_EQ(world.memory.s16(task + ip::lifetime), 99) << "a bounce counts down as any frame";
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{17}));
    EXPECT_TRUE(world.tasks_with({addr::initRacePlayerHitEffect, addr::updateRacePlayerHitEffect}).empty());
    // The reflected heading takes it away from the wall, straight back.
    EXPECT_EQ(world.memory.s16(task + ip::heading) & 0xFFF, 0x800);
    world.frame();
    EXPECT_EQ(world.memory.s32(task + ip::position + 8), 4 * kUnit);
    EXPECT_TRUE(world.sounds().empty());
    EXPECT_EQ(world.memory.s16(task + ip::lifetime), 98);

    // Into the corner of the back wall and the AC side (x = 32.0) at 45
    // degrees: both pushes, both components reflected.
    initCallbackTaskScheduler(rdram(), 1);
    const uint32_t corner = towardTheBackWall(addr::updateBouncingItemProjectile);
    world.memory.set_u32(corner + ip::position, static_cast<uint32_t>(29 * kUnit));
    world.memory.set_u16(corner + ip::heading, static_cast<uint16_t>(-0x200));  // along (+x, -z)
    world.frame();
    ASSERT_TRUE(alive(corner, addr::updateBouncingItemProjectile));
    EXPECT_EQ(world.memory.s32(corner + ip::position), 30 * kUnit);
    EXPECT_EQ(world.memory.s32(corner + ip::position + 8), 2 * kUnit);
    EXPECT_EQ(world.sounds(), (std::vector<int16_t>{17}));
    // Back along (-x, +z), give or take the rounding of the reflected
    // velocity's angle: the next step leaves both walls.
    const int heading = world.memory.s16(corner + ip::heading) & 0xFFF;
    EXPECT_LE(std::abs(heading - 0x600), 2) << heading;
    world.frame();
    EXPECT_LT(world.memory.s32(corner + ip::position), 30 * kUnit);
    EXPECT_GT(world.memory.s32(corner + ip::position + 8), 2 * kUnit);
    EXPECT_TRUE(world.sounds().empty());
}

}  // namespace item_projectile_walls_test
