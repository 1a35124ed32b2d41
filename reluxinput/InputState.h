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

// The store is a plain global (no static initialiser reaches it): the game
// thread's reads should not pay for a guarded local static.
extern ProfileStore g_profile_store;
inline ProfileStore& profile_store() { return g_profile_store; }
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
int add_profile_locked(ProfileStore& store, const std::string& key, const std::string& name, InputDevice device,
                       bool custom);

// Each Part's reset for reset_for_tests.
void reset_defaults();
void reset_game_input_texts();
void reset_players();
void reset_controls_file();
void reset_live_input();
void reset_committed_players();
void reset_binding();

// The runtime's logical time (time_since_start, or a steady clock without it).
int64_t now();
// The UI's record, as last installed (valid for the life of the process).
const UiHooks& ui_hooks();
// The general page's gyro sensitivity in percent (100 without it).
double gyro_sensitivity_percent();

// The deadzone setting in percent, for the controller reads.
double joystick_deadzone_percent();
// The rumble strength option in percent, or a negative value without the option.
double rumble_strength_percent();
// Drives the high-frequency motor of every polled controller (all) or of the
// one controller, under the controllers lock; a controller whose request
// failed once is never asked again.
void rumble_controllers(bool all, SDL_GameController* only, uint16_t level);
void reset_rumble();

// One controller as the last poll saw it: buttons 0 to 20 as bits, the six axes.
struct PadSnapshot {
    SDL_GameController* controller = nullptr;
    uint32_t buttons = 0;
    std::array<int16_t, 6> axes{};
};
PadSnapshot snapshot(SDL_GameController* controller);

// What one read of a player's bindings consults, taken once per read: the
// controllers (every polled one in single-player mode, else the player's own),
// copied under one hold of the controllers lock, the keyboard snapshot and the
// right-stick suppression.
struct ControllerView {
    std::vector<PadSnapshot> pads;
    const uint8_t* keys = nullptr;
    int key_count = 0;
    uint16_t modifiers = 0;
    bool right_suppressed = false;
};
void take_controller_view(int player, ControllerView& view);

inline bool view_key(const ControllerView& view, int scancode) {
    if (view.keys == nullptr || scancode < 0 || scancode >= view.key_count || view.keys[scancode] == 0) {
        return false;
    }
    return !should_override_keystate(scancode, view.modifiers);
}

inline bool view_button(const ControllerView& view, int button) {
    if (button < 0 || button > 20)
        return false;
    for (const PadSnapshot& pad : view.pads) {
        if ((pad.buttons >> button & 1u) != 0)
            return true;
    }
    return false;
}

// The axis direction in 0 to 1: the SDL axis n - 1 of signed axis +-n, negated
// for the negative direction; the largest over the view's controllers.
inline float view_axis(const ControllerView& view, int signed_axis, bool allow_suppression) {
    if (signed_axis == 0 || signed_axis < -6 || signed_axis > 6)
        return 0.0f;
    const int axis = (signed_axis < 0 ? -signed_axis : signed_axis) - 1;
    if (allow_suppression && (axis == 2 || axis == 3) && view.right_suppressed)
        return 0.0f;
    float best = 0.0f;
    for (const PadSnapshot& pad : view.pads) {
        float value = pad.axes[axis] * (1.0f / 32768.0f);
        if (signed_axis < 0)
            value = -value;
        value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        if (value > best)
            best = value;
    }
    return best;
}

}  // namespace reluxinput::detail
