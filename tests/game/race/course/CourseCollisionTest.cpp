// The wall pushes and the three collision resolvers on one cell with chosen
// walls: lines touched exactly, far outside, rounded ends, corners between two
// walls, the kind filter, velocity reflection, and the mends for zero-length
// edges and a centre on a rounded corner.

#include <stdexcept>

#include "tests/game/race/course/CourseTestSupport.h"

namespace phc::test {
namespace {

constexpr int32_t kRadius = 4 * kUnit;
constexpr uint32_t kDeltaX = 0x80380000, kDeltaZ = 0x80380004;
constexpr uint32_t kVelocityX = 0x80380010, kVelocityZ = 0x80380014;

// The cell x in [-16, 16], z in [0, 32] (stored): world x in [-32.0, 32.0],
// z in [0, 64.0]. A = (32, 0), B = (-32, 0), C = (32, 64), D = (-32, 64).
const int32_t kRight = mesh_world(16), kLeft = mesh_world(-16), kFront = mesh_world(32);

struct Links {
    int16_t back = 0, next = 0, sideBD = 0, sideAC = 0;  // 0: a neighbour (itself), no wall
    uint16_t flags = 0;
};

class CourseCollision : public CourseTest {
protected:
    int16_t cell(const Links& links) {
        const int16_t s = mesh_.cell(-16, 0, 16, 32);
        auto& record = mesh_.at(s);
        record.back = links.back;
        record.next = links.next;
        record.sideBD = links.sideBD;
        record.sideAC = links.sideAC;
        record.edgeFlags = links.flags;
        install();
        return s;
    }

    struct Result {
        int32_t dx, dz, vx, vz;
    };

    // Runs the racers' resolver with boundary kind `kind` (or, with kind 0,
    // the every-wall velocity resolver) from velocity (vx, vz).
    Result resolve(int32_t x, int32_t z, int8_t kind, int32_t vx = 0, int32_t vz = 0, int32_t radius = kRadius) {
        memory_.set_u32(kDeltaX, 0xDEADBEEF);
        memory_.set_u32(kDeltaZ, 0xDEADBEEF);
        memory_.set_u32(kVelocityX, static_cast<uint32_t>(vx));
        memory_.set_u32(kVelocityZ, static_cast<uint32_t>(vz));
        if (kind == 0) {
            game::resolveRaceCourseSurfaceCollisionWithVelocity(rdram(), 0, x, z, radius, kDeltaX, kDeltaZ, kVelocityX,
                                                                kVelocityZ);
        } else {
            game::resolveRaceCourseSurfaceCollisionWithNormal(rdram(), 0, x, z, radius, kind, kDeltaX, kDeltaZ,
                                                              kVelocityX, kVelocityZ);
        }
        return {memory_.s32(kDeltaX), memory_.s32(kDeltaZ), memory_.s32(kVelocityX), memory_.s32(kVelocityZ)};
    }

    Result resolvePlain(int32_t x, int32_t z, int32_t radius = kRadius) {
        game::resolveRaceCourseSurfaceCollision(rdram(), 0, x, z, radius, kDeltaX, kDeltaZ);
        return {memory_.s32(kDeltaX), memory_.s32(kDeltaZ), 0, 0};
    }
};

TEST_F(CourseCollision, StraightWallsPushTheCentreToTheRadius) {
    cell({.back = -1, .next = -1, .sideBD = -1, .sideAC = -1});
    struct Case {
        const char* what;
        int32_t x, z;
        int32_t dx, dz;
    };
    const Case cases[] = {
        {"clear of every wall", 0, 32 * kUnit, 0, 0},
        {"touching the AC side exactly", kRight - kRadius, 32 * kUnit, 0, 0},
        {"over the AC side by 5", kRight - kRadius + 5, 32 * kUnit, -5, 0},
        {"far outside the AC side", kRight + 100 * kUnit, 32 * kUnit, -(100 * kUnit + kRadius), 0},
        {"over the BD side", kLeft + kUnit, 32 * kUnit, 3 * kUnit, 0},
        {"over the back wall", 0, 2 * kUnit, 0, 2 * kUnit},
        {"over the next wall", 0, kFront - kUnit, 0, -3 * kUnit},
        {"in the back and AC corner: both pushes summed", kRight - kUnit, kUnit, -3 * kUnit, 3 * kUnit},
        {"behind the back wall and beside the cell", kRight + 50 * kUnit, -10 * kUnit, -(50 * kUnit + kRadius),
         14 * kUnit},
    };
    for (const Case& c : cases) {
        const Result r = resolve(c.x, c.z, 1);
        EXPECT_EQ(r.dx, c.dx) << c.what;
        EXPECT_EQ(r.dz, c.dz) << c.what;
        const Result plain = resolvePlain(c.x, c.z);
        EXPECT_EQ(plain.dx, c.dx) << c.what;
        EXPECT_EQ(plain.dz, c.dz) << c.what;
    }
    // The scratch holds the resolved centre afterwards.
    resolve(kRight - kUnit, kUnit, 1);
    EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionX), kRight - kRadius);
    EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionZ), kRadius);
}

