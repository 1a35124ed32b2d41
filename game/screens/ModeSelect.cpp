// The mode select: a short menu in the main menu's task (training course,
// mode previews, back) over the turning boards and one character. Training
// and the previews run as game task 4 while task 3 waits at initMainMenu;
// back restarts the main menu in the same task.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/camera/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

// Runs the menu as four callbacks that the task passes through in turn: init loads the assets and
// creates the widgets, update fades in and reads the pad, the fade-out covers the picture, and
// exit starts what was chosen. screenExitCode holds the cursor entry 0..2 through all of them and
// is also what the entries widget highlights, while menuSelectionDone tells that widget the choice
// is made. Both middle callbacks keep stepping the camera, model and widgets, so the scene stays
// alive during the fades.
constexpr int16_t kModel = 4;
constexpr int32_t kFadeStep = 16;
constexpr Field<int16_t> kViewportOverlayAlpha{0x08};

// Advances the model's animation and queues its draw for this pass. The widgets are not run here:
// each caller follows with updateCallbackTasks.
void sceneAndWidgets(uint8_t* rdram) {
    loopMainMenuSceneModelAnimation(rdram, kModel);
    addMainMenuSceneModelDrawCallback(rdram, kModel);
}

}  // namespace

PHC_STEP_FUNCTION(initMainMenuModeSelect) {
    resetAllViewports(rdram);
    store(rdram, viewports + kViewportOverlayAlpha, 128);
    store(rdram, renderFrameSkip, 0);
    configureMenuViewport(
        rdram, {0, 160, 120, 288, 208, 320, 240, screenViewportAspect(rdram, ScreenData::modeSelectViewportAspect)});
    PHC_CALL(loadRawRomAsset, kBoardModelRom[0], kBoardModelRom[1], kBoardModelSlot);
    PHC_CALL(loadCompressedRomAsset, kBoardModelSegmentRom[0], kBoardModelSegmentRom[1], kBoardModelSegmentSlot);
    PHC_CALL(loadCompressedRomAsset, kModeSelectSheetRom[0], kModeSelectSheetRom[1], kModeSelectSheetSlot);
    PHC_CALL(resetRaceCameras);
    PHC_CALL(setRaceCameraMode, 0, 31);
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuBoardModels, 0, 100, 0);
    // Both cells are shared with the entries widget, so they are reset before it can run: a
    // leftover 1 in menuSelectionDone would make the highlighted entry flicker from the start.
    store(rdram, screenExitCode, 0);
    store(rdram, menuSelectionDone, 0);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuModeSelectMenuOptions, 0, 100, 0);
    setBootFadeColor(rdram, 32, 64, 80);
    PHC_CALL(loadMainMenuSceneModelAnimationBank);
    PHC_CALL(initMainMenuSceneModel, 4, 4);
    setMainMenuSceneModelAnimation(rdram, kModel, 5);
    setMainMenuSceneModelPosition(rdram, kModel, -32 * 65536, 0, 5279744);  // (-32.0, 0, 80.5625)
    setMainMenuSceneModelRotation(rdram, kModel, 0, 256, 0);
    setCurrentGameTaskCallback(rdram, addr::updateMainMenuModeSelect, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

PHC_STEP_FUNCTION(updateMainMenuModeSelect) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        // Input is read only once the step goes below 0. From 16 the pass stores 0 and reads
        // nothing; the next computes -16, stores 0 again and reads the pad, as does each later
        // pass.
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            const uint32_t pressed = load(rdram, inputPressed[0]);
            int32_t entry = load(rdram, screenExitCode);
            // The entry stops at 0 and 2 instead of wrapping. Up is applied before down, so both
            // pressed at entry 1 go to 0 and back to 1, with two sounds.
            if ((pressed & kMenuUp) != 0 && entry != 0) {
                enqueueSoundEffect(rdram, 25, 50);
                --entry;
            }
            if ((pressed & kMenuDown) != 0 && entry != 2) {
                enqueueSoundEffect(rdram, 25, 50);
                ++entry;
            }
            store(rdram, screenExitCode, entry);
            if ((pressed & kMenuConfirm) != 0) {
                enqueueSoundEffect(rdram, 24, 50);
                if ((pressed & kButtonB) != 0) {
                    store(rdram, screenExitCode, 2);  // B is always back, even with A
                }
                store(rdram, menuSelectionDone, 1);
                // Tested after B has had its chance to force entry 2, so both ways of going back
                // request the music stop; the other entries do not.
                if (load(rdram, screenExitCode) == 2) {
                    requestMusicSequenceStop(rdram, 60);
                }
                setCurrentGameTaskCallback(rdram, addr::fadeOutMainMenuModeSelect, 0);
            }
        }
    }
    PHC_CALL(updateRaceCamera, 0);
    sceneAndWidgets(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutMainMenuModeSelect) {
    stepMenuFadeOut(rdram, kFadeStep, addr::exitMainMenuModeSelect, MenuFadeEnd::PastCovered);
    PHC_CALL(updateRaceCamera, 0);
    sceneAndWidgets(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(exitMainMenuModeSelect) {
    // Returning leaves the callback as it is, so the count is tested again on the next pass, and
    // no asset handle is released until it reads 2.
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    // Set before the task may be suspended, so it resumes at initMainMenu. Entry 2 creates and
    // suspends nothing, and the task simply goes on there.
    setCurrentGameTaskCallback(rdram, addr::initMainMenu, 0);
    {
        const int32_t entry = load(rdram, screenExitCode);
        if (entry == 0) {
            createGameTask(rdram, kScreenTask, addr::startTrainingCourseFlow, kFrontEndTaskPriority);
            suspendGameTask(rdram, kMainMenuTask);
        } else if (entry == 1) {
            createGameTask(rdram, kScreenTask, addr::startMainMenuModePreviewRaceFlow, kFrontEndTaskPriority);
            suspendGameTask(rdram, kMainMenuTask);
        }
    }
    PHC_END;
}

}  // namespace game
