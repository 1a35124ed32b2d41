// The board select's two-player frame as a picture: both players' icon
// columns at rest (the board list entries of each, the newest entry hidden
// with two players) and both cursors on their entries, over sheets whose
// every image is one solid colour; the render queue runs as the display-list
// builder runs it and the frame's list, in an RDRAM image, is rendered by
// phc-render-task with the F3DEX microcode. Every icon must show its
// colour at its place. The turning boards need the ROM's models: the board
// previews' draws are checked command by command (BoardSelectTest).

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
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/MenuPictureCheck.h"

namespace phc::test {
namespace board_select_picture_test {

constexpr uint32_t kPalettes = 4;

// Image k: one colour, index k % 15 + 1 of palette k % 4.
std::vector<uint8_t> solidSheet(uint32_t images) {
    std::vector<menu_test::FrameSpec> frames;
    for (uint32_t k = 0; k < images; ++k) {
        const auto index = static_cast<uint8_t>(k % 15 + 1);
        frames.push_back(
            {16, 16, static_cast<uint16_t>(k % kPalettes), false, [index](uint32_t, uint32_t) { return index; }});
    }
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < kPalettes; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p + 1);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return menu_test::sheetBytes(frames, colours);
}
TEST(BoardSelectPicture, TheTwoPlayerFrameShowsBothIconColumnsAtTheirPlaces) {
    menu_test::MenuWorld world;
    GuestRdram& memory = world.memory;
    uint8_t* rdram = world.rdram();
    for (const auto& row : game::detail::FolderTable<33>::rows())
        continuation::add_test_function_address(row.address, row.func);
    game::initCallbackTaskScheduler(rdram, 0);
    // The screen's task, whose hand-shake word the icon list reads.
    game::initGameTaskScheduler(rdram);
    memory.set_u32(game::currentGameTask,
                   game::createGameTask(rdram, 4, game::addr::updateMultiplayerCourseSelectMenu, 100));
    world.setDrawArea(320, 240, 160, 120);
    world.placeInSlot(game::kBoardIconSheetSlot, solidSheet(24));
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
        GTEST_SKIP() << differs;
    EXPECT_EQ(differs, "");
}

}  // namespace board_select_picture_test
}  // namespace phc::test
