// Players and player assignment: single-player mode (every device drives
// player 1) or up to 128 slots, each owned by one controller or the keyboard.
// An assignment fills the pending slots from button presses; applying it
// copies them to the committed slots the game reads. Plus the subsystem's reset
// for tests.

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

// The atomics can be set and read from any thread by themselves. The pending and committed arrays
// and their counts have no lock and belong to the main thread and the UI; other threads read the
// published copy.
struct PlayersState {
    std::atomic<bool> single_player{true};
    std::atomic<bool> assignment_active{false};
    std::atomic<uint64_t> min_players{1};
    std::atomic<uint64_t> max_players{4};
    std::atomic<uint64_t> game_player_count{1};
    std::atomic<bool> game_assignment_active{false};
    std::atomic<bool> close_requested{false};
    // A mailbox for one request, where 0 means none. A second request made before the first is
    // taken replaces it.
    std::atomic<uint64_t> game_count_request{0};

    // Main thread and UI: the assignment in progress, and the main thread's
    // own copy of the committed slots.
    std::array<Player, kMaxPlayers> pending;
    std::size_t pending_count = 0;
    std::array<Player, kMaxPlayers> committed;
    std::size_t committed_count = 0;

    // What the game thread and the VI thread read: published whole under the
    // lock, read one slot at a time.
    std::mutex published_mutex;
    std::array<players::PlayerSlot, kMaxPlayers> published{};
    std::size_t published_count = 0;
};

PlayersState& state() {
    static PlayersState players;
    return players;
}

// Slots and count change under one lock, so a reader never pairs a new count with old slots.
// Entries beyond the count keep their old contents, which is harmless because the readers check
// the index against published_count first.
void publish_committed(PlayersState& s) {
    std::lock_guard lock(s.published_mutex);
    for (std::size_t i = 0; i < s.committed_count; ++i) {
        s.published[i] = {s.committed[i].controller, s.committed[i].keyboard};
    }
    s.published_count = s.committed_count;
}

// While the game has asked for a player count, that count is both this limit and the requirement
// below, so the assignment needs exactly that many players. Otherwise the configured maximum and
// minimum apply.
uint64_t assignment_limit(const PlayersState& s) {
    return s.game_assignment_active.load() ? s.game_player_count.load() : s.max_players.load();
}

uint64_t assignment_requirement(const PlayersState& s) {
    return s.game_assignment_active.load() ? s.game_player_count.load() : s.min_players.load();
}

// The array bound is tested as well as the limit because the setters store max_players unchecked;
// a maximum above kMaxPlayers must not let pending_count run past the array.
bool room_for_one_more(const PlayersState& s) {
    return s.pending_count < static_cast<std::size_t>(kMaxPlayers) && s.pending_count < assignment_limit(s);
}

void clear_pending(PlayersState& s) {
    for (Player& slot : s.pending)
        slot = Player{};
    s.pending_count = 0;
}

void close_modal_with_fade() {
    const UiHooks& ui = detail::ui_hooks();
    if (ui.close_assign_players_modal)
        ui.close_assign_players_modal(true);
}

void force_controls_page_update() {
    const UiHooks& ui = detail::ui_hooks();
    if (ui.force_controls_page_update)
        ui.force_controls_page_update();
}

// Accepts a plus key of its own, the keypad plus, and Shift with the equals key, for layouts where
// that combination types a plus but the key reports as equals.
bool is_plus_key(const SDL_KeyboardEvent& key) {
    const bool shift = (key.keysym.mod & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0;
    return key.keysym.sym == SDLK_PLUS || key.keysym.sym == SDLK_KP_PLUS || (key.keysym.sym == SDLK_EQUALS && shift);
}

}  // namespace

void Player::button_pressed() { last_button_press.store(detail::now()); }

