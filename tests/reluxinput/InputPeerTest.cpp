// The input model against independent programs: the identity hash against
// xxhsum, the identity of a real SDL game controller (a virtual one), and the
// controls file's text against Python's json module.

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/TempFolder.h"

namespace reluxinput {
namespace {

using phc::test::run_child;
using phc::test::TempFolder;

class InputPeers : public phc::test::FreshInput {
protected:
    // xxhsum's XXH3-64 of the identity bytes: the four numbers, each as four
    // little-endian bytes.
    uint64_t xxhsum_of_identity(uint32_t vendor, uint32_t product, uint32_t version, uint32_t crc16) {
        std::vector<uint8_t> bytes;
        for (uint32_t value : {vendor, product, version, crc16}) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
        const auto file = folder / "identity.bin";
        TempFolder::write_file(file, bytes);
        const auto result = run_child({PHC_XXHSUM, "-H3", file.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::size_t equals = result.out.rfind("= ");
        if (equals == std::string::npos) {
            ADD_FAILURE() << result.out;
            return 0;
        }
        return std::stoull(result.out.substr(equals + 2), nullptr, 16);
    }
    TempFolder folder;
};

TEST_F(InputPeers, IdentityHashIsXxh3OfTheFourNumbers) {
    const std::array<uint32_t, 4> cases[] = {
        {0, 0, 0, 0}, {0x045E, 0x028E, 0x0114, 0}, {0x054C, 0x0CE6, 0x8111, 0xBEEF}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {1, 2, 3, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profiles::compute_controller_guid_hash(c[0], c[1], c[2], c[3]),
                  xxhsum_of_identity(c[0], c[1], c[2], c[3]))
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
}

// An SDL virtual game controller stands in for a real pad: its identity comes
// from SDL's GUID, and it finds the profile of the known controller.
TEST_F(InputPeers, SdlControllerIdentityFindsItsKnownController) {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        GTEST_SKIP() << "SDL game controllers unavailable: " << SDL_GetError();
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x045E;  // a pad that names its maker, which the shared test pad does not
    desc.product_id = 0x028E;
    desc.name = "Reluxed test pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_GameController* controller = SDL_GameControllerOpen(device);
    ASSERT_NE(controller, nullptr) << SDL_GetError();

    const ControllerGUID guid = profiles::get_guid_from_sdl_controller(controller);
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetDeviceGUID(device), &vendor, &product, &version, &crc16);
    EXPECT_EQ(guid.vendor, 0x045E);
    EXPECT_EQ(guid.product, 0x028E);
    EXPECT_EQ(guid.version, version);
    EXPECT_EQ(guid.crc16, crc16);
    EXPECT_EQ(guid.serial, "");
    EXPECT_EQ(guid.hash, xxhsum_of_identity(0x045E, 0x028E, version, crc16));

    EXPECT_EQ(profiles::get_controller_profile_index_from_sdl_controller(controller), -1);
    const int profile = profiles::get_or_create_controller_profile(guid);
    profiles::add_controller(guid, profile);
    EXPECT_EQ(profiles::get_controller_profile_index_from_sdl_controller(controller), profile);

    SDL_GameControllerClose(controller);
    SDL_JoystickDetachVirtual(device);
    SDL_Quit();
}

// The saved text is what Python writes for the same document with sorted keys
// and four-space indentation (UTF-8 kept as it is).
TEST_F(InputPeers, SavedTextMatchesPythonsSortedIndentedDump) {
    const auto file = folder / "controls.json";
    profiles::load_controls_config(file);
    const int custom = profiles::add_input_profile("custom_\"1\"", "Ünïcode ☃ \t tab", InputDevice::Keyboard, true);
    profiles::reset_profile_bindings(custom, InputDevice::Keyboard);
    profiles::set_input_binding(custom, GameInput::A, 1, {InputType::ControllerAnalog, -6});
    const ControllerGUID pad{profiles::compute_controller_guid_hash(1, 2, 3, 4), "sn\\\"\x01", 1, 2, 3, 4};
    profiles::add_controller(pad, custom);
    profiles::set_assigned_input_device_for_player(2, InputDevice::Controller);
    profiles::set_input_profile_for_player(2, 1, InputDevice::Controller);
    ASSERT_TRUE(profiles::save_controls_config());

    const std::string script =
        "import json, sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), "
        "indent=4, sort_keys=True, ensure_ascii=False))";
    const auto result = run_child({PHC_PYTHON3, "-c", script, file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(TempFolder::read_text(file), result.out);
}

}  // namespace
}  // namespace reluxinput
