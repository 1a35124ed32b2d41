// The character select screen as game task 4 over the scripted OS side: the
// short and the full entry, the intro, the selection on every player's own
// port (repeat, skip over taken positions, confirm, withdraw), the tokens'
// flights, the question and its answers, the fade-out and the exit to the
// router, with the widgets' choreography pass by pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace character_select_test {

namespace addr = game::addr;
namespace cs = game::character_select;
using Sounds = std::vector<int>;

constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kFlow = game::kRaceFlowTask;
constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400, kLeft = 0x0200,
                   kRight = 0x0100;

// The game data the screen reads, at synthetic addresses: the roster order
// of the widgets' layout, a voice per position (40 + position), and so on.
constexpr uint32_t kRosterOrder = 0x80390000;
constexpr uint32_t kVoices = 0x80390010;
constexpr uint32_t kMarkerFrames = 0x80390060;
constexpr int kVoiceBase = 40;

const game::ScreenData kPlacedData[] = {game::ScreenData::characterSelectRosterOrder,
                                        game::ScreenData::characterSelectVoiceSounds,
                                        game::ScreenData::cursorMarkerFrames};
void placeGameData(GuestRdram& memory) {
    const uint16_t order[] = {5, 0, 1, 2, 3, 4};
    for (uint32_t p = 0; p < 6; ++p) {
        memory.set_u16(kRosterOrder + 2 * p, order[p]);
        memory.set_u16(kVoices + 2 * p, static_cast<uint16_t>(kVoiceBase + p));
    }
    for (uint32_t f = 0; f < 4; ++f)
        memory.set_u16(kMarkerFrames + 2 * f, static_cast<uint16_t>(14 + f));
    game::setScreenDataAddress(game::ScreenData::characterSelectRosterOrder, kRosterOrder);
    game::setScreenDataAddress(game::ScreenData::characterSelectVoiceSounds, kVoices);
    game::setScreenDataAddress(game::ScreenData::cursorMarkerFrames, kMarkerFrames);
}
void forgetGameData() {
    for (const auto data : kPlacedData)
        game::setScreenDataAddress(data, 0);
}

class CharacterSelect : public ScreenPasses {
protected:
    CharacterSelect() {
        expose_folder_functions<30>();
        // A heap with the render scratch block, so the widgets' draws queue
        // (no pass here submits a frame, so none runs).
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        placeGameData(kernel.memory);
    }
    ~CharacterSelect() override { forgetGameData(); }

    uint8_t cell(uint32_t field) { return kernel.memory.u8(game::characterSelectState + field); }
    void setCell(uint32_t field, uint8_t v) { kernel.memory.set_u8(game::characterSelectState + field, v); }
    int16_t progress() { return kernel.memory.s16(game::characterSelectState + cs::bannerProgress); }
    int cursor(uint32_t i) { return static_cast<int8_t>(cell(cs::cursorPositions + i)); }
    std::vector<int> cursors() {
        std::vector<int> out;
        for (uint32_t i = 0; i < players; ++i)
            out.push_back(cursor(i));
        return out;
    }
    uint8_t roster(uint32_t i) { return kernel.memory.u8(game::racePlayerRecord(i) + game::kRosterIndex); }
    uint8_t confirmed(uint32_t i) { return kernel.memory.u8(game::racePlayerRecord(i) + game::kConfirmed); }
    uint8_t token(uint32_t i) { return cell(cs::tokenStates + i); }
    uint32_t widget(uint32_t entry) { return kernel.memory.u32(game::menuWidgetTasks + 4 * entry); }
    int16_t tokenField(uint32_t field, uint32_t i) { return kernel.memory.s16(widget(4) + field + 2 * i); }
    uint16_t saveStatus(uint32_t j) {
        return kernel.memory.u16(game::frontEndSession + game::front_end_session::pakStatus + 2 * j);
    }

    // The screen task with `count` players: a short entry (after the race
    // setup) unless `full`; the playing players' saves hold `unlock`.
    void open(uint8_t count, uint8_t unlock = 0, bool full = false) {
        players = count;
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, count);
        kernel.memory.set_u8(game::frontEndSession + game::front_end_session::setupValue, full ? 0 : 1);
        for (uint32_t i = 0; i < 4; ++i)
            kernel.memory.set_u8(game::controllerPakSaveImage(i) + game::controller_pak_save::rosterUnlockFlags,
                                 i < count ? unlock : 0);
        game::createGameTask(rdram(), kScreen, addr::initCharacterSelectMenu, 100);
    }
    // A pass with port i holding held[i].
    Sounds passAll(std::array<uint32_t, 4> held) {
        for (uint32_t i = 1; i < 4; ++i)
            setPad(i, held[i]);
        return pass(held[0]);
    }
    // One press of `buttons` on `port` (a pass with it, a pass without).
    Sounds press(uint32_t port, uint32_t buttons) {
        std::array<uint32_t, 4> held{};
        held[port] = buttons;
        Sounds sounds = passAll(held);
        const Sounds after = passAll({});
        sounds.insert(sounds.end(), after.begin(), after.end());
        return sounds;
    }
    // From the entry through the fade-in and the intro to the open roster.
    void runToSelection() {
        for (int i = 0; i < 20 && !(cell(cs::phase) == game::kCharacterSelectIntro && progress() == 256); ++i)
            pass();
        ASSERT_EQ(progress(), 256);
        press(0, kA);
        for (int i = 0; i < 40 && cell(cs::rosterReady) != 1; ++i)
            pass();
        ASSERT_EQ(cell(cs::rosterReady), 1);
        pass();  // the screen reads roster ready from this pass on
    }
    // Passes until every token has landed and the question is fully open.
    void runToOpenQuestion() {
        for (int i = 0; i < 30 && !(phase(kScreen) == addr::updateCharacterSelectConfirmationMenu && progress() == 256);
             ++i)
            pass();
        ASSERT_EQ(phase(kScreen), addr::updateCharacterSelectConfirmationMenu);
        ASSERT_EQ(progress(), 256);
    }

    uint32_t players = 1;
};

// ---- The skip over taken positions ----

struct SkipCase {
    const char* name;
    std::array<int32_t, 4> positions;  // player 0 steps; the others stand
    uint32_t players;
    int32_t from, to;
    game::CharacterSelectStep direction;
    bool unlocked;
    int32_t expected;
};

class SkipTakenPositions : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTakenPositions, TheCursorJumpsOverTakenPositionsOrStaysWhenNoneIsFreeThatWay) {
    const SkipCase& c = GetParam();
    EXPECT_EQ(game::skipTakenCharacterPositions(c.positions, 0, c.players, c.from, c.to, c.direction, c.unlocked),
              c.expected);
}

