// The rumble check prompt's frame read back from the drawn list as its
// owner steers it: the panel and the message while it fades in, the blinking
// arrow, the per-port rows and the two answers with the pulsing cursor. (Its
// phases alone: RumbleServiceTest.cpp.)

#include <gtest/gtest.h>

#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace phc::test {
namespace rumble_check_prompt_test {

using menu_test::DrawnSprite;
namespace gs = game::glyph_script;

constexpr uint32_t kPanelFrames = 12, kOptionFrames = 25, kGlyphs = 48;

class RumbleCheckPromptDrawn : public ::testing::Test {
protected:
    RumbleCheckPromptDrawn() : memory(world.memory) {
        game::initCallbackTaskScheduler(rdram(), 0);
        menu_test::loadFrameScene(rdram());  // the screen's origin at (160, 120)
        const auto sheet = [&](uint32_t slot, uint32_t frames) {
            return menu_test::placeInSlot(
                rdram(), slot,
                menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(frames, menu_test::FrameSpec{8, 8, 0}),
                                      menu_test::distinctPalette(slot)));
        };
        panel = sheet(game::kRumbleCheckPanelAssetSlot, kPanelFrames);
        options = sheet(game::kRumbleCheckOptionAssetSlot, kOptionFrames);
        const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(kGlyphs, 16);
        font = menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank, fontBytes);
        fontEnd = font + static_cast<uint32_t>(fontBytes.size());
        task = game::createCallbackTask(rdram(), game::addr::initControllerPakRumbleCheckPrompt, 0, 100);
        game::initControllerPakRumbleCheckPrompt(rdram(), task);
    }
    uint8_t* rdram() { return memory.rdram(); }
    void script(uint32_t at, std::vector<uint16_t> codes) {
        for (uint16_t c : codes) {
            memory.set_u16(at, c);
            at += 2;
        }
    }
    void update(int times = 1) {
        for (int i = 0; i < times; ++i)
            game::updateControllerPakRumbleCheckPrompt(rdram(), task);
    }
    std::vector<DrawnSprite> drawn() {
        world.beginFrame(0, 0x8038E800);
        game::drawControllerPakRumbleCheckPrompt(rdram(), task);
        return menu_test::withGlyphLevels(rdram(), menu_test::drawnSprites(world.words()), font, fontEnd);
    }
    DrawnSprite sprite(uint32_t sheet, uint32_t frames, uint32_t image, int x, int y, int shade) {
        return {x,    y, 8, 8, menu_test::frameImage(rdram(), sheet, image), menu_test::sheetPalette(sheet, frames, 0),
                shade};
    }
    DrawnSprite glyph(uint32_t code, int x, int y, uint32_t palette, int level) {
        return {x, y, 16, 16, menu_test::frameImage(rdram(), font, code), palette, level};
    }
    // The panel of the prompt at screen (x, y), e pixels taller above and
    // below, every piece at shade `shade`, in the drawing order.
    std::vector<DrawnSprite> panelPieces(int x, int y, int e, int shade) {
        std::vector<DrawnSprite> out;
        const auto piece = [&](int px, int py, uint32_t image) {
            out.push_back(sprite(panel, kPanelFrames, image, px, py, shade));
        };
        const int top = y - e - 4, bottom = y + e + 36;
        piece(x - 4, top, 2);
        piece(x + 212, top, 4);
        for (int k = 0; k <= 208; k += 16)
            piece(x + k, top, 3);
        for (int k = 0; k <= 208; k += 16)
            piece(x + k, bottom, 8);
        piece(x - 4, bottom, 7);
        piece(x + 212, bottom, 9);
        for (int r = 0; r <= 32; r += 16)
            piece(x - 4, y + r, 5);
        for (int r = 0; r <= 32; r += 16)
            piece(x + 212, y + r, 6);
        for (int k = 0; k <= 208; k += 16)
            for (int r = 0; r <= 32; r += 16)
                piece(x + k, y + r, 11);
        return out;
    }

    drawing_test::DrawingWorld world;
    GuestRdram& memory;
    uint32_t panel = 0, options = 0, font = 0, fontEnd = 0, task = 0;
};

