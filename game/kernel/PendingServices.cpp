// Services of later subsystems that the kernel calls, with the smallest bodies
// that keep the kernel's side of each contract: the Controller Pak operations
// the controller thread runs. Each is replaced by its own subsystem's
// function, which then takes over its Functions.def line.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

// The Controller Pak operations: they leave no results; the controller thread
// still sends its reply after each.
PHC_STEP_FUNCTION(probeControllerPak) { PHC_END; }
PHC_STEP_FUNCTION(checkControllerPakSaveStatus) { PHC_END; }
PHC_STEP_FUNCTION(readControllerPakSave) { PHC_END; }
PHC_STEP_FUNCTION(writeControllerPakSave) { PHC_END; }
PHC_STEP_FUNCTION(repairControllerPakId) { PHC_END; }
PHC_STEP_FUNCTION(readControllerPakFileStates) { PHC_END; }
PHC_STEP_FUNCTION(deleteControllerPakFile) { PHC_END; }
PHC_STEP_FUNCTION(updateControllerPakFreeSpaceInfo) { PHC_END; }

}  // namespace game
