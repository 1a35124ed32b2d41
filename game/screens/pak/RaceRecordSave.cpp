// The race record save screen: after a race, from the splitscreen select, it
// asks whether to save, then runs a status machine on port 0 (rumble check and
// probe, the note check, the offer, the write and the recovery paths), each
// status shown by the status message widget with a two-option choice where the
// player decides. A status change is posted to the status message, which
// fades the old text out, stores the new status and fades the new text in;
// the machine waits meanwhile. The player's money is the one field the screen
// itself puts into port 0's image; the write stores the whole image.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

namespace fds = file_delete_state;

constexpr uint32_t kUp = 0x10800;
constexpr uint32_t kDown = 0x20400;
constexpr uint32_t kB = 0x4000;
constexpr uint32_t kConfirm = 0x9000;  // A or START
constexpr int32_t kMoveSound = 25;
constexpr int32_t kAnswerSound = 24;
constexpr int32_t kTakenSound = 1;
constexpr int32_t kSoundPriority = 50;
constexpr int16_t kFullAlpha = 256;
// Motor statuses after the rumble init that mean no rumble pak is there: no
// pak, no controller, an accessory of another kind.
constexpr int32_t kMotorNoPak = 1;
constexpr int32_t kMotorNoController = 4;
constexpr int32_t kMotorOtherAccessory = 11;
constexpr uint8_t kErrorLimit = 3;

Cell<uint8_t> menuExitFlag() { return racePlayerRecord(0) + race_player::menuHighlight; }
uint32_t pressed(const uint8_t* rdram) { return load(rdram, inputPressed[0]); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, kSoundPriority); }
uint16_t status(const uint8_t* rdram) { return load(rdram, pakStatusCell(0)); }
void setStatus(uint8_t* rdram, uint16_t value) { store(rdram, pakStatusCell(0), value); }
uint8_t errors(const uint8_t* rdram) { return load(rdram, pakErrorCountCell(0)); }
Cell<int32_t> alphaWord(const uint8_t* rdram) { return screenWord(rdram, kRaceRecordSaveAlphaWord); }
void install(uint8_t* rdram, uint32_t phaseFunction) { setCurrentGameTaskCallback(rdram, phaseFunction, 0); }

// The status message fades the old text out, then stores `next`.
void post(uint8_t* rdram, uint16_t next) {
    store(rdram, pakMessagePhase, kPakMessageFadingOut);
    store(rdram, pakMessageAlpha, kFullAlpha);
    store(rdram, pakMessageId, next);
}
// Back to the probe at once, without a text fade.
void restart(uint8_t* rdram) {
    store(rdram, pakMessagePhase, kPakMessageShown);
    store(rdram, pakMessageAlpha, kFullAlpha);
    setStatus(rdram, kSaveProbe);
}

// The open choice: up, then down, in one frame; then A or START takes the
// option under the cursor.
void choiceInput(uint8_t* rdram) {
    const uint16_t state = loadPakChoiceState(rdram);
    if (state != kPakChoiceOnTop && state != kPakChoiceOnBottom) {
        return;
    }
    const uint32_t buttons = pressed(rdram);
    uint16_t cursor = state;
    if ((buttons & kUp) != 0 && cursor == kPakChoiceOnBottom) {
        cursor = kPakChoiceOnTop;
        sound(rdram, kMoveSound);
    }
    if ((buttons & kDown) != 0 && cursor == kPakChoiceOnTop) {
        cursor = kPakChoiceOnBottom;
        sound(rdram, kMoveSound);
    }
    store(rdram, pakChoiceState, cursor);
    if ((buttons & kConfirm) != 0) {
        sound(rdram, kTakenSound);
        store(rdram, pakChoiceOutcome, saveChoiceOutcome(status(rdram), cursor));
        store(rdram, pakChoiceState, static_cast<uint16_t>(cursor + 2));
    }
}

// What a frame of the flow does after its checks without transfers.
enum FlowWork : uint32_t {
    kWorkNone,
    kWorkProbe,
    kWorkNoteCheck,
    kWorkWrite,
    kWorkRepair,
};

struct FlowFrame {
    uint32_t work;
    uint32_t testExitFlag;  // the frame got past the fade-in and the countdown
};

