// The native entry points translated code calls by name: the status register,
// the two fatal faults, the memory size, and the guest memory reservation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/runtime/Runtime.h"

namespace {

ptrdiff_t odd_offset(relux_context& ctx) {
    return reinterpret_cast<uint8_t*>(ctx.f_odd) - reinterpret_cast<uint8_t*>(&ctx.f[0]);
}

relux_context fresh_context(uint32_t status) {
    relux_context ctx{};
    ctx.status_reg = status;
    phc::guest::point_odd_floats(&ctx);
    return ctx;
}

// The faults print on standard output; the death-test matcher reads standard
// error, so the child sends one to the other.
void to_stderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(StatusRegister, OnlyTheFrBitSwitchesTheOddFloatsAndIsStored) {
    relux_context ctx = fresh_context(0x20000000u);
    cop0_status_write(&ctx, 0x24000000u);
    EXPECT_EQ(ctx.mips3_float_mode, 1);
    EXPECT_EQ(odd_offset(ctx), 8) << "FR 1: odd registers have cells of their own";
    EXPECT_EQ(ctx.status_reg, 0x24000000u);

    // The same word again changes nothing.
    cop0_status_write(&ctx, 0x24000000u);
    EXPECT_EQ(ctx.mips3_float_mode, 1);
    EXPECT_EQ(odd_offset(ctx), 8);

    // Only the low 32 bits count; FR back to 0 points into f0's upper half.
    cop0_status_write(&ctx, 0xFFFFFFFF20000000ull);
    EXPECT_EQ(ctx.mips3_float_mode, 0);
    EXPECT_EQ(odd_offset(ctx), 4);
    EXPECT_EQ(ctx.status_reg, 0x20000000u);
}

TEST(StatusRegister, ReadsSignExtended) {
    relux_context ctx = fresh_context(0x80000001u);
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
    ctx.status_reg = 0x24000000u;
    EXPECT_EQ(cop0_status_read(&ctx), 0x24000000ull);
}

TEST(StatusRegisterDeathTest, AnyOtherChangedBitEndsTheProcess) {
    EXPECT_EXIT(
        {
            to_stderr();
            relux_context ctx = fresh_context(0x20000000u);
            cop0_status_write(&ctx, 0x24000001u);  // FR and bit 0
        },
        ::testing::ExitedWithCode(1), "^Unhandled status register bits changed: 0x00000001\n");
    EXPECT_EXIT(
        {
            to_stderr();
            relux_context ctx = fresh_context(0);
            cop0_status_write(&ctx, 0x80000000u);
        },
        ::testing::ExitedWithCode(1), "^Unhandled status register bits changed: 0x80000000\n");
}

TEST(FaultsDeathTest, JumpTableFaultsAndBreaksPrintTheirPlaceAndExitWithStatusOne) {
    EXPECT_EXIT(
        {
            to_stderr();
            switch_error("updateRacePlayer", 0x80012344u, 0x800A0000u);
        },
        ::testing::ExitedWithCode(1),
        "^Switch-case out of bounds in updateRacePlayer at 0x80012344 for jump table at 0x800A0000\n");
    EXPECT_EXIT(
        {
            to_stderr();
            do_break(0x8001FFFCu);
        },
        ::testing::ExitedWithCode(1), "^Encountered break at original vram 0x8001FFFC\n");
}

TEST(MemorySize, IsTheEightMegabytesTheGameKnows) {
    relux_context ctx{};
    ctx.r[phc::guest::v0] = 0xDEAD;
    osGetMemSize_relux(nullptr, &ctx);
    EXPECT_EQ(ctx.r[phc::guest::v0], 0x800000u);
}

TEST(GuestMemory, TheFirstHalfGigabyteOfTheReservationIsUsable) {
    uint8_t* rdram = relux::reserve_guest_memory();
    ASSERT_NE(rdram, nullptr);
    rdram[0] = 1;
    rdram[relux::kGuestUsable - 1] = 2;
    phc::guest::store_u32(rdram, 0x9FFFFFFCu, 0x01020304u);
    EXPECT_EQ(phc::guest::load_u32(rdram, 0x9FFFFFFCu), 0x01020304u);
    // The rest of the 4 GiB is reserved without access.
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);
            volatile uint8_t* beyond = rdram + relux::kGuestUsable;
            *beyond = 1;
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// The bytes an 8-byte access at the top of the 4 GiB reaches (base + 0xFFFFFFFF
// + 7) lie in the same mapping, without access, so nothing else is reached.
TEST(GuestMemory, TheReservationRunsOnePagePastTheFourGigabytes) {
    uint8_t* rdram = relux::reserve_guest_memory();
    ASSERT_NE(rdram, nullptr);
    const uintptr_t start = reinterpret_cast<uintptr_t>(rdram);
    const uintptr_t last = start + 0xFFFFFFFFull + 7;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool found = false;
    while (std::getline(maps, line)) {
        uintptr_t low = 0;
        uintptr_t high = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &low, &high, perms) != 3)
            continue;
        if (low <= last && last < high) {
            found = true;
            EXPECT_STREQ(perms, "---p") << line;
            EXPECT_LE(low, start + relux::kGuestUsable) << "the guard joins the reservation: " << line;
        }
    }
    EXPECT_TRUE(found) << "nothing is mapped 7 bytes past the 4 GiB";
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);
            volatile uint8_t* beyond = rdram + 0xFFFFFFFFull + 7;
            *beyond = 1;
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(GuestMemory, AReservationThatCannotBeMadeLeavesNothing) {
    EXPECT_EQ(relux::reserve_guest_memory(size_t{1} << 62, relux::kGuestUsable), nullptr);
    EXPECT_EQ(relux::reserve_guest_memory(0x10000, 0x20000), nullptr) << "usable part larger than the mapping";
}

TEST(ModErrors, MessageListsEveryFailureInOrder) {
    EXPECT_EQ(relux::mod_error_message({}), "Error loading mods:\n\n");
    EXPECT_EQ(relux::mod_error_message({{"a", "Bad thing", ""}, {"b", "Other", "with detail"}}),
              "Error loading mods:\n\na: Bad thing\nb: Other (with detail)\n");
}

}  // namespace
