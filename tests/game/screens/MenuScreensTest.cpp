// The mode select and settings pages in the main menu's task, the preview
// grid on a synthetic neighbour table and as drawn, the board models'
// commands through the display-list decoder, the sparkle's cycle, the
// cursor's place, and a structural check that the screens' own cells overlap
// no cell another component gives.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "execution/verbosity/Verbosity.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ModeSelectWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace menu_screens_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint32_t kMenu = game::kMainMenuTask;
constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400, kLeft = 0x0200,
                   kRight = 0x0100;

class MenuPage : public ScreenPasses {
protected:
    void open(uint32_t updatePhase, int16_t fade) {
        game::initMenuAssetHandles(rdram());
        game::createGameTask(rdram(), kMenu, updatePhase, 100);
        kernel.memory.set_u16(game::menuFadeAlpha, static_cast<uint16_t>(fade));
    }
    int32_t code() { return kernel.memory.s32(game::screenExitCode); }
    void setCode(int32_t v) { kernel.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(v)); }
};

// ---- Mode select ----

TEST_F(MenuPage, TheModeSelectReadsInputFromThePassTheFadeInCompletes) {
    open(addr::updateMainMenuModeSelect, 255);
    for (int i = 1; i <= 15; ++i) {
        EXPECT_TRUE(pass(i % 2 == 0 ? kDown : 0).empty()) << "pass " << i;
        ASSERT_EQ(code(), 0);
    }
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 15);
    EXPECT_EQ(pass(kDown), Sounds{25}) << "the sixteenth pass reads input";
    EXPECT_EQ(code(), 1);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 0);
}

struct ModeSelectCase {
    const char* name;
    int32_t entry;
    uint32_t pad;
    int32_t after;
    Sounds sounds;
    bool leaves;
    bool musicStops;
};
class ModeSelectInput : public MenuPage, public ::testing::WithParamInterface<ModeSelectCase> {};

TEST_P(ModeSelectInput, MovesThenTheConfirmWithBAlwaysBack) {
    const ModeSelectCase& c = GetParam();
    open(addr::updateMainMenuModeSelect, 0);
    setCode(c.entry);
    EXPECT_EQ(pass(c.pad), c.sounds);
    EXPECT_EQ(code(), c.after);
    EXPECT_EQ(phase(kMenu), c.leaves ? addr::fadeOutMainMenuModeSelect : addr::updateMainMenuModeSelect);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), c.leaves ? 1 : 0);
    EXPECT_EQ(musicKind() == 2 && musicValue() == 60, c.musicStops);
}