namespace players {

uint64_t get_configured_max_number_of_players() { return state().max_players.load(); }
void set_max_number_of_players(uint64_t count) { state().max_players.store(count); }
void set_min_number_of_players(uint64_t count) { state().min_players.store(count); }
void set_player_count_range(uint64_t min, uint64_t max) {
    state().min_players.store(min);
    state().max_players.store(max);
}
uint64_t get_max_number_of_players() { return state().single_player.load() ? 1 : state().max_players.load(); }
uint64_t get_assignment_max_number_of_players() { return assignment_limit(state()); }

bool is_single_player_mode() { return state().single_player.load(); }

// The purge is finished before the flag changes, so a thread that sees multiplayer mode set here
// sees it after the purge.
void set_single_player_mode(bool single_player) {
    if (!single_player) {
        purge_deferred_controller_profiles();
    }
    state().single_player.store(single_player);
}

// Replaces the committed slots directly, without touching the pending ones or the profile
// assignments. Entries beyond kMaxPlayers are dropped and the unused slots are emptied before the
// result is published.
void commit_players(std::vector<PlayerSlot> slots) {
    PlayersState& s = state();
    const std::size_t count = std::min(slots.size(), static_cast<std::size_t>(kMaxPlayers));
    for (std::size_t i = 0; i < count; ++i)
        s.committed[i] = Player(slots[i].controller, slots[i].keyboard, 0);
    for (std::size_t i = count; i < s.committed.size(); ++i)
        s.committed[i] = Player{};
    s.committed_count = count;
    publish_committed(s);
}

std::size_t get_number_of_assigned_players() {
    PlayersState& s = state();
    std::lock_guard lock(s.published_mutex);
    return s.published_count;
}

bool get_player_is_assigned(int index) {
    PlayersState& s = state();
    std::lock_guard lock(s.published_mutex);
    return index >= 0 && static_cast<std::size_t>(index) < s.published_count;
}

// Checks the index and copies the slot under the same lock, so the caller holds a consistent value
// even if new slots are published right after. An index out of range gives an empty slot.
PlayerSlot get_committed_player(int index) {
    PlayersState& s = state();
    std::lock_guard lock(s.published_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s.published_count)
        return {};
    return s.published[static_cast<std::size_t>(index)];
}

// The index is not checked here: it must lie within 0 to kMaxPlayers - 1. The reference leads into
// the unlocked arrays, so it is for the main thread and the UI; the game side uses
// get_committed_player.
Player& get_player(int index, bool pending) {
    PlayersState& s = state();
    return pending ? s.pending[static_cast<std::size_t>(index)] : s.committed[static_cast<std::size_t>(index)];
}

// Unlike the overload with one argument, this one reads the working counts without the lock, and
// can answer for the pending slots too.
bool get_player_is_assigned(int index, bool pending) {
    const PlayersState& s = state();
    const std::size_t count = pending ? s.pending_count : s.committed_count;
    return index >= 0 && index < kMaxPlayers && static_cast<std::size_t>(index) < count;
}

// A slot that has both devices reports the controller.
InputDevice get_player_input_device(int index, bool pending) {
    if (!get_player_is_assigned(index, pending))
        return InputDevice::Unassigned;
    const Player& slot = get_player(index, pending);
    if (slot.controller != nullptr)
        return InputDevice::Controller;
    return slot.keyboard ? InputDevice::Keyboard : InputDevice::Unassigned;
}

bool has_enough_players_assigned() { return state().committed_count >= state().min_players.load(); }

void request_game_player_count(uint64_t count) { state().game_count_request.store(count); }

// Takes the stored request and clears it in one step, so each request is acted on once. 0 and
// counts above kMaxPlayers change nothing, 1 returns to single-player mode, and anything else
// starts an assignment for that many players. The committed slots stay as they were until that
// assignment is applied.
void apply_pending_game_player_count() {
    PlayersState& s = state();
    const uint64_t count = s.game_count_request.exchange(0);
    if (count == 0 || count > static_cast<uint64_t>(kMaxPlayers))
        return;
    if (count == 1) {
        s.game_player_count.store(1);
        s.game_assignment_active.store(false);
        s.assignment_active.store(false);
        close_modal_with_fade();
        s.single_player.store(true);
        return;
    }
    // The count is stored before the flag that makes assignment_limit use it; in the other order a
    // reader could see the flag with the previous count.
    s.game_player_count.store(count);
    s.game_assignment_active.store(true);
    if (s.single_player.load())
        purge_deferred_controller_profiles();
    s.single_player.store(false);
    s.assignment_active.store(true);
    clear_pending(s);
    const UiHooks& ui = detail::ui_hooks();
    if (ui.open_assign_players_modal)
        ui.open_assign_players_modal();
}

}  // namespace players

