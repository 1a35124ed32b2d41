// A whole race set-up of the course on the synthetic race ROM: course 4 and
// four characters loaded over the scripted cartridge, the scene's tasks
// created, two task passes, then four viewports drawn with every object in
// view: each viewport draws the backdrop, the course model, its scrolling
// textures, the scenery, the rides, the rank model and the pickups, within the
// display-list scratch and the frame's command cut-off.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/CourseScene.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace course_set_up_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kSceneryList = 0x80200000;
constexpr uint32_t kSceneryRecords = 40;
constexpr uint32_t kCollectibleList = 0x80201000;
// An idle pickup's draw: the emblem 5, the marker lists 2, the billboard 17,
// the sides 19 and the top 14.
constexpr size_t kPickupCommands = 57;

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
    for (uint32_t i = 0; i < kSceneryRecords; ++i) {
        const uint32_t record = kSceneryList + 20 * i;
        m.set_u16(record, static_cast<uint16_t>(i % 5));
        m.set_u32(record + 4, static_cast<uint32_t>(static_cast<int32_t>(i) * 10 * kUnit));
        m.set_u32(record + 12, static_cast<uint32_t>(-static_cast<int32_t>(i) * 20 * kUnit));
        m.set_u16(record + 16, static_cast<uint16_t>(100 * i));
    }
    m.set_u16(kSceneryList + 20 * kSceneryRecords, 0xFFFF);
    // No collectible sprites; the twelve pickups in sight of every camera, away
    // from the racers at the origin.
    m.set_u32(courseCollectibleSpriteLists + 4 * 4, kCollectibleList);
    m.set_u16(kCollectibleList + course_sprite_placement::imageBase, 0xFFFF);
    for (const uint8_t id : courseScene(4).pickups) {
        const uint32_t placement = racePickupPlacementTable + race_pickup_placement::stride * id;
        m.set_u32(placement + race_pickup_placement::x, static_cast<uint32_t>(id) * 8 * kUnit);
        m.set_u16(placement + race_pickup_placement::yaw, static_cast<uint16_t>(100 * id));
        m.set_u16(placement + race_pickup_placement::kind, id & 1);
    }
    for (uint32_t model = 0; model < 5; ++model) {
        m.set_u32(raceCourseSceneryDisplayLists + 4 * model, 0x02000100 + 0x40 * model);
    }
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, static_cast<int32_t>(v) * 50 * kUnit, 5 * kUnit, -static_cast<int32_t>(v) * 70 * kUnit);
    }

    relux_context registers{};
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    phc::test::run_function(world.rdram(), fn::loadRaceCourseAssets, registers);
    phc::test::run_function(world.rdram(), fn::loadRaceCharacterAssets, registers);
    for (uint32_t slot : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 17u, 18u, 21u, 22u, 25u, 27u, 28u, 29u, 30u, 42u}) {
        EXPECT_NE(getAssetHandle(world.rdram(), slot), -1) << "slot " << slot;
    }
    world.call(fn::initRaceCourseSceneTasks);
    const std::vector<phc::test::TaskRow> tasks = world.tasks();
    ASSERT_EQ(tasks.size(), 33u);
    EXPECT_EQ(tasks[1].callback, addr::initRaceCourseModelRenderTask);
    EXPECT_EQ(tasks[2].callback, addr::initRaceCourseSceneryObjects);

    auto frame = [&] {
        resetRenderScratchAllocator(world.rdram());
        resetRenderCallbackQueues(world.rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
    };
    frame();
    frame();
    const uint32_t start = world.cursor();
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t from = world.cursor();
        m.set_u8(firstViewportPending, v == 0 ? 1 : 0);
        world.draw_viewport(v);
        const std::vector<Command> commands = phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
        // Backdrop 5; the gate 9, the model 5 and the two scrolling textures
        // 19 each (queue 1); scenery 3 + 2 per record and the carousel 9
        // (queue 2); the ferris wheel 7, the cabin ride 7 and ten teacups 5
        // each (queue 3); the rank model 5 (queue 4); each idle pickup 57 and
        // the empty collectible list's two framing lists (queue 5); the item
        // texture effects' two render-state lists (no nodes).
        const size_t scenery = 3u + 2u * kSceneryRecords;
        const size_t rides = 9u + 7u + 7u + 10u * 5u;
        ASSERT_EQ(commands.size(), 5u + 9u + 5u + 2u * 19u + scenery + rides + 5u +
                                       kPickupCommands * courseScene(4).pickups.size() + 2 + 2)
            << "viewport " << v;
        EXPECT_EQ(commands[4], (Command{0x06000000, courseModelDrawing(4).backdrop[0]}));
        auto has = [&](Command c) { return std::find(commands.begin(), commands.end(), c) != commands.end(); };
        EXPECT_TRUE(has(Command{0x06000000, courseModelDrawing(4).model}));
        const auto firstScenery = std::find(commands.begin(), commands.end(), Command{0x06000000, 0x02000100});
        ASSERT_NE(firstScenery, commands.end());
        EXPECT_EQ(*(firstScenery - 3),
                  (Command{0xBC000806, getRelocatableHeapBlockBase(world.rdram(), getAssetHandle(world.rdram(), 10))}));
        EXPECT_EQ(*(firstScenery + 2 * (kSceneryRecords - 1)),
                  (Command{0x06000000, 0x02000100 + 0x40 * ((kSceneryRecords - 1) % 5)}))
            << "the scenery's placements in a row";
        for (const uint32_t list :
             {0x0200C1C8u, 0x0200C6A0u, 0x0200C7D8u, 0x0200C910u, 0x0200CE48u, 0x0200CC20u, 0x0200D3A8u, 0x0200CFB0u}) {
            EXPECT_TRUE(has(Command{0x06000000, list})) << std::hex << list;
        }
        EXPECT_TRUE(has(Command{0x06000000, 0x800D9D00}));
        EXPECT_TRUE(has(Command{0x06000000, 0x800D9D40}));
        EXPECT_TRUE(has(Command{0x06000000, markerEndDisplayList}));
    }
    const uint32_t used = m.u32(displayListScratchUsed);
    const uint32_t commandBytes = world.cursor() - m.u32(frameWorkArea);
    EXPECT_EQ(used, 4u * 64 + 3u * 64 + 64u + 17u * 64 + 3u * 64 * courseScene(4).pickups.size())
        << "one backdrop matrix per viewport; once the gate's three, the rank model's one, the rides' 17 and each "
           "pickup's three";
    EXPECT_LT(used, kDisplayListScratchSize);
    EXPECT_LT(commandBytes, kFrameCommandAreaOffset + kRenderCallbackCommandLimit);
    RecordProperty("displayListBytes", static_cast<int>(world.cursor() - start));
}

}  // namespace course_set_up_test
