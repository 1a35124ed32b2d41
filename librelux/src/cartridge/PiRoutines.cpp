// The SDK's PI routines as the game uses them, in the form game code reaches
// them (name_relux), behind the o32 adapter: DMA requests become do_dma, the
// handle initialisers fill the three fields the game reads, and the manager and
// access lock do nothing because transfers complete at once.
#include "librelux/src/cartridge/Cartridge.h"

#include <string>

#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "librelux/src/cartridge/CartridgeFatal.h"

namespace relux {
namespace {

using namespace phc::guest;

void write_handle(uint8_t* rdram, uint32_t handle, uint8_t type, uint32_t base) {
    store_u8(rdram, handle + 4, type);
    store_u8(rdram, handle + 9, 0);
    store_u32(rdram, handle + 0xC, base);
}

[[noreturn]] void raw_dma_stub(const char* name) {
    const std::string text = std::string("Stub `") + name +
                             "` function called!\n"
                             "Games rarely call this function directly, so the SDK function that calls it was\n"
                             "not identified and named when the game was translated.\n"
                             "Please make sure every libultra function of the game has been identified.\n"
                             "If they all have, report this problem to the runtime's maintainers with the\n"
                             "game's name and the steps that reproduce it.\n"
                             "The application will close now, bye and good luck!";
    detail::cartridge_fatal(text.c_str(), name);
}

// osPiStartDma(message, priority, direction, device address, guest address,
// size, queue). The top bits of the device address are dropped: this call
// always reaches ROM.
int32_t pi_start_dma(uint8_t* rdram, uint32_t, int32_t, uint32_t direction, uint32_t device, uint32_t guest,
                     uint32_t size, int32_t queue) {
    do_dma(rdram, queue, sign_extend32(guest), (device & 0x0FFFFFFFu) | 0x10000000u, size, direction);
    return 0;
}

// osEPiStartDma(handle, I/O message, direction): the transfer as the message
// and the handle's base describe it.
int32_t epi_start_dma(uint8_t* rdram, uint32_t handle, uint32_t message, uint32_t direction) {
    const auto queue = static_cast<int32_t>(load_u32(rdram, message + 4));
    const uint64_t guest = sign_extend32(load_u32(rdram, message + 8));
    const uint32_t device = load_u32(rdram, message + 0xC);
    const uint32_t size = load_u32(rdram, message + 0x10);
    const uint32_t base = load_u32(rdram, handle + 0xC);
    do_dma(rdram, queue, guest, (base | device) & 0x1FFFFFFFu, size, direction);
    return 0;
}

int32_t epi_read_io(uint8_t* rdram, uint32_t handle, uint32_t device, uint32_t result) {
    const uint32_t physical = (load_u32(rdram, handle + 0xC) | device) & 0x1FFFFFFFu;
    if (physical > 0x10000000u) {
        do_rom_pio(rdram, sign_extend32(result), physical);
    }
    return 0;
}

int32_t pi_get_status() { return 0; }

uint32_t cart_rom_init(uint8_t* rdram) {
    write_handle(rdram, kCartHandle, 0, 0xB0000000u);
    return kCartHandle;
}

uint32_t drive_rom_init(uint8_t* rdram) {
    write_handle(rdram, kDriveHandle, 1, 0xA6000000u);
    return kDriveHandle;
}

void nothing() {}

void pi_raw_start_dma() { raw_dma_stub("osPiRawStartDma_relux"); }
void epi_raw_start_dma() { raw_dma_stub("osEPiRawStartDma_relux"); }

}  // namespace

}  // namespace relux

PHC_OS_ROUTINE(osPiStartDma, &relux::pi_start_dma)
PHC_OS_ROUTINE(osEPiStartDma, &relux::epi_start_dma)
PHC_OS_ROUTINE(osEPiReadIo, &relux::epi_read_io)
PHC_OS_ROUTINE(osPiGetStatus, &relux::pi_get_status)
PHC_OS_ROUTINE(osCartRomInit, &relux::cart_rom_init)
PHC_OS_ROUTINE(osDriveRomInit, &relux::drive_rom_init)
PHC_OS_ROUTINE(osCreatePiManager, &relux::nothing)
PHC_OS_ROUTINE(__osPiGetAccess, &relux::nothing)
PHC_OS_ROUTINE(__osPiRelAccess, &relux::nothing)
PHC_OS_ROUTINE(osPiRawStartDma, &relux::pi_raw_start_dma)
PHC_OS_ROUTINE(osEPiRawStartDma, &relux::epi_raw_start_dma)