const ModeSelectCase kModeSelectCases[] = {
    {"UpOnTrainingIsSilent", 0, kUp, 0, {}, false, false},
    {"DownOnBackIsSilent", 2, kDown, 2, {}, false, false},
    {"UpAndDownFromPreviews", 1, kUp | kDown, 1, {25, 25}, false, false},
    {"AOnTrainingKeepsTheMusic", 0, kA, 0, {24}, true, false},
    {"StartOnPreviews", 1, kStart, 1, {24}, true, false},
    {"BOnTrainingIsBack", 0, kB, 2, {24}, true, true},
    {"AWithBIsBack", 1, kA | kB, 2, {24}, true, true},
    {"DownAndAConfirmTheNewEntry", 1, kDown | kA, 2, {25, 24}, true, true},
};
INSTANTIATE_TEST_SUITE_P(Table, ModeSelectInput, ::testing::ValuesIn(kModeSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fade-out, the wait for both framebuffers and the route by the entry.
struct ModeSelectExit {
    const char* name;
    int32_t entry;
    uint32_t screen;
};
class ModeSelectExits : public MenuPage, public ::testing::WithParamInterface<ModeSelectExit> {};

TEST_P(ModeSelectExits, SixteenPassesOfFadeThenTheWaitThenTheFlowOrTheMainMenu) {
    open(addr::fadeOutMainMenuModeSelect, 0);
    setCode(GetParam().entry);
    for (int i = 1; i <= 16; ++i) {
        pass();
        ASSERT_EQ(phase(kMenu), i == 16 ? addr::exitMainMenuModeSelect : addr::fadeOutMainMenuModeSelect);
    }
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 255);
    EXPECT_EQ(holdAfterPass, 1);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    pass();
    EXPECT_EQ(phase(kMenu), addr::exitMainMenuModeSelect);
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(phase(kMenu), addr::initMainMenu);
    EXPECT_EQ(phase(game::kScreenTask), GetParam().screen);
    EXPECT_EQ(state(kMenu), GetParam().screen != 0 ? game::kGameTaskSuspended : game::kGameTaskActive);
}

const ModeSelectExit kModeSelectExits[] = {
    {"Training", 0, addr::startTrainingCourseFlow},
    {"Previews", 1, addr::startMainMenuModePreviewRaceFlow},
    {"Back", 2, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, ModeSelectExits, ::testing::ValuesIn(kModeSelectExits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Settings ----

struct SettingsCase {
    const char* name;
    int32_t row;
    std::vector<uint8_t> values;
    uint32_t pad;
    int32_t rowAfter;
    std::vector<uint8_t> valuesAfter;
    Sounds sounds;
    bool leaves;
};
class SettingsInput : public MenuPage, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsInput, TheOptionsAndTheExitRow) {
    const SettingsCase& c = GetParam();
    open(addr::updateMainMenuSettings, 0);
    setCode(c.row);
    kernel.memory.set_bytes(game::settingsOptionBytes, c.values);
    EXPECT_EQ(pass(c.pad), c.sounds);
    EXPECT_EQ(code(), c.rowAfter);
    EXPECT_EQ(kernel.memory.bytes(game::settingsOptionBytes, 3), c.valuesAfter);
    EXPECT_EQ(phase(kMenu), c.leaves ? addr::fadeOutMainMenuSettings : addr::updateMainMenuSettings);
    EXPECT_EQ(musicKind() == 2 && musicValue() == 60, c.leaves);
}

const SettingsCase kSettingsCases[] = {
    {"RightOnRow0LowersTheInvertedOption", 0, {1, 0, 0}, kRight, 0, {0, 0, 0}, {25}, false},
    {"RightOnRow0AtZeroIsSilent", 0, {0, 0, 0}, kRight, 0, {0, 0, 0}, {}, false},
    {"LeftOnRow0Raises", 0, {0, 1, 1}, kLeft, 0, {1, 1, 1}, {25}, false},
    {"LeftOnRow1Lowers", 1, {0, 1, 0}, kLeft, 1, {0, 0, 0}, {25}, false},
    {"LeftOnRow1AtZeroIsSilent", 1, {0, 0, 0}, kLeft, 1, {0, 0, 0}, {}, false},
    {"RightOnRow2Raises", 2, {0, 0, 0}, kRight, 2, {0, 0, 1}, {25}, false},
    {"RightAndLeftOnRow2", 2, {0, 0, 0}, kRight | kLeft, 2, {0, 0, 0}, {25, 25}, false},
    {"AOnAnOptionRowDoesNothing", 1, {0, 0, 0}, kA, 1, {0, 0, 0}, {}, false},
    {"UpOnRow0AndDownOnTheExitAreSilent", 0, {0, 0, 0}, kUp, 0, {0, 0, 0}, {}, false},
    {"DownOnTheExitIsSilent", 3, {0, 0, 0}, kDown, 3, {0, 0, 0}, {}, false},
    {"BLeavesFromAnyRowAndLeftRightChangeNothing", 0, {1, 0, 0}, kB | kRight | kLeft, 3, {1, 0, 0}, {24}, true},
    {"UpWithBStillMovesFirst", 2, {0, 0, 0}, kB | kUp, 3, {0, 0, 0}, {25, 24}, true},
    {"AOnTheExitLeaves", 3, {0, 1, 0}, kA, 3, {0, 1, 0}, {24}, true},
};
INSTANTIATE_TEST_SUITE_P(Table, SettingsInput, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuPage, TheSettingsFadeInIgnoresInputAndTheValuesStayAcrossVisits) {
    open(addr::updateMainMenuSettings, 255);
    kernel.memory.set_bytes(game::settingsOptionBytes, {1, 1, 0});
    for (int i = 1; i <= 15; ++i) {
        EXPECT_TRUE(pass(i % 2 == 0 ? (kB | kRight) : 0).empty()) << "pass " << i;
    }
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(pass(kRight), Sounds{25}) << "the sixteenth pass reads input";
    EXPECT_EQ(kernel.memory.bytes(game::settingsOptionBytes, 3), (std::vector<uint8_t>{0, 1, 0}));
}

// ---- The preview grid ----

class PreviewGrid : public MenuPage {
protected:
    static constexpr uint32_t kTables = 0x80300000;
    PreviewGrid() {
        game::initMenuAssetHandles(rdram());
        std::vector<uint8_t> tables(64);
        for (uint32_t c = 0; c < 16; ++c) {
            tables[c] = static_cast<uint8_t>(c >= 6 && c <= 11 ? c - 5 : c);                // up
            tables[16 + c] = static_cast<uint8_t>(c >= 1 && c <= 5 ? c + 5 : c);            // down
            tables[32 + c] = static_cast<uint8_t>(c > 1 && c != 6 && c < 12 ? c - 1 : c);   // left
            tables[48 + c] = static_cast<uint8_t>(c < 11 && c != 5 && c != 0 ? c + 1 : c);  // right
        }
        kernel.memory.set_bytes(kTables, tables);
        game::setScreenDataAddress(game::ScreenData::modePreviewGridNeighbours, kTables);
        grid = game::createCallbackTask(rdram(), addr::initMainMenuModeSelectGrid, 0, 100);
        kernel.memory.set_u16(game::menuFadeAlpha, 0);
    }
    ~PreviewGrid() override { game::setScreenDataAddress(game::ScreenData::modePreviewGridNeighbours, 0); }
    // A pass of the callback tasks alone, with a pad word.
    Sounds step(uint32_t pressed) {
        kernel.memory.set_u32(game::inputPressed, pressed);
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        game::updateMainMenuModeSelectGrid(rdram(), grid);
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex); i = (i + 1) % 64)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    uint8_t cell() { return kernel.memory.u8(game::previewRaceNumber); }
    void setCell(uint8_t c) { kernel.memory.set_u8(game::previewRaceNumber, c); }
    uint32_t grid = 0;
};

TEST_F(PreviewGrid, OnlyTheFirstDirectionIsTriedBGoesToTheBackCellAndFadesBlockInput) {
    setCell(3);
    EXPECT_EQ(step(kDown), Sounds{25});
    EXPECT_EQ(cell(), 8);
    // Up and right on an upper cell: up has no neighbour, right is not tried.
    setCell(2);
    EXPECT_TRUE(step(kUp | kRight).empty());
    EXPECT_EQ(cell(), 2);
    // Direction plus A confirms the new cell.
    EXPECT_EQ(step(kRight | kA), (Sounds{25, 24}));
    EXPECT_EQ(cell(), 3);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
    EXPECT_TRUE(step(kLeft).empty()) << "no input after the choice";

    kernel.memory.set_u8(game::menuSelectionDone, 0);
    kernel.memory.set_u16(game::menuFadeAlpha, 1);
    EXPECT_TRUE(step(kB).empty());
    kernel.memory.set_u16(game::menuFadeAlpha, 0);
    EXPECT_EQ(step(kB), Sounds{24});
    EXPECT_EQ(cell(), 12);
}

TEST_F(PreviewGrid, ACellPastTheSixteenByteTablesDoesNotMove) {
    for (uint8_t c : {16, 100, 255}) {
        setCell(c);
        EXPECT_TRUE(step(kUp).empty());
        EXPECT_EQ(cell(), c);
    }
}

TEST(PreviewGridBrightness, ATriangleBeforeTheChoiceAndABlinkAfterIt) {
    std::vector<int32_t> wave;
    for (int16_t t = 0; t < 16; ++t)
        wave.push_back(game::modePreviewGridBrightness(static_cast<int16_t>(0x40 + t), false));
    EXPECT_EQ(wave,
              (std::vector<int32_t>{127, 143, 159, 175, 191, 207, 223, 239, 255, 239, 223, 207, 191, 175, 159, 143}));
    EXPECT_EQ(game::modePreviewGridBrightness(7, true), 0);
    EXPECT_EQ(game::modePreviewGridBrightness(8, true), 255);
}

// The preview grid as drawn on a 320 x 240 area with its origin at (160,
// 120), over a number sheet of 32 x 16 icons (slot 31), the option sheet of
// four 8 x 8 frames in two palettes (slot 40), the window frame sheet (slot
// 42) and the level font (slot 41).
// Cells: upper k = 0..4 at X = -110 + 44k, its shadow at (X + 10, -22) =
// screen (60 + 44k, 98), its box at (X + 4, -28) = (54 + 44k, 92), its icon at
// (X + 5, -27) = (55 + 44k, 93), icon entry k; lower k = 0..5 at X = -132 +
// 44k: shadow (38 + 44k, 150), box (32 + 44k, 144), icon (33 + 44k, 145),
// entry 8 + k. Every square 34 x 34; a colour (r, g, b) fills as r / 8 << 11
// | g / 8 << 6 | b / 8 << 1 | 1: upper shadow (64, b / 4, 0), box (255, b,
// 0); lower shadow (0, b / 4, 64), box (0, b, 255), b the brightness on the
// selected cell and 0 elsewhere. The back button (frame 2) at (-48, 77) =
// (112, 197).
// 1. Cell 3 before the choice, frame counter 0x44: t = 4, brightness 16 * 4
//    + 127 = 191: its box (255, 191, 0) = 31 << 11 | 23 << 6 | 1 = 0xFDC1, its
//    shadow (64, 47, 0) = 8 << 11 | 5 << 6 | 1 = 0x4141; the other upper
//    boxes 0xF801 and shadows 0x4001, the lower boxes 0x003F and shadows
//    (0, 0, 64) = 8 << 1 | 1 = 0x0011. The back button in palette 1 only.
//    The caption box: corners at (-132, -100) = (28, 20) and (120, -100) =
//    (280, 20), bottom row at -60 = 60, sides and fill on rows 36 and 52,
//    the caption (glyphs 9, 8) from (-104, -88) = (56, 32) in colour 5.
// 2. The back cell chosen, counter 0x46 (even): brightness 255, every cell
//    at b = 0; the button in its own palette 0 under the highlight (frame
//    3), whose pulse is 16 * 6 = 96.
// 3. Counter 0x47 (odd): brightness 0, the button in palette 1 under the
//    highlight at 16 * 7 = 112.
TEST(PreviewGridDrawn, TheCellsSquaresTheSelectedCellsPulseTheBackButtonAndTheCaptionBox) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kNumberFrames = 20, kOptionFrames = 4, kWindowFrames = 12;
    constexpr uint32_t kIcons = 0x80260200, kCaption = 0x80260300;
    const uint32_t numbers = world.placeInSlot(
        game::kMenuNumberSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kNumberFrames, menu_test::FrameSpec{32, 16, 0}),
                              menu_test::distinctPalette(7)));
    std::vector<uint16_t> colours = menu_test::distinctPalette(1);
    for (uint16_t c : menu_test::distinctPalette(2))
        colours.push_back(c);
    const uint32_t options = world.placeInSlot(
        game::kModeSelectSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kOptionFrames, menu_test::FrameSpec{8, 8, 0}),
                              colours));
    const uint32_t window = world.placeInSlot(
        game::kMenuWindowFrameSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kWindowFrames, menu_test::FrameSpec{16, 16, 0}),
                              menu_test::distinctPalette(3)));
    const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(16, 16);
    const uint32_t font = world.placeInSlot(game::kMenuTextGlyphSlot, fontBytes);
    const uint32_t fontEnd = font + static_cast<uint32_t>(fontBytes.size());
    // Icon entries: cell k's is 14 - k for the upper row, 19 - k below.
    for (uint32_t k = 0; k < 16; ++k)
        world.memory.set_u8(kIcons + k, static_cast<uint8_t>(k < 5 ? 14 - k : k >= 8 && k < 14 ? 27 - k : 0));
    world.memory.set_u16(kCaption, 9);
    world.memory.set_u16(kCaption + 2, 8);
    world.memory.set_u16(kCaption + 4, game::glyph_script::kEnd);
    game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, kIcons);
    game::setScreenDataAddress(game::ScreenData::modePreviewGridCaptionScript, kCaption);
    game::initCallbackTaskScheduler(rdram, 0);
    const uint32_t grid = game::createCallbackTask(rdram, addr::initMainMenuModeSelectGrid, 0, 100);
    game::initMainMenuModeSelectGrid(rdram, grid);
    world.memory.set_u16(game::menuFadeAlpha, 1);  // no input read: only the brightness
    world.memory.set_u32(game::inputPressed, 0);

    const auto pass = [&](uint8_t cell, uint8_t chosen, int16_t counter) {
        world.memory.set_u8(game::previewRaceNumber, cell);
        world.memory.set_u8(game::menuSelectionDone, chosen);
        world.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(counter));
        game::updateMainMenuModeSelectGrid(rdram, grid);
        world.taken();
        game::drawMainMenuModeSelectIcons(rdram, grid);
        return world.taken();
    };
    // The squares with cell `selected`'s box and shadow in the given colours.
    const auto squares = [&](uint32_t selected, uint16_t box, uint16_t shadow) {
        std::vector<menu_test::DrawnFill> out;
        for (int k = 0; k < 5; ++k) {
            const bool lit = selected == static_cast<uint32_t>(1 + k);
            out.push_back({60 + 44 * k, 98, 34, 34, lit ? shadow : uint16_t{0x4001}});
            out.push_back({54 + 44 * k, 92, 34, 34, lit ? box : uint16_t{0xF801}});
        }
        for (int k = 0; k < 6; ++k) {
            const bool lit = selected == static_cast<uint32_t>(6 + k);
            out.push_back({38 + 44 * k, 150, 34, 34, lit ? shadow : uint16_t{0x0011}});
            out.push_back({32 + 44 * k, 144, 34, 34, lit ? box : uint16_t{0x003F}});
        }
        return out;
    };
    const auto icons = [&] {
        std::vector<menu_test::DrawnSprite> out;
        const uint32_t palette = menu_test::sheetPalette(numbers, kNumberFrames, 0);
        for (int k = 0; k < 5; ++k)
            out.push_back({55 + 44 * k, 93, 32, 16,
                           menu_test::frameImage(rdram, numbers, static_cast<uint32_t>(14 - k)), palette, 256});
        for (int k = 0; k < 6; ++k)
            out.push_back({33 + 44 * k, 145, 32, 16,
                           menu_test::frameImage(rdram, numbers, static_cast<uint32_t>(19 - k)), palette, 256});
        return out;
    };
    const auto option = [&](uint32_t frame, uint32_t palette, int shade) {
        return menu_test::DrawnSprite{112,
                                      197,
                                      8,
                                      8,
                                      menu_test::frameImage(rdram, options, frame),
                                      menu_test::sheetPalette(options, kOptionFrames, palette),
                                      shade};
    };

    std::vector<phc::test::gbi::Command> words = pass(3, 0, 0x44);
    EXPECT_EQ(menu_test::drawnFills(words), squares(3, 0xFDC1, 0x4141)) << "cell 3 at 191";
    std::vector<menu_test::DrawnSprite> expected = icons();
    expected.push_back(option(2, 1, 256));
    EXPECT_EQ(menu_test::drawnSprites(words), expected) << "cell 3 at 191";

    world.taken();
    game::drawMainMenuModeSelectFrame(rdram, grid);
    std::vector<menu_test::DrawnSprite> box;
    const auto piece = [&](int x, int y, uint32_t frame) {
        box.push_back({x, y, 16, 16, menu_test::frameImage(rdram, window, frame),
                       menu_test::sheetPalette(window, kWindowFrames, 0), 256});
    };
    piece(28, 20, 2);
    piece(280, 20, 4);
    for (int x = 44; x <= 268; x += 16) {
        piece(x, 20, 3);
        piece(x, 60, 8);
    }
    piece(28, 60, 7);
    piece(280, 60, 9);
    for (int y : {36, 52}) {
        piece(28, y, 5);
        piece(280, y, 6);
    }
    for (int x = 44; x <= 268; x += 16)
        for (int y : {36, 52})
            piece(x, y, 11);
    box.push_back({56, 32, 16, 16, menu_test::frameImage(rdram, font, 9), 5, 31});
    box.push_back({72, 32, 16, 16, menu_test::frameImage(rdram, font, 8), 5, 31});
    EXPECT_EQ(menu_test::withGlyphLevels(rdram, menu_test::drawnSprites(world.taken()), font, fontEnd), box)
        << "the caption box";

    words = pass(12, 1, 0x46);
    EXPECT_EQ(menu_test::drawnFills(words), squares(0, 0, 0)) << "the back cell chosen, even pass";
    expected = icons();
    expected.push_back(option(2, 0, 256));
    expected.push_back(option(3, 0, 96));
    EXPECT_EQ(menu_test::drawnSprites(words), expected) << "the back cell chosen, even pass";

    words = pass(12, 1, 0x47);
    expected = icons();
    expected.push_back(option(2, 1, 256));
    expected.push_back(option(3, 0, 112));
    EXPECT_EQ(menu_test::drawnSprites(words), expected) << "the back cell chosen, odd pass";
    game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, 0);
    game::setScreenDataAddress(game::ScreenData::modePreviewGridCaptionScript, 0);
}

