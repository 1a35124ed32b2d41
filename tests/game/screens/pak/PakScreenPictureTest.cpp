// The note manager as pictures: its widgets, set up over sheets whose every
// image is one solid colour and fonts whose every glyph is one, queue their
// draws as in a frame; the render queues run as the display-list builder runs
// them, and the frame's list, in an RDRAM image, is rendered by
// phc-render-task with the F3DEX microcode. Every image and glyph the Part
// places (five rows of the list with the highlight, the free space, both
// option rows; the error prompt with its message and mark; the continue
// prompt's box, heading, options and cursor; the race record save screen's
// score panel, status text and open choice) must show its colour at its
// place, darkened by its level.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace pak_screen_picture_test {

using namespace phc::test::gbi;
namespace fds = game::file_delete_state;

constexpr uint32_t kGlyphPalette = 8;  // the colour the list and free space pass

using menu_test::solidSheet;

using Expected = menu_test::ExpectedPatch;

uint16_t sheetColour(uint32_t image, uint32_t palettes) {
    return menu_test::distinctPalette(image % palettes + 1)[image % 15 + 1];
}
uint16_t glyphColour(uint32_t glyph) { return menu_test::distinctPalette(kGlyphPalette + 1)[glyph % 15 + 1]; }

class PakPicture : public ::testing::Test {
protected:
    PakPicture() : memory(world.memory) {
        for (const auto& row : game::detail::FolderTable<22>::rows())
            continuation::add_test_function_address(row.address, row.func);
        game::initCallbackTaskScheduler(rdram(), 0);
        menu_test::loadFrameScene(rdram());
        menu_test::placeInSlot(rdram(), game::kOptionsSlot, solidSheet(8, 16, 4));
        menu_test::placeInSlot(rdram(), game::kPromptPartsSlot, solidSheet(25, 16, 4));
        menu_test::placeInSlot(rdram(), game::kPromptFrameSlot, solidSheet(12, 16, 4));
        menu_test::placeInSlot(rdram(), game::kPakLargeFontSlot, solidSheet(48, 16, 12));
        menu_test::placeInSlot(rdram(), game::kPakSmallFontSlot, solidSheet(48, 8, 12));
        for (uint32_t script : {game::deleteConfirmPromptScript, game::deleteErrorPromptScript}) {
            memory.set_u16(script, 20);
            memory.set_u16(script + 2, 21);
            memory.set_u16(script + 4, game::glyph_script::kEnd);
        }
    }
    uint8_t* rdram() { return memory.rdram(); }
    uint32_t widget(void (*init)(uint8_t*, uint32_t), uint32_t priority) {
        const uint32_t task =
            game::createCallbackTask(rdram(), game::addr::initControllerPakDeleteConfirmPrompt, 0, priority);
        init(rdram(), task);
        return task;
    }
    void setState(game::Field<uint8_t> field, uint8_t value) { memory.set_u8(game::fileDeleteStateCell(field), value); }

    // The queues run as the frame runs them, rendered; "" or what differs.
    std::string renderAndCompare(const std::vector<Expected>& expected, bool& skipped) {
        return menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    }

    menu_test::MenuWorld world;
    GuestRdram& memory;
};

// A note whose name is its number's letters, with a pak-character extension.
void putNote(GuestRdram& memory, uint32_t n) {
    namespace fs = game::controller_pak_file_state;
    const uint32_t state = game::controllerPakFileState(n);
    memory.set_u32(state + fs::noteSize, (n + 1) * 256);
    memory.set_u32(state + fs::gameCode, 0x4E504845);
    memory.set_u16(state + fs::companyCode, 0x5158);
    memory.set_u8(state + fs::extName, 0x1A);
    for (uint32_t i = 0; i < 16; ++i)
        memory.set_u8(state + fs::gameName + i, i < 4 ? static_cast<uint8_t>(0x1A + n + i) : 0);
}

