// The contact tests: the strict and inclusive bounds of the cylinder and the
// sphere as one table over every function, the push-out and the mirrored
// contact velocity, the speed-gated push-or-hit, the records skipped, racer
// indices outside the four records, the fifth argument read from sp + 16, and
// one race frame on the harness after which a prop and a projectile touch the
// racers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;

constexpr uint32_t kObject = 0x80380000;  // the object's position
constexpr int32_t kBodyRadius = 8 * kUnit;
constexpr int32_t kBodyHeight = 14 * kUnit;
constexpr int32_t kObjectRadius = 2 * kUnit;  // the reach R is 10.0
constexpr int32_t kReach = kBodyRadius + kObjectRadius;
constexpr int32_t kObjectHeight = 10 * kUnit;

class RacerContacts : public RacerServicesTest {
protected:
    RacerContacts() {
        for (uint32_t k = 0; k < 4; ++k) {
            setS32(k, collisionRadius, kBodyRadius);
            setS32(k, collisionHeight, kBodyHeight);
            // Racers 1..3 stand far away.
            setS32(k, positionX, static_cast<int32_t>(k) * 1000 * kUnit);
        }
    }
    // Racer 0's body at (x, lower .. lower + 14.0, z).
    void placeRacer0(int32_t x, int32_t lower, int32_t z) {
        setS32(0, positionX, x);
        setS32(0, positionY, lower + 6 * kUnit);
        setS32(0, lowerPositionY, lower);
        setS32(0, positionZ, z);
    }
    void placeObject(int32_t x, int32_t y, int32_t z) { setVector(kObject, x, y, z); }
    bool moved0(int32_t x, int32_t z) { return s32(0, positionX) != x || s32(0, positionZ) != z; }
};

// A placement of racer 0 (lower at 0) and the object, and whether the strict
// inside test and the inclusive push bounds touch.
struct CylinderCase {
    const char* name;
    int32_t racerX, racerZ;  // the object stands on the axis x = z = 0
    int32_t objectY;
    bool inside;
    bool pushTouches;
    bool moves = true;  // a depth of one unit moves the racer by 0: sin x 1 / 4096
};

TEST_F(RacerContacts, CylinderBoundsAreStrictForTheInsideTestAndInclusiveForThePushes) {
    constexpr int32_t k = 2 * kUnit;  // 3k, 4k, 5k: a distance of exactly R
    const std::vector<CylinderCase> cases = {
        {"distance R", 3 * k, 4 * k, 0, false, false},
        {"distance R - 1", 3 * k, 4 * k - 1, 0, true, true, false},
        {"|dx| = R on the x axis", kReach, 0, 0, false, false},
        {"object bottom level with the racer's top", kUnit, 0, kBodyHeight, false, true},
        {"object bottom one unit above it", kUnit, 0, kBodyHeight + 1, false, false},
        {"object top level with the racer's bottom", kUnit, 0, -kObjectHeight, false, true},
        {"object top one unit below it", kUnit, 0, -kObjectHeight - 1, false, false},
        {"object bottom inside the body", kUnit, 0, kBodyHeight - 1, true, true},
    };
    for (const CylinderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reset = [&] {
            placeRacer0(c.racerX, 0, c.racerZ);
            placeObject(0, c.objectY, 0);
            setS16(0, pendingHitBits, 0);
            setS32(0, lastVelocityX, 0);
            setS32(0, lastVelocityZ, -3 * kUnit);
        };
        reset();
        EXPECT_EQ(game::isRacePlayerInsideCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, 0),
                  c.inside ? 1 : 0);
        game::pushRacePlayerOutOfCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, 0);
        EXPECT_EQ(moved0(c.racerX, c.racerZ), c.pushTouches && c.moves) << "pushRacePlayerOutOfCylinder";
        EXPECT_EQ(u16(0, pendingHitBits), 0) << "the plain push records no hit";
        reset();
        game::pushRacePlayersOutOfCylinderAndApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 0x0002);
        EXPECT_EQ(moved0(c.racerX, c.racerZ), c.pushTouches && c.moves) << "push and hit";
        EXPECT_EQ(u16(0, pendingHitBits), c.pushTouches ? 0x0002 : 0) << "push and hit";
        reset();
        game::pushRacePlayersOutOfCylinderOrApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 3 * kUnit,
                                                         0x0004);
        EXPECT_EQ(moved0(c.racerX, c.racerZ), c.pushTouches && c.moves) << "push or hit, slow racer";
        EXPECT_EQ(u16(0, pendingHitBits), 0) << "push or hit, slow racer";
        EXPECT_EQ(s32(0, lastVelocityZ), -3 * kUnit) << "push or hit keeps the contact velocity";
        reset();
        setS32(0, horizontalSpeed, 3 * kUnit);
        game::pushRacePlayersOutOfCylinderOrApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 3 * kUnit,
                                                         0x0004);
        setS32(0, horizontalSpeed, 0);
        EXPECT_FALSE(moved0(c.racerX, c.racerZ)) << "push or hit, fast racer";
        EXPECT_EQ(u16(0, pendingHitBits), c.pushTouches ? 0x0004 : 0) << "push or hit, fast racer";
    }
}