TEST_F(CourseCollision, OnlyWallsOfTheCallsKindCount) {
    cell({.back = -2, .next = -3, .sideBD = -2, .sideAC = -1});
    const int32_t x = kRight - kUnit, z = kUnit;  // over the AC side (kind 1) and the back (kind 2)
    const Result one = resolve(x, z, 1, 5 * kUnit, 7 * kUnit);
    EXPECT_EQ(one.dx, -3 * kUnit);
    EXPECT_EQ(one.dz, 0);
    const Result two = resolve(x, z, 2, 5 * kUnit, 7 * kUnit);
    EXPECT_EQ(two.dx, 0);
    EXPECT_EQ(two.dz, 3 * kUnit);
    // Kind 3 is the next wall only: nothing here, the velocity untouched.
    const Result three = resolve(x, z, 3, 5 * kUnit, 7 * kUnit);
    EXPECT_EQ(three.dx, 0);
    EXPECT_EQ(three.dz, 0);
    EXPECT_EQ(three.vx, 5 * kUnit);
    EXPECT_EQ(three.vz, 7 * kUnit);
    // Every wall for the other two resolvers.
    const Result every = resolve(x, z, 0);
    EXPECT_EQ(every.dx, -3 * kUnit);
    EXPECT_EQ(every.dz, 3 * kUnit);
}

TEST_F(CourseCollision, ASurfaceWithoutWallsLeavesEverything) {
    cell({});
    const Result r = resolve(kRight + 10 * kUnit, -10 * kUnit, 1, 3 * kUnit, -kUnit);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dz, 0);
    EXPECT_EQ(r.vx, 3 * kUnit);
    EXPECT_EQ(r.vz, -kUnit);
}

// Edge vectors are 32-bit differences of 16.16 coordinates: an edge of 16,384
// stored units (2^31) or more wraps and points the other way, and the game's
// arithmetic pushes a point from inside its own cell. The builder refuses such
// a cell; one is made here by moving a small cell's corners.
TEST_F(CourseCollision, AWalledCellHoldsItsInsideUntilItsEdgesWrap) {
    // Stored x and z within ±100: the centre stays.
    mesh_.cell(-100, -100, 100, 100);
    install();
    Result r = resolve(0, 0, 1);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dz, 0);

    EXPECT_THROW(CourseMeshBuilder().cell(-12000, -8000, 12000, 8000), std::invalid_argument);
    EXPECT_THROW(CourseMeshBuilder().cell(0, 0, 100, 16384), std::invalid_argument);

    // Stored x ±12,000, z ±8,000: A = (24,000, -16,000), B = (-24,000,
    // -16,000) in world units. The back edge A -> B has x difference -48,000,
    // -3,145,728,000 in 16.16, which wraps to +1,149,239,296 (+17,536): its
    // normal (+1, 0) puts the point 16,000 outside, and the push takes it to
    // z = -(16,000 + r). The front edge D -> C wraps the other way, normal
    // (-1, 0): the point lies 32,000 + r beyond it and goes to z = 16,000 + r.
    // The side edges (z difference 32,000) do not wrap.
    CourseMeshBuilder wide;
    const int16_t s = wide.cell(-100, -100, 100, 100);
    for (const int16_t corner : {wide.at(s).a, wide.at(s).b, wide.at(s).c, wide.at(s).d}) {
        CourseMeshBuilder::Vertex& v = wide.vertex_at(static_cast<uint16_t>(corner));
        v.x = v.x > 0 ? 12000 : -12000;
        v.z = v.z > 0 ? 8000 : -8000;
    }
    wide.install(memory_);
    r = resolve(0, 0, 1);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dz, (16000 + 4) * kUnit) << "16,000 plus the radius 4.0";
}

