// The post-race continue prompt's widget called directly: its adoption of the
// shared phase and alpha, its pulse while choosing, and its end. (The screen
// itself runs in the booted game: PakScreensBootTest.cpp.) Its frame read
// back from the drawn list: the box, the options and the cursor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace continue_prompt_test {

namespace addr = game::addr;
// Adds nothing to ScreenPasses. The tests call the widget's init, update and draw routines
// themselves, so one update call stands for one frame and the test decides what the shared phase
// and alpha hold before each.
class ContinuePromptWidget : public ScreenPasses {};

// Follows one widget through choosing, chosen and closed. The shared alpha is 200 here, not the
// 256 that init leaves, so a level counted down from 200 can only come from adopting the shared
// value.
TEST_F(ContinuePromptWidget, AdoptsThePhaseWithItsAlphaPulsesWhileChoosingAndEndsWhenClosed) {
    // Creating the task only yields its address here. Init is called by hand on the next line, and
    // the position and level are checked before any update can change them.
    const uint32_t widget = game::createCallbackTask(rdram(), addr::initControllerPakContinuePrompt, 0, 100);
    game::initControllerPakContinuePrompt(rdram(), widget);
    namespace w = game::continue_prompt_widget;
    EXPECT_EQ(kernel.memory.s16(widget + w::x), -112);
    EXPECT_EQ(kernel.memory.s16(widget + w::y), -40);
    EXPECT_EQ(kernel.memory.s16(widget + w::level), 256);
    // A game task whose cursor word the widget copies.
    game::createGameTask(rdram(), game::kScreenTask, addr::updateControllerPakContinuePromptFlow, 100);
    // The widget finds the cursor word through the current game task, so this pointer has to be
    // set before the first update.
    kernel.memory.set_u32(game::currentGameTask, task(game::kScreenTask));
    kernel.memory.set_u32(game::gameTaskUserWord(task(game::kScreenTask), 1), 1);
    kernel.memory.set_u16(game::continuePromptAlpha, 200);
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChoosing);
    std::vector<int16_t> levels;
    // 32 frames make one whole pulse: sixteen steps of 9 down, from 200 to 56, then sixteen back
    // up to 200. The three samples checked are the first step, the lowest point and the return.
    for (int f = 0; f < 32; ++f) {
        game::updateControllerPakContinuePrompt(rdram(), widget);
        levels.push_back(kernel.memory.s16(widget + w::level));
    }
    EXPECT_EQ(levels[0], 200 - 9) << "the adopted alpha, then the first step";
    EXPECT_EQ(levels[15], 200 - 9 * 16);
    EXPECT_EQ(levels[31], 200);
    EXPECT_EQ(kernel.memory.s32(widget + w::cursor), 1);
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChosen);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(kernel.memory.s16(widget + w::level), 200) << "steady once chosen";
    // Closing ends the widget from within its own update: the task's in-use field reads 0 straight
    // after this call.
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptClosed);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(kernel.memory.s16(widget + game::callback_task::inUse), 0);
}

