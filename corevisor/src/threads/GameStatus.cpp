// The runtime's game status and exit request, shared with the runtime start.
#include "corevisor/src/threads/Threads.h"

namespace corevisor {

std::atomic<bool> exited{false};
std::atomic<GameStatus> game_status{GameStatus::None};
std::optional<std::u8string> current_game;
std::mutex current_game_mutex;

bool is_game_started() { return game_status.load() != GameStatus::None; }

void quit() {
    exited.exchange(true);
    // A game that already runs keeps Running; one that never started is Quit,
    // which releases the thread waiting for it.
    GameStatus expected = GameStatus::None;
    game_status.compare_exchange_strong(expected, GameStatus::Quit);
    game_status.notify_all();
    // The chosen game stays chosen: guest threads that start while the runtime
    // shuts down still look it up, and a cleared choice would end them with an
    // exception on their own host thread.
}

namespace {
std::atomic<int> failure_status{0};
}  // namespace

void quit_with_failure(int status) {
    int none = 0;
    failure_status.compare_exchange_strong(none, status == 0 ? 1 : status);
    quit();
}

int exit_status() { return failure_status.load(); }

}  // namespace corevisor
