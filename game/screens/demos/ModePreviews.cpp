// The mode previews, game task 4 while the main menu's task 3 waits at
// initMainMenu: a selection grid of eleven previews over the board models,
// and each chosen preview's race: four racers replaying recorded input in a
// window behind the mode's description panel, zoomed to full screen once the
// player has read the panel, run for the preview's duration and faded back
// to the grid, whose cursor stays on the preview just shown.

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FrontEndRaceHelpers.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

// Both fade-ins start from 255 and take sixteen passes at this step: fifteen leave 15, and the
// sixteenth gives -1, which is stored as 0.
constexpr int16_t kFadeStep = 16;
// The zoom counter is raised before it is used, so the steps run from 1 to 16 and never include 0.
constexpr int32_t kZoomSteps = 16;
constexpr Field<int16_t> kViewportOverlayAlpha{0x08};
constexpr uint32_t kMenuCameraMode = 31;

uint32_t preview(const uint8_t* rdram) { return load(rdram, previewRaceNumber); }
bool previewInRange(uint32_t n) { return n >= kFirstModePreview && n <= kLastModePreview; }

// The racers of every preview: character r, no tuning index, model variants
// 3, 5, 6, 7, all taking part and replaying the streams in slot 43.
struct PreviewRacer {
    uint8_t character, variant, lane;
};
// Row r fills racer record r in the race setup, whose loop runs to kRacePlayerCount. The table
// therefore needs at least that many rows.
constexpr PreviewRacer kPreviewRacers[4] = {{0, 3, 0}, {1, 5, 1}, {2, 6, 2}, {3, 7, 3}};

// Writes only to the first viewport record. The preview race's fade-in and wait steps repeat it
// after every frame update, while the zoom, run and fade-out steps leave the value alone.
void setOverlay(uint8_t* rdram) { store(rdram, viewports + kViewportOverlayAlpha, 128); }

// The range is read from the race table inside a block whose locals are gone by the time the load
// is made, so it is kept in self.
struct Loads {
    uint32_t start, end;  // the preview's recording
};

// The loop index sits in self because the loop body makes a PHC_CALL on each turn and must find
// its place again afterwards.
struct MenuLoads {
    uint32_t next;
};

struct MenuAsset {
    uint32_t romStart, romEnd, slot;
    bool raw;
};
// Loaded in this order each time the grid is set up, including on the way back from a race. The
// raw flag picks the loader, and only the board model takes loadRawRomAsset.
constexpr MenuAsset kMenuAssets[] = {
    {kModeSelectSheetRom[0], kModeSelectSheetRom[1], kModeSelectSheetSlot, false},
    {kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuTextGlyphSlot, false},
    {kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1], kMenuWindowFrameSlot, false},
    {kMenuNumberSheetRom[0], kMenuNumberSheetRom[1], kMenuNumberSheetSlot, false},
    {kBoardModelRom[0], kBoardModelRom[1], kBoardModelSlot, true},
    {kBoardModelSegmentRom[0], kBoardModelSegmentRom[1], kBoardModelSegmentSlot, false},
};

}  // namespace

// The one place here that sets the preview number to 1. The grid setup does not touch it, so a
// return from a race finds the number of the preview just shown. From here the task moves by
// replacing its own callback: grid, race setup, fade-in, wait, zoom, run, fade-out and back to the
// grid.
PHC_STEP_FUNCTION(startMainMenuModePreviewRaceFlow) {
    store(rdram, previewRaceNumber, 1);
    setCurrentGameTaskCallback(rdram, addr::initMainMenuModePreviewRaceSelectionMenu, 0);
    PHC_END;
}

// ---- The preview race ----

