// The rumble service over frames (start requests, the per-retrace service and
// the messages it sends) and the rumble check prompt's phases.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/pak/RumbleService.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedOs.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace phc::test {
namespace {

// Drives the rumble service and the check prompt one frame at a time in memory built anew for each
// test. The first fixture writes requests, statuses and the port mask into guest memory, runs the
// service for four ports and compares the messages left in the controller request queue. The
// second makes a prompt task, posts a phase and a message through memory cells and reads the
// task's fields back after the updates.
class RumbleFrames : public ::testing::Test {
protected:
    RumbleFrames() : os(memory.rdram()) {
        os.create_queue(game::controllerRequestQueue, game::controllerRequestMessages, 8);
    }
    // One retrace's service of ports 0 to 3; returns the messages it sent.
    std::vector<uint32_t> frame() {
        // The ports are served in ascending order into one queue, so the expected vectors list the
        // lowest port's message first.
        for (uint32_t port = 0; port < 4; ++port) {
            relux_context registers{};
            registers.r[guest::a0] = port;
            registers.r[guest::sp] = guest::sign_extend32(0x80300000u);
            os.run_startup(game::fn::serviceRumbleMotorRequest, registers);
        }
        std::vector<uint32_t> sent = os.queued(game::controllerRequestQueue);
        // Creating the queue again empties it, so the next vector holds that frame's messages
        // alone and the eight slots do not fill up over several frames.
        os.create_queue(game::controllerRequestQueue, game::controllerRequestMessages, 8);
        return sent;
    }
    void set_status(uint32_t port, int32_t status) {
        memory.set_u32(game::rumblePakStatus + 4 * port, static_cast<uint32_t>(status));
    }
    uint16_t start_request(uint32_t port) const { return memory.u16(game::rumbleStartRequests + 2 * port); }

    GuestRdram memory;
    ScriptedOs os;
};

TEST_F(RumbleFrames, StartRequestsNeedTheGateAndTheMaskBit) {
    // Bits 0 and 2 are set, so port 1 is turned away even with the gate open.
    memory.set_u8(game::rumblePakPortMask, 0b0101);
    game::requestRumbleMotorStart(memory.rdram(), 0);
    EXPECT_EQ(start_request(0), 0);  // gate 0
    memory.set_u8(game::rumbleGate, 1);
    game::requestRumbleMotorStart(memory.rdram(), 1);  // no Rumble Pak in port 1
    game::requestRumbleMotorStart(memory.rdram(), 2);
    game::requestRumbleMotorStart(memory.rdram(), 4);  // no such port: the gate byte stays
    EXPECT_EQ(start_request(1), 0);
    EXPECT_EQ(start_request(2), 1);
    EXPECT_EQ(memory.u8(game::rumbleGate), 1);
}

TEST_F(RumbleFrames, OneRequestStartsTheMotorAndTheNextFrameStopsIt) {
    for (uint32_t port = 0; port < 4; ++port)
        set_status(port, 0);
    // Requests are halfwords, so offset 2 is port 1. Its message is 0x81 for one frame, and
    // serving it clears the request, which brings 0x91 in the next.
    memory.set_u16(game::rumbleStartRequests + 2, 1);
    EXPECT_EQ(frame(), (std::vector<uint32_t>{0x90, 0x81, 0x92, 0x93}));
    EXPECT_EQ(start_request(1), 0);
    EXPECT_EQ(frame(), (std::vector<uint32_t>{0x90, 0x91, 0x92, 0x93}));
}

TEST_F(RumbleFrames, AnUnusablePakIsDetectedAgainEachFrameOnlyWhenItsMaskBitIsSet) {
    set_status(0, 1);
    set_status(1, 11);
    set_status(2, 4);
    set_status(3, 5);  // a status no motor init gives: served as a usable pak
    memory.set_u8(game::rumblePakPortMask, 0b0001);
    for (uint32_t port = 0; port < 4; ++port)
        memory.set_u16(game::rumbleStartRequests + 2 * port, 1);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        // Ports 1 and 2 send nothing, as their mask bits are clear, while port 0 sends 0xD0 in
        // each frame. Port 3's request gives 0x83 once, then 0x93. The unusable ports' requests
        // are cleared too, not kept until a pak works.
        EXPECT_EQ(frame(), (std::vector<uint32_t>{0xD0, f == 0 ? 0x83u : 0x93u}));
        for (uint32_t port = 0; port < 4; ++port)
            EXPECT_EQ(start_request(port), 0);
    }
}

