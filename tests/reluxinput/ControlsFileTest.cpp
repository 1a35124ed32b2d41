// The controls file: a fresh start, the written document, the round trip, the
// older format, the fallback to ".bak", damaged entries and failed saves.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/TempFolder.h"

namespace reluxinput {
namespace {

using G = GameInput;
using nlohmann::json;
using phc::test::TempFolder;
using profiles::get_input_binding;

// An empty slot. Both members are zero, which the saved document writes as input_type 0 with
// input_id 0.
constexpr InputField kUnbound{};
constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// The sign is the direction and the number counts from one, so SDL axis 2 pushed negative is -3.
// Counting from zero would leave axis 0 without a negative direction, and an id of 0 is rejected
// on load.
constexpr InputField axis(int32_t signed_axis) { return {InputType::ControllerAnalog, signed_axis}; }

// Gives a test its own temporary folder and direct access to the controls file. write() puts text
// there without going through the saver, and written() parses it without going through the loader,
// so saving and loading can be checked apart from each other.
class ControlsFile : public phc::test::FreshInput {
protected:
    std::filesystem::path file() const { return folder / "controls.json"; }
    void write(const std::string& text) const { TempFolder::write_text(file(), text); }
    // json::parse throws on malformed text, so a save that wrote a broken document fails the test
    // here rather than in a later comparison.
    json written() const { return json::parse(TempFolder::read_text(file())); }
    // A current-format document with one profile entry per element of `profiles`.
    static std::string current(const json& profiles, const json& controllers = json::array(),
                               const json& players = nullptr) {
        // Version 3 is the number the saver itself writes, as SavedDocumentOfAFreshStart checks.
        json document = {{"version", 3}, {"profiles", profiles}, {"controllers", controllers}};
        // Null leaves the key out of the document altogether, which is a different input from an
        // empty array of players.
        if (!players.is_null())
            document["player_assignments"] = players;
        return document.dump();
    }
    TempFolder folder;
};

// Both parameters are json rather than integers, so that the damaged-entry tests can pass strings,
// booleans, fractions and null through the same helper.
json binding(json type, json id) { return {{"input_type", type}, {"input_id", id}}; }

// With no file the load returns false but still leaves a usable state: two single-player profiles,
// keyboard at index 0 and controller at index 1, and a first player on the keyboard.
TEST_F(ControlsFile, FreshStartGivesTheDefaultsAndAKeyboardPlayer) {
    EXPECT_FALSE(profiles::load_controls_config(file()));
    // Loading must not create the file. It first appears with a save.
    EXPECT_TRUE(TempFolder::list(folder.path()).empty());
    ASSERT_EQ(profiles::get_input_profile_count(), 2);
    EXPECT_EQ(get_input_binding(0, G::B, 0), key(225));
    EXPECT_EQ(get_input_binding(1, G::C_RIGHT, 1), button(1));
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Keyboard), 0);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(1), InputDevice::Unassigned);
}

// Pins the written format itself, because the round trip further down would still pass if the
// saver and the loader changed in the same way.
TEST_F(ControlsFile, SavedDocumentOfAFreshStart) {
    profiles::load_controls_config(file());
    // Saving without an argument uses the path of the last load, even though that load found
    // nothing and returned false.
    ASSERT_TRUE(profiles::save_controls_config());
    const json document = written();
    EXPECT_EQ(document["version"], 3);
    EXPECT_EQ(document["controllers"], json::array());
    // There is one entry per possible player, four by default, and an unassigned player is written
    // without a "profile" key.
    EXPECT_EQ(document["player_assignments"], json::parse(R"([{"device": "Keyboard", "profile": "keyboard_sp"},
                              {"device": "Unassigned"}, {"device": "Unassigned"},
                              {"device": "Unassigned"}])"));
    ASSERT_EQ(document["profiles"].size(), 2u);
    const json& keyboard = document["profiles"][0];
    EXPECT_EQ(keyboard["key"], "keyboard_sp");
    EXPECT_EQ(keyboard["name"], "Keyboard (SP)");
    EXPECT_EQ(keyboard["device"], "Keyboard");
    EXPECT_EQ(keyboard["custom"], false);
    ASSERT_EQ(keyboard["mappings"].size(), kGameInputCount);
    // Both slots are written even when the second is empty. The explicit 0, 0 matters on loading,
    // where an input missing from the mappings would take its default instead.
    EXPECT_EQ(keyboard["mappings"]["Y_AXIS_POS"], json::array({binding(1, 26), binding(0, 0)}));
    // Type 4 is an analog axis and type 3 a digital button, so C_LEFT defaults to the third axis
    // in its negative direction, with button 3 as its second binding.
    EXPECT_EQ(document["profiles"][1]["mappings"]["C_LEFT"], json::array({binding(4, -3), binding(3, 3)}));

    const std::string text = TempFolder::read_text(file());
    // The first 24 characters show two things at once: keys are sorted, since "controllers" comes
    // before "player_assignments", and the indent is four spaces.
    EXPECT_EQ(text.substr(0, 24), "{\n    \"controllers\": [],");
    EXPECT_EQ(text.back(), '}');

    // The number of entries follows the current player limit, so lowering it from four to two
    // shortens the array on the next save.
    players::set_max_number_of_players(2);
    ASSERT_TRUE(profiles::save_controls_config(file()));
    EXPECT_EQ(written()["player_assignments"].size(), 2u);
}

