// The binding profile store: profiles in creation order, their key map, the
// custom lists, the single-player profiles and the per-player tables.

#include <stdexcept>
#include <string>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace detail {

// Fills the tables with explicit "none" values because zero would mean something: 0 is a real
// profile index and also the value of InputDevice::Controller. The profile list, key map and
// custom lists are left as they are.
void ProfileStore::reset_tables() {
    for (auto& row : player_profiles) {
        for (auto& entry : row) {
            entry.store(-1);
        }
    }
    for (auto& device : assigned_devices) {
        device.store(static_cast<uint32_t>(InputDevice::Unassigned));
    }
    sp_keyboard.store(-1);
    sp_controller.store(-1);
}

ProfileStore g_profile_store;

InputProfile& profile_at(int profile) {
    ProfileStore& store = profile_store();
    // An index of -1, which the lookups return for "none", throws here, so callers need to test
    // for it before asking for a profile's fields or bindings.
    if (profile < 0 || static_cast<std::size_t>(profile) >= store.list.size()) {
        throw std::out_of_range("input profile index out of range");
    }
    return store.list[static_cast<std::size_t>(profile)];
}

// Bindings are set up while the store's lock is held (resetting takes no lock),
// so no other writer sees the new profile half made.
int add_profile_locked(ProfileStore& store, const std::string& key, const std::string& name, InputDevice device,
                       bool custom) {
    const int index = store.list.append([&](InputProfile& profile) {
        profile.key = key;
        profile.name = name;
        profile.device = device;
        profile.custom = custom;
        // A zero word decodes to type None with id 0, so a new profile starts with both slots of
        // every input unbound. Defaults come only from a later reset or set.
        for (auto& slots : profile.mappings) {
            for (auto& word : slots) {
                word.store(0, std::memory_order_relaxed);
            }
        }
    });
    // A failed append returns before the key map and custom lists are touched, so neither can hold
    // an index without a record behind it.
    if (index < 0) {
        return -1;
    }
    // The caller must already have looked the key up under the same lock, because nothing here
    // checks for a duplicate before appending.
    store.by_key.emplace(key, index);
    // Only custom profiles for a controller or keyboard are listed, in creation order. Built-in
    // ones are reachable by key or index alone.
    if (custom && device == InputDevice::Controller) {
        store.custom_controller.push_back(index);
    } else if (custom && device == InputDevice::Keyboard) {
        store.custom_keyboard.push_back(index);
    }
    return index;
}

}  // namespace detail

namespace {

using detail::input_index;
using detail::profile_at;
using detail::profile_store;

// Guards the profile table by throwing, whereas the assigned-device functions below ignore a bad
// player or answer Unassigned.
std::size_t player_index(int player) {
    if (player < 0 || player >= kMaxPlayers) {
        throw std::out_of_range("player index out of range");
    }
    return static_cast<std::size_t>(player);
}

// The player table's column for a device, or -1 for Unassigned (and anything else).
int device_column(InputDevice device) {
    switch (device) {
        case InputDevice::Controller:
            return 0;
        case InputDevice::Keyboard:
            return 1;
        default:
            return -1;
    }
}

constexpr const char* kMpKeyboardKeyPrefix = "keyboard_mp_player_";

void store_binding(InputProfile& profile, std::size_t input, std::size_t slot, InputField field) {
    // Type and id travel in one word, so a reader on another thread never pairs a new type with an
    // old id. Keyboard scancode 40, for example, is stored as 0x2800000001: type 1 in the low
    // half, 40 in the high half. The release store pairs with the acquire load in
    // get_input_binding.
    profile.mappings[input][slot].store(field.to_word(), std::memory_order_release);
}

}  // namespace

namespace profiles {

// Lookup and append share one lock, so two callers with the same key cannot both create a profile.
// When the key exists, the name, device and custom arguments are ignored and the stored record
// stays unchanged.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    detail::ProfileStore& store = profile_store();
    std::lock_guard lock(store.mutex);
    const auto found = store.by_key.find(key);
    if (found != store.by_key.end()) {
        return found->second;
    }
    return detail::add_profile_locked(store, key, name, device, custom);
}

int get_input_profile_by_key(const std::string& key) {
    detail::ProfileStore& store = profile_store();
    std::lock_guard lock(store.mutex);
    const auto found = store.by_key.find(key);
    return found == store.by_key.end() ? -1 : found->second;
}

const std::string& get_input_profile_key(int profile) { return profile_at(profile).key; }
const std::string& get_input_profile_name(int profile) { return profile_at(profile).name; }
InputDevice get_input_profile_device(int profile) { return profile_at(profile).device; }
bool is_input_profile_custom(int profile) { return profile_at(profile).custom; }

int get_input_profile_count() { return static_cast<int>(profile_store().list.size()); }

// The list is copied while the lock is held, so the caller can walk the result while other
// profiles are being added.
std::vector<int> get_indices_for_custom_profiles(InputDevice device) {
    detail::ProfileStore& store = profile_store();
    std::lock_guard lock(store.mutex);
    switch (device) {
        case InputDevice::Controller:
            return store.custom_controller;
        case InputDevice::Keyboard:
            return store.custom_keyboard;
        default:
            return {};
    }
}

InputField get_input_binding(int profile, GameInput input, std::size_t slot) {
    const std::size_t index = input_index(input);
    InputProfile& record = profile_at(profile);
    // The slot is tested after the profile is resolved, so a bad profile index throws even when
    // the slot is out of range too.
    if (slot >= kBindingSlots) {
        return {};
    }
    return InputField::from_word(record.mappings[index][slot].load(std::memory_order_acquire));
}

