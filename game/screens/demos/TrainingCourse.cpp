// The training course, game task 4 while the main menu's task 3 waits at
// initMainMenu: nine lessons on real courses, each set up with the race in a
// 264 x 120 window behind the lesson's opening dialog, zoomed to full screen
// once the dialog is closed, and run until player 0 is on the lesson's end
// section; the lesson end menu then goes on, retries or quits.

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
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

// The fade starts at 255, so steps of 16 leave 15 after 15 passes and -1 on the 16th, where
// fadeInTrainingCourseRace holds it at 0 and moves on.
constexpr int16_t kFadeStep = 16;
// The zoom ends on equality with this count, so its counter has to start from 0 and rise by one
// per pass.
constexpr int32_t kZoomSteps = 16;
constexpr Field<int16_t> kViewportOverlayAlpha{0x08};

// The racers of every lesson: racer 0 the player, 1 to 3 computer-driven.
struct LessonRacer {
    // The lane goes to targetLane and the variant to boardTextureIndex. The board itself is 0 for
    // all four racers.
    uint8_t computer, character, variant, lane;
};
constexpr LessonRacer kLessonRacers[4] = {{0, 0, 3, 0}, {1, 1, 5, 1}, {1, 2, 6, 2}, {1, 3, 7, 3}};

void backToTheMainMenu(uint8_t* rdram) {
    // The exit code was set to 1 during race setup, so it is cleared before the main menu task
    // runs again.
    store(rdram, screenExitCode, 0);
    resumeGameTask(rdram, kMainMenuTask);
    removeGameTask(rdram, kScreenTask);
}

}  // namespace

// A lesson number outside 1 to 9 (a savestate, a stray write) would index
// the lesson tables past their ends: it is held within them.
uint32_t trainingLesson(const uint8_t* rdram) {
    const uint8_t lesson = load(rdram, raceSession + race_session::trainingFlag);
    if (lesson < 1) {
        // Callers index kTrainingLessons with the result minus one. A 0 let through would wrap
        // that unsigned subtraction to a huge index.
        return 1;
    }
    return lesson > kTrainingLessonCount ? kTrainingLessonCount : lesson;
}

// Entry to the course, and the one place that starts it at lesson 1. A retry or the next lesson
// enters further down the chain and so keeps or advances the number.
PHC_STEP_FUNCTION(startTrainingCourseFlow) {
    store(rdram, raceSession + race_session::trainingFlag, 1);
    setCurrentGameTaskCallback(rdram, addr::queueTrainingCourseRaceInit, 0);
    PHC_END;
}

