// Controller input: the per-pass input update, the controller thread's
// requests over the scripted OS, and the copy of completed reads.

#include <gtest/gtest.h>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

constexpr uint16_t kButtonA = 0x8000;
constexpr uint16_t kButtonB = 0x4000;

// Feeds pad records straight into the input update, without the controller thread. The state in
// `memory` carries over from one pass to the next, so the order of passes within a test matters.
class InputUpdate : public ::testing::Test {
protected:
    InputUpdate() { write_synthetic_game_data(memory.rdram()); }

    // One pass with port `port`'s pad record as given.
    void pass(uint16_t buttons, int8_t x = 0, int8_t y = 0, uint32_t port = 0) {
        // Only the given port's record is written. The update then handles all the ports, so the
        // others are read as they were left.
        const uint32_t pad = game::padReadRecord(game::padReads, port);
        memory.set_u16(pad, buttons);
        memory.set_u8(pad + 2, static_cast<uint8_t>(x));
        memory.set_u8(pad + 3, static_cast<uint8_t>(y));
        game::updateControllerPortInputs(memory.rdram());
    }
    uint32_t held(uint32_t port = 0) const { return memory.u32(game::inputHeld + 4 * port); }
    uint32_t pressed(uint32_t port = 0) const { return memory.u32(game::inputPressed + 4 * port); }
    uint32_t repeat(uint32_t port = 0) const { return memory.u32(game::inputRepeat + 4 * port); }
    // Stick values take one signed byte per port, whereas held, pressed and repeat take a 32-bit
    // word each, with stick directions sharing the word with the buttons.
    int8_t stick_x(uint32_t port = 0) const { return static_cast<int8_t>(memory.u8(game::inputStickX + port)); }
    int8_t stick_y(uint32_t port = 0) const { return static_cast<int8_t>(memory.u8(game::inputStickY + port)); }

    GuestRdram memory;
};

// The curve is indexed by the distance from the centre and the sign is put back afterwards. A y of
// -60 is clamped to -45, looks up entry 45 and becomes -80.
TEST_F(InputUpdate, SticksAreClampedInPlaceAndMappedThroughTheCurveBySide) {
    memory.set_u8(game::stickResponseCurve + 45, 80);
    memory.set_u8(game::stickResponseCurve + 20, 33);
    pass(0, 60, -60);
    EXPECT_EQ(static_cast<int8_t>(memory.u8(game::padReads + 2)), 45);
    EXPECT_EQ(static_cast<int8_t>(memory.u8(game::padReads + 3)), -45);
    EXPECT_EQ(stick_x(), 80);
    EXPECT_EQ(stick_y(), -80);
    EXPECT_EQ(held(), game::kStickRight | game::kStickDown);
    pass(0, -20, 20);
    EXPECT_EQ(stick_x(), -33);
    EXPECT_EQ(stick_y(), 33);
    // The direction bits follow the value after the curve. Entry 20 was set to 33, which is beyond
    // 26, so a raw 20 turns them on here, while in the direction test below it doesn't.
    EXPECT_EQ(held(), game::kStickLeft | game::kStickUp);
    // The other ports saw all-zero pads.
    EXPECT_EQ(held(1), 0u);
    EXPECT_EQ(stick_x(3), 0);
}

TEST_F(InputUpdate, ADirectionTurnsOnBeyondTwentySixAndStaysOnDownToEight) {
    struct Step {
        int8_t x;
        bool right;
    };
    // The same 10 gives different answers: after 30 it keeps the direction on, but after 7 has
    // turned it off it is too small to turn it on again. The list therefore has to run in this
    // order.
    for (const Step& s : {Step{30, true}, Step{10, true}, Step{8, true}, Step{7, false}, Step{10, false},
                          Step{26, false}, Step{27, true}, Step{-27, false}}) {
        SCOPED_TRACE(static_cast<int>(s.x));
        pass(0, s.x);
        EXPECT_EQ((held() & game::kStickRight) != 0, s.right);
    }
    EXPECT_EQ(held(), game::kStickLeft);
}