// The prompt at its starting (-112, -28), screen (48, 92). Message 2 is the
// script at 0x800B7E78 + 104 * 2 = 0x800B7F48: glyph 5, a space, glyph 6, a
// new line, glyph 7, drawn at (48, 92), (48 + 32, 92) and (48, 92 + 16) in
// palette 0 with the panel's alpha.
// - Phase 0 from the mailbox, three updates: alpha 40, 80, 120; every piece
//   at 120, the glyphs' white 31 * 120 / 256 = 14.5 -> 14; no arrow yet.
// - Seven updates reach 280, held at 256, phase 1 with the counter at 0; eight
//   more count it to 8: the arrow is image 6 (5 below 8) at (x + 208, y + 32)
//   = (-112 + 208, -28 + 32) = (96, 4), screen (256, 124), drawn as stored.
TEST_F(RumbleCheckPromptDrawn, ThePanelAndItsMessageFadeInThenTheArrowBlinksUnderIt) {
    script(game::rumbleCheckPromptMessageScripts + 208, {5, gs::kSpace, 6, gs::kNewLine, 7, gs::kEnd});
    memory.set_u16(game::rumbleCheckPromptMessage, 2);
    memory.set_u8(game::rumbleCheckPromptAfterFadeIn, 0);
    memory.set_u8(game::rumbleCheckPromptPhaseMailbox, 0);
    const auto message = [&](int level) {
        return std::vector<DrawnSprite>{glyph(5, 48, 92, 0, level), glyph(6, 80, 92, 0, level),
                                        glyph(7, 48, 108, 0, level)};
    };
    update(3);
    std::vector<DrawnSprite> expected = panelPieces(48, 92, 0, 120);
    for (const DrawnSprite& g : message(14))
        expected.push_back(g);
    EXPECT_EQ(drawn(), expected) << "fading in at 120";

    update(4 + 8);
    expected = panelPieces(48, 92, 0, 256);
    for (const DrawnSprite& g : message(31))
        expected.push_back(g);
    expected.push_back(sprite(options, kOptionFrames, 6, 256, 124, 256));
    EXPECT_EQ(drawn(), expected) << "the message with the arrow's second image";
}

// Phase 8 with two players, a Rumble Pak in port 0 only: the panel 8 pixels
// taller each way (top y - 8 - 4 = 92 - 12 = 80, bottom y + 8 + 36 = 136);
// port p's row at y - 8 + 16p = 84, 100, 116, 132: its label (colour 7, then
// glyphs p + 1 and 25) at x + 16 = 64 and 80, its status at x + 64 = 112:
// port 0 "found" (glyph 10), port 1 "none" (glyph 11), both at the panel's
// 256 (white 31); ports 2 and 3 "not playing" (glyph 12), label and status at
// 96 (31 * 96 / 256 = 11.6 -> 11). The phase's first update counts the
// counter to 1: the arrow is image 5 at (x + 208, y + 8 + 32) = screen (256,
// 132).
// Phase 9 with the second answer chosen, two updates: the cursor 256 - 9 - 9
// = 238; image 23 at (x + 76, y + 16) = (124, 108) at 96, image 24 at (124,
// 124) at 256, the cursor (image 18) on it at (124, 108 + 16) at 238, after
// the message (glyph 5 at (48, 92)); no arrow.
TEST_F(RumbleCheckPromptDrawn, ThePortRowsDimThePortsNotPlayingAndTheCursorPulsesOnTheChosenAnswer) {
    script(game::rumbleCheckPromptMessageScripts, {5, gs::kEnd});
    script(game::rumbleCheckRumblePakFoundScript, {10, gs::kEnd});
    script(game::rumbleCheckNoRumblePakScript, {11, gs::kEnd});
    script(game::rumbleCheckPortNotPlayingScript, {12, gs::kEnd});
    memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    memory.set_u8(game::rumblePakFlags + 0, 1);
    memory.set_u8(game::rumblePakFlags + 1, 0);
    memory.set_u8(game::rumblePakFlags + 2, 1);  // a pak in a port not playing changes nothing
    memory.set_u16(game::rumbleCheckPromptMessage, 0);
    memory.set_u16(task + game::rumble_check_prompt::panelAlpha, 256);
    memory.set_u8(game::rumbleCheckPromptPhaseMailbox, 8);
    update();
    std::vector<DrawnSprite> expected = panelPieces(48, 92, 8, 256);
    const uint32_t statuses[] = {10, 11, 12, 12};
    for (int p = 0; p < 4; ++p) {
        const int rowY = 84 + 16 * p, level = p < 2 ? 31 : 11;
        expected.push_back(glyph(static_cast<uint32_t>(p + 1), 64, rowY, 7, level));
        expected.push_back(glyph(25, 80, rowY, 7, level));
        expected.push_back(glyph(statuses[p], 112, rowY, 0, level));
    }
    expected.push_back(sprite(options, kOptionFrames, 5, 256, 132, 256));
    EXPECT_EQ(drawn(), expected) << "the ports' rows";

    memory.set_u8(game::rumbleCheckPromptChoice, 1);
    memory.set_u8(game::rumbleCheckPromptPhaseMailbox, 9);
    update(2);
    expected = panelPieces(48, 92, 0, 256);
    expected.push_back(glyph(5, 48, 92, 0, 31));
    expected.push_back(sprite(options, kOptionFrames, 23, 124, 108, 96));
    expected.push_back(sprite(options, kOptionFrames, 24, 124, 124, 256));
    expected.push_back(sprite(options, kOptionFrames, 18, 124, 124, 238));
    EXPECT_EQ(drawn(), expected) << "the answers";
}

}  // namespace rumble_check_prompt_test
}  // namespace phc::test
