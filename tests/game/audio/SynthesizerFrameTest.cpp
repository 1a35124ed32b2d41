// alAudioFrame on the continuation runtime: the due player's callbacks before
// any command, the chunks of at most 160 samples, the sample DMA transfers
// started after each chunk, and the command lists of a few frames of a
// synthetic player on the synthetic sound bank.

#include <gtest/gtest.h>

#include "execution/guest/Context.h"
#include "game/audio/AudioCommands.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/audio/AudioRig.h"

namespace {

using namespace game::audio;
using phc::test::AudioCommand;
using phc::test::AudioRig;
using phc::test::ScriptedGame;
namespace op_ = phc::test::op;

constexpr uint32_t kCountCell = 0x801A8010;
constexpr uint32_t kPlayers = 0x801A7000;

struct FrameResult {
    uint32_t end = 0;
    int32_t count = 0;
    std::vector<AudioCommand> commands;
};

FrameResult audioFrame(AudioRig& rig, int32_t samples, uint32_t out = AudioRig::kOutput) {
    relux_context registers{};
    registers.r[phc::guest::a0] = phc::guest::sign_extend32(AudioRig::kCommands);
    registers.r[phc::guest::a1] = phc::guest::sign_extend32(kCountCell);
    registers.r[phc::guest::a2] = phc::guest::sign_extend32(out);
    registers.r[phc::guest::a3] = phc::guest::sign_extend32(static_cast<uint32_t>(samples));
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    const auto execution = phc::test::run_function(rig.rdram(), game::fn::alAudioFrame, registers);
    FrameResult r;
    r.end = phc::guest::low32(execution.context.r[phc::guest::v0]);
    r.count = rig.memory.s32(kCountCell);
    r.commands = phc::test::read_audio_commands(rig.rdram(), AudioRig::kCommands, r.end);
    EXPECT_EQ(phc::guest::low32(execution.context.r[phc::guest::sp]), 0x80300000u) << "frame closed again";
    return r;
}

// A player record whose callback is a scripted function returning `interval`
// microseconds and running `body` first.
uint32_t addPlayer(AudioRig& rig, uint32_t index, int32_t interval,
                   std::function<void(uint8_t*, relux_context*)> body = {}) {
    const uint32_t player = kPlayers + 0x20 * index;
    const auto id =
        ScriptedGame::define("testPlayer" + std::to_string(index),
                             {op_::run([body](uint8_t* rdram, relux_context* ctx, phc::continuation::Frame&) {
                                  if (body)
                                      body(rdram, ctx);
                              }),
                              op_::set_reg(phc::guest::v0, static_cast<uint64_t>(static_cast<int64_t>(interval)))});
    rig.memory.set_u32(player + player::callback, ScriptedGame::expose(id));
    rig.memory.set_u32(player + player::samplesLeft, rig.field(driver::curSamples));
    rig.memory.set_u32(player + player::next, rig.field(driver::players));
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::players, player);
    return player;
}

std::vector<int32_t> chunkSizes(const std::vector<AudioCommand>& commands) {
    std::vector<int32_t> sizes;
    for (size_t i = 0; i + 1 < commands.size(); ++i) {
        if (commands[i].op() == op::interleave) {
            sizes.push_back(static_cast<int32_t>(commands[i - 1].w1 & 0xFFFF) / 2);
        }
    }
    return sizes;
}

TEST(SynthesizerFrame, WithoutAPlayerNothingIsWrittenAndTimeStandsStill) {
    AudioRig rig;
    rig.memory.set_u32(kCountCell, 99);
    const FrameResult r = audioFrame(rig, 368);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.end, AudioRig::kCommands);
    EXPECT_EQ(rig.field(driver::curSamples), 0u);
}

TEST(SynthesizerFrame, AFrameIsCutIntoChunksOfAtMost160Samples) {
    struct Case {
        int32_t samples;
        std::vector<int32_t> chunks;
    };
    for (const Case& c :
         std::vector<Case>{{500, {160, 160, 160, 20}}, {352, {160, 160, 32}}, {160, {160}}, {464, {160, 160, 144}}}) {
        AudioRig rig;
        addPlayer(rig, 0, 1000000);
        const FrameResult r = audioFrame(rig, c.samples, 0x801B0000);
        EXPECT_EQ(chunkSizes(r.commands), c.chunks) << c.samples;
        EXPECT_EQ(r.count, static_cast<int32_t>(r.commands.size()));
        EXPECT_EQ(rig.field(driver::curSamples), static_cast<uint32_t>(c.samples));
        // Each chunk starts with a segment and saves 4 bytes per sample further on.
        uint32_t out = 0x801B0000;
        size_t chunk = 0;
        for (size_t i = 0; i < r.commands.size(); ++i) {
            if (r.commands[i].op() == op::segment) {
                EXPECT_EQ(r.commands[i], (AudioCommand{0x07000000, 0}));
            }
            if (r.commands[i].op() == op::saveBuffer) {
                EXPECT_EQ(r.commands[i].w1, out);
                out += 4u * static_cast<uint32_t>(c.chunks[chunk++]);
            }
        }
        EXPECT_EQ(r.commands.front().op(), op::segment);
    }
}

