// The race setup screen's player count stage as game task 4 over the scripted
// OS side: the entry, the menu's input (repeat, limits, confirmation), the
// widgets' choreography pass by pass (the prompt's phases and forced phases,
// the rows' cascade in and their common exit, the cursor) and the hand-over
// to the save stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace race_setup_menu_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kA = 0x8000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;

// What both harnesses read of the screen: its cells, its task's words and
// its widgets found through their links.
class SetupCells {
protected:
    explicit SetupCells(FrontEndHarness& harness) : k(harness) {}
    uint8_t count() { return k.memory.u8(game::raceSession + game::race_session::playerCount); }
    uint8_t counter() { return k.memory.u8(game::frontEndSession + game::front_end_session::screenSubState); }
    uint16_t repeat() { return k.memory.u16(game::menuRepeatCounters); }
    uint8_t promptPhase() { return k.memory.u8(game::raceSetupPromptState); }
    int32_t code() { return k.memory.s32(game::screenExitCode); }
    uint32_t prompt() { return k.memory.u32(game::menuWidgetTasks); }
    uint32_t screenTask() {
        for (uint32_t t = game::firstGameTask(k.rdram()); t != 0; t = game::nextGameTask(k.rdram(), t))
            if (k.memory.u8(t + game::game_task::id) == kScreen)
                return t;
        return 0;
    }
    uint32_t screenPhase() { return screenTask() == 0 ? 0 : k.memory.u32(game::gameTaskSlot(screenTask(), 0)); }
    int32_t gate() { return k.memory.s32(game::gameTaskUserWord(screenTask(), game::race_setup_task::inputGate)); }
    // Row n (1..4) through the prompt's and the rows' links; 0 before it exists.
    uint32_t row(int n) {
        uint32_t t = prompt() == 0 ? 0 : k.memory.u32(prompt() + game::race_setup_prompt::firstRow);
        for (int i = 1; i < n && t != 0; ++i)
            t = k.memory.u32(t + game::player_count_option::nextRow);
        return t;
    }
    bool live(uint32_t t) { return t != 0 && k.memory.s16(t + game::callback_task::inUse) != 0; }
    int16_t rowX(int n) { return live(row(n)) ? k.memory.s16(row(n) + game::player_count_option::x) : -999; }
    std::vector<int> rowsX() { return {rowX(1), rowX(2), rowX(3), rowX(4)}; }
    // The cursor: the one record running the cursor's update.
    uint32_t cursor() {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (k.memory.s16(t + game::callback_task::inUse) != 0 &&
                k.memory.u32(t + game::callback_task::callback) == addr::updateRaceSetupPlayerCountCursor)
                return t;
        }
        return 0;
    }

private:
    FrontEndHarness& k;
};

// The menu phase and the widgets called alone, without a boot.
class RaceSetup : public ScreenPasses, protected SetupCells {
protected:
    RaceSetup() : SetupCells(kernel) {
        expose_folder_functions<29>();
        expose_folder_functions<30>();
    }
    void setConnected(uint8_t n) { kernel.memory.set_u8(game::connectedControllerCount, n); }
    // The menu phase alone, input open, with `players` chosen so far.
    void openMenu(uint8_t players) {
        game::createGameTask(rdram(), kScreen, addr::updateRaceSetupPlayerCountMenu, 100);
        setWord(kScreen, game::race_setup_task::inputGate, 1);
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, players);
        kernel.memory.set_u8(game::raceSetupPromptState, 3);
    }
};

std::vector<uint8_t> compressedSheet(uint32_t frames, uint8_t size) {
    std::vector<menu_test::FrameSpec> specs(frames, menu_test::FrameSpec{size, size});
    return encode_compressed_asset(menu_test::sheetBytes(specs, menu_test::distinctPalette(3)), 0);
}