TEST_F(CourseCollision, RoundedEndsActAsCorners) {
    // The AC side runs C -> A; its start C is rounded by bit 0x4, its end A by 0x1.
    struct Case {
        const char* what;
        uint16_t flags;
        int32_t x, z;
        bool pushedByLine;
        bool pushedByCorner;
    };
    const Case cases[] = {
        {"beyond C within the corner's radius", 0x4, kRight - kUnit, kFront + 3 * kUnit, false, true},
        {"beyond C outside the corner's radius", 0x4, kRight - kUnit, kFront + 5 * kUnit, false, false},
        {"beyond C with the bit clear: the line", 0x0, kRight - kUnit, kFront + 5 * kUnit, true, false},
        {"beyond A within the corner's radius", 0x1, kRight - kUnit, -3 * kUnit, false, true},
        {"beyond A outside it", 0x1, kRight - kUnit, -5 * kUnit, false, false},
        {"on the corner C itself: the line", 0x4, kRight, kFront, true, false},
        {"exactly the radius from C", 0x4, kRight, kFront + kRadius, false, false},
    };
    for (const Case& c : cases) {
        mesh_ = CourseMeshBuilder();
        cell({.sideAC = -1, .flags = c.flags});
        const Result r = resolve(c.x, c.z, 1, 2 * kUnit, 0);
        if (c.pushedByLine) {
            EXPECT_EQ(r.dx, kRight - kRadius - c.x) << c.what;
            EXPECT_EQ(r.dz, 0) << c.what;
            EXPECT_EQ(r.vx, -2 * kUnit) << c.what;
        } else if (c.pushedByCorner) {
            const int64_t cornerZ = c.z > kFront ? kFront : 0;
            const double ex = static_cast<double>(c.x + r.dx) - kRight;
            const double ez = static_cast<double>(c.z + r.dz) - static_cast<double>(cornerZ);
            EXPECT_NEAR(std::sqrt(ex * ex + ez * ez), kRadius, 2.0) << c.what;
            EXPECT_EQ(r.vx, 2 * kUnit) << c.what << ": a corner leaves the velocity";
        } else {
            EXPECT_EQ(r.dx, 0) << c.what;
            EXPECT_EQ(r.dz, 0) << c.what;
            EXPECT_EQ(r.vx, 2 * kUnit) << c.what;
        }
    }
}

TEST_F(CourseCollision, VelocityIsMirroredOutwardAndRebuiltInward) {
    cell({.sideAC = -1});
    const int32_t x = kRight - kUnit, z = 32 * kUnit;
    const Result out = resolve(x, z, 1, 3 * kUnit, kUnit);
    EXPECT_EQ(out.vx, -3 * kUnit);
    EXPECT_EQ(out.vz, kUnit);
    const Result in = resolve(x, z, 1, -3 * kUnit, kUnit);
    EXPECT_EQ(in.vx, -3 * kUnit);
    EXPECT_EQ(in.vz, kUnit);
    // Not over the line: the velocity stays as it was, even pointing out.
    const Result clear = resolve(kRight - kRadius, z, 1, 3 * kUnit, kUnit);
    EXPECT_EQ(clear.vx, 3 * kUnit);
    // On a slanted wall the words are rebuilt from the two parts and lose the
    // remainders: a velocity along the wall keeps its direction, not its bits.
    mesh_ = CourseMeshBuilder();
    const int16_t s = mesh_.cell(-16, 0, 16, 32);
    mesh_.vertex_at(static_cast<uint16_t>(mesh_.at(s).c)).x = 40;  // C -> A now slants
    mesh_.at(s).back = mesh_.at(s).next = mesh_.at(s).sideBD = 0;
    install();
    const Result slanted = resolve(mesh_world(30), 32 * kUnit, 1, 54321, 0);
    EXPECT_NE(slanted.dx, 0);
    EXPECT_LT(slanted.vx, 0) << "the outward part turned inward";
}

