// The runtime's game status and quit().
#include <gtest/gtest.h>

#include <thread>

#include "corevisor/src/threads/Threads.h"

namespace {

using namespace corevisor;

class GameStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        exited = false;
        game_status = GameStatus::None;
        std::lock_guard<std::mutex> lock(current_game_mutex);
        current_game = "powderhopcrew.n64.us";
    }
    void TearDown() override {
        exited = false;
        game_status = GameStatus::None;
    }
};

TEST_F(GameStatusTest, QuitBeforeTheGameStartedReleasesItsWaiter) {
    EXPECT_FALSE(is_game_started());
    std::thread waiter([] { game_status.wait(GameStatus::None); });
    quit();
    waiter.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(game_status, GameStatus::Quit);
    EXPECT_TRUE(is_game_started());
    std::lock_guard<std::mutex> lock(current_game_mutex);
    EXPECT_FALSE(current_game.has_value());
}

TEST_F(GameStatusTest, QuitOfARunningGameOnlyRequestsExit) {
    game_status = GameStatus::Running;
    EXPECT_TRUE(is_game_started());
    quit();
    EXPECT_TRUE(exited);
    EXPECT_EQ(game_status, GameStatus::Running);
}

}  // namespace
