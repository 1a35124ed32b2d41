// The video-interface and event-binding wrappers: register arguments reach the
// pending video state and the event context, framebuffer addresses come back
// sign-extended, the on/off calls read only the low byte of a0.
#include <gtest/gtest.h>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using corevisor::vi::kFlagBlack;
using corevisor::vi::kFlagRepeatLine;
using phc::test::kBadAddress;
using phc::test::kUntouchedV0;
using phc::test::wrapper_registers;

constexpr uint32_t kMode = 0x80100000u;
constexpr uint32_t kFramebuffer = 0x80300000u;
constexpr uint32_t kQueue = 0x80220000u;

// A wrapper takes its arguments from a register context and leaves its result there, so the tests
// check both the context and the video state behind it. That state outlives a test, hence the
// reset in SetUp.
class UltraVideo : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::vi::reset_for_tests();
        corevisor::savestate::import_external_inbox({});
        ram_.set_words(kMode, {0x02000000, 0x0000331E, 640,   0x03E52239, 0x20C,      0xC15,      0x0C150C15,
                               0x006C02EC, 0x400,      0,     0x500,      0x800,      0x002301FD, 0x000E0204,
                               2,          0xA00,      0x801, 0x002501FF, 0x000E0205, 3});
    }

    // Returns the context by value so that the caller can read v0 after the wrapper has run. A v0
    // still equal to kUntouchedV0 means the wrapper returned nothing.
    relux_context call(void (*wrapper)(uint8_t*, relux_context*), std::initializer_list<uint32_t> args) {
        relux_context c = wrapper_registers(args);
        wrapper(ram_.rdram(), &c);
        return c;
    }

    phc::test::GuestRdram ram_;
};

TEST_F(UltraVideo, SetCallsWriteThePendingStateAndLeaveV0) {
    struct Case {
        const char* what;
        void (*wrapper)(uint8_t*, relux_context*);
        // The list does not own its values: their array lives as long as the local cases table, so
        // a Case must not be kept beyond this test.
        std::initializer_list<uint32_t> args;
    };
    const Case cases[] = {
        {"mode", &osViSetMode_relux, {kMode}},
        {"swap", &osViSwapBuffer_relux, {kFramebuffer}},
        {"black", &osViBlack_relux, {0x01}},
        {"repeat line off (low byte 0)", &osViRepeatLine_relux, {0x100}},
        {"features: gamma on", &osViSetSpecialFeatures_relux, {0x01}},
        {"retrace event", &osViSetEvent_relux, {kQueue, 0x66, 2}},
        {"x scale", &osViSetXScale_relux, {}},
        {"y scale", &osViSetYScale_relux, {}},
        {"manager", &osCreateViManager_relux, {}},
    };
    for (const Case& c : cases) {
        relux_context ctx = wrapper_registers(c.args);
        // The MIPS o32 convention passes a leading float argument in f12, so the two scale calls
        // have their factor there and list no integer arguments.
        ctx.f[12].fl = 2.0f;
        c.wrapper(ram_.rdram(), &ctx);
        EXPECT_EQ(ctx.r[v0], kUntouchedV0) << c.what;
    }
    const corevisor::vi::ViState pending = corevisor::vi::pending_state();
    EXPECT_EQ(pending.mode, kMode);
    EXPECT_EQ(pending.framebuffer, kFramebuffer);
    // Black was given 1, but repeat line was given 0x100, whose low byte is 0, so just the black
    // flag is set.
    EXPECT_EQ(pending.flags & (kFlagBlack | kFlagRepeatLine), kFlagBlack);
    EXPECT_EQ(pending.control, 0x331Eu | 0x08u);
    EXPECT_EQ(pending.retrace_queue, kQueue);
    EXPECT_EQ(pending.retrace_message, 0x66u);
    EXPECT_EQ(pending.retrace_count, 2u);

    // Now the reverse: 0x1FF has the low byte 0xFF and turns repeat line on, while 0xFF00 has the
    // low byte 0 and turns black off although the whole register is nonzero.
    call(&osViRepeatLine_relux, {0x1FF});
    call(&osViBlack_relux, {0xFF00});
    EXPECT_EQ(corevisor::vi::pending_state().flags & (kFlagBlack | kFlagRepeatLine), kFlagRepeatLine);
}

TEST_F(UltraVideo, FramebufferQueriesComeBackSignExtended) {
    call(&osViSetMode_relux, {kMode});
    call(&osViSwapBuffer_relux, {kFramebuffer});
    // Bit 31 of 0x80300000 is set, so the upper half of the 64-bit register is filled with ones.
    EXPECT_EQ(call(&osViGetNextFramebuffer_relux, {}).r[v0], 0xFFFFFFFF80300000ull);
    EXPECT_NE(call(&osViGetCurrentFramebuffer_relux, {}).r[v0], 0xFFFFFFFF80300000ull);
    corevisor::vi::advance();
    EXPECT_EQ(call(&osViGetCurrentFramebuffer_relux, {}).r[v0], 0xFFFFFFFF80300000ull);
}

TEST_F(UltraVideo, EventBindingsReachTheEventContext) {
    // Event 4 fills the sp pair and event 9 the dp pair; the ai and si queues keep the 0 from the
    // reset.
    EXPECT_EQ(call(&osSetEventMesg_relux, {4, kQueue, 0x41}).r[v0], kUntouchedV0);
    call(&osSetEventMesg_relux, {9, kQueue + 0x40, 0x49});
    call(&osSetEventMesg_relux, {7, kQueue + 0x80, 0x47});  // no such event: nothing changes
    const corevisor::savestate::ViEventState state = corevisor::savestate::export_vi_events();
    EXPECT_EQ(state.sp_queue, kQueue);
    EXPECT_EQ(state.sp_message, 0x41u);
    EXPECT_EQ(state.dp_queue, kQueue + 0x40);
    EXPECT_EQ(state.dp_message, 0x49u);
    EXPECT_EQ(state.ai_queue, 0u);
    EXPECT_EQ(state.si_queue, 0u);
}

TEST_F(UltraVideo, AModeRecordOutsideRdramRaisesMemoryFault) {
    relux_context c = wrapper_registers({kBadAddress});
    EXPECT_THROW(osViSetMode_relux(ram_.rdram(), &c), MemoryFault);
    // The bounds check comes before the pending record is changed, so the mode is still the one
    // the reset left.
    EXPECT_EQ(corevisor::vi::pending_state().mode, corevisor::vi::kNoMode);
    // The record's last word past the end of RDRAM.
    c = wrapper_registers({kRdramBase + kUsableSize - 0x40});
    // The record takes 0x50 bytes, so starting 0x40 below the end puts its final four words
    // outside, although its address is valid.
    EXPECT_THROW(osViSetMode_relux(ram_.rdram(), &c), MemoryFault);
}

}  // namespace
