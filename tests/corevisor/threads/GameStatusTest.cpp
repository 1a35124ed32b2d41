// The runtime's game status and quit().
#include <gtest/gtest.h>

#include <thread>

#include "corevisor/src/threads/Threads.h"

namespace {

using namespace corevisor;

class GameStatusTest : public ::testing::Test {
protected:
    // The status, the exit flag and the game are globals shared by the whole process, so each test
    // sets them anew; the game is written under its mutex.
    void SetUp() override {
        exited = false;
        game_status = GameStatus::None;
        std::lock_guard<std::mutex> lock(current_game_mutex);
        current_game = u8"powderhopcrew.n64.us";
    }
    void TearDown() override {
        exited = false;
        game_status = GameStatus::None;
    }
};

TEST_F(GameStatusTest, QuitBeforeTheGameStartedReleasesItsWaiter) {
    EXPECT_FALSE(is_game_started());
    // The wait ends only when the status is no longer None. If quit comes first, it returns at
    // once; if not, quit has to wake it, or the join below would hang.
    std::thread waiter([] { game_status.wait(GameStatus::None); });
    quit();
    waiter.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(game_status, GameStatus::Quit);
    EXPECT_TRUE(is_game_started());
}

TEST_F(GameStatusTest, QuitLeavesTheChosenGameForThreadsThatStartLater) {
    game_status = GameStatus::Running;
    quit();
    std::lock_guard<std::mutex> lock(current_game_mutex);
    ASSERT_TRUE(current_game.has_value());
    EXPECT_TRUE(*current_game == u8"powderhopcrew.n64.us");
}

TEST_F(GameStatusTest, QuitOfARunningGameOnlyRequestsExit) {
    game_status = GameStatus::Running;
    EXPECT_TRUE(is_game_started());
    quit();
    EXPECT_TRUE(exited);
    // The status stays Running: quit only raises the flag, unlike before the start, where it moves
    // None to Quit.
    EXPECT_EQ(game_status, GameStatus::Running);
}

}  // namespace
