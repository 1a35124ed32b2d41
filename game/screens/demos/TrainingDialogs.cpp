// The training course's lesson widgets: the title panel (the lesson number
// and title, scrolled up once the dialog closes) and the training dialog,
// which types its text one more glyph or space every 4 frames, counted in
// the draw, page by page; confirm reveals a page by a recount, turns it, or
// closes the dialog. The same dialog with the ending text closes the course.
// Every walk over a text stops at the end of its 760-byte slot.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kConfirm = kButtonA | kButtonStart;
constexpr uint32_t kSlots = kTrainingLessonCount + 1;  // the lessons' texts, then the ending
// In bytes. At two bytes a code this is 20 codes, the limit that endsWithin gets for a title.
constexpr uint32_t kTitleScriptSize = 40;
// An upper bound for the search of the header's end code, 128 bytes in all.
constexpr uint32_t kMaxHeaderCodes = 64;

// The end of the text slot holding `code`, 0 when it is in no slot.
uint32_t slotEnd(uint32_t code) {
    const uint32_t base = demoDataAddress(DemoData::trainingDialogScripts);
    // Address 0 is refused here too. The walks rely on that: with an end of 0 they read nothing,
    // so a missing page behaves like a finished text.
    if (base == 0 || code < base || code >= base + kSlots * kTrainingDialogSlotSize) {
        return 0;
    }
    // Rounds up to the next slot boundary. An address 800 bytes past the base gives 800 / 760 = 1,
    // so the end is base + 1520. A walk that begins in one lesson's text cannot run into the next.
    return base + ((code - base) / kTrainingDialogSlotSize + 1) * kTrainingDialogSlotSize;
}

uint32_t slotStart(uint32_t slot) {
    const uint32_t base = demoDataAddress(DemoData::trainingDialogScripts);
    return base == 0 ? 0 : base + slot * kTrainingDialogSlotSize;
}

// Whether a glyph script ends within `codes` codes.
bool endsWithin(const uint8_t* rdram, uint32_t script, uint32_t codes) {
    for (uint32_t i = 0; i < codes; ++i) {
        // Each address is checked before it is read, because a missing end code would otherwise
        // lead the search out of memory.
        if (!phc::guest::in_range(script + 2 * i, 2)) {
            return false;
        }
        if (load_u16(rdram, script + 2 * i) == kGlyphEnd) {
            return true;
        }
    }
    return false;
}

void piece(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame) {
    // The sheet's base is looked up for each piece and not kept. While the slot holds no sheet
    // nothing is drawn.
    if (const uint32_t sheet = screenAssetBase(rdram, kMenuWindowFrameSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0, 0);
    }
}

void queueDialog(uint8_t* rdram, uint32_t task) {
    // Updates do not draw. They queue the draw function with the task's address, and it reads the
    // task's fields when the queue is run, so a task removed in this pass must not be queued.
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawTrainingCourseDialog, task);
}

void queuePanel(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawTrainingCourseLessonTitlePanel, task);
}

// Common start of the lesson and ending dialogs. They differ in height, colour field and text
// slot, and in the ending flag, which decides what happens on closing.
void startDialog(uint8_t* rdram, uint32_t task, int16_t y, int16_t colour, uint32_t slot, uint8_t ending) {
    store(rdram, task + training_dialog::x, -128);
    store(rdram, task + training_dialog::y, y);
    store(rdram, task + training_dialog::state, 0);
    // One step, so the first draw already shows the first glyph.
    store(rdram, task + training_dialog::steps, 1);
    store(rdram, task + training_dialog::colour, colour);
    store(rdram, task + training_dialog::page, slotStart(slot));
    store(rdram, task + training_dialog::ending, ending);
    setCallbackTaskCallback(rdram, task, addr::updateTrainingCourseDialog);
}

// The glyphs and spaces of the page from `page` up to its end code.
uint8_t pageSteps(const uint8_t* rdram, uint32_t page) {
    // For a page of glyph, space, new line, colour code with its value, glyph and end code the
    // count is 3. Only codes that take a step in the draw are counted, so both walks must treat
    // the control codes alike.
    const uint32_t end = slotEnd(page);
    uint32_t count = 0;
    for (uint32_t at = page; at < end;) {
        const uint16_t c = load_u16(rdram, at);
        if (c == kGlyphEnd || c == kGlyphPageEnd) {
            break;
        }
        if (c == kGlyphColour) {
            // A colour code is followed by its value. Skipping both keeps the value from being
            // counted as a glyph or taken for a control code.
            at += 4;
        } else {
            if (c != kGlyphNewLine) {
                ++count;
            }
            at += 2;
        }
    }
    // The step count is kept in a byte, so a page must stay within 255 glyphs and spaces to be
    // revealed whole.
    return static_cast<uint8_t>(count);
}

