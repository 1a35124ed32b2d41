// The save menu as a picture: its four widgets at rest over sheets whose
// every image is one solid colour and fonts whose every glyph is one, their
// draws queued in the order their updates run; the render queue runs as the
// display-list builder runs it, and the frame's list, in an RDRAM image, is
// rendered by phc-render-task with the F3DEX microcode. The four panels'
// bars in their players' palettes, a loaded save's level and course icons
// and its open choice prompt with the cursor on the lower choice, two status
// banners with their texts, the blinking A icon, a fading banner, and icons
// whose palette override lies outside the sheet's palettes must each show
// their colour at their place.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace save_menu_picture_test {

using namespace phc::test::gbi;

constexpr uint32_t kPalettes = 16;

using menu_test::solidSheet;
// The colour of image k drawn with palette selector `selector` (0: its own).
uint16_t sheetColour(uint32_t image, uint32_t selector = 0) {
    const uint32_t palette = selector == 0 ? image % kPalettes : selector - 1;
    return menu_test::distinctPalette(palette + 1)[image % 15 + 1];
}
uint16_t glyphColour(uint32_t glyph) { return menu_test::distinctPalette(1)[glyph % 15 + 1]; }

using Expected = menu_test::ExpectedPatch;

class SaveMenuPicture : public ::testing::Test {
protected:
    SaveMenuPicture() : memory(world.memory) {
        for (const auto& row : game::detail::FolderTable<29>::rows())
            continuation::add_test_function_address(row.address, row.func);
        game::initCallbackTaskScheduler(rdram(), 0);
        menu_test::loadFrameScene(rdram());
        menu_test::placeInSlot(rdram(), game::kRaceSetupWidgetSheetSlot, solidSheet(40, 16, kPalettes));
        menu_test::placeInSlot(rdram(), game::kRaceSetupNumberSheetSlot, solidSheet(145, 16, kPalettes));
        menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank, solidSheet(48, 16, 1));
        menu_test::placeInSlot(rdram(), game::kDefaultMenuFontBank + 1, solidSheet(48, 8, 1));
    }
    uint8_t* rdram() { return memory.rdram(); }
    uint32_t widget(void (*init)(uint8_t*, uint32_t)) {
        const uint32_t task = game::createCallbackTask(rdram(), game::addr::raceSetupMenuNoop, 0, 99);
        init(rdram(), task);
        return task;
    }

    // The queue run as the frame runs it, rendered; "" or what differs.
    std::string renderAndCompare(const std::vector<Expected>& expected, bool& skipped) {
        return menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    }

    menu_test::MenuWorld world;
    GuestRdram& memory;
};

