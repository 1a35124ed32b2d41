// The surface lookup (walk and scan) and the ground height and type queries on
// meshes built for each rule: edges, boundaries, overlaps, triangle order, open
// first edges, empty runs, and the mends for cyclic links, bad indexes and
// vertical triangles.

#include <cmath>

#include "tests/game/race/course/CourseTestSupport.h"

namespace phc::test {
namespace {

using game::findRaceCourseSurfaceAtPoint;
using game::findRaceCourseSurfaceFromHint;
using game::getRaceCourseSurfaceHeight;
using game::getRaceCourseSurfaceType;

class CourseLookup : public CourseTest {
protected:
    // Three cells of a corridor: x from -16 to 16, z from 0 to 96 (stored).
    void corridor() {
        mesh_.corridor(3, 16, 32);
        install();
    }
};

TEST_F(CourseLookup, WalkAndScanFollowTheEdgeRules) {
    corridor();
    struct Case {
        const char* what;
        int32_t hint;
        int32_t x, z;
        int32_t walk, scan;
    };
    const Case cases[] = {
        {"inside the hint", 1, world(0), world(40), 1, 1},
        {"two cells ahead", 0, world(3), world(80), 2, 2},
        {"back from the last", 2, world(-3), world(5), 0, 0},
        {"on the edge line between 0 and 1, from 0", 0, world(0), world(32), 0, 0},
        {"on the edge line between 0 and 1, from 1", 1, world(0), world(32), 1, 0},
        {"on a side edge line", 1, world(16), world(40), 1, 1},
        {"far beyond a side wall", 0, world(1000), world(40), 1, 0},
        {"far beyond the other side", 2, world(-1000), world(5), 0, 0},
        {"behind the first surface", 2, world(0), world(-500), 0, 0},
        {"beyond the last surface", 0, world(0), world(5000), 2, 0},
        {"just inside the side", 0, world(16, -1), world(70), 2, 2},
        {"just outside the side", 0, world(16, 1), world(70), 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), c.hint, c.x, c.z), c.walk) << c.what;
        EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), c.x, c.z), c.scan) << c.what;
    }
    EXPECT_EQ(game::getRaceCourseNextSurface(rdram(), 0), 1);
    EXPECT_EQ(game::getRaceCourseNextSurface(rdram(), 2), -1);
}

TEST_F(CourseLookup, TheWalkTakesTheFirstEdgeOfItsOrderAtAJunction) {
    // Cell 0 with a next cell (1) and a side cell (2) beside it across AC; a
    // point ahead and beside goes next first, then stays: 1 has no side link.
    const int16_t c0 = mesh_.cell(-16, 0, 16, 32);
    const int16_t c1 = mesh_.cell(-16, 32, 16, 64);
    const int16_t c2 = mesh_.cell(16, 0, 48, 32);
    mesh_.link_next(c0, c1);
    mesh_.at(c0).sideAC = c2;
    mesh_.at(c2).sideBD = c0;
    install();
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), c0, world(30), world(40)), c1);
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), c0, world(30), world(10)), c2);
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), c2, world(0), world(10)), c0);
}

TEST_F(CourseLookup, OverlappingSurfacesAndTheScansRange) {
    mesh_.cell(-16, 0, 16, 32);
    mesh_.cell(-8, 8, 8, 24);  // inside surface 0
    mesh_.cell(100, 0, 132, 32);
    install();
    EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), world(0), world(16)), 0);
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), 1, world(0), world(16)), 1);
    EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), world(110), world(16)), 2);
    // The scan ends at lastSurfaceIndex, included.
    mesh_.info.lastSurfaceIndex = 1;
    install();
    EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), world(110), world(16)), 0);
    mesh_.info.lastSurfaceIndex = 2;
    install();
    EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), world(110), world(16)), 2);
    // A negative last index tests nothing: a point in surface 2 answers 0.
    mesh_.info.lastSurfaceIndex = -1;
    mesh_.write(memory_);
    EXPECT_EQ(findRaceCourseSurfaceAtPoint(rdram(), world(110), world(16)), 0);
}

