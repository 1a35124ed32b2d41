// The velocity and path helpers on a racer facing along the world axes over
// flat ground, where the local frame is the world's: the push thresholds, the
// friction choice and the half limit, frictions that stop a component exactly
// at 0, the clamps at their limit and the zero-length vector with a negative
// limit, the projected position, and the lane offsets of the fixed course and
// of the tables with the 6.0 step of the smoothed offset.

#include <gtest/gtest.h>

#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;

// Checks the velocity, clamp, projected position and path offset helpers by writing racer fields
// or table entries into emulated memory, calling a helper and comparing what it returns or leaves
// behind. The velocity and clamp tests run tables of rows, and each iteration writes its inputs
// afresh, so a row does not depend on the one before it. The smoothed offset test is the opposite:
// it relies on the value that the racer's record keeps from call to call.
constexpr uint32_t kVector = 0x80380000;

class RacerVelocity : public RacerServicesTest {
protected:
    void velocity(int32_t x, int32_t y, int32_t z) {
        setS32(0, velocityX, x);
        setS32(0, velocityY, y);
        setS32(0, velocityZ, z);
    }
};

// A forward (z) speed, the pushes and frictions, and the speed they leave.
struct LocalCase {
    const char* name;
    int32_t vz;
    // Back friction applies while the speed is negative and front friction otherwise. The two also
    // interact: when they differ, forward motion is held to half of maxSpeed.
    int32_t push, slopePush, back, front;
    int32_t maxSpeed;
    int32_t expectZ;
};

TEST_F(RacerVelocity, PushFrictionAndLimitAlongTheHeading) {
    // Far above every speed used with it, so even its half never limits a row that is about pushes
    // or frictions.
    const int32_t big = 100 * kUnit;
    const std::vector<LocalCase> cases = {
        {"standing still", 0, 0, 0, 0, 0, big, 0},
        {"a push from 3.0 is not added", 0x30000, 0x1000, 0, 0, 0, big, 0x30000},
        {"a push from just below 3.0 is", 0x2FFFF, 0x1000, 0, 0, 0, big, 0x30FFF},
        {"a back push from -3.0 is not added", -0x30000, -0x1000, 0, 0, 0, big, -0x30000},
        {"a back push from -0x2FFFF is", -0x2FFFF, -0x1000, 0, 0, 0, big, -0x30FFF},
        {"the slope push is always added", 0x40000, 0x1000, 0x800, 0, 0, big, 0x40800},
        {"a front friction beyond the speed stops it at 0", 0x100, 0, 0, 0, 0x200, big, 0},
        {"a back friction beyond the speed stops it at 0", -0x100, 0, 0, 0x200, 0, big, 0},
        {"front friction", 0x1000, 0, 0, 0, 0x200, big, 0xE00},
        {"back friction", -0x1000, 0, 0, 0x300, 0x200, big, -0xD00},
        {"equal frictions: the full limit forward", 3 * kUnit, 0, 0, 1, 1, 4 * kUnit, 3 * kUnit - 1},
        {"unequal frictions: the half limit forward", 3 * kUnit, 0, 0, 2, 1, 4 * kUnit, 2 * kUnit - 1},
        {"unequal frictions: the full limit backward", -5 * kUnit, 0, 0, 1, 2, 4 * kUnit, -4 * kUnit + 1},
    };
    // The limit is applied before the friction, which explains the odd last digits: 3 units under
    // a half limit of 2 units becomes 2 units, and a front friction of 1 then leaves 2 * kUnit -
    // 1.
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.name);
        velocity(0, 0x1234, c.vz);
        setS32(0, maxSpeed, c.maxSpeed);
        // The zero between the slope push and the back friction is the lateral friction. With no
        // side speed it has nothing to slow.
        game::updateRacePlayerLocalVelocity(rdram(), racer(0), c.push, c.slopePush, 0, c.back, c.front);
        EXPECT_EQ(s32(0, velocityZ), c.expectZ);
        EXPECT_EQ(s32(0, localForwardSpeed), c.expectZ);
        EXPECT_EQ(s32(0, velocityX), 0);
        EXPECT_EQ(s32(0, localLateralSpeed), 0);
        EXPECT_EQ(s32(0, velocityY), 0x1234) << "the world vertical speed is stored back unchanged";
        // The stored value is the vertical speed in the ground's frame plus 4096. On flat ground
        // that frame matches the world's, so the input 0x1234 shows through directly.
        EXPECT_EQ(s32(0, slopeVerticalSpeed), 0x1234 + 4096);
    }
}

