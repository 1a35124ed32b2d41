// The course stats screen of a time trial: the title and the race's time fade
// in, hold for 30 frames, then the course's five best times from port 0's save
// image show with the race's entry blinking until A confirms. And the award
// badge of a single-player race: after its delay, racer 0's place with the
// character's portrait, every frame until the task pool is rebuilt.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/results/FunctionIds.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/race/results/ResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {

namespace state = course_stats;
namespace save = controller_pak_save;

constexpr int16_t kFadeStep = 16;
constexpr int16_t kOpaque = 255;
constexpr int16_t kHoldFrames = 30;
constexpr int32_t kConfirmSound = 24;
constexpr int32_t kSoundPriority = 50;
constexpr uint16_t kTitlePalette = 5;
constexpr uint16_t kTimePalette = 12;
constexpr uint32_t kFirstRowNumberImage = 119;
constexpr uint32_t kTimeRowSize = race_packed_time::size * kSaveRankCount;
constexpr uint32_t kBadgePanelImage = 77;
constexpr uint32_t kFirstPlaceLabelImage = 72;
constexpr uint32_t kFirstPortraitImage = 145;

uint32_t course(const uint8_t* rdram) {
    return static_cast<uint32_t>(int32_t{load(rdram, raceSession + race_session::courseId)});
}

enum Draws : uint8_t { kTitle = 1, kTime = 2, kRows = 4 };
// Sprites (the time, then the rows), then the title's text.
void queueDraws(uint8_t* rdram, uint32_t task, uint8_t draws) {
    if ((draws & kTime) != 0) {
        addRenderCallback(rdram, overlaySpriteQueue, addr::drawRaceUiCourseStatsElapsedTime, task);
    }
    if ((draws & kRows) != 0) {
        addRenderCallback(rdram, overlaySpriteQueue, addr::drawRaceUiCourseStatsRows, task);
    }
    addRenderCallback(rdram, overlayTextQueue, addr::drawRaceUiCourseStatsLapTimeLabel, task);
}

// One fade frame of an alpha field: true on the frame it reaches 256 (then 255).
bool fadeIn(uint8_t* rdram, uint32_t task, Field<int16_t> alphaField) {
    const auto alpha = static_cast<int16_t>(resultField(rdram, task, alphaField) + kFadeStep);
    setResultField(rdram, task, alphaField, alpha);
    return alpha >= 256;
}

}  // namespace

void initRaceUiCourseStats(uint8_t* rdram, uint32_t task) {
    setResultField(rdram, task, state::titleAlpha, 0);
    setResultField(rdram, task, state::timeAlpha, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseStatsFadeInTitle);
}

void updateRaceUiCourseStatsFadeInTitle(uint8_t* rdram, uint32_t task) {
    if (fadeIn(rdram, task, state::titleAlpha)) {
        setResultField(rdram, task, state::titleAlpha, kOpaque);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseStatsFadeInRows);
    }
    queueDraws(rdram, task, kTitle);
}

void updateRaceUiCourseStatsFadeInRows(uint8_t* rdram, uint32_t task) {
    if (fadeIn(rdram, task, state::timeAlpha)) {
        setResultField(rdram, task, state::holdTimer, kHoldFrames);
        setResultField(rdram, task, state::timeAlpha, kOpaque);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseStatsHoldRows);
    }
    queueDraws(rdram, task, kTitle | kTime);
}

void updateRaceUiCourseStatsHoldRows(uint8_t* rdram, uint32_t task) {
    const auto timer = static_cast<int16_t>(resultField(rdram, task, state::holdTimer) - 1);
    setResultField(rdram, task, state::holdTimer, timer);
    if (timer == 0) {
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseStatsWaitForConfirm);
    }
    queueDraws(rdram, task, kTitle | kTime);
}

// The bit goes out before the sound is asked for.
void updateRaceUiCourseStatsWaitForConfirm(uint8_t* rdram, uint32_t task) {
    if ((load(rdram, inputPressed[0]) & kButtonA) != 0) {
        store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::resultsConfirmed);
        enqueueSoundEffect(rdram, kConfirmSound, kSoundPriority);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseStatsConfirmed);
    }
    queueDraws(rdram, task, kTitle | kTime | kRows);
}