// ---- Widgets and board models ----

class MenuDrawing : public ScreenPasses {
protected:
    static constexpr uint32_t kWork = 0x80200000;
    static constexpr uint32_t kScratch = 0x80280000;
    static constexpr uint32_t kMatrix = 0x80290000;
    MenuDrawing() {
        game::initMenuAssetHandles(rdram());
        kernel.memory.set_u32(game::frameWorkArea, kWork);
        kernel.memory.set_u32(game::displayListCursor, start());
        kernel.memory.set_u32(game::displayListScratchBase, kScratch);
        kernel.memory.set_u32(game::displayListScratchCursor, kScratch);
        game::setScreenDataAddress(game::ScreenData::menuBoardStaticMatrix, kMatrix);
        task = game::createCallbackTaskWithUserId(rdram(), addr::initMainMenuBoardModels, 0, 100, 0);
        game::initMainMenuBoardModels(rdram(), task);
    }
    ~MenuDrawing() override { game::setScreenDataAddress(game::ScreenData::menuBoardStaticMatrix, 0); }
    static constexpr uint32_t start() { return kWork + 0x5B8; }
    std::vector<std::string> drawn() {
        return gbi::decode_range(rdram(), start(), kernel.memory.u32(game::displayListCursor));
    }
    uint32_t task = 0;
};

