// The course menu's two list widgets: the column of row plates that slides in,
// makes way for the chosen row and brings it back. Each list is also the
// screen's stage manager: it creates the preview widgets as its exit plate
// starts and the submenu widgets once the chosen plate has risen.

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

constexpr int16_t kRowRestX = -124;
constexpr int16_t kOffLeft = -259;  // a row left of this is off screen
constexpr int16_t kRowStartX = -260;
constexpr int16_t kRaisedY = -96;
constexpr int16_t kLimitedRaisedY = -88;

int16_t rowX(const uint8_t* rdram, uint32_t task, uint32_t r) { return load(rdram, task + course_list::rowX.at(r)); }
int16_t rowY(const uint8_t* rdram, uint32_t task, uint32_t r) { return load(rdram, task + course_list::rowY.at(r)); }
void setRowX(uint8_t* rdram, uint32_t task, uint32_t r, int32_t x) {
    store(rdram, task + course_list::rowX.at(r), static_cast<int16_t>(x));
}
void setRowY(uint8_t* rdram, uint32_t task, uint32_t r, int32_t y) {
    store(rdram, task + course_list::rowY.at(r), static_cast<int16_t>(y));
}
uint8_t listState(const uint8_t* rdram, uint32_t task) { return load(rdram, task + course_list::state); }
void setListState(uint8_t* rdram, uint32_t task, uint8_t s) { store(rdram, task + course_list::state, s); }
// The cursor row as an index of the row arrays; a row past them (a course id
// the list does not hold) has no plate to raise.
bool isPlateRow(int32_t row) { return row >= 0 && row < static_cast<int32_t>(course_list::kRows); }
// The row whose position ends the leave and return moves: row 0, or row 1
// when the cursor is on row 0.
uint32_t watchedRow(const uint8_t* rdram) { return cursorRow(rdram) == 0 ? 1 : 0; }

void initList(uint8_t* rdram, uint32_t task, CourseListLayout layout, uint32_t rows, uint32_t update) {
    store(rdram, task + course_list::homeY, layout.homeY);
    store(rdram, task + course_list::spacing, layout.spacing);
    for (uint32_t r = 0; r < rows; ++r) {
        setRowX(rdram, task, r, kRowStartX);
        setRowY(rdram, task, r, layout.homeY + static_cast<int32_t>(r) * layout.spacing);
    }
    store(rdram, task + course_list::state, 0);
    store(rdram, task + course_list::passes, 0);
    store(rdram, task + course_list::rowsShown, 1);
    setCallbackTaskCallback(rdram, task, update);
}

// The slide-in of the first rowsShown rows, a new row every second pass while
// fewer than `rows` have started; true in the pass the last row starts.
bool slideIn(uint8_t* rdram, uint32_t task, uint32_t rows) {
    bool moved = false;
    for (uint32_t r = 0; r < load(rdram, task + course_list::rowsShown) && r < course_list::kRows; ++r) {
        if (rowX(rdram, task, r) < kRowRestX) {
            const int32_t x = rowX(rdram, task, r) + 16;
            setRowX(rdram, task, r, x > kRowRestX ? kRowRestX : x);
            moved = true;
        }
    }
    const auto passes = static_cast<uint8_t>(load(rdram, task + course_list::passes) + 1);
    store(rdram, task + course_list::passes, passes);
    bool lastStarted = false;
    if (passes % 2 == 0 && load(rdram, task + course_list::rowsShown) < rows) {
        const auto shown = static_cast<uint8_t>(load(rdram, task + course_list::rowsShown) + 1);
        store(rdram, task + course_list::rowsShown, shown);
        lastStarted = shown == rows;
    }
    if (!moved) {
        setListState(rdram, task, 1);
    }
    return lastStarted;
}

// Moves every row below `rows` except the cursor row by dx.
void moveOtherRows(uint8_t* rdram, uint32_t task, uint32_t rows, int32_t dx) {
    const int16_t cursor = cursorRow(rdram);
    for (uint32_t r = 0; r < rows && r < course_list::kRows; ++r) {
        if (static_cast<int32_t>(r) != cursor) {
            setRowX(rdram, task, r, rowX(rdram, task, r) + dx);
        }
    }
}