namespace playerassignment {

// Starting again discards the slots gathered so far, while the committed players stay in force
// until the new assignment is applied.
void start() {
    PlayersState& s = state();
    s.assignment_active.store(true);
    clear_pending(s);
}

void stop() { state().assignment_active.store(false); }

// The modal is not closed here: the flag is picked up by the next process_sdl_event call, which
// runs the UI hooks.
void stop_and_close_modal() {
    state().assignment_active.store(false);
    state().close_requested.store(true);
}

bool is_active() { return state().assignment_active.load(); }
bool is_game_assignment_active() { return state().game_assignment_active.load(); }

// Turns the pending slots into the committed ones and gives each player a device and a profile.
// Ending the game's assignment also returns the limit and the requirement to the configured range.
// The pending slots are left filled until the next clear.
void apply_player_assignment() {
    PlayersState& s = state();
    s.assignment_active.store(false);
    s.committed = s.pending;
    s.committed_count = s.pending_count;
    s.game_assignment_active.store(false);
    // The devices and profiles are in place before the new slots are
    // published, so the game never reads a new slot with an old profile.
    profiles::clear_player_assignments();
    for (std::size_t i = 0; i < s.committed_count; ++i) {
        const int player = static_cast<int>(i);
        const Player& slot = s.committed[i];
        if (slot.controller != nullptr) {
            profiles::set_assigned_input_device_for_player(player, InputDevice::Controller);
            const int profile = profiles::get_controller_profile_index_from_sdl_controller(slot.controller);
            // A negative index means that no profile was found for this controller; the player
            // then keeps the controller as device but is given no profile here.
            if (profile >= 0)
                profiles::set_input_profile_for_player(player, profile, InputDevice::Controller);
        } else {
            profiles::set_assigned_input_device_for_player(player, InputDevice::Keyboard);
            profiles::set_input_profile_for_player(player, profiles::get_or_create_mp_keyboard_profile_index(player),
                                                   InputDevice::Keyboard);
        }
    }
    publish_committed(s);
    force_controls_page_update();
    profiles::save_controls_config();
}

void commit_player_assignment() {
    apply_player_assignment();
    state().close_requested.store(true);
}

// Does nothing when the slots are full. It does not look for an existing keyboard player, so
// repeated calls add several, each of which gets a keyboard profile of its own number when the
// assignment is applied.
void add_keyboard_player() {
    PlayersState& s = state();
    if (!room_for_one_more(s))
        return;
    s.pending[s.pending_count] = Player(nullptr, true, detail::now());
    ++s.pending_count;
}

bool met_assignment_requirements() { return state().pending_count >= assignment_requirement(state()); }

// The slot being filled is the first free one: with two players pending, index 2 is assigning,
// provided the limit is above 2. Once the limit is reached, no index is.
bool is_player_currently_assigning(int index) {
    const PlayersState& s = state();
    return s.assignment_active.load() && index >= 0 && static_cast<std::size_t>(index) == s.pending_count &&
           s.pending_count < assignment_limit(s);
}

bool was_keyboard_assigned() {
    const PlayersState& s = state();
    return std::any_of(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_count),
                       [](const Player& slot) { return slot.keyboard; });
}

// Measured in the units of detail::now(). An index without a pending player gives 0, the same as a
// press at this very moment.
int64_t get_player_time_since_last_button_press(int index) {
    const PlayersState& s = state();
    if (index < 0 || index >= kMaxPlayers || static_cast<std::size_t>(index) >= s.pending_count)
        return 0;
    return detail::now() - s.pending[static_cast<std::size_t>(index)].last_button_press.load();
}