// Steps 1 to 5 of the frame, up to the requests the status asks for.
FlowFrame planFlowFrame(uint8_t* rdram) {
    const Cell<int32_t> word = alphaWord(rdram);
    const int32_t alpha = load(rdram, word);
    if (alpha != 0) {
        const int32_t next = stepMenuFadeAlpha(rdram, alpha, kRaceRecordSaveFadeInStep, 0);
        store(rdram, word, next);
        if (next == 0) {
            store(rdram, fileDeleteStateCell(fds::phase), kFileDeletePrompt);
            store(rdram, fileDeleteStateCell(fds::deleteChoice), 1);
            createCallbackTask(rdram, addr::initControllerPakDeleteConfirmPrompt, 0, kRaceRecordSavePromptPriority);
            install(rdram, addr::updateControllerPakRaceRecordSaveOverwritePrompt);
        }
        return {kWorkNone, 0};
    }
    if (const uint8_t countdown = load(rdram, raceRecordSaveExitCountdown); countdown != 0) {
        store(rdram, raceRecordSaveExitCountdown, static_cast<uint8_t>(countdown + 1));
        return {kWorkNone, 0};
    }
    if (load(rdram, pakMessagePhase) != kPakMessageShown) {
        return {kWorkNone, 1};
    }
    if (loadPakChoiceState(rdram) != kPakChoiceIdle) {
        choiceInput(rdram);
        return {kWorkNone, 1};
    }
    const uint16_t now = status(rdram);
    const bool confirmed = (pressed(rdram) & kConfirm) != 0;
    if (now == kSaveProbe) {
        return {kWorkProbe, 1};
    }
    if (now == kSaveCheckNote) {
        return {kWorkNoteCheck, 1};
    }
    if (now == kSaveWrite) {
        return {kWorkWrite, 1};
    }
    if (now == kSaveRepair) {
        return {kWorkRepair, 1};
    }
    if (now == kSaveDone) {
        store(rdram, menuExitFlag(), 1);
        return {kWorkNone, 1};
    }
    if (now > kSaveLastStatus || !confirmed) {
        return {kWorkNone, 1};
    }
    switch (kSaveStatusTable[now].onConfirm) {
        case SaveWait::None:
            break;
        case SaveWait::Restart:
            sound(rdram, kTakenSound);
            restart(rdram);
            break;
        case SaveWait::OpenChoice:
            sound(rdram, kTakenSound);
            store(rdram, pakChoiceState, load(rdram, pakChoiceStartTable.at(now)));
            break;
        case SaveWait::Post18:
            sound(rdram, kTakenSound);
            post(rdram, kSaveRepairFailedAck);
            break;
        case SaveWait::Post0:
            sound(rdram, kTakenSound);
            post(rdram, kSaveProbe);
            break;
    }
    return {kWorkNone, 1};
}

// The rumble flag of port 0 after the rumble init: set unless the motor
// status says no rumble pak is there.
void noteRumblePak(uint8_t* rdram) {
    const int32_t motor = load(rdram, rumblePakStatus[0]);
    if (motor != kMotorNoPak && motor != kMotorNoController && motor != kMotorOtherAccessory) {
        store(rdram, rumblePakFlags[0], 1);
    }
}

// A write or a repair: 0 failures posts `success`, the third posts `failure`
// and clears the count; one or two leave the status, so the request repeats
// on the next frame.
void settleAttempt(uint8_t* rdram, uint16_t success, uint16_t failure) {
    const uint8_t count = errors(rdram);
    if (count == 0) {
        post(rdram, success);
    } else if (count == kErrorLimit) {
        post(rdram, failure);
        store(rdram, pakErrorCountCell(0), 0);
    }
}

}  // namespace