void moveAllRows(uint8_t* rdram, uint32_t task, uint32_t rows, int32_t dx) {
    for (uint32_t r = 0; r < rows && r < course_list::kRows; ++r) {
        setRowX(rdram, task, r, rowX(rdram, task, r) + dx);
    }
}

// The chosen plate rises by the spacing; true when it has reached `top`.
bool raiseChosenRow(uint8_t* rdram, uint32_t task, int16_t top) {
    const int16_t row = cursorRow(rdram);
    if (!isPlateRow(row)) {
        return true;
    }
    const int32_t y = rowY(rdram, task, row) - load(rdram, task + course_list::spacing);
    if (y < top + 1) {
        setRowY(rdram, task, row, top);
        return true;
    }
    setRowY(rdram, task, row, y);
    return false;
}

// The chosen plate goes back down; true when it is home.
bool lowerChosenRow(uint8_t* rdram, uint32_t task) {
    const int16_t row = cursorRow(rdram);
    if (!isPlateRow(row)) {
        return true;
    }
    const int32_t home = load(rdram, task + course_list::homeY) + row * load(rdram, task + course_list::spacing);
    const int32_t y = rowY(rdram, task, row) + load(rdram, task + course_list::spacing);
    setRowY(rdram, task, row, y >= home ? home : y);
    return y >= home;
}

// The palette of a plate: the chosen plate flashes with the fixed palette on
// the odd passes of the choice delay.
uint8_t platePalette(const uint8_t* rdram, uint32_t r) {
    const uint8_t delay = load(rdram, frontEndSession + course_menu_session::choiceDelay);
    return static_cast<int32_t>(r) == cursorRow(rdram) && delay % 2 == 1 && delay < 8 ? 255 : 0;
}

// The list's leave, choice and return states, the same in both lists:
// 2, the other rows slide out left until the watched row is off screen (then 3);
// 4, the submenu is up: it ends (5) or the menu is left (`leaving`);
// 5, the chosen plate goes back down (then 6);
// 6, the other rows slide back in until the watched row is home (then 1, and
// the menu hears that the rows are back).
void leaveOtherRows(uint8_t* rdram, uint32_t task, uint32_t rows) {
    moveOtherRows(rdram, task, rows, -32);
    if (rowX(rdram, task, watchedRow(rdram)) < kOffLeft) {
        setListState(rdram, task, 3);
    }
}

void awaitSubmenu(uint8_t* rdram, uint32_t task, uint8_t leaving) {
    if (menuState(rdram) == 4) {
        setListState(rdram, task, 5);
    } else if (menuState(rdram) == 7) {
        setListState(rdram, task, leaving);
    }
}

void lowerChosenPlate(uint8_t* rdram, uint32_t task) {
    if (lowerChosenRow(rdram, task)) {
        setListState(rdram, task, 6);
    }
}

void returnOtherRows(uint8_t* rdram, uint32_t task, uint32_t rows) {
    moveOtherRows(rdram, task, rows, 32);
    if (rowX(rdram, task, watchedRow(rdram)) >= kRowRestX) {
        setListState(rdram, task, 1);
        store(rdram, frontEndMenuState, 5);
    }
}

void drawPlate(uint8_t* rdram, int16_t x, int16_t y, uint32_t slot, uint32_t image, uint8_t palette) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSprite(rdram, x, y, sheet, static_cast<uint16_t>(image), 32, 32, 0, palette);
    }
}

}  // namespace

void initCharacterSelectUnlockedCourseList(uint8_t* rdram, uint32_t task) {
    initList(rdram, task, courseListLayout(load(rdram, courseProgressLevel)), course_list::kRows,
             addr::updateCharacterSelectUnlockedCourseList);
}