// Feeds the assignment: a button on a new controller or a key press claims the next free slot, and
// a press from a device that already has one refreshes its press time.
void process_sdl_event(SDL_Event* event) {
    PlayersState& s = state();
    // This comes before the active check because stop_and_close_modal and commit_player_assignment
    // have already ended the assignment when they set the flag. The event that arrives with the
    // request is used up by it.
    if (s.close_requested.exchange(false)) {
        close_modal_with_fade();
        force_controls_page_update();
        return;
    }
    if (!s.assignment_active.load())
        return;
    // Marks the end of the slots as they are now. The branches that add a player return at once,
    // so the loops never run with an outdated end.
    const auto pending_end = s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_count);
    if (event->type == SDL_CONTROLLERBUTTONDOWN) {
        SDL_GameController* controller = get_controller_from_joystick_id(event->cbutton.which);
        // The null test keeps a press from an unknown controller from matching a keyboard slot,
        // whose controller is null as well.
        const auto owner = std::find_if(s.pending.begin(), pending_end, [controller](const Player& slot) {
            return slot.controller != nullptr && slot.controller == controller;
        });
        if (owner != pending_end) {
            owner->button_pressed();
            return;
        }
        if (controller != nullptr && room_for_one_more(s)) {
            s.pending[s.pending_count] = Player(controller, false, detail::now());
            ++s.pending_count;
        }
        return;
    }
    if (event->type != SDL_KEYDOWN)
        return;
    const SDL_KeyboardEvent& key = event->key;
    const int scancode = key.keysym.scancode;
    // SDL numbers the arrow keys in a row (right, left, down, up), so this range covers all four;
    // they neither add a keyboard player nor refresh one.
    if (scancode >= SDL_SCANCODE_RIGHT && scancode <= SDL_SCANCODE_UP)
        return;
    if (scancode == SDL_SCANCODE_ESCAPE) {
        const UiHooks& ui = detail::ui_hooks();
        const bool modal_open = ui.is_assign_players_modal_open && ui.is_assign_players_modal_open();
        // Escape ends the assignment only when the modal is closed and enough players are pending.
        // Nothing is committed by it: the pending slots are not copied.
        if (!modal_open && met_assignment_requirements())
            s.assignment_active.store(false);
        return;
    }
    // Only a fresh press adds another keyboard player. The repeats of a held plus key fall through
    // to the code below, where they just refresh the press times once a keyboard player exists.
    if (key.repeat == 0 && is_plus_key(key)) {
        add_keyboard_player();
        return;
    }
    if (!was_keyboard_assigned()) {
        add_keyboard_player();
        return;
    }
    // The keyboard players share one keyboard, so a key press cannot be told apart by player and
    // refreshes all of them.
    for (auto slot = s.pending.begin(); slot != pending_end; ++slot) {
        if (slot->keyboard && slot->controller == nullptr)
            slot->button_pressed();
    }
}

}  // namespace playerassignment

namespace detail {

// Publishing a count of 0 is enough to hide the old published slots from the other threads.
void reset_committed_players() {
    PlayersState& s = state();
    for (Player& slot : s.committed)
        slot = Player{};
    s.committed_count = 0;
    clear_pending(s);
    publish_committed(s);
}

// Restores the starting values of the atomics; the slots themselves are emptied by
// reset_committed_players.
void reset_players() {
    PlayersState& s = state();
    s.single_player.store(true);
    s.assignment_active.store(false);
    s.min_players.store(1);
    s.max_players.store(4);
    s.game_player_count.store(1);
    s.game_assignment_active.store(false);
    s.close_requested.store(false);
    s.game_count_request.store(0);
}

}  // namespace detail

// Each store is emptied inside its own block, so the two locks are never held together and both
// are free again before the reset functions run.
void reset_for_tests() {
    detail::ProfileStore& profiles = detail::profile_store();
    {
        std::lock_guard lock(profiles.mutex);
        profiles.list.clear();
        profiles.by_key.clear();
        profiles.custom_controller.clear();
        profiles.custom_keyboard.clear();
        profiles.reset_tables();
    }
    detail::ControllerStore& controllers = detail::controller_store();
    {
        std::lock_guard lock(controllers.mutex);
        controllers.list.clear();
        controllers.by_hash.clear();
        controllers.deferred.clear();
    }
    detail::reset_defaults();
    detail::reset_game_input_texts();
    detail::reset_players();
    detail::reset_controls_file();
    detail::reset_live_input();
    detail::reset_committed_players();
    detail::reset_rumble();
    detail::reset_binding();
}

}  // namespace reluxinput