// Saves a state that differs from the defaults in profiles, controllers and players, wipes the
// memory, loads it back and saves again. The second text must equal the first byte for byte.
TEST_F(ControlsFile, RoundTripKeepsProfilesControllersAndPlayers) {
    profiles::load_controls_config(file());
    // The name holds a non-ASCII letter and quotation marks, so it survives only if the text is
    // escaped and decoded correctly.
    const int custom = profiles::add_input_profile("my_pad", "Mäin \"pad\"", InputDevice::Controller, true);
    // Fills the controller defaults first. That is why slot 0 of R reads back as axis 6 below,
    // while slot 1 holds the axis -5 set on the next line.
    profiles::reset_profile_bindings(custom, InputDevice::Controller);
    profiles::set_input_binding(custom, G::R, 1, axis(-5));
    profiles::clear_input_binding(custom, G::START);
    // The serial contains a tab, which JSON must escape. The hash is computed from the same four
    // numbers that follow it, as the loader recomputes it from the file.
    const ControllerGUID pad{
        profiles::compute_controller_guid_hash(0x045E, 0x028E, 0x0114, 0), "S/N\t7", 0x045E, 0x028E, 0x0114, 0};
    profiles::add_controller(pad, custom);
    // This is the fourth profile, after the two single-player ones and the custom one, hence the
    // count of 4 after the reload.
    const int mp1 = profiles::get_or_create_mp_keyboard_profile_index(1);
    profiles::set_input_binding(mp1, G::A, 0, key(4));
    profiles::set_assigned_input_device_for_player(0, InputDevice::Controller);
    profiles::set_input_profile_for_player(0, custom, InputDevice::Controller);
    profiles::set_assigned_input_device_for_player(1, InputDevice::Keyboard);
    profiles::set_input_profile_for_player(1, mp1, InputDevice::Keyboard);
    ASSERT_TRUE(profiles::save_controls_config(file()));
    const std::string first_text = TempFolder::read_text(file());

    // Drops the state in memory, so the values checked below have to come from the file.
    reset_for_tests();
    ASSERT_TRUE(profiles::load_controls_config(file()));
    ASSERT_EQ(profiles::get_input_profile_count(), 4);
    const int reread = profiles::get_input_profile_by_key("my_pad");
    // Profiles come back in the order they were written, so an index taken before the save still
    // names the same profile.
    EXPECT_EQ(reread, custom);
    EXPECT_EQ(profiles::get_input_profile_name(reread), "Mäin \"pad\"");
    EXPECT_TRUE(profiles::is_input_profile_custom(reread));
    EXPECT_EQ(profiles::get_indices_for_custom_profiles(InputDevice::Controller), std::vector{reread});
    EXPECT_EQ(get_input_binding(reread, G::R, 0), axis(6));
    EXPECT_EQ(get_input_binding(reread, G::R, 1), axis(-5));
    EXPECT_EQ(get_input_binding(reread, G::START, 0), kUnbound);
    ASSERT_EQ(profiles::get_controller_count(), 1);
    EXPECT_EQ(profiles::get_controller_guid(0), pad);
    EXPECT_EQ(profiles::get_controller_profile_index(0), reread);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Controller);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Controller), reread);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(1), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_input_profile_for_player(1, InputDevice::Keyboard), mp1);
    EXPECT_EQ(get_input_binding(mp1, G::A, 0), key(4));
    // An input that was unbound when saved stays unbound. The keyboard default for B, which is 225
    // in the single-player profile, must not be filled in.
    EXPECT_EQ(get_input_binding(mp1, G::B, 0), kUnbound);

    // This save replaces an existing file, so the first text moves to ".bak" and the ".temp" file
    // used for writing must be gone afterwards.
    ASSERT_TRUE(profiles::save_controls_config());
    EXPECT_EQ(TempFolder::read_text(file()), first_text);
    EXPECT_EQ(TempFolder::read_text(folder / "controls.json.bak"), first_text);
    EXPECT_FALSE(std::filesystem::exists(folder / "controls.json.temp"));
}

