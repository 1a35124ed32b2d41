// The training course's lesson end: the race frozen and darkened under a
// small menu (next lesson, retry, quit; after lesson 9 only retry and quit),
// the fade to black, the choice carried out once no frame is in flight, and
// the closing screen after lesson 9 with the ending dialog.

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FrontEndRaceHelpers.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

constexpr Field<int16_t> kViewportOverlayAlpha{0x08};
// The ramp ends on equality with kRampEnd, so the step must divide it evenly: 128 / 16 is 8
// passes. A step of 24 would go from 120 to 144 and never end.
constexpr int32_t kRampStep = 16;
constexpr int32_t kRampEnd = 128;
constexpr int16_t kFadeStep = 16;

bool afterLastLesson(const uint8_t* rdram) {
    // Reads the flag unheld, with >= so that a number above 9 also counts as the last lesson. That
    // agrees with trainingLesson, which shows such a number as 9.
    return load(rdram, raceSession + race_session::trainingFlag) >= kTrainingLessonCount;
}

// The same word serves as counter for different phases. The darkening does not reset it and relies
// on finding 0 there.
Cell<int32_t> rampCell(const uint8_t* rdram) { return screenWord(rdram, kPreviewCounterWord); }

// Set again before every frame update of the three menu phases, so the race stays frozen for the
// whole lesson end.
void freeze(uint8_t* rdram) { store(rdram, raceSession + race_session::freezeFlag, 1); }
void overlay(uint8_t* rdram, int32_t alpha) {
    store(rdram, viewports + kViewportOverlayAlpha, static_cast<int16_t>(alpha));
}

void queueDraw(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawTrainingCourseLessonEndMenu, task);
}

void piece(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame) {
    if (const uint32_t sheet = screenAssetBase(rdram, kMenuWindowFrameSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0, 0);
    }
}

// Like piece, but with a strength for the sprite. The menu uses 96 for options not chosen and up
// to 256 for the chosen one.
void pieceWithAlpha(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame, int32_t alpha) {
    if (const uint32_t sheet = screenAssetBase(rdram, kMenuWindowFrameSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0,
                                static_cast<uint16_t>(alpha), 0);
    }
}

}  // namespace

// ---- The menu widget ----

void initTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task) {
    const bool last = afterLastLesson(rdram);
    store(rdram, task + lesson_end_menu::boxX, -48);
    store(rdram, task + lesson_end_menu::boxY, -48);
    store(rdram, task + lesson_end_menu::cursorX, -44);
    // The cursor lies 2 above the first option's row. Normally that row is at -48 + 24 = -24, so
    // the cursor starts at -26. After the last lesson it is at -48 + 32 = -16, which gives -18.
    store(rdram, task + lesson_end_menu::cursorY, static_cast<int16_t>(last ? -18 : -26));
    store(rdram, task + lesson_end_menu::cursorAlpha, 256);
    store(rdram, task + lesson_end_menu::pulse, 0);
    // Options keep their numbers in both layouts: 0 next, 1 retry, 2 quit. After the last lesson
    // the cursor starts on quit, and 0 is not offered.
    store(rdram, task + lesson_end_menu::option, static_cast<uint16_t>(last ? 2 : 0));
    setCallbackTaskCallback(rdram, task, addr::updateTrainingCourseLessonEndMenu);
}

void updateTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task) {
    const uint32_t pressed = load(rdram, inputPressed[0]);
    const uint16_t first = afterLastLesson(rdram) ? 1 : 0;
    const uint16_t before = load(rdram, task + lesson_end_menu::option);
    uint16_t option = before;
    // Up is handled before down. With both pressed on retry the option goes to next and back
    // again, so it ends unchanged and no sound is played.
    if ((pressed & kMenuUp) != 0 && option != first) {
        --option;
    }
    if ((pressed & kMenuDown) != 0 && option != 2) {
        ++option;
    }
    store(rdram, task + lesson_end_menu::option, option);
    if (option != before) {
        enqueueSoundEffect(rdram, 25, 50);
    }
    const uint16_t pulse = load(rdram, task + lesson_end_menu::pulse);
    const int16_t alpha = load(rdram, task + lesson_end_menu::cursorAlpha);
    // Sixteen passes of -9 take the strength from 256 to 112 and sixteen of +9 bring it back to
    // 256. The pulse count wraps at 32, so every cycle ends where it began and the value cannot
    // drift.
    store(rdram, task + lesson_end_menu::cursorAlpha, static_cast<int16_t>(pulse < 16 ? alpha - 9 : alpha + 9));
    store(rdram, task + lesson_end_menu::pulse, static_cast<uint16_t>((pulse + 1) % 32));
    if ((pressed & (kButtonA | kButtonStart)) != 0) {
        enqueueSoundEffect(rdram, 1, 50);
        // One is added because 0 means that nothing is chosen yet. The phases see 1 for next, 2
        // for retry and 3 for quit.
        store(rdram, menuSelectionDone, static_cast<uint8_t>(option + 1));
        store(rdram, task + lesson_end_menu::cursorAlpha, 256);
        store(rdram, task + lesson_end_menu::pulse, 0);
        // From here on the task reads no input, so the choice cannot change during the fade. The
        // cursor stays at full strength on the chosen row.
        setCallbackTaskCallback(rdram, task, addr::redrawTrainingCourseLessonEndMenu);
    }
    queueDraw(rdram, task);
}

void redrawTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task) { queueDraw(rdram, task); }

void drawTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + lesson_end_menu::boxX);
    const int32_t y = load(rdram, task + lesson_end_menu::boxY);
    piece(rdram, x, y, 2);
    piece(rdram, x + 80, y, 4);
    for (int32_t i = 0; i < 4; ++i) {
        piece(rdram, x + 16 + 16 * i, y, 3);
        piece(rdram, x + 16 + 16 * i, y + 64, 8);
    }
    piece(rdram, x, y + 64, 7);
    piece(rdram, x + 80, y + 64, 9);
    for (int32_t j = 0; j < 3; ++j) {
        piece(rdram, x, y + 16 + 16 * j, 5);
        piece(rdram, x + 80, y + 16 + 16 * j, 6);
        // Fills the inside with piece 11 between the side pieces, before the digit and options are
        // drawn over it.
        for (int32_t i = 0; i < 4; ++i) {
            piece(rdram, x + 16 + 16 * i, y + 16 + 16 * j, 11);
        }
    }
    const uint32_t lesson = trainingLesson(rdram);
    piece(rdram, x + 8, y + 4, 21);
    // The digit images follow each other: lesson 1 uses 12 and lesson 9 uses 20.
    piece(rdram, x + 68, y + 4, static_cast<uint16_t>(11 + lesson));
    const uint16_t option = load(rdram, task + lesson_end_menu::option);
    const bool last = afterLastLesson(rdram);
    const uint16_t firstOffered = last ? 1 : 0;
    for (uint16_t k = firstOffered; k <= 2; ++k) {
        // Three options stand at 24, 40 and 56. With only retry and quit the rows are 32 and 48,
        // which keeps the pair in the middle of the same box.
        const int32_t row = last ? 32 + 16 * (k - 1) : 24 + 16 * k;
        pieceWithAlpha(rdram, x + 8, y + row, static_cast<uint16_t>(22 + k), k == option ? 256 : 96);
    }
    // The cursor's stored y belongs to the first option offered, so it moves by the distance from
    // that one. After the last lesson quit is 2 - 1 = 1 row down.
    pieceWithAlpha(rdram, load(rdram, task + lesson_end_menu::cursorX),
                   load(rdram, task + lesson_end_menu::cursorY) + 16 * (option - firstOffered), 10,
                   load(rdram, task + lesson_end_menu::cursorAlpha));
}

PHC_PLAIN_FUNCTION(initTrainingCourseLessonEndMenu)
PHC_PLAIN_FUNCTION(updateTrainingCourseLessonEndMenu)
PHC_PLAIN_FUNCTION(redrawTrainingCourseLessonEndMenu)
PHC_PLAIN_FUNCTION(drawTrainingCourseLessonEndMenu)

// ---- The phases ----

