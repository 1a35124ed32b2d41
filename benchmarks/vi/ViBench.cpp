// The VI Thread's pacing over a simulated minute: every retrace's time against
// the ideal 60 Hz schedule, with the thread waking late by a random amount each
// tick (as a loaded host would). Reports the worst and mean lateness (jitter),
// the trend of the lateness over the minute, by least squares (drift), ticks the schedule skipped because a wake-up
// came more than a period late, repeated tick counts, and ticks run without waiting for their deadline (the ticks of a
// catch-up burst). The target is no drift, no repeat and no unwaited tick; the cost of one simulated tick is the rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/SimulatedViClock.h"

namespace {

using phc::test::SimulatedViClock;

constexpr int64_t kSecond = 1'000'000'000;
constexpr uint32_t kRetraceQueue = 0x80200000;

int64_t last_retrace_ns = 0;
void on_vi() { last_retrace_ns = SimulatedViClock::logical_ns(); }

struct Schedule {
    int64_t worst_late_ns = 0;
    double total_late_ns = 0;
    // Sums for the least-squares line of lateness over time (seconds, ns).
    double n = 0, sum_t = 0, sum_l = 0, sum_tt = 0, sum_tl = 0;
    int64_t shortest_gap_ns = INT64_MAX;
    uint64_t unwaited = 0;
    uint64_t repeats = 0;
    uint64_t ticks = 0;
    uint64_t final_count = 0;
};

// One simulated minute; each sleep wakes late by up to `max_late`.
Schedule run_minute(std::chrono::nanoseconds max_late, uint32_t seed) {
    SimulatedViClock::install();
    corevisor::vi::reset_for_tests();
    corevisor::savestate::import_external_inbox({});
    corevisor::game_status.store(corevisor::GameStatus::Running);
    corevisor::events::set_callbacks({&on_vi, nullptr});
    corevisor::osViSetEvent(nullptr, kRetraceQueue, 1, 1);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> lateness(0, max_late.count());
    Schedule s;
    int64_t previous = -kSecond;
    uint64_t previous_count = 0;
    corevisor::events::GraphicsAction action;
    while (SimulatedViClock::logical_ns() < 60 * kSecond) {
        SimulatedViClock::set_oversleep(std::chrono::nanoseconds(lateness(random)));
        const uint64_t sleeps = SimulatedViClock::sleeps();
        corevisor::events::run_vi_tick();
        s.unwaited += SimulatedViClock::sleeps() == sleeps ? 1 : 0;
        while (corevisor::events::test_hooks::take_graphics_action(action)) {
        }
        corevisor::savestate::import_external_inbox({});
        const uint64_t count = corevisor::vi::total_vis.load();
        // Tick `count` is due at (count - 1) / 60 s.
        const int64_t ideal = static_cast<int64_t>((count - 1) * kSecond / 60);
        const int64_t late = last_retrace_ns - ideal;
        s.worst_late_ns = std::max(s.worst_late_ns, late);
        s.total_late_ns += static_cast<double>(late);
        const double t = static_cast<double>(last_retrace_ns) / kSecond;
        s.n += 1;
        s.sum_t += t;
        s.sum_l += static_cast<double>(late);
        s.sum_tt += t * t;
        s.sum_tl += t * static_cast<double>(late);
        const int64_t gap = last_retrace_ns - previous;
        s.shortest_gap_ns = std::min(s.shortest_gap_ns, gap);
        s.repeats += count == previous_count ? 1 : 0;
        previous = last_retrace_ns;
        previous_count = count;
        ++s.ticks;
        s.final_count = count;
    }
    SimulatedViClock::uninstall();
    corevisor::game_status.store(corevisor::GameStatus::None);
    return s;
}

void BM_ViScheduleOverOneMinute(benchmark::State& state) {
    const auto max_late = std::chrono::microseconds(state.range(0));
    Schedule s;
    uint32_t seed = 1;
    for (auto _ : state) {
        s = run_minute(max_late, seed++);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.ticks));
    state.counters["ticks"] = static_cast<double>(s.ticks);
    state.counters["jitter_max_us"] = static_cast<double>(s.worst_late_ns) / 1000.0;
    state.counters["jitter_mean_us"] = s.total_late_ns / static_cast<double>(s.ticks) / 1000.0;
    const double slope = (s.n * s.sum_tl - s.sum_t * s.sum_l) / (s.n * s.sum_tt - s.sum_t * s.sum_t);
    state.counters["drift_us_per_minute"] = slope * 60 / 1000.0;
    state.counters["skipped_ticks"] = static_cast<double>(s.final_count - s.ticks);
    state.counters["repeated_ticks"] = static_cast<double>(s.repeats);
    state.counters["min_gap_ms"] = static_cast<double>(s.shortest_gap_ns) / 1e6;
    state.counters["unwaited_ticks"] = static_cast<double>(s.unwaited);
}
// Waking exactly on time, up to 2 ms late, up to 12 ms late, and up to 25 ms
// late (more than a period: ticks are skipped, never caught up).
BENCHMARK(BM_ViScheduleOverOneMinute)->Arg(0)->Arg(2000)->Arg(12000)->Arg(25000)->Unit(benchmark::kMillisecond);

}  // namespace
