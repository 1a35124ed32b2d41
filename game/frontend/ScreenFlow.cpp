// The screen flow router: the start-up flow (task 0) and the race front-end
// flow (task 2). Each phase sits in callback slot 0 of its flow task. An open
// phase switches the flow to the phase that will read the screen's result,
// creates the screen as task 4 and suspends the flow; the screen's last phase
// leaves screenExitCode, resumes the flow and removes task 4, so the handle
// phase runs on the pass after that and the phase it picks one pass later.

#include "game/frontend/ScreenFlow.h"

#include <atomic>
#include <cstdio>

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuPanels.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/race/FunctionIds.h"
#include "game/race/RacePackedTime.h"
#include "game/race/flow/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/boards/FunctionIds.h"
#include "game/screens/characters/FunctionIds.h"
#include "game/screens/courses/FunctionIds.h"
#include "game/screens/credits/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/select/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kStartButton = 0x1000;
constexpr uint32_t kBackCode = 1;
// A screen's fade level once its last frame is covered.
constexpr int32_t kCoveredLevel = 255;

void switchPhase(uint8_t* rdram, uint32_t phase) { setCurrentGameTaskCallback(rdram, phase, 0); }

// The open pattern: the phase after the screen first, then the screen, then
// the flow goes to sleep until the screen resumes it.
void openScreen(uint8_t* rdram, uint32_t nextPhase, uint32_t screen, uint32_t flowTask) {
    switchPhase(rdram, nextPhase);
    createGameTask(rdram, kScreenTask, screen, kFrontEndTaskPriority);
    suspendGameTask(rdram, flowTask);
}

void openRaceScreen(uint8_t* rdram, uint32_t nextPhase, uint32_t screen) {
    openScreen(rdram, nextPhase, screen, kRaceFlowTask);
}

int32_t exitCode(const uint8_t* rdram) { return load(rdram, screenExitCode); }

// The handle pattern: code 1 is cleared and goes back, any other goes on.
void handleExitCode(uint8_t* rdram, uint32_t backPhase, uint32_t goOnPhase) {
    if (exitCode(rdram) == kBackCode) {
        store(rdram, screenExitCode, 0);
        switchPhase(rdram, backPhase);
    } else {
        switchPhase(rdram, goOnPhase);
    }
}

uint8_t gameMode(const uint8_t* rdram) { return load(rdram, frontEndSession + front_end_session::gameMode); }
uint8_t playerCount(const uint8_t* rdram) { return load(rdram, raceSession + race_session::playerCount); }

// A session value the flow has no entry for keeps the game's behaviour (it
// may be intended); it is reported once per field, for whoever wonders why the
// front end stands still or takes an unusual branch.
void reportUnlistedValueOnce(std::atomic<bool>& reported, const char* field, uint32_t value, const char* what) {
    if (!reported.exchange(true)) {
        std::fprintf(stderr, "[front end] %s %u is outside the flow's table: %s\n", field, value, what);
    }
}
std::atomic<bool> unlistedGameModeReported{false};
std::atomic<bool> unlistedPlayerCountReported{false};

uint8_t checkedPlayerCount(const uint8_t* rdram) {
    const uint8_t players = playerCount(rdram);
    if (players > 4) {
        reportUnlistedValueOnce(unlistedPlayerCountReported, "RaceSession player count", players,
                                "routed as more than one player");
    }
    return players;
}

// The new-game defaults of the port-0 save image.
constexpr uint32_t kCourseCount = 11;
constexpr uint32_t kEntriesPerCourse = 5;

void storePackedTime(uint8_t* rdram, uint32_t address, int8_t minutes, int8_t seconds) {
    store(rdram, address + race_packed_time::minutes, minutes);
    store(rdram, address + race_packed_time::seconds, seconds);
    store(rdram, address + race_packed_time::fraction, 0);
}

}  // namespace

void endScreen(uint8_t* rdram, int32_t code, uint32_t flowTask) {
    store(rdram, screenExitCode, static_cast<uint32_t>(code));
    endScreenWithoutResult(rdram, flowTask);
}

void endScreenWithoutResult(uint8_t* rdram, uint32_t flowTask) {
    resumeGameTask(rdram, flowTask);
    removeGameTask(rdram, kScreenTask);
}

ScreenFadeOut stepScreenFadeOut(uint8_t* rdram, Cell<int32_t> levelWord, int16_t step, uint32_t flowTask) {
    if (load(rdram, levelWord) == kCoveredLevel) {
        // Covered: the assets go only once no frame in flight can read them.
        if (load(rdram, freeRenderTaskCount) != 2) {
            return ScreenFadeOut::Waiting;
        }
        releaseMenuAssetHandles(rdram);
        store(rdram, renderHold, 0);
        store(rdram, renderSkipInterval, 0);
        endScreenWithoutResult(rdram, flowTask);
        return ScreenFadeOut::Ended;
    }
    const int32_t next = stepMenuFadeAlpha(rdram, load(rdram, levelWord), step, 1);
    store(rdram, levelWord, next);
    if (next == kCoveredLevel) {
        store(rdram, renderHold, 1);
        return ScreenFadeOut::Covered;
    }
    return ScreenFadeOut::Fading;
}

