// Start-up, cache, interrupt and debugging wrappers, and the native routine
// table: once every component has bound its routines, no entry of the table is
// left without one.
#include <gtest/gtest.h>

#include <string>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/startup/Startup.h"
#include "execution/continuation/Continuation.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/rsp/Rsp.h"
#include "librelux/src/runtime/Runtime.h"
#include "librelux/src/ultra/Ultra.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using phc::test::kBadAddress;
using phc::test::kJunkHigh;
using phc::test::kUntouchedV0;
using phc::test::wrapper_registers;

using Wrapper = void (*)(uint8_t*, relux_context*);

// Checks the `_relux` wrappers in two ways: called directly with hand-built register contexts, and
// reached from scripted game code through the native routine table. A direct test builds a context
// with wrapper_registers, overwrites a register where the argument must be a full 64-bit value,
// calls the wrapper and looks at v0 and, in places, v1. Both start as a marker, so a wrapper that
// writes no result can be told from one that returns zero. The last two tests call
// bind_native_routines first, because they read the table or run through it.
TEST(UltraSystem, CallsWithNothingToDoLeaveV0AndTheHardwareChecksReportNone) {
    const struct {
        const char* what;
        Wrapper wrapper;
        uint64_t v0;
    } cases[] = {
        {"osInitialize", &osInitialize_relux, kUntouchedV0},
        {"__osInitialize_common", &__osInitialize_common_relux, kUntouchedV0},
        {"osInvalDCache", &osInvalDCache_relux, kUntouchedV0},
        {"osWritebackDCache", &osWritebackDCache_relux, kUntouchedV0},
        {"osWritebackDCacheAll", &osWritebackDCacheAll_relux, kUntouchedV0},
        {"osSetIntMask", &osSetIntMask_relux, kUntouchedV0},
        {"osInvalICache", &osInvalICache_relux, kUntouchedV0},
        {"__osDisableInt", &__osDisableInt_relux, kUntouchedV0},
        {"__osRestoreInt", &__osRestoreInt_relux, kUntouchedV0},
        {"__osInitialize_msp", &__osInitialize_msp_relux, kUntouchedV0},
        {"__osInitialize_kmc", &__osInitialize_kmc_relux, kUntouchedV0},
        {"__osInitialize_isv", &__osInitialize_isv_relux, kUntouchedV0},
        {"isPrintfInit", &isPrintfInit_relux, kUntouchedV0},
        {"__osSetFpcCsr", &__osSetFpcCsr_relux, 0},
        {"__checkHardware_msp", &__checkHardware_msp_relux, 0},
        {"__checkHardware_kmc", &__checkHardware_kmc_relux, 0},
        {"__checkHardware_isv", &__checkHardware_isv_relux, 0},
        {"is_proutSyncPrintf", &is_proutSyncPrintf_relux, 1},
    };
    phc::test::GuestRdram ram;
    for (const auto& c : cases) {
        // The bad address goes into a0 to a3 and the stack pointer at once, so a wrapper that made
        // a checked access through an argument or the stack would raise MemoryFault and fail the
        // test.
        relux_context ctx = wrapper_registers({kBadAddress, kBadAddress, kBadAddress, kBadAddress}, kBadAddress);
        c.wrapper(ram.rdram(), &ctx);
        EXPECT_EQ(ctx.r[v0], c.v0) << c.what;
        // v1 must keep its marker in every case, including those that return a value in v0.
        EXPECT_EQ(ctx.r[v1], kUntouchedV0) << c.what;
    }
}

// The addresses arrive with junk in the upper half, and the whole 64-bit v0 is compared.
// 0x80001234 and 0xA0001000 lose their top three bits, while 0x00401000 and 0xC0000010 come back
// as they are. For the last one a sign-extended result, 0xFFFFFFFFC0000010, would fail.
TEST(UltraSystem, VirtualToPhysicalIsZeroExtended) {
    const struct {
        uint32_t address;
        uint64_t physical;
    } cases[] = {
        {0x80001234u, 0x1234u},
        {0xA0001000u, 0x1000u},
        {0x00401000u, 0x00401000u},
        {0xC0000010u, 0xC0000010u},
    };
    for (const auto& c : cases) {
        relux_context ctx = wrapper_registers({c.address});
        // The RDRAM pointer is null because the translation works on the register alone and must
        // not read guest memory.
        osVirtualToPhysical_relux(nullptr, &ctx);
        EXPECT_EQ(ctx.r[v0], c.physical) << std::hex << c.address;
    }
}

TEST(UltraSystem, RdbSendWritesTheGuestBytesToStandardOutput) {
    phc::test::GuestRdram ram;
    const std::string text = "rdb: hello\n";
    // The text starts at an odd guest address, so the wrapper has to find each byte by its own
    // address and cannot count on word alignment.
    ram.set_bytes(0x80200001u, std::vector<uint8_t>(text.begin(), text.end()));
    relux_context ctx = wrapper_registers({});
    // Address and length are set as whole 64-bit values. The junk that wrapper_registers leaves in
    // the upper half would make this wrapper refuse them, as the next test shows.
    ctx.r[a0] = sign_extend32(0x80200001u);
    ctx.r[a1] = text.size();
    testing::internal::CaptureStdout();
    __osRdbSend_relux(ram.rdram(), &ctx);
    // Pushes out stdio's buffer before the captured text is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    EXPECT_EQ(ctx.r[v0], text.size());

    // v0 still holds 11 from the first call, so reading 0 afterwards proves that an empty send
    // writes its result too.
    ctx.r[a1] = 0;
    __osRdbSend_relux(ram.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], 0u);
}

