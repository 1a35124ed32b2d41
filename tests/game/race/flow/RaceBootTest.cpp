// The booted game on the scripted OS, from the start-up flow through the main
// menu: one START press at the menu, the race setup screen answered with one
// player and no rumble pak, the character select, the split-screen select's
// first option taken with START, the course menu in its task (START on the
// list's highlighted course, A in its submenu and prompt), the board select
// (two A presses decide), the lap-count screen and the race scene set-up over
// the synthetic race ROM, then the countdown, which releases the racers on its
// 104th frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/select/SelectScreens.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/frontend/SceneMathSupport.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/course/CourseSceneSupport.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace game;

constexpr int16_t kFlatSurfaces = 200;

uint32_t findTask(const uint8_t* rdram, uint32_t id) {
    for (uint32_t t = firstGameTask(rdram); t != 0; t = nextGameTask(rdram, t)) {
        if (phc::guest::load_u8(rdram, t + game_task::id) == id) {
            return t;
        }
    }
    return 0;
}

class RaceBoot : public ::testing::Test {
protected:
    RaceBoot() {
        phc::test::expose_folder_functions<2>();   // audio
        phc::test::expose_folder_functions<20>();  // racers
        phc::test::expose_folder_functions<21>();  // course
        phc::test::expose_folder_functions<22>();  // Controller Pak screens
        phc::test::expose_folder_functions<25>();  // race HUD
        phc::test::expose_folder_functions<27>();  // racer modes
        phc::test::expose_folder_functions<28>();  // item effects
        phc::test::expose_folder_functions<29>();  // race setup screen
        phc::test::expose_folder_functions<30>();  // character select
        phc::test::expose_folder_functions<31>();  // split-screen select
        phc::test::expose_folder_functions<32>();  // course menu
        phc::test::expose_folder_functions<33>();  // board select
        // The race's assets in the cartridge.
        const std::vector<uint8_t> mesh = race_flow_test::flatMesh();
        for (const course::CourseAssetRanges& c : course::kCourseAssetRanges) {
            rom.set_decoded(c.mesh.start, mesh);
        }
        std::vector<menu_test::FrameSpec> frames(70, menu_test::FrameSpec{8, 8});
        rom.set_decoded(race_hud_rom_start(), menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        for (const course::CourseAssetRanges& c : course::kCourseAssetRanges) {
            for (const course::RomRange& range : {c.model, c.modelData, c.mesh, c.extras}) {
                place(range);
            }
        }
        for (const course::SlotRange& block : course::kCommonRaceBlocks) {
            place(block.range);
        }
        for (const course::SlotRange& block : {course::kCourseObjectModels, course::kCharacterCommonModels,
                                               course::kBoardModels, course::kItemProjectileModels}) {
            place(block.range);
        }
        for (const auto& table : rom.character) {
            for (const course::RomRange& range : table) {
                place(range);
            }
        }
        place({race_hud_rom_start(), 0x24C8E0});
    }
    static uint32_t race_hud_rom_start() { return 0x245A80; }
    // The race's ranges only: the menus' assets stay as the front end's
    // tests leave them.
    void place(const course::RomRange& range) {
        if (range.end > range.start) {
            kernel.os.place_rom(range.start, rom.raw(range));
        }
    }
    // The race's game data as the player's ROM brings it.
    void writeRaceData() {
        uint8_t* ram = kernel.rdram();
        phc::test::write_synthetic_race_data(ram);
        // The course menu's lists: level k (the fifth list as level 3) holds
        // 6 + k courses ending with course 9, one per preview panel its course
        // list brings for that level: the list takes input only when its
        // settled previews (frame, panels, exit panel) number its courses and
        // exit row. A fresh game remembers no course, so the cursor starts on
        // course 9's row. Then its views' aspects.
        for (uint32_t level = 0; level < 5; ++level) {
            const uint32_t courses = 6 + std::min(level, 3u);
            for (uint32_t i = 0; i < 11; ++i) {
                const int16_t id = i + 1 < courses ? static_cast<int16_t>(i) : i + 1 == courses ? 9 : -1;
                kernel.memory.set_u16(courseMenuLevelLists + kCourseMenuListStride * level + 2 * i,
                                      static_cast<uint16_t>(id));
            }
        }
        kernel.memory.set_u32(courseMenuRaceAspect, 0x3FAAAAAB);
        kernel.memory.set_u32(courseMenuPlayerSelectAspect, 0x3FAAAAAB);
        // The rumble check's messages end at once (the synthetic ROM has no
        // texts): the set-up screen hands on through it to the character select.
        for (uint32_t message = 0; message < 8; ++message) {
            kernel.memory.set_u16(rumbleCheckPromptMessageScripts + kRumbleCheckPromptMessageStride * message,
                                  glyph_script::kEnd);
        }
        scene_math::writeSineTable(kernel.memory);
        rom.write_character_ranges(ram);
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            kernel.memory.set_u16(course::raceCourseInfoTable + course::kRaceCourseInfoSize * c +
                                      course::race_course_info::lastSurfaceIndex,
                                  kFlatSurfaces - 1);
            kernel.memory.set_u8(raceSinglePlayerChanceTable + c, 0x20);
            for (uint32_t k = 0; k < 4; ++k) {
                kernel.memory.set_u8(raceCpuCharacterTable + 4 * c + k, static_cast<uint8_t>((c + k + 1) % 6));
            }
            if (c < 10) {
                kernel.memory.set_u32(raceCpuBoardTable + 4 * c, kBoardTable);
            }
        }
        // No course objects or replay grid points, and the computer racers'
        // four lines on every course at the centre (a zeroed lane).
        race_flow_test::writeCoursesWithoutObjects(kernel.memory, kEmptyMarkerList, kEmptyReplayGrid);
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            for (uint32_t line = 0; line < 4; ++line) {
                kernel.memory.set_u32(racePathOffsetTables + 16 * c + 4 * line, kCentreLane);
            }
        }
        // No scenery and no props on any course.
        kernel.memory.set_u16(kEmptyPlacementList, 0xFFFF);
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            kernel.memory.set_u32(course::raceCourseSceneryLists + 4 * c, kEmptyPlacementList);
        }
        for (uint32_t id = 0; id < 64; ++id) {
            kernel.memory.set_u32(course::raceCoursePropModelLists + 4 * id, kEmptyPlacementList);
        }
        for (uint32_t c = 0; c < kRaceCourseIdCount; ++c) {
            kernel.memory.set_u32(raceCheckpointListTable + 4 * c, kEmptyPlacementList);
        }
        for (uint32_t character = 0; character < 6; ++character) {
            kernel.memory.set_u8(kBoardTable + 2 * character, static_cast<uint8_t>(character));
            kernel.memory.set_u8(kBoardTable + 2 * character + 1, 0);
        }
        kernel.memory.set_u32(raceFullViewAspect, std::bit_cast<uint32_t>(4.0f / 3.0f));
        kernel.memory.set_u32(raceFullViewAspectCourse6, std::bit_cast<uint32_t>(4.0f / 3.0f));
    }
    void frame() {
        const int16_t before = kernel.memory.s16(gameFrameCounter);
        for (int i = 0; i < 50 && kernel.memory.s16(gameFrameCounter) == before; ++i) {
            kernel.retrace();
        }
        ASSERT_NE(kernel.memory.s16(gameFrameCounter), before) << "no game frame ran";
    }
    // The menu fonts the set-up screen, its rumble check and the course menu's
    // popups draw with: the synthetic ROM holds no font sheets, so whatever its loads put in the two
    // font slots is replaced by a synthetic sheet of 48 glyphs.
    void keepSyntheticMenuFonts() {
        uint8_t* ram = kernel.rdram();
        for (uint32_t slot : {game::kDefaultMenuFontBank, game::kDefaultMenuFontBank + 1}) {
            if (game::getAssetHandle(ram, slot) == fontHandles[slot - game::kDefaultMenuFontBank]) {
                continue;
            }
            std::vector<menu_test::FrameSpec> glyphs(48, {16, 16, 0});
            menu_test::placeInSlot(ram, slot, menu_test::sheetBytes(glyphs, menu_test::distinctPalette(0)));
            fontHandles[slot - game::kDefaultMenuFontBank] = game::getAssetHandle(ram, slot);
        }
    }
    game::RelocatableHeapHandle fontHandles[2] = {-1, -1};
    // Port 0 holds `buttons` until `done` (at most 8 frames, each run by
    // `advance`), then lets go for a frame, so that the next hold is a new press.
    template <typename Done, typename Advance>
    void holdUntil(uint16_t buttons, Done done, Advance advance) {
        kernel.os.set_pad(0, buttons);
        for (int i = 0; i < 8 && !done(); ++i) {
            advance();
        }
        kernel.os.set_pad(0, 0);
        advance();
    }
    template <typename Done>
    void holdUntil(uint16_t buttons, Done done) {
        holdUntil(buttons, done, [this] { frame(); });
    }
    // The live callback task running `callback`, 0 when there is none.
    uint32_t widget(uint32_t callback) {
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            if (kernel.memory.u16(t + callback_task::inUse) != 0 &&
                kernel.memory.u32(t + callback_task::callback) == callback) {
                return t;
            }
        }
        return 0;
    }
    uint32_t task(uint32_t id) { return findTask(kernel.rdram(), id); }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(gameTaskSlot(task(id), 0)); }

    static constexpr uint32_t kBoardTable = 0x80250000;
    // The race setup screen's save stage checks port 0's pak: a blank one in
    // a fresh folder (no note, room for one), whose message opens the choice
    // on its upper answer, fresh data.
    void useBlankPak() {
        ASSERT_TRUE(phc::pfs::bind_native_routines());
        phc::pfs::configure(paks.path());
        for (uint32_t s = 7; s <= 16; ++s) {
            kernel.memory.set_u8(kPromptOpenTable + s - 7, 1);
        }
        setScreenDataAddress(ScreenData::saveMenuPromptOpenTable, kPromptOpenTable);
    }
    void TearDown() override {
        phc::pfs::shutdown();
        setScreenDataAddress(ScreenData::saveMenuPromptOpenTable, 0);
        for (uint32_t d = 0; d < static_cast<uint32_t>(DemoData::count); ++d) {
            setDemoDataAddress(static_cast<DemoData>(d), 0);
        }
    }
    phc::test::TempFolder paks;
    static constexpr uint32_t kPromptOpenTable = 0x802501C0;
    static constexpr uint32_t kEmptyPlacementList = 0x80250100;
    static constexpr uint32_t kEmptyMarkerList = 0x80250140;
    static constexpr uint32_t kEmptyReplayGrid = 0x80250180;
    static constexpr uint32_t kCentreLane = 0x80780000;  // 32 KiB of zero bytes
    phc::test::SyntheticRaceRom rom;
    phc::test::FrontEndHarness kernel;
};

