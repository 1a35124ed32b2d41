#include "tests/game/frontend/CartridgeFrontEndHarness.h"

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "tests/fixtures/SyntheticCartridge.h"

namespace phc::test {

const std::vector<uint8_t>& synthetic_cartridge_image() {
    static const std::vector<uint8_t> image = synthetic_cartridge();
    return image;
}

void expose_whole_game_functions() {
    // The kernel's and the front end's folders are the harness's own.
    expose_folder_functions<2>();   // audio
    expose_folder_functions<20>();  // racers
    expose_folder_functions<21>();  // course
    expose_folder_functions<23>();  // result screens
    expose_folder_functions<25>();  // race HUD
    expose_folder_functions<27>();  // racer modes
    expose_folder_functions<28>();  // items and effects
    expose_folder_functions<29>();  // race setup screen
    expose_folder_functions<30>();  // character select
    expose_folder_functions<31>();  // split-screen select
    expose_folder_functions<32>();  // course menu
    expose_folder_functions<33>();  // board select
    expose_folder_functions<35>();  // pass award
    expose_folder_functions<36>();  // credits
    // The ROM binder's bindings of this cartridge, made at build time.
#define PHC_ROM_ALIAS(function, address) \
    continuation::add_test_function_address(address, continuation::hooks::get_function(game::addr::function));
#include "CartridgeRomBindings.inc"
#undef PHC_ROM_ALIAS
    // The screens' tables the module build's recovery found on this cartridge,
    // made at build time.
#define PHC_RECOVERED_SCREEN_DATA(entry, address) game::setScreenDataAddress(game::ScreenData::entry, address);
#define PHC_RECOVERED_DEMO_DATA(entry, address, count) game::setDemoDataAddress(game::DemoData::entry, address, count);
#include "CartridgeGameData.inc"
#undef PHC_RECOVERED_SCREEN_DATA
#undef PHC_RECOVERED_DEMO_DATA
}

CartridgeFrontEndHarness::CartridgeFrontEndHarness(uint8_t controllers) : FrontEndHarness({}, controllers) {
    expose_whole_game_functions();
    copy_cartridge_boot_image(rdram(), synthetic_cartridge_image());
    os.place_rom(0, synthetic_cartridge_image());
}

}  // namespace phc::test
