// The course menu's submenu texts: the submenu frame (with the course name
// popup) of the unlocked list, the records frame (with the description popup)
// of the limited list, and the exit popup shown beside the records popup. The
// name and exit popups carry the submenu phase's own state: their state and
// step are mirrored both ways with courseMenuPopupState and
// courseMenuPopupStep.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

// The rest position shared by both text frames and the exit popup.
constexpr int16_t kFrameShownX = -136;
constexpr int16_t kTextBrightStep = 48;
constexpr uint16_t kTextFullBrightness = 256;

void drawSheetImage(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image) {
    // The sheet is looked up for every image, so a sheet without a base address simply leaves its
    // images out.
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0, 0);
    }
}

// The frames' picture: images 3 to 6 of the main sheet in a 2 x 2 block.
void drawTextFrame(uint8_t* rdram, uint32_t task) {
    // Both frames keep their position in the same task layout, which is why one function can draw
    // either. The four images are placed 64 pixels apart in each direction.
    const int16_t x = load(rdram, task + course_text_frame::x);
    const int16_t y = load(rdram, task + course_text_frame::y);
    drawSheetImage(rdram, kCourseMenuSheetSlot, x, y, 3);
    drawSheetImage(rdram, kCourseMenuSheetSlot, x + 64, y, 4);
    drawSheetImage(rdram, kCourseMenuSheetSlot, x, y + 64, 5);
    drawSheetImage(rdram, kCourseMenuSheetSlot, x + 64, y + 64, 6);
}

// x moved by dx; the new x.
int32_t slideX(uint8_t* rdram, Cell<int16_t> cell, int32_t dx) {
    // The returned x is not clamped. A caller that needs an exact stopping place must store it
    // afterwards, as the frames do when they arrive.
    const int32_t x = load(rdram, cell) + dx;
    store(rdram, cell, static_cast<int16_t>(x));
    return x;
}

// Common start of the two text popups. The brightness begins at zero because openText raises it in
// steps, and the text does not slide in on its first opening.
void initPopup(uint8_t* rdram, uint32_t task, int16_t x, int16_t y, uint32_t update) {
    store(rdram, task + course_popup::x, x);
    store(rdram, task + course_popup::y, y);
    store(rdram, task + course_popup::brightness, 0);
    store(rdram, task + course_popup::state, 0);
    setCallbackTaskCallback(rdram, task, update);
}

// The text popups' opening: two frames of delay, then the brightness up by 48
// to full; the state after this pass.
uint8_t openText(uint8_t* rdram, uint32_t task, uint8_t state, uint8_t& step) {
    // State 0 counts passes. Starting from step 0, the second pass clears the step and moves on to
    // state 1, so the next user of the step starts from zero.
    if (state == 0) {
        step = static_cast<uint8_t>(step + 1);
        if (step == 2) {
            step = 0;
            return 1;
        }
        return 0;
    }
    // Full brightness takes six passes: the fifth reaches 240, and the sixth computes 288, stores
    // 256 and returns state 2.
    const int32_t brightness = load(rdram, task + course_popup::brightness) + kTextBrightStep;
    store(rdram, task + course_popup::brightness,
          static_cast<int16_t>(brightness >= kTextFullBrightness ? kTextFullBrightness : brightness));
    return brightness >= kTextFullBrightness ? 2 : 1;
}

// The states the name and exit popups share with the submenu phase: 2 open
// (blinking), 3 prompt open (step held), 4 answered (step counted), 5 leaving
// to `gone`, 6 finished.
uint8_t promptPopupStep(uint8_t* rdram, uint32_t task, uint8_t state, uint8_t& step, int32_t gone) {
    // Nothing here leads from state 2 to 3 or from 3 to 4. Those changes come in through the
    // shared state cell, which updateMirroredPopup reads before calling this. An open popup leaves
    // only on menu state 3, while an answered one also leaves on 7.
    switch (state) {
        case 2:
            // The step runs from 0 to 15 and starts again, which gives the button mark an even
            // blink. In state 4 it is not reduced to 16 and wraps only at the end of its byte.
            step = static_cast<uint8_t>((step + 1) % 16);
            return menuState(rdram) == 3 ? 5 : 2;
        case 3:
            step = 0;
            return 3;
        case 4:
            step = static_cast<uint8_t>(step + 1);
            return menuState(rdram) == 3 || menuState(rdram) == 7 ? 5 : 4;
        case 5:
            // `gone` is an exclusive limit on the x after the move. The name popup goes from -132
            // to -260 in four passes and so falls below its limit of -255.
            return slideX(rdram, task + course_popup::x, -32) < gone ? 6 : 5;
        default:
            return state;
    }
}

