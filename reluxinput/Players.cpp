// The player-slot settings that the controls file and the controller
// bookkeeping read: the configured maximum number of players and single-player
// mode. Plus the subsystem's reset for tests.

#include <atomic>
#include <mutex>
#include <vector>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

std::atomic<uint64_t> configured_max_players{4};
std::atomic<bool> single_player_mode{true};

// The committed slots: replaced whole under the lock, read one slot at a time.
std::mutex committed_mutex;
std::vector<players::PlayerSlot> committed;

}  // namespace

namespace players {

uint64_t get_configured_max_number_of_players() { return configured_max_players.load(); }

void set_max_number_of_players(uint64_t count) { configured_max_players.store(count); }

bool is_single_player_mode() { return single_player_mode.load(); }

void set_single_player_mode(bool single_player) {
    if (!single_player) {
        purge_deferred_controller_profiles();
    }
    single_player_mode.store(single_player);
}

void commit_players(std::vector<PlayerSlot> slots) {
    if (slots.size() > static_cast<std::size_t>(kMaxPlayers)) slots.resize(kMaxPlayers);
    std::lock_guard lock(committed_mutex);
    committed = std::move(slots);
}

std::size_t get_number_of_assigned_players() {
    std::lock_guard lock(committed_mutex);
    return committed.size();
}

bool get_player_is_assigned(int index) {
    std::lock_guard lock(committed_mutex);
    return index >= 0 && static_cast<std::size_t>(index) < committed.size();
}

PlayerSlot get_committed_player(int index) {
    std::lock_guard lock(committed_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= committed.size()) return {};
    return committed[static_cast<std::size_t>(index)];
}

}  // namespace players

namespace detail {

void reset_committed_players() {
    std::lock_guard lock(committed_mutex);
    committed.clear();
}

void reset_players() {
    configured_max_players.store(4);
    single_player_mode.store(true);
}

}  // namespace detail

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
}

}  // namespace reluxinput