void set_input_binding(int profile, GameInput input, std::size_t slot, InputField field) {
    const std::size_t index = input_index(input);
    InputProfile& record = profile_at(profile);
    if (slot < kBindingSlots) {
        store_binding(record, index, slot, field);
    }
}

void clear_input_binding(int profile, GameInput input) {
    const std::size_t index = input_index(input);
    InputProfile& record = profile_at(profile);
    // Each slot is a separate atomic store, so a concurrent reader may briefly see slot 0 cleared
    // and slot 1 still bound.
    for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
        store_binding(record, index, slot, {});
    }
}

// The defaults follow the device argument; the profile's own device is not consulted.
void reset_input_binding(int profile, InputDevice device, GameInput input) {
    const std::size_t index = input_index(input);
    InputProfile& record = profile_at(profile);
    const std::vector<InputField>& defaults = get_default_mapping_for_input(device, input);
    // Both slots are written every time, so no old binding survives a reset. With one default,
    // slot 0 takes it and slot 1 becomes unbound; with none, both become unbound; a third or later
    // default is not used.
    store_binding(record, index, 0, defaults.empty() ? InputField{} : defaults[0]);
    store_binding(record, index, 1, defaults.size() >= 2 ? defaults[1] : InputField{});
}

void reset_profile_bindings(int profile, InputDevice device) {
    InputProfile& record = profile_at(profile);
    if (device == InputDevice::Keyboard) {
        // Starts at 1 because player 0's multiplayer keyboard profile gets the normal defaults. A
        // profile is recognised by its key alone: "keyboard_mp_player_3" matches when player is 3,
        // is cleared, and the function returns before the defaults loop.
        for (int player = 1; player < kMaxPlayers; ++player) {
            if (record.key == get_mp_keyboard_profile_key(player)) {
                for (std::size_t input = 0; input < kGameInputCount; ++input) {
                    for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
                        store_binding(record, input, slot, {});
                    }
                }
                return;
            }
        }
    }
    for (std::size_t input = 0; input < kGameInputCount; ++input) {
        reset_input_binding(profile, device, static_cast<GameInput>(input));
    }
}

void set_input_profile_for_player(int player, int profile, InputDevice device) {
    const int column = device_column(device);
    // The device is tested before the player, so Unassigned does nothing even with a bad player
    // number, while Controller or Keyboard with that number throws. The profile is stored
    // unchecked, so -1 can be used to clear the entry.
    if (column >= 0) {
        profile_store().player_profiles[player_index(player)][column].store(profile);
    }
}

int get_input_profile_for_player(int player, InputDevice device) {
    const int column = device_column(device);
    if (column < 0) {
        return -1;
    }
    return profile_store().player_profiles[player_index(player)][column].load();
}

void set_assigned_input_device_for_player(int player, InputDevice device) {
    if (player >= 0 && player < kMaxPlayers) {
        profile_store().assigned_devices[player].store(static_cast<uint32_t>(device));
    }
}

InputDevice get_assigned_input_device_for_player(int player) {
    if (player < 0 || player >= kMaxPlayers) {
        return InputDevice::Unassigned;
    }
    return static_cast<InputDevice>(profile_store().assigned_devices[player].load());
}

// Only the devices are cleared. Each player's keyboard and controller profile choices stay in the
// profile table.
void clear_player_assignments() {
    for (auto& device : profile_store().assigned_devices) {
        device.store(static_cast<uint32_t>(InputDevice::Unassigned));
    }
}

// Can be repeated, since existing keys return the same indices. It registers the two single-player
// profiles and points player 0 at them, but sets no bindings, so profiles first created here are
// unbound until something fills them.
void initialize_input_bindings() {
    detail::ProfileStore& store = profile_store();
    const int keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
    const int controller = add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
    store.sp_keyboard.store(keyboard);
    store.sp_controller.store(controller);
    set_input_profile_for_player(0, keyboard, InputDevice::Keyboard);
    set_input_profile_for_player(0, controller, InputDevice::Controller);
}

int get_sp_keyboard_profile_index() { return profile_store().sp_keyboard.load(); }
int get_sp_controller_profile_index() { return profile_store().sp_controller.load(); }

// The key counts players from 0 and the display name from 1: player 0 gives "keyboard_mp_player_0"
// and "Keyboard (Player 1)". reset_profile_bindings compares against this exact text, so changing
// the format changes which profiles it clears.
std::string get_mp_keyboard_profile_key(int player) { return kMpKeyboardKeyPrefix + std::to_string(player); }

std::string get_mp_keyboard_profile_name(int player) { return "Keyboard (Player " + std::to_string(player + 1) + ")"; }

int get_or_create_mp_keyboard_profile_index(int player) {
    detail::ProfileStore& store = profile_store();
    const std::string key = get_mp_keyboard_profile_key(player);
    std::lock_guard lock(store.mutex);
    const auto found = store.by_key.find(key);
    if (found != store.by_key.end()) {
        return found->second;
    }
    // Calls the locked helper directly because add_input_profile would try to take the mutex this
    // function already holds.
    const int index =
        detail::add_profile_locked(store, key, get_mp_keyboard_profile_name(player), InputDevice::Keyboard, false);
    // Player 0 gets the keyboard defaults before the lock is released, so a lookup by key cannot
    // return the profile with its bindings half set. Other players keep the unbound slots from
    // creation, the same state a reset would give players 1 to 127.
    if (index >= 0 && player == 0) {
        reset_profile_bindings(index, InputDevice::Keyboard);
    }
    return index;
}

}  // namespace profiles
}  // namespace reluxinput
