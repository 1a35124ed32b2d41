// Live host input: the SDL event filter (what input does with each event and
// what the UI gets), one record per open game controller with its gyro
// motion, the mouse motion, and the snapshot that the game thread's reads use
// until its next poll.

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "execution/verbosity/Verbosity.h"
#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

// SDL reports acceleration in metres per second squared; dividing by this gives multiples of g.
constexpr float kStandardGravity = 9.80665f;
// SDL reports gyro rates in radians per second; the motion processing is fed degrees per second.
constexpr float kRadiansToDegrees = 57.29578f;

// Three kinds of state live here: maps and sums under one of the two locks, atomics that can be
// read without a lock, and plain fields that belong to the main thread. The event handlers fill
// it, poll_inputs turns it into the snapshot, and the read functions below consume that.
struct LiveState {
    // The controllers lock: the records and the polled list.
    std::mutex controllers_mutex;
    // Keyed by the SDL joystick instance id, as are the two rotation maps.
    std::map<int32_t, ControllerState> controllers;
    std::vector<detail::PadSnapshot> polled;

    // The motion lock: accumulated and published rotation deltas live in the
    // records but are only touched under this lock (never with the other one).
    std::mutex motion_mutex;
    // The sum since the last poll. It is kept apart from the controller records, so adding to it
    // needs only the motion lock.
    std::map<int32_t, std::array<float, 2>> accumulated_rotation;
    // The sum as the last poll found it; reads between two polls see the same values however many
    // sensor events arrive.
    std::map<int32_t, std::array<float, 2>> published_rotation;
    std::array<float, 2> mouse_accumulated{};
    std::array<float, 2> mouse_published{};
    // A running total that polls do not consume; only reset_live_input sets it back to 0.
    std::atomic<int> wheel_total{0};

    // Only the pointer is stored, not a copy of the key array, so the array must outlive the reads
    // that follow.
    std::atomic<const uint8_t*> keys{nullptr};
    std::atomic<int> key_count{0};
    std::atomic<uint16_t> modifiers{0};
    std::atomic<bool> right_analog_suppressed{false};

    // Main thread only.
    bool exit_requested = false;
    bool game_start_notified = false;
    // Collects the paths while a drop is in progress; completed_drop takes them over at its end,
    // so get_dropped_files does not show half a drop.
    std::vector<std::filesystem::path> dropped_files;
    std::vector<std::filesystem::path> completed_drop;
    // The mouse mode last applied through SDL (-1: none yet).
    int relative_mode = -1;
    int cursor_shown = -1;

    // The sources and the UI's hooks: each installed record is kept for the
    // life of the process and published by pointer, so that the game thread's
    // reads take no lock. Records are installed a few times per run.
    std::mutex sources_mutex;
    // These vectors only grow. Growth may move the unique_ptr elements but not the records they
    // own, so the published pointers stay valid.
    std::vector<std::unique_ptr<const HostInputSources>> installed_sources;
    std::vector<std::unique_ptr<const UiHooks>> installed_ui;
    std::atomic<const HostInputSources*> sources{nullptr};
    std::atomic<const UiHooks*> ui{nullptr};
};

LiveState& live() {
    static LiveState state;
    return state;
}

const HostInputSources kNoSources{};
const UiHooks kNoUiHooks{};

// The acquire load pairs with the release store in install, so a reader that sees the pointer also
// sees the filled record. Before the first install, and after a reset, the empty record stands in,
// which is why callers test each hook before calling it.
const HostInputSources& sources() {
    const HostInputSources* installed = live().sources.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : kNoSources;
}

template <typename Record>
void install(std::vector<std::unique_ptr<const Record>>& kept, std::atomic<const Record*>& published,
             const Record& record) {
    // One lock serves both the sources and the hooks, since it only protects the growth of the
    // vectors; readers do not take it.
    std::lock_guard lock(live().sources_mutex);
    // The copy must be in the vector before its address is published, because the vector owns it
    // from here on.
    kept.push_back(std::make_unique<const Record>(record));
    published.store(kept.back().get(), std::memory_order_release);
}

// Without a game_started source the game counts as not started, so SDL_QUIT ends the program
// without a prompt.
bool game_started() {
    const HostInputSources& source = sources();
    return source.game_started != nullptr && source.game_started();
}