// The title demo played for real: its race on course 0 behind the letterbox,
// which opens by 16 a pass to 176, then its 1185-pass run with the fade over
// the last 64, and the main menu after it.
TEST_F(RaceBoot, TheTitleDemoOpensItsLetterboxRunsItsCourseAndHandsOverToTheMenu) {
    unsetenv("PHC_SKIP_FRONTEND_RACES");
    kernel.boot();
    writeRaceData();
    for (int i = 0; i < 400 && phase(kScreenTask) != addr::updateTitleDemoRaceIntro; ++i) {
        frame();
    }
    ASSERT_EQ(phase(kScreenTask), addr::updateTitleDemoRaceIntro);
    EXPECT_EQ(kernel.memory.s16(raceSession + race_session::courseId), 0);
    EXPECT_EQ(kernel.memory.u8(raceSession + race_session::titleDemoFlag), 1);
    std::vector<int> heights;
    int passes = 0;
    while (phase(kScreenTask) == addr::updateTitleDemoRaceIntro && passes < 1300) {
        frame();
        ++passes;
        if (heights.size() < 12) {
            heights.push_back(kernel.memory.u8(titleDemoLetterboxHeight));
        }
    }
    EXPECT_EQ(heights, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 176}));
    EXPECT_EQ(passes, 1184) << "the fade reaches black on the run's last pass but one";
    for (int i = 0; i < 60 && phase(kMainMenuTask) != addr::updateMainMenu; ++i) {
        frame();
    }
    EXPECT_EQ(phase(kMainMenuTask), addr::updateMainMenu);
    EXPECT_EQ(task(kScreenTask), 0u);
    setenv("PHC_SKIP_FRONTEND_RACES", "1", 1);
}

