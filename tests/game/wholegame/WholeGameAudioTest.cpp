// The whole game's sound on the synthetic cartridge over the scripted OS side,
// with the audio microcode's entry present, as in the module: the sound
// manager's set-up loads the cartridge's sound bank, the music player
// relocates it and the audio thread runs the player's frame step every
// retrace. From power-on through the title demo, whose start asks for music
// bank 0, START and the main menu, which asks for bank 0 again after its
// music delay, a cursor move that plays a sound effect, to the mode select,
// which asks for bank 7, and the victory song, which ends: each song read from its ROM range into the song
// buffer, relocated, and its tracks played by the player, read back from the
// player's channel records.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/screens/ScreensMemoryMap.h"
#include "tests/fixtures/SyntheticCartridgeAudio.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/wholegame/ScriptedAudioInterface.h"

// The module's audio microcode entry: its presence turns the sound set-up on.
// The scripted OS side completes every audio task without running it.
extern "C" int aspMain(uint8_t*, uint32_t) { return 0; }

namespace {

namespace addr = game::addr;
namespace ch = game::channel;
namespace music = game::music;

// The cartridge's songs, worked from their layout: a header of 0x18 bytes and
// three tables of two words (0x30), the envelope table's one entry (7 bytes,
// to 0x38), track 0 of 24 bytes (Fwave 0, Fdefa and its 7 bytes, Fvolume,
// Fpan, Ffor: 16 bytes before its loop; two notes and a rest of two bytes
// each, Fnext, Fstop), then track 1 at 0x50 (Fwave, Fenvelope, Fpan, Ffor:
// 8 bytes before its loop).
constexpr uint32_t kEnvelopeTable = 0x30;
constexpr uint32_t kTrack[2] = {0x38, 0x50};
constexpr uint32_t kLoopStart[2] = {16, 8};
// A channel's clock gains 0x6000 / 60 = 409 a frame step at 60 retraces a
// second (the songs set no tempo); a note of 24 ticks lasts 24 x 256 = 6144
// clock units.
constexpr uint32_t kTempoStep = 409;
constexpr uint32_t kNoteClock = 24 * 256;

class WholeGameAudio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(phc::pfs::bind_native_routines());
        phc::pfs::configure(paks.path());
    }
    void TearDown() override { phc::pfs::shutdown(); }
    void frame() {
        const int16_t before = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 50 && kernel.memory.s16(game::gameFrameCounter) == before; ++i) {
            kernel.retrace();
        }
        ASSERT_NE(kernel.memory.s16(game::gameFrameCounter), before) << "no game frame ran";
    }
    template <typename Done>
    void framesUntil(Done done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            frame();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t)) {
            if (kernel.memory.u8(t + game::game_task::id) == id) {
                return t;
            }
        }
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }

    uint32_t songBuffer() {
        return game::getRelocatableHeapBlockBase(kernel.rdram(),
                                                 game::getAssetHandle(kernel.rdram(), game::audio::kSongBufferSlot));
    }
    uint32_t channel(int32_t i) { return game::channelAddress(kernel.rdram(), i); }
    int32_t channelCount() { return kernel.memory.s32(music::maxChannels); }
    uint32_t handle() { return kernel.memory.u32(game::currentMusicHandle); }
    // The index of the channel playing track t of the song in the buffer, -1
    // when none does.
    int32_t trackChannel(uint32_t t) {
        for (int32_t i = 0; i < channelCount(); ++i) {
            const uint32_t c = channel(i);
            if (kernel.memory.u32(c + ch::trackPointer) != 0 && kernel.memory.s32(c + ch::handle) != 0 &&
                kernel.memory.u32(c + ch::trackStart) == songBuffer() + kTrack[t]) {
                return i;
            }
        }
        return -1;
    }
    // The melody channel's clock, 0 while no channel plays it.
    uint32_t melodyClock() {
        const int32_t i = trackChannel(0);
        return i < 0 ? 0 : kernel.memory.u32(channel(i) + ch::clock);
    }
    int32_t busySongChannels() {
        int32_t busy = 0;
        for (int32_t i = 0; i < channelCount(); ++i) {
            busy += kernel.memory.u32(channel(i) + ch::trackPointer) != 0 &&
                    kernel.memory.u16(channel(i) + ch::effectNumber) == 0;
        }
        return busy;
    }

    // Bank `bank` is the song in the buffer, as the ROM holds it but
    // relocated, and plays on two channels that carry its handle.
    void expectTheSongLoaded(int32_t bank) {
        SCOPED_TRACE(bank);
        ASSERT_NE(handle(), 0u);
        EXPECT_EQ(kernel.memory.s32(game::currentMusicBank), bank);
        const uint32_t song = songBuffer();
        const std::vector<uint8_t> rom = phc::test::synthetic_cartridge_song(bank);
        // The header: two tracks, its address words made absolute, the words
        // of no data (the drum maps, the streams) still 0.
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::trackCount), 2u);
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::tracks), song + 0x18);
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::volumeStreams), song + 0x20);
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::pitchBendStreams), song + 0x28);
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::envelopes), song + kEnvelopeTable);
        EXPECT_EQ(kernel.memory.u32(song + game::song_header::drumMaps), 0u);
        EXPECT_EQ(kernel.memory.u32(song + 0x18), song + kTrack[0]);
        EXPECT_EQ(kernel.memory.u32(song + 0x1C), song + kTrack[1]);
        for (const uint32_t stream : {0x20u, 0x24u, 0x28u, 0x2Cu}) {
            EXPECT_EQ(kernel.memory.u32(song + stream), 0u) << stream;
        }
        // Past the header the bytes are the ROM's.
        EXPECT_EQ(kernel.memory.bytes(song + kEnvelopeTable, static_cast<uint32_t>(rom.size()) - kEnvelopeTable),
                  std::vector<uint8_t>(rom.begin() + kEnvelopeTable, rom.end()));
        EXPECT_EQ(busySongChannels(), 2) << "one channel a track";
        for (uint32_t t = 0; t < 2; ++t) {
            const int32_t i = trackChannel(t);
            ASSERT_GE(i, 0) << "track " << t;
            EXPECT_EQ(kernel.memory.u32(channel(i) + ch::handle), handle());
        }
    }

    // The melody track of bank `bank` as far as its channel's clock: the notes
    // it read (the reader reads on while a note's end lies before the clock),
    // the one it plays, where it reads next, its loop, its wave and envelope.
    void expectTheMelodyPlayed(int32_t bank, uint32_t atLeast) {
        SCOPED_TRACE(bank);
        const int32_t i = trackChannel(0);
        ASSERT_GE(i, 0);
        const uint32_t c = channel(i);
        const uint32_t clock = kernel.memory.u32(c + ch::clock);
        EXPECT_EQ(clock % kTempoStep, 0u) << "the clock moves by the tempo step";
        ASSERT_GT(clock, atLeast);
        // n notes read, the n-th ending at n x 6144, the first clock past it
        // still to come.
        const uint32_t n = (clock + kNoteClock - 1) / kNoteClock;
        EXPECT_EQ(kernel.memory.u32(c + ch::noteEndTime), n * kNoteClock);
        const uint32_t step = (n - 1) % 3;  // melody, melody, rest
        EXPECT_EQ(kernel.memory.u8(c + ch::note), step == 2 ? 0 : phc::test::cartridge_song_melody(bank, step));
        EXPECT_EQ(kernel.memory.u32(c + ch::trackPointer), songBuffer() + kTrack[0] + kLoopStart[0] + 2 * (step + 1));
        EXPECT_EQ(kernel.memory.u8(c + ch::loopDepth), 1);
        EXPECT_EQ(kernel.memory.u8(c + ch::loopCount), 255);
        EXPECT_EQ(kernel.memory.u8(c + ch::volume), 100);
        EXPECT_EQ(kernel.memory.u8(c + ch::pan), 0x60 >> 1);
        EXPECT_EQ(kernel.memory.u8(c + ch::envelopeLevel1), 127) << "the inline envelope";
        EXPECT_EQ(kernel.memory.u8(c + ch::envelopeLevel2), 96);
        EXPECT_EQ(kernel.memory.u16(c + ch::waveNumber), 0);
        EXPECT_EQ(kernel.memory.u8(c + ch::voiceActive), 1);
        // The bank's wave 0, its record relocated (the sample bytes from the
        // sample base on, its loop record in the bank), is the one the
        // channel's voice's sample loader reads, with the loop over its 1000
        // samples for ever.
        namespace au = game::audio;
        const uint32_t wave = kernel.memory.u32(kernel.memory.u32(music::waveTable));
        EXPECT_EQ(kernel.memory.u32(wave + au::wave::base), phc::test::kCartridgeSampleRom);
        EXPECT_EQ(kernel.memory.u8(wave + au::wave::relocated), 1);
        EXPECT_EQ(kernel.memory.u32(wave + au::wave::loop), kernel.memory.u32(music::pointerBank) + 0x60);
        const uint32_t physical = kernel.memory.u32(game::voiceAddress(kernel.rdram(), i) + au::voice::physical);
        ASSERT_NE(physical, 0u);
        const uint32_t loader = physical + au::pvoice::loader;
        EXPECT_EQ(kernel.memory.u32(loader + au::loader::waveTable), wave);
        EXPECT_EQ(kernel.memory.s32(loader + au::loader::loopStart), 0);
        EXPECT_EQ(kernel.memory.s32(loader + au::loader::loopEnd), 1000);
        EXPECT_EQ(kernel.memory.s32(loader + au::loader::loopCount), -1);
    }

    phc::test::TempFolder paks;
    phc::test::ScriptedAudioInterface audio;
    phc::test::CartridgeFrontEndHarness kernel;
};

