// Where a racer meets the course, on CourseMeshBuilder ground: the flat case
// worked out by hand, the walls and heading probes as one table of cases, the
// flags that hold the pitch and turn the roll, the ride-height limit, and
// invariants over random poses on slopes, a step and a walled corridor.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "game/kernel/FixedMath.h"
#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game::race_player;
using phc::test::CourseMeshBuilder;
using racer_test::kWorkArea;

constexpr int32_t kWall = 0x200000;  // the cells' side walls stand at x = ±32.0
constexpr int32_t kGravity = 0x1000;
constexpr uint32_t kMatrixScratch = 0x80500000;

// One cell 64.0 wide from z -128.0 to 128.0 whose +x wall is of kind `right`
// and -x wall of kind `left`; heights y at the back (-z) and y + rise at the
// front, plus `xRise` on the +x side.
void installCell(phc::test::GuestRdram& memory, int16_t left, int16_t right, int16_t y = 0, int16_t rise = 0,
                 int16_t xRise = 0) {
    CourseMeshBuilder course;
    const int16_t s = course.cell(-16, -64, 16, 64, y, rise);
    course.at(s).sideBD = static_cast<int16_t>(-left);
    course.at(s).sideAC = static_cast<int16_t>(-right);
    course.vertex_at(static_cast<uint16_t>(course.at(s).a)).y = static_cast<int16_t>(y + xRise);
    course.vertex_at(static_cast<uint16_t>(course.at(s).c)).y = static_cast<int16_t>(y + rise + xRise);
    course.block_address = game::relocatableHeapArena;
    course.install(memory);
}

// Two cells from z -128.0 to 0 and 0 to 128.0, the second `step` higher.
void installStep(phc::test::GuestRdram& memory, int16_t step) {
    CourseMeshBuilder course;
    const int16_t a = course.cell(-16, -64, 16, 0, 0);
    const int16_t b = course.cell(-16, 0, 16, 64, step);
    course.link_next(a, b);
    course.block_address = game::relocatableHeapArena;
    course.install(memory);
}

class SurfaceContact : public ::testing::Test {
protected:
    SurfaceContact() {
        world.place(0, 0, 0x40000, 0);
        world.set32(0, lowerPositionY, -0x1000000);
        world.set32(0, gravity, kGravity);
        world.set16(0, surfaceHint, 0);
    }
    int32_t contact() { return game::updateRacePlayerSurfaceContact(world.rdram(), world.racer(0), kWorkArea); }
    int32_t groundAt(int32_t x, int32_t z) {
        const int32_t s = game::findRaceCourseSurfaceFromHint(world.rdram(), world.s16(0, surfaceHint), x, z);
        return game::getRaceCourseSurfaceHeight(world.rdram(), s, x, z);
    }

    racer_test::RacerWorld world;
};

TEST_F(SurfaceContact, FlatGroundKeepsTheRideHeightAndTouchesWithAllFourPoints) {
    installCell(world.memory(), 1, 1);
    world.set32(0, stateFlags, game::race_player_flag::airborne);
    EXPECT_EQ(contact(), 0);
    EXPECT_EQ(world.s32(0, positionX), 0);
    EXPECT_EQ(world.s32(0, positionY), 0x40000);
    EXPECT_EQ(world.s32(0, groundClearance), 0x40000) << "groundClearance";
    EXPECT_EQ(world.s32(0, groundLift), 0);
    EXPECT_EQ(world.s16(0, pitch), 0);
    EXPECT_EQ(world.s16(0, groundPitch), 0);
    EXPECT_EQ(world.s16(0, groundRoll), 0);
    EXPECT_EQ(world.u32(0, stateFlags), 0u) << "bit 0x1 cleared away from the limit";
    EXPECT_EQ(world.memory().u8(world.racer(0) + groundContactMask), 0xF);
    // The model turned half round: the contact points' x and z negated, at the
    // model origin 0xA000 above the ground base.
    std::set<std::tuple<int32_t, int32_t, int32_t>> points, expected;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = world.racer(0) + boardEdgePoints + 12 * i;
        points.insert({world.memory().s32(at), world.memory().s32(at + 4), world.memory().s32(at + 8)});
        const int32_t* e = racer_test::kProbes[9 + i];
        expected.insert({-e[0], 0xA000, -e[2]});
        const uint32_t ground = world.racer(0) + groundContactPoints + 12 * i;
        EXPECT_EQ(world.memory().s32(ground + 4), 0);
        EXPECT_EQ(world.memory().s32(ground), world.memory().s32(at));
    }
    EXPECT_EQ(points, expected);
}

