// The end of every race: once no frame is being rendered, the race's assets
// are released and the race hands over to the next screen by how it ended,
// or is built again when the player chose to race again from the pause menu.

#include "game/audio/FunctionIds.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

constexpr uint8_t kRaceAgain = 2;

struct RaceExit {
    uint32_t port;  // the next port whose Rumble Pak is set up
};

// The phase after the race: race again, or the screen the race's kind goes on to.
uint32_t nextPhase(const uint8_t* rdram) {
    if (load(rdram, raceSession + race_session::pauseCursor) == kRaceAgain) {
        return addr::initRaceSceneFlow;
    }
    if (load(rdram, raceSession + race_session::playerCount) == 1) {
        return load(rdram, frontEndSession + front_end_session::gameMode) == static_cast<uint8_t>(RaceMode::Challenge)
                   ? addr::openRaceTypeSelectFlow
                   : addr::openPassAwardCelebrationFlow;
    }
    return addr::openPostRaceControllerPakContinuePromptFlow;
}

}  // namespace

// Holds the picture and waits, frame by frame, until both frame buffers are
// free; all it keeps across frames is in guest memory.
PHC_STEP_FUNCTION(finalizeRaceExitFlow, RaceExit) {
    store(rdram, renderHold, 1);
    if (load(rdram, freeRenderTaskCount) != 2) {
        PHC_RETURN;
    }
    store(rdram, rumbleGate, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 0);
    updateRelocatableHeap(rdram);
    releaseMenuAssetHandles(rdram);
    store(rdram, renderHold, 0);
    store(rdram, renderSkipInterval, 0);
    PHC_CALL(stopSoundEffects);
    for (self.port = 0; self.port < 4; ++self.port) {
        PHC_CALL(requestRumbleMotorInit, self.port);
    }
    store(rdram, screenExitCode, 0);
    setCurrentGameTaskCallback(rdram, nextPhase(rdram), 0);
    requestMusicSequenceStop(rdram, 0);
    PHC_END;
}

}  // namespace game
