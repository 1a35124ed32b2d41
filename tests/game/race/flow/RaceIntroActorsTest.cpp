// The course decorations on the item effects' world: the placement lists'
// draws (empty, culled per viewport, reloading on a new model or image),
// their matrix blocks, the load words for any width, the animated
// billboards' frames, the intro billboards' wait-and-fly cycle, and the
// lists that lose their block or their end.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceIntroActors.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace course_decorations_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
// Positions are 16.16 fixed point, so one unit is 0x10000; the matrix checks below rely on this
// when they expect plain integers in the integer halves.
constexpr int32_t kUnit = World::kUnit;
constexpr uint32_t kMeshList = 0x80710000;
constexpr uint32_t kAnimatedList = 0x80712000;
constexpr uint32_t kVertexTable = 0x80714000;
// Display-list calls that bracket the drawing of a placement list. They are emitted even when no
// entry is drawn, so a pass holding just this pair means nothing was drawn.
constexpr Command kBefore{0x06000000, 0x800D9D00};
constexpr Command kAfter{0x06000000, 0x800D9D40};

// Gives every test a course with placement lists that are present but empty. A test adds entries,
// moves the end mark behind them, and then creates the task, because the task's first frame reads
// the list and sizes its matrix block.
class CourseDecorations : public ::testing::Test {
protected:
    CourseDecorations() {
        // The tables by course id overlap past the courses that have them.
        for (const uint32_t course : {3u, 6u}) {
            world.memory.set_u32(raceIntroMeshVertexTables + 4 * course, kVertexTable);
            world.memory.set_u32(raceIntroMeshPlacementLists + 4 * course, kMeshList);
        }
        // Course 9 is the one with the animated list, so a test of those billboards must switch
        // the course id before it creates the task.
        world.memory.set_u32(raceIntroAnimatedPlacementLists + 4 * 9, kAnimatedList);
        world.memory.set_u16(raceSession + race_session::courseId, 3);
        // Entry 0 carries the end mark until a test writes its own entry 0 over it, so a test that
        // adds entries must place a new mark itself.
        end(kMeshList, 0);
        end(kAnimatedList, 0);
    }
    uint8_t* rdram() { return world.rdram(); }
    // Writes one 16-byte placement: the signed model in byte 0, then x, y and z as words at 4, 8
    // and 12. Bytes 1 to 3 are left as they were.
    void entry(uint32_t list, uint32_t i, int8_t model, int32_t x, int32_t y, int32_t z) {
        const uint32_t at = list + 16 * i;
        world.memory.set_u8(at, static_cast<uint8_t>(model));
        world.memory.set_u32(at + 4, static_cast<uint32_t>(x));
        world.memory.set_u32(at + 8, static_cast<uint32_t>(y));
        world.memory.set_u32(at + 12, static_cast<uint32_t>(z));
    }
    // The end mark is model -1, stored as 0xFF; only that byte is written, so the rest of the
    // entry keeps its old contents.
    void end(uint32_t list, uint32_t i) { world.memory.set_u8(list + 16 * i, 0xFF); }
    static size_t count(const std::vector<Command>& commands, uint32_t w0) {
        return static_cast<size_t>(
            std::count_if(commands.begin(), commands.end(), [&](const Command& c) { return c.w0 == w0; }));
    }
    // Collects the address of each 64-byte matrix load in draw order, repeats included, which
    // shows both which entries survived culling and in what sequence.
    static std::vector<uint32_t> matrices(const std::vector<Command>& commands) {
        std::vector<uint32_t> found;
        for (const Command& c : commands) {
            if (c.w0 == 0x01020040) {
                found.push_back(c.w1);
            }
        }
        return found;
    }
    World world;
};

TEST_F(CourseDecorations, AnEmptyListGetsNoBlockAndEmitsOnlyTheTwoCalls) {
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    world.frame();
    // The first frame runs the task's init, and only the second one draws; index 0 is the first
    // viewport's pass.
    EXPECT_EQ(world.frame()[0], (std::vector<Command>{kBefore, kAfter}));
    EXPECT_EQ(world.memory.u32(task + race_intro_placements::matrices), 0u);
}