class Prompt : public ::testing::Test {
protected:
    Prompt() : memory(world.memory) {
        game::initCallbackTaskScheduler(memory.rdram(), 0);
        task = game::createCallbackTask(memory.rdram(), game::addr::initControllerPakRumbleCheckPrompt, 0, 100);
        game::initControllerPakRumbleCheckPrompt(memory.rdram(), task);
    }
    void update() { game::updateControllerPakRumbleCheckPrompt(memory.rdram(), task); }
    int16_t alpha() const { return memory.s16(task + game::rumble_check_prompt::panelAlpha); }
    int16_t cursor() const { return memory.s16(task + game::rumble_check_prompt::cursorAlpha); }
    uint8_t phase() const { return memory.u8(task + game::rumble_check_prompt::phase); }
    // Posts what the next update picks up; leaving out the message also sets it back to 0.
    void want(uint8_t phase, uint16_t message = 0) {
        memory.set_u16(game::rumbleCheckPromptMessage, message);
        memory.set_u8(game::rumbleCheckPromptPhaseMailbox, phase);
    }

    drawing_test::DrawingWorld world;
    GuestRdram& memory;
    uint32_t task = 0;
};

TEST_F(Prompt, StartsInvisibleInPhaseSixAndFadesInOverSevenFrames) {
    ASSERT_NE(task, 0u);
    EXPECT_EQ(memory.u32(task + game::callback_task::callback), game::addr::updateControllerPakRumbleCheckPrompt);
    EXPECT_EQ(memory.s16(task + 0x18), -112);
    EXPECT_EQ(memory.s16(task + 0x1A), -28);
    EXPECT_EQ(phase(), 6);
    want(6);
    update();
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(memory.u8(game::rumbleCheckPromptPhaseMailbox), 6);

    memory.set_u8(game::rumbleCheckPromptAfterFadeIn, 1);
    want(0, 3);
    // The seventh step would reach 40 * 7 = 280 and is held at 256. The same update enters phase
    // 3, the posted phase 0 being replaced in the mailbox as well.
    for (int f = 1; f <= 7; ++f) {
        update();
        EXPECT_EQ(alpha(), f < 7 ? 40 * f : 256) << f;
        EXPECT_EQ(phase(), f < 7 ? 0 : 3) << f;
    }
    EXPECT_EQ(memory.u16(task + game::rumble_check_prompt::messageIndex), 3);
    EXPECT_EQ(memory.u8(game::rumbleCheckPromptPhaseMailbox), 3);
    // Every frame queued the draw on the overlay sprite queue.
    const uint32_t node = memory.u32(game::screenOverlayRenderQueue);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(memory.u32(node + game::render_callback_node::drawFunction),
              game::addr::drawControllerPakRumbleCheckPrompt);
    EXPECT_EQ(memory.u32(node + game::render_callback_node::data), task);
}

TEST_F(Prompt, APhaseChangeInMidFadeRestartsTheCounterAndTakesTheNewMessage) {
    want(0, 1);
    update();
    update();
    EXPECT_EQ(alpha(), 80);
    want(8, 7);
    update();
    EXPECT_EQ(phase(), 8);
    // The change sets the counter back and the same update already counts it to 1.
    EXPECT_EQ(memory.u16(task + game::rumble_check_prompt::frameCounter), 1);
    EXPECT_EQ(memory.u16(task + game::rumble_check_prompt::messageIndex), 7);
    EXPECT_EQ(cursor(), 256);
    EXPECT_EQ(alpha(), 80);  // the fade stops where it was
}

TEST_F(Prompt, PhaseNinePulsesTheCursorAndPhaseFourFadesOutToRemoval) {
    want(9);
    std::vector<int16_t> pulse;
    for (int f = 0; f < 32; ++f) {
        update();
        pulse.push_back(cursor());
    }
    // Sixteen steps of 9 down, then sixteen back up: index 15 is the sixteenth update and index 31
    // closes one full pulse.
    EXPECT_EQ(pulse[15], 256 - 9 * 16);  // 112
    EXPECT_EQ(pulse[31], 256);
    EXPECT_EQ(*std::min_element(pulse.begin(), pulse.end()), 112);

    // The prompt has not faded in here, so its alpha is put at 256 by hand. Six steps of 40 leave
    // 16, and the seventh is held at 0 instead of going to -24.
    memory.set_u16(task + game::rumble_check_prompt::panelAlpha, 256);
    want(4);
    for (int f = 1; f <= 7; ++f) {
        update();
        EXPECT_EQ(alpha(), f < 7 ? 256 - 40 * f : 0) << f;
    }
    EXPECT_EQ(phase(), 5);
    EXPECT_EQ(memory.u8(game::rumbleCheckPromptPhaseMailbox), 5);
    EXPECT_EQ(memory.s16(task + game::callback_task::inUse), 0);
}

}  // namespace
}  // namespace phc::test
