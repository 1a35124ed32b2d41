// The glyph script walkers and the two glyph drawers. A drawn glyph is 16
// commands: the load of its brightness-scaled palette copy, the load of its
// 4-bit image and a texture rectangle over the whole cell (tile 0 clamps the
// image where it is smaller than the cell).

#include "game/frontend/MenuGlyphText.h"

#include <optional>

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuText.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

// Every script drawer here funnels into walkScript, which owns the pen position and hands one
// glyph at a time to drawMenuGlyph or drawMenuColoredGlyph. Both of these end in drawGlyph, which
// looks up the sheet, cuts the cell, makes the palette copy and only then appends commands.
// Nothing is reported back when a glyph is dropped, so the walker advances the pen as if it had
// been drawn.
constexpr uint32_t kGlyphCommandCount = 16;
constexpr int32_t kLineHeight = 16;

int32_t cellWidth(uint8_t small) { return small != 0 ? 8 : 16; }

// The glyph drawer; no palette means the glyph's own.
void drawGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t code, uint8_t small, uint16_t brightness,
               std::optional<uint16_t> palette, uint16_t bank) {
    const uint32_t slot = bank + (small != 0 ? 1u : 0u);
    const uint32_t sheet = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
    const std::optional<menu_text::CellRect> cell = menu_text::cutCell(rdram, x, y, cellWidth(small), kLineHeight);
    // Both tests come before the palette copy, so a glyph that is cut away or has no room in the
    // list takes no scratch.
    if (!cell || !gfx::drawerHasRoom(rdram, kGlyphCommandCount)) {
        return;
    }
    const uint32_t entry = assetTableEntry(sheet, code);
    // The optional keeps palette 0 a real choice; only nullopt falls back to the index in the
    // glyph's entry.
    const uint16_t p = palette ? *palette : phc::guest::load(rdram, entry + asset_table::entry::palette);
    const std::optional<uint32_t> copy =
        menu_text::scaledPaletteCopy(rdram, assetTablePalette(rdram, sheet, p), brightness);
    // No command has been appended yet, so leaving here puts no half-finished glyph in the display
    // list.
    if (!copy) {
        return;
    }
    gfx::appendPaletteLoad(rdram, *copy, gfx::TexelDepth::Four);
    gfx::appendIndexedImageLoad(rdram, assetTableImage(rdram, sheet, code),
                                phc::guest::load(rdram, entry + asset_table::entry::width),
                                phc::guest::load(rdram, entry + asset_table::entry::height), gfx::TexelDepth::Four);
    menu_text::appendCellRectangle(rdram, *cell);
}

// Only Palettes obeys kPaletteChange. Colored keeps the caller's palette for the whole script, and
// OwnPalettes never reads it.
enum class Walker { Palettes, Colored, OwnPalettes };

// Only kEnd stops the walk, so the script must contain it. In the small font from x = 10, the
// script glyph, space, glyph draws at 10 and 26.
void walkScript(uint8_t* rdram, Walker walker, int16_t x, int16_t y, uint32_t script, uint8_t small,
                uint16_t brightness, uint16_t palette, uint16_t bank) {
    const int32_t width = cellWidth(small);
    const int32_t startX = x;
    int32_t atX = x;
    int32_t atY = y;
    uint32_t at = script;
    for (uint16_t code = phc::guest::load_u16(rdram, at); code != glyph_script::kEnd;
         code = phc::guest::load_u16(rdram, at)) {
        // Stepping past the code first leaves `at` on the palette operand, if there is one, and
        // otherwise on the next code.
        at += 2;
        if (code == glyph_script::kNewLine) {
            atX = startX;
            atY += kLineHeight;
        } else if (code == glyph_script::kSpace) {
            atX += width;
        } else if (code == glyph_script::kPaletteChange && walker == Walker::Palettes) {
            // The operand is consumed here and never tested as a code, so an index of 0xFFFF would
            // not end the script. The pen stays where it is.
            palette = phc::guest::load_u16(rdram, at);
            at += 2;
        } else {
            // The pen runs in 32 bits and is narrowed for each glyph, so a line running past 32767
            // wraps to negative x.
            const auto gx = static_cast<int16_t>(atX);
            const auto gy = static_cast<int16_t>(atY);
            if (walker == Walker::OwnPalettes) {
                drawMenuGlyph(rdram, gx, gy, code, small, brightness, bank);
            } else {
                drawMenuColoredGlyph(rdram, gx, gy, code, small, brightness, palette, bank);
            }
            atX += width;
        }
    }
}

}  // namespace

void drawMenuGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t code, uint8_t small, uint16_t brightness,
                   uint16_t bank) {
    drawGlyph(rdram, x, y, code, small, brightness, std::nullopt, bank);
}

void drawMenuColoredGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t code, uint8_t small, uint16_t brightness,
                          uint16_t palette, uint16_t bank) {
    drawGlyph(rdram, x, y, code, small, brightness, palette, bank);
}

void drawMenuGlyphScript(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small, uint16_t brightness,
                         uint16_t palette) {
    // `palette` is only the starting one; a change inside the script replaces it until the next
    // change, across line breaks too.
    walkScript(rdram, Walker::Palettes, x, y, script, small, brightness, palette, kDefaultMenuFontBank);
}

void drawMenuColoredGlyphScript(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                uint16_t brightness, uint16_t palette, uint16_t bank) {
    walkScript(rdram, Walker::Colored, x, y, script, small, brightness, palette, bank);
}

void drawMenuGlyphScriptDefaultFont(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                    uint16_t brightness) {
    // The 0 is a filler, as this walker never uses the palette argument.
    walkScript(rdram, Walker::OwnPalettes, x, y, script, small, brightness, 0, kDefaultMenuFontBank);
}

void drawMenuGlyphScriptWithFontBank(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                     uint16_t brightness, uint16_t bank) {
    walkScript(rdram, Walker::OwnPalettes, x, y, script, small, brightness, 0, bank);
}

PHC_PLAIN_FUNCTION(drawMenuGlyphScript)
PHC_PLAIN_FUNCTION(drawMenuColoredGlyphScript)
PHC_PLAIN_FUNCTION(drawMenuGlyphScriptDefaultFont)
PHC_PLAIN_FUNCTION(drawMenuGlyphScriptWithFontBank)
PHC_PLAIN_FUNCTION(drawMenuGlyph)
PHC_PLAIN_FUNCTION(drawMenuColoredGlyph)

}  // namespace game
