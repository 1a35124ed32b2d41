// The menus' fade-outs frame by frame: a screen's closing fade over its own
// fade level (the rise, the frame it covers, the wait for both render tasks
// and the hand-back to its flow), and the menu scene's fade of menuFadeAlpha
// with each of its three endings.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using game::MenuFadeEnd;
using game::ScreenFadeOut;

// A flow task 2 asleep while the screen's task 4 runs, the screen's level in
// its user word 0, one screen asset in slot 40 and a persistent one in slot 3.
class FadeWorld : public drawing_test::DrawingWorld {
public:
    // No scheduler pass runs here, so the constructor sets up by hand what one would leave,
    // including the current task: stepMenuFadeOut is given no task and changes the phase of the
    // current one. The globals start at values a fade step does not write (hold 2, skip interval
    // 3, exit code 7), so a write and an untouched field can be told apart. A free count of 1
    // means that one of the two render tasks is still busy.
    FadeWorld() {
        game::initGameTaskScheduler(rdram());
        flow = game::createGameTask(rdram(), game::kRaceFlowTask, game::addr::openRaceSplitscreenSelectFlow, 100);
        game::suspendGameTask(rdram(), game::kRaceFlowTask);
        screen = game::createGameTask(rdram(), game::kScreenTask, game::addr::fadeOutEndingCreditsFlow, 100);
        memory.set_u32(game::currentGameTask, screen);
        menu_test::placeInSlot(rdram(), kScreenSlot, std::vector<uint8_t>(32, 1));
        menu_test::placeInSlot(rdram(), kPersistentSlot, std::vector<uint8_t>(32, 2));
        memory.set_u8(game::renderHold, 2);
        memory.set_u8(game::renderSkipInterval, 3);
        memory.set_u8(game::freeRenderTaskCount, 1);
        memory.set_u32(game::screenExitCode, 7);
    }
    game::Cell<int32_t> levelWord() const { return {game::gameTaskUserWord(screen, 0)}; }
    // Walks the scheduler's task list, which ends at 0. Searching by id matters because the
    // address in `screen` says nothing about whether the task is still listed.
    bool taskAlive(uint32_t id) {
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t)) {
            if (memory.u8(t + game::game_task::id) == id)
                return true;
        }
        return false;
    }

    static constexpr uint32_t kScreenSlot = 40;
    static constexpr uint32_t kPersistentSlot = 3;
    uint32_t flow = 0;
    uint32_t screen = 0;
};

// The covering frame sets the level to 255 and renderHold to 1 but leaves the screen task alive;
// release and hand-back belong to later frames.
TEST(ScreenFadeOut, EachRiseStopsAt255AndOnlyTheFrameThatReachesItCovers) {
    struct Case {
        int32_t level;
        int16_t step;
        ScreenFadeOut result;
        int32_t after;
    };
    const std::vector<Case> cases = {
        {0, 16, ScreenFadeOut::Fading, 16},     {250, 3, ScreenFadeOut::Fading, 253},
        {239, 16, ScreenFadeOut::Covered, 255},  // 239 + 16 = 255 exactly
        {240, 15, ScreenFadeOut::Covered, 255},  // 255 exactly by another step
        {236, 36, ScreenFadeOut::Covered, 255},  // 272, held at 255
        {300, 16, ScreenFadeOut::Covered, 255},  // a level past covered still ends at 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " + " << c.step);
        // A fresh world for each case, because a covering step changes renderHold and would spoil
        // the next case's check.
        FadeWorld world;
        world.memory.set_u32(world.levelWord(), static_cast<uint32_t>(c.level));
        EXPECT_EQ(game::stepScreenFadeOut(world.rdram(), world.levelWord(), c.step, game::kRaceFlowTask), c.result);
        EXPECT_EQ(world.memory.s32(world.levelWord()), c.after);
        EXPECT_EQ(world.memory.s16(game::menuFadeAlpha), c.after) << "the overlay's level follows";
        // 2 is the constructor's value, so this also proves that a frame still fading does not
        // touch the hold.
        EXPECT_EQ(world.memory.u8(game::renderHold), c.result == ScreenFadeOut::Covered ? 1 : 2);
        EXPECT_TRUE(world.taskAlive(game::kScreenTask));
    }
}

