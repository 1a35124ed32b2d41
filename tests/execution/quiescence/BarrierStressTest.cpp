// Many freeze cycles over owners that hand the CPU to each other, owners that
// produce device work, a VI thread queueing screen updates and host threads
// posting events: every cycle must freeze with nothing moving and resume.
// Bounded in cycles and in time.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <random>

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCycles = 250;
constexpr auto kTimeBound = 60s;

// Events posted by host threads and taken by the owners between safepoints, the
// way the external inbox is filled and drained.
struct Inbox {
    std::mutex lock;
    std::deque<uint64_t> events;
    std::atomic<uint64_t> posted{0};
    std::atomic<uint64_t> delivered{0};

    void post(uint64_t event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        posted.fetch_add(1);
    }
    void deliver() {
        std::lock_guard<std::mutex> guard(lock);
        if (!events.empty()) {
            events.pop_front();
            delivered.fetch_add(1);
        }
    }
};

// Two guest threads that hand the CPU to each other: the runner wakes its peer
// (owner_signal, then the post) and sleeps until the peer hands it back.
class HandOverPair {
public:
    HandOverPair() {
        first_ = std::thread([this] { body(0, 0x80500000u, 0x80500100u); });
        second_ = std::thread([this] { body(1, 0x80500100u, 0x80500000u); });
        eventually([this] { return owner_count() >= 2 && registered_.load() == 2; });
        run_[0].release();
    }
    ~HandOverPair() {
        stop_ = true;
        run_[0].release();
        run_[1].release();
        first_.join();
        second_.join();
    }
    uint64_t hand_overs() const { return hand_overs_.load(); }

private:
    void body(int self, uint64_t address, uint64_t peer) {
        owner_enter(address);
        registered_.fetch_add(1);
        for (;;) {
            owner_sleep();
            run_[self].acquire();
            owner_wake();
            if (stop_.load()) {
                break;
            }
            game_safepoint();
            hand_overs_.fetch_add(1);
            owner_signal(peer);
            run_[1 - self].release();
        }
        owner_leave();
    }

    std::counting_semaphore<> run_[2]{std::counting_semaphore<>(0), std::counting_semaphore<>(0)};
    std::atomic<bool> stop_{false};
    std::atomic<int> registered_{0};
    std::atomic<uint64_t> hand_overs_{0};
    std::thread first_, second_;
};

using BarrierStressTest = BarrierTest;

TEST_F(BarrierStressTest, ManyCyclesFreezeEverythingAndResumeWithNothingLost) {
    Inbox inbox;
    DeviceThreads devices({.vi_screen_updates = true});
    std::atomic<uint64_t> produced{0};
    auto producer_step = [&] {
        inbox.deliver();
        if (produced.fetch_add(1) % 7 == 0) {
            devices.submit(Device::Rsp);
        }
    };
    OwnerThread runner_a(0x80100000u, OwnerThread::Start::Running, producer_step);
    OwnerThread runner_b(0x80100100u, OwnerThread::Start::Running, producer_step);
    HandOverPair pair;

    std::atomic<bool> stop_posting{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < 2; ++p) {
        posters.emplace_back([&, p] {
            uint64_t n = 0;
            while (!stop_posting.load()) {
                inbox.post(n++);
                note("external", "post", static_cast<uint64_t>(p));
                std::this_thread::sleep_for(50us);
            }
        });
    }

    std::mt19937 random(4);
    const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
    int frozen_cycles = 0, cancelled_cycles = 0, cycles = 0;
    for (; cycles < kCycles && std::chrono::steady_clock::now() < deadline; ++cycles) {
        const uint64_t generation = request();
        ASSERT_NE(generation, 0u) << "cycle " << cycles;
        if (random() % 8 == 0) {
            // Give up part-way, in whatever state the cycle has reached.
            for (unsigned i = random() % 50; i > 0; --i) {
                poll();
            }
            cancel("savestate freeze timeout");
            ++cancelled_cycles;
        } else {
            ASSERT_TRUE(poll_until(State::Frozen, 20s)) << "cycle " << cycles << " stuck in " << name(status().state);
            const uint64_t work[2] = {runner_a.work(), runner_b.work()};
            const uint64_t hand_overs = pair.hand_overs();
            const uint64_t delivered = inbox.delivered.load();
            const WallTime guest_time = logical_now();
            // A hand-over posted just before the freeze lands in WakeHeld first.
            EXPECT_TRUE(eventually(owners_settled));
            if (random() % 2 == 0) {
                ASSERT_TRUE(begin_transaction(generation, State::Capture));
                EXPECT_EQ(owner_status().size(), 4u);
                ASSERT_TRUE(end_transaction(generation));
            }
            FakeWallClock::advance(1ms);
            for (int i = 0; i < 20; ++i) {
                std::this_thread::yield();
            }
            EXPECT_EQ(runner_a.work(), work[0]);
            EXPECT_EQ(runner_b.work(), work[1]);
            EXPECT_EQ(pair.hand_overs(), hand_overs);
            EXPECT_EQ(inbox.delivered.load(), delivered);
            EXPECT_EQ(logical_now(), guest_time);
            const Status s = status();
            EXPECT_EQ(s.rsp_pending + s.graphics_pending, 0u);
            ASSERT_TRUE(resume(generation));
            ++frozen_cycles;
        }
        ASSERT_TRUE(poll_until(State::Idle, 20s));
        FakeWallClock::advance(1ms);
    }
    stop_posting = true;
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_GT(frozen_cycles, 0);
    EXPECT_GT(pair.hand_overs(), 0u);
    EXPECT_GT(inbox.delivered.load(), 0u);
    // Guest time lost exactly the frozen spans: one fake millisecond per frozen cycle.
    EXPECT_EQ(excluded_wall_time(), std::chrono::milliseconds(frozen_cycles));
    RecordProperty("cycles", cycles);
    RecordProperty("cancelled", cancelled_cycles);
}

}  // namespace
}  // namespace phc::quiescence::test
