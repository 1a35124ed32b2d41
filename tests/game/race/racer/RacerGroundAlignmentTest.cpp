// Ground alignment over test terrains behind the height query (flat, stepped,
// split along x) and over a real course mesh: the fourteen queries, the height
// snap to 0x30000 or 0x2FFFF told apart by value, no probe touching, a locked
// pitch, only the front pair touching with the middle pair in the air, a tie
// of a pair keeping its first probe, and riding backward turning only the
// contact points by a half turn.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerFixedMath.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;
namespace flag = game::race_player_flag;

// The terrain the query answers, and the queries it was asked.
std::function<int32_t(int32_t, int32_t)> gTerrain;
int gQueries = 0;
int32_t testTerrain(const uint8_t*, int32_t, int32_t x, int32_t z) {
    ++gQueries;
    return gTerrain(x, z);
}

constexpr int32_t u = kUnit;

class RacerGroundAlignment : public RacerServicesTest {
protected:
    RacerGroundAlignment() {
        // Pairs (0, 1) at the front, (2, 3) at the back, (4, 5) in the middle;
        // the pitch span 8.0 ahead; the board's corners.
        // The first probe of each pair on the +x side, so level ground reads
        // a level roll.
        const int32_t probes[11][3] = {{2 * u, 0, -8 * u}, {-2 * u, 0, -8 * u}, {2 * u, 0, 8 * u}, {-2 * u, 0, 8 * u},
                                       {2 * u, 0, 0},      {-2 * u, 0, 0},      {0, 0, 8 * u},     {-u, 0, -5 * u},
                                       {u, 0, -5 * u},     {-u, 0, 5 * u},      {u, 0, 5 * u}};
        for (uint32_t k = 0; k < 11; ++k) {
            setVector(game::raceGroundProbeTable + 12 * k, probes[k][0], probes[k][1], probes[k][2]);
        }
        setS32(0, pivotHeight, 12 * u);
        setVector(racer(0) + positionX, 40 * u, 0, -30 * u);
        gQueries = 0;
    }
    void align() { game::alignRacePlayerToGround(rdram(), racer(0), &testTerrain); }
    void atHeight(int32_t y) { setS32(0, positionY, y); }
    int32_t ride() const { return s32(0, groundClearance); }
    bool airborne() const { return (flags(0) & flag::airborne) != 0; }
    int16_t angle(int32_t a, int32_t b) { return game::calculateFixedAngleFromDeltaXZ(rdram(), a, b); }
};

TEST_F(RacerGroundAlignment, OnFlatGroundTheSnapTellsRestingFromPushedUp) {
    constexpr int32_t G = 5 * u;
    gTerrain = [](int32_t, int32_t) { return G; };
    struct SnapCase {
        const char* name;
        int32_t entryY;
        int32_t y, groundClearance;
        bool airborne;
    };
    const std::vector<SnapCase> cases = {
        {"every difference 0: resting at base + 3.0", G + 3 * u, G + 3 * u, 0x30000, true},
        {"below the base: raised to 0x2FFFF over it", G + 3 * u - 0x100, G + 0x2FFFF, 0x2FFFF, false},
        {"one unit below", G + 3 * u - 1, G + 0x2FFFF, 0x2FFFF, false},
        {"no probe touches: nothing moves", G + 20 * u, G + 20 * u, 0x30000, true},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.name);
        gQueries = 0;
        atHeight(c.entryY);
        setS16(0, pitch, 0);
        setFlags(0, c.airborne ? 0 : flag::airborne);
        memory_.set_u8(racer(0) + groundContactMask, 0xFF);
        align();
        EXPECT_EQ(gQueries, 14);
        EXPECT_EQ(s32(0, positionY), c.y);
        EXPECT_EQ(ride(), c.groundClearance);
        EXPECT_EQ(airborne(), c.airborne);
        EXPECT_EQ(s16(0, pitch), 0);
        EXPECT_EQ(s16(0, groundPitch), 0);
        EXPECT_EQ(s16(0, groundRoll), 0);
        EXPECT_EQ(s32(0, groundLift), 0) << "the aligned body rests on the base, on or above the ground";
        EXPECT_EQ(memory_.u8(racer(0) + groundContactMask), 0);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s32(0, groundContactPoints + 12 * k + 4), G) << "corner " << k;
        }
        EXPECT_EQ(s32(0, projectedPosition + 4), c.y + 12 * u);
    }
}

