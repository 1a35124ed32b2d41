// The synthesizer's units on a synthesizer built by alSynNew: the trunk's
// commands, the voices and their stealing, the loaders, the resampler, the
// envelope mixer and the effects unit.

#include <gtest/gtest.h>

#include <bit>

#include "game/audio/AudioCommands.h"
#include "tests/game/audio/AudioRig.h"

namespace {

using namespace game::audio;
using phc::test::audio_opcode_names;
using phc::test::AudioCommand;
using phc::test::AudioRig;

// Gives 0 when the voice holds no physical voice, which is the case after a refused request and
// after a theft. Read it before a steal if the old owner's record is still needed afterwards.
uint32_t pvoiceOf(AudioRig& rig, uint32_t v) { return rig.memory.u32(v + voice::physical); }

TEST(SynthesizerTrunk, AChunkWithoutVoicesClearsMixesAndSavesSilence) {
    AudioRig rig;
    const auto commands = rig.chunk(160);
    EXPECT_EQ(audio_opcode_names(commands), "clear clear clear clear setbuf mix mix setbuf interleave setbuf save");
    // 160 samples are 320 (0x140) bytes, the spacing of the four buffers at 0x440, 0x580, 0x6C0
    // and 0x800. The last two are mixed into the first two, which are then interleaved to address
    // 0 and saved as 0x280 bytes, 4 per sample.
    const std::vector<AudioCommand> expected = {
        {0x02000440, 320},
        {0x02000580, 320},
        {0x020006C0, 320},
        {0x02000800, 320},
        {0x08000000, 0x00000140},
        {0x0C007FFF, 0x06C00440},
        {0x0C007FFF, 0x08000580},
        {0x08000000, 0x00000140},
        {0x0D000000, 0x04400580},
        {0x08000000, 0x00000280},
        {0x06000000, AudioRig::kOutput},
    };
    EXPECT_EQ(commands, expected);
}

TEST(SynthesizerTrunk, ConstructionBuildsTheGraphAndThePools) {
    AudioRig rig(3, 0, 5);
    // The graph is followed from the output end: the output unit draws on the main bus, that on
    // the aux bus, and that on one source per voice, here three.
    const uint32_t mainBus = rig.field(driver::mainBus);
    const uint32_t aux = rig.field(driver::auxBuses);
    EXPECT_EQ(rig.memory.u32(mainBus + bus::sourceCount), 1u);
    EXPECT_EQ(rig.memory.u32(rig.memory.u32(mainBus + bus::sources)), aux);
    EXPECT_EQ(rig.memory.u32(aux + bus::sourceCount), 3u);
    EXPECT_EQ(rig.memory.u32(rig.field(driver::outputUnit) + unit::source), mainBus);
    EXPECT_EQ(rig.field(driver::chunkMaximum), 160u);
    // The free voice list runs from the last record to the first.
    const uint32_t first = rig.field(driver::freeVoices + link::next);
    const uint32_t second = rig.memory.u32(first);
    const uint32_t third = rig.memory.u32(second);
    // The addresses are unsigned, so a difference of exactly one record size also proves that the
    // earlier list entry lies higher in memory.
    EXPECT_EQ(first - second, pvoice::size);
    EXPECT_EQ(second - third, pvoice::size);
    EXPECT_EQ(rig.memory.u32(third), 0u);
    // The knob points into the voice's own record, at its envelope mixer, which is where the
    // events of the later tests are queued.
    EXPECT_EQ(rig.memory.u32(third + pvoice::knob), third + pvoice::envmixer);
    // Five events, the last record first.
    uint32_t events = 0;
    uint32_t previous = 0;
    for (uint32_t e = rig.field(driver::freeEvents); e != 0; e = rig.memory.u32(e)) {
        // The first event has no predecessor to measure against; 0 marks that case.
        if (previous != 0) {
            EXPECT_EQ(previous - e, event::size);
        }
        previous = e;
        ++events;
    }
    EXPECT_EQ(events, 5u);
    // A second alInit keeps the first synthesizer.
    game::alInit(rig.rdram(), 0x80170000, phc::test::kSynthConfig);
    // The second call names a different driver address, so an unchanged global shows that it was
    // ignored.
    EXPECT_EQ(rig.memory.u32(game::synthGlobals), phc::test::kSynthGlobals);
}

TEST(SynthesizerVoices, StealingTakesTheLowestPriorityAllocatedLongestAgo) {
    AudioRig rig(3);
    // Three requests of equal priority use up the pool, so what follows depends on stealing alone.
    uint32_t voices[3];
    for (uint32_t i = 0; i < 3; ++i) {
        voices[i] = rig.voice(i, 5);
        EXPECT_EQ(rig.allocated, 1);
    }
    // Priority 4 finds nothing to steal.
    const uint32_t low = rig.voice(3, 4);
    // rig.allocated holds the result of the latest request, and a refused voice is left without a
    // physical voice.
    EXPECT_EQ(rig.allocated, 0);
    EXPECT_EQ(pvoiceOf(rig, low), 0u);
    // Priority 5 steals the one allocated first.
    const uint32_t oldest = pvoiceOf(rig, voices[0]);
    // A time other than 0 makes the event times tell: the fade starts at 320 and ends at 320 + 448
    // = 768, and the stop follows at 320 + 512 = 832, 64 samples after silence is reached.
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, 320);
    const uint32_t thief = rig.voice(4, 5);
    EXPECT_EQ(rig.allocated, 1);
    EXPECT_EQ(pvoiceOf(rig, thief), oldest);
    EXPECT_EQ(pvoiceOf(rig, voices[0]), 0u);
    EXPECT_EQ(rig.memory.s32(oldest + pvoice::offset), 512);
    // The fade (volume 0 over 448 samples at paramSamples) and the stop 512 later.
    const uint32_t mixer = oldest + pvoice::envmixer;
    // Events are linked through their first word in the order they were queued, so reading the
    // word at the fade gives the stop.
    const uint32_t fade = rig.memory.u32(mixer + envmixer::firstEvent);
    EXPECT_EQ(rig.memory.s16(fade + event::kind), event::kVolume);
    EXPECT_EQ(rig.memory.s32(fade + event::time), 320);
    EXPECT_EQ(rig.memory.s32(fade + event::data0), 0);
    EXPECT_EQ(rig.memory.s32(fade + event::data1), 448);
    const uint32_t stop = rig.memory.u32(fade);
    EXPECT_EQ(rig.memory.s16(stop + event::kind), event::kStopVoice);
    EXPECT_EQ(rig.memory.s32(stop + event::time), 832);
    // Its new owner's events come 512 samples late; a voice being stolen is never chosen again.
    game::alSynSetPan(rig.rdram(), rig.driver(), thief, 10);
    // The pan set at 320 is dated 320 + 512 = 832, the time of the stop, and is queued behind it,
    // so the old sound ends before the new owner's change applies.
    EXPECT_EQ(rig.memory.s32(rig.memory.u32(mixer + envmixer::lastEvent) + event::time), 832);
    const uint32_t second = pvoiceOf(rig, voices[1]);
    const uint32_t next = rig.voice(5, 5);
    // The thief has priority 5 too, but its physical voice is still being taken over, so the
    // choice falls on the next oldest allocation.
    EXPECT_EQ(pvoiceOf(rig, next), second);
}

