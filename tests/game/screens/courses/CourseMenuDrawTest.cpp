// The course menu's draw callbacks on the front end's drawing world: which
// plate, mark and palette each row of the two lists draws where (the sheets'
// frames have distinct widths, so a rectangle names its image), and the
// preview stack's pictures, border and clip band.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/kernel/CallbackTasks.h"
#include "game/screens/courses/CourseMenu.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace phc::test {
namespace course_menu_draw_test {

using menu_test::MenuWorld;

constexpr uint32_t kFrames = 64;
constexpr uint8_t kMainHeight = 8;     // frames of the sheet in slot 33
constexpr uint8_t kSecondHeight = 16;  // frames of the sheet in slot 36

// One sprite as drawn: its sheet slot, image, screen corner and palette
// ("own", "fixed" or the sheet's palette "p<n>").
struct Sprite {
    uint32_t slot;
    uint32_t image;
    int x;
    int y;
    std::string palette;
    bool operator==(const Sprite&) const = default;
};
void PrintTo(const Sprite& s, std::ostream* os) {
    *os << "{" << s.slot << ", " << s.image << ", " << s.x << ", " << s.y << ", " << s.palette << "}";
}

class CourseMenuDraw : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint16_t> colours = menu_test::distinctPalette(0);
        colours.resize(16 * 16, 0x07C1);
        for (uint32_t slot : {game::kCourseMenuSheetSlot, game::kCourseMenuSecondSheetSlot}) {
            std::vector<menu_test::FrameSpec> frames;
            for (uint32_t i = 0; i < kFrames; ++i)
                frames.push_back({static_cast<uint8_t>(2 * i + 2),
                                  slot == game::kCourseMenuSheetSlot ? kMainHeight : kSecondHeight});
            sheets[slot == game::kCourseMenuSheetSlot ? 0 : 1] =
                world.placeInSlot(slot, menu_test::sheetBytes(frames, colours));
        }
        set8(game::raceSession + game::race_session::playerCount, 1);
        for (uint32_t k = 0; k < 4; ++k)
            writeList(game::courseMenuLevelLists + game::kCourseMenuListStride * k, {0, 1, 2, 3, 4, 9});
        writeList(game::courseMenuLimitedList, {0, 1, 9, -1, 7});
    }
    uint8_t* rdram() { return world.rdram(); }
    void set8(uint32_t at, uint8_t v) { world.memory.set_u8(at, v); }
    void set16(uint32_t at, int16_t v) { world.memory.set_u16(at, static_cast<uint16_t>(v)); }
    void writeList(uint32_t at, std::vector<int16_t> ids) {
        ids.resize(11, -1);
        for (size_t i = 0; i < ids.size(); ++i)
            set16(at + 2 * static_cast<uint32_t>(i), ids[i]);
    }
    std::string paletteName(uint32_t address) {
        if (address == game::menuSpriteFixedPalette)
            return "fixed";
        for (uint32_t s = 0; s < 2; ++s) {
            const uint32_t first = sheets[s] + 8 + 8 * kFrames;
            if (address >= first && address < first + 32 * 16)
                return address == first ? "own" : "p" + std::to_string((address - first) / 32);
        }
        return "?";
    }
    // The sprites drawn since the last take, 16 words each.
    std::vector<Sprite> takenSprites() {
        const std::vector<gbi::Command> words = world.taken();
        std::vector<Sprite> out;
        EXPECT_EQ(words.size() % 16, 0u);
        for (size_t at = 0; at + 16 <= words.size(); at += 16) {
            const std::vector<gbi::Command> one(words.begin() + at, words.begin() + at + 16);
            for (const std::string& line : gbi::decode_list(one)) {
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (std::sscanf(line.c_str(), "gsSPTextureRectangle(%d, %d, %d, %d", &x0, &y0, &x1, &y1) == 4) {
                    out.push_back(
                        {y1 - y0 == kMainHeight ? game::kCourseMenuSheetSlot : game::kCourseMenuSecondSheetSlot,
                         static_cast<uint32_t>((x1 - x0) / 2 - 1), x0, y0, paletteName(one.at(7).w1)});
                }
            }
        }
        return out;
    }
    // A list task record with `rows` rows started, at rest in the column.
    uint32_t restingList(uint32_t rows, int16_t homeY, int16_t spacing) {
        const uint32_t task = game::callbackTaskRecord(0);
        set8(task + game::course_list::rowsShown, static_cast<uint8_t>(rows));
        for (uint32_t r = 0; r < 11; ++r) {
            set16(task + game::course_list::rowX + 2 * r, -124);
            set16(task + game::course_list::rowY + 2 * r, static_cast<int16_t>(homeY + spacing * r));
        }
        return task;
    }

    MenuWorld world;
    uint32_t sheets[2] = {};
};

