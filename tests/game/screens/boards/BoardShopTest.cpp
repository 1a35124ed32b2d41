// The board shop as game task 4 over the scripted OS side, with its widgets
// in the callback pass: the unlock notice and the exit's extra board, the
// mode menu's confirmation rules, buying (the price check, the payment frame
// by frame, the save byte), a golden trace from the mode menu through a
// purchase back to the split-screen select, the price line and the bounded
// number formatting; the mode menu's rows, side panel and cursor as drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/select/FunctionIds.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/screens/ScreenPasses.h"
#include "tests/game/screens/boards/BoardSelectPasses.h"
#include "tests/game/screens/boards/BoardShopPasses.h"

namespace phc::test {
namespace board_select_test {

// ---- Entry and exit of the save's extra boards ----

TEST_F(BoardShop, TheEntryAnnouncesEachNewlyUnlockedExtraBoardOnce) {
    // 0x05 has bits 0 and 2 set. The call is expected to add bits 3 and 5, the same two bits moved
    // up by three, so 0x05 | 0x28 = 0x2D. The upper bits record that the notice for the lower ones
    // has been given.
    kernel.memory.set_u8(kSaveMask, 0x05);
    game::announceUnlockedBoards(rdram());
    EXPECT_EQ(kernel.memory.u8(kSaveMask), 0x2D);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuUnlockNotice), 1);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuIntroShown), 1);
    // Both flags are cleared by hand while the mask keeps its announced bits. A second call that
    // raised the notice again would therefore show up as a 1 here.
    kernel.memory.set_u8(game::shopMenuUnlockNotice, 0);
    kernel.memory.set_u8(game::shopMenuIntroShown, 0);
    game::announceUnlockedBoards(rdram());
    EXPECT_EQ(kernel.memory.u8(kSaveMask), 0x2D);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuUnlockNotice), 0);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuIntroShown), 0);
}

TEST_F(BoardShop, LeavingWithAllNineShopBoardsOwnedUnlocksExtraBoard11) {
    // The second pass is the counter-case: one missing board has to be enough to keep the extra
    // board locked.
    for (const bool allOwned : {true, false}) {
        // The paints run 0 to 6 and then 0, 1, so none of the nine equals 0xFF, the byte of an
        // unowned board.
        for (uint32_t b = 0; b < 9; ++b)
            setPaint(0, b, static_cast<uint8_t>(b % 7));
        if (!allOwned)
            setPaint(0, 5, 0xFF);
        // The mask is set again in each pass because the first one leaves bit 2 set, which would
        // hide a wrong unlock in the second. With all nine owned 0x01 becomes 0x05; bit 2 is the
        // one for board 11.
        kernel.memory.set_u8(kSaveMask, 0x01);
        // The flow task exists but is suspended, so that it does not open the next screen in the
        // slot whose end is checked after the step.
        game::createGameTask(rdram(), kFlow, addr::openRaceSplitscreenSelectFlow, 100);
        game::suspendGameTask(rdram(), kFlow);
        game::createGameTask(rdram(), kScreen, addr::exitCourseSelectMenu, 100);
        // The fade starts at its full value, so the exit phase finishes in the single step below
        // instead of over many frames.
        setWord(kScreen, game::board_select_task::fadeAlpha, 255);
        step();
        EXPECT_EQ(task(kScreen), 0u);
        EXPECT_EQ(kernel.memory.u8(kSaveMask), allOwned ? 0x05 : 0x01) << (allOwned ? "all owned" : "one missing");
        // Both slots are emptied so that the second pass creates its tasks afresh.
        game::removeGameTask(rdram(), kFlow);
        game::removeGameTask(rdram(), kScreen);
    }
}

// The exit code is set to 1, yet one step has to leave both tasks moved on: the screen slot holds
// the split-screen select's first phase and the flow waits in its handler.
TEST_F(BoardShop, TheShopsHandlerOpensTheSplitScreenSelectWhateverTheCode) {
    game::createGameTask(rdram(), kFlow, addr::openRaceSplitscreenSelectFlow, 100);
    kernel.memory.set_u32(game::screenExitCode, 1);
    step();
    EXPECT_EQ(phase(kScreen), addr::initRaceSplitscreenSelectMenu);
    EXPECT_EQ(phase(kFlow), addr::handleRaceSplitscreenSelectFlow);
}

// ---- Mode menu ----

TEST_F(BoardShop, TheModeMenuTakesAConfirmOnlyWithBothPicturesAtRestAndLeavesWithSound70) {
    openShop();
    // The sounds of all eight steps are collected, but the check reads the last one: sound 68 has
    // to fall on the eighth step.
    std::vector<Sounds> fade;
    for (int i = 0; i < 8; ++i)
        fade.push_back(step());
    EXPECT_EQ(fade.back(), Sounds{68}) << "the intro's sound when the rows come";
    runToTheModeMenu();
    // The choice starts at row 0, so two presses of down reach row 2, the row that leaves the
    // shop. A plain step stands between the presses.
    EXPECT_EQ(press(0, kDown), Sounds{25});
    step();
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_EQ(choice(), 2);
    step();
    // The course list picture drops and bounces: no confirmation meanwhile.
    const uint32_t list = widget(addr::updateShopMenuCourseListPanel);
    // The widget's address is the base for the state read below, so the test has to stop here if
    // the panel was not found.
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(press(0, kA).empty());
    step();
    // State 3 is the panel at rest. The same press of A that was ignored a moment ago is accepted
    // after this wait, which shows that the picture's movement was what held it back.
    runUntil([&] { return kernel.memory.u8(list + game::shop_lower_panel::state) == 3; });
    step();
    EXPECT_EQ(press(0, kA), Sounds{70});
    // The confirm delay runs before the phase changes. The bound of 40 passes keeps the test from
    // accepting a phase reached merely because the wait ran long.
    const int passes = runUntil([&] { return phase(kScreen) == addr::exitCourseSelectMenu; });
    EXPECT_LT(passes, 40);
    EXPECT_EQ(musicValue(), 8);
    runUntil([&] { return task(kScreen) == 0; }, 30);
    ASSERT_EQ(task(kScreen), 0u);
    // The screen task has gone by now; the flow needs one more step to put the next screen into
    // the slot.
    step();
    EXPECT_EQ(phase(kScreen), addr::initRaceSplitscreenSelectMenu) << "the flow opens the split-screen select";
}

TEST_F(BoardShop, BLeavesLikeTheThirdRowWithTheChoiceKept) {
    openShop();
    runToTheModeMenu();
    step();
    EXPECT_EQ(press(0, kB), Sounds{70});
    // B takes the same way out as row 2 but does not move the choice there, so code reading the
    // choice afterwards still sees row 0.
    EXPECT_EQ(choice(), 0);
    runUntil([&] { return phase(kScreen) == addr::exitCourseSelectMenu; });
    EXPECT_EQ(phase(kScreen), addr::exitCourseSelectMenu);
}

// ---- Buying ----

