// The shop's paint mode as game task 4 over the scripted OS side: where the
// paint menu opens for a board's save byte, the paint menu's input, its
// widgets frame by frame and as they draw, the paint preview frame by frame
// with its sparkles, and a golden trace through the whole mode from the mode
// menu to a chosen paint and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/screens/ScreenPasses.h"
#include "tests/game/screens/boards/BoardSelectPasses.h"
#include "tests/game/screens/boards/BoardShopPasses.h"

namespace phc::test {
namespace board_select_test {

// Exercises the shop's paint mode at three depths: single screen phases opened directly, single
// widgets updated and drawn by hand, and one run through the whole mode by button presses. Screen
// and widgets work together through shared bytes for menu state, cursor and page, and through a
// card word in the screen's task. The menu opens when that word is 2; the screen sets it to 3 to
// go back to the rows or 9 to leave for the mode menu, and the widgets slide out on either. A
// chosen paint is stored first and then previewed for 30 frames while viewport 1 closes.
constexpr uint32_t kLeft = 0x0200;

// The paint table's synthetic values run backwards, so the value stored is not
// the menu's own place: page p, entry e holds 13 - (7p + e).
constexpr uint8_t paintValue(uint32_t page, uint32_t entry) { return static_cast<uint8_t>(13 - (7 * page + entry)); }

// Fixture for the tests that step the screen's phases. The constructor fills the tables the paint
// mode reads with values that tell their entries apart, and openPhase() starts the screen in the
// middle of the flow.
class BoardPaint : public BoardShop {
protected:
    BoardPaint() {
        // Both tables have two pages of seven 16-bit entries, 14 bytes to a page. Page 1, entry 2
        // lies at 14 + 4 = 18 and holds paint 4 and swatch image 29.
        for (uint32_t p = 0; p < 2; ++p)
            for (uint32_t e = 0; e < 7; ++e) {
                kernel.memory.set_u16(game::boardPaintValueTable + 14 * p + 2 * e, paintValue(p, e));
                kernel.memory.set_u16(game::paintSwatchImageTable + 14 * p + 2 * e,
                                      static_cast<uint16_t>(20 + 7 * p + e));
            }
        for (uint32_t k = 0; k < 3; ++k)
            kernel.memory.set_f32(game::shopViewportAspects + 4 * k, 1.5f + static_cast<float>(k));
        // Six x and y pairs, 4 bytes each: pair k is (10k, k), so a sparkle's place tells which
        // pair it used.
        for (uint32_t k = 0; k < 6; ++k) {
            kernel.memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k, static_cast<uint16_t>(10 * k));
            kernel.memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k + 2, static_cast<uint16_t>(k));
        }
    }
    uint8_t menuState() { return kernel.memory.u8(game::courseDetailsMenuState); }
    uint8_t cursor() { return kernel.memory.u8(game::courseDetailsCursor); }
    uint8_t page() { return kernel.memory.u8(game::courseDetailsPage); }
    int16_t previewHeight() { return kernel.memory.s16(game::courseDetailsPreviewHeight); }
    int16_t previewTexture() { return kernel.memory.s16(game::courseSelectPreviewTexture); }
    int32_t card() { return word(kScreen, game::board_select_task::cardHandshake); }
    // The screen at `phase`, its card word at `card`, port 0's board `board`.
    void openPhase(uint32_t phase, int32_t cardWord, uint8_t board) {
        // The flow task has to exist but is suspended, so that it does not run beside the phase
        // under test. The card word lies in the screen's task and is therefore set after that task
        // has been created.
        game::createGameTask(rdram(), kFlow, addr::openRaceSplitscreenSelectFlow, 100);
        game::suspendGameTask(rdram(), kFlow);
        game::createGameTask(rdram(), kScreen, phase, 100);
        setWord(kScreen, game::board_select_task::cardHandshake, cardWord);
        kernel.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, 3);
        kernel.memory.set_u8(game::courseSelectShopMode, 1);
        setPlayer(0, 0, board);
    }
};

// ---- Where the paint menu opens ----

struct OpeningCase {
    // A board's paint byte and the place where the menu opens for it: the page is byte / 7 and the
    // row byte % 7, so 9 gives page 1, row 2. The byte is split directly, without a search through
    // the paint value table.
    uint8_t saveByte;
    uint8_t page;
    uint8_t cursor;
};
class PaintMenuOpening : public BoardPaint, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(PaintMenuOpening, TheMenuOpensOnTheSaveBytesPageAndEntryOnceTheCardIsOpen) {
    const OpeningCase& c = GetParam();
    // With the card word at 1 the phase waits, and a step changes neither the phase nor the
    // widgets. The menu is made on the step after the word has become 2.
    openPhase(addr::initCourseSelectCourseDetailsMenu, 1, 4);
    setPaint(0, 4, c.saveByte);
    step();
    EXPECT_EQ(phase(kScreen), addr::initCourseSelectCourseDetailsMenu) << "waits for the card";
    EXPECT_EQ(widget(addr::updateCourseDetailsMenu), 0u);
    setWord(kScreen, game::board_select_task::cardHandshake, 2);
    // Set to something other than 0 so that the clearing checked at the end can be seen.
    kernel.memory.set_u16(game::menuRepeatCounters, 5);
    kernel.memory.set_u8(game::frontEndExitFlag, 1);
    step();
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectCourseDetailsMenu);
    EXPECT_NE(widget(addr::updateCourseDetailsMenu), 0u);
    EXPECT_EQ(page(), c.page);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(kernel.memory.u16(game::menuRepeatCounters), 0);
    EXPECT_EQ(kernel.memory.u8(game::frontEndExitFlag), 0);
}

