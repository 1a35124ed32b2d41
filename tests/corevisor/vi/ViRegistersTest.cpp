// The video state and its registers: the SDK calls write the pending record,
// each tick computes the fourteen registers from it and makes it current.
#include <gtest/gtest.h>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using corevisor::vi::Registers;
namespace reg = corevisor::vi::reg;

constexpr uint32_t kMode = 0x80100000;
// The origin register holds the physical address, with the segment bits dropped: 0x80300000 and
// its uncached alias 0xA0300000 both give 0x00300000.
constexpr uint32_t kFramebuffer = 0x80300000;

// The video state is shared by the whole process, so SetUp resets it before each test here. The
// plain TEST cases need no guest memory and call the reset themselves.
class ViRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::vi::reset_for_tests();
        corevisor::savestate::import_external_inbox({});
        // A guest video mode record with a distinct value in every word read.
        ram.set_words(kMode, {0x02000000,          0x0000331E, 640,        0x03E52239, 0x20C, 0xC15,
                              0x0C150C15,          0x006C02EC, 0x400,      0,
                              /* field 0 */ 0x500, 0x800,      0x002301FD, 0x000E0204, 2,
                              /* field 1 */ 0xA00, 0x801,      0x002501FF, 0x000E0205, 3});
    }
    phc::test::GuestRdram ram;
};

// With no mode set, load_dummy_state supplies one and returns the framebuffer it chose. The two
// buffers lie 0x25800 bytes apart, which is 320 x 240 pixels of two bytes, and the third call is
// back at the first.
TEST(ViDummyState, FirstTicksShowTheDummyModeOnAlternatingFramebuffers) {
    corevisor::vi::reset_for_tests();
    EXPECT_EQ(corevisor::vi::load_dummy_state(), 0x80700000u);
    corevisor::vi::advance();
    // The origin is the physical framebuffer plus 0x280, one line of 320 two-byte pixels.
    const Registers expected = {0x311E, 0x00700000u + 0x280, 320,        2,          0,          0x03E52239, 0x20D,
                                0xC15,  0x0C150C15,          0x006C02EC, 0x002501FF, 0x000E0204, 0x200,      0x400};
    EXPECT_EQ(corevisor::vi::current_registers(), expected);
    EXPECT_EQ(corevisor::vi::load_dummy_state(), 0x80725800u);
    corevisor::vi::advance();
    EXPECT_EQ(corevisor::vi::current_registers()[reg::origin], 0x00725800u + 0x280);
    EXPECT_EQ(corevisor::vi::load_dummy_state(), 0x80700000u);
}

TEST_F(ViRegisters, GuestModeFillsTheRegisterTableFromFieldZero) {
    corevisor::osViSetMode(ram.rdram(), kMode);
    corevisor::osViSwapBuffer(ram.rdram(), kFramebuffer);
    EXPECT_EQ(corevisor::vi::pending_state().control, 0x331Eu);
    corevisor::vi::advance();
    // Field 0 gives the origin offset 0x500 and the y scale 0x800. Field 1 would give 0xA00 and
    // 0x801 instead, so the distinct words show which field was used.
    const Registers expected = {0x331E, 0x00300000u + 0x500, 640,        2,          0,          0x03E52239, 0x20C,
                                0xC15,  0x0C150C15,          0x006C02EC, 0x002301FD, 0x000E0204, 0x400,      0x800};
    EXPECT_EQ(corevisor::vi::current_registers(), expected);
}

// The flags act when a tick computes the registers. Black zeroes h_start and leaves y_scale alone;
// repeat line zeroes y_scale and drops the field's 0x500 offset from the origin.
TEST_F(ViRegisters, BlackAndRepeatLineChangeTheirRegistersFromTheNextTick) {
    corevisor::osViSetMode(ram.rdram(), kMode);
    corevisor::osViSwapBuffer(ram.rdram(), 0xA0300000);
    corevisor::osViBlack(true);
    EXPECT_EQ(corevisor::vi::current_registers()[reg::h_start], 0u) << "nothing before the tick";
    corevisor::vi::advance();
    EXPECT_EQ(corevisor::vi::current_registers()[reg::h_start], 0u);
    EXPECT_EQ(corevisor::vi::current_registers()[reg::y_scale], 0x800u);

    corevisor::osViBlack(false);
    corevisor::osViRepeatLine(true);
    corevisor::vi::advance();
    const Registers r = corevisor::vi::current_registers();
    EXPECT_EQ(r[reg::h_start], 0x006C02ECu);
    EXPECT_EQ(r[reg::y_scale], 0u);
    EXPECT_EQ(r[reg::origin], 0x00300000u) << "the bare physical framebuffer address";
}

