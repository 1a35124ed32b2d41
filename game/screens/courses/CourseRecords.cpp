// The course menu's records popup: the five saved records of the chosen
// course (times, counts or scores by flow mode and race type) with who set
// them, drawn from the record sheet; after a back-out it tells the menu that
// the submenu widgets have gone.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/courses/FunctionIds.h"

namespace game {

using namespace course_menu;

namespace {

// The racer, rank and digit images below are first indexes into this one sheet, and the drawing
// code adds an offset to each. A digit d is image 43 + d, so 7 is image 50.
constexpr uint32_t kRecordSheetSlot = 31;
constexpr uint16_t kDigitImage = 43;
constexpr uint16_t kCharacterImage = 81;
constexpr uint16_t kRankImage = 119;
constexpr uint16_t kBoardImage = 124;
constexpr int16_t kAllCoursesRecordCourse = 7;

// The last board a racer byte can name (boards 0..14); a save's byte may
// carry more in its top bits, which the validation does not look at.
constexpr uint32_t kLastRecordBoard = 14;

// An image of the record sheet; one past the sheet's entries draws nothing.
void drawRecordImage(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, uint8_t palette) {
    // The base is looked up on each call, and a zero base means nothing is drawn. The index is
    // compared as a full 32-bit number before it is narrowed to 16 bits, so a large index cannot
    // wrap round to a valid image.
    if (const uint32_t sheet = screenAssetBase(rdram, kRecordSheetSlot);
        sheet != 0 && image < load(rdram, sheet + asset_table::entryCount)) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, static_cast<uint16_t>(image), 32,
                       32, 0, palette);
    }
}

// The racer byte's character and board marks; no board mark for a board
// past the last one.
void drawRacer(uint8_t* rdram, uint8_t racer, int32_t characterX, int32_t boardX, int32_t y) {
    // The low three bits pick one of eight characters and the upper five bits the board. For
    // example, 43 is 5 * 8 + 3, which gives character image 84 and board image 129. Five bits can
    // reach 31, hence the check against the last board.
    drawRecordImage(rdram, characterX, y, kCharacterImage + (racer & 7u), 0);
    if (const uint32_t board = racer >> 3u; board <= kLastRecordBoard) {
        drawRecordImage(rdram, boardX, y, kBoardImage + board, 0);
    }
}

// The 6-pixel gap after the minutes in flow mode 2 and in flow mode 1 with
// race type 0, the 8-pixel gap otherwise; the same cases rest at -138.
bool narrowTimeLayout(const uint8_t* rdram) {
    // Both the time drawing and the popup's slide ask this function, so the spacing and the rest
    // position change together.
    return flowMode(rdram) == 2 || (flowMode(rdram) == 1 && raceType(rdram) == 0);
}

// Two characters of a formatted field, each as image ch - 5; a field shorter
// than two characters leaves its cell empty (the pen still moves).
void drawTimeField(uint8_t* rdram, int32_t x, int32_t y, uint32_t format, int32_t value, uint16_t palette) {
    // The text lives in the frame's scratch memory, and a zero address means there was no room for
    // it, in which case this field alone is left out of the time.
    const uint32_t text = formatCourseMenuNumberText(rdram, format, value);
    if (text == 0) {
        return;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t ch = load_u8(rdram, text + i);
        if (ch == 0) {
            break;
        }
        // Subtracting 5 maps ASCII onto the sheet's digit run: '0' is 48 and becomes 43, the same
        // image as kDigitImage, and '7' becomes 50.
        if (const uint32_t sheet = screenAssetBase(rdram, kRecordSheetSlot); sheet != 0) {
            drawAssetTableSpriteWithExplicitPalette(rdram, static_cast<int16_t>(x + 8 * static_cast<int32_t>(i)),
                                                    static_cast<int16_t>(y), sheet, static_cast<uint16_t>(ch - 5),
                                                    palette);
        }
    }
}

}  // namespace