// Covers both ends of each page: 0 and 6 on page 0, 7 and 13 on page 1. Divided like the others,
// 0xFF and 0x80 would give pages 36 and 18, far outside the two pages of the table.
const OpeningCase kOpeningCases[] = {
    {9, 1, 2},
    {0, 0, 0},
    {3, 0, 3},
    {6, 0, 6},
    {7, 1, 0},
    {13, 1, 6},
    // Mended: a board without a paint (not owned) opens on page 0, row 0, not
    // at cursor 255 outside the rows and the paint table.
    {0xFF, 0, 0},
    {0x80, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, PaintMenuOpening, ::testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return "Byte" + std::to_string(info.param.saveByte); });

// ---- The paint menu's input ----

struct InputCase {
    // One press: state, cursor and buttons are set up, the rest is what must come of them. Rows 0
    // to 6 are paints, row 7 turns the page, row 8 goes back to the rows and row 9 leaves for the
    // mode menu. The card word stays 2 while the menu is open and becomes 3 or 9 as the request to
    // leave.
    const char* name;
    uint8_t state;
    uint8_t cursor;
    uint32_t buttons;
    uint32_t phase;
    Sounds sounds;
    uint8_t cursorAfter;
    uint8_t stateAfter;
    int32_t card;
    uint8_t hidden;
};
class PaintMenuInput : public BoardPaint, public ::testing::WithParamInterface<InputCase> {};

TEST_P(PaintMenuInput, EachChoiceTakesItsWayWithItsSound) {
    const InputCase& c = GetParam();
    openPhase(addr::updateCourseSelectCourseDetailsMenu, 2, 1);
    kernel.memory.set_u8(game::courseDetailsMenuState, c.state);
    kernel.memory.set_u8(game::courseDetailsCursor, c.cursor);
    // Compares the sounds of the press's own pass. Choosing a paint is silent here because its
    // sound, 23, comes from the next phase, which the preview test steps through.
    EXPECT_EQ(press(0, c.buttons), c.sounds);
    EXPECT_EQ(phase(kScreen), c.phase);
    EXPECT_EQ(cursor(), c.cursorAfter);
    EXPECT_EQ(menuState(), c.stateAfter);
    EXPECT_EQ(card(), c.card);
    EXPECT_EQ(kernel.memory.u8(game::courseDetailsHideCursor), c.hidden);
    EXPECT_EQ(kernel.memory.u8(game::frontEndExitFlag), 0) << "the exit flag is used up";
}