TEST_F(RacerVelocity, SideSpeedSlowsByTheLateralFrictionAndMotionIntoTheGroundIsDropped) {
    velocity(-0x500, -0x7000, 0);
    setS32(0, maxSpeed, 100 * kUnit);
    // This variant takes no slope push, so 0x200 lands on the lateral friction: -0x500 moves
    // toward zero to -0x300.
    game::updateRacePlayerLocalVelocityNoVerticalOffset(rdram(), racer(0), 0, 0x200, 0, 0);
    EXPECT_EQ(s32(0, localLateralSpeed), -0x300);
    EXPECT_EQ(s32(0, velocityX), -0x300);
    // The downward -0x7000 is replaced by 0 before the constant 4096 is added, while the world
    // speed checked below keeps its original value.
    EXPECT_EQ(s32(0, slopeVerticalSpeed), 4096) << "no motion into the ground";
    EXPECT_EQ(s32(0, velocityY), -0x7000);
}

TEST_F(RacerVelocity, TheFrictionsBeyondTheFourthArgumentComeFromTheStack) {
    constexpr uint32_t kStack = 0x80390000;
    velocity(0, 0, 0x1000);
    setS32(0, maxSpeed, 100 * kUnit);
    relux_context registers{};
    // The racer, push, slope push and lateral friction fill the four argument registers. The two
    // remaining arguments follow on the stack.
    const uint32_t args[] = {racer(0), 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
    }
    registers.r[guest::sp] = guest::sign_extend32(kStack);
    // The calling convention reserves 16 bytes at the stack pointer for the four register
    // arguments, so the fifth argument starts at offset 16.
    memory_.set_u32(kStack + 16, 0x300);  // back
    memory_.set_u32(kStack + 20, 0x100);  // front
    run_function(rdram(), game::fn::updateRacePlayerLocalVelocity, registers);
    // The frictions differ on purpose: forward motion must lose the front one, 0x1000 - 0x100 =
    // 0xF00. Swapped stack slots would give 0xD00.
    EXPECT_EQ(s32(0, velocityZ), 0xF00);
}

struct ClampCase {
    const char* name;
    int32_t x, z;
    int32_t maxSpeed;
    bool half;
    int32_t expectX, expectZ;
};

TEST_F(RacerVelocity, ClampsLimitTheHorizontalLengthAndNeverY) {
    const int32_t u = kUnit;
    // The 3-4-5 triangle gives an exact length of 5 units, so the expected values follow from
    // product times limit over length, truncated toward zero. The products need 64 bits. In the
    // last row half of -10 units is -5 units, and 3 * -5 / 5 gives -3, so a negative limit turns
    // the vector round.
    const std::vector<ClampCase> cases = {
        {"length equal to the limit", 3 * u, 4 * u, 5 * u, false, 3 * u, 4 * u},
        {"one unit above it", 3 * u, 4 * u, 5 * u - 1, false,
         static_cast<int32_t>(int64_t{3 * u} * (5 * u - 1) / (5 * u)),
         static_cast<int32_t>(int64_t{4 * u} * (5 * u - 1) / (5 * u))},
        {"the half limit", 3 * u, -4 * u, 5 * u, true, static_cast<int32_t>(int64_t{3 * u} * (5 * u / 2) / (5 * u)),
         static_cast<int32_t>(int64_t{-4 * u} * (5 * u / 2) / (5 * u))},
        {"a half limit of one unit is 0", 7, -9, 1, true, 0, 0},
        {"a zero vector with a negative limit stays", 0, 0, -5 * u, false, 0, 0},
        {"a negative half limit scales through zero", 3 * u, 4 * u, -10 * u, true, -3 * u, -4 * u},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        setVector(kVector, c.x, 0x777, c.z);
        setS32(0, maxSpeed, c.maxSpeed);
        if (c.half) {
            game::clampRacePlayerVectorXZHalfSpeed(rdram(), kVector, racer(0));
        } else {
            game::clampRacePlayerVectorXZSpeed(rdram(), kVector, racer(0));
        }
        EXPECT_EQ(memory_.s32(kVector), c.expectX);
        // The marker 0x777 would change if Y were scaled along with the other two components.
        EXPECT_EQ(memory_.s32(kVector + 4), 0x777);
        EXPECT_EQ(memory_.s32(kVector + 8), c.expectZ);
    }
}