// The sphere functions: the body's centre is 8.0 above lowerPositionY.
struct SphereCase {
    const char* name;
    int32_t dx, dy, dz;  // object minus the body's centre
    bool inside;
};

TEST_F(RacerContacts, SphereBoundsAreStrictOnEveryAxisAndTheDistance) {
    constexpr int32_t k = 2 * kUnit;
    const std::vector<SphereCase> cases = {
        {"distance R in x and z", 3 * k, 0, 4 * k, false},
        {"distance R in y and z", 0, 3 * k, 4 * k, false},
        {"distance R - 1", 3 * k, 4 * k - 1, 0, true},
        {"|dy| = R straight above", 0, kReach, 0, false},
        {"|dy| = R - 1 straight below", 0, -(kReach - 1), 0, true},
        {"at the centre", 0, 0, 0, true},
    };
    for (const SphereCase& c : cases) {
        SCOPED_TRACE(c.name);
        placeRacer0(0, 20 * kUnit, 0);
        placeObject(c.dx, 20 * kUnit + kBodyRadius + c.dy, c.dz);
        setS16(0, pendingHitBits, 0);
        EXPECT_EQ(game::tryApplyRacePlayerItemHit(rdram(), kObject, kObjectRadius, 0x0008, 0), c.inside ? 1 : 0);
        EXPECT_EQ(u16(0, pendingHitBits), c.inside ? 0x0008 : 0);
        setS16(0, pendingHitBits, 0);
        game::applyItemHitToRacePlayersInsideSphere(rdram(), kObject, kObjectRadius, 0x0020);
        EXPECT_EQ(u16(0, pendingHitBits), c.inside ? 0x0020 : 0);
        EXPECT_EQ(s32(0, positionX), 0) << "the sphere hits never push";
    }
}

TEST_F(RacerContacts, PushOutMovesTheRacerToTheReachAlongItsDirectionFromTheAxis) {
    // On the x axis, 6.0 from the axis: pushed by 4.0 toward +x.
    placeRacer0(6 * kUnit, 0, 0);
    placeObject(0, 0, 0);
    game::pushRacePlayerOutOfCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, 0);
    EXPECT_EQ(s32(0, positionX), kReach);
    EXPECT_EQ(s32(0, positionZ), 0);
    EXPECT_EQ(s32(0, positionY), 6 * kUnit) << "y is left alone";

    // On the axis itself: the angle of (0, 0) is 0, so the racer moves R toward -z.
    placeRacer0(5 * kUnit, 0, 7 * kUnit);
    placeObject(5 * kUnit, 0, 7 * kUnit);
    setS32(0, lastVelocityX, 0x12345);
    setS32(0, lastVelocityZ, 0x23456);
    setS16(0, pendingHitBits, 0x0100);
    game::pushRacePlayersOutOfCylinderAndApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 0xFFFF0002u);
    EXPECT_EQ(s32(0, positionX), 5 * kUnit);
    EXPECT_EQ(s32(0, positionZ), 7 * kUnit - kReach);
    EXPECT_EQ(s32(0, lastVelocityX), 0x12345) << "the tangential part stays";
    EXPECT_EQ(s32(0, lastVelocityZ), -0x23456) << "the inward part is mirrored";
    EXPECT_EQ(u16(0, pendingHitBits), 0x0102) << "bits above the low 16 are ignored; earlier bits stay";
}

TEST_F(RacerContacts, OnlyTheInwardPartOfTheContactVelocityIsMirrored) {
    struct VelocityCase {
        const char* name;
        int32_t vx, vz;
        int32_t expectX, expectZ;
    };
    // The racer is on the +x side of the axis: +x points away from it.
    const std::vector<VelocityCase> cases = {
        {"moving away keeps its velocity", 2 * kUnit, kUnit, 2 * kUnit, kUnit},
        {"moving toward the axis bounces back", -2 * kUnit, kUnit, 2 * kUnit, kUnit},
        {"moving along the surface keeps its velocity", 0, -kUnit, 0, -kUnit},
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        placeRacer0(6 * kUnit, 0, 0);
        placeObject(0, 0, 0);
        setS32(0, lastVelocityX, c.vx);
        setS32(0, lastVelocityZ, c.vz);
        game::pushRacePlayersOutOfCylinderAndApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 0x0002);
        EXPECT_EQ(s32(0, lastVelocityX), c.expectX);
        EXPECT_EQ(s32(0, lastVelocityZ), c.expectZ);
    }
}

