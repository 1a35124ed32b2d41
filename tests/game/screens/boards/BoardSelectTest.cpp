// The board select before a race as game task 4 over the scripted OS side,
// with its widgets running in the callback pass: the entry's tables (layouts
// by player count, ownership and cursor from the save images), the players'
// input (repeats, the change counter's freeze, the slide's block), golden
// traces from the first pass to the flow's handler (one, two and four players
// deciding, the back-out, take-backs) and the widgets' own rules.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/screens/ScreenPasses.h"
#include "tests/game/screens/boards/BoardSelectPasses.h"

namespace phc::test {
namespace board_select_test {

// ---- Entry ----

struct ViewportCase {
    uint8_t players;
    int viewports;
    uint32_t distance;
    std::vector<std::array<int, 4>> rects;  // translate x, y (pixels), scale width, height
    std::vector<int> aspects;               // index of each viewport's aspect float
};

class BoardSelectViewports : public BoardSelect, public ::testing::WithParamInterface<ViewportCase> {};

TEST_P(BoardSelectViewports, EachPlayerCountHasItsLayoutAndEveryCameraTheMenuHookAndDistance) {
    const ViewportCase& c = GetParam();
    game::resetAllViewports(rdram());
    game::configureBoardSelectViewports(rdram(), c.players);
    for (int k = 0; k < 4; ++k) {
        const uint32_t vp = game::viewportRecord(static_cast<uint32_t>(k));
        EXPECT_EQ(kernel.memory.u8(vp + game::viewport::enabled), k < c.viewports ? 1 : 0) << "viewport " << k;
        EXPECT_EQ(kernel.memory.u32(game::raceCameraRecord(static_cast<uint32_t>(k)) + 0x2C),
                  addr::updateMenuCameraObjectLookAtOriginCallback);
        EXPECT_EQ(kernel.memory.u32(game::raceCameraRecord(static_cast<uint32_t>(k)) + 0x24), c.distance);
        if (k >= c.viewports)
            continue;
        const uint32_t console = vp + game::viewport::consoleViewport;
        EXPECT_EQ(kernel.memory.s16(console + 8), c.rects[k][0] * 4) << "viewport " << k;
        EXPECT_EQ(kernel.memory.s16(console + 10), c.rects[k][1] * 4) << "viewport " << k;
        EXPECT_EQ(kernel.memory.s16(console + 0), c.rects[k][2] * 2) << "viewport " << k;
        EXPECT_EQ(kernel.memory.s16(console + 2), c.rects[k][3] * 2) << "viewport " << k;
    }
}

const ViewportCase kViewportCases[] = {
    {1, 1, 0x00A40000, {{232, 120, 160, 240}}, {0}},
    {2, 2, 0x00894000, {{228, 74, 168, 116}, {228, 174, 168, 116}}, {1, 2}},
    {3, 4, 0x00894000, {{120, 68, 96, 96}, {120, 168, 96, 96}, {260, 68, 96, 96}, {260, 168, 96, 96}}, {3, 4, 5, 6}},
    {4, 4, 0x00894000, {{120, 68, 96, 96}, {120, 168, 96, 96}, {260, 68, 96, 96}, {260, 168, 96, 96}}, {3, 4, 5, 6}},
};
INSTANTIATE_TEST_SUITE_P(Table, BoardSelectViewports, ::testing::ValuesIn(kViewportCases),
                         [](const auto& info) { return std::to_string(info.param.players) + "Players"; });

struct OwnershipCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> paints;  // board, paint of port 0
    uint8_t character;
    uint8_t board;  // left by the previous visit
    uint8_t backEntry;
    std::array<uint8_t, 3> columns;
    uint8_t extraShown;
    std::array<uint8_t, 4> list;
    std::array<uint8_t, 3> extras;
    int8_t slot;
    uint8_t startRow;
    uint8_t boardAfter;
    uint8_t backEntryAfter;
};

class BoardSelectOwnership : public BoardSelect, public ::testing::WithParamInterface<OwnershipCase> {};

TEST_P(BoardSelectOwnership, TheSaveBytesGiveTheColumnsTheListsTheSlotAndTheStartRow) {
    const OwnershipCase& c = GetParam();
    for (const auto& [b, v] : c.paints)
        setPaint(0, b, v);
    setPlayers(1);
    setPlayer(0, c.character, c.board);
    kernel.memory.set_u8(game::courseSelectBackEntryState, c.backEntry);
    kernel.memory.set_u8(game::courseSelectExtraEntryShown, 0);
    game::setUpBoardSelectPlayers(rdram());
    for (uint32_t col = 0; col < 3; ++col)
        EXPECT_EQ(kernel.memory.u8(game::courseSelectColumnOwned + col), c.columns[col]) << "column " << col;
    EXPECT_EQ(kernel.memory.u8(game::courseSelectExtraEntryShown), c.extraShown);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectExtraEntryMark), c.extraShown ? 4 : 0);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(kernel.memory.u8(game::courseSelectBoardList + k), c.list[k]) << "entry " << k;
    for (uint32_t k = 0; c.extraShown != 0 && k < 3; ++k) {
        EXPECT_EQ(kernel.memory.u8(game::courseSelectExtraBoardList + k), c.extras[k]) << "extra " << k;
    }
    EXPECT_EQ(slot(0), c.slot);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowMenuStartRow), c.startRow);
    EXPECT_EQ(board(0), c.boardAfter);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectBackEntryState), c.backEntryAfter);
}

