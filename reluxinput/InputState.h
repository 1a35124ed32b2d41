#pragma once
// The subsystem's process-wide state, shared by its source files (not part of
// the boundary header).

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "reluxinput/ReluxInput.h"
#include "reluxinput/StableList.h"

namespace reluxinput::detail {

struct ProfileStore {
    // Serialises every change to the store and guards the key map and the
    // custom lists; readers of published profiles take no lock.
    std::mutex mutex;
    StableList<InputProfile> list;
    std::unordered_map<std::string, int> by_key;
    std::vector<int> custom_controller;
    std::vector<int> custom_keyboard;
    std::atomic<int32_t> sp_keyboard{-1};
    std::atomic<int32_t> sp_controller{-1};
    // Column 0 the controller profile, column 1 the keyboard profile.
    std::array<std::array<std::atomic<int32_t>, 2>, kMaxPlayers> player_profiles;
    std::array<std::atomic<uint32_t>, kMaxPlayers> assigned_devices;

    ProfileStore() { reset_tables(); }
    void reset_tables();
};

struct ControllerStore {
    std::mutex mutex;  // serialises changes; guards the hash map and the deferred map
    StableList<Controller> list;
    std::unordered_map<uint64_t, int> by_hash;
    std::map<uint64_t, ControllerGUID> deferred;
};

ProfileStore& profile_store();
ControllerStore& controller_store();

// The array index of a game input; std::out_of_range for 24 or more.
inline std::size_t input_index(GameInput input) {
    const auto index = static_cast<std::size_t>(input);
    if (index >= kGameInputCount) {
        throw std::out_of_range("game input out of range");
    }
    return index;
}

// The published profile at an index; std::out_of_range for any other index.
InputProfile& profile_at(int profile);

// Fills a fresh profile's fields (its bindings are all unbound) and publishes it.
int add_profile_locked(ProfileStore& store, const std::string& key, const std::string& name,
                       InputDevice device, bool custom);

// Each Part's reset for reset_for_tests.
void reset_defaults();
void reset_game_input_texts();
void reset_players();
void reset_controls_file();
void reset_live_input();
void reset_committed_players();

// Live input for the controller reads: whether a key of the last snapshot is
// held (Return with Alt never is), and the deadzone setting in percent.
bool key_held(int scancode);
double joystick_deadzone_percent();

}  // namespace reluxinput::detail