PHC_STEP_FUNCTION(initControllerPakRaceRecordSaveFlow) {
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, kPakScreenViewportWidth, kPakScreenViewportHeight, kScreenWidth,
                              kScreenHeight, load(rdram, raceRecordSaveViewportAspect)});
    store(rdram, renderSkipInterval, 0);
    setStatus(rdram, kSaveProbe);
    store(rdram, pakChoiceState, kPakChoiceIdle);
    store(rdram, pakErrorCountCell(0), 0);
    store(rdram, menuExitFlag(), 0);
    store(rdram, raceRecordSaveExitCountdown, 0);
    store(rdram, alphaWord(rdram), 255);
    fill_bytes(rdram, raceRecordSaveWidgets, 0, 16);
    store(rdram, menuFadeAlpha, 255);
    store(rdram, controllerPakSaveImage(0) + controller_pak_save::savedMoney,
          load(rdram, racePlayerRecord(0) + race_player::money));
    PHC_CALL(loadCompressedRomAsset, kRaceRecordSaveAssets[0].romStart, kRaceRecordSaveAssets[0].romEnd,
             kRaceRecordSaveAssets[0].slot);
    PHC_CALL(loadCompressedRomAsset, kRaceRecordSaveAssets[1].romStart, kRaceRecordSaveAssets[1].romEnd,
             kRaceRecordSaveAssets[1].slot);
    PHC_CALL(loadCompressedRomAsset, kRaceRecordSaveAssets[2].romStart, kRaceRecordSaveAssets[2].romEnd,
             kRaceRecordSaveAssets[2].slot);
    PHC_CALL(loadCompressedRomAsset, kRaceRecordSaveAssets[3].romStart, kRaceRecordSaveAssets[3].romEnd,
             kRaceRecordSaveAssets[3].slot);
    PHC_CALL(loadCompressedRomAsset, kRaceRecordSaveAssets[4].romStart, kRaceRecordSaveAssets[4].romEnd,
             kRaceRecordSaveAssets[4].slot);
    initCallbackTaskScheduler(rdram, 0);
    store(rdram, raceRecordSaveWidget(kRaceRecordSaveScorePanelHandle),
          createCallbackTask(rdram, addr::initControllerPakRaceRecordSaveScorePanel, 0, kRaceRecordSavePanelPriority));
    store(rdram, raceRecordSaveWidget(kRaceRecordSaveChoicePromptHandle),
          createCallbackTask(rdram, addr::initControllerPakRaceRecordSaveStatusChoicePrompt, 0,
                             kRaceRecordSaveChoicePriority));
    store(rdram, pakMessagePhase, kPakMessageAbsent);
    store(rdram, pakMessageAlpha, 0);
    store(rdram, pakMessageId, 0);
    store(rdram, pakChoiceOutcome, 0);
    store(rdram, fileDeleteStateCell(fds::deleteChoice), 0);
    store(rdram, fileDeleteStateCell(fds::phase), 0);
    install(rdram, addr::updateControllerPakRaceRecordSaveFlow);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakRaceRecordSaveFlow, FlowFrame) {
    self = planFlowFrame(rdram);
    if (self.work == kWorkProbe) {
        store(rdram, rumblePakFlags[0], 0);
        PHC_CALL(requestRumbleMotorInit, 0);
        noteRumblePak(rdram);
        PHC_CALL(requestControllerPakProbe, 0);
        if (status(rdram) == kPakIdDamagedRumblePak) {
            setStatus(rdram, kSaveRumblePakInserted);
        }
    } else if (self.work == kWorkNoteCheck) {
        PHC_CALL(requestControllerPakSaveStatus, 0);
        if (status(rdram) == kPakNoteExists || status(rdram) == kPakNoNoteRoomToCreate) {
            setStatus(rdram, kSaveOffer);
            store(rdram, pakChoiceState, kPakChoiceOpeningTop);
        }
    } else if (self.work == kWorkWrite) {
        PHC_CALL(requestControllerPakSaveWrite, 0);
        settleAttempt(rdram, kSaveDone, kSaveWriteFailed);
    } else if (self.work == kWorkRepair) {
        PHC_CALL(requestControllerPakRepair, 0);
        settleAttempt(rdram, kSaveRepaired, kSaveRepairFailed);
    }
    if (self.testExitFlag != 0 && (load(rdram, menuExitFlag()) & 1) != 0) {
        store(rdram, raceRecordSaveExitCountdown, 1);
    }
    if (load(rdram, raceRecordSaveExitCountdown) == kRaceRecordSaveFadeOutCount) {
        install(rdram, addr::fadeOutControllerPakRaceRecordSaveFlow);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The confirmation prompt: the top option goes on to the status machine, the
// bottom one or B leaves with screenExitCode 1 (the prompt stays shown while
// the screen fades).
PHC_STEP_FUNCTION(updateControllerPakRaceRecordSaveOverwritePrompt) {
    {
        const uint32_t buttons = pressed(rdram);
        const Cell<uint8_t> choice = fileDeleteStateCell(fds::deleteChoice);
        if ((buttons & kUp) != 0 && load(rdram, choice) != 0) {
            store(rdram, choice, 0);
            sound(rdram, kMoveSound);
        } else if ((buttons & kDown) != 0 && load(rdram, choice) != 1) {
            store(rdram, choice, 1);
            sound(rdram, kMoveSound);
        }
        if ((buttons & kConfirm) != 0) {
            sound(rdram, kAnswerSound);
            if (load(rdram, choice) == 0) {
                store(rdram, fileDeleteStateCell(fds::phase), 0);
                install(rdram, addr::updateControllerPakRaceRecordSaveFlow);
            } else {
                store(rdram, screenExitCode, 1);
                install(rdram, addr::fadeOutControllerPakRaceRecordSaveFlow);
            }
        } else if ((buttons & kB) != 0) {
            sound(rdram, kAnswerSound);
            store(rdram, screenExitCode, 1);
            install(rdram, addr::fadeOutControllerPakRaceRecordSaveFlow);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutControllerPakRaceRecordSaveFlow) {
    {
        const Cell<int32_t> word = alphaWord(rdram);
        const int32_t alpha = load(rdram, word);
        if (alpha == 255) {
            if (load(rdram, freeRenderTaskCount) == 2) {
                releaseMenuAssetHandles(rdram);
                store(rdram, renderHold, 0);
                store(rdram, renderSkipInterval, 0);
                resumeGameTask(rdram, kRaceFlowTask);
                removeGameTask(rdram, kScreenTask);
            }
            PHC_RETURN;
        }
        store(rdram, word, stepMenuFadeAlpha(rdram, alpha, kRaceRecordSaveFadeOutStep, 1));
    }
    PHC_CALL(updateCallbackTasks);
    if (load(rdram, alphaWord(rdram)) == 255) {
        store(rdram, renderHold, 1);
    }
    PHC_END;
}

}  // namespace game
