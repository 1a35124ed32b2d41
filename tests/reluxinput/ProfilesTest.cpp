// The input model: the default tables and their lock, the profile store, the
// resets, the player tables, and reading bindings while another thread grows
// the store.

#include <atomic>
#include <stdexcept>
#include <thread>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"

namespace reluxinput {
namespace {

using G = GameInput;
using profiles::get_input_binding;
using profiles::set_input_binding;
using Profiles = phc::test::FreshInput;

// A value-initialised field is the unbound binding; its packed word is 0.
constexpr InputField kUnbound{};
constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// The number is the SDL axis plus one, and the sign is the direction. The offset lets axis 0 have
// both directions: axis(-1) is axis 0 to the left, axis(-2) is axis 1 upwards, and axis(6) is the
// right trigger, SDL axis 5.
constexpr InputField axis(int32_t signed_axis) { return {InputType::ControllerAnalog, signed_axis}; }

// Each list is in slot order. A list with one entry means that the second slot is unbound.
struct DefaultRow {
    GameInput input;
    std::vector<InputField> keyboard;
    std::vector<InputField> controller;
};

// The built-in defaults, written out independently of the code's table.
const std::vector<DefaultRow>& default_rows() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<DefaultRow> rows = {
        {G::Y_AXIS_POS, {key(26)}, {axis(-2)}},
        {G::Y_AXIS_NEG, {key(22)}, {axis(2)}},
        {G::X_AXIS_NEG, {key(4)}, {axis(-1)}},
        {G::X_AXIS_POS, {key(7)}, {axis(1)}},
        {G::A, {key(44)}, {button(0)}},
        {G::B, {key(225)}, {button(2)}},
        {G::Z, {key(20)}, {axis(5)}},
        {G::L, {key(8)}, {button(9)}},
        {G::R, {key(21)}, {axis(6)}},
        {G::START, {key(40)}, {button(6)}},
        {G::C_UP, {key(82)}, {axis(-4), button(8)}},
        {G::C_DOWN, {key(81)}, {axis(4), button(10)}},
        {G::C_LEFT, {key(80)}, {axis(-3), button(3)}},
        {G::C_RIGHT, {key(79)}, {axis(3), button(1)}},
        {G::DPAD_UP, {key(12)}, {button(11)}},
        {G::DPAD_DOWN, {key(14)}, {button(12)}},
        {G::DPAD_LEFT, {key(13)}, {button(13)}},
        {G::DPAD_RIGHT, {key(15)}, {button(14)}},
        {G::TOGGLE_MENU, {key(41)}, {button(4)}},
        {G::ACCEPT_MENU, {key(40)}, {button(0)}},
        {G::BACK_MENU, {key(106)}, {button(2)}},
        {G::APPLY_MENU, {key(9)}, {button(3), button(6)}},
        {G::TAB_LEFT_MENU, {key(107)}, {button(9)}},
        {G::TAB_RIGHT_MENU, {key(108)}, {button(10)}},
    };
    return rows;
}

// Both slots of an input as the default list gives them.
void expect_slots(int profile, GameInput input, const std::vector<InputField>& expected) {
    // A slot with no entry in the list must read as unbound, so passing an empty list checks that
    // both slots are empty.
    EXPECT_EQ(get_input_binding(profile, input, 0), expected.size() > 0 ? expected[0] : kUnbound)
        << get_game_input_enum_name(input);
    EXPECT_EQ(get_input_binding(profile, input, 1), expected.size() > 1 ? expected[1] : kUnbound)
        << get_game_input_enum_name(input);
}

enum class Expect { KeyboardDefaults, ControllerDefaults, Unbound };

// Walks every row of the table, so a profile passes only if each game input matches in both slots,
// not just the inputs a test touched.
void expect_profile(int profile, Expect expect) {
    for (const DefaultRow& row : default_rows()) {
        switch (expect) {
            case Expect::KeyboardDefaults:
                expect_slots(profile, row.input, row.keyboard);
                break;
            case Expect::ControllerDefaults:
                expect_slots(profile, row.input, row.controller);
                break;
            case Expect::Unbound:
                expect_slots(profile, row.input, {});
                break;
        }
    }
}

TEST_F(Profiles, DefaultTablesHoldTheBuiltInBindings) {
    // Fatal on purpose: the loops here and in expect_profile cover only the inputs that have a
    // row, so a new game input without one would otherwise go unchecked.
    ASSERT_EQ(default_rows().size(), kGameInputCount);
    for (const DefaultRow& row : default_rows()) {
        EXPECT_EQ(get_default_mapping_for_input(InputDevice::Keyboard, row.input), row.keyboard)
            << get_game_input_enum_name(row.input);
        EXPECT_EQ(get_default_mapping_for_input(InputDevice::Controller, row.input), row.controller)
            << get_game_input_enum_name(row.input);
        EXPECT_TRUE(get_default_mapping_for_input(InputDevice::Unassigned, row.input).empty());
    }
    // Reading past the last input gives an empty list, while the setters raise out_of_range for
    // the same value.
    EXPECT_TRUE(get_default_mapping_for_input(InputDevice::Keyboard, G::COUNT).empty());
}

TEST_F(Profiles, DefaultsChangeOnlyBeforeTheirFirstRead) {
    // The list replaces the built-in one as a whole. Both changes come before anything reads the
    // defaults, since the first read locks the tables for controller and keyboard alike.
    set_default_mapping_for_controller(G::BACK_MENU, {button(2), button(1)});
    set_default_mapping_for_keyboard(G::A, {key(44), key(45)});
    EXPECT_THROW(set_default_mapping_for_keyboard(G::COUNT, {}), std::out_of_range);

    const int profile = profiles::add_input_profile("p", "P", InputDevice::Controller, false);
    // A new profile starts unbound, so the two buttons expected next can only have come from the
    // changed default table.
    profiles::reset_input_binding(profile, InputDevice::Controller, G::BACK_MENU);
    expect_slots(profile, G::BACK_MENU, {button(2), button(1)});
    EXPECT_EQ(get_default_mapping_for_input(InputDevice::Keyboard, G::A), (std::vector<InputField>{key(44), key(45)}));

    // Both setters have the same signature, so one loop can try each of them after the defaults
    // have been read.
    for (auto set : {&set_default_mapping_for_controller, &set_default_mapping_for_keyboard}) {
        try {
            set(G::A, {});
            // Reached only if the setter did not throw; without it a setter that quietly succeeded
            // would pass.
            ADD_FAILURE() << "a default changed after it was read";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot set default mapping after it has been used.");
        }
    }
    // The refused call passed an empty list, so finding button 0 still there shows that it threw
    // before it changed the table.
    EXPECT_EQ(get_default_mapping_for_input(InputDevice::Controller, G::A), std::vector{button(0)});
}

TEST_F(Profiles, AddingUnderAKnownKeyChangesNothing) {
    const int first = profiles::add_input_profile("pad", "Pad", InputDevice::Controller, true);
    // Puts a value in the profile that is neither unbound nor A's default, so that a second add
    // which cleared or reset the bindings would be noticed.
    set_input_binding(first, G::A, 0, button(5));
    // Name, device and custom flag all differ from the first call. The key alone decides: the
    // existing index comes back and the other arguments are ignored.
    EXPECT_EQ(profiles::add_input_profile("pad", "Other", InputDevice::Keyboard, false), first);
    EXPECT_EQ(profiles::get_input_profile_count(), 1);
    EXPECT_EQ(profiles::get_input_profile_name(first), "Pad");
    EXPECT_EQ(profiles::get_input_profile_device(first), InputDevice::Controller);
    EXPECT_TRUE(profiles::is_input_profile_custom(first));
    EXPECT_EQ(get_input_binding(first, G::A, 0), button(5));
    // The repeated add must not list the profile a second time.
    EXPECT_EQ(profiles::get_indices_for_custom_profiles(InputDevice::Controller), std::vector{first});
    // An unused key creates a profile with no bindings, even for the keyboard; defaults arrive
    // only through a reset.
    expect_slots(profiles::add_input_profile("new", "New", InputDevice::Keyboard, false), G::A, {});
}

TEST_F(Profiles, CustomProfilesAreListedPerDeviceInCreationOrder) {
    const int keyboard_a = profiles::add_input_profile("ka", "KA", InputDevice::Keyboard, true);
    profiles::add_input_profile("plain", "Plain", InputDevice::Keyboard, false);
    const int pad = profiles::add_input_profile("c", "C", InputDevice::Controller, true);
    // Custom but for no device, so it takes an index without appearing in a per-device list.
    profiles::add_input_profile("u", "U", InputDevice::Unassigned, true);
    const int keyboard_b = profiles::add_input_profile("kb", "KB", InputDevice::Keyboard, true);

    EXPECT_EQ(profiles::get_indices_for_custom_profiles(InputDevice::Keyboard), (std::vector{keyboard_a, keyboard_b}));
    EXPECT_EQ(profiles::get_indices_for_custom_profiles(InputDevice::Controller), std::vector{pad});
    EXPECT_TRUE(profiles::get_indices_for_custom_profiles(InputDevice::Unassigned).empty());
    // Indices count up from 0 in the order of creation, whatever the device or custom flag: ka is
    // 0, plain 1, c 2 and u 3.
    EXPECT_EQ(profiles::get_input_profile_by_key("u"), 3);
    EXPECT_EQ(profiles::get_input_profile_by_key("missing"), -1);
}

TEST_F(Profiles, SlotsBeyondTheSecondReadUnboundAndAreNeverWritten) {
    const int profile = profiles::add_input_profile("p", "P", InputDevice::Keyboard, false);
    set_input_binding(profile, G::Z, 0, key(20));
    set_input_binding(profile, G::Z, 1, key(21));
    // A slot past the second is dropped without an exception, unlike a bad game input or profile
    // index. The read of slot 1 afterwards shows that the value did not land in its neighbour.
    set_input_binding(profile, G::Z, 2, key(22));
    EXPECT_EQ(get_input_binding(profile, G::Z, 2), kUnbound);
    EXPECT_EQ(get_input_binding(profile, G::Z, 1), key(21));
    profiles::clear_input_binding(profile, G::Z);
    expect_slots(profile, G::Z, {});
}

TEST_F(Profiles, GameInputsBeyondTheLastAndUnknownIndicesRaiseOutOfRange) {
    const int profile = profiles::add_input_profile("p", "P", InputDevice::Keyboard, false);
    // COUNT is one past the last input, so it tests the exact edge; the cast of 99 below tests a
    // value well beyond it.
    EXPECT_THROW(get_input_binding(profile, G::COUNT, 0), std::out_of_range);
    EXPECT_THROW(set_input_binding(profile, G::COUNT, 0, key(4)), std::out_of_range);
    EXPECT_THROW(profiles::clear_input_binding(profile, static_cast<G>(99)), std::out_of_range);
    EXPECT_THROW(profiles::reset_input_binding(profile, InputDevice::Keyboard, G::COUNT), std::out_of_range);
    // The store holds a single profile here, so profile + 1 is the first index not in use.
    EXPECT_THROW(get_input_binding(profile + 1, G::A, 0), std::out_of_range);
    EXPECT_THROW(profiles::get_input_profile_key(-1), std::out_of_range);
    // Players run from 0 to 127. The profile table raises for 128, whereas the device table
    // ignores players out of range.
    EXPECT_THROW(profiles::set_input_profile_for_player(128, profile, InputDevice::Keyboard), std::out_of_range);
}

TEST_F(Profiles, ResettingOneInputTakesBothSlotsFromTheDefaults) {
    const struct {
        InputDevice device;
        GameInput input;
        InputField slot0, slot1;
    } cases[] = {
        {InputDevice::Controller, G::C_LEFT, axis(-3), button(3)},
        {InputDevice::Controller, G::A, button(0), kUnbound},
        {InputDevice::Controller, G::APPLY_MENU, button(3), button(6)},
        {InputDevice::Keyboard, G::C_LEFT, key(80), kUnbound},
        {InputDevice::Keyboard, G::TAB_RIGHT_MENU, key(108), kUnbound},
        {InputDevice::Unassigned, G::A, kUnbound, kUnbound},
    };
    const int profile = profiles::add_input_profile("p", "P", InputDevice::Controller, false);
    for (const auto& c : cases) {
        // Fills both slots with keys that none of these defaults use, so each slot has to be
        // overwritten. For A on the controller, slot 0 becomes button 0 and slot 1 must be
        // emptied, not left at 98.
        set_input_binding(profile, c.input, 0, key(99));
        set_input_binding(profile, c.input, 1, key(98));
        // The device argument picks the default table, not the profile's own device: this is a
        // controller profile, yet the keyboard rows expect keys. Unassigned has no defaults and so
        // clears both slots.
        profiles::reset_input_binding(profile, c.device, c.input);
        EXPECT_EQ(get_input_binding(profile, c.input, 0), c.slot0) << get_game_input_enum_name(c.input);
        EXPECT_EQ(get_input_binding(profile, c.input, 1), c.slot1) << get_game_input_enum_name(c.input);
    }
}

TEST_F(Profiles, ResettingAProfileLeavesLaterPlayersKeyboardProfilesUnbound) {
    // Creates the single-player profiles; before this call their index getters return -1.
    profiles::initialize_input_bindings();
    const int custom = profiles::add_input_profile("mine", "Mine", InputDevice::Keyboard, true);
    // The key has the form of a multiplayer keyboard key, but 128 is past the last player, so a
    // reset treats it like an ordinary keyboard profile and fills in the defaults.
    const int beyond = profiles::add_input_profile("keyboard_mp_player_128", "x", InputDevice::Keyboard, false);
    const int mp0 = profiles::get_or_create_mp_keyboard_profile_index(0);
    const int mp3 = profiles::get_or_create_mp_keyboard_profile_index(3);
    const int mp127 = profiles::get_or_create_mp_keyboard_profile_index(127);
    const struct {
        int profile;
        InputDevice device;
        Expect expect;
    } cases[] = {
        {profiles::get_sp_keyboard_profile_index(), InputDevice::Keyboard, Expect::KeyboardDefaults},
        {profiles::get_sp_controller_profile_index(), InputDevice::Controller, Expect::ControllerDefaults},
        {custom, InputDevice::Keyboard, Expect::KeyboardDefaults},
        {beyond, InputDevice::Keyboard, Expect::KeyboardDefaults},
        {mp0, InputDevice::Keyboard, Expect::KeyboardDefaults},
        {mp3, InputDevice::Keyboard, Expect::Unbound},
        {mp127, InputDevice::Keyboard, Expect::Unbound},
        {mp3, InputDevice::Controller, Expect::ControllerDefaults},
        {custom, InputDevice::Unassigned, Expect::Unbound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(profiles::get_input_profile_key(c.profile));
        // Every slot of every input is made dirty first. A profile expected to be unbound must
        // then have been cleared by the reset, not merely never filled.
        for (std::size_t input = 0; input < kGameInputCount; ++input) {
            set_input_binding(c.profile, static_cast<G>(input), 0, key(99));
            set_input_binding(c.profile, static_cast<G>(input), 1, key(98));
        }
        // The exception is narrow: it applies to the keyboard profiles of players after the first,
        // and only when resetting to the keyboard. Player 3's profile ends up unbound that way,
        // yet takes all the defaults when reset to the controller.
        profiles::reset_profile_bindings(c.profile, c.device);
        expect_profile(c.profile, c.expect);
    }
}

TEST_F(Profiles, MultiplayerKeyboardProfilesAreCreatedOnce) {
    // The key counts players from 0 and the displayed name from 1, so player 2's profile is shown
    // as Player 3.
    EXPECT_EQ(profiles::get_mp_keyboard_profile_key(0), "keyboard_mp_player_0");
    EXPECT_EQ(profiles::get_mp_keyboard_profile_name(0), "Keyboard (Player 1)");
    const int first = profiles::get_or_create_mp_keyboard_profile_index(0);
    const int third = profiles::get_or_create_mp_keyboard_profile_index(2);
    EXPECT_EQ(profiles::get_or_create_mp_keyboard_profile_index(2), third);
    EXPECT_EQ(profiles::get_input_profile_key(third), "keyboard_mp_player_2");
    EXPECT_EQ(profiles::get_input_profile_name(third), "Keyboard (Player 3)");
    EXPECT_EQ(profiles::get_input_profile_device(third), InputDevice::Keyboard);
    EXPECT_FALSE(profiles::is_input_profile_custom(third));
    // Creation already applies the reset rule, with no reset call here: player 0 starts with the
    // keyboard defaults, later players start empty.
    expect_profile(first, Expect::KeyboardDefaults);
    expect_profile(third, Expect::Unbound);
}

TEST_F(Profiles, SinglePlayerProfilesBecomePlayerZerosProfiles) {
    EXPECT_EQ(profiles::get_sp_keyboard_profile_index(), -1);
    EXPECT_EQ(profiles::get_sp_controller_profile_index(), -1);
    profiles::initialize_input_bindings();
    // Called twice on purpose: the second call must find both profiles by their keys and leave the
    // count at 2.
    profiles::initialize_input_bindings();
    EXPECT_EQ(profiles::get_input_profile_count(), 2);
    EXPECT_EQ(profiles::get_input_profile_key(0), "keyboard_sp");
    EXPECT_EQ(profiles::get_input_profile_name(0), "Keyboard (SP)");
    EXPECT_EQ(profiles::get_input_profile_key(1), "controller_sp");
    EXPECT_EQ(profiles::get_input_profile_name(1), "Controller (SP)");
    EXPECT_EQ(profiles::get_input_profile_device(1), InputDevice::Controller);
    EXPECT_EQ(profiles::get_sp_keyboard_profile_index(), 0);
    EXPECT_EQ(profiles::get_sp_controller_profile_index(), 1);
    // Initialising also enters the two profiles in player 0's table; player 1 gets none and reads
    // -1.
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Keyboard), 0);
    EXPECT_EQ(profiles::get_input_profile_for_player(0, InputDevice::Controller), 1);
    EXPECT_EQ(profiles::get_input_profile_for_player(1, InputDevice::Keyboard), -1);
}

