// Racers as cylinders: the pair pushes as one table of the overlap's edges and
// the held flag, four racers in a row on moved positions, who takes part, and
// the object cylinder's push with its velocity bent toward, along and away,
// its event bits and the racer index it is given.

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game::race_player;
constexpr int32_t kUnit = 0x10000;

class BodyCollisions : public ::testing::Test {
protected:
    BodyCollisions() {
        for (uint32_t i = 0; i < 4; ++i) {
            world.place(i, 0, 0, 0x1000000 * static_cast<int32_t>(i + 1));  // far apart
        }
    }
    void resolve() { game::resolveRacePlayerBodyCollisions(world.rdram()); }

    racer_test::RacerWorld world;
};

struct PairCase {
    const char* name;
    int32_t bx, by, bz;  // racer 1 against racer 0 at the origin
    uint32_t flagsA, flagsB;
    int32_t ax2, bx2, bz2;  // where they end
    int32_t heightA = 0xE0000, heightB = 0xE0000;
};

TEST_F(BodyCollisions, PairsOverlapByTheCylinderTestAndPushApart) {
    constexpr uint32_t kHeld = 0x1000;
    const std::vector<PairCase> cases = {
        {"10.0 apart: 3.0 each", 10 * kUnit, 0, 0, 0, 0, -3 * kUnit, 13 * kUnit, 0},
        {"A held: B moves 6.0", 10 * kUnit, 0, 0, kHeld, 0, 0, 16 * kUnit, 0},
        {"B held: A moves 6.0", 10 * kUnit, 0, 0, 0, kHeld, -6 * kUnit, 10 * kUnit, 0},
        {"both held: nothing", 10 * kUnit, 0, 0, kHeld, kHeld, 0, 10 * kUnit, 0},
        {"B's base A's height higher", 10 * kUnit, 0xE0000, 0, 0, 0, -3 * kUnit, 13 * kUnit, 0},
        {"one unit more", 10 * kUnit, 0xE0001, 0, 0, 0, 0, 10 * kUnit, 0},
        {"B's base B's height lower", 10 * kUnit, -0xE0000, 0, 0, 0, -3 * kUnit, 13 * kUnit, 0},
        {"one unit lower", 10 * kUnit, -0xE0001, 0, 0, 0, 0, 10 * kUnit, 0},
        // B's base 20.0 above A's: the lower cylinder, A, must reach it.
        {"A 14.0 tall under B 30.0: apart", 10 * kUnit, 20 * kUnit, 0, 0, 0, 0, 10 * kUnit, 0, 14 * kUnit, 30 * kUnit},
        {"A 30.0 tall under B 14.0: they meet", 10 * kUnit, 20 * kUnit, 0, 0, 0, -3 * kUnit, 13 * kUnit, 0, 30 * kUnit,
         14 * kUnit},
        // B's base 20.0 below A's: B must reach A's.
        {"B 14.0 tall under A 30.0: apart", 10 * kUnit, -20 * kUnit, 0, 0, 0, 0, 10 * kUnit, 0, 30 * kUnit, 14 * kUnit},
        {"B 30.0 tall under A 14.0: they meet", 10 * kUnit, -20 * kUnit, 0, 0, 0, -3 * kUnit, 13 * kUnit, 0, 14 * kUnit,
         30 * kUnit},
        {"x exactly R", 16 * kUnit, 0, 0, 0, 0, 0, 16 * kUnit, 0},
        {"z exactly R", 0, 0, 16 * kUnit, 0, 0, 0, 0, 16 * kUnit},
        {"within R on each axis, not in distance", 12 * kUnit, 0, 12 * kUnit, 0, 0, 0, 12 * kUnit, 12 * kUnit},
        {"A no contact flag", 10 * kUnit, 0, 0, 0x200000, 0, 0, 10 * kUnit, 0},
        {"B no contact flag", 10 * kUnit, 0, 0, 0, 0x200000, 0, 10 * kUnit, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.place(0, 0, 0, 0);
        world.place(1, c.bx, c.by, c.bz);
        world.set32(0, collisionHeight, c.heightA);
        world.set32(1, collisionHeight, c.heightB);
        world.set32(0, stateFlags, c.flagsA);
        world.set32(1, stateFlags, c.flagsB);
        resolve();
        EXPECT_EQ(world.s32(0, positionX), c.ax2);
        EXPECT_EQ(world.s32(0, positionZ), 0);
        EXPECT_EQ(world.s32(1, positionX), c.bx2);
        EXPECT_EQ(world.s32(1, positionZ), c.bz2);
    }
}

TEST_F(BodyCollisions, GhostsAndRacersNotTakingPartAreLeftAlone) {
    for (const uint32_t field : std::initializer_list<uint32_t>{isGhost, isRacing}) {
        SCOPED_TRACE(field);
        world.place(0, 0, 0, 0);
        world.place(1, 10 * kUnit, 0, 0);
        world.set8(1, field, field == isGhost ? 1 : 0);
        resolve();
        EXPECT_EQ(world.s32(0, positionX), 0);
        EXPECT_EQ(world.s32(1, positionX), 10 * kUnit);
        world.set8(1, isGhost, 0);
    }
}

TEST_F(BodyCollisions, FourInARowResolveInPairOrderOnMovedPositions) {
    for (uint32_t i = 0; i < 4; ++i) {
        world.place(i, 10 * kUnit * static_cast<int32_t>(i), 0, 0);
    }
    resolve();
    // (0,1) overlap 6: -3, 13; (1,2) 13 to 20, overlap 9: 8.5, 24.5; (2,3)
    // 24.5 to 30, overlap 10.5: 19.25, 35.25.
    EXPECT_EQ(world.s32(0, positionX), -0x30000);
    EXPECT_EQ(world.s32(1, positionX), 0x88000);
    EXPECT_EQ(world.s32(2, positionX), 0x134000);
    EXPECT_EQ(world.s32(3, positionX), 0x234000);
}

struct PushCase {
    const char* name;
    int32_t vx, vz;
    int32_t vx2, vz2;
};

TEST_F(BodyCollisions, AnObjectCylinderPushesOutAndBendsTheVelocity) {
    constexpr uint32_t kPoint = 0x80500000;
    world.memory().set_words(kPoint, {0, 0, 0});
    const std::vector<PushCase> cases = {
        {"toward the object: bounced", -0x10000, 0, 0x10000, 0},
        {"along it: kept", 0, 0x10000, 0, 0x10000},
        {"away from it: kept", 0x10000, 0, 0x10000, 0},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.place(1, 10 * kUnit, 0, 0);
        world.set8(1, isGhost, 1);  // ghosts are pushed by objects
        world.set32(1, lastVelocityX, c.vx);
        world.set32(1, lastVelocityZ, c.vz);
        world.set16(1, pendingHitBits, 0x0100);
        game::pushRacePlayerOutOfCylinderAndApplyItemHit(world.rdram(), kPoint, 8 * kUnit, 14 * kUnit, 0x10002, 1);
        EXPECT_EQ(world.s32(1, positionX), 16 * kUnit) << "the whole overlap";
        EXPECT_EQ(world.s32(1, lastVelocityX), c.vx2);
        EXPECT_EQ(world.s32(1, lastVelocityZ), c.vz2);
        EXPECT_EQ(world.memory().u16(world.racer(1) + pendingHitBits), 0x0102) << "the low 16 bits ORed in";
    }
    // No overlap, or not taking part: nothing at all.
    world.place(1, 16 * kUnit, 0, 0);
    world.set16(1, pendingHitBits, 0);
    game::pushRacePlayerOutOfCylinderAndApplyItemHit(world.rdram(), kPoint, 8 * kUnit, 14 * kUnit, 2, 1);
    EXPECT_EQ(world.memory().u16(world.racer(1) + pendingHitBits), 0);
    world.place(1, 10 * kUnit, 0, 0);
    world.set8(1, isRacing, 0);
    game::pushRacePlayerOutOfCylinderAndApplyItemHit(world.rdram(), kPoint, 8 * kUnit, 14 * kUnit, 2, 1);
    EXPECT_EQ(world.s32(1, positionX), 10 * kUnit);
}

// The index comes from the caller's stack: one outside 0..3 would write past
// the records, over the cells that follow them.
TEST_F(BodyCollisions, AnObjectPushForARacerIndexOutsideTheRecordsDoesNothing) {
    constexpr uint32_t kPoint = 0x80500000;
    const std::vector<uint8_t> before = world.memory().bytes(game::racePlayers, 0x2000 + 4 * game::kRacePlayerSize);
    for (const int16_t index : {int16_t{4}, int16_t{5}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(index);
        world.memory().set_words(kPoint, {0, 0, 0});
        game::pushRacePlayerOutOfCylinderAndApplyItemHit(world.rdram(), kPoint, 8 * kUnit, 14 * kUnit, 0xFFFF, index);
        EXPECT_EQ(world.memory().bytes(game::racePlayers, 0x2000 + 4 * game::kRacePlayerSize), before);
    }
    // Through its guest adapter, with the index in the stacked fifth slot.
    world.place(2, 10 * kUnit, 0, 0);
    world.memory().set_words(kPoint, {0, 0, 0});
    world.memory().set_u32(racer_test::kWorkStack + 16, 2);
    world.race.run(game::fn::pushRacePlayerOutOfCylinderAndApplyItemHit, {kPoint, 8 * kUnit, 14 * kUnit, 4});
    EXPECT_EQ(world.s32(2, positionX), 16 * kUnit);
    EXPECT_EQ(world.memory().u16(world.racer(2) + pendingHitBits), 4);
}

}  // namespace
