// The screens the screen flow opens, each with the smallest body that keeps
// its side of the flow's contract: it ends on its first pass, leaving the
// exit code that goes on (0) where a flow reads one, resuming the flow that
// opened it and removing its own task 4. The session fields a flow reads stay
// as the flow left them (the splitscreen select keeps FrontEndSession's game
// mode, for example). The two camera screens install their camera hooks as
// the real screens do. Each screen's own code replaces its body here.

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuCameraObject.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"

namespace game {

namespace {

constexpr int32_t kGoOn = 0;

// Makes the first race camera the menu camera, updated by `hook`.
void installMenuCamera(uint8_t* rdram, uint32_t hook) {
    store_u32(rdram, game::raceCameras + game::race_camera::updateFunction, hook);
    store_u32(rdram, game::frontEndSession + game::front_end_session::menuCamera, game::raceCameras);
}

}  // namespace

// ---- The race front-end flow's screens (task 2 resumes) ----

// The race setup screen's save stage (its entry runs as a phase of the screen's
// task after the player count menu): hands the task on to the rumble check at
// once, as the save menu does when every player is ready; every save image
// stays as it is.
PHC_STEP_FUNCTION(initRaceSetupSaveMenu) {
    setCurrentGameTaskCallback(rdram, addr::updateRaceSetupRumblePrompt, 0);
    createCallbackTask(rdram, addr::initControllerPakRumbleCheckPrompt, 0, 100);
    store_u8(rdram, rumblePromptState, 6);
    store_u8(rdram, rumblePromptAllReady, 0);
    phc::guest::store_u16(rdram, rumblePromptMessage, 2);
    PHC_END;
}

PHC_STEP_FUNCTION(initCharacterSelectMenu) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

// The game mode (FrontEndSession +0x02) stays the one the flow holds.
PHC_STEP_FUNCTION(initRaceSplitscreenSelectMenu) {
    store_u8(rdram, game::frontEndSession + game::front_end_session::splitscreenStarted, 0);
    store_u8(rdram, game::frontEndSession + game::front_end_session::raceTypeChosen, 0);
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initRaceTypeSelectMenu) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initCourseSelectMenu) {
    game::endScreenWithoutResult(rdram, game::kRaceFlowTask);
    PHC_END;
}

// Aims the first race camera at the course previews with the menu camera.
PHC_STEP_FUNCTION(initMultiplayerCourseSelectMenu) {
    installMenuCamera(rdram, addr::updateMenuCameraObjectLookAtOriginCallback);
    store_u8(rdram, frontEndSession + front_end_session::courseListState, 0);
    store_u8(rdram, frontEndSession + front_end_session::setupValue, 0);
    store_u8(rdram, frontEndSession + front_end_session::modeMenuChoice, 0);
    endScreen(rdram, kGoOn, kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromPlayerSelect) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromRace) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initPassAwardCelebration) {
    game::endScreenWithoutResult(rdram, game::kRaceFlowTask);
    PHC_END;
}

// Sets the ending's camera up as the credits do (distance, angle X, the target
// offset 74 units down) with the target-offset hook; the ending's animation
// bank is not loaded, since nothing animates.
PHC_STEP_FUNCTION(initEndingCreditsFlow) {
    installMenuCamera(rdram, addr::updateMenuCameraObjectWithTargetOffsetCallback);
    store_u32(rdram, raceCameras + race_camera::distance, 0x05D24000);
    phc::guest::store_u16(rdram, raceCameras + race_camera::pitch, 0x0FC0);
    store_u32(rdram, menuCameraTargetOffset + 0, 0);
    store_u32(rdram, menuCameraTargetOffset + 4, 0xFFB60000);
    store_u32(rdram, menuCameraTargetOffset + 8, 0);
    endScreenWithoutResult(rdram, kRaceFlowTask);
    PHC_END;
}

}  // namespace game
