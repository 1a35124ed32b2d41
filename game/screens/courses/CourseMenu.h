#pragma once
// The course menu: the list on which the players pick the course of their next
// race, one game task (task 4) with seven phases, and its widgets: the two
// course lists, the preview frame with its nine preview panels and the exit
// panel, and the list, title and confirm cursors. The screen and its widgets
// talk only through guest cells: the shared state byte, the globals below,
// screenExitCode and the course id in RaceSession.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/frame/GuestCells.h"

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// The state byte a front-end screen shares with its widgets: RacePlayer 0's
// menu byte. In the course menu: 0 browsing, 1 a row chosen, 3 backing out of
// the submenu, 4 the submenu widgets gone, 5 the rows back, 6 the frame back,
// 7 leaving, 8 the frame gone.
inline constexpr Cell<uint8_t> frontEndMenuState{racePlayers + race_player::menuHighlight};  // u8

// The course menu's globals.
inline constexpr Cell<uint16_t> courseMenuCourseCount{0x8010AE80};  // u16, courses in the list (the exit row's index)
inline constexpr Cell<uint8_t> courseMenuCursorState{
    0x8010AE88};  // u8, list cursor: 0 fading, 1 pulsing, 2 held, 3 hidden
inline constexpr Cell<uint8_t> courseMenuPopupState{0x8010AE89};    // u8, 2 open, 3 confirm prompt, 4 answered
inline constexpr Cell<uint8_t> courseMenuPreviewState{0x8010AE8A};  // u8, the preview frame's state
inline constexpr Cell<int16_t> courseMenuCursorShade{0x8010AE8C};   // s16, taken over with a new cursor state
inline constexpr Cell<uint8_t> courseMenuCursorPulse{0x8010AE8E};   // u8, taken over with a new cursor state
inline constexpr Cell<uint8_t> courseMenuPopupStep{0x8010AE8F};     // u8, 4 = the popup has closed
inline constexpr Cell<uint32_t> courseMenuCourseList{0x8010AE90};   // u32, N64 address of the active list
inline constexpr uint32_t kCourseMenuGlobalsStart = 0x8010AE80;
inline constexpr uint32_t kCourseMenuGlobalsEnd = 0x8010AE94;  // one past the last byte
static_assert(courseMenuCourseCount + 2 <= courseMenuCursorState);
static_assert(courseMenuPopupStep < courseMenuCourseList && courseMenuCourseList + 4 == kCourseMenuGlobalsEnd);
static_assert(kCourseMenuGlobalsStart >= kRaceSetupGlobalsEnd);

// FrontEndSession fields the course menu reads and writes.
namespace course_menu_session {
inline constexpr Field<uint8_t> choiceDelay{front_end_session::screenSubState};      // u8, 0 browsing, 1..8 the flash
inline constexpr Field<uint8_t> flowMode{front_end_session::gameMode};               // u8
inline constexpr Field<int16_t> promptSelection{front_end_session::listSelections};  // s16, 0 none .. 6 cancelled
inline constexpr Field<uint8_t> raceTypeChoice{front_end_session::raceTypeChosen};   // u8
}  // namespace course_menu_session

// The cells the screen and its widgets read most, by their meaning here.
namespace course_menu {
// The highlighted row while the menu runs (RaceSession's course id).
inline int16_t cursorRow(const uint8_t* rdram) { return phc::guest::load(rdram, raceSession + race_session::courseId); }
inline uint8_t menuState(const uint8_t* rdram) { return phc::guest::load(rdram, frontEndMenuState); }
inline uint8_t players(const uint8_t* rdram) {
    return phc::guest::load(rdram, raceSession + race_session::playerCount);
}
inline uint8_t raceType(const uint8_t* rdram) { return phc::guest::load(rdram, raceSession + race_session::raceType); }
inline uint8_t flowMode(const uint8_t* rdram) {
    return phc::guest::load(rdram, frontEndSession + course_menu_session::flowMode);
}
inline uint16_t courseCount(const uint8_t* rdram) { return phc::guest::load(rdram, courseMenuCourseCount); }
}  // namespace course_menu

// The screen task's user words.
namespace course_menu_task {
inline constexpr TaskWord<int32_t> fadeLevel{0};  // s32, 0 clear .. 255 black
inline constexpr TaskWord<int32_t> spare{1};      // s32, cleared at entry
}  // namespace course_menu_task

