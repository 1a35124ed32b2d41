// Compiled on its own by the routine lists' tests, never linked: a routine
// defined with PHC_OS_ROUTINE compiles when a list names it and is refused
// when none does (PHC_REFUSED_UNLISTED).

#include "execution/continuation/Continuation.h"

namespace {

int32_t nothing_done() { return 0; }

}  // namespace

#if defined(PHC_REFUSED_UNLISTED)
PHC_OS_ROUTINE(osNotARoutine, &nothing_done)
#else
PHC_OS_ROUTINE(osGetTime, &nothing_done)
#endif
