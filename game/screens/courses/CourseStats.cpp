// The course menu's stats badge (a number and a rating in half icons for the
// highlighted row) and the player stats panel of the submenu (one player's
// best score and three numbers, or the four racers' win tallies), which also
// tells the menu that the submenu widgets have gone after a back-out. Numbers
// are formatted from the game's format strings into a 16-byte text taken from
// the frame's display-list scratch.

#include <array>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

void drawPanelImage(uint8_t* rdram, int32_t x, int32_t y, uint16_t image) {
    // While the sheet has no base address the image is skipped, and the panel's numbers are still
    // drawn.
    if (const uint32_t sheet = screenAssetBase(rdram, kCourseMenuSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0, 0);
    }
}

// One number in the 8 x 8 ASCII font; nothing when the frame's scratch has no
// room left for its text.
void drawNumber(uint8_t* rdram, int32_t x, int32_t y, uint32_t format, int32_t value, uint16_t brightness) {
    const uint32_t text = formatCourseMenuNumberText(rdram, format, value);
    if (text == 0) {
        return;
    }
    drawMenuAsciiText(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, 0, brightness);
}

// Tells the format scan where a conversion is over. Flags, widths and length letters are not
// listed, so in "%-3ld" the scan stays inside the conversion until the d. The percent sign is
// listed because "%%" is complete at its second character.
bool endsConversion(uint8_t c) {
    switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
        case 'p':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case '%':
            return true;
        default:
            return false;
    }
}

}  // namespace

// Copies the format up to the first unsuitable conversion, then formats from the copy, leaving the
// original untouched. For "%d of %s" the copy becomes "%d of ". The copy's memory must hold
// kCourseMenuFormatLimit + 1 bytes, since the terminator may land just after the last permitted
// character.
uint32_t formatCourseMenuNumber(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                                uint32_t formatCopy, int32_t value) {
    // The format is game data: the text ends before a conversion that would
    // read a string or write through a pointer (the screens' formats take one
    // integer), and at most kCourseMenuFormatLimit characters of it are read.
    uint32_t length = 0;
    uint32_t conversionStart = 0;
    bool inConversion = false;
    for (; length < kCourseMenuFormatLimit; ++length) {
        const uint8_t c = load_u8(rdram, format + length);
        if (c == 0) {
            break;
        }
        // This test comes before the character is copied. Going back to the start of the
        // conversion makes the terminator overwrite the percent sign already stored there, so no
        // half conversion is left at the end.
        if (inConversion && (c == 's' || c == 'n')) {
            length = conversionStart;
            break;
        }
        // A percent sign opens a conversion only outside one. In "%%s" the second sign closes the
        // first, and the s is then copied as ordinary text.
        if (!inConversion && c == '%') {
            inConversion = true;
            conversionStart = length;
        } else if (inConversion && endsConversion(c)) {
            inConversion = false;
        }
        store_u8(rdram, formatCopy + length, c);
    }
    store_u8(rdram, formatCopy + length, 0);
    // There is exactly one argument, so a format may use only one value. A negative value keeps
    // its bit pattern through the cast.
    const uint32_t arguments[] = {static_cast<uint32_t>(value)};
    return formatGameTextInto(rdram, buffer, capacity, formatCopy, arguments);
}

// Takes two blocks of the frame's scratch, one for the result and one for the format copy, and
// returns the address of the result. Callers must treat zero as having no text. The records popup
// builds its time fields through this function as well.
uint32_t formatCourseMenuNumberText(uint8_t* rdram, uint32_t format, int32_t value) {
    const uint32_t text = allocMenuRenderScratch(rdram, kCourseMenuNumberTextSize);
    const uint32_t formatCopy = allocMenuRenderScratch(rdram, kCourseMenuFormatLimit + 1);
    if (text == 0 || formatCopy == 0) {
        return 0;
    }
    formatCourseMenuNumber(rdram, text, kCourseMenuNumberTextSize, format, formatCopy, value);
    return text;
}

// Moves a panel one step to the right and returns true on the pass that reaches the rest position.
// The stored x never passes that position: from -264 with a rest of -120, the fifth pass computes
// -104 and stores -120.
bool slideCourseSubmenuPanelIn(uint8_t* rdram, Cell<int16_t> xCell, int32_t rest) {
    const int32_t x = load(rdram, xCell) + 32;
    store(rdram, xCell, static_cast<int16_t>(x >= rest ? rest : x));
    return x >= rest;
}

// Shared ending of the records popup and the player stats panel. Only menu state 3 is moved on to
// 4, so a panel that ends in another state, or after the menu has already moved on, leaves the
// menu state alone.
void removeCourseSubmenuPanel(uint8_t* rdram, uint32_t task) {
    removeCallbackTask(rdram, task);
    if (menuState(rdram) == 3) {
        store(rdram, frontEndMenuState, 4);
    }
}

// ---- The stats badge ----

void initCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_stats_badge::x, 72);
    store(rdram, task + course_stats_badge::y, 52);
    store(rdram, task + course_stats_badge::shade, 0);
    store(rdram, task + course_stats_badge::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseStatsBadge);
}

// The movement and fading are left to the shared marker code, which is told where this badge keeps
// its x, shade and state. The y cell is not among those passed.
void updateCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task) {
    updateCourseMenuMarker(rdram, task, {course_stats_badge::x, course_stats_badge::shade, course_stats_badge::state},
                           addr::drawCharacterSelectCourseStatsBadge);
}

void drawCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task) {
    const int32_t row = cursorRow(rdram);
    // The cursor can stand one row past the last course. That row has no course figures, so the
    // whole badge is left out and the tables are not indexed with it.
    if (row == courseCount(rdram)) {
        return;
    }
    const int16_t x = load(rdram, task + course_stats_badge::x);
    const int16_t y = load(rdram, task + course_stats_badge::y);
    const int16_t shade = load(rdram, task + course_stats_badge::shade);
    // The backdrop comes first so that the images and the number lie on top of it.
    drawMenuPanelBackdrop(rdram, x, y, 0x3800, 0x5800);
    drawCourseMenuShadedImage(rdram, kCourseMenuSheetSlot, x + 4, y + 4, 35, shade);
    // The shade also serves as the number's brightness, so the text fades together with the images
    // around it.
    drawNumber(rdram, x + 8, y + 12, courseStatsBadgeNumberFormat,
               load(rdram, courseStatsBadgeNumberTable.at(static_cast<uint32_t>(row))), static_cast<uint16_t>(shade));
    drawCourseMenuShadedImage(rdram, kCourseMenuSheetSlot, x + 40, y + 12, 36, shade);
    drawCourseMenuShadedImage(rdram, kCourseMenuSheetSlot, x, y + 20, 37, shade);
    // The rating counts halves. A rating of 5 draws two full icons at x + 4 and x + 16, then a
    // half icon at x + 28, while 4 draws two full ones and 0 draws none. Image 37 here comes from
    // the second sheet and is not the image 37 drawn just above from the main sheet.
    const uint32_t rating = load(rdram, courseStatsBadgeRatingTable.at(static_cast<uint32_t>(row)));
    for (uint32_t i = 0; i < rating / 2; ++i) {
        drawCourseMenuShadedImage(rdram, kCourseMenuSecondSheetSlot, x + 4 + 12 * static_cast<int32_t>(i), y + 28, 37,
                                  shade);
    }
    if (rating % 2 != 0) {
        drawCourseMenuShadedImage(rdram, kCourseMenuSecondSheetSlot, x + 4 + 12 * static_cast<int32_t>(rating / 2),
                                  y + 28, 38, shade);
    }
}

// ---- The player stats panel ----

void initCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_stats_panel::x, -264);
    store(rdram, task + course_stats_panel::y, -80);
    store(rdram, task + course_stats_panel::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCoursePlayerStatsPanel);
}

// States 0, 1 and 2 slide in, rest and slide out, and 3 removes the task. Unlike the records
// popup, it has no waiting state: the pass that takes the panel out of range also removes it,
// without a last drawing.
void updateCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_stats_panel::state);
    switch (state) {
        case 0:
            // The two versions of the panel rest at different positions, and from -264 both arrive
            // on the fifth pass.
            state = slideCourseSubmenuPanelIn(rdram, task + course_stats_panel::x, players(rdram) == 1 ? -120 : -128)
                        ? 1
                        : 0;
            break;
        case 1:
            if (courseSubmenuPanelsLeave(rdram)) {
                state = 2;
            }
            break;
        case 2: {
            const int32_t x = load(rdram, task + course_stats_panel::x) - 32;
            store(rdram, task + course_stats_panel::x, static_cast<int16_t>(x));
            // From -120 the fifth pass reaches -280 and ends the slide; from -128 it reaches -288.
            // No clamping is needed because the task is removed at once.
            if (x < -263) {
                state = 3;
            }
            break;
        }
        default:
            break;
    }
    store(rdram, task + course_stats_panel::state, state);
    if (state == 3) {
        removeCourseSubmenuPanel(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCoursePlayerStatsPanel, task);
}

void drawCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task) {
    const int32_t row = cursorRow(rdram);
    const int16_t x = load(rdram, task + course_stats_panel::x);
    const int16_t y = load(rdram, task + course_stats_panel::y);
    if (players(rdram) == 1) {
        drawPanelImage(rdram, x, y, 33);
        drawPanelImage(rdram, x + 48, y, 34);
        // Two different indexes are in use below. The saved best score is looked up by course
        // number, which the level's list supplies, while the three panel values are looked up by
        // the cursor row itself.
        const int16_t course = courseListEntry(
            rdram, courseMenuLevelLists + kCourseMenuListStride * load(rdram, courseProgressLevel), row);
        const int32_t best =
            load(rdram, controllerPakSaveImage(0) + controller_pak_save::bestScores.at(static_cast<uint32_t>(course)));
        drawNumber(rdram, x + 20, y + 42, courseStatsBestScoreFormat, best, 256);
        for (int32_t i = 0; i < 3; ++i) {
            // Each row owns three neighbouring values, so row 2 reads entries 6, 7 and 8 and draws
            // them at y + 9, y + 17 and y + 25.
            const uint16_t value = load(rdram, courseStatsPanelValueTable.at(static_cast<uint32_t>(3 * row + i)));
            drawNumber(rdram, x + 40, y + 9 + 8 * i, courseStatsPanelValueFormat, value, 256);
        }
        return;
    }
    drawPanelImage(rdram, x, y, 38);
    drawPanelImage(rdram, x, y + 16, 39);
    // All four racer records are listed whatever the number of players. Each tally is read as a
    // signed 16-bit number, and the lines are 8 pixels apart.
    for (uint32_t i = 0; i < 4; ++i) {
        drawNumber(rdram, x + 64, y + 16 + 8 * static_cast<int32_t>(i), courseStatsWinTallyFormat,
                   load_as<int16_t>(rdram, racePlayerRecord(i) + race_player::saveField18), 256);
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectCourseStatsBadge)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseStatsBadge)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseStatsBadge)
PHC_PLAIN_FUNCTION(initCharacterSelectCoursePlayerStatsPanel)
PHC_PLAIN_FUNCTION(updateCharacterSelectCoursePlayerStatsPanel)
PHC_PLAIN_FUNCTION(drawCharacterSelectCoursePlayerStatsPanel)

}  // namespace game