const uint32_t kDetails = addr::updateCourseSelectCourseDetailsMenu;
const uint32_t kTurn = addr::waitCourseSelectRecordsClose;
const uint32_t kRows = addr::returnToCourseSelectUnlockCourseList;
// A on row 7 and Left both turn the page, but Left also hides the cursor. With Down held as well,
// Left is ignored and the cursor goes from 4 to 5. B on row 7 goes back to the rows, where A would
// turn the page. Rows 0 and 9 do not wrap, and buttons are ignored while the state is 0 or 1.
const InputCase kInputCases[] = {
    {"AOnAPaintPlaysNothing", 2, 3, kA, addr::initCourseSelectPreview, {}, 3, 2, 2, 0},
    {"StartOnAPaint", 2, 0, kStart, addr::initCourseSelectPreview, {}, 0, 2, 2, 0},
    {"AOnRow7TurnsThePage", 2, 7, kA, kTurn, {24}, 7, 3, 2, 0},
    {"LeftTurnsThePageWithoutCursor", 2, 4, kLeft, kTurn, {24}, 4, 3, 2, 1},
    {"LeftWithDownMovesOnly", 2, 4, kLeft | kDown, kDetails, {25}, 5, 2, 2, 0},
    {"BOnRow7GoesBackToTheRows", 2, 7, kB, kRows, {24}, 7, 2, 3, 0},
    {"BOnAPaint", 2, 2, kB, kRows, {24}, 2, 2, 3, 0},
    {"AOnRow8", 2, 8, kA, kRows, {24}, 8, 2, 3, 0},
    {"AOnRow9GoesToTheModeMenu", 2, 9, kA, addr::returnToCourseSelectModeMenu, {24}, 9, 2, 9, 0},
    {"UpAtTheTopStays", 2, 0, kUp, kDetails, {}, 0, 2, 2, 0},
    {"DownAtTheBottomStays", 2, 9, kDown, kDetails, {}, 9, 2, 2, 0},
    {"NoInputWhileTheCursorFadesIn", 1, 3, kA | kDown, kDetails, {}, 3, 1, 2, 0},
    {"NoInputDuringTheSlideIn", 0, 7, kB, kDetails, {}, 7, 0, 2, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, PaintMenuInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The paint menu and its tile, frame by frame ----

class PaintMenuWidgets : public BoardWidgets {
protected:
    PaintMenuWidgets() {
        setPlayers(1);
        for (uint32_t p = 0; p < 2; ++p)
            for (uint32_t e = 0; e < 7; ++e) {
                // Swatch images stay within 0 to 6 on both pages here, unlike in BoardPaint,
                // because the drawing tests place an icon sheet of 20 images and numbers from 20
                // up would fall outside it.
                kernel.memory.set_u16(game::boardPaintValueTable + 14 * p + 2 * e, paintValue(p, e));
                kernel.memory.set_u16(game::paintSwatchImageTable + 14 * p + 2 * e, static_cast<uint16_t>(e));
            }
    }
    uint8_t menuState() { return kernel.memory.u8(game::courseDetailsMenuState); }
    int16_t rowX(uint32_t menu, uint32_t r) { return kernel.memory.s16(menu + game::board_paint_menu::rowX + 2 * r); }
    // Updates until `done` holds (at most `limit`); the frames taken.
    template <typename Update, typename Done>
    int framesUntil(Update update, Done done, int limit = 100) {
        int n = 0;
        // done() is asked before each update, so a state already reached counts as 0 frames. The
        // limit ends the loop when the state never comes, and the exact counts expected by the
        // callers then fail.
        while (!done() && n < limit) {
            update();
            ++n;
        }
        return n;
    }
};

TEST_F(PaintMenuWidgets, RowsStartEverySecondFrameTheTileComesWithTheTenthAndTheCursorFadesIn) {
    const uint32_t menu = make(addr::initCourseDetailsMenu, game::initCourseDetailsMenu);
    const auto update = [&] { game::updateCourseDetailsMenu(rdram(), menu); };
    int tileFrame = 0;
    std::vector<int16_t> row9;
    for (int f = 1; f <= 27; ++f) {
        // The menu alone is updated, not the whole task pass, so the tile it creates stays at its
        // init callback and can be found under that address on the frame it appears.
        update();
        if (tileFrame == 0 && widget(addr::initCourseDetailsPreviewTile) != 0)
            tileFrame = f;
        // Frames count from 1 but this list from 0, so row9[18] is frame 19 and row9[25] frame 26.
        // Between the two, row 9 covers 112 units in seven frames, 16 a frame on average.
        row9.push_back(rowX(menu, 9));
        if (f < 27) {
            EXPECT_EQ(menuState(), 0) << "frame " << f;
        }
    }
    EXPECT_EQ(tileFrame, 18) << "the tile comes on the frame the tenth row starts";
    EXPECT_EQ(row9[18], -236) << "row 9 moves from frame 19";
    EXPECT_EQ(row9[25], -124) << "and is at rest on frame 26";
    EXPECT_EQ(menuState(), 1) << "the frame after row 9 arrived";
    for (uint32_t r = 0; r < 10; ++r)
        EXPECT_EQ(rowX(menu, r), -124);
    // Six steps of 38 make 228 and seven make 266, the first to reach the full shade of 256.
    EXPECT_EQ(framesUntil(update, [&] { return menuState() == 2; }), 7) << "the cursor fades in by 38";
    // Then the cursor swings between 256 and 112 over 32 frames.
    int16_t low = 256, high = 0;
    // 64 frames take in the swing of 32 twice, so both ends are met wherever it begins.
    for (int f = 0; f < 64; ++f) {
        update();
        const int16_t s = kernel.memory.s16(menu + game::board_paint_menu::shade);
        low = std::min(low, s);
        high = std::max(high, s);
    }
    EXPECT_EQ(low, 112);
    EXPECT_EQ(high, 256);
}

TEST_F(PaintMenuWidgets, APageTurnTakesFiveFramesOutAndFiveBackAndTheLeaveRequestsSendItOut) {
    const uint32_t menu = make(addr::initCourseDetailsMenu, game::initCourseDetailsMenu);
    const auto update = [&] { game::updateCourseDetailsMenu(rdram(), menu); };
    framesUntil(update, [&] { return menuState() == 2; });
    kernel.memory.set_u8(game::courseDetailsPage, 0);
    // State 3 is what the screen sets for a page turn; here it is written by hand. The rows slide
    // out, the page byte changes at the far end, and state 4 brings the rows back until the menu
    // is at state 2 again.
    kernel.memory.set_u8(game::courseDetailsMenuState, 3);
    EXPECT_EQ(framesUntil(update, [&] { return menuState() == 4; }), 5);
    EXPECT_EQ(rowX(menu, 0), -280);
    EXPECT_EQ(kernel.memory.u8(game::courseDetailsPage), 1);
    EXPECT_EQ(framesUntil(update, [&] { return menuState() == 2; }), 5);
    EXPECT_EQ(rowX(menu, 9), -124);
    // A preview holds the cursor steady.
    kernel.memory.set_u8(game::courseDetailsMenuState, 6);
    update();
    EXPECT_EQ(kernel.memory.s16(menu + game::board_paint_menu::shade), 256);
    // The menu answers both requests in the same way. Its rows and both state bytes, the task's
    // own and the shared one, are put at rest by hand, which saves running the slide-in again for
    // each request.
    for (const int32_t request : {3, 9}) {
        const uint32_t again = make(addr::initCourseDetailsMenu, game::initCourseDetailsMenu);
        for (uint32_t r = 0; r < 10; ++r)
            kernel.memory.set_u16(again + game::board_paint_menu::rowX + 2 * r, static_cast<uint16_t>(-124));
        kernel.memory.set_u8(again + game::board_paint_menu::state, 2);
        kernel.memory.set_u8(game::courseDetailsMenuState, 2);
        setHandshake(request);
        const int frames =
            framesUntil([&] { game::updateCourseDetailsMenu(rdram(), again); }, [&] { return menuState() == 7; });
        EXPECT_EQ(frames, 5) << "request " << request;
        // Compared with this menu and not with 0, because the menu made at the start of the test
        // is still alive and may be the one found.
        EXPECT_EQ(widget(addr::updateCourseDetailsMenu) == again, false) << "the menu removed itself";
        setHandshake(0);
    }
}

TEST_F(PaintMenuWidgets, TheTileTakesFiveFramesToArriveAndLeavesOnBothRequests) {
    const uint32_t tile = make(addr::initCourseDetailsPreviewTile, game::initCourseDetailsPreviewTile);
    std::vector<int16_t> xs;
    // x falls by 32 a frame from 112 to 16. The next step would go past the resting place, so it
    // stops at 4, and the sixth frame shows that it stays there.
    for (int f = 0; f < 6; ++f) {
        game::updateCourseDetailsPreviewTile(rdram(), tile);
        xs.push_back(kernel.memory.s16(tile + game::board_paint_tile::x));
    }
    EXPECT_EQ(xs, (std::vector<int16_t>{112, 80, 48, 16, 4, 4}));
    EXPECT_EQ(kernel.memory.u8(tile + game::board_paint_tile::state), 1);
    setHandshake(3);
    for (int f = 0; f < 5; ++f)
        game::updateCourseDetailsPreviewTile(rdram(), tile);
    EXPECT_GE(kernel.memory.s16(tile + game::board_paint_tile::x), 144);
    EXPECT_NE(widget(addr::updateCourseDetailsPreviewTile), 0u) << "out of sight while the request stands";
    // While the word is 3 the tile keeps its task, however far it has gone; it is the change to 4
    // that lets it remove itself.
    setHandshake(4);
    game::updateCourseDetailsPreviewTile(rdram(), tile);
    EXPECT_EQ(widget(addr::updateCourseDetailsPreviewTile), 0u);
}

// The paint menu's and the tile's drawing, read back as texture rectangles and
// texture image loads.
class PaintMenuDraw : public PaintMenuWidgets {
protected:
    // A texture rectangle in whole pixels, with the texel at its upper left corner as s and t.
    struct Rect {
        int left, top, width, height, s, t;
        bool operator==(const Rect&) const = default;
    };
    PaintMenuDraw() {
        // Swatches and icons 16 wide, the cursor (image 18 of slot 37) 24 wide,
        // the small glyphs 8; the board textures 64 x 56.
        std::vector<menu_test::FrameSpec> icons(20, menu_test::FrameSpec{16, 16, 0});
        menu_test::placeInSlot(rdram(), game::kBoardShopSheetSlot,
                               menu_test::sheetBytes(icons, menu_test::distinctPalette(1)));
        std::vector<menu_test::FrameSpec> panels(20, menu_test::FrameSpec{8, 8, 0});
        panels[18] = {24, 24, 0};
        menu_test::placeInSlot(rdram(), game::kBoardPanelSheetSlot,
                               menu_test::sheetBytes(panels, menu_test::distinctPalette(2)));
        std::vector<menu_test::FrameSpec> glyphs(16, menu_test::FrameSpec{8, 16, 0});
        menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank + 1,
                               menu_test::sheetBytes(glyphs, menu_test::distinctPalette(3)));
        std::vector<menu_test::FrameSpec> textures(14, menu_test::FrameSpec{64, 56, 0});
        textures_ = menu_test::placeInSlot(rdram(), game::kBoardTextureSlot,
                                           menu_test::sheetBytes(textures, menu_test::distinctPalette(4)));
        kernel.memory.set_u16(game::menuDrawExtentX, 320);
        kernel.memory.set_u16(game::menuDrawExtentY, 240);
        // A menu coordinate is drawn at this origin plus its value: the tile's x of 4 appears at
        // 164, and a row's x of -156 at 4.
        kernel.memory.set_u16(game::menuDrawOriginX, 160);
        kernel.memory.set_u16(game::menuDrawOriginY, 120);
        kernel.memory.set_u32(game::frameWorkArea, 0);
        kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    }
    template <typename Draw>
    std::vector<Rect> rectangles(Draw draw) {
        // Both cursors go back to the start and the noted images are dropped, so each call reads
        // back one draw alone and loadedTexture() answers for the latest call.
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        images_.clear();
        draw();
        std::vector<Rect> out;
        // Goes through the list 8 bytes at a time. A rectangle's s and t lie in the second word of
        // the command after it, hence the read at + 12; that following command is then passed
        // over, being neither of the two kinds looked for.
        for (uint32_t at = kList; at < kernel.memory.u32(game::displayListCursor); at += 8) {
            const uint32_t w0 = kernel.memory.u32(at), w1 = kernel.memory.u32(at + 4);
            if ((w0 >> 24) == 0xFD)
                images_.push_back(w1 & 0x1FFFFFFF);
            if ((w0 >> 24) != 0xE4)
                continue;
            // The first word holds the lower right corner, the second the upper left, both in
            // quarter pixels, and texels come in steps of 1/32. A left edge of 164 is stored as
            // 656 and a t of 28 as 896.
            const int right = static_cast<int>((w0 >> 12) & 0xFFF), bottom = static_cast<int>(w0 & 0xFFF);
            const int left = static_cast<int>((w1 >> 12) & 0xFFF), top = static_cast<int>(w1 & 0xFFF);
            const uint32_t st = kernel.memory.u32(at + 12);
            out.push_back({left / 4, top / 4, (right - left) / 4, (bottom - top) / 4, static_cast<int>(st >> 16) / 32,
                           static_cast<int>(st & 0xFFFF) / 32});
        }
        return out;
    }
    // Whether the last draw loaded texture `image` of the board texture sheet.
    bool loadedTexture(uint16_t image) {
        const uint32_t address = game::assetTableImage(rdram(), textures_, image) & 0x1FFFFFFF;
        return std::find(images_.begin(), images_.end(), address) != images_.end();
    }
    static int count(const std::vector<Rect>& rects, int width) {
        return static_cast<int>(
            std::count_if(rects.begin(), rects.end(), [&](const Rect& r) { return r.width == width; }));
    }
    static constexpr uint32_t kList = 0x80500000;
    static constexpr uint32_t kScript = 0x80410000;
    uint32_t textures_ = 0;
    std::vector<uint32_t> images_;
};

TEST_F(PaintMenuDraw, TheNumbersRunPerPageAndTheCursorHidesInTheSlideInAndALeftPageTurn) {
    const uint32_t menu = make(addr::initCourseDetailsMenu, game::initCourseDetailsMenu);
    for (uint32_t r = 0; r < 10; ++r)
        kernel.memory.set_u16(menu + game::board_paint_menu::rowX + 2 * r, static_cast<uint16_t>(-124));
    kernel.memory.set_u16(menu + game::board_paint_menu::shade, 256);
    kernel.memory.set_u8(game::courseDetailsCursor, 3);
    const auto draw = [&] {
        return rectangles([&] { game::drawCourseDetailsMenuWithBuffer(rdram(), menu, kScript); });
    };
    struct Case {
        uint8_t state;
        uint8_t hidden;
        int cursors;
    };
    // The ten rectangles 16 wide are seven swatches and three icons, and they are there in each
    // state listed. The cursor is missing during the slide-in (state 0) and, when the hide byte is
    // set, in states 3 and 4. State 3 with the byte clear is a turn made with A on row 7, which
    // keeps the cursor.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 0, 1}, Case{3, 0, 1}, Case{3, 1, 0}, Case{4, 1, 0},
                          Case{5, 0, 1}, Case{6, 0, 1}}) {
        kernel.memory.set_u8(menu + game::board_paint_menu::state, c.state);
        kernel.memory.set_u8(game::courseDetailsHideCursor, c.hidden);
        const std::vector<Rect> rects = draw();
        EXPECT_EQ(count(rects, 16), 10) << "state " << int(c.state);
        EXPECT_EQ(count(rects, 24), c.cursors) << "state " << int(c.state) << (c.hidden ? ", hidden" : "");
    }
    // In the slide-out the cursor rides with row 0, on the cursor's row.
    kernel.memory.set_u8(menu + game::board_paint_menu::state, 5);
    kernel.memory.set_u8(game::courseDetailsHideCursor, 0);
    // Row 0 alone is moved, 32 to the left of its rest. The cursor stands on row 3, which is still
    // at -124, so a left edge of 4 shows that its x is taken from row 0.
    kernel.memory.set_u16(menu + game::board_paint_menu::rowX, static_cast<uint16_t>(-156));
    for (const Rect& r : draw())
        if (r.width == 24) {
            EXPECT_EQ(r.left, 160 - 156) << "top " << r.top;
        }
    // The number cells: page 0 reads 1..7 with a blank tens cell, page 1 8..14.
    for (const uint8_t p : {0, 1}) {
        kernel.memory.set_u8(game::courseDetailsPage, p);
        draw();
        // The buffer is written anew for each number, so after the draw it holds the last one,
        // that of row 6: 7 on page 0 and 14 on page 1.
        const std::vector<uint16_t> last = {kernel.memory.u16(kScript), kernel.memory.u16(kScript + 2),
                                            kernel.memory.u16(kScript + 4)};
        EXPECT_EQ(last, p == 0 ? (std::vector<uint16_t>{0xFFFE, 7, 0xFFFF}) : (std::vector<uint16_t>{1, 4, 0xFFFF}));
    }
    for (uint32_t k = 1; k <= 14; ++k) {
        uint16_t cells[3];
        // Three cells: tens, units and the end mark 0xFFFF. 9 gives {0xFFFE, 9, 0xFFFF} and 10
        // gives {1, 0, 0xFFFF}.
        game::buildPaintNumberScript(cells, k);
        EXPECT_EQ(cells[0], k < 10 ? 0xFFFE : 1) << k;
        EXPECT_EQ(cells[1], k % 10) << k;
        EXPECT_EQ(cells[2], 0xFFFF);
    }
}

