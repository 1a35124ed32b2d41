// The SDK's Controller Pak functions on the emulator, in the form game code
// reaches them (name_relux): typed host functions behind the o32 adapter, which
// reads the arguments from a0 to a3 and the 32-bit stack words from sp + 16
// (all of them before the function runs; a stack slot outside guest memory
// raises MemoryFault) and puts the SDK status, sign-extended, in v0. Every
// guest pointer must lie, with what it addresses, in the console's 8 MiB. The
// pak has one bank and no raw access; the monitor's print does nothing.

#include <optional>
#include <string_view>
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
constexpr uint64_t kMemoryEnd = 0x80800000u;
constexpr uint32_t kLastHandle = 0x807FFF98u;
constexpr uint32_t kLastName = 0x807FFFF0u;
constexpr uint32_t kLastWord = 0x807FFFFCu;
constexpr uint32_t kLastState = 0x807FFFE0u;

// Offsets of the guest's pak handle.
constexpr uint32_t kHandleStatus = 0x00;
constexpr uint32_t kHandleQueue = 0x04;
constexpr uint32_t kHandleChannel = 0x08;
constexpr uint32_t kHandleId = 0x0C;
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

bool valid_buffer(uint32_t address, uint32_t length) {
    return address >= kMemoryStart && uint64_t{address} + length <= kMemoryEnd;
}

// The checks every routine with a handle makes: a valid handle address, a
// configured emulator, an initialised handle and a port channel.
std::optional<int> checked_channel(const uint8_t* rdram, uint32_t handle) {
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr) {
        return std::nullopt;
    }
    if ((load_u32(rdram, handle + kHandleStatus) & 1) == 0) {
        return std::nullopt;
    }
    const uint32_t channel = load_u32(rdram, handle + kHandleChannel);
    if (channel >= static_cast<uint32_t>(phc::pfs::kPortCount)) {
        return std::nullopt;
    }
    return static_cast<int>(channel);
}

// The company code (the low 16 bits of a1), the game code, the note name at
// `name` and the extension name at `ext`.
bool build_identity(const uint8_t* rdram, uint16_t company, uint32_t game, uint32_t name, uint32_t ext,
                    phc::pfs::Identity& identity) {
    if (!valid_address(name, kLastName) || !valid_address(ext, kLastWord)) {
        return false;
    }
    identity.company_code = company;
    identity.game_code = game;
    phc::guest::read_bytes(rdram, name, identity.game_name.data(), 16);
    phc::guest::read_bytes(rdram, ext, identity.ext_name.data(), 4);
    return true;
}

uint32_t init_pak(uint8_t* rdram, uint32_t queue, uint32_t handle, uint32_t channel) {
    phc::pfs::ControllerPak* pak = phc::pfs::emulator();
    if (!valid_address(handle, kLastHandle) || pak == nullptr) {
        return kInvalid;
    }
    store_u32(rdram, handle + kHandleStatus, 0);
    store_u32(rdram, handle + kHandleQueue, queue);
    store_u32(rdram, handle + kHandleChannel, channel);
    const int port = static_cast<int>(channel);
    uint32_t status = pak->init(port);
    if (status != kOk) {
        return status;
    }
    phc::pfs::Block id{};
    phc::pfs::Block label{};
    status = pak->id_and_label(port, id, label);
    if (status != kOk) {
        return status;
    }
    store_u32(rdram, handle + kHandleStatus, 1);
    store_u32(rdram, handle + kHandleQueue, queue);
    store_u32(rdram, handle + kHandleChannel, channel);
    phc::guest::write_bytes(rdram, handle + kHandleId, id.data(), 32);
    phc::guest::write_bytes(rdram, handle + kHandleLabel, label.data(), 32);
    store_u32(rdram, handle + kHandleVersion, id[0x1B]);
    store_u32(rdram, handle + kHandleDirSize, 16);
    store_u32(rdram, handle + kHandleIndexBlock, 8);
    store_u32(rdram, handle + kHandleBackupBlock, 16);
    store_u32(rdram, handle + kHandleDirBlock, 24);
    store_u32(rdram, handle + kHandleFirstDataPage, 5);
    store_u8(rdram, handle + kHandleBanks, 1);
    store_u8(rdram, handle + kHandleActiveBank, 0);
    return kOk;
}

