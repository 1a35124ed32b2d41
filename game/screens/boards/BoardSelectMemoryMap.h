#pragma once
// The board select screens' cells: the globals of the single-player board
// select (the shop) and of the board select before a race, one element per
// player 0..3 where a cell is per player, in the front-end globals block
// (0x8010AE64..0x8010AF76, clear of the split-screen select's 0x8010AE70/72
// and the race type select's 0x8010AF50/52). The game calls the boards
// "courses" in these names; cells other components name are aliases here.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// Per-player cells: element i of each is at the cell + i x its width.
inline constexpr ArrayCell<int8_t, 4> courseSelectCursorSlot{0x8010AE64};         // s8 x 4, board list entry
inline constexpr ArrayCell<uint8_t, 4> courseSelectExtraEntryShown{0x8010AEA0};   // u8 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectRowMenuTimer{0x8010AEA4};      // u8 x 4
inline constexpr Cell<uint8_t> courseSelectBoardConfirmedFlag{0x8010AEA8};        // u8
inline constexpr ArrayCell<uint8_t, 4> courseSelectRowMenuStartRow{0x8010AEAC};   // u8 x 4
inline constexpr Cell<uint8_t> courseSelectBackOutFlag{0x8010AEB0};               // u8
inline constexpr ArrayCell<uint8_t, 12> courseSelectColumnOwned{0x8010AEB8};      // u8 [4][3]
inline constexpr ArrayCell<uint8_t, 4> courseSelectExtraEntryMark{0x8010AEC8};    // u8 x 4, 4 or 0
inline constexpr ArrayCell<uint8_t, 4> courseSelectBoardChangeCount{0x8010AECC};  // u8 x 4, 0..3
inline constexpr Cell<int16_t> courseSelectPreviewTexture{0x8010AED0};            // s16
inline constexpr ArrayCell<uint32_t, 4> courseSelectPlayerWord{0x8010AED8};       // u32 x 4
inline constexpr ArrayCell<int32_t, 4> courseSelectSlideDistance{0x8010AEE8};     // s32 x 4, 16.16
inline constexpr ArrayCell<uint8_t, 16> courseSelectBoardList{0x8010AEF8};        // u8 [4][4]
inline constexpr ArrayCell<uint8_t, 12> courseSelectExtraBoardList{0x8010AF08};   // u8 [4][3]
inline constexpr ArrayCell<uint8_t, 4> courseSelectCursorState{0x8010AF18};       // u8 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectPreviewInState{0x8010AF1C};    // u8 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectPreviewOutState{0x8010AF20};   // u8 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectPreviewInBlink{0x8010AF24};    // u8 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectPreviewOutBlink{0x8010AF28};   // u8 x 4
inline constexpr ArrayCell<int16_t, 4> courseSelectPreviewInSpin{0x8010AF2C};     // s16 x 4
inline constexpr ArrayCell<int16_t, 4> courseSelectPreviewOutSpin{0x8010AF34};    // s16 x 4
inline constexpr ArrayCell<uint8_t, 4> courseSelectRowCount{0x8010AF3C};          // u8 x 4
inline constexpr Cell<uint8_t> shopMenuCursorState{0x8010AF40};                   // u8
inline constexpr Cell<uint8_t> courseDetailsMenuState{0x8010AF41};                // u8
inline constexpr Cell<int16_t> shopMenuCursorShade{0x8010AF42};                   // s16
inline constexpr Cell<uint16_t> courseSelectMessage{0x8010AF44};                  // u16
inline constexpr Cell<uint8_t> courseSelectBackEntryState{0x8010AF46};            // u8
inline constexpr Cell<uint8_t> shopMenuIntroShown{0x8010AF70};                    // u8
inline constexpr Cell<uint8_t> shopMenuUnlockNotice{0x8010AF71};                  // u8
inline constexpr Cell<uint8_t> courseDetailsCursor{0x8010AF72};                   // u8
inline constexpr Cell<uint8_t> courseDetailsPage{0x8010AF73};                     // u8
inline constexpr Cell<uint8_t> courseDetailsHideCursor{0x8010AF74};               // u8
inline constexpr Cell<int16_t> courseDetailsPreviewHeight{0x8010AF76};            // s16