// Times are turned into samples and rounded down to a multiple of 16. At 22,050 Hz, 700 µs gives
// 15.4 and so 0, 1000 µs gives 22.05 and so 16, and a full second gives 22,050 and so 22,048.
TEST(SynthesizerVoices, AVolumeTimeUnderSixteenSamplesIsAnImmediateChange) {
    AudioRig rig(1);
    const uint32_t v = rig.voice(0);
    game::alSynSetVol(rig.rdram(), rig.driver(), v, 0x4000, 700);   // 15.4 samples
    game::alSynSetVol(rig.rdram(), rig.driver(), v, 0x4000, 1000);  // 22.05 -> 16
    const uint32_t mixer = pvoiceOf(rig, v) + pvoice::envmixer;
    // No chunk is rendered between the two calls, so both events are still queued and the first
    // one's link leads to the second.
    const uint32_t first = rig.memory.u32(mixer + envmixer::firstEvent);
    EXPECT_EQ(rig.memory.s32(first + event::data1), 0);
    EXPECT_EQ(rig.memory.s32(rig.memory.u32(first) + event::data1), 16);
    EXPECT_EQ(game::_timeToSamples(rig.rdram(), rig.driver(), 1000000), 22048);
}

// Pulls a voice's resampler directly for n samples into data memory 0.
std::vector<AudioCommand> pullResampler(AudioRig& rig, uint32_t pv, int32_t n) {
    // The cell passes the output address by reference. The commands are read from the start of the
    // list up to the returned end, so a pull that writes none gives an empty vector.
    rig.memory.set_u16(AudioRig::kCell, 0);
    const uint32_t end =
        game::pullUnit(rig.rdram(), pv + pvoice::resampler, AudioRig::kCell, n, 0, AudioRig::kCommands);
    return phc::test::read_audio_commands(rig.rdram(), AudioRig::kCommands, end);
}

