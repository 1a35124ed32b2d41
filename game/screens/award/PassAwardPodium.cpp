// The 3-D half of the pass award scene: the podium of the level reached and
// the course backdrop (their display lists written here, drawn in viewport 0
// only), the winner on the podium (model slot 0, viewport 0) and the four
// opponents behind (model slots 1 to 4, viewport 1), each a callback task.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/award/PassAward.h"

namespace game {

namespace {

constexpr uint32_t kSetSegment2 = 0xBC000806;
constexpr uint32_t kSetSegment3 = 0xBC000C06;
constexpr uint32_t kLoadModelViewNoPush = 0x01020040;
constexpr uint32_t kBackdropList = 0x020058A8;
constexpr uint32_t kPodiumLists[] = {0x02000000, 0x020006C8, 0x02000D78};
constexpr int32_t kVoicePriority = 50;
constexpr int16_t kOpponentDelayStep = 15;
constexpr int32_t kOpponentY = static_cast<int32_t>(0xFFB50000);  // -75.0
constexpr int32_t kOpponentZ = 0x00A00000;                        // 160.0
constexpr int16_t kHalfTurn = 2048;
constexpr uint16_t kOpponentViewport = 1;

int16_t userId(const uint8_t* rdram, uint32_t task) { return load_as<int16_t>(rdram, task + callback_task::userId); }

// Pipe sync, segments 2 and 3 at the two assets' current bases and the
// identity model-view matrix: the head of both lists.
void appendModelHead(uint8_t* rdram, uint32_t modelSlot, uint32_t textureSlot) {
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kSetSegment2, screenAssetBase(rdram, modelSlot));
    gfx::appendCommand(rdram, kSetSegment3, screenAssetBase(rdram, textureSlot));
    gfx::appendCommand(rdram, kLoadModelViewNoPush, passAwardModelMatrix);
}

}  // namespace

// ---- Podium and backdrop ----

void initPassAwardPodium(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::renderPassAwardPodium);
}

void renderPassAwardPodium(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, passAwardBackdropRenderQueue, addr::drawPassAwardCourseBackdrop, task);
    addRenderCallback(rdram, passAwardPodiumRenderQueue, addr::drawPassAwardPodiumModels, task);
}

void drawPassAwardCourseBackdrop(uint8_t* rdram, uint32_t /*task*/) {
    if (load(rdram, currentViewportIndex) != 0 || !gfx::drawerHasRoom(rdram, 5)) {
        return;
    }
    appendModelHead(rdram, kCourseBackdropModelSlot, kCourseBackdropTextureSlot);
    gfx::appendCommand(rdram, gfx::kDisplayList, kBackdropList);
}

// The podium of the task's level (user id 0..2); another id sets the segments
// and the matrix and calls no list, as the game does.
void drawPassAwardPodiumModels(uint8_t* rdram, uint32_t task) {
    if (load(rdram, currentViewportIndex) != 0 || !gfx::drawerHasRoom(rdram, 5)) {
        return;
    }
    appendModelHead(rdram, kPodiumModelSlot, kPodiumTextureSlot);
    const int16_t level = userId(rdram, task);
    if (level >= 0 && level < 3) {
        gfx::appendCommand(rdram, gfx::kDisplayList, kPodiumLists[level]);
    }
}

// ---- The winner ----

namespace {
struct WinnerSetUp {
    uint32_t task;
};
}  // namespace

PHC_STEP_FUNCTION(initPassAwardWinner, WinnerSetUp) {
    self.task = arg(ctx, 0);
    store(rdram, self.task + pass_award_winner::voicePending, 1);
    PHC_CALL(initMainMenuSceneModel, 0, userId(rdram, self.task));
    {
        const int16_t character = userId(rdram, self.task);
        setMainMenuSceneModelAnimation(rdram, 0, load(rdram, passAwardWinnerAnimations.at(character)));
        loopMainMenuSceneModelAnimation(rdram, 0);
        setMainMenuSceneModelPosition(rdram, 0, 0, 0, 0);
        setMainMenuSceneModelRotation(rdram, 0, 0, 0, 0);
        setCallbackTaskCallback(rdram, self.task, addr::updatePassAwardWinner);
    }
    PHC_END;
}

