// Both select screens at rest as pictures: every widget set up at its resting
// place over sheets whose every image is one solid colour, the draws queued in
// the order the updates run (by priority, ties in creation order), the frame
// rendered by phc-render-task with the F3DEX microcode. The highlighted card
// lies on the stack over the lead card and its border, the cursor over the
// icon column, the description over the corner sprites; the race type
// screen's entry fee panel is not drawn while race type 3 is highlighted.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/select/SelectScreens.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace select_screen_picture_test {

namespace addr = game::addr;
using menu_test::ExpectedPatch;

// Builds sheets, tile tables and scripts in guest memory, then checks small patches of the
// rendered frame against the colour each image was given. The colour helpers and the sheet
// builders share the same index formulas, so a patch names an image by its number and a wrong
// image shows as a wrong colour. A test sets the highlight and the money first, then has the
// widgets made and their draws queued, and renders last. The addresses here are places in guest
// memory that must not overlap; the fixture announces them to the screens' code.
constexpr uint32_t kSplitTiles = 0x80300000;
constexpr uint32_t kRaceTiles = 0x80300100;
constexpr uint32_t kSplitScripts = 0x80300200;
constexpr uint32_t kRaceScripts = 0x80300600;
constexpr uint32_t kFeeFormat = 0x80300A00;

// 256 colours: sixteen distinct palettes one after the other.
std::vector<uint16_t> colours() {
    std::vector<uint16_t> out;
    for (uint32_t p = 0; p < 16; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p + 1);
        out.insert(out.end(), palette.begin(), palette.end());
    }
    return out;
}
// A 4-bit image k: palette k % 4, index k % 15 + 1; an 8-bit image k: index
// (7k) % 255 + 1 of the 256 colours.
uint16_t c4(uint32_t k) { return colours()[16 * (k % 4) + k % 15 + 1]; }
// The remainder plus 1 keeps the index within 1 to 255, so colour 0 is never expected. As 7 and
// 255 share no factor, images 0 to 40 all get different indices: image 20 gives 140 + 1 = 141,
// image 37 gives 259 % 255 + 1 = 5.
uint16_t c8(uint32_t k) { return colours()[(7 * k) % 255 + 1]; }
// Glyph g in the glyph scripts' palette 0.
uint16_t glyph(uint32_t g) { return colours()[g % 15 + 1]; }

// Must follow the same formula as c4. Image 17 gets palette 1 and index 3, which is colour 16 + 3
// = 19 of the list. The index is captured by value because the pixel function is called after this
// one has returned.
menu_test::FrameSpec solid4(uint32_t k, uint8_t size) {
    const auto index = static_cast<uint8_t>(k % 15 + 1);
    return {size, size, static_cast<uint16_t>(k % 4), false, [index](uint32_t, uint32_t) { return index; }};
}
// The 8-bit counterpart, matching c8: the index reaches over all 256 colours, so the frame's
// palette number stays 0.
menu_test::FrameSpec solid8(uint32_t k) {
    const auto index = static_cast<uint8_t>((7 * k) % 255 + 1);
    return {32, 32, 0, true, [index](uint32_t, uint32_t) { return index; }};
}

// Tile n of card entry e (the tables' frames): the split-screen cards' and
// race type card 3's tiles are the widget sheet's 8-bit images 20 to 40.
uint16_t splitTile(uint32_t e, uint32_t n) { return static_cast<uint16_t>(20 + (n + 3 * e) % 21); }
// Cards 0 to 2 use images 0 to 20 of the race type card sheet, while card 3 uses images 20 to 40
// of the widget sheet. The first tile of card 1 is image 5 and that of card 3 is 20 + 9 = 29.
// Shifting by the card number makes the same tile differ between cards, so a picture of the wrong
// card is noticed.
uint16_t raceTile(uint32_t e, uint32_t n) {
    return static_cast<uint16_t>(e == 3 ? 20 + (n + 9) % 21 : (n + 5 * e) % 21);
}