// The ratio is cut to 1/32768 steps, and the whole part of ratio × samples + fraction is fetched.
// For 0.700001 the pitch is 22937, and 160 × 22937 / 32768 = 111.99707 gives 111 samples and the
// fraction 0.99707. For 0.5 in chunks of 3, 1.5 gives 1 and leaves 0.5, then 0.5 + 1.5 gives 2 and
// leaves 0.
TEST(SynthesizerResampler, SourceSamplesFollowTheQuantisedRatioAndItsFraction) {
    struct Case {
        float ratio;
        std::vector<int32_t> chunks;
        std::vector<int32_t> needs;
        std::vector<float> fractions;
        uint32_t pitch;
    };
    const std::vector<Case> cases = {
        {1.0f, {160, 160}, {160, 160}, {0.0f, 0.0f}, 0x8000}, {0.5f, {160}, {80}, {0.0f}, 0x4000},
        {0.5f, {3, 3}, {1, 2}, {0.5f, 0.0f}, 0x4000},         {0.700001f, {160}, {111}, {0.9970703125f}, 22937},
        {3.0f, {16}, {31}, {0.9990234375f}, 0xFFFE},  // above the limit: the replacement 1.99996
    };
    for (const Case& c : cases) {
        // Each case has its own rig while its chunks share one, so the fraction and the
        // first-command flag carry from chunk to chunk but not between cases.
        AudioRig rig(1);
        const uint32_t v = rig.voice(0);
        const uint32_t pv = pvoiceOf(rig, v);
        const uint32_t rs = pv + pvoice::resampler;
        game::alLoadParam(rig.rdram(), pv + pvoice::loader, code::setWaveTable, rig.bank.raw);
        rig.memory.set_f32(rs + resampler::ratio, c.ratio);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const int32_t before = rig.memory.s32(pv + pvoice::loader + loader::sample);
            const auto commands = pullResampler(rig, pv, c.chunks[i]);
            EXPECT_EQ(rig.memory.s32(pv + pvoice::loader + loader::sample) - before, c.needs[i]) << c.ratio;
            EXPECT_EQ(rig.memory.f32(rs + resampler::fraction), c.fractions[i]) << c.ratio;
            // The checks below index the last two commands, so a shorter list must end the test
            // here.
            ASSERT_GE(commands.size(), 2u);
            const AudioCommand& resample = commands.back();
            EXPECT_EQ(resample.op(), op::resample);
            EXPECT_EQ(resample.lo(), c.pitch) << c.ratio;
            // Only the first resample after the start carries flag 1; a later one continues from
            // the state the earlier one left.
            EXPECT_EQ(resample.flags(), i == 0 ? 1u : 0u);
            // The command before the resample sets the buffers, and its second word is the output
            // size, 2 bytes per sample.
            EXPECT_EQ(commands[commands.size() - 2].w1, static_cast<uint32_t>(2 * c.chunks[i]));
        }
    }
}

TEST(SynthesizerResampler, ZeroSamplesPullNothingAndUnityPitchMoves) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    game::alLoadParam(rig.rdram(), pv + pvoice::loader, code::setWaveTable, rig.bank.raw);
    // An empty pull must also start no transfer, which the DMA count below confirms.
    EXPECT_TRUE(pullResampler(rig, pv, 0).empty());
    EXPECT_EQ(rig.memory.u32(game::audioDmaCount), 0u);
    game::alResampleParam(rig.rdram(), pv + pvoice::resampler, code::unityPitch, 0);
    const auto commands = pullResampler(rig, pv, 32);
    // With the unity flag set, the loaded samples are moved to the output and no resample command
    // is issued.
    EXPECT_EQ(audio_opcode_names(commands), "setbuf load move");
    EXPECT_EQ(commands.back().w1, 64u);  // to the output cell (0) with 64 bytes
    // A reset clears the unity flag and the next resample command is a first one again.
    game::alResampleParam(rig.rdram(), pv + pvoice::resampler, code::reset, 0);
    EXPECT_EQ(rig.memory.s32(pv + pvoice::resampler + resampler::unity), 0);
    EXPECT_EQ(pullResampler(rig, pv, 16).back().flags(), 1u);
}

// Pulls a loader directly for n samples with the output cell at `out`.
std::vector<AudioCommand> pullLoader(AudioRig& rig, uint32_t pv, int32_t n, int16_t out = 0x140) {
    // The loader may advance the cell past data that the caller must skip, so tests that check
    // addresses read it again after the pull.
    rig.memory.set_u16(AudioRig::kCell, static_cast<uint16_t>(out));
    const uint32_t end = game::pullUnit(rig.rdram(), pv + pvoice::loader, AudioRig::kCell, n, 0, AudioRig::kCommands);
    return phc::test::read_audio_commands(rig.rdram(), AudioRig::kCommands, end);
}