constexpr uint32_t kMain = game::kCourseMenuSheetSlot;
constexpr uint32_t kSecond = game::kCourseMenuSecondSheetSlot;

// Row r of the unlocked list at level 0 lies at screen (36, 40 + 24 r), its
// mark 16 pixels to the left.
Sprite plate(uint32_t image, uint32_t r, std::string palette = "own") {
    return {kMain, image, 36, static_cast<int>(40 + 24 * r), palette};
}
Sprite mark(uint32_t slot, uint32_t image, uint32_t r, std::string palette = "own") {
    return {slot, image, 20, static_cast<int>(40 + 24 * r), palette};
}

struct ListCase {
    const char* name;
    uint8_t players;
    uint8_t flowMode;
    uint8_t raceType;
    uint8_t choiceDelay;
    int16_t cursorRow;
    uint16_t count;
    std::vector<std::pair<int16_t, uint8_t>> bestPlaces;  // course, place
    std::vector<Sprite> sprites;
};
class UnlockedListDraw : public CourseMenuDraw, public ::testing::WithParamInterface<ListCase> {};

TEST_P(UnlockedListDraw, DrawsEachRowsPlateAndMarkInItsPalette) {
    const ListCase& c = GetParam();
    set8(game::raceSession + game::race_session::playerCount, c.players);
    set8(game::frontEndSession + game::course_menu_session::flowMode, c.flowMode);
    set8(game::raceSession + game::race_session::raceType, c.raceType);
    set8(game::frontEndSession + game::course_menu_session::choiceDelay, c.choiceDelay);
    set16(game::raceSession + game::race_session::courseId, c.cursorRow);
    world.memory.set_u16(game::courseMenuCourseCount, c.count);
    for (const auto& [course, place] : c.bestPlaces)
        set8(game::controllerPakSaveImage(0) + game::controller_pak_save::bestPlacings + course, place);
    const uint32_t list = restingList(c.count + 1u, -80, 24);
    game::drawCharacterSelectCourseListOptions(rdram(), list);
    EXPECT_EQ(takenSprites(), c.sprites);
}

