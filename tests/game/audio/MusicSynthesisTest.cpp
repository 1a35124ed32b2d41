// A synthetic song played through the synthesizer headless: alAudioFrame on the
// continuation runtime calls the music player's frame step through the player
// record's callback (once per retrace), and the frames' command lists carry the
// song's voices until its fade-out ends them.

#include <gtest/gtest.h>

#include "execution/continuation/Continuation.h"
#include "execution/guest/Context.h"
#include "game/audio/AudioCommands.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/audio/MusicRig.h"

namespace {

using namespace game;
using phc::test::MusicRig;
using phc::test::Track;

constexpr uint32_t kCountCell = 0x801A8010;

// One audio frame of `samples` sample pairs; the number of voice resamples in its list.
int audioFrame(MusicRig& rig, int32_t samples) {
    relux_context registers{};
    registers.r[phc::guest::a0] = phc::guest::sign_extend32(phc::test::AudioRig::kCommands);
    registers.r[phc::guest::a1] = phc::guest::sign_extend32(kCountCell);
    registers.r[phc::guest::a2] = phc::guest::sign_extend32(phc::test::AudioRig::kOutput);
    registers.r[phc::guest::a3] = phc::guest::sign_extend32(static_cast<uint32_t>(samples));
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    const auto execution = phc::test::run_function(rig.rdram(), fn::alAudioFrame, registers);
    const uint32_t end = phc::guest::low32(execution.context.r[phc::guest::v0]);
    int resamples = 0;
    for (const auto& c : phc::test::read_audio_commands(rig.rdram(), phc::test::AudioRig::kCommands, end)) {
        resamples += c.op() == audio::op::resample ? 1 : 0;
    }
    audio::returnIdleDmaBuffers(rig.rdram());
    rig.memory().set_u32(audioDmaCount, 0);
    rig.memory().set_u32(audioFrameCounter, rig.memory().u32(audioFrameCounter) + 1);
    return resamples;
}

TEST(MusicSynthesis, ASongPlaysThroughTheSynthesizerUntilItsFadeEnds) {
    MusicRig rig(4);
    phc::test::ScriptedCartridge cartridge(rig.audio.bank.rom);
    // The player as MusInitialize registers it with the synthesizer, its
    // callback found at its address as the module's lookup tables find it.
    phc::continuation::add_test_function_address(addr::__MusIntMain, &entry::__MusIntMain);
    const uint32_t driver = audioSynthGlobals;
    rig.memory().set_u32(music::player + audio::player::samplesLeft,
                         rig.memory().u32(driver + audio::driver::curSamples));
    rig.memory().set_u32(music::player + audio::player::next, 0);
    rig.memory().set_u32(driver + audio::driver::players, music::player);

    const std::initializer_list<uint8_t> envelope = {1, 127, 1, 127, 1, 127, 1};
    MusicRig::SongData s;
    s.tracks = {Track{}.cmd(addr::Fdefa, envelope).cmd(addr::Fwave, {1}).note(5, 0x7FFF),
                Track{}.cmd(addr::Fdefa, envelope).cmd(addr::Fwave, {3}).note(8, 0x7FFF),
                Track{}.cmd(addr::Fdefa, envelope).note(3, 4).cmd(addr::Fstop)};
    const int32_t handle = MusStartSong(rig.rdram(), rig.writeSong(s));
    ASSERT_EQ(handle, 1);

    // A frame of 368 sample pairs at 22,050 Hz; the frame step asks for 16,666 us,
    // 367 samples, so the first frame calls it at 0 and 367 and every later
    // frame once. Chunks of 160, 160 and 48 samples.
    std::vector<int> resamples;
    for (int frame = 0; frame < 6; ++frame) {
        resamples.push_back(audioFrame(rig, 368));
        EXPECT_EQ(rig.memory().s32(music::frameCount), frame + 2);
    }
    // Three voices from the first frame; the short note's track stops its voice
    // in the fourth frame step (4 ticks end at clock 1024).
    EXPECT_EQ(resamples[0], 9);
    EXPECT_EQ(resamples[1], 9);
    EXPECT_EQ(resamples[5], 6);
    EXPECT_EQ(MusHandleAsk(rig.rdram(), handle), 2);

    MusHandleStop(rig.rdram(), handle, 3);
    int frames = 0;
    while (MusHandleAsk(rig.rdram(), handle) != 0 && frames < 10) {
        audioFrame(rig, 368);
        ++frames;
    }
    EXPECT_EQ(frames, 4) << "a fade of 3 frame steps ends the song in the fourth";
    // The stopped voices ramp down and leave the command lists.
    int last = -1;
    for (int frame = 0; frame < 4; ++frame) {
        last = audioFrame(rig, 368);
    }
    EXPECT_EQ(last, 0);
    EXPECT_EQ(MusAsk(rig.rdram(), music::kEffects | music::kSongs), 0);
}

}  // namespace
