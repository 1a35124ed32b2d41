// Ground alignment: six probes fixed to the racer's body sample the course
// height; the higher-reaching probe of each of three pairs decides the body's
// pitch and the base height it rests on, the raw heights give the ground's
// slope along and across the heading, the racer's height snaps to the base
// (0x2FFFF above it marks a push from below, 0x30000 a racer resting on or
// above it), the aligned body's lift above the ground is gathered, and the four
// board corners are dropped onto the course for the shadow. Halved sums and
// every product with a 1.12 element are 64-bit and truncate toward zero.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFixedMath.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
using namespace racer_math;
using arith::wrapAdd;
using arith::wrapMultiply;
using arith::wrapSub;

constexpr int32_t kRestHeight = 0x30000;      // 3.0 above the base
constexpr int32_t kPushedUpHeight = 0x2FFFF;  // one unit less: the ground pushed the racer up
constexpr int16_t kHalfTurn = 2048;
constexpr uint32_t kPitchSpanEntry = 6;
constexpr uint32_t kRollLeverEntry = 4;
constexpr uint32_t kFirstCornerEntry = 7;

Vec3 probeEntry(const uint8_t* rdram, uint32_t entry) {
    const VectorCell<int32_t> at{raceGroundProbeTable + 12u * entry};
    return {load(rdram, at.x), load(rdram, at.y), load(rdram, at.z)};
}

int32_t half(int32_t a, int32_t b) { return arith::low32((static_cast<int64_t>(a) + static_cast<int64_t>(b)) / 2); }

int16_t angleOf(const uint8_t* rdram, int32_t a, int32_t b) { return calculateFixedAngleFromDeltaXZ(rdram, a, b); }

struct Probe {
    int32_t height;      // h: the ground under the probe
    int32_t difference;  // d: how far the ground lies above the probe
    int32_t effective;   // e: the higher of ground and probe
};

// The probe of a pair whose ground reaches higher above it; a tie keeps the first.
Probe chosen(const Probe& first, const Probe& second) { return first.difference < second.difference ? second : first; }

}  // namespace

