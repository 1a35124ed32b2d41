// The character select as pictures: its widgets, over sheets whose every
// image is one solid colour, update and queue their draws as in a frame of
// the screen (banner, tokens, markers, roster, stats, panels), and the frame
// is rendered by phc-render-task with the F3DEX microcode. Four players
// choosing with two tokens in flight, and the banner's question: every
// panel, marker, token and banner piece the widgets place must show its
// colour at its place, in its player's palette and at its level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace character_select_picture_test {

using Expected = menu_test::ExpectedPatch;
namespace cs = game::character_select;

constexpr uint32_t kPalettes = 5;
constexpr uint32_t kMarkerFrames = 0x80390060;
constexpr uint16_t kMarkerFrame = 14;

// The sheets are menu_test::solidSheet's: image k drawn in its own palette
// (k % palettes) or in the palette a drawer picks.
using menu_test::solidSheet;
// The colour of image k in its own palette, or in the sheet's palette p.
uint16_t ownColour(uint32_t image, uint32_t palettes) {
    return menu_test::distinctPalette(image % palettes + 1)[image % 15 + 1];
}
uint16_t paletteColour(uint32_t image, uint32_t palette) {
    return menu_test::distinctPalette(palette + 1)[image % 15 + 1];
}

class CharacterSelectPicture : public ::testing::Test {
protected:
    CharacterSelectPicture() : memory(world.memory) {
        for (const auto& row : game::detail::FolderTable<30>::rows())
            continuation::add_test_function_address(row.address, row.func);
        game::initCallbackTaskScheduler(rdram(), 0);
        menu_test::loadFrameScene(rdram());
        menu_test::placeInSlot(rdram(), game::kCharacterSelectWidgetSheetSlot, solidSheet(70, 16, kPalettes, 55, 67));
        menu_test::placeInSlot(rdram(), game::kCharacterSelectNumberSheetSlot, solidSheet(160, 16, kPalettes, 65, 71));
        menu_test::placeInSlot(rdram(), game::kCharacterSelectWindowFrameSlot, solidSheet(12, 16, kPalettes));
        for (uint32_t f = 0; f < 4; ++f)
            memory.set_u16(kMarkerFrames + 2 * f, static_cast<uint16_t>(kMarkerFrame + f));
        game::setScreenDataAddress(game::ScreenData::cursorMarkerFrames, kMarkerFrames);
        memory.set_u8(game::raceSession + game::race_session::playerCount, 4);
        // The widgets in the screen's order of creation.
        const std::pair<uint32_t, void (*)(uint8_t*, uint32_t)> widgets[] = {
            {0, game::initCharacterSelectConfirmationBanner},  {4, game::initCharacterSelectSelectedCharacterTokens},
            {3, game::initCharacterSelectPlayerCursorMarkers}, {1, game::initCharacterSelectRosterIcons},
            {5, game::initCharacterSelectPlayerStatsPanels},   {2, game::initCharacterSelectPlayerPanelFrames},
        };
        for (const auto& [entry, init] : widgets) {
            const uint32_t task =
                game::createCallbackTask(rdram(), game::addr::initCharacterSelectConfirmationBanner, 0, 100);
            init(rdram(), task);
            tasks[entry] = task;
            if (entry < 5)
                memory.set_u32(game::menuWidgetTasks + 4 * entry, task);
        }
        // The lower row open, the roster arrived, the markers visible.
        memory.set_u8(game::characterSelectState + cs::panelMailbox, 2);
        memory.set_u8(tasks[2] + game::panel_frames::state, 2);
        for (const uint32_t k : {1u, 3u})
            memory.set_u16(tasks[2] + game::panel_frames::y + 2 * k, 36);
        memory.set_u8(tasks[1] + game::roster_icons::state, 2);
        memory.set_u16(tasks[1] + game::roster_icons::x, static_cast<uint16_t>(-80));
        memory.set_u8(game::characterSelectState + cs::rosterReady, 1);
        memory.set_u8(game::characterSelectState + cs::phase, game::kCharacterSelectSelecting);
        memory.set_u8(tasks[0] + game::banner::state, game::kCharacterSelectSelecting);
        // Every player confirmed: cursor positions 1 to 4, roster indices 0 to 3.
        for (uint32_t i = 0; i < 4; ++i) {
            memory.set_u8(game::characterSelectState + cs::cursorPositions + i, static_cast<uint8_t>(i + 1));
            memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, static_cast<uint8_t>(i));
            memory.set_u8(game::racePlayerRecord(i) + game::kConfirmed, 1);
        }
    }
    ~CharacterSelectPicture() override {
        game::setScreenDataAddress(game::ScreenData::cursorMarkerFrames, 0);
        game::setScreenDataAddress(game::ScreenData::characterStatRatings, 0);
    }
    uint8_t* rdram() { return memory.rdram(); }
    // One pass of the widgets' updates in the screen's order; each queues its draw.
    void updateWidgets() {
        game::updateCharacterSelectConfirmationBanner(rdram(), tasks[0]);
        game::updateCharacterSelectSelectedCharacterTokens(rdram(), tasks[4]);
        game::updateCharacterSelectPlayerCursorMarkers(rdram(), tasks[3]);
        game::updateCharacterSelectRosterIcons(rdram(), tasks[1]);
        game::updateCharacterSelectPlayerStatsPanels(rdram(), tasks[5]);
        game::updateCharacterSelectPlayerPanelFrames(rdram(), tasks[2]);
    }
    int16_t field(uint32_t entry, uint32_t offset) { return memory.s16(tasks[entry] + offset); }
    // The three pieces of each panel, in its player's palette, above what
    // the stats panels and tokens draw over them.
    void expectPanels(std::vector<Expected>& expected) {
        for (uint32_t k = 0; k < 4; ++k) {
            const int x = 160 + field(2, game::panel_frames::x + 2 * k);
            const int y = 120 + field(2, game::panel_frames::y + 2 * k);
            const std::string panel = "panel " + std::to_string(k + 1);
            expected.push_back({panel + " left", x, y, 6, 12, paletteColour(35, k), 256, false});
            expected.push_back({panel + " middle", x + 64, y, 16, 12, paletteColour(36, k), 256, false});
            // The left panels' right pieces end under the right panels'
            // left pieces; the right panels' are clipped at x 304.
            expected.push_back({panel + " right", x + 128, y, k < 2 ? 12 : 8, 12, paletteColour(12, k), 256, false});
        }
    }

    menu_test::MenuWorld world;
    GuestRdram& memory;
    uint32_t tasks[6] = {};
};

