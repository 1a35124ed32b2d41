// The music player's set-up and its calls: channel reset values, the sample
// bank's relocation, song and effect starts, kind and handle calls, stale and
// zero handles, the tempo clamp and the stop fade's arming.

#include <gtest/gtest.h>

#include <bit>

#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/audio/MusicRig.h"

namespace {

using namespace game;
using phc::test::MusicRig;
using phc::test::Track;

// The tempo step is added per frame, so it has to shrink as the frame rate grows: 50 * 491 = 24550
// and 60 * 409 = 24540 come to nearly the same per second.
TEST(MusicPlayerSetUp, TvTypeSetsRetracesAndTheDefaultTempoStep) {
    struct Case {
        uint32_t tv;
        int32_t retraces;
        uint16_t step;
        int32_t interval;
    };
    for (const Case& c : {Case{0, 50, 491, 20000}, Case{1, 60, 409, 16666}, Case{2, 60, 409, 16666}}) {
        MusicRig rig(2, c.tv);
        EXPECT_EQ(rig.memory().s32(music::retracesPerSecond), c.retraces) << c.tv;
        EXPECT_EQ(rig.half(0, channel::tempoStep), c.step);
        EXPECT_EQ(rig.half(1, channel::baseTempoStep), c.step);
        // The player's step returns the time to its next call in microseconds, cut to a whole
        // number: 1000000 / 50 = 20000 and 1000000 / 60 = 16666.
        EXPECT_EQ(rig.step(), c.interval);
    }
}

TEST(MusicPlayerSetUp, ChannelsStartFreeWithTheResetValues) {
    MusicRig rig(3);
    // Handles start at 1 because 0 is what a refused start returns and what a free channel
    // carries.
    EXPECT_EQ(rig.memory().s32(music::nextHandle), 1);
    EXPECT_EQ(rig.memory().u32(music::randomSeed), 0x12345678u);
    EXPECT_EQ(rig.memory().u16(music::effectMasterVolume), 0x7FFF);
    EXPECT_EQ(rig.memory().u16(music::songMasterVolume), 0x7FFF);
    EXPECT_EQ(rig.memory().u32(music::player + 0x04), music::player);
    EXPECT_EQ(rig.memory().u32(music::player + 0x08), addr::__MusIntMain);
    // The voice and channel arrays come first out of the player's heap.
    EXPECT_EQ(rig.memory().u32(music::voices), MusicRig::kMusicHeapBase);
    // A voice record takes 28 bytes, so the channel array cannot begin before 3 * 28 = 84 bytes
    // into the heap. The comparison leaves room for alignment.
    EXPECT_GE(rig.memory().u32(music::channels), MusicRig::kMusicHeapBase + 3 * 28);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.word(i, channel::trackPointer), 0u);
        // A track pointer of 0 marks the channel as free. The countdown reads as -1 when signed,
        // meaning that no stop is armed; 0 would already be an armed stop.
        EXPECT_EQ(rig.word(i, channel::stopCountdown), 0xFFFFFFFFu);
        EXPECT_EQ(rig.real(i, channel::lastPitch), MusicRig::kInitialLastPitch);
        EXPECT_EQ(rig.half(i, channel::volumeScale), 128);
        EXPECT_EQ(rig.half(i, channel::lastVolume), 0xFFFF);
        EXPECT_EQ(rig.half(i, channel::noteLength), 1);
        EXPECT_EQ(rig.half(i, channel::volumeStreamCountdown), 1);
        EXPECT_EQ(rig.byte(i, channel::lastReverb), 255);
        EXPECT_EQ(rig.byte(i, channel::fixedVelocity), 127);
        EXPECT_EQ(rig.byte(i, channel::volume), 127);
        EXPECT_EQ(rig.byte(i, channel::pitchBend), 64);
        EXPECT_EQ(rig.byte(i, channel::bendRange), 2);
        EXPECT_EQ(rig.byte(i, channel::pan), 64);
        EXPECT_EQ(rig.byte(i, channel::envelopePhase), 0);
        EXPECT_NE(rig.memory().u32(rig.voice(i) + audio::voice::physical), 0u) << "one physical voice per channel";
    }
}

