// The SDK's Controller Pak routines as the game calls them, on guest memory.

#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "execution/continuation/Continuation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::pfs {
namespace {

using phc::test::GuestRdram;
using phc::test::TempFolder;
using Routine = void (*)(uint8_t*, relux_context*);

// Drives the guest-facing Controller Pak routines through the calling convention the game uses,
// then checks v0 and what landed in guest memory. The fixture points the pak code at a temporary
// folder, and its helpers turn plain arguments into registers and stack words. Most tests first
// initialise a handle at kHandle, because later calls read the status and channel back from it.
// The answers seen here are 0 for success, 1 for an absent port, 5 for an invalid argument or
// missing note, 6 for unwritten data and 10 for a damaged pak.
constexpr uint32_t kSp = 0x80100000;
constexpr uint32_t kQueue = 0x80200200;
constexpr uint32_t kHandle = 0x80200000;
constexpr uint32_t kName = 0x80200100;
constexpr uint32_t kExt = 0x80200120;
constexpr uint32_t kResult = 0x80200130;
constexpr uint32_t kResult2 = 0x80200134;
constexpr uint32_t kState = 0x80200141;  // deliberately unaligned
constexpr uint32_t kBuffer = 0x80300000;
constexpr uint64_t kUntouched = 0x1234567890ABCDEFull;

// Pak settings live outside the fixture, in what configure() and shutdown() manage, so both must
// bracket each test. The folder member outlives TearDown, which means shutdown() runs while the
// pak files' directory still exists.
class PfsRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        configure(folder.path());
        // The name field is 16 bytes and the extension 4, both zero-padded; the lifecycle test
        // compares them at full width.
        mem.set_bytes(kName, {'P', 'O', 'W', 'D', 'E', 'R', 'H', 'O', 'P', 0, 0, 0, 0, 0, 0, 0});
        mem.set_bytes(kExt, {'A', 0, 0, 0});
    }
    void TearDown() override { shutdown(); }

    // Runs a routine with a0 to a3 and stack words from sp + 16; returns v0.
    int64_t call(Routine routine, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                 std::vector<uint32_t> stack = {}, uint32_t sp = kSp) {
        ctx = relux_context{};
        ctx.r[guest::a0] = guest::sign_extend32(a0);
        ctx.r[guest::a1] = guest::sign_extend32(a1);
        ctx.r[guest::a2] = guest::sign_extend32(a2);
        ctx.r[guest::a3] = guest::sign_extend32(a3);
        ctx.r[guest::sp] = guest::sign_extend32(sp);
        // A routine that never sets v0 returns this marker, so a forgotten result can't pass for
        // 0.
        ctx.r[guest::v0] = kUntouched;
        for (size_t i = 0; i < stack.size(); ++i) {
            // The first 16 bytes at sp are the o32 home area for a0 to a3, so the fifth argument
            // sits at sp + 16 and the sixth at sp + 20.
            mem.set_u32(sp + 16 + 4 * static_cast<uint32_t>(i), stack[i]);
        }
        routine(mem.rdram(), &ctx);
        return static_cast<int64_t>(ctx.r[guest::v0]);
    }
    int64_t init_pak(uint32_t channel = 0) { return call(osPfsInitPak_relux, kQueue, kHandle, channel); }
    int64_t allocate(uint32_t length) {
        return call(osPfsAllocateFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt, length, kResult});
    }
    // The direction is 0 to read and 1 to write. This helper takes it before the file number,
    // while the guest routine wants the file in a1 and the direction in a2.
    int64_t transfer(uint32_t direction, uint32_t file, uint32_t offset, uint32_t length, uint32_t buffer = kBuffer) {
        return call(osPfsReadWriteFile_relux, kHandle, file, direction, offset, {length, buffer});
    }

    TempFolder folder;
    GuestRdram mem;
    relux_context ctx{};
};

