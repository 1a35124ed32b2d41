// The race task's first phase: the whole race scene built from the front
// end's choices in one pass (its loaders take several scheduler steps): the
// racers and their computer characters, a time trial's input history and the
// ghost of its stored record, the course and character assets, the cameras
// and the full view, the racers, HUD and course tasks, then the field race's
// opening or the countdown of the other modes. Choices out of range are
// refused as if the player had backed out of the course select; a heap block
// that cannot be had leaves the time trial without recording or without a
// ghost, and a countdown that cannot be created releases the racers at once.

#include <atomic>
#include <cstdio>

#include "game/audio/FunctionIds.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

namespace history = race_input_history;

constexpr int16_t kFirstOrder = 100;
constexpr uint32_t kFieldRaceQuotas = 1;
constexpr uint32_t kSoloRaceQuotas = 2;
constexpr uint32_t kOpeningHold = 30;

std::atomic<bool> reportedBadSetUp{false};

uint8_t session(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, raceSession + field); }
uint8_t raceMode(const uint8_t* rdram) { return load(rdram, frontEndSession + front_end_session::gameMode); }
uint32_t courseIndex(const uint8_t* rdram) {
    return static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
}
uint32_t racer(uint32_t index) { return racePlayerRecord(index); }

// Why the front end's choices cannot make a race, or nullptr.
const char* setUpOutOfRange(const uint8_t* rdram) {
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    const uint8_t players = session(rdram, race_session::playerCount);
    if (course < 0 || course >= kRaceCourseIdCount) {
        return "course id";
    }
    if (players < 1 || players > kRaceMaxPlayers) {
        return "player count";
    }
    if (raceMode(rdram) >= kRaceModeCount) {
        return "race mode";
    }
    // Only a challenge reads the challenge type; the race type screen's
    // "back" leaves its highlight there for the other modes to ignore.
    if (raceMode(rdram) == static_cast<uint8_t>(RaceMode::Challenge) &&
        session(rdram, race_session::challengeType) >= kChallengeTypeCount) {
        return "challenge type";
    }
    return nullptr;
}

// Steps 1 to 8: the control block's fields and the racers' set-up bytes.
void clearRaceSession(uint8_t* rdram) {
    store(rdram, raceSession + race_session::freezeFlag, 0);
    store(rdram, raceSession + race_session::pauseCursor, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 0);
    store(rdram, raceSession + race_session::titleDemoFlag, 0);
    store(rdram, raceSession + race_session::trainingFlag, 0);
    store(rdram, raceSession + race_session::modePreviewIndex, 0);
    store(rdram, raceSession + race_session::resultState, 0);
    store(rdram, pendingEndingCreditsFlag, 0);
}

// The computer racers' characters: one cursor over the course's candidates,
// never reset, so each candidate is offered once; a candidate a player holds
// is passed over. Then each one's board from the course's board table.
void chooseComputerCharacters(uint8_t* rdram) {
    const uint32_t players = session(rdram, race_session::playerCount);
    uint32_t cursor = raceCpuCharacterTable + 4 * courseIndex(rdram);
    for (uint32_t k = players; k < kRacePlayerCount; ++k) {
        uint8_t character = 0;
        bool taken = true;
        while (taken) {
            character = load_u8(rdram, cursor);
            ++cursor;
            taken = false;
            for (uint32_t p = 0; p < players; ++p) {
                taken = taken || load(rdram, racer(p) + race_player::characterId) == character;
            }
        }
        store(rdram, racer(k) + race_player::characterId, character);
        const uint32_t board = load(rdram, raceCpuBoardTable.at(courseIndex(rdram))) + race_cpu_board::size * character;
        store(rdram, racer(k) + race_player::boardId, load(rdram, board + race_cpu_board::boardId));
        store(rdram, racer(k) + race_player::boardTextureIndex, load(rdram, board + race_cpu_board::boardVariant));
    }
}