// Separates the three cases of an input's mapping: an array replaces the slots, a value that is
// not an array is ignored, and a missing input keeps the default of the profile's device.
TEST_F(ControlsFile, MappingsArraysSetTheSlotsTheyHold) {
    write(current(json::array({{{"key", "k"},
                                {"name", "K"},
                                {"device", "Keyboard"},
                                {"mappings",
                                 {{"A", json::array({binding(1, 9)})},
                                  {"B", json::array()},
                                  {"Z", json::array({binding(1, 5), binding(1, 6), binding(1, 7)})},
                                  {"L", "not an array"},
                                  {"R", json::array({binding(1.9, 30.7), binding(3, true)})}}}},
                               {{"key", "no_mappings"}, {"name", "N"}, {"device", "Controller"}}})));
    ASSERT_TRUE(profiles::load_controls_config(file()));
    const int k = profiles::get_input_profile_by_key("k");
    EXPECT_EQ(get_input_binding(k, G::A, 0), key(9));
    // A one-element array also decides the second slot. It becomes unbound instead of keeping a
    // default.
    EXPECT_EQ(get_input_binding(k, G::A, 1), kUnbound);
    EXPECT_EQ(get_input_binding(k, G::B, 0), kUnbound);
    EXPECT_EQ(get_input_binding(k, G::Z, 0), key(5));
    // Z lists three bindings for two slots, and the third, scancode 7, is dropped.
    EXPECT_EQ(get_input_binding(k, G::Z, 1), key(6));
    EXPECT_EQ(get_input_binding(k, G::L, 0), key(8));         // keyboard default
    EXPECT_EQ(get_input_binding(k, G::DPAD_UP, 0), key(12));  // missing: default
    EXPECT_EQ(get_input_binding(k, G::R, 0), key(30));        // truncated toward zero
    EXPECT_EQ(get_input_binding(k, G::R, 1), button(1));      // a boolean id
    // A profile without any "mappings" takes the full defaults of its device, here those of a
    // controller.
    const int n = profiles::get_input_profile_by_key("no_mappings");
    EXPECT_EQ(get_input_binding(n, G::C_UP, 0), axis(-4));
    EXPECT_EQ(get_input_binding(n, G::C_UP, 1), button(8));
}

// The older format has no version and no list of profiles, just one "keyboard" and one
// "controller" object, which load into the profiles at index 0 and 1.
TEST_F(ControlsFile, OlderFormatLoadsTheSinglePlayerProfilesAndPlayers) {
    write(json{{"keyboard", {{"A", json::array({binding(1, 10), binding(1, 11)})}}},
               {"controller", {{"A", json::array({binding(3, 1)})}}},
               {"player_assignments",
                json::array({{{"device", "Controller"}, {"profile", "controller_sp"}}, {{"device", "Keyboard"}}})}}
              .dump());
    ASSERT_TRUE(profiles::load_controls_config(file()));
    // The two single-player profiles and one multiplayer keyboard profile, made for the second
    // player, whose entry names no profile.
    EXPECT_EQ(profiles::get_input_profile_count(), 3);
    EXPECT_EQ(get_input_binding(0, G::A, 1), key(11));
    // B is missing from the older keyboard object, so it keeps its default, as in the current
    // format.
    EXPECT_EQ(get_input_binding(0, G::B, 0), key(225));
    EXPECT_EQ(get_input_binding(1, G::A, 0), button(1));
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Controller);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Controller), 1);
    // A keyboard player without a profile key gets its own multiplayer profile.
    EXPECT_EQ(profiles::get_input_profile_for_player(1, InputDevice::Keyboard),
              profiles::get_input_profile_by_key("keyboard_mp_player_1"));

    // With the controller and player sections absent, the controller profile has its defaults and
    // the first player is on the keyboard, as after a fresh start.
    write(json{{"keyboard", json::object()}}.dump());
    reset_for_tests();
    ASSERT_TRUE(profiles::load_controls_config(file()));
    EXPECT_EQ(get_input_binding(1, G::C_LEFT, 1), button(3));
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Keyboard);
}