class SelectPicture : public ::testing::Test {
protected:
    // The draws are queued by guest address, so the table's functions are first registered under
    // their addresses. The sheets, tables and scripts follow, and the addresses are announced
    // last, when everything they point to is in place.
    SelectPicture() : memory(world.memory) {
        for (const auto& row : game::detail::FolderTable<31>::rows())
            continuation::add_test_function_address(row.address, row.func);
        game::initCallbackTaskScheduler(rdram(), 0);
        menu_test::loadFrameScene(rdram());
        // Images 20 to 40 must be 8-bit, 32 by 32 pixels, because the card tiles are taken from
        // them; the other widget images are 4-bit and 16 by 16.
        std::vector<menu_test::FrameSpec> widgets;
        for (uint32_t k = 0; k < 60; ++k)
            widgets.push_back(k >= 20 && k <= 40 ? solid8(k) : solid4(k, 16));
        menu_test::placeInSlot(rdram(), game::kSelectWidgetSheetSlot, menu_test::sheetBytes(widgets, colours()));
        std::vector<menu_test::FrameSpec> tiles;
        for (uint32_t k = 0; k < 21; ++k)
            tiles.push_back(solid8(k));
        menu_test::placeInSlot(rdram(), game::kRaceTypeCardSheetSlot, menu_test::sheetBytes(tiles, colours()));
        // Both fonts give glyph g the same index and differ in size alone. The descriptions are
        // checked as 8 by 8 patches, 8 pixels apart, so they come from the small font in the
        // second bank. The palette stored with a glyph's frame plays no part in the expected
        // colour, which is taken from palette 0.
        std::vector<menu_test::FrameSpec> large, small;
        for (uint32_t g = 0; g < 48; ++g) {
            large.push_back(solid4(g, 16));
            small.push_back(solid4(g, 8));
        }
        menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank, menu_test::sheetBytes(large, colours()));
        menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank + 1, menu_test::sheetBytes(small, colours()));
        for (uint32_t e = 0; e < 5; ++e)
            for (uint32_t n = 0; n < 21; ++n)
                memory.set_u16(kSplitTiles + game::kSelectCardTileEntrySize * e + 2 * n, splitTile(e, n));
        for (uint32_t e = 0; e < 4; ++e)
            for (uint32_t n = 0; n < 21; ++n)
                memory.set_u16(kRaceTiles + game::kSelectCardTileEntrySize * e + 2 * n, raceTile(e, n));
        // Description e: glyphs 10 + e and 11 + e.
        for (uint32_t e = 0; e < 6; ++e) {
            // Both screens get the same texts. Neighbouring descriptions share a glyph, 12 and 13
            // for entry 2 and 13 and 14 for entry 3, so the first glyph is the one that tells them
            // apart.
            for (uint32_t base : {kSplitScripts, kRaceScripts}) {
                const uint32_t script = base + game::kSelectPortraitScriptSize * e;
                memory.set_u16(script, static_cast<uint16_t>(10 + e));
                memory.set_u16(script + 2, static_cast<uint16_t>(11 + e));
                memory.set_u16(script + 4, game::glyph_script::kEnd);
            }
        }
        // A bare number format, so the money text can be compared with plain decimal digits.
        memory.set_bytes(kFeeFormat, {'%', 'd', 0});
        // The sprite render-mode list (game data) the panel backdrop ends
        // with: back to the sprites' one-cycle texel 0 with the palette on and
        // no blending, as the frame starts.
        using namespace phc::test::gbi;
        uint32_t at = game::spriteRenderModeDisplayList;
        for (const Command& c : {gsDPPipeSync(), gsDPSetTextureLUT(true, false),
                                 combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                         {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0}),
                                 gsDPSetRenderMode(0), gsSPEndDisplayList()}) {
            memory.set_u32(at, c.w0);
            memory.set_u32(at + 4, c.w1);
            at += 8;
        }
        set(true);
    }
    // The announced addresses are not part of this fixture's memory, so they are set back to 0;
    // otherwise they would outlive the data they point to and reach the next test.
    ~SelectPicture() override { set(false); }
    // Sets or clears all six addresses together. The two screens have their own tables and scripts
    // but share one fee format.
    void set(bool on) {
        using D = game::ScreenData;
        game::setScreenDataAddress(D::splitscreenCardTileTable, on ? kSplitTiles : 0);
        game::setScreenDataAddress(D::raceTypeCardTileTable, on ? kRaceTiles : 0);
        game::setScreenDataAddress(D::splitscreenSelectPortraitScripts, on ? kSplitScripts : 0);
        game::setScreenDataAddress(D::raceTypeSelectPortraitScripts, on ? kRaceScripts : 0);
        game::setScreenDataAddress(D::splitscreenSelectEntryFeeFormat, on ? kFeeFormat : 0);
        game::setScreenDataAddress(D::raceTypeSelectEntryFeeFormat, on ? kFeeFormat : 0);
    }
    uint8_t* rdram() { return memory.rdram(); }

    // A widget made by its init, then placed at rest.
    uint32_t make(void (*init)(uint8_t*, uint32_t), uint32_t priority) {
        // Each widget's task is created with the same callback address, whatever the widget. That
        // does no harm here because the init is called directly on the next line and these tests
        // do not run the scheduler.
        const uint32_t task = game::createCallbackTask(rdram(), addr::initRaceTypeSelectCursor, 0, priority);
        init(rdram(), task);
        return task;
    }
    // Skips the widget's entrance: alpha 256 is full strength, and the state cell is set by hand.
    // The cell offsets are passed in because the cursor and the panels keep them in different
    // structures.
    void rest(uint32_t task, uint32_t alphaCell, uint32_t stateCell, uint8_t state) {
        memory.set_u16(task + alphaCell, 256);
        memory.set_u8(task + stateCell, state);
    }
    void queue(uint32_t draw, uint32_t task) {
        game::addRenderCallback(rdram(), game::screenOverlayRenderQueue, draw, task);
    }