TEST(SampleLoaders, RawWavesLoadClearPastTheirEndAndLoopForEver) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    const uint32_t ld = pv + pvoice::loader;
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.raw);
    EXPECT_TRUE(pullLoader(rig, pv, 0).empty());
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.raw);
    // The position and the data address are kept separately and must agree: sample 980 lies 980 ×
    // 2 = 1960 bytes into the wave.
    rig.memory.set_u32(ld + loader::sample, 980);
    rig.memory.set_u32(ld + loader::dataAddress, phc::test::kSampleRom + 1960);
    // 20 samples remain of 1,000: 40 bytes loaded, 120 cleared after them.
    auto commands = pullLoader(rig, pv, 80);
    EXPECT_EQ(audio_opcode_names(commands), "setbuf load clear");
    // The clear starts 40 bytes after the address the pull left in the cell, so the expected value
    // is taken from the cell and not from the 0x140 passed in.
    EXPECT_EQ(commands[2].w0 & 0xFFFFFF, rig.memory.u16(AudioRig::kCell) + 40u);
    EXPECT_EQ(commands[2].w1, 120u);
    // Wholly past the end: only the clear; the sample position stays.
    commands = pullLoader(rig, pv, 16);
    EXPECT_EQ(audio_opcode_names(commands), "clear");
    // The first pull advanced by all 80 samples, cleared ones included: 980 + 80 = 1060. The
    // second adds nothing.
    EXPECT_EQ(rig.memory.s32(ld + loader::sample), 1060);

    // The looping wave crosses 900 back to 100 within one pull of 1,000 samples:
    // one piece to the loop end, then loop pieces of up to 800.
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.raw_loop);
    // Sample 850 is 1700 bytes into the looping wave, and the loop end at 900 is 50 samples away.
    rig.memory.set_u32(ld + loader::sample, 850);
    rig.memory.set_u32(ld + loader::dataAddress, phc::test::kSampleRom + 0x800 + 1700);
    commands = pullLoader(rig, pv, 1000, 0);
    int loads = 0;
    for (const AudioCommand& c : commands)
        loads += c.op() == op::loadBuffer ? 1 : 0;
    EXPECT_EQ(loads, 3);
    // A count of -1 means endless and is not counted down, although the loop start was passed
    // twice.
    EXPECT_EQ(rig.memory.s32(ld + loader::loopCount), -1);
    // 50 to the end, then 800 and 150 from the loop start.
    EXPECT_EQ(rig.memory.s32(ld + loader::sample), 100 + 150);
}

TEST(SampleLoaders, AdpcmAttachRewritesTheLengthAndDecodesFromAZeroedStateAfterReset) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    const uint32_t ld = pv + pvoice::loader;
    // 100 is not a whole number of 9-byte ADPCM frames, so the attach cuts it to 11 × 9 = 99 and
    // stores that in the wave record itself. The length has to be set before the attach.
    rig.memory.set_u32(rig.bank.adpcm + wave::length, 100);
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.adpcm);
    EXPECT_EQ(rig.memory.s32(rig.bank.adpcm + wave::length), 99);
    // The book takes 64 bytes, the same 0x40 that the loadtable command below carries as its size.
    EXPECT_EQ(rig.memory.s32(ld + loader::bookSize), 2 * 16 * 2);
    game::alLoadParam(rig.rdram(), ld, code::reset, 0);
    const auto commands = pullLoader(rig, pv, 32);
    EXPECT_EQ(audio_opcode_names(commands), "loadtable setbuf load setbuf adpcm");
    EXPECT_EQ(commands[0].w0, 0x0B000040u);
    // The table begins 8 bytes into the book, and the mask turns its address into a physical one.
    EXPECT_EQ(commands[0].w1, (rig.bank.adpcm_book + 8) & 0x1FFFFFFFu);
    EXPECT_EQ(commands[4].flags(), 1u);  // first
    EXPECT_EQ(commands[3].w1 >> 16, 0x140u);
    EXPECT_EQ(commands[3].w1 & 0xFFFF, 64u);                 // two frames of 16 samples
    EXPECT_EQ(rig.memory.s16(AudioRig::kCell), 0x140 + 32);  // the carried frame skipped
    // The first decode uses up the flag, so a later decode continues from the saved state.
    EXPECT_EQ(rig.memory.s32(ld + loader::first), 0);
}