// Each direction of each axis: on at 27 from the centre, off nearer than 8;
// the opposite side's 27 turns it off and its own bit on.
TEST_F(InputUpdate, EachStickDirectionTurnsOnAt27AndOffNearerThan8) {
    struct Direction {
        const char* name;
        bool yAxis;
        int sign;
        uint32_t bit, opposite;
    };
    for (const Direction& d : {Direction{"left", false, -1, game::kStickLeft, game::kStickRight},
                               Direction{"up", true, 1, game::kStickUp, game::kStickDown},
                               Direction{"down", true, -1, game::kStickDown, game::kStickUp}}) {
        SCOPED_TRACE(d.name);
        // A centred pass clears the bit that the previous direction's last step left on, so each
        // direction starts from off.
        pass(0);
        struct Step {
            int value;  // from the centre towards the direction
            bool on;
        };
        for (const Step& s : {Step{26, false}, Step{27, true}, Step{9, true}, Step{8, true}, Step{7, false},
                              Step{20, false}, Step{40, true}, Step{-27, false}}) {
            SCOPED_TRACE(s.value);
            // Step values are written towards the direction, so a 27 for "down" is sent as y =
            // -27, and the final -27 becomes a push to the opposite side.
            const auto v = static_cast<int8_t>(d.sign * s.value);
            pass(0, d.yAxis ? 0 : v, d.yAxis ? v : 0);
            EXPECT_EQ((held() & d.bit) != 0, s.on);
        }
        EXPECT_EQ(held(), d.opposite);
    }
}

TEST_F(InputUpdate, HoldingAButtonRepeatsFromTheTenthPass) {
    for (int p = 1; p <= 12; ++p) {
        SCOPED_TRACE(p);
        pass(kButtonA);
        EXPECT_EQ(held(), kButtonA);
        EXPECT_EQ(pressed(), p == 1 ? kButtonA : 0u);
        // The repeat word fires on the first pass of a hold, is silent for passes 2 to 9, and is
        // set on each pass from the tenth on.
        EXPECT_EQ(repeat(), (p == 1 || p >= 10) ? kButtonA : 0u);
    }
    // A new button during the hold does not restart the count.
    pass(kButtonA | kButtonB);
    EXPECT_EQ(pressed(), kButtonB);
    // The count belongs to the hold as a whole, not to one button. B joins after pass 12 and so
    // repeats at once together with A.
    EXPECT_EQ(repeat(), static_cast<uint32_t>(kButtonA | kButtonB));
    // Letting go of everything does.
    pass(0);
    EXPECT_EQ(repeat(), 0u);
    EXPECT_EQ(memory.u8(game::inputRepeatCounter), 0);
    // After a full release B counts as a new press and fires immediately. The previous-held word
    // is 0 because it describes the empty pass before.
    pass(kButtonB);
    EXPECT_EQ(repeat(), kButtonB);
    EXPECT_EQ(memory.u32(game::inputPreviousHeld), 0u);
}

TEST_F(InputUpdate, AHeldStickDirectionCountsAsHeldForTheRepeat) {
    for (int p = 1; p <= 10; ++p) {
        pass(0, 40);
        EXPECT_EQ(repeat(), (p == 1 || p == 10) ? game::kStickRight : 0u) << p;
    }
}

// Runs the real initialisation and controller thread on the scripted OS. By default ports 0, 1 and
// 3 have a controller, which leaves a gap at port 2.
class ControllerThread : public ::testing::Test {
protected:
    explicit ControllerThread(uint8_t present = 0b1011) : kernel({}, present) {
        kernel.os.create_queue(game::controllerDoneQueue, game::controllerDoneMessages, 8);
        kernel.call(game::fn::initControllerSubsystem);
        // Lets the new thread run until it has nothing left to do, so that later requests find it
        // waiting.
        kernel.os.run_until_idle();
    }
    void request(uint32_t code) {
        kernel.os.post(game::controllerRequestQueue, code);
        kernel.os.run_until_idle();
    }
    int32_t status(uint32_t port) const { return kernel.memory.s32(game::rumblePakStatus + 4 * port); }
    // Whether a reply came (taking it out of the one-slot reply queue).
    bool take_reply() {
        const bool replied = !kernel.os.queued(game::controllerReplyQueue).empty();
        // Creating the queue again empties its single slot, so the next check can't mistake an old
        // reply for a new one.
        kernel.os.create_queue(game::controllerReplyQueue, game::controllerReplyMessages, 1);
        return replied;
    }

