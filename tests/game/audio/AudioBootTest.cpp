// The game's boot with the audio microcode present: the sound manager's
// set-up reserves the sound memory, loads the sound bank and starts the music
// player, which brings up the synthesizer and the audio thread; every retrace
// sends the scheduler an audio task whose command list the microcode reads,
// with the previous frame's buffer handed to the audio interface, and every
// game frame runs the sound manager with the audio thread paused; and the music
// player's set-up, which brings up the same from its configuration.

#include <gtest/gtest.h>

#include "execution/continuation/Continuation.h"
#include "execution/guest/O32Args.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/AudioThread.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "tests/fixtures/SyntheticAudio.h"
#include "tests/game/kernel/KernelHarness.h"

// The module's audio microcode entry: its presence turns the sound set-up on.
extern "C" int aspMain(uint8_t*, uint32_t) { return 0; }

namespace {

namespace o32 = phc::guest::o32;

std::vector<std::pair<uint32_t, uint32_t>> g_buffers;  // osAiSetNextBuffer (address, bytes)
uint32_t g_remaining = 0;

void ai_set_frequency(uint8_t*, relux_context* ctx) { o32::set_result(ctx, o32::arg(ctx, 0)); }
void ai_get_length(uint8_t*, relux_context* ctx) { o32::set_result(ctx, g_remaining); }
void ai_set_next_buffer(uint8_t*, relux_context* ctx) {
    g_buffers.emplace_back(o32::arg(ctx, 0), o32::arg(ctx, 1));
    o32::set_result(ctx, 0);
}
void virtual_to_physical(uint8_t*, relux_context* ctx) { o32::set_result(ctx, o32::arg(ctx, 0) & 0x1FFFFFFFu); }

struct AudioRoutines {
    AudioRoutines() { bind(true); }
    ~AudioRoutines() { bind(false); }
    void bind(bool on) {
        phc::continuation::bind_hle_routine("osAiSetFrequency_relux", on ? &ai_set_frequency : nullptr);
        phc::continuation::bind_hle_routine("osAiGetLength_relux", on ? &ai_get_length : nullptr);
        phc::continuation::bind_hle_routine("osAiSetNextBuffer_relux", on ? &ai_set_next_buffer : nullptr);
        phc::continuation::bind_hle_routine("osVirtualToPhysical_relux", on ? &virtual_to_physical : nullptr);
        for (const game::detail::FunctionRow& row : game::detail::FolderTable<2>::rows()) {
            if (on)
                phc::continuation::add_test_function_address(row.address, row.func);
        }
    }
};

TEST(AudioBoot, EveryRetraceSendsAnAudioTaskAndTheLastBufferGoesToTheInterface) {
    AudioRoutines routines;
    g_buffers.clear();
    phc::test::KernelHarness harness;
    phc::test::write_synthetic_audio_data(harness.rdram());
    harness.boot();
    EXPECT_EQ(harness.memory.u32(game::audioThreadCreated), 1u);
    EXPECT_EQ(harness.memory.s32(game::audioFrameSamples), 368);
    const phc::test::ScriptedOs::Thread* thread = harness.os.thread(3);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->priority, 110);

    g_remaining = 4 * 200;
    harness.retraces(1);
    EXPECT_TRUE(g_buffers.empty()) << "the first frame after boot hands no buffer to the interface";
    harness.retraces(3);
    std::vector<uint32_t> audio;
    for (const auto& task : harness.os.rsp_tasks()) {
        if (task.type == 2)
            audio.push_back(task.os_task);
    }
    ASSERT_GE(audio.size(), 3u);
    for (size_t i = 0; i < audio.size(); ++i) {
        const uint32_t os_task = audio[i];
        const uint32_t record = os_task - game::audio::audio_task::os_task;
        SCOPED_TRACE(i);
        EXPECT_EQ(harness.memory.u32(os_task + 0x08), 0x800B0DD0u);
        EXPECT_EQ(harness.memory.u32(os_task + 0x18), 0x800E1F00u);
        EXPECT_EQ(harness.memory.s16(record + game::audio::audio_task::sampleCount), 352);  // 272 raised
        const uint32_t list = harness.memory.u32(os_task + 0x30);
        const uint32_t size = harness.memory.u32(os_task + 0x34);
        EXPECT_EQ(size % 8, 0u);
        const auto commands = phc::test::read_audio_commands(harness.rdram(), list, list + size);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), (phc::test::AudioCommand{0x07000000, 0}));
        // Three chunks of 160, 160 and 32 samples, each ending in its save.
        int saves = 0;
        for (const auto& c : commands)
            saves += c.op() == 0x06 && c.w1 < 0x00800000u ? 1 : 0;
        EXPECT_GE(saves, 3);
        // One of the two command lists (the records rotate by three, the
        // lists by two, so a record read now holds its latest task).
        EXPECT_TRUE(list == harness.memory.u32(game::audioCommandLists) ||
                    list == harness.memory.u32(game::audioCommandLists + 4));
    }
    // From the second frame on, the buffer of the frame before reaches the interface.
    ASSERT_FALSE(g_buffers.empty());
    EXPECT_EQ(g_buffers.front().second, 352u * 4u);

    // The sound memory: the audio heap, the bank's pointer part as the ROM's
    // asset decodes it, the song buffer.
    using namespace game::audio;
    uint8_t* r = harness.rdram();
    EXPECT_NE(game::getAssetHandle(r, kAudioHeapSlot), game::kNoRelocatableHeapBlock);
    EXPECT_NE(game::getAssetHandle(r, kSongBufferSlot), game::kNoRelocatableHeapBlock);
    const uint32_t bank = game::getRelocatableHeapBlockBase(r, game::getAssetHandle(r, kSoundBankSlot));
    EXPECT_EQ(harness.memory.bytes(bank, 2), (std::vector<uint8_t>{'B', '1'}));
    EXPECT_EQ(harness.memory.u32(game::music::pointerBank), bank);

    // Every game frame pauses the audio thread twice: around the positional
    // list at the end of the task pass, then around the sound manager's update.
    const int16_t frames_before = harness.memory.s16(game::gameFrameCounter);
    harness.os.clear_log();
    game::enqueueSoundEffect(r, 3, 9);
    harness.retraces(4);
    const int frames = harness.memory.s16(game::gameFrameCounter) - frames_before;
    ASSERT_GE(frames, 1);
    std::string pauses;
    for (const auto& call : harness.os.calls()) {
        if (call.routine == "osStopThread" && call.args[0] == game::audioThread)
            pauses += '(';
        if (call.routine == "osStartThread" && call.args[0] == game::audioThread)
            pauses += ')';
    }
    std::string expected;
    for (int i = 0; i < 2 * frames; ++i)
        expected += "()";
    EXPECT_EQ(pauses, expected);
    // The request reached the music player: the first node holds its first handle.
    EXPECT_EQ(harness.memory.u32(soundEffectHandleNode(12) + sound_effect_handle_node::handle), 1u);
    EXPECT_EQ(harness.memory.s32(game::music::nextHandle), 2);

    // A reset notice (kind 3) makes the thread build nothing.
    const size_t before = harness.os.rsp_tasks().size();
    harness.memory.set_u16(0x80300000u, 3);
    harness.os.post(game::audioClientQueue, 0x80300000u);
    harness.os.run_until_idle();
    EXPECT_EQ(harness.os.rsp_tasks().size(), before);
}

}  // namespace