TEST_F(SurfaceContact, TheRideHeightLimitAndTheRiseFromBelow) {
    installCell(world.memory(), 1, 1);
    world.set32(0, positionY, 0x60000);
    EXPECT_EQ(contact(), 1);
    EXPECT_EQ(world.u32(0, stateFlags) & 1u, 1u);
    world.set32(0, positionY, 0x60001);
    EXPECT_EQ(contact(), 0);
    EXPECT_EQ(world.u32(0, stateFlags) & 1u, 0u);
    // Below the ground: snapped up, then a rise of gravity + 0xC00.
    world.set32(0, positionY, -0x50000);
    EXPECT_EQ(contact(), 0);
    EXPECT_EQ(world.s32(0, positionY), kGravity + 0xC00);
    EXPECT_EQ(world.s32(0, groundClearance), kGravity + 0xC00);
    // The rise never passes the ride height.
    world.set32(0, positionY, 0x3F000);
    contact();
    EXPECT_EQ(world.s32(0, positionY), 0x40000);
}

TEST_F(SurfaceContact, ANearbyMinimumGroundHeightIsTheBaseAndTheProbesTouchNothing) {
    installCell(world.memory(), 1, 1);
    world.set16(0, pitch, 0x10);
    world.set32(0, lowerPositionY, 0x10000);
    world.set32(0, positionY, 0x58000);
    contact();
    EXPECT_EQ(world.s16(0, pitch), 0x10) << "no probe touched";
    EXPECT_EQ(world.s32(0, groundClearance), 0x48000) << "the height above the floor";
    EXPECT_EQ(world.s32(0, positionY), 0x58000);
}

struct WallCase {
    const char* name;
    int16_t left, right;  // wall kinds at -x and +x
    int32_t x;
    uint32_t flags;
    int16_t heading;
    int32_t expectedX;
    int16_t expectedHeading;
    uint16_t expectedBits;
};

TEST_F(SurfaceContact, WallsPushByKindAndHeadingProbesTurnTheRacer) {
    const std::vector<WallCase> cases = {
        {"far from any wall", 1, 1, 0x10000, 0, 100, 0x10000, 100, 0},
        {"kind 1 wall 5.0 away", 1, 1, kWall - 0x50000, 0, 0, kWall - 0x78000, 0, 0x0001},
        {"kind 3 wall", 1, 3, kWall - 0x50000, 0, 0, kWall - 0x78000, 0, 0x0200},
        {"kind 2 wall: 6.0, no bit", 1, 2, kWall - 0x50000, 0, 0, kWall - 0x60000, 0, 0},
        {"kind 1 on the -x side", 1, 2, -kWall + 0x10000, 0, 0, -kWall + 0x78000, 0, 0x0001},
        {"wide flag: radius 12.0, heading kept", 1, 1, kWall - 0xA0000, 0x4000, 3072, kWall - 0xC0000, 3072, 0x0001},
        {"wide flag 0x40000", 3, 3, kWall - 0xA0000, 0x40000, 3072, kWall - 0xC0000, 3072, 0x0200},
        // Facing the wall 10.0 away: the front probe is pushed to 4.75, the
        // racer re-centred between the probes and pushed again by the probe.
        {"one heading probe pushed", 1, 1, kWall - 0xA0000, 0, 3072, kWall - 0xCC000, -1024, 0x0001},
        {"one heading probe, kind 3", 3, 3, kWall - 0xA0000, 0, 3072, kWall - 0xCC000, -1024, 0x0200},
        {"a probe off the wall's kind", 2, 2, kWall - 0xA0000, 0, 3072, kWall - 0xA0000, 3072, 0},
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.name);
        installCell(world.memory(), c.left, c.right);
        world.set32(0, positionX, c.x);
        world.set32(0, positionZ, 0);
        world.set32(0, stateFlags, c.flags);
        world.set16(0, heading, c.heading);
        world.set16(0, pendingHitBits, 0);
        world.set32(0, lastVelocityX, 0x10000);
        world.set32(0, lastVelocityZ, 0);
        contact();
        EXPECT_EQ(world.s32(0, positionX), c.expectedX);
        EXPECT_EQ(world.s32(0, positionZ), 0);
        EXPECT_EQ(world.s16(0, heading), c.expectedHeading);
        EXPECT_EQ(world.memory().u16(world.racer(0) + pendingHitBits), c.expectedBits);
        if (c.expectedBits != 0 && c.x > 0) {
            EXPECT_LT(world.s32(0, lastVelocityX), 0) << "the velocity into the wall turned round";
        }
    }
}

