#pragma once
// The board select screens: the board select before a race (one to four
// players, game task 4 opened by the multiplayer course select flow) and the
// widgets of its board lists, which the single-player shop shares: the player
// and complete panels, the board icon list, the cursors and list backdrop,
// the turning board previews and the row menu with its badge. The cells are
// in BoardSelectMemoryMap.h; the widgets' user areas and the functions tests
// and other widgets call directly are here.

#include <cstdint>

#include "game/screens/boards/BoardSelectMemoryMap.h"

namespace game {

// The screen task's user words (the shop's meanings in its own Part).
namespace board_select_task {
inline constexpr uint32_t fadeAlpha = 0;      // s32, 255 black .. 0 shown
inline constexpr uint32_t promptAnswer = 1;   // s32
inline constexpr uint32_t cardHandshake = 2;  // s32, the paint card hand-shake; 11 all closed
}  // namespace board_select_task

// `CoursePlayerPanels`: one framed panel per player area.
namespace board_player_panels {
inline constexpr uint32_t x = 0x18;          // s16 x 4
inline constexpr uint32_t y = 0x20;          // s16 x 4
inline constexpr uint32_t targetX = 0x28;    // s16 x 4
inline constexpr uint32_t xStep = 0x30;      // s16 x 4, +1 or -1
inline constexpr uint32_t yStep = 0x38;      // s16 x 4
inline constexpr uint32_t exitX = 0x40;      // s16
inline constexpr uint32_t xDistance = 0x42;  // u16 x 4
inline constexpr uint32_t yDistance = 0x4A;  // u16 x 4
inline constexpr uint32_t error = 0x52;      // u16 x 4
inline constexpr uint32_t state = 0x5A;      // u8 x 4: 0 in, 1 in place, 2 out, 3 gone
}  // namespace board_player_panels

// `CourseCompletePanels`: the banners of decided players.
namespace board_complete_panels {
inline constexpr uint32_t originX = 0x18;  // s16
inline constexpr uint32_t originY = 0x1A;  // s16
inline constexpr uint32_t shade = 0x1C;    // u16 x 4, 0 hidden, 1..256 shown
}  // namespace board_complete_panels

// `CourseIconListState`: every player's column of board list icons.
namespace board_icon_list {
inline constexpr uint32_t iconX = 0x18;  // s16 [4][5]
inline constexpr uint32_t iconY = 0x40;  // s16 [4][5]
inline constexpr uint32_t columnTopY = 0x68;
inline constexpr uint32_t headDirection = 0x70;
inline constexpr uint32_t hiddenX = 0x78;
inline constexpr uint32_t restX = 0x80;
inline constexpr uint32_t headY = 0x88;
inline constexpr uint32_t state = 0x90;         // u8 x 4, 0..13
inline constexpr uint32_t frameCount = 0x94;    // u8 x 4
inline constexpr uint32_t visibleCount = 0x98;  // u8 x 4
inline constexpr uint32_t iconSpacing = 0x9C;   // u8 x 4
inline constexpr uint32_t clipLeft = 0xA0;      // s16
inline constexpr uint32_t clipRight = 0xA2;
inline constexpr uint32_t clipTop = 0xA4;
inline constexpr uint32_t clipBottom = 0xA6;
constexpr uint32_t icon(uint32_t field, uint32_t player, uint32_t k) { return field + 10 * player + 2 * k; }
}  // namespace board_icon_list

// `CourseCursorState`.
namespace board_cursors {
inline constexpr uint32_t cursorX = 0x18;      // s16 x 4
inline constexpr uint32_t cursorTopY = 0x20;   // s16 x 4
inline constexpr uint32_t cursorShade = 0x28;  // s16 x 4
inline constexpr uint32_t cursorState = 0x30;  // u8 x 4: 0 in, 1 pulse, 2 confirmed, 4 ended
inline constexpr uint32_t pulsePhase = 0x34;   // u8 x 4
inline constexpr uint32_t iconSpacing = 0x38;  // u8 x 4
}  // namespace board_cursors

// `CourseListBackdropState`.
namespace board_list_backdrop {
inline constexpr uint32_t x = 0x18;      // s16
inline constexpr uint32_t y = 0x1A;      // s16
inline constexpr uint32_t state = 0x1C;  // u8, 0..7
}  // namespace board_list_backdrop

// `SnowboardPreviewModel`: one model per player.
namespace board_preview {
inline constexpr uint32_t lastMatrix = 0x18;      // u32
inline constexpr uint32_t tiltTransform = 0x1C;   // FixedTransform
inline constexpr uint32_t boardTransform = 0x3C;  // FixedTransform x 4
inline constexpr uint32_t boardPosition = 0xBC;   // s32 [4][3], 16.16
inline constexpr uint32_t spinAngle = 0xEC;       // s16 x 4
inline constexpr uint32_t outgoingBoard = 0xF4;   // s16 x 4
inline constexpr uint32_t blinkCounter = 0xFC;    // u8 x 4
inline constexpr uint32_t boardState = 0x100;     // u8 x 4, PreviewBoardState
}  // namespace board_preview

// `PreviewBoardState`: the state of one player's model (both widgets).
inline constexpr uint8_t kPreviewFlyIn = 0;
inline constexpr uint8_t kPreviewSpin = 1;
inline constexpr uint8_t kPreviewSlide = 2;
inline constexpr uint8_t kPreviewBlink = 3;
inline constexpr uint8_t kPreviewWaitRelease = 4;
inline constexpr uint8_t kPreviewFlyOut = 5;
inline constexpr uint8_t kPreviewReleased = 6;
inline constexpr uint8_t kPreviewHold = 7;
inline constexpr uint8_t kPreviewFlyBack = 8;
inline constexpr uint8_t kPreviewDone = 9;

// `ExtraCourseIconList`: every player's row menu.
namespace board_row_menu {
inline constexpr uint32_t iconX = 0x18;  // s16 [4][3]
inline constexpr uint32_t iconY = 0x30;  // s16 [4][3]
inline constexpr uint32_t clipLeft = 0x48;
inline constexpr uint32_t clipRight = 0x4A;
inline constexpr uint32_t clipTop = 0x4C;
inline constexpr uint32_t clipBottom = 0x4E;
inline constexpr uint32_t iconSpacing = 0x50;      // u8 x 4
inline constexpr uint32_t cursorPulseStep = 0x54;  // u8 x 4
inline constexpr uint32_t openStep = 0x58;         // u8 x 4
inline constexpr uint32_t iconCount = 0x5C;        // u8 x 4
inline constexpr uint32_t cursorShade = 0x60;      // u16 x 4
inline constexpr uint32_t iconImage = 0x68;        // u16 [4][3]
constexpr uint32_t icon(uint32_t field, uint32_t player, uint32_t k) { return field + 6 * player + 2 * k; }
}  // namespace board_row_menu

// `ExtraCourseBadge`.
namespace board_badge {
inline constexpr uint32_t x = 0x18;      // s16
inline constexpr uint32_t y = 0x1A;      // s16
inline constexpr uint32_t shade = 0x1C;  // s16
inline constexpr uint32_t state = 0x1E;  // u8: 0 fading in, 1 shown, 2 leaving
}  // namespace board_badge

// The players the screens serve: RaceSession's player count, at most 4.
uint32_t boardSelectPlayers(const uint8_t* rdram);
// The entry's viewports for the player count, and every camera's menu hook
// and distance.
void configureBoardSelectViewports(uint8_t* rdram, uint32_t players);
// The entry's per-player set-up: the state bytes, the lists and ownership from
// each port's save image, the cursor slot and start row from the board the
// last visit left.
void setUpBoardSelectPlayers(uint8_t* rdram);
// The held-direction counter's step after a pass: 0 stays 0, 0xFFFF goes to 10.
uint16_t nextBoardListRepeatCounter(uint16_t counter);
// Whether a held direction moves: the board list from the ninth frame on, the
// row menu on odd counts above 8.
constexpr bool boardListRepeatFires(uint16_t counter) { return counter >= 9; }
constexpr bool boardRowRepeatFires(uint16_t counter) { return counter > 8 && counter % 2 == 1; }
// The number the outgoing preview board shows during a board change.
int16_t outgoingPreviewBoard(const uint8_t* rdram, uint32_t player);

// The draws that need guest working storage, with it given: the previews'
// composed pose (32 bytes) and the panel number's text (16 bytes). The
// registered draws pass their stack.
void drawBoardPreviewModel(uint8_t* rdram, uint32_t task, uint32_t scratch, bool in);
void drawCourseSelectPlayerPanelsWithBuffer(uint8_t* rdram, uint32_t task, uint32_t text);

// The widgets' end hook: has no effect.
void finishCourseSelectUiTask(uint8_t* rdram, uint32_t widgetNumber);

void initCourseSelectPlayerPanels(uint8_t* rdram, uint32_t task);
void updateCourseSelectPlayerPanels(uint8_t* rdram, uint32_t task);
void initCourseSelectCompletePanels(uint8_t* rdram, uint32_t task);
void updateCourseSelectCompletePanels(uint8_t* rdram, uint32_t task);
void drawCourseSelectCompletePanels(uint8_t* rdram, uint32_t task);
void initCourseSelectCourseIconList(uint8_t* rdram, uint32_t task);
void updateCourseSelectCourseIconList(uint8_t* rdram, uint32_t task);
void drawCourseSelectCourseIconList(uint8_t* rdram, uint32_t task);
void initCourseSelectCourseCursors(uint8_t* rdram, uint32_t task);
void updateCourseSelectCourseCursors(uint8_t* rdram, uint32_t task);
void drawCourseSelectCourseCursors(uint8_t* rdram, uint32_t task);
void initCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task);
void updateCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task);
void drawCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task);
void initCourseSelectPreviewModelIn(uint8_t* rdram, uint32_t task);
void updateCourseSelectPreviewModelIn(uint8_t* rdram, uint32_t task);
void initCourseSelectPreviewModelOut(uint8_t* rdram, uint32_t task);
void updateCourseSelectPreviewModelOut(uint8_t* rdram, uint32_t task);
void initCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task);
void updateCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task);
void updateCourseSelectExtraCourseIconListOut(uint8_t* rdram, uint32_t task);
void updateCourseSelectExtraCourseIconListIn(uint8_t* rdram, uint32_t task);
void updateCourseSelectExtraCourseIconListClose(uint8_t* rdram, uint32_t task);
void drawCourseSelectExtraCourseIconList(uint8_t* rdram, uint32_t task);
void initCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task);
void updateCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task);
void drawCourseSelectExtraCourseBadge(uint8_t* rdram, uint32_t task);

}  // namespace game