// clang-format off
const ListCase kListCases[] = {
    // One player: a placed course's mark comes from the second sheet in the
    // place's palette; the chosen plate flashes on odd delay passes.
    {"OnePlayerPlacedCourseAndFlash", 1, 0, 0, 3, 2, 3, {{2, 3}},
     {plate(28, 0), mark(kMain, 41, 0), plate(19, 1), mark(kMain, 42, 1), plate(20, 2, "fixed"),
      mark(kSecond, 28, 2, "p8"), plate(27, 3)}},
    // Two players: the other exit plate, every mark from the main sheet, no flash past the delay.
    {"TwoPlayersIgnoreThePlaces", 2, 0, 0, 8, 2, 3, {{2, 3}},
     {plate(28, 0), mark(kMain, 41, 0), plate(19, 1), mark(kMain, 42, 1), plate(20, 2), mark(kMain, 43, 2),
      plate(30, 3)}},
    // Flow mode 1 and race type 3 or more: the marks follow the limited list, course 9 on row 2.
    {"MarkListIsTheDrawsOwnChoice", 1, 1, 3, 0, 0, 3, {{2, 1}, {9, 1}},
     {plate(28, 0), mark(kMain, 41, 0), plate(19, 1), mark(kMain, 42, 1), plate(20, 2), mark(kSecond, 28, 2, "p6"),
      plate(27, 3)}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, UnlockedListDraw, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CourseMenuDraw, TheLimitedListDrawsItsRaceTypesPlatesAndNoMarkBesideTheExitRow) {
    const auto limited = [&](uint8_t raceType, uint32_t rows) {
        set8(game::raceSession + game::race_session::raceType, raceType);
        game::drawCharacterSelectLimitedCourseListOptions(rdram(), restingList(rows, -88, 24));
        return takenSprites();
    };
    const auto row = [](uint32_t slot, uint32_t image, int x, uint32_t r) {
        return Sprite{slot, image, x, static_cast<int>(32 + 24 * r), "own"};
    };
    EXPECT_EQ(limited(2, 2),
              (std::vector<Sprite>{row(kMain, 29, 36, 0), row(kMain, 41, 20, 0), row(kMain, 32, 36, 1)}));
    EXPECT_EQ(limited(0, 4), (std::vector<Sprite>{row(kMain, 28, 36, 0), row(kMain, 41, 20, 0), row(kMain, 19, 36, 1),
                                                  row(kMain, 42, 20, 1), row(kMain, 20, 36, 2), row(kMain, 43, 20, 2),
                                                  row(kMain, 32, 36, 3)}));
}

// The list cursor's plate sits on the cursor row by its own layout; the
// title cursor at (-8, -92).
TEST_F(CourseMenuDraw, TheCursorsDrawOnTheCursorRowAndTheTitle) {
    const uint32_t cursor = game::callbackTaskRecord(1);
    set16(cursor + game::course_list_cursor::x, -124);
    set16(cursor + game::course_list_cursor::rowZeroY, -96);
    set8(cursor + game::course_list_cursor::spacing, 19);
    set16(cursor + game::course_list_cursor::shade, 256);
    set16(game::raceSession + game::race_session::courseId, 4);
    game::drawCharacterSelectCourseListCursor(rdram(), cursor);
    EXPECT_EQ(takenSprites(), (std::vector<Sprite>{{kMain, 18, 36, 24 + 4 * 19, "own"}}));
    set8(cursor + game::course_list_cursor::state, 3);
    game::drawCharacterSelectCourseListCursor(rdram(), cursor);
    EXPECT_TRUE(world.taken().empty()) << "hidden in state 3";
}

// The preview pieces: 21 picture tiles and, for the frame, 36 border pieces;
// a panel hidden above the clip band draws nothing.
TEST_F(CourseMenuDraw, TheFrameDrawsItsPictureAndBorderAndAHiddenPanelNothing) {
    for (uint32_t n = 0; n < 11; ++n)
        for (uint32_t k = 0; k < 21; ++k)
            world.memory.set_u16(game::coursePreviewPictureTable + game::kCoursePreviewPictureSize * n + 2 * k,
                                 static_cast<uint16_t>(n));
    const uint32_t frame = game::callbackTaskRecord(2);
    set16(frame + game::course_preview::x, -8);
    set16(frame + game::course_preview::y, -72);
    const auto rectangles = [&] {
        uint32_t n = 0;
        for (const std::string& line : world.takenLines())
            n += line.rfind("gsSPTextureRectangle", 0) == 0 ? 1 : 0;
        return n;
    };
    game::drawCharacterSelectCoursePreviewFrame(rdram(), frame);
    EXPECT_EQ(rectangles(), 21u + 36u);
    const uint32_t panel = game::callbackTaskRecord(3);
    set16(panel + game::course_preview::x, -8);
    set16(panel + game::course_preview::y, -320);
    world.memory.set_u16(panel + game::course_preview::picture, 4);
    game::drawCharacterSelectCoursePreviewPanel4(rdram(), panel);
    EXPECT_EQ(rectangles(), 0u) << "above the band";
    set16(panel + game::course_preview::y, -72);
    game::drawCharacterSelectCoursePreviewPanel4(rdram(), panel);
    EXPECT_EQ(rectangles(), 21u);
}

// The submenu frame and the records frame draw the same picture: images 3,
// 4, 5 and 6 of the main sheet at (x, y), (x + 64, y), (x, y + 64) and (x +
// 64, y + 64), in their own palette. The draw area here is 288 x 208 about
// (160, 120), so its left edge is x -144. Shown at x -136: screen x 24 and
// 88. One slide step out, -168: images 3 and 5 (8 and 12 wide, to -160 and
// -156) lie wholly left of the edge and are not drawn, 4 and 6 at screen 56.
// Where they start (-264, -296), every image lies left of it: nothing. The
// submenu frame's y is -24 (screen 96 and 160), the records frame's 8 (128
// and 192).
TEST_F(CourseMenuDraw, TheTextFramesDrawTheirPictureInATwoByTwoBlockAndDropTheImagesPastTheLeftEdge) {
    struct FrameCase {
        const char* what;
        void (*init)(uint8_t*, uint32_t);
        void (*draw)(uint8_t*, uint32_t);
        int16_t startX;
        int top;
    };
    for (const FrameCase& c : {FrameCase{"submenu frame", game::initCharacterSelectCourseSubmenuFrame,
                                         game::drawCharacterSelectCourseSubmenuFrame, -264, 96},
                               FrameCase{"records frame", game::initCharacterSelectCourseRecordsFrame,
                                         game::drawCharacterSelectCourseRecordsFrame, -296, 128}}) {
        SCOPED_TRACE(c.what);
        const uint32_t frame = game::callbackTaskRecord(2);
        // The frame's functions run on record 2 without a task made there:
        // its user area is the frame's for the case.
        world.watch->watch().allow_record(frame, game::callback_task::userArea, game::kCallbackTaskUserAreaSize, 0,
                                          "courseTextFrame");
        c.init(rdram(), frame);
        EXPECT_EQ(world.memory.s16(frame + game::course_text_frame::x), c.startX);
        c.draw(rdram(), frame);
        EXPECT_TRUE(takenSprites().empty()) << "where it starts";
        set16(frame + game::course_text_frame::x, -136);
        c.draw(rdram(), frame);
        EXPECT_EQ(takenSprites(), (std::vector<Sprite>{{kMain, 3, 24, c.top, "own"},
                                                       {kMain, 4, 88, c.top, "own"},
                                                       {kMain, 5, 24, c.top + 64, "own"},
                                                       {kMain, 6, 88, c.top + 64, "own"}}))
            << "shown";
        set16(frame + game::course_text_frame::x, -168);
        c.draw(rdram(), frame);
        EXPECT_EQ(takenSprites(),
                  (std::vector<Sprite>{{kMain, 4, 56, c.top, "own"}, {kMain, 6, 56, c.top + 64, "own"}}))
            << "one step out";
    }
}

// ---- The submenu's texts ----

constexpr uint8_t kGlyphHeight = 10;  // the small font's cells here

// A rectangle drawn: its corner and size, or for a glyph its corner and the
// glyph (named by the texture image it was drawn from; size 0).
struct Rectangle {
    int x;
    int y;
    int w;
    int h;
    int glyph = -1;
    bool operator==(const Rectangle&) const = default;
};
void PrintTo(const Rectangle& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ", glyph " << r.glyph << "}";
}

// The texts as one-glyph scripts whose glyph's width names the text: glyph c
// is 2c + 2 pixels wide in the small font.
class CourseTextDraw : public CourseMenuDraw {
protected:
    void SetUp() override {
        CourseMenuDraw::SetUp();
        std::vector<menu_test::FrameSpec> glyphs;
        for (uint32_t c = 0; c < 16; ++c)
            glyphs.push_back({static_cast<uint8_t>(2 * c + 2), kGlyphHeight});
        font = world.placeInSlot(game::kDefaultMenuFontBank + 1,
                                 menu_test::sheetBytes(glyphs, menu_test::distinctPalette(2)));
        for (uint32_t r = 0; r < 3; ++r) {
            script(game::courseDescriptionTextTable0 + 116 * r, static_cast<uint16_t>(1 + r));
            script(game::courseDescriptionTextTable1 + 96 * r, static_cast<uint16_t>(4 + r));
        }
        script(game::courseDescriptionTextTable2, 7);
        script(game::courseDescriptionOtherText, 8);
        for (uint32_t r = 0; r < 6; ++r)
            script(game::courseNameTextTable + game::kCourseNameTextSize * r, static_cast<uint16_t>(9 + r));
        script(game::courseExitPromptText, 15);
    }
    uint32_t font = 0;
    void script(uint32_t at, uint16_t glyph) {
        world.memory.set_u16(at, glyph);
        world.memory.set_u16(at + 2, game::glyph_script::kEnd);
    }
    // The rectangles since the last take; one drawn from the font's sheet is
    // named by its glyph.
    std::vector<Rectangle> takenRectangles() {
        std::vector<Rectangle> out;
        uint32_t texture = 0;
        for (const std::string& line : world.takenLines()) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (line.rfind("gsDPSetTextureImage(", 0) == 0) {
                const size_t at = line.rfind("0x");
                texture = at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(at), nullptr, 16));
            } else if (std::sscanf(line.c_str(), "gsSPTextureRectangle(%d, %d, %d, %d", &x0, &y0, &x1, &y1) == 4) {
                int code = -1;
                for (uint32_t c = 0; c < 16; ++c)
                    if (texture == font + world.memory.u32(font + 8 + 8 * c))
                        code = static_cast<int>(c);
                out.push_back(code >= 0 ? Rectangle{x0, y0, 0, 0, code} : Rectangle{x0, y0, x1 - x0, y1 - y0});
            }
        }
        return out;
    }
    static Rectangle glyph(int x, int y, int code) { return {x, y, 0, 0, code}; }
    static Rectangle image(int x, int y, int number, int height) { return {x, y, 2 * number + 2, height}; }
    uint32_t popup(int16_t x, int16_t y, uint8_t state, uint8_t step) {
        const uint32_t task = game::callbackTaskRecord(5);
        set16(task + game::course_popup::x, x);
        set16(task + game::course_popup::y, y);
        set16(task + game::course_popup::brightness, 256);
        set8(task + game::course_popup::state, state);
        set8(task + game::course_popup::step, step);
        return task;
    }
};

