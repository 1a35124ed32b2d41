// The racer's joint transforms of the frame: each joint's local rotation from
// its three angles (32-bit products, divisions by 4096 nested as the game
// does), the root, orientation and base matrix of the pose, every world
// rotation as three 32-bit products summed before one division, the joint
// offsets carried in 64 bits, parents before children, and last every rotation
// element quartered. In the mirrored pose (ridingBackward) a joint takes its
// mirror partner's angles with y and z negated, joints 0 and 1 their x offsets
// negated, and the base matrix loses its half turn.

#include <cstdio>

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

namespace part = race_model_part;

constexpr uint32_t kHeightScaled = 0x200000;
constexpr int32_t kRootLift = 0xA000;  // 0.625
constexpr int16_t kHalfTurn = 2048;

// No range check here: the joint index must stay below the 14 that a racer holds.
uint32_t jointRecord(uint32_t racer, uint32_t joint) { return racer + modelParts + kRaceModelPartSize * joint; }
uint32_t jointTransform(uint32_t racer, uint32_t joint) { return racer + partTransforms + kFixedTransformSize * joint; }
uint32_t jointTranslation(uint32_t racer, uint32_t joint) {
    return jointTransform(racer, joint) + kFixedTransformTranslationOffset;
}

// a x b / 4096 with the 32-bit product.
int32_t p(int32_t a, int32_t b) { return t(arith::wrapMultiply(a, b)); }

// With row vectors this turns about x first, then y, then z; 4096 stands for one. Each nested
// product is divided before the next multiplication, so regrouping the factors can change the low
// bits.
Matrix3 localRotation(const uint8_t* rdram, int16_t ax, int16_t ay, int16_t az) {
    const int32_t a = fixedSine(rdram, ax);
    const int32_t b = fixedCosine(rdram, ax);
    const int32_t c = fixedSine(rdram, ay);
    const int32_t d = fixedCosine(rdram, ay);
    const int32_t e = fixedSine(rdram, az);
    const int32_t f = fixedCosine(rdram, az);
    return {low16(p(f, d)),
            low16(p(e, d)),
            low16(-c),
            low16(p(-e, b) + p(f, p(c, a))),
            low16(p(f, b) + p(e, p(c, a))),
            low16(p(d, a)),
            low16(p(e, a) + p(f, p(c, b))),
            low16(p(f, -a) + p(e, p(c, b))),
            low16(p(d, b))};
}

// Gives back the stored 16-bit elements, so offsets are carried by the same narrowed rotation that
// the transform holds.
Matrix3 readRotation(const uint8_t* rdram, uint32_t transform) {
    Matrix3 m{};
    for (uint32_t k = 0; k < 9; ++k) {
        m[k] = load(rdram, kFixedTransformMatrix.of(transform).at(k));
    }
    return m;
}

// v x M / 4096, each component one 64-bit sum divided once.
Vec3 carry(const Vec3& v, const Matrix3& m) {
    Vec3 out{};
    // Relies on x, y and z lying one after another in Vec3; component c is the vector times column
    // c of the matrix.
    int32_t* o = &out.x;
    for (int c = 0; c < 3; ++c) {
        // An offset of 0x100000 times 4096 is already 2 to the 32nd, which a 32-bit product would
        // lose.
        o[c] = over4096(product(v.x, m[c]) + product(v.y, m[3 + c]) + product(v.z, m[6 + c]));
    }
    return out;
}

Vec3 jointOffset(const uint8_t* rdram, uint32_t racer, uint32_t joint) {
    const uint32_t record = jointRecord(racer, joint);
    return {load(rdram, record + part::translationX), load(rdram, record + part::translationY),
            load(rdram, record + part::translationZ)};
}

Vec3 readTranslation(const uint8_t* rdram, uint32_t racer, uint32_t joint) {
    const VectorCell<int32_t> at{jointTranslation(racer, joint)};
    return {load(rdram, at.x), load(rdram, at.y), load(rdram, at.z)};
}