// Any text in "device" that is not one of the known names counts as a controller, for profiles and
// for players alike. A device that is not text is treated differently, as
// DamagedEntriesAreSkippedOneByOne shows.
TEST_F(ControlsFile, DeviceNamesOutsideTheThreeReadAsController) {
    write(current(json::array({{{"key", "odd"}, {"name", "Odd"}, {"device", "Gamepad"}}}), json::array(),
                  json::array({{{"device", "Joystick"}, {"profile", "odd"}},
                               {{"device", "Keyboard"}, {"profile", "unknown_key"}},
                               {{"device", "Controller"}, {"profile", "unknown_key"}}})));
    ASSERT_TRUE(profiles::load_controls_config(file()));
    const int odd = profiles::get_input_profile_by_key("odd");
    EXPECT_EQ(profiles::get_input_profile_device(odd), InputDevice::Controller);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Controller);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Controller), odd);
    // The fallback for an unknown profile key depends on the device: a keyboard player gets a
    // multiplayer profile of its own, a controller player the single-player controller profile.
    EXPECT_EQ(profiles::get_input_profile_for_player(1, InputDevice::Keyboard),
              profiles::get_input_profile_by_key("keyboard_mp_player_1"));
    EXPECT_EQ(profiles::get_input_profile_for_player(2, InputDevice::Controller),
              profiles::get_sp_controller_profile_index());
}

TEST_F(ControlsFile, IncompleteCurrentFormatKeepsWhatWasReadAndSkipsThePlayers) {
    // The player is a controller on purpose. The default is the keyboard, so a list that was
    // applied after all would show.
    const json players = json::array({{{"device", "Controller"}}});
    json document = {{"version", 3}, {"player_assignments", players}};
    write(document.dump());
    // The text is valid JSON, but "profiles" is missing, so the load reports failure and does not
    // go on to the players.
    EXPECT_FALSE(profiles::load_controls_config(file()));
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Keyboard);
    // The single-player profiles this load made start from the defaults.
    EXPECT_EQ(get_input_binding(0, G::A, 0), key(44));
    EXPECT_EQ(get_input_binding(1, G::A, 0), button(0));

    document["profiles"] = json::array({{{"key", "kept"}, {"name", "Kept"}, {"device", "Keyboard"}}});
    // Now the profiles are readable and the controllers are not. The load still returns false, yet
    // the profile read before that point remains.
    document["controllers"] = "not an array";
    write(document.dump());
    reset_for_tests();
    EXPECT_FALSE(profiles::load_controls_config(file()));
    EXPECT_GE(profiles::get_input_profile_by_key("kept"), 0);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(1, G::C_UP, 1), button(8));
}

TEST_F(ControlsFile, SinglePlayerProfilesMissingFromTheFileKeepTheirDefaults) {
    // A file that names only a custom profile: the single-player ones this load
    // creates take the defaults; on a second load in the same run, the
    // bindings made since stay.
    write(current(json::array({{{"key", "keyboard_sp"},
                                {"name", "Keyboard (SP)"},
                                {"device", "Keyboard"},
                                {"mappings", {{"A", json::array({binding(1, 5)})}}}}})));
    ASSERT_TRUE(profiles::load_controls_config(file()));
    EXPECT_EQ(get_input_binding(0, G::A, 0), key(5));
    // The file does not mention the controller profile, so this load creates it with the defaults,
    // where DPAD_UP is button 11.
    EXPECT_EQ(get_input_binding(1, G::DPAD_UP, 0), button(11));
    profiles::set_input_binding(1, G::DPAD_UP, 0, button(12));
    // The profile now exists and the file still says nothing about it, so the second load leaves
    // button 12 in place.
    ASSERT_TRUE(profiles::load_controls_config(file()));
    EXPECT_EQ(get_input_binding(1, G::DPAD_UP, 0), button(12));

    // With no readable file, both take the defaults again, as the defaults stand.
    std::filesystem::remove(file());
    EXPECT_FALSE(profiles::load_controls_config(file()));
    EXPECT_EQ(get_input_binding(1, G::DPAD_UP, 0), button(11));
    // The 5 read from the file earlier is gone as well: a load without a readable file resets both
    // profiles, not just the one that was edited.
    EXPECT_EQ(get_input_binding(0, G::A, 0), key(44));
}