struct DescriptionCase {
    uint8_t raceType;
    int16_t row;
    int glyph;
};
class DescriptionText : public CourseTextDraw, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionText, TheRaceTypesTableUpToItsLastDescribedRowThenTheOtherText) {
    set8(game::raceSession + game::race_session::raceType, GetParam().raceType);
    set16(game::raceSession + game::race_session::courseId, GetParam().row);
    game::drawCharacterSelectCourseDescriptionPopup(rdram(), popup(-132, 12, 2, 0));
    EXPECT_EQ(takenRectangles(), (std::vector<Rectangle>{glyph(28, 132, GetParam().glyph)}));
}

const DescriptionCase kDescriptions[] = {
    {0, 0, 1}, {0, 2, 3}, {0, 3, 8}, {1, 1, 5}, {1, 3, 8}, {2, 0, 7}, {2, 1, 8}, {3, 0, 7},
};
INSTANTIATE_TEST_SUITE_P(Table, DescriptionText, ::testing::ValuesIn(kDescriptions));

TEST_F(CourseTextDraw, TheNamePopupShowsTheRowsNameAndItsMarkOnlyWhileOpen) {
    set16(game::raceSession + game::race_session::courseId, 4);
    game::drawCharacterSelectCourseNamePopup(rdram(), popup(-132, -20, 2, 9));
    EXPECT_EQ(takenRectangles(), (std::vector<Rectangle>{glyph(28, 100, 13), image(124, 164, 6, 16)}));
    game::drawCharacterSelectCourseNamePopup(rdram(), popup(-132, -20, 3, 0));
    EXPECT_EQ(takenRectangles(), (std::vector<Rectangle>{glyph(28, 100, 13)}));
}