TEST_F(ViRegisters, SpecialFeaturesChangeThePendingControlWord) {
    struct Case {
        uint32_t features;
        uint32_t control;
    };
    corevisor::osViSetMode(ram.rdram(), kMode);  // control 0x331E, anti-aliasing bits 0x300
    // The steps share one pending control word, each starting from the value the last one left, so
    // their order matters. The final 0x2A is 0x02 + 0x08 + 0x20: it clears bits 0x08, 0x04 and
    // 0x10, taking 0x331E to 0x3302.
    const Case steps[] = {
        {0x02, 0x3316},   // gamma off
        {0x01, 0x331E},   // gamma on
        {0x08, 0x331A},   // gamma dither off
        {0x04, 0x331E},   // gamma dither on
        {0x20, 0x330E},   // divot off
        {0x10, 0x331E},   // divot on
        {0x40, 0x1301E},  // dither filter on: anti-aliasing bits cleared, bit 16 set
        {0x80, 0x0331E},  // dither filter off: the mode's anti-aliasing bits back
        {0x2A, 0x3302},   // three offs in one call
    };
    for (const Case& step : steps) {
        corevisor::osViSetSpecialFeatures(step.features);
        EXPECT_EQ(corevisor::vi::pending_state().control, step.control) << "features 0x" << std::hex << step.features;
    }
}

// Filter on sets bit 16, and filter off clears it and takes the anti-aliasing bits from the mode.
// With no mode there are none to take, so the word ends at 0.
TEST(ViSpecialFeatures, DitherFilterOffWithoutAModeRestoresNoAntiAliasingBits) {
    corevisor::vi::reset_for_tests();
    corevisor::osViSetSpecialFeatures(0x40);
    corevisor::osViSetSpecialFeatures(0x80);
    EXPECT_EQ(corevisor::vi::pending_state().control, 0u);
}

TEST_F(ViRegisters, SwappedFramebufferIsNextAtOnceAndCurrentAfterTheTick) {
    corevisor::osViSwapBuffer(ram.rdram(), kFramebuffer);
    EXPECT_EQ(corevisor::osViGetNextFramebuffer(), kFramebuffer);
    EXPECT_EQ(corevisor::osViGetCurrentFramebuffer(), 0u);
    corevisor::vi::advance();
    EXPECT_EQ(corevisor::osViGetCurrentFramebuffer(), kFramebuffer);
    EXPECT_EQ(corevisor::osViGetNextFramebuffer(), kFramebuffer) << "the new pending record copies the current";
}

TEST_F(ViRegisters, TicksWithoutCallsLeaveTheCurrentRecordUnchanged) {
    corevisor::osViSetMode(ram.rdram(), kMode);
    corevisor::osViSwapBuffer(ram.rdram(), kFramebuffer);
    corevisor::osViSetEvent(ram.rdram(), 0x80200000, 7, 2);
    corevisor::vi::advance();
    const auto state = corevisor::vi::current_state();
    const Registers registers = corevisor::vi::current_registers();
    corevisor::vi::advance();
    corevisor::vi::advance();
    EXPECT_EQ(corevisor::vi::current_state(), state);
    EXPECT_EQ(corevisor::vi::current_registers(), registers);
    // The record keeps the count given to osViSetEvent; ticks do not count it down here.
    EXPECT_EQ(state.retrace_count, 2u);
}

TEST_F(ViRegisters, ModeOutsideRdramIsRefused) {
    EXPECT_THROW(corevisor::osViSetMode(ram.rdram(), 0xA0000000), phc::guest::MemoryFault);
    // A mode record is twenty words, 0x50 bytes, so one starting here would run past 0xA0000000.
    // The refusal must leave the pending mode as it was.
    EXPECT_THROW(corevisor::osViSetMode(ram.rdram(), 0x9FFFFFC0), phc::guest::MemoryFault);
    EXPECT_EQ(corevisor::vi::pending_state().mode, corevisor::vi::kNoMode);
}

TEST(ViEventMesg, OnlyTheFourDeviceEventsCanBeBound) {
    corevisor::vi::reset_for_tests();
    for (uint32_t event = 0; event < 16; ++event) {
        // Queue and message are derived from the event number, so a stored value names its event:
        // 0x80200120 and 109 both belong to event 9.
        corevisor::osSetEventMesg(nullptr, event, 0x80200000 + event * 0x20, 100 + event);
    }
    const auto s = corevisor::savestate::export_vi_events();
    EXPECT_EQ(s.sp_queue, 0x80200080u);
    EXPECT_EQ(s.si_queue, 0x802000A0u);
    EXPECT_EQ(s.ai_queue, 0x802000C0u);
    EXPECT_EQ(s.dp_queue, 0x80200120u);
    EXPECT_EQ(s.dp_message, 109u);
    // The retrace event (7) is not one of them: nothing else moved.
    auto unbound = s;
    // With the eight bound fields cleared, the export must equal that of a fresh reset, which
    // catches a write to some other field.
    unbound.sp_queue = unbound.si_queue = unbound.ai_queue = unbound.dp_queue = 0;
    unbound.sp_message = unbound.si_message = unbound.ai_message = unbound.dp_message = 0;
    corevisor::vi::reset_for_tests();
    EXPECT_EQ(unbound, corevisor::savestate::export_vi_events());
}

}  // namespace
