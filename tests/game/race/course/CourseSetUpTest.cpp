// A whole race set-up of the course on the synthetic race ROM: course 4 and
// four characters loaded over the scripted cartridge, the scene's tasks
// created, two task passes, then four viewports drawn with every object in
// view: each viewport draws the backdrop, the course model and the scenery,
// within the display-list scratch and the frame's command cut-off.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace course_set_up_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

// Builds the course's guest state by hand, runs the two asset loaders on it, then creates the
// scene's tasks and draws from what they set up. The scratch allocator and the callback queues are
// reset before each task pass, so the usage checked at the end counts from the last reset. Each
// viewport's commands are read back between two cursor values and mostly checked by index, which
// makes the drawing order part of the test.
constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kSceneryList = 0x80200000;
constexpr uint32_t kSceneryRecords = 40;

TEST(CourseSetUp, Course4LoadsCreatesItsTasksAndDrawsFourViewportsWithinTheFrameBudget) {
    phc::test::SyntheticRaceRom rom;
    phc::test::CourseSceneWorld world;
    phc::test::ScriptedCartridge cartridge(rom.image);
    auto& m = world.memory;
    rom.write_character_ranges(world.rdram());
    m.set_u16(raceCourseInfoTable + kRaceCourseInfoSize * 4 + race_course_info::lastSurfaceIndex, 2);
    m.set_u16(raceSession + race_session::courseId, 4);
    m.set_u8(raceSession + race_session::playerCount, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        m.set_u8(racePlayerRecord(i) + race_player::isRacing, 1);
        m.set_u8(racePlayerRecord(i) + race_player::characterId, static_cast<uint8_t>(i + 1));
    }
    // The course's scenery, all within sight of every camera.
    m.set_u32(raceCourseSceneryLists + 4 * 4, kSceneryList);
    // Records are 20 bytes apart: model index at 0, x at 4, z at 12 and a 16-bit value at 16.
    // Record 39 gets model 4, x 390.0, z -780.0 and the value 3900.
    for (uint32_t i = 0; i < kSceneryRecords; ++i) {
        const uint32_t record = kSceneryList + 20 * i;
        m.set_u16(record, static_cast<uint16_t>(i % 5));
        m.set_u32(record + 4, static_cast<uint32_t>(static_cast<int32_t>(i) * 10 * kUnit));
        m.set_u32(record + 12, static_cast<uint32_t>(-static_cast<int32_t>(i) * 20 * kUnit));
        m.set_u16(record + 16, static_cast<uint16_t>(100 * i));
    }
    // The list ends at 0xFFFF in the model field just past record 39, 800 bytes in.
    m.set_u16(kSceneryList + 20 * kSceneryRecords, 0xFFFF);
    for (uint32_t model = 0; model < 5; ++model) {
        m.set_u32(raceCourseSceneryDisplayLists + 4 * model, 0x02000100 + 0x40 * model);
    }
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, static_cast<int32_t>(v) * 50 * kUnit, 5 * kUnit, -static_cast<int32_t>(v) * 70 * kUnit);
    }

    relux_context registers{};
    // Guest registers are 64 bits wide and hold a 32-bit address sign-extended, so the stack
    // pointer becomes 0xFFFFFFFF80300000.
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    phc::test::run_function(world.rdram(), fn::loadRaceCourseAssets, registers);
    phc::test::run_function(world.rdram(), fn::loadRaceCharacterAssets, registers);
    for (uint32_t slot : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 17u, 18u, 21u, 22u, 25u, 27u, 28u, 29u, 30u, 42u}) {
        EXPECT_NE(getAssetHandle(world.rdram(), slot), -1) << "slot " << slot;
    }
    world.call(fn::initRaceCourseSceneTasks);
    const std::vector<phc::test::TaskRow> tasks = world.tasks();
    // An ASSERT, because the next checks index into the list and a shorter one must stop the test
    // here.
    ASSERT_EQ(tasks.size(), 33u);
    EXPECT_EQ(tasks[1].callback, addr::initRaceCourseModelRenderTask);
    EXPECT_EQ(tasks[2].callback, addr::initRaceCourseSceneryObjects);

    auto frame = [&] {
        resetRenderScratchAllocator(world.rdram());
        resetRenderCallbackQueues(world.rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
    };
    // The tasks still hold their init callbacks at this point, so the first pass runs those. The
    // second pass starts again from an empty scratch and empty queues, and its state is what the
    // viewports draw.
    frame();
    frame();
    const uint32_t start = world.cursor();
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t from = world.cursor();
        world.draw_viewport(v);
        const std::vector<Command> commands = phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
        // Backdrop 5; the gate 9 and the model 5 (queue 1); scenery 3 + 2 per
        // record; the item texture effects' two render-state lists (no nodes).
        ASSERT_EQ(commands.size(), 5u + 9u + 5u + 3u + 2u * kSceneryRecords + 2u) << "viewport " << v;
        // The sum is 104 commands: 0-4 backdrop, 5-18 gate and model, 19-21 scenery set-up, 22-101
        // the records, 102-103 the two render-state lists. The indices below rely on this layout.
        EXPECT_EQ(commands[4], (Command{0x06000000, courseModelDrawing(4).backdrop[0]}));
        EXPECT_NE(std::find(commands.begin(), commands.end(), Command{0x06000000, courseModelDrawing(4).model}),
                  commands.end());
        // Points segment 2 at the heap block of asset slot 10; the scenery lists at 0x02000100 and
        // up are addressed through that segment.
        EXPECT_EQ(commands[20],
                  (Command{0xBC000806, getRelocatableHeapBlockBase(world.rdram(), getAssetHandle(world.rdram(), 10))}));
        // The last record, 39, uses model 39 % 5 = 4, so its list is 0x02000200.
        EXPECT_EQ(commands[commands.size() - 3],
                  (Command{0x06000000, 0x02000100 + 0x40 * ((kSceneryRecords - 1) % 5)}));
        EXPECT_EQ(commands[commands.size() - 2], (Command{0x06000000, 0x800D9D00}));
        EXPECT_EQ(commands.back(), (Command{0x06000000, 0x800D9D40}));
    }
    const uint32_t used = m.u32(displayListScratchUsed);
    // Measured from the start of the work area, not of its command area, which is why the limit
    // below adds the command area's offset.
    const uint32_t commandBytes = world.cursor() - m.u32(frameWorkArea);
    EXPECT_EQ(used, 4u * 64 + 3u * 64) << "one backdrop matrix per viewport, the gate's three once";
    EXPECT_LT(used, kDisplayListScratchSize);
    EXPECT_LT(commandBytes, kFrameCommandAreaOffset + kRenderCallbackCommandLimit);
    RecordProperty("displayListBytes", static_cast<int>(world.cursor() - start));
}

}  // namespace course_set_up_test