TEST_F(CourseLookup, ACyclicMeshEndsTheWalkWithinItsBound) {
    // Two surfaces on the same ground, each naming the other as next: a point
    // ahead of both sends the walk back and forth for ever in the game.
    const int16_t a = mesh_.cell(-16, 0, 16, 32);
    const int16_t b = mesh_.cell(-16, 0, 16, 32);
    mesh_.at(a).next = b;
    mesh_.at(b).next = a;
    install();
    ::testing::internal::CaptureStderr();
    const int32_t first = findRaceCourseSurfaceFromHint(rdram(), a, world(0), world(100));
    const int32_t second = findRaceCourseSurfaceFromHint(rdram(), a, world(0), world(100));
    const std::string report = ::testing::internal::GetCapturedStderr();
    // 4 x 2 moves from a: it stops on a again; the report comes once.
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, a);
    EXPECT_NE(report.find("did not settle after 8 moves"), std::string::npos) << report;
    EXPECT_EQ(report.find("did not settle", report.find("did not settle") + 1), std::string::npos) << report;
}

// A walk that runs into a loop after a lead-in stops where moving one surface
// at a time for the whole bound would: the bound (4 x 5 = 20 moves) is no
// multiple of the loop's length, so each start ends on its own surface.
TEST_F(CourseLookup, AWalkIntoALoopStopsWhereTheWholeBoundOfMovesLeavesIt) {
    // Five surfaces on the same ground, each naming the next one: 4 -> 0 ->
    // 1 -> 2 -> 3 -> 1, a loop of three behind a lead-in of up to two moves.
    for (int i = 0; i < 5; ++i) {
        mesh_.cell(-16, 0, 16, 32);
    }
    const int16_t nexts[] = {1, 2, 3, 1, 0};
    for (int16_t s = 0; s < 5; ++s) {
        mesh_.at(s).next = nexts[s];
    }
    install();
    // From s the walk is at 1 + (k - lead) mod 3 after k moves, with lead 2
    // from 4, 1 from 0 and 3, and from 1 and 2 as if they had a lead of 0 and
    // -1; after 20 moves: 4 -> 1, 0 -> 2, 1 -> 3, 2 -> 1, 3 -> 2.
    struct Case {
        int32_t hint, stop;
    };
    const Case cases[] = {{4, 1}, {0, 2}, {1, 3}, {2, 1}, {3, 2}};
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), c.hint, world(0), world(100)), c.stop) << "from " << c.hint;
    }
    ::testing::internal::GetCapturedStderr();
    // A surface that names itself loops at once; a start outside the loop
    // whose link leads into it takes one move first.
    mesh_.at(1).next = 1;
    install();
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), 0, world(0), world(100)), 1);
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), 1, world(0), world(100)), 1);
}

// The course record's last surface index does not bound a sound walk: the mesh
// counts its own surfaces, and the record's disagreement is told at set-up.
TEST_F(CourseLookup, AWalkPastTheCourseRecordsLastSurfaceIndexStillSettles) {
    mesh_.corridor(12, 16, 32);
    mesh_.info.lastSurfaceIndex = 1;
    ::testing::internal::CaptureStderr();
    install();
    const std::string setUp = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(setUp.find("links past the course record's last surface index"), std::string::npos) << setUp;
    ::testing::internal::CaptureStderr();
    // Cell 11 runs from z 352 to 384 (stored): eleven moves from cell 0, more
    // than 4 x (1 + 1) = 8.
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), 0, world(-5), world(370)), 11);
    EXPECT_EQ(findRaceCourseSurfaceFromHint(rdram(), 11, world(3), world(10)), 0);
    const std::string walk = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(walk.find("did not settle"), std::string::npos) << walk;
}