TEST_F(CourseTextDraw, TheExitPopupDrawsOnlyItsPanelWhileEnteringThenThePromptAndTheMark) {
    game::drawCharacterSelectCourseExitPopup(rdram(), popup(-136, 40, 0, 0));
    EXPECT_EQ(takenRectangles(), (std::vector<Rectangle>{image(24, 160, 40, 8)}));
    game::drawCharacterSelectCourseExitPopup(rdram(), popup(-136, 40, 4, 3));
    EXPECT_EQ(takenRectangles(),
              (std::vector<Rectangle>{image(24, 160, 40, 8), glyph(28, 164, 15), image(124, 164, 5, 16)}));
}

// ---- The stats badge and the number formatter ----

struct RatingCase {
    uint8_t rating;
    std::vector<Sprite> icons;  // the second sheet's sprites
};
class BadgeRating : public CourseMenuDraw, public ::testing::WithParamInterface<RatingCase> {};

// The badge at (72, 52) is at screen (232, 172); its icons from x + 4, 12 apart.
TEST_P(BadgeRating, FullIconsForEachWholeStepAndAHalfIconForAnOddRating) {
    world.memory.set_u16(game::courseMenuCourseCount, 6);
    set16(game::raceSession + game::race_session::courseId, 2);
    set8(game::courseStatsBadgeRatingTable + 2, GetParam().rating);
    const uint32_t badge = game::callbackTaskRecord(4);
    set16(badge + game::course_stats_badge::x, 72 - 60);
    set16(badge + game::course_stats_badge::y, 52);
    set16(badge + game::course_stats_badge::shade, 256);
    game::drawCharacterSelectCourseStatsBadge(rdram(), badge);
    std::vector<Sprite> icons;
    for (const Sprite& sprite : takenSprites())
        if (sprite.slot == kSecond && sprite.palette != "?")  // not the backdrop box
            icons.push_back(sprite);
    EXPECT_EQ(icons, GetParam().icons);
}

Sprite icon(uint32_t image, int i) { return {kSecond, image, 172 + 4 + 12 * i, 172 + 28, "own"}; }
const RatingCase kRatings[] = {
    {0, {}},
    {1, {icon(38, 0)}},
    {7, {icon(37, 0), icon(37, 1), icon(37, 2), icon(38, 3)}},
};
INSTANTIATE_TEST_SUITE_P(Table, BadgeRating, ::testing::ValuesIn(kRatings));

TEST_F(CourseMenuDraw, TheBadgeDrawsNothingOnTheExitRow) {
    world.memory.set_u16(game::courseMenuCourseCount, 6);
    set16(game::raceSession + game::race_session::courseId, 6);
    const uint32_t badge = game::callbackTaskRecord(4);
    set16(badge + game::course_stats_badge::shade, 256);
    game::drawCharacterSelectCourseStatsBadge(rdram(), badge);
    EXPECT_TRUE(world.taken().empty());
}

