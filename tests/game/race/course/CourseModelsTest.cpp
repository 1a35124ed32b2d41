// The course model, backdrop, scenery and prop drawers, decoded from the
// commands they write: the backdrop at each viewport's eye, the segments read
// afresh after a heap compaction, a full display-list scratch costing only the
// backdrop, the placement matrices (the heading-1024 quarter turn), culling
// that still advances the matrix index, segments set once and only when
// something is visible, a heap without room for the matrices, and the props'
// push of the racers near a viewport's focus.

#include <gtest/gtest.h>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;
using Commands = std::vector<Command>;

// One unit in the game's 16.16 fixed point. 5 * kUnit is 0x50000: integer half 5, fraction half 0.
constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kSceneryList = 0x80200000;
constexpr uint32_t kPropList = 0x80200400;
// A move-word command for the segment table. Its middle bytes are the offset of the segment's
// word, so segment 2 gives 4 * 2 = 0x08 here and segment 3 gives 4 * 3 = 0x0C below.
constexpr uint32_t kSegment2 = 0xBC000806;
constexpr uint32_t kSegment3 = 0xBC000C06;
// Loads a matrix; the low 0x40 is its size of 64 bytes, the same stride the placement matrices use
// in the heap.
constexpr uint32_t kMatrix = 0x01020040;
constexpr uint32_t kDl = 0x06000000;
constexpr Command kSync{0xE7000000, 0};

// Gives each model its own address, so that a mismatch shows which model was drawn: model 2 is
// 0x03001200, model 6 is 0x03001600. The top byte 3 makes them segment 3 addresses, which depend
// on the segment command written before them.
uint32_t modelList(uint32_t model) { return 0x03001000 + 0x100 * model; }

// One record of a placement list, with positions in 16.16 and the heading in 4096ths of a turn.
// writeList sets the guest layout; the order of the fields here does not matter to it.
struct Placement {
    int16_t model;
    int32_t x, y, z;
    int16_t heading;
};

