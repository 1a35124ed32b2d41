// The synthesizer's float and double arithmetic against an independent
// step-by-step model in python3 with numpy float32/float64: time conversions,
// the resampler's quantised ratio and fraction, the envelope rates and
// volumes, and the effects unit's modulation over many chunks.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/audio/AudioRig.h"

namespace {

using namespace game::audio;
using phc::test::AudioRig;

// Writes a float as the decimal value of its 32-bit pattern, so the JSON carries it without
// rounding: 1.0f is 0x3F800000 and goes out as 1065353216.
std::string bits(float f) { return std::to_string(std::bit_cast<uint32_t>(f)); }

// The test gathers inputs and the synthesizer's results into one JSON document, hands its path to
// the model script, and takes the script's exit code as the verdict. It builds the text by hand,
// so the order of items inside the brackets is a contract with the script.
TEST(SynthesizerFloatPeer, MatchesTheNumpyModel) {
    std::ostringstream json;
    json << "{";
    // Time conversions at three rates.
    json << "\"times\": [";
    // Guards the commas: it is set to true again before each further list that uses it, or that
    // list would open with a comma.
    bool firstItem = true;
    for (int32_t rate : {22050, 32000, 44100}) {
        AudioRig rig(1, 0, 8);
        // The rate is overwritten in the finished driver record, so both conversions work from the
        // new value.
        rig.memory.set_u32(phc::test::kSynthGlobals + driver::outputRate, static_cast<uint32_t>(rate));
        // At 22,050 Hz, 45 µs is 0.99 samples and 725 µs is 15.99, just under one sample and just
        // under the 16 that a rounded time needs. 123456789 is too long for a float to hold
        // exactly, and -5000 covers a negative time.
        for (int32_t t : {0, 1, 45, 700, 725, 1000, 16666, 16667, 20000, 33333, 99999, 1000000, 123456789, -5000}) {
            json << (firstItem ? "" : ",") << "[" << rate << "," << t << ","
                 << game::callbackTimeToSamples(rig.rdram(), rig.driver(), t) << ","
                 << game::_timeToSamples(rig.rdram(), rig.driver(), t) << "]";
            firstItem = false;
        }
    }
    // The resampler over chunks of varying length at several ratios.
    json << "], \"resample\": [";
    firstItem = true;
    // The ratio is cut to a multiple of 1/32768. 0.0001 becomes 3/32768, so the 1,432 samples of
    // the twelve chunks add up to only 0.13 source samples. 2.5 lies above the limit and tests the
    // replacement ratio.
    for (float ratio : {1.0f, 0.5f, 0.700001f, 1.059463f, 0.333333f, 1.9f, 2.5f, 0.0001f}) {
        AudioRig rig(1, 0, 8);
        const uint32_t v = rig.voice(0);
        const uint32_t pv = rig.memory.u32(v + voice::physical);
        const uint32_t rs = pv + pvoice::resampler;
        // A raw wave long enough that every chunk's samples lie in it.
        rig.memory.set_u32(rig.bank.raw + wave::length, 60000);
        game::alLoadParam(rig.rdram(), pv + pvoice::loader, code::setWaveTable, rig.bank.raw);
        rig.memory.set_f32(rs + resampler::ratio, ratio);
        json << (firstItem ? "" : ",") << "{\"ratio\": " << bits(ratio) << ", \"steps\": [";
        firstItem = false;
        for (int i = 0; i < 12; ++i) {
            // Lengths run 160, 159, 48, 157, 156, 48 and so on; the odd ones leave fractions that
            // must carry into the next chunk.
            const int32_t n = i % 3 == 2 ? 48 : 160 - i;
            // The cell holds the output address and a pull can change it, so it is set again
            // before each pull.
            rig.memory.set_u16(AudioRig::kCell, 0);
            const int32_t before = rig.memory.s32(pv + pvoice::loader + loader::sample);
            const uint32_t end = game::pullUnit(rig.rdram(), rs, AudioRig::kCell, n, 0, AudioRig::kCommands);
            // A command is 8 bytes, so end - 8 is the first word of the last one, the resample,
            // with the pitch in its low half.
            const uint32_t pitch = rig.memory.u32(end - 8) & 0xFFFF;
            // The pull does not report how many source samples it took; the advance of the
            // loader's position gives the number.
            const int32_t need = rig.memory.s32(pv + pvoice::loader + loader::sample) - before;
            json << (i ? "," : "") << "[" << n << "," << need << "," << bits(rig.memory.f32(rs + resampler::fraction))
                 << "," << pitch << "]";
        }
        json << "]}";
    }
    // Envelope rates and volumes.
    json << "], \"rates\": [";
    firstItem = true;
    // This rig also serves the volumes and the effects below, hence its second argument of 2,
    // which gives it an effects unit.
    AudioRig rig(1, 2, 8);
    for (const auto& [vol, tgt, count] : std::vector<std::tuple<int, int, int>>{{1, 32767, 160},
                                                                                {32767, 1, 448},
                                                                                {1000, 2000, 16},
                                                                                {2000, 1000, 1000},
                                                                                {0, 5000, 800},
                                                                                {12345, 12345, 300},
                                                                                {-3, 0, 77},
                                                                                {30000, 29000, 22050},
                                                                                {7, 32000, 1},
                                                                                {100, 5000, -7}}) {
        const game::EnvelopeRate r = game::envmixerGetRate(rig.rdram(), vol, tgt, count);
        json << (firstItem ? "" : ",") << "[" << vol << "," << tgt << "," << count << "," << r.high << "," << r.low
             << "]";
        firstItem = false;
    }
    json << "], \"volumes\": [";
    firstItem = true;
    // The rate is high + low / 65536 and applies once per 8 samples: 1000 at position 8 with
    // 0xF000 is 1000 × 0.9375 = 937.5. Position 0x7FFFFFF8 stands for 268,435,455 such steps.
    for (const auto& [vol, position, high, low] :
         std::vector<std::tuple<int, int, int, int>>{{1000, 0, 0, 0xF000},
                                                     {1000, 8, 0, 0xF000},
                                                     {1000, 800, 0, 0xFF00},
                                                     {3, 160, 1, 0x0800},
                                                     {32767, 448, 0, 0xE000},
                                                     {500, 0x7FFFFFF8, 0, 0xFFFF}}) {
        const float out = game::envmixerGetVolume(static_cast<float>(vol), position,
                                                  {static_cast<int16_t>(high), static_cast<uint16_t>(low)});
        json << (firstItem ? "" : ",") << "[" << vol << "," << position << "," << high << "," << low << "," << bits(out)
             << "]";
        firstItem = false;
    }
    // The effects unit's modulated section over 40 chunks.
    const uint32_t fxUnit = rig.field(driver::auxBuses) + bus::effects;
    // The sections lie one after another, so adding one record size selects the second.
    const uint32_t s = rig.memory.u32(fxUnit + fx::sections) + section::size;
    const uint32_t mod = rig.memory.u32(s + section::modResampler);
    json << "], \"effects\": {\"step\": " << bits(rig.memory.f32(s + section::modStep))
         << ", \"depth\": " << bits(rig.memory.f32(s + section::modDepth)) << ", \"chunks\": [";
    for (int i = 0; i < 40; ++i) {
        // Three chunks of 160 and one of 48 repeat ten times, 5,280 samples in all, so the phase
        // advances by unequal amounts.
        const int32_t n = i % 4 == 3 ? 48 : 160;
        rig.chunk(n);
        json << (i ? "," : "") << "[" << n << "," << bits(rig.memory.f32(s + section::modPhase)) << ","
             << rig.memory.s32(s + section::modOffset) << "," << bits(rig.memory.f32(mod + resampler::fraction)) << "]";
    }
    json << "]}}";

    phc::test::TempFolder folder;
    const std::string path = (folder.path() / "synth.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child process opens it.
    std::ofstream(path) << json.str();
    const auto run = phc::test::run_child({"/usr/bin/python3", PHC_SYNTH_MODEL, path});
    // Exit code 77 means numpy is missing and is handled apart, so it is not mistaken for a
    // mismatch.
    if (run.exit_code == 77) {
        PHC_PEER_MISSING("numpy is not installed");
    }
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

}  // namespace