// The multiplayer panel prints all four racers' tallies, whatever the player
// count, each character an 8 x 8 cell of the ASCII font.
TEST_F(CourseTextDraw, TheMultiplayerPanelPrintsFourTallies) {
    std::vector<uint16_t> colours = menu_test::distinctPalette(0);
    world.placeInSlot(game::kMenuAsciiFontSlot, menu_test::sheetBytes({{64, 64, 0}}, colours));
    set8(game::raceSession + game::race_session::playerCount, 2);
    world.memory.set_u16(game::courseStatsWinTallyFormat, 0x2564);  // "%d"
    world.memory.set_u8(game::courseStatsWinTallyFormat + 2, 0);
    const int16_t wins[] = {7, 40, 0, 99};
    for (uint32_t i = 0; i < 4; ++i)
        set16(game::racePlayerRecord(i) + game::race_player::saveField18, wins[i]);
    const uint32_t panel = game::callbackTaskRecord(6);
    set16(panel + game::course_stats_panel::x, -128);
    set16(panel + game::course_stats_panel::y, -80);
    game::drawCharacterSelectCoursePlayerStatsPanel(rdram(), panel);
    std::vector<std::pair<int, int>> cells;  // the text cells right of the panel's pictures
    for (const Rectangle& r : takenRectangles())
        if (r.x >= 32 + 64)
            cells.emplace_back(r.x, r.y);
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{96, 56}, {96, 64}, {104, 64}, {96, 72}, {96, 80}, {104, 80}}));
}

// ---- The records popup ----

// A record-sheet image drawn: its number and screen corner.
struct RecordImage {
    uint32_t image;
    int x;
    int y;
    bool operator==(const RecordImage&) const = default;
};
void PrintTo(const RecordImage& r, std::ostream* os) { *os << "{" << r.image << ", " << r.x << ", " << r.y << "}"; }

// The record sheet in slot 31 (160 frames, each named by its texture image),
// the time formats, and a popup resting at (-138, -64): screen (22, 56).
class RecordsDraw : public CourseMenuDraw {
protected:
    void SetUp() override {
        CourseMenuDraw::SetUp();
        std::vector<menu_test::FrameSpec> frames(160, menu_test::FrameSpec{8, 8});
        std::vector<uint16_t> colours = menu_test::distinctPalette(0);
        colours.resize(16 * 16, 0x07C1);
        records = world.placeInSlot(31, menu_test::sheetBytes(frames, colours));
        text(game::courseRecordMinutesFormat, "%2d");
        text(game::courseRecordSecondsFormat, "%02d");
        text(game::courseRecordHundredthsFormat, "%02d");
        set16(game::raceSession + game::race_session::courseId, 0);
        task = game::callbackTaskRecord(7);
        set16(task + game::course_records_popup::x, -138);
        set16(task + game::course_records_popup::y, -64);
    }
    void text(uint32_t at, const std::string& value) {
        for (size_t i = 0; i <= value.size(); ++i)
            set8(at + static_cast<uint32_t>(i), i < value.size() ? static_cast<uint8_t>(value[i]) : 0);
    }
    std::vector<RecordImage> drawn() {
        std::vector<RecordImage> out;
        uint32_t texture = 0;
        for (const std::string& line : world.takenLines()) {
            int x0 = 0, y0 = 0;
            // The texels' image (colour-indexed), not the palette's.
            if (line.rfind("gsDPSetTextureImage(G_IM_FMT_CI", 0) == 0) {
                const size_t at = line.rfind("0x");
                texture = at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(at), nullptr, 16));
            } else if (std::sscanf(line.c_str(), "gsSPTextureRectangle(%d, %d", &x0, &y0) == 2) {
                for (uint32_t f = 0; f < 160; ++f)
                    if (texture == records + world.memory.u32(records + 8 + 8 * f))
                        out.push_back({f, x0, y0});
            }
        }
        return out;
    }
    // The images of row r (screen y 56 + 20 r) other than its rank label.
    std::vector<RecordImage> row(int r) {
        game::drawCharacterSelectCourseRecordsPopup(rdram(), task);
        std::vector<RecordImage> out;
        for (const RecordImage& image : drawn())
            if (image.y == 56 + 20 * r && image.image != 119u + static_cast<uint32_t>(r))
                out.push_back(image);
        return out;
    }
    uint32_t save(uint32_t offset) { return game::controllerPakSaveImage(0) + offset; }

    uint32_t records = 0;
    uint32_t task = 0;
};

