// The single-player challenges' HUDs: the target time (elapsed time against the
// course's target, coin markers), the trick attack (remaining time, tricks and
// trick points) and the score attack (remaining time, rings and shots). Each is
// a sprite callback and a text callback, queued by the HUD frame; every value
// is racer 0's or the race's.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"

namespace game {

namespace {
namespace data = race_hud_data;
// Horizontal step in pixels between neighbouring images. The fixed digit positions below, such as
// -96 and -88 or -100 and -92, keep the same spacing by hand, so a change here does not move them.
constexpr int32_t kCell = 8;
constexpr int32_t kRowY = 80;
constexpr uint32_t kOverTimeImage = 79;
constexpr uint32_t kTrickImage = 38;
constexpr uint32_t kShotImage = 33;
constexpr uint32_t kRingImage = 32;
constexpr int32_t kRemainingPalette = 12;
constexpr int32_t kBlinkPalette = 16;
// Compared with the seconds field only, so 0:09 blinks and 0:10 does not.
constexpr int8_t kBlinkSeconds = 10;
// Nine tricks still fit the row of images; from ten on, one image and a number replace it. Both
// tests in the trick attack HUD must use the same limit, or the image and the number would
// disagree.
constexpr int8_t kTrickRowLimit = 10;
constexpr uint16_t kTitlePalette = 5;
constexpr uint16_t kValuePalette = 7;
constexpr uint16_t kTotalPalette = 6;

uint32_t racer0() { return racePlayerRecord(0); }
// updateRaceHud raises the flag in its clock step and initRaceHud clears it; the callbacks here
// only read it.
bool overTime(const uint8_t* rdram) { return load(rdram, raceSession + race_session::overTimeFlag) != 0; }

// The remaining time's row: palette 12, or 16 on odd render frames of the last ten seconds.
void drawRemainingTime(uint8_t* rdram, const TimeFormats& formats) {
    const RacePackedTime left = loadRacePackedTime(rdram, raceSession + race_session::challengeTimeLimit);
    // The minutes test keeps times such as 1:05 from blinking, since their seconds alone are also
    // below ten. A time that has run down to zero passes both tests and goes on blinking.
    const bool blink = left.minutes == 0 && left.seconds < kBlinkSeconds && (load(rdram, renderFrameCounter) & 1) != 0;
    drawHudTimeRow(rdram, left, 64, kRowY, formats, blink ? kBlinkPalette : kRemainingPalette);
}

// One image per unit of a count, 8 pixels apart; none for 0 or below.
void drawCountRow(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        drawHudImage(rdram, x + kCell * i, y, image);
    }
}
}  // namespace

// The unnamed argument is the value queued with the callback. updateRaceHud queues 0 for it, and
// the HUD and label callbacks alike take what they show from the session, the racer record and the
// data tables.
void drawTargetTimeChallengeHud(uint8_t* rdram, uint32_t) {
    drawHudTimeRow(rdram, loadRacePackedTime(rdram, raceSession + race_session::elapsedTime), 72, kRowY,
                   {data::targetTimeMinutesFormat, data::targetTimeSecondsFormat, data::targetTimeHundredthsFormat},
                   kOwnPalette);
    if (overTime(rdram)) {
        drawHudImage(rdram, 72, 84, kOverTimeImage);
    }
    // Entry 1 of the second slot's icon table names the course-marker image.
    drawHudImage(rdram, -136, -96, load(rdram, data::itemSlotBIconTable.at(1)));
    drawHudImage(rdram, -136, 64, 36);
    drawHudImage(rdram, -136, 64, 37);
    const HudText passed =
        formatHudText(rdram, data::targetTimeMarkersFormat, {load(rdram, racer0() + race_player::coinMarkersPassed)});
    // The count is drawn one character at a time from the left. A zero second character means the
    // text has ended, so a one-digit count draws a single image.
    drawHudImage(rdram, -96, -80, hudCharacterImage(passed.at(0)));
    if (passed.at(1) != 0) {
        drawHudImage(rdram, -88, -80, hudCharacterImage(passed.at(1)));
    }
}

void drawTrickAttackChallengeHud(uint8_t* rdram, uint32_t) {
    drawRemainingTime(
        rdram, {data::trickAttackMinutesFormat, data::trickAttackSecondsFormat, data::trickAttackHundredthsFormat});
    // Read as a signed byte: a negative value takes the row branch below and draws no image at
    // all.
    const int8_t tricks = load_as<int8_t>(rdram, racer0() + race_player::trickResult);
    if (tricks < kTrickRowLimit) {
        // Image i stands at -144 + 8 * i, so a count of 9 fills the row from -144 to -80.
        for (int32_t i = 0; i < tricks; ++i) {
            drawScaledAssetTableSprite(rdram, static_cast<int16_t>(-144 + kCell * i), -104, raceHudAssetBase(rdram),
                                       kTrickImage, 1);
        }
    } else {
        drawHudImage(rdram, -132, -96, kTrickImage);
    }
    drawHudCharacters(
        rdram, 100, -88,
        formatHudText(rdram, data::trickAttackPointsFormat, {load(rdram, racer0() + race_player::trickScoreCounter)}),
        4, Spaces::Skipped);
    drawHudImage(rdram, -136, 64, 39);
    drawHudImage(rdram, -136, 64, 40);
    if (overTime(rdram)) {
        drawHudImage(rdram, 64, 84, kOverTimeImage);
    }
    // Completes the single image drawn above with its number. A count of at least ten has two
    // digits, so the second character needs no end-of-text test, unlike the marker count of the
    // target time.
    if (tricks >= kTrickRowLimit) {
        const HudText count = formatHudText(rdram, data::trickAttackCountFormat, {tricks});
        drawHudImage(rdram, -100, -89, hudCharacterImage(count.at(0)));
        drawHudImage(rdram, -92, -89, hudCharacterImage(count.at(1)));
    }
}

