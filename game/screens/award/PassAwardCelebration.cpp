// The pass award celebration, game task 4 opened by the race flow after a
// one-player race: the promotion decision, the scene's set-up, the black
// intro, the show with its fade-in, the fade-out and the hand-back once no
// frame is in flight. Every phase runs one frame per pass.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/camera/FunctionIds.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/award/PassAward.h"

namespace game {

namespace {

namespace cps = controller_pak_save;

constexpr uint32_t kPromotionPort = 0;
constexpr uint32_t kSceneLayout = 2;
constexpr uint32_t kWidgetPriority = 100;
constexpr uint32_t kCameraMode = 29;
constexpr uint32_t kSceneCameras = 3;
constexpr int32_t kMusicBank = 4;
constexpr int32_t kMusicStop = 126;
constexpr int16_t kFadeInStep = 8;
constexpr int16_t kFadeOutStep = 4;
constexpr int16_t kFadeCovered = 255;
constexpr int32_t kFinishedWord = 255;
constexpr uint8_t kFirstPlace = 1;

// One row of the promotion table: the stored level it applies to, the
// courses that need a first place, the level it gives.
struct PromotionRow {
    uint8_t from;
    uint16_t courseMask;  // bit c = course c
    uint8_t to;
};
constexpr PromotionRow kPromotions[] = {
    {2, 1u << 6, 3},
    {1, 1u << 5, 2},
    {0, (1u << 9) | 0x1F, 1},
};

// The assets after the animation bank, in the order they load.
struct AwardAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
    bool raw;
};
constexpr AwardAsset kAwardAssets[] = {
    {0x5DAF30, 0x5DB9D0, kConfettiSheetSlot, false},      {0x1E0F70, 0x1E19C0, kPassAwardSheetSlot, false},
    {0x145380, 0x1467B0, kPodiumModelSlot, true},         {0x1DCED0, 0x1DE360, kPodiumTextureSlot, false},
    {0x13F3B0, 0x145380, kCourseBackdropModelSlot, true}, {0x1D3070, 0x1D82B0, kCourseBackdropTextureSlot, false},
};

Cell<int32_t> countdownCell(const uint8_t* rdram) { return screenWord(rdram, kPassAwardCountdownWord); }

// Counts the task's word down by one; true when it reaches 0.
bool countDown(uint8_t* rdram) {
    const Cell<int32_t> cell = countdownCell(rdram);
    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(load(rdram, cell)) - 1u);
    store(rdram, cell, left);
    return left == 0;
}

void addConfetti(uint8_t* rdram) {
    createCallbackTaskWithUserId(rdram, addr::initFallingConfetti, kConfettiKind, kWidgetPriority, 0);
}

struct SceneSetUp {
    uint32_t next;  // the asset or camera the loop handles next
    uint8_t level;  // the level just earned, 1..3
};

}  // namespace

uint8_t applyPassAwardPromotion(uint8_t* rdram) {
    if (load(rdram, frontEndSession + front_end_session::gameMode) != 0 ||
        load(rdram, raceSession + race_session::playerCount) != 1) {
        return 0;
    }
    const uint32_t save = controllerPakSaveImage(kPromotionPort);
    uint8_t level = load(rdram, save + cps::passLevel);
    uint8_t earned = 0;
    for (const PromotionRow& row : kPromotions) {
        if (level != row.from) {
            continue;
        }
        bool won = true;
        for (uint32_t course = 0; course < kSaveCourseCount; ++course) {
            if ((row.courseMask >> course & 1) != 0 &&
                load(rdram, save + cps::bestPlacings.at(course)) != kFirstPlace) {
                won = false;
            }
        }
        if (won) {
            level = row.to;
            earned = row.to;
        }
    }
    if (earned != 0) {
        store(rdram, save + cps::passLevel, earned);
        if (earned == kPassAwardTopLevel) {
            store(rdram, pendingEndingCreditsFlag, 1);
        }
    }
    return earned;
}

