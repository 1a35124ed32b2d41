// The split-screen select and the race type select, game task 4: entry,
// update, hand-off, fade-out and re-entry of each. The two screens share one
// design and differ in the constants of their row below; everything the
// player sees is drawn by the cards and widgets (SelectOptionCards.cpp,
// SelectSideWidgets.cpp), which the update phase runs once at the end of
// every pass after rebuilding the settled-card count from 0.

#include <cstdio>
#include <iterator>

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
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/courses/FunctionIds.h"
#include "game/screens/select/FunctionIds.h"
#include "game/screens/select/SelectScreens.h"

namespace game {

namespace {

constexpr int32_t kFadeStep = 36;
constexpr int32_t kBlack = 255;
constexpr int16_t kHoldWrap = 12;
constexpr int16_t kCourseSeven = 7;
constexpr int16_t kSelectCourse = 9;
constexpr uint32_t kBackdropPriority = 94;
constexpr uint8_t kRefusedCharacter = 5;
constexpr uint8_t kRefusedOption = 3;

// What tells the two screens apart.
struct SelectScreen {
    Cell<uint8_t> highlight;    // the highlighted option's byte
    uint8_t lastOption;         // 4 or 3
    uint16_t repeatFrom;        // the first counter value that repeats a held step
    Cell<uint8_t> cursorState;  // the shared cursor cells
    Cell<int16_t> cursorAlpha;
    int32_t settledCards;  // the count A and B wait for
    uint8_t leaveAt;       // the counter value that raises the leave signal
    uint32_t iconColumn;   // the icon column's init and priority
    uint32_t iconPriority;
    int32_t backSound;
    bool waitsForDescription;  // input only with the description at full alpha
    bool refusesOption3;       // option 3 refused to character 5
    bool raceType;             // course id 9 on every move, +0x1D on every hand-off
    uint32_t handOff;
    uint32_t fadeOut;
};

const SelectScreen& splitscreen() {
    static const SelectScreen s{splitscreenSelectHighlight,
                                4,
                                11,
                                splitscreenSelectCursorState,
                                splitscreenSelectCursorAlpha,
                                5,
                                7,
                                addr::initRaceSplitscreenSelectPlayerCountIcons,
                                99,
                                1,
                                true,
                                true,
                                false,
                                addr::handleRaceSplitscreenSelectMenuSelection,
                                addr::fadeOutRaceSplitscreenSelectMenu};
    return s;
}

const SelectScreen& raceType() {
    static const SelectScreen s{raceTypeSelectHighlight,
                                3,
                                9,
                                raceTypeSelectCursorState,
                                raceTypeSelectCursorAlpha,
                                4,
                                8,
                                addr::initRaceTypeSelectOptionIcons,
                                98,
                                24,
                                false,
                                false,
                                true,
                                addr::handleRaceTypeSelectMenuSelection,
                                addr::fadeOutRaceTypeSelectMenu};
    return s;
}

// The highlight is kept from the last visit; a value outside the screen's
// range (a savestate, a demo's mode byte) would index past the description
// scripts and the card rows, so such a highlight starts at 0.
void keepHighlightInRange(uint8_t* rdram, const SelectScreen& s) {
    if (load(rdram, s.highlight) > s.lastOption) {
        store(rdram, s.highlight, 0);
    }
}

void turnCourseSevenIntoNine(uint8_t* rdram) {
    const Cell<int16_t> course = raceSession + race_session::courseId;
    if (load(rdram, course) == kCourseSeven) {
        store(rdram, course, kSelectCourse);
    }
}

// Entry and re-entry: the counter, the leave signal, the widget word, user
// word 1, the back flag and port 0's hold counter start at 0.
void resetChoosing(uint8_t* rdram) {
    store(rdram, selectConfirmCounter, 0);
    store(rdram, selectLeaveSignal, 0);
    store(rdram, menuWidgetTasks[0], 0);
    store(rdram, screenWord(rdram, select_screen_task::spare), 0);
    store(rdram, menuBackFlag, 0);
    phc::guest::store(rdram, menuRepeatCounters[0], 0);
}

void setFadeFromWord(uint8_t* rdram) {
    store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, screenWord(rdram, select_screen_task::fadeAlpha))));
}