PHC_STEP_FUNCTION(initMainMenuModePreviewRace, Loads) {
    {
        const uint32_t n = preview(rdram);
        const uint32_t table = demoDataAddress(DemoData::modePreviewRaceTable);
        // A number the grid cannot give, or no table: back to the grid without
        // a race.
        if (!previewInRange(n) || table == 0) {
            setCurrentGameTaskCallback(rdram, addr::initMainMenuModePreviewRaceSelectionMenu, 0);
            PHC_RETURN;
        }
        // The table is indexed by the preview number itself, not by its distance from the first
        // preview, so number 1 lies one whole entry past the base.
        const uint32_t entry = table + kModePreviewEntrySize * n;
        store(rdram, raceSession + race_session::courseId, load(rdram, entry + mode_preview_race::courseId));
        // These session fields are cleared one by one because the session record is shared memory
        // and would otherwise carry values from whatever used it last into this race.
        for (const Field<uint8_t> field :
             {race_session::freezeFlag, race_session::cameraModeLock, race_session::titleDemoFlag,
              race_session::trainingFlag, race_session::resultState, race_session::challengeType}) {
            store(rdram, raceSession + field, 0);
        }
        store(rdram, frontEndSession + front_end_session::gameMode, 0);
        // Recorded input leads to the same race only if the random numbers also start from the
        // same point, so the generator is reset on every entry, before any racer is set up.
        resetGameplayRng(rdram);
        for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
            const uint32_t racer = racePlayerRecord(r);
            store(rdram, racer + race_player::cpuControlled, 0);
            store(rdram, racer + race_player::characterId, kPreviewRacers[r].character);
            store(rdram, racer + race_player::boardId, 0);
            store(rdram, racer + race_player::boardTextureIndex, kPreviewRacers[r].variant);
            store(rdram, racer + race_player::isRacing, 1);
            store(rdram, racer + race_player::targetLane, kPreviewRacers[r].lane);
        }
        store(rdram, raceSession + race_session::playerCount, 4);
        store(rdram, raceSession + race_session::activeRacerCount, 4);
        store(rdram, raceSession + race_session::lapTotal, 5);
        store(rdram, raceSession + race_session::orderCounter, 100);
        initCallbackTaskScheduler(rdram, 1);
        for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
            store(rdram, racePlayerRecord(r) + race_player::isGhost, 0);
            store(rdram, racePlayerRecord(r) + race_player::recordInput, 0);
            store(rdram, racePlayerRecord(r) + race_player::playbackInput, 5);
        }
        self.start = load(rdram, entry + mode_preview_race::recordingStart);
        self.end = load(rdram, entry + mode_preview_race::recordingEnd);
    }
    // An unusable range skips only the replay load. The course, racers, viewport and panel are
    // still set up.
    if (validRecordingRange(self.start, self.end)) {
        PHC_CALL(loadCompressedRomAsset, self.start, self.end, kReplayInputSlot);
    }
    PHC_CALL(loadRaceCourseAssets);
    PHC_CALL(loadRaceCharacterAssets);
    PHC_CALL(resetRaceCameras);
    resetAllViewports(rdram);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRacePlayers);
    // The count is 1 only while initRaceHud runs. initRacePlayers before it and the course scene
    // tasks after it both see 4, so these two stores must stay tight around the HUD call.
    store(rdram, raceSession + race_session::playerCount, 1);
    PHC_CALL(initRaceHud);
    store(rdram, raceSession + race_session::playerCount, 4);
    // This is the small window the zoom starts from: y 80, width 264, height 120 and scale height
    // 140. The last zoom step ends at 120, 288, 208 and 240, with the other placement values
    // unchanged.
    configureViewport(
        rdram, {0, 160, 80, 264, 120, 320, 140,
                demoDataFloat(rdram, DemoData::modePreviewWindowAspect, static_cast<float>(kFrontEndWindowAspect))});
    store(rdram, raceCameraRecord(0) + race_camera::viewState, 1);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRaceCourseSceneTasks);
    store(rdram, menuFadeAlpha, 255);
    store(rdram, rumbleGate, 0);
    store(rdram, screenExitCode, 1);
    PHC_CALL(loadCompressedRomAsset, kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuTextGlyphSlot);
    PHC_CALL(loadCompressedRomAsset, kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1], kMenuWindowFrameSlot);
    // The grid is left through this same flag. It has to be 0 before the panel starts, since a
    // leftover value would send the wait step straight into the zoom and hide the panel's page
    // marker.
    store(rdram, menuSelectionDone, 0);
    createCallbackTask(rdram, addr::initMainMenuModeDescriptionPanel, 0, kFrontEndTaskPriority);
    createCallbackTask(rdram, addr::initRaceSetupPreviewCornerMasks, 0, kFrontEndTaskPriority);
    setCurrentGameTaskCallback(rdram, addr::fadeInMainMenuModePreviewRace, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeInMainMenuModePreviewRace) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        // The callback is changed before the frame update below, so the pass that ends the fade
        // still advances and draws the race. The wait step takes over on the next pass.
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            setCurrentGameTaskCallback(rdram, addr::waitForMainMenuModePreviewRaceStart, 0);
        }
    }
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    setOverlay(rdram);
    PHC_END;
}

