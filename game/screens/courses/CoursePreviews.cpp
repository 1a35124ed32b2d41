// The course menu's picture stack: the preview frame (picture 0 in its border,
// which brings the cursors and the stats badge in once it has landed), the
// nine preview panels that slide down over it while the highlighted row is
// theirs or further down, and the exit panel that shows on the exit row with
// a bounce. At rest each counts itself into screenExitCode; all freeze while
// the submenu is open and slide out to the right when the menu is left.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

// A slide moves 36 a step between these two heights and clamps at the end. Going down, -320
// becomes -104 after six steps, and the seventh would give -68, so it lands on -72. Going up also
// takes seven steps, the last one clamped from -324.
constexpr int16_t kShownY = -72;
constexpr int16_t kHiddenY = -320;
// Leaving adds 32 a step to this x: -8, 24, 56, 88, 120, 152. The fifth step is the first to reach
// kGoneX.
constexpr int16_t kPictureRestX = -8;
constexpr int16_t kGoneX = 148;
constexpr int16_t kClipHalfWidth = 160;
// A hidden panel lies wholly above this band: at y -320 its lowest images start at -320 + 128 =
// -192.
constexpr int16_t kClipHalfHeight = 73;
constexpr uint16_t kPictureShade = 256;

int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }
// The pictures react to 1 (freeze), 5 (unfreeze) and 7 (leave). The preview frame alone among them
// writes back, with 6 once it has unfrozen and 8 once it has gone.
uint8_t handShake(const uint8_t* rdram) { return load(rdram, frontEndMenuState); }
// Adds one per call, so a widget adds one in each update it spends at rest and nothing while it
// slides, bounces or is frozen.
void countAtRest(uint8_t* rdram) { store(rdram, screenExitCode, load(rdram, screenExitCode) + 1); }

// Where a picture's image k of its 21 lies, relative to the picture's corner:
// the 4 x 4 grid, then for j = 0 and 1 the right column's and the bottom
// row's image j, then the corner (the record's order is 16 grid images, two
// right, two bottom, the corner).
struct PicturePiece {
    // A byte offset into the 42-byte record, which drawPicture adds to the record's guest address.
    Field<uint16_t> image;  // in the record
    int16_t dx;
    int16_t dy;
};
// For example, k = 6 gives offset 12 at (64, 32) in the grid. From 16 on, right and bottom images
// alternate: 16 is 0x20 at (128, 0), 17 is 0x24 at (0, 128), 18 is 0x22 at (128, 64) and 19 is
// 0x26 at (64, 128).
constexpr PicturePiece picturePiece(uint32_t k) {
    if (k < 16) {
        return {Field<uint16_t>{2 * k}, static_cast<int16_t>(32 * (k % 4)), static_cast<int16_t>(32 * (k / 4))};
    }
    if (k < 20) {
        const uint32_t j = (k - 16) / 2;
        if ((k - 16) % 2 == 0) {
            return {Field<uint16_t>{0x20 + 2 * j}, 128, static_cast<int16_t>(64 * j)};
        }
        return {Field<uint16_t>{0x24 + 2 * j}, static_cast<int16_t>(64 * j), 128};
    }
    return {Field<uint16_t>{0x28}, 128, 128};
}

// The 21 images of picture record n, each with the sheet's address fetched
// anew (heap blocks move); clipped to the band around the origin or not.
void drawPicture(uint8_t* rdram, int16_t x, int16_t y, uint32_t n, bool clipped) {
    const uint32_t record = coursePreviewPictureTable + kCoursePreviewPictureSize * n;
    for (uint32_t k = 0; k < 21; ++k) {
        const PicturePiece piece = picturePiece(k);
        const uint16_t image = load(rdram, record + piece.image);
        const uint32_t sheet = screenAssetBase(rdram, kCourseMenuSheetSlot);
        // With no sheet address, this one image is left out and the loop goes on to ask again for
        // the next.
        if (sheet == 0) {
            continue;
        }
        const auto px = static_cast<int16_t>(x + piece.dx);
        const auto py = static_cast<int16_t>(y + piece.dy);
        if (clipped) {
            drawMenuSpriteTileClipped(rdram, px, py, sheet, image, 0, kPictureShade, kClipHalfWidth, kClipHalfHeight);
        } else {
            drawMenuSpriteTile(rdram, px, py, sheet, image, 0, kPictureShade);
        }
    }
}

void drawBorderPiece(uint8_t* rdram, int32_t x, int32_t y, uint16_t image) {
    if (const uint32_t sheet = screenAssetBase(rdram, kCourseMenuSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0, 0);
    }
}