// Spends one pass before the setup. The first lesson and a step to the next lesson come through
// here, while a retry goes straight to initTrainingCourseRace.
PHC_STEP_FUNCTION(queueTrainingCourseRaceInit) {
    setCurrentGameTaskCallback(rdram, addr::initTrainingCourseRace, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(initTrainingCourseRace) {
    {
        const uint32_t lesson = trainingLesson(rdram);
        // The held value is written back because finishTrainingCourse and the lesson end menu read
        // the flag directly rather than through trainingLesson.
        store(rdram, raceSession + race_session::trainingFlag, static_cast<uint8_t>(lesson));
        const TrainingLesson& l = kTrainingLessons[lesson - 1];
        store(rdram, raceSession + race_session::courseId, l.course);
        // The lesson end menu leaves freezeFlag at 1, so without this clearing a retried or
        // following lesson would be set up with the freeze still on.
        for (const Field<uint8_t> field :
             {race_session::freezeFlag, race_session::resultState, race_session::cameraModeLock,
              race_session::titleDemoFlag, race_session::modePreviewIndex}) {
            store(rdram, raceSession + field, 0);
        }
        store(rdram, frontEndSession + front_end_session::gameMode, 0);
        store(rdram, raceSession + race_session::challengeType, 0);
        // All four records are filled even when the player rides alone, so nothing from an earlier
        // race stays in these fields.
        for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
            const uint32_t racer = racePlayerRecord(r);
            store(rdram, racer + race_player::cpuControlled, kLessonRacers[r].computer);
            store(rdram, racer + race_player::characterId, kLessonRacers[r].character);
            store(rdram, racer + race_player::boardId, 0);
            store(rdram, racer + race_player::boardTextureIndex, kLessonRacers[r].variant);
            store(rdram, racer + race_player::targetLane, kLessonRacers[r].lane);
            // The player always races and the others only when the lesson asks for exactly four:
            // racers 4 gives 1, 1, 1, 1, while racers 1 gives 1, 0, 0, 0. The flags agree with
            // activeRacerCount below for those two values only, so a new table entry should use
            // one of them.
            store(rdram, racer + race_player::isRacing, r == 0 || l.racers == 4 ? 1 : 0);
        }
        store(rdram, raceSession + race_session::playerCount, 1);
        store(rdram, raceSession + race_session::activeRacerCount, l.racers);
        store(rdram, raceSession + race_session::lapTotal, 5);
        store(rdram, raceSession + race_session::orderCounter, 100);
        initCallbackTaskScheduler(rdram, 1);
        for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
            store(rdram, racePlayerRecord(r) + race_player::isGhost, 0);
            store(rdram, racePlayerRecord(r) + race_player::recordInput, 0);
            store(rdram, racePlayerRecord(r) + race_player::playbackInput, 0);
        }
    }
    PHC_CALL(loadRaceCourseAssets);
    PHC_CALL(loadRaceCharacterAssets);
    PHC_CALL(resetRaceCameras);
    resetAllViewports(rdram);
    store(rdram, raceCameraRecord(0) + race_camera::viewState, 1);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRacePlayers);
    PHC_CALL(initRaceHud);
    // The field order is the one the zoom uses: 80 is the y, 264 by 120 the window and 140 the
    // scale height. The zoom starts from this window, so the two should be changed together.
    configureViewport(
        rdram, {0, 160, 80, 264, 120, 320, 140,
                demoDataFloat(rdram, DemoData::trainingWindowAspect, static_cast<float>(kFrontEndWindowAspect))});
    store(rdram, raceCameraRecord(0) + race_camera::viewState, 1);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRaceCourseSceneTasks);
    // Fully covered at first. fadeInTrainingCourseRace counts down from this value.
    store(rdram, menuFadeAlpha, 255);
    store(rdram, rumbleGate, 0);
    store(rdram, screenExitCode, 1);  // no pad moves a racer until the run
    PHC_CALL(loadCompressedRomAsset, kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuTextGlyphSlot);
    PHC_CALL(loadCompressedRomAsset, kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1], kMenuWindowFrameSlot);
    // After a lesson end menu this still holds the choice, 1 or 2. It must be 0 before the new
    // dialog runs, or waitForTrainingCourseStartSelection would take the old choice for a closed
    // dialog and zoom at once.
    store(rdram, menuSelectionDone, 0);
    // The dialog and the title panel never call each other. The dialog sets menuSelectionDone when
    // it closes, and the panel watches that value to scroll away.
    createCallbackTask(rdram, addr::initTrainingCourseOpeningDialog, 0, 100);
    createCallbackTask(rdram, addr::initTrainingCourseLessonTitlePanel, 0, 99);
    createCallbackTask(rdram, addr::initRaceSetupPreviewCornerMasks, 0, 100);
    setCurrentGameTaskCallback(rdram, addr::fadeInTrainingCourseRace, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

// Uncovers the window while the race frame is already being updated. The last fade pass also
// updates the frame, so no pass goes without one.
PHC_STEP_FUNCTION(fadeInTrainingCourseRace) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            setCurrentGameTaskCallback(rdram, addr::waitForTrainingCourseStartSelection, 0);
        }
    }
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    // Stored after the frame update, here and in the waiting phase, so that 128 stands whatever
    // the update left in the cell.
    store(rdram, viewports + kViewportOverlayAlpha, 128);
    PHC_END;
}

PHC_STEP_FUNCTION(waitForTrainingCourseStartSelection) {
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    // The flag is read after the frame update, so a selection made by then is acted on in the same
    // pass.
    if (load(rdram, menuSelectionDone) != 0) {
        // The zoom adds one before it uses the counter. Starting from 0 gives placements 1 to 16,
        // while a leftover of 16 or more would step over the equality that ends the zoom.
        store(rdram, previewCounterCell(rdram), 0);
        requestMusicSequenceStop(rdram, 32);
        setCurrentGameTaskCallback(rdram, addr::zoomTrainingCourseRaceViewport, 0);
    }
    store(rdram, viewports + kViewportOverlayAlpha, 128);
    PHC_END;
}