TEST(MusicPlayerSetUp, ChannelResetKeepsASoundingVoiceAndMemSetWritesExactlyCount) {
    MusicRig rig(2);
    const uint32_t c = rig.channel(1);
    // One field that must survive the reset and one that must not, both set to values a fresh
    // channel does not have.
    rig.memory().set_u8(c + channel::voiceActive, 1);
    rig.memory().set_u8(c + channel::transpose, 9);
    __MusIntInitialiseChannel(rig.rdram(), c);
    EXPECT_EQ(rig.byte(1, channel::voiceActive), 1);
    EXPECT_EQ(rig.byte(1, channel::transpose), 0);

    rig.memory().set_words(0x80600000, {0x11111111, 0x11111111});
    // A count of 0 must leave memory alone. The fill value 0x1AB is wider than a byte, so that the
    // next call shows its low byte 0xAB being used.
    __MusIntMemSet(rig.rdram(), 0x80600001, 0x1AB, 0);
    EXPECT_EQ(rig.memory().u32(0x80600000), 0x11111111u);
    __MusIntMemSet(rig.rdram(), 0x80600001, 0x1AB, 3);
    // Starting at the odd address, three bytes fill the rest of the first big-endian word. The
    // byte before them and the word after them stay as they were.
    EXPECT_EQ(rig.memory().u32(0x80600000), 0x11ABABABu);
    EXPECT_EQ(rig.memory().u32(0x80600004), 0x11111111u);
}

TEST(MusicPlayerSetUp, PointerBankIsRelocatedOnceAndItsTableRebuiltEachTime) {
    MusicRig rig(1);
    constexpr uint32_t bank = 0x80610000;
    auto& m = rig.memory();
    // The bank holds its wave count at 0x10 and from 0x14 the offsets of the wave records, counted
    // from the start of the bank.
    m.set_u32(bank + 0x10, 3);
    m.set_words(bank + 0x14, {0x40, 0x60, 0x80});
    // ADPCM with a loop; raw 16-bit with a loop; one relocated before.
    m.set_words(bank + 0x40, {0x1000, 100, 0x00000000, 0x200, 0x300});
    // In a wave record the top byte of the third word is the type, 1 for raw, and the byte after
    // it is the relocated flag. The next record, with 0x00010000, has that flag set already, so
    // its addresses must come through unchanged.
    m.set_words(bank + 0x60, {0x2000, 100, 0x01000000, 0x220, 0x55});
    m.set_words(bank + 0x80, {0x80123456, 100, 0x00010000, 0x80654321, 0x80111111});
    // The same expectations run after both passes: a second addition of the bases would show up in
    // any of the relocated fields.
    const auto check = [&] {
        EXPECT_EQ(m.u32(music::pointerBank), bank);
        EXPECT_EQ(m.s32(music::waveCount), 3);
        const uint32_t table = m.u32(music::waveTable);
        EXPECT_EQ(m.u32(table + 0), bank + 0x40);
        EXPECT_EQ(m.u32(table + 4), bank + 0x60);
        EXPECT_EQ(m.u32(table + 8), bank + 0x80);
        // Sample addresses move by the sample base given to the call, while loop and book offsets
        // move by the bank's own address.
        EXPECT_EQ(m.u32(bank + 0x40), 0x1000u + 0x27E290u);
        // The relocated flag is byte 9 of the wave record, here bank + 0x40 + 9. It is what keeps
        // the second pass from adding the bases again.
        EXPECT_EQ(m.u8(bank + 0x49), 1);
        EXPECT_EQ(m.u32(bank + 0x4C), bank + 0x200);
        EXPECT_EQ(m.u32(bank + 0x50), bank + 0x300);
        EXPECT_EQ(m.u32(bank + 0x60), 0x2000u + 0x27E290u);
        EXPECT_EQ(m.u32(bank + 0x6C), bank + 0x220);
        EXPECT_EQ(m.u32(bank + 0x70), 0x55u) << "a raw wave has no book";
        EXPECT_EQ(m.u32(bank + 0x80), 0x80123456u);
        EXPECT_EQ(m.u32(bank + 0x8C), 0x80654321u);
    };
    remapPointerBank(rig.rdram(), bank, 0x27E290);
    check();
    const uint32_t first = m.u32(music::waveTable);
    remapPointerBank(rig.rdram(), bank, 0x27E290);
    check();
    // The wave records are left alone the second time but the table is not reused, so repeated
    // calls keep drawing on the player's heap.
    EXPECT_NE(m.u32(music::waveTable), first) << "a second table is taken from the heap";
}

// A song of `tracks` tracks of one long note each.
uint32_t simpleSong(MusicRig& rig, int tracks) {
    MusicRig::SongData s;
    // A track with a note in it takes one channel when the song starts, so the track count here is
    // the number of channels needed.
    for (int t = 0; t < tracks; ++t) {
        s.tracks.push_back(Track{}.note(5, 100));
    }
    return rig.writeSong(s);
}