TEST_F(MenuDrawing, TheBoardModelsWriteTheirExactWordsInViewportZeroOnly) {
    const uint32_t base8 = 0x80310000, base9 = 0x80320000;
    (void)base8;
    (void)base9;
    game::drawMainMenuRotatingBoardModel(rdram(), task);
    game::drawMainMenuStaticBoardModel(rdram(), task);
    const std::vector<gbi::Command> words =
        gbi::read_commands(rdram(), start(), kernel.memory.u32(game::displayListCursor));
    ASSERT_EQ(words.size(), 10u);
    EXPECT_EQ(words[0], (gbi::Command{0xE7000000, 0}));
    EXPECT_EQ(words[1].w0, 0xBC000806u);
    EXPECT_EQ(words[2].w0, 0xBC000C06u);
    EXPECT_EQ(words[3], (gbi::Command{0x01020040, kScratch}));
    EXPECT_EQ(words[4], (gbi::Command{0x06000000, 0x02000E48}));
    EXPECT_EQ(words[8], (gbi::Command{0x01020040, kMatrix}));
    EXPECT_EQ(words[9], (gbi::Command{0x06000000, 0x02000E70}));
    EXPECT_EQ(kernel.memory.s16(task + game::board_models::angle), 864);

    for (uint8_t viewport = 1; viewport < 4; ++viewport) {
        kernel.memory.set_u8(game::currentDrawViewportIndex, viewport);
        const uint32_t before = kernel.memory.u32(game::displayListCursor);
        game::drawMainMenuRotatingBoardModel(rdram(), task);
        game::drawMainMenuStaticBoardModel(rdram(), task);
        EXPECT_EQ(kernel.memory.u32(game::displayListCursor), before) << "viewport " << int(viewport);
    }
}