// The darkening ramp by 16 to 128, the menu created on its 8th pass.
PHC_STEP_FUNCTION(fadeInTrainingCourseLessonEndMenu) {
    freeze(rdram);
    // The opening dialog left 1 here when it closed. Without this reset the waiting phase would
    // take that for the choice of the next lesson.
    store(rdram, menuSelectionDone, 0);
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    {
        const int32_t ramp = load(rdram, rampCell(rdram)) + kRampStep;
        store(rdram, rampCell(rdram), ramp);
        // Passes give 16, 32 and so on up to 128. The menu is created on the pass that reaches
        // 128, and the overlay is still set on that pass.
        if (ramp == kRampEnd) {
            createCallbackTask(rdram, addr::initTrainingCourseLessonEndMenu, 0, 100);
            setCurrentGameTaskCallback(rdram, addr::waitForTrainingCourseLessonEndMenuSelection, 0);
        }
        overlay(rdram, ramp);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(waitForTrainingCourseLessonEndMenuSelection) {
    freeze(rdram);
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    // Written again after each frame update, so the race stays as dark as the ramp left it.
    overlay(rdram, kRampEnd);
    if (load(rdram, menuSelectionDone) != 0) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutTrainingCourseLessonEndMenu, 0);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutTrainingCourseLessonEndMenu) {
    freeze(rdram);
    // The frame goes on being updated under the fade, so the freeze and the overlay are repeated
    // here as in the waiting phase.
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    overlay(rdram, kRampEnd);
    stepMenuFadeOut(rdram, kFadeStep, addr::handleTrainingCourseLessonEndMenuSelection,
                    MenuFadeEnd::AtCoveredUnclamped);
    PHC_END;
}

// A choice other than 1 to 3 (a stray write) would leave the course waiting
// for ever: it quits.
PHC_STEP_FUNCTION(handleTrainingCourseLessonEndMenuSelection) {
    // Until both framebuffers are free the step returns without changing anything, so it simply
    // runs again on the next pass. Releasing the race earlier could take data from a frame still
    // being drawn.
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    PHC_CALL(stopSoundEffects);
    releaseFrontEndRaceWhenFramesFree(rdram);
    {
        const uint8_t choice = load(rdram, menuSelectionDone);
        const Cell<uint8_t> lessonCell = raceSession + race_session::trainingFlag;
        if (choice == 1) {
            const uint8_t lesson = load(rdram, lessonCell);
            // Lesson 9 has no next option, and this test also keeps the number from going past the
            // table if choice 1 turns up there.
            if (lesson < kTrainingLessonCount) {
                store(rdram, lessonCell, static_cast<uint8_t>(lesson + 1));
            }
            setCurrentGameTaskCallback(rdram, addr::queueTrainingCourseRaceInit, 0);
        } else if (choice == 2) {
            // The lesson number is left as it is, so the setup builds the same lesson again.
            setCurrentGameTaskCallback(rdram, addr::initTrainingCourseRace, 0);
        } else {
            // finishTrainingCourse decides by the lesson number between the ending dialog and the
            // main menu.
            setCurrentGameTaskCallback(rdram, addr::finishTrainingCourse, 0);
        }
    }
    PHC_END;
}

// ---- The closing screen after lesson 9 ----

PHC_STEP_FUNCTION(fadeInTrainingCourseEndingDialog) {
    {
        // From 255 the sixteenth pass gives -1, which is stored as 0 before the waiting phase
        // takes over.
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha <= 0) {
            store(rdram, menuFadeAlpha, 0);
            setCurrentGameTaskCallback(rdram, addr::waitForTrainingCourseEndingDialog, 0);
        }
    }
    // The race has been released by now, so only the callback tasks are run and no race frame is
    // updated.
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(waitForTrainingCourseEndingDialog) {
    // Looked at before the tasks run, so a confirm the dialog takes in this pass starts the fade
    // on the next one.
    if (load(rdram, menuSelectionDone) != 0) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutTrainingCourseEndingDialog, 0);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutTrainingCourseEndingDialog) {
    stepMenuFadeOut(rdram, kFadeStep, addr::exitTrainingCourseEndingDialog, MenuFadeEnd::AtCovered);
    // The closed dialog still queues its own drawing, so its box stays visible until the fade
    // covers it.
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(exitTrainingCourseEndingDialog) {
    // A failed release leaves the callback in place, and this step tries again on the next pass.
    // The return to the main menu is set only after the release has succeeded.
    if (!releaseFrontEndRaceWhenFramesFree(rdram)) {
        PHC_RETURN;
    }
    setCurrentGameTaskCallback(rdram, addr::returnToMainMenuFromTrainingCourse, 0);
    PHC_END;
}

}  // namespace game
