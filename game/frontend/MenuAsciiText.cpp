// The two ASCII text paths over the 8 x 8 cell sheet of asset slot 6.

#include "game/frontend/MenuAsciiText.h"

#include <optional>

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuText.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

constexpr int32_t kCell = 8;
constexpr uint8_t kLineBreak = 10;

uint32_t asciiSheet(const uint8_t* rdram) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kMenuAsciiFontSlot));
}

// The load of the whole sheet image (entry 0) as tile 0: seven commands.
void appendSheetLoad(uint8_t* rdram, uint32_t sheet) {
    const uint32_t entry = assetTableEntry(sheet, 0);
    gfx::appendIndexedImageLoad(rdram, assetTableImage(rdram, sheet, 0), load(rdram, entry + asset_table::entry::width),
                                load(rdram, entry + asset_table::entry::height), gfx::TexelDepth::Four);
}

std::optional<menu_text::CellRect> cellAt(const uint8_t* rdram, int16_t x, int16_t y, uint16_t s, uint16_t t) {
    std::optional<menu_text::CellRect> cell = menu_text::cutCell(rdram, x, y, kCell, kCell);
    if (cell) {
        cell->sOff += s;
        cell->tOff += t;
    }
    return cell;
}

// x0 = x; a line break returns to it 8 pixels down; every other byte goes to
// `draw` and moves 8 right.
template <typename Draw>
void walkText(uint8_t* rdram, int16_t x, int16_t y, uint32_t text, Draw draw) {
    int32_t atX = x;
    int32_t atY = y;
    for (uint32_t at = text;; ++at) {
        const uint8_t c = load_u8(rdram, at);
        if (c == 0) {
            return;
        }
        if (c == kLineBreak) {
            atX = x;
            atY += kCell;
            continue;
        }
        draw(static_cast<int16_t>(atX), static_cast<int16_t>(atY), c);
        atX += kCell;
    }
}

}  // namespace

void drawMenuAsciiGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t s, uint16_t t, uint16_t palette,
                        uint16_t brightness) {
    const uint32_t sheet = asciiSheet(rdram);
    const std::optional<menu_text::CellRect> cell = cellAt(rdram, x, y, s, t);
    if (!cell || !gfx::drawerHasRoom(rdram, 16)) {
        return;
    }
    const std::optional<uint32_t> copy =
        menu_text::scaledPaletteCopy(rdram, assetTablePalette(rdram, sheet, palette), brightness);
    if (!copy) {
        return;
    }
    // Unlike the glyph drawers, the image comes first.
    appendSheetLoad(rdram, sheet);
    gfx::appendPaletteLoad(rdram, *copy, gfx::TexelDepth::Four);
    menu_text::appendCellRectangle(rdram, *cell);
}

// Lower-case bytes are skipped here (the shared-state path shows them upper case).
void drawMenuAsciiText(uint8_t* rdram, int16_t x, int16_t y, uint32_t text, uint16_t palette, uint16_t brightness) {
    walkText(rdram, x, y, text, [&](int16_t cx, int16_t cy, uint8_t c) {
        if (c >= 32 && c <= 95) {
            drawMenuAsciiGlyph(rdram, cx, cy, static_cast<uint16_t>((c & 7) * 8),
                               static_cast<uint16_t>(((c - 32) >> 3) * 8), palette, brightness);
        }
    });
}

void drawMenuAsciiFontTile(uint8_t* rdram, int16_t x, int16_t y, uint16_t s, uint16_t t, uint16_t palette) {
    const std::optional<menu_text::CellRect> cell = cellAt(rdram, x, y, s, t);
    if (!cell) {
        return;
    }
    // The stored index is sign-extended, the argument zero-extended, so the
    // reset value -1 never matches.
    const bool reload = static_cast<int32_t>(palette) != load(rdram, menuAsciiLoadedPalette);
    if (!gfx::drawerHasRoom(rdram, reload ? 9 : 3)) {
        return;
    }
    if (reload) {
        store(rdram, menuAsciiLoadedPalette, palette);
        // The sheet's own palette: no copy, no brightness.
        gfx::appendPaletteLoad(rdram, load(rdram, menuAsciiPaletteTable) + 32u * palette, gfx::TexelDepth::Four);
    }
    // Samples tile 0 as the last sheet load of this queue left it.
    menu_text::appendCellRectangle(rdram, *cell);
}

void drawMenuAsciiCharImpl(uint8_t* rdram, int16_t x, int16_t y, uint8_t character, uint16_t palette) {
    const int32_t cellIndex = character >= 97 && character <= 122 ? character - 64 : character - 32;
    // The sheet loads before the range test, so a skipped byte can still load it.
    // When the display list has no room for the load, it stays pending.
    if (load(rdram, menuAsciiSheetPending) != 0 && gfx::drawerHasRoom(rdram, 7)) {
        appendSheetLoad(rdram, asciiSheet(rdram));
        store(rdram, menuAsciiSheetPending, 0);
        store(rdram, menuAsciiLoadedPalette, 0xFFFF);
    }
    if (static_cast<uint32_t>(cellIndex) < 64) {
        drawMenuAsciiFontTile(rdram, x, y, static_cast<uint16_t>((cellIndex & 7) * 8),
                              static_cast<uint16_t>((cellIndex >> 3) * 8), palette);
    }
}

void drawMenuAsciiTextDefaultScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t text, uint16_t palette) {
    walkText(rdram, x, y, text,
             [&](int16_t cx, int16_t cy, uint8_t c) { drawMenuAsciiCharImpl(rdram, cx, cy, c, palette); });
}

PHC_PLAIN_FUNCTION(drawMenuAsciiText)
PHC_PLAIN_FUNCTION(drawMenuAsciiGlyph)
PHC_PLAIN_FUNCTION(drawMenuAsciiTextDefaultScale)
PHC_PLAIN_FUNCTION(drawMenuAsciiCharImpl)
PHC_PLAIN_FUNCTION(drawMenuAsciiFontTile)

}  // namespace game
