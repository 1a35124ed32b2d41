// Racers as vertical cylinders: the pairs pushed apart once per frame after
// every racer has moved, and one racer pushed out of an object's cylinder with
// its contact velocity bent away and the object's event bits left for the hit
// resolver. Products are exact 64-bit ones divided by 4096 toward zero.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapAdd;
using arith::wrapMultiply;
using arith::wrapNegate;
using arith::wrapSub;
using course::div64;
using course::low32;
using course::mul64;

// A racer with this bit still takes part in contacts but stays put; the other racer is moved the
// whole way instead.
constexpr uint32_t kNotMovedByRacers = 0x00001000;
// Takes the racer out of racer-to-racer contacts altogether.
constexpr uint32_t kNoRacerContact = 0x00200000;

int32_t magnitude(int32_t v) { return v < 0 ? wrapNegate(v) : v; }

// The factor is a fraction with 4096 as one: a sine of 2048 returns half of the value.
int32_t scaled(int32_t factor, int32_t value) { return low32(div64(mul64(factor, value), 4096)); }

// The base is lowerPositionY, which finishRacePlayerFrame sets 0x60000 below the position, so the
// cylinder starts under the racer's own point.
RaceCylinder cylinderOf(const uint8_t* rdram, uint32_t racer) {
    return {load(rdram, racer + positionX), load(rdram, racer + lowerPositionY), load(rdram, racer + positionZ),
            load(rdram, racer + collisionRadius), load(rdram, racer + collisionHeight)};
}

bool takesPartInRacerContacts(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, racer + isRacing) != 0 && load(rdram, racer + isGhost) == 0 &&
           (load(rdram, racer + stateFlags) & kNoRacerContact) == 0;
}

void moveXZ(uint8_t* rdram, uint32_t racer, int32_t dx, int32_t dz) {
    store(rdram, racer + positionX, wrapAdd(load(rdram, racer + positionX), dx));
    store(rdram, racer + positionZ, wrapAdd(load(rdram, racer + positionZ), dz));
}

}  // namespace

// Returns how deep the two cylinders overlap horizontally, or 0 when they do not touch. With radii
// of 0x80000 each the reach is 0x100000, and centres 0xC0000 apart give 0x40000.
int32_t raceCylinderOverlap(const uint8_t* rdram, const RaceCylinder& p, uint32_t racer) {
    const RaceCylinder q = cylinderOf(rdram, racer);
    int32_t dy = wrapSub(p.y, q.y);
    // The lower cylinder's height decides whether it reaches the other's base: q's when p is
    // above, otherwise p's. Exactly touching heights still count as contact.
    int32_t limit = q.height;
    if (dy < 0) {
        dy = wrapNegate(dy);
        limit = p.height;
    }
    if (limit < dy) {
        return 0;
    }
    const int32_t reach = wrapAdd(p.radius, q.radius);
    const int32_t dx = wrapSub(p.x, q.x);
    const int32_t dz = wrapSub(p.z, q.z);
    // Rejects distant pairs without a square root.
    if (magnitude(dx) >= reach || magnitude(dz) >= reach) {
        return 0;
    }
    const uint64_t square = static_cast<uint64_t>(mul64(dx, dx)) + static_cast<uint64_t>(mul64(dz, dz));
    const auto distance = static_cast<int32_t>(integerSquareRoot64(square));
    if (distance >= reach) {
        return 0;
    }
    return wrapSub(reach, distance);
}