// The code after the page's 0xFFFB, 0 when the slot ends first.
uint32_t nextPage(const uint8_t* rdram, uint32_t page) {
    const uint32_t end = slotEnd(page);
    for (uint32_t at = page; at < end;) {
        const uint16_t c = load_u16(rdram, at);
        if (c == kGlyphPageEnd) {
            // A page end on the slot's last code has nothing after it and also gives 0. The draw
            // then finds no text, sets state 1, and the next confirm closes the dialog.
            return at + 2 < end ? at + 2 : 0;
        }
        if (c == kGlyphEnd) {
            return 0;
        }
        at += c == kGlyphColour ? 4 : 2;
    }
    return 0;
}

}  // namespace

// ---- The dialog ----

void initTrainingCourseOpeningDialog(uint8_t* rdram, uint32_t task) {
    // Slots count from 0 and lessons from 1.
    startDialog(rdram, task, 4, 0, trainingLesson(rdram) - 1, 0);
}

void initTrainingCourseEndingDialog(uint8_t* rdram, uint32_t task) {
    // The ending text lies in the slot after the nine lessons, index 9.
    startDialog(rdram, task, -36, 7, kTrainingLessonCount, 1);
}

// The update acts on the state the previous frame's draw left.
void updateTrainingCourseDialog(uint8_t* rdram, uint32_t task) {
    const bool confirm = (load(rdram, inputPressed[0]) & kConfirm) != 0;
    // State 0 is a page still being typed, 1 the end of the whole text and 2 the end of a page
    // with another to come. The draw sets 1 and 2, and this function sets 0 again when a page is
    // turned.
    const uint8_t state = load(rdram, task + training_dialog::state);
    if (state == 0) {
        if (confirm) {
            // Confirm only completes the page here. With 3 glyphs steps becomes 3 and all are
            // drawn, but the end code is first read at step 4, so the state changes a few frames
            // later and closing or turning needs a new press.
            store(rdram, task + training_dialog::steps, pageSteps(rdram, load(rdram, task + training_dialog::page)));
        }
    } else {
        // Runs from 0 to 15. The draw changes the mark's image at 8, so each image stays for 8
        // frames.
        store(rdram, task + training_dialog::blink,
              static_cast<uint8_t>((load(rdram, task + training_dialog::blink) + 1) % 16));
        if (confirm) {
            enqueueSoundEffect(rdram, 1, 50);
            store(rdram, task + training_dialog::blink, 0);
            if (state == 1) {
                // The shared signal that the dialog is closed. The course's waiting phase and the
                // title panel both act on it.
                store(rdram, menuSelectionDone, 1);
                // The lesson's dialog moves off the screen, while the ending's dialog stays where
                // it is and is covered by the fade.
                setCallbackTaskCallback(rdram, task,
                                        load(rdram, task + training_dialog::ending) != 0
                                            ? addr::redrawTrainingCourseDialog
                                            : addr::updateTrainingCourseDialogScrollOut);
            } else {
                // The new page starts like a new dialog: typing, one step and a fresh timer.
                store(rdram, task + training_dialog::page, nextPage(rdram, load(rdram, task + training_dialog::page)));
                store(rdram, task + training_dialog::state, 0);
                store(rdram, task + training_dialog::steps, 1);
                store(rdram, task + training_dialog::timer, 0);
            }
        }
    }
    // Also reached on the pass that closes the dialog or turns the page, so there is no frame
    // without the box.
    queueDialog(rdram, task);
}

void updateTrainingCourseDialogScrollOut(uint8_t* rdram, uint32_t task) {
    // From y 4 the dialog passes 20, 36 and so on to 116, which is still drawn. The eighth step
    // gives 132 and the task is removed without being queued.
    const auto y = static_cast<int16_t>(load(rdram, task + training_dialog::y) + 16);
    store(rdram, task + training_dialog::y, y);
    if (y > 120) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDialog(rdram, task);
}

