// The SDK's video interface calls and the event bindings in the form game code
// reaches them (name_relux): the OS layer's own functions behind the o32
// adapter. The on/off calls read only the low byte of a0, as the console's take
// a byte argument; the framebuffer queries return guest addresses,
// sign-extended like any 32-bit result.
#include "corevisor/src/vi/Vi.h"

#include "execution/continuation/Continuation.h"

namespace corevisor {
namespace {

void vi_black(uint8_t active) { osViBlack(active != 0); }
void vi_repeat_line(uint8_t active) { osViRepeatLine(active != 0); }

// The VI manager's work is done by the OS layer's VI thread.
void create_vi_manager() {}

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE(osViSetMode, &corevisor::osViSetMode)
PHC_OS_ROUTINE(osViSwapBuffer, &corevisor::osViSwapBuffer)
PHC_OS_ROUTINE(osViBlack, &corevisor::vi_black)
PHC_OS_ROUTINE(osViRepeatLine, &corevisor::vi_repeat_line)
PHC_OS_ROUTINE(osViSetSpecialFeatures, &corevisor::osViSetSpecialFeatures)
PHC_OS_ROUTINE(osViGetCurrentFramebuffer, &corevisor::osViGetCurrentFramebuffer)
PHC_OS_ROUTINE(osViGetNextFramebuffer, &corevisor::osViGetNextFramebuffer)
PHC_OS_ROUTINE(osCreateViManager, &corevisor::create_vi_manager)
PHC_OS_ROUTINE(osViSetEvent, &corevisor::osViSetEvent)
PHC_OS_ROUTINE(osSetEventMesg, &corevisor::osSetEventMesg)
// The scale calls take their one argument, a float, in f12.
PHC_OS_ROUTINE(osViSetXScale, &corevisor::osViSetXScale)
PHC_OS_ROUTINE(osViSetYScale, &corevisor::osViSetYScale)