void resolveRacePlayerBodyCollisions(uint8_t* rdram) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        // Starting at i + 1 visits each pair once. Pushes are applied at once, so later pairs are
        // tested against positions already moved.
        for (uint32_t j = i + 1; j < kRacePlayerCount; ++j) {
            const uint32_t a = racePlayerRecord(i);
            const uint32_t b = racePlayerRecord(j);
            if (!takesPartInRacerContacts(rdram, a) || !takesPartInRacerContacts(rdram, b)) {
                continue;
            }
            const int32_t overlap = raceCylinderOverlap(rdram, cylinderOf(rdram, a), b);
            if (overlap == 0) {
                continue;
            }
            // Each racer takes half the overlap; an odd overlap loses its last bit.
            const int32_t half = overlap / 2;
            // Sine and cosine of this angle point from b toward a, which is why a is moved by plus
            // the offset and b by minus.
            const int16_t angle =
                calculateFixedAngleBetweenXZPoints(rdram, load(rdram, a + positionX), load(rdram, a + positionZ),
                                                   load(rdram, b + positionX), load(rdram, b + positionZ));
            const int32_t ux = scaled(fixedSine(rdram, angle), half);
            const int32_t uz = scaled(fixedCosine(rdram, angle), half);
            const bool aHeld = (load(rdram, a + stateFlags) & kNotMovedByRacers) != 0;
            const bool bHeld = (load(rdram, b + stateFlags) & kNotMovedByRacers) != 0;
            if (aHeld && bHeld) {
                continue;
            }
            if (aHeld) {
                // With one racer held, the free one moves twice the half, so the pair still
                // separates: for an overlap of 0x40000 it moves 0x40000 instead of 0x20000.
                moveXZ(rdram, b, wrapNegate(wrapMultiply(2, ux)), wrapNegate(wrapMultiply(2, uz)));
            } else if (bHeld) {
                moveXZ(rdram, a, wrapMultiply(2, ux), wrapMultiply(2, uz));
            } else {
                moveXZ(rdram, a, ux, uz);
                moveXZ(rdram, b, wrapNegate(ux), wrapNegate(uz));
            }
        }
    }
}

void pushRacePlayerOutOfCylinderAndApplyItemHit(uint8_t* rdram, uint32_t point, int32_t radius, int32_t height,
                                                uint32_t events, int16_t racerIndex) {
    // The index comes from the caller's stack: one outside the four records
    // would write over the cells after them, so it is ignored.
    if (racerIndex < 0 || racerIndex >= static_cast<int16_t>(kRacePlayerCount)) {
        return;
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(racerIndex));
    if (load(rdram, racer + isRacing) == 0) {
        return;
    }
    const VectorCell<int32_t> centre{point};
    // The y at the point is taken as the base of the object's cylinder, matching the racer's
    // lowerPositionY.
    const RaceCylinder object{load(rdram, centre.x), load(rdram, centre.y), load(rdram, centre.z), radius, height};
    const int32_t overlap = raceCylinderOverlap(rdram, object, racer);
    if (overlap == 0) {
        return;
    }
    const int16_t angle = calculateFixedAngleBetweenXZPoints(rdram, object.x, object.z, load(rdram, racer + positionX),
                                                             load(rdram, racer + positionZ));
    const int32_t sn = fixedSine(rdram, angle);
    const int32_t cs = fixedCosine(rdram, angle);
    // The object does not give way, so the racer takes the full overlap. The signs are negative
    // because the angle is measured from the object and points from the racer toward it.
    moveXZ(rdram, racer, wrapNegate(scaled(sn, overlap)), wrapNegate(scaled(cs, overlap)));

    const int32_t vx = load(rdram, racer + lastVelocityX);
    const int32_t vz = load(rdram, racer + lastVelocityZ);
    // Splits the velocity into a part across the contact line and a part along it, where a
    // positive along heads into the object.
    const int32_t across = low32(div64(course::sub64(mul64(cs, vx), mul64(sn, vz)), 4096));
    const int32_t along = low32(div64(course::add64(mul64(sn, vx), mul64(cs, vz)), 4096));
    // Only motion into the object is reversed: 300 becomes -300, while -200, already leaving, is
    // kept.
    const int32_t bent = along <= 0 ? along : wrapNegate(along);
    // Turns the two parts back into x and z with the inverse rotation; had along not changed, the
    // old velocity would come back apart from rounding.
    store(rdram, racer + lastVelocityX, low32(div64(course::add64(mul64(cs, across), mul64(sn, bent)), 4096)));
    store(rdram, racer + lastVelocityZ,
          low32(div64(course::add64(mul64(wrapNegate(sn), across), mul64(cs, bent)), 4096)));
    // Merged rather than stored, so bits from earlier contacts survive until the hit resolver
    // runs. Only the low 16 bits of events fit the field.
    store(rdram, racer + pendingHitBits,
          static_cast<uint16_t>(load(rdram, racer + pendingHitBits) | (events & 0xFFFFu)));
}

PHC_PLAIN_FUNCTION(resolveRacePlayerBodyCollisions)
PHC_PLAIN_FUNCTION(pushRacePlayerOutOfCylinderAndApplyItemHit)

}  // namespace game