// The second pass of the heading probes takes probe 1's point from the P that
// probe 0 has just pushed, not from the re-centred P. Walls meeting at a right
// angle cannot tell the two apart (a push off one wall leaves the other's
// penetration as it was), so both probes meet facing walls: a passage 24.0
// wide, kind-1 walls at x = -12.0 and +12.0, the racer across it (heading
// 1024: sine 4096, cosine 0, so probe 0 lies 8.0 toward -x, probe 1 8.0
// toward +x) at x = 0.5.
TEST_F(SurfaceContact, TheSecondProbePassTakesProbeOnesPointFromThePushedCentre) {
    CourseMeshBuilder course;
    course.cell(-6, -64, 6, 64);  // every edge a kind-1 wall
    course.block_address = game::relocatableHeapArena;
    course.install(world.memory());
    world.set32(0, positionX, 0x8000);
    world.set32(0, positionZ, 0);
    world.set32(0, stateFlags, 0);
    world.set16(0, heading, 1024);
    world.set16(0, pendingHitBits, 0);
    world.set32(0, lastVelocityX, 0);
    world.set32(0, lastVelocityZ, 0);
    contact();
    // The centre is 11.5 from either wall, past the narrow radius 7.5: no
    // push. First pass, probe radius 4.75, so a probe may come to 7.25 of
    // the middle: probe 0 at -7.5 goes to -7.25, probe 1 at 8.5 to 7.25.
    // The heading from probe 1 to probe 0 is -x again, and the centre their
    // mean, 0. Second pass: probe 0 at -8.0 pushes the centre by
    // +0.75, to 0.75; probe 1 then at 0.75 + 8.0 = 8.75 pushes it by -1.5,
    // to -0.75. (From the re-centred 0 both probes would push 0.75 and the
    // centre would stay at 0.)
    EXPECT_EQ(world.s32(0, positionX), -0xC000);
    EXPECT_EQ(world.s32(0, positionZ), 0);
    // 1024 as the angle function gives it, a full turn below.
    EXPECT_EQ(world.s16(0, heading), 1024 - 4096);
    EXPECT_EQ(world.memory().u16(world.racer(0) + pendingHitBits), 0x0001) << "the first pass's pushes only";
}