TEST(ScreenFadeOut, ACoveredScreenWaitsForBothRenderTasksThenReleasesItsAssetsAndHandsBack) {
    FadeWorld world;
    // A level of exactly 255 marks the covering frame as already done, so the step goes straight
    // to waiting. The 300 in the table above is not that mark and still takes the covering step.
    world.memory.set_u32(world.levelWord(), 255);
    // Repeating the step shows that waiting has no time limit here and changes nothing: the asset
    // stays loaded, the hold keeps its 2 and the flow sleeps on.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(game::stepScreenFadeOut(world.rdram(), world.levelWord(), 16, game::kRaceFlowTask),
                  ScreenFadeOut::Waiting);
    }
    EXPECT_NE(game::getAssetHandle(world.rdram(), FadeWorld::kScreenSlot), game::kNoRelocatableHeapBlock);
    EXPECT_EQ(world.memory.u8(game::renderHold), 2);
    EXPECT_EQ(world.memory.s16(world.flow + game::game_task::state), game::kGameTaskSuspended);

    // With both render tasks free, no frame in progress can still be using the screen's assets, so
    // this one step releases them, clears the hold and skip interval, wakes the flow and removes
    // the screen task.
    world.memory.set_u8(game::freeRenderTaskCount, 2);
    EXPECT_EQ(game::stepScreenFadeOut(world.rdram(), world.levelWord(), 16, game::kRaceFlowTask), ScreenFadeOut::Ended);
    EXPECT_EQ(game::getAssetHandle(world.rdram(), FadeWorld::kScreenSlot), game::kNoRelocatableHeapBlock);
    // The release must spare persistent slots; slot 3 stands for those.
    EXPECT_NE(game::getAssetHandle(world.rdram(), FadeWorld::kPersistentSlot), game::kNoRelocatableHeapBlock);
    EXPECT_EQ(world.memory.u8(game::renderHold), 0);
    EXPECT_EQ(world.memory.u8(game::renderSkipInterval), 0);
    EXPECT_NE(world.memory.s16(world.flow + game::game_task::state), game::kGameTaskSuspended);
    EXPECT_FALSE(world.taskAlive(game::kScreenTask));
    EXPECT_EQ(world.memory.u32(game::screenExitCode), 7u) << "the result stays the screen's";
}

// PastCovered needs a sum above 255, AtCovered is content with 255. From 223 by 16 the levels are
// 239, 255 and 271: AtCovered finishes on the second step, PastCovered on the third. The level is
// 16 bits and signed, so 32760 + 16 becomes -32760, which is below 255 and does not finish.
TEST(MenuFadeOut, EachEndingFinishesOnItsOwnFrameAndLeavesItsLevel) {
    struct Case {
        MenuFadeEnd end;
        int16_t alpha;
        int16_t step;
        bool finished;
        int16_t after;
    };
    const std::vector<Case> cases = {
        {MenuFadeEnd::PastCovered, 223, 16, false, 239},
        {MenuFadeEnd::PastCovered, 239, 16, false, 255},  // 255 is not past
        {MenuFadeEnd::PastCovered, 240, 16, true, 255},   // 256, set back
        {MenuFadeEnd::AtCovered, 239, 16, true, 255},
        {MenuFadeEnd::AtCovered, 245, 16, true, 255},  // 261, set back
        {MenuFadeEnd::AtCovered, 200, 16, false, 216},
        {MenuFadeEnd::AtCoveredUnclamped, 240, 16, true, 256},  // left at 256
        {MenuFadeEnd::AtCoveredUnclamped, 238, 16, false, 254},
        {MenuFadeEnd::PastCovered, 32760, 16, false, -32760},  // the s16 wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.end) << ": " << c.alpha << " + " << c.step);
        FadeWorld world;
        world.memory.set_u16(game::menuFadeAlpha, static_cast<uint16_t>(c.alpha));
        // Keeps the phase the task started with, since an unfinished fade must leave it as it was.
        const uint32_t before = world.memory.u32(game::gameTaskSlot(world.screen, 0));
        EXPECT_EQ(game::stepMenuFadeOut(world.rdram(), c.step, game::addr::exitMainMenuSettings, c.end), c.finished);
        EXPECT_EQ(world.memory.s16(game::menuFadeAlpha), c.after);
        EXPECT_EQ(world.memory.u8(game::renderHold), c.finished ? 1 : 2);
        // Finishing puts the given exit phase into slot 0 of the current task, which the
        // constructor made the screen task.
        EXPECT_EQ(world.memory.u32(game::gameTaskSlot(world.screen, 0)),
                  c.finished ? game::addr::exitMainMenuSettings : before);
    }
}

}  // namespace
