// The audio, controller and rumble wrappers on scripted host records: register
// arguments in, the OS layer's effect and the result registers out, pad records
// in the console's 6-byte guest layout.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/input/Input.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"
#include "librelux/src/ultra/Ultra.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedHostInput.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using phc::test::kBadAddress;
using phc::test::kUntouchedV0;
using phc::test::wrapper_registers;

constexpr uint32_t kBuffer = 0x80300000u;
constexpr uint32_t kPattern = 0x80200100u;
constexpr uint32_t kStatus = 0x80200200u;
constexpr uint32_t kPads = 0x80200300u;
constexpr uint32_t kHandle = 0x80210000u;
constexpr uint32_t kQueue = 0x80220000u;

// The scripted host: audio here, input from the shared script.
using phc::test::scripted_input::device;
using phc::test::scripted_input::devices;
using phc::test::scripted_input::host_pads;
using phc::test::scripted_input::polls;
using phc::test::scripted_input::rumble;

std::vector<uint32_t> frequencies;
// Keeps the pointers as they were passed, not the samples, so a test can check which host address
// the wrapper worked out.
std::vector<std::pair<int16_t*, size_t>> queued;
uint32_t frames = 0;

void set_frequency(uint32_t hertz) { frequencies.push_back(hertz); }
void queue_samples(int16_t* samples, size_t count) { queued.emplace_back(samples, count); }
uint32_t frames_remaining() { return frames; }

// The OS layer keeps its audio, input and video state for the whole process, so each test starts
// by resetting it and installing the scripted callbacks. Tests then go through call, which runs
// one wrapper on fresh registers and returns them for checking.
class UltraDevices : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::audio::reset_for_tests();
        corevisor::input::reset_for_tests();
        corevisor::vi::reset_for_tests();
        corevisor::savestate::import_external_inbox({});
        frequencies.clear();
        queued.clear();
        frames = 0;
        corevisor::set_audio_callbacks({&queue_samples, &frames_remaining, &set_frequency});
        phc::test::scripted_input::install();
    }
    void TearDown() override {
        // The callbacks are removed again so that later tests in the same process do not reach
        // this script. Importing an empty inbox drops messages that a test left waiting.
        corevisor::set_audio_callbacks({});
        corevisor::input::set_callbacks({});
        corevisor::savestate::import_external_inbox({});
    }

    // v0 starts with a marker value, so a wrapper without a result can be shown to leave it alone.
    relux_context call(void (*wrapper)(uint8_t*, relux_context*), std::initializer_list<uint32_t> args) {
        relux_context c = wrapper_registers(args);
        wrapper(ram_.rdram(), &c);
        return c;
    }

    phc::test::GuestRdram ram_;
};

TEST_F(UltraDevices, AudioCallsPassTheirArgumentsAndZeroExtendCounts) {
    // At 48,000 Hz one video frame's 800 bytes count as played.
    frames = 0x30000000u;
    // Each frame is 4 bytes, so 0x30000000 frames make 0xC0000000 bytes. That has bit 31 set, and
    // a sign-extended result would fail the comparison.
    EXPECT_EQ(call(&osAiGetLength_relux, {}).r[v0], 0xC0000000ull - 800);
    frames = 100;
    // 100 frames are 400 bytes, less than the 800 taken off, so the length stops at 0 and does not
    // wrap.
    EXPECT_EQ(call(&osAiGetLength_relux, {}).r[v0], 0u);

    EXPECT_EQ(call(&osAiSetNextBuffer_relux, {kBuffer, 4096}).r[v0], 0u);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(queued[0].first), ram_.rdram() + (kBuffer - kRdramBase));
    // The guest counts bytes and the host 16-bit samples: 4096 / 2 = 2048.
    EXPECT_EQ(queued[0].second, 2048u);
    // A buffer outside RDRAM queues nothing; the call still succeeds.
    EXPECT_EQ(call(&osAiSetNextBuffer_relux, {kBadAddress, 4096}).r[v0], 0u);
    EXPECT_EQ(queued.size(), 1u);

    // Bit 31 is set here as well, to show that the returned rate is zero-extended and that host
    // and save state receive all 32 bits.
    EXPECT_EQ(call(&osAiSetFrequency_relux, {0x8000BB80u}).r[v0], 0x8000BB80ull);
    EXPECT_EQ(frequencies, (std::vector<uint32_t>{0x8000BB80u}));
    EXPECT_EQ(corevisor::savestate::get_audio_frequency(), 0x8000BB80u);
    EXPECT_EQ(call(&osAiGetStatus_relux, {}).r[v0], 0u);
}

