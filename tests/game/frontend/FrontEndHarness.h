#pragma once
// The kernel harness with the front end on top: the front end's, the screens'
// and the race entries' functions findable at their N64 addresses (the real
// start-up flow in place of the kernel tests' stand-in), the race cameras
// with their mode table, and the scripted
// cartridge holding the synthetic persistent menu asset the start-up flow
// loads.

#include "game/frame/GameFunctionIds.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/kernel/KernelHarness.h"
#include "tests/game/race/camera/RaceCameraData.h"

namespace phc::test {

template <int Folder>
void expose_folder_functions() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<Folder>::rows()) {
        continuation::add_test_function_address(row.address, row.func);
    }
}

class FrontEndHarness : public KernelHarness {
public:
    explicit FrontEndHarness(const SyntheticGameData& data = {}, uint8_t controllers = 0x1)
        : KernelHarness(data, controllers) {
        expose_folder_functions<4>();   // front end
        expose_folder_functions<5>();   // race
        expose_folder_functions<6>();   // screens
        expose_folder_functions<22>();  // the Controller Pak screens
        expose_folder_functions<24>();  // race cameras
        expose_folder_functions<26>();  // race flow
        expose_folder_functions<34>();  // the front-end races
        write_race_camera_data(rdram());
        os.place_rom(kPersistentMenuAssetRom, synthetic_persistent_menu_asset_rom_bytes());
    }
};

}  // namespace phc::test