TEST_F(WholeGameAudio, TheTitleDemoTheMainMenuAndTheModeSelectPlayTheCartridgesSongsAndAnEffect) {
    kernel.boot();
    // The sound manager's set-up: the bank's two waves, their records made
    // absolute.
    ASSERT_EQ(kernel.memory.s32(music::waveCount), phc::test::kCartridgeWaveCount);
    EXPECT_EQ(kernel.memory.s32(music::maxChannels), 24);

    // The title demo: its start asks for bank 0; the song starts in the same
    // frame's sound manager update or the next.
    framesUntil([&] { return phase(game::kScreenTask) == addr::updateTitleDemoRaceIntro; }, 800);
    ASSERT_EQ(phase(game::kScreenTask), addr::updateTitleDemoRaceIntro);
    framesUntil([&] { return handle() != 0; }, 3);
    expectTheSongLoaded(0);
    ASSERT_FALSE(HasFatalFailure());
    // Past the loop's first pass: three notes of 6144, 18432 clock units, 46
    // frame steps of 409.
    framesUntil([&] { return melodyClock() > 3 * kNoteClock; }, 70);
    expectTheMelodyPlayed(0, 3 * kNoteClock);
    // The bass track: its loop count of 0 turned endless at its first repeat
    // (its note of 48 ticks and rest of 24 ended at 18432); its envelope the
    // song table's.
    {
        const int32_t bass = trackChannel(1);
        ASSERT_GE(bass, 0);
        const uint32_t c = channel(bass);
        EXPECT_EQ(kernel.memory.u8(c + ch::loopCount), 255);
        EXPECT_EQ(kernel.memory.u8(c + ch::note), phc::test::cartridge_song_bass(0));
        EXPECT_EQ(kernel.memory.u32(c + ch::trackPointer), songBuffer() + kTrack[1] + kLoopStart[1] + 2);
        EXPECT_EQ(kernel.memory.u8(c + ch::envelopeLevel1), 120);
        EXPECT_EQ(kernel.memory.u16(c + ch::waveNumber), 1);
    }
    EXPECT_GT(kernel.memory.s32(music::frameCount), 46);

    // START: the demo asks for the stop over 32 frames; the song's channels
    // end and the sound manager lets the song go.
    kernel.os.set_pad(0, 0x1000);
    frame();
    kernel.os.set_pad(0, 0);
    framesUntil([&] { return handle() == 0; }, 60);
    EXPECT_EQ(handle(), 0u);
    EXPECT_EQ(busySongChannels(), 0);

    // The main menu after its fade-in and its music delay: bank 0 again.
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 100);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    framesUntil([&] { return handle() != 0; }, 100);
    expectTheSongLoaded(0);
    ASSERT_FALSE(HasFatalFailure());
    framesUntil([&] { return melodyClock() > kNoteClock; }, 30);
    expectTheMelodyPlayed(0, kNoteClock);

    // Down: the cursor's sound effect 25 starts on a channel of its own,
    // whose track plays its note (after Fwave and Fdefa, 10 bytes) and ends
    // with its stop command: the channel free, its effect number and handle
    // dropped.
    kernel.os.set_pad(0, 0x0400);
    int32_t effect = -1;
    for (int i = 0; i < 3 && effect < 0; ++i) {
        frame();
        kernel.os.set_pad(0, 0);
        for (int32_t k = 0; k < channelCount(); ++k) {
            if (kernel.memory.u16(channel(k) + ch::effectNumber) == 25) {
                effect = k;
            }
        }
    }
    ASSERT_GE(effect, 0) << "effect 25 started";
    const uint32_t fx = channel(effect);
    EXPECT_EQ(kernel.memory.u32(fx + ch::trackPointer), phc::test::kCartridgeEffectTrack) << "read from the next step";
    frame();
    EXPECT_EQ(kernel.memory.u32(fx + ch::trackStart), phc::test::kCartridgeEffectTrack);
    EXPECT_EQ(kernel.memory.u32(fx + ch::trackPointer), phc::test::kCartridgeEffectTrack + 12) << "on its note";
    EXPECT_EQ(kernel.memory.u8(fx + ch::note), 60);
    EXPECT_EQ(kernel.memory.u16(fx + ch::waveNumber), 1);
    EXPECT_NE(kernel.memory.s32(fx + ch::handle), 0);
    // Its note of 8 ticks ends at 2048: the stop is read by the sixth step.
    for (int i = 0; i < 8; ++i) {
        frame();
    }
    EXPECT_EQ(kernel.memory.u32(fx + ch::trackPointer), 0u) << "the effect ran to its stop";
    EXPECT_EQ(kernel.memory.u16(fx + ch::effectNumber), 0);
    EXPECT_EQ(kernel.memory.s32(fx + ch::handle), 0);
    EXPECT_EQ(busySongChannels(), 2) << "the song plays on";

    // A on the mode select: bank 7. Bank 0 fades over 4 frames, then bank 7
    // loads in its place.
    const uint32_t bank0 = handle();
    kernel.os.set_pad(0, 0x8000);
    frame();
    kernel.os.set_pad(0, 0);
    framesUntil([&] { return handle() != bank0 && handle() != 0; }, 100);
    expectTheSongLoaded(7);
    ASSERT_FALSE(HasFatalFailure());
    framesUntil([&] { return melodyClock() > 2 * kNoteClock; }, 40);
    expectTheMelodyPlayed(7, 2 * kNoteClock);

    // The victory song, which the race results wait to end: asked for as the
    // results ask for it, it plays its loop once (two notes and a rest of 24
    // ticks, 18432 clock units, 46 frame steps) and stops, and the sound
    // manager lets it go: no song channel is busy, as the results' wait needs.
    const uint32_t bank7 = handle();
    game::requestMusicSequenceBank(kernel.rdram(), phc::test::kCartridgeOnceBank);
    framesUntil([&] { return handle() != bank7 && handle() != 0; }, 100);
    expectTheSongLoaded(phc::test::kCartridgeOnceBank);
    ASSERT_FALSE(HasFatalFailure());
    framesUntil([&] { return handle() == 0; }, 200);
    EXPECT_EQ(handle(), 0u);
    EXPECT_EQ(busySongChannels(), 0);
    EXPECT_EQ(kernel.memory.s32(game::currentMusicBank), -1);
}

}  // namespace