TEST(SampleLoaders, AnAdpcmLoopRepeatsItsCountThenPlaysOn) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    const uint32_t ld = pv + pvoice::loader;
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.adpcm_loop);
    game::alLoadParam(rig.rdram(), ld, code::reset, 0);
    EXPECT_EQ(rig.memory.s32(ld + loader::loopCount), 3);
    // The loop state came with the attach.
    EXPECT_EQ(rig.memory.u8(rig.memory.u32(ld + loader::loopState)), 0xA0);
    int loopDecodes = 0;
    // 40 chunks are 6,400 samples; the count of 0 checked at the end shows that this is enough to
    // run through the loop.
    for (int chunk = 0; chunk < 40; ++chunk) {
        for (const AudioCommand& c : pullLoader(rig, pv, 160)) {
            loopDecodes += c.op() == op::setLoopState ? 1 : 0;
        }
    }
    EXPECT_EQ(loopDecodes, 3);  // three passes from the loop start, four hearings in all
    EXPECT_EQ(rig.memory.s32(ld + loader::loopCount), 0);
}

TEST(SampleLoaders, APullSpanningSeveralLoopPassesPlacesEachRightAfterThePrevious) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    const uint32_t ld = pv + pvoice::loader;
    const uint32_t loop = rig.memory.u32(rig.bank.adpcm_loop + wave::loop);
    // Loop end and count are changed before the attach, which takes them over into the loader.
    rig.memory.set_u32(loop + wave_loop::end, 320 + 40);  // a loop of 40 samples
    rig.memory.set_u32(loop + wave_loop::count, 0xFFFFFFFFu);
    game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.adpcm_loop);
    game::alLoadParam(rig.rdram(), ld, code::reset, 0);
    // Only the position is moved. The loop runs from 320 to 360, so 150 samples split into 20 + 40
    // + 40 + 40 + 10.
    rig.memory.set_u32(ld + loader::sample, 340);  // 20 samples before the loop end
    const auto commands = pullLoader(rig, pv, 150, 0);
    std::vector<AudioCommand> moves;
    int loopStates = 0;
    for (const AudioCommand& c : commands) {
        if (c.op() == op::move)
            moves.push_back(c);
        loopStates += c.op() == op::setLoopState ? 1 : 0;
    }
    // 20 to the end, then passes of 40, 40, 40 and 10.
    ASSERT_EQ(moves.size(), 4u);
    // The loop state is set once for each return to the loop start, and each of these four passes
    // is then moved into place; the opening 20 samples need neither.
    EXPECT_EQ(loopStates, 4);
    // The first target is taken as found, and the later ones must follow without a gap: each
    // target is the previous one plus its length in bytes, 80 for 40 samples and 20 for the final
    // 10.
    uint32_t expectedTo = moves[0].w1 >> 16;
    const uint32_t lengths[] = {80, 80, 80, 20};
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].w1 >> 16, expectedTo) << i;
        EXPECT_EQ(moves[i].w1 & 0xFFFF, lengths[i]) << i;
        expectedTo += lengths[i];
    }
    EXPECT_EQ(rig.memory.s32(ld + loader::sample), 320 + 10);
}

TEST(SampleLoaders, ALoopWhoseEndIsNotAfterItsStartIsIgnored) {
    AudioRig rig(1);
    const uint32_t pv = pvoiceOf(rig, rig.voice(0));
    const uint32_t ld = pv + pvoice::loader;
    const uint32_t loop = rig.memory.u32(rig.bank.raw_loop + wave::loop);
    // The loop starts at 100, so an end of 100 makes it empty and an end of 50 puts it backwards.
    // Either must leave a loop count of 0.
    for (int32_t end : {100, 50}) {
        rig.memory.set_u32(loop + wave_loop::end, static_cast<uint32_t>(end));
        game::alLoadParam(rig.rdram(), ld, code::setWaveTable, rig.bank.raw_loop);
        game::alLoadParam(rig.rdram(), ld, code::reset, 0);
        EXPECT_EQ(rig.memory.s32(ld + loader::loopCount), 0);
        // From 90 the pull crosses both the loop's start and its false end at 100, where a loop
        // that was still active would take over.
        rig.memory.set_u32(ld + loader::sample, 90);
        const auto commands = pullLoader(rig, pv, 160);  // would never end with the loop taken
        EXPECT_EQ(audio_opcode_names(commands), "setbuf load");
    }
}

