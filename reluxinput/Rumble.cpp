// Rumble: the game's on/off motor state per port becomes a strength that rises
// and decays once per video tick and drives the host controllers' motors.

#include <algorithm>
#include <atomic>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

// Two atomic arrays, indexed by player, link the entry points. set_rumble writes a port's flag,
// and update_rumble reads it, moves that player's level between 0 and 1, and sends an eased 16-bit
// value to the controllers. get_rumble_strength reads the same level, and reset_rumble clears both
// arrays.
constexpr int kGamePorts = 4;
constexpr float kRise = 0.17f;
constexpr float kDecayFactor = 0.92f;
constexpr float kDecayStep = 0.01f;

std::array<std::atomic<bool>, kMaxPlayers> active{};
std::array<std::atomic<float>, kMaxPlayers> strength{};

}  // namespace

void set_rumble(int player, bool on) {
    if (player < 0 || player >= kGamePorts)
        return;
    active[player].store(on);
}

float get_rumble_strength(int player) { return player >= 0 && player < kMaxPlayers ? strength[player].load() : 0.0f; }

void update_rumble() {
    const double percent = detail::rumble_strength_percent();
    // A negative percentage returns before the loop, so levels stay frozen and nothing is sent.
    if (percent < 0)
        return;
    const bool single = players::is_single_player_mode();
    const std::size_t count =
        single ? 1 : std::min<std::size_t>(players::get_number_of_assigned_players(), kMaxPlayers);
    const double scale = percent * 65535.0 / 100.0;
    for (std::size_t i = 0; i < count; ++i) {
        float level = strength[i].load();
        // From 0 the level climbs 0.17, 0.34 and so on, and is capped at 1 on the sixth step. From
        // 1 it falls to 0.91, then 0.8272; the subtraction lets it reach exactly 0, which the
        // factor alone would only approach.
        level = active[i].load() ? std::min(level + kRise, 1.0f) : std::max(level * kDecayFactor - kDecayStep, 0.0f);
        strength[i].store(level);
        // Smoothstep curve: 0.17 becomes about 0.077, while 0.5 stays 0.5.
        const double eased = (3.0 - 2.0 * level) * level * level;
        const double motor = std::clamp(scale * eased, 0.0, 65535.0);
        const auto motor_level = static_cast<uint16_t>(motor);
        if (single) {
            detail::rumble_controllers(true, nullptr, motor_level);
        } else if (SDL_GameController* controller = players::get_committed_player(static_cast<int>(i)).controller) {
            detail::rumble_controllers(false, controller, motor_level);
        }
    }
}

namespace detail {

void reset_rumble() {
    for (auto& flag : active)
        flag.store(false);
    for (auto& level : strength)
        level.store(0.0f);
}

}  // namespace detail
}  // namespace reluxinput
