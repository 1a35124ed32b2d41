// Asset table readers and the sprite drawing family: placement and clipping to
// the MenuDrawState frame, then the texture load, palette load and texture
// rectangle commands of the console SDK (F3D encoding).

#include "game/kernel/AssetTableSprites.h"

#include <optional>

#include "game/frame/GameFunctions.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

using gfx::appendCommand;

using gfx::TexelDepth;

// The shown rectangle after clipping, and how many texels clipping cut off at
// the left and the top.
struct SpritePlacement {
    // The edges are whole pixels; the factor of 4 for the display list comes later, in
    // rectangleCoordinate.
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    // Zero when the left or top edge was not cut. Cuts at the right and bottom are not recorded,
    // because they do not move the texture's starting point.
    uint32_t clipS;
    uint32_t clipT;
};

// Shifts take the low five bits of their amount, as the MIPS variable shifts do.
constexpr uint32_t shiftLeft(uint32_t value, uint32_t amount) { return value << (amount & 31); }
// A shift of 32 therefore leaves the value as it is, and 33 halves it.
constexpr uint32_t shiftRight(uint32_t value, uint32_t amount) { return value >> (amount & 31); }

// Clips (left, top)-(left + width, top + height) to origin +- extent / 2; no
// placement when nothing of it can show. A right edge on the limit left still
// draws (zero width), a left edge on the limit right does not.
std::optional<SpritePlacement> clipSprite(const uint8_t* rdram, int32_t left, int32_t top, int32_t width,
                                          int32_t height) {
    // The origin is the middle of the frame, not its corner. With origin 160 and extent 320 the
    // horizontal limits are 0 and 320; a 64-wide sprite at -10 then comes out as 0 to 54 with
    // clipS 10.
    const int32_t extentX = load(rdram, menuDrawExtentX);
    const int32_t extentY = load(rdram, menuDrawExtentY);
    const int32_t originX = load(rdram, menuDrawOriginX);
    const int32_t originY = load(rdram, menuDrawOriginY);
    int32_t right = left + width;
    int32_t bottom = top + height;
    // Integer halves: an odd extent of 5 reaches 2 pixels to each side of the origin.
    const int32_t limitLeft = originX - extentX / 2;
    const int32_t limitRight = originX + extentX / 2;
    const int32_t limitTop = originY - extentY / 2;
    const int32_t limitBottom = originY + extentY / 2;
    // Tested on the unclipped edges. Once this has passed, the clamps below cannot turn the
    // rectangle inside out while the extents are not negative.
    if (left >= limitRight || top >= limitBottom || right < limitLeft || bottom < limitTop) {
        return std::nullopt;
    }
    uint32_t clipS = 0;
    uint32_t clipT = 0;
    if (limitLeft > left) {
        // The cut is measured before the edge moves to the limit; afterwards the difference would
        // be 0 and the picture would start at the wrong texel.
        clipS = static_cast<uint32_t>(limitLeft - left);
        left = limitLeft;
    }
    if (limitTop > top) {
        clipT = static_cast<uint32_t>(limitTop - top);
        top = limitTop;
    }
    if (right >= limitRight)
        right = limitRight;
    if (bottom >= limitBottom)
        bottom = limitBottom;
    return SpritePlacement{left, top, right, bottom, clipS, clipT};
}

// Screen coordinates in 10.2 fixed point, 12 bits wide: 320 becomes 1280. The mask drops higher
// bits, so 1024 would wrap to 0; clipping to the frame has to keep edges within 0 to 1023.
uint32_t rectangleCoordinate(int32_t value) { return (static_cast<uint32_t>(value) * 4) & 0xFFC; }

