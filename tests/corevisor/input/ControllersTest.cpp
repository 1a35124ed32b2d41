// Controller status, pad reads with the stick conversion, and rumble, on a
// scripted host input record.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "corevisor/src/input/Input.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedHostInput.h"

namespace {

using namespace corevisor;

// Drives controller start-up, status queries, pad reads, stick conversion and rumble against a
// scripted host, and checks the records they leave in guest memory. Each fixture test sets the
// host's per-port device words and inputs, makes the calls, then reads back the status records,
// the pads, the motor handle or the list of rumble calls. Ports without a controller answer error
// 8, and the channel count set by the start-up and channel calls bounds later queries and reads.
// The stick conversion is a pure function and is tested without the fixture.
constexpr uint32_t kStatus = 0x80200000;
constexpr uint32_t kHandle = 0x80210000;

// The scripted host: per port, a device word and an input.
using phc::test::scripted_input::device;
using phc::test::scripted_input::devices;
using phc::test::scripted_input::host_pads;
using phc::test::scripted_input::polls;
using phc::test::scripted_input::rumble;

class Controllers : public ::testing::Test {
protected:
    // Input, VI and inbox state live outside the fixture, so they are cleared before every test;
    // the inbox must start empty because one test counts the messages posted to it.
    void SetUp() override {
        input::reset_for_tests();
        vi::reset_for_tests();
        savestate::import_external_inbox({});
        phc::test::scripted_input::install();
        // Status records with a recognisable old content.
        for (uint32_t port = 0; port < 4; ++port)
            ram.set_u32(kStatus + 4 * port, 0xABCD77EE);
    }
    // A status record is four bytes: a 16-bit type, then the status byte, then the error byte. The
    // old content 0xABCD77EE therefore reads as type 0xABCD, status 0x77 and error 0xEE until a
    // call overwrites it.
    uint16_t type(int port) { return ram.u16(kStatus + 4 * port); }
    uint8_t status(int port) { return ram.u8(kStatus + 4 * port + 2); }
    uint8_t error(int port) { return ram.u8(kStatus + 4 * port + 3); }
    phc::test::GuestRdram ram;
};

TEST_F(Controllers, InitReportsConnectedPortsInTheBitPatternAndNoResponseElsewhere) {
    devices[0] = device(1, 1);
    devices[2] = device(1, 0);
    // The pattern starts with every bit set, so the result shows that the call clears the bits of
    // absent ports too. Ports 0 and 2 give 1 + 4 = 0x05.
    uint8_t pattern = 0xFF;
    EXPECT_EQ(osContInit(ram.rdram(), 0, &pattern, kStatus), 0);
    EXPECT_EQ(pattern, 0x05);
    EXPECT_EQ(input::channel_count(), 4);
    EXPECT_EQ(type(0), 5);
    EXPECT_EQ(status(0), 1) << "a Rumble Pak is plugged in";
    EXPECT_EQ(error(0), 0);
    EXPECT_EQ(status(2), 0);
    for (int port : {1, 3}) {
        EXPECT_EQ(error(port), 8);
        EXPECT_EQ(type(port), 0xABCD) << "only the error byte is written";
        EXPECT_EQ(status(port), 0x77);
    }
}

TEST_F(Controllers, AnotherDeviceKindIsConnectedButNotAController) {
    devices[1] = device(2, 7);
    uint8_t pattern = 0;
    osContInit(ram.rdram(), 0, &pattern, kStatus);
    EXPECT_EQ(pattern, 0x02);
    EXPECT_EQ(type(1), 0);
    EXPECT_EQ(status(1), 1);
    EXPECT_EQ(error(1), 0);
}

TEST_F(Controllers, WithoutAHostRecordEveryPortAnswersNoResponse) {
    // An empty callback record stands for a host that supplies no input functions; the calls must
    // still fill in error 8 for all four ports.
    input::set_callbacks({});
    uint8_t pattern = 0xFF;
    osContInit(ram.rdram(), 0, &pattern, kStatus);
    EXPECT_EQ(pattern, 0);
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ(error(port), 8);
    std::array<OSContPad, 4> pads;
    osContGetReadData(pads.data());
    for (const auto& pad : pads)
        EXPECT_EQ(pad.errno_, 8);
}

TEST_F(Controllers, ChannelCountLimitsQueriesAndReads) {
    devices = {device(1, 0), device(1, 0), device(1, 0), device(1, 0)};
    host_pads[0] = {true, 0x8000, 1.0f, 0.0f};
    // A count above four is limited to four, not refused: the call still returns 0.
    EXPECT_EQ(osContSetCh(7), 0);
    EXPECT_EQ(input::channel_count(), 4);
    osContSetCh(2);
    osContGetQuery(ram.rdram(), kStatus);
    EXPECT_EQ(error(1), 0);
    EXPECT_EQ(ram.u32(kStatus + 8), 0xABCD77EEu) << "port 2 is not served";

    // With zero channels even port 0 is skipped, so both the status record and the pads must keep
    // their earlier content.
    osContSetCh(0);
    ram.set_u32(kStatus, 0x12345678);
    osContGetQuery(ram.rdram(), kStatus);
    EXPECT_EQ(ram.u32(kStatus), 0x12345678u);
    std::array<OSContPad, 4> pads;
    pads.fill({0x1111, 1, 1, 1});
    osContGetReadData(pads.data());
    EXPECT_EQ(pads[0].button, 0x1111) << "with no channel nothing is read";
}

TEST_F(Controllers, ReadsGiveTheHostButtonsAndConvertedStickOrNoResponse) {
    host_pads[0] = {true, 0x9000, 1.0f, 0.0f};
    host_pads[2] = {true, 0x0010, 0.0f, -1.0f};
    uint8_t pattern;
    osContInit(ram.rdram(), 0, &pattern, kStatus);
    EXPECT_EQ(osContStartReadData(ram.rdram(), 0), 0);
    // The host is polled when the read is started; fetching the data comes afterwards and works
    // from what the host then reports.
    EXPECT_EQ(polls, 1);
    std::array<OSContPad, 4> pads;
    // Non-zero filler in every field proves that an absent port has its buttons and stick cleared,
    // not just its error set.
    pads.fill({0xFFFF, 9, 9, 9});
    osContGetReadData(pads.data());
    EXPECT_EQ(pads[0].button, 0x9000);
    EXPECT_EQ(pads[0].stick_x, 82);
    EXPECT_EQ(pads[0].stick_y, 0);
    EXPECT_EQ(pads[0].errno_, 0);
    EXPECT_EQ(pads[2].stick_y, -82);
    for (int port : {1, 3}) {
        EXPECT_EQ(pads[port].button, 0);
        EXPECT_EQ(pads[port].stick_x, 0);
        EXPECT_EQ(pads[port].stick_y, 0);
        EXPECT_EQ(pads[port].errno_, 8);
    }
}

TEST_F(Controllers, StartCallsPostTheSerialInterfaceCompletion) {
    osSetEventMesg(ram.rdram(), 5, 0x80220000, 0x51);
    EXPECT_EQ(osContStartQuery(ram.rdram(), 0), 0);
    EXPECT_EQ(osContStartReadData(ram.rdram(), 0), 0);
    EXPECT_EQ(osContReset(ram.rdram(), 0, 0), 0);
    const auto posted = savestate::export_external_inbox();
    // Three calls leave two messages, so one of the three posts nothing. The message is an
    // ordinary one, not a jam, and is kept for a retry when its queue is full.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (savestate::InboxMessage{0x80220000, 0x51, false, true}));
}

TEST(StickConversion, EdgeValuesGiveTheConsolesOctagonalRange) {
    struct Case {
        float x, y;
        int8_t out_x, out_y;
    };
    // Full deflection on one axis gives 82 and a full diagonal gives 69 on each. Between them the
    // result scales: 0.5 gives 41, and 0.1 gives 8.2, stored as 8. Input beyond the unit circle is
    // pulled back to its edge, so (1, 1) gives the same 69, 69 as (0.7071, 0.7071).
    const Case cases[] = {
        {1.0f, 0.0f, 82, 0},
        {-1.0f, 0.0f, -82, 0},
        {0.0f, 1.0f, 0, 82},
        {0.0f, -1.0f, 0, -82},
        {0.7071f, 0.7071f, 69, 69},
        {-0.7071f, 0.7071f, -69, 69},
        {-0.7071f, -0.7071f, -69, -69},
        {0.7071f, -0.7071f, 69, -69},
        {0.5f, 0.0f, 41, 0},
        {0.0f, 0.0f, 0, 0},
        {2.0f, 0.0f, 82, 0},
        {1.0f, 1.0f, 69, 69},
        {0.1f, 0.0f, 8, 0},
        {-0.5f, 0.0f, -41, 0},
    };
    for (const Case& c : cases) {
        int8_t x = 99, y = 99;
        convert_to_n64_range(c.x, c.y, x, y);
        EXPECT_EQ(x, c.out_x) << c.x << ", " << c.y;
        EXPECT_EQ(y, c.out_y) << c.x << ", " << c.y;
    }
}

// Converting NaN or infinity straight to an 8-bit integer is undefined in C++, so both must be
// dealt with earlier: NaN becomes a centred stick and infinity counts as full deflection.
TEST(StickConversion, BrokenHostValuesStayInsideTheByte) {
    int8_t x = 1, y = 1;
    convert_to_n64_range(std::numeric_limits<float>::quiet_NaN(), 0.0f, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    convert_to_n64_range(std::numeric_limits<float>::infinity(), 0.0f, x, y);
    EXPECT_EQ(x, 82);
}

TEST_F(Controllers, MotorInitChecksTheControllerAndItsPak) {
    struct Case {
        uint64_t device;
        int32_t result;
        uint32_t status;
    };
    // The device kind is tested before the pak: kinds 0 and 2 give 4 even with pak 1. For a
    // controller, no pak gives 1, another pak gives 11, and pak 1 succeeds and sets the status
    // word to 8.
    const Case cases[] = {
        {device(0, 1), 4, 0}, {device(2, 1), 4, 0}, {device(1, 0), 1, 0}, {device(1, 2), 11, 0}, {device(1, 1), 0, 8},
    };
    for (const Case& c : cases) {
        devices[3] = c.device;
        ram.set_u32(kHandle, 0xFFFFFFFF);
        EXPECT_EQ(osMotorInit(ram.rdram(), 0x80230000, kHandle, 3), c.result);
        EXPECT_EQ(ram.u32(kHandle), c.status);
        // The queue and the port are stored on failure as well: the first row fails and already
        // finds them written.
        EXPECT_EQ(ram.u32(kHandle + 4), 0x80230000u);
        EXPECT_EQ(ram.u32(kHandle + 8), 3u);
        EXPECT_EQ(ram.u8(kHandle + 0x65), 0xFF);
    }
    input::set_callbacks({});
    EXPECT_EQ(osMotorInit(ram.rdram(), 0, kHandle, 0), 4);
}

TEST_F(Controllers, RumbleNeedsAnInitialisedHandle) {
    // A handle whose status word is 0 is refused with 5 before the host's rumble function is
    // reached, hence the empty list.
    ram.set_u32(kHandle, 0);
    EXPECT_EQ(osMotorStart(ram.rdram(), kHandle), 5);
    EXPECT_TRUE(rumble.empty());
    devices[1] = device(1, 1);
    ASSERT_EQ(osMotorInit(ram.rdram(), 0, kHandle, 1), 0);
    EXPECT_EQ(osMotorStart(ram.rdram(), kHandle), 0);
    EXPECT_EQ(osMotorStop(ram.rdram(), kHandle), 0);
    EXPECT_EQ(__osMotorAccess(ram.rdram(), kHandle, 2), 0);
    EXPECT_EQ(__osMotorAccess(ram.rdram(), kHandle, 0), 0);
    // Start and access with 2 turn the motor on, stop and access with 0 turn it off, each for port
    // 1, the port stored in the handle.
    EXPECT_EQ(rumble, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}, {1, true}, {1, false}}));
}

}  // namespace