TEST_F(PakPicture, TheNoteManagerShowsFiveRowsTheHighlightTheFreeSpaceAndBothOptionRows) {
    for (uint32_t n = 0; n < 16; ++n)
        putNote(memory, n);
    memory.set_u16(game::controllerPakFileState(9) + game::controller_pak_file_state::companyCode, 0);  // empty
    memory.set_u32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeNotes, 3);
    memory.set_u32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeBytes, 45 * 256);
    setState(fds::phase, game::kFileDeleteNoteList);
    setState(fds::selectedNote, 7);
    setState(fds::listRow, 2);
    // Created in the screen's order; each queues its draw as its update does.
    const uint32_t tasks[] = {widget(game::initControllerPakFileDeleteMainOptions, 99),
                              widget(game::initControllerPakFileDeleteConfirmOptions, 99),
                              widget(game::initControllerPakFileDeleteFreeSpaceInfo, 99),
                              widget(game::initControllerPakFileDeleteFileList, 99)};
    game::updateControllerPakFileDeleteMainOptionsUi(rdram(), tasks[0]);
    game::updateControllerPakFileDeleteConfirmOptionsUi(rdram(), tasks[1]);
    game::updateControllerPakFileDeleteFreeSpaceInfo(rdram(), tasks[2]);
    game::updateControllerPakFileDeleteFileListUi(rdram(), tasks[3]);
    const int highlight = memory.s16(tasks[3] + game::note_list_widget::level);
    ASSERT_EQ(highlight, 256 - 9);

    std::vector<Expected> expected;
    // The five rows: notes 6 to 10, the cursor on the third (note 8); note 10
    // is empty and shows only its number.
    for (uint32_t r = 0; r < 5; ++r) {
        const uint32_t note = 5 + r;
        const int level = r == 2 ? 256 : 224;
        // From the glyphs' second line: the highlight's last line covers the
        // row below the cursor's first.
        const int y = 120 - 32 + 16 * static_cast<int>(r) + 1;
        const uint32_t number = note + 1;
        // The number's digit (its first cell is empty for 1..9).
        const int digitX = number < 10 ? 160 - 132 - 4 + 8 : 160 - 132 + 8;
        if (r != 2)  // the highlight covers the cursor row's number
            expected.push_back(
                {"row " + std::to_string(r) + " number", digitX, y, 8, 7, glyphColour(number % 10), level, true});
        if (note == 9)
            continue;
        for (uint32_t i = 0; i < 4; ++i)
            expected.push_back({"row " + std::to_string(r) + " name", 160 - 106 + 8 * static_cast<int>(i), y, 8, 7,
                                glyphColour(10 + note + i), level, true});
        expected.push_back(
            {"row " + std::to_string(r) + " full stop", 160 - 106 + 32, y, 8, 7, glyphColour(44), level, true});
        expected.push_back(
            {"row " + std::to_string(r) + " game code", 160 + 44, y, 8, 7, glyphColour(23), level, true});
        expected.push_back(
            {"row " + std::to_string(r) + " company code", 160 + 84 + 8, y, 8, 7, glyphColour(33), level, true});
        expected.push_back({"row " + std::to_string(r) + " pages", 160 + 105 + 16, y, 8, 7,
                            glyphColour((note + 1) % 10), level, true});
    }
    // The highlight over row 2, two images 128 pixels apart (the right one
    // clipped by the drawing area at x 304).
    expected.push_back({"highlight left", 160 - 132, 120 - 31 + 32, 16, 16, sheetColour(6, 4), highlight, false});
    expected.push_back({"highlight right", 160 - 4, 120 - 31 + 32, 16, 16, sheetColour(7, 4), highlight, false});
    // Free space: " 3" and " 45".
    expected.push_back({"free notes", 160 - 36 + 8, 120 + 52, 8, 8, glyphColour(3), 256, true});
    expected.push_back({"free pages tens", 160 + 92 + 8, 120 + 52, 8, 8, glyphColour(4), 256, true});
    expected.push_back({"free pages units", 160 + 92 + 16, 120 + 52, 8, 8, glyphColour(5), 256, true});
    // The confirm options, both dim outside their phase.
    expected.push_back({"delete", 160 - 104, 120 + 72, 16, 16, sheetColour(3, 4), 128, false});
    expected.push_back({"keep", 160 + 8, 120 + 72, 16, 16, sheetColour(4, 4), 128, false});
    // The main options: the highlight (steady in the list) over the note list
    // option, exit dim.
    expected.push_back({"main highlight", 160 - 104, 120 - 68, 16, 16, sheetColour(5, 4), 256, false});
    expected.push_back({"exit", 160 + 8, 120 - 68, 16, 16, sheetColour(2, 4), 128, false});

    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(PakPicture, TheErrorPromptShowsItsPartsItsMessageAndTheConfirmMark) {
    setState(fds::errorPromptState, game::kErrorPromptShown);
    const uint32_t task = widget(game::initControllerPakFileDeleteErrorPrompt, 100);
    memory.set_u16(task + game::error_prompt_widget::level, 256);
    memory.set_u8(task + game::error_prompt_widget::state, game::kErrorPromptShown);
    memory.set_u16(task + game::error_prompt_widget::blink, 9);  // the mark's second image
    game::addRenderCallback(rdram(), game::screenOverlayRenderQueue, game::addr::drawControllerPakFileDeleteErrorPrompt,
                            task);
    const int x = 160 - 112, y = 120 - 28;
    const std::vector<Expected> expected = {
        {"left part", x, y, 4, 16, sheetColour(0, 4), 256, false},
        {"middle part", x + 64, y, 16, 16, sheetColour(1, 4), 256, false},
        {"second middle part", x + 120, y, 16, 16, sheetColour(1, 4), 256, false},
        {"right part", x + 176, y, 16, 16, sheetColour(2, 4), 256, false},
        // The message in the 16-pixel font, in its palette 0.
        {"message", x + 4, y + 4, 16, 16, menu_test::distinctPalette(1)[20 % 15 + 1], 256, true},
        {"message", x + 20, y + 4, 16, 16, menu_test::distinctPalette(1)[21 % 15 + 1], 256, true},
        {"confirm mark", x + 212, y + 36, 16, 16, sheetColour(6, 4), 256, false},
    };
    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(PakPicture, TheContinuePromptShowsItsBoxHeadingOptionsAndCursor) {
    const uint32_t task = widget(game::initControllerPakContinuePrompt, 100);
    memory.set_u32(task + game::continue_prompt_widget::cursor, 1);
    memory.set_u16(game::continuePromptHeadingScript, 30);
    memory.set_u16(game::continuePromptHeadingScript + 2, 31);
    memory.set_u16(game::continuePromptHeadingScript + 4, game::glyph_script::kEnd);
    game::addRenderCallback(rdram(), game::screenOverlayRenderQueue, game::addr::drawControllerPakContinuePrompt, task);
    const int x = 160 - 112, y = 120 - 40;
    const std::vector<Expected> expected = {
        // The edges come after the corners and cover all but their outer 4 pixels.
        {"top left corner", x - 4, y - 4, 4, 4, sheetColour(2, 4), 256, false},
        {"top right corner", x + 224, y - 4, 4, 4, sheetColour(4, 4), 256, false},
        {"bottom left corner", x - 4, y + 48, 4, 4, sheetColour(7, 4), 256, false},
        {"bottom right corner", x + 224, y + 48, 4, 4, sheetColour(9, 4), 256, false},
        {"fill", x + 16, y + 16, 48, 16, sheetColour(11, 4), 256, false},
        {"heading", x + 48, y, 16, 16, menu_test::distinctPalette(1)[30 % 15 + 1], 256, true},
        {"heading", x + 64, y, 16, 16, menu_test::distinctPalette(1)[31 % 15 + 1], 256, true},
        {"top option, dim", x + 76, y + 16, 16, 16, sheetColour(23, 4), 96, false},
        {"cursor on the bottom option", x + 76, y + 32, 16, 16, sheetColour(18, 4), 256, false},
    };
    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(PakPicture, TheRaceRecordSaveScreenShowsTheScorePanelAStatusTextAndTheOpenChoice) {
    // The screen's sheet with eight palettes: the cursor takes palette 6.
    menu_test::placeInSlot(rdram(), game::kRaceRecordSaveSheetSlot, solidSheet(40, 16, 8));
    memory.set_u16(game::pakStatusCell(0), game::kSaveNoPak);
    memory.set_u16(game::pakStatusText(game::kSaveNoPak), 20);
    memory.set_u16(game::pakStatusText(game::kSaveNoPak) + 2, 21);
    memory.set_u16(game::pakStatusText(game::kSaveNoPak) + 4, game::glyph_script::kEnd);
    memory.set_u8(game::pakChoiceImageTable + 2 * game::kSaveNoPak, 20);
    memory.set_u8(game::pakChoiceImageTable + 2 * game::kSaveNoPak + 1, 21);
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOnBottom);
    const uint32_t panel = widget(game::initControllerPakRaceRecordSaveScorePanel, 97);
    memory.set_u16(panel + game::score_panel_widget::x, static_cast<uint16_t>(-68));
    const uint32_t message = widget(game::initControllerPakRaceRecordSaveStatusMessage, 99);
    const uint32_t choice = widget(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    namespace c = game::status_choice_widget;
    memory.set_u16(choice + c::openness, 32);
    memory.set_u16(choice + c::topY, 28);
    memory.set_u16(choice + c::bottomY, 44);
    memory.set_u16(choice + c::cursorAlpha, 256);
    // Queued in the order the updates run (by priority), as in a frame.
    for (const auto& [draw, task] : {std::pair{game::addr::drawControllerPakRaceRecordSaveStatusMessage, message},
                                     std::pair{game::addr::drawControllerPakRaceRecordSaveScorePanel, panel},
                                     std::pair{game::addr::drawControllerPakRaceRecordSaveStatusChoicePrompt, choice}})
        game::addRenderCallback(rdram(), game::screenOverlayRenderQueue, draw, task);
    const int px = 160 - 68, py = 120 - 32, mx = 160 - 66, my = 120 - 14, cx = 160 - 40;
    const std::vector<Expected> expected = {
        {"panel left", px, py, 16, 16, sheetColour(10, 8), 256, false},
        {"panel middle", px + 64, py, 16, 16, sheetColour(11, 8), 256, false},
        {"panel right", px + 128, py, 16, 16, sheetColour(12, 8), 256, false},
        // The status text in the 8-pixel font, in its palette 0.
        {"status text", mx, my, 8, 8, menu_test::distinctPalette(1)[20 % 15 + 1], 256, true},
        {"status text", mx + 8, my, 8, 8, menu_test::distinctPalette(1)[21 % 15 + 1], 256, true},
        {"top option, dim", cx, 120 + 28, 16, 16, sheetColour(20, 8), 96, false},
        {"cursor on the bottom option", cx, 120 + 44, 16, 16, menu_test::distinctPalette(7)[18 % 15 + 1], 256, false},
    };
    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

}  // namespace pak_screen_picture_test
}  // namespace phc::test