// The first chunk sends targets, rates and gains in five setvol commands ahead of the envelope
// mix. The second sends none, since the mixer continues from the state it saved.
TEST(SynthesizerEnvmixer, APlayingVoiceMixesWithARampFirstAndPlainlyAfter) {
    AudioRig rig(1);
    const uint32_t v = rig.voice(0);
    rig.start(v, rig.bank.raw, 1.0f, 0x7FFF, 0, 0, 127);
    auto commands = rig.chunk(160);
    std::string names = audio_opcode_names(commands);
    EXPECT_EQ(names,
              "clear clear clear clear setbuf load setbuf resample setbuf setbuf setvol setvol setvol setvol setvol "
              "envmix setbuf mix mix setbuf interleave setbuf save");
    // Pan 0: left gain[0], right gain[127]; mix 127: dry gain[127], wet gain[0].
    const uint32_t volume = (0x7FFF * 0x7FFF) >> 15;
    EXPECT_EQ(commands[12].w0 & 0xFFFF, (volume * static_cast<uint32_t>(phc::test::synthetic_gain(0))) >> 15);
    EXPECT_EQ(commands[13].w0 & 0xFFFF, (volume * static_cast<uint32_t>(phc::test::synthetic_gain(127))) >> 15);
    EXPECT_EQ(commands[12].w1, 0x7FFFFFFFu);  // a segment of 0 towards a higher target
    EXPECT_EQ(commands[13].w1, 0u);           // and towards a lower one (gain[127] is 0)
    EXPECT_EQ(commands[14].w0 & 0xFFFF, static_cast<uint32_t>(phc::test::synthetic_gain(127)) & 0xFFFF);
    EXPECT_EQ(commands[14].w1, static_cast<uint32_t>(phc::test::synthetic_gain(0)));
    // Flags 9 are 8 with bit 0 added. That bit marks the first mix, which takes the settings just
    // sent; the next chunk's mix has 8 alone.
    EXPECT_EQ(commands[15].w0, 0x03090000u);
    commands = rig.chunk(160);
    names = audio_opcode_names(commands);
    EXPECT_EQ(names,
              "clear clear clear clear setbuf load setbuf resample setbuf setbuf envmix setbuf mix mix setbuf "
              "interleave setbuf save");
    EXPECT_EQ(commands[10].w0, 0x03080000u);
}

TEST(SynthesizerEnvmixer, AStopInTheChunkRendersUpToItsTimeAndFreesItsEvents) {
    AudioRig rig(1, 0, 8);
    const uint32_t v = rig.voice(0);
    rig.start(v, rig.bank.raw);
    rig.chunk(160);
    // The second chunk covers samples 160 to 320, so a stop dated 208 falls 48 samples into it.
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, 160 + 48);
    game::alSynStopVoice(rig.rdram(), rig.driver(), v);
    const auto commands = rig.chunk(160);
    const std::string names = audio_opcode_names(commands);
    // One sub-frame of 48 samples, then nothing for this voice.
    EXPECT_EQ(names,
              "clear clear clear clear setbuf load setbuf resample setbuf setbuf envmix setbuf mix mix setbuf "
              "interleave setbuf save");
    // 48 samples are 96 bytes: the sub-frame ends at the stop and not at the end of the chunk.
    EXPECT_EQ(commands[8].w1 & 0xFFFF, 96u);
    const uint32_t mixer = pvoiceOf(rig, v) + pvoice::envmixer;
    EXPECT_EQ(rig.memory.s32(mixer + envmixer::motion), 0);
    uint32_t events = 0;
    // The rig was built with 8 events, so a full free list accounts for those of the start as well
    // as the stop.
    for (uint32_t e = rig.field(driver::freeEvents); e != 0; e = rig.memory.u32(e))
        ++events;
    EXPECT_EQ(events, 8u);  // every event went back to the pool
    // A stopped voice emits nothing.
    EXPECT_EQ(audio_opcode_names(rig.chunk(160)),
              "clear clear clear clear setbuf mix mix setbuf interleave setbuf save");
}

TEST(SynthesizerEnvmixer, RatesOfAnEmptySegmentAndThePanGains) {
    AudioRig rig;
    // With no samples to move in, the rate is the largest 16.16 value, 0x7FFF.FFFF, when the
    // target is not below the volume, and 0 when it is.
    const auto up = game::envmixerGetRate(rig.rdram(), 100.0, 100.0, 0);
    EXPECT_EQ(up.high, 0x7FFF);
    EXPECT_EQ(up.low, 0xFFFF);
    const auto down = game::envmixerGetRate(rig.rdram(), 100.0, 99.0, 0);
    EXPECT_EQ(down.high, 0);
    EXPECT_EQ(down.low, 0);
    // A negative segment length walks its exponent as an unsigned word and ends.
    (void)game::envmixerGetRate(rig.rdram(), 100.0, 5000.0, -7);
    EXPECT_EQ(game::envmixerGetVolume(1000.0f, 7, {1, 0}), 1000.0f);
    // The rate applies once per 8 samples, so 16 samples at 0x8000 / 65536 = 0.5 halve the volume
    // twice: 1000 × 0.25 = 250.
    EXPECT_EQ(game::envmixerGetVolume(1000.0f, 16, {0, 0x8000}), 250.0f);
}