// Game data: the course lists (s16 ids ended by -1), one per level, and the
// two limited lists of the race type choice.
inline constexpr uint32_t courseMenuLevelLists = 0x800B3420;  // 4 (+1) x 11 s16
inline constexpr uint32_t kCourseMenuListStride = 22;
inline constexpr uint32_t courseMenuLimitedList = 0x800B3478;       // race types 0 and 1
inline constexpr uint32_t courseMenuSingleCourseList = 0x800B3480;  // race type 2 and up
inline constexpr uint32_t kCourseMenuListSearch = 10;
// The viewport's aspect, by entry.
inline constexpr Cell<float> courseMenuRaceAspect{0x800E09A0};          // f32
inline constexpr Cell<float> courseMenuPlayerSelectAspect{0x800E09A4};  // f32
// The preview pictures: 11 records of 21 u16 image numbers.
inline constexpr uint32_t coursePreviewPictureTable = 0x800B5FC0;
inline constexpr uint32_t kCoursePreviewPictureSize = 42;
inline constexpr uint32_t kExitPreviewPicture = 10;

// The screen's assets, loaded in this order by the full set-up.
struct CourseMenuAsset {
    uint32_t slot;
    uint32_t romStart;
    uint32_t romEnd;
};
inline constexpr CourseMenuAsset kCourseMenuAssets[] = {
    {33, 0x5A1ED0, 0x5C5320},  // main menu sheet: rows, cursors, frames, panels
    {34, 0x593D10, 0x598A70},  // menu font
    {35, 0x598A70, 0x59AAA0},  // narrow menu font
    {36, 0x59AAA0, 0x59DFE0},  // second sheet: prompt, best-place marks, popups
    {38, 0x59DFE0, 0x59E7F0},  // scrolling backdrop
    {31, 0x245A80, 0x24C8E0},  // record time digits
};
inline constexpr uint32_t kCourseMenuSheetSlot = 33;
inline constexpr uint32_t kCourseMenuSecondSheetSlot = 36;
// The limited list's extra asset after a race in flow mode 1.
inline constexpr CourseMenuAsset kCourseMenuLimitedAsset = {37, 0x5CCD40, 0x5D4280};

// Widget user areas (offsets from the CallbackTask record start).
namespace course_list {
inline constexpr ArrayField<int16_t, 11> rowX{0x18};  // s16[11]
inline constexpr ArrayField<int16_t, 11> rowY{0x2E};  // s16[11]
inline constexpr Field<int16_t> homeY{0x44};          // s16, row 0's home y
inline constexpr Field<uint8_t> state{0x46};          // u8
inline constexpr Field<uint8_t> passes{0x47};         // u8, slide-in pass counter
inline constexpr Field<uint8_t> rowsShown{0x48};      // u8, rows that have started to slide in
inline constexpr Field<uint8_t> spacing{0x49};        // u8
inline constexpr uint32_t kRows = 11;
}  // namespace course_list

namespace course_preview {
inline constexpr Field<int16_t> x{0x18};         // s16
inline constexpr Field<int16_t> y{0x1A};         // s16
inline constexpr Field<uint16_t> picture{0x1C};  // u16, the record and the reference row
inline constexpr Field<uint8_t> state{0x1E};     // u8 (frame and panels)
}  // namespace course_preview

namespace course_exit_preview {
inline constexpr Field<int16_t> x{0x18};           // s16
inline constexpr Field<int16_t> y{0x1A};           // s16
inline constexpr Field<uint16_t> amplitude{0x1E};  // u16, bounce
inline constexpr Field<uint8_t> state{0x22};       // u8
}  // namespace course_exit_preview

namespace course_list_cursor {
inline constexpr Field<int16_t> x{0x18};         // s16
inline constexpr Field<int16_t> rowZeroY{0x1A};  // s16
inline constexpr Field<int16_t> shade{0x1C};     // s16
inline constexpr Field<uint8_t> state{0x1E};     // u8
inline constexpr Field<uint8_t> pulse{0x1F};     // u8, 0..31
inline constexpr Field<uint8_t> spacing{0x20};   // u8
}  // namespace course_list_cursor

