// Must not compile, each case with its own message: the mistakes the form
// refuses. Built once per case with PHC_REFUSED_<CASE> defined; without any,
// it compiles.
#include "game/fixture/FunctionIds.h"
#include "game/frame/GameFunctions.h"

namespace game {

PHC_STEP_FUNCTION(formCallee) {
#if defined(PHC_REFUSED_OLD_BEGIN)
    // An old body that still opens its switch.
    PHC_BEGIN;
#endif
#if defined(PHC_REFUSED_ARG4)
    // The fifth argument read as if it were a register: it is a stack slot.
    store_u32(rdram, 0x80100000u, arg(ctx, 4));
#endif
#if defined(PHC_REFUSED_ID_AS_ADDRESS)
    // A function's id where a call through a guest pointer wants an address.
    PHC_CALL_POINTER(fn::formSpread);
#endif
#if defined(PHC_REFUSED_SIGNED_STORE_ON_CELL)
    // A typed cell written through the prelude's signed store, which would
    // choose the width again.
    store_s16(rdram, Cell<int16_t>{0x80100000u}, 1);
#endif
#if defined(PHC_REFUSED_ID_STORED)
    // A function's id stored where guest memory wants its address.
    store_u32(rdram, 0x80100000u, fn::formSpread);
#endif
    PHC_END;
}

}  // namespace game

#if defined(PHC_REFUSED_OUTSIDE_GAME)
// A function written outside namespace game, where its body would not find the
// prelude.
PHC_STEP_FUNCTION(formSpread) { PHC_END; }
#endif