TEST_F(RacerContacts, PushOrHitHitsFromTheThresholdOnAndPushesBelowIt) {
    for (const int32_t speed : {3 * kUnit, 3 * kUnit + 1, 3 * kUnit - 1}) {
        SCOPED_TRACE(speed);
        placeRacer0(6 * kUnit, 0, 0);
        placeObject(0, 0, 0);
        setS32(0, horizontalSpeed, speed);
        setS16(0, pendingHitBits, 0);
        game::pushRacePlayersOutOfCylinderOrApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 3 * kUnit,
                                                         0x70004);
        const bool hit = speed >= 3 * kUnit;
        EXPECT_EQ(u16(0, pendingHitBits), hit ? 0x0004 : 0);
        EXPECT_EQ(s32(0, positionX), hit ? 6 * kUnit : kReach) << "a hit racer is not moved";
    }
}

TEST_F(RacerContacts, RecordsNotRacingAndInvisibleRacers) {
    // Every racer overlaps the object.
    placeObject(0, 0, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        setS32(k, positionX, kUnit);
        setS32(k, positionZ, 0);
        setS32(k, lowerPositionY, 0);
    }
    setU8(1, isRacing, 0);
    setS16(2, invisibleTimer, 30);
    // Fast racers: the push-or-hit hits without moving; then the push-and-hit
    // moves every touching racer to the reach.
    for (uint32_t k = 0; k < 4; ++k) {
        setS32(k, horizontalSpeed, 0x7FFFFFFF);
    }
    game::pushRacePlayersOutOfCylinderOrApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 0, 0x0004);
    game::pushRacePlayersOutOfCylinderAndApplyItemHit(rdram(), kObject, kObjectRadius, kObjectHeight, 0x0002);
    placeObject(kReach, kBodyRadius, 0);  // the sphere: reaches every body pushed to R
    game::applyItemHitToRacePlayersInsideSphere(rdram(), kObject, 3 * kObjectRadius, 0x0020);
    int32_t hits = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        hits += game::tryApplyRacePlayerItemHit(rdram(), kObject, 3 * kObjectRadius, 0x0008, static_cast<int16_t>(k));
    }
    EXPECT_EQ(hits, 2) << "racers 0 and 3";
    EXPECT_EQ(u16(1, pendingHitBits), 0) << "not racing: never hit";
    EXPECT_EQ(s32(1, positionX), kUnit) << "not racing: never pushed";
    EXPECT_EQ(game::isRacePlayerInsideCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, 1), 0);
    EXPECT_EQ(u16(2, pendingHitBits), 0x0026) << "invisible: every hit but the projectile's";
    EXPECT_NE(s32(2, positionX), kUnit) << "invisible: still pushed";
    EXPECT_EQ(u16(0, pendingHitBits), 0x002E);
    EXPECT_EQ(u16(3, pendingHitBits), 0x002E);
}

TEST_F(RacerContacts, ARacerIndexOutsideTheFourRecordsTouchesNothing) {
    // A body that would overlap, laid out where a fifth record would start.
    const uint32_t beyond = game::racePlayersEnd;
    memory_.set_u8(beyond + isRacing, 1);
    memory_.set_u32(beyond + collisionRadius, static_cast<uint32_t>(kBodyRadius));
    memory_.set_u32(beyond + collisionHeight, static_cast<uint32_t>(kBodyHeight));
    memory_.set_u32(beyond + positionX, static_cast<uint32_t>(kUnit));
    placeObject(0, 0, 0);
    const std::vector<uint8_t> before = memory_.bytes(beyond, game::kRacePlayerSize);
    for (const int16_t index : {int16_t{4}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(game::isRacePlayerInsideCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, index), 0);
        game::pushRacePlayerOutOfCylinder(rdram(), kObject, kObjectRadius, kObjectHeight, index);
        EXPECT_EQ(game::tryApplyRacePlayerItemHit(rdram(), kObject, kObjectRadius, 0x0008, index), 0);
    }
    EXPECT_EQ(memory_.bytes(beyond, game::kRacePlayerSize), before);
}