// The slide of a panel towards shown or hidden; true when it has landed.
bool slideDown(uint8_t* rdram, Cell<int16_t> yCell) {
    // The sum is kept in 32 bits and clamped before it is stored, so the cell never holds a y
    // below the resting place. The callers compare y with kShownY for equality and rely on that
    // exact landing.
    const int32_t y = load(rdram, yCell) + 36;
    store(rdram, yCell, static_cast<int16_t>(y >= kShownY ? kShownY : y));
    return y >= kShownY;
}
bool slideUp(uint8_t* rdram, Cell<int16_t> yCell) {
    // The test is the same as y <= kHiddenY. Landing exactly on kHiddenY matters, since the
    // updates take any other y as a slide still to be done.
    const int32_t y = load(rdram, yCell) - 36;
    store(rdram, yCell, static_cast<int16_t>(y < kHiddenY + 1 ? kHiddenY : y));
    return y < kHiddenY + 1;
}
// At rest (3): counts itself; 1 freezes, 7 leaves. Frozen (4): 5 rests, 7 leaves.
uint8_t restOrFreeze(uint8_t* rdram, uint8_t state) {
    if (state == 3) {
        // The count comes before the menu state is tested, so the update that freezes the picture
        // or starts it leaving is still counted.
        countAtRest(rdram);
        if (handShake(rdram) == 1) {
            return 4;
        }
        return handShake(rdram) == 7 ? 5 : 3;
    }
    if (handShake(rdram) == 5) {
        return 3;
    }
    return handShake(rdram) == 7 ? 5 : 4;
}

// The template of the nine preview panels.
void initPanel(uint8_t* rdram, uint32_t task, uint16_t n, uint32_t update) {
    store(rdram, task + course_preview::x, kPictureRestX);
    store(rdram, task + course_preview::y, kHiddenY);
    // The number serves twice: it picks the picture record to draw, and it is the first row on
    // which the panel is shown.
    store(rdram, task + course_preview::picture, n);
    // State 0 has no case of its own. The first update turns it into 2 if the highlighted row is
    // already n or further down, otherwise into 3, as the panel starts hidden.
    store(rdram, task + course_preview::state, 0);
    setCallbackTaskCallback(rdram, task, update);
}

void updatePanel(uint8_t* rdram, uint32_t task, uint32_t draw) {
    const int32_t n = load(rdram, task + course_preview::picture);
    const int16_t y = load(rdram, task + course_preview::y);
    uint8_t state = load(rdram, task + course_preview::state);
    // The direction is chosen anew in each update from the row and the current y, so a panel can
    // turn round in the middle of a slide. With n = 3, moving from row 2 to row 3 gives state 2
    // until y is -72, and moving back gives state 1 from wherever y is.
    if (courseId(rdram) >= n && y != kShownY) {
        state = 2;
    } else if (courseId(rdram) < n && y != kHiddenY) {
        // At the right end for the row, states 0 to 3 settle to 3, while 4 and 5 are kept so that
        // a frozen or leaving panel stays so.
        state = 1;
    } else if (state <= 3) {
        state = 3;
    }
    switch (state) {
        case 1:
            state = slideUp(rdram, task + course_preview::y) ? 3 : 1;
            break;
        case 2:
            state = slideDown(rdram, task + course_preview::y) ? 3 : 2;
            break;
        case 3:
        case 4:
            state = restOrFreeze(rdram, state);
            break;
        case 5:
            // Hidden panels make this move too, out of sight at kHiddenY, so that they also reach
            // kGoneX and are removed.
            store(rdram, task + course_preview::x, static_cast<int16_t>(load(rdram, task + course_preview::x) + 32));
            break;
        default:
            break;
    }
    store(rdram, task + course_preview::state, state);
    // The return skips the draw callback, which would otherwise be queued for a task that has just
    // been removed.
    if (state == 5 && load(rdram, task + course_preview::x) >= kGoneX) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}

void drawPanel(uint8_t* rdram, uint32_t task) {
    drawPicture(rdram, load(rdram, task + course_preview::x), load(rdram, task + course_preview::y),
                load(rdram, task + course_preview::picture), true);
}

}  // namespace

// ---- The preview frame ----

void initCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_preview::x, 150);
    store(rdram, task + course_preview::y, kShownY);
    store(rdram, task + course_preview::picture, 0);
    // Only the task's own state is set here. The first update prefers courseMenuPreviewState, so
    // that cell must hold 0 beforehand for the slide-in from x = 150 to run.
    store(rdram, task + course_preview::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCoursePreviewFrame);
}

void updateCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_preview::state);
    if (state != 0) {
        const int32_t n = load(rdram, task + course_preview::picture);
        const int16_t y = load(rdram, task + course_preview::y);
        if (courseId(rdram) >= n && y != kShownY) {
            state = 2;
        } else if (courseId(rdram) < n && y != kHiddenY) {
            state = 1;
        } else if (state <= 3) {
            state = 3;
        }
    }
    // The shared cell wins over the state worked out above. Both are stored with the same value at
    // the end of each update, so a value written to the cell in between takes effect at the next
    // one.
    if (load(rdram, courseMenuPreviewState) != state) {
        state = load(rdram, courseMenuPreviewState);
    }
    switch (state) {
        case 0: {
            // From 150 the x goes 112, 74, 36, -2, and the fifth step's -40 is clamped to -8.
            const int32_t x = load(rdram, task + course_preview::x) - 38;
            store(rdram, task + course_preview::x, static_cast<int16_t>(x));
            if (x < kPictureRestX + 1) {
                store(rdram, task + course_preview::x, kPictureRestX);
                state = 3;
                // Leaving state 0 in this same step makes the landing create these three tasks
                // once. Only the list cursor's task is kept, in frontEndWidgetTask0.
                store(rdram, frontEndWidgetTask0,
                      createCallbackTask(rdram, addr::initCharacterSelectCourseListCursor, 0, 100));
                createCallbackTask(rdram, addr::initCharacterSelectCourseTitleCursor, 0, 98);
                createCallbackTask(rdram, addr::initCharacterSelectCourseStatsBadge, 0, 98);
            }
            break;
        }
        case 1:
            state = slideUp(rdram, task + course_preview::y) ? 3 : 1;
            break;
        case 2:
            state = slideDown(rdram, task + course_preview::y) ? 3 : 2;
            break;
        case 3:
            countAtRest(rdram);
            if (handShake(rdram) == 1) {
                state = 4;
            } else if (handShake(rdram) == 7) {
                state = 5;
            }
            break;
        case 4:
            if (handShake(rdram) == 5) {
                state = 3;
                // The nine panels and the exit panel wait for the same 5 in restOrFreeze. One that
                // is updated after this store reads 6 and misses its cue to unfreeze, so the order
                // of the tasks matters here.
                store(rdram, frontEndMenuState, 6);
            }
            if (handShake(rdram) == 7) {
                state = 5;
            }
            break;
        case 5: {
            const int32_t x = load(rdram, task + course_preview::x) + 32;
            store(rdram, task + course_preview::x, static_cast<int16_t>(x));
            if (x >= kGoneX) {
                state = 6;
            }
            break;
        }
        case 6:
            // The 8 is posted one update after the frame has passed kGoneX, and the task is
            // removed in that same update.
            state = 7;
            store(rdram, frontEndMenuState, 8);
            break;
        default:
            break;
    }
    store(rdram, task + course_preview::state, state);
    // The cell is written before the removal below, so it still reads 7 after the frame has gone.
    store(rdram, courseMenuPreviewState, state);
    if (state == 7) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCoursePreviewFrame, task);
}

void drawCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + course_preview::x);
    const int16_t y = load(rdram, task + course_preview::y);
    uint32_t picture = load(rdram, task + course_preview::picture);
    // In this mode the frame shows record 9 in place of its own record 0; the border stays the
    // same.
    if (load(rdram, frontEndSession + course_menu_session::flowMode) == 1 &&
        load(rdram, raceSession + race_session::raceType) == 2) {
        picture = 9;
    }
    drawPicture(rdram, x, y, picture, false);
    drawBorderPiece(rdram, x - 4, y - 4, 51);
    drawBorderPiece(rdram, x - 4, y + 140, 56);
    drawBorderPiece(rdram, x + 140, y - 4, 53);
    drawBorderPiece(rdram, x + 140, y + 140, 58);
    // The edge pieces sit at 12, 28 and so on to 124, which continues the 16-unit spacing between
    // the corners at -4 and 140.
    for (int32_t k = 0; k < 8; ++k) {
        drawBorderPiece(rdram, x + 12 + 16 * k, y - 4, 52);
        drawBorderPiece(rdram, x + 12 + 16 * k, y + 140, 57);
        drawBorderPiece(rdram, x - 4, y + 12 + 16 * k, 54);
        drawBorderPiece(rdram, x + 140, y + 12 + 16 * k, 55);
    }
}

// ---- The nine preview panels: one template ----