TEST_F(CharacterSelectPicture, FourPlayersChoosingWithTwoTokensInFlight) {
    // Players 1 and 2 have landed; players 3 and 4 flew one pass from their
    // roster places.
    for (uint32_t i = 0; i < 4; ++i)
        memory.set_u8(game::characterSelectState + cs::tokenStates + i,
                      i < 2 ? game::kTokenArrived : game::kTokenStart);
    updateWidgets();  // the flights start
    for (uint32_t i = 0; i < 2; ++i) {
        memory.set_u16(tasks[4] + game::tokens::x + 2 * i,
                       static_cast<uint16_t>(field(2, game::panel_frames::x + 2 * i) + 56));
        memory.set_u16(tasks[4] + game::tokens::y + 2 * i,
                       static_cast<uint16_t>(field(2, game::panel_frames::y + 2 * i) + 24));
        memory.set_u16(tasks[4] + game::tokens::scale + 2 * i, 32);
    }
    game::resetRenderCallbackQueues(rdram());  // only the next pass's draws
    updateWidgets();                           // one flying pass
    ASSERT_EQ(memory.u8(game::characterSelectState + cs::tokenStates + 2), game::kTokenFlying);
    ASSERT_EQ(memory.u8(game::characterSelectState + cs::tokenStates + 3), game::kTokenFlying);

    std::vector<Expected> expected;
    expectPanels(expected);
    // The markers over the roster strip, at full level (every player
    // confirmed); their right halves, clear of player 3's token, which has
    // just left the roster over player 4's marker.
    for (uint32_t i = 0; i < 4; ++i) {
        const int x = 160 + field(3, game::cursor_markers::x + 2 * i);
        expected.push_back(
            {"marker " + std::to_string(i + 1), x + 8, 120 - 24, 8, 8, ownColour(kMarkerFrame, kPalettes), 256, false});
    }
    // The tokens: landed ones full size on their panels, flying ones at
    // their scale where the line has brought them.
    for (uint32_t i = 0; i < 4; ++i) {
        const int x = 160 + field(4, game::tokens::x + 2 * i);
        const int y = 120 + field(4, game::tokens::y + 2 * i);
        const int size = 16 * field(4, game::tokens::scale + 2 * i) / 32;
        ASSERT_GE(size, 4) << "token " << i;
        expected.push_back(
            {"token " + std::to_string(i + 1), x + 1, y + 1, size - 2, size - 2, ownColour(13, kPalettes), 256, false});
    }
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(CharacterSelectPicture, TheBannersQuestionWithTheCursorOnChooseAgain) {
    for (uint32_t i = 0; i < 4; ++i)
        memory.set_u8(game::characterSelectState + cs::tokenStates + i, game::kTokenArrived);
    memory.set_u8(game::characterSelectState + cs::phase, game::kCharacterSelectQuestion);
    memory.set_u8(game::characterSelectState + cs::questionCursor, 1);
    memory.set_u16(game::characterSelectState + cs::pulseAlphaSeed, 256);
    memory.set_u16(game::characterSelectState + cs::bannerProgress, 240);
    updateWidgets();  // opens to 256 and pulses
    game::resetRenderCallbackQueues(rdram());
    updateWidgets();
    ASSERT_EQ(field(0, game::banner::progress), 256);
    const int highlight = field(0, game::banner::pulseAlpha);
    const int x = 160 - 112, y = 120 - 28;
    const std::vector<Expected> expected = {
        {"top left corner", x - 4, y - 4, 4, 4, ownColour(2, kPalettes), 256, false},
        {"bottom right corner", x + 224, y + 48, 4, 4, ownColour(9, kPalettes), 256, false},
        {"top edge", x + 16, y - 4, 16, 4, ownColour(3, kPalettes), 256, false},
        {"fill", x + 16, y + 16, 48, 16, ownColour(11, kPalettes), 256, false},
        {"go on, dim", x + 76, y + 16, 16, 16, ownColour(23, kPalettes), 96, false},
        {"highlight on choose again", x + 76, y + 32, 16, 16, ownColour(18, kPalettes), highlight, false},
    };
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(CharacterSelectPicture, OnePlayerLightsOnlyTheFirstPanelAndItsStatsShowHalfAndFullRatingIcons) {
    constexpr uint32_t kRatings = 0x80390080;
    memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
    memory.set_u8(game::racePlayerRecord(0) + game::kRosterIndex, 1);
    const uint8_t ratings[] = {5, 0, 2};
    for (uint32_t row = 0; row < 3; ++row)
        memory.set_u8(kRatings + 3 * 1 + row, ratings[row]);
    game::setScreenDataAddress(game::ScreenData::characterStatRatings, kRatings);
    memory.set_u8(game::characterSelectState + cs::tokenStates, game::kTokenArrived);
    memory.set_u16(tasks[4] + game::tokens::x, static_cast<uint16_t>(-80));
    memory.set_u16(tasks[4] + game::tokens::y, static_cast<uint16_t>(-72));
    memory.set_u16(tasks[4] + game::tokens::scale, 32);
    updateWidgets();

    std::vector<Expected> expected;
    for (uint32_t k = 0; k < 4; ++k) {
        const int x = 160 + field(2, game::panel_frames::x + 2 * k);
        const int y = 120 + field(2, game::panel_frames::y + 2 * k);
        const int level = k == 0 ? 256 : 80;
        const std::string panel = "panel " + std::to_string(k + 1);
        expected.push_back({panel + " middle", x + 64, y, 16, 12, paletteColour(36, k), level, false});
        if (k > 0)
            expected.push_back({panel + " empty", x + 2, y + 20, 16, 16, ownColour(144, kPalettes), 240, false});
    }
    // Player 1's ratings: 5 is two full icons and a half one, 0 nothing, 2 one full icon.
    const int x = 160 - 136, y = 120 - 96;
    expected.push_back({"rating 5, first", x + 93, y + 22, 12, 12, ownColour(37, kPalettes), 256, false});
    expected.push_back({"rating 5, second", x + 105, y + 22, 12, 12, ownColour(37, kPalettes), 256, false});
    expected.push_back({"rating 5, half", x + 117, y + 22, 16, 12, ownColour(38, kPalettes), 256, false});
    expected.push_back({"rating 0 (below rating 5's icons)", x + 93, y + 38, 40, 8, 0x0001, 256, false});
    expected.push_back({"rating 2", x + 93, y + 46, 12, 12, ownColour(37, kPalettes), 256, false});
    expected.push_back({"rating 2, nothing after", x + 109, y + 46, 24, 12, 0x0001, 256, false});
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(CharacterSelectPicture, TheRosterDimsATakenCharacterAndEachMarkerTakesItsFrameFromTheOthersParities) {
    // Players 1 and 4 on position 4 (roster index 3, which player 1 has
    // taken), players 2 and 3 on position 2; only player 1 confirmed.
    const uint8_t positions[] = {4, 2, 2, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        memory.set_u8(game::characterSelectState + cs::cursorPositions + i, positions[i]);
        memory.set_u8(game::racePlayerRecord(i) + game::kRosterIndex, static_cast<uint8_t>(positions[i] - 1));
        memory.set_u8(game::racePlayerRecord(i) + game::kConfirmed, i == 0 ? 1 : 0);
    }
    memory.set_u8(game::characterSelectState + cs::tokenStates, game::kTokenArrived);
    memory.set_u16(tasks[4] + game::tokens::x, static_cast<uint16_t>(-80));
    memory.set_u16(tasks[4] + game::tokens::y, static_cast<uint16_t>(-72));
    memory.set_u16(tasks[4] + game::tokens::scale, 32);
    updateWidgets();
    const int pulse = field(3, game::cursor_markers::alpha);
    ASSERT_EQ(pulse, 256 - 9);
    std::vector<Expected> expected;
    // The strip from -80, below the markers' rows: index 3 taken (the
    // number sheet's image 68 at shade 96), the others blinking in.
    for (uint32_t s = 0; s < 5; ++s) {
        const int x = 160 - 80 + 32 * static_cast<int>(s);
        if (s == 3)
            expected.push_back({"taken roster icon", x, 120 - 16 + 8, 16, 8, ownColour(68, kPalettes), 96, false});
        else
            expected.push_back(
                {"roster icon " + std::to_string(s), x, 120 - 16 + 8, 16, 8, ownColour(55 + s, kPalettes), 256, false});
    }
    // The markers drawn last on each position: player 4 (another even player
    // there: entry 1) and player 3 (another odd player there: entry 2), both
    // unconfirmed at the pulsing level.
    expected.push_back({"player 4's marker", 160 - 112 + 32 * 4, 120 - 24, 16, 8,
                        ownColour(kMarkerFrame + 1, kPalettes), pulse, false});
    expected.push_back({"player 3's marker", 160 - 112 + 32 * 2, 120 - 24, 16, 8,
                        ownColour(kMarkerFrame + 2, kPalettes), pulse, false});
    bool skipped = false;
    const std::string failure = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(failure);
    EXPECT_EQ(failure, "");
}

}  // namespace character_select_picture_test
}  // namespace phc::test
