// The booted game on the synthetic cartridge over the scripted OS, from the
// start-up flow through the main menu: the title demo's race run to its end;
// then, with the title demo ended by START, one START press at the menu, the
// race setup screen answered with one player and no rumble pak, the character
// select, the split-screen select's first option taken with START, the course
// menu in its task (START on the list's highlighted course, A in its submenu
// and prompt), the board select (two A presses decide), the lap-count screen
// and the race scene set-up, then the countdown, which releases the racers on
// its 104th frame; and the training course's first lesson from the mode
// select.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/flow/RaceControl.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/select/SelectScreens.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace game;

uint32_t findTask(const uint8_t* rdram, uint32_t id) {
    for (uint32_t t = firstGameTask(rdram); t != 0; t = nextGameTask(rdram, t)) {
        if (phc::guest::load(rdram, t + game_task::id) == id) {
            return t;
        }
    }
    return 0;
}

class RaceBoot : public ::testing::Test {
protected:
    void SetUp() override {
        // The race setup screen's save stage checks port 0's pak: a blank one
        // in a fresh folder (no note, room for one).
        ASSERT_TRUE(phc::pfs::bind_native_routines());
        phc::pfs::configure(paks.path());
    }
    void frame() {
        const int16_t before = kernel.memory.s16(gameFrameCounter);
        for (int i = 0; i < 50 && kernel.memory.s16(gameFrameCounter) == before; ++i) {
            kernel.retrace();
        }
        ASSERT_NE(kernel.memory.s16(gameFrameCounter), before) << "no game frame ran";
    }
    // From power-on to the main menu, faded in. The title demo's race runs
    // until its start delay is over and its letterbox opens; START there ends
    // it (a fade of 16 passes) as it ends for a player.
    void toTheMainMenuPastTheTitleDemo() {
        for (int i = 0; i < 800 && phase(kScreenTask) != addr::updateTitleDemoRaceIntro; ++i) {
            frame();
        }
        ASSERT_EQ(phase(kScreenTask), addr::updateTitleDemoRaceIntro);
        kernel.os.set_pad(0, 0x1000);
        frame();
        kernel.os.set_pad(0, 0);
        for (int i = 0; i < 100 && phase(kMainMenuTask) != addr::updateMainMenu; ++i) {
            frame();
        }
        ASSERT_EQ(phase(kMainMenuTask), addr::updateMainMenu);
        EXPECT_EQ(task(kScreenTask), 0u) << "the title demo is over";
        for (int i = 0; i < 40 && kernel.memory.s32(gameTaskUserWord(task(kMainMenuTask), 0)) != 0; ++i) {
            frame();
        }
    }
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

    void TearDown() override {
        phc::pfs::shutdown();
        for (uint32_t d = 0; d < static_cast<uint32_t>(DemoData::count); ++d) {
            setDemoDataAddress(static_cast<DemoData>(d), 0);
        }
    }
    phc::test::TempFolder paks;
    phc::test::CartridgeFrontEndHarness kernel;
};

// The title demo played for real: its race on the cartridge's course 0 behind
// the letterbox, which opens by 16 a pass to 176, then its 1185-pass run with
// the fade over the last 64, and the main menu after it.
TEST_F(RaceBoot, TheTitleDemoOpensItsLetterboxRunsItsCourseAndHandsOverToTheMenu) {
    kernel.boot();
    for (int i = 0; i < 800 && phase(kScreenTask) != addr::updateTitleDemoRaceIntro; ++i) {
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
}

TEST_F(RaceBoot, OneStartAtTheMainMenuReachesTheRaceWhoseCountdownReleasesTheRacersOnItsFrame104) {
    kernel.boot();
    // The start-up flow, the title demo ended by START, the main menu's fade-in.
    toTheMainMenuPastTheTitleDemo();
    ASSERT_FALSE(HasFatalFailure());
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
// run goes back to the main menu. The lesson's glyphs and window pieces are
// the cartridge's menu sheets; course 0's mesh is one flat cell under each of
// 200 section indices, so that a section the test names for the racer is the
// one it rides on (the cartridge's course has 22).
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

    kernel.boot();
    toTheMainMenuPastTheTitleDemo();
    ASSERT_FALSE(HasFatalFailure());
    // Course 0 flat under 200 section indices, for the lesson's set-up to load.
    constexpr int16_t kFlatSurfaces = 200;
    const std::vector<uint8_t> flat = phc::test::encode_compressed_asset(race_flow_test::flatMesh(), 0);
    const course::RomRange mesh = course::kCourseAssetRanges[0].mesh;
    ASSERT_LE(flat.size(), mesh.size());
    kernel.os.place_rom(mesh.start, flat);
    kernel.memory.set_u16(course::raceCourseInfoTable + course::race_course_info::lastSurfaceIndex, kFlatSurfaces - 1);
    // Down to the mode select, then A on its first entry, the training.
    holdUntil(0x0400, [&] { return kernel.memory.s32(gameTaskUserWord(task(kMainMenuTask), 1)) == 1; });
    holdUntil(0x8000, [&] { return phase(kMainMenuTask) != addr::updateMainMenu; });
    for (int i = 0;
         i < 60 && (phase(kMainMenuTask) != addr::updateMainMenuModeSelect || kernel.memory.s16(menuFadeAlpha) != 0);
         ++i) {
        frame();
    }
    ASSERT_EQ(phase(kMainMenuTask), addr::updateMainMenuModeSelect);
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
}

}  // namespace
