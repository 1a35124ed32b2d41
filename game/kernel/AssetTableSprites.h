#pragma once
// Loaded image tables (AssetTable: N entries of image offset, palette number,
// width and height, then 32-byte palettes) and the sprite drawing family, which
// draws one image of a table as a textured rectangle at the display-list cursor,
// clipped to the current MenuDrawState frame. Like the game, nothing checks the
// entry index against N; unlike it, a sprite is appended only when the frame's
// display list has room for all of it. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// Offsets in an AssetTable and its 8-byte entries.
namespace asset_table {
inline constexpr Field<uint32_t> entryCount{4};  // u32
inline constexpr uint32_t entries = 8;
inline constexpr uint32_t entrySize = 8;
inline constexpr uint32_t paletteSize = 32;
namespace entry {
inline constexpr Field<uint32_t> imageOffset{0};  // u32, from the table's start
inline constexpr Field<uint16_t> palette{4};      // u16
inline constexpr Field<uint8_t> width{6};         // u8
inline constexpr Field<uint8_t> height{7};        // u8
}  // namespace entry
}  // namespace asset_table

// The guest addresses of entry `index`'s image and of palette `palette` of a table.
constexpr uint32_t assetTableEntry(uint32_t table, uint16_t index) {
    return table + asset_table::entries + asset_table::entrySize * index;
}
uint32_t assetTableImage(const uint8_t* rdram, uint32_t table, uint16_t index);
uint32_t assetTablePalette(const uint8_t* rdram, uint32_t table, uint16_t palette);

// Table readers: results go to the guest variables named by the out addresses
// (32-bit image and palette addresses, 16-bit width and height).
void getAssetTableImageAndPalette(uint8_t* rdram, uint32_t table, uint16_t index, uint32_t outImage,
                                  uint32_t outPalette);
void getAssetTableImageAndExplicitPalette(uint8_t* rdram, uint32_t table, uint16_t index, uint16_t palette,
                                          uint32_t outImage, uint32_t outPalette);
void getAssetTableImagePaletteAndSize(uint8_t* rdram, uint32_t table, uint16_t index, uint32_t outImage,
                                      uint32_t outPalette, uint32_t outWidth, uint32_t outHeight);

// The drawing family: x and y relative to the drawing origin.
void drawAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index);
void drawAssetTableSpriteWithExplicitPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index,
                                             uint16_t palette);
void drawAssetTableSpriteWithDefaultPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index);
void drawAssetTableSprite8bpp(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index);
// Tinted by a blue that pulses over 32 game frames.
void drawPulsingAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index);
// Reduced by 2^shift around the full-size image's centre, with the averaging
// filter on while it is drawn.
void drawScaledAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index, uint16_t shift);
void drawScaledAssetTableSpriteWithExplicitPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index,
                                                   uint16_t palette, uint16_t shift);

}  // namespace game