// Bypasses the binding test of queue_if_enabled, for events that the UI must get even during a
// capture.
void to_ui(const SDL_Event& event) {
    const UiHooks& ui = detail::ui_hooks();
    if (ui.queue_event)
        ui.queue_event(event);
}

// Opens the device, records it under its instance id, and then makes sure that its GUID is known
// to the profiles. The argument is SDL's device index, which is not the instance id that the other
// controller events carry.
void on_controller_added(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    const bool verbose = phc::verbosity::verbose();
    if (verbose)
        std::printf("Controller added: %d\n", device_index);
    if (controller != nullptr) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const char* path = SDL_GameControllerPath(controller);
        if (verbose) {
            std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
            std::printf("  Path: %s\n", path != nullptr ? path : "");
        }
        add_controller_state(device_index, controller);
        // The motion processing takes both gyro and acceleration values, so the sensors are
        // enabled only when the controller has both.
        if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
            SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        }
    }
    const ControllerGUID guid = profiles::get_guid_from_sdl_controller(controller);
    // A controller seen before keeps its entry and its profile.
    if (profiles::get_controller_by_guid(guid) >= 0) {
        return;
    }
    // In single-player mode the GUID is only noted for later; otherwise the controller is entered
    // at once, with a profile found or created for it.
    if (players::is_single_player_mode()) {
        profiles::defer_controller(guid);
    } else {
        profiles::add_controller(guid, profiles::get_or_create_controller_profile(guid));
    }
}

// An accelerometer sample is only stored in the record; a gyro sample combines with the latest
// stored one, advances the motion state and adds the resulting rotation to the sums that
// poll_inputs publishes. Samples from a controller without a record are dropped.
void on_sensor(const SDL_ControllerSensorEvent& sensor) {
    LiveState& state = live();
    // Declared outside the block so that the result outlives the controllers lock.
    std::array<float, 2> rotation{};
    {
        std::lock_guard lock(state.controllers_mutex);
        const auto found = state.controllers.find(sensor.which);
        if (found == state.controllers.end())
            return;
        ControllerState& record = found->second;
        if (sensor.sensor == SDL_SENSOR_ACCEL) {
            for (int i = 0; i < 3; ++i)
                record.accelerometer[i] = sensor.data[i] / kStandardGravity;
            return;
        }
        if (sensor.sensor != SDL_SENSOR_GYRO)
            return;
        // Needs the previous timestamp, so it must come before the record takes over the new one.
        // The first argument tells it that this is the first gyro sample and that there is no
        // earlier timestamp to measure from.
        const float step = gyro_time_step(!record.gyro_seen, record.last_gyro_timestamp, sensor.timestamp);
        record.motion.process(sensor.data[0] * kRadiansToDegrees, sensor.data[1] * kRadiansToDegrees,
                              sensor.data[2] * kRadiansToDegrees, record.accelerometer[0], record.accelerometer[1],
                              record.accelerometer[2], step);
        record.last_gyro_timestamp = sensor.timestamp;
        record.gyro_seen = true;
        rotation = player_space_rotation(record.motion);
    }
    // Takes the motion lock, so it runs after the controllers lock has been released; the two are
    // not held together.
    add_rotation_deltas(sensor.which, rotation[0], rotation[1]);
}

// The capture rules for a controller axis: past half-way the direction
// becomes the binding, after a user event that tells the UI which axis moved.
void capture_axis(const SDL_ControllerAxisEvent& motion) {
    // These three menu inputs take no axis; the capture goes on waiting.
    const GameInput input = binding::get_scanning_game_input();
    if (input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU || input == GameInput::APPLY_MENU)
        return;
    // A raw 16384 gives exactly 0.5 and is still ignored, 16385 is enough, and so is -16385 in the
    // other direction.
    const float value = motion.value * (1.0f / 32768.0f);
    if (value <= 0.5f && value >= -0.5f)
        return;
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = motion.axis;
    // Sent with to_ui because queue_if_enabled drops events as long as a capture runs.
    to_ui(user);
    // The plus one gives axis 0 a sign as well: SDL axis 0 pushed to its negative side becomes id
    // -1.
    const int32_t id = motion.axis + 1;
    binding::set_scanned_input({InputType::ControllerAnalog, value > 0.5f ? id : -id});
}