// Holds a world with four loaded asset blocks, eight models and empty placement lists. A test
// fills the lists or picks a course first, then creates the task, because the init callback reads
// them in the task's first frame.
class CourseModels : public ::testing::Test {
protected:
    CourseModels() {
        // Slots 8 and 9 back segments 2 and 3 for the course model, slots 10 and 11 back the same
        // segments for scenery and props. The four blocks differ in size, from 0x800 to 0xB00
        // bytes.
        for (const uint32_t slot : {8u, 9u, 10u, 11u}) {
            const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram(), 0x100 * slot);
            setAssetHandle(rdram(), slot, handle);
        }
        // Scenery and props both take their display lists from this one table, so the expectations
        // for either can use modelList.
        for (uint32_t model = 0; model < 8; ++model) {
            world.memory.set_u32(raceCourseSceneryDisplayLists + 4 * model, modelList(model));
        }
        setCourse(4);
        // Index 3 is the user id with which the tests create the prop task. Another id would read
        // a pointer that is not set here.
        world.memory.set_u32(raceCoursePropModelLists + 4 * 3, kPropList);
        // An empty list is just its terminator. Without it a task would read whatever the memory
        // holds as placements.
        writeList(kSceneryList, {});
        writeList(kPropList, {});
        for (uint32_t i = 0; i < 4; ++i) {
            world.place_camera(i, 0, 0, 0);
        }
        // The game data's identity FixedTransform, with a translation the
        // backdrop must replace.
        for (uint32_t k = 0; k < 9; ++k) {
            // Elements 0, 4 and 8 are the diagonal of the 3 x 3 rotation, and 0x1000 is 1.0 with
            // 12 fraction bits. In a console matrix the same value reads as kUnit.
            world.memory.set_u16(identityFixedTransform + 2 * k, k % 4 == 0 ? 0x1000 : 0);
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // A nonzero value on each axis, so a translation left over from the template would
            // show in row 3 of the backdrop's matrix.
            world.memory.set_u32(identityFixedTransform + kFixedTransformTranslationOffset + 4 * axis, 0x7777);
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    // Sets the id and that course's list pointer together, since the scenery task finds its list
    // through the id. The id must not be negative: it is also the table index.
    void setCourse(int16_t id) {
        world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(id));
        world.memory.set_u32(raceCourseSceneryLists + 4 * static_cast<uint32_t>(id), kSceneryList);
    }
    // Writes 20-byte records: model at 0, position at 4, 8 and 12, heading at 16. The scenery list
    // has 0x400 bytes before the prop list starts, which is room for 51 records (1020 bytes) and
    // the terminator.
    void writeList(uint32_t list, const std::vector<Placement>& placements) {
        uint32_t at = list;
        for (const Placement& p : placements) {
            world.memory.set_u16(at, static_cast<uint16_t>(p.model));
            world.memory.set_u32(at + 4, static_cast<uint32_t>(p.x));
            world.memory.set_u32(at + 8, static_cast<uint32_t>(p.y));
            world.memory.set_u32(at + 12, static_cast<uint32_t>(p.z));
            world.memory.set_u16(at + 16, static_cast<uint16_t>(p.heading));
            at += 20;
        }
        // The terminator is -1 in the model field of the record after the last one. For an empty
        // list it is the first halfword.
        world.memory.set_u16(at, 0xFFFF);
    }
    // Looks the block up through its handle at each call, so the result follows the block when the
    // heap moves it. A test that compares with an old base must save it beforehand.
    uint32_t base(uint32_t slot) { return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), slot)); }
    // A new frame: fresh scratch and queues, one task pass.
    void frame() {
        // The resets come before the task pass because the tasks queue their draws during it. They
        // also void the scratch matrices of the frame before, so a test must read those before it
        // calls this again.
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
    }
    // The commands viewport v writes.
    Commands draw(uint32_t v) {
        // Only the commands between the two cursor positions belong to this viewport. It runs the
        // draws queued by the last frame(), so several viewports can be drawn after one task pass.
        const uint32_t from = world.cursor();
        world.draw_viewport(v);
        return phc::test::gbi::read_commands(rdram(), from, world.cursor());
    }
    // The five commands of the course model, with the bases as they are at the time of the call.
    // The model is loaded with the identity matrix, since its vertices need no placement.
    Commands courseModel(uint32_t list) {
        return {kSync, {kSegment2, base(8)}, {kSegment3, base(9)}, {kMatrix, identityConsoleMatrix}, {kDl, list}};
    }
    // The 16.16 entry (row, column) of a console matrix.
    int32_t entry(uint32_t matrix, uint32_t row, uint32_t column) {
        // A console matrix keeps its 16 integer halves first and its 16 fraction halves 32 bytes
        // later. Entry (3, 2) has index 14, so its halves are at bytes 28 and 60.
        const uint32_t index = 4 * row + column;
        return static_cast<int32_t>(static_cast<uint32_t>(world.memory.u16(matrix + 2 * index)) << 16 |
                                    world.memory.u16(matrix + 32 + 2 * index));
    }

    phc::test::CourseSceneWorld world;
};

TEST_F(CourseModels, TheBackdropStandsAtEachViewportsEyeAndTheModelIsTheSameInAll) {
    for (const int16_t course : {int16_t{0}, int16_t{4}, int16_t{5}}) {
        SCOPED_TRACE(course);
        // Restarting the scheduler drops the task of the course before; otherwise both would queue
        // draws and the commands would double.
        initCallbackTaskScheduler(rdram(), 1);
        setCourse(course);
        const uint32_t task = createCallbackTask(rdram(), addr::initRaceCourseModelRenderTask, 0, 100);
        // Besides ordinary places, the eyes hold values with fraction bits and values near both
        // ends of the 32-bit range. A drawer that rounded, scaled or clamped the eye would fail on
        // them.
        const int32_t eyes[4][3] = {{10 * kUnit, 2 * kUnit, -3 * kUnit},
                                    {-400 * kUnit, 5 * kUnit, 77 * kUnit},
                                    {0x12345678, -0x1000, 0x7FFF0000},
                                    {-0x7FFFFFFF, 0, 1}};
        for (uint32_t v = 0; v < 4; ++v) {
            world.place_camera(v, eyes[v][0], eyes[v][1], eyes[v][2]);
        }
        frame();  // the init
        frame();  // the update queues both draws
        const CourseModelDrawing& drawing = courseModelDrawing(static_cast<uint32_t>(course));
        for (uint32_t v = 0; v < 4; ++v) {
            const Commands commands = draw(v);
            // The field is read after each draw because the backdrop's matrix is made per
            // viewport, while the draw runs, and the next viewport replaces it.
            const uint32_t matrix = world.memory.u32(task + course_model_task::backdropMatrix);
            ASSERT_NE(matrix, 0u);
            Commands want = {kSync, {kSegment2, base(8)}, {kSegment3, base(9)}, {kMatrix, matrix}};
            for (const uint32_t list : drawing.backdrop) {
                // A zero entry means that the course has no list in that place, and no command is
                // written for it.
                if (list != 0) {
                    want.push_back({kDl, list});
                }
            }
            // The model repeats the sync and both segment commands after the backdrop, so it does
            // not rely on the backdrop having been drawn.
            const Commands model = courseModel(drawing.model);
            want.insert(want.end(), model.begin(), model.end());
            EXPECT_EQ(commands, want) << "viewport " << v;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                // Row 3 is the translation. It must equal the eye bit for bit, so the backdrop
                // keeps the same distance from the camera wherever that goes.
                EXPECT_EQ(entry(matrix, 3, axis), eyes[v][axis]) << "viewport " << v << " axis " << axis;
            }
            EXPECT_EQ(entry(matrix, 0, 0), kUnit) << "the template's rotation";
            EXPECT_EQ(entry(matrix, 1, 1), kUnit);
        }
    }
    EXPECT_EQ(courseModelDrawing(0).backdrop[1], 0x02008D50u) << "course 0 draws two backdrop lists";
    EXPECT_EQ(courseModelDrawing(5).backdrop[1], 0x0200C7A8u);
}

