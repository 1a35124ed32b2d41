// The SDK's time calls in the form game code reaches them (name_relux): the OS
// layer's own functions behind the o32 adapter. The count register comes back
// zero-extended, the 64-bit time as v0 = high and v1 = low; osSetTimer takes
// its timer in a0, the 64-bit countdown in (a2, a3) (a1 is the padding that
// aligns it) and its interval, queue and message from the caller's stack.
#include "corevisor/src/timers/Timers.h"

#include "execution/continuation/Continuation.h"

namespace corevisor {
namespace {

// The count register is 32 bits wide.
uint32_t count_register() { return static_cast<uint32_t>(osGetCount()); }
void set_count_register(uint32_t value) { osSetCount(value); }

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE_ZERO_EXTENDED(osGetCount, &corevisor::count_register)
PHC_OS_ROUTINE(osSetCount, &corevisor::set_count_register)
PHC_OS_ROUTINE(osGetTime, &corevisor::osGetTime)
PHC_OS_ROUTINE(osSetTime, &corevisor::osSetTime)
PHC_OS_ROUTINE(osSetTimer, &corevisor::osSetTimer)
PHC_OS_ROUTINE(osStopTimer, &corevisor::osStopTimer)