TEST_F(Profiles, PlayerTablesIgnoreUnassignedAndPlayersBeyondTheLast) {
    // No profiles exist in this test, so the table stores whatever index it is given without
    // checking that it refers to one.
    profiles::set_input_profile_for_player(5, 7, InputDevice::Controller);
    profiles::set_input_profile_for_player(5, 8, InputDevice::Keyboard);
    // There is no table for Unassigned, so 9 is dropped, and the two indices stored before it must
    // be unchanged.
    profiles::set_input_profile_for_player(5, 9, InputDevice::Unassigned);
    EXPECT_EQ(profiles::get_input_profile_for_player(5, InputDevice::Controller), 7);
    EXPECT_EQ(profiles::get_input_profile_for_player(5, InputDevice::Keyboard), 8);
    EXPECT_EQ(profiles::get_input_profile_for_player(5, InputDevice::Unassigned), -1);

    profiles::set_assigned_input_device_for_player(5, InputDevice::Keyboard);
    profiles::set_assigned_input_device_for_player(200, InputDevice::Keyboard);
    profiles::set_assigned_input_device_for_player(-1, InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(5), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(200), InputDevice::Unassigned);
    // Player 127 is the last valid one. Reading it shows that the writes to 200 and -1 were
    // discarded and not clamped or wrapped onto it.
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(127), InputDevice::Unassigned);

    profiles::clear_player_assignments();
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(5), InputDevice::Unassigned);
    // Clearing the assignments resets the devices only; the profile chosen for a player survives.
    EXPECT_EQ(profiles::get_input_profile_for_player(5, InputDevice::Keyboard), 8);
}

