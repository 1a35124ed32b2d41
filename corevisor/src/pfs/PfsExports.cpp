// The SDK's Controller Pak functions on the emulator: guest arguments are read
// from the registers and the stack, every guest pointer is checked against the
// console's 8 MiB, and the SDK status goes to v0.

#include <optional>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"

namespace {

using phc::guest::load_u32;
using phc::guest::low32;
using phc::guest::store_u16;
using phc::guest::store_u32;
using phc::guest::store_u8;
using phc::pfs::kInvalid;
using phc::pfs::kNoPak;
using phc::pfs::kOk;

// The last valid address of each kind of pointer, so that it and what it
// addresses stay inside the console's memory.
constexpr uint32_t kMemoryStart = 0x80000000u;
// Exclusive end, held in 64 bits because valid_buffer compares it with a 64-bit sum.
constexpr uint64_t kMemoryEnd = 0x80800000u;
// Leaves 0x68 bytes up to 0x80800000, enough for the handle, whose last field written here is the
// byte at 0x65.
constexpr uint32_t kLastHandle = 0x807FFF98u;
constexpr uint32_t kLastName = 0x807FFFF0u;
constexpr uint32_t kLastWord = 0x807FFFFCu;
// Leaves 32 bytes; osPfsFileState_relux fills the first 30 of them, up to 0x0E + 16 = 0x1E.
constexpr uint32_t kLastState = 0x807FFFE0u;

// Offsets of the guest's pak handle.
constexpr uint32_t kHandleStatus = 0x00;
constexpr uint32_t kHandleQueue = 0x04;
constexpr uint32_t kHandleChannel = 0x08;
constexpr uint32_t kHandleId = 0x0C;
// The label follows the 32-byte ID copy, 0x0C + 32 = 0x2C, and the version word follows the label
// at 0x4C.
constexpr uint32_t kHandleLabel = 0x2C;
constexpr uint32_t kHandleVersion = 0x4C;
constexpr uint32_t kHandleDirSize = 0x50;
constexpr uint32_t kHandleIndexBlock = 0x54;
constexpr uint32_t kHandleBackupBlock = 0x58;
constexpr uint32_t kHandleDirBlock = 0x5C;
constexpr uint32_t kHandleFirstDataPage = 0x60;
constexpr uint32_t kHandleBanks = 0x64;
constexpr uint32_t kHandleActiveBank = 0x65;

bool valid_address(uint32_t address, uint32_t last) { return address >= kMemoryStart && address <= last; }

// The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFF00 + 0x200 would be 0x100 in 32 bits
// and pass. A buffer may end exactly at the limit, so 0x807FFF00 with length 0x100 is accepted and
// with 0x101 refused.
bool valid_buffer(uint32_t address, uint32_t length) {
    return address >= kMemoryStart && uint64_t{address} + length <= kMemoryEnd;
}

uint32_t arg(const relux_context* ctx, phc::guest::Reg reg) { return low32(ctx->r[reg]); }

// A stack argument whose slot lies outside the console's memory reads as 0,
// which then fails the check of whatever it stands for.
uint32_t stack_arg(const uint8_t* rdram, const relux_context* ctx, uint32_t offset) {
    // Added in 64 bits, so a stack pointer near the top of the 32-bit range gives a slot above
    // kLastWord instead of wrapping to a small address. The test below must come before the cast,
    // which would drop the high bits.
    const uint64_t slot = uint64_t{arg(ctx, phc::guest::sp)} + offset;
    if (slot > kLastWord || !valid_address(static_cast<uint32_t>(slot), kLastWord)) {
        return 0;
    }
    return load_u32(rdram, static_cast<uint32_t>(slot));
}

// v0 is a 64-bit register and a 32-bit result is held in it sign-extended, as the MIPS convention
// requires.
void set_result(relux_context* ctx, uint32_t status) { ctx->r[phc::guest::v0] = phc::guest::sign_extend32(status); }

// The checks every routine with a handle makes: a valid handle address, a
// configured emulator, an initialised handle and a port channel.
std::optional<int> checked_channel(const uint8_t* rdram, uint32_t handle) {
    // The address is checked before the handle is loaded from. The emulator test is what lets
    // callers use emulator() without a null check once they have a channel.
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr) {
        return std::nullopt;
    }
    // Bit 0 is set by osPfsInitPak_relux only after both emulator calls succeeded, so a handle
    // whose initialisation failed is turned away here.
    if ((load_u32(rdram, handle + kHandleStatus) & 1) == 0) {
        return std::nullopt;
    }
    const uint32_t channel = load_u32(rdram, handle + kHandleChannel);
    // The comparison is unsigned, so a negative channel such as 0xFFFFFFFF is refused along with 4
    // and above.
    if (channel >= static_cast<uint32_t>(phc::pfs::kPortCount)) {
        return std::nullopt;
    }
    return static_cast<int>(channel);
}

