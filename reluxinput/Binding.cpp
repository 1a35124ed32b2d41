// Binding capture: the one capture in progress on the controls page (player,
// game input, slot, device), what it stores, and the UX trace that the capture
// and the UI screens write to.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

// The fields are written on the main thread and the UI; they are atomics
// because the game thread may ask whether all input is disabled.
struct CaptureState {
    // start_scanning writes this last, so a thread that sees true also sees the player, input,
    // slot and device of that capture.
    std::atomic<bool> binding{false};
    // Turned on when a capture stops and left on until stop_skipping_events, the next
    // start_scanning or reset_binding clears it.
    std::atomic<bool> skip_events{false};
    // The idle values of this and the next three fields fail the range checks in
    // set_scanned_input, so a field that arrives with no capture running is not stored in a
    // profile.
    std::atomic<int> player{-1};
    std::atomic<uint32_t> input{static_cast<uint32_t>(GameInput::COUNT)};
    std::atomic<int> slot{-1};
    std::atomic<uint32_t> device{static_cast<uint32_t>(InputDevice::Unassigned)};
};

CaptureState& capture() {
    static CaptureState state;
    return state;
}

// Anything other than Keyboard, Unassigned included, is traced as "Controller".
const char* device_label(InputDevice device) { return device == InputDevice::Keyboard ? "Keyboard" : "Controller"; }

// Ids outside the table, such as the idle COUNT, give an empty string, so the name lookup only
// runs for real inputs.
std::string input_name(GameInput input) {
    return static_cast<std::size_t>(input) < kGameInputCount ? get_game_input_name(input) : std::string();
}

// Leaves skip_events alone because the two callers need opposite values afterwards: stop_scanning
// sets it, reset_binding clears it.
void reset_capture_fields(CaptureState& s) {
    s.binding.store(false);
    s.player.store(-1);
    s.input.store(static_cast<uint32_t>(GameInput::COUNT));
    s.slot.store(-1);
    s.device.store(static_cast<uint32_t>(InputDevice::Unassigned));
}

// The trace switch: read from the environment on first use.
std::once_flag trace_once;
// A plain bool is enough: it is written only inside call_once, which every log call passes before
// reading it.
bool trace_on = false;

}  // namespace

namespace binding {

void start_scanning(int player, GameInput input, int slot, InputDevice device) {
    // Slots count from 0 in the code and from 1 in the trace, so slot 0 is logged as slot=1.
    ux_trace::log("CAPTURE BEGIN %s slot=%d device=%s", input_name(input).c_str(), slot + 1, device_label(device));
    CaptureState& s = capture();
    s.skip_events.store(false);
    s.player.store(player);
    s.input.store(static_cast<uint32_t>(input));
    s.slot.store(slot);
    s.device.store(static_cast<uint32_t>(device));
    s.binding.store(true);
}

void stop_scanning() {
    CaptureState& s = capture();
    reset_capture_fields(s);
    s.skip_events.store(true);
}

// Finishes the capture with the field the user pressed. The binding goes into the profile that the
// captured player uses for the captured device, and the capture ends whether or not a profile took
// it.
void set_scanned_input(InputField field) {
    CaptureState& s = capture();
    const InputDevice device = get_scanning_device();
    const GameInput input = get_scanning_game_input();
    const int player = s.player.load();
    const int slot = s.slot.load();
    ux_trace::log("CAPTURE INPUT device=%s type=%d code=%d label=%s", device_label(device),
                  static_cast<int>(field.input_type), field.input_id, field.to_string().c_str());
    if (player >= 0 && player < kMaxPlayers && static_cast<std::size_t>(input) < kGameInputCount && slot >= 0) {
        const int profile = profiles::get_input_profile_for_player(player, device);
        if (profile >= 0 && profile < profiles::get_input_profile_count()) {
            profiles::set_input_binding(profile, input, static_cast<std::size_t>(slot), field);
        }
    }
    ux_trace::log("CAPTURE COMMIT %s slot=%d", input_name(input).c_str(), slot + 1);
    // Comes after the store, so is_binding, and with it all_input_disabled, stays true until the
    // new binding is in place.
    stop_scanning();
}

bool is_binding() { return capture().binding.load(); }
InputDevice get_scanning_device() { return static_cast<InputDevice>(capture().device.load()); }
GameInput get_scanning_game_input() { return static_cast<GameInput>(capture().input.load()); }
int get_scanning_player() { return capture().player.load(); }
int get_scanning_slot() { return capture().slot.load(); }
bool should_skip_events() { return capture().skip_events.load(); }
void stop_skipping_events() { capture().skip_events.store(false); }

// In single-player mode any joystick counts while a controller is captured. Otherwise only the one
// committed to the capturing player does. When idle the device is Unassigned, so the first test
// returns before the player value of -1 is used.
bool is_controller_being_bound(int32_t joystick_instance) {
    if (get_scanning_device() != InputDevice::Controller)
        return false;
    if (players::is_single_player_mode())
        return true;
    SDL_GameController* controller = players::get_committed_player(capture().player.load()).controller;
    // Without the null test, a player with no controller would match a joystick whose lookup also
    // gives null.
    return controller != nullptr && controller == get_controller_from_joystick_id(joystick_instance);
}

}  // namespace binding

// Covers only the capture itself; the skip_events period after it does not count.
bool all_input_disabled() { return binding::is_binding(); }

namespace ux_trace {

// Writes one line of the form "UX <text>" to stderr. The environment is read on the first call
// only, so later changes to the variable have no effect, and any value other than exactly "1"
// leaves the trace off.
void log(const char* format, ...) {
    std::call_once(trace_once, [] {
        const char* value = std::getenv("PHC_UX_TRACE");
        trace_on = value != nullptr && std::strcmp(value, "1") == 0;
    });
    if (!trace_on)
        return;
    std::fputs("UX ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    // Flushed per line so that the trace is complete up to the last event even if the process
    // dies.
    std::fflush(stderr);
}

}  // namespace ux_trace

namespace detail {

void reset_binding() {
    CaptureState& s = capture();
    reset_capture_fields(s);
    s.skip_events.store(false);
}

}  // namespace detail
}  // namespace reluxinput
