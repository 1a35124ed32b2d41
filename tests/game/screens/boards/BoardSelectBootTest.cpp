// Both board select entries in the booted game, over ROM assets at their
// ranges: the screen's assets land in their slots (the board block raw), the
// per-player set-up and viewports of the board select before a race, and the
// shop's clears, unlock notice and mode choice.

#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/FrontEndHarness.h"

namespace phc::test {
namespace board_select_boot_test {

namespace addr = game::addr;

// The ROM range is half-open: slot 34 ends at 0x598A70, the very address where slot 35 starts. The
// third number is the asset slot whose handle the tests look up.
struct Asset {
    uint32_t start, end, slot;
};
// The table serves both entries: slot 31 is checked only after the race entry, slots 28 and 39
// only after the shop entry. Slot 12 is absent because its board block is placed uncompressed in
// SetUp.
const Asset kCompressed[] = {
    {0x5CBA80, 0x5CCD40, 33}, {0x593D10, 0x598A70, 34}, {0x598A70, 0x59AAA0, 35}, {0x59AAA0, 0x59DFE0, 36},
    {0x5A1ED0, 0x5C5320, 37}, {0x59DFE0, 0x59E7F0, 38}, {0x5D4280, 0x5DAF30, 39}, {0x1EF530, 0x1F1A90, 13},
    {0x245A80, 0x24C8E0, 31}, {0x1E74E0, 0x1EC0F0, 28},
};

class BoardSelectBoot : public ::testing::Test {
protected:
    void SetUp() override {
        expose_folder_functions<33>();
        for (const Asset& a : kCompressed) {
            std::vector<menu_test::FrameSpec> frames(8, menu_test::FrameSpec{16, 16, 0});
            const std::vector<uint8_t> coded =
                encode_compressed_asset(menu_test::sheetBytes(frames, menu_test::distinctPalette(a.slot)), 0);
            // A coded sheet longer than its range would spill into whatever follows it in ROM. The
            // tightest fit is slot 38, with 0x59E7F0 - 0x59DFE0 = 0x810, or 2064 bytes.
            ASSERT_LE(coded.size(), a.end - a.start);
            kernel.os.place_rom(a.start, coded);
        }
        board.resize(game::kBoardModelBlockSize);
        // The pattern runs 3, 10, 17 and so on, and repeats only after 256 bytes because 7 is odd.
        // A block loaded a few bytes off therefore differs from its first byte on.
        for (size_t i = 0; i < board.size(); ++i)
            board[i] = static_cast<uint8_t>(i * 7 + 3);
        kernel.os.place_rom(game::kBoardModelRomStart, board);
        kernel.boot();
        kernel.memory.set_u8(game::connectedControllerCount, 4);
        // With the startup flow task removed, it cannot run beside the screen task that enter()
        // creates.
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        // 0xFF marks a board as not owned, so a test starts from four empty saves and writes just
        // the entries it needs.
        for (uint32_t port = 0; port < 4; ++port)
            for (uint32_t b = 0; b < 12; ++b)
                kernel.memory.set_u8(game::controllerPakSaveImage(port) + game::controller_pak_save::courseSlotList + b,
                                     0xFF);
    }
    // One game frame may take several retraces, so this waits for the frame counter to move. It
    // gives up quietly after four; enter() is what reports a screen that never advances.
    void frame() {
        const int16_t before = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == before; ++i)
            kernel.retrace();
    }
    // Slot 0 of the task holds the function it currently runs, which is how enter() sees the
    // hand-over. The result is 0 when no screen task exists.
    uint32_t screenPhase() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == game::kScreenTask)
                return kernel.memory.u32(game::gameTaskSlot(t, 0));
        return 0;
    }
    // Passes until the entry has handed over to `next`.
    void enter(uint32_t entry, uint32_t next) {
        // A failed ASSERT in this helper returns from the helper alone, so the checks after
        // enter() in the test still run.
        game::createGameTask(kernel.rdram(), game::kScreenTask, entry, 100);
        for (int i = 0; i < 30 && screenPhase() != next; ++i)
            frame();
        ASSERT_EQ(screenPhase(), next);
    }
    // The base is looked up through the handle on each call, since the heap may move its blocks.
    // Sampling every 997th byte keeps the check short yet still varies the expected value: 3 at
    // offset 0, 70 at offset 997.
    bool boardBlockLoaded() {
        const uint32_t block =
            game::getRelocatableHeapBlockBase(kernel.rdram(), game::getAssetHandle(kernel.rdram(), 12));
        for (size_t i = 0; i < board.size(); i += 997)
            if (kernel.memory.u8(block + static_cast<uint32_t>(i)) != board[i])
                return false;
        return true;
    }

    std::vector<uint8_t> board;
    FrontEndHarness kernel;
};

