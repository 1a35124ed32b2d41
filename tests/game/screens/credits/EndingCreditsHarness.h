#pragma once
// The booted game opening the ending credits over a synthetic cartridge: the
// credits' assets, 25 pages of one short line, the characters' models and an
// ending animation bank in slot 63 whose animation lengths the test chooses;
// and a trace of the cast (the phase's writes with the states that ran in
// their frame, each actor's state changes, the model draws) with the check
// that flags a phase wait entered after its value was written.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/screens/credits/EndingAnimationBank.h"

namespace phc::test {
namespace ending_credits_flow_test {

namespace addr = game::addr;
constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kFlow = game::kRaceFlowTask;
inline constexpr uint32_t kCastModelAssetARom = 0x4000;
inline constexpr uint32_t kCastModelAssetBRom = 0x8000;

// Live callback tasks running `callback`.
inline int tasksRunning(GuestRdram& memory, uint32_t callback) {
    int n = 0;
    for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
        const uint32_t task = game::callbackTaskRecord(i);
        if (memory.s16(task + game::callback_task::inUse) != 0 &&
            memory.u32(task + game::callback_task::callback) == callback)
            ++n;
    }
    return n;
}

inline std::vector<uint8_t> compressed(const std::vector<uint8_t>& bytes) { return encode_compressed_asset(bytes, 0); }

class BootedCredits : public ::testing::Test {
protected:
    void SetUp() override {
        expose_folder_functions<36>();
        const std::vector<menu_test::FrameSpec> sheet(56, menu_test::FrameSpec{16, 16});
        const std::vector<menu_test::FrameSpec> font(8, menu_test::FrameSpec{16, 16});
        place(game::kEndingCreditsAssets[0], compressed(menu_test::sheetBytes(sheet, menu_test::distinctPalette(1))));
        place(game::kEndingCreditsAssets[1], compressed(menu_test::sheetBytes(font, menu_test::distinctPalette(2))));
        // The transition widgets draw every cell of their 288 by 208 window that is not empty, wrapping over
        // the map, every frame of the thousands these tests run: two cells in each map keep both tile depths
        // drawn, at a small part of the cost of full maps.
        const auto sparse = [](uint32_t column, uint32_t row) { return !(row == 1 && column % 4 == 1); };
        place(game::kEndingCreditsAssets[2], compressed(menu_test::tilemapAsset(8, 6, 16, true, {0, 0, 0, 0}, sparse)));
        place(game::kEndingCreditsAssets[3],
              compressed(menu_test::tilemapAsset(6, 4, 16, false, {0, 0, 0, 0}, sparse)));
        place(game::kEndingBoardTextureAsset, compressed(menu_test::sheetBytes(font, menu_test::distinctPalette(3))));
        std::vector<uint8_t> board(game::kEndingBoardModelSize);
        for (size_t i = 0; i < board.size(); ++i)
            board[i] = static_cast<uint8_t>(i * 7);
        kernel.os.place_rom(game::kEndingBoardModelRomStart, board);
        boardBytes = board;
        place(
            {game::kEndingAnimationBankRomStart, game::kEndingAnimationBankRomEnd, 63},
            compressed(animationLengths.empty() ? std::vector<uint8_t>(16, 0) : endingAnimationBank(animationLengths)));
        const std::vector<uint8_t> modelB = compressed(std::vector<uint8_t>(128, 7));
        kernel.os.place_rom(kCastModelAssetARom, std::vector<uint8_t>(96, 0x3C));
        kernel.os.place_rom(kCastModelAssetBRom, modelB);
        kernel.boot();
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        // Game data: the viewport's aspect and 25 pages of one short line.
        kernel.memory.set_u32(game::endingViewportAspect, 0x3FAAAAAB);
        // The five characters' models: one small asset pair for all.
        for (uint32_t c = 0; c < 5; ++c) {
            kernel.memory.set_words(game::menuSceneModelAssetARanges + 8 * c,
                                    {kCastModelAssetARom, kCastModelAssetARom + 96});
            kernel.memory.set_words(game::menuSceneModelAssetBRanges + 8 * c,
                                    {kCastModelAssetBRom, kCastModelAssetBRom + static_cast<uint32_t>(modelB.size())});
        }
        for (uint32_t page = 0; page < game::kEndingCreditsPageCount; ++page) {
            const uint32_t layout = game::endingCreditsPageLayouts + game::kEndingPageLayoutSize * page;
            kernel.memory.set_u16(layout, 1);
            kernel.memory.set_u16(layout + 2, static_cast<uint16_t>(-40));
            kernel.memory.set_u16(layout + 4, static_cast<uint16_t>(-30));
            const uint32_t text = game::endingCreditsPageText + game::kEndingPageTextSize * page;
            kernel.memory.set_u16(text, static_cast<uint16_t>(page % 8));
            kernel.memory.set_u16(text + 2, 0xFFFF);
        }
        // The race flow opens the credits.
        kernel.memory.set_u8(game::pendingEndingCreditsFlag, 1);
        game::createGameTask(kernel.rdram(), kFlow, addr::openEndingCreditsIfUnlockedFlow, 100);
    }
    void place(const game::EndingCreditsAsset& asset, const std::vector<uint8_t>& coded) {
        ASSERT_LE(coded.size(), asset.romEnd - asset.romStart);
        kernel.os.place_rom(asset.romStart, coded);
    }
    // One game frame.
    void pass() {
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        ASSERT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
    }
    uint32_t screenTask() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == kScreen)
                return t;
        return 0;
    }
    uint32_t screenPhase() { return screenTask() == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(screenTask(), 0)); }
    uint16_t creditsPhase() { return kernel.memory.u16(game::endingCreditsPhase); }
    uint32_t flowPhase() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == kFlow)
                return kernel.memory.u32(game::gameTaskSlot(t, 0));
        return 0;
    }
    // Passes until `done` or `limit`; the passes run.
    template <class Done>
    int passUntil(Done done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            pass();
            if (done())
                return n;
        }
        return limit + 1;
    }

    FrontEndHarness kernel;
    std::vector<uint8_t> boardBytes;
    // The ending bank's animation lengths (index: animation); an empty list
    // leaves the bank's 16 bytes zero.
    std::vector<int> animationLengths = std::vector<int>(98, 10);
};