// The sixteen commands: gDPLoadTextureTile (4-bit images loaded as 8-bit rows
// of w / 2 bytes), gDPLoadTLUT into palette 0, gSPTextureRectangle.
void appendSpriteCommands(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t w, uint32_t h,
                          const SpritePlacement& at, TexelDepth depth, uint32_t textureStart, uint32_t textureSteps) {
    // The rectangle comes last because it samples the image and palette that the two loads put in
    // texture memory.
    gfx::appendIndexedImageLoad(rdram, image, w, h, depth);
    gfx::appendPaletteLoad(rdram, palette, depth);
    // The first word carries the lower right corner and the second the upper left, each with X
    // above Y.
    gfx::appendTextureRectangle(rdram, rectangleCoordinate(at.right) << 12 | rectangleCoordinate(at.bottom),
                                rectangleCoordinate(at.left) << 12 | rectangleCoordinate(at.top), textureStart,
                                textureSteps);
}

// Texture start (10.5) of a clipped full-size sprite, and one texel per pixel.
uint32_t unscaledTextureStart(const SpritePlacement& at) { return (at.clipS * 32) << 16 | ((at.clipT * 32) & 0xFFFF); }
using gfx::kUnitTextureSteps;

// Texel counts as the table entry gives them, before scaling or clipping.
struct EntrySize {
    uint32_t width;
    uint32_t height;
};

// The index is not compared with the table's entry count, so the caller must pass an entry the
// table has.
EntrySize entrySize(const uint8_t* rdram, uint32_t table, uint16_t index) {
    const uint32_t entry = assetTableEntry(table, index);
    return {load(rdram, entry + asset_table::entry::width), load(rdram, entry + asset_table::entry::height)};
}

// The entry stores a palette number rather than an address, so several entries can share one
// palette.
uint32_t entryPalette(const uint8_t* rdram, uint32_t table, uint16_t index) {
    const uint16_t palette = load(rdram, assetTableEntry(table, index) + asset_table::entry::palette);
    return assetTablePalette(rdram, table, palette);
}

// The common path of the unscaled drawers, which differ only in the palette address and texel
// depth they pass.
void drawFullSize(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index, uint32_t palette,
                  TexelDepth depth) {
    const EntrySize size = entrySize(rdram, table, index);
    // x and y are offsets from the middle of the frame to the sprite's upper left corner, so
    // negative values lie left of or above the middle.
    const int32_t left = load(rdram, menuDrawOriginX) + x;
    const int32_t top = load(rdram, menuDrawOriginY) + y;
    const std::optional<SpritePlacement> at =
        clipSprite(rdram, left, top, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
    // A sprite is appended whole or, when the display list has no room, not at all.
    if (!at || !gfx::drawerHasRoom(rdram, 16)) {
        return;
    }
    // The whole image is loaded even when the sprite is clipped. Clipping shows only in the
    // rectangle and in the texture start.
    appendSpriteCommands(rdram, assetTableImage(rdram, table, index), palette, size.width, size.height, *at, depth,
                         unscaledTextureStart(*at), kUnitTextureSteps);
}

// Draws the sprite at 1 / 2^shift of its size, centred on the area the full-size sprite would
// cover.
void drawScaled(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index, uint32_t palette,
                uint16_t shift) {
    const EntrySize size = entrySize(rdram, table, index);
    // A shift of 1 shows a 64-texel width as 32 pixels, and a shift of 0 keeps the full size.
    const uint32_t shownWidth = shiftRight(size.width, shift);
    const uint32_t shownHeight = shiftRight(size.height, shift);
    // Half of the width saved goes to the left side: for 64 texels shown as 32, the sprite moves
    // right by 16.
    const int32_t left = load(rdram, menuDrawOriginX) + x + static_cast<int32_t>((size.width - shownWidth) / 2);
    const int32_t top = load(rdram, menuDrawOriginY) + y + static_cast<int32_t>((size.height - shownHeight) / 2);
    const std::optional<SpritePlacement> at =
        clipSprite(rdram, left, top, static_cast<int32_t>(shownWidth), static_cast<int32_t>(shownHeight));
    // Room for the sixteen sprite commands plus the two before and three after them. Change the
    // count along with the commands, or the check no longer covers what is appended.
    if (!at || !gfx::drawerHasRoom(rdram, 21)) {
        return;
    }
    // Clipped amounts count as texels, plus half a texel; 2^shift texels per pixel.
    const uint32_t start = ((at->clipS * 32) | 16) << 16 | (((at->clipT * 32) | 16) & 0xFFFF);
    // Steps are 5.10 fixed point, S in the high half and T in the low half. Shift 1 gives
    // 0x08000800, two texels per pixel both ways. The start above is 10.5: a clip of 3 gives 96 |
    // 16 = 112, or 3.5 texels.
    const uint32_t steps = (shiftLeft(1, 10u + shift) & 0xFFFF) | shiftLeft(0x10000, 10u + shift);
    // The sync lets earlier drawing finish before the filter mode changes under it.
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA000C02, 0x00003000);  // texture filter: average
    // Size and image are the unscaled ones, since the reduction is done by the texture steps. The
    // depth is fixed, so this path suits 4-bit images only.
    appendSpriteCommands(rdram, assetTableImage(rdram, table, index), palette, size.width, size.height, *at,
                         TexelDepth::Four, start, steps);
    // The filter goes back to point sampling after the rectangle, so the averaging does not carry
    // over to sprites drawn later.
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA000C02, 0);  // texture filter: point sampling
    appendCommand(rdram, gfx::kPipeSync, 0);
}

}  // namespace

