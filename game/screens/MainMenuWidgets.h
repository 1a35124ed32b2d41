#pragma once
// The main menu's widgets (callback tasks), its board models and the mode
// select's and settings' widgets: their user areas and host forms.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// `TitleLogoWidgetState`.
namespace title_logo {
inline constexpr Field<int16_t> x{0x18};  // s16
inline constexpr Field<int16_t> y{0x1A};  // s16
inline constexpr uint32_t record = 0x1C;  // tilemap sprite record
}  // namespace title_logo
// `TitleOptionsWidgetState`.
namespace title_options {
inline constexpr Field<int16_t> x{0x18};             // s16, -44
inline constexpr Field<int16_t> y{0x1C};             // s16, 32
inline constexpr Field<uint16_t> shownCursor{0x20};  // u16
}  // namespace title_options
// `TitleCursorWidgetState` and `TitleSparkleWidgetState`.
namespace title_cursor {
inline constexpr Field<int16_t> x{0x18};  // s16
inline constexpr Field<int16_t> y{0x1A};  // s16
}  // namespace title_cursor
namespace title_sparkle {
inline constexpr Field<int16_t> x{0x18};  // s16
inline constexpr Field<int16_t> y{0x1A};  // s16
}  // namespace title_sparkle
// `BoardModelsWidgetState`.
namespace board_models {
inline constexpr Field<int16_t> angle{0x18};  // s16 FixedAngle, 864
}
// The preview grid's highlight brightness (s32, 0..255).
namespace mode_select_grid {
inline constexpr Field<int32_t> brightness{0x18};
}

// The base of an assetHandles slot's block, 0 when the slot is empty (its
// load failed): the drawers then leave that piece out.
uint32_t screenAssetBase(const uint8_t* rdram, uint32_t slot);

// The sparkle's sheet entry for a frame counter value over its frame table.
uint16_t titleMenuSparkleEntry(const uint8_t* rdram, int16_t frameCounter, uint32_t frames);

void initMainMenuTitleLogo(uint8_t* rdram, uint32_t task);
void updateMainMenuTitleLogo(uint8_t* rdram, uint32_t task);
void drawMainMenuTitleLogo(uint8_t* rdram, uint32_t task);
void initMainMenuTitleOptions(uint8_t* rdram, uint32_t task);
void updateMainMenuTitleOptions(uint8_t* rdram, uint32_t task);
void drawMainMenuTitleOptions(uint8_t* rdram, uint32_t task);
void initMainMenuTitleCursor(uint8_t* rdram, uint32_t task);
void updateMainMenuTitleCursor(uint8_t* rdram, uint32_t task);
void drawMainMenuTitleCursor(uint8_t* rdram, uint32_t task);
void initTitleMenuSparkle(uint8_t* rdram, uint32_t task);
void renderTitleMenuSparkle(uint8_t* rdram, uint32_t task);
void drawTitleMenuSparkle(uint8_t* rdram, uint32_t task);
void updateTitleScreenStartPrompt(uint8_t* rdram, uint32_t task);
void drawTitleScreenStartPrompt(uint8_t* rdram, uint32_t data);

void initMainMenuBoardModels(uint8_t* rdram, uint32_t task);
void renderMainMenuBoardModels(uint8_t* rdram, uint32_t task);
void drawMainMenuStaticBoardModel(uint8_t* rdram, uint32_t task);
void drawMainMenuRotatingBoardModel(uint8_t* rdram, uint32_t task);

void initMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t task);
void updateMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t task);
void drawMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t task);
void initMainMenuModeSelectGrid(uint8_t* rdram, uint32_t task);
void updateMainMenuModeSelectGrid(uint8_t* rdram, uint32_t task);
void drawMainMenuModeSelectFrame(uint8_t* rdram, uint32_t task);
void drawMainMenuModeSelectIcons(uint8_t* rdram, uint32_t task);

void initMainMenuSettingsPanel(uint8_t* rdram, uint32_t task);
void updateMainMenuSettingsPanel(uint8_t* rdram, uint32_t task);
void drawMainMenuSettingsPanel(uint8_t* rdram, uint32_t task);
void drawMainMenuSettingsOptions(uint8_t* rdram, uint32_t task);

}  // namespace game
