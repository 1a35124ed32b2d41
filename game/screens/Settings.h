#pragma once
// The settings page's input step, callable directly (the update phase runs it
// once the fade-in is done).

#include <cstdint>

namespace game {

// One pass of the page's input on the newly pressed word: up, down, B to the
// exit row, right then left on the row then held, and the confirm on the exit
// row (which installs the fade-out).
void applySettingsInput(uint8_t* rdram, uint32_t pressed);

}  // namespace game
