// The course menu's three cursors: the lit plate over the highlighted row
// (its state mirrored both ways with the screen), the title marker that slides
// away when the menu is left, and the two-option confirm prompt driven by the
// prompt selection in FrontEndSession, which removes itself once closed.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

constexpr int32_t kCursorFullShade = 256;
// Seven steps take a shade from 0 to full: the sixth gives 228, and the seventh would give 266 and
// is cut to 256.
constexpr int32_t kCursorFadeStep = 38;

// The prompt's state lives in the session, not in its task: 0 is no prompt, 1 and 2 opening, 3 and
// 4 open, 5 and above closing. Odd values highlight the first option and even values the second.
Cell<int16_t> promptSelectionCell() { return frontEndSession + course_menu_session::promptSelection; }

}  // namespace

// Advances the shade by one step and returns true once it is full, which callers use as the signal
// to leave their fade-in state. The stored value is capped at 256, so a further call on a full
// shade changes nothing and returns true again.
bool fadeInCourseMenuShade(uint8_t* rdram, Cell<int16_t> shadeCell) {
    const int32_t shade = load(rdram, shadeCell) + kCursorFadeStep;
    store(rdram, shadeCell, static_cast<int16_t>(shade >= kCursorFullShade ? kCursorFullShade : shade));
    return shade >= kCursorFullShade;
}

void drawCourseMenuShadedImage(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image, int32_t shade) {
    // The sheet's base is looked up anew for each image, and an image whose sheet is not loaded is
    // skipped.
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0,
                                static_cast<uint16_t>(shade), 0);
    }
}

// A shared state machine for markers, which passes in the places of its cells: 0 fades in, 1 and 2
// rest while following the menu's state, 3 slides out to the right and 4 removes the task. The
// menu's state is not looked at during the fade, so leaving takes effect only after it.
void updateCourseMenuMarker(uint8_t* rdram, uint32_t task, CourseMarkerCells cells, uint32_t draw) {
    uint8_t state = load(rdram, task + cells.state);
    switch (state) {
        case 0:
            state = fadeInCourseMenuShade(rdram, task + cells.shade) ? 1 : 0;
            break;
        case 1:
        case 2:
            // The else keeps this to one change per update, so a marker that has just gone to
            // state 2 is not tested for the way back in the same pass.
            if (state == 1 && menuState(rdram) == 1) {
                state = 2;
            } else if (state == 2 && menuState(rdram) == 5) {
                state = 1;
            }
            // Menu state 7 is tested last so that it overrides the other two changes from either
            // resting state.
            if (menuState(rdram) == 7) {
                state = 3;
            }
            break;
        case 3: {
            const int32_t x = load(rdram, task + cells.x) + 32;
            store(rdram, task + cells.x, static_cast<int16_t>(x));
            // The test is "at least", since the steps of 32 need not hit 148 exactly. The title
            // marker, starting at -8, passes 24, 56, 88 and 120 and ends the slide at 152 on the
            // fifth update.
            if (x >= 148) {
                state = 4;
            }
            break;
        }
        default:
            break;
    }
    store(rdram, task + cells.state, state);
    // The return matters: a draw queued after the removal would run with a task that is no longer
    // there.
    if (state == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}

// ---- The list cursor ----

void initCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task) {
    // A nonzero race type choice selects the limited list whatever the progress; otherwise the
    // progress level decides the layout. It is read once, so the first row's height and the
    // spacing stay fixed for the life of this cursor.
    const CourseListLayout layout = load(rdram, frontEndSession + course_menu_session::raceTypeChoice) != 0
                                        ? kLimitedListLayout
                                        : courseListLayout(load(rdram, courseProgressLevel));
    store(rdram, task + course_list_cursor::x, -124);
    store(rdram, task + course_list_cursor::rowZeroY, layout.homeY);
    store(rdram, task + course_list_cursor::spacing, layout.spacing);
    store(rdram, task + course_list_cursor::shade, 0);
    store(rdram, task + course_list_cursor::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseListCursor);
}

void updateCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_list_cursor::state);
    // A differing shared state is a request from the screen, and the shared shade and pulse come
    // with it, so both must be set before the state is. They are read only on such a change; the
    // task's own values are not written back to them.
    if (load(rdram, courseMenuCursorState) != state) {
        state = load(rdram, courseMenuCursorState);
        store(rdram, task + course_list_cursor::shade, load(rdram, courseMenuCursorShade));
        store(rdram, task + course_list_cursor::pulse, load(rdram, courseMenuCursorPulse));
    }
    // State 0 fades in, 1 pulses, 2 holds the shade still and 3 hides the plate. The step to 2 is
    // not made here; it arrives through the shared state.
    if (state == 0) {
        state = fadeInCourseMenuShade(rdram, task + course_list_cursor::shade) ? 1 : 0;
    } else if (state == 1) {
        const CursorPulse next = pulseCursorShade(
            {load(rdram, task + course_list_cursor::shade), load(rdram, task + course_list_cursor::pulse)});
        store(rdram, task + course_list_cursor::shade, static_cast<int16_t>(next.shade));
        store(rdram, task + course_list_cursor::pulse, static_cast<uint8_t>(next.step));
    } else if (state == 2 && menuState(rdram) == 1) {
        state = 3;
    }
    store(rdram, task + course_list_cursor::state, state);
    // Writing the state back keeps the cursor's own steps from looking like requests. Without it
    // the shared 0 would replace the 1 reached after the fade, and the fade would start over.
    store(rdram, courseMenuCursorState, state);
    // This comes after the write-back, so the shared cell holds the final state even when the task
    // goes away.
    if (menuState(rdram) == 7) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseListCursor, task);
}

void drawCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task) {
    // A hidden plate keeps its task, so a new value in the shared state can bring it back.
    if (load(rdram, task + course_list_cursor::state) > 2) {
        return;
    }
    const int32_t row = load(rdram, raceSession + race_session::courseId);
    // The row comes straight from the session's selected course, so there is no separate position
    // to keep in step; course 0 sits on the first row.
    const auto y = static_cast<int16_t>(load(rdram, task + course_list_cursor::rowZeroY) +
                                        row * load(rdram, task + course_list_cursor::spacing));
    drawCourseMenuShadedImage(rdram, kCourseMenuSheetSlot, load(rdram, task + course_list_cursor::x), y, 18,
                              load(rdram, task + course_list_cursor::shade));
}

// ---- The title cursor ----

void initCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_title_cursor::x, -8);
    store(rdram, task + course_title_cursor::y, -92);
    store(rdram, task + course_title_cursor::shade, 0);
    store(rdram, task + course_title_cursor::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseTitleCursor);
}

void updateCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task) {
    // The title has no logic of its own: it supplies its cells and its draw callback to the shared
    // marker update.
    updateCourseMenuMarker(rdram, task,
                           {course_title_cursor::x, course_title_cursor::shade, course_title_cursor::state},
                           addr::drawCharacterSelectCourseTitleCursor);
}

void drawCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task) {
    drawCourseMenuShadedImage(rdram, kCourseMenuSheetSlot, load(rdram, task + course_title_cursor::x),
                              load(rdram, task + course_title_cursor::y), 1,
                              load(rdram, task + course_title_cursor::shade));
}

// ---- The confirm prompt ----

void initCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_confirm_cursor::x, -116);
    // Both options start at the same height, folded onto each other, and are spread apart by the
    // update.
    store(rdram, task + course_confirm_cursor::firstY, 47);
    store(rdram, task + course_confirm_cursor::secondY, 47);
    store(rdram, task + course_confirm_cursor::open, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseConfirmCursor);
}