TEST_F(CourseCollision, AZeroLengthWallIsSkipped) {
    // C lies on A: the AC side has no direction (the game divides by 0).
    const int16_t s = mesh_.cell(-16, 0, 16, 32);
    auto& record = mesh_.at(s);
    record.c = static_cast<int16_t>(mesh_.vertex(16, 0, 0));
    record.back = record.next = record.sideBD = 0;
    record.sideAC = -1;
    record.edgeFlags = 0xF;
    install();
    const Result r = resolve(kRight + 10 * kUnit, kUnit, 1, 3 * kUnit, kUnit);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dz, 0);
    EXPECT_EQ(r.vx, 3 * kUnit);
    EXPECT_EQ(r.vz, kUnit);
    // The push functions skip it as well.
    memory_.set_u32(map::raceCourseBoundaryEdgeX, 0);
    memory_.set_u32(map::raceCourseBoundaryEdgeZ, 0);
    memory_.set_u32(map::raceCourseBoundaryPointX, 77);
    memory_.set_u32(map::raceCourseBoundaryPointZ, 99);
    memory_.set_u32(map::raceCourseResolvedPositionX, 5);
    game::pushRaceCourseSurfaceBoundaryWithVelocity(rdram(), kVelocityX, kVelocityZ, kRadius);
    EXPECT_EQ(memory_.s32(map::raceCourseBoundaryPointZ), 99);
    EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionX), 5);
}

TEST_F(CourseCollision, ThePushesWriteTheirScratchAsTheGameDoes) {
    // An edge along +z from the origin: outward normal (-1, 0) in 1.12.
    const auto push = [&](int32_t px, bool velocity) {
        memory_.set_u32(map::raceCourseBoundaryEdgeX, 0);
        memory_.set_u32(map::raceCourseBoundaryEdgeZ, static_cast<uint32_t>(64 * kUnit));
        memory_.set_u32(map::raceCourseBoundaryPointX, static_cast<uint32_t>(px));
        memory_.set_u32(map::raceCourseBoundaryPointZ, static_cast<uint32_t>(10 * kUnit));
        memory_.set_u32(map::raceCourseResolvedPositionX, static_cast<uint32_t>(px));
        memory_.set_u32(map::raceCourseResolvedPositionZ, static_cast<uint32_t>(10 * kUnit));
        memory_.set_u32(kVelocityX, static_cast<uint32_t>(-kUnit));
        memory_.set_u32(kVelocityZ, static_cast<uint32_t>(kUnit));
        if (velocity) {
            game::pushRaceCourseSurfaceBoundaryWithVelocity(rdram(), kVelocityX, kVelocityZ, kRadius);
        } else {
            game::pushRaceCourseSurfaceBoundary(rdram(), kRadius);
        }
    };
    for (bool velocity : {false, true}) {
        // Touching: d = -radius lands in boundaryPoint.z, nothing else moves.
        push(kRadius, velocity);
        EXPECT_EQ(memory_.s32(map::raceCourseBoundaryPointZ), -kRadius);
        EXPECT_EQ(memory_.s32(map::raceCourseBoundaryEdgeZ), 64 * kUnit);
        EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionX), kRadius);
        EXPECT_EQ(memory_.s32(kVelocityX), -kUnit);
        // Over by one unit: p = -1.0 in boundaryEdge.z, the centre moved back.
        push(3 * kUnit, velocity);
        EXPECT_EQ(memory_.s32(map::raceCourseBoundaryPointZ), -3 * kUnit);
        EXPECT_EQ(memory_.s32(map::raceCourseBoundaryEdgeZ), -kUnit);
        EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionX), kRadius);
        EXPECT_EQ(memory_.s32(map::raceCourseResolvedPositionZ), 10 * kUnit);
        EXPECT_EQ(memory_.s32(kVelocityX), velocity ? kUnit : -kUnit);
        EXPECT_EQ(memory_.s32(kVelocityZ), kUnit);
    }
}

}  // namespace
}  // namespace phc::test