TEST_F(RacerGroundAlignment, WithNoProbeTouchingThePitchStaysAndTheSlopesAreStillWritten) {
    // Ground rising toward -z: 1/8 per unit; far below the racer.
    gTerrain = [](int32_t, int32_t z) { return -100 * u - z / 8; };
    atHeight(0);
    setS16(0, pitch, 77);
    setS16(0, groundPitch, 999);
    align();
    EXPECT_EQ(s16(0, pitch), 77);
    EXPECT_EQ(s32(0, positionY), 0);
    EXPECT_EQ(ride(), 0x30000);
    EXPECT_TRUE(airborne());
    EXPECT_NE(s16(0, groundPitch), 999);
    EXPECT_NE(s16(0, groundPitch), 0) << "the slope under the racer";
    EXPECT_EQ(s32(0, groundLift), 0);
}

TEST_F(RacerGroundAlignment, ALockedPitchNeverChangesButTheRestIsComputed) {
    gTerrain = [](int32_t, int32_t z) { return -z / 8; };
    atHeight(3 * u);
    align();
    const int16_t free = s16(0, pitch);
    const int16_t slope = s16(0, groundPitch);
    const int32_t y = s32(0, positionY);
    EXPECT_NE(free, 0) << "the ground tilts the body";
    setS16(0, pitch, 0);
    atHeight(3 * u);
    setFlags(0, flag::pitchLocked);
    align();
    EXPECT_EQ(s16(0, pitch), 0);
    EXPECT_EQ(s16(0, groundPitch), slope);
    EXPECT_EQ(s32(0, positionY), y);
}

TEST_F(RacerGroundAlignment, OnlyTheFrontPairTouchingRestsOnTheMiddleProbesOwnHeight) {
    // A step: the ground is 1.0 above the racer's base ahead of z = -34.0 (the
    // front probes), far below elsewhere.
    gTerrain = [](int32_t, int32_t z) { return z < -34 * u ? u : -50 * u; };
    const int32_t entryY = 3 * u;  // base0 = 0
    atHeight(entryY);
    align();
    EXPECT_EQ(s32(0, positionY), entryY) << "base = the middle probe's own height, base0";
    EXPECT_EQ(ride(), 0x30000);
    EXPECT_TRUE(airborne());
    // Case (b): pitch from the middle probe's effective height (0) and the
    // front's (the ground, 1.0) over -L.
    EXPECT_EQ(s16(0, pitch), angle(-u, -8 * u));
    EXPECT_EQ(s16(0, groundPitch), angle(-50 * u - u, -16 * u));
}

TEST_F(RacerGroundAlignment, ATieInAPairKeepsTheFirstProbe) {
    // Probe 3 stands 1.0 above probe 2; the ground under it is 1.0 higher as
    // well, so d2 = d3 while h2 and h3 differ.
    setVector(game::raceGroundProbeTable + 12 * 3, -2 * u, u, 8 * u);
    gTerrain = [](int32_t x, int32_t z) { return z > -30 * u && x < 40 * u ? u : 0; };
    atHeight(3 * u);
    align();
    // Front pair: h = 0 at both; back pair: probe 2's h = 0 kept. Case (a):
    // base = (0 + 0) / 2 and the pitch is level.
    EXPECT_EQ(s32(0, positionY), 3 * u);
    EXPECT_EQ(s16(0, pitch), 0);
    EXPECT_EQ(s16(0, groundPitch), 0) << "h23 is probe 2's height";
}

