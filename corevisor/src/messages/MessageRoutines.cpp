// The SDK's message-queue calls and osVirtualToPhysical in the form game code
// reaches them (name_relux): the OS layer's own functions behind the o32
// adapter. The blocking flag is passed on untouched, so only exactly 1 blocks.
// Reached through the native routine table the continuation runtime carries
// the message calls out itself; these serve imports and every other caller.
#include "corevisor/src/messages/Messages.h"

#include "execution/continuation/Continuation.h"

PHC_OS_ROUTINE(osCreateMesgQueue, &corevisor::osCreateMesgQueue)
PHC_OS_ROUTINE(osRecvMesg, &corevisor::osRecvMesg)
PHC_OS_ROUTINE(osSendMesg, &corevisor::osSendMesg)
PHC_OS_ROUTINE(osJamMesg, &corevisor::osJamMesg)
PHC_OS_ROUTINE_ZERO_EXTENDED(osVirtualToPhysical, &corevisor::osVirtualToPhysical)
