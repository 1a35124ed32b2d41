// The course menu's phases: three entries, the list phase that reads the pad
// and waits for the previews to settle, the submenu phase that runs the
// confirm prompt, the back handler and the fade-out that hands the chosen
// course to the flow. Everything seen is drawn by the widgets.

#include <iterator>

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuPanels.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"
#include "game/screens/select/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

constexpr int32_t kBlack = 255;
constexpr int16_t kScreenFadeStep = 36;
constexpr uint32_t kListPriority = 99;
constexpr uint32_t kBackdropPriority = 94;
constexpr uint32_t kConfirmCursorPriority = 97;
constexpr int32_t kMenuMusic = 2;
constexpr int32_t kLeaveMusicFade = 8;
constexpr uint32_t kChoose = kButtonA | kButtonStart;
// A choice sets the delay to 1 and each later list pass adds one, so menu state 1 follows seven
// passes after the press. The chosen plate flashes while the delay is 1, 3, 5 or 7, so a new end
// value must be matched in the flash test of the list widgets.
constexpr uint8_t kChoiceDelayEnd = 8;

int32_t fadeLevel(const uint8_t* rdram) { return load(rdram, screenWord(rdram, course_menu_task::fadeLevel)); }
void setFadeLevel(uint8_t* rdram, int32_t level) {
    store(rdram, screenWord(rdram, course_menu_task::fadeLevel), level);
}
// The cursor row shares its cell with the race session's course id. On entry the cell holds an id,
// which chooseCourseMenuList turns into a row; each way out must turn the row back into an id with
// highlightedCourse before the next screen reads it.
void setCursorRow(uint8_t* rdram, int16_t row) { store(rdram, raceSession + race_session::courseId, row); }
// Gives -1 on the exit row, because that row's index is the position of the list's end mark.
int16_t highlightedCourse(const uint8_t* rdram) {
    return courseListEntry(rdram, load(rdram, courseMenuCourseList), cursorRow(rdram));
}

// Menu state 7 makes the list widget slide its rows out, and the new callback then waits for state
// 8 before it leaves the screen.
void leaveByBackHandler(uint8_t* rdram) {
    store(rdram, courseMenuCursorState, 2);
    store(rdram, courseMenuCursorShade, 256);
    store(rdram, frontEndMenuState, 7);
    setCurrentGameTaskCallback(rdram, addr::handleCharacterSelectCourseSelection, 0);
    requestMusicSequenceStop(rdram, kLeaveMusicFade);
}

// The full set-up's start: a fresh 288 x 208 viewport; the asset loads and
// the scheduler reset follow as transfers.
void resetCourseMenuViewport(uint8_t* rdram, Cell<float> aspectCell) {
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, 288, 208, 320, 240, load(rdram, aspectCell)});
    store(rdram, renderFrameSkip, 0);
}

// After the loads: every earlier widget ends and the backdrop starts.
void startCourseMenuScene(uint8_t* rdram) {
    // Must come before any list widget is created, since the reset would end that one too.
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initScrollingMenuBackdropActor, 0, kBackdropPriority);
}

// Steps 1 to 4 of the common entry work: the screen's cells, the list level
// raised from the players' saves, the widget links and the list phase.
void beginCourseMenuEntry(uint8_t* rdram, bool clearExitCode) {
    store(rdram, screenWord(rdram, course_menu_task::spare), 0);
    store(rdram, frontEndSession + course_menu_session::choiceDelay, 0);
    store(rdram, frontEndExitFlag, 0);
    if (clearExitCode) {
        store(rdram, screenExitCode, 0);
    }
    store(rdram, frontEndMenuState, 0);
    store(rdram, menuRepeatCounter, 0);
    store(rdram, frontEndSession + course_menu_session::promptSelection, 0);
    // Copies the fade level, so each entry has to set that level before it calls this function.
    store(rdram, menuFadeAlpha, static_cast<int16_t>(fadeLevel(rdram)));
    // The level is only ever raised: with a current level of 1 and saves at 0 and 2 it becomes 2,
    // and lower saves change nothing. It has to be final before chooseCourseMenuList, which picks
    // the level list by it.
    for (uint32_t port = 0; port < players(rdram) && port < kControllerPortCount; ++port) {
        const uint8_t level = load(rdram, controllerPakSaveImage(port) + controller_pak_save::passLevel);
        if (level > load(rdram, courseProgressLevel)) {
            store(rdram, courseProgressLevel, level);
        }
    }
    store(rdram, frontEndWidgetTask0, 0);
    store(rdram, frontEndWidgetTask1, 0);
    store(rdram, frontEndWidgetTask2, 0);
    setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectCourseMenu, 0);
}