// The booted game with its flow task gone and the screen as task 4: the
// screen's assets at their ROM ranges, port 0's pad through the controller
// thread, one game frame per pass.
class BootedSetup : public ::testing::Test, protected SetupCells {
protected:
    BootedSetup() : SetupCells(kernel) {}
    void SetUp() override {
        expose_folder_functions<29>();
        expose_folder_functions<30>();
        ASSERT_TRUE(pfs::bind_native_routines());
        const uint32_t frames[] = {28, 4, 48, 48, 12};
        for (size_t i = 0; i < std::size(game::kRaceSetupAssets); ++i) {
            const auto& asset = game::kRaceSetupAssets[i];
            const std::vector<uint8_t> coded = compressedSheet(frames[i], 16);
            ASSERT_LE(coded.size(), asset.romEnd - asset.romStart);
            kernel.os.place_rom(asset.romStart, coded);
        }
        kernel.boot();
        kernel.memory.set_u8(game::connectedControllerCount, 4);
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        game::createGameTask(kernel.rdram(), kScreen, addr::initRaceSetupMenu, 100);
    }
    Sounds pass(uint16_t buttons = 0) {
        kernel.os.set_pad(0, buttons);
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    // Passes until the entry has run.
    void enter() {
        for (int i = 0; i < 20 && screenPhase() != addr::updateRaceSetupPlayerCountMenu; ++i)
            pass();
        ASSERT_EQ(screenPhase(), addr::updateRaceSetupPlayerCountMenu);
    }
    // Passes from the entry until the input opens (the cursor faded in).
    void runToTheOpenInput() {
        for (int i = 0; i < 100 && gate() != 1; ++i)
            pass(promptPhase() == 1 && i % 2 == 0 ? kA : 0);
        ASSERT_EQ(gate(), 1);
    }

    FrontEndHarness kernel;
};

TEST_F(BootedSetup, TheEntrySetsTheScreenUpAndRunsNoWidget) {
    kernel.memory.set_u8(game::raceSetupUnlockLevel, 3);
    kernel.memory.set_u8(game::rumblePakPresent + 2, 1);
    kernel.memory.set_u8(game::saveMenuTransitionPhase + 1, 3);
    kernel.memory.set_u32(game::screenExitCode, 7);
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 3);
    kernel.memory.set_u8(game::racePlayerRecord(3) + 0x06, 9);
    kernel.memory.set_u8(game::rumbleGate, 1);
    enter();
    EXPECT_EQ(kernel.memory.u8(game::rumbleGate), 0);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(kernel.memory.s16(game::raceSession + game::race_session::courseId), 9);
    EXPECT_EQ(kernel.memory.u8(game::frontEndSession + game::front_end_session::setupValue), 1);
    EXPECT_EQ(kernel.memory.u8(game::raceSetupUnlockLevel), 0);
    EXPECT_EQ(kernel.memory.u8(game::rumblePakPresent + 2), 0);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuTransitionPhase + 1), 0);
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(3) + 0x06), 0);
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 0);
    for (const auto& asset : game::kRaceSetupAssets)
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * asset.slot), -1) << "slot " << asset.slot;
    ASSERT_NE(prompt(), 0u);
    EXPECT_EQ(kernel.memory.u32(prompt() + game::callback_task::callback), addr::initRaceSetupPlayerCountPrompt)
        << "the prompt's init runs on the first menu pass";
    pass();
    EXPECT_EQ(kernel.memory.u32(prompt() + game::callback_task::callback), addr::updateRaceSetupPlayerCountPrompt);
    EXPECT_EQ(kernel.memory.s16(prompt() + game::race_setup_prompt::alpha), 0);
}