// clang-format off
const SkipCase kSkipCases[] = {
    {"FreeStep", {2, 4, 5, 1}, 2, 2, 3, game::kStepRight, false, 3},
    {"OverOneRight", {2, 3, 5, 1}, 2, 2, 3, game::kStepRight, false, 4},
    {"OverTwoRight", {2, 3, 4, 1}, 3, 2, 3, game::kStepRight, false, 5},
    {"NoneFreeRightStays", {3, 4, 5, 1}, 3, 3, 4, game::kStepRight, false, 3},
    {"OverOneLeft", {3, 2, 5, 1}, 2, 3, 2, game::kStepLeft, false, 1},
    {"LockedZeroCountsAsTaken", {2, 1, 5, 4}, 2, 2, 1, game::kStepLeft, false, 2},
    {"UnlockedZeroIsFree", {2, 1, 5, 4}, 2, 2, 1, game::kStepLeft, true, 0},
    {"PlayersPastTheCountDoNotTake", {2, 4, 3, 1}, 2, 2, 3, game::kStepRight, false, 3},
    // A cursor that did not move but stands on a taken position is pushed on.
    {"UnmovedOnATakenPositionIsPushed", {2, 2, 5, 1}, 2, 2, 2, game::kStepRight, false, 3},
    {"UnmovedAtTheEndStays", {5, 5, 5, 1}, 2, 5, 5, game::kStepRight, false, 5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, SkipTakenPositions, ::testing::ValuesIn(kSkipCases),
                         [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// ---- Entries ----

TEST_F(CharacterSelect, AShortEntryShowsTheScreenAtTheNextPassWithPlayerNOnRosterIndexNMinusOne) {
    for (uint32_t i = 0; i < 4; ++i) {
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, 4);
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kConfirmed, 1);
    }
    kernel.memory.set_u8(game::hiddenModeFlag, 3);
    open(3);
    pass();
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectMenu);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 1);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(roster(i), i);
        EXPECT_EQ(cursor(i), static_cast<int>(i) + 1);
        EXPECT_EQ(confirmed(i), 0);
    }
    EXPECT_EQ(cell(cs::sharingAllowed), 1);
    EXPECT_EQ(cell(cs::stepDirection), game::kStepRight);
    // The six widgets in their entries, the panel frames last (priority 99).
    const uint32_t inits[] = {addr::updateCharacterSelectConfirmationBanner, addr::updateCharacterSelectRosterIcons,
                              addr::updateCharacterSelectPlayerPanelFrames,
                              addr::updateCharacterSelectPlayerCursorMarkers,
                              addr::updateCharacterSelectSelectedCharacterTokens};
    for (uint32_t e = 0; e < 5; ++e)
        EXPECT_EQ(kernel.memory.u32(widget(e) + game::callback_task::callback), inits[e]) << "entry " << e;
    EXPECT_EQ(kernel.memory.u16(widget(2) + game::callback_task::priority), 99);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 0);
    EXPECT_EQ(cell(cs::phase), game::kCharacterSelectIntro);
}

TEST_F(CharacterSelect, TheIntroOpensIn6PassesAndTakesAOnlyFullyOpenThenThePanelsAndTheRosterComeIn) {
    open(2);
    kernel.memory.set_u16(game::frontEndSession + game::front_end_session::pakStatus + 0, 18);
    kernel.memory.set_u16(game::frontEndSession + game::front_end_session::pakStatus + 2, 5);
    kernel.memory.set_u16(game::frontEndSession + game::front_end_session::pakStatus + 4, 18);  // not playing
    pass();
    pass();  // the fade ends: phase 1, and the banner opens in the same pass
    std::vector<int> opening{progress()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(passAll({i % 2 == 0 ? kA : 0u, 0, 0, 0}).empty()) << "A is not taken before the banner is open";
        opening.push_back(progress());
    }
    EXPECT_EQ(opening, (std::vector<int>{48, 96, 144, 192, 240, 256}));
    pass();
    EXPECT_EQ(pass(kStart), Sounds{1});
    EXPECT_EQ(cell(cs::phase), game::kCharacterSelectSelecting) << "the banner handles phase 2 in the same pass";
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 99);
    EXPECT_EQ(saveStatus(0), 19);
    EXPECT_EQ(saveStatus(1), 19);
    EXPECT_EQ(saveStatus(2), 18);
    // The lower row opens over 4 passes (4 to 36), then the roster slides in
    // from 184 to -80 (the extra character locked) in 17 passes.
    const uint32_t frames = widget(2);
    std::vector<int> lowerY{kernel.memory.s16(frames + game::panel_frames::y + 6)};
    for (int i = 0; i < 3; ++i) {
        pass();
        lowerY.push_back(kernel.memory.s16(frames + game::panel_frames::y + 6));
    }
    EXPECT_EQ(lowerY, (std::vector<int>{12, 20, 28, 36}));
    EXPECT_EQ(cell(cs::panelMailbox), 2);
    int passes = 0;
    while (passes < 40 && kernel.memory.u8(widget(1) + game::roster_icons::state) != 2) {
        pass();
        ++passes;
    }
    EXPECT_EQ(passes, 17);
    EXPECT_EQ(kernel.memory.s16(widget(1) + game::roster_icons::x), -80);
    EXPECT_EQ(kernel.memory.s16(widget(3) + game::cursor_markers::baseX), -112);
}

TEST_F(CharacterSelect, TheUnlockedRosterStopsAtMinus64In16PassesAndTheCursorReachesPosition0) {
    open(1, 1);
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(cell(cs::extraUnlocked), 1);
    EXPECT_EQ(kernel.memory.s16(widget(1) + game::roster_icons::targetX), -64);
    EXPECT_EQ(kernel.memory.s16(widget(3) + game::cursor_markers::baseX), -96);
    runToSelection();
    EXPECT_EQ(kernel.memory.s16(widget(1) + game::roster_icons::x), -64);
    EXPECT_EQ(press(0, kLeft), Sounds{25});
    EXPECT_EQ(cursor(0), 0);
    EXPECT_EQ(roster(0), 5);
    EXPECT_TRUE(press(0, kLeft).empty());
    EXPECT_EQ(cursor(0), 0);
}

// ---- Selection ----

TEST_F(CharacterSelect, HoldingRightStepsAtOnceThenAfter10PassesThenEverySecondPassAndStopsAt5) {
    open(1);
    runToSelection();
    ASSERT_EQ(cursor(0), 1);
    std::vector<int> stepsAt;
    for (int n = 1; n <= 20; ++n) {
        const Sounds sounds = pass(kRight);
        if (sounds == Sounds{25})
            stepsAt.push_back(n);
    }
    EXPECT_EQ(stepsAt, (std::vector<int>{1, 11, 13, 15}));
    EXPECT_EQ(cursor(0), 5);
    EXPECT_EQ(roster(0), 4);
    EXPECT_EQ(kernel.memory.u16(game::menuRepeatCounters), 21);
    pass();
    EXPECT_EQ(kernel.memory.u16(game::menuRepeatCounters), 0) << "released: the counter starts again";
}

TEST_F(CharacterSelect, AHoldCounterAt0xFFFEWrapsTo12AndKeepsRepeating) {
    open(1);
    runToSelection();
    pass(kRight);
    kernel.memory.set_u16(game::menuRepeatCounters, 0xFFFE);
    pass(kRight);
    EXPECT_EQ(kernel.memory.u16(game::menuRepeatCounters), 12);
}