public:
    // One screen at rest, queued in update order.
    struct Widgets {
        void (*cursor)(uint8_t*, uint32_t);
        void (*portrait)(uint8_t*, uint32_t);
        void (*arrow)(uint8_t*, uint32_t);
        void (*fee)(uint8_t*, uint32_t);
        void (*icons)(uint8_t*, uint32_t);
        void (*corners)(uint8_t*, uint32_t);
        // Entry k belongs to the k-th init above, from the cursor to the corners; a changed order
        // would pair a draw with another widget's task.
        uint32_t draws[6];  // the same order
        std::vector<void (*)(uint8_t*, uint32_t)> cards;
        std::vector<uint32_t> cardDraws;
        uint8_t rows;
    };

protected:
    // Makes the widgets, overwrites the positions their inits gave them, then queues the draws.
    // The expected pictures show an earlier queued draw on top of a later one: the cursor is
    // queued before the icons and covers one, and card 2 is queued before card 1 and the lead
    // card. Changing the queueing order therefore changes what is visible.
    std::vector<uint32_t> atRest(const Widgets& w, uint8_t highlight) {
        namespace p = game::select_panel;
        const uint32_t cursor = make(w.cursor, 100);
        rest(cursor, game::select_cursor::alpha, game::select_cursor::state, 1);
        std::vector<uint32_t> panels;
        for (auto init : {w.portrait, w.arrow, w.fee}) {
            panels.push_back(make(init, 100));
            rest(panels.back(), p::alpha, p::state, 1);
        }
        const uint32_t icons = make(w.icons, 99);
        // Five row positions are written for either screen; how many rows count is set by the next
        // cell, 5 for split screen and 4 for race types.
        for (uint32_t r = 0; r < 5; ++r)
            memory.set_u16(icons + game::select_icons::x + 2 * r, static_cast<uint16_t>(-124));
        memory.set_u8(icons + game::select_icons::shown, w.rows);
        memory.set_u8(icons + game::select_icons::state, 1);
        const uint32_t corners = make(w.corners, 99);
        memory.set_u16(corners + game::select_corners::x, static_cast<uint16_t>(-136));
        std::vector<uint32_t> cards;
        for (size_t i = 0; i < w.cards.size(); ++i) {
            const uint32_t card = make(w.cards[i], 95 + static_cast<uint32_t>(i));
            memory.set_u16(card + game::select_stacked_card::x, static_cast<uint16_t>(-8));
            // Card 0 keeps the height its init gave it. Cards up to the highlight lie on the stack
            // at -72, and the later ones wait at -320, which is screen line -200, above the
            // picture. With highlight 2, cards 1 and 2 are on the stack while 3 and 4 are away.
            if (i > 0)
                memory.set_u16(card + game::select_stacked_card::y, static_cast<uint16_t>(i <= highlight ? -72 : -320));
            cards.push_back(card);
        }
        const uint32_t tasks[6] = {cursor, panels[0], panels[1], panels[2], icons, corners};
        for (int k = 0; k < 4; ++k)
            queue(w.draws[k], tasks[k]);
        queue(w.draws[4], icons);
        // The last card runs among the priority 99 tasks, then corners, then
        // the rest of the cards by descending priority.
        for (size_t i = w.cards.size(); i-- > 0;) {
            if (i == w.cards.size() - 1) {
                queue(w.cardDraws[i], cards[i]);
                queue(w.draws[5], corners);
            } else {
                queue(w.cardDraws[i], cards[i]);
            }
        }
        // Only the entry fee panel's task is handed back, as the tests read its money text
        // afterwards.
        return {panels[2]};
    }
    // Reads up to the terminating zero and stops at 64 characters, so a text without an end cannot
    // run on through memory.
    std::string text(uint32_t at) {
        std::string out;
        for (uint8_t c = memory.u8(at); c != 0 && out.size() < 64; c = memory.u8(++at))
            out.push_back(static_cast<char>(c));
        return out;
    }
    // An empty result means that every patch matched. When skipped comes back true the result is
    // the reason for not rendering, so callers must look at skipped before they compare the
    // string.
    std::string render(const std::vector<ExpectedPatch>& expected, bool& skipped) {
        return menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    }

    // Declared ahead of the reference below, which is bound to this world's memory.
    menu_test::MenuWorld world;
    GuestRdram& memory;
};

