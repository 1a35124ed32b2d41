// Where a racer meets the course once per frame, after its mode has moved it:
// held inside the walls (turned along a wall its heading probes scrape), tilted
// to the slope under its ground probes, lifted so the board's corners clear the
// ground, raised toward its ride height, and given its four board contact
// points with the ground under them. Every product is the exact 64-bit one
// divided toward zero; where the console divides a sum once, so does this.

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
namespace flag = race_player_flag;
using course::add32;
using course::add64;
using course::div64;
using course::low32;
using course::mul64;
using course::neg32;
using course::sub32;
using course::sub64;
using surface_contact::Vec3;

// Where the matrices and the resolver's outputs lie in the work area.
constexpr uint32_t kMatrixM = 0x00;
constexpr uint32_t kMatrixA = 0x20;
constexpr uint32_t kMatrixY = 0x40;
constexpr uint32_t kMatrixT = 0x60;
constexpr uint32_t kMatrixN = 0x80;
constexpr uint32_t kMatrixR = 0xA0;
constexpr uint32_t kMatrixF = 0xC0;
// The wall resolver leaves its correction for x and z in these two cells, and Contact::resolve
// reads them back straight after the call.
constexpr Field<int32_t> kDeltaX{0xE0};
constexpr Field<int32_t> kDeltaZ{0xE4};
constexpr Field<int32_t> kScratchVelocityX{0xE8};
constexpr Field<int32_t> kScratchVelocityZ{0xEC};
// The adapter at the end reserves exactly kRaceSurfaceContactWorkSize bytes, so a cell added after
// this one has to fit that size as well.
static_assert(kScratchVelocityZ + 4 <= kRaceSurfaceContactWorkSize);

// When one or more of these stateFlags bits are set, the racer is held off walls at kWideRadius
// and the heading probes are skipped.
constexpr uint32_t kWideWallFlags = 0x0007C000;
constexpr uint32_t kRollFollowsGround = 0x01000000;
constexpr uint32_t kPushedByKind1 = 0x0001;
constexpr uint32_t kPushedByKind3 = 0x0200;
constexpr int32_t kCentreRadius = 0x60000;
constexpr int32_t kWideRadius = 0xC0000;
constexpr int32_t kNarrowRadius = 0x78000;
constexpr int32_t kProbeRadius = 0x4C000;
constexpr int32_t kGroundClearanceLimit = 0x60000;
constexpr int32_t kRiseAllowance = 0xC00;
constexpr int32_t kModelRaise = 0xA000;
constexpr int32_t kContactReach = 0x2C000;

// Table entries are three s32, 12 bytes apart. Entries 0 and 1 are the heading probes, 2 to 7 the
// ground probes (2 to 5 also the corners of the lift step), 6 also gives the half width, 8 the
// half length, and 9 to 12 the board contact points. Reordering the table breaks all of these
// uses.
Vec3 probe(const uint8_t* rdram, uint32_t entry) {
    const VectorCell<int32_t> at{racePlayerSurfaceProbeTable + 12 * entry};
    return {load(rdram, at.x), load(rdram, at.y), load(rdram, at.z)};
}

void readMatrix(const uint8_t* rdram, uint32_t at, int16_t m[9]) {
    for (uint32_t k = 0; k < 9; ++k) {
        m[k] = load(rdram, kFixedTransformMatrix.of(at).at(k));
    }
}

// (a + b) / 2 on the 64-bit sum.
int32_t mean(int32_t a, int32_t b) { return low32(div64(add64(a, b), 2)); }

struct XZ {
    int32_t x, z;
};

// One racer's contact in progress: the guest cells it needs and its queries.
class Contact {
public:
    Contact(uint8_t* rdram, uint32_t racer, uint32_t work) : rdram_(rdram), racer_(racer), work_(work) {}

    int32_t hint() const { return load(rdram_, racer_ + surfaceHint); }
    // The search starts from the racer's surfaceHint, read from guest memory on each call, so once
    // step 3 stores a new hint every later lookup starts there.
    int32_t find(XZ p) const { return findRaceCourseSurfaceFromHint(rdram_, hint(), p.x, p.z); }
    int32_t height(int32_t surface, XZ p) const { return getRaceCourseSurfaceHeight(rdram_, surface, p.x, p.z); }
    int32_t groundAt(XZ p) const { return height(find(p), p); }