TEST_F(PaintMenuDraw, TheTileShowsTheTextureAsOneStripAndThePagesSeventhPaintOnRows7To9) {
    const uint32_t tile = make(addr::initCourseDetailsPreviewTile, game::initCourseDetailsPreviewTile);
    kernel.memory.set_u16(tile + game::board_paint_tile::x, 4);
    kernel.memory.set_u8(game::courseDetailsPage, 1);
    kernel.memory.set_u8(game::courseDetailsCursor, 2);
    const std::vector<Rect> rects = rectangles([&] { game::drawCourseDetailsPreviewTile(rdram(), tile); });
    ASSERT_GE(rects.size(), 2u);
    // The 64 by 56 texture is cut into two halves laid side by side, a strip of 128 by 28; the
    // second half begins at 164 + 64 = 228.
    EXPECT_EQ(rects[0], (Rect{164, 188, 64, 28, 0, 0})) << "texel rows 0..27";
    EXPECT_EQ(rects[1], (Rect{228, 188, 64, 28, 0, 28})) << "rows 28..55 beside them";
    EXPECT_TRUE(loadedTexture(paintValue(1, 2)));
    for (const uint8_t row : {7, 8, 9}) {
        // These rows have no paint of their own, so the entry is held at 6, which on page 1 is
        // paint 0. Paint 4, loaded by the draw before, must not show up again.
        kernel.memory.set_u8(game::courseDetailsCursor, row);
        rectangles([&] { game::drawCourseDetailsPreviewTile(rdram(), tile); });
        EXPECT_TRUE(loadedTexture(paintValue(1, 6))) << "row " << int(row);
        EXPECT_FALSE(loadedTexture(paintValue(1, 2)));
    }
}

