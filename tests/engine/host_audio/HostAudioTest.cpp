// The host audio output against a fake device: exact sample counts and values
// at 48,000 Hz, the gain, the per-call cap, the backlog query and the
// no-device answers. A 22,050 Hz sine through the converter is checked with
// sox for clicks at the buffer joins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host_audio/HostAudio.h"
#include "engine/ux/Ux.h"
#include "execution/verbosity/Verbosity.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace audio = phc::host_audio;

// Keeps every queued float; the queued size is whatever the test sets.
class FakeDevice : public audio::AudioDevice {
public:
    struct State {
        std::vector<float> queued;
        uint32_t queued_bytes = 0;
        bool refuse = false;
        bool paused = false;
        int clears = 0;
    };
    explicit FakeDevice(State& state) : state_(state) {}
    bool queue(const void* data, uint32_t bytes) override {
        if (state_.refuse)
            return false;
        const auto* floats = static_cast<const float*>(data);
        state_.queued.insert(state_.queued.end(), floats, floats + bytes / sizeof(float));
        return true;
    }
    uint32_t queued_bytes() override { return state_.queued_bytes; }
    void clear() override { ++state_.clears; }
    void pause(bool paused) override { state_.paused = paused; }
    std::string error() override { return "fake refused"; }

private:
    State& state_;
};

struct Output {
    FakeDevice::State device;
    audio::HostAudioOutput output;
    explicit Output(uint32_t rate = audio::kDeviceRate) {
        std::string error;
        EXPECT_TRUE(output.open(std::make_unique<FakeDevice>(device), error)) << error;
        if (rate != audio::kDeviceRate) {
            EXPECT_TRUE(output.set_frequency(rate, error)) << error;
        }
    }
};

// Pairs as RDRAM holds them: the right sample first, then the left.
std::vector<int16_t> frames(size_t count, int16_t left_base, int16_t right_base) {
    std::vector<int16_t> values;
    for (size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<int16_t>(right_base + i));
        values.push_back(static_cast<int16_t>(left_base + i));
    }
    return values;
}

struct GainGuard {
    ~GainGuard() { phc::ux::set_master_gain(1.0f); }
};

TEST(HostAudio, At48kHzEveryFrameArrivesOnceInOrder) {
    Output out;
    const std::vector<int16_t> first = frames(800, 100, -100);
    const std::vector<int16_t> second = frames(800, 2000, -2000);
    out.output.queue_samples(first.data(), first.size());
    ASSERT_EQ(out.device.queued.size(), 1600u);
    out.output.queue_samples(second.data(), second.size());
    ASSERT_EQ(out.device.queued.size(), 3200u);
    for (size_t i = 0; i < 800; ++i) {
        ASSERT_EQ(out.device.queued[2 * i], static_cast<float>(100 + int(i)) / 65536.0f) << i;
        ASSERT_EQ(out.device.queued[2 * i + 1], static_cast<float>(-100 + int(i)) / 65536.0f) << i;
        ASSERT_EQ(out.device.queued[1600 + 2 * i], static_cast<float>(2000 + int(i)) / 65536.0f) << i;
        ASSERT_EQ(out.device.queued[1600 + 2 * i + 1], static_cast<float>(-2000 + int(i)) / 65536.0f) << i;
    }
    EXPECT_EQ(out.output.boundary().total_submitted(), 3200u * 4);

    // One frame is one frame; an odd last value is ignored; zero values queue nothing.
    out.device.queued.clear();
    const int16_t one_frame[3] = {7, 9, 11};
    out.output.queue_samples(one_frame, 3);
    ASSERT_EQ(out.device.queued.size(), 2u);
    EXPECT_EQ(out.device.queued[0], 9.0f / 65536.0f);
    EXPECT_EQ(out.device.queued[1], 7.0f / 65536.0f);
    out.output.queue_samples(one_frame, 0);
    EXPECT_EQ(out.device.queued.size(), 2u);
}