TEST_F(MenuDrawing, AFullDisplayListScratchDropsOnlyTheTurnedBoard) {
    kernel.memory.set_u32(game::displayListScratchCursor, kScratch + 32768 - 16);
    game::drawMainMenuRotatingBoardModel(rdram(), task);
    game::drawMainMenuStaticBoardModel(rdram(), task);
    const std::vector<std::string> list = drawn();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(gbi::read_commands(rdram(), start(), start() + 40)[4], (gbi::Command{0x06000000, 0x02000E70}));
}

TEST(TitleSparkle, SixteenEntriesTwoPassesEachThenEntryOneFor32Passes) {
    GuestRdram memory;
    const uint32_t frames = 0x80300000;
    std::vector<uint8_t> table(16);
    for (uint8_t i = 0; i < 16; ++i)
        table[i] = static_cast<uint8_t>(100 + i);
    memory.set_bytes(frames, table);
    for (int16_t c = 0; c < 128; ++c) {
        const uint16_t entry = game::titleMenuSparkleEntry(memory.rdram(), c, frames);
        const int16_t in = c % 64;
        EXPECT_EQ(entry, in < 32 ? 100 + in / 2 : 1) << "pass " << c;
    }
}

TEST_F(ScreenPasses, TheCursorSitsFurtherLeftOnTheSecondOptionAndMovesSixteenPixelsARow) {
    game::createGameTask(rdram(), kMenu, addr::updateMainMenu, 100);
    kernel.memory.set_u32(game::currentGameTask, task(kMenu));
    const uint32_t cursor = game::createCallbackTask(rdram(), addr::initMainMenuTitleCursor, 0, 100);
    for (int32_t option : {0, 1, 2}) {
        setWord(kMenu, game::main_menu_task::cursor, option);
        game::updateMainMenuTitleCursor(rdram(), cursor);
        EXPECT_EQ(kernel.memory.s16(cursor + game::title_cursor::x), option == 1 ? -60 : -52);
        EXPECT_EQ(kernel.memory.s16(cursor + game::title_cursor::y), 32 + 16 * option);
    }
}

// The title menu's options and cursor as drawn, at each cursor value, over a
// sheet of 12 frames of 8 x 8 texels with four palettes, the full screen the
// drawing area (origin at its centre, 160, 120). Options at x -44 (screen
// 116), y 32 + 16 i (152, 168, 184): the shown option frame 4 + 2i in
// palette 3 - 1 = 2, the others frame 5 + 2i in palette 4 - 1 = 3, as
// stored; frames 10 and 11 at (-72, 79) and (-72, 90): screen (88, 199) and
// (88, 210), their own palette 0; then the cursor, frame 3 at x -52 (108),
// -60 (100) on option 1, and y 32 + 16c.
TEST(TitleMenuDrawn, TheOptionsLightTheShownOneAndTheCursorStandsLeftOfIt) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    constexpr uint32_t kSheetFrames = 12;
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint16_t c : menu_test::distinctPalette(p + 1))
            colours.push_back(c);
    const uint32_t sheet = world.placeInSlot(
        game::kTitleMenuSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kSheetFrames, menu_test::FrameSpec{8, 8, 0}), colours));
    game::setScreenDataAddress(game::ScreenData::titleMenuCornerText, 0);
    world.memory.set_u8(game::connectedControllerCount, 1);
    game::initCallbackTaskScheduler(world.rdram(), 0);
    game::initGameTaskScheduler(world.rdram());
    const uint32_t menu = game::createGameTask(world.rdram(), kMenu, addr::updateMainMenu, 100);
    world.memory.set_u32(game::currentGameTask, menu);
    const uint32_t options = game::createCallbackTask(world.rdram(), addr::initMainMenuTitleOptions, 0, 100);
    const uint32_t cursor = game::createCallbackTask(world.rdram(), addr::initMainMenuTitleCursor, 0, 100);
    game::initMainMenuTitleOptions(world.rdram(), options);
    game::initMainMenuTitleCursor(world.rdram(), cursor);
    const auto sprite = [&](uint32_t frame, int x, int y, uint32_t palette) {
        return menu_test::DrawnSprite{x,
                                      y,
                                      8,
                                      8,
                                      menu_test::frameImage(world.rdram(), sheet, frame),
                                      menu_test::sheetPalette(sheet, kSheetFrames, palette),
                                      256};
    };
    for (int32_t c : {0, 1, 2}) {
        SCOPED_TRACE(c);
        world.memory.set_u32(game::gameTaskUserWord(menu, game::main_menu_task::cursor), static_cast<uint32_t>(c));
        game::updateMainMenuTitleOptions(world.rdram(), options);
        game::updateMainMenuTitleCursor(world.rdram(), cursor);
        world.taken();
        game::drawMainMenuTitleOptions(world.rdram(), options);
        game::drawMainMenuTitleCursor(world.rdram(), cursor);
        std::vector<menu_test::DrawnSprite> expected;
        for (int32_t i = 0; i < 3; ++i)
            expected.push_back(i == c ? sprite(static_cast<uint32_t>(4 + 2 * i), 116, 152 + 16 * i, 2)
                                      : sprite(static_cast<uint32_t>(5 + 2 * i), 116, 152 + 16 * i, 3));
        expected.push_back(sprite(10, 88, 199, 0));
        expected.push_back(sprite(11, 88, 210, 0));
        expected.push_back(sprite(3, c == 1 ? 100 : 108, 152 + 16 * c, 0));
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected);
    }
}

