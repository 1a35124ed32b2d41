#pragma once
// The board shop's passes: the shop's flow mode with one player who owns
// board 0 and has 2,000 in money, prices for every board, the flow asleep in
// the shop's handler and the shop at its mode menu.

#include <gtest/gtest.h>

#include "game/frontend/ScreenFlow.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/game/screens/boards/BoardSelectPasses.h"

namespace phc::test {
namespace board_select_test {

inline constexpr uint32_t kSaveMask = 0x800EC9F0 + 0x78D7;

class BoardShop : public BoardSelect {
protected:
    BoardShop() {
        kernel.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, 3);
        setPlayers(1);
        setPlayer(0, 0, 0);
        setPaint(0, 0, 0);
        setMoney(2000);
        for (uint32_t b = 0; b < 12; ++b)
            kernel.memory.set_u32(game::boardPriceTable + 4 * b, 5000 + 100 * b);
        kernel.memory.set_u32(game::boardPriceTable + 4 * 3, 1050);
        game::configureBoardSelectViewports(rdram(), 1);
    }
    void setMoney(uint32_t m) { kernel.memory.set_u32(record(0) + game::race_player::money, m); }
    uint32_t money() { return kernel.memory.u32(record(0) + game::race_player::money); }
    uint8_t savePaint(uint32_t b) {
        return kernel.memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::courseSlotList + b);
    }
    // The flow asleep in the shop's handler and the shop at its mode menu.
    void openShop() {
        game::createGameTask(rdram(), kFlow, addr::openRaceSplitscreenSelectFlow, 100);
        game::suspendGameTask(rdram(), kFlow);
        game::createGameTask(rdram(), kScreen, addr::updateCourseSelectModeMenu, 100);
        setWord(kScreen, game::board_select_task::fadeAlpha, 255);
    }
    uint8_t cursorState() { return kernel.memory.u8(game::shopMenuCursorState); }
    uint8_t choice() { return kernel.memory.u8(game::courseSelectShopMode); }
    void runToTheModeMenu() {
        const int n = runUntil([&] { return cursorState() == 1; });
        ASSERT_EQ(cursorState(), 1) << "after " << n << " passes";
    }
};

}  // namespace board_select_test
}  // namespace phc::test