void drawScoreAttackChallengeHud(uint8_t* rdram, uint32_t) {
    drawRemainingTime(
        rdram, {data::scoreAttackMinutesFormat, data::scoreAttackSecondsFormat, data::scoreAttackHundredthsFormat});
    drawHudImage(rdram, 104, -96, kRingImage);
    drawHudCharacters(
        rdram, 96, -80,
        formatHudText(rdram, data::scoreAttackRingsFormat, {load(rdram, racer0() + race_player::ringsHit)}), 2,
        Spaces::Skipped);
    // One shot image per unit of the item word: 3 draws them at -136, -128 and -120, and the row
    // vanishes at 0.
    drawCountRow(rdram, -136, -96, kShotImage, load(rdram, racer0() + race_player::itemUseWord));
    drawHudImage(rdram, -136, 64, 34);
    drawHudImage(rdram, -136, 64, 35);
    if (overTime(rdram)) {
        drawHudImage(rdram, 64, 84, kOverTimeImage);
    }
}

// The text half of the target time HUD. It shares its layout with drawTargetTimeChallengeHud: the
// sprites of the passed count land in the gap left in the marker text, so the two must be moved
// together.
void drawTargetTimeChallengeLabels(uint8_t* rdram, uint32_t) {
    drawMenuAsciiTextDefaultScale(rdram, 72, 71, data::targetTimeLabel, kTitlePalette);
    drawMenuAsciiTextDefaultScale(rdram, 50, -96, data::targetTimeCourseLabel, kValuePalette);
    // Course id 10 reads past the table, into the first entry of the next one.
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    // The same table entry that updateRaceHud compares with the elapsed time, so the time shown is
    // the one that decides the over-time flag.
    const RacePackedTime target = loadRacePackedTime(
        rdram, data::courseTargetTimeTable + race_packed_time::size * static_cast<uint32_t>(int32_t{course}));
    drawHudAsciiText(
        rdram, 72, -87,
        formatHudText(rdram, data::targetTimeCourseTimeFormat, {target.minutes, target.seconds, target.hundredths()})
            .text,
        kValuePalette);
    HudText markers = formatHudText(rdram, data::targetTimeMarkerTotalsFormat,
                                    {load(rdram, racer0() + race_player::coinMarkersPassed),
                                     load(rdram, racer0() + race_player::coinMarkersOnCourse)});
    // The passed count is drawn as sprites by the HUD callback: its cells are blanked here.
    markers.text[1] = ' ';
    // After a one-digit count such as 7, cell 2 already holds the slash, which must stay. After a
    // count such as 12 it holds the second digit, which is blanked like the first. Spaces, rather
    // than a shorter text, keep the slash and the total in place.
    if (markers.text[2] != '/') {
        markers.text[2] = ' ';
    }
    drawHudAsciiText(rdram, -104, -72, markers.text, kTotalPalette);
}

// Fixed texts only. The points and the time they name are drawn by drawTrickAttackChallengeHud, so
// a label that moves needs its value moved there too.
void drawTrickAttackChallengeLabels(uint8_t* rdram, uint32_t) {
    drawMenuAsciiTextDefaultScale(rdram, 96, -97, data::trickAttackPointsLabel, kTitlePalette);
    drawMenuAsciiTextDefaultScale(rdram, 56, 71, data::trickAttackTimeLabel, kTitlePalette);
}

void drawScoreAttackChallengeLabels(uint8_t* rdram, uint32_t) {
    drawMenuAsciiTextDefaultScale(rdram, 56, 71, data::scoreAttackTimeLabel, kTitlePalette);
    // Only the number of rings on the course is text; the rings hit are drawn as sprites by
    // drawScoreAttackChallengeHud, just above it at y -80.
    drawHudAsciiText(
        rdram, 112, -72,
        formatHudText(rdram, data::scoreAttackRingTotalFormat, {load(rdram, racer0() + race_player::ringsOnCourse)})
            .text,
        kTotalPalette);
}

PHC_PLAIN_FUNCTION(drawTargetTimeChallengeHud)
PHC_PLAIN_FUNCTION(drawTargetTimeChallengeLabels)
PHC_PLAIN_FUNCTION(drawTrickAttackChallengeHud)
PHC_PLAIN_FUNCTION(drawTrickAttackChallengeLabels)
PHC_PLAIN_FUNCTION(drawScoreAttackChallengeHud)
PHC_PLAIN_FUNCTION(drawScoreAttackChallengeLabels)

}  // namespace game