TEST_F(CharacterSelect, EveryPlayerStepsOnTheirOwnPortAndSkipsTheOthersPositions) {
    open(3);
    runToSelection();
    ASSERT_EQ(cursors(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(press(0, kRight), Sounds{25});
    EXPECT_EQ(cursors(), (std::vector<int>{4, 2, 3})) << "over players 2 and 3";
    EXPECT_EQ(press(2, kLeft), Sounds{25});
    EXPECT_EQ(cursors(), (std::vector<int>{4, 2, 1})) << "over player 2";
    EXPECT_TRUE(press(1, kLeft).empty()) << "position 1 taken, position 0 locked: it stays";
    EXPECT_EQ(cursors(), (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(roster(0), 3);
    EXPECT_EQ(roster(2), 0);
}

TEST_F(CharacterSelect, WithSharingAllowedCursorsMayMeet) {
    kernel.memory.set_u8(game::hiddenModeFlag, 1);
    open(2);
    runToSelection();
    EXPECT_EQ(press(0, kRight), Sounds{25});
    EXPECT_EQ(cursors(), (std::vector<int>{2, 2}));
}

TEST_F(CharacterSelect, AConfirmPlaysThePositionsVoiceAndFliesATokenAndBWithdrawsIt) {
    open(2);
    runToSelection();
    press(0, kRight);
    press(0, kRight);  // position 4 (over player 2 at 2)
    ASSERT_EQ(cursor(0), 4);
    EXPECT_EQ(press(0, kA), Sounds{kVoiceBase + 4});
    EXPECT_EQ(confirmed(0), 1);
    EXPECT_EQ(token(0), game::kTokenFlying);
    EXPECT_TRUE(press(0, kRight).empty()) << "a confirmed player's cursor stays";
    EXPECT_EQ(cursor(0), 4);
    EXPECT_TRUE(press(1, kB).empty()) << "B before confirming does nothing";
    // Withdrawn during the flight; a new confirm starts a fresh flight.
    passAll({kB, 0, 0, 0});
    EXPECT_EQ(confirmed(0), 0);
    EXPECT_EQ(token(0), game::kTokenNone);
    passAll({});
    press(0, kLeft);
    ASSERT_EQ(cursor(0), 3);
    passAll({kA, 0, 0, 0});
    EXPECT_EQ(token(0), game::kTokenFlying);
    EXPECT_EQ(tokenField(game::tokens::scale, 0), 1);
    EXPECT_EQ(tokenField(game::tokens::x, 0), 32 * 2 - 64) << "from roster index 2";
    EXPECT_EQ(tokenField(game::tokens::y, 0), -8);
    EXPECT_EQ(tokenField(game::tokens::steps, 0), 0);
}

TEST_F(CharacterSelect, AAndBInOnePassPlayTheVoiceAndLeaveThePlayerUnconfirmed) {
    open(1);
    runToSelection();
    EXPECT_EQ(press(0, kA | kB), Sounds{kVoiceBase + 1});
    EXPECT_EQ(confirmed(0), 0);
    EXPECT_EQ(token(0), game::kTokenNone);
}

// The pulse of 32 passes the markers and the question's highlight share:
// down by 9 for 16 passes, up by 9 for 16.
std::vector<int> pulseFrom(int alpha) {
    std::vector<int> out;
    for (int n = 0; n < 32; ++n)
        out.push_back(alpha += n <= 15 ? -9 : 9);
    return out;
}

TEST_F(CharacterSelect, TheMarkersAndTheQuestionsHighlightPulseDownTo112AndBackOver32Passes) {
    open(1);
    runToSelection();
    const uint32_t markers = widget(3);
    const int start = kernel.memory.s16(markers + game::cursor_markers::alpha);
    const uint8_t counter = kernel.memory.u8(markers + game::cursor_markers::pulse);
    std::vector<int> alphas;
    for (int n = 0; n < 32; ++n) {
        pass();
        alphas.push_back(kernel.memory.s16(markers + game::cursor_markers::alpha));
    }
    std::vector<int> pulse;
    for (int n = 0, alpha = start, c = counter; n < 32; ++n, c = (c + 1) % 32)
        pulse.push_back(alpha += c <= 15 ? -9 : 9);
    EXPECT_EQ(alphas, pulse);
    EXPECT_EQ(alphas.back(), start) << "a full pulse returns to where it was";
    EXPECT_EQ(*std::min_element(alphas.begin(), alphas.end()), 112) << "from the first pulse on";
    press(0, kA);
    runToOpenQuestion();
    const uint32_t banner = widget(0);
    // The question opens with the seeds 256 and 0; the pulse runs once the banner is open.
    std::vector<int> highlight{kernel.memory.s16(banner + game::banner::pulseAlpha)};
    for (int n = 0; n < 31; ++n) {
        pass();
        highlight.push_back(kernel.memory.s16(banner + game::banner::pulseAlpha));
    }
    std::vector<int> expected = pulseFrom(256);
    EXPECT_EQ(*std::min_element(expected.begin(), expected.end()), 112);
    expected.insert(expected.begin(), 256);  // the pass that opened the banner fully
    expected.pop_back();
    EXPECT_EQ(highlight, expected);
}

// Three players' cursor markers as drawn, over a widget sheet of 8 x 8
// frames, before and after the roster is ready and as the cursors meet: the
// marker of player i at base -112 + 32 x its position, y -24 (screen 160 +
// x, 96); its frame the marker frames' entry (14 + index) whose index adds 1
// for another even player on its position and 2 for another odd one; the
// pulse 256 - 9 = 247 after one update, 238 after two, a confirmed player's
// marker as stored (256).
TEST_F(CharacterSelect, TheCursorMarkersShowTheirFellowsOnTheirPositionAndPulseUntilConfirmed) {
    constexpr uint32_t kFrames = 20, kList = 0x80500000;
    const uint32_t sheet = menu_test::placeInSlot(
        rdram(), game::kCharacterSelectWidgetSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0}),
                              menu_test::distinctPalette(7)));
    kernel.memory.set_u16(game::menuDrawExtentX, 320);
    kernel.memory.set_u16(game::menuDrawExtentY, 240);
    kernel.memory.set_u16(game::menuDrawOriginX, 160);
    kernel.memory.set_u16(game::menuDrawOriginY, 120);
    kernel.memory.set_u32(game::frameWorkArea, 0);
    kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    players = 3;
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 3);
    const uint8_t order[] = {5, 0, 1, 2, 3, 4};  // the roster index at each position
    const auto place = [&](uint32_t i, uint8_t position) {
        setCell(cs::cursorPositions + i, position);
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, order[position]);
    };
    place(0, 2);
    place(1, 2);
    place(2, 4);
    kernel.memory.set_u8(game::racePlayerRecord(1) + game::kConfirmed, 1);
    const uint32_t markers = game::createCallbackTask(rdram(), addr::initCharacterSelectPlayerCursorMarkers, 0, 100);
    game::initCharacterSelectPlayerCursorMarkers(rdram(), markers);
    const auto drawn = [&] {
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCharacterSelectPlayerCursorMarkers(rdram(), markers);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    };
    const auto marker = [&](int x, uint32_t frame, int shade) {
        return menu_test::DrawnSprite{
            160 + x, 96, 8, 8, menu_test::frameImage(rdram(), sheet, frame), menu_test::sheetPalette(sheet, kFrames, 0),
            shade};
    };
    EXPECT_TRUE(drawn().empty()) << "hidden until the roster is ready";
    setCell(cs::rosterReady, 1);
    game::updateCharacterSelectPlayerCursorMarkers(rdram(), markers);
    // Players 0 and 1 share position 2 (x -48): 0 sees an odd fellow (index
    // 2), 1 an even one (index 1); player 2 alone on position 4 (x 16).
    EXPECT_EQ(drawn(),
              (std::vector<menu_test::DrawnSprite>{marker(-48, 16, 247), marker(-48, 15, 256), marker(16, 14, 247)}));
    place(2, 2);
    game::updateCharacterSelectPlayerCursorMarkers(rdram(), markers);
    // All three on position 2: players 0 and 2 see both kinds (index 3),
    // player 1 two even fellows (index 1).
    EXPECT_EQ(drawn(),
              (std::vector<menu_test::DrawnSprite>{marker(-48, 17, 238), marker(-48, 15, 256), marker(-48, 17, 238)}));
}

