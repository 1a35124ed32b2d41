// The ending credits' game task (id 4, opened over the race flow): the set-up
// frame, the 22-frame fade-in that creates the page text and the cast, the
// update that counts 300 frames at phase 0x43 and turns the orbit camera, and
// the fade-out that waits for both frame slots before it hands back to task 2.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

// Drives the credits as a chain of game task callbacks, each one naming its successor through
// setCurrentGameTaskCallback. Set-up fills the camera, the globals and the asset slots before it
// creates the three widgets, and the page text and cast join only when the fade-in is over. The
// callbacks share two task words: fadeAlpha, and frameCounter, which is first a delay counted down
// to 0 and then a count up from that 0. The way out depends on endingCreditsPhase, which this code
// clears and reads but never advances.
constexpr uint32_t kWidgetKind = 0;
constexpr uint32_t kWidgetPriority = 100;
constexpr int32_t kCameraDistance = 0x05D24000;  // 1490.25
constexpr int16_t kCameraAngleX = 4032;
constexpr int32_t kCameraOffsetY = static_cast<int32_t>(0xFFB60000u);  // -74.0
constexpr int32_t kFadeInDelay = 5;
// From 255, fifteen steps of 16 leave 15 and the sixteenth ends at 0. With the 5 delay frames
// before and the one frame that finds both words at 0, the fade-in takes 5 + 16 + 1 = 22 frames.
constexpr int16_t kFadeStep = 16;
constexpr int32_t kFramesToTheEnd = 300;
constexpr int32_t kCreditsMusicBank = 10;
constexpr int16_t kViewportFov = 20;
constexpr int32_t kViewportFarClip = 2800;

// The page text, then the cast in the order the choreography needs them to run.
constexpr uint32_t kActorInits[] = {
    addr::initEndingCreditsPageTextActor, addr::initEndingCreditsTarrow, addr::initEndingCreditsWrenna,
    addr::initEndingCreditsBorin,         addr::initEndingCreditsPippo,  addr::initEndingCreditsOriel,
};

// Kept in the step function's own state because the handle is needed again inside a later
// PHC_CALL.
struct SetUp {
    int32_t boardBlock;  // the board model block's handle, -1 when none
};

}  // namespace