// Company code in a1, game code in a2, note name at a3, extension name at the
// address in the stack word sp + 16.
bool build_identity(const uint8_t* rdram, const relux_context* ctx, phc::pfs::Identity& identity) {
    const uint32_t name = arg(ctx, phc::guest::a3);
    // Offset 16 is the fifth argument: under the o32 convention the first 16 bytes of the stack
    // area belong to a0 to a3.
    const uint32_t ext = stack_arg(rdram, ctx, 16);
    // Both addresses are checked before anything is copied, so a false return leaves identity as
    // it was. The extension name is four bytes long, hence the limit for a word.
    if (!valid_address(name, kLastName) || !valid_address(ext, kLastWord)) {
        return false;
    }
    // Only the low 16 bits of the register count as the company code.
    identity.company_code = static_cast<uint16_t>(arg(ctx, phc::guest::a1));
    identity.game_code = arg(ctx, phc::guest::a2);
    phc::guest::read_bytes(rdram, name, identity.game_name.data(), 16);
    phc::guest::read_bytes(rdram, ext, identity.ext_name.data(), 4);
    return true;
}

}  // namespace

extern "C" {

void osPfsInitPak_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t queue = arg(ctx, phc::guest::a0);
    const uint32_t handle = arg(ctx, phc::guest::a1);
    const uint32_t channel = arg(ctx, phc::guest::a2);
    phc::pfs::ControllerPak* pak = phc::pfs::emulator();
    if (!valid_address(handle, kLastHandle) || pak == nullptr) {
        set_result(ctx, kInvalid);
        return;
    }
    // The status is cleared first, so a handle that was valid before is refused by checked_channel
    // if this run fails. Queue and channel are stored even then, because osPfsRepairId_relux later
    // takes the port from the handle.
    store_u32(rdram, handle + kHandleStatus, 0);
    store_u32(rdram, handle + kHandleQueue, queue);
    store_u32(rdram, handle + kHandleChannel, channel);
    // The channel is not range-checked here; pak->init receives it as a signed number and its
    // status decides.
    const int port = static_cast<int>(channel);
    uint32_t status = pak->init(port);
    if (status != kOk) {
        set_result(ctx, status);
        return;
    }
    phc::pfs::Block id{};
    phc::pfs::Block label{};
    status = pak->id_and_label(port, id, label);
    if (status != kOk) {
        set_result(ctx, status);
        return;
    }
    store_u32(rdram, handle + kHandleStatus, 1);
    store_u32(rdram, handle + kHandleQueue, queue);
    store_u32(rdram, handle + kHandleChannel, channel);
    phc::guest::write_bytes(rdram, handle + kHandleId, id.data(), 32);
    phc::guest::write_bytes(rdram, handle + kHandleLabel, label.data(), 32);
    // Byte 0x1B of the ID block is its version (kIdVersion), widened to a word.
    store_u32(rdram, handle + kHandleVersion, id[0x1B]);
    store_u32(rdram, handle + kHandleDirSize, 16);
    // The three block numbers count 32-byte blocks: 8 * 32 = 0x100 is the index, 16 * 32 = 0x200
    // its backup and 24 * 32 = 0x300 the directory. They must agree with the offsets in
    // PakImage.h, as must the directory size of 16 and the first data page 5.
    store_u32(rdram, handle + kHandleIndexBlock, 8);
    store_u32(rdram, handle + kHandleBackupBlock, 16);
    store_u32(rdram, handle + kHandleDirBlock, 24);
    store_u32(rdram, handle + kHandleFirstDataPage, 5);
    store_u8(rdram, handle + kHandleBanks, 1);
    store_u8(rdram, handle + kHandleActiveBank, 0);
    set_result(ctx, kOk);
}

void osPfsFindFile_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    // The result address is the sixth argument, after the extension name at sp + 16.
    const uint32_t result = stack_arg(rdram, ctx, 20);
    phc::pfs::Identity identity;
    // The identity is read last, so no name is copied when the channel or the result address is
    // bad.
    if (!channel || !valid_address(result, kLastWord) || !build_identity(rdram, ctx, identity)) {
        set_result(ctx, kInvalid);
        return;
    }
    int file = -1;
    const uint32_t status = phc::pfs::emulator()->find(*channel, identity, file);
    // The number is also stored with status 5, so the game finds -1 (0xFFFFFFFF) there when find
    // has not set a number. With other statuses the guest's word keeps its old value.
    if (status == kOk || status == kInvalid) {
        store_u32(rdram, result, static_cast<uint32_t>(file));
    }
    set_result(ctx, status);
}

