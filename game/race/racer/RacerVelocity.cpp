// The velocity and path helpers of the modes: the velocity turned into the
// frame of the racer's heading and of the slope under it, pushed, clamped and
// slowed there and turned back; the horizontal speed clamps; the point 12.0 up
// the racer's tilted axis; and the lane offsets of the four racing lines. Every
// product of a 16.16 value with a 1.12 element is 64-bit, every quotient a
// 64-bit division truncating toward zero.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFixedMath.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
using namespace racer_math;
using arith::wrapAdd;
using arith::wrapNegate;
using arith::wrapSub;

constexpr int32_t kPushCeiling = 0x30000;      // a push never starts beyond ±3.0 in its direction
constexpr int32_t kSlopeVerticalLift = 4096;   // 1/16 above the slope-following vertical speed
constexpr int32_t kProjectedHeight = 0xC0000;  // 12.0
constexpr int32_t kLaneUnit = 0x40000;         // a lane table value of 1 is 4.0
constexpr int32_t kLaneStep = 0x60000;         // the smoothed offset moves at most 6.0 a call
constexpr int16_t kFixedLaneCourse = 7;        // the course whose lanes are fixed
constexpr int32_t kFixedLanes[4] = {-0xC0000, 0xC0000, -0x240000, 0x240000};

// Friction toward zero: never past it.
int32_t slowToward0(int32_t v, int32_t friction) {
    if (v >= 0) {
        return friction < v ? wrapSub(v, friction) : 0;
    }
    return v < wrapNegate(friction) ? wrapAdd(v, friction) : 0;
}

void clampVectorAt(uint8_t* rdram, VectorCell<int32_t> vector, int32_t limit) {
    int32_t x = load(rdram, vector.x);
    int32_t z = load(rdram, vector.z);
    clampRaceVectorXZ(x, z, limit);
    store(rdram, vector.x, x);
    store(rdram, vector.z, z);
}

int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }

}  // namespace

void clampRaceVectorXZ(int32_t& x, int32_t& z, int32_t limit) {
    const auto length = static_cast<int32_t>(
        integerSquareRoot64(static_cast<uint64_t>(product(x, x)) + static_cast<uint64_t>(product(z, z))));
    // A zero length is left alone: a negative limit would otherwise divide by it.
    if (!(limit < length) || length == 0) {
        return;
    }
    x = arith::low32(product(x, limit) / length);
    z = arith::low32(product(z, limit) / length);
}

void clampRacePlayerVectorXZSpeed(uint8_t* rdram, uint32_t vector, uint32_t racer) {
    clampVectorAt(rdram, VectorCell<int32_t>{vector}, load(rdram, racer + maxSpeed));
}

void clampRacePlayerVectorXZHalfSpeed(uint8_t* rdram, uint32_t vector, uint32_t racer) {
    clampVectorAt(rdram, VectorCell<int32_t>{vector}, load(rdram, racer + maxSpeed) / 2);
}

void updateRacePlayerLocalVelocity(uint8_t* rdram, uint32_t racer, int32_t push, int32_t slopePush,
                                   int32_t lateralFriction, int32_t backFriction, int32_t frontFriction) {
    const int32_t vx = load(rdram, racer + velocityX);
    const int32_t vy = load(rdram, racer + velocityY);
    const int32_t vz = load(rdram, racer + velocityZ);
    const int16_t h = load(rdram, racer + heading);
    const int16_t groundX = load(rdram, racer + groundPitch);
    const int16_t groundZ = load(rdram, racer + groundRoll);

    // Into the heading's frame, then the slope's.
    const int32_t s = fixedSine(rdram, -static_cast<int32_t>(h));
    const int32_t c = fixedCosine(rdram, -static_cast<int32_t>(h));
    const Vec3 local{over4096(product(vx, c) + product(vz, s)), vy, over4096(-product(vx, s) + product(vz, c))};
    Vec3 o = turn(rotationXZ(rdram, low16(-groundX), low16(-groundZ)), local);

    if (push > 0) {
        if (o.z < kPushCeiling) {
            o.z = wrapAdd(o.z, push);
        }
    } else if (o.z > -kPushCeiling) {
        o.z = wrapAdd(o.z, push);
    }
    o.z = wrapAdd(o.z, slopePush);
    if (o.y < 0) {
        o.y = 0;
    }

    int32_t friction = frontFriction;
    bool half = false;
    if (o.z < 0) {
        friction = backFriction;
    } else {
        half = backFriction != frontFriction;
    }
    const int32_t limit = load(rdram, racer + maxSpeed);
    clampRaceVectorXZ(o.x, o.z, half ? limit / 2 : limit);
    o.z = slowToward0(o.z, friction);
    o.x = slowToward0(o.x, lateralFriction);
    store(rdram, racer + localLateralSpeed, o.x);
    store(rdram, racer + localForwardSpeed, o.z);

    // Back to the world.
    const Vec3 w = turn(rotationZX(rdram, groundX, groundZ), o);
    store(rdram, racer + slopeVerticalSpeed, wrapAdd(w.y, kSlopeVerticalLift));
    const int32_t s2 = fixedSine(rdram, h);
    const int32_t c2 = fixedCosine(rdram, h);
    store(rdram, racer + velocityX, over4096(product(w.x, c2) + product(w.z, s2)));
    store(rdram, racer + velocityY, vy);
    store(rdram, racer + velocityZ, over4096(-product(w.x, s2) + product(w.z, c2)));
}

