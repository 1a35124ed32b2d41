#pragma once
// The board select screens' passes over the front end's harness without a
// boot: the layout tables and entry sounds in game data, every port's save
// with nothing owned, a heap with the render scratch so the widgets' draws
// queue, and the flow task asleep in its handler while the screen runs as
// task 4 past its entry (the asset loads need the booted game).

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/screens/boards/BoardSelect.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace board_select_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;
constexpr uint32_t kFlow = game::kRaceFlowTask;
constexpr uint32_t kScreen = game::kScreenTask;
constexpr int kEntrySounds[4] = {40, 41, 42, 43};

// The layout tables' synthetic values: spacing without / with the extra
// entry, the top y per screen row and kind, the hidden and resting x per
// screen column, for one, two and three or four players.
struct ColumnLayout {
    uint8_t spacing[2];
    int16_t top[2][2];
    int16_t x[2][2];
};
constexpr ColumnLayout kLayouts[3] = {
    {{32, 24}, {{-80, -88}, {-80, -88}}, {{-200, -136}, {-200, -136}}},
    {{20, 16}, {{-92, -96}, {8, 4}}, {{-200, -120}, {-200, -120}}},
    {{16, 12}, {{-92, -96}, {8, 4}}, {{-200, -128}, {-60, 12}}},
};