// One update of a mirrored popup: mirror in, the state step, mirror out, and
// on the finished state the task and the shared cells cleared.
template <typename Step>
void updateMirroredPopup(uint8_t* rdram, uint32_t task, uint32_t draw, Step stateStep) {
    uint8_t state = load(rdram, task + course_popup::state);
    uint8_t step = load(rdram, task + course_popup::step);
    // When the two states differ, the shared one wins, and its step is taken with it. Only the
    // state is compared: a new shared step with an unchanged state is overwritten by the task's
    // own step a few lines below.
    if (state != load(rdram, courseMenuPopupState)) {
        state = load(rdram, courseMenuPopupState);
        step = load(rdram, courseMenuPopupStep);
    }
    state = stateStep(state, step);
    store(rdram, task + course_popup::state, state);
    store(rdram, task + course_popup::step, step);
    store(rdram, courseMenuPopupState, state);
    store(rdram, courseMenuPopupStep, step);
    // The shared state must not stay at 6. The next popup starts with its own state at 0, would
    // take over the 6 on its first update and would be removed at once. The task cell is cleared
    // too, so it no longer refers to a removed task.
    if (state == 6) {
        removeCallbackTask(rdram, task);
        store(rdram, frontEndWidgetTask1, 0);
        store(rdram, courseMenuPopupState, 0);
        store(rdram, courseMenuPopupStep, 0);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}

// The blinking button mark of sheet 36: image 5, then 6 from step 8 on.
void drawButtonMark(uint8_t* rdram, int32_t x, int32_t y, uint8_t step) {
    // While the step is held at 0 the mark stays on image 5. During a blink each image lasts eight
    // passes.
    drawSheetImage(rdram, kCourseMenuSecondSheetSlot, x, y, step < 8 ? 5 : 6);
}

}  // namespace

// ---- The submenu frame ----

void initCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_text_frame::x, -264);
    store(rdram, task + course_text_frame::y, -24);
    store(rdram, task + course_text_frame::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseSubmenuFrame);
}

// The frame slides in, creates the name popup on arrival, waits for the menu to leave and slides
// out. It runs separately from the popup afterwards: each watches the menu state for itself.
void updateCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_text_frame::state);
    switch (state) {
        case 0:
            // From -264 four steps of 32 land exactly on -136. The state changes in the same pass,
            // so the name popup is created only once. Its task is kept in the shared widget cell,
            // which the popup clears when it finishes.
            if (slideX(rdram, task + course_text_frame::x, 32) >= kFrameShownX) {
                store(rdram, task + course_text_frame::x, kFrameShownX);
                state = 1;
                store(rdram, frontEndWidgetTask1,
                      createCallbackTask(rdram, addr::initCharacterSelectCourseNamePopup, 0, 99));
            }
            break;
        case 1:
            if (menuState(rdram) == 3 || menuState(rdram) == 7) {
                state = 2;
            }
            break;
        case 2:
            // The fourth step out reaches -264. The frame is still queued for drawing on that
            // pass, and the next pass goes through state 4 to the removal.
            if (slideX(rdram, task + course_text_frame::x, -32) < -263) {
                state = 3;
            }
            break;
        case 3:
            state = 4;
            break;
        default:
            break;
    }
    store(rdram, task + course_text_frame::state, state);
    if (state == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseSubmenuFrame, task);
}

void drawCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task) { drawTextFrame(rdram, task); }

// ---- The records frame ----

void initCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_text_frame::x, -296);
    store(rdram, task + course_text_frame::y, 8);
    store(rdram, task + course_text_frame::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseRecordsFrame);
}

