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


struct LiveState {
    // The controllers lock: the records and the polled list.
    std::mutex controllers_mutex;
    std::map<int32_t, ControllerState> controllers;
    std::vector<detail::PadSnapshot> polled;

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

const uint8_t* keyboard_state(int* length) {
    const HostInputSources source = sources();
    return source.keyboard_state ? source.keyboard_state(length) : SDL_GetKeyboardState(length);
}

uint16_t keyboard_modifiers() {
    const HostInputSources source = sources();
    return source.keyboard_modifiers ? source.keyboard_modifiers() : static_cast<uint16_t>(SDL_GetModState());
}

void poll_inputs() {
    LiveState& state = live();
    int length = 0;
    const uint8_t* keys = keyboard_state(&length);
    state.key_count.store(0);
    state.keys.store(keys);
    state.key_count.store(keys != nullptr ? length : 0);
    state.modifiers.store(keyboard_modifiers());
    std::lock_guard lock(state.controllers_mutex);
    state.polled.clear();
    for (const auto& [instance, record] : state.controllers) {
        if (record.controller != nullptr) state.polled.push_back(detail::snapshot(record.controller));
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

bool game_input_disabled() {
    const HostInputSources source = sources();
    return source.ui_capturing_input != nullptr && source.ui_capturing_input();
}

void set_host_input_sources(const HostInputSources& host_sources) {
    std::lock_guard lock(live().sources_mutex);
    live().sources = host_sources;
}

namespace detail {

double joystick_deadzone_percent() {
    const HostInputSources source = sources();
    return source.joystick_deadzone_percent ? source.joystick_deadzone_percent() : 0.0;
}

PadSnapshot snapshot(SDL_GameController* controller) {
    PadSnapshot pad;
    pad.controller = controller;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button))) {
            pad.buttons |= 1u << button;
        }
    }
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
        pad.axes[axis] = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    }
    return pad;
}

void take_controller_view(int player, ControllerView& view) {
    view.pads.clear();
    LiveState& state = live();
    view.key_count = state.key_count.load();
    view.keys = state.keys.load();
    view.modifiers = state.modifiers.load();
    view.right_suppressed = state.right_analog_suppressed.load();
    if (players::is_single_player_mode()) {
        std::lock_guard lock(state.controllers_mutex);
        view.pads.assign(state.polled.begin(), state.polled.end());
        return;
    }
    SDL_GameController* controller = players::get_committed_player(player).controller;
    if (controller == nullptr) return;
    std::lock_guard lock(state.controllers_mutex);
    const auto polled = std::find_if(state.polled.begin(), state.polled.end(),
                                     [controller](const PadSnapshot& pad) { return pad.controller == controller; });
    // A controller that has left the polled list (unplugged, or not polled
    // yet) is read directly; a disconnected one reads released.
    view.pads.push_back(polled != state.polled.end() ? *polled : snapshot(controller));
}

double rumble_strength_percent() {
    const HostInputSources source = sources();
    if (!source.has_rumble_strength_option || !source.has_rumble_strength_option() ||
        !source.rumble_strength_percent) {
        return -1.0;
    }
    return source.rumble_strength_percent();
}

void rumble_controllers(bool all, SDL_GameController* only, uint16_t level) {
    LiveState& state = live();
    std::lock_guard lock(state.controllers_mutex);
    const auto drive = [level](ControllerState& record) {
        if (record.rumble_unsupported) return;
        if (SDL_GameControllerRumble(record.controller, 0, level, 1000000) != 0) {
            record.rumble_unsupported = true;
        }
    };
    for (auto& entry : state.controllers) {
        ControllerState& record = entry.second;
        if (record.controller == nullptr) continue;
        if (all) {
            const bool polled = std::any_of(state.polled.begin(), state.polled.end(),
                                            [&record](const PadSnapshot& pad) { return pad.controller == record.controller; });
            if (polled) drive(record);
        } else if (record.controller == only) {
            drive(record);
        }
    }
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
    reluxinput::detail::ControllerView view;
    reluxinput::detail::take_controller_view(player, view);
    return reluxinput::detail::view_button(view, button);
}

float controller_axis_state(int player, int signed_axis, bool allow_suppression) {
    reluxinput::detail::ControllerView view;
    reluxinput::detail::take_controller_view(player, view);
    return reluxinput::detail::view_axis(view, signed_axis, allow_suppression);
}