// clang-format off
const OwnershipCase kOwnershipCases[] = {
    {"NothingOwned", {}, 0, 0, 0, {0, 0, 0}, 0, {0, 1, 2, 0}, {}, 0, 0, 0, 0},
    {"LastRowOfColumnTwoOwned", {{8, 3}}, 0, 8, 0, {0, 0, 1}, 0, {0, 1, 2, 0}, {}, 2, 2, 2, 0},
    {"Board4RestoresColumn1Row1", {{4, 0}}, 0, 4, 0, {0, 1, 0}, 0, {0, 1, 2, 0}, {}, 1, 1, 1, 0},
    {"ExtraBoards10And11", {{10, 2}, {11, 0}}, 0, 11, 0, {0, 0, 0}, 1, {0, 1, 2, 10}, {10, 11, 0}, 3, 1, 10, 0},
    {"ExtraBoardNotInTheList", {{9, 0}}, 0, 11, 0, {0, 0, 0}, 1, {0, 1, 2, 9}, {9, 0, 0}, 3, 0, 9, 0},
    {"BackEntryGoesToSlot0", {{0, 0}}, 0, 2, 1, {1, 0, 0}, 0, {0, 1, 2, 0}, {}, 0, 0, 0, 0},
    {"BackEntryOnAnExtraBoardTakesTheEntryBefore", {{9, 0}}, 0, 9, 1, {0, 0, 0}, 1, {0, 1, 2, 9}, {9, 0, 0}, 3, 0, 2, 1},
    {"CharacterFiveHasRowZero", {{7, 0}}, 5, 7, 0, {0, 1, 0}, 0, {0, 1, 2, 0}, {}, 1, 0, 1, 0},
    {"CharacterFiveOnBoard13", {}, 5, 13, 0, {0, 0, 0}, 0, {0, 1, 2, 0}, {}, 1, 0, 1, 0},
    // The mended case: slot 0 and the entry before it would be entry -1.
    {"CharacterFiveOnAnExtraBoardFromTheBackEntryKeepsEntry0", {{10, 1}}, 5, 10, 1, {0, 0, 0}, 1, {0, 1, 2, 10}, {10, 0, 0}, 0, 0, 0, 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, BoardSelectOwnership, ::testing::ValuesIn(kOwnershipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardSelect, EachPlayerReadsTheSaveImageOfItsOwnPort) {
    setPaint(1, 1, 0);
    setPaint(2, 9, 5);
    setPaint(3, 6, 0);
    setPlayers(4);
    game::setUpBoardSelectPlayers(rdram());
    const std::array<std::array<uint8_t, 3>, 4> columns{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}};
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t col = 0; col < 3; ++col)
            EXPECT_EQ(kernel.memory.u8(game::courseSelectColumnOwned + 3 * i + col), columns[i][col]);
        EXPECT_EQ(kernel.memory.u8(game::courseSelectExtraEntryShown + i), i == 2 ? 1 : 0);
    }
    EXPECT_EQ(kernel.memory.u8(game::courseSelectBoardList + 4 * 2 + 3), 9);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectExtraBoardList + 3 * 2), 9);
}

// ---- Repeats ----