// This frame can leave in two ways. Menu state 1 hides it through states 2 and 3, and menu state 5
// brings it back through 4. Menu state 7 ends it through 5, 6 and 7, where the task is removed.
void updateCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_text_frame::state);
    switch (state) {
        case 0:
        case 4:
            if (slideX(rdram, task + course_text_frame::x, 32) >= kFrameShownX) {
                store(rdram, task + course_text_frame::x, kFrameShownX);
                // Only the first arrival creates the description popup. That popup stays alive
                // while hidden and returns by itself, so creating it again after state 4 would put
                // a second one on the screen.
                if (state == 0) {
                    createCallbackTask(rdram, addr::initCharacterSelectCourseDescriptionPopup, 0, 99);
                }
                state = 1;
            }
            break;
        case 1:
            if (menuState(rdram) == 7) {
                state = 5;
            } else if (menuState(rdram) == 1) {
                state = 2;
            }
            break;
        case 2:
            // Five steps lead from -136 to -296. Storing -296 gives the return the same starting
            // place as the first entry, so it also takes five steps.
            if (slideX(rdram, task + course_text_frame::x, -32) < -295) {
                store(rdram, task + course_text_frame::x, -296);
                state = 3;
            }
            break;
        case 3:
            if (menuState(rdram) == 5) {
                state = 4;
            }
            break;
        case 5:
            // The final exit uses a nearer limit than the hiding slide and ends after four steps,
            // at -264. The position is not reset because the frame does not come back.
            if (slideX(rdram, task + course_text_frame::x, -32) < -263) {
                state = 6;
            }
            break;
        case 6:
            state = 7;
            break;
        default:
            break;
    }
    store(rdram, task + course_text_frame::state, state);
    if (state == 7) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseRecordsFrame, task);
}

void drawCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task) { drawTextFrame(rdram, task); }

// ---- The course name popup ----

void initCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task) {
    // The text starts 4 pixels right of and below the resting frame's corner, which is at -136,
    // -24. The description popup keeps the same distance from its own frame.
    initPopup(rdram, task, -132, -20, addr::updateCharacterSelectCourseNamePopup);
}

void updateCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task) {
    updateMirroredPopup(rdram, task, addr::drawCharacterSelectCourseNamePopup, [&](uint8_t state, uint8_t& step) {
        // The first two states belong to the text's opening. Every later state follows the prompt
        // rules, including those set through the shared cell.
        if (state <= 1) {
            return openText(rdram, task, state, step);
        }
        return promptPopupStep(rdram, task, state, step, -255);
    });
}

void drawCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + course_popup::x);
    const int16_t y = load(rdram, task + course_popup::y);
    // The names are stored in slots of equal size, so the cursor row leads straight to its text
    // without a pointer table.
    const uint32_t text = static_cast<uint32_t>(courseNameTextTable + kCourseNameTextSize * cursorRow(rdram));
    drawMenuGlyphScript(rdram, x, y, text, 1, static_cast<uint16_t>(load(rdram, task + course_popup::brightness)), 0);
    // The mark appears only while the popup is open and blinking. It is gone once the state
    // changes to prompt, answered or leaving.
    if (load(rdram, task + course_popup::state) == 2) {
        drawButtonMark(rdram, x + 96, y + 64, load(rdram, task + course_popup::step));
    }
}

// ---- The course description popup ----

void initCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task) {
    initPopup(rdram, task, -132, 12, addr::updateCharacterSelectCourseDescriptionPopup);
}