void clearCursorCells(uint8_t* rdram, const SelectScreen& s) {
    store(rdram, s.cursorState, 0);
    store(rdram, s.cursorAlpha, 0);
}

void viewportAndWord(uint8_t* rdram, ScreenData aspect) {
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, 288, 208, 320, 240, screenViewportAspect(rdram, aspect)});
    store(rdram, screenWord(rdram, select_screen_task::fadeAlpha), kBlack);
    store(rdram, renderFrameSkip, 0);
}

void startWidgets(uint8_t* rdram) {
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initScrollingMenuBackdropActor, 0, kBackdropPriority);
}

// Highlight movement on port 0 with hold-and-repeat; at most one step a pass,
// up before down, no wrap.
void moveHighlight(uint8_t* rdram, const SelectScreen& s, uint32_t held, uint32_t pressed) {
    uint16_t counter = phc::guest::load(rdram, menuRepeatCounters[0]);
    if ((held & (kMenuUp | kMenuDown)) == 0) {
        counter = 0;
    }
    const auto repeats = [&](uint32_t bits) {
        return (held & bits) != 0 && counter >= s.repeatFrom && counter % 3 == 0;
    };
    const bool up = (pressed & kMenuUp) != 0 || repeats(kMenuUp);
    const bool down = !up && ((pressed & kMenuDown) != 0 || repeats(kMenuDown));
    const uint8_t before = load(rdram, s.highlight);
    uint8_t highlight = before;
    if (up || down) {
        if (counter == 0) {
            counter = 1;
        }
        if (up && highlight > 0) {
            --highlight;
        } else if (down && highlight < s.lastOption) {
            ++highlight;
        }
    }
    phc::guest::store(rdram, menuRepeatCounters[0], nextSelectRepeatCounter(counter, kHoldWrap));
    store(rdram, s.highlight, highlight);
    if (highlight != before) {
        enqueueSoundEffect(rdram, 25, 50);
        if (s.raceType) {
            store(rdram, raceSession + race_session::courseId, kSelectCourse);
        }
    }
}

// Freezes the cursor at full brightness and starts the confirmation counter.
void startConfirming(uint8_t* rdram, const SelectScreen& s, uint8_t back) {
    store(rdram, selectConfirmCounter, 1);
    store(rdram, s.cursorState, 2);
    store(rdram, s.cursorAlpha, 256);
    store(rdram, menuBackFlag, back);
}

// Steps 2 to 8 of an update pass with the fade done.
void choose(uint8_t* rdram, const SelectScreen& s) {
    const uint32_t held = load(rdram, inputHeld[0]);
    const uint32_t pressed = load(rdram, inputPressed[0]);
    const bool described = !s.waitsForDescription || load(rdram, splitscreenSelectPortraitAlpha) == 256;
    if (described && load(rdram, selectLeaveSignal) == 0) {
        const uint8_t counter = load(rdram, selectConfirmCounter);
        if (counter != 0) {
            store(rdram, selectConfirmCounter, static_cast<uint8_t>(counter + 1));
        } else if (load(rdram, s.cursorState) == 1) {
            moveHighlight(rdram, s, held, pressed);
            const bool settled = load(rdram, screenExitCode) == s.settledCards;
            if ((pressed & kButtonStart) != 0 || ((pressed & kButtonA) != 0 && settled)) {
                if (s.refusesOption3 && load(rdram, s.highlight) == kRefusedOption &&
                    load(rdram, selectPlayerCharacter) == kRefusedCharacter) {
                    enqueueSoundEffect(rdram, 70, 50);
                } else {
                    enqueueSoundEffect(rdram, 24, 50);
                    startConfirming(rdram, s, 0);
                }
            }
        }
    }
    if ((pressed & kButtonB) != 0 && load(rdram, screenExitCode) == s.settledCards &&
        load(rdram, selectConfirmCounter) == 0) {
        enqueueSoundEffect(rdram, s.backSound, 50);
        startConfirming(rdram, s, 1);
    }
    if (load(rdram, selectConfirmCounter) == s.leaveAt) {
        store(rdram, selectLeaveSignal, 1);
        store(rdram, selectConfirmCounter, static_cast<uint8_t>(s.leaveAt + 1));
    }
    if (load(rdram, selectLeaveSignal) == 2) {
        setCurrentGameTaskCallback(rdram, s.handOff, 0);
        if (s.raceType || load(rdram, menuBackFlag) == 0) {
            requestMusicSequenceStop(rdram, 4);
        }
    }
}

