#pragma once
// The board select screens: the board select before a race (one to four
// players, game task 4 opened by the multiplayer course select flow) and the
// widgets of its board lists, which the single-player shop shares: the player
// and complete panels, the board icon list, the cursors and list backdrop,
// the turning board previews and the row menu with its badge. The cells are
// in BoardSelectMemoryMap.h; the widgets' user areas and the functions tests
// and other widgets call directly are here.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"

namespace game {

// The course slot byte of `board` in the save image of the player at `port`
// (0xFF: not yet bought), which the shops and the board select read.
constexpr Cell<uint8_t> saveBoardCell(uint32_t port, uint32_t board) {
    return controller_pak_save::courseSlotList.of(controllerPakSaveImage(port)).at(board);
}

// The screen task's user words (the shop's meanings in its own Part).
namespace board_select_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};      // s32, 255 black .. 0 shown
inline constexpr TaskWord<int32_t> promptAnswer{1};   // s32
inline constexpr TaskWord<int32_t> cardHandshake{2};  // s32, the paint card hand-shake; 11 all closed
}  // namespace board_select_task

// `CoursePlayerPanels`: one framed panel per player area.
namespace board_player_panels {
inline constexpr ArrayField<int16_t, 4> x{0x18};           // s16 x 4
inline constexpr ArrayField<int16_t, 4> y{0x20};           // s16 x 4
inline constexpr ArrayField<int16_t, 4> targetX{0x28};     // s16 x 4
inline constexpr ArrayField<int16_t, 4> xStep{0x30};       // s16 x 4, +1 or -1
inline constexpr ArrayField<int16_t, 4> yStep{0x38};       // s16 x 4
inline constexpr Field<int16_t> exitX{0x40};               // s16
inline constexpr ArrayField<uint16_t, 4> xDistance{0x42};  // u16 x 4
inline constexpr ArrayField<uint16_t, 4> yDistance{0x4A};  // u16 x 4
inline constexpr ArrayField<uint16_t, 4> error{0x52};      // u16 x 4
inline constexpr ArrayField<uint8_t, 4> state{0x5A};       // u8 x 4: 0 in, 1 in place, 2 out, 3 gone
}  // namespace board_player_panels

// `CourseCompletePanels`: the banners of decided players.
namespace board_complete_panels {
inline constexpr Field<int16_t> originX{0x18};         // s16
inline constexpr Field<int16_t> originY{0x1A};         // s16
inline constexpr ArrayField<uint16_t, 4> shade{0x1C};  // u16 x 4, 0 hidden, 1..256 shown
}  // namespace board_complete_panels

// `CourseIconListState`: every player's column of board list icons.
namespace board_icon_list {
inline constexpr ArrayField<int16_t, 20> iconX{0x18};         // 20 x s16, [4][5] by player
inline constexpr ArrayField<int16_t, 20> iconY{0x40};         // 20 x s16, [4][5] by player
inline constexpr ArrayField<int16_t, 4> columnTopY{0x68};     // s16 x 4
inline constexpr ArrayField<int16_t, 4> headDirection{0x70};  // s16 x 4
inline constexpr ArrayField<int16_t, 4> hiddenX{0x78};        // s16 x 4
inline constexpr ArrayField<int16_t, 4> restX{0x80};          // s16 x 4
inline constexpr ArrayField<int16_t, 4> headY{0x88};          // s16 x 4
inline constexpr ArrayField<uint8_t, 4> state{0x90};          // u8 x 4, 0..13
inline constexpr ArrayField<uint8_t, 4> frameCount{0x94};     // u8 x 4
inline constexpr ArrayField<uint8_t, 4> visibleCount{0x98};   // u8 x 4
inline constexpr ArrayField<uint8_t, 4> iconSpacing{0x9C};    // u8 x 4
inline constexpr Field<int16_t> clipLeft{0xA0};               // s16
inline constexpr Field<int16_t> clipRight{0xA2};
inline constexpr Field<int16_t> clipTop{0xA4};
inline constexpr Field<int16_t> clipBottom{0xA6};
// Icon k of player `player`'s column in one of the [4][5] tables.
constexpr Field<int16_t> icon(ArrayField<int16_t, 20> table, uint32_t player, uint32_t k) {
    return table.at(5 * player + k);
}
}  // namespace board_icon_list