// The stored offset counts from the start of the table, so the result holds only as long as the
// table stays at that address.
uint32_t assetTableImage(const uint8_t* rdram, uint32_t table, uint16_t index) {
    return table + load(rdram, assetTableEntry(table, index) + asset_table::entry::imageOffset);
}

// The palettes follow directly after the last entry, so the entry count is needed to find them:
// palette 2 lies two palette sizes past the end of the entries. The number itself is not
// range-checked.
uint32_t assetTablePalette(const uint8_t* rdram, uint32_t table, uint16_t palette) {
    const uint32_t count = load(rdram, table + asset_table::entryCount);
    return table + asset_table::entries + asset_table::entrySize * count + asset_table::paletteSize * palette;
}

// The out parameters are guest addresses, each receiving a 32-bit word.
void getAssetTableImageAndPalette(uint8_t* rdram, uint32_t table, uint16_t index, uint32_t outImage,
                                  uint32_t outPalette) {
    phc::guest::store_u32(rdram, outImage, assetTableImage(rdram, table, index));
    phc::guest::store_u32(rdram, outPalette, entryPalette(rdram, table, index));
}

// The index selects only the image here; the palette number stored in the entry is ignored.
void getAssetTableImageAndExplicitPalette(uint8_t* rdram, uint32_t table, uint16_t index, uint16_t palette,
                                          uint32_t outImage, uint32_t outPalette) {
    phc::guest::store_u32(rdram, outImage, assetTableImage(rdram, table, index));
    phc::guest::store_u32(rdram, outPalette, assetTablePalette(rdram, table, palette));
}

// Width and height are written as 16-bit values, unlike the two 32-bit addresses, so their cells
// need only two bytes each.
void getAssetTableImagePaletteAndSize(uint8_t* rdram, uint32_t table, uint16_t index, uint32_t outImage,
                                      uint32_t outPalette, uint32_t outWidth, uint32_t outHeight) {
    getAssetTableImageAndPalette(rdram, table, index, outImage, outPalette);
    const EntrySize size = entrySize(rdram, table, index);
    phc::guest::store_u16(rdram, outWidth, static_cast<uint16_t>(size.width));
    phc::guest::store_u16(rdram, outHeight, static_cast<uint16_t>(size.height));
}

void drawAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index) {
    drawFullSize(rdram, x, y, table, index, entryPalette(rdram, table, index), TexelDepth::Four);
}

// Lets one image be shown in different colours by choosing another palette of the same table.
void drawAssetTableSpriteWithExplicitPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index,
                                             uint16_t palette) {
    drawFullSize(rdram, x, y, table, index, assetTablePalette(rdram, table, palette), TexelDepth::Four);
}

