#pragma once
// The input subsystem: the 24 game inputs, bindings and binding profiles,
// controller identities, the controls file, the texts and labels the controls
// page shows, and live input (controller records, the N64 controller state of
// each port, rumble). Free functions over process-wide state; profiles and
// controllers are addressed by index, -1 meaning none. The UI reaches in, and is
// reached, through the UiHooks record below (the UI installs it).
//
// Threads: profiles and controllers are only ever appended, and each one lives
// at a fixed address for the life of the process, so an index (and a reference
// to a profile's key, name or a controller's identity) stays valid while other
// threads add more. Every binding and every player-table entry is one atomic
// word: the game thread reads them while the main thread and the UI change them.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

namespace reluxinput {

// The logical inputs. 0 to 17 drive the N64 controller, 18 to 23 the engine's
// own menus. The enumerator names are the keys of the controls file.
enum class GameInput : uint32_t {
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    COUNT,  // also stands for "no input"
};

inline constexpr std::size_t kGameInputCount = static_cast<std::size_t>(GameInput::COUNT);
inline constexpr std::size_t kBindingSlots = 2;
inline constexpr int kMaxPlayers = 128;

enum class InputDevice : uint32_t { Controller = 0, Keyboard = 1, Unassigned = 2 };

enum class InputType : uint32_t {
    None = 0,
    Keyboard = 1,
    Mouse = 2,  // never produced: reads as released
    ControllerDigital = 3,
    ControllerAnalog = 4,
};

// One binding: a keyboard scancode, an SDL game-controller button, or an SDL
// game-controller axis plus one, negated for the negative direction. All zero
// is unbound.
struct InputField {
    InputType input_type = InputType::None;
    int32_t input_id = 0;

    // The one-word form: the type in the low half, the id in the high half.
    uint64_t to_word() const {
        return uint64_t{static_cast<uint32_t>(input_type)} | (uint64_t{static_cast<uint32_t>(input_id)} << 32);
    }
    static InputField from_word(uint64_t word) {
        return {static_cast<InputType>(static_cast<uint32_t>(word)),
                static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
    }
    bool is_bound() const { return input_type != InputType::None || input_id != 0; }
    // Whether the binding is one the input code can produce: type 0 to 4, a
    // scancode below 512, a button 0 to 20, an axis +-1 to +-6 (unbound is {0, 0}).
    bool is_valid() const;

    // The label the controls page draws in the button-prompt font: one glyph
    // for most keys, buttons and stick directions, "" when unbound, "UNKNOWN"
    // for what has no label.
    std::string to_string() const;

    friend bool operator==(const InputField&, const InputField&) = default;
};

// A game controller's identity: the hash is the lookup key (the serial does not
// enter it, so two pads of one model and firmware share it). All zero stands
// for no controller.
struct ControllerGUID {
    uint64_t hash = 0;
    std::string serial;
    int32_t vendor = 0;
    int32_t product = 0;
    int32_t version = 0;
    int32_t crc16 = 0;

    friend bool operator==(const ControllerGUID&, const ControllerGUID&) = default;
};

// Default bindings per device. The tables may be changed only before their
// first read; reading is safe from any thread once start-up is over.
const std::vector<InputField>& get_default_mapping_for_input(InputDevice device, GameInput input);
// Insert or replace one default; throw std::runtime_error("Cannot set default
// mapping after it has been used.") once any default was read.
void set_default_mapping_for_controller(GameInput input, std::vector<InputField> fields);
void set_default_mapping_for_keyboard(GameInput input, std::vector<InputField> fields);

// Texts of the game inputs for the controls page (any thread). Inputs of 24 or
// more raise std::out_of_range where a value is read or written per input.
std::string get_game_input_name(GameInput input);
void set_game_input_name(GameInput input, std::string name);
std::string get_game_input_description(GameInput input);
void set_game_input_description(GameInput input, std::string description);
bool get_game_input_disabled(GameInput input);
void set_game_input_disabled(GameInput input, bool disabled);
// False for TOGGLE_MENU and ACCEPT_MENU, whose bindings the page never clears.
bool get_game_input_clearable(GameInput input);
bool get_game_input_is_menu(GameInput input);
const std::string& get_game_input_enum_name(GameInput input);
const std::array<std::string, kGameInputCount>& get_default_game_input_descriptions();

// The controls file's pieces. Readers never throw: a value of the wrong JSON
// type gives the unbound field, Unassigned, or leaves the identity unread
// (false).
void to_json(nlohmann::json& out, const InputField& field);
void from_json(const nlohmann::json& in, InputField& field);
void to_json(nlohmann::json& out, const InputDevice& device);
void from_json(const nlohmann::json& in, InputDevice& device);
void to_json(nlohmann::json& out, const ControllerGUID& guid);
void from_json(const nlohmann::json& in, ControllerGUID& guid);
// Reads one identity object and computes its hash; false when the object or a
// member has the wrong type or a number is not a 16-bit value.
bool read_controller_guid(const nlohmann::json& in, ControllerGUID& guid);

// Whole JSON documents. read_json is false when the stream is not good or its
// text is not exactly one JSON value. The backup forms read the ".bak" copy
// when the file is missing or does not parse, and write through ".temp" and
// ".bak" so that a crash leaves the old or the new file whole; a failed write
// leaves the previous file in place.
bool read_json(std::istream& in, nlohmann::json& out);
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& out);
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& data);
// The file's text: members sorted by name, four spaces per level, UTF-8 (bytes
// that are not UTF-8 become U+FFFD), no newline at the end.
std::string dump_json(const nlohmann::json& data);