// Stands still while the screen fades in; on the first frame the fade has
// cleared the voice plays once and the winner starts moving.
void updatePassAwardWinner(uint8_t* rdram, uint32_t task) {
    if (load(rdram, menuFadeAlpha) != 0) {
        addMainMenuSceneModelDrawCallback(rdram, 0);
        return;
    }
    if (load(rdram, task + pass_award_winner::voicePending) != 0) {
        const int16_t character = userId(rdram, task);
        enqueueSoundEffect(rdram, load(rdram, passAwardWinnerVoices.at(character)), kVoicePriority);
        store(rdram, task + pass_award_winner::voicePending, 0);
    }
    loopMainMenuSceneModelAnimation(rdram, 0);
    setCallbackTaskCallback(rdram, task, addr::stopPassAwardWinner);
    addMainMenuSceneModelDrawCallbackForViewport0(rdram, 0);
}

void stopPassAwardWinner(uint8_t* rdram, uint32_t /*task*/) {
    loopMainMenuSceneModelAnimation(rdram, 0);
    addMainMenuSceneModelDrawCallbackForViewport0(rdram, 0);
}

// ---- The opponents ----

void createPassAwardOpponent(uint8_t* rdram, int32_t slot, int32_t character) {
    const uint32_t task =
        createCallbackTaskWithUserId(rdram, addr::initPassAwardOpponent, 0, 100, static_cast<uint32_t>(character));
    if (task != 0) {
        store(rdram, task + pass_award_opponent::modelSlot, slot);
    }
}

namespace {
struct OpponentSetUp {
    uint32_t task;
    int16_t slot;
};
}  // namespace

PHC_STEP_FUNCTION(initPassAwardOpponent, OpponentSetUp) {
    self.task = arg(ctx, 0);
    self.slot = static_cast<int16_t>(load(rdram, self.task + pass_award_opponent::modelSlot));
    store(rdram, self.task + pass_award_opponent::startDelay, static_cast<int16_t>(kOpponentDelayStep * self.slot));
    PHC_CALL(initMainMenuSceneModel, self.slot, userId(rdram, self.task));
    {
        const int16_t character = userId(rdram, self.task);
        setMainMenuSceneModelAnimation(rdram, self.slot, load(rdram, passAwardOpponentAnimations.at(character)));
        loopMainMenuSceneModelAnimation(rdram, self.slot);
        setMainMenuSceneModelPosition(rdram, self.slot, load(rdram, passAwardOpponentX.at(self.slot)), kOpponentY,
                                      kOpponentZ);
        setMainMenuSceneModelRotation(rdram, self.slot, 0, kHalfTurn, 0);
        setCallbackTaskCallback(rdram, self.task, addr::updatePassAwardOpponent);
    }
    PHC_END;
}

// Holds its first pose for 15 x k frames, then loops its animation; drawn in
// viewport 1 either way.
void updatePassAwardOpponent(uint8_t* rdram, uint32_t task) {
    const auto slot = static_cast<int16_t>(load(rdram, task + pass_award_opponent::modelSlot));
    const int16_t delay = load(rdram, task + pass_award_opponent::startDelay);
    if (delay != 0) {
        store(rdram, task + pass_award_opponent::startDelay, static_cast<int16_t>(delay - 1));
    } else {
        loopMainMenuSceneModelAnimation(rdram, slot);
    }
    addMainMenuSceneModelDrawCallbackForViewport(rdram, slot, kOpponentViewport);
}

PHC_PLAIN_FUNCTION(initPassAwardPodium)
PHC_PLAIN_FUNCTION(renderPassAwardPodium)
PHC_PLAIN_FUNCTION(drawPassAwardCourseBackdrop)
PHC_PLAIN_FUNCTION(drawPassAwardPodiumModels)
PHC_PLAIN_FUNCTION(updatePassAwardWinner)
PHC_PLAIN_FUNCTION(stopPassAwardWinner)
PHC_PLAIN_FUNCTION(createPassAwardOpponent)
PHC_PLAIN_FUNCTION(updatePassAwardOpponent)

}  // namespace game
