// Progress along a surface, spawn transforms, the steering target ahead (normal
// and reversed stretches, course 3's reversed pair, the finish surface) and the
// progress position, on corridors of cells.

#include "execution/guest/O32Args.h"
#include "game/race/course/FunctionIds.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/course/CourseTestSupport.h"

namespace phc::test {
namespace {

// Runs the course's progress functions on small meshes of cells and compares the answers with
// coordinates worked out by hand. Two of the functions go through run_function with registers and
// stack filled in here, the others are called directly with rdram; positions come back through the
// fixed guest addresses below or as a return value. A test edits mesh_ first and then calls
// install(), and one that changes the mesh afterwards has to write it again before the next query.
// Positions are 16.16 numbers, and one stored mesh unit is worth 2.0 in the world.
constexpr uint32_t kOutX = 0x80380000, kOutY = 0x80380004, kOutZ = 0x80380008, kOutHeading = 0x8038000C;
constexpr uint32_t kStack = 0x80390000;

// Wraps the two guest calls that take O32 arguments, so that a test passes plain numbers and gets
// an (x, z) pair back.
class CourseProgress : public CourseTest {
protected:
    // (x, z) of the target ahead of (x, z) on surface.
    std::pair<int32_t, int32_t> targetAhead(int32_t surface, int32_t x, int32_t z, int32_t pathSelector = 1,
                                            int32_t racerIndex = 2) {
        relux_context registers{};
        const uint32_t args[] = {static_cast<uint32_t>(surface), static_cast<uint32_t>(x), static_cast<uint32_t>(z),
                                 kOutX};
        for (int i = 0; i < 4; ++i) {
            // A guest register holds a 32-bit value sign-extended to 64 bits, so kOutX goes in as
            // 0xFFFFFFFF80380000.
            registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
        }
        registers.r[guest::sp] = guest::sign_extend32(kStack);
        // O32 keeps the first 16 bytes at the stack pointer for the four register arguments, so
        // the fifth, sixth and seventh stand at 16, 20 and 24.
        memory_.set_u32(kStack + 16, kOutZ);
        memory_.set_u32(kStack + 20, static_cast<uint32_t>(pathSelector));
        memory_.set_u32(kStack + 24, static_cast<uint32_t>(racerIndex));
        run_function(rdram(), game::fn::getRaceCourseTargetPositionAhead, registers);
        return {memory_.s32(kOutX), memory_.s32(kOutZ)};
    }

