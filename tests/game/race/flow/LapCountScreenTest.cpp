// The lap-count screen's phases on the race harness, run as the flow task's
// phase: the course's default lap count on the paths that skip the screen (the
// path that shows it loads its assets on a guest thread, which this harness
// does not run), a race set-up out of range refused before any course table is
// read, the passes of the choice as a table, the fade-out and the close that
// waits for both frame buffers, and the panel's arrows in its drawn commands.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceControl.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/race/RaceHarness.h"

namespace {

using namespace game;

class LapCountScreen : public ::testing::Test {
public:
    LapCountScreen() {
        initGameTaskScheduler(rdram());
        task_ = createGameTask(rdram(), 2, addr::initRaceRecordSettingsFlow, 100);
        memory().set_u32(currentGameTask, task_);
        // Course 3's default is 4 laps, course 7's 2.
        memory().set_u16(raceCourseRecordTable + kRaceCourseRecordSize * 3 + kRaceCourseDefaultLapCount, 4);
        memory().set_u16(raceCourseRecordTable + kRaceCourseRecordSize * 7 + kRaceCourseDefaultLapCount, 2);
        arrange(3, 2, 0, 1);
    }
    phc::test::GuestRdram& memory() { return race.memory; }
    uint8_t* rdram() { return race.rdram(); }
    void arrange(int16_t course, uint8_t players, uint8_t mode, uint8_t lapChoice) {
        memory().set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(course));
        memory().set_u8(raceSession + race_session::playerCount, players);
        memory().set_u8(frontEndSession + front_end_session::gameMode, mode);
        memory().set_u8(lapChoiceOption, lapChoice);
    }
    uint32_t phase() { return memory().u32(gameTaskSlot(task_, 0)); }
    int16_t laps() { return static_cast<int16_t>(memory().u16(raceSession + race_session::lapTotal)); }
    void run(game::FunctionId phaseFunction) { race.run(phaseFunction); }
    // One pass of the choice with `pressed` new on port 0.
    void choicePass(uint32_t pressed) {
        memory().set_u32(inputPressed, pressed);
        run(fn::updateRaceRecordSettingsFlow);
    }

    // The panel drawn alone: its caption and digit scripts empty, the menu
    // origin at the screen's centre (160, 120), slots 28, 29 and 40 to 42
    // without an asset until a case places one.
    void preparePanelDraw() {
        constexpr uint32_t kEmptyScript = 0x80240000;
        memory().set_u16(kEmptyScript, glyph_script::kEnd);
        memory().set_u16(raceLapCountCaptionScript, glyph_script::kEnd);
        for (uint32_t laps = 0; laps <= 9; ++laps) {
            memory().set_u32(raceLapCountDigitScripts + 4 * laps, kEmptyScript);
        }
        memory().set_u16(menuDrawExtentX, 288);
        memory().set_u16(menuDrawExtentY, 208);
        memory().set_u16(menuDrawOriginX, 160);
        memory().set_u16(menuDrawOriginY, 120);
        memory().set_words(menuSpriteFlipTable, {0x00010001, 0xFFFF0001, 0x0001FFFF, 0xFFFFFFFF});
        memory().set_words(spriteRenderModeDisplayList, {0xE7000000, 0, 0xB8000000, 0});
        initRelocatableHeap(rdram());
        for (const uint32_t slot : {28u, 29u, 40u, 41u, 42u}) {
            setAssetHandle(rdram(), slot, kNoRelocatableHeapBlock);
        }
    }
    // The commands one draw of the panel appends to frame buffer 0's list.
    std::vector<phc::test::gbi::Command> drawPanel() {
        const uint32_t record = framebufferRenderTask(0);
        selectMenuRenderScratchBuffer(rdram(), 0);
        memory().set_u32(frameWorkArea, record + 0x68);
        memory().set_u32(displayListCursor, record + render_task::displayList);
        const uint32_t from = memory().u32(displayListCursor);
        race.run(fn::drawRaceRecordSettingsPanel, {0});
        return phc::test::gbi::read_commands(rdram(), from, memory().u32(displayListCursor));
    }

    phc::test::RaceHarness race;
    uint32_t task_ = 0;
};

