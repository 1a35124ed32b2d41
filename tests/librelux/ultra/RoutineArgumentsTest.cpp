// Every routine that takes stack arguments reads them the one way the o32
// adapter does, before it does anything: a stack slot outside guest memory
// raises MemoryFault and the call leaves the registers and guest memory as they
// were, whichever OS block serves the routine.
#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using phc::test::kBadAddress;
using phc::test::kUntouchedV0;
using phc::test::wrapper_registers;

using Routine = void (*)(uint8_t*, relux_context*);

// Every pointer argument points into this stretch, which the test fills with a
// pattern and expects back untouched.
constexpr uint32_t kRecords = 0x80200000u;
constexpr uint32_t kRecordBytes = 0x400u;

struct StackRoutine {
    const char* name;
    Routine routine;
    unsigned slots;  // argument slots, the stack's included
};

const StackRoutine kStackRoutines[] = {
    {"osCreateThread", &osCreateThread_relux, 6},       {"osSetTimer", &osSetTimer_relux, 8},
    {"osPiStartDma", &osPiStartDma_relux, 7},           {"osPfsFindFile", &osPfsFindFile_relux, 6},
    {"osPfsAllocateFile", &osPfsAllocateFile_relux, 7}, {"osPfsReadWriteFile", &osPfsReadWriteFile_relux, 6},
    {"osPfsDeleteFile", &osPfsDeleteFile_relux, 5},
};

TEST(RoutineArguments, AStackSlotOutsideGuestMemoryFaultsBeforeAnyRoutineActs) {
    phc::test::GuestRdram ram;
    std::vector<uint8_t> pattern(kRecordBytes);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ram.set_bytes(kRecords, pattern);
    for (const StackRoutine& r : kStackRoutines) {
        const struct {
            const char* what;
            uint32_t sp;
        } stacks[] = {
            {"below RDRAM", kBadAddress},
            {"wrapping past the top of the address space", 0xFFFFFFF8u},
            // The first stack slots are readable; only the last runs past the end.
            {"the last slot past the end of RDRAM", kRdramBase + kUsableSize - 4 * (r.slots - 1)},
        };
        for (const auto& stack : stacks) {
            relux_context ctx = wrapper_registers({kRecords, kRecords + 0x100, 1, kRecords + 0x200}, stack.sp);
            EXPECT_THROW(r.routine(ram.rdram(), &ctx), MemoryFault) << r.name << ", " << stack.what;
            EXPECT_EQ(ctx.r[v0], kUntouchedV0) << r.name << ", " << stack.what;
            EXPECT_EQ(ctx.r[v1], kUntouchedV0) << r.name << ", " << stack.what;
        }
        EXPECT_EQ(ram.bytes(kRecords, kRecordBytes), pattern) << r.name;
    }
}

}  // namespace