TEST_F(CourseModels, SegmentsCarryTheBlocksBasesAfterAHeapCompaction) {
    createCallbackTask(rdram(), addr::initRaceCourseModelRenderTask, 0, 100);
    frame();
    frame();
    const uint32_t before = base(9);
    const Commands first = draw(0);
    EXPECT_EQ(first[2], (Command{kSegment3, before}));
    // Free the block below slot 9's, let the heap move it down, and load
    // slot 8 anew.
    const uint32_t before8 = base(8);
    setAssetHandle(rdram(), 8, freeRelocatableHeapBlock(rdram(), getAssetHandle(rdram(), 8)));
    compactRelocatableHeap(rdram());
    setAssetHandle(rdram(), 8, allocRelocatableHeapBlock(rdram(), 0x800));
    // Both blocks must really have moved. If either had kept its base, a drawer that remembered
    // the old address would pass as well.
    ASSERT_NE(base(9), before);
    ASSERT_NE(base(8), before8);
    frame();
    const Commands second = draw(0);
    EXPECT_EQ(second[1], (Command{kSegment2, base(8)}));
    EXPECT_EQ(second[2], (Command{kSegment3, base(9)}));
    // Course 4 has one backdrop list, so the backdrop takes commands 0 to 4 and the model starts
    // with its sync at 5. Its segment commands are therefore 6 and 7.
    EXPECT_EQ(second[6], (Command{kSegment2, base(8)}));
    EXPECT_EQ(second[7], (Command{kSegment3, base(9)}));
}

TEST_F(CourseModels, AFullDisplayListScratchSkipsOnlyTheBackdrop) {
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceCourseModelRenderTask, 0, 100);
    frame();
    frame();
    // A value that is neither zero nor an address, to show that the failed draw itself clears the
    // field.
    world.memory.set_u32(task + course_model_task::backdropMatrix, 0xDEAD);
    // 32,708 bytes used: one more matrix would reach 32,772.
    ASSERT_EQ(world.memory.u32(displayListScratchUsed), 0u);
    // Taken after the frames, since frame() resets the scratch and would give the space back.
    ASSERT_NE(allocMenuRenderScratch(rdram(), kDisplayListScratchSize - 60), 0u);
    // Not even the backdrop's sync is written, so the matrix must be obtained before the first
    // command.
    EXPECT_EQ(draw(0), courseModel(courseModelDrawing(4).model));
    EXPECT_EQ(world.memory.u32(task + course_model_task::backdropMatrix), 0u);
}