bool stepMenuFadeOut(uint8_t* rdram, int16_t step, uint32_t next, MenuFadeEnd end) {
    const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) + step);
    store(rdram, menuFadeAlpha, alpha);
    if (end == MenuFadeEnd::PastCovered ? alpha <= kCoveredLevel : alpha < kCoveredLevel) {
        return false;
    }
    if (end != MenuFadeEnd::AtCoveredUnclamped) {
        store(rdram, menuFadeAlpha, kCoveredLevel);
    }
    store(rdram, renderHold, 1);
    switchPhase(rdram, next);
    return true;
}

// ---- Start-up flow (task 0) ----

void routeStartupControllerPakFlow(uint8_t* rdram) {
    if ((load(rdram, inputHeld[0]) & kStartButton) != 0) {
        switchPhase(rdram, addr::openStartupControllerPakFileDeleteFlow);
    } else {
        switchPhase(rdram, addr::openStartupReplaySaveMessageFlow);
    }
}

void openStartupControllerPakFileDeleteFlow(uint8_t* rdram) {
    openScreen(rdram, addr::openStartupReplaySaveMessageFlow, addr::initControllerPakFileDeleteFlow, kStartupFlowTask);
}

void openStartupReplaySaveMessageFlow(uint8_t* rdram) {
    openScreen(rdram, addr::enterMainMenuAfterStartupControllerPakFlow, addr::initControllerPakReplaySaveMessageFlow,
               kStartupFlowTask);
}

void enterMainMenuAfterStartupControllerPakFlow(uint8_t* rdram) {
    createGameTask(rdram, kMainMenuTask, addr::enterMainMenuFromRace, kFrontEndTaskPriority);
    removeGameTask(rdram, kStartupFlowTask);
}

// ---- Race front-end flow (task 2) ----

void initNewGameSaveData(uint8_t* rdram) {
    const uint32_t save = controllerPakSaveData;
    for (uint32_t c = 0; c < kCourseCount; ++c) {
        for (uint32_t j = 0; j < kEntriesPerCourse; ++j) {
            storePackedTime(rdram, save + controller_pak_save::timeTrialTimes + 20 * c + 4 * j, 3, 59);
            storePackedTime(rdram, save + controller_pak_save::courseRecordTimes + 20 * c + 4 * j, 3, 0);
            store(rdram, save + controller_pak_save::trickAttackHolders.at(kEntriesPerCourse * c + j),
                  static_cast<uint8_t>(j));
            store(rdram, save + controller_pak_save::timeTrialHolders.at(kEntriesPerCourse * c + j),
                  static_cast<uint8_t>(j));
            store(rdram, save + controller_pak_save::scoreAttackCounts.at(kEntriesPerCourse * c + j), 0);
            store(rdram, save + controller_pak_save::scoreAttackHolders.at(kEntriesPerCourse * c + j),
                  static_cast<uint8_t>(j));
            store(rdram, save + controller_pak_save::courseRecordHolders.at(kEntriesPerCourse * c + j),
                  static_cast<uint8_t>(j));
            store(rdram, save + controller_pak_save::trickAttackScores.at(kEntriesPerCourse * c + j), 0);
        }
        storePackedTime(rdram, save + controller_pak_save::timeTrialSplitTimes + 4 * c, 1, 24);
        store(rdram, save + controller_pak_save::bestScores.at(c), 0);
    }
    // Each of the nine replay slots empty: its length 0.
    for (uint32_t i = 0; i < kReplayDirectoryEntries; ++i) {
        store(rdram,
              save + controller_pak_save::replayDirectory + replay_directory_entry::size * i +
                  replay_directory_entry::length,
              0);
    }
    store(rdram, raceSession + race_session::playerCount, 1);
    store(rdram, raceSession + race_session::raceType, 0);
    store(rdram, raceSession + race_session::courseId, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 0);
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t player = racePlayers + kRacePlayerSize * i;
        store(rdram, player + race_player::setupCharacter, 0);
        store(rdram, player + race_player::setupBoard, 0);
        store(rdram, player + race_player::setupBoardTexture, 0);
        store(rdram, player + race_player::money, 0);
        store(rdram, player + race_player::saveField18, 0);
    }
    store(rdram, frontEndSession + front_end_session::gameMode, 0);
    switchPhase(rdram, addr::openRaceSetupMenuFlow);
}

void openRaceSetupMenuFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::routeRaceCharacterSetupFlow, addr::initRaceSetupMenu);
}

void openRaceCharacterSelectMenuFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::routeRaceCharacterSetupFlow, addr::initCharacterSelectMenu);
}

void routeRaceCharacterSetupFlow(uint8_t* rdram) {
    if (checkedPlayerCount(rdram) > 1) {
        switchPhase(rdram, addr::openPlayerSelectCourseMenuFlow);
    } else {
        switchPhase(rdram, addr::openRaceSplitscreenSelectFlow);
    }
}

void openRaceSplitscreenSelectFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::handleRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu);
}

void handleRaceSplitscreenSelectFlow(uint8_t* rdram) {
    if (exitCode(rdram) == kBackCode) {
        store(rdram, screenExitCode, 0);
        switchPhase(rdram, addr::openRaceCharacterSelectMenuFlow);
        return;
    }
    switch (gameMode(rdram)) {
        case 0:
        case 2:
            switchPhase(rdram, addr::openMultiplayerCourseSelectFlow);
            break;
        case 1:
            switchPhase(rdram, addr::openRaceTypeSelectFlow);
            break;
        case 3:
            switchPhase(rdram, addr::openSinglePlayerCourseSelectFlow);
            break;
        case 4:
            switchPhase(rdram, addr::openRaceRecordSaveOptionsFlow);
            break;
        default:
            // No switch: this phase runs again every pass and changes nothing.
            reportUnlistedValueOnce(unlistedGameModeReported, "FrontEndSession game mode", gameMode(rdram),
                                    "the splitscreen select's handler stays in place");
            break;
    }
}

void openRaceTypeSelectFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::handleRaceTypeSelectFlow, addr::initRaceTypeSelectMenu);
}

void handleRaceTypeSelectFlow(uint8_t* rdram) {
    handleExitCode(rdram, addr::openRaceSplitscreenSelectFlow, addr::openMultiplayerCourseSelectFlow);
}

void openSinglePlayerCourseSelectFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::openRaceSplitscreenSelectFlow, addr::initCourseSelectMenu);
}

void openRaceRecordSaveOptionsFlow(uint8_t* rdram) {
    store(rdram, rumblePakPortMask, 0);
    openRaceScreen(rdram, addr::handleRaceRecordSaveOptionsFlow, addr::initControllerPakRaceRecordSaveFlow);
}

void handleRaceRecordSaveOptionsFlow(uint8_t* rdram) {
    handleExitCode(rdram, addr::openRaceSplitscreenSelectFlow, addr::exitRaceFlowToMainMenu);
}

void openMultiplayerCourseSelectFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::handleMultiplayerCourseSelectFlow, addr::initMultiplayerCourseSelectMenu);
}

void handleMultiplayerCourseSelectFlow(uint8_t* rdram) {
    if (exitCode(rdram) != kBackCode) {
        // The race runs inside the flow task from the next pass.
        switchPhase(rdram, addr::initRaceRecordSettingsFlow);
        return;
    }
    store(rdram, screenExitCode, 0);
    if (checkedPlayerCount(rdram) > 1) {
        switchPhase(rdram, addr::openPlayerSelectCourseMenuFlow);
    } else {
        switchPhase(rdram, addr::openRaceCourseMenuFlow);
    }
}

void openPlayerSelectCourseMenuFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::handlePlayerSelectCourseMenuFlow, addr::initCharacterSelectCourseMenuFromPlayerSelect);
}

// Any non-zero code goes back here, not only 1.
void handlePlayerSelectCourseMenuFlow(uint8_t* rdram) {
    if (exitCode(rdram) != 0) {
        store(rdram, screenExitCode, 0);
        switchPhase(rdram, addr::openRaceCharacterSelectMenuFlow);
    } else {
        switchPhase(rdram, addr::openMultiplayerCourseSelectFlow);
    }
}

// The limited course list hands back to the handler of the screen that led
// to it: the race type select in game mode 1, else the splitscreen select.
void openRaceCourseMenuFlow(uint8_t* rdram) {
    const uint32_t handler =
        gameMode(rdram) == 1 ? addr::handleRaceTypeSelectFlow : addr::handleRaceSplitscreenSelectFlow;
    openRaceScreen(rdram, handler, addr::initCharacterSelectCourseMenuFromRace);
}

void openPassAwardCelebrationFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::openEndingCreditsIfUnlockedFlow, addr::initPassAwardCelebration);
}

void openEndingCreditsIfUnlockedFlow(uint8_t* rdram) {
    switchPhase(rdram, addr::openRaceSplitscreenSelectFlow);
    if (load(rdram, pendingEndingCreditsFlag) != 0) {
        createGameTask(rdram, kScreenTask, addr::initEndingCreditsFlow, kFrontEndTaskPriority);
        suspendGameTask(rdram, kRaceFlowTask);
    }
}

