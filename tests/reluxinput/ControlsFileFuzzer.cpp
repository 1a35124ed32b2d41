// libFuzzer target over loading the controls file: any bytes as "controls.json"
// (and, with the first byte's low bit, half of them as its ".bak" copy) must
// load without a crash, leave only bindings the input code can produce, and
// reach a fixed point after one save and reload.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using namespace reluxinput;

void require(bool condition) {
    if (!condition)
        std::abort();
}

void check_store() {
    const int count = profiles::get_input_profile_count();
    require(count >= 2);
    for (int profile = 0; profile < count; ++profile) {
        require(!profiles::get_input_profile_key(profile).empty());
        require(profiles::get_input_profile_by_key(profiles::get_input_profile_key(profile)) == profile);
        for (std::size_t input = 0; input < kGameInputCount; ++input) {
            for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
                require(profiles::get_input_binding(profile, static_cast<GameInput>(input), slot).is_valid());
            }
        }
    }
    for (int controller = 0; controller < profiles::get_controller_count(); ++controller) {
        const int profile = profiles::get_controller_profile_index(controller);
        require(profile >= 0 && profile < count);
    }
    require(profiles::get_assigned_input_device_for_player(0) != InputDevice::Unassigned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where possible: every save flushes its files to disk.
    static phc::test::TempFolder folder(std::filesystem::is_directory("/dev/shm")
                                            ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path());
    if (size == 0)
        return 0;
    const auto path = folder / "controls.json";
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::filesystem::remove(path);
    std::filesystem::remove(relux::files::backup_path(path));
    if (data[0] & 1) {
        phc::test::TempFolder::write_text(path, input.substr(0, input.size() / 2));
        phc::test::TempFolder::write_text(relux::files::backup_path(path), input.substr(input.size() / 2));
    } else {
        phc::test::TempFolder::write_text(path, input);
    }

    reset_for_tests();
    profiles::load_controls_config(path);
    check_store();
    require(profiles::save_controls_config());
    const std::string first = phc::test::TempFolder::read_text(path);

    reset_for_tests();
    require(profiles::load_controls_config(path));
    check_store();
    require(profiles::save_controls_config());
    require(phc::test::TempFolder::read_text(path) == first);
    return 0;
}
