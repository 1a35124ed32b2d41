// Guest time and timers in register form: the count register and the 64-bit
// time come back as the console returns them (the count zero-extended, the time
// split into v0 = high and v1 = low), and osSetTimer takes its interval, queue
// and message from the caller's stack.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/timers/Timers.h"
#include "execution/guest/O32Args.h"

using namespace phc::guest;
namespace o32 = phc::guest::o32;

extern "C" {

void osGetCount_relux(uint8_t*, relux_context* ctx) {
    o32::set_result_zero_extended(ctx, static_cast<uint32_t>(corevisor::osGetCount()));
}

void osSetCount_relux(uint8_t*, relux_context* ctx) { corevisor::osSetCount(o32::arg(ctx, 0)); }

void osGetTime_relux(uint8_t*, relux_context* ctx) { o32::set_result64(ctx, corevisor::osGetTime()); }

void osSetTime_relux(uint8_t*, relux_context* ctx) { corevisor::osSetTime(o32::arg64(ctx, 0)); }

// a0 timer; a1 is the padding that aligns the 64-bit countdown to (a2, a3).
void osSetTimer_relux(uint8_t* rdram, relux_context* ctx) {
    const uint64_t interval = o32::arg64(rdram, ctx, 4);
    const uint32_t queue = o32::arg(rdram, ctx, 6);
    const uint32_t message = o32::arg(rdram, ctx, 7);
    o32::set_result(ctx, corevisor::osSetTimer(rdram, o32::arg(ctx, 0), o32::arg64(ctx, 2), interval, queue, message));
}

void osStopTimer_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osStopTimer(rdram, o32::arg(ctx, 0)));
}

}  // extern "C"
