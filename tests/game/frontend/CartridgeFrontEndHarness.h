#pragma once
// The front-end harness on the synthetic cartridge instead of the harness's
// own data: the cartridge's code-and-data image copied in as the boot copies
// it, the whole cartridge behind the ROM reads, every game folder's functions
// findable at their addresses, and the cartridge's tables of function
// addresses bound as the real builder's ROM binder binds them. The front
// end's races run on it (the title demo's race reads the cartridge's course,
// models and mode tables).

#include <cstdint>
#include <vector>

#include "tests/game/frontend/FrontEndHarness.h"

namespace phc::test {

// The synthetic cartridge, built once for the program (it codes every asset).
const std::vector<uint8_t>& synthetic_cartridge_image();

// Every game function findable at its address as the module's lookup finds it,
// each address the cartridge's tables hold leading to the function the module
// built of the cartridge binds it to, and the screens' game data tables bound
// where the module build's recovery finds them on the cartridge.
void expose_whole_game_functions();

class CartridgeFrontEndHarness : public FrontEndHarness {
public:
    explicit CartridgeFrontEndHarness(uint8_t controllers = 0x1);
};

}  // namespace phc::test
