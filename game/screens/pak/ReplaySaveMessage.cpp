// The replay-save message: two timed full-screen pages about saving to the
// Controller Pak, each fading in from black, held for 80 frames and fading out,
// with a black pause between them; then the screen hands task 0 back. No
// input is read.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

namespace msg = replay_save_message;

// One frame of a page's fade-in and hold; true when the hold has ended.
bool fadeInAndHold(uint8_t* rdram) {
    // The alpha is stepped first and the hold counter moves only once alpha reads 0, so the frame
    // that finishes the fade does not count towards the hold. The caller must have zeroed the
    // counter beforehand, or the page would be held for too short a time.
    const int32_t alpha = load(rdram, screenWord(rdram, msg::alphaWord));
    if (alpha != 0) {
        store(rdram, screenWord(rdram, msg::alphaWord), stepMenuFadeAlpha(rdram, alpha, kReplaySaveMessageFadeStep, 0));
    } else {
        store(rdram, screenWord(rdram, msg::counterWord), load(rdram, screenWord(rdram, msg::counterWord)) + 1);
    }
    return load(rdram, screenWord(rdram, msg::counterWord)) >= kReplaySaveMessageHoldFrames;
}

// Carries the result of the fade step out of its block to the page load further down in the same
// step function.
struct Frame {
    uint32_t reachedBlack;
};

}  // namespace

PHC_STEP_FUNCTION(initControllerPakReplaySaveMessageFlow) {
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, kPakScreenViewportWidth, kPakScreenViewportHeight, kScreenWidth,
                              kScreenHeight, load(rdram, replaySaveMessageViewportAspect)});
    store(rdram, renderSkipInterval, 0);
    // Alpha 255 is black here and 0 shows the page, so the flow starts covered while the first
    // page loads.
    store(rdram, screenWord(rdram, msg::alphaWord), 255);
    store(rdram, screenWord(rdram, msg::counterWord), 0);
    store(rdram, menuFadeAlpha, 255);
    PHC_CALL(loadCompressedRomAsset, kReplaySaveMessageFirstPageRom[0], kReplaySaveMessageFirstPageRom[1],
             kReplaySaveMessageSlot);
    // The scheduler is set up before the icon's task is created in it, and the first
    // updateCallbackTasks below runs that task in this same step.
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initControllerPakMessageIcon, 0, kReplaySaveMessageIconPriority);
    setCurrentGameTaskCallback(rdram, addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakReplaySaveMessageFirstPageFadeIn) {
    if (fadeInAndHold(rdram)) {
        // The fade-out does not touch the counter, so clearing it here is what lets the pause
        // after it start from 0.
        store(rdram, screenWord(rdram, msg::counterWord), 0);
        setCurrentGameTaskCallback(rdram, addr::updateControllerPakReplaySaveMessageFirstPageFadeOut, 0);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakReplaySaveMessageFirstPageFadeOut, Frame) {
    self.reachedBlack = 0;
    {
        const int32_t alpha = load(rdram, screenWord(rdram, msg::alphaWord));
        // Black is recognised one frame late on purpose: the frame whose step arrives at 255 loads
        // the second page, and the next frame finds 255 already stored and just moves on to the
        // pause. The load therefore happens once.
        if (alpha == 255) {
            setCurrentGameTaskCallback(rdram, addr::waitForControllerPakReplaySaveMessageSecondPage, 0);
        } else {
            const int32_t next = stepMenuFadeAlpha(rdram, alpha, kReplaySaveMessageFadeStep, 1);
            store(rdram, screenWord(rdram, msg::alphaWord), next);
            self.reachedBlack = next == 255 ? 1 : 0;
        }
    }
    if (self.reachedBlack != 0) {
        // The icon's record is set up from the slot's new block before it is
        // drawn again (FileManagerWidgets.cpp), so the released block is
        // never read.
        releaseMenuAssetHandles(rdram);
        // The second page goes into the slot the first one used, after the handles are released
        // and while the screen is black, so the swap is not seen.
        PHC_CALL(loadCompressedRomAsset, kReplaySaveMessageSecondPageRom[0], kReplaySaveMessageSecondPageRom[1],
                 kReplaySaveMessageSlot);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(waitForControllerPakReplaySaveMessageSecondPage) {
    // The counter starts at 0 from the end of the first page's hold, so the pause lasts
    // kReplaySaveMessagePauseFrames calls.
    store(rdram, screenWord(rdram, msg::counterWord), load(rdram, screenWord(rdram, msg::counterWord)) + 1);
    if (load(rdram, screenWord(rdram, msg::counterWord)) >= kReplaySaveMessagePauseFrames) {
        // Both words that fadeInAndHold depends on are put back to their starting values: alpha at
        // black and, below, the counter at 0. A counter left at the pause length would shorten the
        // second hold.
        store(rdram, screenWord(rdram, msg::alphaWord), 255);
        store(rdram, menuFadeAlpha, 255);
        store(rdram, screenWord(rdram, msg::counterWord), 0);
        setCurrentGameTaskCallback(rdram, addr::updateControllerPakReplaySaveMessageSecondPageFadeIn, 0);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakReplaySaveMessageSecondPageFadeIn) {
    // The counter is not cleared this time, because the closing fade works from the alpha word
    // alone.
    if (fadeInAndHold(rdram)) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutControllerPakReplaySaveMessageFlow, 0);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutControllerPakReplaySaveMessageFlow) {
    // Any result other than Fading ends the step at once, without running the callback tasks again
    // on that frame.
    if (stepScreenFadeOut(rdram, screenWord(rdram, msg::alphaWord), kReplaySaveMessageFadeStep, kStartupFlowTask) !=
        ScreenFadeOut::Fading) {
        PHC_RETURN;
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
