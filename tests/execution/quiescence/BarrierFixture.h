#pragma once
// Test scaffolding for the barrier: a fresh, switched-on barrier per test with a
// wall clock the test moves by hand, real owner threads that run safepoints or
// sleep in a scheduler wait, and device threads that pass their boundaries.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"

namespace phc::quiescence {
// States print by name in test failures.
inline void PrintTo(State state, std::ostream* os) { *os << name(state); }
}  // namespace phc::quiescence

namespace phc::quiescence::test {

// The wall clock that tests move: starts at an arbitrary fixed instant.
class FakeWallClock {
public:
    static constexpr int64_t kStart = 1'700'000'000'000'000'000;
    static void install();
    static void uninstall();
    static void advance(std::chrono::nanoseconds step);
    static WallTime now();

private:
    static std::atomic<int64_t> nanoseconds_;
};

// Waits (yielding) until pred holds; false after a generous bound so that a
// broken barrier fails the test instead of hanging it.
bool eventually(const std::function<bool()>& pred, std::chrono::seconds bound = std::chrono::seconds(20));

// The park of the owner with that serial; Running when it has no entry.
ParkKind park_of(uint64_t serial);

// Drives poll until the state is `target`; false when it never gets there.
bool poll_until(State target, std::chrono::seconds bound = std::chrono::seconds(20));

// The operations of one cycle as a list, for comparing trace excerpts.
std::vector<std::string> operations(const std::vector<Trace>& records, const std::string& participant = "");

// Position of the first record with that participant and operation after
// `from`; -1 when there is none.
long find_record(const std::vector<Trace>& records, const std::string& participant, const std::string& operation,
                 long from = 0);

class BarrierTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A host thread that owns one execution of game code.
class OwnerThread {
public:
    enum class Start { Running, Sleeping };

    // step, when given, runs as the owner's game work between two safepoints.
    OwnerThread(uint64_t guest_address, Start start, std::function<void()> step = {});
    ~OwnerThread();
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Posts the sleeping owner's run semaphore the way the OS layer does:
    // owner_signal first, then the post.
    void wake();
    // Asks the loop to end and joins the thread.
    void stop();

    uint64_t serial() const { return serial_.load(); }
    // Waits until the owner rests in that park.
    bool reaches(ParkKind park) const;
    uint64_t safepoints() const { return safepoints_.load(); }
    bool retired() const { return retired_.load(); }
    bool finished() const { return finished_.load(); }
    // Incremented by the owner between safepoints: game work that must not move
    // while frozen.
    uint64_t work() const { return work_.load(); }
    // The text of the error owner_enter threw, when it refused the thread.
    std::string enter_failure() const;

private:
    void body(Start start);

    uint64_t guest_address_;
    std::function<void()> step_;
    std::string enter_failure_;
    std::counting_semaphore<> run_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> serial_{0};
    std::atomic<uint64_t> safepoints_{0};
    std::atomic<uint64_t> work_{0};
    std::atomic<bool> retired_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> registered_{false};
    std::thread thread_;
};

// Sets the state directly, for tables of state-dependent guards that the real
// drive tests cover elsewhere.
void force_state(State state);

// The four device threads of the OS layer, reduced to their loop heads: the VI
// thread ticks, the timer thread passes its boundary, the SP task and graphics
// threads pass theirs and complete queued work.
class DeviceThreads {
public:
    struct Options {
        // The VI thread queues one graphics item per tick after its boundary, as
        // the real one queues its screen updates.
        bool vi_screen_updates = false;
        // Off when the OS layer's real timer thread runs instead.
        bool timer = true;
    };
    DeviceThreads() : DeviceThreads(Options{}) {}
    explicit DeviceThreads(Options options);
    ~DeviceThreads();
    void stop();

    // Work handed to the consumers; accepted() is called by the caller's thread.
    void submit(Device device);
    uint64_t vi_ticks() const { return vi_ticks_.load(); }

    // What the graphics drain answers.
    std::atomic<bool> drain_result{true};
    std::atomic<uint64_t> drain_calls{0};

private:
    void consumer(Device device);
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> vi_ticks_{0};
    std::atomic<uint64_t> queued_[2]{};
    std::vector<std::thread> threads_;
};

// A small running game: owners that run safepoints (guest addresses 0x80100000
// and up) and the four device threads.
class RunningGame {
public:
    explicit RunningGame(int owners = 2);
    // Requests a cycle and polls it to Frozen; returns its generation (0 on failure).
    uint64_t freeze();
    // Resumes the Frozen cycle and polls back to Idle.
    bool thaw(uint64_t generation);

    std::vector<std::unique_ptr<OwnerThread>> owners;
    DeviceThreads devices;
};

}  // namespace phc::quiescence::test