    // Resolves p against the walls of `kind` and returns the correction (0, 0
    // when nothing pushed); the velocity pair at vx, vz is reflected.
    XZ resolve(XZ p, int32_t radius, int8_t kind, uint32_t vx, uint32_t vz) {
        resolveRaceCourseSurfaceCollisionWithNormal(rdram_, find(p), p.x, p.z, radius, kind, work_ + kDeltaX,
                                                    work_ + kDeltaZ, vx, vz);
        return {load(rdram_, work_ + kDeltaX), load(rdram_, work_ + kDeltaZ)};
    }
    // Passing lastVelocityX and lastVelocityZ makes the reflection act on the racer's own stored
    // velocity, unlike the centre test, which hands over scratch cells.
    XZ resolveWithWallVelocity(XZ p, int32_t radius, int8_t kind) {
        return resolve(p, radius, kind, racer_ + lastVelocityX, racer_ + lastVelocityZ);
    }
    void markWall(uint16_t bit) {
        store(rdram_, racer_ + pendingHitBits, static_cast<uint16_t>(load(rdram_, racer_ + pendingHitBits) | bit));
    }

    uint8_t* rdram_;
    uint32_t racer_;
    uint32_t work_;
};

// Adds a correction to p and tells whether there was one; a zero delta on both axes counts as no
// contact, which is what keeps the hit bits from being raised.
bool push(XZ& p, XZ delta) {
    if (delta.x == 0 && delta.z == 0) {
        return false;
    }
    p.x = add32(p.x, delta.x);
    p.z = add32(p.z, delta.z);
    return true;
}

// A heading probe's point: entry e turned by the heading about p.
XZ headingProbe(XZ p, Vec3 e, int32_t sn, int32_t cs) {
    return {add32(p.x, course::dot4096(e.x, cs, e.z, sn)), add32(p.z, course::dot4096(neg32(e.x), sn, e.z, cs))};
}

// Steps 1 and 2: the centre walls and the heading probes.
void holdInsideWalls(Contact& c, XZ& p, uint32_t flags) {
    uint8_t* rdram = c.rdram_;
    // The kind 2 test needs a velocity pair to reflect. Zeroed scratch cells give it one, so this
    // push moves the position but leaves the racer's velocity alone, and no hit bit is raised for
    // it.
    store(rdram, c.work_ + kScratchVelocityX, 0);
    store(rdram, c.work_ + kScratchVelocityZ, 0);
    push(p, c.resolve(p, kCentreRadius, 2, c.work_ + kScratchVelocityX, c.work_ + kScratchVelocityZ));

    const bool wide = (flags & kWideWallFlags) != 0;
    const int32_t radius = wide ? kWideRadius : kNarrowRadius;
    // Order matters: kind 1 moves p first, and kind 3 is then tested from the moved point.
    if (push(p, c.resolveWithWallVelocity(p, radius, 1))) {
        c.markWall(kPushedByKind1);
    }
    if (push(p, c.resolveWithWallVelocity(p, radius, 3))) {
        c.markWall(kPushedByKind3);
    }
    if (wide) {
        return;
    }
    int16_t heading = load(rdram, c.racer_ + race_player::heading);
    int32_t sn = fixedSine(rdram, heading);
    int32_t cs = fixedCosine(rdram, heading);
    XZ q[2];
    bool hit = false;
    // Each probe is pushed on its own copy of the position, so p stays put until both are known. A
    // probe already moved by kind 1 is tested for kind 3 from its new place.
    for (uint32_t k = 0; k < 2; ++k) {
        q[k] = headingProbe(p, probe(rdram, k), sn, cs);
        if (push(q[k], c.resolveWithWallVelocity(q[k], kProbeRadius, 1))) {
            hit = true;
            c.markWall(kPushedByKind1);
        }
        if (push(q[k], c.resolveWithWallVelocity(q[k], kProbeRadius, 3))) {
            hit = true;
            c.markWall(kPushedByKind3);
        }
    }
    if (!hit) {
        return;
    }
    // The line through the two pushed probes, from probe 1 to probe 0, becomes the new heading. It
    // is stored at once because the ground passes read the heading back from the racer.
    heading = calculateFixedAngleBetweenXZPoints(rdram, q[1].x, q[1].z, q[0].x, q[0].z);
    store(rdram, c.racer_ + race_player::heading, heading);
    // The racer is re-centred between the pushed probes, so a push of 8 on one probe alone shifts
    // this midpoint by 4.
    p = {mean(q[0].x, q[1].x), mean(q[0].z, q[1].z)};
    sn = fixedSine(rdram, heading);
    cs = fixedCosine(rdram, heading);
    // The turn and the re-centring may have put a probe back into a wall, so both are tested again
    // at the new heading. Corrections now go to p itself: what probe 0 needs also shifts probe 1.
    // The heading is not turned a second time and no further hit bits are set.
    for (uint32_t k = 0; k < 2; ++k) {
        const XZ at = headingProbe(p, probe(rdram, k), sn, cs);
        push(p, c.resolveWithWallVelocity(at, kProbeRadius, 1));
        push(p, c.resolveWithWallVelocity(at, kProbeRadius, 3));
    }
}

}  // namespace

