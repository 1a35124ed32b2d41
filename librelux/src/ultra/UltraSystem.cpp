// Start-up, caches, interrupts and floating point, and the hooks of the
// console's development hardware. Memory is coherent and there are no
// interrupts to mask here, so most of these calls have nothing to do; the
// development hardware is reported absent.
#include "librelux/src/ultra/Ultra.h"

#include <cstdio>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/startup/Startup.h"
#include "execution/guest/O32Args.h"

using namespace phc::guest;
namespace o32 = phc::guest::o32;

extern "C" {

void osInitialize_relux(uint8_t*, relux_context*) { corevisor::osInitialize(); }
void __osInitialize_common_relux(uint8_t*, relux_context*) { corevisor::osInitialize(); }

void osVirtualToPhysical_relux(uint8_t*, relux_context* ctx) {
    o32::set_result_zero_extended(ctx, corevisor::osVirtualToPhysical(o32::arg(ctx, 0)));
}

void osInvalDCache_relux(uint8_t*, relux_context*) {}
void osWritebackDCache_relux(uint8_t*, relux_context*) {}
void osWritebackDCacheAll_relux(uint8_t*, relux_context*) {}
void osSetIntMask_relux(uint8_t*, relux_context*) {}
void osInvalICache_relux(uint8_t*, relux_context*) {}
void __osDisableInt_relux(uint8_t*, relux_context*) {}
void __osRestoreInt_relux(uint8_t*, relux_context*) {}
void __osSetFpcCsr_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 0); }

void __checkHardware_msp_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 0); }
void __checkHardware_kmc_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 0); }
void __checkHardware_isv_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 0); }
void __osInitialize_msp_relux(uint8_t*, relux_context*) {}
void __osInitialize_kmc_relux(uint8_t*, relux_context*) {}
void __osInitialize_isv_relux(uint8_t*, relux_context*) {}
void isPrintfInit_relux(uint8_t*, relux_context*) {}

// The debugger channel's send: the bytes go to standard output. Address and
// length are whole 64-bit registers; both come from the guest, so a length that
// is not a 32-bit count or a buffer outside RDRAM raises MemoryFault before
// anything is allocated or written.
void __osRdbSend_relux(uint8_t* rdram, relux_context* ctx) {
    const uint64_t address = ctx->r[a0];
    const uint64_t length = ctx->r[a1];
    if (address != sign_extend32(low32(address)) || length > kUsableSize) {
        throw MemoryFault(low32(address), low32(length));
    }
    const auto count = static_cast<uint32_t>(length);
    if (count != 0) {
        checked_offset(low32(address), count);
        std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
        read_bytes(rdram, low32(address), text.data(), count);
        std::fwrite(text.data(), 1, count, stdout);
    }
    ctx->r[v0] = length;
}

// The development cartridge's print hook: prints nothing and reports success.
void is_proutSyncPrintf_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 1); }

}  // extern "C"
