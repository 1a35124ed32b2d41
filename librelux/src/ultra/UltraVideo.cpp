// The video interface and the event bindings in register form. The on/off
// calls read only the low byte of a0, as the console's take a byte argument;
// the framebuffer queries return guest addresses, sign-extended like any
// 32-bit result.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/vi/Vi.h"
#include "librelux/src/ultra/WrapperArgs.h"

using namespace phc::guest;
using namespace relux::ultra::detail;

namespace {

bool low_byte_set(const relux_context* ctx) { return (arg32(ctx, a0) & 0xFFu) != 0; }

}  // namespace

extern "C" {

void osViSetMode_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osViSetMode(rdram, arg32(ctx, a0)); }

void osViSwapBuffer_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osViSwapBuffer(rdram, arg32(ctx, a0)); }

void osViBlack_relux(uint8_t*, relux_context* ctx) { corevisor::osViBlack(low_byte_set(ctx)); }

void osViRepeatLine_relux(uint8_t*, relux_context* ctx) { corevisor::osViRepeatLine(low_byte_set(ctx)); }

void osViSetSpecialFeatures_relux(uint8_t*, relux_context* ctx) {
    corevisor::osViSetSpecialFeatures(arg32(ctx, a0));
}

void osViGetCurrentFramebuffer_relux(uint8_t*, relux_context* ctx) {
    set_result(ctx, static_cast<int32_t>(corevisor::osViGetCurrentFramebuffer()));
}

void osViGetNextFramebuffer_relux(uint8_t*, relux_context* ctx) {
    set_result(ctx, static_cast<int32_t>(corevisor::osViGetNextFramebuffer()));
}

void osViSetXScale_relux(uint8_t*, relux_context* ctx) { corevisor::osViSetXScale(ctx->f[12].fl); }
void osViSetYScale_relux(uint8_t*, relux_context* ctx) { corevisor::osViSetYScale(ctx->f[12].fl); }

// The VI manager's work is done by the OS layer's VI thread.
void osCreateViManager_relux(uint8_t*, relux_context*) {}

void osViSetEvent_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osViSetEvent(rdram, arg32(ctx, a0), arg32(ctx, a1), arg32(ctx, a2));
}

void osSetEventMesg_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osSetEventMesg(rdram, arg32(ctx, a0), arg32(ctx, a1), arg32(ctx, a2));
}

}  // extern "C"