class ShopRowMenu : public BoardShop {
protected:
    // The board list phase with column 0's row menu open on row s.
    void openRows(int16_t s) {
        game::createGameTask(rdram(), kScreen, addr::updateCourseSelectCourseList, 100);
        kernel.memory.set_u8(game::courseSelectRowCount, 2);
        kernel.memory.set_u16(game::courseSelectRowMenuState, static_cast<uint16_t>(s));
        kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 1);
        // The board list starts with 0, 1, 2, one board for each column, so column 0 begins on
        // board 0 and the row below it is board 3.
        for (uint32_t k = 0; k < 3; ++k)
            kernel.memory.set_u8(game::courseSelectBoardList + k, static_cast<uint8_t>(k));
    }
};

TEST_F(ShopRowMenu, MoneyEqualToThePriceBuysAndOneBelowPlays71OnceUntilTheRowChanges) {
    // Board 3 costs 1050 in this set-up, so 1049 is the highest amount that must still be refused.
    // The same press with 1050 further down has to succeed, which pins the comparison as "money at
    // least the price".
    setMoney(1049);
    openRows(3);
    EXPECT_EQ(press(0, kA), Sounds{71});
    EXPECT_EQ(board(0), 3);
    EXPECT_EQ(kernel.memory.u16(game::courseSelectMessage), 1);
    step();
    EXPECT_TRUE(press(0, kA).empty()) << "the message stands: no sound again";
    step();
    // Changing the row clears the message, and that makes the refusal sound possible again. The
    // test then goes up to the owned board 0 and back down to board 3 to hear sound 71 a second
    // time.
    EXPECT_EQ(press(0, kUp), Sounds{25});
    EXPECT_EQ(kernel.memory.u16(game::courseSelectMessage), 0);
    step();
    EXPECT_EQ(press(0, kA), Sounds{}) << "board 0 is owned: message 2, no sound";
    EXPECT_EQ(kernel.memory.u16(game::courseSelectMessage), 2);
    step();
    press(0, kDown);
    step();
    EXPECT_EQ(press(0, kA), Sounds{71});
    setMoney(1050);
    // The row does not change between the refusal and this purchase, so the message is cleared by
    // hand. Left standing it would make the menu ignore A, as the silent second press above shows.
    kernel.memory.set_u16(game::courseSelectMessage, 0);
    step();
    EXPECT_EQ(press(0, kA), Sounds{73});
    EXPECT_EQ(paint(0), 0xFF) << "the bought board's paint is its unowned save byte";
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewInState), game::kPreviewHold);
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectPurchasePrompt);
    EXPECT_NE(widget(addr::updateCourseUnlockPurchasePrompt), 0u);
}

// One payment: the price, whether A is held meanwhile, and the amount still owed after each paying
// frame. The last entry is 0 because the loop stops once the panel leaves its paying state.
struct PaymentCase {
    uint32_t price;
    bool holdA;
    std::vector<uint32_t> owed;
};
class BoardPayment : public BoardWidgets, public ::testing::WithParamInterface<PaymentCase> {};

// Drives the price panel through its states by hand: seven updates to fade in (state 1), one to
// notice the accepted purchase (state 2), the paying frames, and then the wait. The prompt answer
// word is the link to the screen task: 2 starts the payment and 4 reports its end.
TEST_P(BoardPayment, ThePricePanelPaysFrameByFrameWaits20FramesAndRaisesThePurchaseWordBy2) {
    const PaymentCase& c = GetParam();
    setPlayers(1);
    // The price table has 4-byte entries, so this is the entry of board 4, the board player 0
    // stands on below.
    kernel.memory.set_u32(game::boardPriceTable + 4 * 4, c.price);
    // 20000 covers the dearest case, 12300, so no case runs out of money on the way.
    kernel.memory.set_u32(record(0) + game::race_player::money, 20000);
    setPlayer(0, 0, 4);
    const uint32_t panel = make(addr::initCourseUnlockPricePanel, game::initCourseUnlockPricePanel);
    // The shade grows by 38 an update and needs seven to pass 256 (7 x 38 = 266). The panel has to
    // be in state 1 before it reacts to the answer word.
    for (int f = 0; f < 7; ++f)
        game::updateCourseUnlockPricePanel(rdram(), panel);
    EXPECT_EQ(kernel.memory.u8(panel + game::board_price_panel::state), 1);
    setWord(kScreen, game::board_select_task::promptAnswer, 2);
    // 0x8000 is the A button. Holding it raises the instalment from 500 to 5000 a frame.
    kernel.memory.set_u32(game::inputHeld, c.holdA ? 0x8000 : 0);
    // This update only changes the state and pays nothing, which is why the amounts are collected
    // from the next one on.
    game::updateCourseUnlockPricePanel(rdram(), panel);  // 1 -> 2
    std::vector<uint32_t> owed;
    // The limit of 10 entries ends the loop if the panel never leaves state 2; the comparison
    // below then fails instead of the test hanging.
    while (kernel.memory.u8(panel + game::board_price_panel::state) == 2 && owed.size() < 10) {
        game::updateCourseUnlockPricePanel(rdram(), panel);
        owed.push_back(kernel.memory.u32(panel + game::board_price_panel::owed));
    }
    EXPECT_EQ(owed, c.owed);
    // The money is lowered along with the amount owed, and the last instalment is cut to what
    // remains, so the sum taken is exactly the price.
    EXPECT_EQ(kernel.memory.u32(record(0) + game::race_player::money), 20000 - c.price);
    // The bought board's save byte becomes 9 instead of the unowned 0xFF, which is what marks
    // board 4 as owned from here on.
    EXPECT_EQ(kernel.memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::courseSlotList + 4), 9);
    int frames = 0;
    // Counts the updates between the last payment and the change of the word from 2 to 4. The
    // limit of 40 is twice the expected wait, so a wait that is too long is reported with a
    // number.
    while (word(kScreen, game::board_select_task::promptAnswer) == 2 && frames < 40) {
        game::updateCourseUnlockPricePanel(rdram(), panel);
        ++frames;
    }
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(word(kScreen, game::board_select_task::promptAnswer), 4);
}

// After the payment: the 20th frame of the wait turns 3 into 4 and raises the
// purchase word, and the panel stays put on it even with frontEndMenuState
// already 3; from the next frame it leaves 32 pixels a frame until x >= 148.
TEST_F(BoardWidgets, ThePricePanelLeavesFromTheFrameAfterTheWaitEnds) {
    setPlayers(1);
    // A price of 99 is below one instalment, so the payment takes a single update and the wait
    // starts at a known frame.
    kernel.memory.set_u32(game::boardPriceTable + 4 * 4, 99);
    kernel.memory.set_u32(record(0) + game::race_player::money, 20000);
    setPlayer(0, 0, 4);
    const uint32_t panel = make(addr::initCourseUnlockPricePanel, game::initCourseUnlockPricePanel);
    for (int f = 0; f < 7; ++f)
        game::updateCourseUnlockPricePanel(rdram(), panel);
    setWord(kScreen, game::board_select_task::promptAnswer, 2);
    game::updateCourseUnlockPricePanel(rdram(), panel);  // 1 -> 2
    game::updateCourseUnlockPricePanel(rdram(), panel);  // paid in one step: 2 -> 3
    ASSERT_EQ(kernel.memory.u8(panel + game::board_price_panel::state), 3);
    // The three values are compared together because the order of their changes is the point. The
    // defaulted comparison lets whole vectors of rows be checked at once.
    struct Row {
        int state, x, word;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (int f = 1; f <= 24; ++f) {
        // The menu byte becomes 3 in the very update that ends the wait. A panel that looked at it
        // in that same update would already stand at 64 in the second row below.
        kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, f >= 20 ? 3 : 0);
        game::updateCourseUnlockPricePanel(rdram(), panel);
        // Recording starts with the last waiting frame, 19, and runs to 24, which gives the six
        // expected rows. The panel leaves from x = 32: after 64, 96 and 128 the next step gives
        // 160, the first value of at least 148, and the state becomes 6.
        if (f >= 19)
            rows.push_back({kernel.memory.u8(panel + game::board_price_panel::state),
                            kernel.memory.s16(panel + game::board_price_panel::x),
                            word(kScreen, game::board_select_task::promptAnswer)});
    }
    EXPECT_EQ(rows, (std::vector<Row>{{3, 32, 2}, {4, 32, 4}, {5, 64, 4}, {5, 96, 4}, {5, 128, 4}, {6, 160, 4}}));
}