TEST_F(LapCountScreen, SkipsStillStoreTheCoursesDefault) {
    struct Case {
        const char* name;
        int16_t course;
        uint8_t players, mode, lapChoice;
        int16_t laps;
        bool shown;
        // The race type screen's highlight, which its "back" leaves behind.
        uint8_t challenge = 0;
    };
    const std::vector<Case> cases = {
        {"one player", 3, 1, 0, 1, 4, false},
        {"a challenge", 3, 2, 1, 1, 4, false},
        {"a time trial", 3, 4, 2, 1, 4, false},
        {"the option off", 3, 4, 0, 0, 4, false},
        {"course 7", 7, 2, 0, 0, 2, false},
        {"a field race after the race type screen's back", 3, 1, 0, 1, 4, false, 3},
        {"a time trial after the race type screen's back", 7, 1, 2, 1, 2, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory().set_u32(gameTaskSlot(task_, 0), addr::initRaceRecordSettingsFlow);
        memory().set_u16(raceSession + race_session::lapTotal, 0x77);
        memory().set_u32(screenExitCode, 0);
        memory().set_u8(raceSession + race_session::challengeType, c.challenge);
        arrange(c.course, c.players, c.mode, c.lapChoice);
        run(fn::initRaceRecordSettingsFlow);
        EXPECT_EQ(laps(), c.laps);
        EXPECT_EQ(phase(), c.shown ? addr::updateRaceRecordSettingsFlow : addr::initRaceSceneFlow);
        EXPECT_EQ(memory().u32(screenExitCode), 0u) << "not refused";
    }
}

TEST_F(LapCountScreen, ASetUpOutOfRangeIsRefusedAsIfThePlayerBackedOut) {
    struct Case {
        const char* name;
        std::function<void(LapCountScreen&)> spoil;
    };
    const std::vector<Case> cases = {
        {"course 11", [](LapCountScreen& t) { t.arrange(11, 2, 0, 1); }},
        {"course -1", [](LapCountScreen& t) { t.arrange(-1, 2, 0, 1); }},
        {"no players", [](LapCountScreen& t) { t.arrange(3, 0, 0, 1); }},
        {"five players", [](LapCountScreen& t) { t.arrange(3, 5, 0, 1); }},
        {"race mode 3", [](LapCountScreen& t) { t.arrange(3, 2, 3, 1); }},
        {"a challenge of type 3",
         [](LapCountScreen& t) {
             t.arrange(3, 2, 1, 1);
             t.memory().set_u8(raceSession + race_session::challengeType, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(3, 2, 0, 1);
        memory().set_u8(raceSession + race_session::challengeType, 0);
        memory().set_u16(raceSession + race_session::lapTotal, 0x77);
        memory().set_u32(screenExitCode, 0);
        c.spoil(*this);
        run(fn::initRaceRecordSettingsFlow);
        EXPECT_EQ(phase(), addr::handleMultiplayerCourseSelectFlow);
        EXPECT_EQ(memory().u32(screenExitCode), 1u);
        EXPECT_EQ(laps(), 0x77) << "no course table is read";
    }
}

TEST_F(LapCountScreen, ThePassesOfTheChoice) {
    constexpr uint32_t kDown = 0x20000, kDpadDown = 0x0400, kUp = 0x10000, kDpadUp = 0x0800;
    constexpr uint32_t kA = 0x8000, kStart = 0x1000, kB = 0x4000;
    struct Pass {
        int16_t alphaBefore;
        uint32_t pressed;
        int16_t laps;
        bool confirmed;
    };
    struct Case {
        const char* name;
        int16_t start;
        std::vector<Pass> passes;
    };
    const std::vector<Case> cases = {
        {"the fade-in ignores input", 4, {{32, kDown, 4, false}, {16, kA, 4, false}, {0, kDown, 5, false}}},
        {"stops at 9", 8, {{0, kDown, 9, false}, {0, kDpadDown, 9, false}}},
        {"stops at 1", 2, {{0, kUp, 1, false}, {0, kDpadUp, 1, false}}},
        {"up and down in one pass cancel", 4, {{0, kUp | kDown, 4, false}}},
        {"down at 9 with up is 8", 9, {{0, kUp | kDown, 8, false}}},
        {"B does nothing", 4, {{0, kB, 4, false}}},
        {"Start confirms", 4, {{0, kStart | kDown, 5, true}}},
        {"A confirms", 1, {{0, kA, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory().set_u16(raceSession + race_session::lapTotal, static_cast<uint16_t>(c.start));
        memory().set_u32(screenExitCode, 0);
        memory().set_u32(gameTaskSlot(task_, 0), addr::updateRaceRecordSettingsFlow);
        for (const Pass& p : c.passes) {
            memory().set_u16(menuFadeAlpha, static_cast<uint16_t>(p.alphaBefore));
            choicePass(p.pressed);
            EXPECT_EQ(laps(), p.laps);
            EXPECT_EQ(memory().u32(screenExitCode), p.confirmed ? 1u : 0u);
            EXPECT_EQ(phase(), p.confirmed ? addr::fadeOutRaceRecordSettingsFlow : addr::updateRaceRecordSettingsFlow);
        }
    }
}

TEST_F(LapCountScreen, TheFadeOutTakesSixteenPassesAndTheCloseWaitsForBothFrameBuffers) {
    memory().set_u16(menuFadeAlpha, 0);
    memory().set_u32(gameTaskSlot(task_, 0), addr::fadeOutRaceRecordSettingsFlow);
    int passes = 0;
    while (phase() == addr::fadeOutRaceRecordSettingsFlow && passes < 40) {
        run(fn::fadeOutRaceRecordSettingsFlow);
        ++passes;
    }
    EXPECT_EQ(passes, 16);
    EXPECT_EQ(memory().u16(menuFadeAlpha), 255);
    EXPECT_EQ(memory().u8(renderHold), 1);
    EXPECT_EQ(phase(), addr::closeRaceRecordSettingsFlow);
    for (const uint8_t free : {0, 1}) {
        memory().set_u8(freeRenderTaskCount, free);
        run(fn::closeRaceRecordSettingsFlow);
        EXPECT_EQ(phase(), addr::closeRaceRecordSettingsFlow);
        EXPECT_EQ(memory().u8(renderHold), 1);
    }
    memory().set_u8(freeRenderTaskCount, 2);
    memory().set_u8(renderSkipInterval, 3);
    run(fn::closeRaceRecordSettingsFlow);
    EXPECT_EQ(phase(), addr::initRaceSceneFlow);
    EXPECT_EQ(memory().u8(renderHold), 0);
    EXPECT_EQ(memory().u8(renderSkipInterval), 0);
}

// The panel's arrows, drawn alone: the frame tiles, headers and title have no
// asset (slots 42, 28 and 29 empty), the caption and digit scripts are empty.
// Slot 40's image 12 is 16 x 8 and image 13 is 8 x 16, so a swap shows in the
// rectangles. Around the menu origin (160, 120): image 12 at (-48, -42) spans
// x 112..128, y 78..86; image 13 at (-48, -6) spans x 112..120, y 114..130.
TEST_F(LapCountScreen, ThePanelBlinksTheArrowsAwayFromTheLimitsUntilTheChoiceIsConfirmed) {
    preparePanelDraw();
    std::vector<menu_test::FrameSpec> frames(12, menu_test::FrameSpec{8, 8});
    frames.push_back({16, 8});
    frames.push_back({8, 16});
    const uint32_t sheet =
        menu_test::placeInSlot(rdram(), 40, menu_test::sheetBytes(frames, menu_test::distinctPalette(3)));
    const auto imageOf = [&](uint32_t frame) { return sheet + memory().u32(sheet + 8 + 8 * frame); };
    // A texture rectangle's words: lower-right then upper-left corner, 10.2 each.
    const auto rectangle = [](uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        return phc::test::gbi::Command{0xE4000000 | (right * 4) << 12 | (bottom * 4), (left * 4) << 12 | (top * 4)};
    };
    const std::pair<uint32_t, phc::test::gbi::Command> up = {imageOf(12), rectangle(112, 78, 128, 86)};
    const std::pair<uint32_t, phc::test::gbi::Command> down = {imageOf(13), rectangle(112, 114, 120, 130)};
    struct Case {
        const char* name;
        int16_t laps;
        int16_t frame;  // drawFrameCounter: bit 3 shows the arrows
        uint32_t confirmed;
        std::vector<std::pair<uint32_t, phc::test::gbi::Command>> drawn;
    };
    const std::vector<Case> cases = {
        {"4 laps, shown", 4, 8, 0, {up, down}},
        {"4 laps, the hidden half", 4, 7, 0, {}},
        {"1 lap: no way up", 1, 0x18, 0, {down}},
        {"9 laps: no way down", 9, 8, 0, {up}},
        {"confirmed", 4, 8, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory().set_u16(raceSession + race_session::lapTotal, static_cast<uint16_t>(c.laps));
        memory().set_u16(drawFrameCounter, static_cast<uint16_t>(c.frame));
        memory().set_u32(screenExitCode, c.confirmed);
        const std::vector<phc::test::gbi::Command> words = drawPanel();
        std::vector<std::pair<uint32_t, phc::test::gbi::Command>> drawn;
        uint32_t image = 0;
        for (const phc::test::gbi::Command& w : words) {
            if ((w.w0 >> 24) == 0xFD && (w.w0 & 0x00180000) == 0x00080000) {  // a 4-bit image, not the palette
                image = w.w1;
            } else if ((w.w0 >> 24) == 0xE4) {
                drawn.emplace_back(image, w);
            }
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

// The two frame boxes of slot 42, drawn alone (the arrows hidden by the
// confirm, the other slots empty), each tile's image and upper-left corner
// around the menu origin (160, 120). The caption box from (-132, 28) to (120,
// 84): corners 2 and 4, then for x = -116 ... 108 the top edge 3 and the
// bottom edge 8, the bottom corners 7 and 9, for y = 44, 60, 76 the sides 5
// and 6, and the fill 11, x outer. The number box from (-64, -48) to (48, 0):
// the same with x = -48 ... 32 and y = -32, -16, its bottom corners last.
TEST_F(LapCountScreen, TheFrameBoxesTilesStandAtTheirPlacesInTheirOrder) {
    preparePanelDraw();
    const std::vector<menu_test::FrameSpec> frames(12, menu_test::FrameSpec{8, 8});
    const uint32_t sheet =
        menu_test::placeInSlot(rdram(), 42, menu_test::sheetBytes(frames, menu_test::distinctPalette(3)));
    struct Tile {
        int image, x, y;
        bool operator==(const Tile&) const = default;
    };
    // The caption box as listed, tile by tile.
    std::vector<Tile> expected = {{2, -132, 28}, {4, 120, 28}};
    for (int x = -116; x <= 108; x += 16) {
        expected.push_back({3, x, 28});
        expected.push_back({8, x, 84});
    }
    expected.push_back({7, -132, 84});
    expected.push_back({9, 120, 84});
    for (int y : {44, 60, 76}) {
        expected.push_back({5, -132, y});
        expected.push_back({6, 120, y});
    }
    for (int x = -116; x <= 108; x += 16)
        for (int y : {44, 60, 76})
            expected.push_back({11, x, y});
    // The number box, its bottom corners last.
    expected.push_back({2, -64, -48});
    expected.push_back({4, 48, -48});
    for (int x = -48; x <= 32; x += 16) {
        expected.push_back({3, x, -48});
        expected.push_back({8, x, 0});
    }
    for (int y : {-32, -16}) {
        expected.push_back({5, -64, y});
        expected.push_back({6, 48, y});
    }
    for (int x = -48; x <= 32; x += 16)
        for (int y : {-32, -16})
            expected.push_back({11, x, y});
    expected.push_back({7, -64, 0});
    expected.push_back({9, 48, 0});

    memory().set_u16(raceSession + race_session::lapTotal, 4);
    memory().set_u32(screenExitCode, 1);
    const std::vector<phc::test::gbi::Command> words = drawPanel();
    std::vector<Tile> drawn;
    int image = -1;
    for (const phc::test::gbi::Command& w : words) {
        if ((w.w0 >> 24) == 0xFD && (w.w0 & 0x00180000) == 0x00080000) {
            image = -1;
            for (uint32_t f = 0; f < 12; ++f)
                if (w.w1 == sheet + memory().u32(sheet + 8 + 8 * f))
                    image = static_cast<int>(f);
        } else if ((w.w0 >> 24) == 0xE4) {
            drawn.push_back(
                {image, static_cast<int>((w.w1 >> 12) & 0xFFF) / 4 - 160, static_cast<int>(w.w1 & 0xFFF) / 4 - 120});
        }
    }
    ASSERT_EQ(expected.size(), 85u + 32u);
    EXPECT_EQ(drawn, expected);
}

}  // namespace