// ---- The paint preview ----

TEST_F(BoardPaint, ThePreviewStoresThePaintAndClosesViewport1Over30FramesWithTheSparkles) {
    std::vector<menu_test::FrameSpec> sparkles(63, menu_test::FrameSpec{8, 8, 0});
    menu_test::placeInSlot(rdram(), game::kShopSparkleSheetSlot,
                           menu_test::sheetBytes(sparkles, menu_test::distinctPalette(5)));
    // Board 4 starts with paint 2, and page 1, row 2 chooses paint 4, so the paint replaced and
    // the paint stored cannot be taken for each other.
    openPhase(addr::initCourseSelectPreview, 2, 4);
    setPaint(0, 4, 2);
    kernel.memory.set_u8(game::courseDetailsPage, 1);
    kernel.memory.set_u8(game::courseDetailsCursor, 2);
    const uint32_t vp1 = game::viewportRecord(1);
    EXPECT_EQ(step(), Sounds{23});
    EXPECT_EQ(savePaint(4), paintValue(1, 2));
    // A value of 0 means that no preview is running, so the paint number is kept with 1 added;
    // otherwise replacing paint 0 would look like no preview at all.
    EXPECT_EQ(previewTexture(), 3) << "1 + the paint replaced";
    EXPECT_EQ(menuState(), game::kPaintMenuPreview);
    EXPECT_EQ(kernel.memory.u8(vp1 + game::viewport::depthClear), 1);
    EXPECT_EQ(kernel.memory.s16(vp1 + game::viewport::bottom) - kernel.memory.s16(vp1 + game::viewport::top), 120);
    const uint32_t sparkleTask = widget(addr::updateCoursePreviewCloseSparkles);
    ASSERT_NE(sparkleTask, 0u);
    EXPECT_EQ(kernel.memory.s16(sparkleTask + game::paint_preview_sparkles::halfHeight), 60);
    std::vector<int16_t> heights, clips, halves;
    int frames = 0;
    // The window closes from 120 lines by 4 a frame, which gives the 30 frames expected below; the
    // limit of 40 ends the loop if the phase never changes.
    while (phase(kScreen) == addr::updateCourseSelectPreviewClose && frames < 40) {
        EXPECT_TRUE(step().empty());
        ++frames;
        heights.push_back(previewHeight());
        clips.push_back(static_cast<int16_t>(kernel.memory.s16(vp1 + game::viewport::bottom) -
                                             kernel.memory.s16(vp1 + game::viewport::top)));
        if (widget(addr::updateCoursePreviewCloseSparkles) != 0)
            halves.push_back(kernel.memory.s16(sparkleTask + game::paint_preview_sparkles::halfHeight));
        if (previewHeight() != 0) {
            EXPECT_EQ(previewTexture(), 3);
        }
    }
    EXPECT_EQ(frames, 30);
    for (int f = 0; f < 30; ++f)
        EXPECT_EQ(heights[f], 116 - 4 * f);
    // The 30th frame is left out: the height is then 0 and viewport 1 has been reset, so its edges
    // no longer follow the height.
    for (int f = 0; f < 29; ++f)
        EXPECT_EQ(clips[f], heights[f]) << "frame " << f + 1;
    // The sparkles keep half the window's height, 116 / 2 = 58 on the first frame and 2 less on
    // each one after, down to 2 on the 29th.
    ASSERT_EQ(halves.size(), 29u) << "the sparkles are gone the frame the height reaches 0";
    EXPECT_EQ(halves.front(), 58);
    EXPECT_EQ(halves.back(), 2);
    EXPECT_EQ(widget(addr::updateCoursePreviewCloseSparkles), 0u);
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectCourseDetailsMenu);
    EXPECT_EQ(menuState(), game::kPaintMenuReady);
    EXPECT_EQ(previewTexture(), 0);
    EXPECT_EQ(kernel.memory.u8(vp1 + game::viewport::enabled), 0) << "viewport 1 reset";
}