// Moves every controller met in single-player mode into the known controllers,
// each with its own profile (created with the controller defaults when new).
void purge_deferred_controller_profiles();

// Restores the whole subsystem to its state at process start (tests only; no
// other thread may use the subsystem meanwhile).
void reset_for_tests();

namespace profiles {

// Profiles. Main thread and UI add profiles and change bindings; any thread
// reads. add_input_profile returns the existing index for a known key; -1 only
// when the store is full.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int get_input_profile_by_key(const std::string& key);
const std::string& get_input_profile_key(int profile);
const std::string& get_input_profile_name(int profile);
InputDevice get_input_profile_device(int profile);
bool is_input_profile_custom(int profile);
int get_input_profile_count();
std::vector<int> get_indices_for_custom_profiles(InputDevice device);

// Bindings, one atomic word each; a slot of 2 or more reads unbound and is
// never written.
InputField get_input_binding(int profile, GameInput input, std::size_t slot);
void set_input_binding(int profile, GameInput input, std::size_t slot, InputField field);
void clear_input_binding(int profile, GameInput input);
void reset_input_binding(int profile, InputDevice device, GameInput input);
// All inputs from the device defaults, except the multiplayer keyboard profiles
// of players 1 and up, which become fully unbound.
void reset_profile_bindings(int profile, InputDevice device);

// Player tables (players 0 to 127; the profile column is Controller or Keyboard).
void set_input_profile_for_player(int player, int profile, InputDevice device);
int get_input_profile_for_player(int player, InputDevice device);
void set_assigned_input_device_for_player(int player, InputDevice device);
InputDevice get_assigned_input_device_for_player(int player);
void clear_player_assignments();

void initialize_input_bindings();
int get_sp_keyboard_profile_index();
int get_sp_controller_profile_index();
std::string get_mp_keyboard_profile_key(int player);
std::string get_mp_keyboard_profile_name(int player);
int get_or_create_mp_keyboard_profile_index(int player);

// Controller identities. The hash is XXH3-64 (seed 0) over vendor, product,
// version and crc16, each as a little-endian 32-bit value.
uint64_t compute_controller_guid_hash(int32_t vendor, int32_t product, int32_t version, int32_t crc16);
ControllerGUID get_guid_from_sdl_controller(SDL_GameController* controller);
// "SERIAL_<serial>_VID_<v>_PID_<p>_VERSION_<v>_CRC16_<c>", numbers in decimal:
// the key of the controller's own profile.
std::string get_string_from_controller_guid(const ControllerGUID& guid);

// Known controllers: a known hash keeps its entry and takes the new profile.
int add_controller(const ControllerGUID& guid, int profile);
int get_controller_by_guid(const ControllerGUID& guid);
const ControllerGUID& get_controller_guid(int controller);
int get_controller_profile_index(int controller);
int get_controller_count();
int get_controller_profile_index_from_sdl_controller(SDL_GameController* controller);
// The controller's own profile (key = its text form), created with the
// controller defaults when missing. For the event handling.
int get_or_create_controller_profile(const ControllerGUID& guid);
// Holds a controller met in single-player mode back until multiplayer begins
// (the latest identity under a hash replaces an earlier one).
void defer_controller(const ControllerGUID& guid);
std::size_t get_deferred_controller_count();

// The controls file. load returns true when the file (or its ".bak" copy) was
// read and its sections were complete; the defaults stand otherwise. save
// returns true when the new file is in place. Both remember the path; the
// path-less save uses it (false when there is none). Main thread or UI; the two
// never run at once.
bool load_controls_config(const std::filesystem::path& path);
bool save_controls_config(const std::filesystem::path& path);
bool save_controls_config();

}  // namespace profiles

