// Services of the racer that other race code calls, with the smallest bodies
// that keep the callers' side of each contract. Each is replaced by the racer's
// own function, which then takes over its Functions.def line.

#include "game/frame/GameFunctions.h"
#include "game/race/FunctionIds.h"

namespace game {

// (line, pathPoint): the lane's sideways offset from the course's path; every
// lane runs on the path itself until the racer's lane tables are read.
PHC_STEP_FUNCTION(getRacePlayerPathOffset) {
    set_result(ctx, 0);
    PHC_END;
}

// (line, pathPoint, racerIndex): the racer's smoothed lane offset; 0 as above.
PHC_STEP_FUNCTION(updateRacePlayerSmoothedPathOffset) {
    set_result(ctx, 0);
    PHC_END;
}

}  // namespace game