TEST_F(SaveMenuPicture, FourPanelsTheirStatusTextsIconsAndAnOpenChoicePrompt) {
    memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
    // The count prompt has faded out: the A icon and the choice prompt show.
    const uint32_t prompt = widget(game::initRaceSetupPlayerCountPrompt);
    memory.set_u8(prompt + game::race_setup_prompt::phase, 8);
    memory.set_u32(game::menuWidgetTask(game::kPlayerCountPromptEntry), prompt);
    // Player 1: the save read, its prompt open with the cursor on the lower
    // choice; unlock level 2 and course 10 (the first icon) placed 1.
    memory.set_u16(game::saveMenuStateCell(0), game::kSaveMenuSaveRead);
    memory.set_u16(game::saveMenuPromptCell(0), game::kSavePromptOnLower);
    memory.set_u8(game::saveMenuChoiceFrames + 2 * 8, 20);
    memory.set_u8(game::saveMenuChoiceFrames + 2 * 8 + 1, 21);
    const uint32_t save = game::controllerPakSaveImage(0);
    memory.set_u8(save + game::controller_pak_save::passLevel, 2);
    for (uint32_t c = 0; c < 11; ++c)
        memory.set_u8(save + game::controller_pak_save::bestPlacings + c, c == 10 ? 1 : 0);
    for (uint32_t j = 0; j < 9; ++j)
        memory.set_u16(game::saveMenuCourseIconOrder + 2 * j, static_cast<uint16_t>(10 - j));
    // Player 2's record says unlock level 12 and course 10 placed 249: the
    // eleventh level icon's palette (9 - 10) and the course icon's (249 + 6)
    // lie outside the sheet's 0 to 254, so those icons keep their own.
    const uint32_t save2 = game::controllerPakSaveImage(1);
    memory.set_u8(save2 + game::controller_pak_save::passLevel, 12);
    memory.set_u8(save2 + game::controller_pak_save::bestPlacings + 10, 249);
    // Player 2 without a pak (its ASCII text is the menu font's), player 3
    // without a note (its status text, its A icon), player 4 fading to fresh data.
    memory.set_u16(game::saveMenuStateCell(1), game::kSaveMenuNoPak);
    memory.set_u16(game::saveMenuStateCell(2), game::kSaveMenuNoNote);
    memory.set_u16(game::saveMenuStateCell(3), game::kSaveMenuReadyFresh);
    for (uint32_t s : {9u, 5u}) {
        const uint32_t script = game::saveMenuStatusScripts + game::kSaveMenuStatusScriptSize * s;
        memory.set_u16(script, static_cast<uint16_t>(20 + s));
        memory.set_u16(script + 2, static_cast<uint16_t>(21 + s));
        memory.set_u16(script + 4, game::glyph_script::kEnd);
    }
    // The widgets at rest, created in the screen's order.
    const uint32_t status = widget(game::initRaceSetupSaveStatusWidgets);
    const uint32_t icons = widget(game::initRaceSetupSavePanelIcons);
    const uint32_t frame = widget(game::initRaceSetupSavePanelFrame);
    const uint32_t choice = widget(game::initRaceSetupSaveChoicePrompts);
    memory.set_u32(game::menuWidgetTask(game::kSavePanelFrameEntry), frame);
    const int16_t restX[] = {-136, -136, 4, 4}, restY[] = {-96, 4, -96, 4};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t t : {status, icons, frame}) {
            memory.set_u16(t + game::save_panel_frame::x + 2 * k, static_cast<uint16_t>(restX[k]));
            memory.set_u16(t + game::save_panel_frame::y + 2 * k, static_cast<uint16_t>(restY[k]));
        }
    }
    memory.set_u16(status + game::save_status::alpha + 2 * 3, 128);
    memory.set_u8(status + game::save_status::blink, 9);  // the A icon's second image
    namespace c = game::save_choice;
    memory.set_u16(choice + c::size, 32);
    memory.set_u16(choice + c::upperY, static_cast<uint16_t>(-52 + 16));
    memory.set_u16(choice + c::lowerY, static_cast<uint16_t>(-52 + 32));
    memory.set_u16(choice + c::cursorAlpha, 256);
    for (const auto& [draw, task] : {std::pair{game::addr::drawRaceSetupSaveStatusWidgets, status},
                                     std::pair{game::addr::drawRaceSetupSavePanelIcons, icons},
                                     std::pair{game::addr::drawRaceSetupSavePlayerPanels, frame},
                                     std::pair{game::addr::drawRaceSetupSaveChoicePrompts, choice}})
        game::addRenderCallback(rdram(), game::screenOverlayRenderQueue, draw, task);

    std::vector<Expected> expected;
    for (int k = 0; k < 4; ++k) {
        const int x = 160 + restX[k], y = 120 + restY[k];
        const auto palette = static_cast<uint32_t>(k + 1);
        const std::string panel = "panel " + std::to_string(k + 1);
        // The bars' tops (the banner covers their last rows; a right-hand
        // panel's bar covers the last columns of its left neighbour's, the
        // drawing area the last columns of the right-hand panels).
        expected.push_back({panel + " bar left", x, y, 16, 12, sheetColour(10, palette), 256, false});
        expected.push_back({panel + " bar middle", x + 64, y, 16, 12, sheetColour(11, palette), 256, false});
        expected.push_back({panel + " bar right", x + 128, y, 8, 12, sheetColour(12, palette), 256, false});
    }
    // Player 1: level icons 1 and 2 lit, 3 dimmed, palettes 9, 8, 7; the
    // first course icon placed (palette 1 + 6), the second dimmed (palette 9);
    // the money icon under them.
    const int x0 = 160 - 136, y0 = 120 - 96;
    expected.push_back({"level 1", x0 + 4, y0 + 17, 16, 16, sheetColour(25, 9), 256, false});
    expected.push_back({"level 2", x0 + 20, y0 + 17, 16, 16, sheetColour(25, 8), 256, false});
    expected.push_back({"level 3 dimmed", x0 + 36, y0 + 17, 16, 16, sheetColour(25, 7), 112, false});
    expected.push_back({"course 10 placed", x0 + 2, y0 + 39, 14, 16, sheetColour(26, 7), 256, false});
    expected.push_back({"course 9 not yet", x0 + 16, y0 + 39, 14, 16, sheetColour(27, 9), 112, false});
    // The choice prompt: the upper choice dim, the cursor over the lower one.
    expected.push_back({"upper choice dim", 160 - 112, 120 - 36, 16, 16, sheetColour(20), 96, false});
    expected.push_back({"cursor on the lower choice", 160 - 112, 120 - 20, 16, 16, sheetColour(18, 7), 256, false});
    // Player 2: the banner's right half (its text is ASCII).
    expected.push_back({"no pak banner", 160 - 136 + 62, 120 + 4 + 16, 16, 12, sheetColour(9), 256, false});
    const int x1 = 160 - 136, y1 = 120 + 4;
    expected.push_back({"level 11 in its own palette", x1 + 4 + 160, y1 + 17, 16, 16, sheetColour(25), 256, false});
    expected.push_back({"course 10 in its own palette", x1 + 2, y1 + 39, 14, 16, sheetColour(26), 256, false});
    // Player 3: the banner, its text in the 8-pixel font, the A icon.
    const int x2 = 160 + 4, y2 = 120 - 96;
    expected.push_back({"no note banner", x2 + 62, y2 + 12, 16, 16, sheetColour(9), 256, false});
    expected.push_back({"no note text", x2 + 2, y2 + 16, 8, 8, glyphColour(29), 256, true});
    expected.push_back({"no note text", x2 + 10, y2 + 16, 8, 8, glyphColour(30), 256, true});
    expected.push_back({"A icon", x2 + 112, y2 + 32, 16, 16, sheetColour(6), 256, false});
    // Player 4: state 5's banner and text fade together.
    const int x3 = 160 + 4, y3 = 120 + 4;
    expected.push_back({"fading banner", x3 + 62, y3 + 12, 16, 16, sheetColour(9), 128, false});
    expected.push_back({"fading text", x3 + 2, y3 + 16, 8, 8, glyphColour(25), 128, true});

    bool skipped = false;
    const std::string failure = renderAndCompare(expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(SaveMenuPicture, ThePanelTextsHoldAnyThirtyTwoBitAmount) {
    constexpr uint32_t kFormat = 0x80260000;
    const char format[] = "%d";
    memory.set_bytes(kFormat, std::vector<uint8_t>(format, format + sizeof format));
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, kFormat);
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, kFormat);
    memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
    const uint32_t frame = widget(game::initRaceSetupSavePanelFrame);
    for (const uint32_t money : {0x80000000u, 0x7FFFFFFFu}) {
        memory.set_u32(game::racePlayerRecord(3) + game::race_player::money, money);
        world.beginFrame(0, 0x8038E800);
        game::drawRaceSetupSavePlayerPanels(rdram(), frame);
        // The last text formatted: panel 4's money.
        std::string text;
        for (uint32_t i = 0;
             i < game::save_panel_frame::kTextSize && memory.u8(frame + game::save_panel_frame::text + i); ++i)
            text.push_back(static_cast<char>(memory.u8(frame + game::save_panel_frame::text + i)));
        EXPECT_EQ(text, std::to_string(static_cast<int32_t>(money)));
        EXPECT_EQ(memory.u8(frame + game::save_panel_frame::text + game::save_panel_frame::kTextSize), 0)
            << "nothing past the buffer";
    }
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, 0);
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, 0);
}