// Steps 6 and 7: the active list, the cursor row found in it, the count and
// the widgets' mirrored cells.
void chooseCourseMenuList(uint8_t* rdram) {
    // Works in three steps that depend on their order: pick the list, make sure the course id
    // suits it, then search the list for the id to get the row.
    uint32_t list = 0;
    const uint8_t raceType = load(rdram, raceSession + race_session::raceType);
    if (load(rdram, frontEndSession + course_menu_session::raceTypeChoice) == 1 && raceType >= 2) {
        list = courseMenuSingleCourseList;
        // Still a course id here, not a row; the search below replaces it with its position in the
        // list.
        setCursorRow(rdram, 7);
    } else if (load(rdram, frontEndSession + course_menu_session::raceTypeChoice) == 1) {
        list = courseMenuLimitedList;
        const int16_t id = cursorRow(rdram);
        if (id != 0 && id != 9 && id != 1) {
            setCursorRow(rdram, 9);
        }
    } else {
        list = courseMenuLevelLists + kCourseMenuListStride * load(rdram, courseProgressLevel);
        // Leaving from the exit row stores -1 as the course id. Without this replacement the
        // search would match the end mark and open the menu with the cursor on the exit row.
        if (cursorRow(rdram) == -1) {
            setCursorRow(rdram, 9);
        }
    }
    store(rdram, courseMenuCourseList, list);
    // The break is needed because the cell searched for is also the cell written. In a list
    // starting 5, 0, id 5 becomes row 0, and a further turn would match the entry 0 and move the
    // cursor to row 1. An id that is not found stays in the cell unchanged.
    for (int32_t i = 0; i < static_cast<int32_t>(kCourseMenuListSearch); ++i) {
        if (courseListEntry(rdram, list, i) == cursorRow(rdram)) {
            setCursorRow(rdram, static_cast<int16_t>(i));
            break;
        }
    }
    // The count leaves out the end mark, so it is also the index of the exit row: five courses
    // take rows 0 to 4 and the exit takes row 5.
    uint16_t count = 0;
    while (count < kCourseMenuListSearch && courseListEntry(rdram, list, count) != -1) {
        ++count;
    }
    store(rdram, courseMenuCourseCount, count);
    // State 0 keeps the pad closed, as the list phase reads it only in cursor state 1.
    store(rdram, courseMenuCursorState, 0);
    store(rdram, courseMenuPopupState, 0);
    store(rdram, courseMenuPreviewState, 0);
    store(rdram, courseMenuCursorPulse, 0);
    store(rdram, courseMenuPopupStep, 0);
    store(rdram, courseMenuCursorShade, 0);
}

// Step 4 of the list phase: the pad, once the cursor pulses.
void readCourseMenuInput(uint8_t* rdram) {
    const uint32_t held = load(rdram, inputHeld[0]);
    const uint32_t pressed = load(rdram, inputPressed[0]);
    uint16_t repeat = load(rdram, menuRepeatCounter);
    // Zero means no repeat is running. Only a fresh press starts the counter, so a direction held
    // since before the pad was read moves nothing until it is pressed again.
    if ((held & (kMenuUp | kMenuDown)) == 0) {
        repeat = 0;
    }
    // The press pass leaves the counter at 2, and it grows by one a pass. The first repeat comes
    // when it reads 12, eleven passes after the press, and then every third pass at 15, 18 and so
    // on.
    const bool repeats = repeat >= 11 && repeat % 3 == 0;
    const int16_t row = cursorRow(rdram);
    int16_t next = row;
    if ((pressed & kMenuUp) != 0 || ((held & kMenuUp) != 0 && repeats)) {
        repeat = repeat == 0 ? 1 : repeat;
        if (row != 0) {
            next = static_cast<int16_t>(row - 1);
        }
    } else if ((pressed & kMenuDown) != 0 || ((held & kMenuDown) != 0 && repeats)) {
        repeat = repeat == 0 ? 1 : repeat;
        // Down stops at the exit row, whose entry is -1, as up stops at row 0; the cursor does not
        // wrap.
        if (highlightedCourse(rdram) != -1) {
            next = static_cast<int16_t>(row + 1);
        }
    }
    if (repeat != 0) {
        repeat = static_cast<uint16_t>(repeat + 1);
        // Restarting at 12 avoids an overflow to 0, which would end the repeat, and keeps its
        // rhythm: the last repeat is at 65532 and the next, at 12, comes three passes later.
        if (repeat == 0xFFFF) {
            repeat = 12;
        }
    }
    store(rdram, menuRepeatCounter, repeat);
    // Stored before the choice is tested, so a move and a choice in the same pass act on the new
    // row.
    setCursorRow(rdram, next);
    if (next != row) {
        enqueueSoundEffect(rdram, 25, 50);
    }
    // The exit code serves here as a tally left by the previous widget pass. It must equal the
    // number of rows, courses plus exit, so five courses need 6; until then choose and B are
    // ignored while the cursor still moves.
    const bool settled = load(rdram, screenExitCode) == load(rdram, courseMenuCourseCount) + 1;
    if ((pressed & kChoose) != 0 && settled) {
        enqueueSoundEffect(rdram, 1, 50);
        store(rdram, courseMenuCursorState, 2);
        store(rdram, courseMenuCursorShade, 256);
        // A course stays in the list phase while the choice delay runs; the exit row leaves at
        // once.
        if (highlightedCourse(rdram) != -1) {
            store(rdram, frontEndSession + course_menu_session::choiceDelay, 1);
        } else {
            store(rdram, frontEndMenuState, 7);
            setCurrentGameTaskCallback(rdram, addr::handleCharacterSelectCourseSelection, 0);
            requestMusicSequenceStop(rdram, kLeaveMusicFade);
        }
    } else if ((pressed & kButtonB) != 0 && settled) {
        // B leaves from any row; the cursor row is kept.
        enqueueSoundEffect(rdram, 1, 50);
        leaveByBackHandler(rdram);
    }
}

