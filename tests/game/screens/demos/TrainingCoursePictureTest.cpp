// The training course's widgets as pictures: lesson 3's title panel and its
// opening dialog (a page typed to its end, a colour change, a new line, a
// space and the page arrow) over the race's 264 x 120 window, and the lesson
// end menu after lesson 9 (retry dimmed, quit highlighted, the cursor on it,
// no next lesson) over the full-screen race. The race stands as one colour
// filled over its window; the widgets draw from sheets whose every image and
// glyph is one solid colour, their draws queued as their updates queue them.
// The render queue runs as the display-list builder runs it, and the frame's
// list, in an RDRAM image, is rendered by phc-render-task with the F3DEX
// microcode: every piece must show its colour at its place.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace training_course_picture_test {

using namespace phc::test::gbi;
using Expected = menu_test::ExpectedPatch;
using game::DemoData;

constexpr uint32_t kFramePalettes = 4;
constexpr uint32_t kGlyphPalettes = 8;  // the dialog's colours 0 to 7
constexpr uint16_t kRace = 0x8421;      // the race's one colour
constexpr uint16_t kBlack = 0x0001;     // the picture's clear

constexpr uint32_t kTexts = 0x80360000;
constexpr uint32_t kHeader = 0x80362000;
constexpr uint32_t kTitles = 0x80362100;
constexpr uint32_t kTitleX = 0x80362200;

// The window frame sheet's images by their use: the arrow, the box pieces and
// the fill 16 x 16, the cursor 4 x 8, the digits 8 x 8, the lesson label
// 32 x 8 and the three options 48 x 8 (text-like, so that the cursor stands
// beside its option).
std::pair<uint8_t, uint8_t> frameSize(uint32_t k) {
    if (k == 10)
        return {4, 8};
    if (k >= 12 && k <= 20)
        return {8, 8};
    if (k == 21)
        return {32, 8};
    if (k >= 22)
        return {48, 8};
    return {16, 16};
}
uint16_t piece(uint32_t frame) { return menu_test::solidColour(frame, frame % kFramePalettes); }
uint16_t glyph(uint32_t code, uint32_t colour) { return menu_test::solidColour(code, colour); }

class TrainingPicture : public ::testing::Test {
protected:
    TrainingPicture() : memory(world.memory) {
        for (const auto& row : game::detail::FolderTable<34>::rows())
            continuation::add_test_function_address(row.address, row.func);
        game::initCallbackTaskScheduler(rdram(), 0);
        world.placeInSlot(game::kMenuTextGlyphSlot, menu_test::solidSheet(48, 16, kGlyphPalettes));
        world.placeInSlot(game::kMenuWindowFrameSlot, menu_test::solidSheet(25, frameSize, kFramePalettes));
    }
    ~TrainingPicture() override {
        for (uint32_t d = 0; d < static_cast<uint32_t>(DemoData::count); ++d)
            game::setDemoDataAddress(static_cast<DemoData>(d), 0);
    }
    uint8_t* rdram() { return memory.rdram(); }
    void codes(uint32_t at, const std::vector<uint16_t>& script) {
        for (size_t i = 0; i < script.size(); ++i)
            memory.set_u16(at + 2 * static_cast<uint32_t>(i), script[i]);
    }
    uint32_t widget(uint32_t init, uint16_t priority) { return game::createCallbackTask(rdram(), init, 0, priority); }
    // The race filled in one colour over the screen rectangle from (x0, y0) to
    // (x1, y1), inclusive, before the frame's own commands.
    static std::vector<Command> race(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        return {gsDPPipeSync(),
                gsDPSetCycleType(kCycleFill),
                gsDPSetFillColor(uint32_t{kRace} << 16 | kRace),
                gsDPFillRectangle(x0, y0, x1, y1),
                gsDPPipeSync(),
                gsDPSetCycleType(kCycle1),
                gsDPSetRenderMode(0),
                combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                        {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})};
    }
    // The overlay queue run as the frame runs it, rendered; "" or what differs.
    void renderAndCompare(const std::vector<Command>& lead, const std::vector<Expected>& expected) {
        bool skipped = false;
        const std::string failure = menu_test::renderMenuFrameAndCompare(
            world, PHC_RENDER_TASK, lead, {game::screenOverlayRenderQueue}, expected, skipped);
        if (skipped)
            PHC_PEER_MISSING(failure);
        EXPECT_EQ(failure, "");
    }

    menu_test::MenuWorld world;
    GuestRdram& memory;
};