// `CourseCursorState`.
namespace board_cursors {
inline constexpr ArrayField<int16_t, 4> cursorX{0x18};      // s16 x 4
inline constexpr ArrayField<int16_t, 4> cursorTopY{0x20};   // s16 x 4
inline constexpr ArrayField<int16_t, 4> cursorShade{0x28};  // s16 x 4
inline constexpr ArrayField<uint8_t, 4> cursorState{0x30};  // u8 x 4: 0 in, 1 pulse, 2 confirmed, 4 ended
inline constexpr ArrayField<uint8_t, 4> pulsePhase{0x34};   // u8 x 4
inline constexpr ArrayField<uint8_t, 4> iconSpacing{0x38};  // u8 x 4
}  // namespace board_cursors

// `CourseListBackdropState`.
namespace board_list_backdrop {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<uint8_t> state{0x1C};  // u8, 0..7
}  // namespace board_list_backdrop

// `SnowboardPreviewModel`: one model per player.
namespace board_preview {
inline constexpr Field<uint32_t> lastMatrix{0x18};             // u32
inline constexpr uint32_t tiltTransform = 0x1C;                // FixedTransform
inline constexpr uint32_t boardTransform = 0x3C;               // FixedTransform x 4
inline constexpr ArrayField<int32_t, 12> boardPosition{0xBC};  // 12 x s32, [4][3] by player, 16.16
inline constexpr ArrayField<int16_t, 4> spinAngle{0xEC};       // s16 x 4
inline constexpr ArrayField<int16_t, 4> outgoingBoard{0xF4};   // s16 x 4
inline constexpr ArrayField<uint8_t, 4> blinkCounter{0xFC};    // u8 x 4
inline constexpr ArrayField<uint8_t, 4> boardState{0x100};     // u8 x 4, PreviewBoardState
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
inline constexpr ArrayField<int16_t, 12> iconX{0x18};  // 12 x s16, [4][3] by player
inline constexpr ArrayField<int16_t, 12> iconY{0x30};  // 12 x s16, [4][3] by player
inline constexpr Field<int16_t> clipLeft{0x48};
inline constexpr Field<int16_t> clipRight{0x4A};
inline constexpr Field<int16_t> clipTop{0x4C};
inline constexpr Field<int16_t> clipBottom{0x4E};
inline constexpr ArrayField<uint8_t, 4> iconSpacing{0x50};      // u8 x 4
inline constexpr ArrayField<uint8_t, 4> cursorPulseStep{0x54};  // u8 x 4
inline constexpr ArrayField<uint8_t, 4> openStep{0x58};         // u8 x 4
inline constexpr ArrayField<uint8_t, 4> iconCount{0x5C};        // u8 x 4
inline constexpr ArrayField<uint16_t, 4> cursorShade{0x60};     // u16 x 4
inline constexpr ArrayField<uint16_t, 12> iconImage{0x68};      // 12 x u16, [4][3] by player
// Icon k of player `player`'s row in one of the [4][3] tables.
template <phc::guest::CellValue T>
constexpr Field<T> icon(ArrayField<T, 12> table, uint32_t player, uint32_t k) {
    return table.at(3 * player + k);
}
}  // namespace board_row_menu

