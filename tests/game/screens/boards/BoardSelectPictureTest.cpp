// The board select's two-player frame as a picture: both players' icon
// columns at rest (the board list entries of each, the newest entry hidden
// with two players) and both cursors on their entries, over sheets whose
// every image is one solid colour; the render queue runs as the display-list
// builder runs it and the frame's list, in an RDRAM image, is rendered by
// phc-render-task with the F3DEX microcode. Every icon must show its
// colour at its place. The turning boards need the ROM's models: the board
// previews' draws are checked command by command (BoardSelectTest).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace phc::test {
namespace board_select_picture_test {

using namespace phc::test::gbi;

constexpr uint32_t kFramebuffer = 0x80400000;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kImageSize = 0x800000;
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
std::array<int, 3> rgbOf(uint32_t image) {
    const uint16_t c = menu_test::distinctPalette(image % kPalettes + 1)[image % 15 + 1];
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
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

    world.beginFrame(0, 0x8038E800);
    world.call(game::fn::runRenderCallbacks, {game::screenOverlayRenderQueue});
    std::vector<Command> commands = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                                     gsDPSetScissor(0, 0, 320, 240),
                                     gsDPSetCycleType(kCycleFill),
                                     gsDPSetFillColor(0x00010001),
                                     gsDPFillRectangle(0, 0, 319, 239),
                                     gsDPPipeSync(),
                                     gsDPSetCycleType(kCycle1),
                                     gsDPSetRenderMode(0),
                                     gsDPSetTextureLUT(true, false),
                                     combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                             {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})};
    const std::vector<Command> frame = world.words();
    ASSERT_FALSE(frame.empty());
    commands.insert(commands.end(), frame.begin(), frame.end());
    commands.push_back(gsDPFullSync());
    commands.push_back(gsSPEndDisplayList());
    uint32_t at = kList;
    for (const Command& command : commands) {
        memory.set_u32(at, command.w0);
        memory.set_u32(at + 4, command.w1);
        at += 8;
    }
    TempFolder folder;
    const std::string image = (folder.path() / "rdram.bin").string();
    const std::string png = (folder.path() / "boards.png").string();
    const std::string err = (folder.path() / "err.txt").string();
    {
        const std::vector<uint8_t> bytes = memory.bytes(0x80000000, kImageSize);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + image + " --dl 0x80500000" +
                                " --ucode f3dex --out " + png + " 2>" + err;
    const int status = std::system(command.c_str());
    std::ifstream errors(err);
    const std::string reason((std::istreambuf_iterator<char>(errors)), {});
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && reason.find("cannot start") != std::string::npos)
        GTEST_SKIP() << reason;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << reason;
    const PngImage picture = read_png(png);
    ASSERT_EQ(picture.width, 320u);
    ASSERT_EQ(picture.height, 240u);
    // Player p's icon k: image k + 20 at (160 - 120, 120 + top + 20 k).
    const int tops[2] = {-92, 8};
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 4; ++k) {
            const int sx = 160 - 120, sy = 120 + tops[p] + 20 * k;
            const std::array<int, 3> want = k < 3 ? rgbOf(static_cast<uint32_t>(20 + k)) : std::array<int, 3>{0, 0, 0};
            for (int py = sy + 4; py < sy + 12; ++py) {
                for (int px = sx + 4; px < sx + 12; ++px) {
                    const uint8_t* c = picture.rgba.data() + (static_cast<size_t>(py) * picture.width + px) * 4;
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_LE(std::abs(c[ch] - want[ch]), 10)
                            << "player " << p << " icon " << k << " at " << px << "," << py;
                }
            }
        }
    }
}

}  // namespace board_select_picture_test
}  // namespace phc::test