TEST_F(BootedSetup, ThePromptFadesInThenAcceptsAOrStartAndBringsTheRowsInOnePassApart) {
    enter();
    std::vector<int> alphas;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(pass(kA).empty()) << "pass " << i << ": no press is read while the prompt fades in";
        alphas.push_back(kernel.memory.s16(game::raceSetupPromptAlpha));
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 32, 64, 96, 128, 160, 192, 224, 256}));
    EXPECT_EQ(promptPhase(), 1);
    pass();
    pass(kStart);  // the controller thread's read: the next pass sees it
    EXPECT_EQ(pass(), Sounds{1});
    EXPECT_EQ(promptPhase(), 2) << "the prompt adopts the phase in the same pass and slides";
    // The slide up: four passes, the 1-player row on the fourth.
    std::vector<int> ys{kernel.memory.s16(prompt() + game::race_setup_prompt::y)};
    for (int i = 1; i < 4; ++i) {
        const Sounds sounds = pass();
        ys.push_back(kernel.memory.s16(prompt() + game::race_setup_prompt::y));
        EXPECT_EQ(sounds, i == 3 ? Sounds{1} : Sounds{}) << "slide pass " << i;
    }
    EXPECT_EQ(ys, (std::vector<int>{-44, -60, -76, -92}));
    EXPECT_EQ(promptPhase(), 3);
    ASSERT_NE(row(1), 0u);
    // The cascade: each row takes its first step one pass after the row
    // above, and brings the next row in at x 112.
    const std::vector<std::vector<int>> cascade = {
        {112, 144, -999, -999}, {80, 112, 144, -999}, {48, 80, 112, 144},   {16, 48, 80, 112},    {-16, 16, 48, 80},
        {-48, -16, 16, 48},     {-80, -48, -16, 16},  {-80, -80, -48, -16}, {-80, -80, -80, -48}, {-80, -80, -80, -80},
    };
    for (size_t p = 0; p < cascade.size(); ++p) {
        const Sounds sounds = pass(kDown);
        EXPECT_EQ(rowsX(), cascade[p]) << "pass " << p;
        EXPECT_EQ(sounds, p < 3 ? Sounds{1} : Sounds{}) << "pass " << p << ": rows 1 to 3 bring the next in";
    }
    EXPECT_EQ(count(), 1) << "no input before the cursor is in";
    ASSERT_NE(cursor(), 0u) << "the last row brings the cursor in as it comes to rest";
    std::vector<int> cursorAlphas;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(gate(), 0);
        pass();
        cursorAlphas.push_back(kernel.memory.s16(cursor() + game::player_count_cursor::alpha));
    }
    EXPECT_EQ(cursorAlphas, (std::vector<int>{40, 80, 120, 160, 200, 240, 256}));
    EXPECT_EQ(gate(), 1);
    pass(kDown);
    EXPECT_EQ(pass(), Sounds{25});
    EXPECT_EQ(count(), 2);
}

TEST_F(RaceSetup, TheRaceFlowOpensTheScreenAsTask4AndSleepsInItsRoute) {
    game::createGameTask(rdram(), game::kRaceFlowTask, addr::openRaceSetupMenuFlow, 100);
    pass();
    EXPECT_EQ(phase(kScreen), addr::initRaceSetupMenu);
    EXPECT_EQ(phase(game::kRaceFlowTask), addr::routeRaceCharacterSetupFlow);
    EXPECT_EQ(state(game::kRaceFlowTask), game::kGameTaskSuspended);
}

// ---- The menu's input ----

// The cursor and the 2-player row as drawn, over 8 x 8 frames (the widget
// sheet's with four palettes), with the screen's origin at (160, 120).
// Cursor (frame 4) at (-104, -20 + 32(count - 1)): screen (56, 100 +
// 32(count - 1)), its alpha 0 + 40 after one update and 256 (as stored) from
// the seventh (280 held at 256). The shown 2-player row at (-80, 8), screen
// (80, 128), highlighted with a count of 2: the bullet (frame 3) in palette
// 2 - 1 = 1 and the large number (frame 1 of the number sheet) at (x + 12,
// y - 8), screen (92, 120); on even confirmation counts only its two player
// icons (frame 7) at x + 128 + 20i: screen (208, 128) and (228, 128).
TEST(PlayerCountDrawn, TheCursorFadesInBesideTheCountsRowAndTheChosenRowFlashesItsPlayerIcons) {
    menu_test::MenuWorld world;
    world.setDrawArea(288, 208, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kWidgetFrames = 8, kNumberFrames = 4;
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint16_t c : menu_test::distinctPalette(p + 2))
            colours.push_back(c);
    const uint32_t widgets = world.placeInSlot(
        game::kRaceSetupWidgetSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kWidgetFrames, menu_test::FrameSpec{8, 8, 0}),
                              colours));
    const uint32_t numbers = world.placeInSlot(
        game::kMenuNumberSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kNumberFrames, menu_test::FrameSpec{8, 8, 0}),
                              menu_test::distinctPalette(9)));
    const auto sprite = [&](uint32_t sheet, uint32_t frames, uint32_t frame, int x, int y, uint32_t palette,
                            int shade = 256) {
        return menu_test::DrawnSprite{
            x,    y, 8, 8, menu_test::frameImage(rdram, sheet, frame), menu_test::sheetPalette(sheet, frames, palette),
            shade};
    };
    game::initCallbackTaskScheduler(rdram, 0);
    game::initGameTaskScheduler(rdram);
    world.memory.set_u32(game::currentGameTask,
                         game::createGameTask(rdram, kScreen, addr::updateRaceSetupPlayerCountMenu, 100));
    const auto setCount = [&](uint8_t n) {
        world.memory.set_u8(game::raceSession + game::race_session::playerCount, n);
    };
    const auto drawn = [&](void (*draw)(uint8_t*, uint32_t), uint32_t task) {
        world.taken();
        draw(rdram, task);
        return menu_test::drawnSprites(world.taken());
    };

    const uint32_t cursor = game::createCallbackTask(rdram, addr::initRaceSetupPlayerCountCursor, 0, 99);
    game::initRaceSetupPlayerCountCursor(rdram, cursor);
    setCount(3);
    game::updateRaceSetupPlayerCountCursor(rdram, cursor);
    EXPECT_EQ(drawn(game::drawRaceSetupPlayerCountCursor, cursor),
              (std::vector<menu_test::DrawnSprite>{sprite(widgets, kWidgetFrames, 4, 56, 164, 0, 40)}));
    for (int i = 0; i < 6; ++i)
        game::updateRaceSetupPlayerCountCursor(rdram, cursor);
    setCount(1);
    EXPECT_EQ(drawn(game::drawRaceSetupPlayerCountCursor, cursor),
              (std::vector<menu_test::DrawnSprite>{sprite(widgets, kWidgetFrames, 4, 56, 100, 0)}));

    const uint32_t row = game::createCallbackTask(rdram, addr::initRaceSetupTwoPlayerOption, 0, 99);
    game::initRaceSetupTwoPlayerOption(rdram, row);
    world.memory.set_u16(row + game::player_count_option::x, static_cast<uint16_t>(-80));
    world.memory.set_u8(row + game::player_count_option::state, 1);
    setCount(2);
    const std::vector<menu_test::DrawnSprite> shown = {sprite(widgets, kWidgetFrames, 3, 80, 128, 1),
                                                       sprite(numbers, kNumberFrames, 1, 92, 120, 0)};
    const std::vector<menu_test::DrawnSprite> flash = {sprite(widgets, kWidgetFrames, 7, 208, 128, 0),
                                                       sprite(widgets, kWidgetFrames, 7, 228, 128, 0)};
    for (const auto& [count, expected] : {std::pair{0, shown}, std::pair{4, flash}, std::pair{5, shown}}) {
        world.memory.set_u8(game::frontEndSession + game::front_end_session::screenSubState,
                            static_cast<uint8_t>(count));
        EXPECT_EQ(drawn(game::drawRaceSetupTwoPlayerOption, row), expected) << "confirmation count " << count;
    }
}