// The controller's menu toggle cancels the capture. The toggle is read from
// the single-player controller profile's controller buttons: the first
// profile in the store is the keyboard's, whose scancodes are no buttons.
void capture_button(const SDL_ControllerButtonEvent& press) {
    const int button = press.button;
    // The index may be unset, which is negative, so it is checked against the profile count before
    // use.
    const int toggles = profiles::get_sp_controller_profile_index();
    if (toggles >= 0 && toggles < profiles::get_input_profile_count()) {
        // Each slot is tried, since the toggle may be bound to more than one button. This comes
        // before the device test below, so the toggle also cancels a capture that waits for a key.
        for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
            const InputField toggle = profiles::get_input_binding(toggles, GameInput::TOGGLE_MENU, slot);
            if (toggle.input_type == InputType::ControllerDigital && toggle.input_id == button) {
                ux_trace::log("CAPTURE CANCEL reason=ControllerToggle");
                binding::stop_scanning();
                return;
            }
        }
    }
    if (binding::get_scanning_device() != InputDevice::Controller)
        return;
    const GameInput input = binding::get_scanning_game_input();
    const bool menu =
        input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU || input == GameInput::APPLY_MENU;
    // A D-pad button is not accepted for these menu inputs; the press is swallowed and the capture
    // continues.
    if (menu && button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
        return;
    binding::set_scanned_input({InputType::ControllerDigital, button});
}

// A key goes through up to three stages: the fullscreen shortcut, then a running capture, then the
// UI. During a capture no key reaches the UI, whichever device is being scanned.
void on_key_down(SDL_Event* event) {
    const SDL_KeyboardEvent& key = event->key;
    // Auto-repeat is only of use while the UI captures input, for instance to move on through a
    // list with a held key.
    if (key.repeat != 0 && !game_input_disabled())
        return;
    const int scancode = key.keysym.scancode;
    // F11 does not end here: it can still be captured as a binding or go on to the UI. An
    // overridden combination is withheld from the UI by the test at the end.
    if (scancode == SDL_SCANCODE_F11 || should_override_keystate(scancode, key.keysym.mod)) {
        const UiHooks& ui = detail::ui_hooks();
        if (ui.toggle_fullscreen)
            ui.toggle_fullscreen();
    }
    if (binding::is_binding()) {
        // Escape ends the capture, so it cannot itself be bound this way.
        if (scancode == SDL_SCANCODE_ESCAPE) {
            ux_trace::log("CAPTURE CANCEL reason=Escape");
            binding::stop_scanning();
        } else if (binding::get_scanning_device() == InputDevice::Keyboard) {
            binding::set_scanned_input({InputType::Keyboard, scancode});
        }
        return;
    }
    if (!should_override_keystate(scancode, key.keysym.mod))
        queue_if_enabled(event);
}

// The drop's paths: SDL's text is UTF-8 and SDL's to free.
void on_drop_file(const SDL_DropEvent& drop) {
    if (drop.file == nullptr)
        return;
    // The char8_t text makes the path constructor read UTF-8 on every platform, where plain char
    // would mean the native encoding. The path holds its own copy, so SDL's text can be freed
    // next.
    live().dropped_files.emplace_back(std::u8string(reinterpret_cast<const char8_t*>(drop.file)));
    SDL_free(drop.file);
}

// Relative mouse mode (the mouse steers the game) only with a non-zero mouse
// sensitivity, no UI capture and the game running; the cursor shows only
// outside it and when the UI wants it. Applied through SDL when it changes.
void update_mouse_mode() {
    LiveState& state = live();
    const HostInputSources& source = sources();
    const UiHooks& ui = detail::ui_hooks();
    // Each missing source counts as a reason against relative mode, and the tests stand before the
    // calls because a hook may be null.
    const bool relative = source.has_mouse_sensitivity_option != nullptr && source.has_mouse_sensitivity_option() &&
                          source.mouse_sensitivity_percent != nullptr && source.mouse_sensitivity_percent() != 0.0 &&
                          !game_input_disabled() && source.game_started != nullptr && source.game_started();
    // Without a visibility hook the cursor shows whenever relative mode is off.
    const bool cursor = !relative && (ui.get_cursor_visible == nullptr || ui.get_cursor_visible());
    // The stored -1 equals neither 0 nor 1, so the first call after the start or a reset applies
    // the mode through SDL in any case.
    if (state.relative_mode != static_cast<int>(relative)) {
        SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
        state.relative_mode = relative;
    }
    if (state.cursor_shown != static_cast<int>(cursor)) {
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
        state.cursor_shown = cursor;
    }
}

}  // namespace