TEST(BoardSelectRepeat, TheListRepeatsFromTheNinthFrameAndTheRowMenuOnOddCountsAboveEight) {
    std::vector<int> list, rows;
    for (uint16_t c = 0; c < 16; ++c) {
        if (game::boardListRepeatFires(c))
            list.push_back(c);
        if (game::boardRowRepeatFires(c))
            rows.push_back(c);
    }
    EXPECT_EQ(list, (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(rows, (std::vector<int>{9, 11, 13, 15}));
    EXPECT_EQ(game::nextBoardListRepeatCounter(0), 0);
    EXPECT_EQ(game::nextBoardListRepeatCounter(1), 2);
    EXPECT_EQ(game::nextBoardListRepeatCounter(0xFFFE), 0xFFFF);
    EXPECT_EQ(game::nextBoardListRepeatCounter(0xFFFF), 10);
}

// ---- Golden traces to the flow's handler ----

// The passes after the screen's last one: the flow's handler runs and names
// the next phase.
#define EXPECT_FLOW_GOES_TO(next)                                          \
    do {                                                                   \
        const int left = runUntil([&] { return task(kScreen) == 0; }, 60); \
        ASSERT_EQ(task(kScreen), 0u) << "still running after " << left;    \
        step();                                                            \
        EXPECT_EQ(phase(kFlow), (next));                                   \
    } while (0)

TEST_F(BoardSelect, OnePlayerDecidesTheCountdownWaitsForTheBlinkAndTheRaceSetUpFollows) {
    setPaint(0, 0, 4);
    setPaint(0, 3, 6);
    setPlayer(0, 0, 0);
    open(1);
    // The fade: eight passes of 36, the widgets made on the eighth.
    std::vector<int> fade;
    for (int i = 0; i < 8; ++i) {
        step();
        fade.push_back(word(kScreen, game::board_select_task::fadeAlpha));
    }
    EXPECT_EQ(fade, (std::vector<int>{219, 183, 147, 111, 75, 39, 3, 0}));
    EXPECT_NE(widget(addr::updateCourseSelectCourseIconList), 0u);
    EXPECT_NE(kernel.memory.u32(game::frontEndWidgetTask3), 0u);
    runToTheLists(1);
    EXPECT_EQ(press(0, kA), (Sounds{24, kEntrySounds[0]}));
    EXPECT_EQ(menu(0), 1);
    EXPECT_EQ(rowState(0), 9);
    openRowMenu(0);
    EXPECT_EQ(rowState(0), 2);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 2) << "boards 0 and 3 of column 0";
    step();
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_EQ(rowState(0), 3);
    EXPECT_EQ(board(0), 3);
    step();
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(menu(0), 2);
    EXPECT_EQ(board(0), 3);
    EXPECT_EQ(paint(0), 6);
    EXPECT_EQ(rowState(0), 6);
    EXPECT_EQ(countdown(), 1);
    // The countdown stays at 1 while the board blinks, then 16 up to 25.
    std::vector<int> counts;
    while (task(kScreen) != 0 && phase(kScreen) == addr::updateMultiplayerCourseSelectMenu && counts.size() < 60) {
        step();
        counts.push_back(countdown());
    }
    // The hand-over counter is 1 and the decide pass counts it to 2: twelve
    // more passes at 1, and the blink's last pass writes 16.
    std::vector<int> expected(12, 1);
    for (int c = 16; c <= 25; ++c)
        expected.push_back(c);
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(phase(kScreen), addr::fadeOutMultiplayerCourseSelectMenu);
    EXPECT_EQ(musicValue(), 8) << "the music stops with 8 on the exit";
    EXPECT_EQ(code(), 0);
    EXPECT_FLOW_GOES_TO(addr::initRaceRecordSettingsFlow);
    EXPECT_EQ(board(0), 3);
    EXPECT_EQ(paint(0), 6);
}

TEST_F(BoardSelect, OnePlayerOnTheBackEntryBacksOutFrom15To25AndTheCourseMenuFollows) {
    setPaint(0, 0, 0);
    open(1);
    runToTheLists(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(press(0, kDown), Sounds{25}) << "move " << i;
        settle(0);
    }
    EXPECT_EQ(slot(0), 3);
    EXPECT_EQ(changeCount(0), 0) << "two changes (1, 2, then 3, 0) and none onto the back entry";
    EXPECT_EQ(kernel.memory.u8(game::courseSelectBackEntryState), 1);
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(menu(0), 9);
    EXPECT_EQ(code(), 1);
    step();
    EXPECT_EQ(countdown(), 15);
    EXPECT_EQ(menu(0), 3);
    const int passes = runUntil([&] { return phase(kScreen) == addr::fadeOutMultiplayerCourseSelectMenu; });
    EXPECT_EQ(passes, 10);
    EXPECT_EQ(countdown(), 25);
    EXPECT_NE(musicValue(), 8) << "no music stop when backing out";
    EXPECT_FLOW_GOES_TO(addr::openRaceCourseMenuFlow);
    EXPECT_EQ(code(), 0);
}

TEST_F(BoardSelect, AColumnWithoutAnOwnedBoardIgnoresTheConfirmWithoutASound) {
    setPaint(0, 1, 0);
    open(1);
    runToTheLists(1);
    EXPECT_TRUE(press(0, kA).empty());
    EXPECT_EQ(rowState(0), 0);
    step();
    press(0, kDown);
    settle(0);
    EXPECT_EQ(press(0, kStart), (Sounds{24, kEntrySounds[1]}));
    EXPECT_EQ(rowState(0), 9);
}

struct PlayersCase {
    uint8_t players;
};
class BoardSelectPlayers : public BoardSelect, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(BoardSelectPlayers, EveryPlayerDecidesTheBannersShowThePreviewsFlyAndThePanelsLeave) {
    const uint8_t players = GetParam();
    for (uint32_t i = 0; i < players; ++i) {
        setPaint(i, i % 3, static_cast<uint8_t>(i + 1));
        setPlayer(i, 0, static_cast<uint8_t>(i % 3));
    }
    open(players);
    runToTheLists(players);
    EXPECT_NE(widget(addr::updateCourseSelectPlayerPanels), 0u);
    EXPECT_NE(widget(addr::updateCourseSelectCompletePanels), 0u);
    std::array<uint32_t, 4> pads{};
    for (uint32_t i = 0; i < players; ++i)
        pads[i] = kA;
    step(pads);
    runUntil([&] {
        for (uint32_t i = 0; i < players; ++i)
            if (rowState(i) != 2)
                return false;
        return true;
    });
    // All but the last decide; the countdown waits for the last one.
    for (uint32_t i = 0; i + 1 < players; ++i) {
        step();
        press(i, kA);
        EXPECT_EQ(menu(i), 2);
    }
    runUntil([&] { return false; }, 20);
    EXPECT_EQ(countdown(), 0);
    const uint32_t complete = widget(addr::updateCourseSelectCompletePanels);
    for (uint32_t i = 0; i + 1 < players; ++i)
        EXPECT_EQ(kernel.memory.u16(complete + game::board_complete_panels::shade + 2 * i), 256) << "banner " << i;
    press(players - 1, kA);
    EXPECT_EQ(countdown(), 1);
    // The last blink holds the countdown; it then counts to 16, where the
    // banners end and every preview flies out.
    runUntil([&] { return countdown() == 16; });
    EXPECT_EQ(widget(addr::updateCourseSelectCompletePanels), 0u);
    for (uint32_t i = 0; i < players; ++i)
        EXPECT_EQ(menu(i), 3) << "player " << i;
    runUntil([&] { return phase(kScreen) == addr::fadeOutMultiplayerCourseSelectMenu; });
    EXPECT_EQ(code(), 0);
    // The previews have flown away (menu state 4) and the panels slide out;
    // with three players the spare fourth panel leaves with the third.
    const uint32_t panels = widget(addr::updateCourseSelectPlayerPanels);
    ASSERT_NE(panels, 0u);
    step();
    const uint32_t n = players == 2 ? 2 : 4;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(menu(i), 4) << "record " << i;
        EXPECT_EQ(kernel.memory.u8(panels + game::board_player_panels::state + i), 2) << "panel " << i;
    }
    for (uint32_t i = 0; i < players; ++i)
        EXPECT_EQ(board(i), i % 3) << "player " << i;
    EXPECT_FLOW_GOES_TO(addr::initRaceRecordSettingsFlow);
}
INSTANTIATE_TEST_SUITE_P(Table, BoardSelectPlayers, ::testing::Values(2, 3, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Players"; });

TEST_F(BoardSelect, ATakeBackReturnsToTheSameRowAndItsBannerGoesInThatPass) {
    setPaint(0, 0, 0);
    setPaint(0, 6, 2);
    setPaint(1, 0, 0);
    open(2);
    runToTheLists(2);
    press(0, kA);
    runUntil([&] { return rowState(0) == 2; });
    step();
    press(0, kA);
    EXPECT_EQ(board(0), 0);
    const uint32_t complete = widget(addr::updateCourseSelectCompletePanels);
    runUntil([&] { return kernel.memory.u16(complete + game::board_complete_panels::shade) == 256; });
    EXPECT_EQ(press(0, kB), Sounds{24});
    EXPECT_EQ(menu(0), 1);
    EXPECT_EQ(rowState(0), 2);
    EXPECT_EQ(kernel.memory.u16(complete + game::board_complete_panels::shade), 0);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectBoardConfirmedFlag), 0);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewInState), game::kPreviewSpin);
}