// Without A a frame pays 500: 1050 leaves 550, 50 and 0. With A it pays 5000: 12300 leaves 7300,
// 2300 and 0. A price below one instalment, such as 99, is settled in the first frame.
const PaymentCase kPaymentCases[] = {
    {1050, false, {550, 50, 0}},
    {1250, false, {750, 250, 0}},
    {12300, true, {7300, 2300, 0}},
    {99, false, {0}},
};
// The price serves as the test's name, and GoogleTest requires the names of a suite to differ, so
// two cases with the same price would need another naming.
INSTANTIATE_TEST_SUITE_P(Table, BoardPayment, ::testing::ValuesIn(kPaymentCases),
                         [](const auto& info) { return std::to_string(info.param.price); });

// Follows one purchase through the real screen task and its widgets together, where the tests
// above drive them one at a time. It stops with an assertion at each phase the later steps depend
// on.
TEST_F(BoardShop, ABoardIsBoughtTheListClosesBackToTheModeMenuAndTheShopIsLeft) {
    openShop();
    runToTheModeMenu();
    step();
    // Row 0 of the mode menu opens the board list, with sound 24 in place of the 70 heard on
    // leaving.
    EXPECT_EQ(press(0, kA), Sounds{24});
    runUntil([&] { return phase(kScreen) == addr::updateCourseSelectCourseList; });
    ASSERT_EQ(phase(kScreen), addr::updateCourseSelectCourseList);
    runToTheLists(1);
    EXPECT_EQ(press(0, kA), Sounds{1});
    EXPECT_NE(widget(addr::updateCourseUnlockPricePanel), 0u);
    // Row menu state 2 means that the menu has finished opening and stands on its first row. A
    // press of down before that would not test the move to board 3.
    runUntil([&] { return rowState(0) == 2; });
    ASSERT_EQ(rowState(0), 2);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 2) << "board 0 owned, board 3 on sale";
    step();
    EXPECT_EQ(press(0, kDown), Sounds{25});
    EXPECT_EQ(board(0), 3);
    step();
    EXPECT_EQ(press(0, kA), Sounds{73});
    step();
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectPurchasePrompt);
    // The prompt opens with its first answer highlighted, so A accepts the purchase without any
    // move.
    EXPECT_EQ(press(0, kA), Sounds{69});
    std::vector<uint32_t> moneyByFrame;
    // The player starts with 2000 and board 3 costs 1050: two instalments of 500 leave 1500 and
    // 1000, the remaining 50 leaves 950, and the fourth frame takes nothing more.
    for (int f = 0; f < 4; ++f) {
        step();
        moneyByFrame.push_back(money());
    }
    EXPECT_EQ(moneyByFrame, (std::vector<uint32_t>{1500, 1000, 950, 950}));
    EXPECT_EQ(savePaint(3), 9);
    runUntil([&] { return phase(kScreen) == addr::updateCourseSelectModeMenu; });
    ASSERT_EQ(phase(kScreen), addr::updateCourseSelectModeMenu);
    EXPECT_EQ(board(0), 0) << "the list closed by the purchase: board 0";
    runToTheModeMenu();
    step();
    EXPECT_EQ(press(0, kB), Sounds{70});
    // The limit of 80 passes covers the confirm delay and the fade together, since the wait starts
    // at the press and not at the exit phase.
    runUntil([&] { return task(kScreen) == 0; }, 80);
    ASSERT_EQ(task(kScreen), 0u);
    EXPECT_EQ(code(), 0);
    step();
    EXPECT_EQ(phase(kScreen), addr::initRaceSplitscreenSelectMenu);
    // Leaving the shop must not touch the money again, so the amount after the purchase is still
    // there under the next screen.
    EXPECT_EQ(money(), 950u);
}

// ---- Texts ----

struct PriceLineCase {
    uint32_t price;
    bool noPrice;
    std::vector<uint16_t> cells;
};
class PriceLine : public ::testing::TestWithParam<PriceLineCase> {};

// Compares the cells up to and including the end mark. The array is not filled beforehand, so the
// cells after the mark have no defined value and are left out of the comparison.
TEST_P(PriceLine, ThePriceIsRightAlignedInSixDigitCellsFollowedByGlyph16) {
    const PriceLineCase& c = GetParam();
    uint16_t cells[game::kPriceLineCells];
    game::buildBoardPriceLine(cells, c.price, c.noPrice);
    EXPECT_EQ(std::vector<uint16_t>(cells, cells + c.cells.size()), c.cells);
}

// C opens the line and is followed by the colour number 6, E ends it, and S is a blank glyph. The
// short names keep the table below readable as one cell per entry.
constexpr uint16_t C = 0xFFFC, E = 0xFFFF, S = 0xFFFE;
// A price takes at least four digit cells and at most six: 500 gets one blank in front, 0 gets
// three, and 100000 fills all six. 1234567 does not fit and is written as 999999. The case without
// a price has five glyphs 0x2B and no glyph 16.
const PriceLineCase kPriceLineCases[] = {
    {9999, false, {C, 6, 9, 9, 9, 9, 16, E}},
    {10000, false, {C, 6, 1, 0, 0, 0, 0, 16, E}},
    {100000, false, {C, 6, 1, 0, 0, 0, 0, 0, 16, E}},
    // Mended: a seventh digit would write over the colour code.
    {1234567, false, {C, 6, 9, 9, 9, 9, 9, 9, 16, E}},
    // Mended: the cells a short price leaves are blank glyphs.
    {500, false, {C, 6, S, 5, 0, 0, 16, E}},
    {0, false, {C, 6, S, S, S, 0, 16, E}},
    {0, true, {C, 6, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, E}},
};
INSTANTIATE_TEST_SUITE_P(Table, PriceLine, ::testing::ValuesIn(kPriceLineCases));

