#pragma once
// The SDK's internal Controller Pak file-system routines compiled into the game:
// checksums, per-page sums, page clearing and the linking and release of page
// chains in one bank's inode table. The game itself reaches the Pak only through
// the SDK-level calls the engine supplies, so nothing in the game depends on
// these; they stay callable like every game function. Device access goes through
// a PfsDevice; the installed default answers every access with status 1, as the
// engine's bank-select and block read/write routines do.

#include <cstdint>

#include "execution/guest/Context.h"
#include "execution/guest/O32Args.h"
#include "game/frame/GuestCells.h"

namespace game {

// ControllerPakFileSystem fields these routines touch.
inline constexpr Field<uint32_t> kPfsQueueOffset{0x04};          // u32 message queue address
inline constexpr Field<int32_t> kPfsChannelOffset{0x08};         // s32 controller channel
inline constexpr Field<int32_t> kPfsInodeStartPageOffset{0x60};  // s32 first data page of bank 0
inline constexpr Field<uint8_t> kPfsActiveBankOffset{0x65};      // u8 bank the select routine applies

// Inode entries as whole values.
inline constexpr uint16_t kInodeEndOfNote = 1;
inline constexpr uint16_t kInodeFreePage = 3;
// Status for an inconsistent inode table.
inline constexpr int32_t kPfsStatusInconsistent = 3;
inline constexpr uint32_t kPfsBlockSize = 32;

// The three device routines: select the bank stored in the file system record,
// read or write one 32-byte block (bytes in the console's order) of that bank.
// Each returns 0 or a device status, which the routines pass up unchanged.
class PfsDevice {
public:
    virtual ~PfsDevice() = default;
    virtual int32_t selectBank(uint8_t* rdram, uint32_t fileSystem) = 0;
    virtual int32_t readBlock(uint8_t* rdram, uint32_t queue, int32_t channel, uint16_t block,
                              uint8_t data[kPfsBlockSize]) = 0;
    virtual int32_t writeBlock(uint8_t* rdram, uint32_t queue, int32_t channel, uint16_t block,
                               const uint8_t data[kPfsBlockSize], int32_t force) = 0;
};

// The device the register-context entries use. Installing nullptr restores the
// default; the device must outlive every call that may use it.
PfsDevice& sdkPfsDevice();
void setSdkPfsDevice(PfsDevice* device);

// Sum of the bytes data[0..length-1], low 16 bits; 0 for length <= 0.
uint16_t __osSumcalc(const uint8_t* rdram, uint32_t data, int32_t length);
// Sum and inverted sum of the first fourteen big-endian halfwords of data.
int32_t __osIdCheckSum(uint8_t* rdram, uint32_t data, uint32_t checksum, uint32_t inverse);
// Adds the byte sum of the eight blocks of page to the u16 at sum.
int32_t __osBlockSum(uint8_t* rdram, uint32_t fileSystem, uint8_t page, uint32_t sum, uint8_t bank,
                     PfsDevice& device = sdkPfsDevice());
// Writes the 32 bytes at data to every block of page.
int32_t static_5_800A28D8(uint8_t* rdram, uint32_t fileSystem, int32_t page, uint32_t data, uint8_t bank,
                          PfsDevice& device = sdkPfsDevice());
// Links up to count free pages of bank into a chain, clearing each.
int32_t __osPfsDeclearPage(uint8_t* rdram, uint32_t fileSystem, uint32_t table, int32_t count, uint32_t first,
                           uint8_t bank, uint32_t taken, uint32_t last, PfsDevice& device = sdkPfsDevice());
// Frees the chain from start within bank, summing its pages; returns 3 for a
// chain that starts below the first data page or that never ends.
int32_t __osPfsReleasePages(uint8_t* rdram, uint32_t fileSystem, uint32_t table, uint8_t start, uint32_t sum,
                            uint8_t bank, uint32_t last, int32_t freeStart, PfsDevice& device = sdkPfsDevice());

}  // namespace game

// The derived adapters hand these functions the SDK's own device.
template <>
struct phc::guest::o32::Provided<game::PfsDevice> {
    static game::PfsDevice& get() { return game::sdkPfsDevice(); }
};

namespace game {

// Register-context entries in the game's calling convention, derived from
// the host forms above; the same functions are registered as game functions.
namespace abi {
inline constexpr auto __osSumcalc = phc::guest::o32::adapter<&game::__osSumcalc>;
inline constexpr auto __osIdCheckSum = phc::guest::o32::adapter<&game::__osIdCheckSum>;
inline constexpr auto __osBlockSum = phc::guest::o32::adapter<&game::__osBlockSum>;
inline constexpr auto static_5_800A28D8 = phc::guest::o32::adapter<&game::static_5_800A28D8>;
inline constexpr auto __osPfsDeclearPage = phc::guest::o32::adapter<&game::__osPfsDeclearPage>;
inline constexpr auto __osPfsReleasePages = phc::guest::o32::adapter<&game::__osPfsReleasePages>;
}  // namespace abi

}  // namespace game