TEST_F(UltraDevices, ContInitStoresTheBitPatternAtTheGuestAddress) {
    devices = {device(1, 1), 0, device(1, 0), 0};
    ram_.set_u8(kPattern, 0xEE);
    const relux_context c = call(&osContInit_relux, {kQueue, kPattern, kStatus});
    EXPECT_EQ(c.r[v0], 0u);
    // Controllers in ports 0 and 2 set bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(ram_.u8(kPattern), 0x05);
    EXPECT_EQ(ram_.u16(kStatus), 5);
    EXPECT_EQ(ram_.u8(kStatus + 2), 1);
    // A status record is 4 bytes with its error byte at offset 3. Port 1 is empty and reports 8,
    // no response.
    EXPECT_EQ(ram_.u8(kStatus + 4 + 3), 8);
    EXPECT_EQ(corevisor::input::channel_count(), 4);

    // A bad pattern pointer stops the call before any status record changes.
    ram_.set_u32(kStatus, 0xABCD77EEu);
    relux_context bad = wrapper_registers({kQueue, kBadAddress, kStatus});
    EXPECT_THROW(osContInit_relux(ram_.rdram(), &bad), MemoryFault);
    EXPECT_EQ(bad.r[v0], kUntouchedV0);
    EXPECT_EQ(ram_.u32(kStatus), 0xABCD77EEu);
}

TEST_F(UltraDevices, ReadDataStoresOneSixBytePadRecordPerChannel) {
    call(&osContInit_relux, {kQueue, kPattern, kStatus});
    host_pads[0] = {true, 0x8000, 1.0f, 0.0f};
    host_pads[2] = {true, 0x0201, 0.0f, -1.0f};
    // The 0xCC fill shows which bytes are left alone: the sixth byte of each record, which is
    // padding, and all that follows the four records, 4 * 6 = 24 bytes.
    ram_.set_bytes(kPads, std::vector<uint8_t>(32, 0xCC));
    // The call has no result, so v0 must keep its marker.
    EXPECT_EQ(call(&osContGetReadData_relux, {kPads}).r[v0], kUntouchedV0);
    const std::vector<uint8_t> expected = {
        0x80, 0x00, 82,   0,    0,    0xCC,  // port 0
        0x00, 0x00, 0,    0,    8,    0xCC,  // port 1: no response
        0x02, 0x01, 0,    0xAE, 0,    0xCC,  // port 2: (0, -82)
        0x00, 0x00, 0,    0,    8,    0xCC,  // port 3
        0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
    };
    EXPECT_EQ(ram_.bytes(kPads, 32), expected);

    // Two channels (the low byte of a0): only two records are written.
    EXPECT_EQ(call(&osContSetCh_relux, {0x102}).r[v0], 0u);
    EXPECT_EQ(corevisor::input::channel_count(), 2);
    ram_.set_bytes(kPads, std::vector<uint8_t>(32, 0xCC));
    call(&osContGetReadData_relux, {kPads});
    EXPECT_EQ(ram_.u8(kPads + 6 + 4), 8);
    // Two records take 12 bytes, so offset 12 is the first byte that must stay as it was.
    EXPECT_EQ(ram_.u8(kPads + 12), 0xCC);

    // An array that runs off the end of RDRAM faults before its first record.
    const uint32_t tail = kRdramBase + kUsableSize - 8;
    // Eight bytes are left before the end. The first 6-byte record would fit but the two channels
    // need 12, so the range has to be checked as a whole before anything is stored.
    ram_.set_u32(tail, 0x11223344u);
    relux_context bad = wrapper_registers({tail});
    EXPECT_THROW(osContGetReadData_relux(ram_.rdram(), &bad), MemoryFault);
    EXPECT_EQ(ram_.u32(tail), 0x11223344u);
}

