#pragma once
// Menu tilemap sprites: a tilemap asset (a map of tile numbers, a descriptor
// per tile number, palettes and tile images) shown through a window record
// that a widget keeps, scrolling and wrapping over the map. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// Offsets in a tilemap asset (big-endian game data).
namespace tilemap_asset {
inline constexpr Field<uint16_t> mapStride{0x00};       // u16 tiles per map row
inline constexpr Field<uint16_t> mapRows{0x02};         // u16
inline constexpr Field<uint16_t> tileWidth{0x04};       // u16, 16 or 32
inline constexpr Field<uint16_t> tileHeight{0x06};      // u16
inline constexpr Field<uint16_t> mapOffset{0x0A};       // u16: s16 tile numbers, 0 = empty
inline constexpr Field<uint16_t> palettesOffset{0x0C};  // u16: 32-byte palettes
inline constexpr Field<uint16_t> imagesOffset{0x0E};    // u16: tile images, image n from 1
inline constexpr uint32_t descriptors = 0x10;           // 4 bytes per tile number
namespace descriptor {
inline constexpr Field<int16_t> image{0};    // s16 image number, from 1
inline constexpr Field<uint8_t> palette{2};  // u8
inline constexpr Field<uint8_t> flip{3};     // u8, menuSpriteFlipTable index 0..3
}  // namespace descriptor
}  // namespace tilemap_asset

// Offsets in the tilemap record a widget keeps (0x26 bytes).
namespace tilemap_record {
inline constexpr Field<int16_t> scrollX{0x00};       // s16: map pixel at the window's left edge
inline constexpr Field<int16_t> scrollY{0x02};       // s16
inline constexpr Field<int16_t> tileWidth{0x04};     // s16
inline constexpr Field<int16_t> tileHeight{0x06};    // s16
inline constexpr Field<int16_t> mapStride{0x08};     // s16
inline constexpr Field<int16_t> mapRows{0x0A};       // s16
inline constexpr Field<int16_t> windowLeft{0x0C};    // s16, relative to the drawing origin
inline constexpr Field<int16_t> windowTop{0x0E};     // s16
inline constexpr Field<int16_t> windowWidth{0x10};   // s16
inline constexpr Field<int16_t> windowHeight{0x12};  // s16
inline constexpr Field<uint32_t> images{0x14};       // u32
inline constexpr Field<uint32_t> map{0x18};          // u32
inline constexpr Field<uint32_t> descriptors{0x1C};  // u32
inline constexpr Field<uint32_t> palettes{0x20};     // u32
inline constexpr Field<int16_t> unused{0x24};        // s16, -1
}  // namespace tilemap_record

// Fills the record from the asset: scroll 0, the default 288 x 208 window
// centred on the origin, the asset's sizes and section addresses.
void initMenuTilemapSprite(uint8_t* rdram, uint32_t record, uint32_t asset);

// Appends the visible tiles: 4-bit tiles with 16-colour palettes when eightBit
// is 0, else 8-bit tiles with 256-colour palettes; the map repeats every
// wrapColumns by wrapRows tiles (a size of 0 leaves that axis unwrapped, as the
// MIPS remainder gives). Each tile is appended whole or, when the frame's
// display list is full, not at all.
void drawMenuTilemapSprite(uint8_t* rdram, uint32_t record, uint8_t eightBit, int16_t wrapColumns, int16_t wrapRows);

// Render callback: 4-bit tiles, wrapping at the record's own map size.
void drawMenuTilemapSpriteCallback(uint8_t* rdram, uint32_t record);

}  // namespace game
