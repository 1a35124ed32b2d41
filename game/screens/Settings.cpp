// The settings page in the main menu's task: three on/off options of
// multiplayer races (the lap count screen, the race pickups, the course
// collectibles) and an exit row, over the turning boards. The values stay
// across visits; the page leaves only from the exit row.

#include "game/screens/Settings.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/camera/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ModeSelectWidgets.h"
#include "game/screens/ScreenSounds.h"

namespace game {

namespace {

// Four step functions take turns as the current game task, each installing the next: init loads
// the sheets and creates the widget tasks, update runs the fade-in and then the input, and the
// fade-out leads to the exit step, which returns to the main menu. The highlighted row lives in
// screenExitCode, from 0 to 3. applySettingsInput writes it together with the option bytes, and
// the panel's draw callbacks read both back, so input and drawing share no other state.
constexpr int32_t kFadeStep = 16;
constexpr int32_t kExitRow = 3;
constexpr Field<int16_t> kViewportOverlayAlpha{0x08};

uint8_t option(const uint8_t* rdram, int32_t row) {
    return load(rdram, settingsOptionBytes.at(static_cast<uint32_t>(row)));
}
// Stores without a range check. Callers first test that the value is not already at its end, which
// also keeps a press against the end silent.
void setOption(uint8_t* rdram, int32_t row, int32_t value) {
    store(rdram, settingsOptionBytes.at(static_cast<uint32_t>(row)), static_cast<uint8_t>(value));
    enqueueSoundEffect(rdram, 25, 50);
}

}  // namespace

void applySettingsInput(uint8_t* rdram, uint32_t pressed) {
    int32_t row = load(rdram, screenExitCode);
    // The cursor stops at both ends. Up is applied before down, so both in one word on row 1 go 1,
    // 0, 1 with two sounds, while on row 0 they end on row 1.
    if ((pressed & kMenuUp) != 0 && row != 0) {
        --row;
        enqueueSoundEffect(rdram, 25, 50);
    }
    if ((pressed & kMenuDown) != 0 && row != kExitRow) {
        ++row;
        enqueueSoundEffect(rdram, 25, 50);
    }
    if ((pressed & kButtonB) != 0) {
        row = kExitRow;  // before left and right are read, so B changes no value
    }
    store(rdram, screenExitCode, row);
    // Option [0] shows its value 1 on the left: right lowers it, left raises it.
    if ((pressed & kMenuRight) != 0) {
        if (row == 0 && option(rdram, 0) != 0) {
            setOption(rdram, 0, option(rdram, 0) - 1);
        } else if ((row == 1 || row == 2) && option(rdram, row) != 1) {
            setOption(rdram, row, option(rdram, row) + 1);
        }
    }
    // Reads what the right branch may just have stored: with both pressed on row 1 at value 0, the
    // option goes to 1 and back to 0.
    if ((pressed & kMenuLeft) != 0) {
        if (row == 0 && option(rdram, 0) != 1) {
            setOption(rdram, 0, option(rdram, 0) + 1);
        } else if ((row == 1 || row == 2) && option(rdram, row) != 0) {
            setOption(rdram, row, option(rdram, row) - 1);
        }
    }
    // Tests the row as moved above, so B and confirm in the same word leave at once. Confirm on an
    // option row does nothing.
    if ((pressed & kMenuConfirm) != 0 && row == kExitRow) {
        requestMusicSequenceStop(rdram, 60);
        enqueueSoundEffect(rdram, 24, 50);
        setCurrentGameTaskCallback(rdram, addr::fadeOutMainMenuSettings, 0);
    }
}

PHC_STEP_FUNCTION(initMainMenuSettings) {
    resetAllViewports(rdram);
    configureMenuViewport(
        rdram, {0, 160, 120, 288, 208, 320, 240, screenViewportAspect(rdram, ScreenData::settingsViewportAspect)});
    store(rdram, viewports + kViewportOverlayAlpha, 128);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(loadCompressedRomAsset, kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuTextGlyphSlot);
    PHC_CALL(loadCompressedRomAsset, kModeSelectSheetRom[0], kModeSelectSheetRom[1], kModeSelectSheetSlot);
    PHC_CALL(loadCompressedRomAsset, kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1], kMenuWindowFrameSlot);
    PHC_CALL(loadRawRomAsset, kBoardModelRom[0], kBoardModelRom[1], kBoardModelSlot);
    PHC_CALL(loadCompressedRomAsset, kBoardModelSegmentRom[0], kBoardModelSegmentRom[1], kBoardModelSegmentSlot);
    PHC_CALL(resetRaceCameras);
    PHC_CALL(setRaceCameraMode, 0, 31);
    // The scheduler is set up before the two widget tasks are created in it.
    initCallbackTaskScheduler(rdram, 0);
    // Each visit starts on the first row; the option bytes are not touched here, which is how they
    // persist.
    store(rdram, screenExitCode, 0);
    store(rdram, menuSelectionDone, 0);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuSettingsPanel, 0, 100, 0);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuBoardModels, 0, 100, 0);
    setBootFadeColor(rdram, 32, 64, 80);
    setCurrentGameTaskCallback(rdram, addr::updateMainMenuSettings, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

PHC_STEP_FUNCTION(updateMainMenuSettings) {
    {
        // Input waits until the subtraction goes below zero, not until alpha reaches it: from 32
        // the passes give 16, 0, then -16, and the third reads input. From then on alpha is put
        // back to 0 and input is read every pass.
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            applySettingsInput(rdram, load(rdram, inputPressed[0]));
        }
    }
    // Camera and widgets also run during the fade-in, and after the input, so draws queued in this
    // pass find the new row.
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Reads no input, so the options cannot change while the widgets keep running under the fade.
PHC_STEP_FUNCTION(fadeOutMainMenuSettings) {
    stepMenuFadeOut(rdram, kFadeStep, addr::exitMainMenuSettings, MenuFadeEnd::PastCovered);
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(exitMainMenuSettings) {
    // Returning early leaves this callback installed, so the check repeats and the assets stay
    // held until the count is 2.
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    setCurrentGameTaskCallback(rdram, addr::initMainMenu, 0);
    PHC_END;
}

// ---- The panel widget ----

void initMainMenuSettingsPanel(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuSettingsPanel);
}

void updateMainMenuSettingsPanel(uint8_t* rdram, uint32_t task) {
    // Both draws are queued again on every update. They ignore the task argument, since what they
    // show comes from the shared row and option bytes.
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuSettingsPanel, task);
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuSettingsOptions, task);
}

