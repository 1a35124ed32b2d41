// The video interface and the event bindings in register form. The on/off
// calls read only the low byte of a0, as the console's take a byte argument;
// the framebuffer queries return guest addresses, sign-extended like any
// 32-bit result.
#include "librelux/src/ultra/Ultra.h"

#include "corevisor/src/vi/Vi.h"
#include "execution/guest/O32Args.h"

using namespace phc::guest;
namespace o32 = phc::guest::o32;

namespace {

bool low_byte_set(const relux_context* ctx) { return (o32::arg(ctx, 0) & 0xFFu) != 0; }

}  // namespace

extern "C" {

void osViSetMode_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osViSetMode(rdram, o32::arg(ctx, 0)); }

void osViSwapBuffer_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osViSwapBuffer(rdram, o32::arg(ctx, 0)); }

void osViBlack_relux(uint8_t*, relux_context* ctx) { corevisor::osViBlack(low_byte_set(ctx)); }

void osViRepeatLine_relux(uint8_t*, relux_context* ctx) { corevisor::osViRepeatLine(low_byte_set(ctx)); }

void osViSetSpecialFeatures_relux(uint8_t*, relux_context* ctx) { corevisor::osViSetSpecialFeatures(o32::arg(ctx, 0)); }

void osViGetCurrentFramebuffer_relux(uint8_t*, relux_context* ctx) {
    o32::set_result(ctx, static_cast<int32_t>(corevisor::osViGetCurrentFramebuffer()));
}

void osViGetNextFramebuffer_relux(uint8_t*, relux_context* ctx) {
    o32::set_result(ctx, static_cast<int32_t>(corevisor::osViGetNextFramebuffer()));
}

void osViSetXScale_relux(uint8_t*, relux_context* ctx) { corevisor::osViSetXScale(ctx->f[12].fl); }
void osViSetYScale_relux(uint8_t*, relux_context* ctx) { corevisor::osViSetYScale(ctx->f[12].fl); }

// The VI manager's work is done by the OS layer's VI thread.
void osCreateViManager_relux(uint8_t*, relux_context*) {}

void osViSetEvent_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osViSetEvent(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), o32::arg(ctx, 2));
}

void osSetEventMesg_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osSetEventMesg(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), o32::arg(ctx, 2));
}

}  // extern "C"