class BoardSelect : public ScreenPasses {
protected:
    BoardSelect() {
        expose_folder_functions<33>();
        // A heap with the render scratch, so the widgets' draws queue.
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        game::allocMenuRenderScratchBuffers(rdram());
        kernel.memory.set_u8(game::connectedControllerCount, 4);
        for (uint32_t l = 0; l < 3; ++l) {
            const uint32_t y = game::courseIconColumnYTable + 12 * l;
            kernel.memory.set_u16(y, kLayouts[l].spacing[0]);
            kernel.memory.set_u16(y + 2, kLayouts[l].spacing[1]);
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t e = 0; e < 2; ++e)
                    kernel.memory.set_u16(y + 4 + 4 * r + 2 * e, static_cast<uint16_t>(kLayouts[l].top[r][e]));
            const uint32_t x = game::courseIconColumnXTable + 8 * l;
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t j = 0; j < 2; ++j)
                    kernel.memory.set_u16(x + 4 * c + 2 * j, static_cast<uint16_t>(kLayouts[l].x[c][j]));
        }
        for (uint32_t k = 0; k < 4; ++k)
            kernel.memory.set_u16(game::boardSelectEntrySounds + 2 * k, static_cast<uint16_t>(kEntrySounds[k]));
        for (uint32_t k = 0; k < 7; ++k)
            kernel.memory.set_f32(game::boardSelectViewportAspects + 4 * k, 1.25f + 0.25f * static_cast<float>(k));
        for (uint32_t port = 0; port < 4; ++port)
            for (uint32_t b = 0; b < 12; ++b)
                setPaint(port, b, 0xFF);
        kernel.memory.set_u8(game::freeFramebufferCount, 2);
    }

    uint32_t record(uint32_t i) { return game::racePlayerRecord(i); }
    void setPaint(uint32_t port, uint32_t board, uint8_t paint) {
        kernel.memory.set_u8(game::controllerPakSaveImage(port) + game::controller_pak_save::courseSlotList + board,
                             paint);
    }
    void setPlayer(uint32_t i, uint8_t character, uint8_t board) {
        kernel.memory.set_u8(record(i) + game::race_player::setupCharacter, character);
        kernel.memory.set_u8(record(i) + game::race_player::setupBoard, board);
    }
    void setPlayers(uint8_t n) { kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, n); }

    // The flow task asleep in its handler and the screen as task 4 past its
    // entry (the asset loads need the booted game), fading in.
    void open(uint8_t players) {
        setPlayers(players);
        game::createGameTask(rdram(), kFlow, addr::handleMultiplayerCourseSelectFlow, 100);
        game::suspendGameTask(rdram(), kFlow);
        game::createGameTask(rdram(), kScreen, addr::updateMultiplayerCourseSelectMenu, 100);
        game::configureBoardSelectViewports(rdram(), players);
        game::setUpBoardSelectPlayers(rdram());
        setWord(kScreen, game::board_select_task::fadeAlpha, 255);
    }

    // One pass with the four ports' buttons; the sounds it queued.
    Sounds step(std::array<uint32_t, 4> pads = {}) {
        for (uint32_t p = 1; p < 4; ++p) {
            const uint32_t pad = game::padReads + game::pad_read::size * p;
            kernel.memory.set_u16(pad + game::pad_read::buttons, static_cast<uint16_t>(pads[p]));
            kernel.memory.set_u8(pad + game::pad_read::error, 0);
        }
        return pass(pads[0]);
    }
    // Passes until `done` holds (at most `limit`); the passes taken.
    template <typename Done>
    int runUntil(Done done, int limit = 200) {
        int n = 0;
        while (!done() && n < limit) {
            step();
            ++n;
        }
        return n;
    }

    uint8_t menu(uint32_t i) { return kernel.memory.u8(record(i) + game::race_player::menuHighlight); }
    uint8_t board(uint32_t i) { return kernel.memory.u8(record(i) + game::race_player::setupBoard); }
    uint8_t paint(uint32_t i) { return kernel.memory.u8(record(i) + game::race_player::setupBoardTexture); }
    int16_t rowState(uint32_t i) { return kernel.memory.s16(game::courseSelectRowMenuState + 2 * i); }
    int8_t slot(uint32_t i) { return static_cast<int8_t>(kernel.memory.u8(game::courseSelectCursorSlot + i)); }
    uint8_t countdown() { return kernel.memory.u8(game::courseSelectEndCountdown); }
    uint8_t changeCount(uint32_t i) { return kernel.memory.u8(game::courseSelectBoardChangeCount + i); }
    int32_t code() { return kernel.memory.s32(game::screenExitCode); }
    bool cursorsReady(uint32_t players) {
        for (uint32_t i = 0; i < players; ++i)
            if (kernel.memory.u8(game::courseSelectCursorState + i) != 1)
                return false;
        return true;
    }
    // The live widget running `update`, 0 when none.
    uint32_t widget(uint32_t update) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (kernel.memory.s16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == update)
                return t;
        }
        return 0;
    }
    // From the first pass until every player's list takes input.
    void runToTheLists(uint32_t players) {
        const int n = runUntil([&] { return cursorsReady(players); });
        ASSERT_TRUE(cursorsReady(players)) << "after " << n << " passes";
    }
    // Player i's row menu open: a press of A on the list, then passes.
    void openRowMenu(uint32_t i) {
        std::array<uint32_t, 4> pads{};
        pads[i] = kA;
        step(pads);
        const int n = runUntil([&] { return rowState(i) >= 2 && rowState(i) <= 4; });
        ASSERT_TRUE(rowState(i) >= 2 && rowState(i) <= 4) << "after " << n << " passes, state " << rowState(i);
    }
    // Passes until player i's boards have finished changing.
    void settle(uint32_t i) {
        runUntil(
            [&] { return kernel.memory.s32(game::courseSelectSlideDistance + 4 * i) == 0 && changeCount(i) % 2 == 0; });
    }
    Sounds press(uint32_t i, uint32_t buttons) {
        std::array<uint32_t, 4> pads{};
        pads[i] = buttons;
        Sounds s = step(pads);
        return s;
    }
};