// Reads no input and never removes its task, so the ending box stays as it is until the screen
// itself is closed.
void redrawTrainingCourseDialog(uint8_t* rdram, uint32_t task) { queueDialog(rdram, task); }

// Besides drawing, this advances the typing: it moves the timer and steps and reports the page's
// end through state. Text speed therefore follows the number of draws, and queueing the function
// twice in a frame would double it.
void drawTrainingCourseDialog(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + training_dialog::x);
    const int32_t y = load(rdram, task + training_dialog::y);
    piece(rdram, x - 4, y + 20, 2);
    piece(rdram, x + 248, y + 20, 4);
    // Fifteen pieces 16 apart run from x + 12 to x + 236 and join the corners at x - 4 and x +
    // 248.
    for (int32_t i = 0; i < 15; ++i) {
        piece(rdram, x + 12 + 16 * i, y + 20, 3);
        piece(rdram, x + 12 + 16 * i, y + 76, 8);
    }
    piece(rdram, x - 4, y + 76, 7);
    piece(rdram, x + 248, y + 76, 9);
    for (int32_t j = 0; j < 3; ++j) {
        piece(rdram, x - 4, y + 36 + 16 * j, 5);
        piece(rdram, x + 248, y + 36 + 16 * j, 6);
    }
    bool stopped = false;
    {
        // Each draw walks the page from its start, so colour, column and line begin anew. A colour
        // set on one page does not carry over to the next.
        uint16_t colour = 7;
        int32_t column = 0;
        int32_t line = 0;
        uint32_t at = load(rdram, task + training_dialog::page);
        const uint32_t end = slotEnd(at);
        const uint32_t steps = load(rdram, task + training_dialog::steps);
        // A text without its end code in its slot ends there.
        for (uint32_t s = 0; s < steps && !stopped; ++s) {
            // Control codes cost no step: this loop takes as many as come in a row and leaves at a
            // glyph, a space or an end. New lines and colour changes thus cause no pause in the
            // typing.
            while (true) {
                if (at >= end) {
                    store(rdram, task + training_dialog::state, 1);
                    stopped = true;
                    break;
                }
                const uint16_t c = load_u16(rdram, at);
                if (c == kGlyphNewLine) {
                    line += 16;
                    column = 0;
                    at += 2;
                } else if (c == kGlyphColour) {
                    // The value is read only if it lies in the slot. Otherwise the old colour
                    // stays, and the step of 4 brings the walk to the end on its next turn.
                    colour = at + 2 < end ? load_u16(rdram, at + 2) : colour;
                    at += 4;
                } else if (c == kGlyphEnd || c == kGlyphPageEnd) {
                    // Tells the next update whether confirm closes the dialog (1) or turns the
                    // page (2).
                    store(rdram, task + training_dialog::state, c == kGlyphEnd ? 1 : 2);
                    stopped = true;
                    break;
                } else {
                    break;
                }
            }
            if (stopped) {
                break;
            }
            // The glyph drawer takes a whole script, so each glyph is copied into a script of its
            // own with an end code behind it. The two cells are used again for the next glyph, so
            // the call must be done with them when it returns.
            store(rdram, descriptionGlyphScript[0], load_u16(rdram, at));
            store(rdram, descriptionGlyphScript[1], kGlyphEnd);
            drawMenuColoredGlyphScript(rdram, static_cast<int16_t>(x + column), static_cast<int16_t>(y + 24 + line),
                                       descriptionGlyphScript, 0, 256, colour, kMenuTextGlyphSlot);
            column += 16;
            at += 2;
        }
    }
    // The timer goes 1, 2, 3 and then back to 0 with one more step, hence a glyph every fourth
    // draw.
    const auto timer = static_cast<uint16_t>(load(rdram, task + training_dialog::timer) + 1);
    if (timer >= 4) {
        store(rdram, task + training_dialog::timer, 0);
        // Once the page's end is reached steps no longer grows, so a player who waits long cannot
        // make the byte wrap and the text start over.
        if (!stopped) {
            store(rdram, task + training_dialog::steps,
                  static_cast<uint8_t>(load(rdram, task + training_dialog::steps) + 1));
        }
    } else {
        store(rdram, task + training_dialog::timer, timer);
    }
    // Read again, because the walk above may have set it in this very draw. The mark then appears
    // in the same frame, and it goes away once menuSelectionDone is set.
    const uint8_t state = load(rdram, task + training_dialog::state);
    if ((state == 1 || state == 2) && load(rdram, menuSelectionDone) == 0) {
        piece(rdram, x + 244, y + 72, load(rdram, task + training_dialog::blink) > 7 ? 1 : 0);
    }
}