// Takes the address of a packed time and lays out three two-character fields with a separator
// image after the first and second. From x = 0 the wide layout puts the pieces at 0, 16, 24, 40
// and 48, and the narrow one at 0, 16, 22, 38 and 46. The positions are fixed, so a missing field
// does not pull the later ones to the left.
void drawCharacterSelectCourseRecordTime(uint8_t* rdram, uint32_t time, int16_t x, int16_t y, uint16_t palette) {
    drawTimeField(rdram, x, y, courseRecordMinutesFormat, load(rdram, time + race_packed_time::minutes), palette);
    if (const uint32_t sheet = screenAssetBase(rdram, kRecordSheetSlot); sheet != 0) {
        drawAssetTableSpriteWithExplicitPalette(rdram, static_cast<int16_t>(x + 16), y, sheet, 54, palette);
    }
    const int32_t x2 = x + 16 + (narrowTimeLayout(rdram) ? 6 : 8);
    drawTimeField(rdram, x2, y, courseRecordSecondsFormat, load(rdram, time + race_packed_time::seconds), palette);
    if (const uint32_t sheet = screenAssetBase(rdram, kRecordSheetSlot); sheet != 0) {
        drawAssetTableSpriteWithExplicitPalette(rdram, static_cast<int16_t>(x2 + 16), y, sheet, 53, palette);
    }
    drawTimeField(rdram, x2 + 24, y, courseRecordHundredthsFormat, load(rdram, time + race_packed_time::hundredths),
                  palette);
}

// Places the popup left of its rest position and hands the task over to the update function, which
// reads state 0 as sliding in.
void initCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task) {
    store(rdram, task + course_records_popup::x, -240);
    store(rdram, task + course_records_popup::y, -64);
    store(rdram, task + course_records_popup::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectCourseRecordsPopup);
}

// Runs the popup as a small state machine: 0 slides in, 1 rests, 2 slides out, 3 waits one more
// pass and 4 removes the task. Every pass except the removing one queues the drawing again, so the
// popup is visible only while this update runs.
void updateCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + course_records_popup::state);
    switch (state) {
        case 0:
            // The panel moves 32 pixels a pass, so from -240 it goes to -208, -176 and -144, and
            // the fourth pass is clamped to the rest position in either layout.
            state =
                slideCourseSubmenuPanelIn(rdram, task + course_records_popup::x, narrowTimeLayout(rdram) ? -138 : -136)
                    ? 1
                    : 0;
            break;
        case 1:
            if (courseSubmenuPanelsLeave(rdram)) {
                state = 2;
            }
            break;
        case 2: {
            // The limit is tested on the unclamped x, so the stored position and the next state
            // agree. From -136 the passes give -168, -200 and -232; the fourth reaches -264, is
            // stored as -240 and ends the slide.
            const int32_t x = load(rdram, task + course_records_popup::x) - 32;
            store(rdram, task + course_records_popup::x, static_cast<int16_t>(x < -239 ? -240 : x));
            state = x < -239 ? 3 : 2;
            break;
        }
        case 3:
            state = 4;
            break;
        default:
            break;
    }
    // The state is written back before the removal test, while the task still belongs to this
    // popup.
    store(rdram, task + course_records_popup::state, state);
    if (state == 4) {
        removeCourseSubmenuPanel(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectCourseRecordsPopup, task);
}