TEST(MusicPlayerSongs, StartRelocatesOnceAndHandlesCountOnlySuccessfulStarts) {
    MusicRig rig(4);
    const uint32_t song = simpleSong(rig, 3);
    // The address is worked out before the start, while the header still holds an offset. Starting
    // the song replaces that offset with the address itself.
    const uint32_t track0 = MusicRig::kSong + rig.memory().u32(MusicRig::kSong + 0x18);
    EXPECT_EQ(MusStartSong(rig.rdram(), song), 1);
    EXPECT_EQ(rig.memory().u32(MusicRig::kSong + 0x04), MusicRig::kSong + 0x18);
    EXPECT_EQ(rig.memory().u32(MusicRig::kSong + 0x18), track0);
    EXPECT_EQ(rig.word(0, channel::trackPointer), track0);
    EXPECT_EQ(rig.word(0, channel::trackStart), track0);
    EXPECT_EQ(rig.word(2, channel::song), song);
    EXPECT_EQ(rig.word(3, channel::trackPointer), 0u);
    // The answer is the number of channels still playing under the handle, one per track here.
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 3);
    EXPECT_EQ(MusAsk(rig.rdram(), music::kSongs), 3);
    EXPECT_EQ(MusAsk(rig.rdram(), music::kEffects), 0);

    // Too few free channels: nothing changes, no handle is used up.
    EXPECT_EQ(MusStartSong(rig.rdram(), song), 0);
    EXPECT_EQ(rig.word(3, channel::trackPointer), 0u);
    // Three channels are needed and one is free, so the start is refused as a whole: the free
    // channel is not taken and the next handle stays 2.
    EXPECT_EQ(rig.memory().s32(music::nextHandle), 2);
    EXPECT_EQ(rig.memory().u32(MusicRig::kSong + 0x18), track0) << "the header is not relocated twice";

    MusStop(rig.rdram(), music::kSongs, 0);
    // MusStop merely arms the stop. The channels are given up when the player next runs, so the
    // handle goes stale after this step and not before it.
    rig.step();
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 0) << "the stopped song's handle is stale";
    EXPECT_EQ(MusStartSong(rig.rdram(), song), 2);
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 2), 3);
}

TEST(MusicPlayerSongs, ASongWithoutTracksTakesAHandleAndNoChannel) {
    MusicRig rig(2);
    MusicRig::SongData s;
    s.tracks = {Track{}, Track{}};
    // The start succeeds with a real handle although nothing will play. A caller therefore cannot
    // take a non-zero handle as a sign of a sounding channel.
    EXPECT_EQ(MusStartSong(rig.rdram(), rig.writeSong(s)), 1);
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 0);
    EXPECT_EQ(rig.memory().s32(music::nextHandle), 2);
}

TEST(MusicPlayerSongs, EffectsTakeDefaultOrGivenPriorityAndRestartReusesTheirChannel) {
    MusicRig rig(3);
    rig.writeEffect(3, Track{}.note(5, 100));
    rig.writeEffect(4, Track{}.note(5, 100));
    EXPECT_EQ(MusStartEffect(rig.rdram(), 3), 1);
    EXPECT_EQ(rig.half(0, channel::effectNumber), 3);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::priority), 30);
    EXPECT_EQ(rig.word(0, channel::song), 0u);
    // Effect 3's track lies 3 * 0x400 = 0xC00 bytes into the rig's effect area.
    EXPECT_EQ(rig.word(0, channel::trackPointer), MusicRig::kEffectTracks + 0xC00);

    // The arguments are effect number, volume, pan, restart and priority. A priority of -1 selects
    // the effect's own, 40 for effect 4; the restart further down gives 7 and gets 7.
    EXPECT_EQ(MusStartEffect2(rig.rdram(), 4, 100, 90, 0, -1), 2);
    EXPECT_EQ(rig.memory().s32(rig.channel(1) + channel::priority), 40);
    EXPECT_EQ(static_cast<int16_t>(rig.half(1, channel::volumeScale)), 100);
    EXPECT_EQ(static_cast<int16_t>(rig.half(1, channel::panScale)), 90);

    // Restart: effect 3's channel is reset for the new sound; the old handle is stale.
    EXPECT_EQ(MusStartEffect2(rig.rdram(), 3, 128, 128, 1, 7), 3);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::handle), 3);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::priority), 7);
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 0);
    // Three effect starts have succeeded but the last one took over channel 0, so two channels are
    // playing.
    EXPECT_EQ(MusAsk(rig.rdram(), music::kEffects), 2);

    // Effect 0 with restart matches the first channel whose effect number is 0: a free one here.
    rig.writeEffect(0, Track{}.note(5, 100));
    EXPECT_EQ(MusStartEffect2(rig.rdram(), 0, 128, 128, 1, -1), 4);
    EXPECT_EQ(rig.memory().s32(rig.channel(2) + channel::handle), 4);
    // No channel left.
    EXPECT_EQ(MusStartEffect(rig.rdram(), 4), 0);
    EXPECT_EQ(MusStartEffect2(rig.rdram(), 4, 128, 128, 0, -1), 0);
    // Handles 1 to 4 went to the four successful starts. The two refused ones used none.
    EXPECT_EQ(rig.memory().s32(music::nextHandle), 5);
}