    KernelHarness kernel;
};

TEST_F(ControllerThread, InitialisationCountsControllersUpToTheFirstGapAndClearsThePads) {
    EXPECT_EQ(kernel.memory.u8(game::controllerPresentMask), 0b1011);
    // Counting stops at the empty port 2. The result is 2, although the mask shows a third
    // controller on port 3.
    EXPECT_EQ(kernel.memory.u8(game::connectedControllerCount), 2);
    EXPECT_EQ(kernel.memory.u16(game::controllerReadDoneMessage), 9);
    for (uint32_t port = 0; port < 4; ++port)
        EXPECT_EQ(status(port), 1);
    const ScriptedOs::Thread* thread = kernel.os.thread(4);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->priority, 20);
    EXPECT_EQ(thread->record, 0x800E29C8u);
    EXPECT_EQ(thread->stack_top, 0x800E4B78u);
    const auto events = kernel.os.calls_of("osSetEventMesg");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args, (std::vector<uint32_t>{5, game::siEventQueue, 1}));
    const auto init = kernel.os.calls_of("osContInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args,
              (std::vector<uint32_t>{game::siEventQueue, game::controllerPresentMask, game::controllerStatus}));
}

TEST_F(ControllerThread, AReadCompletesToTheGameThreadAndOnlyValidPresentPortsAreCopied) {
    kernel.os.set_pad(0, kButtonA, 5, -5);
    kernel.os.set_pad(1, kButtonB, 0, 0, 4);  // a failed read keeps the old record
    kernel.os.set_pad(2, 0x1234);             // absent at start-up
    // A recognisable old value, so that a failed read which overwrote the record would be noticed.
    kernel.memory.set_u16(game::padReadRecord(game::padReads, 1), 0x0F0F);
    request(game::kControllerRead);
    EXPECT_EQ(kernel.os.queued(game::controllerDoneQueue), (std::vector<uint32_t>{game::controllerReadDoneMessage}));
    EXPECT_EQ(kernel.memory.u16(game::rawPadReads), kButtonA);
    EXPECT_FALSE(take_reply());

    // The request was posted directly to the thread, so the pending flag that
    // requestControllerRead sets has to be written by hand.
    kernel.memory.set_u8(game::controllerReadPending, 1);
    kernel.call(game::fn::updateControllerInputState);
    EXPECT_EQ(kernel.memory.u8(game::controllerReadPending), 0);
    // The whole six-byte record is copied, not just the buttons and the stick.
    EXPECT_EQ(kernel.memory.bytes(game::padReadRecord(game::padReads, 0), 6),
              kernel.memory.bytes(game::rawPadReads, 6));
    EXPECT_EQ(kernel.memory.u16(game::padReadRecord(game::padReads, 1)), 0x0F0F);
    EXPECT_EQ(kernel.memory.u16(game::padReadRecord(game::padReads, 2)), 0);
}

TEST_F(ControllerThread, OneReadIsOutstandingAtMost) {
    kernel.memory.set_u8(game::controllerReadPending, 1);
    kernel.call(game::fn::requestControllerRead);
    EXPECT_TRUE(kernel.os.calls_of("osContStartReadData").empty());
    kernel.memory.set_u8(game::controllerReadPending, 0);
    kernel.call(game::fn::requestControllerRead);
    kernel.os.run_until_idle();
    EXPECT_EQ(kernel.memory.u8(game::controllerReadPending), 1);
    // A count of one also covers the first call: had it queued a request, the thread would have
    // served it here and started a second read.
    EXPECT_EQ(kernel.os.calls_of("osContStartReadData").size(), 1u);
}