PHC_STEP_FUNCTION(zoomTrainingCourseRaceViewport) {
    {
        const int32_t d = load(rdram, previewCounterCell(rdram)) + 1;
        store(rdram, previewCounterCell(rdram), d);
        const PreviewZoomPlacement z =
            previewZoomPlacement(d, demoDataDouble(rdram, DemoData::trainingZoomAspectStart, kFrontEndWindowAspect),
                                 demoDataDouble(rdram, DemoData::trainingZoomAspectDelta, kFrontEndZoomAspectDelta));
        // Every pass sets the viewport before the frame is updated, so the frame is built with the
        // new placement.
        configureViewport(rdram, {0, 160, z.y, z.width, z.height, 320, z.scaleHeight, z.aspect});
        if (d == kZoomSteps) {
            requestMusicSequenceBank(rdram, 15);
            // On the 16th pass the computed placement is replaced by fixed numbers, 288 by 208
            // centred at 160, 120. The run therefore starts from an exact full view and not from a
            // rounded result of the zoom.
            configureViewport(
                rdram, {0, 160, 120, 288, 208, 320, 240,
                        demoDataFloat(rdram, DemoData::trainingFullAspect, static_cast<float>(kFrontEndFullAspect))});
            setCurrentGameTaskCallback(rdram, addr::runTrainingCourseUntilLessonEnd, 0);
        }
    }
    PHC_CALL(updateFrontEndRaceFrame, 0, kNoFreezeRestore);
    PHC_END;
}

// Only equality with the end section ends a lesson, and there is no timeout.
PHC_STEP_FUNCTION(runTrainingCourseUntilLessonEnd) {
    // Lifts the value 1 that setup stored to keep the pads from moving a racer. It is repeated on
    // every pass of the run.
    store(rdram, screenExitCode, 0);
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    // The zoom leaves 16 here. Zeroing the counter on each pass hands a cleared one to the phase
    // after the run.
    store(rdram, previewCounterCell(rdram), 0);
    {
        const int16_t section = load(rdram, racePlayerRecord(0) + race_player::surfaceHint);
        // The lesson is read afresh and held to the table's range on each pass, so the index is
        // valid even if the flag has changed since setup.
        if (section == kTrainingLessons[trainingLesson(rdram) - 1].endSection) {
            setCurrentGameTaskCallback(rdram, addr::fadeInTrainingCourseLessonEndMenu, 0);
            requestMusicSequenceStop(rdram, 64);
        }
    }
    PHC_END;
}

// Reached when the player quits from the lesson end menu. With the flag at 9 the ending dialog
// follows, while quitting from lesson 4, say, goes straight back to the main menu.
PHC_STEP_FUNCTION(finishTrainingCourse) {
    if (load(rdram, raceSession + race_session::trainingFlag) != kTrainingLessonCount) {
        setCurrentGameTaskCallback(rdram, addr::returnToMainMenuFromTrainingCourse, 0);
        PHC_RETURN;
    }
    // The ending dialog draws its letters and its frame from these two slots, so both sheets are
    // loaded before its task is created.
    PHC_CALL(loadCompressedRomAsset, kMenuTextGlyphSheetRom[0], kMenuTextGlyphSheetRom[1], kMenuTextGlyphSlot);
    PHC_CALL(loadCompressedRomAsset, kMenuWindowFrameSheetRom[0], kMenuWindowFrameSheetRom[1], kMenuWindowFrameSlot);
    // Still 3 from the quit choice, or another nonzero value. Left so, the ending's waiting phase
    // would end on its first pass and the dialog would not draw its blinking mark.
    store(rdram, menuSelectionDone, 0);
    store(rdram, renderFrameSkip, 0);
    store(rdram, menuFadeAlpha, 255);
    resetAllViewports(rdram);
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initTrainingCourseEndingDialog, 0, 100);
    setCurrentGameTaskCallback(rdram, addr::fadeInTrainingCourseEndingDialog, 0);
    PHC_END;
}

// The common way out, for an early quit and for the ending screen once it has faded and been
// released.
PHC_STEP_FUNCTION(returnToMainMenuFromTrainingCourse) {
    backToTheMainMenu(rdram);
    PHC_END;
}

}  // namespace game