// The save stage's four player panels as drawn (its panel frame),
// slid to rest by the frame's own updates (140 one-pixel steps over nine
// passes: (-136, -96), (-136, 4), (4, -96), (4, 4)), over a widget sheet of 13
// frames of 16 x 16 with four palettes in slot 33 and a number sheet of 145
// frames of 8 x 8 in slot 31, the whole screen the drawing area, origin
// (160, 120); no number or money format is known, so no text. Panel k at
// screen (160 + x, 120 + y) = (24, 24), (24, 124), (164, 24), (164, 124):
// frames 10, 11, 12 at x, x + 64, x + 128 in palette k (selector k + 1), at
// alpha 256 for the players below the count and 80 for the others, then the
// money icon, frame 144, at (x + 2, y + 20) in its own palette 0 at alpha 240.
// Two players: panels 0 and 1 full, 2 and 3 dimmed; four players: all full.
TEST(SavePanelsDrawn, TheFourBarsRestAtTheCornersWithTheAbsentPlayersDimmed) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kWidgetFrames = 13, kNumberFrames = 145;
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint16_t c : menu_test::distinctPalette(p + 4))
            colours.push_back(c);
    const uint32_t widgets = world.placeInSlot(
        game::kRaceSetupWidgetSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kWidgetFrames, menu_test::FrameSpec{16, 16, 0}),
                              colours));
    const uint32_t numbers = world.placeInSlot(
        game::kRaceSetupNumberSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kNumberFrames, menu_test::FrameSpec{8, 8, 0}),
                              menu_test::distinctPalette(9)));
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, 0);
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, 0);
    game::initCallbackTaskScheduler(rdram, 0);
    const uint32_t frame = game::createCallbackTask(rdram, addr::initRaceSetupSavePanelFrame, 0, 99);
    game::initRaceSetupSavePanelFrame(rdram, frame);
    for (int pass = 0; pass < 9; ++pass) {
        game::updateRaceSetupSavePanelFrame(rdram, frame);
        game::resetRenderCallbackQueues(rdram);
    }
    ASSERT_EQ(world.memory.u8(frame + game::save_panel_frame::phase), 1) << "at rest after nine passes";

    const int corners[4][2] = {{24, 24}, {24, 124}, {164, 24}, {164, 124}};
    for (uint8_t count : {uint8_t{2}, uint8_t{4}}) {
        world.memory.set_u8(game::raceSession + game::race_session::playerCount, count);
        std::vector<menu_test::DrawnSprite> expected;
        for (uint32_t k = 0; k < 4; ++k) {
            const auto [x, y] = corners[k];
            const int shade = k < count ? 256 : 80;
            for (uint32_t i = 0; i < 3; ++i)
                expected.push_back({x + 64 * static_cast<int>(i), y, 16, 16,
                                    menu_test::frameImage(rdram, widgets, 10 + i),
                                    menu_test::sheetPalette(widgets, kWidgetFrames, k), shade});
            expected.push_back({x + 2, y + 20, 8, 8, menu_test::frameImage(rdram, numbers, 144),
                                menu_test::sheetPalette(numbers, kNumberFrames, 0), 240});
        }
        world.taken();
        game::drawRaceSetupSavePlayerPanels(rdram, frame);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected) << int(count) << " players";
    }
}