void updateRacePlayerLocalVelocityNoVerticalOffset(uint8_t* rdram, uint32_t racer, int32_t push,
                                                   int32_t lateralFriction, int32_t backFriction,
                                                   int32_t frontFriction) {
    updateRacePlayerLocalVelocity(rdram, racer, push, 0, lateralFriction, backFriction, frontFriction);
}

void updateRacePlayerProjectedPosition(uint8_t* rdram, uint32_t racer) {
    const Matrix3 m = rotationXY(rdram, load(rdram, racer + pitch), load(rdram, racer + heading));
    const Vec3 r = turn(m, {0, kProjectedHeight, 0});
    store(rdram, racer + projectedPosition.x, wrapAdd(load(rdram, racer + positionX), r.x));
    store(rdram, racer + projectedPosition.y, wrapAdd(load(rdram, racer + positionY), r.y));
    store(rdram, racer + projectedPosition.z, wrapAdd(load(rdram, racer + positionZ), r.z));
}

int32_t getRacePlayerPathOffset(uint8_t* rdram, int32_t line, int32_t pathPoint) {
    const int16_t course = courseId(rdram);
    if (course == kFixedLaneCourse && line >= 0 && line < 4) {
        return kFixedLanes[line];
    }
    const uint32_t entry = racePathOffsetTables + 16u * static_cast<uint32_t>(static_cast<int32_t>(course)) +
                           4u * static_cast<uint32_t>(line);
    const uint32_t lane = load_u32(rdram, entry);
    return arith::wrapMultiply(load_s8(rdram, lane + static_cast<uint32_t>(pathPoint)), kLaneUnit);
}

int32_t updateRacePlayerSmoothedPathOffset(uint8_t* rdram, int32_t line, int32_t pathPoint, int16_t racerIndex) {
    if (racerIndex < 0 || racerIndex >= static_cast<int16_t>(kRacePlayerCount)) {
        return 0;
    }
    const int32_t target = getRacePlayerPathOffset(rdram, line, pathPoint);
    if (courseId(rdram) == kFixedLaneCourse && line >= 0 && line < 4) {
        return target;
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(racerIndex));
    const int32_t current = load(rdram, racer + smoothedPathOffset);
    int32_t step = wrapSub(target, current);
    if (step > kLaneStep) {
        step = kLaneStep;
    } else if (step < -kLaneStep) {
        step = -kLaneStep;
    }
    const int32_t moved = wrapAdd(current, step);
    store(rdram, racer + smoothedPathOffset, moved);
    return moved;
}

PHC_PLAIN_FUNCTION(updateRacePlayerLocalVelocity)
PHC_PLAIN_FUNCTION(updateRacePlayerLocalVelocityNoVerticalOffset)
PHC_PLAIN_FUNCTION(clampRacePlayerVectorXZSpeed)
PHC_PLAIN_FUNCTION(clampRacePlayerVectorXZHalfSpeed)
PHC_PLAIN_FUNCTION(updateRacePlayerProjectedPosition)
PHC_PLAIN_FUNCTION(getRacePlayerPathOffset)
PHC_PLAIN_FUNCTION(updateRacePlayerSmoothedPathOffset)

}  // namespace game
