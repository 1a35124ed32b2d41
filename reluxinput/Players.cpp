// The player-slot settings that the controls file and the controller
// bookkeeping read: the configured maximum number of players and single-player
// mode. Plus the subsystem's reset for tests.

#include <atomic>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

std::atomic<uint64_t> configured_max_players{4};
std::atomic<bool> single_player_mode{true};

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

}  // namespace players

namespace detail {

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
}

}  // namespace reluxinput