struct InputCase {
    const char* name;
    uint8_t connected;
    uint8_t start;                // the count before the first pass
    std::vector<uint32_t> pads;   // port 0's buttons, one word per pass
    std::vector<uint8_t> counts;  // the count after each pass
    Sounds sounds;                // every sound of the passes, in order
    uint8_t confirmed;            // the confirmation counter at the end
};
class MenuInput : public RaceSetup, public ::testing::WithParamInterface<InputCase> {};

TEST_P(MenuInput, MovesWithinTheLimitsAndConfirmsTheCountAfterTheMove) {
    const InputCase& c = GetParam();
    setConnected(c.connected);
    openMenu(c.start);
    std::vector<uint8_t> counts;
    Sounds sounds;
    for (uint32_t pad : c.pads) {
        for (int s : pass(pad))
            sounds.push_back(s);
        counts.push_back(count());
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(sounds, c.sounds);
    EXPECT_EQ(counter(), c.confirmed);
}

std::vector<uint32_t> held(uint32_t pad, int passes) { return std::vector<uint32_t>(passes, pad); }
std::vector<uint8_t> counts(std::initializer_list<std::pair<uint8_t, int>> runs) {
    std::vector<uint8_t> out;
    for (auto [value, n] : runs)
        out.insert(out.end(), n, value);
    return out;
}

const InputCase kInputCases[] = {
    // Held from its press: the press, 8 passes later, then every 3 passes.
    {"HoldDownRepeatsAfterEightThenEveryThree",
     4,
     1,
     held(kDown, 16),
     counts({{2, 8}, {3, 3}, {4, 5}}),
     {25, 25, 25},
     0},
    {"HoldUpOnTheStick", 4, 4, held(game::kStickUp, 12), counts({{3, 8}, {2, 3}, {1, 1}}), {25, 25, 25}, 0},
    {"ReleaseRestartsTheRepeat", 4, 1, {kDown, kDown, 0, kDown, kDown}, {2, 2, 2, 3, 3}, {25, 25}, 0},
    {"OneControllerStaysAtOne", 1, 1, held(kDown, 10), counts({{1, 10}}), {}, 0},
    {"NoControllerStaysAtOne", 0, 1, held(kDown, 10), counts({{1, 10}}), {}, 0},
    {"UpAtOneIsSilent", 3, 1, {kUp, 0, kUp}, {1, 1, 1}, {}, 0},
    {"DownAtTheConnectedCountIsSilent", 2, 2, {kDown}, {2}, {}, 0},
    {"UpAndDownTogetherGoUp", 4, 3, {kUp | kDown}, {2}, {25}, 0},
    {"AOnAMoveConfirmsTheNewCount", 4, 1, {kDown | kA}, {2}, {25, 24}, 1},
    {"StartConfirms", 4, 3, {kStart}, {3}, {24}, 1},
    {"TheConfirmedCountNoLongerMoves", 4, 2, {kA, kDown, kUp, kA}, {2, 2, 2, 2}, {24}, 4},
};
INSTANTIATE_TEST_SUITE_P(Table, MenuInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaceSetup, TheHoldCounterWrapsFrom0xFFFETo10AndTheConfirmationCounterStopsAt19) {
    EXPECT_EQ(game::nextMenuRepeatCounter(0), 0);
    EXPECT_EQ(game::nextMenuRepeatCounter(1), 2);
    EXPECT_EQ(game::nextMenuRepeatCounter(0xFFFD), 0xFFFE);
    EXPECT_EQ(game::nextMenuRepeatCounter(0xFFFE), 10);
    setConnected(4);
    openMenu(2);
    kernel.memory.set_u16(game::menuRepeatCounters, 0xFFFE);
    pass(kDown);
    EXPECT_EQ(repeat(), 10);
    pass(kDown);
    EXPECT_EQ(repeat(), 11);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::screenSubState, 1);
    for (int i = 0; i < 30; ++i)
        pass();
    EXPECT_EQ(counter(), 19);
}

