// The contact tests course objects and projectiles touch racers with: a racer
// is a vertical cylinder (radius collisionRadius, from lowerPositionY up
// collisionHeight) or, for the item hits, a sphere of that radius resting on
// lowerPositionY. A test reports the overlap, pushes the racer out toward where
// it already was from the object's axis, mirrors its contact velocity off the
// axis, or ORs cause bits into pendingHitBits for the hit resolver of the
// racer's next update. Differences wrap on 32 bits; squares and their sums are
// 64-bit; every comparison is signed.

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
using arith::wrapAdd;
using arith::wrapNegate;
using arith::wrapSub;
using racer_math::over4096;
using racer_math::product;

struct ObjectPosition {
    int32_t x, y, z;
};

ObjectPosition readPosition(const uint8_t* rdram, VectorCell<int32_t> position) {
    return {load(rdram, position.x), load(rdram, position.y), load(rdram, position.z)};
}

int32_t abs32(int32_t v) { return v < 0 ? wrapNegate(v) : v; }

uint64_t square(int32_t v) { return static_cast<uint64_t>(product(v, v)); }

// The record of racer `index`, or 0 for an index outside 0..3.
uint32_t racerOfIndex(int16_t index) {
    return index >= 0 && index < static_cast<int16_t>(kRacePlayerCount) ? racePlayerRecord(static_cast<uint32_t>(index))
                                                                        : 0;
}

bool racerTakesPart(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::isRacing) != 0; }

// How far a touching racer's axis is from the object's: the sum of the radii and
// the rounded-down distance (below it).
struct Touch {
    bool touching;
    int32_t reach;
    uint32_t distance;
};

// The cylinder test. `inclusive`: the push functions' vertical bounds, which
// also touch a racer level with the object's top or bottom.
Touch cylinderTouch(const uint8_t* rdram, uint32_t racer, const ObjectPosition& object, int32_t radius, int32_t height,
                    bool inclusive) {
    int32_t dy = wrapSub(object.y, load(rdram, racer + lowerPositionY));
    int32_t limit = load(rdram, racer + collisionHeight);
    if (dy < 0) {
        dy = wrapNegate(dy);
        limit = height;
    }
    if (inclusive ? dy > limit : dy >= limit) {
        return {};
    }
    const int32_t reach = wrapAdd(load(rdram, racer + collisionRadius), radius);
    const int32_t dx = wrapSub(object.x, load(rdram, racer + positionX));
    if (!(abs32(dx) < reach)) {
        return {};
    }
    const int32_t dz = wrapSub(object.z, load(rdram, racer + positionZ));
    if (!(abs32(dz) < reach)) {
        return {};
    }
    const uint32_t distance = integerSquareRoot64(square(dx) + square(dz));
    return {static_cast<int32_t>(distance) < reach, reach, distance};
}

// The sphere test of the item hits.
bool sphereTouch(const uint8_t* rdram, uint32_t racer, const ObjectPosition& object, int32_t radius) {
    const int32_t bodyRadius = load(rdram, racer + collisionRadius);
    const int32_t reach = wrapAdd(bodyRadius, radius);
    const int32_t dx = wrapSub(object.x, load(rdram, racer + positionX));
    if (!(abs32(dx) < reach)) {
        return false;
    }
    const int32_t dy = wrapSub(wrapAdd(load(rdram, racer + lowerPositionY), bodyRadius), object.y);
    if (!(abs32(dy) < reach)) {
        return false;
    }
    const int32_t dz = wrapSub(object.z, load(rdram, racer + positionZ));
    if (!(abs32(dz) < reach)) {
        return false;
    }
    return static_cast<int32_t>(integerSquareRoot64(square(dx) + square(dy) + square(dz))) < reach;
}

// The angle from the object's axis to the racer, for the push and the mirror.
int16_t pushAngle(const uint8_t* rdram, uint32_t racer, const ObjectPosition& object) {
    return calculateFixedAngleBetweenXZPoints(rdram, object.x, object.z, load(rdram, racer + positionX),
                                              load(rdram, racer + positionZ));
}

// Moves the racer by the penetration along the angle; y and velocity stay.
void pushOut(uint8_t* rdram, uint32_t racer, int16_t angle, const Touch& touch) {
    const int32_t depth = wrapSub(touch.reach, static_cast<int32_t>(touch.distance));
    const int32_t s = fixedSine(rdram, angle);
    const int32_t c = fixedCosine(rdram, angle);
    store(rdram, racer + positionX, wrapSub(load(rdram, racer + positionX), over4096(product(s, depth))));
    store(rdram, racer + positionZ, wrapSub(load(rdram, racer + positionZ), over4096(product(c, depth))));
}