TEST_F(PaintMenuDraw, TheSparklesFollowTheirRandomFramesAndSitOnTheWindowsEdges) {
    std::vector<menu_test::FrameSpec> sparkles(63, menu_test::FrameSpec{8, 8, 0});
    menu_test::placeInSlot(rdram(), game::kShopSparkleSheetSlot,
                           menu_test::sheetBytes(sparkles, menu_test::distinctPalette(5)));
    for (uint32_t k = 0; k < 6; ++k) {
        kernel.memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k, static_cast<uint16_t>(10 * k));
        kernel.memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k + 2, static_cast<uint16_t>(k));
    }
    kernel.memory.set_u16(game::courseDetailsPreviewHeight, 120);
    // The random table's next twelve bytes, in order, give the frames.
    for (uint32_t i = 0; i < 256; ++i)
        kernel.memory.set_u8(game::randomTable + i, static_cast<uint8_t>(i * 37 + 11));
    kernel.memory.set_u16(game::mainRandomCursor, 40);
    kernel.memory.set_u16(game::gameFrameCounter, 1);
    std::vector<uint16_t> expected;
    // The random cursor moves on before the byte is read, so cursor 40 gives entries 41 to 52.
    // Entry 41 is 41 * 37 + 11 = 1528, stored as the byte 248, and 248 % 6 is 2. The inner cast
    // matters: 1528 % 6 would be 4.
    for (uint32_t i = 0; i < 12; ++i)
        expected.push_back(static_cast<uint16_t>(static_cast<uint8_t>((41 + i) * 37 + 11) % 6));
    const uint32_t task = make(addr::initCoursePreviewCloseSparkles, game::initCoursePreviewCloseSparkles);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(kernel.memory.u16(task + game::paint_preview_sparkles::frames + 2 * i), expected[i]) << i;
    kernel.memory.set_u16(game::courseDetailsPreviewHeight, 116);
    game::updateCoursePreviewCloseSparkles(rdram(), task);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(kernel.memory.u16(task + game::paint_preview_sparkles::frames + 2 * i), (expected[i] + 1) % 6);
    const std::vector<Rect> rects = rectangles([&] { game::drawCoursePreviewCloseSparkles(rdram(), task); });
    ASSERT_EQ(rects.size(), 12u);
    // Six sparkles lie on the lower edge and six on the upper, sharing the six offset pairs. With
    // a half height of 58, sparkle 2 is at x 160 + 6 + 20 = 186 and y 120 + 60 - 8 = 172; sparkle
    // 8 is at x 160 + 71 + 20 = 251 and y 120 - 60 - 8 = 52.
    for (int i = 0; i < 12; ++i) {
        const int k = i % 6;
        const Rect& r = rects[static_cast<size_t>(i)];
        EXPECT_EQ(r.left, 160 + (i < 6 ? 6 : 71) + 10 * k) << i;
        EXPECT_EQ(r.top, 120 + (i < 6 ? 58 + k - 8 : -(58 + k) - 8)) << i;
    }
    kernel.memory.set_u16(game::courseDetailsPreviewHeight, 0);
    game::updateCoursePreviewCloseSparkles(rdram(), task);
    EXPECT_EQ(widget(addr::updateCoursePreviewCloseSparkles), 0u);
}

