// Guest time and timers in register form: the count register and the 64-bit
// time come back as the console returns them (the count zero-extended, the time
// split into v0 = high and v1 = low), and osSetTimer takes its interval, queue
// and message from the caller's stack.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/timers/Timers.h"
#include "librelux/src/ultra/WrapperArgs.h"

using namespace phc::guest;
using namespace relux::ultra::detail;

extern "C" {

void osGetCount_relux(uint8_t*, relux_context* ctx) {
    set_result_zero_extended(ctx, static_cast<uint32_t>(corevisor::osGetCount()));
}

void osSetCount_relux(uint8_t*, relux_context* ctx) { corevisor::osSetCount(arg32(ctx, a0)); }

void osGetTime_relux(uint8_t*, relux_context* ctx) { set_result64(ctx, corevisor::osGetTime()); }

void osSetTime_relux(uint8_t*, relux_context* ctx) { corevisor::osSetTime(arg_pair(ctx, a0, a1)); }

// a0 timer; a1 is the padding that aligns the 64-bit countdown to (a2, a3).
void osSetTimer_relux(uint8_t* rdram, relux_context* ctx) {
    const uint64_t interval = stack_pair(rdram, ctx, 16);
    const uint32_t queue = stack_arg(rdram, ctx, 24);
    const uint32_t message = stack_arg(rdram, ctx, 28);
    set_result(ctx, corevisor::osSetTimer(rdram, arg32(ctx, a0), arg_pair(ctx, a2, a3), interval, queue, message));
}

void osStopTimer_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osStopTimer(rdram, arg32(ctx, a0)));
}

}  // extern "C"