// The prompt moves only while opening or closing, by 8 per update. Four updates take it from
// folded to open: the first option goes from 47 to 63 and the second from 47 to 79. Closing runs
// the same way backwards.
void updateCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task) {
    const int32_t s = load(rdram, promptSelectionCell());
    if (s != 0 && s != 3 && s != 4) {
        const bool opening = s <= 4;
        const int32_t open = load(rdram, task + course_confirm_cursor::open) + (opening ? 8 : -8);
        store(rdram, task + course_confirm_cursor::open, static_cast<int16_t>(open));
        // Only opening can produce 32 here, since closing starts from it and gives 24 first.
        // Adding 2 turns 1 into 3 or 2 into 4, which keeps the odd or even choice of the
        // highlighted option.
        if (open == 32) {
            store(rdram, promptSelectionCell(), static_cast<int16_t>(s + 2));
            store(rdram, task + course_confirm_cursor::pulse, 0);
            store(rdram, task + course_confirm_cursor::shade, kCursorFullShade);
        }
        const int32_t dy = opening ? 8 : -8;
        // The first option moves for only two of the four steps: at 8 and 16 when opening, at 8
        // and 0 when closing. The two limits differ because the step has already been added, and
        // they make both directions cover the same 16 units.
        if (open < (opening ? 24 : 16)) {
            store(rdram, task + course_confirm_cursor::firstY,
                  static_cast<int16_t>(load(rdram, task + course_confirm_cursor::firstY) + dy));
        }
        store(rdram, task + course_confirm_cursor::secondY,
              static_cast<int16_t>(load(rdram, task + course_confirm_cursor::secondY) + dy));
    }
    // The selection is read again because the block above may just have changed it to 3 or 4; the
    // pulse then begins in the same update.
    const int32_t now = load(rdram, promptSelectionCell());
    if (now == 3 || now == 4) {
        const CursorPulse next = pulseCursorShade(
            {load(rdram, task + course_confirm_cursor::shade), load(rdram, task + course_confirm_cursor::pulse)});
        store(rdram, task + course_confirm_cursor::shade, static_cast<uint16_t>(next.shade));
        store(rdram, task + course_confirm_cursor::pulse, static_cast<uint16_t>(next.step));
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseConfirmCursor, task);
}

void drawCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task) {
    const int32_t s = load(rdram, promptSelectionCell());
    if (s == 0) {
        return;
    }
    // The highlighted option has shade 256 and the other 96. As only odd or even counts, the
    // highlight stays the same through opening, open and closing.
    const int32_t secondShade = s % 2 != 0 ? 96 : kCursorFullShade;
    const int32_t firstShade = secondShade == 96 ? kCursorFullShade : 96;
    const int16_t x = load(rdram, task + course_confirm_cursor::x);
    const int16_t firstY = load(rdram, task + course_confirm_cursor::firstY);
    // The second option is drawn before the first, so the first lies on top while the two overlap.
    drawCourseMenuShadedImage(rdram, kCourseMenuSecondSheetSlot, x, load(rdram, task + course_confirm_cursor::secondY),
                              24, secondShade);
    drawCourseMenuShadedImage(rdram, kCourseMenuSecondSheetSlot, x, firstY, 23, firstShade);
    if (s == 3 || s == 4) {
        // The plate lands on the chosen option: 16 * 3 - 48 = 0 puts it at the first one's height,
        // and 16 * 4 - 48 = 16 puts it at 63 + 16 = 79, the second one's.
        drawCourseMenuShadedImage(rdram, kCourseMenuSecondSheetSlot, x, firstY + 16 * s - 48, 18,
                                  load(rdram, task + course_confirm_cursor::shade));
    }
    // Removed from its own draw, once closed after an answer.
    if (s >= 5 && load(rdram, task + course_confirm_cursor::open) == 0) {
        // The test for 5 and above is needed because the opening amount is also 0 before a prompt
        // has begun to unfold. The selection in the session is left as it is.
        removeCallbackTask(rdram, task);
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectCourseListCursor)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseListCursor)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseListCursor)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseTitleCursor)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseTitleCursor)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseTitleCursor)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseConfirmCursor)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseConfirmCursor)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseConfirmCursor)

}  // namespace game