TEST_F(RacerGroundAlignment, RidingBackwardTurnsOnlyTheContactPointsByAHalfTurn) {
    gTerrain = [](int32_t x, int32_t z) { return (x / 64) ^ (z / 32); };
    setS16(0, heading, 0x2C4);
    atHeight(3 * u);
    align();
    std::vector<int32_t> forward;
    for (uint32_t k = 0; k < 12; ++k) {
        forward.push_back(s32(0, groundContactPoints + 4 * k));
    }
    const int16_t p = s16(0, pitch), gp = s16(0, groundPitch), gr = s16(0, groundRoll);
    const int32_t y = s32(0, positionY), lift = s32(0, groundLift), top = s32(0, projectedPosition + 8);
    atHeight(3 * u);
    setS16(0, pitch, 0);
    setFlags(0, flag::ridingBackward);
    align();
    const int32_t px = 40 * u, pz = -30 * u;
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int32_t x = s32(0, groundContactPoints + 12 * k);
        const int32_t z = s32(0, groundContactPoints + 12 * k + 8);
        EXPECT_EQ(x, 2 * px - forward[3 * k]);
        EXPECT_EQ(z, 2 * pz - forward[3 * k + 2]);
        EXPECT_EQ(s32(0, groundContactPoints + 12 * k + 4), gTerrain(x, z));
    }
    EXPECT_EQ(s16(0, pitch), p);
    EXPECT_EQ(s16(0, groundPitch), gp);
    EXPECT_EQ(s16(0, groundRoll), gr);
    EXPECT_EQ(s32(0, positionY), y);
    EXPECT_EQ(s32(0, groundLift), lift);
    EXPECT_EQ(s32(0, projectedPosition + 8), top);
}

TEST_F(RacerGroundAlignment, TheAlignedBodyIsLiftedByItsDeepestProbe) {
    // A bump under probe 0's place: 2.0 above the base.
    gTerrain = [](int32_t x, int32_t z) { return x > 40 * u && z < -36 * u ? 2 * u : 0; };
    atHeight(3 * u);
    setFlags(0, flag::pitchLocked);
    align();
    // Probe 0 touches at 2.0, probe 2 at 0: case (a) with a level pitch, base
    // 1.0; the aligned probe 0 lies 1.0 under the bump.
    EXPECT_EQ(s32(0, positionY), u + 0x2FFFF);
    EXPECT_EQ(s32(0, groundLift), u);
}