TEST(MusicPlayerSongs, ZeroAndStaleHandlesAreRefusedByEveryHandleCall) {
    MusicRig rig(2);
    rig.writeEffect(1, Track{}.note(5, 100));
    const int32_t h = MusStartEffect(rig.rdram(), 1);
    ASSERT_EQ(h, 1);
    // 0 is the handle of free channels, 2 has not been given out yet and -1 is negative. The
    // effect playing under handle 1 must not react to any of them.
    for (const int32_t handle : {0, 2, -1}) {
        EXPECT_EQ(MusHandleAsk(rig.rdram(), handle), 0);
        EXPECT_EQ(MusHandleStop(rig.rdram(), handle, 5), 0);
        EXPECT_EQ(MusHandleSetVolume(rig.rdram(), handle, 3), 0);
        EXPECT_EQ(MusHandleSetPan(rig.rdram(), handle, 3), 0);
        EXPECT_EQ(MusHandleSetFreqOffset(rig.rdram(), handle, 1.5f), 0);
        EXPECT_EQ(MusHandleSetTempo(rig.rdram(), handle, 64), 0);
    }
    // The refused calls must also leave the playing channel untouched: no stop armed, and volume
    // and frequency offset still at their reset values.
    EXPECT_EQ(rig.word(0, channel::stopCountdown), 0xFFFFFFFFu);
    EXPECT_EQ(rig.half(0, channel::volumeScale), 128);
    EXPECT_EQ(rig.real(0, channel::freqOffset), 0.0f);
    // Free channels carry handle 0, and handle 0 still reaches none of them.
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 0), 0);
}

TEST(MusicPlayerSongs, HandleCallsChangeEveryChannelOfTheSoundAndTempoIsClamped) {
    MusicRig rig(4);
    const int32_t h = MusStartSong(rig.rdram(), simpleSong(rig, 2));
    // A handle call returns the number of channels it changed, two for this song. The tests read
    // one channel or the other to show that both were reached.
    EXPECT_EQ(MusHandleSetVolume(rig.rdram(), h, 0x12345), 2);
    EXPECT_EQ(rig.half(1, channel::volumeScale), 0x2345) << "low 16 bits, no range limit";
    EXPECT_EQ(MusHandleSetPan(rig.rdram(), h, 300), 2);
    EXPECT_EQ(rig.half(0, channel::panScale), 300);
    EXPECT_EQ(MusHandleSetFreqOffset(rig.rdram(), h, -0.75f), 2);
    EXPECT_EQ(rig.real(1, channel::freqOffset), -0.75f);
    struct Case {
        int32_t tempo;
        uint16_t scale;
        uint16_t step;
    };
    // Tempo is held to 1 through 256, then the step is scale * 409 / 128, rounded down. 1000
    // becomes 256 and gives 104704 >> 7 = 818; 64 gives 26176 >> 7 = 204; 0 and -5 become 1 and
    // give 3. A scale of 128 would give the base step 409.
    for (const Case& c :
         {Case{0, 1, 409 >> 7}, Case{1000, 256, (256 * 409) >> 7}, Case{64, 64, (64 * 409) >> 7}, Case{-5, 1, 3}}) {
        EXPECT_EQ(MusHandleSetTempo(rig.rdram(), h, c.tempo), 2);
        EXPECT_EQ(rig.half(0, channel::tempoScale), c.scale) << c.tempo;
        EXPECT_EQ(rig.half(1, channel::tempoStep), c.step) << c.tempo;
    }
    EXPECT_EQ(MusHandleStop(rig.rdram(), h, 0), 2);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::stopCountdown), 0);
    // A fade of 0 frames leaves the countdown at 0 but stores a length of 1, so the stored length
    // is not zero even for an immediate stop.
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::stopFrames), 1);
}

