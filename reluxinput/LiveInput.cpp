// Live host input: the SDL event handling for controllers coming and going,
// one record per open game controller, and the snapshot that the game
// thread's reads use until its next poll.

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

constexpr int kReturnScancode = 40;
constexpr uint16_t kAltModifiers = KMOD_LALT | KMOD_RALT;

struct LiveState {
    // The controllers lock: the records and the polled list.
    std::mutex controllers_mutex;
    std::map<int32_t, ControllerState> controllers;
    std::vector<SDL_GameController*> polled;

    std::atomic<const uint8_t*> keys{nullptr};
    std::atomic<int> key_count{0};
    std::atomic<uint16_t> modifiers{0};
    std::atomic<bool> right_analog_suppressed{false};
    bool exit_requested = false;

    std::mutex sources_mutex;
    HostInputSources sources;
};

LiveState& live() {
    static LiveState state;
    return state;
}

HostInputSources sources() {
    std::lock_guard lock(live().sources_mutex);
    return live().sources;
}

void on_controller_added(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (controller != nullptr) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const char* path = SDL_GameControllerPath(controller);
        std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
        std::printf("  Path: %s\n", path != nullptr ? path : "");
        add_controller_state(device_index, controller);
        if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
            SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        }
    }
    const ControllerGUID guid = profiles::get_guid_from_sdl_controller(controller);
    if (profiles::get_controller_by_guid(guid) >= 0) {
        return;
    }
    if (players::is_single_player_mode()) {
        profiles::defer_controller(guid);
    } else {
        profiles::add_controller(guid, profiles::get_or_create_controller_profile(guid));
    }
}

}  // namespace

void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (live().exit_requested) {
            break;
        }
        live().exit_requested = sdl_event_filter(nullptr, &event) != 0;
    }
}

int sdl_event_filter(void*, SDL_Event* event) {
    switch (event->type) {
    case SDL_CONTROLLERDEVICEADDED:
        on_controller_added(event->cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", event->cdevice.which);
        remove_controller_state(event->cdevice.which);
        break;
    default:
        break;
    }
    return 0;
}

void poll_inputs() {
    LiveState& state = live();
    const HostInputSources source = sources();
    int length = 0;
    const uint8_t* keys =
        source.keyboard_state ? source.keyboard_state(&length) : SDL_GetKeyboardState(&length);
    state.key_count.store(0);
    state.keys.store(keys);
    state.key_count.store(keys != nullptr ? length : 0);
    state.modifiers.store(source.keyboard_modifiers ? source.keyboard_modifiers()
                                                    : static_cast<uint16_t>(SDL_GetModState()));
    std::lock_guard lock(state.controllers_mutex);
    state.polled.clear();
    for (const auto& [instance, record] : state.controllers) {
        if (record.controller != nullptr) state.polled.push_back(record.controller);
    }
}

void add_controller_state(int, SDL_GameController* controller) {
    const int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    std::lock_guard lock(live().controllers_mutex);
    live().controllers[instance].controller = controller;
}

void remove_controller_state(int32_t instance) {
    std::lock_guard lock(live().controllers_mutex);
    live().controllers.erase(instance);
}

bool has_controller_state(int32_t instance) {
    std::lock_guard lock(live().controllers_mutex);
    return live().controllers.count(instance) != 0;
}

SDL_GameController* get_controller_from_joystick_id(int32_t instance) {
    std::lock_guard lock(live().controllers_mutex);
    const auto found = live().controllers.find(instance);
    return found == live().controllers.end() ? nullptr : found->second.controller;
}

void set_right_analog_suppressed(bool suppressed) { live().right_analog_suppressed.store(suppressed); }
bool get_right_analog_suppressed() { return live().right_analog_suppressed.load(); }

bool should_override_keystate(int scancode, uint16_t modifiers) {
    return scancode == kReturnScancode && (modifiers & kAltModifiers) != 0;
}

bool game_input_disabled() {
    const HostInputSources source = sources();
    return source.ui_capturing_input != nullptr && source.ui_capturing_input();
}

void set_host_input_sources(const HostInputSources& host_sources) {
    std::lock_guard lock(live().sources_mutex);
    live().sources = host_sources;
}

namespace detail {

bool key_held(int scancode) {
    const LiveState& state = live();
    const int length = state.key_count.load();
    const uint8_t* keys = state.keys.load();
    if (keys == nullptr || scancode < 0 || scancode >= length || keys[scancode] == 0) return false;
    return !should_override_keystate(scancode, state.modifiers.load());
}

double joystick_deadzone_percent() {
    const HostInputSources source = sources();
    return source.joystick_deadzone_percent ? source.joystick_deadzone_percent() : 0.0;
}

template <typename Read>
void for_player_controllers(int player, Read read) {
    LiveState& state = live();
    if (players::is_single_player_mode()) {
        std::lock_guard lock(state.controllers_mutex);
        for (SDL_GameController* controller : state.polled) read(controller);
        return;
    }
    SDL_GameController* controller = players::get_committed_player(player).controller;
    if (controller == nullptr) return;
    std::lock_guard lock(state.controllers_mutex);
    read(controller);
}

void reset_live_input() {
    LiveState& state = live();
    {
        std::lock_guard lock(state.controllers_mutex);
        state.controllers.clear();
        state.polled.clear();
    }
    state.keys.store(nullptr);
    state.key_count.store(0);
    state.modifiers.store(0);
    state.right_analog_suppressed.store(false);
    state.exit_requested = false;
    std::lock_guard lock(state.sources_mutex);
    state.sources = {};
}

}  // namespace detail
}  // namespace reluxinput

bool controller_button_state(int player, int button) {
    if (button < 0 || button > SDL_CONTROLLER_BUTTON_TOUCHPAD) return false;
    bool held = false;
    reluxinput::detail::for_player_controllers(player, [&](SDL_GameController* controller) {
        held = held || SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button)) != 0;
    });
    return held;
}

float controller_axis_state(int player, int signed_axis, bool allow_suppression) {
    if (signed_axis == 0 || signed_axis < -SDL_CONTROLLER_AXIS_MAX || signed_axis > SDL_CONTROLLER_AXIS_MAX) {
        return 0.0f;
    }
    const int n = signed_axis < 0 ? -signed_axis : signed_axis;
    const int axis = n - 1;
    const bool suppressed = allow_suppression && (axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY) &&
                            reluxinput::get_right_analog_suppressed();
    float best = 0.0f;
    reluxinput::detail::for_player_controllers(player, [&](SDL_GameController* controller) {
        float value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis)) * (1.0f / 32768.0f);
        if (signed_axis < 0) value = -value;
        if (suppressed) value = 0.0f;
        value = std::clamp(value, 0.0f, 1.0f);
        if (std::fabs(value) > std::fabs(best)) best = value;
    });
    return best;
}