// The roster strip as drawn, two players, the extra character unlocked by
// player 1's save byte, player 2 confirmed on roster index 2: over 8-bit 8 x
// 8 frames (sheet 33 of 70, sheet 31 of 70), the origin at (160, 120), the
// strip at y -16 (screen 104). Index s at x + 32s, the extra one (5) at x -
// 32; an icon wholly past the screen's right edge is not drawn.
// - Five passes sliding from 184: x = 184 - 5 * 16 = 104, screen 264: index 0
//   at 264, 1 at 296, 5 at 232 (2 to 4 at 328 and beyond are off the
//   screen); the blink at 5 (at most 9): frames s + 55, as stored.
// - Eleven more: 184 - 16 * 16 = -72, held at the target -64, screen 96; the
//   blink at 16 (10 or more): frames s + 61; index 2 taken: sheet 31 frame 2
//   + 65 = 67 at 96 shade; 0 to 4 at 96, 128, 160, 192, 224, 5 at 64.
TEST_F(CharacterSelect, TheRosterStripSlidesInBlinksAndDimsTheTakenCharacter) {
    constexpr uint32_t kFrames = 70, kList = 0x80500000;
    const auto sheetIn = [&](uint32_t slot, uint32_t seed) {
        return menu_test::placeInSlot(
            rdram(), slot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0, true}),
                                  menu_test::distinctPalette(seed)));
    };
    const uint32_t widgets = sheetIn(game::kCharacterSelectWidgetSheetSlot, 7);
    const uint32_t numbers = sheetIn(game::kCharacterSelectNumberSheetSlot, 9);
    kernel.memory.set_u16(game::menuDrawExtentX, 320);
    kernel.memory.set_u16(game::menuDrawExtentY, 240);
    kernel.memory.set_u16(game::menuDrawOriginX, 160);
    kernel.memory.set_u16(game::menuDrawOriginY, 120);
    kernel.memory.set_u32(game::frameWorkArea, 0);
    kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    players = 2;
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    kernel.memory.set_u8(game::controllerPakSaveImage(0) + game::controller_pak_save::rosterUnlockFlags, 1);
    kernel.memory.set_u8(game::controllerPakSaveImage(1) + game::controller_pak_save::rosterUnlockFlags, 0);
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::kConfirmed, 0);
    kernel.memory.set_u8(game::racePlayerRecord(1) + game::kConfirmed, 1);
    kernel.memory.set_u8(game::racePlayerRecord(1) + game::kRosterIndex, 2);
    const uint32_t roster = game::createCallbackTask(rdram(), addr::initCharacterSelectRosterIcons, 0, 100);
    game::initCharacterSelectRosterIcons(rdram(), roster);
    kernel.memory.set_u8(roster + game::roster_icons::state, 1);  // started by the panel frames
    const auto drawn = [&] {
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCharacterSelectRosterIcons(rdram(), roster);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    };
    const auto icon = [&](uint32_t sheet, uint32_t frame, int x, int shade) {
        return menu_test::DrawnSprite{
            x,    104, 8, 8, menu_test::frameImage(rdram(), sheet, frame), menu_test::sheetPalette(sheet, kFrames, 0),
            shade};
    };
    for (int f = 0; f < 5; ++f)
        game::updateCharacterSelectRosterIcons(rdram(), roster);
    EXPECT_EQ(drawn(), (std::vector<menu_test::DrawnSprite>{icon(widgets, 55, 264, 256), icon(widgets, 56, 296, 256),
                                                            icon(widgets, 60, 232, 256)}))
        << "sliding in";
    for (int f = 0; f < 11; ++f)
        game::updateCharacterSelectRosterIcons(rdram(), roster);
    EXPECT_EQ(drawn(), (std::vector<menu_test::DrawnSprite>{icon(widgets, 61, 96, 256), icon(widgets, 62, 128, 256),
                                                            icon(numbers, 67, 160, 96), icon(widgets, 64, 192, 256),
                                                            icon(widgets, 65, 224, 256), icon(widgets, 66, 64, 256)}))
        << "arrived";
}

// The four panel frames as drawn, two players, over a widget sheet and a
// number sheet of 145 frames of 8 x 8 texels with four palettes each, the
// origin at (160, 120) (the player numbers' text is left out: the ASCII
// sheet is not placed). Panel k at (X, Y): frames 35, 36 and 12 of the
// widget sheet at X, X + 64 and X + 128 with palette select k + 1, the
// sheet's palette k (the select counts from 1, 0 the frame's own), at 256
// for players 1 and 2 and 80 for the panels without a player, which add
// frame 144 of the number sheet at (X + 2, Y + 20), 240, in its own palette
// 0. Panels at
// (-136, -96), (-136, 4), (4, -96), (4, 4): screen (24, 24), (24, 124),
// (164, 24), (164, 124); once opening (state 1) the lower row grows 8 a
// pass: after 4 passes 4 + 32 = 36, screen y 156, and the row stops there.
TEST_F(CharacterSelect, ThePanelFramesTakeTheirPlayersColoursDimTheEmptyOnesAndTheLowerRowOpensDown) {
    constexpr uint32_t kFrames = 145, kList = 0x80500000;
    const auto sheetIn = [&](uint32_t slot, uint32_t seed) {
        std::vector<uint16_t> colours;
        for (uint32_t p = 0; p < 4; ++p)
            for (uint16_t c : menu_test::distinctPalette(seed + p))
                colours.push_back(c);
        return menu_test::placeInSlot(
            rdram(), slot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0}), colours));
    };
    const uint32_t widgets = sheetIn(game::kCharacterSelectWidgetSheetSlot, 7);
    const uint32_t numbers = sheetIn(game::kCharacterSelectNumberSheetSlot, 20);
    kernel.memory.set_u16(game::menuDrawExtentX, 320);
    kernel.memory.set_u16(game::menuDrawExtentY, 240);
    kernel.memory.set_u16(game::menuDrawOriginX, 160);
    kernel.memory.set_u16(game::menuDrawOriginY, 120);
    kernel.memory.set_u32(game::frameWorkArea, 0);
    kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    players = 2;
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    const uint32_t frames = game::createCallbackTask(rdram(), addr::initCharacterSelectPlayerPanelFrames, 0, 100);
    game::initCharacterSelectPlayerPanelFrames(rdram(), frames);
    const auto drawn = [&] {
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCharacterSelectPlayerPanelFrames(rdram(), frames);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    };
    const auto sprite = [&](uint32_t sheet, uint32_t frame, int x, int y, uint32_t palette, int shade) {
        return menu_test::DrawnSprite{x,
                                      y,
                                      8,
                                      8,
                                      menu_test::frameImage(rdram(), sheet, frame),
                                      menu_test::sheetPalette(sheet, kFrames, palette),
                                      shade};
    };
    const auto panels = [&](int lowerY) {
        const int xs[4] = {24, 24, 164, 164}, ys[4] = {24, lowerY, 24, lowerY};
        std::vector<menu_test::DrawnSprite> out;
        for (uint32_t k = 0; k < 4; ++k) {
            const int shade = k < 2 ? 256 : 80;
            out.push_back(sprite(widgets, 35, xs[k], ys[k], k, shade));
            out.push_back(sprite(widgets, 36, xs[k] + 64, ys[k], k, shade));
            out.push_back(sprite(widgets, 12, xs[k] + 128, ys[k], k, shade));
            if (k >= 2)
                out.push_back(sprite(numbers, 144, xs[k] + 2, ys[k] + 20, 0, 240));
        }
        return out;
    };
    game::updateCharacterSelectPlayerPanelFrames(rdram(), frames);
    EXPECT_EQ(drawn(), panels(124)) << "closed";
    setCell(cs::panelMailbox, 1);
    game::updateCharacterSelectPlayerPanelFrames(rdram(), frames);
    EXPECT_EQ(drawn(), panels(132)) << "one pass opening";
    for (int f = 0; f < 5; ++f)
        game::updateCharacterSelectPlayerPanelFrames(rdram(), frames);
    EXPECT_EQ(drawn(), panels(156)) << "open";
}