TEST_F(PfsRoutinesTest, BeforeConfigureEveryHandleRoutineAnswersInvalidAndWritesNothing) {
    // Initialising first leaves a valid handle in memory, so the refusals below come from the
    // shutdown and not from an unset handle.
    ASSERT_EQ(init_pak(), 0);
    shutdown();
    const std::vector<uint8_t> handle = mem.bytes(kHandle, 0x68);
    mem.set_u32(kResult, 0xAAAAAAAA);
    EXPECT_EQ(init_pak(), 5);
    EXPECT_EQ(call(osPfsFindFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt, kResult}), 5);
    EXPECT_EQ(allocate(256), 5);
    EXPECT_EQ(transfer(0, 0, 0, 32), 5);
    EXPECT_EQ(call(osPfsDeleteFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt}), 5);
    EXPECT_EQ(call(osPfsFileState_relux, kHandle, 0, kState), 5);
    EXPECT_EQ(call(osPfsFreeBlocks_relux, kHandle, kResult), 5);
    EXPECT_EQ(call(osPfsNumFiles_relux, kHandle, kResult, kResult2), 5);
    EXPECT_EQ(call(osPfsRepairId_relux, kHandle), 5);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 5);
    EXPECT_EQ(mem.bytes(kHandle, 0x68), handle);
    EXPECT_EQ(mem.u32(kResult), 0xAAAAAAAAu);
    EXPECT_EQ(call(__osPfsSelectBank_relux), 1);
    EXPECT_EQ(call(__osContRamRead_relux), 1);
    EXPECT_EQ(call(__osContRamWrite_relux), 1);
    // This routine leaves v0 alone, so the marker comes back.
    EXPECT_EQ(static_cast<uint64_t>(call(rmonPrintf_relux)), kUntouched);
}

TEST_F(PfsRoutinesTest, InitPakFillsTheHandleFromThePak) {
    EXPECT_EQ(init_pak(2), 0);
    EXPECT_EQ(mem.u32(kHandle + 0x00), 1u);
    EXPECT_EQ(mem.u32(kHandle + 0x04), kQueue);
    EXPECT_EQ(mem.u32(kHandle + 0x08), 2u);
    const Image blank = test::blank_image();
    // The handle's 32-byte id is a copy of bytes 0x20 to 0x3F of the pak image.
    EXPECT_EQ(mem.bytes(kHandle + 0x0C, 32), std::vector<uint8_t>(blank.begin() + 0x20, blank.begin() + 0x40));
    EXPECT_EQ(mem.bytes(kHandle + 0x2C, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(mem.u32(kHandle + 0x4C), 0u);
    EXPECT_EQ(mem.u32(kHandle + 0x50), 16u);
    // Offsets 0x54 to 0x5C count 32-byte blocks, eight to a 256-byte page: 8, 16 and 24 are pages
    // 1, 2 and 3. The value 5 at 0x60 is the first page open to notes.
    EXPECT_EQ(mem.u32(kHandle + 0x54), 8u);
    EXPECT_EQ(mem.u32(kHandle + 0x58), 16u);
    EXPECT_EQ(mem.u32(kHandle + 0x5C), 24u);
    EXPECT_EQ(mem.u32(kHandle + 0x60), 5u);
    EXPECT_EQ(mem.u8(kHandle + 0x64), 1);
    EXPECT_EQ(mem.u8(kHandle + 0x65), 0);
    // Channels count from 0 and pak files from 1, so channel 2 creates port3.mpk.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "controller-paks" / "port3.mpk"));
}

TEST_F(PfsRoutinesTest, InitPakChecksTheHandleAddressAndReportsAnAbsentPort) {
    mem.set_u32(0x807FFF98, 0xFFFFFFFF);
    // A handle takes 0x68 bytes and memory ends at 0x80800000: from 0x807FFF99 it would run one
    // byte over, from 0x807FFF98 it just fits.
    EXPECT_EQ(call(osPfsInitPak_relux, kQueue, 0x807FFF99, 0), 5);
    EXPECT_EQ(mem.u32(0x807FFF98), 0xFFFFFFFFu);
    EXPECT_EQ(call(osPfsInitPak_relux, kQueue, 0x7FFFFF00, 0), 5);
    EXPECT_EQ(call(osPfsInitPak_relux, kQueue, 0x807FFF98, 0), 0);
    EXPECT_EQ(mem.u8(0x807FFF98 + 0x65), 0);

    set_port_present(1, false);
    mem.set_u32(kHandle, 0xFFFFFFFF);
    EXPECT_EQ(init_pak(1), 1);
    // An absent port still gets its queue and channel stored, but the status is cleared so later
    // calls refuse the handle.
    EXPECT_EQ(mem.u32(kHandle), 0u);
    EXPECT_EQ(mem.u32(kHandle + 4), kQueue);
    EXPECT_EQ(mem.u32(kHandle + 8), 1u);
    EXPECT_EQ(init_pak(7), 5);
}

TEST_F(PfsRoutinesTest, FindFileStoresTheNumberOnlyForFoundOrNotFound) {
    ASSERT_EQ(init_pak(), 0);
    mem.set_u32(kResult, 0x55);
    EXPECT_EQ(call(osPfsFindFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt, kResult}), 5);
    // Both a missing note and a bad pointer answer 5; only the missing note stores -1.
    EXPECT_EQ(mem.s32(kResult), -1);
    ASSERT_EQ(allocate(256), 0);
    EXPECT_EQ(mem.u32(kResult), 0u);
    mem.set_u32(kResult, 0x55);
    EXPECT_EQ(call(osPfsFindFile_relux, kHandle, 0xFFFF3459, 0x4E505745, kName, {kExt, kResult}), 0)
        << "the company code is the low 16 bits of a1";
    EXPECT_EQ(mem.u32(kResult), 0u);

    // The port goes away after initialisation, so the handle still looks valid and the answer is
    // 1, with the result word left as it was.
    set_port_present(0, false);
    mem.set_u32(kResult, 0x55);
    EXPECT_EQ(call(osPfsFindFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt, kResult}), 1);
    EXPECT_EQ(mem.u32(kResult), 0x55u);
}

