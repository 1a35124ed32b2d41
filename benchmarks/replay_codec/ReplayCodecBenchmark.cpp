// The course replay codec on the worst payloads a save can bring: 12,160 bytes
// (4,052 frames) of random bytes, of long runs and of short periods, coded with
// the exhaustive match search, and each stream that fits decoded again. The save
// is one step in the results' black fade while every guest thread waits; the
// target is under 20 ms a save on the host.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/race/flow/RaceReplay.h"

namespace {

std::vector<uint8_t> worstPayload(int kind) {
    std::vector<uint8_t> out = {0x0F, 0xD4, 3, 5};  // 4,052 frames
    std::mt19937 random(12160);
    for (uint32_t i = 0; out.size() < game::kRaceReplayMaxPayload; ++i) {
        switch (kind) {
            case 0:
                out.push_back(static_cast<uint8_t>(random()));
                break;
            case 1:
                out.push_back(static_cast<uint8_t>(i / 900));
                break;
            default:
                out.push_back(static_cast<uint8_t>(i % 5 * 7));
                break;
        }
    }
    return out;
}

void compressAndDecode(benchmark::State& state) {
    const std::vector<uint8_t> payload = worstPayload(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<uint16_t> unfinished;
        const auto stream = game::compressRaceReplayPayload(payload, &unfinished);
        benchmark::DoNotOptimize(unfinished.data());
        if (stream) {
            const auto decoded = game::decodeRaceReplayStream(*stream);
            benchmark::DoNotOptimize(decoded);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}

}  // namespace

// 0 random bytes, 1 long runs, 2 short periods.
BENCHMARK(compressAndDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