TEST_F(CourseModels, SceneryMatricesArePackedOnceWithTheirHeadingAndPlace) {
    // The first and third records share model 2 but differ in place and heading, so each needs a
    // matrix of its own.
    writeList(kSceneryList, {{2, 5 * kUnit, 6 * kUnit, -7 * kUnit, 1024}, {3, 0, 0, 0, 0}, {2, 1, 2, 3, 2048}});
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceCourseSceneryObjects, 0, 100);
    frame();
    const uint32_t matrices = world.memory.u32(task + course_scenery_task::sceneryMatrices);
    ASSERT_NE(matrices, 0u);
    EXPECT_EQ(matrices, base(kCourseSceneryMatrixAssetSlot));
    ASSERT_EQ(world.writebacks.size(), 1u);
    // One writeback covers the whole block, 3 * 64 = 192 bytes, instead of one for each matrix.
    EXPECT_EQ(world.writebacks[0], std::make_pair(matrices, 3u * 64));
    // Heading 1024: rows (0, 0, -1), (0, 1, 0), (1, 0, 0), then the place.
    const int32_t want[4][4] = {
        {0, 0, -kUnit, 0}, {0, kUnit, 0, 0}, {kUnit, 0, 0, 0}, {5 * kUnit, 6 * kUnit, -7 * kUnit, kUnit}};
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(entry(matrices, r, c), want[r][c]) << r << ", " << c;
        }
    }
    // Matrices follow the list's order 64 bytes apart, so the third is at 2 * 64 = 128. Heading
    // 2048 has cosine -1.
    EXPECT_EQ(entry(matrices + 128, 0, 0), -kUnit) << "the third record, half a turn";
    // The raw value 3 is 3/65536 of a unit and lives only in the fraction half, which shows that
    // positions are not cut to whole units.
    EXPECT_EQ(entry(matrices + 128, 3, 2), 3);
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceCourseSceneryObjects);
}

TEST_F(CourseModels, CulledSceneryStillAdvancesTheMatrixIndexAndSegmentsAreSetOnce) {
    const int32_t far = 2976 * kUnit;  // at the limit: culled
    // The first record is exactly at the limit and culled, the second is one raw step inside it,
    // and the third is one unit inside it on the negative side of x.
    writeList(kSceneryList, {{1, far, 0, 0, 0}, {4, 0, 0, -far + 1, 0}, {5, -2975 * kUnit, 0, 0, 0}});
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceCourseSceneryObjects, 0, 100);
    frame();
    frame();
    const uint32_t matrices = world.memory.u32(task + course_scenery_task::sceneryMatrices);
    // The first matrix drawn is at +64, not at the block's start: the culled record keeps its
    // place. If the index counted only drawn records, each model after a culled one would take
    // another's matrix.
    const Commands want = {kSync,
                           {kSegment2, base(10)},
                           {kSegment3, base(11)},
                           {kMatrix, matrices + 64},
                           {kDl, modelList(4)},
                           {kMatrix, matrices + 128},
                           {kDl, modelList(5)}};
    EXPECT_EQ(draw(0), want);
    // A viewport whose camera sees none of them writes nothing.
    world.place_camera(1, 0, 0, 30000 * kUnit);
    EXPECT_TRUE(draw(1).empty());
}

TEST_F(CourseModels, AnEmptyListTakesNoBlockAndDrawsNothing) {
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceCourseSceneryObjects, 0, 100);
    // The user id 3 selects the list set in the fixture's constructor.
    const uint32_t props = createCallbackTaskWithUserId(rdram(), addr::initRaceCoursePropModels, 0, 100, 3);
    frame();
    frame();
    EXPECT_EQ(world.memory.u32(task + course_scenery_task::sceneryMatrices), 0u);
    EXPECT_EQ(world.memory.u32(props + course_prop_task::propMatrices), 0u);
    EXPECT_EQ(getAssetHandle(rdram(), kCourseSceneryMatrixAssetSlot), -1);
    EXPECT_EQ(getAssetHandle(rdram(), kCoursePropMatrixAssetSlot), -1);
    EXPECT_TRUE(world.writebacks.empty());
    EXPECT_TRUE(draw(0).empty());
}

TEST_F(CourseModels, MatricesTheHeapCannotHoldLeaveTheFieldZeroAndNothingDrawnWhilePropsStillPush) {
    writeList(kSceneryList, {{1, 0, 0, 0, 0}});
    writeList(kPropList, {{2, 0, 0, 0, 0}});
    // Fill the arena.
    while (allocRelocatableHeapBlock(rdram(), 0x1000) != -1) {
    }
    // The large blocks leave up to 0x1000 bytes over; these 16-byte ones use up the rest, so not
    // even one 64-byte matrix fits.
    while (allocRelocatableHeapBlock(rdram(), 0x10) != -1) {
    }
    const uint32_t scenery = createCallbackTask(rdram(), addr::initRaceCourseSceneryObjects, 0, 100);
    const uint32_t props = createCallbackTaskWithUserId(rdram(), addr::initRaceCoursePropModels, 0, 100, 3);
    testing::internal::CaptureStderr();
    frame();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("placement matrices for slot 34: no room"), std::string::npos) << report;
    EXPECT_NE(report.find("placement matrices for slot 35: no room"), std::string::npos) << report;
    EXPECT_EQ(world.memory.u32(scenery + course_scenery_task::sceneryMatrices), 0u);
    EXPECT_EQ(world.memory.u32(props + course_prop_task::propMatrices), 0u);
    EXPECT_TRUE(world.writebacks.empty());
    const uint32_t racer = racePlayerRecord(0);
    world.memory.set_u8(racer + race_player::isRacing, 1);
    // The racer needs a height to overlap the prop's cylinder; its position and radius are left as
    // the world sets them up.
    world.memory.set_u32(racer + race_player::collisionHeight, 14 * kUnit);
    frame();
    // The push works from the placement list and does not need the matrices, so a full heap costs
    // the props their picture but not their collision.
    EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 2) << "the prop still pushes";
    EXPECT_TRUE(draw(0).empty());
}