#define PHC_COURSE_PREVIEW_PANEL(N)                                                                          \
    void initCharacterSelectCoursePreviewPanel##N(uint8_t* rdram, uint32_t task) {                           \
        initPanel(rdram, task, N, addr::updateCharacterSelectCoursePreviewPanel##N);                         \
    }                                                                                                        \
    void updateCharacterSelectCoursePreviewPanel##N(uint8_t* rdram, uint32_t task) {                         \
        updatePanel(rdram, task, addr::drawCharacterSelectCoursePreviewPanel##N);                            \
    }                                                                                                        \
    void drawCharacterSelectCoursePreviewPanel##N(uint8_t* rdram, uint32_t task) { drawPanel(rdram, task); } \
    PHC_PLAIN_FUNCTION(initCharacterSelectCoursePreviewPanel##N)                                             \
    PHC_PLAIN_FUNCTION(updateCharacterSelectCoursePreviewPanel##N)                                           \
    PHC_PLAIN_FUNCTION(drawCharacterSelectCoursePreviewPanel##N)

// Each use defines and registers one panel's init, update and draw; the panels differ only in
// their number and callback addresses. On row 4, panels 1 to 4 are down and 5 to 9 are hidden.
// Number 10 is taken as a picture record by the exit panel.
PHC_COURSE_PREVIEW_PANEL(1)
PHC_COURSE_PREVIEW_PANEL(2)
PHC_COURSE_PREVIEW_PANEL(3)
PHC_COURSE_PREVIEW_PANEL(4)
PHC_COURSE_PREVIEW_PANEL(5)
PHC_COURSE_PREVIEW_PANEL(6)
PHC_COURSE_PREVIEW_PANEL(7)
PHC_COURSE_PREVIEW_PANEL(8)
PHC_COURSE_PREVIEW_PANEL(9)
#undef PHC_COURSE_PREVIEW_PANEL

// ---- The exit panel ----

void initCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_exit_preview::x, kPictureRestX);
    store(rdram, task + course_exit_preview::y, kHiddenY);
    // This task keeps its amplitude at 0x1E, where the other pictures keep their state, and its
    // state at 0x22. That is why initPanel and updatePanel cannot be used on it.
    store(rdram, task + course_exit_preview::amplitude, 0);
    store(rdram, task + course_exit_preview::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseExitPreviewPanel);
}

void updateCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task) {
    const int32_t exitRow = load(rdram, courseMenuCourseCount);
    const int16_t y = load(rdram, task + course_exit_preview::y);
    uint8_t state = load(rdram, task + course_exit_preview::state);
    // The panel shows on the exit row alone, not on the rows past a threshold. States 6 and 7 are
    // exempt because the bounce itself moves y off kShownY; without the limit it would be taken
    // for an unfinished slide. A change of row therefore waits until the bounce has ended.
    if (courseId(rdram) == exitRow && y != kShownY && state < 6) {
        state = 2;
    } else if (courseId(rdram) != exitRow && y != kHiddenY && state < 6) {
        state = 1;
    } else if (state <= 3) {
        state = 3;
    }
    const uint16_t amplitude = load(rdram, task + course_exit_preview::amplitude);
    switch (state) {
        case 1:
            state = slideUp(rdram, task + course_exit_preview::y) ? 3 : 1;
            break;
        case 2: {
            const int32_t next = y + 36;
            store(rdram, task + course_exit_preview::y, static_cast<int16_t>(next));
            if (next > kShownY - 1) {
                store(rdram, task + course_exit_preview::y, kShownY);
                // The bounce lifts the panel by 8, 4, 2 and 1, returning to -72 after each: -80,
                // -72, -76, -72, -74, -72, -73, -72. That is eight updates, during which the panel
                // is not counted as at rest.
                store(rdram, task + course_exit_preview::amplitude, 8);
                state = 6;
            }
            break;
        }
        case 3:
        case 4:
            state = restOrFreeze(rdram, state);
            break;
        case 5:
            store(rdram, task + course_exit_preview::x,
                  static_cast<int16_t>(load(rdram, task + course_exit_preview::x) + 32));
            break;
        case 6:
            store(rdram, task + course_exit_preview::y, static_cast<int16_t>(y - amplitude));
            state = 7;
            break;
        case 7: {
            // The amplitude just used for the lift is added back before it is halved, so y returns
            // exactly to kShownY. Halving 1 gives 0, which ends the bounce in state 3.
            store(rdram, task + course_exit_preview::y, static_cast<int16_t>(y + amplitude));
            const auto half = static_cast<uint16_t>(amplitude / 2);
            store(rdram, task + course_exit_preview::amplitude, half);
            state = half != 0 ? 6 : 3;
            break;
        }
        default:
            break;
    }
    store(rdram, task + course_exit_preview::state, state);
    if (state == 5 && load(rdram, task + course_exit_preview::x) >= kGoneX) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseExitPreviewPanel, task);
}

void drawCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task) {
    drawPicture(rdram, load(rdram, task + course_exit_preview::x), load(rdram, task + course_exit_preview::y),
                kExitPreviewPicture, true);
}

PHC_PLAIN_FUNCTION(initCharacterSelectCoursePreviewFrame)
PHC_PLAIN_FUNCTION(updateCharacterSelectCoursePreviewFrame)
PHC_PLAIN_FUNCTION(drawCharacterSelectCoursePreviewFrame)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseExitPreviewPanel)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseExitPreviewPanel)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseExitPreviewPanel)

}  // namespace game