// A holder byte with bit 7 set (0xF5: character 5, board 30) passes the
// save's validation; its character mark (81 + 5 = 86) is drawn but no board
// mark, since boards end at 14. Board 14 (0x75) draws mark 124 + 14 = 138,
// unless the sheet ends before it.
TEST_F(RecordsDraw, AHolderByteNamingABoardPastTheLastOrPastTheSheetDrawsNoBoardMark) {
    set8(game::frontEndSession + game::course_menu_session::flowMode, 1);
    set8(game::raceSession + game::race_session::raceType, 1);
    set8(save(game::controller_pak_save::scoreAttackCounts), 7);
    set8(save(game::controller_pak_save::scoreAttackHolders), 0xF5);
    EXPECT_EQ(row(0), (std::vector<RecordImage>{{50, 54, 56}, {86, 94, 56}}));
    set8(save(game::controller_pak_save::scoreAttackHolders), 0x75);
    EXPECT_EQ(row(0), (std::vector<RecordImage>{{50, 54, 56}, {86, 94, 56}, {138, 118, 56}}));
    world.memory.set_u32(records + 4, 130);  // a sheet of 130 images
    EXPECT_EQ(row(0), (std::vector<RecordImage>{{50, 54, 56}, {86, 94, 56}}));
}

TEST_F(RecordsDraw, WithTwoPlayersOnlyTheRankLabelsAreDrawn) {
    set8(game::raceSession + game::race_session::playerCount, 2);
    game::drawCharacterSelectCourseRecordsPopup(rdram(), task);
    EXPECT_EQ(drawn(),
              (std::vector<RecordImage>{{119, 22, 56}, {120, 22, 76}, {121, 22, 96}, {122, 22, 116}, {123, 22, 136}}));
}

// Race type 1: two-digit counts (a count past 99 shows 99), racer marks at
// x + 72 and x + 96 (character 3 on board 2: images 84 and 126).
TEST_F(RecordsDraw, CountsDrawTheirTensOnlyWhenThereAreAnyAndStopAtNinetyNine) {
    set8(game::frontEndSession + game::course_menu_session::flowMode, 1);
    set8(game::raceSession + game::race_session::raceType, 1);
    const uint8_t counts[] = {7, 40, 150};
    for (uint32_t r = 0; r < 3; ++r) {
        set8(save(game::controller_pak_save::scoreAttackCounts) + r, counts[r]);
        set8(save(game::controller_pak_save::scoreAttackHolders) + r, 3 + 8 * 2);
    }
    EXPECT_EQ(row(0), (std::vector<RecordImage>{{50, 54, 56}, {84, 94, 56}, {126, 118, 56}}));
    EXPECT_EQ(row(1), (std::vector<RecordImage>{{47, 46, 76}, {43, 54, 76}, {84, 94, 76}, {126, 118, 76}}));
    EXPECT_EQ(row(2), (std::vector<RecordImage>{{52, 46, 96}, {52, 54, 96}, {84, 94, 96}, {126, 118, 96}}));
}

// Race type 2 and up: course 7's scores whatever the row, last digit at x + 56.
TEST_F(RecordsDraw, ScoresShowCourseSevensRowsDigitByDigitFromTheRight) {
    set8(game::raceSession + game::race_session::raceType, 2);
    const uint32_t course7 = 7 * 5;
    set16(save(game::controller_pak_save::trickAttackScores) + 2 * course7, 0);
    set16(save(game::controller_pak_save::trickAttackScores) + 2 * (course7 + 1), 12345);
    set8(save(game::controller_pak_save::trickAttackHolders) + course7, 1);
    set8(save(game::controller_pak_save::trickAttackHolders) + course7 + 1, 8);
    EXPECT_EQ(row(0), (std::vector<RecordImage>{{43, 78, 56}, {82, 98, 56}, {124, 118, 56}}));
    EXPECT_EQ(row(1),
              (std::vector<RecordImage>{
                  {48, 78, 76}, {47, 70, 76}, {46, 62, 76}, {45, 54, 76}, {44, 46, 76}, {81, 98, 76}, {125, 118, 76}}));
}

struct TimeCase {
    const char* name;
    uint8_t flowMode;
    uint8_t raceType;
    uint32_t table;
    uint32_t holders;
    uint8_t minutes, seconds;
    std::string minuteFormat;
    std::vector<RecordImage> images;
};
class RecordTimes : public RecordsDraw, public ::testing::WithParamInterface<TimeCase> {};