namespace surface_contact {

// Multiplies e as a row vector by m, where 4096 stands for 1.0. Each product is divided separately
// before summing, and this rounding differs from modelOffset: three products of 4095 give 0 here,
// but 12285 / 4096 = 2 there. The two must not be merged.
Vec3 rotate(const int16_t m[9], Vec3 e) {
    const int32_t in[3] = {e.x, e.y, e.z};
    int32_t out[3];
    for (uint32_t j = 0; j < 3; ++j) {
        int32_t sum = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            sum = add32(sum, low32(div64(mul64(m[3 * i + j], in[i]), 4096)));
        }
        out[j] = sum;
    }
    return {out[0], out[1], out[2]};
}

// The probes come in pairs (0,1), (2,3) and (4,5). In d, a value of 0 or more means the ground
// reaches the probe. The member of each pair with the larger d is moved into the even slot, a tie
// keeping the even one. This edits the caller's arrays on purpose: the h[0] and h[2] left by the
// last pass go on to give groundPitch.
PitchChoice choosePitch(const uint8_t* rdram, int32_t h[6], int32_t top[6], int32_t d[6], int32_t halfLength,
                        int32_t base) {
    int32_t dA = d[0];
    if (d[0] < d[1]) {
        top[0] = top[1];
        h[0] = h[1];
        dA = d[1];
    }
    if (d[2] < d[3]) {
        d[2] = d[3];
        top[2] = top[3];
        h[2] = h[3];
    }
    if (d[4] < d[5]) {
        d[4] = d[5];
        top[4] = top[5];
    }
    // Keeps 12 bits, a full turn being 0x1000, so an angle of -16 comes out as 4080.
    const auto angle = [rdram](int32_t rise, int32_t run) {
        return static_cast<int16_t>(calculateFixedAngleFromDeltaXZ(rdram, rise, run) & 0xFFF);
    };
    // With both ends touching, the slope spans the whole length and the base is the middle of the
    // two heights. With one end touching, the slope runs from that end to the middle pair over
    // half the length, and the middle height becomes the base. With neither, the pitch stays as it
    // was.
    if (dA >= 0 && d[2] >= 0) {
        return {true, angle(sub32(top[2], top[0]), neg32(add32(halfLength, halfLength))), mean(top[0], top[2])};
    }
    if (dA >= 0) {
        return {true, angle(sub32(top[4], top[0]), neg32(halfLength)), top[4]};
    }
    if (d[2] >= 0) {
        return {true, angle(sub32(top[2], top[4]), neg32(halfLength)), top[4]};
    }
    return {false, 0, base};
}

// The second row of m scaled by bodyHeight, which is where the point (0, bodyHeight, 0) lands
// after the rotation.
Vec3 bodyOffset(const int16_t m[9], int32_t bodyHeight) {
    return {low32(div64(mul64(m[3], bodyHeight), 4096)), low32(div64(mul64(m[4], bodyHeight), 4096)),
            low32(div64(mul64(m[5], bodyHeight), 4096))};
}