TEST_F(SurfaceContact, ALockedPitchStaysWhileTheGroundAnglesAreWritten) {
    // Ground rising 16.0 over the cell's 256.0 toward +z, and 8.0 toward +x.
    installCell(world.memory(), 1, 1, 0, 8, 4);
    contact();
    const int16_t free = world.s16(0, pitch);
    const int16_t groundP = world.s16(0, groundPitch);
    const int16_t groundR = world.s16(0, groundRoll);
    EXPECT_NE(free, 0);
    EXPECT_NE(groundP, 0);
    EXPECT_NE(groundR, 0);

    world.set16(0, pitch, 0x40);
    world.set32(0, stateFlags, game::race_player_flag::pitchLocked);
    world.set32(0, positionY, 0x40000);
    contact();
    EXPECT_EQ(world.s16(0, pitch), 0x40);
    EXPECT_EQ(world.s16(0, groundRoll), groundR);
}

// The raw ground angles from the probes' heights, the pitch held at 0 so the
// probes stay level: hl = 8.0 (entry 8's z times cos 0), hw = 3.0 (entry 6's
// x). The cell's slope is 1 (128 stored over its 128 stored length, or 32 over
// its 32 stored width), so the ends 16.0 apart differ by 16.0 and the sides
// 6.0 apart by 6.0: groundPitch = angle(h[2] - h[0], -0x100000) and groundRoll
// = angle(h[5] - h[4], -0x60000) with |delta| equal to the other term.
// angle(dx, dz) with X = dx, Y = -dz: (+k, -k) is X >= Y, phi = 1024 - entry
// 640 (512) = 512, angle -512; (-k, -k) is Y >= |X|, phi = 4096 - 512, angle
// -3584; (0, -k) is entry 0, angle 0.
TEST_F(SurfaceContact, TheGroundAnglesFollowTheRiseUnderTheTurnedProbes) {
    struct Case {
        const char* what;
        int16_t heading, rise, xRise;
        int16_t groundPitch, groundRoll;
    };
    const Case cases[] = {
        // Heading 0 faces -z: the ground probes' front end (h[0], h[1]) at
        // z -8.0, the back end (h[2], h[3]) at z +8.0; the +x side first.
        {"heading 0, higher toward +z: the back end higher", 0, 128, 0, -512, 0},
        {"heading 0, lower toward +z: the front end higher", 0, -128, 0, -3584, 0},
        {"heading 0, higher toward +x: the first side higher", 0, 0, 32, 0, -3584},
        {"heading 0, lower toward +x: the second side higher", 0, 0, -32, 0, -512},
        // Heading 1024 faces -x: a probe (x, y, z) lands at (z, y, -x), so the
        // front end at x -8.0, the back end at x +8.0, the first side at z -3.0.
        {"heading 1024, higher toward +x: the back end higher", 1024, 0, 32, -512, 0},
        {"heading 1024, lower toward +x: the front end higher", 1024, 0, -32, -3584, 0},
        {"heading 1024, higher toward +z: the second side higher", 1024, 128, 0, 0, -512},
        {"heading 1024, lower toward +z: the first side higher", 1024, -128, 0, 0, -3584},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installCell(world.memory(), 1, 1, 0, c.rise, c.xRise);
        world.set32(0, positionX, 0);
        world.set32(0, positionZ, 0);
        world.set32(0, positionY, 0x1000000);
        world.set16(0, heading, c.heading);
        world.set16(0, pitch, 0);
        world.set16(0, roll, 0);
        world.set32(0, stateFlags, game::race_player_flag::pitchLocked);
        contact();
        EXPECT_EQ(world.s16(0, pitch), 0);
        EXPECT_EQ(world.s16(0, groundPitch), c.groundPitch);
        EXPECT_EQ(world.s16(0, groundRoll), c.groundRoll);
    }
}

TEST_F(SurfaceContact, TheRollFollowsTheGroundRollWithinItsRange) {
    for (const int16_t xRise : {int16_t{4}, int16_t{-4}, int16_t{20}, int16_t{-20}}) {
        SCOPED_TRACE(xRise);
        installCell(world.memory(), 1, 1, 0, 0, xRise);
        world.set16(0, roll, 0);
        world.set32(0, positionY, 0x40000);
        world.set32(0, stateFlags, 0x01000000);
        contact();
        int32_t expected = world.s16(0, groundRoll) & 0xFFF;
        if (expected > 0x800) {
            expected -= 0x1000;
        }
        EXPECT_EQ(world.s16(0, roll), expected);
        EXPECT_GE(world.s16(0, roll), -0x7FF);
        EXPECT_LE(world.s16(0, roll), 0x800);
    }
}