// B in an open row menu closes it; the icon column brings the confirmed icon
// home (state 5), the others back (6) and rests (1), clearing the menu byte
// there, so the list takes a direction again: Down moves the cursor.
TEST_F(BoardSelect, BFromAnOpenRowMenuBringsTheColumnBackToRestAndTheListTakesDownAgain) {
    setPaint(0, 0, 0);
    setPaint(0, 1, 1);
    setPlayer(0, 0, 0);
    open(1);
    runToTheLists(1);
    openRowMenu(0);
    step();
    EXPECT_EQ(press(0, kB), Sounds{24});
    EXPECT_EQ(rowState(0), 5) << "row 2 closing: 2 + 3";
    const uint32_t list = widget(addr::updateCourseSelectCourseIconList);
    ASSERT_NE(list, 0u);
    const auto columnState = [&] { return kernel.memory.u8(list + game::board_icon_list::state); };
    std::vector<int> states{columnState()};
    runUntil([&] {
        if (columnState() != states.back())
            states.push_back(columnState());
        return columnState() == 1;
    });
    EXPECT_EQ(states, (std::vector<int>{4, 5, 6, 1}));
    EXPECT_EQ(menu(0), 0) << "the column at rest gives the list back";
    runToTheLists(1);
    step();
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_EQ(slot(0), 1);
    EXPECT_EQ(board(0), 1);
}

TEST_F(BoardSelect, BInAListWhileOthersHaveDecidedBacksEverybodyOut) {
    for (uint32_t i = 0; i < 3; ++i)
        setPaint(i, 0, 0);
    open(3);
    runToTheLists(3);
    // Players 0 and 2 decide; player 1 stays in its list.
    step({kA, 0, kA, 0});
    runUntil([&] { return rowState(0) == 2 && rowState(2) == 2; });
    step();
    step({kA, 0, kA, 0});
    EXPECT_EQ(menu(0), 2);
    EXPECT_EQ(menu(2), 2);
    EXPECT_EQ(press(1, kB), Sounds{24});
    EXPECT_EQ(menu(1), 9);
    EXPECT_EQ(menu(2), 9) << "handled after the B: in the same pass";
    EXPECT_EQ(menu(0), 2) << "handled before it: on the next";
    step();
    EXPECT_EQ(menu(0), 9);
    runUntil([&] { return countdown() == 15; });
    EXPECT_EQ(code(), 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(menu(i), 3) << "record " << i;
    EXPECT_FLOW_GOES_TO(addr::openPlayerSelectCourseMenuFlow);
}

// ---- Input rules ----

TEST_F(BoardSelect, AHeldDirectionMovesTheListOnTheFirstAndFromTheNinthFrame) {
    for (uint32_t b = 0; b < 3; ++b)
        setPaint(0, b, 0);
    setPaint(0, 9, 0);
    open(2);
    setPaint(1, 0, 0);
    runToTheLists(2);
    // Player 1 holds down over a list of three; moves are counted by sound.
    std::vector<int> moves;
    for (int frame = 1; frame <= 12; ++frame) {
        const Sounds s = step({0, kDown, 0, 0});
        if (!s.empty())
            moves.push_back(frame);
        // Let the boards finish their change so the list takes input.
        kernel.memory.set_u8(game::courseSelectBoardChangeCount + 1, 0);
        kernel.memory.set_u32(game::courseSelectSlideDistance + 4, 0);
    }
    EXPECT_EQ(moves, (std::vector<int>{1, 9}));
    EXPECT_EQ(slot(1), 2);
}

struct ListRangeCase {
    const char* name;
    uint8_t players;
    uint8_t character;
    std::vector<int> slots;  // after each of five downs, then five ups
    uint8_t boardAtTheBottom;
    uint8_t backEntryAtTheBottom;
};

class BoardSelectListRange : public BoardSelect, public ::testing::WithParamInterface<ListRangeCase> {};

// Player 0 owns extra board 10, so the list has its fourth entry (board 10)
// unless the rider is character 5; one player has the back entry after it.
TEST_P(BoardSelectListRange, TheCursorRunsOverTheEntriesShownAndStopsAtTheLast) {
    const ListRangeCase& c = GetParam();
    setPaint(0, 0, 0);
    setPaint(0, 10, 0);
    setPaint(1, 0, 0);
    for (uint32_t i = 0; i < c.players; ++i)
        setPlayer(i, i == 0 ? c.character : 0, 0);
    open(c.players);
    runToTheLists(c.players);
    std::vector<int> slots;
    for (int k = 0; k < 10; ++k) {
        press(0, k < 5 ? kDown : kUp);
        slots.push_back(slot(0));
        if (k == 4) {
            EXPECT_EQ(board(0), c.boardAtTheBottom);
            EXPECT_EQ(kernel.memory.u8(game::courseSelectBackEntryState), c.backEntryAtTheBottom);
        }
        step();
        settle(0);
    }
    EXPECT_EQ(slots, c.slots);
}

// clang-format off
const ListRangeCase kListRangeCases[] = {
    {"TwoPlayersFourEntries", 2, 0, {1, 2, 3, 3, 3, 2, 1, 0, 0, 0}, 10, 0},
    {"OnePlayerFourEntriesAndTheBackEntry", 1, 0, {1, 2, 3, 4, 4, 3, 2, 1, 0, 0}, 10, 1},
    {"TwoPlayersCharacterFiveThreeEntries", 2, 5, {1, 2, 2, 2, 2, 1, 0, 0, 0, 0}, 2, 0},
    {"OnePlayerCharacterFiveThreeEntriesAndTheBackEntry", 1, 5, {1, 2, 3, 3, 3, 2, 1, 0, 0, 0}, 2, 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, BoardSelectListRange, ::testing::ValuesIn(kListRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardSelect, AnOddChangeCounterFreezesTheListButASlideBlocksOnlyAAndStart) {
    setPaint(0, 0, 0);
    setPaint(1, 0, 0);
    open(2);
    runToTheLists(2);
    kernel.memory.set_u8(game::courseSelectBoardChangeCount, 1);
    EXPECT_TRUE(press(0, kB).empty());
    EXPECT_EQ(menu(0), 0);
    step();
    kernel.memory.set_u8(game::courseSelectBoardChangeCount, 2);
    kernel.memory.set_u32(game::courseSelectSlideDistance, 0x00800000);
    EXPECT_TRUE(press(0, kA).empty());
    EXPECT_EQ(rowState(0), 0);
    step();
    kernel.memory.set_u8(game::courseSelectBoardChangeCount, 2);
    kernel.memory.set_u32(game::courseSelectSlideDistance, 0x00800000);
    EXPECT_EQ(press(0, kB), Sounds{24});
    EXPECT_EQ(menu(0), 9);
}

TEST_F(BoardSelect, CharacterFivePlays64AndDecidesBoardTwelvePlusTheColumn) {
    setPaint(0, 1, 0);
    setPlayer(0, 5, 1);
    open(2);
    setPaint(1, 0, 0);
    runToTheLists(2);
    EXPECT_EQ(slot(0), 1);
    EXPECT_EQ(press(0, kA), (Sounds{24, 64}));
    runUntil([&] { return rowState(0) == 2; });
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 1);
    step();
    press(0, kA);
    EXPECT_EQ(board(0), 13);
    EXPECT_EQ(paint(0), 0);
}

// A row menu that reaches a board the player does not own: rows count only
// owned boards but the screen's formula reads rows in order.
TEST_F(BoardSelect, ARowReachingAnUnownedBoardDecidesItWithThePaintBoardModThree) {
    setPaint(0, 2, 0xFF);
    setPaint(0, 8, 5);
    setPlayer(0, 0, 2);
    open(2);
    setPaint(1, 0, 0);
    runToTheLists(2);
    EXPECT_EQ(slot(0), 2);
    press(0, kA);
    runUntil([&] { return rowState(0) == 2; });
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 1);
    step();
    press(0, kA);
    EXPECT_EQ(board(0), 2) << "row 0 of column 2";
    EXPECT_EQ(paint(0), 2) << "board 2 is not owned: board mod 3";
}

// ---- The flow's handler and the camera tail ----

struct HandlerCase {
    const char* name;
    int32_t code;
    uint8_t players;
    uint32_t next;
    int32_t codeAfter;
};
class BoardSelectHandler : public BoardSelect, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(BoardSelectHandler, TheExitCodeRoutesTheFlow) {
    const HandlerCase& c = GetParam();
    setPlayers(c.players);
    game::createGameTask(rdram(), kFlow, addr::handleMultiplayerCourseSelectFlow, 100);
    kernel.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.code));
    step();
    EXPECT_EQ(phase(kFlow), c.next);
    EXPECT_EQ(code(), c.codeAfter);
}