TEST_F(CourseDecorations, MeshesAreCulledPerViewportAndReloadOnlyOnANewModel) {
    // Entries 0 and 1 share model 2 to show that a repeated model keeps its image, entry 2 changes
    // the model, and entry 3 lies too far away for viewport 0.
    entry(kMeshList, 0, 2, 0, 5 * kUnit, 0);
    entry(kMeshList, 1, 2, 100 * kUnit, 0, 0);
    entry(kMeshList, 2, 4, 100 * kUnit, 0, 100 * kUnit);
    entry(kMeshList, 3, 2, 9000 * kUnit, 0, 0);  // near viewport 1 only
    end(kMeshList, 4);
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    world.frame();
    const uint32_t block = world.memory.u32(task + race_intro_placements::matrices);
    ASSERT_NE(block, 0u);
    // The task keeps the block's address while the asset slot keeps its handle; both must lead to
    // the same block.
    EXPECT_EQ(block, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kRaceIntroMeshMatrixSlot)));
    // Identity matrices translated to each entry (row 3 of the packed form: integer halves, then fractions).
    EXPECT_EQ(world.memory.u32(block + 0x18), 5u) << "x 0, y 5";
    // Each entry has its own 64-byte matrix, and the word at 0x18 packs x in the high half and y
    // in the low half, so x 100, y 0 reads 100 << 16.
    EXPECT_EQ(world.memory.u32(block + 64 + 0x18), static_cast<uint32_t>(100 << 16));
    EXPECT_EQ(world.memory.u32(block + 128 + 0x1C), static_cast<uint32_t>(100 << 16 | 1)) << "z 100, w 1";

    world.place_camera(1, 9000 * kUnit, 0, 0);
    const auto passes = world.frame({0, 1});
    EXPECT_EQ(matrices(passes[0]), (std::vector<uint32_t>{block, block + 64, block + 128}));
    // Three entries are drawn but two images loaded: the second entry reuses model 2's image, and
    // model 4 then forces a new load.
    EXPECT_EQ(world.images_loaded(passes[0], 29), (std::vector<int>{2, 4}));
    EXPECT_EQ(count(passes[0], 0x0400103F), 3u);
    // Each model owns four 16-byte vertices in the course's table, so model 4 starts 64 * 4 bytes
    // in.
    EXPECT_NE(std::find(passes[0].begin(), passes[0].end(), Command{0x0400103F, kVertexTable + 64 * 4}),
              passes[0].end());
    // The matrix is chosen by the entry's place in the list, not by how many were drawn: entry 3
    // uses offset 3 * 64 = 192 although it is the only one in this pass.
    EXPECT_EQ(matrices(passes[1]), (std::vector<uint32_t>{block + 192}));
    EXPECT_EQ(world.images_loaded(passes[1], 29), (std::vector<int>{2}));
    EXPECT_EQ(passes[1].front(), kBefore);
    EXPECT_EQ(passes[1].back(), kAfter);
}