// This popup keeps its state to itself and does not use the shared popup cells. States 0 and 1
// open the text, 2 shows it, 3 slides it out, 4 keeps it hidden, 5 brings it back, and 7 leads to
// the removal in 8. Its moves follow the same menu states as the records frame.
void updateCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_popup::state);
    uint8_t step = load(rdram, task + course_popup::step);
    switch (state) {
        case 0:
        case 1:
            state = openText(rdram, task, state, step);
            break;
        case 2:
            if (menuState(rdram) == 7 || menuState(rdram) == 1) {
                state = 3;
            }
            break;
        case 3:
            if (slideX(rdram, task + course_popup::x, -32) < -287) {
                // Hiding and ending share one slide, and the menu state is read again only when
                // the slide is over. Menu state 7 at that moment ends the popup, and any other
                // value leaves it hidden and waiting for menu state 5.
                state = menuState(rdram) == 7 ? 7 : 4;
            }
            break;
        case 4:
            if (menuState(rdram) == 5) {
                state = 5;
            }
            break;
        case 5:
            // The way out takes five steps, from -132 to -292, so five steps back land exactly on
            // -132 without clamping. The brightness was left at full, so the returning text does
            // not fade in again.
            if (slideX(rdram, task + course_popup::x, 32) >= -132) {
                state = 2;
            }
            break;
        case 7:
            state = 8;
            break;
        default:
            break;
    }
    store(rdram, task + course_popup::state, state);
    store(rdram, task + course_popup::step, step);
    if (state == 8) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseDescriptionPopup, task);
}

void drawCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task) {
    const int32_t row = cursorRow(rdram);
    const uint8_t type = raceType(rdram);
    // Race types 0 and 1 have their own texts for rows 0 to 2, and other types only for row 0. Any
    // later row uses the common text, which keeps the table offsets below within those rows.
    const int32_t lastDescribed = type < 2 ? 2 : 0;
    uint32_t text = courseDescriptionOtherText;
    if (row <= lastDescribed) {
        // Each table has its own fixed text size. Row 2 of race type 0, for example, starts 232
        // bytes into its table.
        if (type == 0) {
            text = static_cast<uint32_t>(courseDescriptionTextTable0 + 116 * row);
        } else if (type == 1) {
            text = static_cast<uint32_t>(courseDescriptionTextTable1 + 96 * row);
        } else {
            text = static_cast<uint32_t>(courseDescriptionTextTable2 + 112 * row);
        }
    }
    drawMenuGlyphScript(rdram, load(rdram, task + course_popup::x), load(rdram, task + course_popup::y), text, 1,
                        static_cast<uint16_t>(load(rdram, task + course_popup::brightness)), 0);
}

// ---- The exit popup ----

void initCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task) {
    // No brightness is set here because this popup enters by sliding, and its text is drawn at
    // full brightness.
    store(rdram, task + course_popup::x, -264);
    store(rdram, task + course_popup::y, 40);
    store(rdram, task + course_popup::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseExitPopup);
}

void updateCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task) {
    updateMirroredPopup(rdram, task, addr::drawCharacterSelectCourseExitPopup, [&](uint8_t state, uint8_t& step) {
        // Arrival goes straight from state 0 to 2, because there is no text opening to run, and
        // state 1 is merely held. The returns are written as uint8_t so that all of them have the
        // type promptPopupStep returns, which the lambda's deduced return type requires.
        if (state == 0) {
            if (slideX(rdram, task + course_popup::x, 32) >= kFrameShownX) {
                store(rdram, task + course_popup::x, kFrameShownX);
                return uint8_t{2};
            }
            return uint8_t{0};
        }
        if (state == 1) {
            return uint8_t{1};
        }
        // Leaving from -136, the fourth step reaches -264 and passes this limit.
        return promptPopupStep(rdram, task, state, step, -263);
    });
}

void drawCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + course_popup::x);
    const int16_t y = load(rdram, task + course_popup::y);
    drawSheetImage(rdram, kCourseMenuSheetSlot, x, y, 40);
    // The background image moves in alone. The prompt and the button mark are added once the slide
    // is over, and they stay through the answered and leaving states, unlike the mark of the name
    // popup.
    if (load(rdram, task + course_popup::state) != 0) {
        drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 4), static_cast<int16_t>(y + 4), courseExitPromptText, 1,
                            kTextFullBrightness, 0);
        drawButtonMark(rdram, x + 100, y + 4, load(rdram, task + course_popup::step));
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectCourseSubmenuFrame)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseSubmenuFrame)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseSubmenuFrame)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseRecordsFrame)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseRecordsFrame)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseRecordsFrame)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseNamePopup)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseNamePopup)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseNamePopup)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseDescriptionPopup)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseDescriptionPopup)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseDescriptionPopup)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseExitPopup)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseExitPopup)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseExitPopup)

}  // namespace game