// clang-format off
const HandlerCase kHandlerCases[] = {
    {"BackWithOnePlayer", 1, 1, addr::openRaceCourseMenuFlow, 0},
    {"BackWithTwoPlayers", 1, 2, addr::openPlayerSelectCourseMenuFlow, 0},
    {"ChosenStartsTheRace", 0, 2, addr::initRaceRecordSettingsFlow, 0},
    {"Code2StartsTheRace", 2, 1, addr::initRaceRecordSettingsFlow, 2},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, BoardSelectHandler, ::testing::ValuesIn(kHandlerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardSelect, EveryFrameRunsEachCamerasMenuHookOnItsOwnRecord) {
    open(2);
    for (uint32_t k = 0; k < 4; ++k)
        kernel.memory.set_u32(game::raceCameraRecord(k) + 0x4C, 0);
    step();
    EXPECT_EQ(kernel.memory.u32(game::frontEndSession + game::front_end_session::menuCamera),
              game::raceCameraRecord(3));
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(kernel.memory.s32(game::raceCameraRecord(k) + 0x4C), -0x00894000) << "camera " << k;
}

// ---- The widgets alone ----

struct OutgoingCase {
    int32_t distance;
    uint8_t board;
    uint8_t lastRaceBoard;
    int16_t outgoing;
};
class OutgoingBoard : public BoardSelect, public ::testing::WithParamInterface<OutgoingCase> {};

TEST_P(OutgoingBoard, TheOutgoingModelShowsTheBoardOfTheEntryLeft) {
    const OutgoingCase& c = GetParam();
    kernel.memory.set_u8(game::courseSelectBoardList + 3, 10);
    kernel.memory.set_u32(game::courseSelectSlideDistance, static_cast<uint32_t>(c.distance));
    kernel.memory.set_u8(record(0) + game::race_player::setupBoard, c.board);
    kernel.memory.set_u8(record(0) + game::race_player::boardId, c.lastRaceBoard);
    EXPECT_EQ(game::outgoingPreviewBoard(rdram(), 0), c.outgoing);
}

// A negative distance: the cursor moved to a later entry, so the one left is
// the entry before (board 0 wraps to 2; a last race on an extra board gives 2);
// otherwise the entry after, whose fourth is the list's extra board.
const OutgoingCase kOutgoingCases[] = {
    {-0x800000, 1, 0, 0}, {-0x800000, 2, 0, 1}, {-0x800000, 0, 0, 2}, {-0x800000, 10, 0, 0},
    {-0x800000, 2, 9, 2}, {0x800000, 0, 0, 1},  {0x800000, 1, 0, 2},  {0x800000, 2, 0, 10},
};
INSTANTIATE_TEST_SUITE_P(Table, OutgoingBoard, ::testing::ValuesIn(kOutgoingCases));

TEST_F(BoardWidgets, ABoardChangeSlidesForFourFramesTheInModelEndingBeforeTheOutModel) {
    setPlayers(1);
    const uint32_t in = make(addr::initCourseSelectPreviewModelIn, game::initCourseSelectPreviewModelIn);
    const uint32_t out = make(addr::initCourseSelectPreviewModelOut, game::initCourseSelectPreviewModelOut);
    kernel.memory.set_u32(in + game::board_preview::boardPosition, 0);  // the In model has flown in
    kernel.memory.set_u8(game::courseSelectPreviewInState, game::kPreviewSpin);
    kernel.memory.set_u8(in + game::board_preview::boardState, game::kPreviewSpin);
    // The screen's move to a later entry: board 1, counter odd, distance -128.0.
    kernel.memory.set_u8(record(0) + game::race_player::setupBoard, 1);
    kernel.memory.set_u8(game::courseSelectBoardChangeCount, 1);
    kernel.memory.set_u32(game::courseSelectSlideDistance, 0xFF800000);
    const auto y = [&](uint32_t t) { return kernel.memory.s32(t + game::board_preview::boardPosition + 4); };
    std::vector<std::array<int32_t, 4>> frames;  // In y, Out y, distance, counter
    for (int f = 0; f < 5; ++f) {
        game::updateCourseSelectPreviewModelIn(rdram(), in);
        game::updateCourseSelectPreviewModelOut(rdram(), out);
        frames.push_back({y(in), y(out), kernel.memory.s32(game::courseSelectSlideDistance), changeCount(0)});
    }
    const std::vector<std::array<int32_t, 4>> expected = {
        {0, 0x800000, -0x800000, 1},
        {-0x200000, 0x600000, -0x600000, 1},
        {-0x400000, 0x400000, -0x400000, 1},
        {-0x600000, 0x200000, -0x200000, 1},
        {-0x800000, 0, 0, 2},
    };
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(kernel.memory.s16(in + game::board_preview::outgoingBoard), 0);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewInState), game::kPreviewSpin);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewOutState), game::kPreviewSpin);
}