// `ExtraCourseBadge`.
namespace board_badge {
inline constexpr Field<int16_t> x{0x18};      // s16
inline constexpr Field<int16_t> y{0x1A};      // s16
inline constexpr Field<int16_t> shade{0x1C};  // s16
inline constexpr Field<uint8_t> state{0x1E};  // u8: 0 fading in, 1 shown, 2 leaving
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
// The entries' board model block: allocated on the relocatable heap and its
// handle put in the snowboard model's slot; its base, or 0 when the heap has
// no room (the failed handle is put in the slot all the same).
uint32_t allocBoardModelBlock(uint8_t* rdram);
// One pass of the board selects' fade to black and hand-over: the fade steps
// until opaque (holding frame submission on the step that reaches it); once
// it is opaque and both framebuffers are free, the menu's assets go, the race
// flow resumes and the screen's task is removed.
enum class BoardSelectFadeOut : uint8_t { fading, held, closed };
BoardSelectFadeOut stepBoardSelectFadeOut(uint8_t* rdram);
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

// Formats `value` with the game's format text into a guest buffer of
// `capacity` bytes (cut and ended inside it); the format is first copied to
// `formatCopy` (kFormatCopySize bytes) up to its first %s or %n, which end the
// text. The length written.
inline constexpr uint32_t kFormatCopySize = 64;
uint32_t formatBoardSelectNumber(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                                 uint32_t formatCopy, uint32_t value);
// The shop's held-direction counter for one frame of input (the repeat rules
// of the mode and paint menus, the board list and the row menus): -1 up, +1
// down, 0 neither.
enum class ShopRepeat { menu, list, row };
int32_t takeShopDirection(uint8_t* rdram, ShopRepeat variant);
// The shown preview model of player 0 (In while the change count is 0, else
// Out) gets `state`; opening a card also hands it a spin of 0.
enum class ShopCard { keepSpin, open };
void setShownShopPreview(uint8_t* rdram, uint8_t state, ShopCard card);

// Clears the shop's state cells from courseSelectCursorState through
// courseSelectBackEntryState (the widgets' mirrors among them).
void clearShopStateBlock(uint8_t* rdram);

// The camera tail of the board select phases runs, for each camera served,
// the function this returns: the camera's update, with the camera's record
// stored in FrontEndSession +0x04 for it.
uint32_t selectBoardSelectCamera(uint8_t* rdram, uint32_t camera);

// The shop entry's unlock notice: each unlocked extra board whose unlock was
// not announced sets both notice flags and its announced bit in port 0's save.
void announceUnlockedBoards(uint8_t* rdram);
// Whether port 0's save owns boards 0..8.
bool allShopBoardsOwned(const uint8_t* rdram);
// The cells of the price line's glyph script (colour code, six digit cells,
// glyph 16, end): a price written right-aligned, at most 999,999.
inline constexpr uint32_t kPriceLineCells = 10;
void buildBoardPriceLine(uint16_t (&cells)[kPriceLineCells], uint32_t price, bool rowWithoutPrice);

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

// The shop's widgets (the mode menu, its information panels, the price panel
// and purchase prompt, the board stats and description).
namespace shop_mode_rows {
inline constexpr ArrayField<int16_t, 5> x{0x18};  // s16 x 5
inline constexpr Field<int16_t> y{0x22};          // s16, row i at y + 28 i
inline constexpr Field<uint8_t> state{0x24};      // u8
inline constexpr Field<uint8_t> frames{0x25};     // u8
inline constexpr Field<uint8_t> shown{0x26};      // u8, rows shown 1..3
}  // namespace shop_mode_rows
namespace shop_side_panel {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<uint8_t> state{0x1C};
}  // namespace shop_side_panel
namespace shop_selected_panel {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<uint16_t> picture{0x20};
inline constexpr Field<uint8_t> state{0x22};
inline constexpr Field<uint8_t> frames{0x23};
}  // namespace shop_selected_panel
namespace shop_lower_panel {  // the unselected mode panel and the course list panel
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<uint16_t> picture{0x1C};
inline constexpr Field<uint16_t> bounce{0x1E};
inline constexpr Field<uint8_t> state{0x20};
}  // namespace shop_lower_panel
namespace shop_mode_cursor {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> shade{0x1C};
inline constexpr Field<uint8_t> state{0x1E};
inline constexpr Field<uint8_t> pulse{0x1F};
}  // namespace shop_mode_cursor
namespace shop_info_panel {  // description text, prompt panel, both money panels
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> shade{0x1C};
inline constexpr Field<uint8_t> state{0x1E};
}  // namespace shop_info_panel
namespace shop_character_picture {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> restX{0x1C};
inline constexpr Field<uint16_t> character{0x1E};
inline constexpr Field<uint16_t> firstImage{0x20};
inline constexpr Field<int16_t> shade{0x22};
inline constexpr Field<uint8_t> state{0x24};
}  // namespace shop_character_picture
namespace board_price_panel {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> shade{0x1C};
inline constexpr Field<uint32_t> owed{0x20};
inline constexpr Field<uint8_t> state{0x24};
inline constexpr Field<uint8_t> wait{0x25};
}  // namespace board_price_panel
namespace board_purchase_prompt {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> shade{0x1C};
inline constexpr Field<uint16_t> pulse{0x1E};
inline constexpr Field<int32_t> answer{0x20};
}  // namespace board_purchase_prompt
namespace board_stats_panel {
inline constexpr ArrayField<int16_t, 4> panelX{0x18};  // s16 x 4
inline constexpr ArrayField<int16_t, 4> panelY{0x20};  // s16 x 4
inline constexpr Field<int16_t> shade{0x28};
inline constexpr Field<uint8_t> state{0x2A};
}  // namespace board_stats_panel
namespace board_description_panel {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> brightness{0x1C};
inline constexpr Field<uint8_t> state{0x1E};
inline constexpr Field<uint8_t> savedRow{0x1F};
inline constexpr Field<uint8_t> rowFrozen{0x20};
}  // namespace board_description_panel

void initShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task);
void updateShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task);
void drawShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task);
void initShopMenuSidePanel(uint8_t* rdram, uint32_t task);
void updateShopMenuSidePanel(uint8_t* rdram, uint32_t task);
void drawShopMenuSidePanel(uint8_t* rdram, uint32_t task);
void initShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task);
void updateShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task);
void drawShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task);
void initShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task);
void updateShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task);
void drawShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task);
void initShopMenuCourseListPanel(uint8_t* rdram, uint32_t task);
void updateShopMenuCourseListPanel(uint8_t* rdram, uint32_t task);
void drawShopMenuCourseListPanel(uint8_t* rdram, uint32_t task);
void initShopMenuModeCursor(uint8_t* rdram, uint32_t task);
void updateShopMenuModeCursor(uint8_t* rdram, uint32_t task);
void drawShopMenuModeCursor(uint8_t* rdram, uint32_t task);
void initShopMenuDescriptionText(uint8_t* rdram, uint32_t task);
void updateShopMenuDescriptionText(uint8_t* rdram, uint32_t task);
void drawShopMenuDescriptionText(uint8_t* rdram, uint32_t task);
void initShopMenuPromptPanel(uint8_t* rdram, uint32_t task);
void updateShopMenuPromptPanel(uint8_t* rdram, uint32_t task);
void drawShopMenuPromptPanel(uint8_t* rdram, uint32_t task);
void initShopMenuMoneyPanel(uint8_t* rdram, uint32_t task);
void updateShopMenuMoneyPanel(uint8_t* rdram, uint32_t task);
void initShopMenuMoneyPanelForCourseSelectReturn(uint8_t* rdram, uint32_t task);
void updateShopMenuMoneyPanelForCourseSelectReturn(uint8_t* rdram, uint32_t task);
void drawShopMenuMoneyPanelWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work);
void initShopMenuSparkles(uint8_t* rdram, uint32_t task);
void updateShopMenuSparkles(uint8_t* rdram, uint32_t task);
void drawShopMenuSparkles(uint8_t* rdram, uint32_t task);
void initCourseUnlockPricePanel(uint8_t* rdram, uint32_t task);
void updateCourseUnlockPricePanel(uint8_t* rdram, uint32_t task);
void drawCourseUnlockPricePanelWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work);
void initCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task);
void updateCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task);
void drawCourseUnlockPurchasePrompt(uint8_t* rdram, uint32_t task);
void initCourseSelectCourseStats(uint8_t* rdram, uint32_t task);
void updateCourseSelectCourseStats(uint8_t* rdram, uint32_t task);
void drawCourseSelectCourseStatsWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work);
void initCourseSelectCourseDescription(uint8_t* rdram, uint32_t task);
void updateCourseSelectCourseDescription(uint8_t* rdram, uint32_t task);
void drawCourseSelectCourseDescriptionWithBuffer(uint8_t* rdram, uint32_t task, uint32_t work);
// The paint mode's widgets: the paint menu, its preview tile and the sparkles
// on the closing paint preview.
namespace board_paint_menu {
inline constexpr ArrayField<int16_t, 10> rowX{0x18};  // s16 x 10
inline constexpr Field<int16_t> firstY{0x2C};         // s16, row r at firstY + 19 r
inline constexpr Field<int16_t> restX{0x2E};          // s16
inline constexpr Field<int16_t> shade{0x30};          // s16, the cursor's
inline constexpr Field<int16_t> blink{0x32};          // s16, 0..31
inline constexpr Field<int16_t> frames{0x34};         // s16, frames of the slide-in
inline constexpr Field<int16_t> moving{0x36};         // s16, rows moving in, 1..10
inline constexpr Field<uint8_t> state{0x38};          // u8, PaintMenuState
inline constexpr uint32_t kRows = 10;
inline constexpr uint32_t kPaintRows = 7;
}  // namespace board_paint_menu
// `courseDetailsMenuState`, mirrored both ways with the paint menu.
inline constexpr uint8_t kPaintMenuSlideIn = 0;
inline constexpr uint8_t kPaintMenuCursorIn = 1;
inline constexpr uint8_t kPaintMenuReady = 2;
inline constexpr uint8_t kPaintMenuPageOut = 3;
inline constexpr uint8_t kPaintMenuPageIn = 4;
inline constexpr uint8_t kPaintMenuLeaving = 5;
inline constexpr uint8_t kPaintMenuPreview = 6;
inline constexpr uint8_t kPaintMenuEnded = 7;
namespace board_paint_tile {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<uint8_t> state{0x1C};  // state 0 in, 1 rest, 2 out, 3 out, 4 ended
}  // namespace board_paint_tile
namespace paint_preview_sparkles {
inline constexpr Field<int16_t> lowerX{0x18};            // s16
inline constexpr Field<int16_t> upperX{0x1A};            // s16
inline constexpr Field<int16_t> halfHeight{0x1C};        // s16
inline constexpr ArrayField<uint16_t, 12> frames{0x1E};  // u16 x 12, 0..5
inline constexpr uint32_t kCount = 12;
}  // namespace paint_preview_sparkles

// The paint menu's page and row for a board's save byte: its page and entry,
// or page 0, row 0 for a board without a paint (0xFF, not owned).
struct PaintMenuPlace {
    uint8_t cursor;
    uint8_t page;
};
PaintMenuPlace paintMenuPlaceFor(uint8_t saveByte);
// The three cells of a paint's number (tens or blank, units, end).
void buildPaintNumberScript(uint16_t (&cells)[3], uint32_t number);

void initCourseDetailsMenu(uint8_t* rdram, uint32_t task);
void updateCourseDetailsMenu(uint8_t* rdram, uint32_t task);
// With the number's script at `script` (6 bytes); the registered draw uses its stack.
void drawCourseDetailsMenuWithBuffer(uint8_t* rdram, uint32_t task, uint32_t script);
void initCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task);
void updateCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task);
void drawCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task);
void initCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task);
void updateCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task);
void drawCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task);

// The guest working storage the buffered draws take (their stack frames).
inline constexpr uint32_t kShopDrawWorkSize = 128;

}  // namespace game