TEST_F(BoardSelectBoot, TheRaceEntryLoadsItsAssetsAndSetsUpEveryPlayer) {
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
    // Any value but 0xFF makes board 10 owned in port 1's save, matching the board chosen on the
    // next line. The entry has to keep that choice.
    kernel.memory.set_u8(game::controllerPakSaveImage(1) + game::controller_pak_save::courseSlotList + 10, 3);
    kernel.memory.set_u8(game::racePlayerRecord(1) + game::race_player::setupBoard, 10);
    // Record 3 lies outside the two players in this race, so its highlight dropping from 7 to 0
    // shows that the reset is not limited to active players.
    kernel.memory.set_u8(game::racePlayerRecord(3) + game::race_player::menuHighlight, 7);
    kernel.memory.set_u32(game::screenExitCode, 5);
    enter(addr::initMultiplayerCourseSelectMenu, addr::updateMultiplayerCourseSelectMenu);
    for (uint32_t slot : {12u, 13u, 31u, 33u, 34u, 35u, 36u, 37u, 38u})
        EXPECT_NE(game::getAssetHandle(kernel.rdram(), slot), game::kNoRelocatableHeapBlock) << "slot " << slot;
    EXPECT_TRUE(boardBlockLoaded()) << "the board block is read raw";
    EXPECT_EQ(kernel.memory.u32(game::screenExitCode), 0u);
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(3) + game::race_player::menuHighlight), 0);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectCursorSlot + 1), 3) << "player 1 back on its extra board";
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(1) + game::race_player::setupBoard), 10);
    EXPECT_EQ(kernel.memory.u8(game::viewportRecord(1) + game::viewport::enabled), 1);
    EXPECT_EQ(kernel.memory.u32(game::raceCameraRecord(3) + 0x24), 0x00894000u);
}

TEST_F(BoardSelectBoot, TheShopEntryAnnouncesClearsItsBlockAfterTheWidgetPassAndResetsTheLeaveChoice) {
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
    kernel.memory.set_u8(game::controllerPakSaveImage(0) + game::controller_pak_save::extraUnlockMask, 0x05);
    // These values are non-zero beforehand so that the zeros expected below prove a write by the
    // entry, not memory that was already clear.
    kernel.memory.set_u8(game::courseSelectShopMode, 2);
    kernel.memory.set_u8(game::shopMenuCursorState, 4);
    kernel.memory.set_u16(game::courseSelectMessage, 2);
    kernel.memory.set_u8(game::racePlayerRecord(0) + game::race_player::setupBoard, 7);
    enter(addr::initCourseSelectMenu, addr::updateCourseSelectModeMenu);
    for (uint32_t slot : {12u, 13u, 28u, 33u, 34u, 35u, 36u, 37u, 38u, 39u})
        EXPECT_NE(game::getAssetHandle(kernel.rdram(), slot), game::kNoRelocatableHeapBlock) << "slot " << slot;
    EXPECT_TRUE(boardBlockLoaded());
    // The entry adds bits 3 and 5 and keeps the two already set: 0x05 | 0x28 = 0x2D. The notice
    // flag checked next is raised along with them.
    EXPECT_EQ(kernel.memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::extraUnlockMask), 0x2D);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuUnlockNotice), 1);
    EXPECT_EQ(kernel.memory.u8(game::courseSelectShopMode), 0);
    EXPECT_EQ(kernel.memory.u8(game::shopMenuCursorState), 0);
    EXPECT_EQ(kernel.memory.u16(game::courseSelectMessage), 0);
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(0) + game::race_player::setupBoard), 0);
    EXPECT_EQ(kernel.memory.u32(game::raceCameraRecord(0) + 0x24), 0x00A40000u);
}

}  // namespace board_select_boot_test
}  // namespace phc::test