TEST_F(CourseLookup, ABadMeshIsReportedOnceAtSetUp) {
    struct Case {
        const char* what;
        void (*spoil)(CourseMeshBuilder&);
        const char* report;
    };
    const Case cases[] = {
        {"good", [](CourseMeshBuilder&) {}, ""},
        {"triangle vertex", [](CourseMeshBuilder& m) { m.polygon_at(1).v2 = 999; }, "triangle names a vertex"},
        {"corner", [](CourseMeshBuilder& m) { m.at(1).c = 999; }, "surface names a vertex"},
        {"negative corner", [](CourseMeshBuilder& m) { m.at(0).origin = -3; }, "surface names a vertex"},
        {"polygon end", [](CourseMeshBuilder& m) { m.at(2).polygonEnd = 7; }, "run past the polygon count"},
        {"link", [](CourseMeshBuilder& m) { m.at(2).next = 3; }, "links past the mesh's last surface"},
        {"last surface index past the mesh", [](CourseMeshBuilder& m) { m.info.lastSurfaceIndex = 3; },
         "last surface index lies outside the mesh's surfaces"},
        {"negative last surface index", [](CourseMeshBuilder& m) { m.info.lastSurfaceIndex = -1; },
         "last surface index lies outside the mesh's surfaces"},
    };
    for (const Case& c : cases) {
        CourseMeshBuilder mesh;
        mesh.corridor(3, 16, 32);
        c.spoil(mesh);
        ::testing::internal::CaptureStderr();
        mesh.install(memory_);
        const std::string report = ::testing::internal::GetCapturedStderr();
        if (*c.report == '\0') {
            EXPECT_EQ(report, "") << c.what;
        } else {
            EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ": " << report;
        }
        // The pointers are taken whatever the check found.
        EXPECT_EQ(memory_.u32(game::course::raceCourseMeshVertices), mesh.block_address + 2) << c.what;
    }
}

TEST_F(CourseLookup, AMissingMeshBlockIsReportedAndLeavesTheState) {
    mesh_.corridor(1, 16, 32);
    install();
    const uint32_t surfaces = memory_.u32(game::course::raceCourseMeshSurfaces);
    memory_.set_u16(game::course::raceCourseMeshHandle, 0xFFFF);
    ::testing::internal::CaptureStderr();
    game::initRaceCourseSurfaceData(rdram());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no course collision mesh"), std::string::npos);
    EXPECT_EQ(memory_.u32(game::course::raceCourseMeshSurfaces), surfaces);
}

TEST_F(CourseLookup, HeightFollowsTheChosenTrianglesPlane) {
    const int16_t flat = mesh_.cell(-16, 0, 16, 32, 5);
    const int16_t slope = mesh_.cell(-16, 32, 16, 64, 0, 16);
    install();
    for (const auto& [x, z] : {std::pair{world(0), world(16)}, {world(-16), world(0)}, {world(15), world(31)}}) {
        EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), flat, x, z), world(5));
    }
    // Rising 16 over 32 along z: a half at every z, on both triangles.
    EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), slope, world(0), world(48)), world(8));
    EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), slope, world(-12), world(40)), world(4));
    EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), slope, world(12), world(40)), world(4));
    const int32_t z = world(33, 12345);
    const int32_t h = getRaceCourseSurfaceHeight(rdram(), slope, world(3), z);
    EXPECT_NEAR(h, (z - world(32)) / 2.0, 1.0);
}