void osPfsAllocateFile_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    // This call has the length at sp + 20, where osPfsFindFile_relux has its result address, so
    // the result address moves to sp + 24. The length is passed on as a signed number for allocate
    // to judge.
    const int32_t length = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    const uint32_t result = stack_arg(rdram, ctx, 24);
    phc::pfs::Identity identity;
    if (!channel || !valid_address(result, kLastWord) || !build_identity(rdram, ctx, identity)) {
        set_result(ctx, kInvalid);
        return;
    }
    int file = -1;
    const uint32_t status = phc::pfs::emulator()->allocate(*channel, identity, length, file);
    // Unlike in osPfsFindFile_relux, the word is written on success alone.
    if (status == kOk) {
        store_u32(rdram, result, static_cast<uint32_t>(file));
    }
    set_result(ctx, status);
}

void osPfsReadWriteFile_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    // File and offset are signed, so a register holding 0xFFFFFFFF arrives as -1; their ranges and
    // the multiple-of-32 rule are left to the emulator.
    const int file = static_cast<int32_t>(arg(ctx, phc::guest::a1));
    const uint32_t direction = arg(ctx, phc::guest::a2);
    const int offset = static_cast<int32_t>(arg(ctx, phc::guest::a3));
    const uint32_t length = stack_arg(rdram, ctx, 16);
    const uint32_t buffer = stack_arg(rdram, ctx, 20);
    // The length is unsigned, so a negative one exceeds kImageSize and fails. This bound also
    // keeps the span below inside the vector, and must hold before the span is made.
    if (!channel || direction > 1 || length < 1 || length > phc::pfs::kImageSize || !valid_buffer(buffer, length)) {
        set_result(ctx, kInvalid);
        return;
    }
    std::vector<uint8_t> bytes(phc::pfs::kImageSize, 0);
    const std::span<uint8_t> transfer(bytes.data(), length);
    uint32_t status;
    // 1 writes guest memory to the note and 0 reads the note into guest memory.
    if (direction == 1) {
        phc::guest::read_bytes(rdram, buffer, transfer.data(), length);
        status = phc::pfs::emulator()->write(*channel, file, offset, transfer);
    } else {
        status = phc::pfs::emulator()->read(*channel, file, offset, transfer);
        // The data passes through the host vector, so a failed read leaves the guest's buffer
        // untouched even if part of the transfer was filled.
        if (status == kOk) {
            phc::guest::write_bytes(rdram, buffer, transfer.data(), length);
        }
    }
    set_result(ctx, status);
}

void osPfsDeleteFile_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    phc::pfs::Identity identity;
    if (!channel || !build_identity(rdram, ctx, identity)) {
        set_result(ctx, kInvalid);
        return;
    }
    // The note is named by its identity and not by a number, so the game needs no earlier find.
    set_result(ctx, phc::pfs::emulator()->remove(*channel, identity));
}

void osPfsFileState_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    const int file = static_cast<int32_t>(arg(ctx, phc::guest::a1));
    const uint32_t out = arg(ctx, phc::guest::a2);
    if (!channel || !valid_address(out, kLastState)) {
        set_result(ctx, kInvalid);
        return;
    }
    phc::pfs::FileState state;
    const uint32_t status = phc::pfs::emulator()->file_state(*channel, file, state);
    if (status == kOk) {
        // The guest's layout differs from the host's FileState: the size comes first and the
        // extension name precedes the note name. It has no padding after the company code, so the
        // extension starts at 0x0A and the name at 0x0A + 4 = 0x0E. The fields are therefore
        // stored one by one.
        store_u32(rdram, out + 0x00, static_cast<uint32_t>(state.file_size));
        store_u32(rdram, out + 0x04, state.game_code);
        store_u16(rdram, out + 0x08, state.company_code);
        phc::guest::write_bytes(rdram, out + 0x0A, state.ext_name.data(), 4);
        phc::guest::write_bytes(rdram, out + 0x0E, state.game_name.data(), 16);
    }
    set_result(ctx, status);
}

void osPfsFreeBlocks_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    const uint32_t out = arg(ctx, phc::guest::a1);
    if (!channel || !valid_address(out, kLastWord)) {
        set_result(ctx, kInvalid);
        return;
    }
    int bytes = 0;
    const uint32_t status = phc::pfs::emulator()->free_blocks(*channel, bytes);
    if (status == kOk) {
        // The amount is in bytes, despite the routine's name.
        store_u32(rdram, out, static_cast<uint32_t>(bytes));
    }
    set_result(ctx, status);
}

