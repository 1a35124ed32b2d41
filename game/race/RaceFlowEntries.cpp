// The race's exit as the race front-end flow leaves it, minimal until the race
// flow takes it over: the race runs inside the flow task (id 2), and its exit
// phase hands the flow back to the race type select. A race that wins a
// pass would go on to the pass award (openPassAwardCelebrationFlow) instead.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/race/FunctionIds.h"

namespace game {

PHC_STEP_FUNCTION(finalizeRaceExitFlow) {
    game::setCurrentGameTaskCallback(rdram, game::addr::openRaceTypeSelectFlow, 0);
    PHC_END;
}

}  // namespace game