uint32_t find_file(uint8_t* rdram, uint32_t handle, uint16_t company, uint32_t game, uint32_t name, uint32_t ext,
                   uint32_t result) {
    const auto channel = checked_channel(rdram, handle);
    phc::pfs::Identity identity;
    if (!channel || !valid_address(result, kLastWord) || !build_identity(rdram, company, game, name, ext, identity)) {
        return kInvalid;
    }
    int file = -1;
    const uint32_t status = phc::pfs::emulator()->find(*channel, identity, file);
    if (status == kOk || status == kInvalid) {
        store_u32(rdram, result, static_cast<uint32_t>(file));
    }
    return status;
}

uint32_t allocate_file(uint8_t* rdram, uint32_t handle, uint16_t company, uint32_t game, uint32_t name, uint32_t ext,
                       int32_t length, uint32_t result) {
    const auto channel = checked_channel(rdram, handle);
    phc::pfs::Identity identity;
    if (!channel || !valid_address(result, kLastWord) || !build_identity(rdram, company, game, name, ext, identity)) {
        return kInvalid;
    }
    int file = -1;
    const uint32_t status = phc::pfs::emulator()->allocate(*channel, identity, length, file);
    if (status == kOk) {
        store_u32(rdram, result, static_cast<uint32_t>(file));
    }
    return status;
}

uint32_t read_write_file(uint8_t* rdram, uint32_t handle, int32_t file, uint32_t direction, int32_t offset,
                         uint32_t length, uint32_t buffer) {
    const auto channel = checked_channel(rdram, handle);
    if (!channel || direction > 1 || length < 1 || length > phc::pfs::kImageSize || !valid_buffer(buffer, length)) {
        return kInvalid;
    }
    std::vector<uint8_t> bytes(phc::pfs::kImageSize, 0);
    const std::span<uint8_t> transfer(bytes.data(), length);
    uint32_t status;
    if (direction == 1) {
        phc::guest::read_bytes(rdram, buffer, transfer.data(), length);
        status = phc::pfs::emulator()->write(*channel, file, offset, transfer);
    } else {
        status = phc::pfs::emulator()->read(*channel, file, offset, transfer);
        if (status == kOk) {
            phc::guest::write_bytes(rdram, buffer, transfer.data(), length);
        }
    }
    return status;
}

uint32_t delete_file(uint8_t* rdram, uint32_t handle, uint16_t company, uint32_t game, uint32_t name, uint32_t ext) {
    const auto channel = checked_channel(rdram, handle);
    phc::pfs::Identity identity;
    if (!channel || !build_identity(rdram, company, game, name, ext, identity)) {
        return kInvalid;
    }
    return phc::pfs::emulator()->remove(*channel, identity);
}

uint32_t file_state(uint8_t* rdram, uint32_t handle, int32_t file, uint32_t out) {
    const auto channel = checked_channel(rdram, handle);
    if (!channel || !valid_address(out, kLastState)) {
        return kInvalid;
    }
    phc::pfs::FileState state;
    const uint32_t status = phc::pfs::emulator()->file_state(*channel, file, state);
    if (status == kOk) {
        store_u32(rdram, out + 0x00, static_cast<uint32_t>(state.file_size));
        store_u32(rdram, out + 0x04, state.game_code);
        store_u16(rdram, out + 0x08, state.company_code);
        phc::guest::write_bytes(rdram, out + 0x0A, state.ext_name.data(), 4);
        phc::guest::write_bytes(rdram, out + 0x0E, state.game_name.data(), 16);
    }
    return status;
}