// What the cast did, pass by pass.
class EndingCastTrace {
public:
    struct Write {
        int frame;
        uint16_t value;
        std::set<uint32_t> ran;  // the callbacks of the tasks live before the pass
    };
    struct Change {
        int frame;
        uint32_t task;
        uint32_t state;
    };
    // The rows whose phase waits the liveness check knows.
    explicit EndingCastTrace(std::vector<std::span<const game::EndingCastRow>> tables) : tables_(std::move(tables)) {}

    // Before a pass: the live tasks' callbacks.
    void before(GuestRdram& memory) {
        ran_.clear();
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t task = game::callbackTaskRecord(i);
            if (memory.s16(task + game::callback_task::inUse) != 0)
                ran_.insert(memory.u32(task + game::callback_task::callback));
        }
    }
    // After it: the phase, the actors' states, the draws.
    void after(GuestRdram& memory, int frame) {
        const uint16_t phase = memory.u16(game::endingCreditsPhase);
        if (phase != phase_) {
            writes.push_back({frame, phase, ran_});
            written_.insert(phase);
            phase_ = phase;
        }
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t task = game::callbackTaskRecord(i);
            if (memory.s16(task + game::callback_task::inUse) == 0)
                continue;
            const uint32_t state = memory.u32(task + game::callback_task::callback);
            const game::EndingCastRow* row = rowOf(state);
            if (row == nullptr || states_[task] == state)
                continue;
            states_[task] = state;
            changes.push_back({frame, task, state});
            // A wait for a value already written, which the phase has left.
            if (row->test.kind == game::CastTestKind::PhaseEquals) {
                const auto value = static_cast<uint16_t>(row->test.value);
                if (value != phase && written_.count(value) != 0)
                    missedWaits.push_back(state);
            }
        }
    }
    const game::EndingCastRow* rowOf(uint32_t state) const {
        for (std::span<const game::EndingCastRow> table : tables_)
            for (const game::EndingCastRow& row : table)
                if (row.state == state)
                    return &row;
        return nullptr;
    }
    // The state `task` is in now.
    uint32_t stateOf(uint32_t task) const {
        const auto found = states_.find(task);
        return found == states_.end() ? 0 : found->second;
    }
    std::vector<uint16_t> values() const {
        std::vector<uint16_t> out;
        for (const Write& write : writes)
            out.push_back(write.value);
        return out;
    }

    std::vector<Write> writes;
    std::vector<Change> changes;
    std::vector<uint32_t> missedWaits;

private:
    std::vector<std::span<const game::EndingCastRow>> tables_;
    std::set<uint32_t> ran_;
    std::set<uint16_t> written_;
    std::map<uint32_t, uint32_t> states_;
    uint16_t phase_ = 0;
};

}  // namespace ending_credits_flow_test
}  // namespace phc::test