// Drains SDL's queue through the filter, then does the work that belongs to the end of a batch. It
// uses the main-thread fields, so it must run on the main thread.
void handle_events() {
    LiveState& state = live();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Once the filter has returned 1 the flag stays set until reset_live_input, so this loop
        // passes no further event to the filter.
        if (state.exit_requested) {
            break;
        }
        state.exit_requested = sdl_event_filter(nullptr, &event) != 0;
        // Runs after each event because handling it may have changed whether the UI captures input
        // or the game runs.
        update_mouse_mode();
    }
    // Called after the loop, not inside it, so that events left in the batch in which a capture
    // ended can still be held back by queue_if_enabled.
    binding::stop_skipping_events();
    // The flag makes this a single notification per run, at the first batch that finds the game
    // started.
    if (!state.game_start_notified && game_started()) {
        state.game_start_notified = true;
        const UiHooks& ui = detail::ui_hooks();
        if (ui.process_game_started)
            ui.process_game_started();
    }
}

// The ordinary way to the UI: an event is dropped, not delayed, while a binding is captured or
// events are being skipped.
void queue_if_enabled(SDL_Event* event) {
    if (binding::is_binding() || binding::should_skip_events())
        return;
    to_ui(*event);
}

// Handles one event and returns 1 only for a quit before the game has started, which handle_events
// takes as the request to exit. Every other event gives 0 and is also passed to the player
// assignment at the end.
int sdl_event_filter(void*, SDL_Event* event) {
    switch (event->type) {
        case SDL_QUIT:
            if (!game_started()) {
                const HostInputSources& source = sources();
                if (source.quit)
                    source.quit();
                // Returns at once, so the player assignment does not see this event.
                return 1;
            } else {
                const UiHooks& ui = detail::ui_hooks();
                if (ui.open_quit_game_prompt) {
                    ui.open_quit_game_prompt();
                    if (ui.activate_mouse)
                        ui.activate_mouse();
                } else if (const HostInputSources& source = sources(); source.quit) {
                    // No prompt to ask in: the quit is final.
                    source.quit();
                }
            }
            break;
        case SDL_WINDOWEVENT:
            // Size changes are kept from the UI's queue; other window events pass.
            if (event->window.event != SDL_WINDOWEVENT_RESIZED && event->window.event != SDL_WINDOWEVENT_SIZE_CHANGED) {
                queue_if_enabled(event);
            }
            break;
        case SDL_KEYDOWN:
            on_key_down(event);
            break;
        case SDL_MOUSEMOTION:
            // While the UI captures input the movement does not count for the game, but the event
            // still goes to the UI.
            if (!game_input_disabled()) {
                add_mouse_deltas(static_cast<float>(event->motion.xrel), static_cast<float>(event->motion.yrel));
            }
            queue_if_enabled(event);
            break;
        case SDL_MOUSEWHEEL:
            // SDL marks reversed scrolling as flipped; negating it gives the total one meaning: a
            // flipped y of 1 counts as -1.
            add_mouse_wheel_delta(event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y);
            queue_if_enabled(event);
            break;
        case SDL_CONTROLLERAXISMOTION:
            // An axis event of a controller that is not being bound goes to queue_if_enabled,
            // which drops it during a capture.
            if (binding::is_binding() && binding::is_controller_being_bound(event->caxis.which)) {
                capture_axis(event->caxis);
            } else {
                queue_if_enabled(event);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (binding::is_binding() && binding::is_controller_being_bound(event->cbutton.which)) {
                capture_button(event->cbutton);
            } else {
                queue_if_enabled(event);
            }
            break;
        case SDL_CONTROLLERBUTTONUP:
            // Uses to_ui, so that a release reaches the UI even during a capture, when presses are
            // held back.
            to_ui(*event);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // For this event SDL puts the device index in which; for the removal below it is the
            // instance id, the key of the records.
            on_controller_added(event->cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (phc::verbosity::verbose())
                std::printf("Controller removed: %d\n", event->cdevice.which);
            remove_controller_state(event->cdevice.which);
            break;
        case SDL_CONTROLLERSENSORUPDATE:
            on_sensor(event->csensor);
            break;
        case SDL_DROPFILE:
            on_drop_file(event->drop);
            break;
        case SDL_DROPBEGIN:
            live().dropped_files.clear();
            break;
        case SDL_DROPCOMPLETE: {
            // The copy is what get_dropped_files returns until the next drop completes;
            // dropped_files itself is emptied when the next drop begins.
            live().completed_drop = live().dropped_files;
            const UiHooks& ui = detail::ui_hooks();
            if (ui.drop_files)
                ui.drop_files(live().dropped_files);
            break;
        }
        default:
            queue_if_enabled(event);
            break;
    }
    // Runs after the handling above, so a controller just added already has its record.
    playerassignment::process_sdl_event(event);
    return 0;
}

const HostInputSources& host_input_sources() { return sources(); }

// The source must set length itself when it replaces SDL, as poll_inputs takes the key count from
// it.
const uint8_t* keyboard_state(int* length) {
    const HostInputSources& source = sources();
    return source.keyboard_state ? source.keyboard_state(length) : SDL_GetKeyboardState(length);
}

uint16_t keyboard_modifiers() {
    const HostInputSources& source = sources();
    return source.keyboard_modifiers ? source.keyboard_modifiers() : static_cast<uint16_t>(SDL_GetModState());
}

// Takes the snapshot for the reads up to the next poll: the keyboard pointer and modifiers, each
// controller's buttons and axes, and the motion since the last poll.
void poll_inputs() {
    LiveState& state = live();
    int length = 0;
    const uint8_t* keys = keyboard_state(&length);
    // The count goes to 0 before the pointer changes and gets its new value last. A reader that
    // meets the 0 treats each key as released instead of indexing the array.
    state.key_count.store(0);
    state.keys.store(keys);
    state.key_count.store(keys != nullptr ? length : 0);
    state.modifiers.store(keyboard_modifiers());
    {
        // The block ends this lock before the motion lock is taken below.
        std::lock_guard lock(state.controllers_mutex);
        state.polled.clear();
        for (const auto& [instance, record] : state.controllers) {
            if (record.controller != nullptr)
                state.polled.push_back(detail::snapshot(record.controller));
        }
    }
    std::lock_guard lock(state.motion_mutex);
    // Zeroed first, so an instance without a sum of its own does not keep an old value.
    for (auto& [instance, published] : state.published_rotation)
        published = {};
    for (auto& [instance, accumulated] : state.accumulated_rotation) {
        // Two gyro samples of 1.5 and 0.5 publish 2.0 here; if no sample follows, the next poll
        // publishes 0.
        state.published_rotation[instance] = accumulated;
        accumulated = {};
    }
    state.mouse_published = state.mouse_accumulated;
    state.mouse_accumulated = {};
}

void add_controller_state(int, SDL_GameController* controller) {
    const int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    std::lock_guard lock(live().controllers_mutex);
    // Creates the record, or puts the handle into an existing one and leaves the rest of that
    // record as it was.
    live().controllers[instance].controller = controller;
}

// The two locks are taken one after the other. The polled list keeps the last snapshot of the
// controller until the next poll rebuilds it.
void remove_controller_state(int32_t instance) {
    LiveState& state = live();
    {
        std::lock_guard lock(state.controllers_mutex);
        state.controllers.erase(instance);
    }
    std::lock_guard lock(state.motion_mutex);
    state.accumulated_rotation.erase(instance);
    state.published_rotation.erase(instance);
}

bool has_controller_state(int32_t instance) {
    std::lock_guard lock(live().controllers_mutex);
    return live().controllers.count(instance) != 0;
}

// Copies the whole record under the lock, so the caller can use it without one. When the instance
// is unknown, out stays unchanged.
bool get_controller_state(int32_t instance, ControllerState& out) {
    std::lock_guard lock(live().controllers_mutex);
    const auto found = live().controllers.find(instance);
    if (found == live().controllers.end())
        return false;
    out = found->second;
    return true;
}

SDL_GameController* get_controller_from_joystick_id(int32_t instance) {
    std::lock_guard lock(live().controllers_mutex);
    const auto found = live().controllers.find(instance);
    return found == live().controllers.end() ? nullptr : found->second.controller;
}

// The first call for an instance creates its sum at 0, 0.
void add_rotation_deltas(int32_t instance, float x, float y) {
    LiveState& state = live();
    std::lock_guard lock(state.motion_mutex);
    std::array<float, 2>& accumulated = state.accumulated_rotation[instance];
    accumulated[0] += x;
    accumulated[1] += y;
}

void add_mouse_deltas(float x, float y) {
    LiveState& state = live();
    std::lock_guard lock(state.motion_mutex);
    state.mouse_accumulated[0] += x;
    state.mouse_accumulated[1] += y;
}

// Reading the total does not reset it, so movement is the difference between two reads.
void add_mouse_wheel_delta(int delta) { live().wheel_total.fetch_add(delta); }
int get_mouse_wheel_total() { return live().wheel_total.load(); }

// Gives the rotation published by the last poll, scaled by the sensitivity: 3.0 at 50 percent
// gives 1.5. In single-player mode the player number is ignored and the rotations of all
// controllers are added up. Both outputs are set to 0 first, so the early returns leave a defined
// result.
void get_gyro_deltas(int player, float* x, float* y) {
    LiveState& state = live();
    // Fetched before a lock is taken, so the host's callback does not run under it.
    const float sensitivity = static_cast<float>(detail::gyro_sensitivity_percent() / 100.0);
    *x = 0.0f;
    *y = 0.0f;
    if (players::is_single_player_mode()) {
        std::lock_guard lock(state.motion_mutex);
        for (const auto& [instance, published] : state.published_rotation) {
            *x += published[0];
            *y += published[1];
        }
    } else {
        SDL_GameController* controller = players::get_committed_player(player).controller;
        if (controller == nullptr)
            return;
        // The handle's instance id, looked up among the live records: a
        // controller that left has no record and reads 0, 0.
        int32_t instance = -1;
        {
            std::lock_guard lock(state.controllers_mutex);
            for (const auto& [id, record] : state.controllers) {
                if (record.controller == controller)
                    instance = id;
            }
        }
        if (instance < 0)
            return;
        // Only the instance id is carried over from the controllers lock, which has been released
        // by now.
        std::lock_guard lock(state.motion_mutex);
        const auto found = state.published_rotation.find(instance);
        if (found == state.published_rotation.end())
            return;
        *x = found->second[0];
        *y = found->second[1];
    }
    *x *= sensitivity;
    *y *= sensitivity;
}

// Like the gyro, this reads what the last poll published, so several reads between two polls
// agree. Without a sensitivity source the factor is 1.
void get_mouse_deltas(float* x, float* y) {
    const HostInputSources& source = sources();
    const float sensitivity =
        static_cast<float>((source.mouse_sensitivity_percent ? source.mouse_sensitivity_percent() : 100.0) / 100.0);
    LiveState& state = live();
    std::lock_guard lock(state.motion_mutex);
    *x = state.mouse_published[0] * sensitivity;
    *y = state.mouse_published[1] * sensitivity;
}

std::vector<std::filesystem::path> get_dropped_files() { return live().completed_drop; }

void set_ui_hooks(const UiHooks& hooks) { install(live().installed_ui, live().ui, hooks); }

// The flag takes effect in view_axis: signed axes 3 and 4, in either direction, then read 0 for
// callers that allow the suppression.
void set_right_analog_suppressed(bool suppressed) { live().right_analog_suppressed.store(suppressed); }
bool get_right_analog_suppressed() { return live().right_analog_suppressed.load(); }

// True while the UI captures input; without that source the game's input is never disabled.
bool game_input_disabled() {
    const HostInputSources& source = sources();
    return source.ui_capturing_input != nullptr && source.ui_capturing_input();
}

void set_host_input_sources(const HostInputSources& host_sources) {
    install(live().installed_sources, live().sources, host_sources);
}

namespace detail {

const UiHooks& ui_hooks() {
    const UiHooks* installed = live().ui.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : kNoUiHooks;
}

// The fallback counts nanoseconds from the steady clock's own epoch, not from the start of the
// program, so only differences between its values mean something.
int64_t now() {
    const HostInputSources& source = sources();
    if (source.time_since_start)
        return source.time_since_start();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double gyro_sensitivity_percent() {
    const HostInputSources& source = sources();
    return source.gyro_sensitivity_percent ? source.gyro_sensitivity_percent() : 100.0;
}

double joystick_deadzone_percent() {
    const HostInputSources& source = sources();
    return source.joystick_deadzone_percent ? source.joystick_deadzone_percent() : 0.0;
}

// Button n becomes bit n, the layout that view_button tests: button 11 sets 0x800. Both callers
// hold the controllers lock.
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
    // The count is loaded before the pointer, the counterpart of the store order in poll_inputs.
    view.key_count = state.key_count.load();
    view.keys = state.keys.load();
    view.modifiers = state.modifiers.load();
    view.right_suppressed = state.right_analog_suppressed.load();
    if (players::is_single_player_mode()) {
        std::lock_guard lock(state.controllers_mutex);
        // Copied, so the view stays the same when a later poll rebuilds the list; assign reuses
        // the capacity of the caller's vector.
        view.pads.assign(state.polled.begin(), state.polled.end());
        return;
    }
    // Looked up before the lock is taken. Without a controller the view keeps its empty pad list,
    // and the keyboard part is already filled.
    SDL_GameController* controller = players::get_committed_player(player).controller;
    if (controller == nullptr)
        return;
    std::lock_guard lock(state.controllers_mutex);
    const auto polled = std::find_if(state.polled.begin(), state.polled.end(),
                                     [controller](const PadSnapshot& pad) { return pad.controller == controller; });
    // A controller that has left the polled list (unplugged, or not polled
    // yet) is read directly; a disconnected one reads released.
    view.pads.push_back(polled != state.polled.end() ? *polled : snapshot(controller));
}

// The negative result keeps a missing option apart from a strength of 0 percent.
double rumble_strength_percent() {
    const HostInputSources& source = sources();
    if (!source.has_rumble_strength_option || !source.has_rumble_strength_option() || !source.rumble_strength_percent) {
        return -1.0;
    }
    return source.rumble_strength_percent();
}

void rumble_controllers(bool all, SDL_GameController* only, uint16_t level) {
    LiveState& state = live();
    std::lock_guard lock(state.controllers_mutex);
    const auto drive = [level](ControllerState& record) {
        if (record.rumble_unsupported)
            return;
        // The low-frequency motor gets 0. The duration is 1,000,000 milliseconds, over 16 minutes,
        // so a level lasts until a later call replaces it, and level 0 stops the motor.
        if (SDL_GameControllerRumble(record.controller, 0, level, 1000000) != 0) {
            // The mark lives in the record, so it goes when the controller is removed; plugged in
            // again, the controller gets a new record and is tried once more.
            record.rumble_unsupported = true;
        }
    };
    for (auto& entry : state.controllers) {
        ControllerState& record = entry.second;
        if (record.controller == nullptr)
            continue;
        if (all) {
            // A controller added since the last poll is left out until the next poll lists it.
            const bool polled =
                std::any_of(state.polled.begin(), state.polled.end(),
                            [&record](const PadSnapshot& pad) { return pad.controller == record.controller; });
            if (polled)
                drive(record);
        } else if (record.controller == only) {
            drive(record);
        }
    }
}

// Returns the live state to its start values. The two locks are again taken in separate blocks,
// and the main-thread fields are written without a lock.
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
    state.game_start_notified = false;
    state.dropped_files.clear();
    state.completed_drop.clear();
    state.relative_mode = -1;
    state.cursor_shown = -1;
    state.wheel_total.store(0);
    {
        std::lock_guard lock(state.motion_mutex);
        state.accumulated_rotation.clear();
        state.published_rotation.clear();
        state.mouse_accumulated = {};
        state.mouse_published = {};
    }
    // Only the published pointers are cleared; the installed records stay owned by their vectors,
    // so references handed out earlier remain valid.
    state.sources.store(nullptr);
    state.ui.store(nullptr);
}

}  // namespace detail
}  // namespace reluxinput

// Takes a fresh view for each call, so two calls may fall on either side of a poll; reads that
// must agree should share one view.
bool controller_button_state(int player, int button) {
    reluxinput::detail::ControllerView view;
    reluxinput::detail::take_controller_view(player, view);
    return reluxinput::detail::view_button(view, button);
}

// The result lies in 0 to 1: a raw -16384 on SDL axis 1 reads 0.5 for signed axis -2 and 0 for
// signed axis 2.
float controller_axis_state(int player, int signed_axis, bool allow_suppression) {
    reluxinput::detail::ControllerView view;
    reluxinput::detail::take_controller_view(player, view);
    return reluxinput::detail::view_axis(view, signed_axis, allow_suppression);
}
