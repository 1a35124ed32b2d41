// The logical clock: the wall clock while the barrier is off, standing still
// while frozen, continuing without a jump after the release, and set to a saved
// value by a rebase while frozen.

#include <gtest/gtest.h>

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {
namespace {

using namespace std::chrono_literals;

using LogicalClockTest = BarrierTest;

// Installs the fake wall clock itself and has to remove it again before the check against the real
// one.
TEST(LogicalClockOff, IsTheWallClockAndExcludesNothing) {
    detail::reset_for_testing(true);
    FakeWallClock::install();
    EXPECT_EQ(logical_now(), FakeWallClock::now());
    FakeWallClock::advance(1500ns);
    EXPECT_EQ(logical_now(), FakeWallClock::now());
    EXPECT_EQ(excluded_wall_time(), 0ns);
    EXPECT_FALSE(rebase_logical_clock(FakeWallClock::now()));
    FakeWallClock::uninstall();
    // The real system clock comes back.
    const auto system = std::chrono::system_clock::now();
    // The two readings are taken at slightly different moments, so a wide tolerance is used
    // instead of equality.
    EXPECT_LE(std::chrono::abs(logical_now() - system), 10s);
}

TEST_F(LogicalClockTest, StandsStillWhileFrozenAndContinuesWithoutAJump) {
    RunningGame game(1);
    FakeWallClock::advance(10ms);
    const uint64_t generation = game.freeze();
    ASSERT_NE(generation, 0u);
    const WallTime frozen = logical_now();
    // The 10ms before the freeze were running time and count as guest time.
    EXPECT_EQ(frozen, FakeWallClock::now()) << "nothing was excluded before the first freeze";
    FakeWallClock::advance(750ms);
    EXPECT_EQ(logical_now(), frozen);
    EXPECT_EQ(excluded_wall_time(), 750ms) << "the freeze in progress counts as excluded";
    FakeWallClock::advance(250ms);
    EXPECT_EQ(excluded_wall_time(), 1s);
    ASSERT_TRUE(game.thaw(generation));
    EXPECT_EQ(logical_now(), frozen);
    FakeWallClock::advance(5ms);
    // Logical time is wall time minus excluded time: the wall now reads frozen + 1005ms and 1s is
    // excluded, which leaves frozen + 5ms.
    EXPECT_EQ(logical_now(), frozen + 5ms);
    EXPECT_EQ(excluded_wall_time(), 1s);

    // A second cycle adds its own span.
    const uint64_t second = game.freeze();
    FakeWallClock::advance(2s);
    ASSERT_TRUE(game.thaw(second));
    EXPECT_EQ(logical_now(), frozen + 5ms);
    // The spans add up: 1s from the first cycle and 2s from the second.
    EXPECT_EQ(excluded_wall_time(), 3s);
}

TEST_F(LogicalClockTest, RebaseSetsGuestTimeOnlyWhileFrozen) {
    RunningGame game(1);
    const WallTime before = logical_now();
    // Outside a freeze the rebase is refused and changes nothing.
    EXPECT_FALSE(rebase_logical_clock(before - 1h));
    EXPECT_EQ(logical_now(), before);
    const uint64_t generation = game.freeze();
    ASSERT_TRUE(begin_transaction(generation, State::Restore));
    // A savestate taken later than now: the excluded time becomes negative.
    const WallTime saved = FakeWallClock::now() + 90s;
    // Setting the logical clock 90s ahead of the wall makes the excluded time -90s.
    ASSERT_TRUE(rebase_logical_clock(saved));
    EXPECT_EQ(trace().back().participant, "clock");
    EXPECT_EQ(trace().back().operation, "rebase");
    FakeWallClock::advance(3s);
    EXPECT_EQ(logical_now(), saved);
    ASSERT_TRUE(end_transaction(generation));
    ASSERT_TRUE(game.thaw(generation));
    EXPECT_EQ(logical_now(), saved);
    FakeWallClock::advance(1ms);
    EXPECT_EQ(logical_now(), saved + 1ms);
    // The 3s spent frozen after the rebase are still excluded, giving -87s. The last 1ms ran on
    // both clocks and so does not appear.
    EXPECT_EQ(excluded_wall_time(), -90s + 3s);
}

TEST_F(LogicalClockTest, ACycleCancelledBeforeTheFreezeNeverStopsTheClock) {
    owner_enter(0x80100000u);
    ASSERT_NE(request(), 0u);
    // The owner is still active, so this poll cannot take the cycle to Frozen and the clock keeps
    // running.
    poll();
    const WallTime start = logical_now();
    FakeWallClock::advance(40ms);
    EXPECT_EQ(logical_now(), start + 40ms);
    // A cycle in progress is not enough for a rebase; the clock has to be standing still.
    EXPECT_FALSE(rebase_logical_clock(start));
    cancel("probe timeout");
    EXPECT_EQ(logical_now(), start + 40ms);
    EXPECT_EQ(excluded_wall_time(), 0ns);
    owner_leave();
}

}  // namespace
}  // namespace phc::quiescence::test