TEST_F(BoardWidgets, InEachViewportThePreviewDrawsItsPlayersBoardAndTexture) {
    setPlayers(4);
    const uint32_t sheet = placeBoardModels();
    // Player 0 on owned board 0 (paint 4), player 1 character 5 on column 1,
    // player 2 on board 2 not owned, player 3 on extra board 9 (paint 3).
    setPaint(0, 0, 4);
    setPaint(3, 9, 3);
    setPlayer(0, 0, 0);
    setPlayer(1, 5, 1);
    setPlayer(2, 0, 2);
    setPlayer(3, 0, 9);
    const uint32_t in = make(addr::initCourseSelectPreviewModelIn, game::initCourseSelectPreviewModelIn);
    const DrawnBoard expected[4] = {{0x80300000, game::assetTableImage(rdram(), sheet, 4)},
                                    {0x80300000 + 0x10 * 13, game::assetTableImage(rdram(), sheet, 0)},
                                    {0x80300000 + 0x10 * 2, game::assetTableImage(rdram(), sheet, 9)},
                                    {0x80300000 + 0x10 * 9, game::assetTableImage(rdram(), sheet, 0)}};
    for (uint32_t v = 0; v < 4; ++v) {
        const DrawnBoard drawn = drawBoardIn(game::fn::drawCourseSelectSnowboardPreviewIn, in, v);
        EXPECT_EQ(drawn.list, expected[v].list) << "viewport " << v;
        EXPECT_EQ(drawn.image, expected[v].image) << "viewport " << v;
        EXPECT_NE(kernel.memory.u32(in + game::board_preview::lastMatrix), 0u) << "viewport " << v;
    }
    // A full display-list scratch: no matrix, nothing drawn.
    kernel.memory.set_u32(game::displayListCursor, 0x80500000);
    kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000 + 32768);
    kernel.memory.set_u8(game::currentViewportIndex, 0);
    kernel.call(game::fn::drawCourseSelectSnowboardPreviewIn, {in});
    EXPECT_EQ(kernel.memory.u32(in + game::board_preview::lastMatrix), 0u);
    EXPECT_EQ(kernel.memory.u32(game::displayListCursor), 0x80500000u);
}

TEST_F(BoardWidgets, ABlinkOf15FramesHidesTheModelOnEvenCountsAndReleasesOnePlayer) {
    setPlayers(1);
    const uint32_t in = make(addr::initCourseSelectPreviewModelIn, game::initCourseSelectPreviewModelIn);
    kernel.memory.set_u8(game::courseSelectPreviewInState, game::kPreviewBlink);
    kernel.memory.set_u8(game::courseSelectEndCountdown, 5);
    std::vector<int> counters;
    for (int f = 0; f < 15; ++f) {
        game::updateCourseSelectPreviewModelIn(rdram(), in);
        counters.push_back(kernel.memory.u8(in + game::board_preview::blinkCounter));
        if (f < 14) {
            EXPECT_EQ(countdown(), 1) << "frame " << f;
        }
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
    EXPECT_EQ(kernel.memory.u8(in + game::board_preview::boardState), game::kPreviewWaitRelease);
    EXPECT_EQ(menu(0), 3);
    EXPECT_EQ(countdown(), 16);
}

TEST_F(BoardWidgets, FlyInTakesSixFramesFlyOutEightAndBothEndOnExactPositions) {
    setPlayers(1);
    const uint32_t in = make(addr::initCourseSelectPreviewModelIn, game::initCourseSelectPreviewModelIn);
    const auto x = [&] { return kernel.memory.s32(in + game::board_preview::boardPosition); };
    int frames = 0;
    while (kernel.memory.u8(in + game::board_preview::boardState) == game::kPreviewFlyIn && frames < 20) {
        game::updateCourseSelectPreviewModelIn(rdram(), in);
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(x(), 0);
    kernel.memory.set_u8(game::courseSelectPreviewInState, game::kPreviewWaitRelease);
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 3);
    game::updateCourseSelectPreviewModelIn(rdram(), in);  // adopts 4, sees 3: flies
    frames = 0;
    while (kernel.memory.u8(in + game::board_preview::boardState) == game::kPreviewFlyOut && frames < 20) {
        game::updateCourseSelectPreviewModelIn(rdram(), in);
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(x(), 0x01000000);
    game::updateCourseSelectPreviewModelIn(rdram(), in);
    EXPECT_EQ(menu(0), 4) << "released: the player's panels may leave";
}

TEST_F(BoardWidgets, TheComputedHandshakesOverrideTheIconListStateInTheirOrder) {
    setPlayers(1);
    struct Case {
        uint8_t state;
        int32_t handshake;
        int32_t exit;
        uint8_t after;
    };
    // 1 sends the confirmed icon out (still hidden here, so it is out at
    // once), 3 brings it back unless it is past 10, 9 wins over both, 4
    // brings the paint card's wait back to the head, an exit sends 0..3 to 4.
    const Case cases[] = {
        {1, 1, 0, 10}, {5, 3, 0, 11}, {12, 3, 0, 12}, {11, 9, 0, 13}, {12, 4, 0, 4}, {2, 0, 1, 4}, {6, 0, 1, 6},
    };
    for (const Case& c : cases) {
        // A list of its own for each case: a list that reached 13 removed its task.
        const uint32_t list = make(addr::initCourseSelectCourseIconList, game::initCourseSelectCourseIconList);
        kernel.memory.set_u8(list + game::board_icon_list::state, c.state);
        setHandshake(c.handshake);
        kernel.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.exit));
        game::updateCourseSelectCourseIconList(rdram(), list);
        EXPECT_EQ(kernel.memory.u8(list + game::board_icon_list::state), c.after)
            << "state " << int(c.state) << ", hand-shake " << c.handshake << ", exit " << c.exit;
    }
}