namespace players {

// The player-slot limits the controls file needs: the configured maximum
// number of players (4 at start) and single-player mode (on at start). Turning
// single-player mode off first moves the deferred controllers in.
uint64_t get_configured_max_number_of_players();
void set_max_number_of_players(uint64_t count);
bool is_single_player_mode();
void set_single_player_mode(bool single_player);

}  // namespace players

}  // namespace reluxinput

// ---- Live host input ----
// One record per open SDL game controller, the keyboard snapshot the
// controller reads use, the mouse and gyro motion, the player slots, binding
// capture and the settings the reads obey. Main thread: events, assignment and
// capture; game thread: poll_inputs and the reads (get_n64_input, the gyro and
// mouse deltas).
namespace reluxinput {

// The motion filter of one controller: gyro calibration (the rest offset,
// learnt while the controller lies still) and a gravity estimate (the gyro's
// rotation, pulled towards the accelerometer). Gyro in degrees per second,
// acceleration in g, time in seconds.
class MotionFilter {
public:
    void process(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z, float seconds);
    // The last gyro sample less the learnt offset.
    std::array<float, 3> calibrated_gyro() const { return calibrated_; }
    // The unit vector towards the ground in the controller's own axes
    // ({0, -1, 0} for a pad lying flat).
    std::array<float, 3> gravity() const { return gravity_; }
    std::array<float, 3> calibration_offset() const { return offset_; }
    bool calibrated() const { return calibrated_once_; }

private:
    std::array<float, 3> calibrated_{};
    std::array<float, 3> gravity_{0.0f, -1.0f, 0.0f};
    bool gravity_known_ = false;
    std::array<float, 3> offset_{};
    bool calibrated_once_ = false;
    // The running means the stillness test compares against.
    std::array<float, 3> gyro_mean_{};
    std::array<float, 3> accel_mean_{};
    bool means_started_ = false;
    float still_seconds_ = 0.0f;
};

struct ControllerState {
    SDL_GameController* controller = nullptr;
    std::array<float, 3> accelerometer{};
    MotionFilter motion;
    uint32_t last_gyro_timestamp = 0;
    bool gyro_seen = false;
    bool rumble_unsupported = false;
    // The rotation deltas (accumulated since the last poll, and published by
    // it) are kept beside the records under the motion lock.
};

// The gyro time step between two sensor events (SDL milliseconds): 0 for the
// first event and for a clock that went back, else the difference, at most
// 0.1 s (a long gap is a pause, not one huge turn).
float gyro_time_step(bool first, uint32_t previous_ms, uint32_t now_ms);
// The player-space rotation of one gyro update: x the calibrated gyro x, y
// the turn about the world's vertical axis (see LiveInput.cpp).
std::array<float, 2> player_space_rotation(const MotionFilter& motion);

// Drains SDL's event queue through sdl_event_filter (main thread, once per
// main-loop iteration); then ends the skipping of a finished capture and, once,
// tells the UI that the game has started.
void handle_events();
// One event: input handling, the UI's share, then player assignment; returns 1
// to stop polling (a quit before the game started), else 0.
int sdl_event_filter(void* userdata, SDL_Event* event);
// Passes the event to the UI unless a binding capture runs or the rest of a
// capture's batch is being skipped.
void queue_if_enabled(SDL_Event* event);

// Takes the keyboard snapshot, rebuilds the polled controller list and
// publishes the motion since the last poll (game thread).
void poll_inputs();

// Controller records, keyed by joystick instance id; all take the controllers
// lock. A handle is never closed here.
void add_controller_state(int device_index, SDL_GameController* controller);
void remove_controller_state(int32_t instance);
bool has_controller_state(int32_t instance);
// A copy of the record (false without one).
bool get_controller_state(int32_t instance, ControllerState& out);
SDL_GameController* get_controller_from_joystick_id(int32_t instance);

// Motion, accumulated until the next poll publishes it.
void add_rotation_deltas(int32_t instance, float x, float y);
void add_mouse_deltas(float x, float y);
void add_mouse_wheel_delta(int delta);
int get_mouse_wheel_total();
// Published motion scaled by the gyro or mouse sensitivity: the sum over all
// controllers in single-player mode, else the player's own controller.
void get_gyro_deltas(int player, float* x, float* y);
void get_mouse_deltas(float* x, float* y);
// The paths of the last completed file drop.
std::vector<std::filesystem::path> get_dropped_files();

void set_right_analog_suppressed(bool suppressed);
bool get_right_analog_suppressed();
// Return read while either Alt key is held is the fullscreen shortcut, never a key.
inline bool should_override_keystate(int scancode, uint16_t modifiers) {
    constexpr int kReturn = 40;
    constexpr uint16_t kEitherAlt = 0x0100 | 0x0200;
    return scancode == kReturn && (modifiers & kEitherAlt) != 0;
}
// True while a UI context captures input: the game then reads idle controllers.
bool game_input_disabled();
// True while a binding capture runs.
bool all_input_disabled();

// Where the keyboard snapshot comes from (SDL's own state unless replaced, for
// tests where SDL cannot inject key state), the settings the reads take from
// the general configuration page, and the runtime's clock, game state and
// quit. Null members keep their defaults: SDL's keyboard, a deadzone of 0
// percent, no UI capture, rumble off, gyro and mouse sensitivity 100 percent
// without a mouse option (relative mouse mode stays off), a steady clock, the
// game not started, quit doing nothing.
struct HostInputSources {
    const uint8_t* (*keyboard_state)(int* length) = nullptr;
    uint16_t (*keyboard_modifiers)() = nullptr;
    double (*joystick_deadzone_percent)() = nullptr;
    bool (*ui_capturing_input)() = nullptr;
    // The rumble strength option (percent); without it rumble is off.
    bool (*has_rumble_strength_option)() = nullptr;
    double (*rumble_strength_percent)() = nullptr;
    double (*gyro_sensitivity_percent)() = nullptr;
    bool (*has_mouse_sensitivity_option)() = nullptr;
    double (*mouse_sensitivity_percent)() = nullptr;
    // The runtime: logical time since start (only differences are used),
    // whether the game has started, and ending the runtime.
    int64_t (*time_since_start)() = nullptr;
    bool (*game_started)() = nullptr;
    void (*quit)() = nullptr;
};
void set_host_input_sources(const HostInputSources& sources);
// The sources installed now (all empty before the first set).
const HostInputSources& host_input_sources();
// The keyboard as the sources give it (SDL's own unless replaced): the held
// state by scancode with its length, and the modifier mask. Main or game thread.
const uint8_t* keyboard_state(int* length);
uint16_t keyboard_modifiers();

// What the input subsystem asks of the engine's UI; the UI installs it (main
// thread, before events flow). Null members do nothing (false for the
// queries, a visible cursor); without a quit prompt a quit after the game
// started ends the runtime at once.
struct UiHooks {
    // Copies the event into the UI's event queue.
    void (*queue_event)(const SDL_Event& event) = nullptr;
    bool (*get_cursor_visible)() = nullptr;
    void (*activate_mouse)() = nullptr;
    void (*open_quit_game_prompt)() = nullptr;
    void (*toggle_fullscreen)() = nullptr;
    void (*process_game_started)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& paths) = nullptr;
    // The player-assignment modal, and the controls page's rebuild (null while
    // the page does not exist).
    void (*open_assign_players_modal)() = nullptr;
    void (*close_assign_players_modal)(bool fade) = nullptr;
    bool (*is_assign_players_modal_open)() = nullptr;
    void (*force_controls_page_update)() = nullptr;
};
void set_ui_hooks(const UiHooks& hooks);