// The contact velocity's part toward the axis becomes the same speed away from
// it; the part along the object's surface stays.
void mirrorContactVelocity(uint8_t* rdram, uint32_t racer, int16_t angle) {
    const int32_t s = fixedSine(rdram, angle);
    const int32_t c = fixedCosine(rdram, angle);
    const int32_t hx = load(rdram, racer + lastVelocityX);
    const int32_t hz = load(rdram, racer + lastVelocityZ);
    int32_t inward = over4096(product(s, hx) + product(c, hz));
    const int32_t tangential = over4096(product(c, hx) - product(s, hz));
    if (inward > 0) {
        inward = wrapNegate(inward);
    }
    store(rdram, racer + lastVelocityX, over4096(product(c, tangential) + product(s, inward)));
    store(rdram, racer + lastVelocityZ, over4096(-product(s, tangential) + product(c, inward)));
}

void orCauseBits(uint8_t* rdram, uint32_t racer, uint32_t causeBits) {
    const uint16_t bits = load(rdram, racer + pendingHitBits);
    store(rdram, racer + pendingHitBits, static_cast<uint16_t>(bits | (causeBits & 0xFFFFu)));
}

}  // namespace

int16_t isRacePlayerInsideCylinder(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                   int16_t racerIndex) {
    const uint32_t racer = racerOfIndex(racerIndex);
    if (racer == 0 || !racerTakesPart(rdram, racer)) {
        return 0;
    }
    return cylinderTouch(rdram, racer, readPosition(rdram, VectorCell<int32_t>{position}), radius, height, false)
                   .touching
               ? 1
               : 0;
}

void pushRacePlayerOutOfCylinder(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                 int16_t racerIndex) {
    const uint32_t racer = racerOfIndex(racerIndex);
    if (racer == 0 || !racerTakesPart(rdram, racer)) {
        return;
    }
    const ObjectPosition object = readPosition(rdram, VectorCell<int32_t>{position});
    const Touch touch = cylinderTouch(rdram, racer, object, radius, height, true);
    if (touch.touching) {
        pushOut(rdram, racer, pushAngle(rdram, racer, object), touch);
    }
}

void pushRacePlayersOutOfCylinderAndApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                 uint32_t causeBits) {
    const ObjectPosition object = readPosition(rdram, VectorCell<int32_t>{position});
    for (uint32_t index = 0; index < kRacePlayerCount; ++index) {
        const uint32_t racer = racePlayerRecord(index);
        if (!racerTakesPart(rdram, racer)) {
            continue;
        }
        const Touch touch = cylinderTouch(rdram, racer, object, radius, height, true);
        if (!touch.touching) {
            continue;
        }
        const int16_t angle = pushAngle(rdram, racer, object);
        pushOut(rdram, racer, angle, touch);
        mirrorContactVelocity(rdram, racer, angle);
        orCauseBits(rdram, racer, causeBits);
    }
}

void pushRacePlayersOutOfCylinderOrApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                int32_t speedThreshold, uint32_t causeBits) {
    const ObjectPosition object = readPosition(rdram, VectorCell<int32_t>{position});
    for (uint32_t index = 0; index < kRacePlayerCount; ++index) {
        const uint32_t racer = racePlayerRecord(index);
        if (!racerTakesPart(rdram, racer)) {
            continue;
        }
        const Touch touch = cylinderTouch(rdram, racer, object, radius, height, true);
        if (!touch.touching) {
            continue;
        }
        if (load(rdram, racer + horizontalSpeed) >= speedThreshold) {
            orCauseBits(rdram, racer, causeBits);
        } else {
            pushOut(rdram, racer, pushAngle(rdram, racer, object), touch);
        }
    }
}

void applyItemHitToRacePlayersInsideSphere(uint8_t* rdram, uint32_t position, int32_t radius, uint32_t causeBits) {
    const ObjectPosition object = readPosition(rdram, VectorCell<int32_t>{position});
    for (uint32_t index = 0; index < kRacePlayerCount; ++index) {
        const uint32_t racer = racePlayerRecord(index);
        if (racerTakesPart(rdram, racer) && sphereTouch(rdram, racer, object, radius)) {
            orCauseBits(rdram, racer, causeBits);
        }
    }
}

int32_t tryApplyRacePlayerItemHit(uint8_t* rdram, uint32_t position, int32_t radius, uint32_t causeBits,
                                  int16_t racerIndex) {
    const uint32_t racer = racerOfIndex(racerIndex);
    if (racer == 0 || !racerTakesPart(rdram, racer) || load(rdram, racer + invisibleTimer) != 0) {
        return 0;
    }
    if (!sphereTouch(rdram, racer, readPosition(rdram, VectorCell<int32_t>{position}), radius)) {
        return 0;
    }
    orCauseBits(rdram, racer, causeBits);
    return 1;
}

PHC_PLAIN_FUNCTION(isRacePlayerInsideCylinder)
PHC_PLAIN_FUNCTION(pushRacePlayerOutOfCylinder)
PHC_PLAIN_FUNCTION(pushRacePlayersOutOfCylinderAndApplyItemHit)
PHC_PLAIN_FUNCTION(pushRacePlayersOutOfCylinderOrApplyItemHit)
PHC_PLAIN_FUNCTION(applyItemHitToRacePlayersInsideSphere)
PHC_PLAIN_FUNCTION(tryApplyRacePlayerItemHit)

}  // namespace game