void assignRacers(uint8_t* rdram) {
    const uint32_t players = session(rdram, race_session::playerCount);
    const uint8_t chance = players == 1 ? load(rdram, raceSinglePlayerChanceTable.at(courseIndex(rdram))) : 0;
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t r = racer(i);
        store(rdram, r + race_player::cpuControlled, i < players ? 0 : 1);
        store(rdram, r + race_player::actionUseChance, chance);
        store(rdram, r + race_player::itemUseChance, chance);
        store(rdram, r + race_player::targetLane, static_cast<uint8_t>(i));
        store(rdram, r + race_player::characterId, load(rdram, r + race_player::setupCharacter));
        store(rdram, r + race_player::boardId, load(rdram, r + race_player::setupBoard));
        store(rdram, r + race_player::boardTextureIndex, load(rdram, r + race_player::setupBoardTexture));
    }
    if (players < kRacePlayerCount) {
        chooseComputerCharacters(rdram);
    }
    const bool field = raceMode(rdram) == static_cast<uint8_t>(RaceMode::FieldRace);
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, racer(i) + race_player::isRacing, field || i == 0 ? 1 : 0);
    }
    store(rdram, raceSession + race_session::activeRacerCount, field ? 4 : 1);
    if (!field) {
        store(rdram, raceSession + race_session::lapTotal, 1);
    }
    store(rdram, raceSession + race_session::orderCounter, kFirstOrder);
    initCallbackTaskScheduler(rdram, field ? kFieldRaceQuotas : kSoloRaceQuotas);
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, racer(i) + race_player::isGhost, 0);
        store(rdram, racer(i) + race_player::recordInput, 0);
        store(rdram, racer(i) + race_player::playbackInput, 0);
    }
}

// Step 9.3: the course's entry in the stored replays' directory: courses 0 to
// 6 and 8, 9 (as 7, 8); course 7 has none, and neither has course 10, whose
// entry would lie past the nine slots. 0 when the course has no stored run.
uint32_t storedReplayEntry(const uint8_t* rdram) {
    const uint32_t course = courseIndex(rdram);
    if (course == 7 || course > 9) {
        return 0;
    }
    const uint32_t slot = course < 7 ? course : course - 1;
    const uint32_t entry = raceReplayDirectory + 4 * slot;
    return load_u16(rdram, entry) != 0 ? entry : 0;
}

// Step 13: viewport 0 the single full view.
void configureFullView(uint8_t* rdram) {
    const bool course6 = load(rdram, raceSession + race_session::courseId) == kRaceViewportCourse;
    RaceViewRect view = kRaceFullView;
    view.aspect = load_f32(rdram, course6 ? raceFullViewAspectCourse6 : raceFullViewAspect);
    if (course6) {
        configureRaceViewport(rdram, view);
    } else {
        configureViewport(rdram, view);
    }
    store(rdram, raceCameraRecord(0) + race_camera::viewState, 1);
    store(rdram, renderSkipInterval, 0);
}

// Step 17: the field race's opening, or the countdown.
void installNextPhase(uint8_t* rdram) {
    if (raceMode(rdram) == static_cast<uint8_t>(RaceMode::FieldRace)) {
        const uint32_t task = load(rdram, currentGameTask);
        store_u32(rdram, raceTaskWord(task, 0), 0);
        store_u32(rdram, raceTaskWord(task, 1), 0);
        store_u32(rdram, raceTaskWord(task, 2), kOpeningHold);
        createCallbackTask(rdram, addr::initCourseRecordBannerFadeOut, 0, kRaceWidgetPriority);
        setCurrentGameTaskCallback(rdram, addr::fadeOutPassAwardCelebrationFlow, 0);
        return;
    }
    createRaceCountdownTasks(rdram);
    setCurrentGameTaskCallback(rdram, addr::startRaceGameplayFlow, 0);
}

struct SceneSetUp {
    uint32_t port;  // the next port whose Rumble Pak is set up
};

}  // namespace

bool refuseRaceSetUpOutOfRange(uint8_t* rdram) {
    const char* bad = setUpOutOfRange(rdram);
    if (bad == nullptr) {
        return false;
    }
    if (!reportedBadSetUp.exchange(true)) {
        std::fprintf(stderr, "[race] race set-up refused: %s out of range (reported once)\n", bad);
    }
    store(rdram, screenExitCode, 1);
    setCurrentGameTaskCallback(rdram, addr::handleMultiplayerCourseSelectFlow, 0);
    return true;
}

