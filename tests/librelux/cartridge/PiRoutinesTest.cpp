// The PI routines' register convention: arguments from a0-a3 and the guest
// stack, handles in guest memory, and the raw-DMA stubs' exit.
#include <gtest/gtest.h>

#include "execution/continuation/Continuation.h"
#include "librelux/src/runtime/Runtime.h"
#include "tests/librelux/cartridge/CartridgeFixture.h"

namespace {

using namespace phc::guest;
using phc::test::Cartridge;
using phc::test::FatalExit;
using phc::test::g_last_message_box;

using PiRoutines = Cartridge;

constexpr uint32_t kStack = 0x80300000u;

// Dropping the top three bits of 0xB0001000 leaves 0x10001000, and the bare offset 0x00001000 must
// reach the same place, so both passes expect the image bytes from 0x1000 on.
TEST_F(PiRoutines, StartDmaDropsTheTopBitsOfTheDeviceAddressAndAlwaysReadsRom) {
    for (uint32_t device : {0x00001000u, 0xB0001000u}) {
        relux_context ctx{};
        ctx.r[sp] = sign_extend32(kStack);
        ctx.r[a2] = 0;
        ctx.r[a3] = sign_extend32(device);
        // The first four arguments travel in registers but still have 16 bytes reserved on the
        // stack, so the fifth is at sp + 16: here the RDRAM address, then the size and the reply
        // queue.
        ram_.set_u32(kStack + 16, 0x80100000u);
        ram_.set_u32(kStack + 20, 8);
        ram_.set_u32(kStack + 24, kQueue);
        // A nonzero value beforehand shows that the routine itself sets the result to 0.
        ctx.r[v0] = 99;
        osPiStartDma_relux(ram_.rdram(), &ctx);
        EXPECT_EQ(ctx.r[v0], 0u);
        EXPECT_EQ(ram_.bytes(0x80100000u, 8), std::vector<uint8_t>(rom_.begin() + 0x1000, rom_.begin() + 0x1008));
        EXPECT_EQ(completions(), std::vector<uint32_t>{0});
        // Without this the second pass could succeed on the bytes copied by the first.
        ram_.set_u64(0x80100000u, 0);
    }
}

TEST_F(PiRoutines, HandleInitialisersFillOnlyTheirThreeFieldsAndReturnTheSameHandle) {
    // This marker in the handle's first word must survive both calls, since the initialiser writes
    // just the bytes at 4 and 9 and the word at 0xC.
    ram_.set_u32(relux::kCartHandle, 0xCAFEF00Du);
    relux_context ctx{};
    osCartRomInit_relux(ram_.rdram(), &ctx);
    // Registers are 64 bits wide, so a returned guest pointer must be sign-extended like any other
    // 32-bit address.
    EXPECT_EQ(ctx.r[v0], sign_extend32(relux::kCartHandle));
    osCartRomInit_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], sign_extend32(relux::kCartHandle));
    EXPECT_EQ(ram_.u32(relux::kCartHandle), 0xCAFEF00Du);
    EXPECT_EQ(ram_.u8(relux::kCartHandle + 4), 0);
    EXPECT_EQ(ram_.u8(relux::kCartHandle + 9), 0);
    EXPECT_EQ(ram_.u32(relux::kCartHandle + 0xC), 0xB0000000u);
    osDriveRomInit_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], sign_extend32(relux::kDriveHandle));
    EXPECT_EQ(ram_.u8(relux::kDriveHandle + 4), 1);
    EXPECT_EQ(ram_.u32(relux::kDriveHandle + 0xC), 0xA6000000u);
}

