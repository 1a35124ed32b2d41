// bench_audio_microcode: one audio frame's command list (16 to 24 voices, as
// the game's synthesizer builds it in a steady frame) through aspMain, and the
// same list through Debian's mupen64plus-rsp-hle plug-in in the same run.
// "speedup" is the plug-in's time over ours (the target is at least 4, with
// GCC and with clang, each in Release);
// "allocations" counts heap allocations per task (the target is none).
//
// Figures, 16 / 24 voices, before and after the AVX2 commands read DMEM in
// place (side by side in one run, Release, 8 cores under a load average of
// 35 to 44; three rounds each):
//   GCC    before 2.15-2.65x / 2.30-2.77x, after 4.43-4.92x / 4.17-4.64x
//   clang  before 2.35-2.51x / 2.35-2.52x, after 4.23-4.57x / 4.05-4.54x
// ours at 24 voices went from 45-65 us to 26-36 us a task (the plug-in 104-159
// us). By processor time on the same load (best of seven): GCC 32.6 -> 17.2
// us, clang 32.2 -> 17.4 us. The portable lanes (BM_PortableVectorFrame),
// which a processor without AVX2 runs, gather in place as well: 72 -> 82 us.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "benchmarks/AllocationCount.h"
#include "game/rsp/AudioMicrocode.h"
#include "librelux/include/librelux/rsp.h"
#include "tests/fixtures/AudioTaskData.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/RspHlePeer.h"

namespace {

using namespace phc::test;
using phc::bench::g_allocations;

constexpr uint32_t kSceneBase = 0x00200000;

// A steady frame: the voices' records set up by a first frame, then the list
// of a following one, placed in `memory`.
void place_steady_frame(GuestRdram& memory, int voices) {
    const AudioTaskPlace place;
    const std::vector<uint8_t> data = audio_data_segment();
    const AudioFrameScene first = build_audio_frame(memory.rdram(), kSceneBase, voices, 29, true);
    write_audio_task(memory.rdram(), place, data, first.list);
    load_audio_task_into_dmem(memory.rdram(), place.task, dmem);
    aspMain(memory.rdram(), 0);
    const AudioFrameScene steady = build_audio_frame(memory.rdram(), kSceneBase, voices, 29, false);
    write_audio_task(memory.rdram(), place, data, steady.list);
}

// One task as the task runner runs it: the record and data segment into DMEM, then the microcode.
int run_ours(GuestRdram& memory) {
    load_audio_task_into_dmem(memory.rdram(), AudioTaskPlace{}.task, dmem);
    return aspMain(memory.rdram(), 0);
}

void BM_AspMainFrame(benchmark::State& state) {
    static GuestRdram memory;
    place_steady_frame(memory, static_cast<int>(state.range(0)));
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        if (run_ours(memory) != game::rsp::kListFinished) {
            state.SkipWithError("the task did not finish");
            break;
        }
    }
    state.counters["allocations"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AspMainFrame)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMicrosecond);

// The other arithmetic forms on the same frame: the vector lanes without the
// AVX2 loops (what a processor without AVX2 runs) and the scalar reference.
void run_form(benchmark::State& state, game::rsp::Lanes lanes) {
    static GuestRdram memory;
    place_steady_frame(memory, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        load_audio_task_into_dmem(memory.rdram(), AudioTaskPlace{}.task, dmem);
        benchmark::DoNotOptimize(game::rsp::run_audio_task(memory.rdram(), lanes));
    }
}
void BM_PortableVectorFrame(benchmark::State& state) { run_form(state, game::rsp::Lanes::VectorPortable); }
BENCHMARK(BM_PortableVectorFrame)->Arg(24)->Unit(benchmark::kMicrosecond);
void BM_ScalarReferenceFrame(benchmark::State& state) { run_form(state, game::rsp::Lanes::Scalar); }
BENCHMARK(BM_ScalarReferenceFrame)->Arg(24)->Unit(benchmark::kMicrosecond);

// The peer and ours, interleaved task by task on two copies of the same frame.
void BM_PeerPluginFrame(benchmark::State& state) {
    static GuestRdram ours_memory, peer_memory;
    static std::unique_ptr<RspHlePeer> peer;
    static std::string error;
    if (!peer && error.empty())
        peer = RspHlePeer::open(peer_memory.rdram(), error);
    if (!peer) {
        state.SkipWithError(("peer not available: " + error).c_str());
        return;
    }
    const int voices = static_cast<int>(state.range(0));
    place_steady_frame(ours_memory, voices);
    place_steady_frame(peer_memory, voices);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        peer->run(AudioTaskPlace{}.task);
        const auto t1 = Clock::now();
        run_ours(ours_memory);
        const auto t2 = Clock::now();
        theirs += t1 - t0;
        ours += t2 - t1;
    }
    const double ours_us = std::chrono::duration<double, std::micro>(ours).count() / double(state.iterations());
    const double peer_us = std::chrono::duration<double, std::micro>(theirs).count() / double(state.iterations());
    state.counters["ours_us"] = ours_us;
    state.counters["peer_us"] = peer_us;
    state.counters["speedup"] = ours_us > 0 ? peer_us / ours_us : 0;
}
BENCHMARK(BM_PeerPluginFrame)->Arg(16)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace
