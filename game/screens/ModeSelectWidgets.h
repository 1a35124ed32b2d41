#pragma once
// The preview grid's pieces other code and tests call directly.

#include <cstdint>

namespace game {

// The four neighbour tables of the preview grid, in this order.
namespace grid_direction {
inline constexpr int32_t up = 0;
inline constexpr int32_t down = 1;
inline constexpr int32_t left = 2;
inline constexpr int32_t right = 3;
}  // namespace grid_direction

// The cell reached from `cell` in `direction`; a cell past the tables' 16
// entries stays where it is.
uint32_t modePreviewNeighbour(const uint8_t* rdram, uint32_t tables, uint32_t direction, uint32_t cell);
// The highlight brightness: a 16-pass triangle 127..255 before the choice,
// 255 and 0 in turn after it.
int32_t modePreviewGridBrightness(int16_t frameCounter, bool chosen);
// The caption box from the window frame sheet: corners at x -132 and 120, y
// -100 and `bottom`, edges and fill over `rows`.
void drawMenuWindowBox(uint8_t* rdram, int16_t bottom, const int16_t* rows, uint32_t rowCount);

}  // namespace game