// The message holds the queue at 4, the RDRAM address at 8, the device offset at 0xC and the size
// at 0x10. The offset is relative to the handle's base: 0xB0000000 + 0x123 selects ROM byte 0x123.
// The handle is therefore initialised first.
TEST_F(PiRoutines, EpiStartDmaReadsTheIoMessageThroughTheHandle) {
    relux_context ctx{};
    osCartRomInit_relux(ram_.rdram(), &ctx);
    constexpr uint32_t kMessage = 0x80110000u;
    ram_.set_u32(kMessage + 4, kQueue);
    ram_.set_u32(kMessage + 8, 0x80100003u);
    ram_.set_u32(kMessage + 0xC, 0x00000123u);
    ram_.set_u32(kMessage + 0x10, 5);
    ctx.r[a0] = sign_extend32(relux::kCartHandle);
    ctx.r[a1] = sign_extend32(kMessage);
    ctx.r[a2] = 0;
    osEPiStartDma_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], 0u);
    EXPECT_EQ(ram_.bytes(0x80100003u, 5), std::vector<uint8_t>(rom_.begin() + 0x123, rom_.begin() + 0x128));
    EXPECT_EQ(completions(), std::vector<uint32_t>{0});
}

// The comparison with the ROM base is strict. Offset 0 gives exactly 0x10000000, so the result
// word keeps its old value although the call reports success; offset 0x40 is copied. The read
// finishes within the call and posts no completion.
TEST_F(PiRoutines, ReadIoCopiesOneWordOnlyAboveTheRomBase) {
    relux_context ctx{};
    osCartRomInit_relux(ram_.rdram(), &ctx);
    constexpr uint32_t kResult = 0x80120000u;
    ram_.set_u32(kResult, 0x12345678u);
    ctx.r[a0] = sign_extend32(relux::kCartHandle);
    ctx.r[a1] = 0;  // physical 0x10000000 exactly
    ctx.r[a2] = sign_extend32(kResult);
    ctx.r[v0] = 7;
    osEPiReadIo_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], 0u);
    EXPECT_EQ(ram_.u32(kResult), 0x12345678u);
    ctx.r[a1] = 0x40;
    osEPiReadIo_relux(ram_.rdram(), &ctx);
    // The word is big-endian: bytes C0, C7, CE, D5 at 0x40 make 0xC0C7CED5. The casts matter
    // because a byte would otherwise be promoted to int, where shifting 0xC0 by 24 reaches the
    // sign bit.
    const uint32_t want =
        uint32_t(rom_[0x40]) << 24 | uint32_t(rom_[0x41]) << 16 | uint32_t(rom_[0x42]) << 8 | rom_[0x43];
    EXPECT_EQ(ram_.u32(kResult), want);
    EXPECT_TRUE(completions().empty());
}

TEST_F(PiRoutines, RawDmaStubsExplainAndEndTheProgram) {
    relux_context ctx{};
    // Each routine is paired with its own name, which is expected both as the function passed to
    // the exit hook and inside the message text.
    for (auto [routine, name] : {std::pair{&osPiRawStartDma_relux, "osPiRawStartDma_relux"},
                                 std::pair{&osEPiRawStartDma_relux, "osEPiRawStartDma_relux"}}) {
        try {
            routine(ram_.rdram(), &ctx);
            FAIL() << name << " returned";
        } catch (const FatalExit& exit) {
            EXPECT_STREQ(exit.what(), name);
        }
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. The name in the prefix also keeps the first stub's message from passing for the
        // second's.
        EXPECT_EQ(g_last_message_box.rfind(std::string("Stub `") + name + "` function called!\n", 0), 0u);
        EXPECT_TRUE(g_last_message_box.ends_with("\nThe application will close now, bye and good luck!"));
    }
}

TEST_F(PiRoutines, DmaAndManagerRoutinesBindIntoTheNativeTable) {
    // Binding has to come before the lookups, which go from a routine's address to its id and
    // compare that with the id found by name.
    relux::bind_native_routines();
    EXPECT_EQ(phc::continuation::hle_id_for_token(&osPiStartDma_relux),
              phc::continuation::hle_routine_id("osPiStartDma_relux"));
    EXPECT_EQ(phc::continuation::hle_id_for_token(&osCreatePiManager_relux),
              phc::continuation::hle_routine_id("osCreatePiManager_relux"));
    relux_context ctx{};
    // The manager and access routines must leave v0 alone, so 42 survives all three; the status
    // routine does write it and reports 0.
    ctx.r[v0] = 42;
    osCreatePiManager_relux(ram_.rdram(), &ctx);
    __osPiGetAccess_relux(ram_.rdram(), &ctx);
    __osPiRelAccess_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], 42u);
    osPiGetStatus_relux(ram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[v0], 0u);
}

}  // namespace