TEST(MusicPlayerSongs, StopByKindArmsTheFadeAndTheChannelEndsWhenItRunsOut) {
    MusicRig rig(4);
    // Both notes together are much longer than the frames stepped here, so the channel ends
    // through the stop and not by reaching the end of its track.
    rig.writeEffect(2, Track{}.note(5, 0x7F).note(5, 0x7F));
    MusStartSong(rig.rdram(), simpleSong(rig, 2));
    MusStartEffect(rig.rdram(), 2);
    // Master volume is kept per kind: setting the songs' value must leave the effects' value at
    // its reset 0x7FFF.
    MusSetMasterVolume(rig.rdram(), music::kSongs, 0x60FF);
    EXPECT_EQ(rig.memory().u16(music::songMasterVolume), 0x60FF);
    EXPECT_EQ(rig.memory().u16(music::effectMasterVolume), 0x7FFF);

    // The song holds channels 0 and 1, the effect holds channel 2, and channel 3 is free. Only
    // channel 2 may be armed.
    MusStop(rig.rdram(), music::kEffects, 0);
    EXPECT_EQ(rig.memory().s32(rig.channel(2) + channel::stopCountdown), 0);
    EXPECT_EQ(rig.memory().s32(rig.channel(2) + channel::stopFrames), 1);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::stopCountdown), -1);
    EXPECT_EQ(rig.memory().s32(rig.channel(3) + channel::stopCountdown), -1) << "a free channel is no effect";
    rig.step();
    EXPECT_EQ(MusAsk(rig.rdram(), music::kEffects), 0);
    EXPECT_EQ(MusAsk(rig.rdram(), music::kSongs), 2);

    // Kinds are bits and can be joined in one call. Here the effects have already ended, so the
    // songs' channels are the ones that fade.
    MusStop(rig.rdram(), music::kEffects | music::kSongs, 20);
    // The countdown goes from 20 to 0 over twenty steps with the channels still playing, and the
    // step that finds it at 0 ends them. That matches the stop with 0 frames above, which ended at
    // the very next step.
    for (int frame = 1; frame <= 20; ++frame) {
        rig.step();
        EXPECT_EQ(MusAsk(rig.rdram(), music::kSongs), 2) << frame;
    }
    rig.step();
    EXPECT_EQ(MusAsk(rig.rdram(), 3), 0) << "ended at the 21st frame step";
    EXPECT_EQ(__MusIntFindChannel(rig.rdram(), 0, 0), 0);
}

// The calls as guest code makes them: the fifth argument of MusStartEffect2 on
// the caller's stack, the frequency offset as its bit pattern in a1.
TEST(MusicPlayerSongs, CallsTakeTheirArgumentsInTheGuestRegisters) {
    MusicRig rig(2);
    rig.writeEffect(5, Track{}.note(5, 100));
    constexpr uint32_t sp = 0x80300000;
    // In the O32 convention the caller reserves 16 bytes of stack for the four register arguments,
    // so the fifth lies at sp + 16. The value 33 differs from the effect's own priority, which
    // shows that the stack word was read.
    rig.memory().set_u32(sp + 16, 33);
    relux_context registers{};
    registers.r[phc::guest::a0] = 5;
    registers.r[phc::guest::a1] = 100;
    registers.r[phc::guest::a2] = 90;
    registers.r[phc::guest::a3] = 0;
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(sp);
    auto execution = phc::test::run_function(rig.rdram(), fn::MusStartEffect2, registers);
    // The handle comes back in v0. It is 1, the first one given out, and the next call passes it
    // in a0.
    EXPECT_EQ(phc::guest::low32(execution.context.r[phc::guest::v0]), 1u);
    EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::priority), 33);
    EXPECT_EQ(rig.half(0, channel::volumeScale), 100);

    registers = {};
    registers.r[phc::guest::a0] = 1;
    // With an integer first argument, O32 passes a following float in the integer register a1.
    // -2.5f is the pattern 0xC0200000, whose top bit is set, so sign extension fills the upper
    // half of the 64-bit register with ones.
    registers.r[phc::guest::a1] = phc::guest::sign_extend32(std::bit_cast<uint32_t>(-2.5f));
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(sp);
    execution = phc::test::run_function(rig.rdram(), fn::MusHandleSetFreqOffset, registers);
    EXPECT_EQ(phc::guest::low32(execution.context.r[phc::guest::v0]), 1u);
    EXPECT_EQ(rig.real(0, channel::freqOffset), -2.5f);
}

}  // namespace