// In viewport 1 the preview shows player 0's board with the paint the
// preview replaces, while the character and board tests read racer record 1.
TEST_F(PaintMenuWidgets, Viewport1DrawsPlayer0sBoardInThePaintBeingReplaced) {
    // Model n has its list at 0x80300000 + 0x10 * n, so the list address tells which board was
    // drawn and the image address which paint it wears.
    const uint32_t sheet = placeBoardModels();
    setPaint(0, 4, paintValue(1, 2));  // the new paint, stored
    setPlayer(0, 0, 4);
    setPlayer(1, 0, 0);
    const uint32_t in = make(addr::initCourseSelectPreviewModelIn, game::initCourseSelectPreviewModelIn);
    const auto drawn = [&](uint32_t v) { return drawBoardIn(game::fn::drawCourseSelectSnowboardPreviewIn, in, v); };
    const auto texture = [&](uint16_t t) { return game::assetTableImage(rdram(), sheet, t); };
    kernel.memory.set_u16(game::courseSelectPreviewTexture, 1 + 2);  // replacing paint 2
    EXPECT_EQ(drawn(0).image, texture(paintValue(1, 2)));
    EXPECT_EQ(drawn(1).list, 0x80300000u + 0x10 * 4) << "player 0's board";
    EXPECT_EQ(drawn(1).image, texture(2));
    // Record 1 is still consulted during the preview: a board above 8 or character 5 there gives
    // texture 0 instead of the paint being replaced.
    setPlayer(1, 0, 9);
    EXPECT_EQ(drawn(1).image, texture(0)) << "record 1's board above 8";
    setPlayer(1, 5, 0);
    EXPECT_EQ(drawn(1).list, 0x80300000u + 0x10 * 13) << "record 1's character 5: model 12 + 4 mod 3";
    EXPECT_EQ(drawn(1).image, texture(0));
    kernel.memory.set_u16(game::courseSelectPreviewTexture, 0);
    setPlayer(1, 0, 1);
    EXPECT_EQ(drawn(1).list, 0x80300000u + 0x10 * 1) << "no preview: viewport 1 is player 1's";
}

// A row of the paint mode whose board is not owned (a note this shop did not
// write: boards 0 and 6 owned, 3 not) takes no A: no card, no sound, the save
// byte and the money as they were. The owned rows open the card.
TEST_F(BoardPaint, AOnARowWhoseBoardIsNotOwnedOpensNoCardAndPaintsNothing) {
    struct Row {
        int16_t row;
        uint8_t board;
        bool opens;
    };
    for (const Row r : {Row{2, 0, true}, Row{3, 3, false}, Row{4, 6, true}}) {
        SCOPED_TRACE(r.row);
        // Each row starts from a fresh screen, so the two tasks that openPhase() creates are
        // removed before it is called again.
        game::removeGameTask(rdram(), kScreen);
        game::removeGameTask(rdram(), kFlow);
        openPhase(addr::updateCourseSelectUnlockCourseList, 0, 0);
        setPaint(0, 0, 2);
        setPaint(0, 3, 0xFF);
        setPaint(0, 6, 5);
        setMoney(2000);
        kernel.memory.set_u8(game::courseSelectRowCount, 3);
        kernel.memory.set_u16(game::courseSelectRowMenuState, static_cast<uint16_t>(r.row));
        kernel.memory.set_u8(game::courseSelectPreviewInState, 0);
        kernel.memory.set_u8(game::courseSelectPreviewOutState, 0);
        step();
        ASSERT_EQ(rowState(0), r.row);
        const Sounds sounds = press(0, kA);
        EXPECT_EQ(sounds, r.opens ? Sounds{24} : Sounds{});
        EXPECT_EQ(card(), r.opens ? 1 : 0);
        EXPECT_EQ(phase(kScreen),
                  r.opens ? addr::initCourseSelectCourseDetailsMenu : addr::updateCourseSelectUnlockCourseList);
        EXPECT_EQ(savePaint(0), 2);
        EXPECT_EQ(savePaint(3), 0xFF);
        EXPECT_EQ(savePaint(6), 5);
        EXPECT_EQ(money(), 2000u);
        // The row's board is in the player's record even when it is not owned; what an unowned
        // board withholds is the card.
        EXPECT_EQ(kernel.memory.u8(record(0) + game::race_player::setupBoard), r.board);
    }
}

// ---- The whole paint mode ----