// Reads of one binding or of the two slots of one game input, for a player.
bool get_input_digital(int player, InputField field);
bool get_input_digital(int player, std::span<const InputField> fields);
float get_input_analog(int player, InputField field);
float get_input_analog(int player, std::span<const InputField> fields);
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);
void get_right_analog(int player, float* x, float* y);

// Rumble: the game's motor switch per port (game thread; ports outside 0 to 3
// are ignored) and the per-tick drive of the host motors (video-interface
// thread, 60 times a second): the strength rises by 0.17 a tick while on and
// decays while off, and drives the high-frequency motor through a smoothstep.
void set_rumble(int player, bool on);
void update_rumble();
float get_rumble_strength(int player);

namespace profiles {
// The N64 controller of one port: the button word and the stick (-1 to 1).
// Always true.
bool get_n64_input(int port, uint16_t* buttons, float* x, float* y);
}  // namespace profiles

// One player slot: a controller, or the keyboard (controller null).
struct Player {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    // The time of the slot's last button press (time_since_start).
    std::atomic<int64_t> last_button_press{0};

    Player() = default;
    Player(SDL_GameController* pad, bool is_keyboard, int64_t pressed)
        : controller(pad), keyboard(is_keyboard), last_button_press(pressed) {}
    Player(const Player& other)
        : controller(other.controller), keyboard(other.keyboard), last_button_press(other.last_button_press.load()) {}
    Player& operator=(const Player& other) {
        controller = other.controller;
        keyboard = other.keyboard;
        last_button_press.store(other.last_button_press.load());
        return *this;
    }
    void button_pressed();
};

