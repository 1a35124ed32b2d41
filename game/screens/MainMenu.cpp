// The main menu, game task 3: the title demo first, then the menu over its
// 3-D scene (five characters, two boards) with the logo, three options, a
// cursor and a sparkle; start, the mode select and the settings, and after
// 1200 idle passes an attract demo. A hidden button sequence runs on every
// pass.

#include "game/screens/MainMenu.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/MenuPanels.h"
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
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

// Runs the menu as one game task whose phases replace each other by changing the task's callback.
// initMainMenu loads the assets, creates the widgets and places the scene; updateMainMenu fades in
// and reads input; fadeOutMainMenu covers the screen, releases the assets and chooses what
// follows. The fade alpha, cursor, music delay and idle timer sit in the task's user words, so
// they last from pass to pass and phase to phase. The idle timer also tells the fade-out why it
// was started: zero means that time ran out, anything else that the player chose.
constexpr uint32_t kWidgetPriority = 100;
constexpr int32_t kIdlePasses = 1200;
constexpr int32_t kMusicDelay = 50;
constexpr int32_t kFadeInStep = 16;
constexpr int32_t kFadeOutStep = 40;
constexpr uint32_t kMenuCameraMode = 31;
constexpr uint32_t kSceneModels = 5;
constexpr float kDefaultMenuAspect = 320.0f / 240.0f;

// Converts to 16.16 fixed point, so 8.1875 becomes 536576. The cast truncates, but the scene's
// coordinates are multiples of 1/16 and convert exactly.
constexpr int32_t fixed16(double value) { return static_cast<int32_t>(value * 65536.0); }

// One model's starting animation, 16.16 position and rotation. The animation number is independent
// of the slot index: slot 1 plays animation 4.
struct SceneSlot {
    int32_t animation;
    int32_t x, y, z;
    int16_t rx, ry, rz;
};
// Slot k shows character k.
constexpr SceneSlot kScene[kSceneModels] = {
    {0, fixed16(8.1875), 0, fixed16(-43.9375), 0, 48, 0},    {4, fixed16(86.25), 0, fixed16(8.75), 0, 3536, 0},
    {3, fixed16(-94.8125), 0, fixed16(60.5), 0, 720, 0},     {1, fixed16(-76.0), 0, fixed16(-4.4375), 0, 432, 0},
    {5, fixed16(109.6875), 0, fixed16(78.5625), 0, 3536, 0},
};

// The scene's per-pass work after the camera: the five models animate and
// queue their draws.
void animateScene(uint8_t* rdram) {
    // All five animations advance before the first draw is queued.
    for (int16_t k = 0; k < static_cast<int16_t>(kSceneModels); ++k) {
        loopMainMenuSceneModelAnimation(rdram, k);
    }
    for (int16_t k = 0; k < static_cast<int16_t>(kSceneModels); ++k) {
        addMainMenuSceneModelDrawCallback(rdram, k);
    }
}

// The loop index lives in the step function's own state, reached as self.k, because the loops it
// drives contain PHC_CALL steps. The model loop and the rumble loop use it in turn.
struct SetUp {
    uint32_t k;
};

}  // namespace

float screenViewportAspect(const uint8_t* rdram, ScreenData data) {
    const uint32_t at = screenDataAddress(data);
    return at == 0 ? kDefaultMenuAspect : load(rdram, Cell<float>{at});
}