void drawMainMenuSettingsPanel(uint8_t* rdram, uint32_t /*task*/) {
    constexpr int16_t kRows[] = {-84, -68, -52};
    drawMenuWindowBox(rdram, -44, kRows, 3);
    // With no caption script the window box is still drawn, just without text.
    if (const uint32_t script = screenDataAddress(ScreenData::settingsCaptionScript); script != 0) {
        drawMenuColoredGlyphScript(rdram, -118, -88, script, 0, 256, 5, kMenuTextGlyphSlot);
    }
}

void drawMainMenuSettingsOptions(uint8_t* rdram, uint32_t /*task*/) {
    if (screenAssetBase(rdram, kModeSelectSheetSlot) == 0) {
        return;
    }
    const int32_t highlighted = load(rdram, screenExitCode);
    const auto sheet = [&] { return screenAssetBase(rdram, kModeSelectSheetSlot); };
    for (int32_t r = 0; r < 3; ++r) {
        // Rows 0, 1 and 2 land at y -16, 8 and 32, with label images 4, 5 and 6.
        const auto y = static_cast<int16_t>(-16 + 24 * r);
        drawAssetTableSpriteWithExplicitPalette(rdram, -120, y, sheet(), static_cast<uint16_t>(4 + r),
                                                highlighted == r ? 2 : 1);
        const uint8_t value = option(rdram, r);
        // Row 0 is stored the other way round: 1 means left there, 0 means left on the other rows.
        // This must stay in step with the left and right branches of applySettingsInput.
        const bool leftCurrent = r == 0 ? value == 1 : value == 0;
        // Palette 2 here marks the chosen side, whereas on the row labels it marks the cursor. Row
        // 0 has its own image pair; rows 1 and 2 share one.
        drawAssetTableSpriteWithExplicitPalette(rdram, 16, y, sheet(), r == 0 ? 7 : 9, leftCurrent ? 2 : 1);
        drawAssetTableSpriteWithExplicitPalette(rdram, 72, y, sheet(), r == 0 ? 8 : 10, leftCurrent ? 1 : 2);
        const int16_t markerX = leftCurrent ? 16 : 72;
        // Every row shows the marker on its current side, but it pulses only on the highlighted
        // row.
        if (highlighted == r) {
            drawPulsingAssetTableSprite(rdram, markerX, y, sheet(), 11);
        } else {
            drawAssetTableSprite(rdram, markerX, y, sheet(), 11);
        }
    }
    // Drawn outside the loop because the exit row has no option byte to read.
    drawAssetTableSpriteWithExplicitPalette(rdram, -104, 72, sheet(), 2, highlighted == kExitRow ? 2 : 1);
}

PHC_PLAIN_FUNCTION(initMainMenuSettingsPanel)
PHC_PLAIN_FUNCTION(updateMainMenuSettingsPanel)
PHC_PLAIN_FUNCTION(drawMainMenuSettingsPanel)
PHC_PLAIN_FUNCTION(drawMainMenuSettingsOptions)

}  // namespace game