// The time starts at x + 20 = 42: two characters of each field as image
// ch - 5 (' ' 27, '0' 43), the colon 54 at +16, the gap of 6 or 8, the point 53.
TEST_P(RecordTimes, EachFieldDrawsTwoCharactersWithTheGapOfItsLayout) {
    const TimeCase& c = GetParam();
    set8(game::frontEndSession + game::course_menu_session::flowMode, c.flowMode);
    set8(game::raceSession + game::race_session::raceType, c.raceType);
    text(game::courseRecordMinutesFormat, c.minuteFormat);
    set8(save(c.table) + 0, c.minutes);
    set8(save(c.table) + 1, c.seconds);
    set8(save(c.holders), 2);
    EXPECT_EQ(row(0), c.images);
}

// clang-format off
const TimeCase kTimes[] = {
    {"TimeTrialNewGameWithTheNarrowGap", 2, 0, game::controller_pak_save::timeTrialTimes, game::controller_pak_save::timeTrialHolders, 3, 59, "%2d",
     {{27, 42, 56}, {46, 50, 56}, {54, 58, 56}, {48, 64, 56}, {52, 72, 56}, {53, 80, 56}, {43, 88, 56}, {43, 96, 56}, {83, 106, 56}, {124, 123, 56}}},
    {"RaceTypeZeroInFlowMode0HasTheWideGap", 0, 0, game::controller_pak_save::courseRecordTimes, game::controller_pak_save::courseRecordHolders, 3, 0, "%2d",
     {{27, 42, 56}, {46, 50, 56}, {54, 58, 56}, {43, 66, 56}, {43, 74, 56}, {53, 82, 56}, {43, 90, 56}, {43, 98, 56}, {83, 106, 56}, {124, 123, 56}}},
    // A one-character field leaves its second cell empty instead of drawing image -5.
    {"AShortFieldSkipsItsZero", 1, 0, game::controller_pak_save::courseRecordTimes, game::controller_pak_save::courseRecordHolders, 3, 0, "%d",
     {{46, 42, 56}, {54, 58, 56}, {43, 64, 56}, {43, 72, 56}, {53, 80, 56}, {43, 88, 56}, {43, 96, 56}, {83, 106, 56}, {124, 123, 56}}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, RecordTimes, ::testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// The formatter against the host's snprintf with the same capacity, and the
// conversions it refuses: a "%s" or "%n" ends the text.
struct FormatCase {
    const char* format;
    int32_t value;
    const char* expected;  // nullptr: as snprintf into 16 bytes
};
class CourseNumberFormat : public CourseMenuDraw, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CourseNumberFormat, MatchesTheHostUpToTheRefusedConversions) {
    const FormatCase& c = GetParam();
    constexpr uint32_t kFormat = 0x80250000, kCopy = 0x80250100, kText = 0x80250200;
    const std::string format = c.format;
    for (size_t i = 0; i <= format.size(); ++i)
        set8(kFormat + static_cast<uint32_t>(i), i < format.size() ? static_cast<uint8_t>(format[i]) : 0);
    for (uint32_t i = 0; i < 32; ++i)
        set8(kText + i, 0xAA);
    const uint32_t length =
        game::formatCourseMenuNumber(rdram(), kText, game::kCourseMenuNumberTextSize, kFormat, kCopy, c.value);
    std::string expected;
    if (c.expected != nullptr) {
        expected = c.expected;
    } else {
        char host[16];
        std::snprintf(host, sizeof host, format.c_str(), c.value);
        expected = host;
    }
    std::string written;
    for (uint32_t i = 0; i < game::kCourseMenuNumberTextSize && world.memory.u8(kText + i) != 0; ++i)
        written.push_back(static_cast<char>(world.memory.u8(kText + i)));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(world.memory.u8(kText + static_cast<uint32_t>(expected.size())), 0) << "terminated";
    EXPECT_EQ(world.memory.u8(kText + game::kCourseMenuNumberTextSize), 0xAA) << "nothing past the capacity";
}

const FormatCase kFormats[] = {
    {"%d", 12345, nullptr},
    {"%5d", 40, nullptr},
    {"%-4d|", 7, nullptr},
    {"%03d", 7, nullptr},
    {"%x", 0xBEEF, nullptr},
    {"%u", -1, nullptr},
    {"%d", -2147483647 - 1, nullptr},
    {"SCORE %d POINTS", 12345, nullptr},  // truncated to 15 characters
    {"%%d %d", 3, nullptr},
    {"AB%sCD", 1, "AB"},
    {"%d%n", 9, "9"},
    {"x%-8sy", 1, "x"},
};
INSTANTIATE_TEST_SUITE_P(Table, CourseNumberFormat, ::testing::ValuesIn(kFormats));

}  // namespace course_menu_draw_test
}  // namespace phc::test
