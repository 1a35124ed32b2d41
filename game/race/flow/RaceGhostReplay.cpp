// A time trial's replay of the run just driven: the race scene rebuilt with
// racer 0 played back from this race's input history, jumping through up to
// twelve cuts from the snapshots the race took at the course's replay grid
// points, until the cuts run out or port 0 presses Start; then a fade to the
// exit. A history that overflowed, or one that was never allocated (slot 43
// empty), has nothing to replay and the race exits at once.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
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
#include "game/race/course/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/results/FunctionIds.h"

namespace game {

namespace {

namespace history = race_input_history;

constexpr uint32_t kCutCount = 12;
// Slot 43 must stay out of this list: it holds the input history that the replay plays from.
constexpr uint32_t kReleasedSlots[] = {33, 34, 35, 36, 37, 38, 39, 40, 31};
constexpr uint32_t kReplayFontStart = 0x598A70;
constexpr uint32_t kReplayFontEnd = 0x59AAA0;
constexpr uint32_t kReplayFontSlot = 41;
constexpr int32_t kReplayMusicFade = 72;
constexpr uint32_t kStart = 0x1000;
constexpr uint8_t kReplayNotStored = 0xFF;

// Word 0 is the replay's frame count and word 1 the number of the next cut; both start at 0 in
// initRaceGhostReplayFlow.
uint32_t raceTask(const uint8_t* rdram) { return load(rdram, currentGameTask); }
uint32_t word(const uint8_t* rdram, uint32_t index) { return load_u32(rdram, raceTaskWord(raceTask(rdram), index)); }
void setWord(uint8_t* rdram, uint32_t index, uint32_t value) {
    store_u32(rdram, raceTaskWord(raceTask(rdram), index), value);
}

// The race's history block, or 0 when slot 43 holds none.
uint32_t historyBlock(const uint8_t* rdram) { return raceAssetTable(rdram, kRaceInputHistorySlot); }

// Steps 3 to 6: the history rewound, the menus' blocks freed, racer 0 alone
// and played back from the history, the cameras and the replay view.
void rebuildForReplay(uint8_t* rdram) {
    // Needs a history block to exist, which the caller has checked. Playback must begin at the
    // first recorded frame, not where recording stopped.
    store(rdram, historyBlock(rdram) + history::frameCursor, 0);
    for (const uint32_t slot : kReleasedSlots) {
        // Slots that are already empty are skipped. The result of the free is written back, so the
        // slot does not go on naming the freed block.
        if (getAssetHandle(rdram, slot) != kNoRelocatableHeapBlock) {
            setAssetHandle(rdram, slot, freeRelocatableHeapBlock(rdram, getAssetHandle(rdram, slot)));
        }
    }
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t racer = racePlayerRecord(i);
        // Only racer 0 takes part: the others are marked as computer-driven and not racing, in
        // agreement with the active count of 1 below.
        store(rdram, racer + race_player::cpuControlled, i == 0 ? 0 : 1);
        store(rdram, racer + race_player::isRacing, i == 0 ? 1 : 0);
    }
    store(rdram, raceSession + race_session::activeRacerCount, 1);
    store(rdram, raceSession + race_session::lapTotal, 1);
    store(rdram, raceSession + race_session::orderCounter, 100);
    initCallbackTaskScheduler(rdram, 2);
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t racer = racePlayerRecord(i);
        store(rdram, racer + race_player::isGhost, 0);
        store(rdram, racer + race_player::recordInput, 0);
        store(rdram, racer + race_player::playbackInput, 0);
    }
    // After the loop, which clears the flag for all racers, racer 0 included.
    store(rdram, racePlayerRecord(0) + race_player::playbackInput, 2);
    // The finish leaves its bits set in this word, and the rebuilt scene has to start without
    // them.
    store(rdram, screenExitCode, 0);
}

void configureReplayView(uint8_t* rdram) {
    const bool course6 = load(rdram, raceSession + race_session::courseId) == kRaceViewportCourse;
    // Smaller than the race's one-player view: 256 by 176 instead of 288 by 208, around the same
    // centre.
    RaceViewRect view = {0, 160, 120, 256, 176, 288, 208, 0};
    view.aspect = load_f32(rdram, course6 ? raceReplayViewAspectCourse6 : raceReplayViewAspect);
    if (course6) {
        configureRaceViewport(rdram, view);
    } else {
        configureViewport(rdram, view);
    }
}

// Can run twice in one pass, when the cuts run out just as Start is pressed; both calls ask for
// the same fade and the same next step.
void endReplay(uint8_t* rdram) {
    requestMusicSequenceStop(rdram, kReplayMusicFade);
    setCurrentGameTaskCallback(rdram, addr::fadeOutRaceGhostReplayFlow, 0);
}

}  // namespace

