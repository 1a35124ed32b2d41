// The audio-interface bridge on a scripted host audio record.
#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/callbacks/Callbacks.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;

// A fake host stands behind the bridge: its three callbacks record the buffers and frequencies
// they receive and report a queue length the test chooses. They are plain functions, so the record
// lives in globals, which the fixture clears before each test. The tests then call the bridge with
// guest addresses and compare what reached the host, or the byte count returned, with worked
// values.
struct Queued {
    int16_t* samples;
    size_t count;
};
std::vector<Queued> queued;
std::vector<uint32_t> frequencies;
uint32_t frames = 0;

void queue_samples(int16_t* samples, size_t count) { queued.push_back({samples, count}); }
uint32_t frames_remaining() { return frames; }
void set_frequency(uint32_t hertz) { frequencies.push_back(hertz); }

class Audio : public ::testing::Test {
protected:
    // The globals are cleared after the bridge's reset and the callbacks installed last, so each
    // test sees only its own calls.
    void SetUp() override {
        audio::reset_for_tests();
        queued.clear();
        frequencies.clear();
        frames = 0;
        set_audio_callbacks({&queue_samples, &frames_remaining, &set_frequency});
    }
    phc::test::GuestRdram ram;
};

TEST_F(Audio, BuffersGoToTheHostAsRdramHoldsThem) {
    ram.set_u32(0x80300000, 0x11112222);
    // One byte holds no whole 16-bit sample, so nothing may be queued.
    queue_audio_buffer(ram.rdram(), static_cast<int32_t>(0x80300000), 1);
    EXPECT_TRUE(queued.empty());
    queue_audio_buffer(ram.rdram(), static_cast<int32_t>(0x80300000), 4096);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].count, 2048u);
    // The host gets a pointer into RDRAM itself, not a copy: 0x80300000 less 0x80000000 is offset
    // 0x300000.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(queued[0].samples), ram.rdram() + 0x300000);
    // The first sample of the pair sits in the word's upper half.
    EXPECT_EQ(static_cast<uint16_t>(queued[0].samples[1]), 0x1111);
    EXPECT_EQ(static_cast<uint16_t>(queued[0].samples[0]), 0x2222);
}

TEST_F(Audio, AGuestLengthIsClampedToTheEndOfRdram) {
    // From 0x9FFFF000 to the end at 0xA0000000 there are 0x1000 bytes, which is 0x800 samples.
    queue_audio_buffer(ram.rdram(), static_cast<int32_t>(0x9FFFF000), 0xFFFFFFFF);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].count, 0x800u);
    // The first address past the end, then one below the start; the count stays at the one buffer
    // queued above.
    queue_audio_buffer(ram.rdram(), static_cast<int32_t>(0xA0000000), 4096);
    queue_audio_buffer(ram.rdram(), 0x00001000, 4096);
    EXPECT_EQ(queued.size(), 1u) << "a buffer outside RDRAM queues nothing";
}

TEST_F(Audio, RemainingBytesAreTheHostQueueLessOneVideoFrame) {
    struct Case {
        uint32_t frequency;
        uint32_t frames;
        uint32_t bytes;
    };
    // Each queued frame counts 4 bytes, and a sixtieth of the frequency, rounded down, is taken
    // off. At 32000 that is 533: 134 frames give 536 - 533 = 3, while 133 give 532, which must
    // stop at 0 instead of wrapping.
    for (const Case c : {Case{32000, 1000, 4000 - 533}, Case{48000, 1000, 4000 - 800}, Case{48000, 200, 0},
                         Case{32000, 133, 0}, Case{32000, 134, 3}, Case{44100, 0, 0}}) {
        set_audio_frequency(c.frequency);
        frames = c.frames;
        EXPECT_EQ(get_remaining_audio_bytes(), c.bytes) << c.frequency << " Hz, " << c.frames << " frames";
    }
}

TEST_F(Audio, WithoutAHostRecordRemainingBytesStartFromOneHundred) {
    set_audio_callbacks({});
    queue_audio_buffer(ram.rdram(), static_cast<int32_t>(0x80300000), 4096);
    EXPECT_EQ(get_remaining_audio_bytes(), 0u) << "100 bytes less 800 at 48,000 Hz";
    // The default rate hides the starting value, because the result stops at 0. At 3000 the
    // deduction is 50, leaving 100 - 50.
    set_audio_frequency(3000);
    EXPECT_EQ(get_remaining_audio_bytes(), 50u);
}

TEST_F(Audio, TheFrequencyFollowsInitSetAndASavestate) {
    EXPECT_EQ(savestate::get_audio_frequency(), 48000u);
    set_audio_frequency(32000);
    EXPECT_EQ(savestate::get_audio_frequency(), 32000u);
    init_audio();
    EXPECT_EQ(savestate::get_audio_frequency(), 48000u);
    savestate::restore_audio_frequency(22050);
    EXPECT_EQ(savestate::get_audio_frequency(), 22050u);
    // Init and restore must tell the host as well as a plain set. The initial 48000 is absent
    // because no call announced it.
    EXPECT_EQ(frequencies, (std::vector<uint32_t>{32000, 48000, 22050}));
}

}  // namespace