PHC_STEP_FUNCTION(initPassAwardCelebration, SceneSetUp) {
    self.level = applyPassAwardPromotion(rdram);
    if (self.level == 0) {
        // Nothing earned: the flow goes on with the credits' check at once.
        endScreenWithoutResult(rdram, kRaceFlowTask);
        PHC_RETURN;
    }
    // The bank argument is the game's; the loader takes the menu bank whatever it is.
    PHC_CALL(loadMainMenuSceneModelAnimationBank, 1);
    for (self.next = 0; self.next < std::size(kAwardAssets); ++self.next) {
        if (kAwardAssets[self.next].raw) {
            PHC_CALL(loadRawRomAsset, kAwardAssets[self.next].romStart, kAwardAssets[self.next].romEnd,
                     kAwardAssets[self.next].slot);
        } else {
            PHC_CALL(loadCompressedRomAsset, kAwardAssets[self.next].romStart, kAwardAssets[self.next].romEnd,
                     kAwardAssets[self.next].slot);
        }
    }
    initCallbackTaskScheduler(rdram, kSceneLayout);
    PHC_CALL(resetRaceCameras);
    for (self.next = 0; self.next < kSceneCameras; ++self.next) {
        PHC_CALL(setRaceCameraModeForced, self.next, kCameraMode);
    }
    resetAllViewports(rdram);
    for (uint32_t index = 0; index < kSceneCameras; ++index) {
        configureViewport(rdram,
                          {index, 160, 120, 288, 192, 320, 240, load(rdram, passAwardViewportAspects.at(index))});
    }
    enableViewportClear(rdram, 2);
    store(rdram, menuFadeAlpha, kFadeCovered);
    store(rdram, countdownCell(rdram), kPassAwardIntroFrames);
    {
        const uint32_t level = self.level;
        createCallbackTaskWithUserId(rdram, addr::initPassAwardPodium, 0, kWidgetPriority, level - 1);
        createCallbackTask(rdram, addr::initCongratulationsBannerModel, 0, kWidgetPriority);
        createCallbackTaskWithUserId(rdram, addr::initPassAwardLabelFadeIn, 0, kWidgetPriority, level - 1);
        const uint8_t winner = load(rdram, racePlayerRecord(0) + race_player::characterId);
        createCallbackTaskWithUserId(rdram, addr::initPassAwardWinner, 0, kWidgetPriority, winner);
        for (int32_t k = 1; k <= 4; ++k) {
            createPassAwardOpponent(rdram, k,
                                    load(rdram, passAwardOpponentTable.at(4u * winner + static_cast<uint32_t>(k - 1))));
        }
    }
    setCurrentGameTaskCallback(rdram, addr::updatePassAwardCelebrationIntroDelay, 0);
    PHC_END;
}

// Five black frames; the music starts on the fifth. Camera 2 is updated only
// here and keeps that state for the rest of the scene.
PHC_STEP_FUNCTION(updatePassAwardCelebrationIntroDelay) {
    if (countDown(rdram)) {
        requestMusicSequenceBank(rdram, kMusicBank);
        store(rdram, countdownCell(rdram), kPassAwardShowFrames);
        setCurrentGameTaskCallback(rdram, addr::updatePassAwardCelebrationFadeIn, 0);
    }
    addConfetti(rdram);
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateRaceCamera, 1);
    PHC_CALL(updateRaceCamera, 2);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The show: 300 frames, the fade clearing by 8 a frame over the first 32.
PHC_STEP_FUNCTION(updatePassAwardCelebrationFadeIn) {
    {
        const int32_t alpha = load(rdram, menuFadeAlpha) - kFadeInStep;
        store(rdram, menuFadeAlpha, static_cast<int16_t>(alpha < 0 ? 0 : alpha));
    }
    if (countDown(rdram)) {
        requestMusicSequenceStop(rdram, kMusicStop);
        setCurrentGameTaskCallback(rdram, addr::updatePassAwardCelebrationFadeOut, 0);
    }
    addConfetti(rdram);
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateRaceCamera, 1);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The fade-out by 4 a frame, unclamped: it ends at 256, whose low byte the
// overlay reads as clear; the hold set in the same pass keeps that frame back.
PHC_STEP_FUNCTION(updatePassAwardCelebrationFadeOut) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) + kFadeOutStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha >= kFadeCovered) {
            store(rdram, countdownCell(rdram), kFinishedWord);
            store(rdram, renderHold, 1);
            setCurrentGameTaskCallback(rdram, addr::finishPassAwardCelebration, 0);
        }
    }
    addConfetti(rdram);
    PHC_CALL(updateRaceCamera, 0);
    PHC_CALL(updateRaceCamera, 1);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Waits until both frame slots are free, then frees the scene's assets and
// hands back to the race flow.
PHC_STEP_FUNCTION(finishPassAwardCelebration) {
    if (load(rdram, freeRenderTaskCount) != 2) {
        PHC_RETURN;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, renderHold, 0);
    store(rdram, renderSkipInterval, 0);
    resumeGameTask(rdram, kRaceFlowTask);
    removeGameTask(rdram, kScreenTask);
    PHC_END;
}

}  // namespace game