// Steps 1 to 5 of the list phase.
void stepCourseMenuList(uint8_t* rdram) {
    // While the fade-in runs nothing else happens, and the unlocked list is created in the pass
    // that reaches 0. Entries that start with level 0 skip this branch and so must create their
    // list themselves.
    if (fadeLevel(rdram) != 0) {
        const int32_t level = stepMenuFadeAlpha(rdram, fadeLevel(rdram), kScreenFadeStep, 0);
        setFadeLevel(rdram, level);
        if (level == 0) {
            createCallbackTask(rdram, addr::initCharacterSelectUnlockedCourseList, 0, kListPriority);
        }
        return;
    }
    if (menuState(rdram) == 0) {
        const Cell<uint8_t> delay = frontEndSession + course_menu_session::choiceDelay;
        // A running delay shuts out the pad, so a choice cannot be changed or made twice.
        if (load(rdram, delay) != 0) {
            store(rdram, delay, static_cast<uint8_t>(load(rdram, delay) + 1));
            if (load(rdram, delay) == kChoiceDelayEnd) {
                store(rdram, frontEndMenuState, 1);
            }
        } else if (load(rdram, courseMenuCursorState) == 1) {
            readCourseMenuInput(rdram);
        }
    }
    // The hand-over depends on the popup state alone, so the state must be below 2 again when the
    // submenu returns to the list.
    if (load(rdram, courseMenuPopupState) >= 2) {
        setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectCourseSubmenu, 0);
    }
}

// Step 4 of the submenu phase: the open popup and the confirm prompt.
void stepCourseMenuPrompt(uint8_t* rdram) {
    // The popup state leads: 2 waits for a first choice, 3 runs the two-way prompt and 4 waits for
    // the popup to finish. The selection is 3 or 4 while the prompt is open and 5 or 6 once
    // answered.
    const uint32_t pressed = load(rdram, inputPressed[0]);
    const Cell<int16_t> selection = frontEndSession + course_menu_session::promptSelection;
    const uint8_t popup = load(rdram, courseMenuPopupState);
    if (popup == 2) {
        if ((pressed & kButtonB) != 0) {
            store(rdram, frontEndMenuState, 3);
            enqueueSoundEffect(rdram, 1, 50);
        } else if ((pressed & kChoose) != 0) {
            enqueueSoundEffect(rdram, 1, 50);
            store(rdram, selection, 1);
            store(rdram, courseMenuPopupState, 3);
            createCallbackTask(rdram, addr::initCharacterSelectCourseConfirmCursor, 0, kConfirmCursorPriority);
        }
    } else if (popup == 3) {
        // The selection starts at 1, and the prompt takes no input until it has been brought to 3.
        if (load(rdram, selection) < 3) {
            return;
        }
        if ((pressed & kMenuUp) != 0 && load(rdram, selection) != 3) {
            store(rdram, selection, static_cast<int16_t>(load(rdram, selection) - 1));
            enqueueSoundEffect(rdram, 25, 50);
        } else if ((pressed & kMenuDown) != 0 && load(rdram, selection) != 4) {
            store(rdram, selection, static_cast<int16_t>(load(rdram, selection) + 1));
            enqueueSoundEffect(rdram, 25, 50);
        }
        if ((pressed & kChoose) != 0) {
            enqueueSoundEffect(rdram, 24, 50);
            // Adding 2 turns option 3 into answer 5 and option 4 into answer 6. Up or down is
            // applied first, so up and choose together on option 4 give 3 and then 5. B gives 6
            // directly.
            store(rdram, selection, static_cast<int16_t>(load(rdram, selection) + 2));
            store(rdram, courseMenuPopupState, 4);
        } else if ((pressed & kButtonB) != 0) {
            enqueueSoundEffect(rdram, 1, 50);
            store(rdram, selection, 6);
            store(rdram, courseMenuPopupState, 4);
        }
    } else if (popup == 4 && load(rdram, courseMenuPopupStep) == 4) {
        // Answer 6 goes back towards the list through menu state 3, answer 5 goes on through state
        // 7. Both are above 2, so the prompt is not stepped again.
        store(rdram, frontEndMenuState, load(rdram, selection) == 6 ? 3 : 7);
        store(rdram, selection, 0);
    }
}