Vec3 modelOffset(const int16_t n[9], Vec3 v) {
    const auto row = [&](uint32_t j) {
        return low32(div64(add64(add64(mul64(n[j], v.x), mul64(n[3 + j], v.y)), mul64(n[6 + j], v.z)), 4096));
    };
    return {row(0), row(1), row(2)};
}

// Matrix M in the work area must already hold the racer's rotation from step 6; this function only
// reads it. Subtracting bodyHeight from offset.y makes the model turn about the pivot, and the
// caller adds the same height back along the tilted body with bodyOffset. The returned offset uses
// the model matrix N, while the returned frame also includes the joint's rotation.
ModelFrame modelFrame(uint8_t* rdram, uint32_t workArea, bool mirrored, const int16_t model[3], const int16_t joint[3],
                      Vec3 offset, int32_t bodyHeight) {
    const uint32_t m = workArea + kMatrixM;
    const uint32_t a = workArea + kMatrixA;
    const uint32_t n = workArea + kMatrixN;
    const uint32_t r = workArea + kMatrixR;
    const uint32_t f = workArea + kMatrixF;
    // Negation wraps within 16 bits, so -32768 stays -32768.
    const auto negate16 = [](int16_t value) { return static_cast<int16_t>(neg32(value)); };
    Vec3 v{};
    // The mirrored frame flips the y and z angles and the x offset. The plain one instead puts a
    // half turn about Y (0x800) in front of M.
    if (mirrored) {
        makeFixedRotationZYX(rdram, a, model[0], negate16(model[1]), negate16(model[2]));
        multiplyFixedMatrix3s(rdram, a, m, n);
        v = {neg32(offset.x), sub32(offset.y, bodyHeight), offset.z};
        makeFixedRotationXYZ(rdram, r, joint[0], negate16(joint[1]), negate16(joint[2]));
    } else {
        const uint32_t y = workArea + kMatrixY;
        const uint32_t t = workArea + kMatrixT;
        makeFixedRotationZYX(rdram, a, model[0], model[1], model[2]);
        makeFixedRotationY(rdram, y, 0x800);
        multiplyFixedMatrix3s(rdram, y, m, t);
        multiplyFixedMatrix3s(rdram, a, t, n);
        v = {offset.x, sub32(offset.y, bodyHeight), offset.z};
        makeFixedRotationXYZ(rdram, r, joint[0], joint[1], joint[2]);
    }
    int16_t body[9];
    readMatrix(rdram, n, body);
    ModelFrame out{};
    out.offset = modelOffset(body, v);
    multiplyFixedMatrix3s(rdram, r, n, f);
    readMatrix(rdram, f, out.frame);
    return out;
}

}  // namespace surface_contact