// The race keeps running in its window for as long as the player reads. The description panel sets
// menuSelectionDone when its last page is confirmed, and that is the only way on from here.
PHC_STEP_FUNCTION(waitForMainMenuModePreviewRaceStart) {
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    if (load(rdram, menuSelectionDone) != 0) {
        // The zoom step counts from this cell and ends on an exact match with 16, so it must start
        // at 0.
        store(rdram, previewCounterCell(rdram), 0);
        requestMusicSequenceStop(rdram, 32);
        setCurrentGameTaskCallback(rdram, addr::zoomMainMenuModePreviewRaceViewport, 0);
    }
    setOverlay(rdram);
    PHC_END;
}

// Each pass raises the counter and places the viewport for that step, then updates the race, so
// the new placement is already in force for that pass's frame.
PHC_STEP_FUNCTION(zoomMainMenuModePreviewRaceViewport) {
    {
        const int32_t d = load(rdram, previewCounterCell(rdram)) + 1;
        store(rdram, previewCounterCell(rdram), d);
        const PreviewZoomPlacement z =
            previewZoomPlacement(d, demoDataDouble(rdram, DemoData::modePreviewZoomAspectStart, kFrontEndWindowAspect),
                                 demoDataDouble(rdram, DemoData::modePreviewZoomAspectDelta, kFrontEndZoomAspectDelta));
        configureViewport(rdram, {0, 160, z.y, z.width, z.height, 320, z.scaleHeight, z.aspect});
        // On step 16 the fixed full-screen placement replaces the computed one set just above, so
        // the final size does not depend on the interpolation or its rounding.
        if (d == kZoomSteps) {
            requestMusicSequenceBank(rdram, 15);
            configureViewport(rdram, {0, 160, 120, 288, 208, 320, 240,
                                      demoDataFloat(rdram, DemoData::modePreviewFullAspect,
                                                    static_cast<float>(kFrontEndFullAspect))});
            // The same cell becomes the run's frame counter, so the 16 left by the zoom must not
            // be counted as race frames.
            store(rdram, previewCounterCell(rdram), 0);
            setCurrentGameTaskCallback(rdram, addr::runMainMenuModePreviewRace, 0);
        }
    }
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    PHC_END;
}

// A duration that is not positive (or not known) ends the run on its first
// frame instead of never.
PHC_STEP_FUNCTION(runMainMenuModePreviewRace) {
    store(rdram, screenExitCode, 0);
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    {
        const int32_t frames = load(rdram, previewCounterCell(rdram)) + 1;
        store(rdram, previewCounterCell(rdram), frames);
        const uint32_t durations = demoDataAddress(DemoData::modePreviewRaceDurations);
        // The number needs no range check here, because the race setup sends any number outside
        // the range back to the grid. A missing table gives 0, which ends the run below.
        const int32_t duration = durations == 0 ? 0 : load(rdram, TableCell<int16_t>{durations}.at(preview(rdram)));
        // The count goes up by one per pass from 0, so the equality test cannot step over a
        // positive duration: a duration of 600 ends the run on its 600th pass.
        if (frames == duration || duration <= 0) {
            setCurrentGameTaskCallback(rdram, addr::fadeOutMainMenuModePreviewRace, 0);
            requestMusicSequenceStop(rdram, 64);
        }
    }
    PHC_END;
}

// The race goes on being updated under the fade, so the picture does not freeze while the screen
// darkens. When the fade is done, stepMenuFadeOut hands the task to the return step.
PHC_STEP_FUNCTION(fadeOutMainMenuModePreviewRace) {
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    stepMenuFadeOut(rdram, kFadeStep, addr::returnToMainMenuModePreviewRaceSelectionMenu,
                    MenuFadeEnd::AtCoveredUnclamped);
    PHC_END;
}

// ---- The selection grid ----

