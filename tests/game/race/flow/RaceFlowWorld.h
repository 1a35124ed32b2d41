#pragma once
// The race flow's test world: the race harness with the heap and the frame's
// scratch of the bring-up, the synthetic race ROM (a flat course as every
// course's mesh, a HUD sheet) behind a scripted cartridge whose controller
// thread answers the Rumble Pak requests, the sound thread's stop and start
// quiet, the race task as the current game task, and the set-up's game data
// (chances, candidates, boards by character, the view aspects).

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseMovingObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/racer/RacerFrame.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace race_flow_test {

using namespace game;
namespace rp = race_player;
namespace session = race_session;

inline constexpr float kAspect = 4.0f / 3.0f;
inline constexpr float kCourse6Aspect = 1.5f;

inline void doNothing(uint8_t*, relux_context*) {}

// Every course without coins, texture markers, collectible sprites or rings
// (each list, at emptyMarkerList, ends at its first record) and without replay
// grid points (the grid at emptyReplayGrid ends at once).
inline void writeCoursesWithoutObjects(phc::test::GuestRdram& m, uint32_t emptyMarkerList, uint32_t emptyReplayGrid) {
    phc::guest::fill_bytes(m.rdram(), emptyMarkerList, 0xFF, 0x40);
    m.set_u16(emptyReplayGrid + race_replay_grid_entry::state, static_cast<uint16_t>(race_replay_grid_entry::kEnd));
    for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
        for (const uint32_t lists :
             std::initializer_list<uint32_t>{course::courseCollectibleSpriteLists, course::raceCourseCoinMarkerLists,
                                             course::courseTextureMarkerLists, course::raceScoreAttackRingLists}) {
            m.set_u32(lists + 4 * c, emptyMarkerList);
        }
        m.set_u32(raceReplayCourseGridTable + 4 * c, emptyReplayGrid);
    }
}

// A HUD sheet the loaders can decode into slot 31.
// (100 images of 8 x 8, image k in palette k % 28 of 28.)
inline constexpr uint32_t kHudSheetImages = 100;
inline std::vector<uint8_t> hudSheet() {
    std::vector<menu_test::FrameSpec> frames;
    for (uint32_t k = 0; k < kHudSheetImages; ++k) {
        frames.push_back({8, 8, static_cast<uint16_t>(k % 28)});
    }
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 28; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return menu_test::sheetBytes(frames, colours);
}

// A flat course of surface type 0 at height 0 under every grid spot, its one
// cell's record under every surface index a racer's hint can hold, as each
// course's mesh. It spans x -20,000 to 12,000 (course 1's thrown-trail
// obstacle at x 8,848 stands on it) and z -16,000 to 16,000: no two points on
// it are 32,768 or more apart on an axis, so no 16.16 difference wraps.
inline std::vector<uint8_t> flatMesh() {
    phc::test::CourseMeshBuilder course;
    const phc::test::CourseMeshBuilder::Surface flat = course.at(course.cell(-10000, -8000, 6000, 8000));
    for (int16_t s = 1; s < 200; ++s) {
        course.surface(flat);
    }
    return course.bytes();
}

template <int Folder>
void exposeFolder() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<Folder>::rows()) {
        phc::continuation::add_test_function_address(row.address, row.func);
    }
}