TEST_F(CourseDecorations, TheImageLoadFitsAnyWidth) {
    struct Case {
        uint32_t width, height, loadBlock, tile, tileSize;
    };
    // At four bits a texel, 32x32 is 512 bytes, or 256 16-bit units: the load's last index is
    // 0xFF. A row is 16 bytes, two 64-bit words, giving a line step of 2048 / 2 = 0x400 and a tile
    // line of 2 << 9 = 0x400. The tile size holds (32 - 1) * 4 = 0x7C on each axis.
    const Case cases[] = {
        {16, 16, 0x0703F800, 0xF5400200, 0x0003C03C},
        {32, 32, 0x070FF400, 0xF5400400, 0x0007C07C},
        {64, 32, 0x071FF200, 0xF5400800, 0x000FC07C},
        {64, 64, 0x073FF200, 0xF5400800, 0x000FC0FC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const uint32_t from = world.cursor();
        appendRaceDecorationTextureLoad(rdram(), 0x80400000, 0x80401000, c.width, c.height);
        const auto words = gbi::read_commands(rdram(), from, world.cursor());
        // The image goes first and its 16-colour palette second. Just three words depend on the
        // size: the block load, the tile's line length and the tile size.
        const std::vector<Command> expected{
            {0xFD500000, 0x80400000}, {0xF5500000, 0x07080200}, {0xE6000000, 0},          {0xF3000000, c.loadBlock},
            {0xE7000000, 0},          {c.tile, 0x00080200},     {0xF2000000, c.tileSize}, {0xFD100000, 0x80401000},
            {0xE8000000, 0},          {0xF5000100, 0x07000000}, {0xE6000000, 0},          {0xF0000000, 0x0703C000},
            {0xE7000000, 0}};
        EXPECT_EQ(words, expected);
    }
}

TEST_F(CourseDecorations, AnimatedBillboardsChangeImageEveryFourPasses) {
    world.memory.set_u16(raceSession + race_session::courseId, 9);
    // The table holds one halfword for each model, its first image; the animation adds 0 or 1 to
    // it.
    world.memory.set_u16(raceIntroAnimatedBillboardImages + 0, 10);
    world.memory.set_u16(raceIntroAnimatedBillboardImages + 2, 20);
    entry(kAnimatedList, 0, 0, 0, 0, 0);
    entry(kAnimatedList, 1, 0, 10 * kUnit, 0, 0);
    entry(kAnimatedList, 2, 1, 20 * kUnit, 0, 0);
    end(kAnimatedList, 3);
    createCallbackTask(rdram(), addr::initRaceIntroAnimatedBillboards, 0, 100);
    world.frame();
    EXPECT_NE(getAssetHandle(rdram(), kRaceIntroAnimatedMatrixSlot), kNoRelocatableHeapBlock);
    // Sixteen counter values cover two full cycles, so the switch back to the first image is
    // checked as well as the switch away from it.
    for (uint16_t counter = 0; counter < 16; ++counter) {
        world.memory.set_u16(gameFrameCounter, counter);
        const auto drawn = world.frame()[0];
        // Bit 2 of the frame counter picks the image: counters 0 to 3 give 10 and 20, 4 to 7 give
        // 11 and 21, and 8 starts over. The two entries of model 0 share one load.
        const int frame = (counter & 4) != 0 ? 1 : 0;
        EXPECT_EQ(world.images_loaded(drawn), (std::vector<int>{10 + frame, 20 + frame})) << counter;
        EXPECT_EQ(count(drawn, 0x0400103F), 3u);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), Command{0x0400103F, 0x800D5CF0}), drawn.end());
    }
}

TEST_F(CourseDecorations, AListWithoutItsBlockDrawsNoEntries) {
    entry(kMeshList, 0, 1, 0, 0, 0);
    end(kMeshList, 1);
    // Uses up the heap before the task's init asks for its block. Large blocks go first to fill it
    // quickly, then 64-byte ones take the remaining gaps, since the single entry's matrix needs no
    // more than 64 bytes.
    while (allocRelocatableHeapBlock(rdram(), 0x10000) != kNoRelocatableHeapBlock) {
    }
    while (allocRelocatableHeapBlock(rdram(), 64) != kNoRelocatableHeapBlock) {
    }
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    world.frame();
    EXPECT_EQ(world.memory.u32(task + race_intro_placements::matrices), 0u);
    EXPECT_EQ(world.frame()[0], (std::vector<Command>{kBefore, kAfter}));
}

