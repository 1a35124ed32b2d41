// The SDK's start-up, cache, interrupt and floating-point calls and the hooks
// of the console's development hardware, in the form game code reaches them
// (name_relux), behind the o32 adapter. Memory is coherent and there are no
// interrupts to mask here, so most of these calls have nothing to do; the
// development hardware is reported absent.
#include <cstdio>
#include <vector>

#include "corevisor/src/startup/Startup.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {
namespace {

void nothing() {}
int32_t none_present() { return 0; }

// The development cartridge's print hook prints nothing and reports success.
int32_t printed() { return 1; }

phc::guest::o32::WholeRegister rdb_send(uint8_t* rdram, phc::guest::o32::WholeRegister address,
                                        phc::guest::o32::WholeRegister length) {
    using namespace phc::guest;
    if (address.value != sign_extend32(low32(address.value)) || length.value > kUsableSize) {
        throw MemoryFault(low32(address.value), low32(length.value));
    }
    const auto count = static_cast<uint32_t>(length.value);
    if (count != 0) {
        checked_offset(low32(address.value), count);
        std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
        read_bytes(rdram, low32(address.value), text.data(), count);
        std::fwrite(text.data(), 1, count, stdout);
    }
    return length;
}

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE(osInitialize, &corevisor::osInitialize)
PHC_OS_ROUTINE(__osInitialize_common, &corevisor::osInitialize)
PHC_OS_ROUTINE(osInvalDCache, &corevisor::nothing)
PHC_OS_ROUTINE(osWritebackDCache, &corevisor::nothing)
PHC_OS_ROUTINE(osWritebackDCacheAll, &corevisor::nothing)
PHC_OS_ROUTINE(osSetIntMask, &corevisor::nothing)
PHC_OS_ROUTINE(osInvalICache, &corevisor::nothing)
PHC_OS_ROUTINE(__osDisableInt, &corevisor::nothing)
PHC_OS_ROUTINE(__osRestoreInt, &corevisor::nothing)
PHC_OS_ROUTINE(__osSetFpcCsr, &corevisor::none_present)

PHC_OS_ROUTINE(__checkHardware_msp, &corevisor::none_present)
PHC_OS_ROUTINE(__checkHardware_kmc, &corevisor::none_present)
PHC_OS_ROUTINE(__checkHardware_isv, &corevisor::none_present)
PHC_OS_ROUTINE(__osInitialize_msp, &corevisor::nothing)
PHC_OS_ROUTINE(__osInitialize_kmc, &corevisor::nothing)
PHC_OS_ROUTINE(__osInitialize_isv, &corevisor::nothing)
PHC_OS_ROUTINE(isPrintfInit, &corevisor::nothing)
PHC_OS_ROUTINE(is_proutSyncPrintf, &corevisor::printed)

// The debugger channel's send: the bytes go to standard output. Address and
// length are whole 64-bit registers. Both come from the guest: a length that
// is not a 32-bit count or a buffer outside RDRAM raises MemoryFault before
// anything is allocated or written. The result is the length, whole.
PHC_OS_ROUTINE(__osRdbSend, &corevisor::rdb_send)