TEST(HostAudio, EveryGuestRateComesOutAtTheDeviceRateWithAFixedDelay) {
    for (const uint32_t rate : {22050u, 32000u, 44100u}) {
        SCOPED_TRACE(rate);
        Output out(rate);
        const std::vector<int16_t> values = frames(rate / 60, 0, 0);
        const double second = 48000.0 * double((rate / 60) * 60) / double(rate);
        for (int buffer = 0; buffer < 60; ++buffer) {
            out.output.queue_samples(values.data(), values.size());
        }
        const double first = double(out.device.queued.size() / 2);
        for (int buffer = 0; buffer < 60; ++buffer) {
            out.output.queue_samples(values.data(), values.size());
        }
        const double both = double(out.device.queued.size() / 2);
        // The resampler holds back under 32 ms for what follows, and no more
        // later: the second second of guest audio comes out whole.
        EXPECT_GT(first, second - 1536.0);
        EXPECT_NEAR(both - first, second, 64.0);
        EXPECT_EQ(out.output.guest_rate(), rate);
    }
}

TEST(HostAudio, FullScaleSamplesReachHalfScale) {
    Output out;
    std::vector<int16_t> values;
    for (int i = 0; i < 8; ++i) {
        values.push_back(-0x8000);
        values.push_back(0x7FFF);
    }
    out.output.queue_samples(values.data(), values.size());
    ASSERT_EQ(out.device.queued.size(), 16u);
    EXPECT_FLOAT_EQ(out.device.queued[0], 0.49998474f);
    EXPECT_FLOAT_EQ(out.device.queued[1], -0.5f);
}

TEST(HostAudio, GainScalesTheQueuedCopyButNotTheLedgerAndFullGainIsUntouched) {
    GainGuard guard;
    const std::vector<int16_t> values = frames(64, 1000, -3000);
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {-2.0f, 0.0f}, {1.5f, 1.0f}};
    for (const auto& [gain, factor] : cases) {
        SCOPED_TRACE(gain);
        Output reference;
        reference.output.queue_samples(values.data(), values.size());
        phc::ux::set_master_gain(gain);
        Output out;
        out.output.queue_samples(values.data(), values.size());
        phc::ux::set_master_gain(1.0f);
        ASSERT_EQ(out.device.queued.size(), reference.device.queued.size());
        for (size_t i = 0; i < out.device.queued.size(); ++i) {
            ASSERT_EQ(out.device.queued[i], reference.device.queued[i] * factor) << i;
        }
        EXPECT_EQ(out.output.boundary().total_submitted(), reference.device.queued.size() * 4);
    }
}

TEST(HostAudio, ARefusedChunkIsNotRecordedAndAHugeCountIsCapped) {
    Output out;
    out.device.refuse = true;
    const std::vector<int16_t> values = frames(100, 0, 0);
    out.output.queue_samples(values.data(), values.size());
    EXPECT_EQ(out.output.boundary().total_submitted(), 0u);

    Output capped;
    std::vector<int16_t> huge(audio::kMaxSamplesPerCall + 1000, 0);
    capped.output.queue_samples(huge.data(), huge.size());
    EXPECT_EQ(capped.device.queued.size(), audio::kMaxSamplesPerCall);
}

TEST(HostAudio, FramesRemainingCountBeyondOneVideoFrameUpToTheCap) {
    struct Case {
        uint32_t rate;
        uint32_t queued_bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {48000, 0, 0},
        {48000, 799 * 8, 0},  // less than one video frame
        {48000, 1000 * 8, 200},
        {48000, 100000 * 8, 800},       // capped
        {32000, 1500 * 8, 1000 - 533},  // 1500 device frames are 1000 guest frames
        {32000, 48000 * 8, 544},
        {44100, 48000 * 8, 736},
    };
    for (const Case& c : cases) {
        Output out(c.rate);
        out.device.queued_bytes = c.queued_bytes;
        EXPECT_EQ(out.output.get_frames_remaining(), c.expected) << c.rate << " " << c.queued_bytes;
        EXPECT_EQ(out.output.queued_size(), c.queued_bytes);
    }
}

