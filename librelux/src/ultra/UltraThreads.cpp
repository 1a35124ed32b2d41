// Guest threads and message queues in register form. A thread argument of 0
// names the caller as the OS layer defines it; the blocking flag is passed on
// untouched, so only exactly 1 blocks. When game code reaches the message calls
// through the native routine table the continuation runtime carries them out
// itself; these wrappers serve imports and every other caller.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/guest/O32Args.h"

using namespace phc::guest;
namespace o32 = phc::guest::o32;

extern "C" {

void osCreateThread_relux(uint8_t* rdram, relux_context* ctx) {
    // The stack arguments are read before anything is created, so a bad stack
    // pointer leaves no half-made thread behind.
    const uint32_t stack_top = o32::arg(rdram, ctx, 4);
    const auto priority = static_cast<int32_t>(o32::arg(rdram, ctx, 5));
    corevisor::osCreateThread(rdram, o32::arg(ctx, 0), static_cast<int32_t>(o32::arg(ctx, 1)), o32::arg(ctx, 2),
                              o32::arg(ctx, 3), stack_top, priority);
}

void osStartThread_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osStartThread(rdram, o32::arg(ctx, 0)); }

void osStopThread_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osStopThread(rdram, o32::arg(ctx, 0)); }

void osDestroyThread_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osDestroyThread(rdram, o32::arg(ctx, 0)); }

// Threads hand the CPU over only by priority here; yielding to an equal one
// changes nothing the game relies on.
void osYieldThread_relux(uint8_t*, relux_context*) {}

void osSetThreadPri_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osSetThreadPri(rdram, o32::arg(ctx, 0), static_cast<int32_t>(o32::arg(ctx, 1)));
}

void osGetThreadPri_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osGetThreadPri(rdram, o32::arg(ctx, 0)));
}

void osGetThreadId_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osGetThreadId(rdram, o32::arg(ctx, 0)));
}

void osCreateMesgQueue_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osCreateMesgQueue(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), static_cast<int32_t>(o32::arg(ctx, 2)));
}

void osRecvMesg_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(
        ctx, corevisor::osRecvMesg(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), static_cast<int32_t>(o32::arg(ctx, 2))));
}

void osSendMesg_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(
        ctx, corevisor::osSendMesg(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), static_cast<int32_t>(o32::arg(ctx, 2))));
}

void osJamMesg_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(
        ctx, corevisor::osJamMesg(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), static_cast<int32_t>(o32::arg(ctx, 2))));
}

}  // extern "C"