// The mode select's three entries as drawn, over a sheet of four frames of
// 8 x 8 texels (frame 3 the highlight) with two palettes: entry i at (-48,
// -32 + 24i), screen (112, 88 + 24i); the others in palette 1, the
// highlighted one in its own palette 0 under the highlight, whose tint's blue
// pulses with the frame counter f: 16 x (f & 31), from 17 on 16 x (32 - (f &
// 31)), at most 255. Once chosen, the chosen entry takes palette 1 on even
// frames.
TEST(ModeSelectDrawn, TheHighlightedEntryKeepsItsPaletteUnderThePulseAndBlinksOnceChosen) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    constexpr uint32_t kSheetFrames = 4;
    std::vector<uint16_t> colours = menu_test::distinctPalette(1);
    for (uint16_t c : menu_test::distinctPalette(2))
        colours.push_back(c);
    const uint32_t sheet = world.placeInSlot(
        game::kModeSelectSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kSheetFrames, menu_test::FrameSpec{8, 8, 0}), colours));
    const auto sprite = [&](uint32_t frame, int i, uint32_t palette, int shade = 256) {
        return menu_test::DrawnSprite{112,
                                      88 + 24 * i,
                                      8,
                                      8,
                                      menu_test::frameImage(world.rdram(), sheet, frame),
                                      menu_test::sheetPalette(sheet, kSheetFrames, palette),
                                      shade};
    };
    struct Case {
        const char* what;
        int32_t highlighted;
        uint8_t chosen;
        int16_t frame;
        std::vector<menu_test::DrawnSprite> sprites;
    };
    const Case cases[] = {
        {"entry 0 highlighted, frame 5: pulse 80",
         0,
         0,
         5,
         {sprite(0, 0, 0), sprite(3, 0, 0, 80), sprite(1, 1, 1), sprite(2, 2, 1)}},
        {"entry 2 chosen, frame 20 (even): palette 1, pulse 16 x 12 = 192",
         2,
         1,
         20,
         {sprite(0, 0, 1), sprite(1, 1, 1), sprite(2, 2, 1), sprite(3, 2, 0, 192)}},
        {"entry 2 chosen, frame 21 (odd): its own palette, pulse 16 x 11 = 176",
         2,
         1,
         21,
         {sprite(0, 0, 1), sprite(1, 1, 1), sprite(2, 2, 0), sprite(3, 2, 0, 176)}},
        {"entry 1 highlighted, frame 16: pulse 256 held at 255",
         1,
         0,
         16,
         {sprite(0, 0, 1), sprite(1, 1, 0), sprite(3, 1, 0, 255), sprite(2, 2, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.highlighted));
        world.memory.set_u8(game::menuSelectionDone, c.chosen);
        world.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(c.frame));
        world.taken();
        game::drawMainMenuModeSelectMenuOptions(world.rdram(), 0);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), c.sprites);
    }
}

// The settings rows as drawn, over a sheet of 12 frames of 8 x 8 texels with
// three palettes, at frame 3 (a pulse of 16 x 3 = 48): row r's label (frame
// 4 + r) at (-120, -16 + 24r), screen (40, 104 + 24r); its left value label
// (frame 7 on row 0, 9 below) at x 16 (176) and its right one (8, 10) at x
// 72 (232); palette 2 for the highlighted row's label and for the current
// value's label, 1 for the others; the marker (frame 11, its own palette 0)
// on the current value, pulsing on the highlighted row. Row 0's left value
// is current when its byte is 1, the other rows' when theirs is 0. The exit
// (frame 2) at (-104, 72), screen (56, 192).
TEST(SettingsDrawn, TheCurrentValuesAndTheHighlightedRowTakePalette2AndTheMarkerPulsesOnTheHighlightedRow) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    constexpr uint32_t kSheetFrames = 12;
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 3; ++p)
        for (uint16_t c : menu_test::distinctPalette(p + 4))
            colours.push_back(c);
    const uint32_t sheet = world.placeInSlot(
        game::kModeSelectSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kSheetFrames, menu_test::FrameSpec{8, 8, 0}), colours));
    world.memory.set_u16(game::gameFrameCounter, 3);
    const auto sprite = [&](uint32_t frame, int x, int y, uint32_t palette, int shade = 256) {
        return menu_test::DrawnSprite{x,
                                      y,
                                      8,
                                      8,
                                      menu_test::frameImage(world.rdram(), sheet, frame),
                                      menu_test::sheetPalette(sheet, kSheetFrames, palette),
                                      shade};
    };
    // Row r with its left value current or not, highlighted or not.
    const auto row = [&](int r, bool leftCurrent, bool highlighted) {
        const int y = 104 + 24 * r;
        const uint32_t left = r == 0 ? 7 : 9;
        return std::vector<menu_test::DrawnSprite>{
            sprite(static_cast<uint32_t>(4 + r), 40, y, highlighted ? 2 : 1),
            sprite(left, 176, y, leftCurrent ? 2 : 1),
            sprite(left + 1, 232, y, leftCurrent ? 1 : 2),
            sprite(11, leftCurrent ? 176 : 232, y, 0, highlighted ? 48 : 256),
        };
    };
    struct Case {
        const char* what;
        int32_t highlighted;
        std::array<uint8_t, 3> options;
        std::array<bool, 3> leftCurrent;
    };
    const Case cases[] = {
        {"row 0 highlighted, options 1, 0, 1", 0, {1, 0, 1}, {true, true, false}},
        {"the exit highlighted, options 0, 1, 0", 3, {0, 1, 0}, {false, false, true}},
        {"row 2 highlighted, a 2 in option 0", 2, {2, 0, 0}, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.highlighted));
        for (uint32_t r = 0; r < 3; ++r)
            world.memory.set_u8(game::settingsOptionBytes + r, c.options[r]);
        std::vector<menu_test::DrawnSprite> expected;
        for (int r = 0; r < 3; ++r)
            for (const menu_test::DrawnSprite& one : row(r, c.leftCurrent[static_cast<size_t>(r)], c.highlighted == r))
                expected.push_back(one);
        expected.push_back(sprite(2, 56, 192, c.highlighted == 3 ? 2 : 1));
        world.taken();
        game::drawMainMenuSettingsOptions(world.rdram(), 0);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected);
    }
}