TEST_F(CourseDecorations, AListWithoutItsEndStopsAtTheBound) {
    // No end mark follows these entries, and entry 0 replaces the one from the fixture, so only
    // the bound can stop the scan. All sit at the origin, where none is culled, which makes the
    // number of matrices drawn equal the number counted.
    for (uint32_t i = 0; i < kRaceIntroPlacementLimit + 20; ++i) {
        entry(kMeshList, i, 0, 0, 0, 0);
    }
    const uint32_t task = createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    world.frame();
    EXPECT_EQ(world.memory.u32(task + race_intro_placements::count), kRaceIntroPlacementLimit);
    EXPECT_EQ(matrices(world.frame()[0]).size(), kRaceIntroPlacementLimit);
}

TEST_F(CourseDecorations, ACourseWithoutAListOrImagesDrawsNoQuads) {
    world.memory.set_u16(raceSession + race_session::courseId, 5);  // its list pointer is 0
    createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    world.frame();
    EXPECT_EQ(world.frame()[0], (std::vector<Command>{kBefore, kAfter}));

    world.memory.set_u16(raceSession + race_session::courseId, 3);
    entry(kMeshList, 0, 1, 0, 0, 0);
    end(kMeshList, 1);
    // The list now has a valid entry, so the absent image block is the only thing left that can
    // keep its quad from being drawn.
    setAssetHandle(rdram(), 29, kNoRelocatableHeapBlock);
    // Clears out the task made for course 5, whose own pair of calls would otherwise be added to
    // every pass below.
    initCallbackTaskScheduler(rdram(), 1);
    createCallbackTask(rdram(), addr::initRaceIntroModelMeshes, 0, 100);
    createCallbackTaskWithUserId(rdram(), addr::initRaceIntroBillboard, 0, 100, 0);
    world.frame();  // the inits
    // Forty frames outlast billboard 0's 30-frame wait, so its flight is also shown to draw
    // nothing without images.
    for (int f = 0; f < 40; ++f) {
        EXPECT_EQ(world.frame()[0], (std::vector<Command>{kBefore, kAfter})) << f;
    }
}

// ---- Intro billboards ----

class IntroBillboards : public CourseDecorations {
protected:
    // Runs after the base constructor and replaces its course 3 with 6, whose mesh tables are set
    // too. The three spawn points, 12 bytes each, lie at x 0, 10 and 20, all at y 50 and z 0.
    IntroBillboards() {
        world.memory.set_u16(raceSession + race_session::courseId, 6);
        for (uint32_t i = 0; i < 3; ++i) {
            world.memory.set_u32(raceIntroBillboardSpawnPoints + 12 * i, static_cast<uint32_t>(10 * kUnit * i));
            world.memory.set_u32(raceIntroBillboardSpawnPoints + 12 * i + 4, static_cast<uint32_t>(50 * kUnit));
            world.memory.set_u32(raceIntroBillboardSpawnPoints + 12 * i + 8, 0);
        }
    }
    uint32_t start(int16_t id) {
        return createCallbackTaskWithUserId(rdram(), addr::initRaceIntroBillboard, 0, 100, id);
    }
    // Billboard b draws image b + 3 of slot 29.
    bool drawn(const std::vector<Command>& pass, int b) {
        const std::vector<int> images = world.images_loaded(pass, 29);
        return std::find(images.begin(), images.end(), b + 3) != images.end();
    }
};