// Menu states 6 and 8 are waited for here: 6 reopens the list and 8 starts the fade-out. The
// prompt runs only up to state 2, which keeps the pad shut during the closing moves between.
void stepCourseMenuSubmenu(uint8_t* rdram) {
    const uint8_t state = menuState(rdram);
    if (state == 6) {
        store(rdram, frontEndMenuState, 0);
        // The delay is still 8 after a choice. Left there, the next list pass would count on to 9
        // and never get to the pad.
        store(rdram, frontEndSession + course_menu_session::choiceDelay, 0);
        setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectCourseMenu, 0);
        store(rdram, courseMenuCursorState, 1);
        store(rdram, courseMenuCursorShade, 256);
        store(rdram, courseMenuCursorPulse, 0);
    } else if (state == 8) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutCharacterSelectCourseMenu, 0);
    } else if (state <= 2) {
        stepCourseMenuPrompt(rdram);
    }
}

void stepCourseMenuBackHandler(uint8_t* rdram) {
    if (menuState(rdram) != 8) {
        return;
    }
    // Two or more players fade out and return to the race flow, with the exit code and exit flag
    // set to 1 to mark the departure.
    if (players(rdram) >= 2) {
        setCurrentGameTaskCallback(rdram, addr::fadeOutCharacterSelectCourseMenu, 0);
        store(rdram, screenExitCode, 1);
        store(rdram, frontEndExitFlag, 1);
        return;
    }
    // One player goes back to the screen it continues, keeping the course.
    const bool fromRaceType = load(rdram, frontEndSession + course_menu_session::raceTypeChoice) != 0;
    setCurrentGameTaskCallback(
        rdram, fromRaceType ? addr::returnToRaceTypeSelectMenu : addr::returnToRaceSplitscreenSelectMenu, 0);
    // Turns the row back into a course id for the next screen; the exit row gives -1, which the
    // next entry replaces.
    setCursorRow(rdram, highlightedCourse(rdram));
    store(rdram, screenExitCode, 0);
}

// Holds the loop index in the step function's own state, so that it lasts across the PHC_CALL
// transfer made for each asset.
struct FullSetUp {
    uint32_t next;  // the asset the loop loads next
};

}  // namespace

// Gives the Y of row 0 and the distance between rows: row 5 rests at -80 + 5 * 24 = 40 on level 0,
// row 8 at -96 + 8 * 19 = 56 from level 3 on. The spacing is also how far the chosen plate rises
// or sinks in a pass, so changing it changes that speed.
CourseListLayout courseListLayout(uint8_t level) {
    switch (level) {
        case 0:
            return {-80, 24};
        case 1:
            return {-84, 22};
        case 2:
            return {-96, 22};
        default:
            return {-96, 19};
    }
}

// Three courses and the exit for race types 0 and 1, otherwise one course and the exit. The
// limited list's draw puts its exit plate on row 3 or 1 by the same test, so the two must agree.
uint8_t limitedCourseListRows(const uint8_t* rdram) {
    return load(rdram, raceSession + race_session::raceType) <= 1 ? 4 : 2;
}

