// The cell geometry and palette copies the glyph and ASCII text drawers share.

#include "game/frontend/MenuText.h"

#include "game/frontend/MenuDrawing.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace menu_text {

// Both far edges come from the uncut near edges, so cutting the left or top later leaves the right
// and bottom where they were.
std::optional<CellRect> cutCell(const uint8_t* rdram, int16_t x, int16_t y, int32_t width, int32_t height) {
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    CellRect c{a.originX + x, a.originY + y, 0, 0};
    c.x1 = c.x0 + width;
    c.y1 = c.y0 + height;
    if (!(c.x0 < a.right() && c.x1 >= a.left() && c.y0 < a.bottom() && c.y1 >= a.top())) {
        return std::nullopt;
    }
    if (c.x0 < a.left()) {
        // The offset has to be taken before x0 moves: with the area's left at 16 and x0 at 10,
        // sOff becomes 6 and x0 then 16.
        c.sOff = a.left() - c.x0;
        c.x0 = a.left();
    }
    if (c.y0 < a.top()) {
        c.tOff = a.top() - c.y0;
        c.y0 = a.top();
    }
    // Equality counts as a cut too: a cell ending exactly on the area's right edge at 304 gets x1
    // = 303.
    if (c.x1 >= a.right())
        c.x1 = a.right() - 1;
    if (c.y1 >= a.bottom())
        c.y1 = a.bottom() - 1;
    return c;
}

void appendCellRectangle(uint8_t* rdram, const CellRect& c) {
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    // Pixels times 4 give 10.2, masked to each 12-bit field; sOff << 21 is 10.5 in the upper half,
    // so 6 texels become 192 there.
    gfx::appendTextureRectangle(rdram, ((u(c.x1) * 4) & 0xFFC) << 12 | ((u(c.y1) * 4) & 0xFFC),
                                ((u(c.x0) * 4) & 0xFFC) << 12 | ((u(c.y0) * 4) & 0xFFC),
                                u(c.sOff) << 21 | ((u(c.tOff) << 5) & 0xFFFF), gfx::kUnitTextureSteps);
}

// The 32 bytes hold sixteen 2-byte colours.
std::optional<uint32_t> scaledPaletteCopy(uint8_t* rdram, uint32_t palette, uint16_t brightness) {
    // An exhausted scratch skips the element rather than loading a palette
    // from guest address 0.
    const uint32_t copy = allocMenuRenderScratch(rdram, 32);
    if (copy == 0) {
        return std::nullopt;
    }
    menu_drawing::copyScaledPalette(rdram, palette, copy, brightness);
    return copy;
}

}  // namespace menu_text

}  // namespace game