TEST_F(BoardWidgets, ThePlayerPanelsArriveTogetherAndLeaveUntilPanel0PassesTheExit) {
    struct Case {
        uint8_t players;
        int in, out;
        std::vector<std::pair<int, int>> rest;
    };
    const Case cases[] = {{2, 12, 12, {{-126, -96}, {-126, 4}}}, {4, 6, 7, {{-136, -96}, {-136, 4}, {4, -96}, {4, 4}}}};
    for (const Case& c : cases) {
        setPlayers(c.players);
        const uint32_t panels = make(addr::initCourseSelectPlayerPanels, game::initCourseSelectPlayerPanels);
        const uint32_t n = static_cast<uint32_t>(c.rest.size());
        int frames = 0;
        while (kernel.memory.u8(panels + game::board_player_panels::state + n - 1) == 0 && frames < 40) {
            game::updateCourseSelectPlayerPanels(rdram(), panels);
            ++frames;
        }
        EXPECT_EQ(frames, c.in) << c.players << " players";
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(kernel.memory.s16(panels + game::board_player_panels::x + 2 * i), c.rest[i].first);
            EXPECT_EQ(kernel.memory.s16(panels + game::board_player_panels::y + 2 * i), c.rest[i].second);
        }
        EXPECT_NE(kernel.memory.u32(game::frontEndWidgetTask1), 0u) << "the last panel made the previews";
        for (uint32_t i = 0; i < n; ++i)
            kernel.memory.set_u8(record(i) + game::race_player::menuHighlight, 4);
        game::updateCourseSelectPlayerPanels(rdram(), panels);  // 1 -> 2
        frames = 0;
        while (kernel.memory.u8(panels + game::board_player_panels::state) == 2 && frames < 40) {
            game::updateCourseSelectPlayerPanels(rdram(), panels);
            ++frames;
        }
        EXPECT_EQ(frames, c.out) << c.players << " players";
        game::initCallbackTaskScheduler(rdram(), 0);
    }
}

TEST_F(BoardWidgets, TheRowMenuDropsIconKFor3kPlus3FramesAndOpensAtTheStartRow) {
    setPlayers(1);
    for (uint32_t b : {0u, 3u, 6u})
        setPaint(0, b, 0);
    setPlayer(0, 0, 0);
    kernel.memory.set_u8(game::courseSelectRowMenuStartRow, 1);
    const uint32_t rows = make(addr::initCourseSelectExtraCourseIconList, game::initCourseSelectExtraCourseIconList);
    kernel.memory.set_u16(game::courseSelectRowMenuState, 1);
    const int16_t top = kLayouts[0].top[0][0];
    int frames = 0;
    while (rowState(0) == 1 && frames < 300) {
        game::updateCourseSelectExtraCourseIconList(rdram(), rows);
        ++frames;
    }
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(rowState(0), 3) << "start row 1";
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 3);
    const int step = kLayouts[0].spacing[0] / 3;
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(kernel.memory.s16(rows + game::board_row_menu::iconY + 2 * k), top + step * (3 * int(k) + 3));
    // The fold from state 6 (row + 5): nine frames, then closed and empty.
    kernel.memory.set_u16(game::courseSelectRowMenuState, 6);
    frames = 0;
    while (rowState(0) == 6 && frames < 300) {
        game::updateCourseSelectExtraCourseIconList(rdram(), rows);
        ++frames;
    }
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(rowState(0), 0);
    EXPECT_EQ(kernel.memory.u8(rows + game::board_row_menu::iconCount), 0);
    // A column with no board to list opens only when the step wraps at 256.
    for (uint32_t b : {0u, 3u, 6u})
        setPaint(0, b, 0xFF);
    kernel.memory.set_u16(game::courseSelectRowMenuState, 1);
    frames = 0;
    while (rowState(0) == 1 && frames < 300) {
        game::updateCourseSelectExtraCourseIconList(rdram(), rows);
        ++frames;
    }
    EXPECT_EQ(frames, 256);
}

// The list a player's row menu drops, from the paint bytes (0xFF: not owned)
// and, in the shop, the save's unlock bits: a family's icon sits at its own
// board's row, an extra board's icon is appended.
struct RowListCase {
    const char* what;
    uint8_t players;
    uint8_t board;  // the board under the player's cursor
    std::vector<uint32_t> owned;
    uint8_t gameMode, shopMode, unlockBits;
    uint8_t count;
    std::array<uint16_t, 3> images;  // 0: never written
};