TEST_F(PfsRoutinesTest, HandleAndPointerChecksAnswerInvalid) {
    ASSERT_EQ(init_pak(), 0);
    const auto find_with = [&](uint32_t name, uint32_t ext, uint32_t result) {
        return call(osPfsFindFile_relux, kHandle, 0x3459, 0x4E505745, name, {ext, result});
    };
    mem.set_u32(kResult, 0x55);
    // Each address ending in F1 or FD puts the last byte of its 16-byte or 4-byte field one past
    // the end of memory.
    EXPECT_EQ(find_with(0x807FFFF1, kExt, kResult), 5);
    EXPECT_EQ(find_with(0x00001000, kExt, kResult), 5);
    EXPECT_EQ(find_with(kName, 0x807FFFFD, kResult), 5);
    EXPECT_EQ(find_with(kName, kExt, 0x807FFFFD), 5);
    // This is the uncached alias of kResult; only the cached address range is accepted.
    EXPECT_EQ(find_with(kName, kExt, 0xA0200130), 5);
    EXPECT_EQ(mem.u32(kResult), 0x55u);
    // Stack slots outside the console's memory read as 0, an invalid pointer.
    EXPECT_EQ(call(osPfsFindFile_relux, kHandle, 0x3459, 0x4E505745, kName, {}, 0x807FFFF0), 5);

    // The status and channel words are read from guest memory on each call, so changing them there
    // disables the handle and putting them back revives it.
    mem.set_u32(kHandle, 0);
    EXPECT_EQ(find_with(kName, kExt, kResult), 5);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 5);
    mem.set_u32(kHandle, 1);
    mem.set_u32(kHandle + 8, 4);
    EXPECT_EQ(find_with(kName, kExt, kResult), 5);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 5);
    EXPECT_EQ(call(osPfsFreeBlocks_relux, kHandle, kResult), 5);
    mem.set_u32(kHandle + 8, 0);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 0);
    EXPECT_EQ(call(osPfsFreeBlocks_relux, kHandle, 0x807FFFFD), 5);
    // The first pointer is good, yet kResult keeps 0x55: both pointers must be checked before
    // either is written.
    EXPECT_EQ(call(osPfsNumFiles_relux, kHandle, kResult, 0x807FFFFD), 5);
    EXPECT_EQ(call(osPfsFileState_relux, kHandle, 0, 0x807FFFE1), 5);
    EXPECT_EQ(mem.u32(kResult), 0x55u);
}

TEST_F(PfsRoutinesTest, NoteLifecycleThroughTheGuestRoutines) {
    ASSERT_EQ(init_pak(), 0);
    // Space is given in whole 256-byte pages, so 600 bytes become 3 pages, or 768 bytes, the size
    // the state reports below.
    ASSERT_EQ(allocate(600), 0);
    EXPECT_EQ(mem.u32(kResult), 0u);
    EXPECT_EQ(transfer(0, 0, 0, 32), 6) << "never written";

    std::vector<uint8_t> data(768);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    mem.set_bytes(kBuffer, data);
    EXPECT_EQ(transfer(1, 0, 0, 768), 0);
    mem.set_bytes(kBuffer, std::vector<uint8_t>(768, 0));
    // Starting at 64 exposes a read that ignores its offset: the pattern begins with 5 at offset 0
    // and with 69 at offset 64. The read ends exactly at the note's end, 64 + 704 = 768.
    EXPECT_EQ(transfer(0, 0, 64, 704), 0);
    EXPECT_EQ(mem.bytes(kBuffer, 704), std::vector<uint8_t>(data.begin() + 64, data.end()));

    // The odd address must work, so the routine can't assume aligned stores.
    EXPECT_EQ(call(osPfsFileState_relux, kHandle, 0, kState), 0);
    EXPECT_EQ(mem.u32(kState), 768u);
    EXPECT_EQ(mem.u32(kState + 4), 0x4E505745u);
    EXPECT_EQ(mem.u16(kState + 8), 0x3459);
    EXPECT_EQ(mem.bytes(kState + 0x0A, 4), (std::vector<uint8_t>{'A', 0, 0, 0}));
    EXPECT_EQ(mem.bytes(kState + 0x0E, 16), mem.bytes(kName, 16));
    EXPECT_EQ(call(osPfsFileState_relux, kHandle, 1, kState), 5);

    EXPECT_EQ(call(osPfsFreeBlocks_relux, kHandle, kResult), 0);
    // A 128-page pak less 5 system pages leaves 123, and the note holds 3 of them.
    EXPECT_EQ(mem.u32(kResult), 120u * 256);
    EXPECT_EQ(call(osPfsNumFiles_relux, kHandle, kResult, kResult2), 0);
    EXPECT_EQ(mem.u32(kResult), 16u);
    EXPECT_EQ(mem.u32(kResult2), 1u);

    EXPECT_EQ(call(osPfsDeleteFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt}), 0);
    EXPECT_EQ(call(osPfsDeleteFile_relux, kHandle, 0x3459, 0x4E505745, kName, {kExt}), 5);
    EXPECT_EQ(call(osPfsNumFiles_relux, kHandle, kResult, kResult2), 0);
    EXPECT_EQ(mem.u32(kResult2), 0u);
}

