// The host audio boundary: the ledger's ring, the backlog a capture stores, the
// checks of a restored state, and an install that clears the device, queues
// the backlog again and never calls the device while holding its lock.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <numeric>
#include <thread>

#include "engine/savestate/AudioBoundary.h"

namespace phc::savestate::audio {
namespace {

// Each byte differs from its neighbours, so a shifted or reordered copy shows up. Values wrap
// after 255: counting(4, 254) is 254, 255, 0, 1.
std::vector<uint8_t> counting(uint64_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Checks head, filled and the tail together, since head alone cannot tell an empty ring from a
// full one: both have head 0.
TEST(SavestateAudioLedger, KeepsTheLastBytesAcrossTheWrap) {
    struct Case {
        const char* name;
        std::vector<uint64_t> appends;  // sizes, bytes counting on across appends
        uint64_t head, filled;
        std::vector<uint8_t> tail3;  // the last three bytes
    };
    // All rows use a ring of 8. In "wraps", 6 and 5 bytes make 11, so head is 11 - 8 = 3 and the
    // last bytes are 8, 9, 10. The 20-byte append is different: its last 8 bytes are laid down
    // from the start, so head is 0 and not 20 mod 8 = 4.
    const std::vector<Case> cases = {
        {"nothing", {}, 0, 0, {}},
        {"under capacity", {5}, 5, 5, {2, 3, 4}},
        {"exactly full", {8}, 0, 8, {5, 6, 7}},
        {"wraps", {6, 5}, 3, 8, {8, 9, 10}},
        {"one append larger than the ring keeps its end", {20}, 0, 8, {17, 18, 19}},
        {"zero-length append", {3, 0}, 3, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcmLedger ledger(8);
        uint8_t next = 0;
        for (uint64_t n : c.appends) {
            const auto bytes = counting(n, next);
            ledger.append(bytes.data(), n);
            next = static_cast<uint8_t>(next + n);
        }
        EXPECT_EQ(ledger.head(), c.head);
        EXPECT_EQ(ledger.filled(), c.filled);
        // A marker: a tail longer than what is held must fail and leave the output as it was.
        std::vector<uint8_t> out = {99};
        if (c.filled >= 3) {
            ASSERT_TRUE(ledger.tail(3, out));
            EXPECT_EQ(out, c.tail3);
        } else {
            EXPECT_FALSE(ledger.tail(3, out));
            EXPECT_EQ(out, std::vector<uint8_t>{99});
        }
        // Asking for nothing succeeds even on an empty ring, and it does clear the output.
        ASSERT_TRUE(ledger.tail(0, out));
        EXPECT_TRUE(out.empty());
    }
    // A ring without capacity has to drop its input without ever taking a position modulo zero.
    PcmLedger none(0);
    const auto bytes = counting(4);
    none.append(bytes.data(), 4);
    EXPECT_EQ(none.filled(), 0u);
}

// The large version of the oversized append, through a Boundary of default capacity. The 8 bytes
// captured are one stereo frame, two channels of four bytes.
TEST(SavestateAudioLedger, FiveMiBInOneCallKeepsTheLastFour) {
    Boundary boundary;
    const auto bytes = counting(5 * 1024 * 1024);
    boundary.submitted(bytes.data(), bytes.size());
    EXPECT_EQ(boundary.ledger_filled(), kLedgerCapacity);
    EXPECT_EQ(boundary.ledger_head(), 0u);
    AudioState state;
    std::string error;
    ASSERT_TRUE(boundary.capture({48000, 48000, 2}, {}, 8, state, error));
    EXPECT_EQ(state.backlog, std::vector<uint8_t>(bytes.end() - 8, bytes.end()));
}

// The device reports only how many bytes it still holds, so capture takes that many from the
// newest end of the ledger.
TEST(SavestateAudioBoundary, CaptureStoresWhatTheDeviceStillHolds) {
    struct Case {
        const char* name;
        uint32_t channels;
        uint64_t submitted;
        uint32_t queued;
        const char* error;  // "" for success
    };
    // A frame is channels times 4 bytes, so 4 queued bytes are half a stereo frame. With no
    // channels the frame size is zero, refused even for an empty queue. The 24 bytes are three
    // whole frames, so that row passes alignment and fails only against the 16 submitted.
    const std::vector<Case> cases = {
        {"nothing queued, nothing submitted", 2, 0, 0, ""},
        {"half a stereo frame", 2, 64, 4, "host audio queue is not frame aligned"},
        {"one stereo frame", 2, 8, 8, ""},
        {"no channels", 0, 64, 0, "host audio queue is not frame aligned"},
        {"more queued than submitted", 2, 16, 24, "queued audio exceeds the ledger"},
        {"part of what was submitted", 1, 40, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boundary boundary(64);
        const auto bytes = counting(c.submitted);
        boundary.submitted(bytes.data(), bytes.size());
        const std::vector<float> history = {0.5f, -1.0f};
        AudioState state;
        std::string error;
        const bool ok = boundary.capture({32000, 48000, c.channels}, history, c.queued, state, error);
        EXPECT_EQ(ok, std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
        // The format and history are filled in even when capture refuses, so a state must not be
        // used on the strength of these fields; only the return value counts.
        EXPECT_EQ(state.input_rate, 32000u);
        EXPECT_EQ(state.output_rate, 48000u);
        EXPECT_EQ(state.channels, c.channels);
        EXPECT_EQ(state.history, history);
        if (ok) {
            EXPECT_EQ(state.backlog, std::vector<uint8_t>(bytes.end() - c.queued, bytes.end()));
        }
    }
}

// Every row changes one thing in a state that fits, then asks both validate and install. Both must
// give the expected text, and a refused install must not have touched the device.
TEST(SavestateAudioBoundary, ValidateAndInstallRefuseStatesThatDoNotFit) {
    AudioState good;
    good.input_rate = 32000;
    good.output_rate = 48000;
    good.channels = 2;
    // Eight values, to match the history length given to validate and the vector given to install.
    // The 16 backlog bytes are two stereo frames.
    good.history.assign(8, 0.25f);
    good.backlog = counting(16);
    struct Case {
        const char* name;
        std::function<void(AudioState&, DeviceFormat&)> edit;
        const char* error;
    };
    // Some edits are chosen to get past earlier checks: "no channels" zeroes both sides so the
    // formats still agree, and 72 bytes are nine whole frames, failing only against the 64-byte
    // ledger. Cutting to 12 bytes leaves one and a half frames.
    const std::vector<Case> cases = {
        {"fits", [](AudioState&, DeviceFormat&) {}, ""},
        {"device rate", [](AudioState&, DeviceFormat& f) { f.output_rate = 44100; },
         "audio device output format differs from the snapshot"},
        {"device channels", [](AudioState& s, DeviceFormat&) { s.channels = 1; },
         "audio device output format differs from the snapshot"},
        {"history length", [](AudioState& s, DeviceFormat&) { s.history.pop_back(); },
         "audio conversion history shape differs"},
        {"backlog with half a frame", [](AudioState& s, DeviceFormat&) { s.backlog.resize(12); },
         "audio backlog is not frame aligned"},
        {"no channels", [](AudioState& s, DeviceFormat& f) { s.channels = f.channels = 0; },
         "audio backlog is not frame aligned"},
        {"backlog larger than the ledger", [](AudioState& s, DeviceFormat&) { s.backlog.resize(72); },
         "audio backlog exceeds the host ledger"},
        {"input rate not restored", [](AudioState&, DeviceFormat& f) { f.input_rate = 44100; },
         "install:audio conversion input rate differs after frequency restore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boundary boundary(64);
        AudioState state = good;
        DeviceFormat format{32000, 48000, 2};
        c.edit(state, format);
        std::string expected = c.error;
        // The prefix marks an error that only install reports, and its 8 characters are cut off
        // below. validate accepts a different input rate, because the rate is restored between the
        // two calls.
        const bool install_only = expected.rfind("install:", 0) == 0;
        if (install_only)
            expected = expected.substr(8);
        std::string error;
        EXPECT_EQ(boundary.validate(state, format, 8, error), install_only || expected.empty());
        EXPECT_EQ(error, install_only ? "" : expected);
        std::vector<float> history(8, 9.0f);
        int clears = 0;
        HostQueue queue{{}, [&] { ++clears; }, [](const float*, uint32_t, std::string&) { return true; }};
        error.clear();
        EXPECT_EQ(boundary.install(state, format, history, queue, error), expected.empty());
        EXPECT_EQ(error, expected);
        EXPECT_EQ(clears, expected.empty() ? 1 : 0) << "a refused install leaves the device alone";
    }
}

TEST(SavestateAudioBoundary, InstallQueuesTheBacklogAgainWithoutHoldingItsLock) {
    Boundary boundary(64);
    // Audio from before the restore; none of these 40 bytes may remain in the ledger afterwards.
    const auto old_audio = counting(40, 100);
    boundary.submitted(old_audio.data(), old_audio.size());
    AudioState state;
    state.input_rate = 32000;
    state.output_rate = 48000;
    state.channels = 2;
    state.history = {1.0f, 2.0f};
    const std::vector<float> samples = {0.1f, 0.2f, 0.3f, 0.4f};
    state.backlog.resize(16);
    // The backlog is raw bytes, so the four floats are copied in as 16 bytes, two stereo frames.
    std::memcpy(state.backlog.data(), samples.data(), 16);

    std::vector<std::string> calls;
    std::vector<float> queued;
    // Joined once the install returns: the reporter reads the boundary, which
    // must outlive it, and a thread left running could still be inside it when
    // the test (or the process) ends.
    std::thread reporter;
    HostQueue queue;
    queue.clear = [&] { calls.push_back("clear"); };
    queue.queue = [&](const float* data, uint32_t bytes, std::string&) {
        calls.push_back("queue " + std::to_string(bytes));
        queued.assign(data, data + bytes / 4);
        // The device call may wait for the audio thread, which reports to the
        // boundary: with the lock held this would never finish.
        auto reported = std::make_shared<std::promise<uint64_t>>();
        // The promise is shared with the thread, so it is still there to be set even if the wait
        // below gives up and this callback returns first.
        std::future<uint64_t> other = reported->get_future();
        reporter = std::thread([&boundary, reported] { reported->set_value(boundary.ledger_filled()); });
        // The time limit turns a deadlock into a failed check: once the callback returns, install
        // can release its lock, and the thread can finish and be joined.
        EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return true;
    };
    std::vector<float> history(2, 0.0f);
    std::string error;
    // Kept in a variable because a fatal check here would leave the test before the join, and
    // destroying a thread that is still joinable ends the process.
    const bool installed = boundary.install(state, {32000, 48000, 2}, history, queue, error);
    if (reporter.joinable())
        reporter.join();
    ASSERT_TRUE(installed) << error;
    EXPECT_EQ(calls, (std::vector<std::string>{"clear", "queue 16"}));
    EXPECT_EQ(queued, samples);
    EXPECT_EQ(history, state.history);
    // The ledger now holds exactly the re-queued backlog.
    AudioState again;
    // Captures 16 bytes as if the device had played nothing yet, which must give back the
    // installed backlog.
    ASSERT_TRUE(boundary.capture({32000, 48000, 2}, history, 16, again, error));
    EXPECT_EQ(again.backlog, state.backlog);
    // 16 and not 56: the old 40 bytes were dropped, not added to.
    EXPECT_EQ(boundary.ledger_filled(), 16u);

    // An empty backlog clears device and ledger and queues nothing.
    calls.clear();
    state.backlog.clear();
    ASSERT_TRUE(boundary.install(state, {32000, 48000, 2}, history, queue, error));
    EXPECT_EQ(calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(boundary.ledger_filled(), 0u);

    // A failing device leaves device and ledger empty.
    state.backlog.assign(8, 0);
    // Fails after the device has been cleared, so the ledger must be emptied to match it.
    queue.queue = [](const float*, uint32_t, std::string& e) {
        e = "device gone";
        return false;
    };
    // Puts 40 bytes back into the ledger, so that the zero below is the work of the failed
    // install.
    boundary.submitted(old_audio.data(), old_audio.size());
    EXPECT_FALSE(boundary.install(state, {32000, 48000, 2}, history, queue, error));
    EXPECT_EQ(error, "device gone");
    EXPECT_EQ(boundary.ledger_filled(), 0u);

    HostQueue missing;
    // Missing callbacks are a mistake in the calling code, so install throws where it would return
    // false for a state that does not fit.
    EXPECT_THROW(boundary.install(state, {32000, 48000, 2}, history, missing, error), std::logic_error);
}

}  // namespace
}  // namespace phc::savestate::audio
