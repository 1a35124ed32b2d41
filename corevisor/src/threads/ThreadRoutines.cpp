// The SDK's thread calls in the form game code reaches them (name_relux): the
// OS layer's own functions behind the o32 adapter. Reached through the native
// routine table, stopping the calling thread is the continuation runtime's; the
// routine serves imports and every other caller. The stack arguments of
// osCreateThread are read before the call, so a bad stack pointer leaves no
// half-made thread behind.
#include "corevisor/src/threads/Threads.h"

namespace corevisor {
namespace {

// Threads hand the CPU over only by priority here; yielding to an equal one
// changes nothing the game relies on.
void yield_thread() {}

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE(osCreateThread, &corevisor::osCreateThread)
PHC_OS_ROUTINE(osStartThread, &corevisor::osStartThread)
PHC_OS_ROUTINE(osStopThread, &corevisor::osStopThread)
PHC_OS_ROUTINE(osDestroyThread, &corevisor::osDestroyThread)
PHC_OS_ROUTINE(osYieldThread, &corevisor::yield_thread)
PHC_OS_ROUTINE(osSetThreadPri, &corevisor::osSetThreadPri)
PHC_OS_ROUTINE(osGetThreadPri, &corevisor::osGetThreadPri)
PHC_OS_ROUTINE(osGetThreadId, &corevisor::osGetThreadId)