// The banner as drawn at (-112, -28), screen (48, 92), over a frame sheet
// and the widget sheet of 25 frames of 8 x 8 texels, the text left out (its
// scripts are not placed). Its frame, every piece at the progress: frame 2
// at (44, 88), 4 at (260, 88); for c = 0 ... 208 by 16, 3 at (48 + c, 88) and 8
// at (48 + c, 128); 7 at (44, 128), 9 at (260, 128); for r = 0, 16, 32, 5 at
// (44, 92 + r), 6 at (260, 92 + r) and 11 at (48 + c, 92 + r). The question
// (phase 4) opens by 48 a pass from 0: its options at (124, 108) (frame 23)
// and (124, 124) (frame 24) and the highlight (frame 18) at (124, 108 + 16 x
// cursor). Cursor 1:
// - one pass, 48: all three at 48;
// - two, 96: the first at 96, the second no longer below 96 so 256 (the
//   cursor's), the highlight at 96 on the second option;
// cursor 0, seeds 256 and 0 for the pulse:
// - six passes, 48 ... 240 then 256: first 256, second 96, the highlight at
//   the seed 256; seven: the pulse's first step, 256 - 9 = 247.
// The intro (phase 1), open from a progress of 256: after one update the
// blink counter is 1, prompt frame 5 at (x + 208, y + 32) = (256, 124) as
// stored; after eight more 9, frame 6.
TEST_F(CharacterSelect, TheBannerFramesItsBoxAtItsProgressAndShowsTheQuestionsOptionsOrTheIntrosBlinkingPrompt) {
    constexpr uint32_t kFrames = 25, kList = 0x80500000;
    const auto sheetIn = [&](uint32_t slot, uint32_t seed) {
        return menu_test::placeInSlot(
            rdram(), slot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{8, 8, 0}),
                                  menu_test::distinctPalette(seed)));
    };
    const uint32_t window = sheetIn(game::kCharacterSelectWindowFrameSlot, 3);
    const uint32_t widgets = sheetIn(game::kCharacterSelectWidgetSheetSlot, 7);
    kernel.memory.set_u16(game::menuDrawExtentX, 320);
    kernel.memory.set_u16(game::menuDrawExtentY, 240);
    kernel.memory.set_u16(game::menuDrawOriginX, 160);
    kernel.memory.set_u16(game::menuDrawOriginY, 120);
    kernel.memory.set_u32(game::frameWorkArea, 0);
    kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    const auto sprite = [&](uint32_t sheet, uint32_t frame, int x, int y, int shade) {
        return menu_test::DrawnSprite{
            x,    y, 8, 8, menu_test::frameImage(rdram(), sheet, frame), menu_test::sheetPalette(sheet, kFrames, 0),
            shade};
    };
    const auto box = [&](int progress) {
        std::vector<menu_test::DrawnSprite> out{sprite(window, 2, 44, 88, progress),
                                                sprite(window, 4, 260, 88, progress)};
        for (int c = 0; c <= 208; c += 16) {
            out.push_back(sprite(window, 3, 48 + c, 88, progress));
            out.push_back(sprite(window, 8, 48 + c, 128, progress));
        }
        out.push_back(sprite(window, 7, 44, 128, progress));
        out.push_back(sprite(window, 9, 260, 128, progress));
        for (int r = 0; r <= 32; r += 16) {
            out.push_back(sprite(window, 5, 44, 92 + r, progress));
            out.push_back(sprite(window, 6, 260, 92 + r, progress));
            for (int c = 0; c <= 208; c += 16)
                out.push_back(sprite(window, 11, 48 + c, 92 + r, progress));
        }
        return out;
    };
    const auto question = [&](int progress, int first, int second, int cursor, int highlight) {
        std::vector<menu_test::DrawnSprite> out = box(progress);
        out.push_back(sprite(widgets, 23, 124, 108, first));
        out.push_back(sprite(widgets, 24, 124, 124, second));
        out.push_back(sprite(widgets, 18, 124, 108 + 16 * cursor, highlight));
        return out;
    };
    const auto intro = [&](uint32_t frame) {
        std::vector<menu_test::DrawnSprite> out = box(256);
        out.push_back(sprite(widgets, frame, 256, 124, 256));
        return out;
    };
    uint32_t banner = 0;
    const auto open = [&](uint8_t phase, int16_t progress, uint8_t cursor) {
        setCell(cs::phase, phase);
        kernel.memory.set_u16(game::characterSelectState + cs::bannerProgress, static_cast<uint16_t>(progress));
        kernel.memory.set_u16(game::characterSelectState + cs::pulseAlphaSeed, 256);
        setCell(cs::pulseCounterSeed, 0);
        setCell(cs::questionCursor, cursor);
        banner = game::createCallbackTask(rdram(), addr::initCharacterSelectConfirmationBanner, 0, 100);
        game::initCharacterSelectConfirmationBanner(rdram(), banner);
    };
    const auto drawnAfter = [&](int updates) {
        for (int u = 0; u < updates; ++u)
            game::updateCharacterSelectConfirmationBanner(rdram(), banner);
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCharacterSelectConfirmationBanner(rdram(), banner);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    };
    open(game::kCharacterSelectQuestion, 0, 1);
    EXPECT_EQ(drawnAfter(1), question(48, 48, 48, 1, 48)) << "opening, 48";
    EXPECT_EQ(drawnAfter(1), question(96, 96, 256, 1, 96)) << "opening, 96";
    open(game::kCharacterSelectQuestion, 0, 0);
    EXPECT_EQ(drawnAfter(6), question(256, 256, 96, 0, 256)) << "open";
    EXPECT_EQ(drawnAfter(1), question(256, 256, 96, 0, 247)) << "the pulse's first step";
    open(game::kCharacterSelectIntro, 256, 0);
    EXPECT_EQ(drawnAfter(1), intro(5)) << "blink counter 1";
    EXPECT_EQ(drawnAfter(8), intro(6)) << "blink counter 9";
}

// ---- Tokens ----

struct FlightCase {
    uint32_t player;
    uint8_t rosterIndex;
};

class TokenFlight : public CharacterSelect, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(TokenFlight, ATokenLandsOnItsPanelOnTheFourthPassAtScale32) {
    const auto [i, r] = GetParam();
    // The tokens widget over open panel frames.
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
    const uint32_t frames = game::createCallbackTask(rdram(), addr::initCharacterSelectPlayerPanelFrames, 0, 99);
    game::initCharacterSelectPlayerPanelFrames(rdram(), frames);
    kernel.memory.set_u16(frames + game::panel_frames::y + 2, 36);
    kernel.memory.set_u16(frames + game::panel_frames::y + 6, 36);
    kernel.memory.set_u32(game::menuWidgetTasks + 8, frames);
    const uint32_t tokens = game::createCallbackTask(rdram(), addr::initCharacterSelectSelectedCharacterTokens, 0, 100);
    kernel.memory.set_u32(game::menuWidgetTasks + 16, tokens);
    game::initCharacterSelectSelectedCharacterTokens(rdram(), tokens);
    kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, r);
    setCell(cs::tokenStates + i, game::kTokenStart);
    game::updateCharacterSelectSelectedCharacterTokens(rdram(), tokens);
    const int startX = r == 5 ? -112 : 32 * r - 64;
    EXPECT_EQ(tokenField(game::tokens::x, i), startX);
    EXPECT_EQ(tokenField(game::tokens::y, i), -8);
    const int targetX = kernel.memory.s16(frames + game::panel_frames::x + 2 * i) + 56;
    const int targetY = kernel.memory.s16(frames + game::panel_frames::y + 2 * i) + 24;
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(token(i), game::kTokenFlying) << "pass " << n;
        game::updateCharacterSelectSelectedCharacterTokens(rdram(), tokens);
    }
    EXPECT_EQ(token(i), game::kTokenArrived);
    EXPECT_EQ(tokenField(game::tokens::x, i), targetX);
    EXPECT_EQ(tokenField(game::tokens::y, i), targetY);
    EXPECT_EQ(tokenField(game::tokens::scale, i), 32);
}