void updateRaceUiCourseStatsConfirmed(uint8_t* rdram, uint32_t task) {
    queueDraws(rdram, task, kTitle | kTime | kRows);
}

void drawRaceUiCourseStatsLapTimeLabel(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::titleAlpha);
    beginFadedDraw(rdram, alpha);
    drawMenuAsciiTextDefaultScale(rdram, -116, -60, race_hud_data::courseStatsTitle, kTitlePalette);
    endFadedDraw(rdram, resultField(rdram, task, state::titleAlpha));
}

void drawRaceUiCourseStatsElapsedTime(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::timeAlpha);
    beginFadedDraw(rdram, alpha);
    drawRaceUiPackedTime(rdram, raceSession + race_session::elapsedTime, -108, -48, kTimePalette);
    endFadedDraw(rdram, resultField(rdram, task, state::timeAlpha));
}

// The course's five time-trial records with their holders.
void drawRaceUiCourseStatsRows(uint8_t* rdram, uint32_t task) {
    const uint32_t image = controllerPakSaveImage(0);
    const uint16_t row = load(rdram, task + state::recordRow);
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        const auto y = static_cast<int16_t>(-80 + 32 * static_cast<int32_t>(r));
        drawHudImage(rdram, -8, y, kFirstRowNumberImage + r);
        drawRaceUiPackedTime(rdram,
                             image + save::timeTrialTimes + kTimeRowSize * course(rdram) + race_packed_time::size * r,
                             16, y, recordRowPalette(rdram, r, row));
        drawRecordHolder(rdram, load_u8(rdram, image + save::timeTrialHolders + kSaveRankCount * course(rdram) + r), 88,
                         108, y);
    }
}

// The delay in the user id counts down; from 0 on the badge is queued every
// frame. Created with 169, it first shows on the 170th run.
void updateRaceUiResultAwardBadgeDelay(uint8_t* rdram, uint32_t task) {
    const int16_t delay = load(rdram, task + award_badge::delay);
    if (delay != 0) {
        store(rdram, task + award_badge::delay, static_cast<uint16_t>(delay - 1));
        return;
    }
    addRenderCallback(rdram, overlaySpriteQueue, addr::drawRaceUiResultAwardBadge, task);
}

// The panel, the place, the place's label and the portrait; first place too.
void drawRaceUiResultAwardBadge(uint8_t* rdram, uint32_t) {
    const uint32_t racer = racePlayerRecord(0);
    const int8_t place = load(rdram, racer + race_player::rank);
    const uint8_t character = load(rdram, racer + race_player::characterId);
    drawHudImage(rdram, -104, -44, kBadgePanelImage);
    drawHudImage(rdram, -66, -12, static_cast<uint32_t>(int32_t{place}));
    drawHudImage(rdram, -34, 4, static_cast<uint32_t>(int32_t{place} + static_cast<int32_t>(kFirstPlaceLabelImage)));
    drawHudImage(rdram, -104, 6, kFirstPortraitImage + character);
}

PHC_PLAIN_FUNCTION(initRaceUiCourseStats)
PHC_PLAIN_FUNCTION(updateRaceUiCourseStatsFadeInTitle)
PHC_PLAIN_FUNCTION(updateRaceUiCourseStatsFadeInRows)
PHC_PLAIN_FUNCTION(updateRaceUiCourseStatsHoldRows)
PHC_PLAIN_FUNCTION(updateRaceUiCourseStatsWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiCourseStatsConfirmed)
PHC_PLAIN_FUNCTION(drawRaceUiCourseStatsLapTimeLabel)
PHC_PLAIN_FUNCTION(drawRaceUiCourseStatsElapsedTime)
PHC_PLAIN_FUNCTION(drawRaceUiCourseStatsRows)
PHC_PLAIN_FUNCTION(updateRaceUiResultAwardBadgeDelay)
PHC_PLAIN_FUNCTION(drawRaceUiResultAwardBadge)

}  // namespace game