// Widgets called directly (no pass), with the screen task current so they
// read its hand-shake word.
class BoardWidgets : public BoardSelect {
protected:
    BoardWidgets() {
        const uint32_t screen = game::createGameTask(rdram(), kScreen, addr::updateMultiplayerCourseSelectMenu, 100);
        kernel.memory.set_u32(game::currentGameTask, screen);
    }
    void setHandshake(int32_t v) { setWord(kScreen, game::board_select_task::cardHandshake, v); }
    // The board previews' data: ten 8 x 8 board textures in slot 13, a model
    // block in slot 12, board m's display list at 0x80300000 + 0x10 m and an
    // unbounded frame. The texture sheet's address.
    uint32_t placeBoardModels() {
        std::vector<menu_test::FrameSpec> textures(10, menu_test::FrameSpec{8, 8, 0});
        const uint32_t sheet =
            menu_test::placeInSlot(rdram(), 13, menu_test::sheetBytes(textures, menu_test::distinctPalette(2)));
        menu_test::placeInSlot(rdram(), 12, std::vector<uint8_t>(64, 0));
        for (uint32_t m = 0; m < 15; ++m)
            kernel.memory.set_u32(game::raceBoardDisplayListTable + 4 * m, 0x80300000 + 0x10 * m);
        kernel.memory.set_u32(game::frameWorkArea, 0);
        kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
        return sheet;
    }
    // One run of the preview draw `draw` on `task` in viewport v: the board's
    // display list it called and the texture image it loaded (0 for none).
    struct DrawnBoard {
        uint32_t list, image;
    };
    DrawnBoard drawBoardIn(game::FunctionId draw, uint32_t task, uint32_t v) {
        constexpr uint32_t kList = 0x80500000;
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        kernel.memory.set_u8(game::currentViewportIndex, static_cast<uint8_t>(v));
        kernel.call(draw, {task});
        DrawnBoard drawn{0, 0};
        for (uint32_t at = kList; at < kernel.memory.u32(game::displayListCursor); at += 8) {
            if (kernel.memory.u32(at) == 0x06000000)
                drawn.list = kernel.memory.u32(at + 4);
            if (kernel.memory.u32(at) == 0xFD500000)
                drawn.image = kernel.memory.u32(at + 4);
        }
        return drawn;
    }
    uint32_t make(uint32_t init, void (*initHost)(uint8_t*, uint32_t)) {
        const uint32_t t = game::createCallbackTask(rdram(), init, 0, 98);
        EXPECT_NE(t, 0u);
        initHost(rdram(), t);
        return t;
    }
};

// The widgets' draw callbacks read back as sprites: a sheet of 40 frames of
// 8 x 8 texels, each with its own palette 0, in every sheet slot the board
// widgets draw from, and the full-screen drawing area with its origin at the
// screen's centre (160, 120).
class BoardDraws : public BoardWidgets {
protected:
    static constexpr uint32_t kFrames = 40;
    BoardDraws() {
        const std::vector<menu_test::FrameSpec> frames(kFrames, menu_test::FrameSpec{8, 8, 0});
        for (uint32_t slot : {game::kBoardSpareSheetSlot, game::kBoardIconSheetSlot, game::kBoardBannerSheetSlot,
                              game::kBoardPanelSheetSlot, game::kBoardShopSheetSlot})
            sheets[slot] =
                menu_test::placeInSlot(rdram(), slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(slot)));
        kernel.memory.set_u16(game::menuDrawExtentX, 320);
        kernel.memory.set_u16(game::menuDrawExtentY, 240);
        kernel.memory.set_u16(game::menuDrawOriginX, 160);
        kernel.memory.set_u16(game::menuDrawOriginY, 120);
        kernel.memory.set_u32(game::frameWorkArea, 0);
        kernel.memory.set_u32(game::displayListScratchBase, 0x80600000);
    }
    // The sprites one call of the draw callback `draw` on `task` appends.
    std::vector<menu_test::DrawnSprite> drawn(void (*draw)(uint8_t*, uint32_t), uint32_t task) {
        constexpr uint32_t kList = 0x80500000;
        kernel.memory.set_u32(game::displayListCursor, kList);
        kernel.memory.set_u32(game::displayListScratchCursor, 0x80600000);
        draw(rdram(), task);
        return menu_test::drawnSprites(rdram(), kList, kernel.memory.u32(game::displayListCursor));
    }
    // Frame `frame` of the sheet in `slot` at screen (x, y), whole, in its own
    // palette, with `shade`.
    menu_test::DrawnSprite sprite(uint32_t slot, uint32_t frame, int x, int y, int shade = 256) {
        return {x,
                y,
                8,
                8,
                menu_test::frameImage(rdram(), sheets[slot], frame),
                menu_test::sheetPalette(sheets[slot], kFrames, 0),
                shade};
    }
    uint32_t sheets[64] = {};
};

}  // namespace board_select_test
}  // namespace phc::test