std::vector<FlightCase> everyFlight() {
    std::vector<FlightCase> cases;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint8_t r = 0; r < 6; ++r)
            cases.push_back({i, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlayerAndRosterIndex, TokenFlight, ::testing::ValuesIn(everyFlight()),
                         [](const ::testing::TestParamInfo<FlightCase>& info) {
                             return "Player" + std::to_string(info.param.player + 1) + "Roster" +
                                    std::to_string(info.param.rosterIndex);
                         });

TEST_F(CharacterSelect, Player1OnRosterIndex0FliesSixteenStepsAPassAlongTheLine) {
    open(1);
    runToSelection();
    press(0, kA);  // the start pass, then one flying pass
    EXPECT_EQ(tokenField(game::tokens::distanceX, 0), 16);
    EXPECT_EQ(tokenField(game::tokens::distanceY, 0), 64);
    EXPECT_EQ(kernel.memory.u8(widget(4) + game::tokens::verticalLonger), 1);
    EXPECT_EQ(kernel.memory.u8(widget(4) + game::tokens::growInterval), 2);
    EXPECT_EQ(tokenField(game::tokens::stepsPerPass, 0), 16);
    std::vector<std::array<int, 3>> path{
        {tokenField(game::tokens::x, 0), tokenField(game::tokens::y, 0), tokenField(game::tokens::scale, 0)}};
    for (int n = 0; n < 3; ++n) {
        pass();
        path.push_back(
            {tokenField(game::tokens::x, 0), tokenField(game::tokens::y, 0), tokenField(game::tokens::scale, 0)});
    }
    EXPECT_EQ(path, (std::vector<std::array<int, 3>>{{-68, -24, 9}, {-72, -40, 17}, {-76, -56, 25}, {-80, -72, 32}}));
}

TEST_F(CharacterSelect, TheSlideOutMovesThePanelsAndTokens140OutAnd68UpOrDownIn9PassesAndStopsAtMinus276) {
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
    const uint32_t frames = game::createCallbackTask(rdram(), addr::initCharacterSelectPlayerPanelFrames, 0, 99);
    game::initCharacterSelectPlayerPanelFrames(rdram(), frames);
    for (const uint32_t k : {1u, 3u})
        kernel.memory.set_u16(frames + game::panel_frames::y + 2 * k, 36);
    kernel.memory.set_u16(frames + game::panel_frames::exitSlopeX, 140);
    kernel.memory.set_u16(frames + game::panel_frames::exitSlopeY, 68);
    kernel.memory.set_u8(frames + game::panel_frames::state, 3);
    kernel.memory.set_u32(game::menuWidgetTasks + 8, frames);
    const uint32_t tokens = game::createCallbackTask(rdram(), addr::initCharacterSelectSelectedCharacterTokens, 0, 100);
    kernel.memory.set_u32(game::menuWidgetTasks + 16, tokens);
    std::vector<int> x0;
    for (int n = 0; n < 12 && kernel.memory.u8(frames + game::panel_frames::state) == 3; ++n) {
        game::updateCharacterSelectSelectedCharacterTokens(rdram(), tokens);
        x0.push_back(kernel.memory.s16(frames + game::panel_frames::x));
    }
    EXPECT_EQ(x0, (std::vector<int>{-152, -168, -184, -200, -216, -232, -248, -264, -276}))
        << "the last pass stops after 12 of its 16 steps";
    EXPECT_EQ(kernel.memory.u8(frames + game::panel_frames::state), 4);
    const int wantX[] = {-276, -276, 144, 144}, wantY[] = {-164, 104, -164, 104};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(kernel.memory.s16(frames + game::panel_frames::x + 2 * k), wantX[k]) << "panel " << k;
        EXPECT_EQ(kernel.memory.s16(frames + game::panel_frames::y + 2 * k), wantY[k]) << "panel " << k;
        EXPECT_EQ(tokenField(game::tokens::x, k), wantX[k] + 56) << "token " << k;
        EXPECT_EQ(tokenField(game::tokens::y, k), wantY[k] + 24) << "token " << k;
    }
}

TEST_F(CharacterSelect, AFlightShorterThan32PixelsKeepsItsSizeUntilItLandsInsteadOfDividingByZero) {
    // Panel 1 moved (a stored state) to just below the roster: 8 pixels to fly.
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
    const uint32_t frames = game::createCallbackTask(rdram(), addr::initCharacterSelectPlayerPanelFrames, 0, 99);
    game::initCharacterSelectPlayerPanelFrames(rdram(), frames);
    kernel.memory.set_u16(frames + game::panel_frames::x, static_cast<uint16_t>(-120));
    kernel.memory.set_u16(frames + game::panel_frames::y, static_cast<uint16_t>(-40));
    kernel.memory.set_u32(game::menuWidgetTasks + 8, frames);
    const uint32_t tokens = game::createCallbackTask(rdram(), addr::initCharacterSelectSelectedCharacterTokens, 0, 100);
    kernel.memory.set_u32(game::menuWidgetTasks + 16, tokens);
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::kRosterIndex, 0);
    setCell(cs::tokenStates, game::kTokenStart);
    game::updateCharacterSelectSelectedCharacterTokens(rdram(), tokens);
    EXPECT_EQ(kernel.memory.u8(tokens + game::tokens::growInterval), 0);
    std::vector<int> scales;
    for (int n = 0; n < 4; ++n) {
        game::updateCharacterSelectSelectedCharacterTokens(rdram(), tokens);
        scales.push_back(tokenField(game::tokens::scale, 0));
    }
    EXPECT_EQ(scales, (std::vector<int>{1, 1, 1, 32}));
    EXPECT_EQ(token(0), game::kTokenArrived);
    EXPECT_EQ(tokenField(game::tokens::y, 0), -16);
}

// ---- The question ----

TEST_F(CharacterSelect, TheQuestionComesOnlyAfterTheLastTokenLandsAndChoosingAgainKeepsEveryCursor) {
    open(2);
    runToSelection();
    press(1, kRight);
    press(0, kA);
    for (int i = 0; i < 6; ++i)
        pass();
    ASSERT_EQ(token(0), game::kTokenArrived);
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectMenu) << "player 2 has not chosen";
    passAll({0, kA, 0, 0});
    for (int i = 0; i < 4; ++i) {
        pass();
        EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectMenu) << "the second token still flies";
    }
    EXPECT_EQ(token(1), game::kTokenArrived) << "landed on the fourth pass; the screen sees it on the next";
    pass();
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectConfirmationMenu);
    EXPECT_EQ(cell(cs::phase), game::kCharacterSelectQuestion);
    runToOpenQuestion();
    // Down, up, down: only changes sound.
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_TRUE(press(0, kDown).empty());
    EXPECT_EQ(press(0, kUp), Sounds{25});
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectMenu);
    EXPECT_EQ(cursors(), (std::vector<int>{1, 3}));
    EXPECT_EQ(confirmed(0), 0);
    EXPECT_EQ(confirmed(1), 0);
    EXPECT_EQ(token(0), game::kTokenNone);
    // Confirm both again, then B at the question chooses again as well.
    passAll({kA, kA, 0, 0});
    runToOpenQuestion();
    EXPECT_EQ(press(0, kB), Sounds{24});
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectMenu);
    EXPECT_EQ(cell(cs::phase), game::kCharacterSelectSelecting);
}