// Takes its palette from defaultSpritePalette instead of the table, whatever number the entry
// names.
void drawAssetTableSpriteWithDefaultPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index) {
    drawFullSize(rdram, x, y, table, index, defaultSpritePalette, TexelDepth::Four);
}

// The palette is still found by stepping in units of paletteSize, as for 4-bit images. The depth
// changes how the image and palette are loaded.
void drawAssetTableSprite8bpp(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index) {
    drawFullSize(rdram, x, y, table, index, entryPalette(rdram, table, index), TexelDepth::Eight);
}

void drawPulsingAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index) {
    // A triangle 0..16..1 over 32 frames, as the blue of a TEXEL0 x PRIMITIVE tint.
    uint32_t phase = static_cast<uint32_t>(load(rdram, gameFrameCounter)) & 31;
    // Folds the second half of the cycle back: 17 becomes 15 and 31 becomes 1, while 16 stays as
    // the peak.
    if (phase > 16) {
        phase = 32 - phase;
    }
    // The peak of 16 * 16 = 256 needs the limit. Shifted by 8, it would land in the green byte and
    // leave blue at 0 in the brightest frame.
    const uint32_t intensity = phase * 16 > 255 ? 255 : phase * 16;
    const EntrySize size = entrySize(rdram, table, index);
    const int32_t left = load(rdram, menuDrawOriginX) + x;
    const int32_t top = load(rdram, menuDrawOriginY) + y;
    const std::optional<SpritePlacement> at =
        clipSprite(rdram, left, top, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
    // Sixteen sprite commands plus the three before them and the display list call after them.
    if (!at || !gfx::drawerHasRoom(rdram, 20)) {
        return;
    }
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xFC119623, 0xFF2FFFFF);
    // Red, green and alpha stay at 255 while blue varies, so the tint runs between yellow and
    // white. A phase of 8 gives 0xFFFF80FF.
    appendCommand(rdram, gfx::kSetPrimColor, 0xFFFF00FF | intensity << 8);
    appendSpriteCommands(rdram, assetTableImage(rdram, table, index), entryPalette(rdram, table, index), size.width,
                         size.height, *at, TexelDepth::Four, unscaledTextureStart(*at), kUnitTextureSteps);
    // Must stay after the sprite commands, so that the rectangle is drawn with the tint set above.
    appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
}

// The shift counts halvings: 1 draws at half size, 2 at a quarter.
void drawScaledAssetTableSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index, uint16_t shift) {
    drawScaled(rdram, x, y, table, index, entryPalette(rdram, table, index), shift);
}

// Position and scaling work as with the entry's own palette; only the palette address differs.
void drawScaledAssetTableSpriteWithExplicitPalette(uint8_t* rdram, int16_t x, int16_t y, uint32_t table, uint16_t index,
                                                   uint16_t palette, uint16_t shift) {
    drawScaled(rdram, x, y, table, index, assetTablePalette(rdram, table, palette), shift);
}

PHC_PLAIN_FUNCTION(getAssetTableImageAndPalette)
PHC_PLAIN_FUNCTION(getAssetTableImageAndExplicitPalette)
PHC_PLAIN_FUNCTION(getAssetTableImagePaletteAndSize)
PHC_PLAIN_FUNCTION(drawAssetTableSprite)
PHC_PLAIN_FUNCTION(drawAssetTableSpriteWithExplicitPalette)
PHC_PLAIN_FUNCTION(drawAssetTableSpriteWithDefaultPalette)
PHC_PLAIN_FUNCTION(drawAssetTableSprite8bpp)
PHC_PLAIN_FUNCTION(drawPulsingAssetTableSprite)
PHC_PLAIN_FUNCTION(drawScaledAssetTableSprite)
PHC_PLAIN_FUNCTION(drawScaledAssetTableSpriteWithExplicitPalette)

}  // namespace game