TEST_F(ControlsFile, ControllersFromTheFileFindTheirProfileByTheComputedHash) {
    const json guid_a = {{"serial", "one"}, {"vendor", 1118}, {"product", 654}, {"version", 276}, {"crc16", 0}};
    // The second controller differs in crc16 alone, so the two find different profiles only if
    // that number takes part in the match.
    json guid_b = guid_a;
    guid_b["crc16"] = 1;
    write(current(
        json::array({{{"key", "pad"}, {"name", "Pad"}, {"device", "Controller"}}}),
        json::array({{{"guid", guid_a}, {"profile", "pad"}}, {{"guid", guid_b}, {"profile", "controller_sp"}}})));
    ASSERT_TRUE(profiles::load_controls_config(file()));
    ASSERT_EQ(profiles::get_controller_count(), 2);
    const ControllerGUID& a = profiles::get_controller_guid(0);
    // The file stores no hash. It is computed from vendor, product, version and crc16, and
    // profiles are found by it, so the saver and the loader have to use the same function.
    EXPECT_EQ(a.hash, profiles::compute_controller_guid_hash(1118, 654, 276, 0));
    EXPECT_EQ(a.serial, "one");
    EXPECT_EQ(profiles::get_controller_profile_index(0), profiles::get_input_profile_by_key("pad"));
    EXPECT_EQ(profiles::get_controller_profile_index(1), profiles::get_sp_controller_profile_index());
}