void startRaceInputHistory(uint8_t* rdram) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, kRaceInputHistoryBlockSize);
    setAssetHandle(rdram, kRaceInputHistorySlot, handle);
    if (handle < 0) {
        std::fprintf(stderr, "[race] no room for the time trial's input history: the run is not recorded\n");
        store(rdram, racer(0) + race_player::recordInput, 0);
        return;
    }
    const uint32_t block = getRelocatableHeapBlockBase(rdram, handle);
    store(rdram, block + history::frameCursor, 0);
    store(rdram, block + history::active, 1);
    store(rdram, block + history::courseId, static_cast<uint8_t>(courseIndex(rdram)));
    store(rdram, block + history::characterId, load(rdram, racer(0) + race_player::characterId));
    store(rdram, block + history::boardId, load(rdram, racer(0) + race_player::boardId));
    store(rdram, block + history::boardVariant, load(rdram, racer(0) + race_player::boardTextureIndex));
    fill_bytes(rdram, block + history::stickXStream, 0, history::used - history::stickXStream);
}

bool allocateRaceStoredReplayBlock(uint8_t* rdram) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, kRaceInputHistoryBlockSize);
    setAssetHandle(rdram, kRaceStoredReplaySlot, handle);
    if (handle < 0) {
        std::fprintf(stderr, "[race] no room for the stored record: the time trial has no ghost\n");
        return false;
    }
    return true;
}

void startRaceGhostFromStoredRecord(uint8_t* rdram) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, kRaceStoredReplaySlot);
    if (handle < 0) {
        return;
    }
    const uint32_t record = getRelocatableHeapBlockBase(rdram, handle);
    if (load(rdram, record + history::active) == 0) {
        return;
    }
    store(rdram, record + history::frameCursor, 0);
    const uint32_t ghost = racer(1);
    store(rdram, ghost + race_player::isRacing, 1);
    store(rdram, ghost + race_player::cpuControlled, 0);
    store(rdram, ghost + race_player::isGhost, 1);
    store(rdram, ghost + race_player::playbackInput, 1);
    store(rdram, ghost + race_player::characterId, load(rdram, record + history::characterId));
    store(rdram, ghost + race_player::boardId, load(rdram, record + history::boardId));
    store(rdram, ghost + race_player::boardTextureIndex, load(rdram, record + history::boardVariant));
    store(rdram, raceSession + race_session::activeRacerCount, 2);
}

PHC_STEP_FUNCTION(initRaceSceneFlow, SceneSetUp) {
    if (refuseRaceSetUpOutOfRange(rdram)) {
        PHC_RETURN;
    }
    clearRaceSession(rdram);
    PHC_CALL(stopSoundEffects);
    requestMusicSequenceStop(rdram, 0);
    assignRacers(rdram);
    if (raceMode(rdram) == static_cast<uint8_t>(RaceMode::TimeTrial)) {
        PHC_CALL(clearRaceReplayCourseGrid);
        store(rdram, racer(0) + race_player::recordInput, 1);
        startRaceInputHistory(rdram);
        if (storedReplayEntry(rdram) != 0 && allocateRaceStoredReplayBlock(rdram)) {
            PHC_CALL(loadCurrentRaceRecordReplayData);
            startRaceGhostFromStoredRecord(rdram);
        }
    }
    PHC_CALL(loadRaceCourseAssets);
    PHC_CALL(loadRaceCharacterAssets);
    store(rdram, screenExitCode, static_cast<int32_t>(race_exit::inputHeld));
    PHC_CALL(resetRaceCameras);
    resetAllViewports(rdram);
    configureFullView(rdram);
    PHC_CALL(initRacePlayers);
    PHC_CALL(initRaceHud);
    PHC_CALL(initRaceCourseSceneTasks);
    store(rdram, menuFadeAlpha, 255);
    if (raceMode(rdram) == static_cast<uint8_t>(RaceMode::TimeTrial)) {
        resetSecondaryRng(rdram);
    }
    store(rdram, rumbleGate, 1);
    installNextPhase(rdram);
    for (self.port = 0; self.port < session(rdram, race_session::playerCount); ++self.port) {
        PHC_CALL(requestRumbleMotorInit, self.port);
    }
    updateRelocatableHeap(rdram);
    PHC_END;
}

}  // namespace game