TEST_F(RaceSetup, TheInputIsClosedUntilTheCursorOpensItAndAfterTheRowsLeave) {
    setConnected(4);
    openMenu(1);
    for (int32_t gate : {0, 2}) {
        setWord(kScreen, game::race_setup_task::inputGate, gate);
        EXPECT_TRUE(pass(kDown | kA).empty());
        pass();
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(counter(), 0);
    }
}

// ---- The confirmed choice to the hand-over ----

class Leaving : public BootedSetup, public ::testing::WithParamInterface<int> {};

TEST_P(Leaving, TheRowsLeaveTogetherThePromptSlidesBackAndTheSaveStageFollows) {
    const int players = GetParam();
    enter();
    runToTheOpenInput();
    for (int i = 1; i < players; ++i) {
        pass(kDown);
        pass();
    }
    ASSERT_EQ(count(), players);
    pass(kA);
    pass();
    ASSERT_EQ(counter(), 1);
    // The counter runs to 19; the chosen row flashes meanwhile.
    int toNineteen = 1;
    while (counter() != 19) {
        pass();
        ++toNineteen;
    }
    EXPECT_EQ(toNineteen, 19);
    EXPECT_EQ(code(), players == 1 ? 1 : 0) << "a count of 1 sends the cursor off on the pass the counter reaches 19";
    const int16_t cursorX = kernel.memory.s16(cursor() + game::player_count_cursor::x);
    EXPECT_EQ(cursorX, players == 1 ? -136 : -104);
    // The leaving pass: the signal travels down the whole list in one pass.
    pass();
    EXPECT_EQ(code(), 1);
    EXPECT_EQ(rowsX(), (std::vector<int>{-112, -112, -112, -112}));
    for (int i = 2; i <= 5; ++i) {
        pass();
        EXPECT_EQ(rowX(4), -80 - 32 * i) << "leaving pass " << i;
    }
    EXPECT_EQ(cursor(), 0u) << "the cursor has gone";
    EXPECT_EQ(gate(), 1);
    pass();
    EXPECT_FALSE(live(row(1)) || live(row(2)) || live(row(3)) || live(row(4))) << "all removed on the sixth pass";
    EXPECT_EQ(gate(), 2) << "set by the last row's removal";
    EXPECT_EQ(promptPhase(), 3) << "the prompt ran before the rows";
    std::vector<int> ys;
    for (int i = 0; i < 5; ++i) {
        pass();
        ys.push_back(kernel.memory.s16(prompt() + game::race_setup_prompt::y));
    }
    EXPECT_EQ(ys, (std::vector<int>{-92, -76, -60, -44, -28}));
    EXPECT_EQ(promptPhase(), 5);
    EXPECT_EQ(screenPhase(), addr::updateRaceSetupPlayerCountMenu);
    pass();
    EXPECT_EQ(screenPhase(), addr::initRaceSetupSaveMenu);
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(promptPhase(), 5) << "the hand-over pass still runs the widgets";
    EXPECT_EQ(count(), players);
}
INSTANTIATE_TEST_SUITE_P(Counts, Leaving, ::testing::Values(1, 2, 3, 4));

// ---- The prompt's forced phases ----