TEST_F(CharacterSelect, GoingOnSlidesThePanelsFadesOutBy36AndHandsBackWithCode0) {
    open(1);
    game::createGameTask(rdram(), kFlow, addr::routeRaceCharacterSetupFlow, 100);
    game::suspendGameTask(rdram(), kFlow);
    runToSelection();
    press(0, kA);
    runToOpenQuestion();
    EXPECT_EQ(passAll({kA, 0, 0, 0}), Sounds{24});
    EXPECT_EQ(phase(kScreen), addr::fadeOutCharacterSelectMenu);
    EXPECT_EQ(cell(cs::panelMailbox), 3);
    std::vector<int> fade, panelX;
    for (int i = 0; i < 8; ++i) {
        pass();
        fade.push_back(word(kScreen, game::character_select_task::fadeAlpha));
        panelX.push_back(kernel.memory.s16(widget(2) + game::panel_frames::x));
    }
    EXPECT_EQ(fade, (std::vector<int>{36, 72, 108, 144, 180, 216, 252, 255}));
    // The slide starts in the pass after the panels take state 3 and the last
    // fade pass runs no widget: 7 passes of 16 steps, short of the end.
    EXPECT_EQ(panelX.back(), -136 - 16 * 7);
    EXPECT_EQ(holdAfterPass, 1);
    // The exit waits for both frame records.
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    kernel.memory.set_u32(game::screenExitCode, 99);
    kernel.call(game::fn::updateGameTaskScheduler);
    EXPECT_NE(task(kScreen), 0u);
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    kernel.call(game::fn::updateGameTaskScheduler);
    EXPECT_EQ(task(kScreen), 0u);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
    EXPECT_NE(state(kFlow), game::kGameTaskSuspended);
    EXPECT_EQ(kernel.memory.u8(game::frameSubmitHold), 0);
}

// ---- The booted game: the full entry loads its sheets ----

// The booted game with four controllers, its start-up flow gone: the screen's
// sheets at their ROM ranges, every port's pad through the controller thread,
// one game frame per pass.
class BootedCharacterSelect : public ::testing::Test {
protected:
    BootedCharacterSelect() : kernel(SyntheticGameData{}, 0xF) {}
    void SetUp() override {
        expose_folder_functions<29>();
        expose_folder_functions<30>();
        expose_folder_functions<31>();  // the split-screen select the router moves on to
        expose_folder_functions<32>();  // and the course menu
        placeGameData(kernel.memory);
        const uint32_t frames[] = {64, 160, 48, 48, 12};
        for (size_t i = 0; i < std::size(game::kRaceSetupAssets); ++i) {
            const auto& asset = game::kRaceSetupAssets[i];
            std::vector<menu_test::FrameSpec> specs(frames[i], menu_test::FrameSpec{8, 8});
            const std::vector<uint8_t> coded =
                encode_compressed_asset(menu_test::sheetBytes(specs, menu_test::distinctPalette(3)), 0);
            ASSERT_LE(coded.size(), asset.romEnd - asset.romStart);
            kernel.os.place_rom(asset.romStart, coded);
        }
        kernel.boot();
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
    }
    ~BootedCharacterSelect() override { forgetGameData(); }
    uint8_t* rdram() { return kernel.rdram(); }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == id)
                return t;
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    uint8_t cell(uint32_t field) { return kernel.memory.u8(game::characterSelectState + field); }
    int16_t progress() { return kernel.memory.s16(game::characterSelectState + cs::bannerProgress); }
    int cursor(uint32_t i) { return static_cast<int8_t>(cell(cs::cursorPositions + i)); }
    uint8_t roster(uint32_t i) { return kernel.memory.u8(game::racePlayerRecord(i) + game::kRosterIndex); }
    uint8_t confirmed(uint32_t i) { return kernel.memory.u8(game::racePlayerRecord(i) + game::kConfirmed); }
    // One game frame with port i's pad holding held[i].
    void pass(std::array<uint16_t, 4> held = {}) {
        for (uint32_t i = 0; i < 4; ++i)
            kernel.os.set_pad(i, held[i]);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        ASSERT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
    }
    void press(uint32_t port, uint16_t buttons) {
        std::array<uint16_t, 4> held{};
        held[port] = buttons;
        pass(held);
        pass();
        pass();
    }
    // From the intro to the open roster.
    void runToSelection() {
        for (int i = 0; i < 40 && !(cell(cs::phase) == game::kCharacterSelectIntro && progress() == 256); ++i)
            pass();
        ASSERT_EQ(progress(), 256);
        press(0, kA);
        for (int i = 0; i < 40 && cell(cs::rosterReady) != 1; ++i)
            pass();
        ASSERT_EQ(cell(cs::rosterReady), 1);
        pass();
    }

    FrontEndHarness kernel;
};

TEST_F(BootedCharacterSelect, AFullEntryLoadsTheSheetsAndRestoresThePositionsOfTheStoredRosterIndices) {
    const uint8_t stored[] = {5, 2, 0, 9};
    for (uint32_t i = 0; i < 4; ++i)
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, stored[i]);
    kernel.memory.set_u8(game::characterSelectState + cs::cursorPositions + 3, 4);
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
    kernel.memory.set_u8(game::menuBackFlag, 1);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::setupValue, 1);
    kernel.memory.set_u8(game::controllerPakSaveImage(0) + game::controller_pak_save::rosterUnlockFlags, 1);
    game::createGameTask(rdram(), game::kScreenTask, addr::initCharacterSelectMenu, 100);
    for (int i = 0; i < 20 && phase(game::kScreenTask) != addr::updateCharacterSelectMenu; ++i)
        pass();
    ASSERT_EQ(phase(game::kScreenTask), addr::updateCharacterSelectMenu);
    EXPECT_EQ(kernel.memory.u8(game::menuBackFlag), 0);
    for (const auto& asset : game::kRaceSetupAssets)
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * asset.slot), -1) << "slot " << asset.slot;
    EXPECT_EQ(cursor(0), 0);
    EXPECT_EQ(cursor(1), 3);
    EXPECT_EQ(cursor(2), 1);
    EXPECT_EQ(cursor(3), 4) << "an index no position shows leaves the position";
    // The fade-in from 255 takes 8 passes.
    int passes = 0;
    while (passes < 20 && cell(cs::phase) == game::kCharacterSelectFadingIn) {
        pass();
        ++passes;
    }
    EXPECT_EQ(passes, 8);
}

TEST_F(BootedCharacterSelect, TwoCoincidingStoredIndicesPushTheCursorsRightBeforeAnyStep) {
    for (uint32_t i = 0; i < 4; ++i)
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, 2);
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::setupValue, 0);
    game::createGameTask(rdram(), game::kScreenTask, addr::initCharacterSelectMenu, 100);
    runToSelection();
    EXPECT_EQ(cursor(0), 4) << "player 1 pushed right off player 2's position 3";
    EXPECT_EQ(cursor(1), 3);
}