TEST_F(BoardPaint, APaintIsChosenPreviewedAndTheShopGoesBackToTheRowsAndToTheModeMenu) {
    setPaint(0, 0, 2);
    openShop();
    runToTheModeMenu();
    step();
    EXPECT_EQ(press(0, kDown), Sounds{25});
    runUntil([&] { return code() == 2; });
    EXPECT_EQ(press(0, kA), Sounds{24});
    runUntil([&] { return phase(kScreen) == addr::updateCourseSelectCourseList; });
    ASSERT_EQ(phase(kScreen), addr::updateCourseSelectCourseList);
    runToTheLists(1);
    // The board list: A on column 0 opens the row menu of the paint mode.
    EXPECT_EQ(press(0, kA), Sounds{1});
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectUnlockCourseList);
    runUntil([&] { return rowState(0) == 2; });
    ASSERT_EQ(rowState(0), 2);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectRowCount), 1) << "board 0 is the only one owned";
    EXPECT_TRUE(press(0, kDown).empty()) << "no second row";
    step();
    // A opens the card: word 1, then 2 from the list backdrop.
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(card(), 1);
    EXPECT_EQ(phase(kScreen), addr::initCourseSelectCourseDetailsMenu);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewInState), game::kPreviewHold);
    EXPECT_EQ(paint(0), 2);
    runUntil([&] { return card() == 2; });
    ASSERT_EQ(card(), 2);
    step();
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectCourseDetailsMenu);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(cursor(), 2);
    runUntil([&] { return menuState() == 2; });
    ASSERT_EQ(menuState(), 2);
    // Left turns the page, without the cursor.
    EXPECT_EQ(press(0, kLeft), Sounds{24});
    EXPECT_EQ(phase(kScreen), addr::waitCourseSelectRecordsClose);
    EXPECT_EQ(kernel.memory.u8(game::courseDetailsHideCursor), 1);
    const int turn = runUntil([&] { return phase(kScreen) == addr::updateCourseSelectCourseDetailsMenu; });
    EXPECT_EQ(turn, 10) << "the press's pass moves the rows first: five frames out, five back, then the phase";
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(kernel.memory.u8(game::courseDetailsHideCursor), 0);
    // Paint 10 (page 1, row 2): stored, then previewed for 30 frames.
    EXPECT_TRUE(press(0, kA).empty());
    // The press was silent and only changed the phase; this step runs the preview's first phase,
    // which stores the paint and plays the sound.
    EXPECT_EQ(step(), Sounds{23});
    EXPECT_EQ(savePaint(0), paintValue(1, 2));
    EXPECT_EQ(previewTexture(), 3);
    EXPECT_EQ(runUntil([&] { return phase(kScreen) == addr::updateCourseSelectCourseDetailsMenu; }), 30);
    EXPECT_EQ(previewTexture(), 0);
    EXPECT_EQ(menuState(), 2);
    // Down to row 8 and back to the rows: word 3, then 4 and 5 from the backdrop.
    for (int r = 2; r < 8; ++r) {
        EXPECT_EQ(press(0, kDown), Sounds{25});
        step();
    }
    EXPECT_EQ(cursor(), 8);
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(card(), 3);
    std::vector<int32_t> words;
    // Notes the card word only when it differs from the one before, so the result is the order of
    // the words, however many frames each of them stood. The 3 is from the press, and the 0 is
    // there once the rows are back.
    runUntil([&] {
        if (words.empty() || words.back() != card())
            words.push_back(card());
        return phase(kScreen) == addr::updateCourseSelectUnlockCourseList;
    });
    EXPECT_EQ(words, (std::vector<int32_t>{3, 4, 5, 0}));
    EXPECT_EQ(kernel.memory.u8(game::courseSelectPreviewInState), game::kPreviewSpin) << "the board turns again";
    EXPECT_EQ(widget(addr::updateCourseDetailsMenu), 0u);
    EXPECT_EQ(widget(addr::updateCourseDetailsPreviewTile), 0u);
    // The card again, opening on the stored paint's place; row 9 leaves to the
    // mode menu (word 9, then 11 when the previews have flown back).
    runUntil([&] { return rowState(0) == 2 && card() == 0; });
    step();
    EXPECT_EQ(press(0, kA), Sounds{24});
    runUntil([&] { return menuState() == 2 && phase(kScreen) == addr::updateCourseSelectCourseDetailsMenu; });
    ASSERT_EQ(menuState(), 2);
    // Paint 4 was picked on page 1, row 2, but the menu opens again on page 4 / 7 = 0 and row 4 %
    // 7 = 4: the place follows from the stored value, not from where it was picked.
    EXPECT_EQ(page(), paintValue(1, 2) / 7);
    EXPECT_EQ(cursor(), paintValue(1, 2) % 7);
    while (cursor() < 9) {
        press(0, kDown);
        step();
    }
    EXPECT_EQ(press(0, kA), Sounds{24});
    EXPECT_EQ(card(), 9);
    EXPECT_EQ(phase(kScreen), addr::returnToCourseSelectModeMenu);
    // Stops as well when the phase changes, so that a missing 11 is reported by the next check.
    runUntil([&] { return card() == 11 || phase(kScreen) != addr::returnToCourseSelectModeMenu; });
    EXPECT_EQ(card(), 11);
    step();
    EXPECT_EQ(phase(kScreen), addr::updateCourseSelectModeMenu);
    EXPECT_EQ(word(kScreen, game::board_select_task::fadeAlpha), 1);
    EXPECT_EQ(card(), 0);
    EXPECT_EQ(menu(0), 0);
    EXPECT_EQ(rowState(0), 0);
    step();
    EXPECT_EQ(word(kScreen, game::board_select_task::fadeAlpha), 0) << "the mode menu is rebuilt at once";
    runToTheModeMenu();
    EXPECT_EQ(savePaint(0), paintValue(1, 2)) << "the save byte holds the chosen paint";
    EXPECT_EQ(choice(), 1);
}

}  // namespace board_select_test
}  // namespace phc::test