TEST_F(IntroBillboards, AppearAfterTheirDelaysFlyNinetyFramesAndWaitAgain) {
    for (int16_t id = 0; id < 3; ++id) {
        start(id);
    }
    // Queued before any frame runs, so the first three flights to end take these values in turn.
    // Billboard 0's second flight ends after billboard 2's first, so it cannot take a value meant
    // for another.
    world.next_random({0, 255, 100});
    std::vector<int> firstSeen(3, -1);
    std::vector<std::vector<int>> runs(3);  // alternating drawn and hidden run lengths
    std::vector<bool> last(3, false);
    // Billboard 1 needs the longest: first seen at frame 62, hidden from 152 for 285 frames,
    // flying again from 437 to 526. 700 frames leave room for its third run to finish.
    for (int frame = 1; frame <= 700; ++frame) {
        const auto pass = world.frame()[0];
        for (int b = 0; b < 3; ++b) {
            const bool seen = drawn(pass, b);
            if (seen && firstSeen[b] < 0) {
                firstSeen[b] = frame;
            }
            // Recording starts at the first sighting, so run 0 is the first flight, run 1 the wait
            // after it and run 2 the second flight; the initial delay is left out.
            if (firstSeen[b] >= 0) {
                if (runs[b].empty() || seen != last[b]) {
                    runs[b].push_back(0);
                }
                ++runs[b].back();
                last[b] = seen;
            }
        }
    }
    EXPECT_EQ(firstSeen[1] - firstSeen[0], 30);
    EXPECT_EQ(firstSeen[2] - firstSeen[0], 60);
    EXPECT_EQ(firstSeen[0], 32) << "init, 30 frames of waiting, then the first flight frame";
    for (int b = 0; b < 3; ++b) {
        ASSERT_GE(runs[b].size(), 3u) << b;
        EXPECT_EQ(runs[b][0], 90) << b;
        EXPECT_EQ(runs[b][2], 90) << b;
    }
    // Billboards end their flights in order 0, 1, 2 and draw 0, 255, 100.
    EXPECT_EQ(runs[0][1], 30);
    // The wait is 30 frames plus the random value: 30 + 0, 30 + 255 and 30 + 100.
    EXPECT_EQ(runs[1][1], 285);
    EXPECT_EQ(runs[2][1], 130);
}

TEST_F(IntroBillboards, FlyAlongTheirHeadingFallingEverFaster) {
    const uint32_t task = start(1);
    // One init frame and billboard 1's 60 frames of waiting; the callback has just changed to the
    // flight, but no flight frame has run yet, so the positions read next are the starting ones.
    for (int f = 0; f < 61; ++f) {
        world.frame();
    }
    namespace bb = race_intro_billboard;
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceIntroBillboard);
    std::vector<int32_t> ys{world.memory.s32(task + bb::position + 4)};
    const int32_t x0 = world.memory.s32(task + bb::position);
    for (int f = 0; f < 4; ++f) {
        world.frame();
        ys.push_back(world.memory.s32(task + bb::position + 4));
    }
    // The fall speed starts at 0 and grows by 0x4000, a quarter unit, each frame: the drops are 0,
    // 0x4000, 0x8000 and 0xC000, together 0x18000.
    EXPECT_EQ(ys, (std::vector<int32_t>{50 * kUnit, 50 * kUnit, 50 * kUnit - 0x4000, 50 * kUnit - 0xC000,
                                        50 * kUnit - 0x18000}));
    // (0, 0, -16.0) turned by 1744: x moves by -16 * sin(1744) each frame.
    const int32_t step = world.memory.s32(task + bb::position) - x0;
    // The product can reach 2^32, hence the 64-bit multiply. The division comes before the factor
    // 4 because each frame's step is truncated on its own; dividing the total could differ in the
    // low bits.
    EXPECT_EQ(step, 4 * static_cast<int32_t>((static_cast<int64_t>(-0x100000) * fixedSine(rdram(), 1744)) / 4096));
}

TEST_F(IntroBillboards, OneNeverDrawnInAFirstPassIsNeverDrawn) {
    const uint32_t task = start(0);
    for (int f = 0; f < 40; ++f) {
        // Updates run without a first pass, and the viewport is then drawn as a later one. Forty
        // rounds go past the 30-frame wait into the flight, so the empty passes are not merely the
        // waiting.
        world.task_pass();
        EXPECT_TRUE(world.pass(0, false).empty()) << f;
    }
    // The matrix is still 0 although the flight has begun: updates and later passes do not build
    // it, which leaves those passes nothing to load.
    EXPECT_EQ(world.memory.u32(task + race_intro_billboard::matrix), 0u);
}

}  // namespace course_decorations_test