const SelectPicture::Widgets kSplitWidgets{
    game::initRaceSplitscreenSelectCursor,
    game::initRaceSplitscreenSelectPortrait,
    game::initRaceSplitscreenSelectArrowPrompt,
    game::initRaceSplitscreenSelectEntryFee,
    game::initRaceSplitscreenSelectPlayerCountIcons,
    game::initRaceSplitscreenSelectCornerSprites,
    {addr::drawRaceSplitscreenSelectCursor, addr::drawRaceSplitscreenSelectPortrait,
     addr::drawRaceSplitscreenSelectArrowPrompt, addr::drawRaceSplitscreenSelectEntryFee,
     addr::drawRaceSplitscreenSelectPlayerCountIcons, addr::drawRaceSplitscreenSelectCornerSprites},
    {game::initRaceSplitscreenSelectOption0Frame, game::initRaceSplitscreenSelectOption1Frame,
     game::initRaceSplitscreenSelectOption2Frame, game::initRaceSplitscreenSelectOption3Frame,
     game::initRaceSplitscreenSelectOption4Frame},
    {addr::drawRaceSplitscreenSelectOption0Frame, addr::drawRaceSplitscreenSelectOption1Frame,
     addr::drawRaceSplitscreenSelectOption2Frame, addr::drawRaceSplitscreenSelectOption3Frame,
     addr::drawRaceSplitscreenSelectOption4Frame},
    5};
// Four cards and four rows here, against five of each on the split-screen select; the cards and
// their draws must stay equally long, since one index walks both.
const SelectPicture::Widgets kRaceWidgets{
    game::initRaceTypeSelectCursor,
    game::initRaceTypeSelectPortrait,
    game::initRaceTypeSelectArrowPrompt,
    game::initRaceTypeSelectEntryFee,
    game::initRaceTypeSelectOptionIcons,
    game::initRaceTypeSelectCornerSprites,
    {addr::drawRaceTypeSelectCursor, addr::drawRaceTypeSelectPortrait, addr::drawRaceTypeSelectArrowPrompt,
     addr::drawRaceTypeSelectEntryFee, addr::drawRaceTypeSelectOptionIcons, addr::drawRaceTypeSelectCornerSprites},
    {game::initRaceTypeSelectOption0Frame, game::initRaceTypeSelectOption1Frame, game::initRaceTypeSelectOption2Frame,
     game::initRaceTypeSelectOption3Frame},
    {addr::drawRaceTypeSelectOption0Frame, addr::drawRaceTypeSelectOption1Frame, addr::drawRaceTypeSelectOption2Frame,
     addr::drawRaceTypeSelectOption3Frame},
    4};

// Screen pixels of menu position (x, y).
constexpr int sx(int x) { return 160 + x; }
// The menu's origin is the middle of the screen, so the stacked card at (-8, -72) has its corner
// at pixel (152, 48).
constexpr int sy(int y) { return 120 + y; }