// Checks that the row number shown is the last one browsed. A row menu state of 2 or 3 gives row 1
// or 2; a closing state such as 6 keeps the row, and it then stays kept until an update runs with
// the menu byte at 0.
TEST_F(BoardWidgets, TheRowViewFreezesItsRowWhileTheMenuClosesAndTheShopWritesRowAndPrice) {
    setPlayers(1);
    kernel.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, 3);
    kernel.memory.set_u32(game::boardPriceTable + 4 * 4, 12500);
    const uint32_t panel = make(addr::initCourseSelectCourseDescription, game::initCourseSelectCourseDescription);
    constexpr uint32_t kWork = 0x80410000;
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 1);
    setPlayer(0, 0, 4);
    // Sets the row menu state, draws, and reads the third 16-bit cell of the work buffer, behind
    // the two cells of the colour code.
    const auto draw = [&](int16_t rows) {
        kernel.memory.set_u16(game::courseSelectRowMenuState, static_cast<uint16_t>(rows));
        game::drawCourseSelectCourseDescriptionWithBuffer(rdram(), panel, kWork);
        return kernel.memory.u16(kWork + 4);  // the row number's glyph
    };
    EXPECT_EQ(draw(9), 1) << "row 1 before the menu has opened";
    EXPECT_EQ(draw(3), 2);
    // Board 4 of row 2: its price, right-aligned in its five cells.
    const std::vector<uint16_t> price = {0xFFFC, 6, 1, 2, 5, 0, 0, 16, 0xFFFF};
    for (uint32_t i = 0; i < price.size(); ++i)
        EXPECT_EQ(kernel.memory.u16(kWork + 16 + 2 * i), price[i]) << "cell " << i;
    EXPECT_EQ(draw(6), 2) << "closing: the row stays";
    EXPECT_EQ(draw(2), 2) << "frozen until the list is browsed again";
    // Menu byte 0 means that the list is being browsed. The update with that value is what
    // releases the row; after it state 2 gives row 1 again, where the same state gave the frozen 2
    // just above.
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 0);
    game::updateCourseSelectCourseDescription(rdram(), panel);
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 1);
    EXPECT_EQ(draw(2), 1);
}

// The stats panel's sprites counted as the texture rectangles they append.
class StatsPanelDraw : public BoardWidgets {
protected:
    // Builds the least the drawing code needs: two sprite sheets, a font, a 320 x 240 drawing area
    // centred on (160, 120), the rating table and its number formats.
    StatsPanelDraw() {
        // Forty frames are enough for the star, frame 37, and for the icon images. They are small,
        // so that one sprite comes out as one rectangle and can be counted.
        std::vector<menu_test::FrameSpec> frames(40, menu_test::FrameSpec{8, 8, 0});
        for (uint32_t slot : {game::kBoardIconSheetSlot, game::kBoardBannerSheetSlot})
            menu_test::placeInSlot(rdram(), slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(slot)));
        menu_test::placeInSlot(rdram(), game::kMenuAsciiFontSlot,
                               menu_test::sheetBytes({{64, 64, 0}}, menu_test::distinctPalette(6)));
        kernel.memory.set_u16(game::menuDrawExtentX, 320);
        kernel.memory.set_u16(game::menuDrawExtentY, 240);
        kernel.memory.set_u16(game::menuDrawOriginX, 160);
        kernel.memory.set_u16(game::menuDrawOriginY, 120);
        kernel.memory.set_u32(game::frameWorkArea, 0);
        kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
        // Three ratings for each column, one per row: column 0 has 3 + 0 + 2 = 5 stars, column 1
        // none, and column 2 has 1 + 7 + 4 = 12.
        const uint8_t ratings[9] = {3, 0, 2, 0, 0, 0, 1, 7, 4};
        for (uint32_t i = 0; i < 9; ++i)
            kernel.memory.set_u8(game::boardRatingTable + i, ratings[i]);
        // The three format strings lie 4 bytes apart and each becomes "%d", so the formatted text
        // is the bare rating.
        for (uint32_t r = 0; r < 3; ++r) {
            kernel.memory.set_u8(game::boardRatingFormats + 4 * r, '%');
            kernel.memory.set_u8(game::boardRatingFormats + 4 * r + 1, 'd');
            kernel.memory.set_u8(game::boardRatingFormats + 4 * r + 2, 0);
        }
    }
    // The rectangles one draw of the panel appends.
    int rectangles(uint32_t panel) {
        constexpr uint32_t kList = 0x80500000;
        // Both cursors go back to their start before each draw, so the count covers this draw
        // alone and not those before it.
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCourseSelectCourseStatsWithBuffer(rdram(), panel, kWork);
        int n = 0;
        // The display list consists of 8-byte commands with the command number in the top byte of
        // the first word; 0xE4 is the texture rectangle.
        for (uint32_t at = kList; at < kernel.memory.u32(game::displayListCursor); at += 8)
            n += (kernel.memory.u32(at) >> 24) == 0xE4 ? 1 : 0;
        return n;
    }
    static constexpr uint32_t kWork = 0x80410000;
};

// Two players' stats panels as drawn while they fade in (one update: shade
// 0 + 38) and once shown (seven: 266, held at 256, as stored). Layout 1 puts
// player 0's panel at (-150, -60), screen (10, 60), player 1's at (-140, 30),
// screen (20, 150); the markers of two players at (-20, -70) and (-12, 24),
// screen (140, 50) and (148, 144). Column 0 rates 3, 0, 2 and column 1 (board
// 4) 1, 2, 0: each star (frame 37 of the banner sheet) at X + 56 + 12m and
// Y - 2, Y + 10, Y + 22 by row.
TEST_F(BoardDraws, TwoPlayersStatsPanelsDrawTheirStarsAndMarkersAtTheirPlacesInTheFadesShade) {
    setPlayers(2);
    const int16_t panels[4] = {-150, -60, -140, 30}, markers[4] = {-20, -70, -12, 24};
    // A layout holds an x, y pair for two rows, four 16-bit values or 8 bytes. The panels are
    // written 8 bytes in, as layout 1, and the markers at the start, as layout 0.
    for (uint32_t k = 0; k < 4; ++k) {
        kernel.memory.set_u16(game::courseStatsPanelPositionTable + 8 + 2 * k, static_cast<uint16_t>(panels[k]));
        kernel.memory.set_u16(game::courseStatsMarkerPositionTable + 2 * k, static_cast<uint16_t>(markers[k]));
    }
    // The last three ratings belong to column 2, where neither player stands. They are 4, so
    // reading the wrong column would add stars that the expected list does not have.
    const uint8_t ratings[9] = {3, 0, 2, 1, 2, 0, 4, 4, 4};
    for (uint32_t i = 0; i < 9; ++i)
        kernel.memory.set_u8(game::boardRatingTable + i, ratings[i]);
    setPlayer(0, 0, 0);
    // Board 4 lies in column 1 (4 mod 3), so player 1 shows the ratings 1, 2, 0.
    setPlayer(1, 0, 4);
    const uint32_t panel = make(addr::initCourseSelectCourseStats, game::initCourseSelectCourseStats);
    constexpr uint32_t kIcons = game::kBoardIconSheetSlot, kStars = game::kBoardBannerSheetSlot;
    // The expected sprites in drawing order: panel, stars row by row, then the marker, one player
    // after the other. For player 0 at (10, 60) the first row's stars are at x 66, 78, 90 and y
    // 58; the second rates 0 and is missing, and the third is at y 82.
    const auto frame = [&](int shade) {
        return std::vector<menu_test::DrawnSprite>{
            sprite(kIcons, 16, 10, 60, shade),  sprite(kStars, 37, 66, 58, shade),  sprite(kStars, 37, 78, 58, shade),
            sprite(kStars, 37, 90, 58, shade),  sprite(kStars, 37, 66, 82, shade),  sprite(kStars, 37, 78, 82, shade),
            sprite(kIcons, 18, 140, 50, shade), sprite(kIcons, 16, 20, 150, shade), sprite(kStars, 37, 76, 148, shade),
            sprite(kStars, 37, 76, 160, shade), sprite(kStars, 37, 88, 160, shade), sprite(kIcons, 18, 148, 144, shade),
        };
    };
    const auto draw = [](uint8_t* ram, uint32_t task) {
        game::drawCourseSelectCourseStatsWithBuffer(ram, task, 0x80410000);
    };
    game::updateCourseSelectCourseStats(rdram(), panel);
    EXPECT_EQ(drawn(draw, panel), frame(38)) << "fading in";
    // Six more updates make seven in all, enough for the shade to pass 256 and be held there.
    for (int f = 0; f < 6; ++f)
        game::updateCourseSelectCourseStats(rdram(), panel);
    EXPECT_EQ(drawn(draw, panel), frame(256)) << "shown";
}

