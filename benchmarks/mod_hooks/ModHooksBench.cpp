// The run-time cost mods add to the game: a hook slot and an event with 0, 1
// and 8 callbacks, and a call that reaches a replacement through the 12-byte
// entry patch against a direct call of the same function. The counters give
// the heap allocations per call, which must stay 0 on these paths.

#include "benchmarks/AllocationCount.h"
#include "librelux/src/mods/ModCode.h"
#include "librelux/src/mods/ModEvents.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

void count_call(uint8_t*, relux_context* ctx) { ctx->r2 += 1; }

void report_allocations(benchmark::State& state, uint64_t allocations) {
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void RunHook(benchmark::State& state) {
    relux::mods::setup_hooks(1);
    for (int64_t i = 0; i < state.range(0); ++i)
        relux::mods::register_hook(0, std::size_t(i), count_call);
    relux_context ctx{};
    relux::mods::run_hook(nullptr, &ctx, 0);  // the saved-context list takes its room once
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = phc::bench::allocations();
        relux::mods::run_hook(nullptr, &ctx, 0);
        allocations += phc::bench::allocations() - before;
        benchmark::DoNotOptimize(ctx.r2);
    }
    report_allocations(state, allocations);
    relux::mods::reset_hooks();
}
BENCHMARK(RunHook)->Arg(0)->Arg(1)->Arg(8);

void TriggerEvent(benchmark::State& state) {
    relux::mods::setup_events(1);
    for (int64_t i = 0; i < state.range(0); ++i)
        relux::mods::register_event_callback(0, std::size_t(i), count_call);
    relux_context ctx{};
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = phc::bench::allocations();
        relux_trigger_event(nullptr, &ctx, 0);
        allocations += phc::bench::allocations() - before;
        benchmark::DoNotOptimize(ctx.r2);
    }
    report_allocations(state, allocations);
    relux::mods::reset_events();
}
BENCHMARK(TriggerEvent)->Arg(0)->Arg(1)->Arg(8);

// A game entry in a page of its own (a lone return until patched).
struct PatchedEntry {
    PatchedEntry() {
        page = static_cast<uint8_t*>(
            mmap(nullptr, std::size_t(getpagesize()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        std::memset(page, 0xC3, std::size_t(getpagesize()));
        mprotect(page, std::size_t(getpagesize()), PROT_READ | PROT_EXEC);
        ok = relux::mods::patch_func(page, count_call);
    }
    ~PatchedEntry() { munmap(page, std::size_t(getpagesize())); }
    uint8_t* page = nullptr;
    bool ok = false;
};

void CallThroughReplacementPatch(benchmark::State& state) {
    PatchedEntry entry;
    if (!entry.ok) {
        state.SkipWithError("the entry could not be patched");
        return;
    }
    relux::mods::HostFunction volatile target = reinterpret_cast<relux::mods::HostFunction>(entry.page);
    relux_context ctx{};
    for (auto _ : state) {
        target(nullptr, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
}
BENCHMARK(CallThroughReplacementPatch);

void CallDirect(benchmark::State& state) {
    relux::mods::HostFunction volatile target = count_call;
    relux_context ctx{};
    for (auto _ : state) {
        target(nullptr, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
}
BENCHMARK(CallDirect);

}  // namespace