void updateCharacterSelectUnlockedCourseList(uint8_t* rdram, uint32_t task) {
    const uint16_t count = courseCount(rdram);
    const uint32_t rows = count + 1u;
    switch (listState(rdram, task)) {
        case 0:
            if (slideIn(rdram, task, rows)) {
                const uint8_t level = load(rdram, courseProgressLevel);
                store(rdram, frontEndWidgetTask2,
                      createCallbackTask(rdram, addr::initCharacterSelectCoursePreviewFrame, 0, 88));
                const uint32_t panels[] = {
                    addr::initCharacterSelectCoursePreviewPanel1, addr::initCharacterSelectCoursePreviewPanel2,
                    addr::initCharacterSelectCoursePreviewPanel3, addr::initCharacterSelectCoursePreviewPanel4,
                    addr::initCharacterSelectCoursePreviewPanel5, addr::initCharacterSelectCoursePreviewPanel6,
                    addr::initCharacterSelectCoursePreviewPanel7, addr::initCharacterSelectCoursePreviewPanel8};
                // Panels 1 to 5 always, 6 to 8 from levels 1, 2 and 3 on.
                for (uint32_t n = 0; n < 8; ++n) {
                    if (n < 5 || level >= n - 4) {
                        createCallbackTask(rdram, panels[n], 0, 89 + n);
                    }
                }
                createCallbackTask(rdram, addr::initCharacterSelectCourseExitPreviewPanel, 0, 97);
            }
            break;
        case 1:
            if (menuState(rdram) == 1) {
                setListState(rdram, task, 2);
            } else if (menuState(rdram) == 7) {
                setListState(rdram, task, 7);
            }
            break;
        case 2:
            leaveOtherRows(rdram, task, course_list::kRows);
            break;
        case 3:
            if (raiseChosenRow(rdram, task, kRaisedY)) {
                setListState(rdram, task, 4);
                if (flowMode(rdram) == 2) {
                    store(rdram, frontEndWidgetTask1,
                          createCallbackTask(rdram, addr::initCharacterSelectCourseExitPopup, 0, 98));
                    createCallbackTask(rdram, addr::initCharacterSelectCourseRecordsPopup, 0, 99);
                } else {
                    createCallbackTask(rdram, addr::initCharacterSelectCoursePlayerStatsPanel, 0, 97);
                    createCallbackTask(rdram, addr::initCharacterSelectCourseSubmenuFrame, 0, 98);
                }
            }
            break;
        case 4:
            awaitSubmenu(rdram, task, 7);
            break;
        case 5:
            lowerChosenPlate(rdram, task);
            break;
        case 6:
            returnOtherRows(rdram, task, rows);
            break;
        case 7:
            moveAllRows(rdram, task, rows, -32);
            break;
        default:
            break;
    }
    // Made at the end of every pass: leaving from the submenu with the cursor
    // off row 0 finds row 0 already gone and ends at once.
    if (listState(rdram, task) == 7 && rowX(rdram, task, 0) < kOffLeft) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseListOptions, task);
}

void drawCharacterSelectCourseListOptions(uint8_t* rdram, uint32_t task) {
    const uint16_t count = courseCount(rdram);
    const bool onePlayer = load(rdram, raceSession + race_session::playerCount) == 1;
    // The mark list is the draw's own choice, by flow mode and race type.
    uint32_t marks = 0;
    if (flowMode(rdram) == 0 || flowMode(rdram) == 2) {
        marks = courseMenuLevelLists + kCourseMenuListStride * load(rdram, courseProgressLevel);
    } else {
        marks = raceType(rdram) < 3 ? courseMenuSingleCourseList : courseMenuLimitedList;
    }
    for (uint32_t r = 0; r < load(rdram, task + course_list::rowsShown) && r < course_list::kRows; ++r) {
        const int16_t x = rowX(rdram, task, r);
        const int16_t y = rowY(rdram, task, r);
        uint32_t plate = 18 + r;
        if (r == 0) {
            plate = 28;
        } else if (r == count) {
            plate = onePlayer ? 27 : 30;
        }
        drawPlate(rdram, x, y, kCourseMenuSheetSlot, plate, platePalette(rdram, r));
        if (r == count) {
            continue;
        }
        const auto markX = static_cast<int16_t>(x - 16);
        uint8_t place = 0;
        if (onePlayer) {
            const int16_t course = courseListEntry(rdram, marks, static_cast<int32_t>(r));
            place = load(
                rdram, controllerPakSaveImage(0) + controller_pak_save::bestPlacings.at(static_cast<uint32_t>(course)));
        }
        if (place != 0) {
            drawPlate(rdram, markX, y, kCourseMenuSecondSheetSlot, 26 + r, static_cast<uint8_t>(place + 6));
        } else {
            drawPlate(rdram, markX, y, kCourseMenuSheetSlot, 41 + r, 0);
        }
    }
}