struct ForcedCase {
    const char* name;
    uint8_t phase;
    int16_t alpha;
    std::vector<int> alphas;  // after each update
    std::vector<int> phases;
};
class ForcedPrompt : public RaceSetup, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(ForcedPrompt, AForcedPhaseTakesTheForcedAlphaAndFadesOutBelowOpaque) {
    const ForcedCase& c = GetParam();
    game::createGameTask(rdram(), kScreen, addr::raceSetupMenuNoop, 100);
    kernel.memory.set_u32(game::currentGameTask, task(kScreen));
    const uint32_t widget = game::createCallbackTask(rdram(), addr::initRaceSetupPlayerCountPrompt, 0, 100);
    game::initRaceSetupPlayerCountPrompt(rdram(), widget);
    kernel.memory.set_u8(game::raceSetupPromptState, c.phase);
    kernel.memory.set_u16(game::raceSetupPromptAlpha, static_cast<uint16_t>(c.alpha));
    std::vector<int> alphas, phases;
    for (size_t i = 0; i < c.alphas.size(); ++i) {
        game::updateRaceSetupPlayerCountPrompt(rdram(), widget);
        alphas.push_back(kernel.memory.s16(game::raceSetupPromptAlpha));
        phases.push_back(kernel.memory.u8(game::raceSetupPromptState));
    }
    EXPECT_EQ(alphas, c.alphas);
    EXPECT_EQ(phases, c.phases);
}