// The title menu's sparkle as drawn, at its place for user id 0 (-20, -30),
// screen (140, 90), over a sheet of 20 frames of 8 x 8 texels in slot 6: at
// frame counter c, entry t[(c & 0x1E) / 2] of the sparkle table t (here t[k]
// = 19 - k) while bit 5 of c is clear, else entry 1. (TitleSparkle above
// works the entry through every counter; this checks that entry is the one
// drawn, where, and in which palette.)
TEST(TitleSparkleDrawn, TheSparkleTwinklesThroughItsTableThenRestsOnEntry1) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kFrames = 20, kPositions = 0x80260000, kTable = 0x80260100;
    const uint32_t sheet = world.placeInSlot(
        game::kSharedMenuSpriteSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0}),
                              menu_test::distinctPalette(6)));
    world.memory.set_u16(kPositions, static_cast<uint16_t>(-20));
    world.memory.set_u16(kPositions + 2, static_cast<uint16_t>(-30));
    for (uint32_t k = 0; k < 16; ++k)
        world.memory.set_u8(kTable + k, static_cast<uint8_t>(19 - k));
    game::setScreenDataAddress(game::ScreenData::titleMenuSparklePositions, kPositions);
    game::setScreenDataAddress(game::ScreenData::titleMenuSparkleFrames, kTable);
    game::initCallbackTaskScheduler(rdram, 0);
    const uint32_t sparkle = game::createCallbackTaskWithUserId(rdram, addr::initTitleMenuSparkle, 0, 100, 0);
    game::initTitleMenuSparkle(rdram, sparkle);
    // c = 5: t[2] = 17; c = 0x1F: t[15] = 4; c = 0x20 and 0x3F: entry 1;
    // c = 0x41: t[0] = 19.
    const std::pair<int16_t, uint32_t> moments[] = {{5, 17}, {0x1F, 4}, {0x20, 1}, {0x3F, 1}, {0x41, 19}};
    for (const auto& [counter, entry] : moments) {
        world.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(counter));
        world.taken();
        game::drawTitleMenuSparkle(rdram, sparkle);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()),
                  (std::vector<menu_test::DrawnSprite>{{140, 90, 8, 8, menu_test::frameImage(rdram, sheet, entry),
                                                        menu_test::sheetPalette(sheet, kFrames, 0), 256}}))
            << "frame counter " << counter;
    }
    game::setScreenDataAddress(game::ScreenData::titleMenuSparklePositions, 0);
    game::setScreenDataAddress(game::ScreenData::titleMenuSparkleFrames, 0);
}

// The corner text of the title menu loads palette 0 of the ASCII sheet at
// full brightness (256): its colours as the sheet holds them, not scaled to
// black.
TEST(TitleMenuCorner, TheCornerTextLoadsItsPaletteUnscaled) {
    menu_test::MenuWorld world;
    std::vector<uint16_t> colours(16, 0xF801);  // red, opaque
    const uint32_t ascii = world.placeInSlot(game::kMenuAsciiFontSlot, menu_test::sheetBytes({{64, 64, 0}}, colours));
    const uint32_t image = ascii + world.memory.u32(ascii + 8);
    constexpr uint32_t kCorner = 0x80260000;
    world.memory.set_bytes(kCorner, {'A', 0});
    game::setScreenDataAddress(game::ScreenData::titleMenuCornerText, kCorner);
    world.memory.set_u8(game::connectedControllerCount, 0);  // no options drawn
    const uint32_t task = 0x80270000;
    world.taken();
    game::drawMainMenuTitleOptions(world.rdram(), task);
    const std::vector<gbi::Command> words = world.taken();
    std::vector<uint16_t> loaded;
    for (size_t i = 0; i + 7 < words.size(); ++i) {
        if (words[i].w1 == image && words[i + 7].w0 == 0xFD100000)
            for (uint32_t c = 0; c < 16; ++c)
                loaded.push_back(world.memory.u16(words[i + 7].w1 + 2 * c));
    }
    EXPECT_EQ(loaded, colours);
    game::setScreenDataAddress(game::ScreenData::titleMenuCornerText, 0);
}

// The title logo as drawn, over a 6 x 4 map of 16-pixel 8-bit tiles (cell
// (c, r) holds tile 1 + (c + r) % 3, tile n image n in palette n - 1), in
// the default window of 288 x 208 at (-144, -104), screen (16, 16) to (304,
// 224): scrolled 16 and 16, so from map column 1 and row 1, (288 + 14) >> 4 =
// 18 columns and (208 + 14) >> 4 = 13 rows; tile (i, j) at (16 + 16i, 16 +
// 16j), the last column and row cut one pixel short (x1 = 304 - 1). The map
// wraps at its own size, 6 columns and 4 rows: tile (i, j) shows cell ((1 +
// i) % 6, (1 + j) % 4), image n at (n - 1) x 16 x 16 past the images.
TEST(TitleLogoDrawn, TheLogoStartsAColumnAndARowIntoItsMapAndWrapsAtTheMapsSize) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    const uint32_t asset = world.placeInSlot(game::kTitleLogoSlot, menu_test::tilemapAsset(6, 4, 16, true));
    const uint32_t palettes = asset + world.memory.u16(asset + 0x0C), images = asset + world.memory.u16(asset + 0x0E);
    game::initCallbackTaskScheduler(rdram, 0);
    const uint32_t logo = game::createCallbackTask(rdram, addr::initMainMenuTitleLogo, 0, 100);
    game::initMainMenuTitleLogo(rdram, logo);
    std::vector<menu_test::DrawnSprite> expected;
    for (uint32_t j = 0; j < 13; ++j) {
        for (uint32_t i = 0; i < 18; ++i) {
            const uint32_t tile = 1 + ((1 + i) % 6 + (1 + j) % 4) % 3;
            expected.push_back({16 + 16 * static_cast<int>(i), 16 + 16 * static_cast<int>(j), i == 17 ? 15 : 16,
                                j == 12 ? 15 : 16, images + (tile - 1) * 256, palettes + (tile - 1) * 32, 256});
        }
    }
    world.taken();
    game::drawMainMenuTitleLogo(rdram, logo);
    EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected);
}

