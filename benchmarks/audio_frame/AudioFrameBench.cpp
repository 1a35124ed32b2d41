// One synthesizer frame of a 24-voice stress song with effects: 368 samples
// (three chunks) at 22,050 Hz with every voice playing (raw and ADPCM waves,
// looping, at different pitches, with volume, pan and mix changes posted every
// frame). One item is one frame. Reported: command count per frame against
// the frame's command list of the game's configuration, and heap allocations
// per frame of the synthesizer's own work (the target is none).
//
// BM_AudioFrame runs alAudioFrame on the continuation runtime (player callback
// and sample DMA transfers included); BM_AudioFrameUnits pulls the unit graph
// directly, chunk by chunk, which isolates the synthesizer's allocations from
// the runtime's per-call bookkeeping.

#include <benchmark/benchmark.h>

#include "benchmarks/AllocationCount.h"
#include "execution/guest/Context.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/audio/AudioRig.h"

namespace {

using namespace game::audio;
using phc::test::AudioRig;

constexpr int32_t kVoices = 24;
constexpr int32_t kFrameSamples = 368;
constexpr uint32_t kCountCell = 0x801A8010;
constexpr uint32_t kPlayer = 0x801A7000;
// The commands one frame's list holds in the game's configuration (maxRspCommands).
constexpr int32_t kCommandBound = 8192;

struct Song {
    AudioRig rig{kVoices, 2, 512};
    phc::test::ScriptedCartridge cartridge{rig.bank.rom};
    uint32_t voices[kVoices] = {};
    uint32_t frame = 0;

    Song() {
        const uint32_t waves[4] = {rig.bank.raw_loop, rig.bank.adpcm_loop, rig.bank.raw_loop, rig.bank.adpcm_loop};
        for (int32_t i = 0; i < kVoices; ++i) {
            voices[i] = rig.voice(static_cast<uint32_t>(i), 5);
        }
        // Loops for ever, so every voice plays all along.
        rig.memory.set_u32(rig.memory.u32(rig.bank.adpcm_loop + wave::loop) + wave_loop::count, 0xFFFFFFFFu);
        for (int32_t i = 0; i < kVoices; ++i) {
            rig.start(voices[i], waves[i % 4], 0.5f + 0.06f * static_cast<float>(i), 0x6000, 20000,
                      static_cast<uint8_t>((i * 5) % 128), static_cast<uint8_t>((i * 11) % 128));
        }
    }
    // What the music player's frame step posts: a few changes every frame.
    void step() {
        ++frame;
        for (int32_t i = 0; i < kVoices; i += 3) {
            const uint32_t v = voices[(static_cast<uint32_t>(i) + frame) % kVoices];
            game::alSynSetPitch(rig.rdram(), rig.driver(), v, 0.7f + 0.01f * static_cast<float>(frame % 40));
            game::alSynSetVol(rig.rdram(), rig.driver(), v, static_cast<int16_t>(0x4000 + 64 * (frame % 64)), 16666);
            game::alSynSetPan(rig.rdram(), rig.driver(), v, static_cast<uint8_t>(frame % 128));
        }
    }
    void betweenFrames() {
        returnIdleDmaBuffers(rig.rdram());
        rig.memory.set_u32(game::audioDmaCount, 0);
        rig.memory.set_u32(game::audioFrameCounter, rig.memory.u32(game::audioFrameCounter) + 1);
    }
};

void BM_AudioFrame(benchmark::State& state) {
    Song song;
    const auto id = phc::test::ScriptedGame::define(
        "benchPlayer",
        {phc::test::op::run([&song](uint8_t*, relux_context*, phc::continuation::Frame&) { song.step(); }),
         phc::test::op::set_reg(phc::guest::v0, 16666)});
    song.rig.memory.set_u32(kPlayer + player::callback, phc::test::ScriptedGame::expose(id));
    song.rig.memory.set_u32(kPlayer + player::samplesLeft, 0);
    song.rig.memory.set_u32(phc::test::kSynthGlobals + driver::players, kPlayer);
    relux_context registers{};
    registers.r[phc::guest::a0] = phc::guest::sign_extend32(AudioRig::kCommands);
    registers.r[phc::guest::a1] = phc::guest::sign_extend32(kCountCell);
    registers.r[phc::guest::a2] = phc::guest::sign_extend32(AudioRig::kOutput);
    registers.r[phc::guest::a3] = kFrameSamples;
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    int32_t most = 0;
    for (auto _ : state) {
        phc::test::run_function(song.rig.rdram(), game::fn::alAudioFrame, registers);
        song.betweenFrames();
        most = std::max(most, song.rig.memory.s32(kCountCell));
        song.cartridge.clear_calls();
    }
    state.counters["commands"] = most;
    state.counters["command_bound"] = kCommandBound;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioFrame)->Unit(benchmark::kMicrosecond);

void BM_AudioFrameUnits(benchmark::State& state) {
    Song song;
    uint64_t allocations = 0;
    size_t most = 0;
    for (auto _ : state) {
        // Changes take effect from the frame's start, as alAudioFrame times them.
        song.rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, song.rig.field(driver::curSamples));
        song.step();
        const uint64_t before = phc::bench::allocations();
        uint32_t cmd = AudioRig::kCommands;
        const uint32_t output = song.rig.field(driver::outputUnit);
        for (int32_t left = kFrameSamples; left > 0; left -= 160) {
            const int32_t n = left < 160 ? left : 160;
            game::setUnitParam(song.rig.rdram(), output, code::setOutput, AudioRig::kOutput);
            song.rig.memory.set_u16(AudioRig::kCell, 0);
            cmd = game::pullUnit(song.rig.rdram(), output, AudioRig::kCell, n,
                                 static_cast<int32_t>(song.rig.field(driver::curSamples)), cmd + 8);
            song.rig.memory.set_u32(phc::test::kSynthGlobals + driver::curSamples,
                                    song.rig.field(driver::curSamples) + static_cast<uint32_t>(n));
        }
        game::_collectPVoices(song.rig.rdram(), song.rig.driver());
        allocations += phc::bench::allocations() - before;
        most = std::max<size_t>(most, (cmd - AudioRig::kCommands) / 8);
        song.betweenFrames();
    }
    state.counters["commands"] = static_cast<double>(most);
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioFrameUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