TEST(SynthesizerEffects, TheLowPassFilterAndTheParameterCodes) {
    AudioRig rig(2, 2);
    const uint32_t fxUnit = rig.field(driver::auxBuses) + bus::effects;
    EXPECT_EQ(rig.memory.u8(fxUnit + fx::sectionCount), 2);
    const uint32_t sections = rig.memory.u32(fxUnit + fx::sections);
    // Of the two sections only the second has a filter; the first holds 0, which the last check of
    // this test relies on.
    const uint32_t lp = rig.memory.u32(sections + section::size + section::lowPass);
    ASSERT_NE(lp, 0u);
    EXPECT_EQ(rig.memory.u32(sections + section::lowPass), 0u);
    EXPECT_EQ(rig.memory.u16(lp + low_pass::inputGain), 0x3000);
    EXPECT_EQ(rig.memory.u16(lp + low_pass::coefficients + 16), 0x1000);
    // The coefficients are powers of the first in units of 1/0x4000: 0x1000 is 0.25, its square
    // 0.0625 is 1024, and the input gain is the remaining 0.75, or 0x3000.
    EXPECT_EQ(rig.memory.u16(lp + low_pass::coefficients + 18), 1024);
    // Parameter values are passed by address, so they are first written to guest memory. The tap
    // of 1003 is rounded down when stored.
    rig.memory.set_u32(0x801A9000, 1003);
    game::alFxParamHdl(rig.rdram(), fxUnit, 2, 0x801A9000);
    EXPECT_EQ(rig.memory.s32(sections + section::inputTap), 1000);
    rig.memory.set_u32(0x801A9000, 0x1000);
    // Codes run in steps of 8 per section: 9 is the cutoff of the first section and 17 that of the
    // second.
    game::alFxParamHdl(rig.rdram(), fxUnit, 17, 0x801A9000);
    EXPECT_EQ(rig.memory.s16(lp + low_pass::cutoff), 0x1000);
    // Half the cutoff, 0x800, becomes the coefficient, and the gain is 0x4000 - 0x800 = 0x3800, so
    // the filter was recomputed at once.
    EXPECT_EQ(rig.memory.u16(lp + low_pass::inputGain), 0x3800);
    game::alFxParamHdl(rig.rdram(), fxUnit, 9, 0x801A9000);  // section 0 has no filter: nothing changes
    EXPECT_EQ(rig.memory.u32(sections + section::lowPass), 0u);
}

TEST(SynthesizerEffects, LineTransfersSplitOnlyWhenTheyPassTheLineEnd) {
    AudioRig rig(1, 2);
    const uint32_t fxUnit = rig.field(driver::auxBuses) + bus::effects;
    const uint32_t start = rig.memory.u32(fxUnit + fx::lineStart);
    // The line input is saved at linePosition: 160 samples ending exactly at the
    // end are one piece; starting 2 samples later, two.
    for (const auto& [position, pieces] :
         std::vector<std::pair<uint32_t, int>>{{2 * (4000 - 160), 1}, {2 * (4000 - 159), 2}}) {
        // Positions are byte addresses at 2 bytes per sample in a line of 4,000. Starting at
        // sample 3,841 leaves room for 159, so the last of the 160 goes to the line's start.
        rig.memory.set_u32(fxUnit + fx::linePosition, start + position);
        const auto commands = rig.chunk(160);
        int saves = 0;
        for (size_t i = 0; i < commands.size(); ++i) {
            // A save command names only its destination; the source address stands in the setbuf
            // command before it.
            const uint32_t from = i > 0 ? commands[i - 1].w1 >> 16 : 0;
            // Counting only saves from the left aux buffer picks out the line input and leaves out
            // the final save of the mixed output.
            if (commands[i].op() == op::saveBuffer && from >= dmem::auxLeft && from < dmem::auxRight)
                ++saves;
        }
        EXPECT_EQ(saves, pieces) << position;
    }
    // Landing exactly on the end is not wrapped; the next input save then
    // starts with an empty piece.
    rig.memory.set_u32(fxUnit + fx::linePosition, start + 2 * (4000 - 160));
    rig.chunk(160);
    // The position rests on the end address itself, one past the last sample, so code that reads
    // it must accept start + 8000 as a valid value.
    EXPECT_EQ(rig.memory.u32(fxUnit + fx::linePosition), start + 2 * 4000);
    const auto commands = rig.chunk(160);
    bool emptyPiece = false;
    for (size_t i = 1; i < commands.size(); ++i) {
        // A second word of exactly auxLeft << 16 has a byte count of 0, which is the empty piece
        // before the wrap.
        if (commands[i].op() == op::saveBuffer && commands[i - 1].w1 == (dmem::auxLeft << 16))
            emptyPiece = true;
    }
    EXPECT_TRUE(emptyPiece);
    // After the empty piece the whole chunk goes to the line's start, leaving the position 160
    // samples in.
    EXPECT_EQ(rig.memory.u32(fxUnit + fx::linePosition), start + 2 * 160);
}