TEST_F(CourseLookup, TriangleChoiceTypesAndTheAbsentGround) {
    // Surface 0: an ordinary cell with types 3 (the C half) and -1 (the B half).
    const int16_t cell = mesh_.cell(-16, 0, 16, 32, 2, 0, 3);
    mesh_.polygon_at(1).type = -1;
    // Surface 1: the same corners, its first triangle tested on its back edge
    // and its AC side only, so that it takes every point of the cell.
    const CourseMeshBuilder::Surface s = mesh_.at(cell);
    CourseMeshBuilder::Surface greedy = s;
    const auto a = static_cast<uint16_t>(s.a), b = static_cast<uint16_t>(s.b), c = static_cast<uint16_t>(s.c),
               d = static_cast<uint16_t>(s.d);
    greedy.firstPolygon = mesh_.polygon({b, a, c, 9, 0});
    mesh_.polygon({d, b, a, 7, 0});
    greedy.polygonEnd = static_cast<uint16_t>(greedy.firstPolygon + 2);
    const int16_t greedyIndex = mesh_.surface(greedy);
    // Surface 2: the same with the first triangle's first edge open.
    CourseMeshBuilder::Surface open = greedy;
    open.firstPolygon = mesh_.polygon({b, a, c, 4, 1});
    mesh_.polygon({d, b, a, 7, 0});
    open.polygonEnd = static_cast<uint16_t>(open.firstPolygon + 2);
    const int16_t openIndex = mesh_.surface(open);
    // Surface 3: no triangles.
    CourseMeshBuilder::Surface empty = s;
    empty.firstPolygon = empty.polygonEnd = 1;
    const int16_t emptyIndex = mesh_.surface(empty);
    install();

    struct Case {
        const char* what;
        int32_t surface, x, z, type;
    };
    const Case cases[] = {
        {"the C half", cell, world(12), world(28), 3},
        {"the B half", cell, world(-12), world(4), -1},
        {"an earlier triangle wins", greedyIndex, world(-12), world(4), 9},
        {"behind the surface, edge tested", greedyIndex, world(0), world(-3), 0},
        {"behind the surface, edge open", openIndex, world(0), world(-3), 4},
        {"beyond the open triangle's second edge", openIndex, world(20), world(-3), 0},
        {"on the tested edge line", greedyIndex, world(0), world(0), 9},
        {"an empty run", emptyIndex, world(0), world(16), 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(getRaceCourseSurfaceType(rdram(), k.surface, k.x, k.z), k.type) << k.what;
        const int32_t height = getRaceCourseSurfaceHeight(rdram(), k.surface, k.x, k.z);
        if (k.type == 0) {
            EXPECT_EQ(height, game::kNoRaceCourseGround) << k.what;
        } else {
            EXPECT_EQ(height, world(2)) << k.what;
        }
    }
}

TEST_F(CourseLookup, AVerticalTriangleDividesWithoutATrap) {
    // Two vertices share x and z: ny = 0. The console's helper answers 1 for a
    // negative numerator and -1 for zero or a positive one.
    CourseMeshBuilder::Surface s;
    s.a = static_cast<int16_t>(mesh_.vertex(16, 0, 0));
    s.b = static_cast<int16_t>(mesh_.vertex(-16, 0, 0));
    s.c = static_cast<int16_t>(mesh_.vertex(16, 0, 32));
    s.d = static_cast<int16_t>(mesh_.vertex(-16, 0, 32));
    const uint16_t v0 = mesh_.vertex(0, 3, 0), v1 = mesh_.vertex(0, 13, 0), v2 = mesh_.vertex(10, 3, 0);
    s.firstPolygon = mesh_.polygon({v0, v1, v2, 1, 0});
    s.polygonEnd = static_cast<uint16_t>(s.firstPolygon + 1);
    const int16_t index = mesh_.surface(s);
    install();
    EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), index, world(5), world(4)), world(3) + 1);
    EXPECT_EQ(getRaceCourseSurfaceHeight(rdram(), index, world(5), world(0)), world(3) - 1);
}

}  // namespace
}  // namespace phc::test

namespace phc::test {
namespace {

TEST(CourseArithmetic, DivisionAnswersAsTheConsolesHelper) {
    using game::course::div64;
    struct Case {
        int64_t n, d, q;
    };
    const Case cases[] = {
        {7, 2, 3},
        {-7, 2, -3},
        {7, -2, -3},
        {5, 0, -1},
        {0, 0, -1},
        {-5, 0, 1},
        {INT64_MIN, -1, INT64_MIN},
        {INT64_MIN, 1, INT64_MIN},
        {INT64_MAX, -1, -INT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(div64(c.n, c.d), c.q) << c.n << " / " << c.d;
    }
    EXPECT_EQ(game::course::mul64(INT32_MIN, INT32_MIN), int64_t{1} << 62);
    EXPECT_EQ(game::course::meshToWorld(-32768), 0) << "the shift wraps on 32 bits";
    EXPECT_EQ(game::course::meshToWorld(-1), -0x20000);
}

}  // namespace
}  // namespace phc::test