void writeTranslation(uint8_t* rdram, uint32_t racer, uint32_t joint, const Vec3& v) {
    const VectorCell<int32_t> at{jointTranslation(racer, joint)};
    store(rdram, at.x, v.x);
    store(rdram, at.y, v.y);
    store(rdram, at.z, v.z);
}

// Wraps on overflow like the rest of the position arithmetic, instead of running into signed
// overflow.
Vec3 plus(const Vec3& a, const Vec3& b) { return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)}; }

// The scratch and the records hold 14 joints: a larger count is cut to 14 and
// reported once.
int32_t jointCount(const uint8_t* rdram, uint32_t racer) {
    // Only the upper end is cut. A zero or negative count passes through and simply makes the
    // joint loops run no times.
    const int16_t n = load(rdram, racer + modelPartCount);
    if (n > static_cast<int16_t>(kRaceMotionJointLimit)) {
        // One flag serves all racers, so a bad count in every frame does not flood the error
        // output.
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "Racer joint count %d is past the %u joints a racer holds; using %u\n", n,
                         kRaceMotionJointLimit, kRaceMotionJointLimit);
        }
        return static_cast<int32_t>(kRaceMotionJointLimit);
    }
    return n;
}

}  // namespace

// Works in passes that must keep their order: local rotations into scratch, the base matrix, world
// rotations, translations, then the quartering. Angles and offsets are only read from the joint
// records, so each call rebuilds the transforms from the current pose.
void resolveRacePlayerCollisionVolumes(uint8_t* rdram, uint32_t racer) {
    const int16_t base[3] = {load(rdram, racer + pitch), load(rdram, racer + heading), load(rdram, racer + roll)};
    for (uint32_t k = 0; k < 3; ++k) {
        store(rdram, racer + jointBaseAngles.at(k), base[k]);
    }
    const uint32_t flags = load(rdram, racer + stateFlags);
    const bool mirrored = (flags & race_player_flag::ridingBackward) != 0;
    const int32_t n = jointCount(rdram, racer);

    // Local rotations.
    Matrix3 local[kRaceMotionJointLimit];
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t record = jointRecord(racer, static_cast<uint32_t>(k));
        int16_t ax, ay, az;
        if (mirrored) {
            // The partner's angles (100, 200, -300) become (100, -200, 300): a left-right
            // reflection keeps turns about x and reverses those about y and z.
            const uint32_t j = jointRecord(racer, load(rdram, record + part::mirrorPart));
            ax = load(rdram, j + part::rotationX);
            ay = low16(-load(rdram, j + part::rotationY));
            az = low16(-load(rdram, j + part::rotationZ));
        } else {
            ax = load(rdram, record + part::rotationX);
            ay = load(rdram, record + part::rotationY);
            az = load(rdram, record + part::rotationZ);
        }
        Matrix3 l = localRotation(rdram, ax, ay, az);
        if ((flags & kHeightScaled) != 0) {
            const int32_t scale = load(rdram, racer + knockdownScale);
            // Elements 1, 4 and 7 are the column that yields y, so the joint is scaled along the
            // body's height before the base matrix turns it. A scale of 8 leaves it unchanged; 4
            // turns 4096 into 2048. Offsets of children carried by this joint's rotation shrink
            // with it.
            for (const int e : {1, 4, 7}) {
                l[e] = low16(arith::wrapMultiply(l[e], scale) / 8);
            }
        }
        local[k] = l;
    }

    // The root, the orientation, the body lift and the base matrix.
    const int16_t sign = mirrored ? -1 : 1;
    const Matrix3 root =
        rotationZYX(rdram, load(rdram, racer + trickRotationX), low16(sign * load(rdram, racer + trickRotationY)),
                    low16(sign * load(rdram, racer + trickRotationZ)));
    const Matrix3 orientation = rotationZXY(rdram, base[0], base[1], base[2]);
    const int32_t h = load(rdram, racer + pivotHeight);
    // Row 1 of the orientation is the racer's up axis, so this is the pivot height along that
    // axis. It gives back the height taken from joint 0's offset below, which makes the trick
    // rotation turn about a point at pivotHeight instead of about the racer's origin.
    const Vec3 lift{over4096(product(orientation[3], h)), over4096(product(orientation[4], h)),
                    over4096(product(orientation[5], h))};
    // Row vectors apply the left factor first: the trick rotation, then the half turn, then the
    // racer's orientation.
    const Matrix3 b =
        mirrored ? multiply(root, orientation) : multiply(root, multiply(rotationY(rdram, kHalfTurn), orientation));

    // World rotations: three 32-bit products summed, then one division.
    for (int32_t k = 0; k < n; ++k) {
        // Each joint's rotation is multiplied by the base matrix, not by its parent's rotation.
        // Joint angles are therefore relative to the whole body, and the parent matters only for
        // the translation.
        const Matrix3& l = local[k];
        const uint32_t at = jointTransform(racer, static_cast<uint32_t>(k));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The products are summed at full scale and divided once; dividing each of them
                // first could change the low bits.
                const int32_t sum =
                    wrapAdd(wrapAdd(arith::wrapMultiply(l[3 * r], b[c]), arith::wrapMultiply(l[3 * r + 1], b[3 + c])),
                            arith::wrapMultiply(l[3 * r + 2], b[6 + c]));
                // Elements are 2 bytes apart in row order, so row 1, column 2 lands at offset 10.
                store_s16(rdram, at + 2 * static_cast<uint32_t>(3 * r + c), low16(t(sum)));
            }
        }
    }

    // Joints 0 and 1, always; then each joint from its parent.
    Vec3 off0 = jointOffset(rdram, racer, 0);
    // Joint 1 always hangs from joint 0, without a look at its parentPart, and both translations
    // are written even when the count is smaller than 2.
    Vec3 off1 = jointOffset(rdram, racer, 1);
    if (mirrored) {
        off0.x = wrapNegate(off0.x);
        off1.x = wrapNegate(off1.x);
    }
    // Measures joint 0 from the pivot. Without a trick rotation this cancels against the lift,
    // apart from rounding.
    off0.y = wrapSub(off0.y, h);
    const Vec3 p0 = carry(off0, b);
    const Vec3 p1 = carry(off1, readRotation(rdram, jointTransform(racer, 0)));
    // Only joint 0 takes in the racer's position, ground clearance and ground lift; the other
    // joints inherit them through their parents' translations.
    const Vec3 t0{wrapAdd(wrapAdd(load(rdram, racer + positionX), p0.x), lift.x),
                  wrapAdd(wrapAdd(wrapAdd(wrapAdd(wrapAdd(load(rdram, racer + positionY), p0.y),
                                                  wrapNegate(load(rdram, racer + groundClearance))),
                                          load(rdram, racer + groundLift)),
                                  lift.y),
                          kRootLift),
                  wrapAdd(wrapAdd(load(rdram, racer + positionZ), p0.z), lift.z)};
    writeTranslation(rdram, racer, 0, t0);
    writeTranslation(rdram, racer, 1, plus(t0, p1));
    for (int32_t k = 2; k < n; ++k) {
        // A parent needs a lower index than its child, because its translation is read back from
        // the transform just written. A higher one would still hold the value from an earlier
        // call.
        const uint32_t parent = load(rdram, jointRecord(racer, static_cast<uint32_t>(k)) + part::parentPart);
        const Vec3 offset = carry(jointOffset(rdram, racer, static_cast<uint32_t>(k)),
                                  readRotation(rdram, jointTransform(racer, parent)));
        writeTranslation(rdram, racer, static_cast<uint32_t>(k), plus(readTranslation(rdram, racer, parent), offset));
    }

    // Has to come last: the carries above divide by 4096 and need full-scale rotations. Quartering
    // turns 4096 into 1024, and doing it sooner would pull children to a quarter of their distance
    // from the parent.
    for (int32_t k = 0; k < n; ++k) {
        scaleFixedMatrix3sByQuarter(rdram, jointTransform(racer, static_cast<uint32_t>(k)));
    }
}

PHC_PLAIN_FUNCTION(resolveRacePlayerCollisionVolumes)

}  // namespace game