// ---- The lesson title panel ----

void initTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + lesson_title_panel::x, -72);
    store(rdram, task + lesson_title_panel::y, -72);
    setCallbackTaskCallback(rdram, task, addr::updateTrainingCourseLessonTitlePanel);
}

void updateTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task) {
    // Waits for exactly the value 1 that the dialog stores. The panel is still drawn on this pass
    // and starts to move on the next.
    if (load(rdram, menuSelectionDone) == 1) {
        setCallbackTaskCallback(rdram, task, addr::updateTrainingCourseLessonTitlePanelScrollOut);
    }
    queuePanel(rdram, task);
}

void updateTrainingCourseLessonTitlePanelScrollOut(uint8_t* rdram, uint32_t task) {
    // From -72 the panel goes down by 10 to -192 in 12 drawn steps. The 13th gives -202, below the
    // limit, and the task is removed.
    const auto y = static_cast<int16_t>(load(rdram, task + lesson_title_panel::y) - 10);
    store(rdram, task + lesson_title_panel::y, y);
    if (y < -199) {
        removeCallbackTask(rdram, task);
        return;
    }
    queuePanel(rdram, task);
}

void drawTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task) {
    const uint32_t n = trainingLesson(rdram);
    const int32_t x = load(rdram, task + lesson_title_panel::x);
    const int32_t y = load(rdram, task + lesson_title_panel::y);
    if (const uint32_t header = demoDataAddress(DemoData::trainingLessonHeaderScript);
        header != 0 && endsWithin(rdram, header, kMaxHeaderCodes)) {
        // The number is written into the header script itself before each draw, as the code at the
        // digit's place. trainingLesson keeps it from 1 to 9, so one code is enough.
        store(rdram, header + training_lesson_header::lessonDigit, static_cast<uint16_t>(n));
        drawMenuColoredGlyphScript(rdram, static_cast<int16_t>(x - 16), static_cast<int16_t>(y), header, 0, 256, 5,
                                   kMenuTextGlyphSlot);
    }
    const uint32_t titles = demoDataAddress(DemoData::trainingLessonTitleScripts);
    const uint32_t titleX = demoDataAddress(DemoData::trainingLessonTitleX);
    if (titles != 0 && titleX != 0) {
        // Titles lie 40 bytes apart and start with lesson 1 at offset 0, so lesson 3 is at 80.
        const uint32_t title = titles + kTitleScriptSize * (n - 1);
        if (endsWithin(rdram, title, kTitleScriptSize / 2)) {
            // The x table is read at n while the titles use n - 1. A change to either table has to
            // keep this difference.
            drawMenuColoredGlyphScript(rdram, load(rdram, TableCell<int16_t>{titleX}.at(n)),
                                       static_cast<int16_t>(y + 24), title, 0, 256, 4, kMenuTextGlyphSlot);
        }
    }
}

// Each of these functions is handed over by its addr:: name as a task or render callback, so a new
// callback of that kind needs a line here as well.
PHC_PLAIN_FUNCTION(initTrainingCourseOpeningDialog)
PHC_PLAIN_FUNCTION(initTrainingCourseEndingDialog)
PHC_PLAIN_FUNCTION(updateTrainingCourseDialog)
PHC_PLAIN_FUNCTION(updateTrainingCourseDialogScrollOut)
PHC_PLAIN_FUNCTION(redrawTrainingCourseDialog)
PHC_PLAIN_FUNCTION(drawTrainingCourseDialog)
PHC_PLAIN_FUNCTION(initTrainingCourseLessonTitlePanel)
PHC_PLAIN_FUNCTION(updateTrainingCourseLessonTitlePanel)
PHC_PLAIN_FUNCTION(updateTrainingCourseLessonTitlePanelScrollOut)
PHC_PLAIN_FUNCTION(drawTrainingCourseLessonTitlePanel)

}  // namespace game