TEST_F(PfsRoutinesTest, ReadWriteFileChecksDirectionLengthAndBuffer) {
    ASSERT_EQ(init_pak(), 0);
    ASSERT_EQ(allocate(1024), 0);
    EXPECT_EQ(transfer(2, 0, 0, 32), 5);
    EXPECT_EQ(transfer(1, 0, 0, 0), 5);
    // One byte more than the whole 32 KiB pak.
    EXPECT_EQ(transfer(1, 0, 0, 32769), 5);
    EXPECT_EQ(transfer(1, 0, 0, 0x200, 0x807FFF00), 5);
    // The buffer ends exactly at the end of memory, so this is the largest length accepted from
    // that address.
    EXPECT_EQ(transfer(1, 0, 0, 0x100, 0x807FFF00), 0);
    EXPECT_EQ(transfer(1, 0, 16, 32), 5) << "misaligned offset, refused by the pak";
    EXPECT_EQ(transfer(1, 0, 1024, 32), 5);
    // This is the -1 that a failed find stores, passed on as a file number.
    EXPECT_EQ(transfer(1, 0xFFFFFFFF, 0, 32), 5);
}

TEST_F(PfsRoutinesTest, RepairIdNeedsNoInitialisedHandle) {
    Image damaged = test::blank_image();
    damaged[0x60] ^= 1;
    // The file is written after configure() and still takes effect, so the pak can't be loaded
    // before its port is first used.
    TempFolder::write_file(folder.path() / "controller-paks" / "port1.mpk", test::bytes_of(damaged));
    EXPECT_EQ(init_pak(0), 10);
    EXPECT_EQ(mem.u32(kHandle), 0u);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 5);
    EXPECT_EQ(call(osPfsRepairId_relux, kHandle), 0);
    EXPECT_EQ(init_pak(0), 0);
    EXPECT_EQ(call(osPfsChecker_relux, kHandle), 0);
    // Repair ignores the status word but still needs a valid channel and a handle that fits in
    // memory.
    mem.set_u32(kHandle + 8, 9);
    EXPECT_EQ(call(osPfsRepairId_relux, kHandle), 5);
    EXPECT_EQ(call(osPfsRepairId_relux, 0x807FFF99), 5);
}

TEST(PfsNativeRoutines, BindFillsTheTableEntriesOfThePakRoutines) {
    // Binding must come before the lookups, since it puts the routines into the table.
    ASSERT_TRUE(bind_native_routines());
    const auto routine_for = [](const char* name) -> continuation::EntryFunction {
        for (const continuation::HleRoutine& entry : continuation::hle_routines()) {
            if (entry.id == continuation::hle_routine_id(name)) {
                return entry.routine;
            }
        }
        // A null answer means either no entry with that id or an entry with no routine bound.
        return nullptr;
    };
    EXPECT_EQ(routine_for("osPfsInitPak_relux"), &osPfsInitPak_relux);
    EXPECT_EQ(routine_for("osPfsReadWriteFile_relux"), &osPfsReadWriteFile_relux);
    EXPECT_EQ(routine_for("rmonPrintf_relux"), &rmonPrintf_relux);
    EXPECT_EQ(routine_for("__osContRamWrite_relux"), &__osContRamWrite_relux);
    EXPECT_EQ(routine_for("osPfsChecker_relux"), nullptr) << "exported by name only";
}

}  // namespace
}  // namespace phc::pfs
