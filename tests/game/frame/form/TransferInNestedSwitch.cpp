// Must not compile: a transfer inside a nested switch would leave its resume
// point in that switch, where resuming could never reach it.
#include "game/fixture/FunctionIds.h"
#include "game/frame/GameFunctions.h"

namespace game {

PHC_STEP_FUNCTION(formCallee) {
    switch (phc::guest::o32::arg(ctx, 0)) {
        case 1:
            PHC_SAFEPOINT;
            break;
    }
    PHC_END;
}

}  // namespace game
