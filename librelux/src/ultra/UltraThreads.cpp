// Guest threads and message queues in register form. A thread argument of 0
// names the caller as the OS layer defines it; the blocking flag is passed on
// untouched, so only exactly 1 blocks. When game code reaches the message calls
// through the native routine table the continuation runtime carries them out
// itself; these wrappers serve imports and every other caller.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "librelux/src/ultra/WrapperArgs.h"

using namespace phc::guest;
using namespace relux::ultra::detail;

extern "C" {

void osCreateThread_relux(uint8_t* rdram, relux_context* ctx) {
    // The stack arguments are read before anything is created, so a bad stack
    // pointer leaves no half-made thread behind.
    const uint32_t stack_top = stack_arg(rdram, ctx, 16);
    const auto priority = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    corevisor::osCreateThread(rdram, arg32(ctx, a0), arg_s32(ctx, a1), arg32(ctx, a2), arg32(ctx, a3), stack_top,
                              priority);
}

void osStartThread_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osStartThread(rdram, arg32(ctx, a0)); }

void osStopThread_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osStopThread(rdram, arg32(ctx, a0)); }

void osDestroyThread_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osDestroyThread(rdram, arg32(ctx, a0));
}

// Threads hand the CPU over only by priority here; yielding to an equal one
// changes nothing the game relies on.
void osYieldThread_relux(uint8_t*, relux_context*) {}

void osSetThreadPri_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osSetThreadPri(rdram, arg32(ctx, a0), arg_s32(ctx, a1));
}

void osGetThreadPri_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osGetThreadPri(rdram, arg32(ctx, a0)));
}

void osGetThreadId_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osGetThreadId(rdram, arg32(ctx, a0)));
}

void osCreateMesgQueue_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osCreateMesgQueue(rdram, arg32(ctx, a0), arg32(ctx, a1), arg_s32(ctx, a2));
}

void osRecvMesg_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osRecvMesg(rdram, arg32(ctx, a0), arg32(ctx, a1), arg_s32(ctx, a2)));
}

void osSendMesg_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osSendMesg(rdram, arg32(ctx, a0), arg32(ctx, a1), arg_s32(ctx, a2)));
}

void osJamMesg_relux(uint8_t* rdram, relux_context* ctx) {
    set_result(ctx, corevisor::osJamMesg(rdram, arg32(ctx, a0), arg32(ctx, a1), arg_s32(ctx, a2)));
}

}  // extern "C"