// The position is worked on in p and py and written back only in step 7, while heading, pitch and
// surfaceHint go through the racer record as the steps change them. Returns 1 when the racer is
// left airborne, else 0. The work area is overwritten throughout.
int32_t updateRacePlayerSurfaceContact(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    Contact c(rdram, racer, workArea);
    const uint32_t flags = load(rdram, racer + stateFlags);
    store(rdram, racer + groundContactMask, 0);
    XZ p{load(rdram, racer + positionX), load(rdram, racer + positionZ)};
    int32_t py = load(rdram, racer + positionY);

    holdInsideWalls(c, p, flags);

    // Step 3: the ground base, and the one write of surfaceIndex.
    const int16_t roll = load(rdram, racer + race_player::roll);
    const Vec3 side = probe(rdram, 6);
    const int32_t halfWidth =
        low32(div64(sub64(mul64(side.x, fixedCosine(rdram, roll)), mul64(side.y, fixedSine(rdram, roll))), 4096));
    store(rdram, racer + surfaceHint, static_cast<int16_t>(c.find(p)));
    // The ground base never starts below lowerPositionY, even where the course surface lies lower.
    const int32_t base0 = std::max(load(rdram, racer + lowerPositionY), c.height(c.hint(), p));
    int32_t base = base0;

    // Step 4: three passes of the ground probes, each from the last pitch.
    const Vec3 length = probe(rdram, 8);
    const uint32_t m = workArea + kMatrixM;
    int16_t matrix[9];
    int32_t h[6];
    int32_t halfLength = 0;
    // The pitch is reloaded on each pass because the pass before may have changed it, which tilts
    // the probes and so moves where they sample the ground. Probe heights are measured from base0,
    // not from the updated base, so the passes refine the result instead of adding up.
    for (int pass = 0; pass < 3; ++pass) {
        const int16_t pitch = load(rdram, racer + race_player::pitch);
        const int16_t heading = load(rdram, racer + race_player::heading);
        halfLength = low32(
            div64(add64(mul64(length.y, fixedSine(rdram, pitch)), mul64(length.z, fixedCosine(rdram, pitch))), 4096));
        makeFixedRotationXY(rdram, m, pitch, heading);
        readMatrix(rdram, m, matrix);
        int32_t top[6];
        int32_t d[6];
        for (uint32_t i = 0; i < 6; ++i) {
            const Vec3 q = surface_contact::rotate(matrix, probe(rdram, 2 + i));
            const XZ at{add32(q.x, p.x), add32(q.z, p.z)};
            const int32_t y = add32(q.y, base0);
            h[i] = c.groundAt(at);
            // A probe hanging above the ground keeps its own height in top, while h keeps the raw
            // ground height for the ground angles.
            top[i] = std::max(h[i], y);
            d[i] = sub32(h[i], y);
        }
        // The ground heights of the middle probes have already gone into top and d, so their slots
        // are reused for the mean ground height on each side. This has to come before choosePitch,
        // which may overwrite h[0] and h[2].
        h[4] = mean(h[0], h[2]);
        h[5] = mean(h[1], h[3]);
        const surface_contact::PitchChoice choice = surface_contact::choosePitch(rdram, h, top, d, halfLength, base);
        if (choice.changesPitch) {
            // A locked pitch is kept, yet the base still follows the ground.
            if ((flags & flag::pitchLocked) == 0) {
                store(rdram, racer + race_player::pitch, choice.pitch);
            }
            base = choice.base;
        }
    }

    // Step 5: the raw ground angles of the last pass.
    store(rdram, racer + groundPitch,
          calculateFixedAngleFromDeltaXZ(rdram, sub32(h[2], h[0]), neg32(add32(halfLength, halfLength))));
    // Uses the two side means over the full width. Both ground angles are stored even when the
    // pitch is locked.
    store(rdram, racer + groundRoll,
          calculateFixedAngleFromDeltaXZ(rdram, sub32(h[5], h[4]), neg32(add32(halfWidth, halfWidth))));

    // Step 6: lift the board's corners clear of the ground.
    const int16_t pitch = load(rdram, racer + race_player::pitch);
    const int16_t heading = load(rdram, racer + race_player::heading);
    // The pitch from the last pass is now joined by the roll. The later steps depend on this
    // result: bodyOffset takes the local copy and modelFrame reads M in the work area.
    makeFixedRotationZXY(rdram, m, pitch, heading, roll);
    readMatrix(rdram, m, matrix);
    int32_t lift = 0;
    // Each corner is tested with the lift gathered so far, so the result is the largest gap, not
    // the sum. With level corners and ground 5, 3, 9 and 0 above them, lift goes 5, 5, 9, 9.
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 q = surface_contact::rotate(matrix, probe(rdram, 2 + i));
        const XZ at{add32(q.x, p.x), add32(q.z, p.z)};
        const int32_t y = add32(q.y, add32(base, lift));
        const int32_t g = c.groundAt(at);
        if (g > y) {
            lift = add32(lift, sub32(g, y));
        }
    }
    store(rdram, racer + groundLift, lift);

    // Step 7: the clearance, rising toward the ride height.
    int32_t clearance = sub32(py, base);
    // A racer below the base is set onto it, and the ride height step then raises it from zero
    // clearance.
    if (clearance < 0) {
        py = base;
        clearance = 0;
    }
    const int32_t ride = load(rdram, racer + rideHeight);
    if (clearance < ride) {
        // The rise per call is limited, so the racer climbs smoothly instead of jumping. With a
        // gap of 0x10000 and gravity 0x1000, it rises 0x1C00. Height and clearance grow together,
        // and a racer already at or above the ride height is not moved.
        const int32_t rise = std::min(sub32(ride, clearance), add32(load(rdram, racer + gravity), kRiseAllowance));
        clearance = add32(clearance, rise);
        py = add32(py, rise);
    }
    store(rdram, racer + groundClearance, clearance);
    store(rdram, racer + positionX, p.x);
    store(rdram, racer + positionY, py);
    store(rdram, racer + positionZ, p.z);

    // Steps 8 and 9: the body offset and the model frame of the root joint.
    const int32_t bodyHeight = load(rdram, racer + pivotHeight);
    const Vec3 up = surface_contact::bodyOffset(matrix, bodyHeight);
    const uint32_t joint = racer + modelParts;
    const int16_t model[3] = {load(rdram, racer + trickRotationX), load(rdram, racer + trickRotationY),
                              load(rdram, racer + trickRotationZ)};
    const int16_t angles[3] = {load(rdram, joint + race_model_part::rotationX),
                               load(rdram, joint + race_model_part::rotationY),
                               load(rdram, joint + race_model_part::rotationZ)};
    const Vec3 offset{load(rdram, joint + race_model_part::translationX),
                      load(rdram, joint + race_model_part::translationY),
                      load(rdram, joint + race_model_part::translationZ)};
    const surface_contact::ModelFrame frame = surface_contact::modelFrame(
        rdram, workArea, (flags & flag::ridingBackward) != 0, model, angles, offset, bodyHeight);
    const Vec3 k = frame.offset;
    // Since py minus clearance equals base, the ride height cancels out and the contact points are
    // placed from the ground base: py 0x52000 with clearance 0x2000 gives 0x50000. The corner lift
    // is added here and is not part of the stored positionY.
    const Vec3 origin{add32(add32(p.x, k.x), up.x),
                      add32(add32(add32(add32(add32(py, k.y), neg32(clearance)), lift), up.y), kModelRaise),
                      add32(add32(p.z, k.z), up.z)};

    // Step 10: the board contact points and the ground under them.
    uint8_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 e = surface_contact::rotate(frame.frame, probe(rdram, 9 + i));
        const Vec3 point{add32(e.x, origin.x), add32(e.y, origin.y), add32(e.z, origin.z)};
        const VectorCell<int32_t> board{racer + boardEdgePoints + 12 * i};
        store(rdram, board.x, point.x);
        store(rdram, board.y, point.y);
        store(rdram, board.z, point.z);
        const int32_t g = c.groundAt({point.x, point.z});
        const VectorCell<int32_t> ground{racer + groundContactPoints + 12 * i};
        store(rdram, ground.x, point.x);
        store(rdram, ground.y, g);
        store(rdram, ground.z, point.z);
        // A point counts as touching while it is no more than kContactReach above the ground: with
        // ground at 0, a height of 0x2C000 sets the bit and 0x2C001 does not. All four points give
        // a mask of 0x0F.
        if (add32(g, kContactReach) >= point.y) {
            mask = static_cast<uint8_t>(mask | (1u << i));
        }
    }
    store(rdram, racer + groundContactMask, mask);

    // Steps 11 and 12.
    updateRacePlayerProjectedPosition(rdram, racer);
    // The flags are read afresh, so a change made to them since the start is not overwritten by
    // the old copy.
    uint32_t now = load(rdram, racer + stateFlags);
    if (clearance == kGroundClearanceLimit) {
        store(rdram, racer + stateFlags, now | flag::airborne);
        return 1;
    }
    now &= ~flag::airborne;
    store(rdram, racer + stateFlags, now);
    if ((now & kRollFollowsGround) != 0) {
        int32_t ground = load(rdram, racer + groundRoll) & 0xFFF;
        // Turns the 12-bit angle into a signed one, so 0xF00 becomes -0x100, while exactly 0x800
        // stays positive. The new roll takes effect in the next call, as this one has already used
        // the old value.
        if (ground > 0x800) {
            ground -= 0x1000;
        }
        store(rdram, racer + race_player::roll, static_cast<int16_t>(ground));
    }
    return 0;
}

// Reached through a guest pointer, the contact works in the frame below the
// caller's stack pointer, as the console's own code opens it.
PHC_PLAIN_ADAPTER(updateRacePlayerSurfaceContact) {
    set_result(ctx, static_cast<uint32_t>(game::updateRacePlayerSurfaceContact(
                        rdram, arg(ctx, 0), stack_pointer(ctx) - kRaceSurfaceContactWorkSize)));
}

}  // namespace game