// One damaged entry among good ones: the damaged one is skipped or reads as
// unbound, and everything else loads.
TEST_F(ControlsFile, DamagedEntriesAreSkippedOneByOne) {
    const json good_guid = {{"serial", ""}, {"vendor", 1}, {"product", 2}, {"version", 3}, {"crc16", 4}};
    // Each entry must read as unbound. The numeric ones sit just outside the ranges: 512 is one
    // past SDL's last scancode, 21 is one past its last controller button, and axes run from 1 to
    // 6 in either direction. 1e300 and 4.0e12 do not fit an int32_t. Type 0 with id 5 must come
    // back with the id cleared too. A boolean type is refused, although a boolean id is accepted
    // elsewhere.
    const json bad_bindings = json::array({
        binding("1", 4),
        json::object({{"input_type", 1}}),
        json::array({1, 4}),
        7,
        binding(1, 512),
        binding(1, -1),
        binding(3, 21),
        binding(4, 7),
        binding(4, 0),
        binding(9, 1),
        binding(-1, 1),
        binding(1e300, 1),
        binding(0, 5),
        binding(1, 4.0e12),
        binding(nullptr, 3),
        binding(true, 3),
    });
    json mappings = json::object();
    // One game input is used per bad binding, so there must be enough of them for the cast from
    // index to enum to stay valid.
    ASSERT_LE(bad_bindings.size(), kGameInputCount);
    for (std::size_t i = 0; i < bad_bindings.size(); ++i) {
        // The bad binding goes in slot 0 and a good one in slot 1. For i = 2 slot 1 must read
        // scancode 32, which shows that a bad entry empties its own slot and does not pull the
        // next one forward.
        mappings[get_game_input_enum_name(static_cast<G>(i))] = json::array({bad_bindings[i], binding(1, 30 + i)});
    }
    // Nine entries that must be skipped, then two that load with a damaged part: "custom" as text
    // reads as false, and "mappings" as a number leaves the defaults. Three of the skipped ones
    // share the key "k", so a single lookup below covers them.
    const json profiles_array = json::array({
        5,
        "profile",
        nullptr,
        json::array(),
        {{"key", 5}, {"name", "N"}, {"device", "Keyboard"}},
        {{"key", "k"}, {"name", json::array({"N"})}, {"device", "Keyboard"}},
        {{"key", "k"}, {"name", "N"}, {"device", 1}},
        {{"key", "k"}, {"name", "N"}, {"device", "Unassigned"}},
        {{"key", ""}, {"name", "N"}, {"device", "Keyboard"}},
        {{"key", "good"}, {"name", "Good"}, {"device", "Keyboard"}, {"custom", "yes"}, {"mappings", mappings}},
        {{"key", "numbers"}, {"name", "Numbers"}, {"device", "Controller"}, {"mappings", 12}},
    });
    // The last entry alone is good. The others fail on the entry itself, the profile reference, or
    // a guid field that is text, missing, or too large, as 70000 does not fit in 16 bits.
    const json controllers_array = json::array({
        3,
        {{"guid", "x"}, {"profile", "good"}},
        {{"guid", good_guid}, {"profile", 1}},
        {{"guid", good_guid}, {"profile", "unknown"}},
        {{"guid", {{"vendor", "1"}, {"product", 2}, {"version", 3}, {"crc16", 4}}}, {"profile", "good"}},
        {{"guid", {{"vendor", 70000}, {"product", 2}, {"version", 3}, {"crc16", 4}}}, {"profile", "good"}},
        {{"guid", {{"vendor", 1}, {"product", 2}, {"version", 3}}}, {"profile", "good"}},
        {{"guid", {{"serial", 7}, {"vendor", 1}, {"product", 2}, {"version", 3}, {"crc16", 4}}}, {"profile", "good"}},
        {{"guid", good_guid}, {"profile", "good"}},
    });
    // An entry's position is the player's number, so a damaged one has to keep its place. The
    // fourth entry must still reach player 3 and not slide down to player 1.
    const json players = json::array({
        {{"device", "Keyboard"}, {"profile", "good"}},
        "player",
        {{"device", 4}},
        {{"device", "Controller"}, {"profile", 9}},
    });
    write(current(profiles_array, controllers_array, players));
    ASSERT_TRUE(profiles::load_controls_config(file()));

    // Two single-player profiles plus "good" and "numbers".
    EXPECT_EQ(profiles::get_input_profile_count(), 4);
    const int good = profiles::get_input_profile_by_key("good");
    ASSERT_GE(good, 0);
    EXPECT_EQ(profiles::get_input_profile_by_key("k"), -1);
    EXPECT_FALSE(profiles::is_input_profile_custom(good));
    for (std::size_t i = 0; i < bad_bindings.size(); ++i) {
        const auto input = static_cast<G>(i);
        EXPECT_EQ(get_input_binding(good, input, 0), kUnbound) << bad_bindings[i].dump();
        EXPECT_EQ(get_input_binding(good, input, 1), key(static_cast<int32_t>(30 + i)));
    }
    const int numbers = profiles::get_input_profile_by_key("numbers");
    EXPECT_EQ(get_input_binding(numbers, G::R, 0), axis(6));

    ASSERT_EQ(profiles::get_controller_count(), 1);
    EXPECT_EQ(profiles::get_controller_guid(0).vendor, 1);
    EXPECT_EQ(profiles::get_controller_profile_index(0), good);

    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Keyboard), good);
    // A "device" that is not text leaves the player unassigned, unlike an unknown name, which
    // reads as a controller.
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(2), InputDevice::Unassigned);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(3), InputDevice::Controller);
    EXPECT_EQ(profiles::get_input_profile_for_player(3, InputDevice::Controller),
              profiles::get_sp_controller_profile_index());
}

TEST_F(ControlsFile, DamagedFileFallsBackToItsBackup) {
    const std::string backup = current(json::array({{{"key", "from_bak"}, {"name", "B"}, {"device", "Keyboard"}}}));
    // Truncated text, an empty file, an array, a bare number and text after the document. The
    // array and the number are valid JSON, but a controls file has to be an object, so they count
    // as damaged too.
    for (const std::string damaged : {"{\"version\": 3, \"profiles\": [", "", "[1, 2]", "42", "{} trailing"}) {
        SCOPED_TRACE(damaged);
        reset_for_tests();
        write(damaged);
        TempFolder::write_text(folder / "controls.json.bak", backup);
        ASSERT_TRUE(profiles::load_controls_config(file()));
        EXPECT_GE(profiles::get_input_profile_by_key("from_bak"), 0);

        // The next save keeps the damaged file as the new backup.
        ASSERT_TRUE(profiles::save_controls_config());
        // Saving rotates whatever the main file holds into ".bak" without judging it. The contents
        // loaded from the old backup are in memory by then and go into the new main file.
        EXPECT_EQ(TempFolder::read_text(folder / "controls.json.bak"), damaged);
        // Index 2, because the two single-player profiles come first.
        EXPECT_EQ(written()["profiles"][2]["key"], "from_bak");
    }
}