TEST_F(Profiles, BindingsAreOneWordWithTheTypeInTheLowHalf) {
    const InputField field{InputType::ControllerAnalog, -3};
    // The number takes the high 32 bits in two's complement, so -3 becomes FFFFFFFD, and the
    // analog type, 4, fills the low 32 bits.
    EXPECT_EQ(field.to_word(), 0xFFFFFFFD'00000004ull);
    EXPECT_EQ(InputField::from_word(field.to_word()), field);
    EXPECT_EQ(kUnbound.to_word(), 0u);
}

// The game thread reads bindings, keys and the player table while the main
// thread adds far more profiles than fit in one block of storage and keeps
// rewriting a binding: every read must see a whole value the writer stored, and
// a key read before the growth must still be intact after it.
TEST_F(Profiles, ReadersSeeWholeValuesWhileTheStoreGrows) {
    profiles::initialize_input_bindings();
    // Held as a reference, not a copy, so the comparison at the end fails if growing the store
    // moves or frees the string.
    const std::string& key_before = profiles::get_input_profile_key(0);
    // The two values differ in both type and number, so a word put together from halves of each
    // matches neither and is counted as torn.
    const InputField first = key(4), second{InputType::ControllerAnalog, -6};
    set_input_binding(0, G::A, 0, first);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const InputField seen = get_input_binding(0, G::A, 0);
            if (seen != first && seen != second)
                torn.fetch_add(1);
            const int count = profiles::get_input_profile_count();
            // The newest profile must already have its key once the count includes it, so a
            // profile has to be filled in before the new count becomes visible.
            if (profiles::get_input_profile_key(count - 1).empty())
                torn.fetch_add(1);
            // Player 0's keyboard profile was set to index 0 by the initialisation and nothing
            // changes it afterwards, so any other value is an error.
            if (profiles::get_input_profile_for_player(0, InputDevice::Keyboard) != 0)
                torn.fetch_add(1);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        const int index =
            profiles::add_input_profile("grow_" + std::to_string(i), "Grow", InputDevice::Controller, i % 2 == 0);
        ASSERT_GE(index, 0);
        profiles::reset_profile_bindings(index, InputDevice::Controller);
        // Even rounds store the second value and odd rounds the first. As the slot starts with the
        // first, every round really changes it under the reader.
        set_input_binding(0, G::A, 0, i % 2 ? first : second);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(key_before, "keyboard_sp");
    // The 2 single-player profiles plus 3000 added ones; the last index is therefore 3001, checked
    // next.
    EXPECT_EQ(profiles::get_input_profile_count(), 3002);
    expect_profile(3001, Expect::ControllerDefaults);
}

}  // namespace
}  // namespace reluxinput