// The fade of an update pass and, once it is done, the choosing; then the
// count starts again from 0 for the cards.
void updateScreen(uint8_t* rdram, const SelectScreen& s) {
    const Cell<int32_t> word = screenWord(rdram, select_screen_task::fadeAlpha);
    const int32_t alpha = load(rdram, word);
    if (alpha != 0) {
        const int32_t next = stepMenuFadeAlpha(rdram, alpha, kFadeStep, 0);
        store(rdram, word, next);
        if (next == 0) {
            createCallbackTask(rdram, s.iconColumn, 0, s.iconPriority);
        }
    } else {
        choose(rdram, s);
    }
    store(rdram, screenExitCode, 0);
}

// A fade-out pass: true when the widgets run on it.
bool fadeOutScreen(uint8_t* rdram, const SelectScreen& s) {
    const Cell<int32_t> word = screenWord(rdram, select_screen_task::fadeAlpha);
    const int32_t alpha = load(rdram, word);
    if (alpha != kBlack) {
        const int32_t next = stepMenuFadeAlpha(rdram, alpha, kFadeStep, 1);
        store(rdram, word, next);
        if (next == kBlack) {
            store(rdram, frameSubmitHold, 1);
            return false;
        }
        return true;
    }
    if (load(rdram, freeFramebufferCount) != 2) {
        return false;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    store(rdram, screenExitCode, s.raceType || load(rdram, menuBackFlag) == 1 ? 1 : 0);
    resumeGameTask(rdram, kRaceFlowTask);
    removeGameTask(rdram, kScreenTask);
    return false;
}

struct AssetLoads {
    uint32_t next;  // the asset the loop loads next
};

}  // namespace

uint16_t nextSelectRepeatCounter(uint16_t counter, uint16_t wrapTo) {
    if (counter == 0) {
        return 0;
    }
    return counter == 0xFFFE ? wrapTo : static_cast<uint16_t>(counter + 1);
}

// ---- The split-screen select ----

