// Known controllers, their text form and own profiles, and the controllers
// held back in single-player mode.

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"

namespace reluxinput {
namespace {

using Controllers = phc::test::FreshInput;

// Builds an identity whose hash comes from the four numbers alone. The serial is left out of the
// hash, so two pads that differ only in serial get equal hashes.
ControllerGUID identity(std::string serial, int32_t vendor, int32_t product, int32_t version, int32_t crc16) {
    return {profiles::compute_controller_guid_hash(vendor, product, version, crc16),
            std::move(serial),
            vendor,
            product,
            version,
            crc16};
}

TEST_F(Controllers, TextFormNamesSerialAndNumbersInDecimal) {
    // The arguments are hexadecimal and the text decimal: 0x045E is 1118, 0x028E is 654 and 0x0114
    // is 276. An empty serial leaves two underscores in a row.
    EXPECT_EQ(profiles::get_string_from_controller_guid(identity("", 0x045E, 0x028E, 0x0114, 0)),
              "SERIAL__VID_1118_PID_654_VERSION_276_CRC16_0");
    EXPECT_EQ(profiles::get_string_from_controller_guid(identity("ab:01", 1, 2, 3, 65535)),
              "SERIAL_ab:01_VID_1_PID_2_VERSION_3_CRC16_65535");
    EXPECT_EQ(profiles::get_string_from_controller_guid({}), "SERIAL__VID_0_PID_0_VERSION_0_CRC16_0");
}

TEST_F(Controllers, PadsOfOneModelShareOneEntryAndTheFirstSerial) {
    const ControllerGUID first = identity("AAA", 0x054C, 0x09CC, 0x8111, 0x1234);
    const ControllerGUID twin = identity("BBB", 0x054C, 0x09CC, 0x8111, 0x1234);
    const ControllerGUID other = identity("AAA", 0x054C, 0x09CC, 0x8111, 0x1235);
    // The expectations below rest on this: the twin differs only in serial, the other pad only in
    // the last digit of its CRC.
    ASSERT_EQ(first.hash, twin.hash);
    ASSERT_NE(first.hash, other.hash);

    EXPECT_EQ(profiles::add_controller(first, 4), 0);
    // Adding a known model returns its existing index and replaces its profile index, 4 becoming
    // 7, but keeps the serial stored first.
    EXPECT_EQ(profiles::add_controller(twin, 7), 0);
    EXPECT_EQ(profiles::add_controller(other, 5), 1);
    EXPECT_EQ(profiles::get_controller_count(), 2);
    EXPECT_EQ(profiles::get_controller_guid(0).serial, "AAA");
    EXPECT_EQ(profiles::get_controller_profile_index(0), 7);
    EXPECT_EQ(profiles::get_controller_by_guid(twin), 0);
    EXPECT_EQ(profiles::get_controller_by_guid(other), 1);
    EXPECT_EQ(profiles::get_controller_by_guid(identity("", 9, 9, 9, 9)), -1);
    EXPECT_EQ(profiles::get_controller_profile_index_from_sdl_controller(nullptr), -1);
    EXPECT_EQ(profiles::get_guid_from_sdl_controller(nullptr), ControllerGUID{});
}

TEST_F(Controllers, OwnProfileIsCreatedOnceWithTheControllerDefaults) {
    const ControllerGUID pad = identity("", 0x045E, 0x028E, 0x0114, 0);
    const int profile = profiles::get_or_create_controller_profile(pad);
    // Changed between the two calls, so that reading 7 back below checks that the second call
    // returns the stored profile with its binding kept.
    profiles::set_input_binding(profile, GameInput::A, 0, {InputType::ControllerDigital, 7});
    EXPECT_EQ(profiles::get_or_create_controller_profile(pad), profile);
    EXPECT_EQ(profiles::get_input_profile_key(profile), "SERIAL__VID_1118_PID_654_VERSION_276_CRC16_0");
    EXPECT_EQ(profiles::get_input_profile_name(profile), "Controller");
    EXPECT_EQ(profiles::get_input_profile_device(profile), InputDevice::Controller);
    EXPECT_FALSE(profiles::is_input_profile_custom(profile));
    EXPECT_EQ(profiles::get_input_binding(profile, GameInput::A, 0), (InputField{InputType::ControllerDigital, 7}));
    EXPECT_EQ(profiles::get_input_binding(profile, GameInput::C_UP, 1), (InputField{InputType::ControllerDigital, 8}));
}

TEST_F(Controllers, DeferredControllersGetTheirProfilesWhenMultiplayerBegins) {
    const ControllerGUID a = identity("a", 1, 1, 1, 1);
    const ControllerGUID b = identity("b", 2, 2, 2, 2);
    profiles::defer_controller(a);
    profiles::defer_controller(b);
    profiles::defer_controller(identity("a-twin", 1, 1, 1, 1));  // replaces "a"
    EXPECT_EQ(profiles::get_deferred_controller_count(), 2u);
    // Deferring only holds the identities back; no profile exists until the mode changes.
    EXPECT_EQ(profiles::get_input_profile_count(), 0);
    EXPECT_TRUE(players::is_single_player_mode());

    // Leaving single-player mode empties the deferred list and registers each held controller with
    // a profile of its own.
    players::set_single_player_mode(false);
    EXPECT_FALSE(players::is_single_player_mode());
    EXPECT_EQ(profiles::get_deferred_controller_count(), 0u);
    ASSERT_EQ(profiles::get_controller_count(), 2);
    for (const ControllerGUID& pad : {a, b}) {
        const int controller = profiles::get_controller_by_guid(pad);
        // Stops here on an unknown pad, because -1 must not go on as an index into the
        // controllers.
        ASSERT_GE(controller, 0);
        const int profile = profiles::get_controller_profile_index(controller);
        // The key is compared with the text of the stored identity, not of the pad looked up. For
        // the first pad these differ: the lookup ignores the serial and finds the entry stored as
        // "a-twin", so the key carries that serial.
        EXPECT_EQ(profiles::get_input_profile_key(profile),
                  profiles::get_string_from_controller_guid(profiles::get_controller_guid(controller)));
        EXPECT_EQ(profiles::get_input_binding(profile, GameInput::Y_AXIS_POS, 0),
                  (InputField{InputType::ControllerAnalog, -2}));
    }
    EXPECT_EQ(profiles::get_controller_guid(profiles::get_controller_by_guid(a)).serial, "a-twin");
}

}  // namespace
}  // namespace reluxinput
