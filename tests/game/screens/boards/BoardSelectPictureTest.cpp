// The board select's two-player frame as a picture: both players' icon
// columns at rest (the board list entries of each, the newest entry hidden
// with two players) and both cursors on their entries, over sheets whose
// every image is one solid colour; the render queue runs as the display-list
// builder runs it and the frame's list, in an RDRAM image, is rendered by
// phc-render-task with the F3DEX microcode. Every icon must show its
// colour at its place. The turning boards need the ROM's models: the board
// previews' draws are checked command by command (BoardSelectTest). Also the
// shop's paint preview half closed, with the paint menu, its tile and the
// sparkles.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace board_select_picture_test {

constexpr uint32_t kPalettes = 4;

// The world's functions, schedulers and full-screen drawing area, with the
// screen's task at `phase` (the widgets read its hand-shake word).
void prepareWorld(menu_test::MenuWorld& world, uint32_t phase) {
    for (const auto& row : game::detail::FolderTable<33>::rows())
        continuation::add_test_function_address(row.address, row.func);
    game::initCallbackTaskScheduler(world.rdram(), 0);
    game::initGameTaskScheduler(world.rdram());
    world.memory.set_u32(game::currentGameTask, game::createGameTask(world.rdram(), 4, phase, 100));
    world.setDrawArea(320, 240, 160, 120);
}

TEST(BoardSelectPicture, TheTwoPlayerFrameShowsBothIconColumnsAtTheirPlaces) {
    menu_test::MenuWorld world;
    GuestRdram& memory = world.memory;
    uint8_t* rdram = world.rdram();
    prepareWorld(world, game::addr::updateMultiplayerCourseSelectMenu);
    world.placeInSlot(game::kBoardIconSheetSlot, menu_test::solidSheet(24, 16, kPalettes));
    memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    // Layout 1: spacing 20, column tops -92 and 8, hidden at -200, resting at -120.
    const uint32_t y = game::courseIconColumnYTable + 12;
    memory.set_u16(y, 20);
    memory.set_u16(y + 2, 16);
    memory.set_u16(y + 4, static_cast<uint16_t>(-92));
    memory.set_u16(y + 8, 8);
    const uint32_t x = game::courseIconColumnXTable + 8;
    memory.set_u16(x, static_cast<uint16_t>(-200));
    memory.set_u16(x + 2, static_cast<uint16_t>(-120));
    const uint32_t list = game::createCallbackTask(rdram, game::addr::initCourseSelectCourseIconList, 0, 98);
    ASSERT_NE(list, 0u);
    game::initCourseSelectCourseIconList(rdram, list);
    for (int frame = 0; frame < 12; ++frame)
        game::updateCourseSelectCourseIconList(rdram, list);
    ASSERT_EQ(memory.u8(list + game::board_icon_list::state), 1) << "at rest";
    game::resetRenderCallbackQueues(rdram);
    game::updateCourseSelectCourseIconList(rdram, list);

    // Player p's icon k: image k + 20 at (160 - 120, 120 + top + 20 k); the
    // fourth, the newest entry, is not drawn with two players.
    std::vector<menu_test::ExpectedPatch> expected;
    const int tops[2] = {-92, 8};
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 4; ++k) {
            const auto image = static_cast<uint32_t>(20 + k);
            const uint16_t colour =
                k < 3 ? menu_test::distinctPalette(image % kPalettes + 1)[image % 15 + 1] : uint16_t{0x0001};
            expected.push_back({"player " + std::to_string(p) + " icon " + std::to_string(k), 160 - 120 + 4,
                                120 + tops[p] + 20 * k + 4, 8, 8, colour, 256, false});
        }
    }
    bool skipped = false;
    const std::string differs = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(differs);
    EXPECT_EQ(differs, "");
}