void openPostRaceControllerPakContinuePromptFlow(uint8_t* rdram) {
    openRaceScreen(rdram, addr::handleControllerPakContinuePromptFlow, addr::initControllerPakContinuePromptFlow);
}

void handleControllerPakContinuePromptFlow(uint8_t* rdram) {
    handleExitCode(rdram, addr::exitRaceFlowToMainMenu, addr::openRaceCharacterSelectMenuFlow);
}

PHC_PLAIN_FUNCTION(routeStartupControllerPakFlow)
PHC_PLAIN_FUNCTION(openStartupControllerPakFileDeleteFlow)
PHC_PLAIN_FUNCTION(openStartupReplaySaveMessageFlow)
PHC_PLAIN_FUNCTION(enterMainMenuAfterStartupControllerPakFlow)
PHC_PLAIN_FUNCTION(initNewGameSaveData)
PHC_PLAIN_FUNCTION(openRaceSetupMenuFlow)
PHC_PLAIN_FUNCTION(openRaceCharacterSelectMenuFlow)
PHC_PLAIN_FUNCTION(routeRaceCharacterSetupFlow)
PHC_PLAIN_FUNCTION(openRaceSplitscreenSelectFlow)
PHC_PLAIN_FUNCTION(handleRaceSplitscreenSelectFlow)
PHC_PLAIN_FUNCTION(openRaceTypeSelectFlow)
PHC_PLAIN_FUNCTION(handleRaceTypeSelectFlow)
PHC_PLAIN_FUNCTION(openSinglePlayerCourseSelectFlow)
PHC_PLAIN_FUNCTION(openRaceRecordSaveOptionsFlow)
PHC_PLAIN_FUNCTION(handleRaceRecordSaveOptionsFlow)
PHC_PLAIN_FUNCTION(openMultiplayerCourseSelectFlow)
PHC_PLAIN_FUNCTION(handleMultiplayerCourseSelectFlow)
PHC_PLAIN_FUNCTION(openPlayerSelectCourseMenuFlow)
PHC_PLAIN_FUNCTION(handlePlayerSelectCourseMenuFlow)
PHC_PLAIN_FUNCTION(openRaceCourseMenuFlow)
PHC_PLAIN_FUNCTION(openPassAwardCelebrationFlow)
PHC_PLAIN_FUNCTION(openEndingCreditsIfUnlockedFlow)
PHC_PLAIN_FUNCTION(openPostRaceControllerPakContinuePromptFlow)
PHC_PLAIN_FUNCTION(handleControllerPakContinuePromptFlow)

// ---- The phases that wait: the asset load and the rumble initialisation ----

namespace {
// The port whose rumble pak is being initialised.
struct RumblePorts {
    uint32_t port;
};
constexpr uint32_t kControllerPorts = 4;
}  // namespace

// Loads the persistent menu asset into slot 6, lays the callback tasks out
// for the menus and starts the countdown.
PHC_STEP_FUNCTION(initStartupControllerPakFlow) {
    PHC_CALL(loadCompressedRomAsset, kPersistentMenuAssetRomStart, kPersistentMenuAssetRomEnd, 6);
    initCallbackTaskScheduler(rdram, 0);
    store(rdram, screenWord(rdram, startup_flow_task::rumbleCountdown), static_cast<uint32_t>(kStartupRumbleCountdown));
    setCurrentGameTaskCallback(rdram, addr::waitStartupRumbleInit, 0);
    PHC_END;
}

// Counts down; at 0 initialises the rumble paks of the four ports in order.
PHC_STEP_FUNCTION(waitStartupRumbleInit, RumblePorts) {
    {
        const Cell<uint32_t> word = screenWord(rdram, startup_flow_task::rumbleCountdown);
        const uint32_t left = load(rdram, word) - 1;
        store(rdram, word, left);
        if (left != 0) {
            PHC_RETURN;
        }
    }
    for (self.port = 0; self.port < kControllerPorts; ++self.port) {
        PHC_CALL(requestRumbleMotorInit, self.port);
    }
    setCurrentGameTaskCallback(rdram, addr::routeStartupControllerPakFlow, 0);
    PHC_END;
}

// Leaves the race front end for the title: the rumble paks again, the music
// stopped, the title and main menu recreated, and the flow task gone.
PHC_STEP_FUNCTION(exitRaceFlowToMainMenu, RumblePorts) {
    for (self.port = 0; self.port < kControllerPorts; ++self.port) {
        PHC_CALL(requestRumbleMotorInit, self.port);
    }
    PHC_CALL(requestMusicSequenceStop, 0);
    createGameTask(rdram, kMainMenuTask, addr::enterMainMenuFromRace, kFrontEndTaskPriority);
    removeGameTask(rdram, kRaceFlowTask);
    PHC_END;
}

}  // namespace game