// The high digit of a code selects the command and its low two bits the port, so 0x85 means motor
// on for port 1. A status of 0 marks a pak that is ready, and any other value makes the thread
// drop motor commands for that port.
TEST_F(ControllerThread, MotorCommandsRunOnlyOnAReadyPakAndAFailedOneDisablesThePort) {
    kernel.os.set_motor_init_result(1, 0);
    kernel.os.set_motor_init_result(2, 11);
    request(0x71);
    EXPECT_TRUE(take_reply());
    request(0x72);
    EXPECT_TRUE(take_reply());
    EXPECT_EQ(status(1), 0);
    EXPECT_EQ(status(2), 11);
    kernel.os.clear_log();
    request(0x85);  // motor on, port 1
    request(0x96);  // motor off, port 2: another accessory, dropped
    request(0x80);  // port 0: no pak, dropped
    const auto starts = kernel.os.calls_of("osMotorStart");
    ASSERT_EQ(starts.size(), 1u);
    // The motor handles lie 104 bytes apart, so this is the one for port 1.
    EXPECT_EQ(starts[0].args[0], game::rumblePakHandles + 104);
    EXPECT_TRUE(kernel.os.calls_of("osMotorStop").empty());
    EXPECT_FALSE(take_reply());
    // The controller stops answering: the port is off until it is set up again.
    kernel.os.motor_result = 4;
    // This stop reaches the pak and fails, and the error 4 becomes the port's status. The start
    // that follows is dropped, which leaves one stop and still one start in the log.
    request(0x91);
    EXPECT_EQ(status(1), 4);
    request(0x81);
    EXPECT_EQ(kernel.os.calls_of("osMotorStop").size(), 1u);
    EXPECT_EQ(kernel.os.calls_of("osMotorStart").size(), 1u);
    // 0xD0 sets it up again without a reply.
    request(0xD1);
    EXPECT_EQ(status(1), 0);
    EXPECT_FALSE(take_reply());
}

TEST_F(ControllerThread, ControllerPakCodesReplyAndUnknownCodesAreConsumedSilently) {
    // The workers call the engine's Controller Pak routines; with no emulator
    // configured they all answer 5 (not valid), and every code still replies.
    ASSERT_TRUE(pfs::bind_native_routines());
    for (uint32_t code : {0x20u, 0x31u, 0x42u, 0x53u, 0x60u, 0xA0u, 0xB7u, 0xC0u}) {
        SCOPED_TRACE(code);
        request(code);
        // The reply carries the same message address that a completed read sends, but it arrives
        // in the reply queue.
        EXPECT_EQ(kernel.os.queued(game::controllerReplyQueue),
                  (std::vector<uint32_t>{game::controllerReadDoneMessage}));
        EXPECT_TRUE(take_reply());
    }
    for (uint32_t code : {0x00u, 0x0Fu, 0xE0u, 0xF3u}) {
        SCOPED_TRACE(code);
        request(code);
        EXPECT_FALSE(take_reply());
    }
    EXPECT_TRUE(kernel.os.queued(game::controllerRequestQueue).empty());
}

// No controller thread runs here, so the codes stay in the request queue where they can be
// compared.
TEST(RumbleService, TheGameThreadsRumbleRequestsFollowThePaksStatus) {
    KernelHarness kernel;
    kernel.os.create_queue(game::controllerRequestQueue, game::controllerRequestMessages, 8);
    kernel.memory.set_u32(game::rumblePakStatus + 0, 0);
    kernel.memory.set_u32(game::rumblePakStatus + 4, 0);
    kernel.memory.set_u32(game::rumblePakStatus + 8, 11);
    kernel.memory.set_u32(game::rumblePakStatus + 12, 4);
    kernel.memory.set_u16(game::rumbleStartRequests + 0, 1);
    // Requests are two bytes per port, so offset 4 belongs to port 2, whose status of 11 means
    // that nothing is sent for it.
    kernel.memory.set_u16(game::rumbleStartRequests + 4, 1);
    kernel.memory.set_u8(game::rumblePakPortMask, 0b1000);
    for (uint32_t port = 0; port < 4; ++port)
        kernel.call(game::fn::serviceRumbleMotorRequest, {port});
    // Port 0 is ready and has a request, so it gets a start. Port 1 is ready without one and gets
    // a stop. Port 3 has status 4 and its bit in the port mask, and gets the set-up command 0xD3.
    EXPECT_EQ(kernel.os.queued(game::controllerRequestQueue), (std::vector<uint32_t>{0x80, 0x91, 0xD3}));
    // A request lasts for one service call, even on port 2 where it was dropped.
    for (uint32_t port = 0; port < 4; ++port)
        EXPECT_EQ(kernel.memory.u16(game::rumbleStartRequests + 2 * port), 0);
}

}  // namespace
}  // namespace phc::test