// Random poses on slopes, a step and a corridor: inside the walls, no corner
// below the ground after the lift, a rise within gravity + 0xC00, the roll in
// range, the contact points' ground under them.
TEST_F(SurfaceContact, InvariantsHoldOverRandomPoses) {
    std::mt19937 random(52);
    const auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    for (int course = 0; course < 4; ++course) {
        SCOPED_TRACE(course);
        switch (course) {
            case 0:
                installCell(world.memory(), 1, 3, 0, 10, 0);
                break;
            case 1:
                installCell(world.memory(), 2, 1, 3, 0, -6);
                break;
            case 2:
                installStep(world.memory(), 1);
                break;
            default:
                installCell(world.memory(), 3, 2, -2, 24, 7);
                break;
        }
        for (int pose = 0; pose < 150; ++pose) {
            const int32_t x = uniform(-kWall + 0x20000, kWall - 0x20000);
            const int32_t z = uniform(-0x600000, 0x600000);
            world.set16(0, surfaceHint, course == 2 && z >= 0 ? 1 : 0);
            const int32_t ground = groundAt(x, z);
            const int32_t y = ground + uniform(-0x80000, 0x100000);
            world.set32(0, positionX, x);
            world.set32(0, positionY, y);
            world.set32(0, positionZ, z);
            world.set16(0, heading, uniform(0, 4095));
            world.set16(0, pitch, uniform(-300, 300));
            world.set16(0, roll, uniform(-300, 300));
            world.set32(0, stateFlags, uniform(0, 1) != 0 ? 0x01000000u : 0u);
            const int16_t rollBefore = world.s16(0, roll);
            const int32_t result = contact();

            const int32_t px = world.s32(0, positionX);
            EXPECT_LE(std::abs(px), kWall - 0x4C000 + 0x10) << "inside the walls";
            const int32_t clearance = world.s32(0, groundClearance);
            const int32_t base = world.s32(0, positionY) - clearance;
            EXPECT_GE(clearance, 0);
            EXPECT_LE(clearance - std::max(0, y - base), kGravity + 0xC00) << "the rise";
            EXPECT_EQ(result, clearance == 0x60000 ? 1 : 0);

            // The corners of the lift, with the roll the lift used (the roll
            // follows the ground only after it).
            game::makeFixedRotationZXY(world.rdram(), kMatrixScratch, world.s16(0, pitch), world.s16(0, heading),
                                       rollBefore);
            int16_t m[9];
            for (uint32_t k = 0; k < 9; ++k) {
                m[k] = world.memory().s16(kMatrixScratch + 2 * k);
            }
            for (uint32_t i = 0; i < 4; ++i) {
                const int32_t* e = racer_test::kProbes[2 + i];
                const auto q = game::surface_contact::rotate(m, {e[0], e[1], e[2]});
                const int32_t cx = q.x + px;
                const int32_t cz = q.z + world.s32(0, positionZ);
                EXPECT_GE(q.y + base + world.s32(0, groundLift), groundAt(cx, cz)) << "corner " << i;
            }
            if ((world.u32(0, stateFlags) & 0x01000000u) != 0 && result == 0) {
                EXPECT_GE(world.s16(0, roll), -0x7FF);
                EXPECT_LE(world.s16(0, roll), 0x800);
            }
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t at = world.racer(0) + groundContactPoints + 12 * i;
                EXPECT_EQ(world.memory().s32(at + 4), groundAt(world.memory().s32(at), world.memory().s32(at + 8)));
            }
        }
    }
}

}  // namespace