TEST_F(RaceBoot, OneStartAtTheMainMenuReachesTheRaceWhoseCountdownReleasesTheRacersOnItsFrame104) {
    kernel.boot();
    writeRaceData();
    // The start-up flow, the title demo's stand-in, the main menu's fade-in.
    for (int i = 0; i < 3000 && phase(kMainMenuTask) != addr::updateMainMenu; ++i) {
        frame();
    }
    ASSERT_EQ(phase(kMainMenuTask), addr::updateMainMenu);
    useBlankPak();
    for (int i = 0; i < 40 && kernel.memory.s32(gameTaskUserWord(task(kMainMenuTask), 0)) != 0; ++i) {
        frame();
    }
    kernel.os.set_pad(0, 0x1000);
    for (int i = 0; i < 4 && phase(kMainMenuTask) == addr::updateMainMenu; ++i) {
        frame();
    }
    kernel.os.set_pad(0, 0);
    // The race setup screen takes A on every other frame: the press to go on,
    // one player, the save stage's press to go on, its message and its choice
    // of fresh data, and the rumble check's question answered "go on" (up and A);
    // then the character select, the split-screen select, the course menu and
    // the board select take their choices, and the lap-count screen hands over
    // to the set-up.
    std::vector<uint32_t> phases;
    for (int i = 0; i < 800 && phase(kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
        // The board select takes A on every other frame too: the first
        // column's entry, then its first row.
        const bool setup = task(kScreenTask) != 0 && (phase(kRaceFlowTask) == addr::routeRaceCharacterSetupFlow ||
                                                      phase(kRaceFlowTask) == addr::handleMultiplayerCourseSelectFlow);
        const uint16_t answer = kernel.memory.u8(rumblePromptState) == 9 ? 0x8800 : 0x8000;
        // The split-screen select takes START on its first option (a race
        // through the course menu) once its cursor is in.
        const bool select = task(kScreenTask) != 0 && phase(kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow;
        // The course menu, in the split-screen select's task, takes START on
        // its list (the highlighted course) and A in its submenu and prompt.
        const bool submenu = task(kScreenTask) != 0 && phase(kScreenTask) == addr::updateCharacterSelectCourseSubmenu;
        const bool list = task(kScreenTask) != 0 && phase(kScreenTask) == addr::updateCharacterSelectCourseMenu;
        const bool cardsUp = select && !list && !submenu && kernel.memory.u8(splitscreenSelectCursorState) == 1;
        kernel.os.set_pad(0, i % 2 != 0 ? 0 : setup ? answer : submenu ? 0x8000 : list ? 0x1000 : cardsUp ? 0x1000 : 0);
        frame();
        if (setup || select) {
            keepSyntheticMenuFonts();
        }
        if (phases.empty() || phases.back() != phase(kRaceFlowTask)) {
            phases.push_back(phase(kRaceFlowTask));
        }
    }
    ASSERT_EQ(phase(kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::handleMultiplayerCourseSelectFlow), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::initRaceRecordSettingsFlow), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::fadeOutPassAwardCelebrationFlow), phases.end());
    EXPECT_EQ(kernel.memory.u8(raceSession + race_session::activeRacerCount), 4);
    ASSERT_EQ(kernel.memory.u32(screenExitCode) & race_exit::inputHeld, race_exit::inputHeld);

    // The countdown's first callback ran in the opening's last race frame (its
    // frame 0); the racers go on its frame 104, the start's 104th pass.
    int passes = 0;
    while (passes < 200 && (kernel.memory.u32(screenExitCode) & race_exit::inputHeld) != 0) {
        frame();
        ++passes;
    }
    EXPECT_EQ(passes, 104);
    EXPECT_EQ(phase(kRaceFlowTask), addr::updateRaceGameplayFlow);
}