// The services' rotation builders and vector turn on host values give what
// the kernel's routines write into guest memory, for any angles.
TEST_F(RacerGroundAlignment, HostBuildersGiveTheKernelRoutinesResults) {
    namespace rm = game::racer_math;
    constexpr uint32_t kOut = 0x80380000, kIn = 0x80380040, kTurned = 0x80380050;
    using Builder = std::function<rm::Matrix3(int16_t, int16_t, int16_t)>;
    using Kernel = std::function<void(int16_t, int16_t, int16_t)>;
    uint8_t* m = rdram();
    const std::vector<std::pair<Builder, Kernel>> builders = {
        {[m](int16_t x, int16_t, int16_t) { return rm::rotationX(m, x); },
         [m](int16_t x, int16_t, int16_t) { game::makeFixedRotationX(m, kOut, x); }},
        {[m](int16_t, int16_t y, int16_t) { return rm::rotationY(m, y); },
         [m](int16_t, int16_t y, int16_t) { game::makeFixedRotationY(m, kOut, y); }},
        {[m](int16_t, int16_t, int16_t z) { return rm::rotationZ(m, z); },
         [m](int16_t, int16_t, int16_t z) { game::makeFixedRotationZ(m, kOut, z); }},
        {[m](int16_t x, int16_t y, int16_t) { return rm::rotationXY(m, x, y); },
         [m](int16_t x, int16_t y, int16_t) { game::makeFixedRotationXY(m, kOut, x, y); }},
        {[m](int16_t x, int16_t, int16_t z) { return rm::rotationXZ(m, x, z); },
         [m](int16_t x, int16_t, int16_t z) { game::makeFixedRotationXZ(m, kOut, x, z); }},
        {[m](int16_t x, int16_t, int16_t z) { return rm::rotationZX(m, x, z); },
         [m](int16_t x, int16_t, int16_t z) { game::makeFixedRotationZX(m, kOut, x, z); }},
        {[m](int16_t x, int16_t y, int16_t z) { return rm::rotationXYZ(m, x, y, z); },
         [m](int16_t x, int16_t y, int16_t z) { game::makeFixedRotationXYZ(m, kOut, x, y, z); }},
        {[m](int16_t x, int16_t y, int16_t z) { return rm::rotationZYX(m, x, y, z); },
         [m](int16_t x, int16_t y, int16_t z) { game::makeFixedRotationZYX(m, kOut, x, y, z); }},
        {[m](int16_t x, int16_t y, int16_t z) { return rm::rotationZXY(m, x, y, z); },
         [m](int16_t x, int16_t y, int16_t z) { game::makeFixedRotationZXY(m, kOut, x, y, z); }},
    };
    std::mt19937 random(54);
    for (int k = 0; k < 300; ++k) {
        const auto x = static_cast<int16_t>(random()), y = static_cast<int16_t>(random()),
                   z = static_cast<int16_t>(random());
        const game::racer_math::Vec3 v{static_cast<int32_t>(random()), static_cast<int32_t>(random()),
                                       static_cast<int32_t>(random())};
        for (size_t b = 0; b < builders.size(); ++b) {
            SCOPED_TRACE(b);
            const rm::Matrix3 host = builders[b].first(x, y, z);
            builders[b].second(x, y, z);
            for (uint32_t e = 0; e < 9; ++e) {
                ASSERT_EQ(host[e], memory_.s16(kOut + 2 * e)) << "entry " << e;
            }
            setVector(kIn, v.x, v.y, v.z);
            game::transformVec3iByFixedMatrix(m, kOut, kIn, kTurned);
            const rm::Vec3 turned = rm::turn(host, v);
            ASSERT_EQ(turned.x, memory_.s32(kTurned));
            ASSERT_EQ(turned.y, memory_.s32(kTurned + 4));
            ASSERT_EQ(turned.z, memory_.s32(kTurned + 8));
        }
        // The product, on two of the matrices just built.
        const rm::Matrix3 a = rm::rotationZXY(m, x, y, z), b = rm::rotationXY(m, z, x);
        game::makeFixedRotationZXY(m, kOut, x, y, z);
        game::makeFixedRotationXY(m, kOut + 0x20, z, x);
        game::multiplyFixedMatrix3s(m, kOut, kOut + 0x20, kIn);
        const rm::Matrix3 product = rm::multiply(a, b);
        for (uint32_t e = 0; e < 9; ++e) {
            ASSERT_EQ(product[e], memory_.s16(kIn + 2 * e)) << "product entry " << e;
        }
    }
}

TEST(RacerGroundAlignmentOnACourse, TheCourseQueryAnswersTheProbes) {
    GuestRdram memory;
    write_synthetic_trig_tables(memory.rdram());
    CourseMeshBuilder mesh;
    mesh.cell(-100, -100, 100, 100, 4);  // stored height 4: 8.0
    mesh.install(memory);
    const uint32_t racer = game::racePlayerRecord(0);
    for (uint32_t k = 0; k < 11; ++k) {
        memory.set_u32(game::raceGroundProbeTable + 12 * k, static_cast<uint32_t>((static_cast<int32_t>(k) - 5) * u));
        memory.set_u32(game::raceGroundProbeTable + 12 * k + 8, static_cast<uint32_t>(3 * u));
    }
    memory.set_u32(racer + positionY, static_cast<uint32_t>(8 * u + 3 * u - 1));
    game::updateRacePlayerGroundAlignment(memory.rdram(), racer);
    EXPECT_EQ(memory.s32(racer + positionY), 8 * u + 0x2FFFF);
    EXPECT_EQ(memory.s32(racer + groundClearance), 0x2FFFF);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(memory.s32(racer + groundContactPoints + 12 * k + 4), 8 * u);
    }
}

}  // namespace
}  // namespace phc::test
