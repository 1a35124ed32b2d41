// Race services other components call before the race's own code exists,
// each with the smallest body that keeps its side of the contract. Every
// block belongs to the component that calls it; the race's own code replaces
// a block's bodies when it lands.

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"

namespace game {

// ---- Race cameras, as the front-end menus use them ----
// resetRaceCameras clears camera 0's on-screen byte (+0xAC); the mode and the
// update do nothing yet beyond honouring the camera-mode lock.

namespace {
constexpr uint32_t kCameraOnScreen = 0xAC;  // s8
}  // namespace

PHC_STEP_FUNCTION(resetRaceCameras) {
    store_s8(rdram, raceCameras + kCameraOnScreen, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(setRaceCameraMode) {
    // While RaceSession +0x08 is set the mode stays; the modes themselves are
    // the race cameras' own.
    (void)load_u8(rdram, raceSession + race_session::cameraModeLock);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCamera) { PHC_END; }

}  // namespace game