TEST(SynthesizerEffects, ALineOf65536SamplesOrMoreIsRefused) {
    AudioRig rig(1, 2, 64, 65536);
    const uint32_t fxUnit = rig.field(driver::auxBuses) + bus::effects;
    EXPECT_EQ(rig.memory.u32(fxUnit + fx::lineStart), 0u);
    // With no sections, the pull has no taps to read or write, so the missing line is not touched.
    EXPECT_EQ(rig.memory.u8(fxUnit + fx::sectionCount), 0);
    // The pull still leaves a (dry-of-effects) wet result in both aux buffers and touches no line.
    const auto commands = rig.chunk(160);
    for (const AudioCommand& c : commands) {
        // The only save allowed is the one of the finished output.
        EXPECT_FALSE(c.op() == op::saveBuffer && c.w1 != AudioRig::kOutput);
    }
    // The first setbuf, mix, mix, clear and move belong to the effects unit; the rest is the same
    // ending as in a chunk without effects.
    EXPECT_EQ(audio_opcode_names(commands),
              "clear clear clear clear setbuf mix mix clear move setbuf mix mix setbuf interleave setbuf save");
    // 65,535 is the longest line accepted, one sample below the refused length.
    AudioRig longest(1, 2, 64, 65535);
    EXPECT_NE(longest.memory.u32(longest.field(driver::auxBuses) + bus::effects + fx::lineStart), 0u);
}

}  // namespace

namespace {

// Events are applied in the order they were queued, not sorted by date. The stretch to render
// before the second would be 32 - 64 = -32 samples and must come out as nothing.
TEST(SynthesizerEnvmixer, AnEventDatedBeforeTheLastRendersNothingBeforeIt) {
    AudioRig rig(1, 0, 8);
    const uint32_t v = rig.voice(0);
    rig.start(v, rig.bank.raw);
    rig.chunk(160);
    // Two events, the second dated 32 samples before the first.
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, 160 + 64);
    game::alSynSetPan(rig.rdram(), rig.driver(), v, 10);
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, 160 + 32);
    game::alSynSetPan(rig.rdram(), rig.driver(), v, 20);
    const auto commands = rig.chunk(160);
    const uint32_t mixer = rig.memory.u32(v + voice::physical) + pvoice::envmixer;
    // The late event still takes effect: its pan of 20 replaces the 10 set before it.
    EXPECT_EQ(rig.memory.s16(mixer + envmixer::pan), 20);
    for (const AudioCommand& c : commands) {
        // Picks the buffer settings whose output lies in the left main buffer. A count of -32
        // samples would be -64 bytes, seen as 0xFFC0 in the low half, so anything from 0x8000 up
        // is negative.
        if (c.op() == op::setBuffers && c.flags() == 0 && (c.w1 >> 16) >= dmem::mainLeft &&
            (c.w1 >> 16) < dmem::mainRight) {
            EXPECT_LT(c.w1 & 0xFFFF, 0x8000u) << "no negative byte count";
        }
    }
}

}  // namespace

namespace {

TEST(SynthesizerEnvmixer, AVoiceStartedInTheChunkPlaysFromTheEventsOffset) {
    AudioRig rig(1, 0, 16);
    rig.chunk(160);
    const uint32_t v = rig.voice(0);
    // The empty chunk has brought the time to 160, so a start at 224 falls 64 samples into the
    // next one.
    rig.memory.set_u32(phc::test::kSynthGlobals + driver::paramSamples, 160 + 64);
    rig.start(v, rig.bank.raw);
    const auto commands = rig.chunk(160);
    // Nothing before the start; then 96 samples landing 64 samples into the bus buffers.
    int mixes = 0;
    for (size_t i = 0; i + 1 < commands.size(); ++i) {
        // Two setbuf commands in a row, the second with flag 8, mark the set-up of an envelope
        // mix: first the left output and size, then the right output and the two aux buffers.
        if (commands[i].op() == op::setBuffers && commands[i + 1].op() == op::setBuffers &&
            commands[i + 1].flags() == 0x08) {
            EXPECT_EQ(commands[i].w1, ((dmem::mainLeft + 128u) << 16) | 192u);
            // All four outputs must move by the same 64 × 2 = 128 bytes, or the channels and the
            // effects send would drift apart. The size is the remaining 96 samples, 192 bytes.
            EXPECT_EQ(commands[i + 1].w0 & 0xFFFF, dmem::mainRight + 128u);
            EXPECT_EQ(commands[i + 1].w1, ((dmem::auxLeft + 128u) << 16) | (dmem::auxRight + 128u));
            ++mixes;
        }
    }
    EXPECT_EQ(mixes, 1);
}

}  // namespace