// The shop's paint preview half closed (clip height 60): the paint menu at
// rest with its cursor held, the tile showing the highlighted paint's texture
// as a strip, and the twelve sparkles on the window's two edges, over sheets
// whose every image is one solid colour. The glyphs of the paint numbers are
// drawn too but not compared.
TEST(BoardSelectPicture, TheHalfClosedPaintPreviewShowsTheMenuTheTileAndTheSparklesOnItsEdges) {
    menu_test::MenuWorld world;
    GuestRdram& memory = world.memory;
    uint8_t* rdram = world.rdram();
    prepareWorld(world, game::addr::updateCourseSelectPreviewClose);
    world.placeInSlot(game::kBoardShopSheetSlot, menu_test::solidSheet(20, 16, kPalettes));
    world.placeInSlot(game::kBoardPanelSheetSlot, menu_test::solidSheet(20, 16, kPalettes));
    world.placeInSlot(game::kShopSparkleSheetSlot, menu_test::solidSheet(63, 8, kPalettes));
    world.placeInSlot(game::kDefaultMenuFontBank + 1, menu_test::solidSheet(16, 8, kPalettes));
    // Board texture k: 64 x 56 texels, rows 0..27 in one colour, rows 28..55 in another.
    std::vector<menu_test::FrameSpec> textures;
    for (uint32_t k = 0; k < 14; ++k)
        textures.push_back({64, 56, 0, false, [k](uint32_t, uint32_t y) { return uint8_t(y < 28 ? k + 1 : k + 2); }});
    world.placeInSlot(game::kBoardTextureSlot, menu_test::sheetBytes(textures, menu_test::distinctPalette(1)));
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t e = 0; e < 7; ++e) {
            memory.set_u16(game::paintSwatchImageTable + 14 * p + 2 * e, static_cast<uint16_t>(e));
            memory.set_u16(game::boardPaintValueTable + 14 * p + 2 * e, static_cast<uint16_t>(7 * p + e));
        }
    for (uint32_t k = 0; k < 6; ++k) {
        memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k, static_cast<uint16_t>(12 * k));
        memory.set_u16(game::coursePreviewSparkleOffsets + 4 * k + 2, static_cast<uint16_t>(k));
    }
    memory.set_u8(game::courseDetailsPage, 1);
    memory.set_u8(game::courseDetailsCursor, 3);
    memory.set_u8(game::courseDetailsMenuState, game::kPaintMenuPreview);
    const auto make = [&](uint32_t init, void (*initHost)(uint8_t*, uint32_t)) {
        const uint32_t t = game::createCallbackTask(rdram, init, 0, 99);
        initHost(rdram, t);
        return t;
    };
    const uint32_t menu = make(game::addr::initCourseDetailsMenu, game::initCourseDetailsMenu);
    for (uint32_t r = 0; r < 10; ++r)
        memory.set_u16(menu + game::board_paint_menu::rowX + 2 * r, static_cast<uint16_t>(-124));
    memory.set_u8(menu + game::board_paint_menu::state, game::kPaintMenuPreview);
    const uint32_t tile = make(game::addr::initCourseDetailsPreviewTile, game::initCourseDetailsPreviewTile);
    memory.set_u16(tile + game::board_paint_tile::x, 4);
    memory.set_u8(tile + game::board_paint_tile::state, 1);
    memory.set_u16(game::courseDetailsPreviewHeight, 64);
    const uint32_t sparkles = make(game::addr::initCoursePreviewCloseSparkles, game::initCoursePreviewCloseSparkles);
    memory.set_u16(game::courseDetailsPreviewHeight, 60);
    game::resetRenderCallbackQueues(rdram);
    game::updateCourseDetailsMenu(rdram, menu);
    game::updateCourseDetailsPreviewTile(rdram, tile);
    game::updateCoursePreviewCloseSparkles(rdram, sparkles);
    ASSERT_EQ(memory.s16(sparkles + game::paint_preview_sparkles::halfHeight), 30);

    const auto solid = [](uint32_t image) { return menu_test::distinctPalette(image % kPalettes + 1)[image % 15 + 1]; };
    std::vector<menu_test::ExpectedPatch> expected;
    // Rows 0..6: the swatches; rows 7..9: images 7, 8, 9; at x 160 - 124, y 28 + 19 r.
    for (int r = 0; r < 10; ++r) {
        if (r == 3)
            continue;
        expected.push_back(
            {"row " + std::to_string(r), 36 + 4, 28 + 19 * r + 4, 8, 8, solid(static_cast<uint32_t>(r)), 256, false});
    }
    expected.push_back({"cursor on row 3", 36 + 4, 28 + 57 + 4, 8, 8, solid(18), 256, false});
    // The tile: paint 10's texture (value 10), its two halves side by side.
    const std::vector<uint16_t> palette = menu_test::distinctPalette(1);
    expected.push_back({"tile's upper texel rows", 164 + 16, 188 + 8, 32, 12, palette[11], 256, false});
    expected.push_back({"tile's lower texel rows", 228 + 16, 188 + 8, 32, 12, palette[12], 256, false});
    // The sparkles: lower row at (6 + 12 k, 30 + k - 8), upper at (71 + 12 k, -(30 + k) - 8).
    for (uint32_t i = 0; i < 12; ++i) {
        const int k = static_cast<int>(i % 6);
        const bool lower = i < 6;
        const uint32_t image = 57 + memory.u16(sparkles + game::paint_preview_sparkles::frames + 2 * i);
        const int x = 160 + (lower ? 6 : 71) + 12 * k;
        const int y = 120 + (lower ? 30 + k - 8 : -(30 + k) - 8);
        expected.push_back({"sparkle " + std::to_string(i), x + 2, y + 2, 4, 4, solid(image), 256, false});
    }
    bool skipped = false;
    const std::string differs = menu_test::renderMenuFrameAndCompare(world, PHC_RENDER_TASK, expected, skipped);
    if (skipped)
        PHC_PEER_MISSING(differs);
    EXPECT_EQ(differs, "");
}

}  // namespace board_select_picture_test
}  // namespace phc::test