// The progress byte counts the steps accepted so far, and 255 marks a failed attempt. Words are
// compared whole, so an extra button spoils a step: with C-up accepted, adding C-down while C-up
// is still held reads 0x000C and fails, whereas releasing first reads 0 and then 0x0004, which
// advances.
uint32_t matchSecretCodeStep(uint8_t* rdram, const uint32_t* sequence, uint32_t length) {
    const uint8_t progress = load(rdram, mainMenuSecretCodeProgress);
    // Keeps the index below inside the sequence and also stops a failed attempt, since 255 is
    // above both limits.
    if (progress >= kMaxSecretCodeSteps || progress >= length) {
        return 0;
    }
    const uint32_t held = load(rdram, inputHeld[0]);
    // Before the first step is accepted a wrong word costs nothing; from then on it ends the
    // attempt.
    if (progress == 0) {
        if (held == sequence[0]) {
            store(rdram, mainMenuSecretCodeProgress, 1);
        }
        return 0;
    }
    // The previous press still held, or nothing held, is neither progress nor failure, so the
    // player may pause for any time between steps.
    if (held == sequence[progress - 1] || held == 0) {
        return 0;
    }
    if (held == sequence[progress]) {
        if (progress + 1u == length) {
            return 1;  // the last step: progress stays, so a held word matches again
        }
        store(rdram, mainMenuSecretCodeProgress, static_cast<uint8_t>(progress + 1));
        return 0;
    }
    // Locks the matcher until the progress is cleared, which initMainMenu does on entry.
    store(rdram, mainMenuSecretCodeProgress, 255);
    return 0;
}

uint32_t checkMainMenuSecretCode(uint8_t* rdram) {
    return matchSecretCodeStep(rdram, kMainMenuSecretCode, static_cast<uint32_t>(std::size(kMainMenuSecretCode)));
}

// Plays the title demo first; its end resumes this task at initMainMenu.
PHC_STEP_FUNCTION(enterMainMenuFromRace) {
    // Makes the two demos alternate. The next idle timeout finds 1 here, so fadeOutMainMenu clears
    // it and plays the menu demo; the timeout after that finds 0 and comes back to this function.
    store(rdram, mainMenuDemoPending, 1);
    setCurrentGameTaskCallback(rdram, addr::initMainMenu, 0);
    createGameTask(rdram, kScreenTask, addr::initTitleDemoRaceIntro, kFrontEndTaskPriority);
    suspendGameTask(rdram, kMainMenuTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initMainMenu, SetUp) {
    // Clearing the progress also lifts the lock of a failed attempt. The hidden mode flag is
    // cleared with it, so the sequence has to be entered again on each visit.
    store(rdram, mainMenuSecretCodeProgress, 0);
    store(rdram, hiddenModeFlag, 0);
    resetAllViewports(rdram);
    configureMenuViewport(
        rdram, {0, 160, 120, 288, 208, 320, 240, screenViewportAspect(rdram, ScreenData::mainMenuViewportAspect)});
    store(rdram, renderFrameSkip, 0);
    // The assets are loaded before the widgets are created, because the logo's init fills its
    // record from the loaded asset only once.
    PHC_CALL(loadCompressedRomAsset, kTitleMenuSheetRom[0], kTitleMenuSheetRom[1], kTitleMenuSheetSlot);
    PHC_CALL(loadCompressedRomAsset, kTitleLogoRom[0], kTitleLogoRom[1], kTitleLogoSlot);
    PHC_CALL(loadCompressedRomAsset, kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuGlyphSheetMainSlot);
    PHC_CALL(loadRawRomAsset, kBoardModelRom[0], kBoardModelRom[1], kBoardModelSlot);
    PHC_CALL(loadCompressedRomAsset, kBoardModelSegmentRom[0], kBoardModelSegmentRom[1], kBoardModelSegmentSlot);
    // 255 is fully covered; updateMainMenu steps it down to 0 before it takes any input.
    store(rdram, screenWord(rdram, main_menu_task::fadeAlpha), 255);
    store(rdram, screenWord(rdram, main_menu_task::cursor), 0);
    store(rdram, screenWord(rdram, main_menu_task::musicDelay), kMusicDelay);
    store(rdram, screenWord(rdram, main_menu_task::idleTimer), kIdlePasses);
    initCallbackTaskScheduler(rdram, 0);
    // With no controller connected the start prompt takes the place of the cursor. The choice is
    // made once per entry.
    if (load(rdram, connectedControllerCount) != 0) {
        createCallbackTask(rdram, addr::initMainMenuTitleCursor, 0, kWidgetPriority);
    } else {
        createCallbackTask(rdram, addr::updateTitleScreenStartPrompt, 0, kWidgetPriority);
    }
    createCallbackTask(rdram, addr::initMainMenuTitleOptions, 0, kWidgetPriority);
    createCallbackTask(rdram, addr::initMainMenuTitleLogo, 0, kWidgetPriority);
    createCallbackTaskWithUserId(rdram, addr::initTitleMenuSparkle, 0, kWidgetPriority, 0);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuBoardModels, 0, kWidgetPriority, 0);
    setBootFadeColor(rdram, 32, 64, 80);
    PHC_CALL(loadMainMenuSceneModelAnimationBank);
    for (self.k = 0; self.k < kSceneModels; ++self.k) {
        PHC_CALL(initMainMenuSceneModel, self.k, self.k);
        {
            const SceneSlot& slot = kScene[self.k];
            const auto k = static_cast<int16_t>(self.k);
            setMainMenuSceneModelAnimation(rdram, k, slot.animation);
            setMainMenuSceneModelPosition(rdram, k, slot.x, slot.y, slot.z);
            setMainMenuSceneModelRotation(rdram, k, slot.rx, slot.ry, slot.rz);
        }
    }
    PHC_CALL(resetRaceCameras);
    PHC_CALL(setRaceCameraMode, 0, kMenuCameraMode);
    // The overlay starts fully opaque, matching the task's own fadeAlpha, and hides the scene
    // until the fade-in begins.
    store(rdram, menuFadeAlpha, 255);
    store(rdram, menuFadeOverlayFlag, 1);
    enqueueSoundEffect(rdram, 74, 50);
    setCurrentGameTaskCallback(rdram, addr::updateMainMenu, 0);
    for (self.k = 0; self.k < 4; ++self.k) {
        PHC_CALL(requestRumbleMotorInit, self.k);
    }
    PHC_END;
}

