// RSP task dispatch: the lookup tables, loading a task into DMEM and running
// its microcode, the guest-facing calls and the development memory dump.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "execution/continuation/Continuation.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/rsp/Rsp.h"
#include "librelux/src/runtime/Runtime.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using relux::rsp::run_task;

TEST(RspConstants, TablesHoldTheConsoleLookupRomEntries) {
    relux::rsp::constants_init();
    // Entry 0 is a fixed value outside the formula checked in the next test, which would give
    // 0x20000 and, cut to 16 bits, 0.
    EXPECT_EQ(rspReciprocals[0], 0xFFFF);
    EXPECT_EQ(rspReciprocals[1], 0xFF00);
    EXPECT_EQ(rspReciprocals[511], 0x0040);
    EXPECT_EQ(rspInverseSquareRoots[0], 0x6A09);
    EXPECT_EQ(rspInverseSquareRoots[1], 0xFFFF);
}

// The inverse-square-root entries by their definition, searched bit by bit:
// the smallest b >= 2^17 with a * (b + 1)^2 >= 2^44.
TEST(RspConstants, EveryInverseSquareRootEntryIsTheSmallestThatReaches) {
    relux::rsp::constants_init();
    for (uint64_t i = 0; i < 512; ++i) {
        // Odd entries use half the input. For i = 1, a is 256 and the smallest b is 2^18 - 1,
        // whose half 0x1FFFF is stored as 0xFFFF. For i = 0, a is 512 and b is 185363, whose half
        // 0x16A09 is stored as 0x6A09.
        const uint64_t a = (i & 1) ? (512 + i) / 2 : 512 + i;
        const auto reaches = [&](uint64_t b) { return a * (b + 1) * (b + 1) >= (uint64_t{1} << 44); };
        uint64_t b = uint64_t{1} << 17;
        // reaches() changes from false to true once as b grows. If b + step - 1 falls short, so
        // does each value from b up to it, and b can jump by the whole step. After the round with
        // step 1, b is the smallest value that reaches.
        for (uint64_t step = uint64_t{1} << 20; step > 0; step >>= 1) {
            if (!reaches(b + step - 1)) {
                b += step;
            }
        }
        ASSERT_TRUE(reaches(b));
        // The lower bound 2^17 is exempt because the definition does not look below it.
        ASSERT_TRUE(b == (uint64_t{1} << 17) || !reaches(b - 1));
        // The cast drops bit 16, which is set throughout because b is at least 2^17 and below
        // 2^18.
        EXPECT_EQ(rspInverseSquareRoots[i], static_cast<uint16_t>(b / 2)) << i;
    }
    // For k = 1, 2^34 / 513 is 33489023; adding 1 and dividing by 256 gives 130816 = 0x1FF00,
    // stored as 0xFF00.
    for (uint64_t k = 1; k < 512; ++k) {
        EXPECT_EQ(rspReciprocals[k], static_cast<uint16_t>(((uint64_t{1} << 34) / (512 + k) + 1) / 256)) << k;
    }
}

// Guest address of the task; the host finds the same bytes at offset 0x250000 of RDRAM.
constexpr uint32_t kTask = 0x80250000;

// run_ucode records its arguments here and returns ucode_result, so a test can see what run_task
// passed on and choose how the microcode ends. A result of 1 counts as finished, while 3 makes
// run_task fail.
uint8_t* ucode_rdram = nullptr;
uint32_t ucode_address = 0;
int ucode_result = 1;
int run_ucode(uint8_t* rdram, uint32_t address) {
    ucode_rdram = rdram;
    ucode_address = address;
    return ucode_result;
}

const OSTask* asked_for = nullptr;
relux::rsp::RspUcodeFunction give_ucode(const OSTask* task) {
    asked_for = task;
    return &run_ucode;
}
relux::rsp::RspUcodeFunction no_ucode(const OSTask*) { return nullptr; }

class RspTask : public ::testing::Test {
protected:
    void SetUp() override {
        // Word 6, the microcode data address 0x8012345F, lies 7 past a multiple of 8, and word 7
        // gives its length, 0xF80. Word 12 is the address that appears in the dump's file name.
        ram.set_words(kTask, {2, 0, 0, 0, 0x80010000, 0x1000, 0x8012345F, 0xF80, 0, 0, 0, 0, 0x80123450, 0, 0, 0});
        // Each word holds its own offset from the aligned address, so a copy from the wrong place
        // shows in the value. The pattern runs on past 0xF80, so a copy that is too long would
        // overwrite the 0xCC filling.
        for (uint32_t i = 0; i < 0x1000; i += 4)
            ram.set_u32(0x80123458 + i, 0xA0000000 | i);
        std::memset(dmem, 0xCC, sizeof dmem);
        relux::rsp::set_callbacks({&give_ucode});
        // Global, and set to 3 by one of the tests, so it has to be put back for each.
        ucode_result = 1;
    }
    const OSTask* task() { return reinterpret_cast<const OSTask*>(ram.rdram() + (kTask - 0x80000000)); }
    phc::test::GuestRdram ram;
};

TEST_F(RspTask, TheTaskAndItsDataAreLoadedIntoDmemBeforeTheMicrocodeRuns) {
    ASSERT_TRUE(run_task(ram.rdram(), task()));
    EXPECT_EQ(asked_for, task());
    EXPECT_EQ(ucode_rdram, ram.rdram());
    EXPECT_EQ(ucode_address, 0x80010000u);
    // Data from physical 0x123458: the microcode data address with its low
    // three bits cleared, in RDRAM's word layout.
    uint32_t word;
    std::memcpy(&word, dmem, 4);
    EXPECT_EQ(word, 0xA0000000u);
    // 0xF7C is the offset of the last word within the 0xF80 bytes of data.
    std::memcpy(&word, dmem + 0xF7C, 4);
    EXPECT_EQ(word, 0xA0000F7Cu);
    EXPECT_EQ(dmem[0xF80], 0xCC) << "0xF80..0xFBF keep what they held";
    EXPECT_EQ(dmem[0xFBF], 0xCC);
    // The 64 bytes of the task take up the end of DMEM, 0xFC0 to 0xFFF.
    EXPECT_EQ(std::memcmp(dmem + 0xFC0, task(), 64), 0);
}

