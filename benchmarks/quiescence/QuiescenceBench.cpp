// Costs of the barrier: request-to-frozen latency with four owners, one safepoint
// with no request pending (target under 50 ns), and the logical clock while the
// barrier is off.

#include <benchmark/benchmark.h>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"

namespace {

using namespace phc::quiescence;

// Measures a process-wide barrier, so each benchmark resets it before its run, and those that
// switch it on reset it again afterwards. For the latency test, Game supplies four owner threads
// and four boundary threads, while the benchmark's thread makes the request and polls until the
// state is Frozen, then resumes and polls back to Idle. The other benchmarks call a single
// function on their own thread.
void fresh_barrier(bool on) {
    detail::reset_for_testing();
    if (on) {
        enable();
        ready();
    }
}

// Four owners that either run safepoints or sleep in a scheduler wait, and
// device threads that pass their boundaries without pausing, so the latency
// measured is the barrier's own.
class Game {
public:
    // Returns only after all four owners have entered, so the first request already finds them
    // registered. Their addresses lie 0x100 apart, from 0x80100000 to 0x80100300.
    explicit Game(bool sleeping) {
        for (int i = 0; i < 4; ++i) {
            threads_.emplace_back([this, i, sleeping] {
                owner_enter(0x80100000u + 0x100u * i);
                registered_.fetch_add(1);
                if (sleeping) {
                    // Sleep is declared before blocking and undone after waking. Only the
                    // destructor releases wake_, so these owners stay asleep through all the
                    // iterations.
                    owner_sleep();
                    wake_.acquire();
                    owner_wake();
                } else {
                    while (!stop_.load(std::memory_order_relaxed)) {
                        game_safepoint();
                    }
                }
                owner_leave();
            });
        }
        threads_.emplace_back([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                vi_boundary();
                std::this_thread::yield();
            }
        });
        threads_.emplace_back([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                timer_boundary(0);
                std::this_thread::yield();
            }
        });
        for (Device device : {Device::Rsp, Device::Graphics}) {
            threads_.emplace_back([this, device] {
                while (!stop_.load(std::memory_order_relaxed)) {
                    device_boundary(device, nullptr);
                    std::this_thread::yield();
                }
            });
        }
        while (registered_.load() < 4) {
            std::this_thread::yield();
        }
    }
    // Raises stop_ and cancels before joining, since a thread held by the barrier could not reach
    // its loop test. The four permits are one per sleeping owner; running owners leave them
    // unused.
    ~Game() {
        stop_ = true;
        cancel("shutdown");
        wake_.release(4);
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> registered_{0};
    std::counting_semaphore<> wake_{0};
    std::vector<std::thread> threads_;
};

void BM_RequestToFrozen(benchmark::State& state) {
    fresh_barrier(true);
    {
        // Argument 1 selects sleeping owners, 0 running ones. The enclosing block joins the
        // threads before the barrier they use is reset below.
        Game game(state.range(0) == 1);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const uint64_t generation = request();
            while (status().state != State::Frozen) {
                poll();
            }
            const auto frozen = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(frozen - start).count());
            // Outside the manual time, which stops at Frozen. Waiting for Idle lets the next
            // iteration start from a settled barrier.
            resume(generation);
            while (status().state != State::Idle) {
                poll();
            }
        }
    }
    fresh_barrier(false);
}
BENCHMARK(BM_RequestToFrozen)->ArgName("sleeping")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SafepointNoRequest(benchmark::State& state) {
    fresh_barrier(true);
    // Registers the calling thread, so the loop measures an owner's safepoint; the next benchmark
    // omits this step to measure a thread that is not one.
    owner_enter(0x80100000u);
    for (auto _ : state) {
        game_safepoint();
    }
    owner_leave();
    fresh_barrier(false);
}
BENCHMARK(BM_SafepointNoRequest);

void BM_SafepointNotAnOwner(benchmark::State& state) {
    fresh_barrier(true);
    for (auto _ : state) {
        game_safepoint();
    }
    fresh_barrier(false);
}
BENCHMARK(BM_SafepointNotAnOwner);

void BM_LogicalNowBarrierOff(benchmark::State& state) {
    fresh_barrier(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(logical_now());
    }
}
BENCHMARK(BM_LogicalNowBarrierOff);

void BM_LogicalNowBarrierOn(benchmark::State& state) {
    fresh_barrier(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(logical_now());
    }
    fresh_barrier(false);
}
BENCHMARK(BM_LogicalNowBarrierOn);

}  // namespace