TEST_F(CourseModels, PropsPushTheRacersInsideTheirCylinderOnlyNearAViewportFocus) {
    // Both props are model 6, the second 3000.0 along x and turned. That is beyond the 2976.0
    // limit from a camera at the origin.
    writeList(kPropList, {{6, 0, 0, 0, 0}, {6, 3000 * kUnit, 0, 0, 512}});
    const uint32_t props = createCallbackTaskWithUserId(rdram(), addr::initRaceCoursePropModels, 0, 100, 3);
    frame();
    struct Row {
        const char* what;
        int32_t x, y;
        uint8_t racing;
        uint16_t flags;
    };
    // The last column is the expected hit bits. The first row is pushed from x = 10.0 to 32.0, so
    // with the racer's radius of 4.0 the prop's own is 28.0, and the row at 40.0 lies outside.
    const Row rows[] = {
        {"inside the near prop", 10 * kUnit, 0, 1, 2},
        {"above its 72.0", 10 * kUnit, 73 * kUnit, 1, 0},
        {"beyond its radius", 40 * kUnit, 0, 1, 0},
        {"not taking part", 0, 0, 0, 0},
        {"inside the prop far from every focus", 3000 * kUnit, 0, 1, 0},
    };
    for (const Row& row : rows) {
        const uint32_t racer = racePlayerRecord(2);
        world.memory.set_u8(racer + race_player::isRacing, row.racing);
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(row.x));
        world.memory.set_u32(racer + race_player::positionZ, 0);
        world.memory.set_u32(racer + race_player::lowerPositionY, static_cast<uint32_t>(row.y));
        world.memory.set_u32(racer + race_player::collisionHeight, 14 * kUnit);
        world.memory.set_u32(racer + race_player::collisionRadius, 4 * kUnit);
        // Cleared for each row, or a hit from an earlier row would pass for one of this row.
        world.memory.set_u16(racer + race_player::pendingHitBits, 0);
        frame();
        EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), row.flags) << row.what;
        if (row.flags != 0) {
            EXPECT_EQ(world.memory.s32(racer + race_player::positionX), 32 * kUnit) << "pushed to the edge";
        }
    }
    // Front-end mode 2 counts every point as near: the far prop pushes too.
    world.memory.set_u8(frontEndSession + front_end_session::gameMode, 2);
    // Height, radius, y and z still hold the last row's values, so only x and the hit bits need
    // setting.
    const uint32_t racer = racePlayerRecord(2);
    world.memory.set_u8(racer + race_player::isRacing, 1);
    world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(3000 * kUnit));
    world.memory.set_u16(racer + race_player::pendingHitBits, 0);
    frame();
    EXPECT_EQ(world.memory.u16(racer + race_player::pendingHitBits), 2);

    // The same model twice, each with its own matrix; the far one is culled.
    const uint32_t matrices = world.memory.u32(props + course_prop_task::propMatrices);
    const Commands want = {
        kSync, {kSegment2, base(10)}, {kSegment3, base(11)}, {kMatrix, matrices}, {kDl, modelList(6)}};
    // Game mode 2 is still set, yet the far prop is not drawn: the mode widens the push and leaves
    // the culling of the models alone.
    EXPECT_EQ(draw(0), want);
    // Halfway between the props each is 1500.0 away, so both pass. Three set-up commands and two
    // pairs of matrix and list make the seven.
    world.place_camera(1, 1500 * kUnit, 0, 0);
    const Commands both = draw(1);
    ASSERT_EQ(both.size(), 7u);
    EXPECT_EQ(both[5], (Command{kMatrix, matrices + 64}));
    EXPECT_EQ(both[6], (Command{kDl, modelList(6)}));
}

}  // namespace
