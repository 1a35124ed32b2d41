// The SDK's PI routines as the game uses them: DMA requests become do_dma, the
// handle initialisers fill the three fields the game reads, and the manager and
// access lock do nothing because transfers complete at once.
#include "librelux/src/cartridge/Cartridge.h"

#include <string>

#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "librelux/src/cartridge/CartridgeFatal.h"

namespace {

using namespace phc::guest;

uint32_t reg32(const relux_context* ctx, unsigned reg) { return static_cast<uint32_t>(ctx->r[reg]); }

// The fifth and later arguments, from the caller's stack.
uint32_t stack_arg(const uint8_t* rdram, const relux_context* ctx, uint32_t offset) {
    return load_u32(rdram, reg32(ctx, sp) + offset);
}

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
    relux::detail::cartridge_fatal(text.c_str(), name);
}

}  // namespace

namespace relux {

bool bind_cartridge_routines() {
    bool all = phc::continuation::bind_hle_routine("osPiStartDma_relux", osPiStartDma_relux);
    all = phc::continuation::bind_hle_routine("osCreatePiManager_relux", osCreatePiManager_relux) && all;
    return all;
}

}  // namespace relux

extern "C" void osPiStartDma_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t direction = reg32(ctx, a2);
    const uint32_t device = reg32(ctx, a3);
    const uint64_t guest = sign_extend32(stack_arg(rdram, ctx, 16));
    const uint32_t size = stack_arg(rdram, ctx, 20);
    const auto queue = static_cast<int32_t>(stack_arg(rdram, ctx, 24));
    // The top bits of the device address are dropped: this call always reaches ROM.
    relux::do_dma(rdram, queue, guest, (device & 0x0FFFFFFFu) | 0x10000000u, size, direction);
    ctx->r[v0] = 0;
}

extern "C" void osEPiStartDma_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    const uint32_t message = reg32(ctx, a1);
    const uint32_t direction = reg32(ctx, a2);
    const auto queue = static_cast<int32_t>(load_u32(rdram, message + 4));
    const uint64_t guest = sign_extend32(load_u32(rdram, message + 8));
    const uint32_t device = load_u32(rdram, message + 0xC);
    const uint32_t size = load_u32(rdram, message + 0x10);
    const uint32_t base = load_u32(rdram, handle + 0xC);
    relux::do_dma(rdram, queue, guest, (base | device) & 0x1FFFFFFFu, size, direction);
    ctx->r[v0] = 0;
}

extern "C" void osEPiReadIo_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t handle = reg32(ctx, a0);
    const uint32_t device = reg32(ctx, a1);
    const uint32_t result = reg32(ctx, a2);
    const uint32_t physical = (load_u32(rdram, handle + 0xC) | device) & 0x1FFFFFFFu;
    if (physical > 0x10000000u) {
        relux::do_rom_pio(rdram, sign_extend32(result), physical);
    }
    ctx->r[v0] = 0;
}

extern "C" void osPiGetStatus_relux(uint8_t* rdram, relux_context* ctx) { ctx->r[v0] = 0; }

extern "C" void osCartRomInit_relux(uint8_t* rdram, relux_context* ctx) {
    write_handle(rdram, relux::kCartHandle, 0, 0xB0000000u);
    ctx->r[v0] = sign_extend32(relux::kCartHandle);
}

extern "C" void osDriveRomInit_relux(uint8_t* rdram, relux_context* ctx) {
    write_handle(rdram, relux::kDriveHandle, 1, 0xA6000000u);
    ctx->r[v0] = sign_extend32(relux::kDriveHandle);
}

extern "C" void osCreatePiManager_relux(uint8_t*, relux_context*) {}
extern "C" void __osPiGetAccess_relux(uint8_t*, relux_context*) {}
extern "C" void __osPiRelAccess_relux(uint8_t*, relux_context*) {}

extern "C" void osPiRawStartDma_relux(uint8_t*, relux_context*) { raw_dma_stub("osPiRawStartDma_relux"); }
extern "C" void osEPiRawStartDma_relux(uint8_t*, relux_context*) { raw_dma_stub("osEPiRawStartDma_relux"); }
