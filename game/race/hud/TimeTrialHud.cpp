// The time trial's HUD (the running time, the second item slot, the emblem; its
// labels and the course's best time from the first save image) and the training
// HUD (the single-player panel with the emblem in place of place and laps).

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {
namespace data = race_hud_data;
constexpr uint32_t kEmblemImage = 36;
constexpr uint32_t kTimeTrialEmblemOverlay = 42;
constexpr uint32_t kTrainingEmblemOverlay = 41;
constexpr uint16_t kElapsedLabelPalette = 5;
constexpr uint16_t kBestTimePalette = 7;
constexpr uint32_t kTimeTrialRowSize = 4 * kSaveRankCount;

// The best time of the course: the first time of its row in port 0's image.
uint32_t bestTimeTrialTime(const uint8_t* rdram) {
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    return controllerPakSaveImage(0) + controller_pak_save::timeTrialTimes +
           kTimeTrialRowSize * static_cast<uint32_t>(int32_t{course});
}
}  // namespace

void drawTimeTrialHud(uint8_t* rdram, uint32_t) {
    const uint32_t racer = racePlayerRecord(0);
    drawHudTimeRow(rdram, loadRacePackedTime(rdram, raceSession + race_session::elapsedTime), 72, 80,
                   {data::timeTrialMinutesFormat, data::timeTrialSecondsFormat, data::timeTrialHundredthsFormat},
                   kOwnPalette);
    if (load(rdram, racer + race_player::heldActionKind) != 0) {
        drawHudImage(rdram, -16, -96, itemSlotBIcon(rdram, racer));
    }
    drawHudImage(rdram, -136, 64, kEmblemImage);
    drawHudImage(rdram, -136, 64, kTimeTrialEmblemOverlay);
}

void drawTimeTrialLabels(uint8_t* rdram, uint32_t) {
    drawMenuAsciiTextDefaultScale(rdram, 72, 71, data::timeTrialElapsedLabel, kElapsedLabelPalette);
    drawMenuAsciiTextDefaultScale(rdram, 72, -97, data::timeTrialBestLabel, kBestTimePalette);
    const RacePackedTime best = loadRacePackedTime(rdram, bestTimeTrialTime(rdram));
    drawHudAsciiText(
        rdram, 72, -88,
        formatHudText(rdram, data::timeTrialBestTimeFormat, {best.minutes, best.seconds, best.hundredths()}).text,
        kBestTimePalette);
}

void drawTrainingRaceHud(uint8_t* rdram, uint32_t) {
    const uint32_t racer = racePlayerRecord(0);
    const int32_t coins = load(rdram, racer + race_player::secondScore);
    drawHudCharacters(rdram, 80, 80, formatHudText(rdram, data::trainingCoinFormat, {coins}), 5, Spaces::Skipped,
                      coinCounterPalette(coins));
    drawAssetTableSpriteOfRace(rdram, 120, 80, animatedCoinIconImage(rdram));
    drawPopInIcon(rdram, -32, -96, itemSlotAIcon(rdram, racer), load(rdram, racer + race_player::itemSlotAPopIn));
    drawPopInIcon(rdram, 0, -96, itemSlotBIcon(rdram, racer), load(rdram, racer + race_player::itemSlotBPopIn));
    drawHudImage(rdram, -136, 64, kEmblemImage);
    drawHudImage(rdram, -136, 64, kTrainingEmblemOverlay);
}

PHC_PLAIN_FUNCTION(drawTimeTrialHud)
PHC_PLAIN_FUNCTION(drawTimeTrialLabels)
PHC_PLAIN_FUNCTION(drawTrainingRaceHud)

}  // namespace game