// The title cursor's and the stats badge's shared steps: one fade-in step of
// a 0..256 shade cell (true once full); a 32 x 32 image of a sheet drawn with
// its shade as the alpha.
bool fadeInCourseMenuShade(uint8_t* rdram, Cell<int16_t> shadeCell);
void drawCourseMenuShadedImage(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image, int32_t shade);
// Their life, with their user area's cells: 0 fading in, 1 shown while the
// rows are browsed and 2 while a row is chosen, 3 sliding off to the right
// once the menu is left, 4 gone; queued with `draw` while there.
struct CourseMarkerCells {
    Field<int16_t> x;
    Field<int16_t> shade;
    Field<uint8_t> state;
};
void updateCourseMenuMarker(uint8_t* rdram, uint32_t task, CourseMarkerCells cells, uint32_t draw);

namespace course_title_cursor {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<int16_t> shade{0x1C};  // s16
inline constexpr Field<uint8_t> state{0x1E};  // u8
}  // namespace course_title_cursor

namespace course_confirm_cursor {
inline constexpr Field<int16_t> x{0x18};        // s16
inline constexpr Field<int16_t> firstY{0x1A};   // s16, the confirm option
inline constexpr Field<int16_t> secondY{0x1C};  // s16, the cancel option
inline constexpr Field<int16_t> open{0x1E};     // s16, 0..32 in steps of 8
inline constexpr Field<uint16_t> shade{0x20};   // u16
inline constexpr Field<uint16_t> pulse{0x22};   // u16, 0..31
}  // namespace course_confirm_cursor

// The submenu and records frames.
namespace course_text_frame {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<uint8_t> state{0x1C};  // u8
}  // namespace course_text_frame

// The name and description popups and the exit popup (state and step at the
// same offsets in all three).
namespace course_popup {
inline constexpr Field<int16_t> x{0x18};           // s16
inline constexpr Field<int16_t> y{0x1A};           // s16
inline constexpr Field<int16_t> brightness{0x1C};  // s16, the text popups' 0..256
inline constexpr Field<uint8_t> state{0x1E};       // u8
inline constexpr Field<uint8_t> step{0x1F};        // u8, frame counts and blink phase
}  // namespace course_popup

// The stats badge and the player stats panel.
namespace course_stats_badge {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<int16_t> shade{0x1C};  // s16, 0..256
inline constexpr Field<uint8_t> state{0x1E};  // u8
}  // namespace course_stats_badge
namespace course_stats_panel {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<uint8_t> state{0x1C};  // u8
}  // namespace course_stats_panel

// Game data of the stats widgets, by cursor row, and their number formats
// (each takes one integer).
inline constexpr TableCell<uint16_t> courseStatsBadgeNumberTable{0x800B61AC};  // u16 a row
inline constexpr TableCell<uint8_t> courseStatsBadgeRatingTable{0x800B61C0};   // u8 a row, half steps
inline constexpr TableCell<uint16_t> courseStatsPanelValueTable{0x800B61CC};   // 3 x u16 a row: entry 3 * row + i
inline constexpr uint32_t courseStatsBadgeNumberFormat = 0x800E0B80;
inline constexpr uint32_t courseStatsBestScoreFormat = 0x800E0B84;
inline constexpr uint32_t courseStatsPanelValueFormat = 0x800E0B88;
inline constexpr uint32_t courseStatsWinTallyFormat = 0x800E0B8C;
// A number's text: 16 bytes with its terminating zero; at most this many
// characters of a format are read.
inline constexpr uint32_t kCourseMenuNumberTextSize = 16;
inline constexpr uint32_t kCourseMenuFormatLimit = 31;

// Formats `value` by the game's format at `format` into at most `capacity`
// bytes at `buffer` (truncated, always terminated); the format is first
// copied into `formatCopy` (kCourseMenuFormatLimit + 1 bytes) and cut before a
// "%s" or "%n" conversion. Returns the length written.
uint32_t formatCourseMenuNumber(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                                uint32_t formatCopy, int32_t value);
// `value` formatted as above into a kCourseMenuNumberTextSize-byte text taken
// from the frame's display-list scratch, with the format's copy beside it; the
// text's address, or 0 when the scratch has no room left for either.
uint32_t formatCourseMenuNumberText(uint8_t* rdram, uint32_t format, int32_t value);

// The stats panel's and the records popup's moves: x slides right by 32 to
// `rest` (true once there), the panels leave when the submenu is backed out
// of or the menu is left, and a panel that has gone tells a backing-out menu
// that the submenu widgets have gone.
bool slideCourseSubmenuPanelIn(uint8_t* rdram, Cell<int16_t> xCell, int32_t rest);
inline bool courseSubmenuPanelsLeave(const uint8_t* rdram) {
    return course_menu::menuState(rdram) == 3 || course_menu::menuState(rdram) == 7;
}
void removeCourseSubmenuPanel(uint8_t* rdram, uint32_t task);