const ForcedCase kForcedCases[] = {
    {"SixOpaqueAtOnce", 6, 256, {256, 256}, {6, 6}},
    {"SevenAt255FadesOutAndHides", 7, 255, {207, 159, 111, 63, 15, 0, 0, 0}, {7, 7, 7, 7, 7, 8, 8, 8}},
    {"FiveBelowOpaqueFadesOutToo", 5, 100, {52, 4, 0}, {5, 5, 8}},
};
INSTANTIATE_TEST_SUITE_P(Table, ForcedPrompt, ::testing::ValuesIn(kForcedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The rumble check ----

// The screen entered, then its task handed to the save stage with `players`
// chosen, every player already settled on fresh data (state 5, their first
// checks shown): the save stage hands on to the rumble check after its 15
// ready passes.
class RumbleCheck : public BootedSetup {
protected:
    void start(uint8_t players, std::initializer_list<int32_t> results) {
        enter();
        setResults(results);
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, players);
        kernel.memory.set_u32(game::gameTaskSlot(screenTask(), 0), addr::initRaceSetupSaveMenu);
        pass();
        ASSERT_EQ(screenPhase(), addr::updateRaceSetupSaveMenu);
        for (uint32_t i = 0; i < players; ++i) {
            kernel.memory.set_u16(game::saveMenuStateCell(i), game::kSaveMenuReadyFresh);
            kernel.memory.set_u8(game::saveMenuCheckCell(i), 2);
        }
        for (int i = 0; i < 15; ++i) {
            ASSERT_EQ(screenPhase(), addr::updateRaceSetupSaveMenu) << "ready pass " << i;
            pass();
        }
        ASSERT_EQ(screenPhase(), addr::updateRaceSetupRumblePrompt);
        ASSERT_EQ(state(), 6);
    }
    void setResults(std::initializer_list<int32_t> results) {
        uint32_t port = 0;
        for (int32_t r : results)
            kernel.os.set_motor_init_result(port++, r);
    }
    uint8_t state() { return kernel.memory.u8(game::rumblePromptState); }
    uint16_t message() { return kernel.memory.u16(game::rumblePromptMessage); }
    uint8_t mask() { return kernel.memory.u8(game::rumblePakPortMask); }
    std::vector<int> present() {
        std::vector<int> out;
        for (uint32_t i = 0; i < 4; ++i)
            out.push_back(kernel.memory.u8(game::rumblePakPresent + i));
        return out;
    }
    // Passes until the prompt is in `wanted`; the passes it took.
    int runTo(uint8_t wanted) {
        int passes = 0;
        while (state() != wanted && passes < 100) {
            pass();
            ++passes;
        }
        EXPECT_EQ(state(), wanted);
        return passes;
    }
    // A press read on the pass after it goes down; the sounds of both passes.
    Sounds press(uint16_t buttons) {
        Sounds sounds = pass(buttons);
        for (int s : pass())
            sounds.push_back(s);
        return sounds;
    }
    size_t motorInits() { return kernel.os.calls_of("osMotorInit").size(); }
};

TEST_F(RumbleCheck, EveryPlayerReadyShowsTheResultAndOnePressLeadsToTheCharacterSelect) {
    start(3, {0, 2, 0, 1});
    kernel.memory.set_u8(game::rumblePakPresent + 3, 1);
    const size_t before = motorInits();
    pass();
    EXPECT_EQ(motorInits() - before, 3u) << "one request per player, in one pass";
    EXPECT_EQ(mask(), 0b111);
    EXPECT_EQ(present(), (std::vector<int>{1, 1, 1, 1})) << "the fourth player's entry is left as it was";
    EXPECT_EQ(kernel.memory.u8(game::rumblePromptAllReady), 1);
    EXPECT_EQ(message(), 2);
    runTo(3);
    EXPECT_EQ(press(kA), Sounds{1});
    EXPECT_EQ(state(), 4);
    runTo(5);
    pass();
    EXPECT_EQ(screenPhase(), addr::initCharacterSelectMenu);
}

TEST_F(RumbleCheck, AMissingPakAsksAgainThenTheRecheckWaitsSeventeenPassesAndTheQuestionFollows) {
    start(2, {0, 1});
    pass();
    EXPECT_EQ(mask(), 0b01);
    EXPECT_EQ(kernel.memory.u8(game::rumblePromptAllReady), 0);
    EXPECT_EQ(message(), 0);
    runTo(1);
    // The second player inserts a pak; the first takes theirs out.
    setResults({11, 0});
    EXPECT_EQ(press(kStart), Sounds{1});
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(message(), 1);
    pass();
    EXPECT_EQ(state(), 7) << "the check runs on the pass after the accept";
    EXPECT_EQ(mask(), 0b10);
    EXPECT_EQ(present(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(runTo(8), 17);
    EXPECT_EQ(message(), 2);
    press(kA);
    EXPECT_EQ(state(), 9);
    EXPECT_EQ(message(), 3);
    EXPECT_EQ(kernel.memory.u8(game::rumblePromptChoice), 1);
    EXPECT_TRUE(press(kDown).empty()) << "down on the lower answer does nothing";
    EXPECT_EQ(press(kUp), Sounds{25});
    EXPECT_EQ(press(kA), Sounds{1});
    EXPECT_EQ(state(), 3) << "one player has a pak: the result once more";
    EXPECT_EQ(message(), 2);
}

struct AnswerCase {
    const char* name;
    int32_t result;      // osMotorInit for the one player, every check
    uint16_t answer;     // the buttons of the answering press
    uint8_t stateAfter;  // rumblePromptState after it
    Sounds sounds;
};
class RumbleAnswers : public RumbleCheck, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RumbleAnswers, TheQuestionChecksAgainOrGoesOnByTheAnswer) {
    const AnswerCase& c = GetParam();
    start(1, {c.result});
    pass();
    if (c.result == 0) {
        runTo(3);
        // Going through the question needs a missing pak first.
        setResults({1});
        kernel.memory.set_u8(game::rumblePromptState, 1);
    }
    runTo(1);
    setResults({c.result});
    press(kA);
    runTo(8);
    press(kA);
    ASSERT_EQ(state(), 9);
    EXPECT_EQ(press(c.answer), c.sounds);
    EXPECT_EQ(state(), c.stateAfter);
}

const AnswerCase kAnswerCases[] = {
    {"CheckAgainAsksToInsertThePaks", 1, kA, 1, {1}},
    {"GoOnWithoutAnyPakLeavesAtOnce", 1, kUp | kA, 4, {25, 1}},
    {"GoOnWithAPakShowsTheResult", 0, kUp | kStart, 3, {25, 1}},
    {"AMoveAloneChangesNothingElse", 4, kUp, 9, {25}},
};
INSTANTIATE_TEST_SUITE_P(Table, RumbleAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaceSetup, ARowWithoutANextRowLeavesWithoutHandingTheSignalDown) {
    // The row that should have brought the next one in got no task (the pool
    // was used up): its leaving pass has no row to put into state 2.
    game::createGameTask(rdram(), kScreen, addr::raceSetupMenuNoop, 100);
    kernel.memory.set_u32(game::currentGameTask, task(kScreen));
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    const uint32_t widget = game::createCallbackTask(rdram(), addr::initRaceSetupOnePlayerOption, 0, 99);
    game::initRaceSetupOnePlayerOption(rdram(), widget);
    kernel.memory.set_u16(widget + game::player_count_option::x, static_cast<uint16_t>(-80));
    kernel.memory.set_u8(widget + game::player_count_option::state, 2);
    kernel.memory.set_u32(widget + game::player_count_option::nextRow, 0);
    game::updateRaceSetupOnePlayerOption(rdram(), widget);
    EXPECT_EQ(kernel.memory.s16(widget + game::player_count_option::x), -112);
    EXPECT_EQ(code(), 1) << "the exit code for a count of 2 is still set";
}

}  // namespace race_setup_menu_test
}  // namespace phc::test