// The prompt at (-112, -40), screen (48, 80), over sheets of 8 x 8 frames:
// the box of 14 x 3 cells of 16 pixels (slot 41, as stored) in the drawing
// order; the options (slot 36) image 23 at (x + 76, y + 16), screen (124,
// 96), and image 24 at (124, 112), the one under the cursor at 256 and the
// other at 96; the cursor, image 18 at (124, 96 + 16c), in its pulse: the
// adopted 256 less 9 a frame while choosing, the adopted 256 once chosen.
TEST_F(ContinuePromptWidget, DrawsItsBoxItsOptionsAndTheCursorOnTheCopiedOptionInItsPulse) {
    // The frame counts are just large enough for the highest image each sheet is asked for: 11 in
    // the box sheet and 24 in the parts sheet.
    constexpr uint32_t kFrameFrames = 12, kPartFrames = 25, kList = 0x80500000;
    game::initRelocatableHeap(rdram());
    game::initMenuAssetHandles(rdram());
    // Builds a sheet of identical 8 x 8 frames, places it in the slot and returns its address. The
    // expected sprites find their image and palette from that address, so a sprite drawn from the
    // wrong sheet does not compare equal.
    const auto sheet = [&](uint32_t slot, uint32_t frames) {
        return menu_test::placeInSlot(
            rdram(), slot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(frames, menu_test::FrameSpec{8, 8, 0}),
                                  menu_test::distinctPalette(slot)));
    };
    const uint32_t box = sheet(game::kPromptFrameSlot, kFrameFrames);
    const uint32_t parts = sheet(game::kPromptPartsSlot, kPartFrames);
    kernel.memory.set_u16(game::menuDrawExtentX, 320);
    kernel.memory.set_u16(game::menuDrawExtentY, 240);
    // With the origin at the middle of a 320 x 240 extent, the widget's (-112, -40) lands on
    // screen at (160 - 112, 120 - 40) = (48, 80), the x and y used for the box below.
    kernel.memory.set_u16(game::menuDrawOriginX, 160);
    kernel.memory.set_u16(game::menuDrawOriginY, 120);
    kernel.memory.set_u32(game::frameWorkArea, 0);
    kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    // The cursor word is not written after creation; the first expected frame relies on it reading
    // 0, the top option.
    game::createGameTask(rdram(), game::kScreenTask, addr::updateControllerPakContinuePromptFlow, 100);
    kernel.memory.set_u32(game::currentGameTask, task(game::kScreenTask));
    const uint32_t widget = game::createCallbackTask(rdram(), addr::initControllerPakContinuePrompt, 0, 100);
    game::initControllerPakContinuePrompt(rdram(), widget);
    const auto sprite = [&](uint32_t sheetAddress, uint32_t frames, uint32_t image, int x, int y, int shade = 256) {
        return menu_test::DrawnSprite{x,
                                      y,
                                      8,
                                      8,
                                      menu_test::frameImage(rdram(), sheetAddress, image),
                                      menu_test::sheetPalette(sheetAddress, frames, 0),
                                      shade};
    };
    // The drawn list is compared as a vector, so the pieces must be pushed in exactly the order
    // the widget draws them, not merely at the right places.
    std::vector<menu_test::DrawnSprite> boxPieces;
    const auto piece = [&](int x, int y, uint32_t image) {
        boxPieces.push_back(sprite(box, kFrameFrames, image, x, y));
    };
    constexpr int x = 48, y = 80;
    // The right and bottom borders start 12 pixels inside the cell area: 14 * 16 - 12 = 212 across
    // and 3 * 16 - 12 = 36 down. The left and top ones start 4 pixels outside it.
    piece(x - 4, y - 4, 2);
    piece(x + 212, y - 4, 4);
    // The top and bottom edges alternate column by column. Listing the whole top edge first would
    // give the same picture but fail the comparison.
    for (int k = 0; k < 14; ++k) {
        piece(x + 16 * k, y - 4, 3);
        piece(x + 16 * k, y + 36, 8);
    }
    piece(x - 4, y + 36, 7);
    piece(x + 212, y + 36, 9);
    // Each row gives its left side, its right side and then 14 cells of fill, which brings the box
    // to 32 + 3 * 16 = 80 pieces.
    for (int r = 0; r < 3; ++r) {
        piece(x - 4, y + 16 * r, 5);
        piece(x + 212, y + 16 * r, 6);
        for (int k = 0; k < 14; ++k)
            piece(x + 16 * k, y + 16 * r, 11);
    }
    // Works on a copy of the box pieces, so each expected frame starts from the same 80 and adds
    // two options and the cursor, in that order. Only the cursor takes the pulse; the options'
    // shades depend on the selection alone.
    const auto frame = [&](int cursor, int pulse) {
        std::vector<menu_test::DrawnSprite> out = boxPieces;
        out.push_back(sprite(parts, kPartFrames, 23, 124, 96, cursor == 0 ? 256 : 96));
        out.push_back(sprite(parts, kPartFrames, 24, 124, 112, cursor == 1 ? 256 : 96));
        out.push_back(sprite(parts, kPartFrames, 18, 124, 96 + 16 * cursor, pulse));
        return out;
    };
    // Rewinds the list and its scratch space before drawing, so that the sprites read back, from
    // kList up to where the cursor stopped, belong to this one frame.
    const auto drawn = [&] {
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        game::drawControllerPakContinuePrompt(rdram(), widget);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    };
    namespace cp = game::continue_prompt;
    kernel.memory.set_u16(game::continuePromptAlpha, 256);
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChoosing);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(drawn(), frame(0, 247)) << "choosing, the top option";
    // The phase has not changed, so this update goes on from 247 to 247 - 9 = 238 rather than
    // adopting 256 again, while the new cursor word is copied in the same call.
    kernel.memory.set_u32(game::gameTaskUserWord(task(game::kScreenTask), cp::cursorWord), 1);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(drawn(), frame(1, 238)) << "choosing, the bottom option";
    // The change of phase makes the widget adopt the shared alpha afresh: 256, where another step
    // of the pulse would have given 229.
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChosen);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(drawn(), frame(1, 256)) << "chosen";
}

}  // namespace continue_prompt_test
}  // namespace phc::test