PHC_STEP_FUNCTION(initRaceGhostReplayFlow) {
    store(rdram, raceSession + race_session::freezeFlag, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 1);
    store(rdram, raceSession + race_session::resultState, 0);
    // The block is tested first, because with an empty slot the second read would go to an address
    // built from 0.
    if (historyBlock(rdram) == 0 || load(rdram, historyBlock(rdram) + history::active) == 0) {
        store(rdram, renderHold, 1);
        setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0);
        PHC_RETURN;
    }
    // The answer comes back through result(ctx), so it has to be read before another call can
    // replace it. Without a stored entry the race goes straight to the exit, before anything has
    // been released.
    PHC_CALL(hasPendingRaceReplayCourseGridEntry);
    if (result(ctx) == 0) {
        store(rdram, renderHold, 1);
        setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0);
        PHC_RETURN;
    }
    rebuildForReplay(rdram);
    PHC_CALL(resetRaceCameras);
    // The reset has to come before the replay view is configured, or it would undo it.
    resetAllViewports(rdram);
    configureReplayView(rdram);
    PHC_CALL(loadCompressedRomAsset, kReplayFontStart, kReplayFontEnd, kReplayFontSlot);
    store(rdram, raceCameraRecord(0) + race_camera::viewState, 1);
    store(rdram, renderSkipInterval, 0);
    // Done before the players, HUD and course are built, so whatever they draw from this generator
    // starts from its reset state.
    resetSecondaryRng(rdram);
    PHC_CALL(initRacePlayers);
    PHC_CALL(initRaceHud);
    PHC_CALL(initRaceCourseSceneTasks);
    // Keeps the rebuilt scene covered for its first frame; updateRaceGhostReplayFlow sets alpha to
    // 0 when the count has reached 1.
    store(rdram, menuFadeAlpha, 255);
    updateRelocatableHeap(rdram);
    requestMusicSequenceBank(rdram, 0);
    setWord(rdram, 0, 0);
    setWord(rdram, 1, 0);
    createCallbackTask(rdram, addr::updateRaceUiPrizePayoutContinuePrompt, kRaceWidgetKind, kRaceWidgetPriority);
    // Adds a second widget, the message, only when the state says the replay was not stored.
    if (load(rdram, raceSession + race_session::bestTimeState) == kReplayNotStored) {
        createCallbackTask(rdram, addr::updateRaceGhostUnavailableMessage, kRaceWidgetKind, kRaceWidgetPriority);
    }
    setCurrentGameTaskCallback(rdram, addr::updateRaceGhostReplayFlow, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceGhostReplayFlow) {
    // The bound is tested first, as word 1 indexes the table of cut frames. A cut is taken when
    // the frame count equals its entry.
    if (word(rdram, 1) < kCutCount && word(rdram, 0) == load(rdram, raceGhostReplayCutFrames.at(word(rdram, 1)))) {
        PHC_CALL(loadNextRaceReplayCourseGridEntry);
        // The twelfth cut, number 11, ends the replay even if its entry loads, so at most eleven
        // jumps are followed by more playback. A failed load ends it earlier.
        if (result(ctx) != 0 && word(rdram, 1) != kCutCount - 1) {
            setWord(rdram, 1, word(rdram, 1) + 1);
            // Set again after each jump, so that racer 0 stays on playback and does not record,
            // whatever state was loaded.
            store(rdram, racePlayerRecord(0) + race_player::playbackInput, 2);
            store(rdram, racePlayerRecord(0) + race_player::recordInput, 0);
            store(rdram, viewports + viewport::dimAlpha, 0);
        } else {
            endReplay(rdram);
        }
    }
    // Tested before the increment: the first pass sees 0 and stays covered, the second sees 1 and
    // uncovers the picture.
    if (word(rdram, 0) == 1) {
        store(rdram, menuFadeAlpha, 0);
    }
    // While the freeze flag is set the count stands still, which also holds back the next cut.
    if (load(rdram, raceSession + race_session::freezeFlag) == 0) {
        setWord(rdram, 0, word(rdram, 0) + 1);
    }
    // Runs even in the pass that ends the replay; the fade step takes over afterwards.
    PHC_CALL(updateRaceReplayFrame);
    if ((load(rdram, inputPressed[0]) & kStart) != 0) {
        endReplay(rdram);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutRaceGhostReplayFlow) {
    PHC_CALL(updateRaceReplayFrame);
    store(rdram, rumbleGate, 0);
    // From 0, 36 passes reach 252 and the 37th gives 259, which is stored as 255 and leads to the
    // exit. The race frame above keeps running throughout, so the picture moves on under the fade.
    store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, menuFadeAlpha) + 7));
    if (load(rdram, menuFadeAlpha) >= 255) {
        store(rdram, menuFadeAlpha, 255);
        setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0);
    }
    PHC_END;
}

}  // namespace game