TEST_F(RacerVelocity, TheProjectedPointLies12UnitsUpTheTiltedAxis) {
    setVector(racer(0) + positionX, 5 * kUnit, 6 * kUnit, 7 * kUnit);
    game::updateRacePlayerProjectedPosition(rdram(), racer(0));
    EXPECT_EQ(s32(0, projectedPosition + 0), 5 * kUnit);
    EXPECT_EQ(s32(0, projectedPosition + 4), 18 * kUnit);
    EXPECT_EQ(s32(0, projectedPosition + 8), 7 * kUnit);
    // Pitched a quarter turn, the axis points along +z; the roll plays no part.
    setS16(0, pitch, 1024);
    // With the pitch set, a roll that took part would tilt the point sideways and change X from 5
    // units.
    setS16(0, roll, 300);
    game::updateRacePlayerProjectedPosition(rdram(), racer(0));
    EXPECT_EQ(s32(0, projectedPosition + 0), 5 * kUnit);
    EXPECT_EQ(s32(0, projectedPosition + 4), 6 * kUnit);
    EXPECT_EQ(s32(0, projectedPosition + 8), 19 * kUnit);
}

class RacerPathOffsets : public RacerServicesTest {
protected:
    static constexpr uint32_t kLanes = 0x80380000;
    void course(int16_t id) {
        memory_.set_u16(game::raceSession + game::race_session::courseId, static_cast<uint16_t>(id));
    }
    // Lane `line` of course `id`: the array at kLanes + 0x100 * line, value v at point p.
    void lane(int16_t id, uint32_t line, uint32_t point, int8_t v) {
        memory_.set_u32(game::racePathOffsetTables + 16u * static_cast<uint32_t>(id) + 4 * line, kLanes + 0x100 * line);
        memory_.set_u8(kLanes + 0x100 * line + point, static_cast<uint8_t>(v));
    }
};

TEST_F(RacerPathOffsets, CourseSevenKeepsFixedLanesAndTouchesNoRacer) {
    course(7);
    const int32_t fixed[4] = {-0xC0000, 0xC0000, -0x240000, 0x240000};
    for (uint32_t k = 0; k < 4; ++k) {
        setS32(k, smoothedPathOffset, 0x1234);
    }
    for (int32_t line = 0; line < 4; ++line) {
        // Point 99 has no table entry set up here, so a match shows that the point plays no part
        // in the fixed lanes.
        EXPECT_EQ(game::getRacePlayerPathOffset(rdram(), line, 99), fixed[line]);
        EXPECT_EQ(game::updateRacePlayerSmoothedPathOffset(rdram(), line, 99, 2), fixed[line]);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s32(k, smoothedPathOffset), 0x1234);
    }
    // A line past the fixed four reads course 7's table.
    lane(7, 4, 3, -2);
    // A table byte is signed and counts steps of 4 units, so -2 stands for -8 units.
    EXPECT_EQ(game::getRacePlayerPathOffset(rdram(), 4, 3), -8 * kUnit);
}

TEST_F(RacerPathOffsets, TheSmoothedOffsetMovesAtMostSixUnitsACall) {
    course(2);
    lane(2, 1, 40, 5);  // 20.0
    // The lowest signed byte, giving -128 * 4 = -512 units. Read as unsigned it would come out as
    // +512.
    lane(2, 3, 41, -128);
    EXPECT_EQ(game::getRacePlayerPathOffset(rdram(), 1, 40), 20 * kUnit);
    EXPECT_EQ(game::getRacePlayerPathOffset(rdram(), 3, 41), -512 * kUnit);
    // From 0 toward 20 units the offset gains 6 a call until only 2 remain. The fourth call then
    // lands exactly on the target instead of passing it, and the fifth stays there.
    const int32_t steps[] = {6 * kUnit, 12 * kUnit, 18 * kUnit, 20 * kUnit, 20 * kUnit};
    for (const int32_t expected : steps) {
        EXPECT_EQ(game::updateRacePlayerSmoothedPathOffset(rdram(), 1, 40, 3), expected);
        EXPECT_EQ(s32(3, smoothedPathOffset), expected);
    }
    EXPECT_EQ(s32(2, smoothedPathOffset), 0) << "only the named racer moves";
    // The target is now -512 units, but one call still takes only 6 units off the stored 20.
    EXPECT_EQ(game::updateRacePlayerSmoothedPathOffset(rdram(), 3, 41, 3), 14 * kUnit) << "and back down";
}

TEST_F(RacerPathOffsets, ARacerIndexOutsideTheFourRecordsMovesNothing) {
    course(2);
    lane(2, 1, 40, 5);
    const std::vector<uint8_t> before = memory_.bytes(game::racePlayersEnd, 0x1000);
    for (const int16_t index : {int16_t{4}, int16_t{-1}, int16_t{1000}}) {
        // A valid racer starting from 0 would return 6 units here, since the lane's target is 20.
        // The result 0 therefore shows that no step was taken.
        EXPECT_EQ(game::updateRacePlayerSmoothedPathOffset(rdram(), 1, 40, index), 0);
    }
    EXPECT_EQ(memory_.bytes(game::racePlayersEnd, 0x1000), before);
}

}  // namespace
}  // namespace phc::test