    // Here the four arguments fit the registers, so nothing is stored on the stack.
    std::pair<int32_t, int32_t> progressPosition(int32_t surface, int32_t pathSelector = 1) {
        relux_context registers{};
        const uint32_t args[] = {static_cast<uint32_t>(surface), kOutX, kOutZ, static_cast<uint32_t>(pathSelector)};
        for (int i = 0; i < 4; ++i) {
            registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
        }
        registers.r[guest::sp] = guest::sign_extend32(kStack);
        run_function(rdram(), game::fn::getRaceCourseProgressPosition, registers);
        return {memory_.s32(kOutX), memory_.s32(kOutZ)};
    }
};

TEST_F(CourseProgress, ProjectionAlongTheSurfaceHeading) {
    const int16_t s = mesh_.cell(-16, 0, 16, 32);
    install();
    // The origin is the back edge's middle: (0, 0).
    struct Case {
        int16_t heading;
        int32_t x, z;
        int32_t projection;
        int32_t sine, cosine;
    };
    // With 4096 heading steps to a turn and sine and cosine scaled by 4096, the projection is (z *
    // cos - x * sin) / 4096 from the origin: heading 1024 at x = -1.0 gives 0x10000 * 4096 / 4096
    // = 0x10000.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 4096},
        {0, 0, kUnit, 0x10000, 0, 4096},
        {0, 7 * kUnit, -3 * kUnit, -3 * kUnit, 0, 4096},
        {1024, -kUnit, 0, 0x10000, 4096, 0},
        {1024, 0, 9 * kUnit, 0, 4096, 0},
        {2048, 0, 5 * kUnit, -5 * kUnit, 0, -4096},
    };
    for (const Case& c : cases) {
        mesh_.at(s).heading = c.heading;
        // The heading changes after install(), so the mesh is written to guest memory again;
        // otherwise the query would still see the previous heading.
        mesh_.write(memory_);
        EXPECT_EQ(game::projectRaceCourseSurfaceProgress(rdram(), s, c.x, c.z), c.projection) << c.heading;
        EXPECT_EQ(memory_.s32(map::raceCourseQuerySine), c.sine);
        EXPECT_EQ(memory_.s32(map::raceCourseQueryCosine), c.cosine);
    }
}

TEST_F(CourseProgress, SpawnTransformNegatesTheHeading) {
    const int16_t s = mesh_.cell(-16, 4, 16, 36, 7);
    mesh_.at(s).heading = 1024;
    install();
    // The filler would show a store that is too wide: guest memory is big-endian, so the heading
    // takes the upper halfword (0xFC00 for -1024) and the lower 0xFFFF must survive.
    memory_.set_u32(kOutHeading, 0x1234FFFF);
    game::getRaceCourseSurfaceSpawnTransform(rdram(), s, kOutX, kOutY, kOutZ, kOutHeading);
    EXPECT_EQ(memory_.s32(kOutX), 0);
    EXPECT_EQ(memory_.s32(kOutY), mesh_world(7));
    EXPECT_EQ(memory_.s32(kOutZ), mesh_world(4));
    EXPECT_EQ(memory_.s16(kOutHeading), -1024);
    EXPECT_EQ(memory_.u16(kOutHeading + 2), 0xFFFF) << "only the halfword is written";
}

TEST_F(CourseProgress, TheTargetLiesAheadOrBehindOnTheReversedStretch) {
    // Cells of 64 stored (128.0) along +z, heading 2048: the axis points back.
    mesh_.corridor(6, 16, 64);
    // Both ends belong to the reversed stretch: surfaces 3 and 4 look back, 5 looks ahead again.
    mesh_.info.reversedSurfaceFirst = 3;
    mesh_.info.reversedSurfaceLast = 4;
    install();
    struct Case {
        const char* what;
        int32_t surface;
        int32_t z;
        int32_t targetZ;
    };
    // The target lies 96 stored units (192.0) away, one and a half cells. From 100 in surface 1 it
    // lands at 196 in surface 3; the last row's 426 is past the corridor's end at 384, so the
    // distance is not cut short there.
    const Case cases[] = {
        {"ahead into the next cell", 0, mesh_world(10), mesh_world(10 + 96)},
        {"ahead across two cells", 1, mesh_world(100), mesh_world(196)},
        {"reversed on its first surface", 3, mesh_world(200), mesh_world(104)},
        {"reversed on its last surface", 4, mesh_world(300), mesh_world(204)},
        {"ahead again after it", 5, mesh_world(330), mesh_world(426)},
    };
    for (const Case& c : cases) {
        const auto [x, z] = targetAhead(c.surface, 5 * kUnit, c.z);
        EXPECT_EQ(x, 0) << c.what << ": lane 0 on the path";
        EXPECT_EQ(z, c.targetZ) << c.what;
    }
}

TEST_F(CourseProgress, CourseThreeRunsBackwardOnSurfaces285And286) {
    // With 290 cells the farthest forward target is still on the mesh: from the middle of 287, 64
    // * 287 + 32 + 96 = 18496 is the start of cell 289.
    mesh_.corridor(290, 16, 64);
    // Course 0 is the control: the same surfaces look ahead there, so the reversal hangs on the
    // course id.
    for (int16_t id : {0, 3}) {
        mesh_.course_id = id;
        install();
        for (int16_t s : {284, 285, 286, 287}) {
            const int32_t z = mesh_world(64 * s + 32);
            const bool reversed = id == 3 && (s == 285 || s == 286);
            EXPECT_EQ(targetAhead(s, 0, z).second, reversed ? z - 192 * kUnit : z + 192 * kUnit)
                << "course " << id << " surface " << s;
        }
    }
}

TEST_F(CourseProgress, TheFinishSurfaceAnswersTheCoursesFixedPoints) {
    mesh_.corridor(3, 16, 64);
    mesh_.info.finishSurface = 2;
    mesh_.info.finishTargetX = 0x11111;
    mesh_.info.finishTargetZ = -0x22222;
    mesh_.info.finishProgressX = 0x33333;
    mesh_.info.finishProgressZ = 0x44444;
    install();
    for (int32_t x : {0, 100 * kUnit}) {
        EXPECT_EQ(targetAhead(2, x, mesh_world(150)), std::pair(0x11111, -0x22222));
    }
    EXPECT_EQ(progressPosition(2), std::pair(0x33333, 0x44444));
    // Elsewhere the progress position is the origin moved by the lane (0 here).
    EXPECT_EQ(progressPosition(1), std::pair(0, mesh_world(64)));
    EXPECT_EQ(memory_.s32(map::raceCourseQueryCosine), -4096);
}

TEST_F(CourseProgress, TheProgressPositionMovesAlongTheLateralAxisByTheLane) {
    // A turned cell whose origin is off the world's axes: the back edge's
    // middle at stored (2, 4), world (0x40000, 0x80000); heading 1024 gives
    // sin 4096 and cos 0, so the lateral axis L = (cos, sin) points along +z.
    const int16_t s = mesh_.cell(-16, 4, 20, 36, 0, 0, 0, 1024);
    mesh_.lane(1, s, 3);   // d = 3 * 4.0 = 0xC0000
    mesh_.lane(2, s, -5);  // d = -5 * 4.0 = -0x140000
    install();
    struct Case {
        int32_t line;
        int32_t x, z;
    };
    const Case cases[] = {
        // x = 0x40000 + (0 * d) / 4096; z = 0x80000 + (4096 * d) / 4096.
        {0, 0x40000, 0x80000},
        {1, 0x40000, 0x80000 + 0xC0000},
        {2, 0x40000, 0x80000 - 0x140000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressPosition(s, c.line), std::pair(c.x, c.z)) << "line " << c.line;
    }
    EXPECT_EQ(memory_.s32(map::raceCourseQuerySine), 4096);
}

}  // namespace
}  // namespace phc::test