TEST_F(UltraDevices, QueryAndStartCallsReturnZeroAndPostTheSerialCompletion) {
    // Without this binding the completion would have no queue to go to.
    relux_context bind = wrapper_registers({5, kQueue, 0x51});
    osSetEventMesg_relux(ram_.rdram(), &bind);
    EXPECT_EQ(call(&osContStartReadData_relux, {kQueue}).r[v0], 0u);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(call(&osContStartQuery_relux, {kQueue}).r[v0], 0u);
    EXPECT_EQ(call(&osContReset_relux, {kQueue, kStatus}).r[v0], 0u);
    // Three calls were made, but only two completions may be waiting.
    EXPECT_EQ(corevisor::savestate::export_external_inbox().size(), 2u);

    devices[1] = device(1, 0);
    // osContInit does not run in this test, so the channel count is set by hand before the query
    // fills in the status records.
    call(&osContSetCh_relux, {4});
    EXPECT_EQ(call(&osContGetQuery_relux, {kStatus}).r[v0], kUntouchedV0);
    EXPECT_EQ(ram_.u16(kStatus + 4), 5);
    EXPECT_EQ(ram_.u8(kStatus + 4 + 3), 0);
}

TEST_F(UltraDevices, RumbleCallsReturnTheirStatusCodes) {
    struct Case {
        uint64_t device;
        uint64_t init;
    };
    // The last case is the one that succeeds, so the handle is ready for the start and stop calls
    // below.
    const Case cases[] = {{device(0, 0), 4}, {device(1, 0), 1}, {device(1, 2), 11}, {device(1, 1), 0}};
    for (const Case& c : cases) {
        devices[1] = c.device;
        EXPECT_EQ(call(&osMotorInit_relux, {kQueue, kHandle, 1}).r[v0], c.init);
    }
    // The word at offset 8 of the handle holds the channel, here 1.
    EXPECT_EQ(ram_.u32(kHandle + 8), 1u);
    EXPECT_EQ(call(&osMotorStart_relux, {kHandle}).r[v0], 0u);
    EXPECT_EQ(call(&osMotorStop_relux, {kHandle}).r[v0], 0u);
    EXPECT_EQ(call(&__osMotorAccess_relux, {kHandle, 7}).r[v0], 0u);
    EXPECT_EQ(call(&__osMotorAccess_relux, {kHandle, 0}).r[v0], 0u);  // the junk upper half is not "on"
    // Start and stop give the first on and off, and the two access calls the second pair. Any
    // nonzero flag, such as 7, counts as on.
    EXPECT_EQ(rumble, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}, {1, true}, {1, false}}));

    // Clearing the first word makes the handle count as not set up. The call then returns 5 and
    // nothing more reaches the host, so the list stays at four entries.
    ram_.set_u32(kHandle, 0);
    EXPECT_EQ(call(&osMotorStart_relux, {kHandle}).r[v0], 5u);
    EXPECT_EQ(rumble.size(), 4u);
    relux_context bad = wrapper_registers({kBadAddress});
    EXPECT_THROW(osMotorStart_relux(ram_.rdram(), &bad), MemoryFault);

    EXPECT_EQ(call(&relux_measure_latency, {}).r[v0], kUntouchedV0);
    EXPECT_EQ(call(&relux_set_current_frame_poll_id, {}).r[v0], kUntouchedV0);
}

}  // namespace