// The front-end cells these screens use under their own names (the first three
// widget task words, frontEndWidgetTask0..2, are in ScreensMemoryMap.h: the
// cursors, the In preview and the Out preview).
inline constexpr Cell<uint32_t> frontEndWidgetTask3{menuWidgetTasks + 12};  // u32, the row menu
// FrontEndSession +0x00: the end countdown (multiplayer) or the list's closing counter.
inline constexpr Cell<uint8_t> courseSelectEndCountdown{frontEndSession + front_end_session::courseListState};
// FrontEndSession +0x10 + 2i: player i's row menu state (s16).
inline constexpr ArrayCell<int16_t, 4> courseSelectRowMenuState{frontEndSession + front_end_session::listSelections};
inline constexpr Cell<uint8_t> courseSelectShopMode{frontEndSession + front_end_session::modeMenuChoice};
inline constexpr uint32_t kSinglePlayerShopMode = 3;  // FrontEndSession +0x02 of the shop
// The mode menu's closing counter (FrontEndSession +0x01).
inline constexpr Cell<uint8_t> shopMenuClosingCounter{frontEndSession + front_end_session::screenSubState};
// The front-end exit flag (frontEndExitFlag, ScreensMemoryMap.h): after the
// mode menu 0 opens the board list, 1 leaves.
// The block the shop clears after its entry's widget pass and on each return
// to the mode menu (courseSelectCursorState through courseSelectBackEntryState).
inline constexpr uint32_t kShopClearedBlockStart = 0x8010AF18;
inline constexpr uint32_t kShopClearedBlockEnd = 0x8010AF47;  // one past