// The training course from the mode select on the real race: lesson 1 is set
// up on course 0 with one racer in the 264 x 120 window, no pad reaching the
// racer before the run; its dialog's two pages are turned and closed with A,
// the zoom opens the window to the full screen in 16 frames, a section passed
// over (156) does not end the lesson, the end section (80) does; the end
// menu's retry runs the set-up again directly, and its quit after the second
// run goes back to the main menu.
TEST_F(RaceBoot, LessonOneFromTheModeSelectThroughItsDialogZoomAndEndMenuToRetryThenQuit) {
    // The lesson's texts: page 1 two glyphs, page 2 one; the title panel's
    // header and title.
    constexpr uint32_t kTexts = 0x80790000, kHeader = 0x80792000, kTitles = 0x80792100, kTitleX = 0x80792400;
    for (const auto& [at, codes] :
         std::vector<std::pair<uint32_t, std::vector<uint16_t>>>{{kTexts, {1, 2, 0xFFFB, 3, 0xFFFF}},
                                                                 {kHeader, {4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0xFFFF}},
                                                                 {kTitles, {13, 14, 0xFFFF}}}) {
        for (size_t i = 0; i < codes.size(); ++i) {
            kernel.memory.set_u16(at + 2 * static_cast<uint32_t>(i), codes[i]);
        }
    }
    kernel.memory.set_u16(kTitleX + 2, static_cast<uint16_t>(-40));
    setDemoDataAddress(DemoData::trainingDialogScripts, kTexts);
    setDemoDataAddress(DemoData::trainingLessonHeaderScript, kHeader);
    setDemoDataAddress(DemoData::trainingLessonTitleScripts, kTitles);
    setDemoDataAddress(DemoData::trainingLessonTitleX, kTitleX);
    // The glyph sheet and the window frame pieces the lesson's widgets draw.
    const std::vector<uint16_t> colours = menu_test::distinctPalette(2);
    rom.set_decoded(kMenuTextGlyphSheetRom[0],
                    menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(48, {16, 16}), colours));
    rom.set_decoded(kMenuWindowFrameSheetRom[0],
                    menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(25, {16, 16}), colours));
    place({kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1]});
    place({kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1]});

    kernel.boot();
    writeRaceData();
    for (int i = 0; i < 3000 && phase(kMainMenuTask) != addr::updateMainMenu; ++i) {
        frame();
    }
    ASSERT_EQ(phase(kMainMenuTask), addr::updateMainMenu);
    for (int i = 0; i < 40 && kernel.memory.s32(gameTaskUserWord(task(kMainMenuTask), 0)) != 0; ++i) {
        frame();
    }
    // Down to the mode select, then A on its first entry, the training.
    holdUntil(0x0400, [&] { return kernel.memory.s32(gameTaskUserWord(task(kMainMenuTask), 1)) == 1; });
    holdUntil(0x8000, [&] { return phase(kMainMenuTask) != addr::updateMainMenu; });
    for (int i = 0;
         i < 60 && (phase(kMainMenuTask) != addr::updateMainMenuModeSelect || kernel.memory.s16(menuFadeAlpha) != 0);
         ++i) {
        frame();
    }
    ASSERT_EQ(phase(kMainMenuTask), addr::updateMainMenuModeSelect);
    unsetenv("PHC_SKIP_FRONTEND_RACES");
    holdUntil(0x8000, [&] { return phase(kMainMenuTask) != addr::updateMainMenuModeSelect; });

    const uint32_t lessonCell = raceSession + race_session::trainingFlag;
    const uint32_t view = viewports;
    const auto viewSize = [&] {
        return std::vector<int>{kernel.memory.s16(view + viewport::right) - kernel.memory.s16(view + viewport::left),
                                kernel.memory.s16(view + viewport::bottom) - kernel.memory.s16(view + viewport::top)};
    };
    // Each frame of the course: the phases it went through, and by the phase
    // that ran, whether the HUD updated (its frame phase moved) and the race
    // stayed frozen.
    std::vector<uint32_t> phases;
    const std::vector<uint32_t> withoutHud = {addr::fadeInTrainingCourseRace, addr::waitForTrainingCourseStartSelection,
                                              addr::zoomTrainingCourseRaceViewport};
    const std::vector<uint32_t> frozen = {addr::fadeInTrainingCourseLessonEndMenu,
                                          addr::waitForTrainingCourseLessonEndMenuSelection,
                                          addr::fadeOutTrainingCourseLessonEndMenu};
    const auto among = [](const std::vector<uint32_t>& list, uint32_t p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    int framesWithoutHud = 0, framesFrozen = 0;
    const auto step = [&] {
        const uint32_t ran = phase(kScreenTask);
        const int16_t hud = kernel.memory.s16(raceSession + race_session::hudFramePhase);
        frame();
        const bool hudRan = kernel.memory.s16(raceSession + race_session::hudFramePhase) != hud;
        if (among(withoutHud, ran)) {
            ++framesWithoutHud;
            EXPECT_FALSE(hudRan) << std::hex << ran;
        }
        if (among(frozen, ran) || ran == addr::runTrainingCourseUntilLessonEnd) {
            EXPECT_TRUE(hudRan) << std::hex << ran;
        }
        if (among(frozen, ran)) {
            ++framesFrozen;
            EXPECT_EQ(kernel.memory.u8(raceSession + race_session::freezeFlag), 1) << std::hex << ran;
        }
        if (phases.empty() || phases.back() != phase(kScreenTask)) {
            phases.push_back(phase(kScreenTask));
        }
    };
    const auto hold = [&](uint16_t buttons, auto done) { holdUntil(buttons, done, step); };
    // One run of the lesson from its set-up to its end menu.
    const auto playTheLesson = [&] {
        for (int i = 0; i < 80 && phase(kScreenTask) != addr::fadeInTrainingCourseRace; ++i) {
            step();
        }
        ASSERT_EQ(phase(kScreenTask), addr::fadeInTrainingCourseRace) << testing::PrintToString(phases);
        EXPECT_EQ(kernel.memory.u8(lessonCell), 1);
        EXPECT_EQ(kernel.memory.s16(raceSession + race_session::courseId), 0);
        EXPECT_EQ(kernel.memory.u8(raceSession + race_session::activeRacerCount), 1);
        EXPECT_EQ(kernel.memory.s16(raceSession + race_session::lapTotal), 5);
        EXPECT_EQ(viewSize(), (std::vector<int>{264, 120}));
        for (uint32_t slot : {kMenuTextGlyphSlot, kMenuWindowFrameSlot}) {
            EXPECT_NE(getAssetHandle(kernel.rdram(), slot), kNoRelocatableHeapBlock) << "slot " << slot;
        }
        // The opening dialog (its init runs in the fade-in's first pass): its
        // first page typed, turned with A, the second typed and the dialog
        // closed with A.
        step();
        const uint32_t dialog = widget(addr::updateTrainingCourseDialog);
        ASSERT_NE(dialog, 0u);
        const auto dialogState = [&] { return kernel.memory.u8(dialog + training_dialog::state); };
        for (int i = 0; i < 40 && dialogState() != 2; ++i) {
            step();
            ASSERT_EQ(kernel.memory.s32(screenExitCode), 1) << "no pad reaches the racer before the run";
        }
        ASSERT_EQ(dialogState(), 2);
        EXPECT_EQ(kernel.memory.u16(kHeader + 0x12), 1) << "the title panel's draw wrote the lesson digit";
        hold(0x8000, [&] { return dialogState() == 0; });
        EXPECT_EQ(kernel.memory.u32(dialog + training_dialog::page), kTexts + 6);
        for (int i = 0; i < 20 && dialogState() != 1; ++i) {
            step();
        }
        ASSERT_EQ(dialogState(), 1);
        EXPECT_EQ(phase(kScreenTask), addr::waitForTrainingCourseStartSelection);
        hold(0x8000, [&] { return phase(kScreenTask) != addr::waitForTrainingCourseStartSelection; });
        EXPECT_EQ(kernel.memory.s32(screenExitCode), 1);
        // The zoom (already under way) ends on its 16th frame in the run.
        for (int i = 0; i < 20 && phase(kScreenTask) == addr::zoomTrainingCourseRaceViewport; ++i) {
            step();
        }
        ASSERT_EQ(phase(kScreenTask), addr::runTrainingCourseUntilLessonEnd);
        EXPECT_EQ(viewSize(), (std::vector<int>{288, 208}));
        for (const int16_t section : {156, 156, 80}) {
            kernel.memory.set_u16(racePlayerRecord(0) + race_player::surfaceHint, static_cast<uint16_t>(section));
            step();
            EXPECT_EQ(kernel.memory.s32(screenExitCode) & 1, 0) << "the pads reach the racer in the run";
            ASSERT_EQ(phase(kScreenTask),
                      section == 80 ? addr::fadeInTrainingCourseLessonEndMenu : addr::runTrainingCourseUntilLessonEnd)
                << "only section 80 ends lesson 1";
        }
        for (int i = 0; i < 10 && phase(kScreenTask) != addr::waitForTrainingCourseLessonEndMenuSelection; ++i) {
            step();
        }
        ASSERT_EQ(phase(kScreenTask), addr::waitForTrainingCourseLessonEndMenuSelection);
        step();
        EXPECT_EQ(kernel.memory.s16(viewports + 0x08), 128) << "the race darkened under the menu";
    };
    // The end menu's choice: down to `option`, then A.
    const auto choose = [&](uint16_t option) {
        const uint32_t menu = widget(addr::updateTrainingCourseLessonEndMenu);
        ASSERT_NE(menu, 0u);
        for (int i = 0; i < 4 && kernel.memory.u16(menu + lesson_end_menu::option) != option; ++i) {
            const uint16_t before = kernel.memory.u16(menu + lesson_end_menu::option);
            hold(0x0400, [&] { return kernel.memory.u16(menu + lesson_end_menu::option) != before; });
        }
        ASSERT_EQ(kernel.memory.u16(menu + lesson_end_menu::option), option);
        hold(0x8000, [&] { return kernel.memory.u8(menuSelectionDone) != 0; });
        EXPECT_EQ(kernel.memory.u8(menuSelectionDone), option + 1);
    };

    playTheLesson();
    ASSERT_FALSE(HasFatalFailure());
    choose(1);
    ASSERT_FALSE(HasFatalFailure());
    phases.clear();
    playTheLesson();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(std::find(phases.begin(), phases.end(), addr::queueTrainingCourseRaceInit), phases.end())
        << "retry goes straight to the set-up";
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::initTrainingCourseRace), phases.end());
    choose(2);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 80 && phase(kMainMenuTask) != addr::updateMainMenu; ++i) {
        step();
    }
    EXPECT_EQ(phase(kMainMenuTask), addr::updateMainMenu);
    EXPECT_EQ(task(kScreenTask), 0u);
    EXPECT_EQ(std::find(phases.begin(), phases.end(), addr::fadeInTrainingCourseEndingDialog), phases.end())
        << "no closing screen after lesson 1";
    EXPECT_GT(framesWithoutHud, 64) << "two lessons of fade-in, wait and zoom";
    EXPECT_GT(framesFrozen, 48) << "two end menus from the ramp to black";
    setenv("PHC_SKIP_FRONTEND_RACES", "1", 1);
}

}  // namespace
