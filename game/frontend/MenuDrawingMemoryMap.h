#pragma once
// Fixed guest addresses the front end's 2-D drawers read: game data tables of
// the sprite family and the asset slots they look their sheets up in. The
// kernel's records they share (MenuDrawState, displayListCursor, the ASCII font
// state, the render queues, the menu fade alpha) are in
// game/kernel/KernelMemoryMap.h. One name per cell; the list only grows.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// Game data (from the player's ROM), only read.
inline constexpr uint32_t menuSpriteFixedPalette = 0x800B51D0;  // 16 colours, palette select 255
inline constexpr uint32_t menuSpriteFlipTable = 0x800B51F0;     // 4 x {s16 X sign, s16 Y sign}
inline constexpr uint32_t menuPanelShapeTexture = 0x800B5F80;   // 16 x 8 texels, 4-bit intensity

// An entry of menuSpriteFlipTable, picked by flip & 3: a sign of -1 mirrors
// the sprite along that axis.
namespace menu_sprite_flip {
inline constexpr Field<int16_t> xSign{0};
inline constexpr Field<int16_t> ySign{2};
inline constexpr uint32_t kEntrySize = 4;
}  // namespace menu_sprite_flip

// assetHandles slots the drawers look their sheets up in.
inline constexpr uint32_t kMenuAsciiFontSlot = 6;
inline constexpr uint32_t kMenuTextureAssetSlot = 13;
inline constexpr uint32_t kDefaultMenuFontBank = 34;  // large glyphs in slot 34, small in 35
inline constexpr uint32_t kScrollingMenuBackdropSlot = 38;

}  // namespace game