// Three and four players: panel image 17 of layout 2 (rows at (-150, -60)
// and (-140, 30), 140 further right from player 2) and the markers of layout
// 1 (rows at (-30, -64) and (-22, 28), the same 140 from player 2); layout
// 0's markers (two players) are elsewhere. Screen (160, 120) is the origin:
// panels at (10, 60), (20, 150), (150, 60), (160, 150); markers at (130, 56),
// (138, 148), (270, 56), (278, 148). Only the icon sheet's sprites are kept
// (the ratings are text).
TEST_F(BoardDraws, ThreeAndFourPlayersStatsPanelsTakeTheirOwnMarkerLayoutAndThe140ForPlayersTwoAndThree) {
    const int16_t panels[4] = {-150, -60, -140, 30}, markers[8] = {-20, -70, -12, 24, -30, -64, -22, 28};
    // Layout 2 starts 16 bytes into the panel table, after two layouts of 8 bytes. The marker loop
    // below fills layouts 0 and 1, so that picking the two-player markers by mistake gives visibly
    // different places.
    for (uint32_t k = 0; k < 4; ++k)
        kernel.memory.set_u16(game::courseStatsPanelPositionTable + 16 + 2 * k, static_cast<uint16_t>(panels[k]));
    for (uint32_t k = 0; k < 8; ++k)
        kernel.memory.set_u16(game::courseStatsMarkerPositionTable + 2 * k, static_cast<uint16_t>(markers[k]));
    constexpr uint32_t kIcons = game::kBoardIconSheetSlot;
    const std::vector<menu_test::DrawnSprite> all = {
        sprite(kIcons, 17, 10, 60, 38),   sprite(kIcons, 18, 130, 56, 38),  sprite(kIcons, 17, 20, 150, 38),
        sprite(kIcons, 18, 138, 148, 38), sprite(kIcons, 17, 150, 60, 38),  sprite(kIcons, 18, 270, 56, 38),
        sprite(kIcons, 17, 160, 150, 38), sprite(kIcons, 18, 278, 148, 38),
    };
    // The same list serves both counts: it has two sprites for each player in player order, so
    // three players must match its first six entries and four players all eight.
    for (uint8_t players : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(players));
        setPlayers(players);
        for (uint32_t i = 0; i < players; ++i)
            setPlayer(i, 0, static_cast<uint8_t>(i));
        const uint32_t panel = make(addr::initCourseSelectCourseStats, game::initCourseSelectCourseStats);
        game::updateCourseSelectCourseStats(rdram(), panel);
        const auto draw = [](uint8_t* ram, uint32_t task) {
            game::drawCourseSelectCourseStatsWithBuffer(ram, task, 0x80410000);
        };
        // Each sheet in these tests has a palette of its own, so comparing with the palette of a
        // known icon separates the icons from the stars and text.
        std::vector<menu_test::DrawnSprite> icons;
        for (const menu_test::DrawnSprite& d : drawn(draw, panel))
            if (d.palette == all.front().palette)
                icons.push_back(d);
        EXPECT_EQ(icons, std::vector<menu_test::DrawnSprite>(all.begin(), all.begin() + 2 * players));
        // The panel is removed so that the next player count starts with a newly initialised one,
        // whose shade is again 38 after one update.
        game::removeCallbackTask(rdram(), panel);
    }
}

// The purchase prompt at (-118, -64), screen (42, 56): the box's frames 0,
// 1, 1, 2 at x + 0, 64, 120, 176 as stored; the answers, frame 23 at (x + 80,
// y + 20) = (122, 76) and frame 24 at (122, 92), the highlighted one as
// stored and the other at 96; the pointer, frame 18 at (122, 76 + 16a), in
// its pulse: 256 at the start, 256 - 9 = 247 after one update, 238 after
// two. An owned board's price panel instead: frame 6 of the shop sheet at
// (32, -8), screen (192, 112), fading in by 38.
TEST_F(BoardDraws, ThePurchasePromptLightsTheHighlightedAnswerAndPulsesThePointerOnIt) {
    kernel.memory.set_u16(game::boardPurchaseQuestionScript, 0xFFFF);  // no question glyphs
    const uint32_t prompt = make(addr::initCourseUnlockPurchasePrompt, game::initCourseUnlockPurchasePrompt);
    constexpr uint32_t kBanner = game::kBoardBannerSheetSlot;
    // The answer shifts the pointer by 16 lines and swaps the two shades; the box stays as it is.
    // The pointer's shade is passed in because it changes with each update, whichever answer is
    // highlighted.
    const auto frame = [&](int answer, int pointer) {
        return std::vector<menu_test::DrawnSprite>{
            sprite(kBanner, 0, 42, 56),
            sprite(kBanner, 1, 106, 56),
            sprite(kBanner, 1, 162, 56),
            sprite(kBanner, 2, 218, 56),
            sprite(kBanner, 23, 122, 76, answer == 0 ? 256 : 96),
            sprite(kBanner, 24, 122, 92, answer == 0 ? 96 : 256),
            sprite(kBanner, 18, 122, 76 + 16 * answer, pointer),
        };
    };
    EXPECT_EQ(drawn(game::drawCourseUnlockPurchasePrompt, prompt), frame(0, 256)) << "as created";
    game::updateCourseUnlockPurchasePrompt(rdram(), prompt);
    EXPECT_EQ(drawn(game::drawCourseUnlockPurchasePrompt, prompt), frame(0, 247)) << "one update";
    // The highlighted answer is read from the screen task's word and not kept in the prompt.
    // Changing it does not restart the pulse: the shade goes on from 247 to 238.
    setWord(kScreen, game::board_select_task::promptAnswer, 1);
    game::updateCourseUnlockPurchasePrompt(rdram(), prompt);
    EXPECT_EQ(drawn(game::drawCourseUnlockPurchasePrompt, prompt), frame(1, 238)) << "the second answer";

    // Any paint other than 0xFF makes board 4 owned, so the price panel draws the owned picture
    // instead of a price.
    setPaint(0, 4, 1);
    setPlayer(0, 0, 4);
    const uint32_t price = make(addr::initCourseUnlockPricePanel, game::initCourseUnlockPricePanel);
    const auto draw = [](uint8_t* ram, uint32_t task) {
        game::drawCourseUnlockPricePanelWithBuffer(ram, task, 0x80410000);
    };
    game::updateCourseUnlockPricePanel(rdram(), price);
    EXPECT_EQ(drawn(draw, price),
              (std::vector<menu_test::DrawnSprite>{sprite(game::kBoardShopSheetSlot, 6, 192, 112, 38)}));
}