TEST_F(SelectPicture, TheSplitscreenSelectShowsTheHighlightedCardOnTheStackAndEveryWidget) {
    memory.set_u8(game::splitscreenSelectHighlight, 2);
    memory.set_u32(game::selectPlayerMoney, 1234);
    const std::vector<uint32_t> fee = atRest(kSplitWidgets, 2);
    const int cx = sx(-8), cy = sy(-72);
    const std::vector<ExpectedPatch> expected = {
        {"card 2, first tile", cx + 2, cy + 2, 28, 28, c8(splitTile(2, 0)), 256, false},
        {"card 2, second row's second tile", cx + 34, cy + 34, 28, 28, c8(splitTile(2, 5)), 256, false},
        {"card 2, right column", cx + 130, cy + 2, 12, 28, c8(splitTile(2, 16)), 256, false},
        {"card 2, bottom row above the clip edge", cx + 2, cy + 130, 28, 14, c8(splitTile(2, 18)), 256, false},
        {"the lead card's top left corner", cx - 4, cy - 4, 4, 4, c4(51), 256, false},
        {"the lead card's top edge", cx + 14, cy - 4, 12, 4, c4(52), 256, false},
        {"the lead card's left edge", cx - 4, cy + 14, 4, 12, c4(54), 256, false},
        // Card 2's bottom row is cut at the clip edge 73 below the centre;
        // the lead card, clipped to the drawing area only, shows its border.
        {"below the clip edge, the lead card's corner", cx + 4, sy(75), 6, 6, c4(56), 256, false},
        {"the cursor over row 2's icon", sx(-124) + 2, sy(-96 + 40) + 2, 12, 12, c4(7), 256, false},
        {"row 0's icon", sx(-124) + 2, sy(-96) + 2, 12, 12, c4(8), 256, false},
        {"row 4's icon", sx(-124) + 2, sy(-96 + 80) + 2, 12, 12, c4(12), 256, false},
        {"the top left corner piece", sx(-136), sy(8), 4, 16, c4(3), 256, false},
        {"the bottom right corner piece", sx(-72) + 2, sy(72) + 2, 12, 12, c4(6), 256, false},
        {"the description's first glyph", sx(-132), sy(12), 8, 8, glyph(12), 256, true},
        {"the description's second glyph", sx(-124), sy(12), 8, 8, glyph(13), 256, true},
        {"the arrow prompt", sx(-8) + 2, sy(-92) + 2, 12, 12, c4(0), 256, false},
        {"the entry fee icon, left of the money text", sx(56) + 2, sy(68) + 2, 6, 12, c4(17), 256, false},
    };
    bool skipped = false;
    const std::string failure = render(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
    ASSERT_EQ(fee.size(), 1u);
    EXPECT_EQ(text(fee[0] + game::select_panel::moneyText), "1234");
}

TEST_F(SelectPicture, TheRefusedOptionShowsItsRefusalDescription) {
    memory.set_u8(game::splitscreenSelectHighlight, 3);
    // With character 5 the third option is refused: the description starts with glyph 15 from
    // entry 5, where entry 3 would give glyph 13. The card itself still appears as card 3, with
    // image 29 as its first tile.
    memory.set_u8(game::selectPlayerCharacter, 5);
    atRest(kSplitWidgets, 3);
    const std::vector<ExpectedPatch> expected = {
        {"description entry 5", sx(-132), sy(12), 8, 8, glyph(15), 256, true},
        {"card 3, first tile", sx(-8) + 2, sy(-72) + 2, 28, 28, c8(splitTile(3, 0)), 256, false},
    };
    bool skipped = false;
    const std::string failure = render(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

// One moment of the confirmation: the counter, whether the choice was a step back, and whether the
// chosen icon is expected in the flash colour.
struct FlashCase {
    const char* name;
    uint8_t counter;
    uint8_t back;
    bool red;
};
class IconFlash : public SelectPicture, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(IconFlash, TheChosenRowsIconTakesTheFlashPaletteOnOddCounterPassesAfterAConfirmedChoice) {
    const FlashCase& c = GetParam();
    memory.set_u8(game::splitscreenSelectHighlight, 2);
    memory.set_u8(game::selectConfirmCounter, c.counter);
    memory.set_u8(game::menuBackFlag, c.back);
    // The icons are made and queued alone. With the cursor drawn as well, its image would cover
    // the chosen row and hide the flash.
    const uint32_t icons = make(game::initRaceSplitscreenSelectPlayerCountIcons, 99);
    for (uint32_t r = 0; r < 5; ++r)
        memory.set_u16(icons + game::select_icons::x + 2 * r, static_cast<uint16_t>(-124));
    memory.set_u8(icons + game::select_icons::shown, 5);
    queue(addr::drawRaceSplitscreenSelectPlayerCountIcons, icons);
    // In the 16-bit colour format this is full red, no green or blue, with the alpha bit set.
    const uint16_t red = 0xF801;  // the drawing's fixed flash palette
    const std::vector<ExpectedPatch> expected = {
        {"the chosen row", sx(-124) + 2, sy(-96 + 40) + 2, 12, 12, c.red ? red : c4(10), 256, false},
        {"another row", sx(-124) + 2, sy(-96 + 20) + 2, 12, 12, c4(9), 256, false},
    };
    bool skipped = false;
    const std::string failure = render(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}
// Counters 1 and 7 flash and the even 2 does not. Counter 9 is odd as well but comes too late, and
// the back flag suppresses the flash at a counter that otherwise shows it.
const FlashCase kFlashCases[] = {
    {"CounterOne", 1, 0, true},        {"CounterSeven", 7, 0, true},
    {"CounterTwo", 2, 0, false},       {"CounterNineAfterTheSignal", 9, 0, false},
    {"BackDoesNotFlash", 1, 1, false},
};
INSTANTIATE_TEST_SUITE_P(Table, IconFlash, ::testing::ValuesIn(kFlashCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RaceCase {
    const char* name;
    uint8_t highlight;
    bool feeShown;
};
class RaceTypePicture : public SelectPicture, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(RaceTypePicture, TheRaceTypeSelectShowsItsCardItsRowsAndTheFeePanelExceptOnRaceTypeThree) {
    const RaceCase& c = GetParam();
    memory.set_u8(game::raceTypeSelectHighlight, c.highlight);
    // The lowest 32-bit value has the longest decimal text, eleven characters with its sign, so it
    // tests both the room for the text and the signed format.
    memory.set_u32(game::selectPlayerMoney, static_cast<uint32_t>(INT32_MIN));
    const std::vector<uint32_t> fee = atRest(kRaceWidgets, c.highlight);
    const int cx = sx(-8), cy = sy(-72);
    std::vector<ExpectedPatch> expected = {
        {"the highlighted card's first tile", cx + 2, cy + 2, 28, 28, c8(raceTile(c.highlight, 0)), 256, false},
        {"the cursor over the highlighted row", sx(-124) + 2, sy(-88 + 24 * c.highlight) + 2, 12, 12, c4(7), 256,
         false},
        {"row 0's icon", sx(-124) + 2, sy(-88) + 2, 12, 12, c.highlight == 0 ? c4(7) : c4(13), 256, false},
        {"the arrow prompt", sx(-8) + 2, sy(-92) + 2, 12, 12, c4(2), 256, false},
        // Below the stacked cards' clip edge (73 below the centre), left of
        // the money text: the icon, or the lead card's bottom border under it.
        {c.feeShown ? "the entry fee icon" : "the lead card's bottom edge, no fee icon over it", sx(56) + 2, sy(74) + 2,
         6, 4, c.feeShown ? c4(17) : c4(57), 256, false},
    };
    bool skipped = false;
    const std::string failure = render(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
    // For race type 3 the panel is not drawn, so its text is not compared.
    if (c.feeShown) {
        EXPECT_EQ(text(fee[0] + game::select_panel::moneyText), "-2147483648") << "any 32-bit value fits";
    }
}
// One race type on each side of the fee rule; neither is 0, so row 0 shows its own icon, image 13,
// in both cases.
const RaceCase kRaceCases[] = {{"RaceType1", 1, true}, {"RaceType3", 3, false}};
INSTANTIATE_TEST_SUITE_P(Table, RaceTypePicture, ::testing::ValuesIn(kRaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace select_screen_picture_test
}  // namespace phc::test