// The ASCII texts load a copy of their palette scaled by the widget's alpha
// (channel x alpha / 256, truncated): panel 3 of two players is dimmed to 80,
// so its number's white (31, 31, 31) becomes 31 x 80 / 256 = 9 a channel; the
// no-Pak text is in palette 7, whose green 31 at alpha 128 becomes 15.
TEST_F(SaveMenuPicture, TheTextsLoadTheirPaletteScaledByTheWidgetsAlpha) {
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 8; ++p)
        colours.insert(colours.end(), 16, p == 7 ? 0x07C1 : 0xFFFF);  // palette 7 green, the others white
    const uint32_t ascii = world.placeInSlot(game::kMenuAsciiFontSlot, menu_test::sheetBytes({{64, 64, 0}}, colours));
    const uint32_t image = ascii + memory.u32(ascii + 8);
    // The palette copies of the ASCII cells drawn since the last take, in
    // order: each cell loads the sheet's image, then its palette 7 commands on.
    const auto asciiPalettes = [&] {
        const std::vector<phc::test::gbi::Command> words = world.taken();
        std::vector<uint16_t> firstColours;
        for (size_t i = 0; i + 7 < words.size(); ++i) {
            if (words[i].w1 == image && words[i + 7].w0 == 0xFD100000)
                firstColours.push_back(memory.u16(words[i + 7].w1));
        }
        return firstColours;
    };
    constexpr uint32_t kFormat = 0x80260000, kNoPak = 0x80260010;
    const char format[] = "%d", noPak[] = "N";
    memory.set_bytes(kFormat, std::vector<uint8_t>(format, format + sizeof format));
    memory.set_bytes(kNoPak, std::vector<uint8_t>(noPak, noPak + sizeof noPak));
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, kFormat);
    game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, kFormat);
    game::setScreenDataAddress(game::ScreenData::saveMenuNoPakText, kNoPak);
    memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    const uint32_t frame = widget(game::initRaceSetupSavePanelFrame);
    const int16_t restX[] = {-136, -136, 4, 4}, restY[] = {-96, 4, -96, 4};
    for (uint32_t k = 0; k < 4; ++k) {
        memory.set_u16(frame + game::save_panel_frame::x + 2 * k, static_cast<uint16_t>(restX[k]));
        memory.set_u16(frame + game::save_panel_frame::y + 2 * k, static_cast<uint16_t>(restY[k]));
    }
    world.beginFrame(0, 0x8038E800);
    world.taken();
    game::drawRaceSetupSavePlayerPanels(rdram(), frame);
    // Panels 1 and 2: number and money (one digit each); panels 3 and 4 dimmed: the number only.
    EXPECT_EQ(asciiPalettes(), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x4A53, 0x4A53}));

    // Player 2 without a pak, its status fading at 128; player 1's state 8 draws no status.
    memory.set_u16(game::saveMenuStateCell(0), game::kSaveMenuSaveRead);
    memory.set_u16(game::saveMenuStateCell(1), game::kSaveMenuNoPak);
    const uint32_t status = widget(game::initRaceSetupSaveStatusWidgets);
    memory.set_u16(status + game::save_panel_frame::x + 2 * 1, static_cast<uint16_t>(restX[1]));
    memory.set_u16(status + game::save_panel_frame::y + 2 * 1, static_cast<uint16_t>(restY[1]));
    memory.set_u16(status + game::save_status::alpha + 2 * 1, 128);
    world.taken();
    game::drawRaceSetupSaveStatusWidgets(rdram(), status);
    EXPECT_EQ(asciiPalettes(), (std::vector<uint16_t>{15 << 6 | 1}));
    for (const auto data : {game::ScreenData::saveMenuPanelNumberFormat, game::ScreenData::saveMenuPanelMoneyFormat,
                            game::ScreenData::saveMenuNoPakText})
        game::setScreenDataAddress(data, 0);
}

}  // namespace save_menu_picture_test
}  // namespace phc::test