TEST(SynthesizerFrame, DuePlayersAreCalledInTimeOrderBeforeAnyCommand) {
    AudioRig rig;
    std::vector<int> calls;
    // Both due at once: the later-added (the head) first; 16,666 µs is 367 samples at 22,050 Hz.
    addPlayer(rig, 0, 16666, [&](uint8_t*, relux_context*) { calls.push_back(0); });
    const uint32_t second = addPlayer(rig, 1, 10000, [&](uint8_t*, relux_context*) { calls.push_back(1); });
    audioFrame(rig, 464);
    EXPECT_EQ(calls, (std::vector<int>{1, 0, 1, 0, 1}));  // 1 at 0, 0 at 0, 1 at 221, 0 at 367, 1 at 442
    EXPECT_EQ(rig.memory.s32(second + player::samplesLeft), 3 * 221);
    // paramSamples lies on a multiple of 16 between frames.
    EXPECT_EQ(rig.memory.s32(phc::test::kSynthGlobals + driver::paramSamples) % 16, 0);
}

TEST(SynthesizerFrame, ACallbackIntervalUnderOneSampleIsBoundedPerFrame) {
    AudioRig rig;
    int calls = 0;
    addPlayer(rig, 0, 0, [&](uint8_t*, relux_context*) { ++calls; });
    const FrameResult r = audioFrame(rig, 160);
    EXPECT_EQ(calls, 160);  // once per sample, and the frame ends
    EXPECT_GT(r.count, 0);
}

// The synthetic player: at its first call it allocates three voices and starts
// them on the raw, looping raw and looping ADPCM waves at different pitches,
// then asks to be called once per retrace.
TEST(SynthesizerFrame, ASyntheticPlayersFramesDecodeToTheExpectedCommands) {
    AudioRig rig(4);
    phc::test::ScriptedCartridge cartridge(rig.bank.rom);
    bool started = false;
    addPlayer(rig, 0, 16666, [&](uint8_t*, relux_context*) {
        if (started)
            return;
        started = true;
        const uint32_t a = rig.voice(0, 5);
        const uint32_t b = rig.voice(1, 5);
        const uint32_t c = rig.voice(2, 5);
        rig.start(a, rig.bank.raw, 1.0f, 0x7FFF, 0, 64, 0);
        rig.start(b, rig.bank.raw_loop, 0.5f, 0x6000, 100000, 0, 0);
        rig.start(c, rig.bank.adpcm_loop, 1.5f, 0x5000, 0, 127, 0);
    });
    for (int frame = 0; frame < 3; ++frame) {
        cartridge.clear_calls();
        const FrameResult r = audioFrame(rig, 368, 0x801B0000);
        const std::string names = phc::test::audio_opcode_names(r.commands);
        SCOPED_TRACE(frame);
        EXPECT_EQ(chunkSizes(r.commands), (std::vector<int32_t>{160, 160, 48}));
        // Per chunk: each playing voice's resample and envelope mix.
        int resamples = 0, envmixes = 0, decodes = 0, fullSets = 0;
        for (const AudioCommand& c : r.commands) {
            resamples += c.op() == op::resample ? 1 : 0;
            envmixes += c.op() == op::envmix ? 1 : 0;
            decodes += c.op() == op::adpcm ? 1 : 0;
            fullSets += c.op() == op::envmix && c.flags() == 9 ? 1 : 0;
        }
        EXPECT_EQ(resamples, 9);
        EXPECT_EQ(envmixes, 9);
        EXPECT_GE(decodes, 3);
        EXPECT_EQ(fullSets, frame == 0 ? 3 : 0);
        // The sample bytes the commands name were brought in by transfers
        // started during the frame (the first frame's at least).
        int transfers = 0;
        for (const auto& call : cartridge.calls()) {
            transfers += call.kind == phc::test::ScriptedCartridge::CallKind::startDma ? 1 : 0;
        }
        EXPECT_EQ(static_cast<uint32_t>(transfers), rig.memory.u32(game::audioDmaCount));
        if (frame == 0) {
            EXPECT_GT(transfers, 0);
        }
        for (const AudioCommand& c : r.commands) {
            if (c.op() == op::loadBuffer && c.w1 < 0x00800000u) {
                // Every loaded address lies in a DMA buffer holding ROM bytes.
                const uint32_t address = c.w1 | 0x80000000u;
                bool inBuffer = false;
                for (uint32_t i = 0; i < 32; ++i) {
                    const uint32_t record = rig.memory.u32(game::audioDmaBuffers) + dma_buffer::size * i;
                    const uint32_t buffer = rig.memory.u32(record + dma_buffer::buffer);
                    if (address >= buffer && address < buffer + 4096) {
                        inBuffer = true;
                        const uint32_t rom = rig.memory.u32(record + dma_buffer::start) + (address - buffer);
                        EXPECT_EQ(rig.memory.u8(address), rig.bank.rom[rom]);
                    }
                }
                EXPECT_TRUE(inBuffer || (address >= 0x80200000u && address < 0x80280000u)) << std::hex << address;
            }
        }
        // The reclaim's part between frames.
        returnIdleDmaBuffers(rig.rdram());
        rig.memory.set_u32(game::audioDmaCount, 0);
        rig.memory.set_u32(game::audioFrameCounter, rig.memory.u32(game::audioFrameCounter) + 1);
    }
}

}  // namespace