// The shop's mode menu as drawn. The choice rows (slot 39, image 2 + i) from
// x = -260 at y = -80 + 28i; each shown row steps 16 right a frame up to
// -124, a new row shows every second frame. After nine frames row 0 has
// reached -124 (-260 + 16 * 9 = -116, held), screen (36, 40); row 1, shown
// after frame 2, has made seven steps: -148, screen (12, 68); row 2, shown
// after frame 4, five: -180, screen -20, wholly left of the screen and not
// drawn. At rest all three at screen x 36 (y 40, 68, 96); while the confirm
// delay counts an odd 3 the highlighted row 1 takes the fixed palette
// (0x800B51D0), at 4 its own again.
// The side panel (slot 37, images 3 to 6) from x -264 by 32 to -136 in four
// frames, y 8: screen (24, 128), (88, 128), (24, 192), (88, 192).
// The cursor (slot 37, image 7) at (-124, -80 + 28h), h = 2: screen (36, 96),
// its shade 0 + 38 after one frame; seven reach 266, held at 256, and the
// eighth pulses to 247.
TEST_F(BoardDraws, TheModeMenusRowsSlideInOneByOneTheSidePanelRestsAndTheCursorFadesInOnTheHighlightedRow) {
    constexpr uint32_t kLabels = game::kBoardShopSheetSlot, kPanels = game::kBoardPanelSheetSlot;
    // The shop mode word is the highlighted row, here row 1. The closing counter and the exit flag
    // are set to 0 so that no blinking or leaving disturbs the slide.
    kernel.memory.set_u8(game::courseSelectShopMode, 1);
    kernel.memory.set_u8(game::shopMenuClosingCounter, 0);
    kernel.memory.set_u8(game::frontEndExitFlag, 0);
    const uint32_t rows = make(addr::initShopMenuModeChoiceRows, game::initShopMenuModeChoiceRows);
    // Row 0 stands at -132 after eight steps. The ninth would give -116, past the resting place,
    // so it is held at -124.
    for (int f = 0; f < 9; ++f)
        game::updateShopMenuModeChoiceRows(rdram(), rows);
    EXPECT_EQ(drawn(game::drawShopMenuModeChoiceRows, rows),
              (std::vector<menu_test::DrawnSprite>{sprite(kLabels, 2, 36, 40), sprite(kLabels, 3, 12, 68)}))
        << "sliding in";
    // Fourteen updates in all. Row 2 begins to move in the fifth and needs nine steps, so it rests
    // after the thirteenth, one before the check.
    for (int f = 0; f < 5; ++f)
        game::updateShopMenuModeChoiceRows(rdram(), rows);
    std::vector<menu_test::DrawnSprite> atRest = {sprite(kLabels, 2, 36, 40), sprite(kLabels, 3, 36, 68),
                                                  sprite(kLabels, 4, 36, 96)};
    EXPECT_EQ(drawn(game::drawShopMenuModeChoiceRows, rows), atRest) << "at rest";
    kernel.memory.set_u8(game::shopMenuClosingCounter, 3);
    // The blinking changes the highlighted row's palette and nothing else: the copy of the resting
    // picture differs in one field of one sprite.
    std::vector<menu_test::DrawnSprite> blinking = atRest;
    blinking[1].palette = 0x800B51D0;
    EXPECT_EQ(drawn(game::drawShopMenuModeChoiceRows, rows), blinking) << "the confirm delay at 3";
    kernel.memory.set_u8(game::shopMenuClosingCounter, 4);
    EXPECT_EQ(drawn(game::drawShopMenuModeChoiceRows, rows), atRest) << "the confirm delay at 4";

    const uint32_t side = make(addr::initShopMenuSidePanel, game::initShopMenuSidePanel);
    for (int f = 0; f < 4; ++f)
        game::updateShopMenuSidePanel(rdram(), side);
    EXPECT_EQ(drawn(game::drawShopMenuSidePanel, side),
              (std::vector<menu_test::DrawnSprite>{sprite(kPanels, 3, 24, 128), sprite(kPanels, 4, 88, 128),
                                                   sprite(kPanels, 5, 24, 192), sprite(kPanels, 6, 88, 192)}));

    // The cursor's row comes from the same mode word: row 2 gives y = -80 + 28 x 2 = -24, which is
    // 96 on screen.
    kernel.memory.set_u8(game::courseSelectShopMode, 2);
    kernel.memory.set_u8(game::shopMenuCursorState, 0);
    const uint32_t cursor = make(addr::initShopMenuModeCursor, game::initShopMenuModeCursor);
    game::updateShopMenuModeCursor(rdram(), cursor);
    EXPECT_EQ(drawn(game::drawShopMenuModeCursor, cursor),
              (std::vector<menu_test::DrawnSprite>{sprite(kPanels, 7, 36, 96, 38)}))
        << "appearing";
    // Together with the update above this makes eight: the seventh brings the shade to its held
    // 256, and the eighth is the first step of the pulse, 256 - 9 = 247.
    for (int f = 0; f < 7; ++f)
        game::updateShopMenuModeCursor(rdram(), cursor);
    EXPECT_EQ(drawn(game::drawShopMenuModeCursor, cursor),
              (std::vector<menu_test::DrawnSprite>{sprite(kPanels, 7, 36, 96, 247)}))
        << "pulsing";
}

// The pointer's pulse: down 9 a frame while the counter is below 16, then up
// 9, the counter mod 32: 256 - 16 x 9 = 112 after 16 frames, back to 256
// after 32, and 247 again after 33.
TEST_F(BoardDraws, ThePurchasePromptsPointerPulsesFrom256To112AndBackIn32Frames) {
    const uint32_t prompt = make(addr::initCourseUnlockPurchasePrompt, game::initCourseUnlockPurchasePrompt);
    std::vector<int> shades;
    for (int f = 1; f <= 33; ++f) {
        game::updateCourseUnlockPurchasePrompt(rdram(), prompt);
        // The samples stand on and beside the turning points. 256 - 9 x 15 = 121, one more step
        // gives 112, and the next goes up to 121 again; frames 31 to 33 show the same turn at the
        // top.
        if (f == 1 || f == 15 || f == 16 || f == 17 || f == 31 || f == 32 || f == 33)
            shades.push_back(kernel.memory.s16(prompt + game::board_purchase_prompt::shade));
    }
    EXPECT_EQ(shades, (std::vector<int>{247, 121, 112, 121, 247, 256, 247}));
}