namespace {

// MusInitialize on the runtime over the scripted OS side: the player's records,
// the synthesizer with one physical voice per channel and the audio thread
// from the configuration, the bank relocated, the player registered and every
// channel given its voice.
TEST(AudioBoot, MusInitializeBringsUpThePlayerTheSynthesizerAndTheAudioThread) {
    using namespace game;
    AudioRoutines routines;
    phc::test::KernelHarness harness;
    phc::test::write_synthetic_audio_data(harness.rdram());
    auto& m = harness.memory;
    constexpr uint32_t config = 0x80380000, heapBase = 0x80400000, bank = 0x80500000;
    m.set_u32(bank + 0x10, 2);
    m.set_words(bank + 0x14, {0x20, 0x40});
    m.set_words(bank + 0x20, {0x100, 64, 0x01000000, 0, 0});     // raw, no loop
    m.set_words(bank + 0x40, {0x200, 90, 0x00000000, 0, 0x80});  // ADPCM with a book
    m.set_f32(music::initialLastPitch, 99.0f);
    const uint32_t words[] = {24,         scheduler,  110, heapBase, 0x80000, bank, 0x27E290, 0x80390000, 0x80390100,
                              0x80390200, 0x80390300, 256, 22050,    8192,    1,    32,       4096};
    for (uint32_t i = 0; i < 17; ++i) {
        m.set_u32(config + 4 * i, words[i]);
    }
    harness.call(fn::MusInitialize, {config});

    EXPECT_EQ(m.s32(music::maxChannels), 24);
    EXPECT_EQ(m.s32(music::retracesPerSecond), 60);
    EXPECT_EQ(m.u32(music::effectTable), 0x80390200u);
    EXPECT_EQ(m.s32(music::nextHandle), 1);
    EXPECT_EQ(m.u32(music::randomSeed), 0x12345678u);
    EXPECT_EQ(m.u32(audioSynthGlobals + audio::driver::players), music::player);
    EXPECT_EQ(m.u32(music::player + audio::player::callback), addr::__MusIntMain);
    EXPECT_EQ(m.s32(audioSynthGlobals + audio::driver::voiceCount), 24);
    EXPECT_EQ(m.u32(audioThreadCreated), 1u);
    EXPECT_EQ(m.s32(audioFrameSamples), 368);
    // The bank: both waves relocated, the ADPCM book too.
    const uint32_t table = m.u32(music::waveTable);
    EXPECT_EQ(m.u32(table), bank + 0x20);
    EXPECT_EQ(m.u32(bank + 0x20), 0x27E290u + 0x100);
    EXPECT_EQ(m.u32(bank + 0x50), bank + 0x80);
    for (int32_t i = 0; i < 24; ++i) {
        const uint32_t c = channelAddress(harness.rdram(), i);
        EXPECT_EQ(m.s32(c + channel::stopCountdown), -1);
        EXPECT_EQ(m.f32(c + channel::lastPitch), 99.0f);
        EXPECT_NE(m.u32(voiceAddress(harness.rdram(), i) + audio::voice::physical), 0u) << i;
    }
    // Everything came out of the configuration's heap, the arrays first.
    EXPECT_EQ(m.u32(music::voices), heapBase);
    EXPECT_GE(m.u32(music::channels), heapBase + 24 * 28);
    const uint32_t used = m.u32(music::heap + audio::heap::current) - m.u32(music::heap + audio::heap::base);
    EXPECT_GT(used, 24u * (28 + 284) + 8 + 24 * audio::pvoice::size);
    EXPECT_LE(used, 0x80000u);
    EXPECT_EQ(m.u32(music::heap + audio::heap::base), heapBase);
}

}  // namespace