uint32_t free_blocks(uint8_t* rdram, uint32_t handle, uint32_t out) {
    const auto channel = checked_channel(rdram, handle);
    if (!channel || !valid_address(out, kLastWord)) {
        return kInvalid;
    }
    int bytes = 0;
    const uint32_t status = phc::pfs::emulator()->free_blocks(*channel, bytes);
    if (status == kOk) {
        store_u32(rdram, out, static_cast<uint32_t>(bytes));
    }
    return status;
}

uint32_t num_files(uint8_t* rdram, uint32_t handle, uint32_t max_out, uint32_t used_out) {
    const auto channel = checked_channel(rdram, handle);
    if (!channel || !valid_address(max_out, kLastWord) || !valid_address(used_out, kLastWord)) {
        return kInvalid;
    }
    int max = 0;
    int used = 0;
    const uint32_t status = phc::pfs::emulator()->num_files(*channel, max, used);
    if (status == kOk) {
        store_u32(rdram, max_out, static_cast<uint32_t>(max));
        store_u32(rdram, used_out, static_cast<uint32_t>(used));
    }
    return status;
}

uint32_t repair_id(uint8_t* rdram, uint32_t handle) {
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr) {
        return kInvalid;
    }
    // A handle whose initialisation failed with 10 is repaired too, so its
    // status bit is not required; the port decides on the channel.
    const int channel = static_cast<int32_t>(load_u32(rdram, handle + kHandleChannel));
    return phc::pfs::emulator()->repair_id(channel);
}

uint32_t checker(uint8_t* rdram, uint32_t handle) {
    if (!valid_address(handle, kLastHandle) || phc::pfs::emulator() == nullptr ||
        (load_u32(rdram, handle + kHandleStatus) & 1) == 0) {
        return kInvalid;
    }
    const uint32_t channel = load_u32(rdram, handle + kHandleChannel);
    if (channel >= static_cast<uint32_t>(phc::pfs::kPortCount)) {
        return kInvalid;
    }
    return phc::pfs::emulator()->init(static_cast<int>(channel));
}

// The pak has one bank and no raw access.
uint32_t no_pak() { return kNoPak; }

// The monitor's debug print does nothing and leaves v0 as it was.
void monitor_print() {}

}  // namespace

// Every routine of this block, once: the list defines them and binds those of
// the routine table.
// clang-format off
#define PHC_PFS_ROUTINES(routine)                 \
    routine(osPfsInitPak, &init_pak)              \
    routine(osPfsFindFile, &find_file)            \
    routine(osPfsAllocateFile, &allocate_file)    \
    routine(osPfsReadWriteFile, &read_write_file) \
    routine(osPfsDeleteFile, &delete_file)        \
    routine(osPfsFileState, &file_state)          \
    routine(osPfsFreeBlocks, &free_blocks)        \
    routine(osPfsNumFiles, &num_files)            \
    routine(osPfsRepairId, &repair_id)            \
    routine(osPfsChecker, &checker)               \
    routine(__osPfsSelectBank, &no_pak)           \
    routine(__osContRamRead, &no_pak)             \
    routine(__osContRamWrite, &no_pak)            \
    routine(rmonPrintf, &monitor_print)
// clang-format on

PHC_PFS_ROUTINES(PHC_OS_ROUTINE)

namespace phc::pfs {

bool bind_native_routines() {
#define PHC_PFS_BINDING(name, function) {#name, #name "_relux", &name##_relux},
    static constexpr struct {
        std::string_view name;
        std::string_view exported;
        continuation::EntryFunction routine;
    } kRoutines[] = {PHC_PFS_ROUTINES(PHC_PFS_BINDING)};
#undef PHC_PFS_BINDING
    bool all = true;
    for (const auto& routine : kRoutines) {
        if (continuation::routine_list(routine.name) == continuation::RoutineList::Table) {
            all = continuation::bind_hle_routine(routine.exported, routine.routine) && all;
        }
    }
    return all;
}

}  // namespace phc::pfs