// The camera reset comes ahead of the three camera stores, so nothing it writes can replace them.
// The assets are loaded before the widgets exist, so no widget runs against an unfilled slot.
PHC_STEP_FUNCTION(initEndingCreditsFlow, SetUp) {
    PHC_CALL(resetRaceCameras);
    store(rdram, raceCameras + race_camera::updateFunction, addr::updateMenuCameraObjectWithTargetOffsetCallback);
    store(rdram, raceCameras + race_camera::distance, kCameraDistance);
    store(rdram, raceCameras + race_camera::pitch, kCameraAngleX);
    resetAllViewports(rdram);
    configureViewportWithFovAndFarClip(rdram, {0, 160, 56, 288, 80, 320, 240, load(rdram, endingViewportAspect)},
                                       kViewportFov, kViewportFarClip);
    store(rdram, renderFrameSkip, 0);
    store(rdram, endingCameraTargetOffset.x, 0);
    store(rdram, endingCameraTargetOffset.y, kCameraOffsetY);
    store(rdram, endingCameraTargetOffset.z, 0);
    // Eight bytes from 0x8010B1A0 take in the phase, the relay token and the spin step. The phase
    // has to start at 0, since the page text sends its start signal only when it finds 0 there.
    // The aura flags begin just past these bytes and get their own clear.
    fill_bytes(rdram, endingCreditsGlobals, 0, 8);
    fill_bytes(rdram, endingAuraStopFlags, 0, kEndingAuraSlots);
    PHC_CALL(loadCompressedRomAsset, kEndingCreditsAssets[0].romStart, kEndingCreditsAssets[0].romEnd,
             kEndingCreditsAssets[0].slot);
    PHC_CALL(loadCompressedRomAsset, kEndingCreditsAssets[1].romStart, kEndingCreditsAssets[1].romEnd,
             kEndingCreditsAssets[1].slot);
    PHC_CALL(loadCompressedRomAsset, kEndingCreditsAssets[2].romStart, kEndingCreditsAssets[2].romEnd,
             kEndingCreditsAssets[2].slot);
    PHC_CALL(loadCompressedRomAsset, kEndingCreditsAssets[3].romStart, kEndingCreditsAssets[3].romEnd,
             kEndingCreditsAssets[3].slot);
    self.boardBlock = allocRelocatableHeapBlock(rdram, kEndingBoardModelSize);
    // The handle is stored before it is tested, so a failed allocation is recorded as -1 and does
    // not leave an earlier handle in the slot.
    setAssetHandle(rdram, kEndingBoardModelSlot, static_cast<RelocatableHeapHandle>(self.boardBlock));
    // A heap without room leaves the slot empty (-1): nothing is read then,
    // where the game would read the block to guest address 0.
    if (self.boardBlock != kNoRelocatableHeapBlock) {
        PHC_CALL(dmaReadRom, kEndingBoardModelRomStart,
                 getRelocatableHeapBlockBase(rdram, static_cast<RelocatableHeapHandle>(self.boardBlock)),
                 kEndingBoardModelSize);
    }
    PHC_CALL(loadCompressedRomAsset, kEndingBoardTextureAsset.romStart, kEndingBoardTextureAsset.romEnd,
             kEndingBoardTextureAsset.slot);
    PHC_CALL(loadMainMenuSceneModelAssets);
    // The scheduler is set up before the first createCallbackTask, as the tasks created below are
    // to be run by it.
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initEndingCreditsTransitionSnowboardIcon, kWidgetKind, kWidgetPriority);
    createCallbackTask(rdram, addr::initEndingCreditsTransitionLogoWipe, kWidgetKind, kWidgetPriority);
    createCallbackTask(rdram, addr::initEndingCreditsTransitionSnowflakeIcon, kWidgetKind, kWidgetPriority);
    // The task word is the value the fade steps from, and menuFadeAlpha is set to match so that
    // the screen starts covered.
    store(rdram, screenWord(rdram, ending_credits_task::fadeAlpha), 255);
    store(rdram, menuFadeAlpha, 255);
    store(rdram, screenWord(rdram, ending_credits_task::frameCounter), kFadeInDelay);
    setCurrentGameTaskCallback(rdram, addr::fadeInEndingCreditsFlow, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeInEndingCreditsFlow) {
    {
        // Exactly one branch runs in a frame: the delay first, then the fade, then the hand-over.
        // The braces end these locals ahead of the PHC_CALL below.
        const int32_t delay = load(rdram, screenWord(rdram, ending_credits_task::frameCounter));
        const int32_t alpha = load(rdram, screenWord(rdram, ending_credits_task::fadeAlpha));
        if (delay != 0) {
            store(rdram, screenWord(rdram, ending_credits_task::frameCounter), delay - 1);
        } else if (alpha != 0) {
            store(rdram, screenWord(rdram, ending_credits_task::fadeAlpha),
                  stepMenuFadeAlpha(rdram, alpha, kFadeStep, 0));
        } else {
            // Fully shown: the page text and the cast in the order they run.
            setCurrentGameTaskCallback(rdram, addr::updateEndingCreditsFlow, 0);
            // Runs once, because the callback has already been replaced. The actors share the
            // widgets' kind and priority, so the order of the table matters: changing it changes
            // the order in which the cast runs.
            for (const uint32_t init : kActorInits) {
                createCallbackTask(rdram, init, kWidgetKind, kWidgetPriority);
            }
            requestMusicSequenceBank(rdram, kCreditsMusicBank);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Counts only in frames that find the phase at 0x43. The fade-in left frameCounter at 0, so the
// first such frame stores 1 and the 300th starts the fade-out.
PHC_STEP_FUNCTION(updateEndingCreditsFlow) {
    if (load(rdram, endingCreditsPhase) == kEndingPhaseLogoClosed) {
        const int32_t frames = load(rdram, screenWord(rdram, ending_credits_task::frameCounter)) + 1;
        store(rdram, screenWord(rdram, ending_credits_task::frameCounter), frames);
        if (frames == kFramesToTheEnd) {
            // The last counted frame still runs the tasks and the camera below; the new callback
            // takes over afterwards.
            store(rdram, screenWord(rdram, ending_credits_task::frameCounter), 0);
            setCurrentGameTaskCallback(rdram, addr::fadeOutEndingCreditsFlow, 0);
        }
    }
    PHC_CALL(updateCallbackTasks);
    // The session is pointed at the camera that set-up configured before that camera's update
    // function is called through its cell. This comes after the tasks, so a target offset changed
    // by a task in this frame is there for the camera to read.
    store(rdram, frontEndSession + front_end_session::menuCamera, raceCameras);
    PHC_CALL_POINTER(load(rdram, raceCameras + race_camera::updateFunction));
    PHC_END;
}

// While the result is Fading the tasks keep running, but the camera is no longer updated and stays
// where the last update left it. With another result the function returns early and the tasks are
// not run.
PHC_STEP_FUNCTION(fadeOutEndingCreditsFlow) {
    if (stepScreenFadeOut(rdram, screenWord(rdram, ending_credits_task::fadeAlpha), kFadeStep, kRaceFlowTask) !=
        ScreenFadeOut::Fading) {
        PHC_RETURN;
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