PHC_STEP_FUNCTION(initMainMenuModePreviewRaceSelectionMenu, MenuLoads) {
    for (self.next = 0; self.next < std::size(kMenuAssets); ++self.next) {
        if (kMenuAssets[self.next].raw) {
            PHC_CALL(loadRawRomAsset, kMenuAssets[self.next].romStart, kMenuAssets[self.next].romEnd,
                     kMenuAssets[self.next].slot);
        } else {
            PHC_CALL(loadCompressedRomAsset, kMenuAssets[self.next].romStart, kMenuAssets[self.next].romEnd,
                     kMenuAssets[self.next].slot);
        }
    }
    // After a race this flag is still set from the description panel. Left set, it would make the
    // grid's update step fade out at once with no choice made.
    store(rdram, menuSelectionDone, 0);
    store(rdram, renderFrameSkip, 0);
    store(rdram, menuFadeAlpha, 255);
    resetAllViewports(rdram);
    setOverlay(rdram);
    initCallbackTaskScheduler(rdram, 0);
    configureMenuViewport(
        rdram, {0, 160, 120, 288, 208, 320, 240, demoDataFloat(rdram, DemoData::modePreviewMenuAspect, 4.0f / 3)});
    PHC_CALL(resetRaceCameras);
    PHC_CALL(setRaceCameraMode, 0, kMenuCameraMode);
    createCallbackTaskWithUserId(rdram, addr::initMainMenuBoardModels, 0, kFrontEndTaskPriority, 0);
    createCallbackTask(rdram, addr::initMainMenuModeSelectGrid, 0, kFrontEndTaskPriority);
    setCurrentGameTaskCallback(rdram, addr::fadeInMainMenuModePreviewRaceSelectionMenu, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeInMainMenuModePreviewRaceSelectionMenu) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha <= 0) {
            store(rdram, menuFadeAlpha, 0);
            setCurrentGameTaskCallback(rdram, addr::updateMainMenuModePreviewRaceSelectionMenu, 0);
        }
    }
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The flag is tested before the callback tasks run, so a choice made by a task during this pass is
// acted on in the next one. The callback changes at that point, so the music stop is requested
// once.
PHC_STEP_FUNCTION(updateMainMenuModePreviewRaceSelectionMenu) {
    if (load(rdram, menuSelectionDone) != 0) {
        // Only leaving for the main menu stops the music. A chosen preview keeps it, and its race
        // setup requests the same bank 7 again.
        if (preview(rdram) == kPreviewBackCell) {
            requestMusicSequenceStop(rdram, 60);
        }
        setCurrentGameTaskCallback(rdram, addr::fadeOutMainMenuModePreviewRaceSelectionMenu, 0);
    }
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutMainMenuModePreviewRaceSelectionMenu) {
    stepMenuFadeOut(rdram, kFadeStep, addr::exitMainMenuModePreviewRaceSelectionMenu, MenuFadeEnd::AtCovered);
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(exitMainMenuModePreviewRaceSelectionMenu) {
    // Until the release succeeds the step returns with its callback unchanged, so it is tried
    // again on the next pass. Nothing that must happen only once may be placed above this test.
    if (!releaseFrontEndRaceWhenFramesFree(rdram)) {
        PHC_RETURN;
    }
    if (preview(rdram) == kPreviewBackCell) {
        store(rdram, screenExitCode, 0);
        // The main menu's task has been waiting since the previews began. It is resumed before
        // this task removes itself, which ends the preview flow.
        resumeGameTask(rdram, kMainMenuTask);
        removeGameTask(rdram, kScreenTask);
    } else {
        // A chosen preview stays in the same game task, and the race setup reads the choice from
        // the preview number.
        setCurrentGameTaskCallback(rdram, addr::initMainMenuModePreviewRace, 0);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(returnToMainMenuModePreviewRaceSelectionMenu) {
    // The wait comes first so that passes spent waiting for both framebuffers do not repeat the
    // sound stop. Only after the release is the grid set up again, which reloads its assets and
    // restarts the task scheduler.
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    PHC_CALL(stopSoundEffects);
    releaseFrontEndRaceWhenFramesFree(rdram);
    setCurrentGameTaskCallback(rdram, addr::initMainMenuModePreviewRaceSelectionMenu, 0);
    PHC_END;
}

}  // namespace game