void osPfsNumFiles_relux(uint8_t* rdram, relux_context* ctx) {
    const auto channel = checked_channel(rdram, arg(ctx, phc::guest::a0));
    const uint32_t max_out = arg(ctx, phc::guest::a1);
    const uint32_t used_out = arg(ctx, phc::guest::a2);
    // Both addresses are checked before the call, so the two counts are stored together or not at
    // all.
    if (!channel || !valid_address(max_out, kLastWord) || !valid_address(used_out, kLastWord)) {
        set_result(ctx, kInvalid);
        return;
    }
    int max = 0;
    int used = 0;
    const uint32_t status = phc::pfs::emulator()->num_files(*channel, max, used);
    if (status == kOk) {
        store_u32(rdram, max_out, static_cast<uint32_t>(max));
        store_u32(rdram, used_out, static_cast<uint32_t>(used));
    }
    set_result(ctx, status);
}

void osPfsRepairId_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t handle = arg(ctx, phc::guest::a0);
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr) {
        set_result(ctx, kInvalid);
        return;
    }
    // A handle whose initialisation failed with 10 is repaired too, so its
    // status bit is not required; the port decides on the channel.
    const int channel = static_cast<int32_t>(load_u32(rdram, handle + kHandleChannel));
    // The handle itself is not changed: its status bit and ID copy stay as they were. After a
    // failed initialisation the game must call osPfsInitPak_relux again before the other routines
    // accept the handle.
    set_result(ctx, phc::pfs::emulator()->repair_id(channel));
}

// Checks the pak by running the emulator's init on the handle's port again and passing its status
// on. The handle is only read, so its status bit stays set even when the check fails.
void osPfsChecker_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t handle = arg(ctx, phc::guest::a0);
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr ||
        (load_u32(rdram, handle + kHandleStatus) & 1) == 0) {
        set_result(ctx, kInvalid);
        return;
    }
    const uint32_t channel = load_u32(rdram, handle + kHandleChannel);
    if (channel >= static_cast<uint32_t>(phc::pfs::kPortCount)) {
        set_result(ctx, kInvalid);
        return;
    }
    set_result(ctx, phc::pfs::emulator()->init(static_cast<int>(channel)));
}

// This and the two raw access routines answer 1 whatever their arguments, without reading them or
// touching guest memory.
void __osPfsSelectBank_relux(uint8_t* rdram, relux_context* ctx) { set_result(ctx, kNoPak); }

void __osContRamRead_relux(uint8_t* rdram, relux_context* ctx) { set_result(ctx, kNoPak); }

void __osContRamWrite_relux(uint8_t* rdram, relux_context* ctx) { set_result(ctx, kNoPak); }

// Sets no result, so v0 keeps the value it had before the call.
void rmonPrintf_relux(uint8_t* rdram, relux_context* ctx) {}

}  // extern "C"

namespace phc::pfs {

bool bind_native_routines() {
    const struct {
        const char* name;
        continuation::EntryFunction routine;
    } routines[] = {
        {"osPfsInitPak_relux", &osPfsInitPak_relux},
        {"osPfsFindFile_relux", &osPfsFindFile_relux},
        {"osPfsAllocateFile_relux", &osPfsAllocateFile_relux},
        {"osPfsReadWriteFile_relux", &osPfsReadWriteFile_relux},
        {"osPfsDeleteFile_relux", &osPfsDeleteFile_relux},
        {"osPfsFileState_relux", &osPfsFileState_relux},
        {"osPfsFreeBlocks_relux", &osPfsFreeBlocks_relux},
        {"osPfsNumFiles_relux", &osPfsNumFiles_relux},
        {"osPfsRepairId_relux", &osPfsRepairId_relux},
        {"__osPfsSelectBank_relux", &__osPfsSelectBank_relux},
        {"__osContRamRead_relux", &__osContRamRead_relux},
        {"__osContRamWrite_relux", &__osContRamWrite_relux},
        {"rmonPrintf_relux", &rmonPrintf_relux},
    };
    bool all = true;
    for (const auto& entry : routines) {
        // The bind call stands before `&& all` so that it runs for every entry; the other way
        // round, the first failure would skip the rest. One failure still makes the final result
        // false.
        all = continuation::bind_hle_routine(entry.name, entry.routine) && all;
    }
    return all;
}

}  // namespace phc::pfs
