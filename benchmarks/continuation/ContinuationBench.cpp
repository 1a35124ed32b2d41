// Cost of the dispatch loop: a chain of game functions calling and returning, and
// a plain native routine called by id. One item is one step. A global operator
// new (benchmarks/AllocationCount.h) counts heap allocations, reported per step (the target is none).
// Targets (Release): BM_CallReturnChain <= 10 ns a step, BM_NativeCallRoundTrip
// <= 25 ns a step.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "benchmarks/AllocationCount.h"
#include "execution/continuation/Continuation.h"

using phc::bench::g_allocations;

namespace {

using namespace phc::continuation;

constexpr FunctionId kChainBase = 0x0000E00100000000ull;
constexpr uint64_t kChainDepth = 8;
constexpr uint64_t kCallsPerRun = 20000;
constexpr FunctionId kRootId = 0x0000E001FFFF0000ull;
constexpr FunctionId kNativeRootId = 0x0000E001FFFF0010ull;
constexpr uint64_t kNativeRoutine = hle_routine_id("__ll_mul_relux");

// A link of the chain calls the next link, and returns when that returns.
Action chain_step(uint8_t*, relux_context* ctx, Frame& frame) {
    if (frame.resume_state == 0 && frame.id != kChainBase + 4 * (kChainDepth - 1)) {
        frame.resume_state = 1;
        return Action::call(frame.id + 4);
    }
    ctx->r[phc::guest::v0] += 1;
    return Action::ret();
}

// The root calls the chain's head kCallsPerRun times.
Action root_step(uint8_t*, relux_context*, Frame& frame) {
    if (frame.saved[0]++ < kCallsPerRun) {
        frame.resume_state = 1;
        return Action::call(kChainBase);
    }
    return Action::ret();
}

// The root calls a plain native routine kCallsPerRun times.
Action native_root_step(uint8_t*, relux_context* ctx, Frame& frame) {
    if (frame.saved[0]++ < kCallsPerRun) {
        ctx->r[phc::guest::a0] = frame.saved[0];
        ctx->r[phc::guest::a1] = 3;
        frame.resume_state = 1;
        return Action::call_hle(kNativeRoutine);
    }
    return Action::ret();
}

void multiply(uint8_t*, relux_context* ctx) {
    ctx->r[phc::guest::v0] = ctx->r[phc::guest::a0] * ctx->r[phc::guest::a1];
}

void entry_stub(uint8_t*, relux_context*) {}
void root_entry(uint8_t*, relux_context*) {}
void native_root_entry(uint8_t*, relux_context*) {}

void register_functions() {
    static const bool done = [] {
        for (uint64_t i = 0; i < kChainDepth; ++i) {
            register_function({kChainBase + 4 * i, 0, 0, &chain_step, &entry_stub, "chainLink"});
        }
        register_function({kRootId, 0, 0, &root_step, &root_entry, "chainRoot"});
        register_function({kNativeRootId, 0, 0, &native_root_step, &native_root_entry, "nativeRoot"});
        bind_hle_routine("__ll_mul_relux", &multiply);
        return true;
    }();
    (void)done;
}

// Runs one whole execution per iteration, reusing its frame storage.
void run_benchmark(benchmark::State& state, FunctionId root) {
    register_functions();
    static uint8_t rdram_stub[16];
    Execution execution;
    execution.frames.reserve(kChainDepth + 1);
    uint64_t steps = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        execution.started = 0;
        execution.finished = 0;
        execution.step_count = 0;
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        run_execution(rdram_stub, execution, root);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        steps += execution.step_count;
        benchmark::DoNotOptimize(execution.context.r[phc::guest::v0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(steps));
    state.counters["allocs_per_step"] = steps ? static_cast<double>(allocations) / static_cast<double>(steps) : 0.0;
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CallReturnChain(benchmark::State& state) { run_benchmark(state, kRootId); }
void BM_NativeCallRoundTrip(benchmark::State& state) { run_benchmark(state, kNativeRootId); }

}  // namespace

BENCHMARK(BM_CallReturnChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCallRoundTrip)->Unit(benchmark::kMillisecond);