TEST_F(RspTask, AMicrocodeThatDoesNotFinishOrIsMissingFails) {
    ucode_result = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_task(ram.rdram(), task()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
    relux::rsp::set_callbacks({&no_ucode});
    // Fetching the text ended the first capture, so the second message needs a new one.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_task(ram.rdram(), task()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 2 (returned `nullptr`)\n");
}

TEST_F(RspTask, GuestCallsSubmitTheTaskAndNeverYield) {
    relux_context ctx{};
    // Guest registers are 64 bits wide and hold a 32-bit address sign-extended, here
    // 0xFFFFFFFF80250000.
    ctx.r[phc::guest::a0] = phc::guest::sign_extend32(kTask);
    // Yield and load must leave this 77 alone. The yielded query must then replace it with 0, the
    // answer that the task has not yielded.
    ctx.r[phc::guest::v0] = 77;
    osSpTaskYield_relux(ram.rdram(), &ctx);
    osSpTaskLoad_relux(ram.rdram(), &ctx);
    EXPECT_EQ(ctx.r[phc::guest::v0], 77u);
    osSpTaskYielded_relux(ram.rdram(), &ctx);
    EXPECT_EQ(ctx.r[phc::guest::v0], 0u);
    osSpTaskStartGo_relux(ram.rdram(), &ctx);
    const OSTask* queued = nullptr;
    ASSERT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued));
    // The queue holds a pointer to the task in RDRAM, not a copy of it.
    EXPECT_EQ(queued, task());
}

std::filesystem::path dump_root;
std::filesystem::path dump_folder() { return dump_root; }

TEST_F(RspTask, TheDumpGoesToTheLogsFolderInConsoleByteOrder) {
    // The process id keeps test runs that overlap in time out of each other's folder.
    dump_root = std::filesystem::temp_directory_path() / ("phc-rsp-dump-" + std::to_string(getpid()));
    std::filesystem::remove_all(dump_root);
    relux::rsp::set_dump_folder_source(&dump_folder);
    // These are the first and last words of the 8 MiB: 0x807FFFFC becomes file offset 8388604.
    ram.set_u32(0x80000000, 0x11223344);
    ram.set_u32(0x807FFFFC, 0xAABBCCDD);
    relux_context ctx{};
    ctx.r[phc::guest::a0] = phc::guest::sign_extend32(kTask);
    const auto working = std::filesystem::current_path();

    // One request gives one dump: the call clears the flag, and it does so even when there is no
    // folder to write to.
    dump_frame = true;
    osSpTaskStartGo_relux(ram.rdram(), &ctx);
    EXPECT_FALSE(dump_frame);
    const auto file = dump_root / "logs" / "ramdump80123450.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 8388608u);
    EXPECT_FALSE(std::filesystem::exists(working / "ramdump80123450.bin"));
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // High byte first: 0x11223344 must appear in the file as 11 22 33 44, whatever byte order the
    // host keeps RDRAM words in.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_EQ(bytes[8388604], 0xAA);
    EXPECT_EQ(bytes[8388607], 0xDD);
    const OSTask* queued = nullptr;
    EXPECT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued)) << "the task is submitted as usual";

    // By default the dump follows the registered configuration folder.
    std::filesystem::remove_all(dump_root);
    // The first dump has just been deleted, so the size check below can be met by a new one alone.
    relux::rsp::set_dump_folder_source(&relux::get_config_path);
    relux::register_config_path(dump_root);
    dump_frame = true;
    osSpTaskStartGo_relux(ram.rdram(), &ctx);
    EXPECT_EQ(std::filesystem::file_size(file), 8388608u);
    // Taking the task after each start empties the queue, so a later check cannot pass on an
    // earlier submission.
    EXPECT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued));

    // Without a folder no dump is written anywhere, and the task still runs.
    relux::register_config_path({});
    dump_frame = true;
    osSpTaskStartGo_relux(ram.rdram(), &ctx);
    EXPECT_FALSE(dump_frame);
    EXPECT_FALSE(std::filesystem::exists(working / "ramdump80123450.bin"));
    EXPECT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued));
    // Having no source must act like an empty folder: the flag is cleared, no file appears and the
    // task is submitted.
    relux::rsp::set_dump_folder_source(nullptr);
    dump_frame = true;
    osSpTaskStartGo_relux(ram.rdram(), &ctx);
    EXPECT_FALSE(dump_frame);
    EXPECT_FALSE(std::filesystem::exists(working / "ramdump80123450.bin"));
    EXPECT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued));
    std::filesystem::remove_all(dump_root);
}

TEST(RspRoutines, TheTaskCallsAreBoundInTheNativeRoutineTable) {
    relux::bind_native_routines();
    for (const auto& routine : phc::continuation::hle_routines()) {
        const std::string name = phc::continuation::hle_routine_name(routine.id);
        // rfind with position 0 matches just at the start, so this is a prefix test; routines with
        // other names are passed over.
        if (name.rfind("osSpTask", 0) == 0) {
            EXPECT_NE(routine.routine, nullptr) << name;
        }
    }
}

}  // namespace