PHC_STEP_FUNCTION(initRaceSplitscreenSelectMenu, AssetLoads) {
    requestMusicSequenceBank(rdram, 1);
    store(rdram, frontEndSession + front_end_session::splitscreenStarted, 0);
    store(rdram, frontEndSession + front_end_session::raceTypeChosen, 0);
    viewportAndWord(rdram, ScreenData::splitscreenSelectViewportAspect);
    for (self.next = 0; self.next < std::size(kSplitscreenSelectAssets); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kSplitscreenSelectAssets[self.next].romStart,
                 kSplitscreenSelectAssets[self.next].romEnd, kSplitscreenSelectAssets[self.next].slot);
    }
    startWidgets(rdram);
    resetChoosing(rdram);
    setFadeFromWord(rdram);
    keepHighlightInRange(rdram, splitscreen());
    setCurrentGameTaskCallback(rdram, addr::updateRaceSplitscreenSelectMenu, 0);
    clearCursorCells(rdram, splitscreen());
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceSplitscreenSelectMenu) {
    updateScreen(rdram, splitscreen());
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Options 0 and 2 go on to the course menu in this task with the screen's
// assets and widgets; everything else fades out.
PHC_STEP_FUNCTION(handleRaceSplitscreenSelectMenuSelection) {
    {
        const uint8_t option = load(rdram, splitscreenSelectHighlight);
        if ((option == 0 || option == 2) && load(rdram, menuBackFlag) == 0) {
            setCurrentGameTaskCallback(rdram, addr::initCharacterSelectCourseMenuFromPlayerSelect, 0);
            store(rdram, screenExitCode, 0);
        } else {
            setCurrentGameTaskCallback(rdram, addr::fadeOutRaceSplitscreenSelectMenu, 0);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutRaceSplitscreenSelectMenu) {
    if (fadeOutScreen(rdram, splitscreen())) {
        PHC_CALL(updateCallbackTasks);
    }
    PHC_END;
}

// Back from the course menu: the assets are still loaded and the backdrop
// still runs; the fade starts at 1, so the widgets come in on the next pass.
PHC_STEP_FUNCTION(returnToRaceSplitscreenSelectMenu) {
    store(rdram, screenWord(rdram, select_screen_task::fadeAlpha), 1);
    requestMusicSequenceBank(rdram, 1);
    resetChoosing(rdram);
    store(rdram, screenExitCode, 0);
    store(rdram, frontEndSession + front_end_session::raceTypeChosen, 0);
    setFadeFromWord(rdram);
    keepHighlightInRange(rdram, splitscreen());
    setCurrentGameTaskCallback(rdram, addr::updateRaceSplitscreenSelectMenu, 0);
    clearCursorCells(rdram, splitscreen());
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// ---- The race type select ----

PHC_STEP_FUNCTION(initRaceTypeSelectMenu, AssetLoads) {
    requestMusicSequenceBank(rdram, 4);
    viewportAndWord(rdram, ScreenData::raceTypeSelectViewportAspect);
    for (self.next = 0; self.next < std::size(kRaceTypeSelectAssets); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kRaceTypeSelectAssets[self.next].romStart,
                 kRaceTypeSelectAssets[self.next].romEnd, kRaceTypeSelectAssets[self.next].slot);
    }
    startWidgets(rdram);
    resetChoosing(rdram);
    turnCourseSevenIntoNine(rdram);
    setFadeFromWord(rdram);
    // Race type 3 is the way back: a new visit starts on race type 0.
    if (load(rdram, raceTypeSelectHighlight) == 3) {
        store(rdram, raceTypeSelectHighlight, 0);
    }
    keepHighlightInRange(rdram, raceType());
    setCurrentGameTaskCallback(rdram, addr::updateRaceTypeSelectMenu, 0);
    PHC_CALL(updateCallbackTasks);
    clearCursorCells(rdram, raceType());
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceTypeSelectMenu) {
    updateScreen(rdram, raceType());
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Race types 0 to 2 go on to the course menu in this task; choice 3 and back
// fade out. Either way the course menu will come back here.
PHC_STEP_FUNCTION(handleRaceTypeSelectMenuSelection) {
    {
        const uint8_t choice = load(rdram, raceTypeSelectHighlight);
        if (choice <= 2 && load(rdram, menuBackFlag) == 0) {
            setCurrentGameTaskCallback(rdram, addr::initCharacterSelectCourseMenuFromRaceTypeSelect, 0);
        } else {
            setCurrentGameTaskCallback(rdram, addr::fadeOutRaceTypeSelectMenu, 0);
            requestMusicSequenceStop(rdram, 8);
        }
        store(rdram, frontEndSession + front_end_session::raceTypeChosen, 1);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutRaceTypeSelectMenu) {
    if (fadeOutScreen(rdram, raceType())) {
        PHC_CALL(updateCallbackTasks);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(returnToRaceTypeSelectMenu) {
    requestMusicSequenceBank(rdram, 4);
    store(rdram, selectConfirmCounter, 0);
    store(rdram, selectLeaveSignal, 0);
    store(rdram, menuWidgetTasks[0], 0);
    store(rdram, screenWord(rdram, select_screen_task::fadeAlpha), 1);
    store(rdram, screenWord(rdram, select_screen_task::spare), 0);
    store(rdram, menuBackFlag, 0);
    phc::guest::store(rdram, menuRepeatCounters[0], 0);
    turnCourseSevenIntoNine(rdram);
    setFadeFromWord(rdram);
    if (load(rdram, raceTypeSelectHighlight) == 3) {
        store(rdram, raceTypeSelectHighlight, 0);
    }
    keepHighlightInRange(rdram, raceType());
    setCurrentGameTaskCallback(rdram, addr::updateRaceTypeSelectMenu, 0);
    PHC_CALL(updateCallbackTasks);
    clearCursorCells(rdram, raceType());
    PHC_END;
}

}  // namespace game