TEST(UltraSystem, RdbSendRefusesLengthsAndBuffersOutsideRdram) {
    phc::test::GuestRdram ram;
    // Each case breaks one condition. The second buffer has two bytes inside RDRAM and two past
    // its usable end, so checking the start alone is not enough. The length 0x100000004 has 4 in
    // its low 32 bits and would pass if it were cut to 32 bits first.
    const struct {
        const char* what;
        uint64_t address;
        uint64_t length;
    } cases[] = {
        {"buffer below RDRAM", sign_extend32(kBadAddress), 4},
        {"buffer running past the end", sign_extend32(kRdramBase + kUsableSize - 2), 4},
        {"length beyond 32 bits", sign_extend32(0x80200000u), 0x100000004ull},
        {"address not a 32-bit guest address", kJunkHigh | 0x80200000u, 4},
    };
    for (const auto& c : cases) {
        relux_context ctx = wrapper_registers({});
        ctx.r[a0] = c.address;
        ctx.r[a1] = c.length;
        EXPECT_THROW(__osRdbSend_relux(ram.rdram(), &ctx), MemoryFault) << c.what;
        // The fault must come before any result is stored, so v0 still has its marker.
        EXPECT_EQ(ctx.r[v0], kUntouchedV0) << c.what;
    }
}

TEST(UltraSystem, EveryNativeRoutineTableEntryIsBoundByTheEnginesBindingTable) {
    // Fills the table that the loop reads; EXPECT rather than ASSERT lets one run name every entry
    // still unbound.
    relux::bind_native_routines();
    for (const phc::continuation::HleRoutine& entry : phc::continuation::hle_routines()) {
        EXPECT_NE(entry.routine, nullptr) << phc::continuation::hle_routine_name(entry.id);
    }
    // Indirect calls find the message routines by their entry.
    EXPECT_EQ(phc::continuation::hle_id_for_token(&osRecvMesg_relux),
              phc::continuation::hle_routine_id("osRecvMesg_relux"));
    // The lookup from function address to id must also work for a routine that has nothing to do
    // with messages.
    EXPECT_EQ(phc::continuation::hle_id_for_token(&__ull_rshift_relux),
              phc::continuation::hle_routine_id("__ull_rshift_relux"));
}

// Game code calls the routines by id; the runtime reaches the bound wrappers
// with the registers the step function left, and carries out the message
// routines itself on the OS layer's queues.
TEST(UltraSystem, GameCodeReachesTheWrappersThroughTheNativeRoutineTable) {
    namespace op = phc::test::op;
    relux::bind_native_routines();
    phc::test::GuestRdram ram;
    constexpr uint32_t kQueue = 0x80200000u;
    constexpr uint32_t kOut = 0x80200100u;
    // Filled by the keep steps in script order, so the position in the vector tells which call a
    // value came from.
    std::vector<uint64_t> seen;
    // Makes a step that records one register as it stands at that point. It holds a reference to
    // seen, which therefore has to outlive the run.
    auto keep = [&](unsigned reg) {
        return op::run(
            [&seen, reg](uint8_t*, relux_context* ctx, phc::continuation::Frame&) { seen.push_back(ctx->r[reg]); });
    };
    // The second osRecvMesg call sets no arguments of its own and relies on a0 to a2 still holding
    // the queue, the output address and the no-wait flag.
    const phc::test::FunctionId root =
        phc::test::ScriptedGame::define("callsUltraRoutines", {op::set_reg(a0, sign_extend32(0xA0001000u)),
                                                               op::call_native("osVirtualToPhysical_relux"),
                                                               keep(v0),
                                                               op::set_reg(a0, 1),
                                                               op::set_reg(a1, sign_extend32(0x80000000u)),
                                                               op::set_reg(a3, 65),
                                                               op::call_native("__ull_rshift_relux"),
                                                               keep(v0),
                                                               keep(v1),
                                                               op::set_reg(a0, sign_extend32(kQueue)),
                                                               op::set_reg(a1, sign_extend32(kQueue + 0x40)),
                                                               op::set_reg(a2, 2),
                                                               op::call_native("osCreateMesgQueue_relux"),
                                                               op::set_reg(a0, sign_extend32(kQueue)),
                                                               op::set_reg(a1, 0x99),
                                                               op::set_reg(a2, 0),
                                                               op::call_native("osSendMesg_relux"),
                                                               keep(v0),
                                                               op::set_reg(a0, sign_extend32(kQueue)),
                                                               op::set_reg(a1, sign_extend32(kOut)),
                                                               op::set_reg(a2, 0),
                                                               op::call_native("osRecvMesg_relux"),
                                                               keep(v0),
                                                               op::call_native("osRecvMesg_relux"),
                                                               keep(v0)});
    phc::continuation::Execution execution;
    phc::continuation::run_execution(ram.rdram(), execution, root);
    // 0x1000 is the translated address. The shift takes 0x180000000 by 65, of which only the low
    // six bits count, so by 1: high word 0, low word 0xC0000000, sign-extended. The send and the
    // first receive return 0, and the receive on the now empty queue returns -1.
    EXPECT_EQ(seen, (std::vector<uint64_t>{0x1000, 0, sign_extend32(0xC0000000u), 0, 0, ~uint64_t{0}}));
    // The message from the first receive is still there after the second one failed.
    EXPECT_EQ(ram.u32(kOut), 0x99u);
}

}  // namespace