// Both lower panels draw picture row 1 (tiles 10 + i here) from slot 37: at
// (-8, -70), screen (152, 50), the 4 x 4 grid at 32-pixel steps, then the
// right strip's top (152 + 128, 50) and the bottom strip's left (152, 50 +
// 128), the right strip's bottom (280, 114) and the bottom strip's right
// (216, 178), and the corner (280, 178); all inside the clip of 73 above and
// below the origin.
TEST_F(BoardDraws, TheLowerPanelsDrawTheirPicturesGridStripsAndCornerAtTheirPlaces) {
    constexpr uint32_t kPanels = game::kBoardPanelSheetSlot;
    // A picture has 21 tiles of 2 bytes, so row 1 starts 42 bytes in. Each tile gets a number of
    // its own, which makes a tile drawn in the wrong place show in the comparison.
    for (uint32_t i = 0; i < 21; ++i)
        kernel.memory.set_u16(game::shopModePictureTileTable + 42 + 2 * i, static_cast<uint16_t>(10 + i));
    std::vector<menu_test::DrawnSprite> picture;
    for (int i = 0; i < 16; ++i)
        picture.push_back(sprite(kPanels, 10 + i, 152 + 32 * (i % 4), 50 + 32 * (i / 4)));
    // The order matters, since the whole sprite list is compared: the two strips are drawn in
    // turn, tile 16 before 18 and 17 before 19, and the corner, tile 20, comes last.
    for (const auto& [image, x, y] :
         {std::array<int, 3>{26, 280, 50}, {28, 152, 178}, {27, 280, 114}, {29, 216, 178}, {30, 280, 178}})
        picture.push_back(sprite(kPanels, static_cast<uint32_t>(image), x, y));
    // Pairs a panel's initial callback address, under which the task is created, with the host
    // functions that initialise and draw it, so one loop can check both panels.
    struct Panel {
        uint32_t init;
        void (*initHost)(uint8_t*, uint32_t);
        void (*draw)(uint8_t*, uint32_t);
    };
    for (const Panel& p : {Panel{addr::initShopMenuUnselectedModePanel, game::initShopMenuUnselectedModePanel,
                                 game::drawShopMenuUnselectedModePanel},
                           Panel{addr::initShopMenuCourseListPanel, game::initShopMenuCourseListPanel,
                                 game::drawShopMenuCourseListPanel}}) {
        const uint32_t panel = make(p.init, p.initHost);
        // The position is written after the initialisation and no update runs, so the result does
        // not depend on where either panel starts or how it moves.
        kernel.memory.set_u16(panel + game::shop_lower_panel::x, static_cast<uint16_t>(-8));
        kernel.memory.set_u16(panel + game::shop_lower_panel::y, static_cast<uint16_t>(-70));
        EXPECT_EQ(drawn(p.draw, panel), picture);
        game::removeCallbackTask(rdram(), panel);
    }
}

// Leaving (state 2, entered when player 0's menu byte is 1): all five x
// values go down by 32 a frame, the two unshown rows' from -260 too; at rest
// the shown rows stand at -124: -156, -188, -220, -252, then -284, below
// -259, removes the rows in that frame.
TEST_F(BoardDraws, TheModeMenusRowsLeaveBy32AFrameAllFiveAndGoBelowMinus259) {
    kernel.memory.set_u8(game::courseSelectShopMode, 1);
    kernel.memory.set_u8(game::shopMenuClosingCounter, 0);
    kernel.memory.set_u8(game::frontEndExitFlag, 0);
    const uint32_t rows = make(addr::initShopMenuModeChoiceRows, game::initShopMenuModeChoiceRows);
    // Fourteen updates bring the three shown rows to rest, as in the test of the slide.
    for (int f = 0; f < 14; ++f)
        game::updateShopMenuModeChoiceRows(rdram(), rows);
    ASSERT_EQ(kernel.memory.u8(rows + game::shop_mode_rows::state), 1);
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 1);
    // This update only enters state 2. The positions checked next are still those at rest, so the
    // movement is counted from the following update.
    game::updateShopMenuModeChoiceRows(rdram(), rows);
    ASSERT_EQ(kernel.memory.u8(rows + game::shop_mode_rows::state), 2);
    // Reads all five stored positions, including those of the two rows that the shop's menu does
    // not show.
    const auto xs = [&] {
        std::vector<int> v;
        for (uint32_t i = 0; i < 5; ++i)
            v.push_back(kernel.memory.s16(rows + game::shop_mode_rows::x.at(i)));
        return v;
    };
    EXPECT_EQ(xs(), (std::vector<int>{-124, -124, -124, -260, -260}));
    // The unshown rows are at -292 after the first step, already below -259, yet the task stays in
    // use. The shown rows decide: they are at -252 after the fourth step and pass the limit with
    // the fifth.
    for (int step = 1; step <= 4; ++step) {
        game::updateShopMenuModeChoiceRows(rdram(), rows);
        EXPECT_EQ(xs(), (std::vector<int>{-124 - 32 * step, -124 - 32 * step, -124 - 32 * step, -260 - 32 * step,
                                          -260 - 32 * step}))
            << step;
        EXPECT_NE(kernel.memory.u16(rows + game::callback_task::inUse), 0);
    }
    game::updateShopMenuModeChoiceRows(rdram(), rows);
    EXPECT_EQ(kernel.memory.u16(rows + game::callback_task::inUse), 0) << "at -284";
}

TEST_F(StatsPanelDraw, EachRatingDrawsItsStarsAndARatingOf0DrawsNone) {
    setPlayers(1);
    const uint32_t panel = make(addr::initCourseSelectCourseStats, game::initCourseSelectCourseStats);
    // Written directly, so the panel is drawn as shown without running the fade.
    kernel.memory.set_u16(panel + game::board_stats_panel::shade, 256);
    // Each pair is a column and its count of rectangles: one for the panel picture plus one for
    // each star. Column 1 rates 0 in all three rows, so the picture alone remains.
    const int columns[3][2] = {{0, 1 + 5}, {1, 1}, {2, 1 + 12}};
    for (const auto& [column, expected] : columns) {
        setPlayer(0, 0, static_cast<uint8_t>(column));
        EXPECT_EQ(rectangles(panel), expected) << "column " << column;
    }
    // With one player the panel goes while an entry is confirmed.
    kernel.memory.set_u8(record(0) + game::race_player::menuHighlight, 1);
    EXPECT_EQ(rectangles(panel), 0);
}

TEST_F(StatsPanelDraw, WithThreeOrFourPlayersAnExtraBoardShowsAQuestionMarkInEveryRow) {
    for (const uint8_t players : {3, 4}) {
        setPlayers(players);
        const uint32_t panel = make(addr::initCourseSelectCourseStats, game::initCourseSelectCourseStats);
        for (uint32_t p = 0; p < players; ++p)
            setPlayer(p, 0, 2);
        rectangles(panel);
        // The work buffer holds the text formatted last, which is the third row of the last
        // player. In column 2 that rating is 4.
        EXPECT_EQ(kernel.memory.u8(kWork), '4') << "the last row of column 2 formatted";
        // Board 10 lies beyond the nine shop boards, which have the nine entries of the rating
        // table. The last player gets it because the buffer keeps that player's text, and the byte
        // after the question mark must be the terminator.
        setPlayer(players - 1u, 0, 10);
        rectangles(panel);
        EXPECT_EQ(kernel.memory.u8(kWork), '?');
        EXPECT_EQ(kernel.memory.u8(kWork + 1), 0);
    }
}