TEST_F(BoardWidgets, TheRowMenuListsTheOwnedBoardsOfTheFamilyAtTheirRowsAndAppendsTheExtraBoards) {
    // clang-format off
    const RowListCase cases[] = {
        // Boards 9 and 11 owned: appended at 0 and 1, images k + 12 (k = 0, 2).
        {"extra boards with a gap", 1, 9, {9, 11}, 0, 0, 0, 2, {12, 14, 0}},
        // Two players: images k + 31 (k = 1, 2).
        {"extra boards, two players", 2, 10, {10, 11}, 0, 0, 0, 2, {32, 33, 0}},
        // Family 1 is boards 1, 4, 7 (1 mod 3 + 3k); 1 and 7 owned: rows 0 and 2, images k + 9.
        {"family with a gap", 1, 1, {1, 7}, 0, 0, 0, 2, {9, 0, 11}},
        // Family 2 (boards 2, 5, 8): 5 and 8 owned, two players: rows 1 and 2, images k + 28.
        {"family with a gap, two players", 2, 8, {5, 8}, 0, 0, 0, 2, {0, 29, 30}},
        // The shop's buy mode: board 2 owned (row 0, image 9), one more on sale:
        // count 2, the icon at count - 1 = 1 gets image count + 8 = 10.
        {"shop, buy mode: one more on sale", 1, 2, {2}, 3, 0, 0, 2, {9, 10, 0}},
        // The shop's paint mode lists the extra boards by the unlock bits 1 and 2
        // (boards 10 and 11), whatever their paint bytes say.
        {"shop, paint mode: the unlocked extra boards", 1, 9, {9}, 3, 1, 0x06, 2, {13, 14, 0}},
    };
    // clang-format on
    for (const RowListCase& c : cases) {
        SCOPED_TRACE(c.what);
        setPlayers(c.players);
        for (uint32_t b = 0; b < 12; ++b)
            setPaint(0, b, 0xFF);
        for (uint32_t b : c.owned)
            setPaint(0, b, 2);
        setPlayer(0, 0, c.board);
        kernel.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, c.gameMode);
        kernel.memory.set_u8(game::courseSelectShopMode, c.shopMode);
        kernel.memory.set_u8(game::controllerPakSaveImage(0) + game::controller_pak_save::extraUnlockMask,
                             c.unlockBits);
        game::initCallbackTaskScheduler(rdram(), 0);
        const uint32_t rows =
            make(addr::initCourseSelectExtraCourseIconList, game::initCourseSelectExtraCourseIconList);
        kernel.memory.set_u16(game::courseSelectRowMenuState, 1);
        game::updateCourseSelectExtraCourseIconList(rdram(), rows);
        EXPECT_EQ(kernel.memory.u8(rows + game::board_row_menu::iconCount), c.count);
        std::array<uint16_t, 3> images{};
        for (uint32_t k = 0; k < 3; ++k)
            images[k] = kernel.memory.u16(rows + game::board_row_menu::icon(game::board_row_menu::iconImage, 0, k));
        EXPECT_EQ(images, c.images);
    }
}

// The dropped list of family 0 (boards 0, 3, 6 owned), one player: the icons
// at x -136 + 8 = -128 (screen 32), y -80 dropped by 32 / 3 = 10 a frame for
// 3, 6 and 9 frames: -50, -20, 10 (screen 70, 100, 130), drawn last first;
// the cursor at (s - 2) x 32 + -50 (screen 70, 102, 134), image 15. The icon
// under the cursor (s = k + 2) and every icon while the list drops (s = 1) in
// their own shade, the others at 96; folding (s 5 to 8) no cursor.
TEST_F(BoardDraws, TheRowMenuLightsTheIconUnderTheCursorAndDrawsTheCursorAtItsRow) {
    setPlayers(1);
    for (uint32_t b : {0u, 3u, 6u})
        setPaint(0, b, 0);
    setPlayer(0, 0, 0);
    const uint32_t rows = make(addr::initCourseSelectExtraCourseIconList, game::initCourseSelectExtraCourseIconList);
    kernel.memory.set_u16(game::courseSelectRowMenuState, 1);
    for (int f = 0; f < 9; ++f)
        game::updateCourseSelectExtraCourseIconList(rdram(), rows);
    ASSERT_EQ(rowState(0), 2) << "open on row 0";
    kernel.memory.set_u16(rows + game::board_row_menu::cursorShade, 200);
    constexpr uint32_t kIcons = game::kBoardIconSheetSlot;
    const auto icons = [&](int lit) {  // icons 2, 1, 0; `lit` in its own shade, -1 all
        std::vector<menu_test::DrawnSprite> out;
        for (int k = 2; k >= 0; --k)
            out.push_back(
                sprite(kIcons, static_cast<uint32_t>(9 + k), 32, 70 + 30 * k, lit < 0 || lit == k ? 256 : 96));
        return out;
    };
    struct Case {
        int16_t state;
        std::vector<menu_test::DrawnSprite> sprites;
    };
    std::vector<Case> cases = {{1, icons(-1)}, {2, icons(0)}, {3, icons(1)}, {4, icons(2)}, {6, icons(3)}};
    for (int s = 2; s <= 4; ++s)
        cases[static_cast<size_t>(s - 1)].sprites.push_back(sprite(kIcons, 15, 32, 70 + 32 * (s - 2), 200));
    for (const Case& c : cases) {
        kernel.memory.set_u16(game::courseSelectRowMenuState, static_cast<uint16_t>(c.state));
        EXPECT_EQ(drawn(game::drawCourseSelectExtraCourseIconList, rows), c.sprites) << "state " << c.state;
    }
}

TEST_F(BoardWidgets, TheCursorPulsesBetween256And112AndTheBadgeLeavesInFiveFrames) {
    setPlayers(1);
    const uint32_t cursors = make(addr::initCourseSelectCourseCursors, game::initCourseSelectCourseCursors);
    std::vector<int> shades;
    for (int f = 0; f < 7 + 33; ++f) {
        game::updateCourseSelectCourseCursors(rdram(), cursors);
        shades.push_back(kernel.memory.s16(cursors + game::board_cursors::cursorShade));
    }
    EXPECT_EQ(shades[6], 256) << "faded in after seven frames";
    EXPECT_EQ(kernel.memory.u8(game::courseSelectCursorState), 1);
    EXPECT_EQ(shades[6 + 16], 112);
    EXPECT_EQ(shades[6 + 32], 256);
    const uint32_t badge = make(addr::initCourseSelectExtraCourseBadge, game::initCourseSelectExtraCourseBadge);
    for (int f = 0; f < 7; ++f)
        game::updateCourseSelectExtraCourseBadge(rdram(), badge);
    EXPECT_EQ(kernel.memory.u8(badge + game::board_badge::state), 1);
    setHandshake(9);
    game::updateCourseSelectExtraCourseBadge(rdram(), badge);
    std::vector<int> xs;
    while (kernel.memory.s16(badge + game::callback_task::inUse) != 0 && xs.size() < 10) {
        game::updateCourseSelectExtraCourseBadge(rdram(), badge);
        xs.push_back(kernel.memory.s16(badge + game::board_badge::x));
    }
    EXPECT_EQ(xs, (std::vector<int>{24, 56, 88, 120, 152}));
}

}  // namespace board_select_test
}  // namespace phc::test
