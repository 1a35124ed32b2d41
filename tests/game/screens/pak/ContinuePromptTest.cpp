// The post-race continue prompt's widget called directly: its adoption of the
// shared phase and alpha, its pulse while choosing, and its end. (The screen
// itself runs in the booted game: PakScreensBootTest.cpp.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace continue_prompt_test {

namespace addr = game::addr;
class ContinuePromptWidget : public ScreenPasses {};

TEST_F(ContinuePromptWidget, AdoptsThePhaseWithItsAlphaPulsesWhileChoosingAndEndsWhenClosed) {
    const uint32_t widget = game::createCallbackTask(rdram(), addr::initControllerPakContinuePrompt, 0, 100);
    game::initControllerPakContinuePrompt(rdram(), widget);
    namespace w = game::continue_prompt_widget;
    EXPECT_EQ(kernel.memory.s16(widget + w::x), -112);
    EXPECT_EQ(kernel.memory.s16(widget + w::y), -40);
    EXPECT_EQ(kernel.memory.s16(widget + w::level), 256);
    // A game task whose cursor word the widget copies.
    game::createGameTask(rdram(), game::kScreenTask, addr::updateControllerPakContinuePromptFlow, 100);
    kernel.memory.set_u32(game::currentGameTask, task(game::kScreenTask));
    kernel.memory.set_u32(game::gameTaskUserWord(task(game::kScreenTask), 1), 1);
    kernel.memory.set_u16(game::continuePromptAlpha, 200);
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChoosing);
    std::vector<int16_t> levels;
    for (int f = 0; f < 32; ++f) {
        game::updateControllerPakContinuePrompt(rdram(), widget);
        levels.push_back(kernel.memory.s16(widget + w::level));
    }
    EXPECT_EQ(levels[0], 200 - 9) << "the adopted alpha, then the first step";
    EXPECT_EQ(levels[15], 200 - 9 * 16);
    EXPECT_EQ(levels[31], 200);
    EXPECT_EQ(kernel.memory.s32(widget + w::cursor), 1);
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptChosen);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(kernel.memory.s16(widget + w::level), 200) << "steady once chosen";
    kernel.memory.set_u8(game::continuePromptPhase, game::kContinuePromptClosed);
    game::updateControllerPakContinuePrompt(rdram(), widget);
    EXPECT_EQ(kernel.memory.s16(widget + game::callback_task::inUse), 0);
}

}  // namespace continue_prompt_test
}  // namespace phc::test