void alignRacePlayerToGround(uint8_t* rdram, uint32_t racer, RaceGroundHeightQuery height) {
    store(rdram, racer + groundContactMask, 0);
    const int32_t px = load(rdram, racer + positionX);
    const int32_t entryY = load(rdram, racer + positionY);
    const int32_t pz = load(rdram, racer + positionZ);
    const int16_t hint = load(rdram, racer + surfaceHint);
    const int16_t h = load(rdram, racer + heading);
    const int16_t r = load(rdram, racer + roll);
    const uint32_t flags = load(rdram, racer + stateFlags);
    const bool backward = (flags & race_player_flag::ridingBackward) != 0;
    int16_t p = load(rdram, racer + pitch);

    const int32_t rollLever = turn(rotationZ(rdram, r), probeEntry(rdram, kRollLeverEntry)).x;
    const int32_t pitchLever = turn(rotationX(rdram, p), probeEntry(rdram, kPitchSpanEntry)).z;

    // The probes under the body as it was.
    const Matrix3 m1 = rotationXY(rdram, p, h);
    const int32_t base0 = wrapSub(entryY, kRestHeight);
    Probe probes[6];
    for (uint32_t i = 0; i < 6; ++i) {
        const Vec3 at = turn(m1, probeEntry(rdram, i));
        const int32_t y = wrapAdd(base0, at.y);
        const int32_t ground = height(rdram, hint, wrapAdd(px, at.x), wrapAdd(pz, at.z));
        const int32_t d = wrapSub(ground, y);
        probes[i] = {ground, d, d < 0 ? y : ground};
    }
    const int32_t side02 = half(probes[0].height, probes[2].height);
    const int32_t side13 = half(probes[1].height, probes[3].height);
    const Probe front = chosen(probes[0], probes[1]);
    const Probe middle = chosen(probes[2], probes[3]);
    const Probe back = chosen(probes[4], probes[5]);

    const bool pitchLocked = (flags & race_player_flag::pitchLocked) != 0;
    const int32_t span = wrapMultiply(-2, pitchLever);
    int32_t base = base0;
    if (front.difference >= 0 && middle.difference >= 0) {
        if (!pitchLocked) {
            p = angleOf(rdram, wrapSub(middle.effective, front.effective), span);
        }
        base = half(front.effective, middle.effective);
    } else if (front.difference >= 0) {
        if (!pitchLocked) {
            p = angleOf(rdram, wrapSub(back.effective, front.effective), arith::wrapNegate(pitchLever));
        }
        base = back.effective;
    } else if (middle.difference >= 0) {
        if (!pitchLocked) {
            p = angleOf(rdram, wrapSub(middle.effective, back.effective), arith::wrapNegate(pitchLever));
        }
        base = back.effective;
    }
    store(rdram, racer + pitch, p);
    store(rdram, racer + groundPitch, angleOf(rdram, wrapSub(middle.height, front.height), span));
    store(rdram, racer + groundRoll, angleOf(rdram, wrapSub(side13, side02), wrapMultiply(-2, rollLever)));

    // How far the aligned body's probes lie under the ground.
    const Matrix3 m2 = rotationZXY(rdram, p, h, r);
    int32_t lift = 0;
    store(rdram, racer + groundLift, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 at = turn(m2, probeEntry(rdram, i));
        const int32_t y = wrapAdd(wrapAdd(base, at.y), lift);
        const int32_t ground = height(rdram, hint, wrapAdd(px, at.x), wrapAdd(pz, at.z));
        if (y < ground) {
            lift = wrapAdd(lift, wrapSub(ground, y));
        }
    }
    store(rdram, racer + groundLift, lift);

    const int32_t rideAt = entryY < wrapAdd(base, kRestHeight) ? kPushedUpHeight : kRestHeight;
    store(rdram, racer + positionY, wrapAdd(base, rideAt));
    store(rdram, racer + groundClearance, rideAt);

    // The board: its pivot above the body's origin, its trick turn and its
    // own offset and rotation.
    const int32_t pivot = load(rdram, racer + pivotHeight);
    const int32_t ux = over4096(product(m2[3], pivot));
    const int32_t uz = over4096(product(m2[5], pivot));
    const int16_t sign = backward ? -1 : 1;
    const Matrix3 trick =
        rotationZYX(rdram, load(rdram, racer + trickRotationX), low16(sign * load(rdram, racer + trickRotationY)),
                    low16(sign * load(rdram, racer + trickRotationZ)));
    const Matrix3 m3 = backward ? multiply(trick, m2) : multiply(multiply(trick, rotationY(rdram, kHalfTurn)), m2);
    const uint32_t board = racer + modelParts;
    int32_t bx = load(rdram, board + race_model_part::translationX);
    if (backward) {
        bx = arith::wrapNegate(bx);
    }
    const int32_t by = wrapSub(load(rdram, board + race_model_part::translationY), pivot);
    const int32_t bz = load(rdram, board + race_model_part::translationZ);
    const int32_t vx = over4096(product(bx, m3[0]) + product(by, m3[3]) + product(bz, m3[6]));
    const int32_t vz = over4096(product(bx, m3[2]) + product(by, m3[5]) + product(bz, m3[8]));
    const Matrix3 partTurn = rotationXYZ(rdram, load(rdram, board + race_model_part::rotationX),
                                         low16(sign * load(rdram, board + race_model_part::rotationY)),
                                         low16(sign * load(rdram, board + race_model_part::rotationZ)));
    const Matrix3 m4 = multiply(partTurn, m3);
    for (uint32_t k = 0; k < 4; ++k) {
        const Vec3 corner = turn(m4, probeEntry(rdram, kFirstCornerEntry + k));
        const int32_t x = wrapAdd(wrapAdd(wrapAdd(corner.x, px), vx), ux);
        const int32_t z = wrapAdd(wrapAdd(wrapAdd(corner.z, pz), vz), uz);
        const VectorCell<int32_t> point{racer + groundContactPoints + 12u * k};
        store(rdram, point.x, x);
        store(rdram, point.y, height(rdram, hint, x, z));
        store(rdram, point.z, z);
    }

    updateRacePlayerProjectedPosition(rdram, racer);
    const uint32_t now = load(rdram, racer + stateFlags);
    store(rdram, racer + stateFlags,
          rideAt == kRestHeight ? now | race_player_flag::airborne : now & ~race_player_flag::airborne);
}

void updateRacePlayerGroundAlignment(uint8_t* rdram, uint32_t racer) {
    alignRacePlayerToGround(rdram, racer, &getRaceCourseSurfaceHeight);
}

PHC_PLAIN_FUNCTION(updateRacePlayerGroundAlignment)

}  // namespace game