TEST_F(StatsPanelDraw, ACharacterTileListWithoutItsEndMarkStopsAfterItsThirteenPairs) {
    std::vector<menu_test::FrameSpec> tiles(40, menu_test::FrameSpec{8, 8, 0, true});
    menu_test::placeInSlot(rdram(), game::kBoardShopSheetSlot,
                           menu_test::sheetBytes(tiles, menu_test::distinctPalette(3)));
    // The second argument makes player 0 character 1, whose tile list starts 52 bytes into the
    // table.
    setPlayer(0, 1, 0);
    const uint32_t picture = make(addr::initShopMenuSparkles, game::initShopMenuSparkles);
    kernel.memory.set_u16(picture + game::shop_character_picture::x, static_cast<uint16_t>(-100));  // on screen
    const auto drawn = [&] {
        kernel.memory.set_u32(game::displayListCursor, 0x80500000);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawShopMenuSparkles(rdram(), picture);
        int n = 0;
        for (uint32_t at = 0x80500000; at < kernel.memory.u32(game::displayListCursor); at += 8)
            n += (kernel.memory.u32(at) >> 24) == 0xE4 ? 1 : 0;
        return n;
    };
    // Character 1's 52 bytes hold 13 pairs and no -1; character 2's list follows.
    for (uint32_t i = 0; i < 26; ++i)
        kernel.memory.set_u16(game::shopCharacterPictureTiles + 52 + 4 * i, static_cast<uint16_t>(8 * (i % 13)));
    EXPECT_EQ(drawn(), 13);
    // The mark replaces the first half of pair 5, so pairs 0 to 4 are still drawn and the eight
    // behind it are not.
    kernel.memory.set_u16(game::shopCharacterPictureTiles + 52 + 4 * 5, 0xFFFF);
    EXPECT_EQ(drawn(), 5) << "the end mark ends the list";
}

TEST_F(StatsPanelDraw, ThePriceTextsLayoutFollowsThePriceNotTheAmountLeft) {
    setPlayers(1);
    // The three layouts have their formats 8 bytes apart. All get "%d" here, so the layouts differ
    // in where the text stands and not in what it says.
    for (uint32_t f = 0; f < 3; ++f) {
        kernel.memory.set_u8(game::boardPriceFormats + 8 * f, '%');
        kernel.memory.set_u8(game::boardPriceFormats + 8 * f + 1, 'd');
        kernel.memory.set_u8(game::boardPriceFormats + 8 * f + 2, 0);
    }
    setPlayer(0, 0, 4);
    kernel.memory.set_u32(record(0) + game::race_player::money, 1000000);
    const uint32_t panel = make(addr::initCourseUnlockPricePanel, game::initCourseUnlockPricePanel);
    kernel.memory.set_u16(panel + game::board_price_panel::shade, 256);
    // The left edges of the rectangles drawn (screen pixels).
    const auto lefts = [&] {
        kernel.memory.set_u32(game::displayListCursor, 0x80500000);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawCourseUnlockPricePanelWithBuffer(rdram(), panel, kWork);
        std::vector<int> out;
        for (uint32_t at = 0x80500000; at < kernel.memory.u32(game::displayListCursor); at += 8)
            if ((kernel.memory.u32(at) >> 24) == 0xE4)
                out.push_back(static_cast<int>((kernel.memory.u32(at + 4) >> 12) & 0xFFF) / 4);
        return out;
    };
    struct Case {
        uint32_t price;
        int offset;
        size_t digits;
    };
    // The prices stand at the borders between the layouts: up to 9999 the text is moved 8 to the
    // right, 99999 moves it 4, and six digits start at the left edge.
    for (const Case& c : {Case{9999, 8, 4}, Case{99999, 4, 5}, Case{100000, 0, 6}}) {
        kernel.memory.set_u32(game::boardPriceTable + 4 * 4, c.price);
        // The amount left is set to one digit whatever the price, so a layout chosen from it would
        // put all three cases in the same place.
        kernel.memory.set_u32(panel + game::board_price_panel::owed, 7);
        const std::vector<int> drawn = lefts();
        // The origin 160, the panel's x of 32, the layout's offset and 4 more: 204 for 9999, 200
        // for 99999 and 196 for 100000.
        const int text = 160 + 32 + c.offset + 4;
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << "price " << c.price;
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [&](int x) { return x >= text; }), 1)
            << "the amount left (7) is written, one digit, at the layout of price " << c.price;
    }
    // Owned: the owned image alone.
    std::vector<menu_test::FrameSpec> images(8, menu_test::FrameSpec{8, 8, 0});
    menu_test::placeInSlot(rdram(), game::kBoardShopSheetSlot,
                           menu_test::sheetBytes(images, menu_test::distinctPalette(3)));
    setPaint(0, 4, 2);
    EXPECT_EQ(lefts(), (std::vector<int>{160 + 32}));
}

// The capacity is the size of the output buffer with the terminator included, and the name is kept
// apart from the format because GoogleTest allows no signs such as % in a test name.
struct FormatCase {
    const char* name;
    std::string format;
    uint32_t capacity;
    uint32_t value;
    std::string text;
};
class BoundedFormat : public BoardSelect, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(BoundedFormat, TheTextStaysInItsBufferAndAStringOrCountConversionEndsIt) {
    const FormatCase& c = GetParam();
    // The format, its working copy and the output lie 0x100 bytes apart, far more than any case
    // uses, so they do not overlap.
    constexpr uint32_t kFormat = 0x80410000, kCopy = 0x80410100, kBuffer = 0x80410200;
    // The loop runs one past the length to write the terminating zero.
    for (uint32_t i = 0; i <= c.format.size(); ++i)
        kernel.memory.set_u8(kFormat + i, i < c.format.size() ? static_cast<uint8_t>(c.format[i]) : 0);
    // The filled 32 bytes reach beyond the largest capacity, 24, so the byte just behind the
    // buffer has a known value in each case.
    for (uint32_t i = 0; i < 32; ++i)
        kernel.memory.set_u8(kBuffer + i, 0xAA);
    game::formatBoardSelectNumber(rdram(), kBuffer, c.capacity, kFormat, kCopy, c.value);
    std::string text;
    // The capacity bounds the read as well: a text without its terminator would be returned whole
    // and differ from the expected one.
    for (uint32_t i = 0; i < c.capacity && kernel.memory.u8(kBuffer + i) != 0; ++i)
        text.push_back(static_cast<char>(kernel.memory.u8(kBuffer + i)));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(kernel.memory.u8(kBuffer + c.capacity), 0xAA) << "nothing past the buffer";
}

// With capacity 6 the value 1234567 is cut to five digits and the terminator. %s would take the
// number as an address and %n would write through it, so the text ends in front of them, also with
// flags or a width in between, as in "%-8s". "%%" remains a percent sign.
const FormatCase kFormatCases[] = {
    {"Plain", "$%d", 24, 950, "$950"},
    {"CutAtTheCapacity", "%d", 6, 1234567, "12345"},
    {"StringEnds", "ab%sc", 12, 0x80000000, "ab"},
    {"CountEnds", "%d%n!", 12, 7, "7"},
    {"WidthBeforeString", "x%-8s", 12, 1, "x"},
    {"PercentKept", "%d%%", 12, 5, "5%"},
};
INSTANTIATE_TEST_SUITE_P(Table, BoundedFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace board_select_test
}  // namespace phc::test