// Without a device the program runs silent and its savestates work silent:
// a capture holds the format and the history with an empty backlog, and an
// install (of that state, or of one saved with sound) queues nothing and
// leaves the ledger empty; a state of another device format is still refused.
TEST(HostAudio, WithoutADeviceEverythingIsSilentAndSavestatesWorkSilent) {
    audio::HostAudioOutput output;
    const std::vector<int16_t> values = frames(16, 0, 0);
    output.queue_samples(values.data(), values.size());
    EXPECT_EQ(output.get_frames_remaining(), 0u);
    EXPECT_EQ(output.queued_size(), 0u);
    output.pause(true);
    phc::savestate::AudioState silent;
    std::string error;
    ASSERT_TRUE(output.capture(silent, error)) << error;
    EXPECT_EQ(silent.output_rate, audio::kDeviceRate);
    EXPECT_EQ(silent.channels, 2u);
    EXPECT_EQ(silent.history, std::vector<float>(8, 0.0f));
    EXPECT_TRUE(silent.backlog.empty());
    EXPECT_TRUE(output.validate(silent, error)) << error;
    EXPECT_TRUE(output.install(silent, error)) << error;

    // A state saved with sound: three frames still queued at the device.
    Output with_sound;
    const std::vector<int16_t> played = frames(40, 300, -300);
    with_sound.output.queue_samples(played.data(), played.size());
    with_sound.device.queued_bytes = 3 * audio::kDeviceFrameBytes;
    phc::savestate::AudioState sounding;
    ASSERT_TRUE(with_sound.output.capture(sounding, error)) << error;
    ASSERT_EQ(sounding.backlog.size(), 3 * audio::kDeviceFrameBytes);
    EXPECT_TRUE(output.validate(sounding, error)) << error;
    ASSERT_TRUE(output.install(sounding, error)) << error;
    EXPECT_EQ(output.boundary().ledger_filled(), 0u);
    EXPECT_EQ(output.boundary().total_submitted(), 0u);
    phc::savestate::AudioState after;
    ASSERT_TRUE(output.capture(after, error)) << error;
    EXPECT_EQ(after.history, sounding.history);  // the saved history is the conversion's again
    EXPECT_TRUE(after.backlog.empty());

    phc::savestate::AudioState mono = silent;
    mono.channels = 1;
    EXPECT_FALSE(output.validate(mono, error));
    EXPECT_EQ(error, "audio device output format differs from the snapshot");
    error.clear();
    EXPECT_FALSE(output.install(mono, error));
    EXPECT_EQ(error, "audio device output format differs from the snapshot");
}

// The savestate hooks carry the converter's eight-value history: the last four
// frames converted, left first; the boundary's history check (eight values)
// accepts what a capture gives, and an install hands it back.
TEST(HostAudio, TheSavestateHooksCarryAnEightValueHistory) {
    Output out;
    const std::vector<int16_t> first = frames(3, 10, -10);
    out.output.queue_samples(first.data(), first.size());
    phc::savestate::AudioState early;
    std::string error;
    ASSERT_TRUE(out.output.capture(early, error)) << error;
    // Three frames so far: the history's first frame is still silence.
    const std::vector<float> three = {0.0f,          0.0f,          10 / 65536.0f, -10 / 65536.0f,
                                      11 / 65536.0f, -9 / 65536.0f, 12 / 65536.0f, -8 / 65536.0f};
    EXPECT_EQ(early.history, three);

    const std::vector<int16_t> second = frames(100, 1000, -1000);
    out.output.queue_samples(second.data(), second.size());
    phc::savestate::AudioState saved;
    ASSERT_TRUE(out.output.capture(saved, error)) << error;
    ASSERT_EQ(saved.history.size(), audio::kHistoryLength);
    EXPECT_EQ(saved.history[0], 1096 / 65536.0f);
    EXPECT_EQ(saved.history[7], -901 / 65536.0f);
    EXPECT_TRUE(out.output.validate(saved, error)) << error;

    out.output.queue_samples(first.data(), first.size());
    ASSERT_TRUE(out.output.install(saved, error)) << error;
    phc::savestate::AudioState again;
    ASSERT_TRUE(out.output.capture(again, error)) << error;
    EXPECT_EQ(again.history, saved.history);

    phc::savestate::AudioState short_history = saved;
    short_history.history.pop_back();
    EXPECT_FALSE(out.output.validate(short_history, error));
}

