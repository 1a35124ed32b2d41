// Must not compile, each case with its own message: the mistakes the form
// refuses. Built once per case with PHC_REFUSED_<CASE> defined; without any,
// it compiles.
#include "game/fixture/FunctionIds.h"
#include "game/frame/GameFunctions.h"

PHC_STEP_FUNCTION(formCallee) {
#if defined(PHC_REFUSED_OLD_BEGIN)
    // An old body that still opens its switch.
    PHC_BEGIN;
#endif
    PHC_END;
}