// Game data read in place.
inline constexpr ArrayCell<float, 7> boardSelectViewportAspects{0x800E09B0};  // 7 x f32
inline constexpr ArrayCell<int16_t, 4> boardSelectEntrySounds{0x800B349C};    // s16 x 4
inline constexpr Cell<uint16_t> boardCompleteBannerScript{0x800B7040};        // MenuGlyphScript
inline constexpr uint32_t boardPanelNumberFormat = 0x800E0DB8;                // format string, one integer
inline constexpr uint32_t courseIconColumnYTable = 0x800B7084;                // 3 x 12 bytes
inline constexpr uint32_t courseIconColumnXTable = 0x800B70A8;                // 3 x 8 bytes
// A layout of courseIconColumnYTable: the icon spacing of a column without and
// with the extra entry (the low bytes of two u16), then a record per screen
// row (icon_column_y_row) from rows on.
namespace icon_column_y_layout {
inline constexpr Field<uint8_t> spacing{1};
inline constexpr Field<uint8_t> spacingWithExtra{3};
inline constexpr uint32_t rows = 4;  // 2 x icon_column_y_row
inline constexpr uint32_t size = 12;
}  // namespace icon_column_y_layout
// A screen row of a layout: the column top y by column kind, 0 without the
// extra entry, 1 with it.
namespace icon_column_y_row {
inline constexpr ArrayField<int16_t, 2> columnTopY{0};  // s16 x 2
inline constexpr uint32_t size = 4;
}  // namespace icon_column_y_row
// A layout of courseIconColumnXTable: for screen column c (1 for players 2
// and 3) the x the icons slide from and the x of the resting column.
namespace icon_column_x_layout {
inline constexpr Field<int16_t> hiddenX{0};
inline constexpr Field<int16_t> restX{2};
inline constexpr uint32_t columnSize = 4;
inline constexpr uint32_t size = 8;
}  // namespace icon_column_x_layout
inline constexpr ArrayCell<uint32_t, 12> boardPriceTable{0x800B34B0};  // u32 x 12
inline constexpr ArrayCell<float, 3> shopViewportAspects{0x800E0A30};  // 3 x f32
// The aspects of viewport 1 while a paint is previewed: on its first frame, then
// while it closes.
inline constexpr Cell<float> paintPreviewOpenAspect{shopViewportAspects[1]};   // f32
inline constexpr Cell<float> paintPreviewCloseAspect{shopViewportAspects[2]};  // f32
// Two pages of seven paints: entry 7 * page + row.
inline constexpr ArrayCell<uint16_t, 14> boardPaintValueTable{0x800B34E0};      // u16 [2][7], the low byte is stored
inline constexpr ArrayCell<uint16_t, 14> paintSwatchImageTable{0x800B7D00};     // u16 [2][7], images of slot 39
inline constexpr uint32_t coursePreviewSparkleOffsets = 0x800B7E40;             // 6 x (s16 dx, s16 dy)
inline constexpr ArrayCell<uint16_t, 42> shopModePictureTileTable{0x800B79C0};  // u16 [2][21]
inline constexpr uint32_t shopMenuDescriptionScripts = 0x800B7A14;              // 5 MenuGlyphScripts of 140 bytes
inline constexpr uint32_t shopCharacterPictureLayout = 0x800B7E20;              // s16 [6][3]
// An entry of shopCharacterPictureLayout, one a character.
namespace shop_picture_layout {
inline constexpr Field<int16_t> restX{0};
inline constexpr Field<int16_t> y{2};
inline constexpr Field<uint16_t> firstImage{4};
inline constexpr uint32_t size = 6;
}  // namespace shop_picture_layout
inline constexpr uint32_t shopCharacterPictureTiles = 0x800B7D1C;  // 52 bytes of (dx, dy) a character
inline constexpr uint32_t shopMoneyFormat = 0x800E0F60;
inline constexpr uint32_t boardPriceFormats = 0x800E0F68;  // three formats 8 bytes apart: 6+, 5, 4- digits
inline constexpr uint32_t boardPurchaseQuestionScript = 0x800B7CD0;
inline constexpr uint32_t courseStatsPanelPositionTable = 0x800B70C0;   // s16 [3][2][2]
inline constexpr uint32_t courseStatsMarkerPositionTable = 0x800B70D8;  // s16 [2][2][2]
inline constexpr ArrayCell<uint8_t, 9> boardRatingTable{0x800B706C};    // u8 [3][3]
inline constexpr uint32_t extraBoardRatingTexts = 0x800E0DA0;           // 3 ASCII texts 4 bytes apart
inline constexpr uint32_t boardRatingFormats = 0x800E0DAC;              // 3 formats 4 bytes apart
inline constexpr uint32_t boardDescriptionTable = 0x800B6BE4;           // MenuGlyphScripts of 70 bytes
inline constexpr uint32_t boardRowDescriptionText = 0x800B6DD0;
inline constexpr uint32_t boardShopRowDescriptionTable = 0x800B6DFC;  // 48 bytes each
inline constexpr uint32_t extraBoardDescriptionTable = 0x800B6EBC;    // 96 bytes each
inline constexpr uint32_t courseSelectMessageTable = 0x800B6FDC;      // 50 bytes each

// assetHandles slots of the board select screens.
inline constexpr uint32_t kBoardSnowboardModelSlot = 12;  // raw, the board models
inline constexpr uint32_t kBoardTextureSlot = 13;
inline constexpr uint32_t kBoardSpareSheetSlot = 31;
inline constexpr uint32_t kBoardIconSheetSlot = 33;
inline constexpr uint32_t kBoardBannerSheetSlot = 36;
inline constexpr uint32_t kBoardPanelSheetSlot = 37;
inline constexpr uint32_t kBoardShopSheetSlot = 39;
inline constexpr uint32_t kBoardModelBlockSize = 0x4E50;  // 20,048 bytes
inline constexpr uint32_t kBoardModelRomStart = 0x14B450;
inline constexpr uint32_t kShopSparkleSheetSlot = 28;

}  // namespace game
