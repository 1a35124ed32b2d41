// bench_shell: the host side of the program shell.
// - HostAudioQueue: one video frame of game audio converted and queued (to a
//   device that takes everything); "allocations" counts heap allocations per
//   buffer, C++ and SDL's own, after the first buffers (the target is none).
// - MainLoopUpdate: one main-loop update with four virtual game controllers
//   whose sticks move at every update (1 kHz of input events); "p99_us" is the
//   99th percentile of the update's duration (target: under 200 us).
// - LaunchToFirstVi: relux::start with the shell's host records, in a child
//   process, from the call to the first VI hook (SDL, audio device, window,
//   runtime threads and renderer context); needs an X display (Xvfb), skipped
//   without one. Target: under 0.5 s.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "benchmarks/AllocationCount.h"
#include "engine/host_audio/HostAudio.h"
#include "engine/shell/Shell.h"
#include "librelux/src/runtime/Runtime.h"

namespace {

using phc::bench::g_allocations;

void* counted_malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* counted_calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(count, size);
}
void* counted_realloc(void* memory, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(memory, size);
}

}  // namespace

namespace {

class SinkDevice : public phc::host_audio::AudioDevice {
public:
    bool queue(const void*, uint32_t bytes) override {
        queued_ += bytes;
        return true;
    }
    uint32_t queued_bytes() override { return 0; }
    void clear() override {}
    void pause(bool) override {}
    std::string error() override { return {}; }

private:
    uint64_t queued_ = 0;
};

void HostAudioQueue(benchmark::State& state) {
    static bool memory_functions = [] {
        return SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, std::free) == 0;
    }();
    benchmark::DoNotOptimize(memory_functions);
    const auto rate = static_cast<uint32_t>(state.range(0));
    phc::host_audio::HostAudioOutput output;
    std::string error;
    output.open(std::make_unique<SinkDevice>(), error);
    output.set_frequency(rate, error);
    std::vector<int16_t> samples(2 * (rate / 60));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37);
    for (int warm = 0; warm < 8; ++warm)
        output.queue_samples(samples.data(), samples.size());
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        output.queue_samples(samples.data(), samples.size());
    }
    state.counters["allocations"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(HostAudioQueue)->Arg(48000)->Arg(32000)->Arg(22050);

void MainLoopUpdate(benchmark::State& state) {
    // The dummy video driver only for this benchmark's SDL: the launch
    // benchmark after it opens a real window on the run's display.
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_chosen)
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    const int init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    if (!driver_chosen)
        unsetenv("SDL_VIDEODRIVER");
    if (init != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::vector<SDL_Joystick*> pads;
    for (int pad = 0; pad < 4; ++pad) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        if (index >= 0)
            pads.push_back(SDL_JoystickOpen(index));
    }
    std::vector<double> durations;
    durations.reserve(1 << 16);
    int16_t value = 0;
    for (auto _ : state) {
        value = static_cast<int16_t>(value + 977);
        for (SDL_Joystick* pad : pads) {
            SDL_JoystickSetVirtualAxis(pad, 0, value);
        }
        const auto start = std::chrono::steady_clock::now();
        phc::shell::update_gfx(nullptr);
        durations.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(durations.begin(), durations.end());
    if (!durations.empty()) {
        state.counters["p99_us"] = durations[std::min(durations.size() - 1, durations.size() * 99 / 100)];
    }
    state.counters["ports"] = phc::shell::connected_ports();
    for (SDL_Joystick* pad : pads)
        SDL_JoystickClose(pad);
    SDL_Quit();
}
BENCHMARK(MainLoopUpdate);

std::chrono::steady_clock::time_point g_launch;
int g_report = -1;

void first_vi() {
    static bool reported = false;
    if (!reported) {
        reported = true;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_launch).count();
        (void)!write(g_report, &seconds, sizeof seconds);
        corevisor::quit();
    }
}

void LaunchToFirstVi(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display (run under Xvfb)");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            g_report = channel[1];
            phc::shell::HostRecords records = phc::shell::host_records();
            records.events.vi_callback = &first_vi;
            g_launch = std::chrono::steady_clock::now();
            relux::start(relux::Version(0, 0, 1, "-bench"), nullptr, records.rsp, records.renderer, records.audio,
                         records.input, records.gfx, records.events, records.errors, records.threads);
            std::_Exit(0);
        }
        close(channel[1]);
        double seconds = 0;
        const bool got = read(channel[0], &seconds, sizeof seconds) == sizeof seconds;
        close(channel[0]);
        waitpid(child, nullptr, 0);
        if (!got) {
            state.SkipWithError("the child did not reach the first VI hook");
            return;
        }
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["seconds"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(LaunchToFirstVi)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