TEST_F(BootedCharacterSelect, FromTheRaceSetupsHandOverTheShortEntryKeepsItsSheetsAndEveryPlayerLeavesOnARosterIndex) {
    // The save stage checks each player's pak: blank ones in a fresh folder,
    // whose messages open the choice on its upper answer, fresh data.
    phc::test::TempFolder paks;
    ASSERT_TRUE(phc::pfs::bind_native_routines());
    phc::pfs::configure(paks.path());
    constexpr uint32_t kPromptOpenTable = 0x802501C0;
    for (uint32_t s = 7; s <= 16; ++s)
        kernel.memory.set_u8(kPromptOpenTable + s - 7, 1);
    game::setScreenDataAddress(game::ScreenData::saveMenuPromptOpenTable, kPromptOpenTable);
    struct Cleanup {
        ~Cleanup() {
            phc::pfs::shutdown();
            game::setScreenDataAddress(game::ScreenData::saveMenuPromptOpenTable, 0);
        }
    } cleanup;
    // The rumble check's messages end at once (the synthetic cartridge has
    // no texts).
    for (uint32_t message = 0; message < 8; ++message)
        kernel.memory.set_u16(game::rumbleCheckPromptMessageScripts + game::kRumbleCheckPromptMessageStride * message,
                              game::glyph_script::kEnd);
    kernel.memory.set_u8(game::connectedControllerCount, 4);
    game::createGameTask(rdram(), kFlow, addr::openRaceSetupMenuFlow, 100);
    // A on every other frame through the race setup: go on, one player more
    // (down), each player's save stage, the rumble check's "go on" (up and A);
    // then the screen runs.
    for (int i = 0; i < 400 && phase(game::kScreenTask) != addr::updateCharacterSelectMenu; ++i) {
        const bool countMenu =
            phase(game::kScreenTask) == addr::updateRaceSetupPlayerCountMenu &&
            kernel.memory.s32(game::gameTaskUserWord(task(game::kScreenTask), game::race_setup_task::inputGate)) == 1 &&
            kernel.memory.u8(game::raceSession + game::race_session::playerCount) < 2;
        const uint16_t answer = kernel.memory.u8(game::rumblePromptState) == 9 ? 0x8800 : (countMenu ? kDown : kA);
        // Each player answers the save stage on their own port.
        const bool saveMenu = phase(game::kScreenTask) == addr::updateRaceSetupSaveMenu;
        const auto press = static_cast<uint16_t>(i % 2 == 0 ? answer : 0);
        pass({press, static_cast<uint16_t>(saveMenu ? press : 0), 0, 0});
    }
    ASSERT_EQ(phase(game::kScreenTask), addr::updateCharacterSelectMenu);
    ASSERT_EQ(kernel.memory.u8(game::raceSession + game::race_session::playerCount), 2);
    const int16_t sheet = kernel.memory.s16(game::assetHandles + 2 * game::kCharacterSelectWidgetSheetSlot);
    EXPECT_NE(sheet, -1);
    EXPECT_EQ(roster(0), 0);
    EXPECT_EQ(roster(1), 1);
    runToSelection();
    EXPECT_EQ(kernel.memory.s16(game::assetHandles + 2 * game::kCharacterSelectWidgetSheetSlot), sheet)
        << "the race setup's sheet is the one drawn from";
    press(1, kRight);
    press(0, kA);
    press(1, kA);
    for (int i = 0; i < 60 && task(game::kScreenTask) != 0; ++i) {
        const bool open = phase(game::kScreenTask) == addr::updateCharacterSelectConfirmationMenu && progress() == 256;
        pass({static_cast<uint16_t>(open && i % 2 == 0 ? kA : 0), 0, 0, 0});
    }
    ASSERT_EQ(task(game::kScreenTask), 0u);
    EXPECT_EQ(roster(0), 0);
    EXPECT_EQ(roster(1), 2) << "player 2 stepped right, onto position 3";
    std::vector<uint32_t> flow;
    for (int i = 0; i < 3; ++i) {
        pass();
        flow.push_back(phase(kFlow));
    }
    EXPECT_NE(std::find(flow.begin(), flow.end(), addr::openPlayerSelectCourseMenuFlow), flow.end());
}

struct RouteCase {
    const char* name;
    uint8_t players;
    bool full;  // entered from a course screen going back
    uint32_t next;
};

class FromTheRouter : public BootedCharacterSelect, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(FromTheRouter, EveryPlayerChoosesAndTheRouterMovesOn) {
    const RouteCase& c = GetParam();
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, c.players);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::setupValue, 1);
    kernel.memory.set_u8(game::menuBackFlag, c.full ? 1 : 0);
    for (uint32_t i = 0; i < 4; ++i)
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, 0xEE);
    // The short entry keeps the pool the screen before it set up.
    game::initCallbackTaskScheduler(rdram(), 0);
    game::createGameTask(rdram(), kFlow, addr::openRaceCharacterSelectMenuFlow, 100);
    for (int i = 0; i < 4 && phase(game::kScreenTask) == 0; ++i)
        pass();
    ASSERT_EQ(phase(kFlow), addr::routeRaceCharacterSetupFlow);
    runToSelection();
    for (uint32_t i = 0; i < c.players; ++i)
        press(i, kA);
    for (int i = 0; i < 60 && task(game::kScreenTask) != 0; ++i) {
        const bool open = phase(game::kScreenTask) == addr::updateCharacterSelectConfirmationMenu && progress() == 256;
        pass({static_cast<uint16_t>(open && i % 2 == 0 ? kA : 0), 0, 0, 0});
    }
    ASSERT_EQ(task(game::kScreenTask), 0u);
    for (uint32_t i = 0; i < c.players; ++i) {
        EXPECT_LE(roster(i), 5) << "player " << i;
        EXPECT_EQ(confirmed(i), 1);
    }
    std::vector<uint32_t> flow;
    for (int i = 0; i < 3; ++i) {
        pass();
        flow.push_back(phase(kFlow));
    }
    EXPECT_NE(std::find(flow.begin(), flow.end(), c.next), flow.end()) << ::testing::PrintToString(flow);
}

// clang-format off
const RouteCase kRouteCases[] = {
    {"NoPlayersAreAskedAtOnceAndGoToTheSplitscreenSelect", 0, false, addr::openRaceSplitscreenSelectFlow},
    {"OnePlayerGoesToTheSplitscreenSelect", 1, false, addr::openRaceSplitscreenSelectFlow},
    {"TwoPlayersGoToTheCourseList", 2, false, addr::openPlayerSelectCourseMenuFlow},
    {"FourPlayersGoToTheCourseList", 4, false, addr::openPlayerSelectCourseMenuFlow},
    {"BackFromTheCourseListIsAFullEntry", 3, true, addr::openPlayerSelectCourseMenuFlow},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, FromTheRouter, ::testing::ValuesIn(kRouteCases),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// ---- Faults mended ----

TEST_F(CharacterSelect, StoredPositionsOutsideTheRangeAreTakenAsTheNearestValidOne) {
    open(2);
    runToSelection();
    setCell(cs::cursorPositions + 0, static_cast<uint8_t>(-7));
    setCell(cs::cursorPositions + 1, 40);
    pass();
    EXPECT_EQ(cursors(), (std::vector<int>{1, 5})) << "-7 is 0, locked: pushed right onto 1; 40 is 5";
    EXPECT_EQ(roster(0), 0);
    EXPECT_EQ(roster(1), 4);
    // A stored roster index past the tables is taken as the extra character's.
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::kConfirmed, 1);
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::kRosterIndex, 200);
    EXPECT_EQ(game::characterSelectRosterIndex(rdram(), 0), 5);
    setCell(cs::tokenStates, game::kTokenStart);
    pass();
    EXPECT_EQ(tokenField(game::tokens::x, 0), -112);
}

TEST_F(CharacterSelect, TheExtraCharactersNumberIsATerminatedQuestionMarkPair) {
    open(1);
    pass();
    const uint32_t stats = [&] {
        for (uint32_t n = 0; n < game::kCallbackTaskCount; ++n) {
            const uint32_t t = game::callbackTaskRecord(n);
            if (kernel.memory.s16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == addr::updateCharacterSelectPlayerStatsPanels)
                return t;
        }
        return 0u;
    }();
    ASSERT_NE(stats, 0u);
    for (uint32_t b = 0; b < game::stats_panels::kTextSize; ++b)
        kernel.memory.set_u8(stats + game::stats_panels::text + b, 'X');
    kernel.memory.set_u8(widget(3) + game::cursor_markers::visible, 1);
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::kRosterIndex, 5);
    game::drawCharacterSelectPlayerStatsPanels(rdram(), stats);
    EXPECT_EQ(kernel.memory.u8(stats + game::stats_panels::text + 0), '?');
    EXPECT_EQ(kernel.memory.u8(stats + game::stats_panels::text + 1), '?');
    EXPECT_EQ(kernel.memory.u8(stats + game::stats_panels::text + 2), 0);
}

}  // namespace character_select_test
}  // namespace phc::test