// The row is not checked, and a negative one would become a huge unsigned index, so callers must
// pass a row of the list.
int16_t courseListEntry(const uint8_t* rdram, uint32_t list, int32_t row) {
    return load(rdram, TableCell<int16_t>{list}.at(static_cast<uint32_t>(row)));
}

PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromPlayerSelect, FullSetUp) {
    requestMusicSequenceBank(rdram, kMenuMusic);
    if (players(rdram) >= 2) {
        resetCourseMenuViewport(rdram, courseMenuPlayerSelectAspect);
        for (self.next = 0; self.next < std::size(kCourseMenuAssets); ++self.next) {
            PHC_CALL(loadCompressedRomAsset, kCourseMenuAssets[self.next].romStart, kCourseMenuAssets[self.next].romEnd,
                     kCourseMenuAssets[self.next].slot);
        }
        startCourseMenuScene(rdram);
        setFadeLevel(rdram, kBlack);
    } else {
        // One player: the split-screen select's viewport, assets and widgets stay.
        setFadeLevel(rdram, 0);
        // With the fade level at 0 the list phase will not create this widget, so it is made here.
        createCallbackTask(rdram, addr::initCharacterSelectUnlockedCourseList, 0, kListPriority);
    }
    beginCourseMenuEntry(rdram, true);
    chooseCourseMenuList(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromRace, FullSetUp) {
    requestMusicSequenceBank(rdram, kMenuMusic);
    resetCourseMenuViewport(rdram, courseMenuRaceAspect);
    for (self.next = 0; self.next < std::size(kCourseMenuAssets); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kCourseMenuAssets[self.next].romStart, kCourseMenuAssets[self.next].romEnd,
                 kCourseMenuAssets[self.next].slot);
    }
    startCourseMenuScene(rdram);
    // Flow mode 1 opens on the limited list without a fade-in. Other modes start black and leave
    // the unlocked list to the end of the fade.
    if (load(rdram, frontEndSession + course_menu_session::flowMode) == 1) {
        PHC_CALL(loadCompressedRomAsset, kCourseMenuLimitedAsset.romStart, kCourseMenuLimitedAsset.romEnd,
                 kCourseMenuLimitedAsset.slot);
        createCallbackTask(rdram, addr::initCharacterSelectLimitedCourseList, 0, kListPriority);
        setFadeLevel(rdram, 0);
    } else {
        setFadeLevel(rdram, kBlack);
    }
    beginCourseMenuEntry(rdram, true);
    chooseCourseMenuList(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Continues the race type select's task over its viewport, assets and
// widgets; the widget pass runs before the list is chosen (the new list's
// init reads neither the list nor the count).
PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromRaceTypeSelect) {
    setFadeLevel(rdram, 0);
    requestMusicSequenceBank(rdram, kMenuMusic);
    createCallbackTask(rdram, addr::initCharacterSelectLimitedCourseList, 0, kListPriority);
    // The exit code is kept for this entry's widget pass; the first list pass clears it.
    beginCourseMenuEntry(rdram, false);
    PHC_CALL(updateCallbackTasks);
    chooseCourseMenuList(rdram);
    PHC_END;
}

PHC_STEP_FUNCTION(updateCharacterSelectCourseMenu) {
    stepCourseMenuList(rdram);
    // Cleared between the list step, which reads the last pass's tally, and the widget pass, which
    // leaves the next one. Clearing it any earlier would keep choose and B from being accepted.
    store(rdram, screenExitCode, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateCharacterSelectCourseSubmenu) {
    stepCourseMenuSubmenu(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(handleCharacterSelectCourseSelection) {
    stepCourseMenuBackHandler(rdram);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Runs in three stages over many passes: fade to black, wait for the framebuffers, then release
// the assets and hand over.
PHC_STEP_FUNCTION(fadeOutCharacterSelectCourseMenu) {
    if (fadeLevel(rdram) != kBlack) {
        setFadeLevel(rdram, stepMenuFadeAlpha(rdram, fadeLevel(rdram), kScreenFadeStep, 1));
        if (fadeLevel(rdram) < kBlack) {
            PHC_CALL(updateCallbackTasks);
        } else {
            // At full black the widgets are no longer run and frame submission is held. The test
            // above needs exactly 255 to let the next pass go on.
            store(rdram, frameSubmitHold, 1);
        }
        PHC_RETURN;
    }
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    // Must precede the resume, so that the race flow finds a course id in the cell and not a row.
    setCursorRow(rdram, highlightedCourse(rdram));
    resumeGameTask(rdram, kRaceFlowTask);
    removeGameTask(rdram, kScreenTask);
    PHC_END;
}

}  // namespace game