TEST_F(RacerContacts, TheFifthArgumentOfPushOrHitIsReadFromTheStack) {
    constexpr uint32_t kStack = 0x80390000;
    placeRacer0(6 * kUnit, 0, 0);
    placeObject(0, 0, 0);
    setS32(0, horizontalSpeed, 5 * kUnit);
    relux_context registers{};
    const uint32_t args[] = {kObject, static_cast<uint32_t>(kObjectRadius), static_cast<uint32_t>(kObjectHeight),
                             static_cast<uint32_t>(3 * kUnit)};
    for (int i = 0; i < 4; ++i) {
        registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
    }
    registers.r[guest::sp] = guest::sign_extend32(kStack);
    memory_.set_u32(kStack + 16, 0x00010004);
    run_function(rdram(), game::fn::pushRacePlayersOutOfCylinderOrApplyItemHit, registers);
    EXPECT_EQ(u16(0, pendingHitBits), 0x0004);
}

// A race frame on the harness, then the frame's objects: a prop cylinder at
// racer 0 and a homing projectile at racer 1, through their registered entries.
TEST(RacerContactsOnTheRaceFrame, APropAndAProjectileLeaveTheirPushesAndBits) {
    RaceHarness race;
    GuestRdram& m = race.memory;
    m.set_u8(game::raceSession + game::race_session::activeRacerCount, 2);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t r = game::racePlayerRecord(k);
        m.set_u8(r + isRacing, 1);
        m.set_u16(r + racerIndex, static_cast<uint16_t>(k));
        m.set_u32(r + collisionRadius, static_cast<uint32_t>(kBodyRadius));
        m.set_u32(r + collisionHeight, static_cast<uint32_t>(kBodyHeight));
        m.set_u32(r + positionX, static_cast<uint32_t>(100 * kUnit * static_cast<int32_t>(k)));
        m.set_u32(r + previousPositionX, m.u32(r + positionX));
        m.set_u32(r + positionY, static_cast<uint32_t>(6 * kUnit));
        m.set_u32(r + previousPositionY, static_cast<uint32_t>(6 * kUnit));
    }
    race.frame();
    const uint32_t r0 = game::racePlayerRecord(0);
    const uint32_t r1 = game::racePlayerRecord(1);
    const int32_t lower0 = m.s32(r0 + lowerPositionY);

    // The prop: 4.0 to the -x side of racer 0, standing on its lower point.
    constexpr uint32_t kProp = 0x80380000;
    m.set_u32(kProp, static_cast<uint32_t>(-4 * kUnit));
    m.set_u32(kProp + 4, static_cast<uint32_t>(lower0));
    m.set_u32(kProp + 8, 0);
    m.set_u32(r0 + lastVelocityX, static_cast<uint32_t>(-kUnit));  // running into it
    m.set_u32(r0 + lastVelocityZ, 0);
    race.run(game::fn::pushRacePlayersOutOfCylinderAndApplyItemHit,
             {kProp, static_cast<uint32_t>(kObjectRadius), static_cast<uint32_t>(kObjectHeight), 0x0002});
    EXPECT_EQ(m.s32(r0 + positionX), -4 * kUnit + kReach);
    EXPECT_EQ(m.s32(r0 + lastVelocityX), kUnit) << "bounced off the prop";
    EXPECT_EQ(m.u16(r0 + pendingHitBits), 0x0002);

    // The projectile: 3.0 across, at racer 1's centre.
    constexpr uint32_t kProjectile = 0x80380010;
    m.set_u32(kProjectile, m.u32(r1 + positionX));
    m.set_u32(kProjectile + 4, static_cast<uint32_t>(m.s32(r1 + lowerPositionY) + kBodyRadius));
    m.set_u32(kProjectile + 8, m.u32(r1 + positionZ));
    int32_t hits = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        const relux_context out =
            race.run(game::fn::tryApplyRacePlayerItemHit, {kProjectile, static_cast<uint32_t>(3 * kUnit), 0x0008, k});
        hits += static_cast<int32_t>(guest::low32(out.r[guest::v0]));
    }
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(m.u16(r1 + pendingHitBits), 0x0008);
    EXPECT_EQ(m.u16(r0 + pendingHitBits), 0x0002) << "racer 0 stands 100.0 away from the projectile";

    // The racers' next update hands the bits to the resolver, which consumes them.
    race.frame();
    EXPECT_EQ(m.u16(r0 + pendingHitBits), 0);
    EXPECT_EQ(m.u16(r1 + pendingHitBits), 0);
}

}  // namespace
}  // namespace phc::test