TEST(HostAudio, ARateOfZeroIsIgnoredAndPauseReachesTheDevice) {
    Output out(32000);
    std::string error;
    // The request is an info line: printed only when asked for.
    const struct {
        bool verbose;
        const char* printed;
    } cases[] = {{false, ""}, {true, "N64 audio frequency requested: 0 Hz\n"}};
    for (const auto& c : cases) {
        phc::verbosity::set_verbose(c.verbose);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(out.output.set_frequency(0, error));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << "verbose " << c.verbose;
    }
    phc::verbosity::set_verbose(false);
    EXPECT_EQ(out.output.guest_rate(), 32000u);
    out.output.pause(true);
    EXPECT_TRUE(out.device.paused);
    out.output.pause(false);
    EXPECT_FALSE(out.device.paused);
}

// ---- A sine through the converter, measured with sox ----

std::string sox_path() {
    for (const char* candidate : {"/usr/bin/sox", "/usr/local/bin/sox"}) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return {};
}

// The largest amplitude sox finds above `cutoff` Hz in a raw 48 kHz float
// stereo file: a smooth low sine leaves almost nothing there, a click at a
// join leaves a spike.
double high_frequency_peak(const std::string& sox, const std::vector<float>& samples, int cutoff) {
    phc::test::TempFolder folder;
    const std::filesystem::path file = folder / "out.f32";
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    phc::test::TempFolder::write_file(file, bytes);
    const phc::test::ChildResult result =
        phc::test::run_child({sox, "-t", "f32", "-r", "48000", "-c", "2", file.string(), "-n", "remix", "1", "sinc",
                              std::to_string(cutoff), "trim", "0.1", "-0.1", "stat"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const std::string& line : phc::test::lines_of(result.err)) {
        if (line.rfind("Maximum amplitude:", 0) == 0) {
            return std::strtod(line.c_str() + std::strlen("Maximum amplitude:"), nullptr);
        }
    }
    ADD_FAILURE() << "no amplitude in sox's report: " << result.err;
    return 1.0;
}

std::vector<int16_t> sine_buffer(size_t first_frame, size_t count, double hertz, double rate) {
    std::vector<int16_t> values;
    for (size_t i = first_frame; i < first_frame + count; ++i) {
        const auto value = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * hertz * double(i) / rate)));
        values.push_back(value);
        values.push_back(value);
    }
    return values;
}

TEST(HostAudioPeer, A22050HzSineHasNoClicksAtBufferJoins) {
    const std::string sox = sox_path();
    if (sox.empty()) {
        PHC_PEER_MISSING("sox is not installed");
    }
    Output out(22050);
    constexpr size_t kFramesPerBuffer = 368;  // about one video frame at 22,050 Hz
    constexpr size_t kBuffers = 60;
    for (size_t b = 0; b < kBuffers; ++b) {
        const std::vector<int16_t> values = sine_buffer(b * kFramesPerBuffer, kFramesPerBuffer, 441.0, 22050.0);
        out.output.queue_samples(values.data(), values.size());
    }

    const double peak = high_frequency_peak(sox, out.device.queued, 6000);
    EXPECT_LT(peak, 0.01) << "high-frequency energy at the joins";

    // The measure itself: the same stream with one frame of the input left out
    // at every join does click.
    Output broken(22050);
    for (size_t b = 0; b < kBuffers; ++b) {
        const std::vector<int16_t> values = sine_buffer(b * (kFramesPerBuffer + 6), kFramesPerBuffer, 441.0, 22050.0);
        broken.output.queue_samples(values.data(), values.size());
    }
    EXPECT_GT(high_frequency_peak(sox, broken.device.queued, 6000), 0.02);
}

}  // namespace