// When neither file can be read, the defaults apply and the load changes nothing on disk, so a
// user can still recover the files by hand.
TEST_F(ControlsFile, DamagedFileAndBackupLeaveTheDefaultsAndBothFiles) {
    write("{\"profiles\": tru");
    TempFolder::write_text(folder / "controls.json.bak", "not json");
    EXPECT_FALSE(profiles::load_controls_config(file()));
    EXPECT_EQ(profiles::get_input_profile_count(), 2);
    EXPECT_EQ(get_input_binding(0, G::A, 0), key(44));
    EXPECT_EQ(TempFolder::read_text(file()), "{\"profiles\": tru");
    EXPECT_EQ(TempFolder::read_text(folder / "controls.json.bak"), "not json");
    EXPECT_EQ(TempFolder::list(folder.path()).size(), 2u);
}

TEST_F(ControlsFile, FailedSaveLeavesThePreviousFile) {
    // Nothing has been loaded or saved yet, so there is no remembered path to write to.
    EXPECT_FALSE(profiles::save_controls_config());  // no path yet
    EXPECT_TRUE(TempFolder::list(folder.path()).empty());

    profiles::load_controls_config(file());
    ASSERT_TRUE(profiles::save_controls_config());
    const std::string before = TempFolder::read_text(file());
    // Changes a binding so that a save that did go through would alter the text. Without this the
    // comparison below would prove nothing.
    profiles::set_input_binding(0, G::A, 0, key(5));
    // The save writes to ".temp" first and replaces the real file afterwards. A directory of that
    // name makes the first step fail, before the real file is touched.
    std::filesystem::create_directory(folder / "controls.json.temp");  // cannot be opened for writing
    EXPECT_FALSE(profiles::save_controls_config());
    EXPECT_EQ(TempFolder::read_text(file()), before);
    EXPECT_FALSE(profiles::save_controls_config(folder / "missing_folder" / "controls.json"));
}

TEST_F(ControlsFile, ReadJsonNeedsAGoodStreamAndOneWholeDocument) {
    // The 5 is a marker: on failure the output must keep its earlier value and not become null or
    // half a document.
    json out = 5;
    std::istringstream good("{\"a\": [1, 2]}  \n");
    EXPECT_TRUE(read_json(good, out));
    EXPECT_EQ(out["a"][1], 2);
    // Nothing, a cut-off object, two documents in a row and a misspelt literal. Whitespace after a
    // document is fine, as the stream above shows, but a second value is not.
    for (const char* text : {"", "{\"a\": ", "{} {}", "nul"}) {
        std::istringstream in(text);
        out = 5;
        EXPECT_FALSE(read_json(in, out)) << text;
        EXPECT_EQ(out, 5);
    }
    std::istringstream failed("{}");
    // The text would parse, but a stream that has already failed, as one for an unopened file has,
    // must be refused.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(read_json(failed, out));

    EXPECT_FALSE(read_json_with_backups(folder / "none.json", out));
    // The main file does not exist at all here, so a missing file leads to the backup just as a
    // damaged one does.
    TempFolder::write_text(folder / "none.json.bak", "[true]");
    EXPECT_TRUE(read_json_with_backups(folder / "none.json", out));
    EXPECT_EQ(out, json::array({true}));
}

TEST_F(ControlsFile, TextIsSortedIndentedUtf8WithoutATrailingNewline) {
    // Puts the awkward cases together: keys that differ in case, a quotation mark, a newline, a
    // control character, a non-ASCII letter and an empty array. Keys sort by byte, so "Z" (0x5A)
    // comes before "z" (0x7A).
    const json data = {{"b", json::array({1, "x\"\n\x01"})}, {"a", {{"z", nullptr}, {"Z", "é"}}}, {"e", json::array()}};
    EXPECT_EQ(dump_json(data),
              "{\n    \"a\": {\n        \"Z\": \"é\",\n        \"z\": null\n    },\n    \"b\": [\n        1,\n"
              "        \"x\\\"\\n\\u0001\"\n    ],\n    \"e\": []\n}");
    // The byte 0xFF cannot occur in UTF-8. By default the library throws when it meets one,
    // whereas dump_json replaces it with U+FFFD, so one bad name cannot stop a save.
    EXPECT_EQ(dump_json(json("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace reluxinput