// Menu input waits for the end of the fade-in, but the camera, the hidden sequence, the scene and
// the widgets run on each pass, including the one that confirms.
PHC_STEP_FUNCTION(updateMainMenu) {
    {
        bool confirm = false;
        const int32_t alpha = load(rdram, screenWord(rdram, main_menu_task::fadeAlpha));
        if (alpha != 0) {
            // Fading in: no input, music delay or idle count this pass.
            const int32_t next = stepMenuFadeAlpha(rdram, alpha, kFadeInStep, 0);
            store(rdram, screenWord(rdram, main_menu_task::fadeAlpha), next);
            // The overlay is dropped only when the step lands exactly on 0; input is first read on
            // the pass after that.
            if (next == 0) {
                store(rdram, menuFadeOverlayFlag, 0);
            }
        } else {
            const int32_t delay = load(rdram, screenWord(rdram, main_menu_task::musicDelay));
            // Counts down 50 passes after the fade-in and then stays at 0, so the music is
            // requested once per entry. Confirming earlier leaves it unrequested, as this phase no
            // longer runs.
            if (delay != 0) {
                store(rdram, screenWord(rdram, main_menu_task::musicDelay), delay - 1);
                if (delay - 1 == 0) {
                    requestMusicSequenceBank(rdram, 0);
                }
            }
            const uint32_t pressed = load(rdram, inputPressed[0]);
            int32_t cursor = load(rdram, screenWord(rdram, main_menu_task::cursor));
            // The cursor stops at 0 and 2 instead of wrapping round. An ignored press makes no
            // sound.
            if ((pressed & (kButtonUp | kStickUp)) != 0 && cursor != 0) {
                --cursor;
                enqueueSoundEffect(rdram, 25, 50);
            }
            if ((pressed & (kButtonDown | kStickDown)) != 0 && cursor != 2) {
                ++cursor;
                enqueueSoundEffect(rdram, 25, 50);
            }
            store(rdram, screenWord(rdram, main_menu_task::cursor), cursor);
            if ((pressed & (kButtonA | kButtonStart)) != 0) {
                confirm = true;
                enqueueSoundEffect(rdram, 1, 50);
            }
            if (!confirm) {
                // Counts only passes without a confirmation, and moving the cursor does not
                // restart it. Starting from 1200, the 1200th such pass reaches 0 and confirms by
                // itself; a player's confirmation always leaves it above 0.
                const int32_t idle = load(rdram, screenWord(rdram, main_menu_task::idleTimer)) - 1;
                store(rdram, screenWord(rdram, main_menu_task::idleTimer), idle);
                confirm = idle == 0;
            }
            if (confirm) {
                setCurrentGameTaskCallback(rdram, addr::fadeOutMainMenu, 0);
                requestMusicSequenceStop(rdram, 12);
            }
        }
    }
    PHC_CALL(updateRaceCamera, 0);
    if (checkMainMenuSecretCode(rdram) == 1) {
        store(rdram, hiddenModeFlag, 1);
        enqueueSoundEffect(rdram, 38, 50);
    }
    animateScene(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Works in two stages: the alpha climbs to 255 while the scene is still drawn, then later passes
// wait for the framebuffers, release the assets and hand over.
PHC_STEP_FUNCTION(fadeOutMainMenu) {
    {
        const int32_t alpha = load(rdram, screenWord(rdram, main_menu_task::fadeAlpha));
        if (alpha < 255) {
            const int32_t next = stepMenuFadeAlpha(rdram, alpha, kFadeOutStep, 1);
            store(rdram, screenWord(rdram, main_menu_task::fadeAlpha), next);
            // On reaching full cover the pass returns before the scene and widgets run, so no
            // further draws that use the assets are queued.
            if (next == 255) {
                store(rdram, frameSubmitHold, 1);
                PHC_RETURN;
            }
        } else {
            // Covered: the assets go only once no frame in flight can read them.
            if (load(rdram, freeFramebufferCount) != 2) {
                PHC_RETURN;
            }
            releaseMenuAssetHandles(rdram);
            // Lifted only after the release, so that the next phase can submit frames again.
            store(rdram, frameSubmitHold, 0);
            store(rdram, renderFrameSkip, 0);
            // A nonzero timer means that the player confirmed, so the cursor decides. A new game
            // gets its own task and this one is removed; the other two options keep this task and
            // only change its callback.
            if (load(rdram, screenWord(rdram, main_menu_task::idleTimer)) != 0) {
                const int32_t cursor = load(rdram, screenWord(rdram, main_menu_task::cursor));
                if (cursor == 0) {
                    createGameTask(rdram, kRaceFlowTask, addr::initNewGameSaveData, kFrontEndTaskPriority);
                    removeGameTask(rdram, kMainMenuTask);
                } else if (cursor == 1) {
                    setCurrentGameTaskCallback(rdram, addr::initMainMenuModeSelect, 0);
                } else if (cursor == 2) {
                    setCurrentGameTaskCallback(rdram, addr::initMainMenuSettings, 0);
                }
            } else if (load(rdram, mainMenuDemoPending) == 1) {
                // The callback is set before the suspension, so the task starts the menu afresh
                // when it is resumed after the demo.
                store(rdram, mainMenuDemoPending, 0);
                setCurrentGameTaskCallback(rdram, addr::initMainMenu, 0);
                createGameTask(rdram, kScreenTask, addr::initMainMenuDemoRaceIntro, kFrontEndTaskPriority);
                suspendGameTask(rdram, kMainMenuTask);
            } else {
                setCurrentGameTaskCallback(rdram, addr::enterMainMenuFromRace, 0);
            }
            PHC_RETURN;
        }
    }
    PHC_CALL(updateRaceCamera, 0);
    animateScene(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_PLAIN_FUNCTION(checkMainMenuSecretCode)

}  // namespace game