void initCharacterSelectLimitedCourseList(uint8_t* rdram, uint32_t task) {
    initList(rdram, task, kLimitedListLayout, 4, addr::updateCharacterSelectLimitedCourseList);
}

void updateCharacterSelectLimitedCourseList(uint8_t* rdram, uint32_t task) {
    const uint32_t rows = limitedCourseListRows(rdram);
    const uint32_t shown = load(rdram, task + course_list::rowsShown);
    switch (listState(rdram, task)) {
        case 0:
            if (slideIn(rdram, task, rows)) {
                store(rdram, frontEndWidgetTask2,
                      createCallbackTask(rdram, addr::initCharacterSelectCoursePreviewFrame, 0, 89));
                if (raceType(rdram) <= 1) {
                    createCallbackTask(rdram, addr::initCharacterSelectCoursePreviewPanel1, 0, 90);
                    createCallbackTask(rdram, addr::initCharacterSelectCoursePreviewPanel2, 0, 91);
                }
                createCallbackTask(rdram, addr::initCharacterSelectCourseExitPreviewPanel, 0, 92);
                createCallbackTask(rdram, addr::initCharacterSelectCourseRecordsFrame, 0, 98);
            }
            break;
        case 1:
            if (menuState(rdram) == 7) {
                setListState(rdram, task, 7);
            } else if (menuState(rdram) == 1) {
                setListState(rdram, task, 2);
            }
            break;
        case 2:
            leaveOtherRows(rdram, task, shown);
            break;
        case 3:
            if (raiseChosenRow(rdram, task, kLimitedRaisedY)) {
                setListState(rdram, task, 4);
                createCallbackTask(rdram, addr::initCharacterSelectCourseRecordsPopup, 0, 98);
                store(rdram, frontEndWidgetTask1,
                      createCallbackTask(rdram, addr::initCharacterSelectCourseExitPopup, 0, 99));
            }
            break;
        case 4:
            awaitSubmenu(rdram, task, 10);
            break;
        case 5:
            lowerChosenPlate(rdram, task);
            break;
        case 6:
            returnOtherRows(rdram, task, rows);
            break;
        case 7:
            moveAllRows(rdram, task, shown, -32);
            if (rowX(rdram, task, 0) < kOffLeft) {
                setListState(rdram, task, 8);
            }
            break;
        case 8:
            setListState(rdram, task, 9);
            removeCallbackTask(rdram, task);
            return;
        case 9:
            removeCallbackTask(rdram, task);
            return;
        case 10: {
            // Only the raised plate is still on screen.
            const int16_t row = cursorRow(rdram);
            if (!isPlateRow(row)) {
                setListState(rdram, task, 8);
                break;
            }
            setRowX(rdram, task, row, rowX(rdram, task, row) - 32);
            if (rowX(rdram, task, row) < kOffLeft) {
                setListState(rdram, task, 8);
            }
            break;
        }
        default:
            break;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectLimitedCourseListOptions, task);
}

void drawCharacterSelectLimitedCourseListOptions(uint8_t* rdram, uint32_t task) {
    const uint32_t exitRow = raceType(rdram) <= 1 ? 3 : 1;
    for (uint32_t r = 0; r < load(rdram, task + course_list::rowsShown) && r < course_list::kRows; ++r) {
        const int16_t x = rowX(rdram, task, r);
        const int16_t y = rowY(rdram, task, r);
        uint32_t plate = 18 + r;
        if (r == 0) {
            plate = raceType(rdram) == 2 ? 29 : 28;
        } else if (r == exitRow) {
            plate = 32;
        }
        drawPlate(rdram, x, y, kCourseMenuSheetSlot, plate, platePalette(rdram, r));
        if (r != exitRow) {
            drawPlate(rdram, static_cast<int16_t>(x - 16), y, kCourseMenuSheetSlot, 41 + r, 0);
        }
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectUnlockedCourseList)
PHC_PLAIN_FUNCTION(updateCharacterSelectUnlockedCourseList)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseListOptions)
PHC_PLAIN_FUNCTION(initCharacterSelectLimitedCourseList)
PHC_PLAIN_FUNCTION(updateCharacterSelectLimitedCourseList)
PHC_PLAIN_FUNCTION(drawCharacterSelectLimitedCourseListOptions)

}  // namespace game