// Draws five rows at the position the update left in the task. The flow mode, race type and cursor
// row are read again here, so the records follow the current selection.
void drawCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + course_records_popup::x);
    const int16_t y = load(rdram, task + course_records_popup::y);
    // The row under the cursor is only a position in a list, so the list in use must be found
    // before the row can be turned into a course number. Flow mode 2 takes precedence over the
    // race type and picks one list per progress level.
    uint32_t list = courseMenuSingleCourseList;
    if (flowMode(rdram) == 2) {
        list = courseMenuLevelLists + kCourseMenuListStride * load(rdram, courseProgressLevel);
    } else if (raceType(rdram) <= 1) {
        list = courseMenuLimitedList;
    }
    const int32_t course = courseListEntry(rdram, list, cursorRow(rdram));
    const uint32_t save = controllerPakSaveImage(0);
    for (int32_t r = 0; r < 5; ++r) {
        const int32_t yr = y + 20 * r;
        const bool top = r <= 2;
        drawRecordImage(rdram, x, yr, kRankImage + static_cast<uint32_t>(r), 0);
        // With more than one player the rank images still appear, but no records are shown beside
        // them.
        if (players(rdram) != 1) {
            continue;
        }
        // The record tables are flat, with five entries in a row for each course. Course 3 at rank
        // index 2 is entry 17.
        const int32_t entry = course * 5 + r;
        // Flow mode 2 uses the time trial tables whatever the race type says, so this test has to
        // come before the race type 1 branch.
        if (flowMode(rdram) == 2 || raceType(rdram) == 0) {
            const bool timeTrial = flowMode(rdram) == 2;
            const uint32_t times =
                timeTrial ? controller_pak_save::timeTrialTimes : controller_pak_save::courseRecordTimes;
            const ArrayField<uint8_t, 55> racers =
                timeTrial ? controller_pak_save::timeTrialHolders : controller_pak_save::courseRecordHolders;
            // Each packed time takes four bytes, so entry 17 starts 68 bytes into the table, while
            // its holder is the single byte at index 17. The first three ranks get a different
            // palette from the last two.
            drawCharacterSelectCourseRecordTime(rdram, static_cast<uint32_t>(save + times + 4 * entry),
                                                static_cast<int16_t>(x + 20), static_cast<int16_t>(yr), top ? 12 : 13);
            drawRacer(rdram, load(rdram, save + racers.at(static_cast<uint32_t>(entry))), x + 84, x + 101, yr);
        } else if (raceType(rdram) == 1) {
            // A count past two digits (the save allows up to 255) is shown as 99.
            uint32_t count =
                load(rdram, save + controller_pak_save::scoreAttackCounts.at(static_cast<uint32_t>(entry)));
            count = count > 99 ? 99 : count;
            const uint8_t palette = top ? 13 : 14;
            // A leading zero is left out: 7 draws one digit at x + 32, while 42 draws 4 at x + 24
            // and 2 at x + 32.
            if (count / 10 != 0) {
                drawRecordImage(rdram, x + 24, yr, kDigitImage + count / 10, palette);
            }
            drawRecordImage(rdram, x + 32, yr, kDigitImage + count % 10, palette);
            drawMenuAsciiText(rdram, static_cast<int16_t>(x + 40), static_cast<int16_t>(yr + 8), courseRecordCountText,
                              top ? 6 : 4, 256);
            drawRacer(rdram,
                      load(rdram, save + controller_pak_save::scoreAttackHolders.at(static_cast<uint32_t>(entry))),
                      x + 72, x + 96, yr);
        } else {
            // These scores are not kept per course here: whatever the cursor row, the five entries
            // are 35 to 39.
            const int32_t fixedEntry = kAllCoursesRecordCourse * 5 + r;
            uint32_t value =
                load(rdram, save + controller_pak_save::trickAttackScores.at(static_cast<uint32_t>(fixedEntry)));
            const uint8_t palette = top ? 13 : 14;
            int32_t digitX = x + 56;
            // Digits are drawn from the right, so the units stay at x + 56 however long the score
            // is. For 1250 the digits 0, 5, 2 and 1 land at x + 56, 48, 40 and 32. Testing at the
            // end of the loop lets a score of zero still show one digit.
            do {
                drawRecordImage(rdram, digitX, yr, kDigitImage + value % 10, palette);
                value /= 10;
                digitX -= 8;
            } while (value != 0);
            drawMenuAsciiText(rdram, static_cast<int16_t>(x + 64), static_cast<int16_t>(yr + 8), courseRecordScoreText,
                              top ? 6 : 4, 256);
            drawRacer(rdram,
                      load(rdram, save + controller_pak_save::trickAttackHolders.at(static_cast<uint32_t>(fixedEntry))),
                      x + 76, x + 96, yr);
        }
    }
}

PHC_PLAIN_FUNCTION(drawCharacterSelectCourseRecordTime)
PHC_PLAIN_FUNCTION(initCharacterSelectCourseRecordsPopup)
PHC_PLAIN_FUNCTION(updateCharacterSelectCourseRecordsPopup)
PHC_PLAIN_FUNCTION(drawCharacterSelectCourseRecordsPopup)

}  // namespace game