// The records popup.
namespace course_records_popup {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<uint8_t> state{0x1C};  // u8
}  // namespace course_records_popup
// Game data of the records popup: the texts after a count and a score, and
// the three time field formats (each takes one integer).
inline constexpr uint32_t courseRecordCountText = 0x800E0B90;
inline constexpr uint32_t courseRecordScoreText = 0x800E0B94;
inline constexpr uint32_t courseRecordMinutesFormat = 0x800E0B98;
inline constexpr uint32_t courseRecordSecondsFormat = 0x800E0BA0;
inline constexpr uint32_t courseRecordHundredthsFormat = 0x800E0BA8;

// Game data: MenuGlyphScript texts.
inline constexpr uint32_t courseNameTextTable = 0x800B6210;  // 148 bytes a row
inline constexpr uint32_t kCourseNameTextSize = 148;
inline constexpr uint32_t courseDescriptionTextTable0 = 0x800B67D8;  // race type 0, 116 bytes a row
inline constexpr uint32_t courseDescriptionTextTable1 = 0x800B6934;  // race type 1, 96 bytes a row
inline constexpr uint32_t courseDescriptionTextTable2 = 0x800B6A54;  // race types 2 and up, 112 bytes a row
inline constexpr uint32_t courseDescriptionOtherText = 0x800B6B34;   // the rows past the described ones
inline constexpr uint32_t courseExitPromptText = 0x800B6B88;

// Where the list and the list cursor put row 0 and how far apart the rows are.
struct CourseListLayout {
    int16_t homeY;
    uint8_t spacing;
};
CourseListLayout courseListLayout(uint8_t level);
inline constexpr CourseListLayout kLimitedListLayout = {-88, 24};
// The limited list's rows: 4 for race types 0 and 1, else 2.
uint8_t limitedCourseListRows(const uint8_t* rdram);
// The course id of `row` in the list at `list` (guest address).
int16_t courseListEntry(const uint8_t* rdram, uint32_t list, int32_t row);
// The cursors' pulse: the shade goes down 9 while the step is below 16 and up
// 9 after; the step advances modulo 32.
struct CursorPulse {
    int32_t shade;
    uint32_t step;
};
constexpr CursorPulse pulseCursorShade(CursorPulse pulse) {
    return {pulse.step < 16 ? pulse.shade - 9 : pulse.shade + 9, (pulse.step + 1) % 32};
}

void initCharacterSelectUnlockedCourseList(uint8_t* rdram, uint32_t task);
void updateCharacterSelectUnlockedCourseList(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseListOptions(uint8_t* rdram, uint32_t task);
void initCharacterSelectLimitedCourseList(uint8_t* rdram, uint32_t task);
void updateCharacterSelectLimitedCourseList(uint8_t* rdram, uint32_t task);
void drawCharacterSelectLimitedCourseListOptions(uint8_t* rdram, uint32_t task);

void initCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseListCursor(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseTitleCursor(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseConfirmCursor(uint8_t* rdram, uint32_t task);

void initCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewFrame(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel1(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel1(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel1(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel2(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel2(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel2(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel3(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel3(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel3(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel4(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel4(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel4(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel5(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel5(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel5(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel6(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel6(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel6(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel7(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel7(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel7(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel8(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel8(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel8(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePreviewPanel9(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePreviewPanel9(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePreviewPanel9(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseExitPreviewPanel(uint8_t* rdram, uint32_t task);

// The submenu's frames and popups.
void initCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseSubmenuFrame(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseRecordsFrame(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseNamePopup(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseDescriptionPopup(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseExitPopup(uint8_t* rdram, uint32_t task);

// The stats badge and panel and the records popup.
void initCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseStatsBadge(uint8_t* rdram, uint32_t task);
void initCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCoursePlayerStatsPanel(uint8_t* rdram, uint32_t task);
void initCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task);
void updateCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task);
void drawCharacterSelectCourseRecordsPopup(uint8_t* rdram, uint32_t task);
// Draws the RacePackedTime at `time` from (x, y) in the record sheet's digits.
void drawCharacterSelectCourseRecordTime(uint8_t* rdram, uint32_t time, int16_t x, int16_t y, uint16_t palette);

}  // namespace game