class SetUpWorld {
public:
    SetUpWorld() : cartridge(image()) {
        // The tasks and tables the race runs call through their addresses.
        exposeFolder<2>();   // audio
        exposeFolder<21>();  // course
        exposeFolder<22>();  // Controller Pak screens
        exposeFolder<23>();  // result screens
        exposeFolder<25>();  // race HUD
        exposeFolder<28>();  // items and effects
        uint8_t* ram = rdram();
        initRelocatableHeap(ram);
        initMenuAssetHandles(ram);
        allocRenderCallbackScratchBuffer(ram);
        allocMenuRenderScratchBuffers(ram);
        resetRenderScratchAllocator(ram);
        resetRenderCallbackQueues(ram);
        rom.write_character_ranges(ram);
        // The arctangent table (ROM data) the racers' and items' angles read.
        const std::vector<int16_t> arctangent = phc::test::synthetic_arctangent_table();
        for (uint32_t i = 0; i < arctangent.size(); ++i) {
            m().set_u16(kArctangentTableAddress + 2 * i, static_cast<uint16_t>(arctangent[i]));
        }
        cartridge.answer_sends(controllerRequestQueue, controllerReplyQueue);
        EXPECT_TRUE(phc::continuation::bind_hle_routine("osStopThread_relux", &doNothing));
        EXPECT_TRUE(phc::continuation::bind_hle_routine("osStartThread_relux", &doNothing));
        EXPECT_TRUE(phc::continuation::bind_hle_routine("osWritebackDCache_relux", &doNothing));
        initGameTaskScheduler(ram);
        task = createGameTask(ram, 2, addr::initRaceSceneFlow, 100);
        m().set_u32(currentGameTask, task);
        // The game data the set-up reads: chances by course, candidates by
        // course (row c: c, c+1, .. mod 6), boards by character, the aspects.
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            m().set_u8(raceSinglePlayerChanceTable + c, static_cast<uint8_t>(0x40 + c));
            for (uint32_t k = 0; k < 4; ++k) {
                m().set_u8(raceCpuCharacterTable + 4 * c + k, static_cast<uint8_t>((c + k) % 6));
            }
            // (The board table's ten entries end where the chance table starts.)
            if (c < 10) {
                m().set_u32(raceCpuBoardTable + 4 * c, kBoardTable + 0x20 * c);
            }
            for (uint32_t character = 0; character < 6; ++character) {
                m().set_u8(kBoardTable + 0x20 * c + 2 * character, static_cast<uint8_t>(10 * c + character));
                m().set_u8(kBoardTable + 0x20 * c + 2 * character + 1, static_cast<uint8_t>(100 + character));
            }
        }
        // No scenery and no props on any course.
        m().set_u16(kEmptyPlacementList, 0xFFFF);
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            m().set_u32(course::raceCourseSceneryLists + 4 * c, kEmptyPlacementList);
        }
        for (uint32_t id = 0; id < 64; ++id) {
            m().set_u32(course::raceCoursePropModelLists + 4 * id, kEmptyPlacementList);
        }
        writeCoursesWithoutObjects(m(), kEmptyMarkerList, kEmptyReplayGrid);
        // No checkpoints either.
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            m().set_u32(raceCheckpointListTable + 4 * c, kEmptyPlacementList);
        }
        // The falling rocks' two spawners spawn at four points far from any
        // racer.
        for (uint32_t k = 0; k < 16; ++k) {
            m().set_u32(kFarSpawnPoints + 4 * k, 0x40000000);
        }
        for (uint32_t spawner = 0; spawner < 2; ++spawner) {
            m().set_u32(course::fallingRockSpawnLists + 4 * spawner, kFarSpawnPoints);
        }
        m().set_u32(raceFullViewAspect, std::bit_cast<uint32_t>(kAspect));
        m().set_u32(raceFullViewAspectCourse6, std::bit_cast<uint32_t>(kCourse6Aspect));
        m().set_u32(viewportFarSceneDistance, std::bit_cast<uint32_t>(3000.0f));
        m().set_u32(raceViewportFarSceneDistance, std::bit_cast<uint32_t>(5000.0f));
    }
    ~SetUpWorld() {
        phc::continuation::bind_hle_routine("osStopThread_relux", nullptr);
        phc::continuation::bind_hle_routine("osStartThread_relux", nullptr);
        phc::continuation::bind_hle_routine("osWritebackDCache_relux", nullptr);
    }
    std::vector<uint8_t> image() {
        rom.set_decoded(kRaceHudAssetRomStart, hudSheet());
        const std::vector<uint8_t> mesh = flatMesh();
        for (const course::CourseAssetRanges& course : course::kCourseAssetRanges) {
            rom.set_decoded(course.mesh.start, mesh);
        }
        return rom.image;
    }
    phc::test::GuestRdram& m() { return race.memory; }
    uint8_t* rdram() { return race.rdram(); }

    void arrange(uint8_t mode, uint8_t players, int16_t course, std::vector<uint8_t> characters,
                 uint8_t challenge = 0) {
        m().set_u8(frontEndSession + front_end_session::gameMode, mode);
        m().set_u8(raceSession + session::playerCount, players);
        m().set_u16(raceSession + session::courseId, static_cast<uint16_t>(course));
        m().set_u8(raceSession + session::challengeType, challenge);
        m().set_u16(raceSession + session::lapTotal, 3);
        characters.resize(4, 5);
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u8(racePlayerRecord(i) + rp::setupCharacter, characters[i]);
            m().set_u8(racePlayerRecord(i) + rp::setupBoard, static_cast<uint8_t>(20 + i));
            m().set_u8(racePlayerRecord(i) + rp::setupBoardTexture, static_cast<uint8_t>(30 + i));
        }
    }
    // What a race before this one left behind.
    void leaveAPreviousRace() {
        for (uint32_t field :
             {session::freezeFlag, session::pauseCursor, session::cameraModeLock, session::titleDemoFlag,
              session::trainingFlag, session::modePreviewIndex, session::resultState}) {
            m().set_u8(raceSession + field, 2);
        }
        m().set_u8(pendingEndingCreditsFlag, 1);
        m().set_u16(menuFadeAlpha, 0);
        m().set_u8(renderSkipInterval, 1);
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u8(racePlayerRecord(i) + rp::isGhost, 1);
            m().set_u8(racePlayerRecord(i) + rp::recordInput, 1);
            m().set_u8(racePlayerRecord(i) + rp::playbackInput, 2);
        }
    }
    // The set-up as the race task's phase, after the exit of an earlier race
    // released its assets.
    void run() {
        releaseMenuAssetHandles(rdram());
        m().set_u32(gameTaskSlot(task, 0), addr::initRaceSceneFlow);
        relux_context registers{};
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        phc::test::run_function(rdram(), fn::initRaceSceneFlow, registers);
    }
    uint32_t phase() { return m().u32(gameTaskSlot(task, 0)); }
    // One pass of the race task as the game task scheduler runs it: the
    // frame's scratch, render queues and positional sound requests emptied,
    // then the task's current phase run once.
    void pass() {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        clearPendingPositionalSoundRequests(rdram());
        relux_context registers{};
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        const struct {
            uint32_t address;
            phc::continuation::FunctionId id;
        } phases[] = {{addr::initRaceSceneFlow, fn::initRaceSceneFlow},
                      {addr::fadeOutPassAwardCelebrationFlow, fn::fadeOutPassAwardCelebrationFlow},
                      {addr::fadeInRaceGameplayViewports, fn::fadeInRaceGameplayViewports},
                      {addr::startRaceGameplayFlow, fn::startRaceGameplayFlow},
                      {addr::updateRaceGameplayFlow, fn::updateRaceGameplayFlow},
                      {addr::waitRaceFinishResultsFlow, fn::waitRaceFinishResultsFlow},
                      {addr::zoomRaceWinnerViewport, fn::zoomRaceWinnerViewport},
                      {addr::prepareRaceResultsFlow, fn::prepareRaceResultsFlow},
                      {addr::updateRaceResultsFlow, fn::updateRaceResultsFlow},
                      {addr::updateRaceResultsMusicFlow, fn::updateRaceResultsMusicFlow},
                      {addr::fadeOutRaceResultsFlow, fn::fadeOutRaceResultsFlow},
                      {addr::finalizeRaceExitFlow, fn::finalizeRaceExitFlow},
                      {addr::initRaceGhostReplayFlow, fn::initRaceGhostReplayFlow},
                      {addr::updateRaceGhostReplayFlow, fn::updateRaceGhostReplayFlow},
                      {addr::fadeOutRaceGhostReplayFlow, fn::fadeOutRaceGhostReplayFlow}};
        for (const auto& p : phases) {
            if (p.address == phase()) {
                phc::test::run_function(rdram(), p.id, registers);
                return;
            }
        }
        ADD_FAILURE() << "the phase is not one of the race task's: " << std::hex << phase();
    }
    // The frame's draw of viewports `views` after a pass, as the frame's
    // render task runs it: each viewport's eight scene layers and its overlay.
    // The commands each viewport's pass wrote.
    std::vector<std::vector<phc::test::gbi::Command>> drawViewports(std::initializer_list<uint32_t> views) {
        const uint32_t record = framebufferRenderTask(0);
        selectMenuRenderScratchBuffer(rdram(), 0);
        m().set_u32(frameWorkArea, record + 0x68);
        m().set_u32(displayListCursor, record + render_task::displayList);
        std::vector<std::vector<phc::test::gbi::Command>> passes;
        bool first = true;
        for (const uint32_t view : views) {
            const uint32_t from = m().u32(displayListCursor);
            m().set_u8(currentViewportIndex, static_cast<uint8_t>(view));
            m().set_u8(firstViewportPending, first ? 1 : 0);
            first = false;
            for (uint32_t layer = 0; layer < 8; ++layer) {
                runRenderQueue(sceneLayerRenderQueue(layer));
            }
            runRenderQueue(viewportOverlayRenderQueue);
            passes.push_back(phc::test::gbi::read_commands(rdram(), from, m().u32(displayListCursor)));
        }
        return passes;
    }
    void runRenderQueue(uint32_t queue) {
        relux_context registers{};
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
        registers.r[phc::guest::a0] = phc::guest::sign_extend32(queue);
        phc::test::run_function(rdram(), fn::runRenderCallbacks, registers);
    }
    uint8_t racerByte(uint32_t i, uint32_t field) { return m().u8(racePlayerRecord(i) + field); }
    // Each kind's quota: its free records and its live tasks.
    std::vector<uint32_t> quotas() {
        std::vector<uint32_t> q(kCallbackTaskKindCount, 0);
        for (uint32_t kind = 0; kind < kCallbackTaskKindCount; ++kind) {
            q[kind] = m().u16(callbackTaskKindFreeCounter(kind));
        }
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            if (m().u16(t + callback_task::inUse) != 0) {
                ++q[m().u16(t + callback_task::kindAndFlags) & 0xFF];
            }
        }
        return q;
    }
    std::vector<uint32_t> quotasOf(uint32_t layout) {
        initCallbackTaskScheduler(rdram(), layout);
        return quotas();
    }
    // The live tasks with `callback`, by user id.
    std::vector<int16_t> tasksWith(uint32_t callback) {
        std::vector<int16_t> ids;
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            if (m().u16(t + callback_task::inUse) != 0 && m().u32(t + callback_task::callback) == callback) {
                ids.push_back(m().s16(t + callback_task::userId));
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<uint8_t> viewport0() {
        std::vector<uint8_t> bytes(kViewportSize);
        phc::guest::read_bytes(rdram(), viewports, bytes.data(), kViewportSize);
        return bytes;
    }
    // The ports whose Rumble Pak was asked for, in order.
    std::vector<uint32_t> rumbleRequests() {
        std::vector<uint32_t> messages;
        for (const auto& call : cartridge.calls()) {
            if (call.kind == phc::test::ScriptedCartridge::CallKind::send) {
                messages.push_back(call.args[1]);
            }
        }
        return messages;
    }

    static constexpr uint32_t kBoardTable = 0x80250000;
    static constexpr uint32_t kEmptyPlacementList = 0x80250400;
    static constexpr uint32_t kEmptyMarkerList = 0x80250440;
    static constexpr uint32_t kEmptyReplayGrid = 0x80250480;
    static constexpr uint32_t kFarSpawnPoints = 0x802504C0;
    phc::test::SyntheticRaceRom rom;
    phc::test::RaceHarness race;
    phc::test::ScriptedCartridge cartridge;
    uint32_t task = 0;
};

}  // namespace race_flow_test