TEST_F(TrainingPicture, LessonThreesTitlePanelAndDialogOverTheRaceWindow) {
    memory.set_u8(game::raceSession + game::race_session::trainingFlag, 3);
    // Lesson 3's text: "20", a change to colour 2, "21", a new line, "22", a
    // space, "23", the page's end; a second page follows.
    codes(kTexts + 2 * game::kTrainingDialogSlotSize, {20, 0xFFFC, 2, 21, 0xFFFD, 22, 0xFFFE, 23, 0xFFFB, 24, 0xFFFF});
    // The header's tenth code is the lesson digit the draw writes.
    codes(kHeader, {30, 31, 32, 33, 34, 35, 36, 37, 38, 0, 39, 0xFFFF});
    codes(kTitles + 40 * 2, {40, 41, 0xFFFF});
    memory.set_u16(kTitleX + 2 * 3, static_cast<uint16_t>(-40));
    game::setDemoDataAddress(DemoData::trainingDialogScripts, kTexts);
    game::setDemoDataAddress(DemoData::trainingLessonHeaderScript, kHeader);
    game::setDemoDataAddress(DemoData::trainingLessonTitleScripts, kTitles);
    game::setDemoDataAddress(DemoData::trainingLessonTitleX, kTitleX);
    // In the set-up's order; the dialog's five steps shown and the sixth
    // reaching the page's end in the draw, the arrow on its second image.
    const uint32_t dialog = widget(game::addr::initTrainingCourseOpeningDialog, 100);
    const uint32_t panel = widget(game::addr::initTrainingCourseLessonTitlePanel, 99);
    game::initTrainingCourseOpeningDialog(rdram(), dialog);
    game::initTrainingCourseLessonTitlePanel(rdram(), panel);
    memory.set_u8(dialog + game::training_dialog::steps, 6);
    memory.set_u8(dialog + game::training_dialog::blink, 9);
    memory.set_u32(game::inputPressed, 0);
    game::updateTrainingCourseDialog(rdram(), dialog);
    game::updateTrainingCourseLessonTitlePanel(rdram(), panel);

    // The dialog at (-128, 4): its frame from (28, 144) to (296, 216), the
    // text from (32, 148); the pieces drawn later cover the earlier ones.
    const std::vector<Expected> expected = {
        {"the race window", 40, 24, 16, 16, kRace, 256, false},
        {"the race window", 270, 120, 16, 16, kRace, 256, false},
        {"above the window", 40, 4, 16, 12, kBlack, 256, false},
        {"the header", 72, 48, 16, 16, glyph(30, 5), 256, true},
        {"the header's last glyph", 232, 48, 16, 16, glyph(39, 5), 256, true},
        {"the lesson digit", 216, 48, 16, 16, glyph(3, 5), 256, true},
        {"the title at its own x", 120, 72, 16, 16, glyph(40, 4), 256, true},
        {"the title", 136, 72, 16, 16, glyph(41, 4), 256, true},
        {"top left corner", 28, 144, 16, 4, piece(2), 256, false},
        {"top edge", 124, 144, 16, 16, piece(3), 256, false},
        {"top right corner", 284, 144, 12, 16, piece(4), 256, false},
        {"left edge", 28, 160, 4, 16, piece(5), 256, false},
        {"left edge", 28, 180, 16, 12, piece(5), 256, false},
        {"right edge", 280, 160, 16, 16, piece(6), 256, false},
        {"bottom edge", 124, 200, 16, 16, piece(8), 256, false},
        {"bottom left corner", 28, 208, 16, 8, piece(7), 256, false},
        {"bottom right corner", 280, 212, 16, 4, piece(9), 256, false},
        {"the arrow's second image", 276, 196, 16, 16, piece(1), 256, false},
        {"no fill inside the box", 160, 170, 16, 16, kBlack, 256, false},
        {"the first glyph in colour 7", 32, 148, 16, 16, glyph(20, 7), 256, true},
        {"after the change, colour 2", 48, 148, 16, 16, glyph(21, 2), 256, true},
        {"the new line", 32, 164, 16, 16, glyph(22, 2), 256, true},
        {"the space draws nothing", 48, 166, 16, 12, kBlack, 256, false},
        {"after the space", 64, 164, 16, 16, glyph(23, 2), 256, true},
        {"nothing of the next page", 80, 164, 16, 16, kBlack, 256, false},
    };
    renderAndCompare(race(28, 20, 291, 139), expected);
    EXPECT_EQ(memory.u8(dialog + game::training_dialog::state), 2) << "the draw reached the page's end";
}

TEST_F(TrainingPicture, TheEndMenuAfterLessonNineOffersRetryAndQuitWithTheCursorOnQuit) {
    memory.set_u8(game::raceSession + game::race_session::trainingFlag, 9);
    const uint32_t menu = widget(game::addr::initTrainingCourseLessonEndMenu, 100);
    game::initTrainingCourseLessonEndMenu(rdram(), menu);
    memory.set_u32(game::inputPressed, 0);
    game::updateTrainingCourseLessonEndMenu(rdram(), menu);
    const int cursor = memory.s16(menu + game::lesson_end_menu::cursorAlpha);
    ASSERT_EQ(cursor, 256 - 9) << "the pulse's first step";

    // The box at (-48, -48): six columns by five rows of 16 from (112, 72);
    // the label and the digit on its top row, the options from its third.
    const std::vector<Expected> expected = {
        {"the race around the box", 40, 40, 16, 16, kRace, 256, false},
        {"top left corner", 112, 72, 8, 16, piece(2), 256, false},
        {"top edge", 160, 72, 16, 16, piece(3), 256, false},
        {"top right corner", 192, 72, 16, 16, piece(4), 256, false},
        {"left edge", 112, 88, 16, 16, piece(5), 256, false},
        {"right edge", 192, 104, 16, 16, piece(6), 256, false},
        {"fill", 176, 88, 16, 16, piece(11), 256, false},
        {"bottom left corner", 112, 136, 16, 16, piece(7), 256, false},
        {"bottom edge", 160, 136, 16, 16, piece(8), 256, false},
        {"bottom right corner", 192, 136, 16, 16, piece(9), 256, false},
        {"the lesson label", 120, 76, 32, 8, piece(21), 256, false},
        {"the digit 9", 180, 76, 8, 8, piece(20), 256, false},
        {"no next lesson: the fill where it would stand", 136, 96, 16, 8, piece(11), 256, false},
        {"retry dimmed", 120, 104, 48, 8, piece(23), 96, false},
        {"quit highlighted", 120, 120, 48, 8, piece(24), 256, false},
        {"the cursor beside quit", 116, 118, 4, 8, piece(10), cursor, false},
    };
    renderAndCompare(race(16, 16, 303, 223), expected);
}

}  // namespace training_course_picture_test
}  // namespace phc::test