namespace players {

// What the game thread reads of one committed slot.
struct PlayerSlot {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
};

// The committed slots are published whole: the game thread (controller reads)
// and the VI thread (rumble) see the old or the new set, never a mix.
std::size_t get_number_of_assigned_players();
bool get_player_is_assigned(int index);
// The committed slot; an empty slot for an unassigned index (any thread).
PlayerSlot get_committed_player(int index);
// Publishes a whole new set of committed slots (main thread; the harness and
// tests; the assignment commits through apply_player_assignment).
void commit_players(std::vector<PlayerSlot> slots);

// Slot `index` of the pending (true) or committed (false) slots, 0 to 127 (not
// checked). Main thread and UI: the game thread reads get_committed_player.
Player& get_player(int index, bool pending);
bool get_player_is_assigned(int index, bool pending);
InputDevice get_player_input_device(int index, bool pending);
uint64_t get_max_number_of_players();
uint64_t get_assignment_max_number_of_players();
void set_min_number_of_players(uint64_t count);
void set_player_count_range(uint64_t min, uint64_t max);
bool has_enough_players_assigned();
// The game's player count: the game thread asks, the UI's frame applies the
// latest request (one player: single-player mode; two or more: an
// assignment for that many).
void request_game_player_count(uint64_t count);
void apply_pending_game_player_count();

}  // namespace players

namespace playerassignment {

void start();
void stop();
void stop_and_close_modal();
bool is_active();
bool is_game_assignment_active();
// Commits the pending slots: devices and profiles per player, then the
// controls file is saved.
void apply_player_assignment();
void commit_player_assignment();
void add_keyboard_player();
bool met_assignment_requirements();
bool is_player_currently_assigning(int index);
bool was_keyboard_assigned();
int64_t get_player_time_since_last_button_press(int index);
// Every event the filter handles: presses claim the pending slots.
void process_sdl_event(SDL_Event* event);

}  // namespace playerassignment

namespace binding {

// One binding capture on the controls page: the next suitable key, button or
// stick direction fills the slot. Main thread and UI.
void start_scanning(int player, GameInput input, int slot, InputDevice device);
void stop_scanning();
void set_scanned_input(InputField field);
bool is_binding();
InputDevice get_scanning_device();
GameInput get_scanning_game_input();
int get_scanning_player();
int get_scanning_slot();
bool should_skip_events();
void stop_skipping_events();
bool is_controller_being_bound(int32_t joystick_instance);

}  // namespace binding

namespace ux_trace {
// "UX <message>" on standard error when PHC_UX_TRACE is exactly "1" (read once).
[[gnu::format(printf, 1, 2)]] void log(const char* format, ...);
}  // namespace ux_trace

}  // namespace reluxinput

// The reads of one player's controllers: in single-player mode every polled
// controller, otherwise the controller of the player's committed slot.
bool controller_button_state(int player, int button);
float controller_axis_state(int player, int signed_axis, bool allow_suppression);

// One binding profile: 24 inputs x 2 slots, each binding one atomic word. Key,
// name, device and the custom flag never change after creation.
struct InputProfile {
    std::string key;
    std::string name;
    reluxinput::InputDevice device = reluxinput::InputDevice::Unassigned;
    bool custom = false;
    std::array<std::array<std::atomic<uint64_t>, reluxinput::kBindingSlots>, reluxinput::kGameInputCount> mappings{};
};

// A known controller and the profile it uses.
struct Controller {
    reluxinput::ControllerGUID guid;
    std::atomic<int32_t> profile{-1};
};