// The start prompt: its update queues the draw on the text queue when bit 3
// of the frame counter is set (counters 8 and 15 of the 16-pass cycle, not 7
// or 16). Drawn in 8-pixel cells of the ASCII sheet's one image in its own
// palette 0: with a controller "START" from (-68, 56), screen (92, 176),
// cells S = 83 - 32 = 51 (column 51 & 7 = 3, row 51 >> 3 = 6: s 24, t 48),
// T = 52 (32, 48), A = 33 (8, 32), R = 50 (16, 48); with none "NO PAD" from
// (-92, 56), screen (68, 176): N = 46 (48, 40), O = 47 (56, 40), the space
// cell 0 (0, 0), P = 48 (0, 48), A (8, 32), D = 36 (32, 32).
TEST(TitleStartPromptDrawn, ThePromptShowsHalfTheCycleAndItsTextStandsWhereTheControllerCountSays) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    const uint32_t ascii = world.placeInSlot(game::kMenuAsciiFontSlot,
                                             menu_test::sheetBytes({{64, 64, 0}}, menu_test::distinctPalette(3)));
    constexpr uint32_t kPrompt = 0x80260000, kNoController = 0x80260010;
    world.memory.set_bytes(kPrompt, {'S', 'T', 'A', 'R', 'T', 0});
    world.memory.set_bytes(kNoController, {'N', 'O', ' ', 'P', 'A', 'D', 0});
    game::setScreenDataAddress(game::ScreenData::startPromptText, kPrompt);
    game::setScreenDataAddress(game::ScreenData::startPromptNoControllerText, kNoController);
    for (const auto& [counter, shown] : {std::pair{7, false}, {8, true}, {15, true}, {16, false}}) {
        world.memory.set_u32(game::screenTextRenderQueue, 0);
        world.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(counter));
        game::updateTitleScreenStartPrompt(rdram, 0);
        const uint32_t node = world.memory.u32(game::screenTextRenderQueue);
        ASSERT_EQ(node != 0, shown) << "frame counter " << counter;
        if (node != 0) {
            EXPECT_EQ(world.memory.u32(node + game::render_callback_node::drawFunction),
                      addr::drawTitleScreenStartPrompt);
        }
    }
    struct Cell {
        int s, t;
    };
    struct Case {
        const char* what;
        uint8_t controllers;
        int x;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        {"one controller", 1, 92, {{24, 48}, {32, 48}, {8, 32}, {16, 48}, {32, 48}}},
        {"none", 0, 68, {{48, 40}, {56, 40}, {0, 0}, {0, 48}, {8, 32}, {32, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.memory.set_u8(game::connectedControllerCount, c.controllers);
        game::initMenuAsciiFontTexture(rdram);
        world.taken();
        game::drawTitleScreenStartPrompt(rdram, 0);
        const std::vector<phc::test::gbi::Command> words = world.taken();
        std::vector<menu_test::DrawnSprite> sprites;
        menu_test::Lines rectangles;
        for (size_t k = 0; k < c.cells.size(); ++k) {
            const int x = c.x + 8 * static_cast<int>(k);
            sprites.push_back(
                {x, 176, 8, 8, menu_test::frameImage(rdram, ascii, 0), menu_test::sheetPalette(ascii, 1, 0), 256});
            rectangles.push_back("gsSPTextureRectangle(" + std::to_string(x) + ", 176, " + std::to_string(x + 8) +
                                 ", 184, 0, " + std::to_string(c.cells[k].s) + ", " + std::to_string(c.cells[k].t) +
                                 ", 1, 1)");
        }
        EXPECT_EQ(menu_test::drawnSprites(words), sprites);
        menu_test::Lines drawn;
        for (const std::string& line : phc::test::gbi::decode_list(words))
            if (line.rfind("gsSPTextureRectangle", 0) == 0)
                drawn.push_back(line);
        EXPECT_EQ(drawn, rectangles);
    }
    game::setScreenDataAddress(game::ScreenData::startPromptText, 0);
    game::setScreenDataAddress(game::ScreenData::startPromptNoControllerText, 0);
}

}  // namespace menu_screens_test
}  // namespace phc::test

namespace {

// A table the module builder could not find leaves its use out; the start says
// so once per table, and only when asked for (--verbose): the builder's report
// lists such tables.
TEST(ScreenDataReport, AnUnknownTableIsReportedOnceAndOnlyWhenAskedFor) {
    const bool verbose = phc::verbosity::verbose();
    const uint32_t screen = game::screenDataAddress(game::ScreenData::settingsViewportAspect);
    const uint32_t demo = game::demoDataAddress(game::DemoData::mainMenuDemoIndex);
    const uint32_t demo_count = game::demoDataCount(game::DemoData::mainMenuDemoIndex);
    game::setScreenDataAddress(game::ScreenData::settingsViewportAspect, 0);
    game::setDemoDataAddress(game::DemoData::mainMenuDemoIndex, 0, 0);
    const auto ask_twice = [] {
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(game::screenDataAddress(game::ScreenData::settingsViewportAspect), 0u);
            EXPECT_EQ(game::demoDataAddress(game::DemoData::mainMenuDemoIndex), 0u);
        }
        return testing::internal::GetCapturedStderr();
    };
    phc::verbosity::set_verbose(false);
    EXPECT_EQ(ask_twice(), "");
    phc::verbosity::set_verbose(true);
    EXPECT_EQ(ask_twice(),
              "[screens] the address of settingsViewportAspect is not known: what it draws or gives is left out\n"
              "[demos] the address of mainMenuDemoIndex is not known: what it draws or gives is left out\n");
    EXPECT_EQ(ask_twice(), "");
    phc::verbosity::set_verbose(verbose);
    game::setScreenDataAddress(game::ScreenData::settingsViewportAspect, screen);
    game::setDemoDataAddress(game::DemoData::mainMenuDemoIndex, demo, demo_count);
}

}  // namespace
