// The screens the screen flow opens, each with the smallest body that keeps
// its side of the flow's contract: it ends on its first pass, leaving the
// exit code that goes on (0) where a flow reads one, resuming the flow that
// opened it and removing its own task 4. The session fields a flow reads stay
// as the flow left them (the splitscreen select keeps FrontEndSession's game
// mode, for example). The multiplayer course select installs its camera hook
// as the real screen does. The ending's cast inits stand here too. Each
// screen's own code replaces its body here.

#include <cstdlib>
#include <string_view>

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
#include "game/screens/credits/EndingCreditsMemoryMap.h"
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

// The course menu entered from the race type select, in that screen's task:
// it ends the screen with 0, so the race type select's flow goes on.
PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromRaceTypeSelect) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

PHC_STEP_FUNCTION(initCharacterSelectCourseMenuFromRace) {
    game::endScreen(rdram, kGoOn, game::kRaceFlowTask);
    PHC_END;
}

// ---- The ending's cast (the credits screen creates them) ----
// Pippo leaves at once; Oriel's task stays for the debug bypass below.

namespace {
// Oriel's stand-in keeps the phase it saw last and how long it has stood.
constexpr uint32_t kBypassSeenPhase = callback_task::userArea + 0x40;    // u16
constexpr uint32_t kBypassStillFrames = callback_task::userArea + 0x44;  // u32
constexpr uint32_t kBypassFrames = 900;
constexpr uint16_t kBypassPhase = 0x42;

// PHC_ENDING_SKIP=1 lets the credits end while the cast is missing.
bool endingSkipRequested() {
    const char* value = std::getenv("PHC_ENDING_SKIP");
    return value != nullptr && std::string_view(value) == "1";
}
}  // namespace

void initEndingCreditsPippo(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }

// Without the whole cast the phase stops at the first value a missing actor
// would write and the credits never end. With the switch set, once the phase
// has stood still for 900 frames this writes 0x42, so the logo closes and the
// credits end.
void initEndingCreditsOriel(uint8_t* rdram, uint32_t task) {
    if (!endingSkipRequested()) {
        return;
    }
    const uint16_t phase = load_u16(rdram, endingCreditsPhase);
    uint32_t still = load_u32(rdram, task + kBypassStillFrames);
    if (phase != load_u16(rdram, task + kBypassSeenPhase)) {
        store_u16(rdram, task + kBypassSeenPhase, phase);
        still = 0;
    } else {
        ++still;
    }
    store_u32(rdram, task + kBypassStillFrames, still);
    if (still == kBypassFrames) {
        store_u16(rdram, endingCreditsPhase, kBypassPhase);
    }
}

PHC_PLAIN_FUNCTION(initEndingCreditsPippo)
PHC_PLAIN_FUNCTION(initEndingCreditsOriel)

// ---- The flows the main menu and the mode select start as task 4 ----
// Each ends on its first pass: the main menu's task 3, suspended at
// initMainMenu, goes on and this task 4 goes.

namespace {
void resumeMainMenu(uint8_t* rdram) {
    resumeGameTask(rdram, kMainMenuTask);
    removeGameTask(rdram, kScreenTask);
}
}  // namespace

PHC_STEP_FUNCTION(initTitleDemoRaceIntro) {
    resumeMainMenu(rdram);
    PHC_END;
}

PHC_STEP_FUNCTION(initMainMenuDemoRaceIntro) {
    resumeMainMenu(rdram);
    PHC_END;
}

PHC_STEP_FUNCTION(startMainMenuModePreviewRaceFlow) {
    resumeMainMenu(rdram);
    PHC_END;
}

PHC_STEP_FUNCTION(startTrainingCourseFlow) {
    resumeMainMenu(rdram);
    PHC_END;
}

}  // namespace game
