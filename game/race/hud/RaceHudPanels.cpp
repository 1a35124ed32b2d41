// The HUD of ordinary races: the panel of each player for one to four players
// (drawn per viewport, the player picked by renderViewportIndex), the lap
// counters, the no-entry panel of the empty quarter in a three-player race, and
// the course progress meter. The panels' steps are tables of data: what each
// step draws, where and with which palette.

#include "game/race/hud/RaceHud.h"

#include <utility>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/racer/FunctionIds.h"

namespace game {

namespace {

constexpr int32_t kCell = 8;
constexpr size_t kCoinCells = 5;
// The digit images lie in a row, so 44 is kDigitZeroImage + 1. A zero-based lap index added to
// this one gives the lap number, while a plain count is added to kDigitZeroImage.
constexpr uint32_t kFirstLapDigitImage = 44;  // '1'
constexpr uint32_t kDigitZeroImage = 43;      // '0'
constexpr uint32_t kSplitLapLabelImage = 26;
constexpr uint32_t kLapSeparatorImage = 56;
constexpr uint32_t kLapLabelImage = 57;
constexpr uint32_t kMeterBarImage = 80;
constexpr uint32_t kNoEntryPanelImage = 144;
constexpr int32_t kLapPalette = 14;
constexpr uint16_t kLapFontPalette = 2;
// Both the scale and the upper limit of a position, so icons sit 0 to 128 pixels from the meter's
// origin.
constexpr int32_t kMeterLength = 128;
// The blink counter rests at the hold value for as long as the flag is set and returns to 0 when
// it reaches the step count. The values stored are therefore 0 to 5, which is also the number of
// icon entries per character.
constexpr int32_t kMeterBlinkHold = 4;
constexpr int32_t kMeterBlinkSteps = 6;
constexpr int32_t kMeterBlinkShift = 8;
constexpr uint32_t kMeterBlinkFlag = 0x200000;

// Depends on renderViewportIndex, so the result is the racer of the viewport being drawn at the
// time of the call.
uint32_t viewportRacer(const uint8_t* rdram) { return racePlayerRecord(load(rdram, renderViewportIndex)); }

int16_t raceLapCount(const uint8_t* rdram) { return load(rdram, raceSession + race_session::lapTotal); }

// The coin count is held in the field secondScore. It is signed, and it picks the counter's
// palette as well as its digits.
int32_t coins(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::secondScore); }

// What a step of a sprite panel draws.
enum class Draw : uint8_t {
    CoinCounter,   // five cells of the coin count, blanks skipped, coin palette
    CoinIcon,      // the race asset's animated coin
    CoinIconHalf,  // the same at half size
    ItemSlotA,     // pop-in drawing with the counter
    ItemSlotB,
    ItemSlotAHalf,  // the three- and four-player panels: one more halving
    ItemSlotBHalf,
    Place,  // numeral by racePlace
    PlaceHalf,
    Image,       // a fixed image, own palette
    CurrentLap,  // 44 + lapIndex, lap palette
    RaceLaps,    // 43 + the race's lap count, lap palette
};

// x and y are either real positions or one of the row and column markers below. The panel's draw
// function has to replace a marker before it hands the position on.
struct PanelStep {
    Draw what;
    int16_t x, y;
    uint32_t image = 0;  // for Image
};

// Takes x and y apart from the step because the caller may have replaced a marker; step.x and
// step.y are not read here. coinFormat matters to CoinCounter alone, so a panel without that step
// may pass 0.
void drawPanelStep(uint8_t* rdram, const PanelStep& step, int32_t x, int32_t y, uint32_t racer, uint32_t coinFormat) {
    switch (step.what) {
        case Draw::CoinCounter: {
            const int32_t count = coins(rdram, racer);
            // The text is cut to five cells. Skipped spaces still take up their cell, so a
            // right-aligned number keeps its digits in place as it grows.
            drawHudCharacters(rdram, x, y, formatHudText(rdram, coinFormat, {count}), kCoinCells, Spaces::Skipped,
                              coinCounterPalette(count));
            break;
        }
        case Draw::CoinIcon:
            drawAssetTableSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), raceAssetBase(rdram),
                                 static_cast<uint16_t>(animatedCoinIconImage(rdram)));
            break;
        case Draw::CoinIconHalf:
            drawScaledAssetTableSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), raceAssetBase(rdram),
                                       static_cast<uint16_t>(animatedCoinIconImage(rdram)), 1);
            break;
        case Draw::ItemSlotA:
            // The pop-in counter comes from the racer's record and is read here without being
            // changed. Advancing it is not the work of this draw.
            drawPopInIcon(rdram, x, y, itemSlotAIcon(rdram, racer), load(rdram, racer + race_player::itemSlotAPopIn));
            break;
        case Draw::ItemSlotB:
            drawPopInIcon(rdram, x, y, itemSlotBIcon(rdram, racer), load(rdram, racer + race_player::itemSlotBPopIn));
            break;
        case Draw::ItemSlotAHalf:
            // The pop-in counter is the number of halvings, and the 1 added to it makes the small
            // panels' icon half size at rest. A counter of 2 gives 3 halvings, and a counter of 0
            // gives 1.
            drawScaledAssetTableSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), raceHudAssetBase(rdram),
                                       static_cast<uint16_t>(itemSlotAIcon(rdram, racer)),
                                       static_cast<uint16_t>(load(rdram, racer + race_player::itemSlotAPopIn) + 1));
            break;
        case Draw::ItemSlotBHalf:
            drawScaledAssetTableSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), raceHudAssetBase(rdram),
                                       static_cast<uint16_t>(itemSlotBIcon(rdram, racer)),
                                       static_cast<uint16_t>(load(rdram, racer + race_player::itemSlotBPopIn) + 1));
            break;
        case Draw::Place:
            // The rank serves directly as the image index, without an offset, so the numerals of
            // the places must stay at the sheet entries equal to the rank values.
            drawHudImage(rdram, x, y, static_cast<uint32_t>(load(rdram, racer + race_player::rank)));
            break;
        case Draw::PlaceHalf:
            drawScaledAssetTableSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), raceHudAssetBase(rdram),
                                       static_cast<uint16_t>(load(rdram, racer + race_player::rank)), 1);
            break;
        case Draw::Image:
            drawHudImage(rdram, x, y, step.image);
            break;
        case Draw::CurrentLap:
            // lapCount counts from 0: the value 1 draws image 45, the digit 2. There is one image
            // per number, so this holds for single digits.
            drawHudImage(rdram, x, y,
                         kFirstLapDigitImage + static_cast<uint32_t>(load(rdram, racer + race_player::lapCount)),
                         kLapPalette);
            break;
        case Draw::RaceLaps:
            // The lap total is a plain count and so starts from the zero digit: 3 laps draw image
            // 46, the digit 3.
            drawHudImage(rdram, x, y, kDigitZeroImage + static_cast<uint32_t>(raceLapCount(rdram)), kLapPalette);
            break;
    }
}

// The four steps at y -96 from x -136 to -80 form one line: label, current lap, separator, lap
// total. With lapCount 1 in a race of 3 laps they draw images 57, 45, 56 and 46. The table has no
// markers, so its positions are used as they stand.
constexpr PanelStep kSinglePlayerPanel[] = {
    {Draw::CoinCounter, 80, 80},   {Draw::CoinIcon, 120, 80},
    {Draw::ItemSlotA, -32, -96},   {Draw::ItemSlotB, 0, -96},
    {Draw::Place, -136, 64},       {Draw::Image, -136, -96, kLapLabelImage},
    {Draw::CurrentLap, -104, -96}, {Draw::Image, -92, -96, kLapSeparatorImage},
    {Draw::RaceLaps, -80, -96},
};

// Two players: y of the coin row and of the lap row by viewport; 0 in the table
// stands for that row.
constexpr int16_t kCoinRow = 0x7FFF;
// The markers lie far outside the coordinates used by the panels, so they can't be mistaken for a
// position. Each must differ from the others, and a marker that is not replaced would be drawn as
// a coordinate of over 32,000.
constexpr int16_t kLapRow = 0x7FFE;
// The item slots and the place keep the same y in both viewports; the coin pair and the lap label
// move with the viewport. The lap digits are not in this table but come from
// drawTwoPlayerLapCounter.
constexpr PanelStep kTwoPlayerPanel[] = {
    {Draw::CoinCounter, 80, kCoinRow}, {Draw::CoinIcon, 120, kCoinRow}, {Draw::ItemSlotA, -136, -48},
    {Draw::ItemSlotB, -104, -48},      {Draw::Place, -136, 18},         {Draw::Image, 88, kLapRow, kSplitLapLabelImage},
};
// Indexed by twoPlayerRow: viewport 0 has its coins at y -40 and its lap line at -48, the other
// viewport at 26 and 42.
constexpr int16_t kTwoPlayerCoinRow[2] = {-40, 26};
constexpr int16_t kTwoPlayerLapRow[2] = {-48, 42};

// Three and four players; the lap label's x by viewport column.
constexpr int16_t kLapColumn = 0x7FFD;
// The coin count and the lap digits are left to drawMultiplayerScoreAndLapCounter. Since no step
// here is a CoinCounter, the panel needs no coin format.
constexpr PanelStep kMultiplayerPanel[] = {
    {Draw::CoinIconHalf, 56, 36},
    {Draw::ItemSlotAHalf, -24, -56},
    {Draw::ItemSlotBHalf, -8, -56},
    {Draw::PlaceHalf, -76, 24},
    {Draw::Image, kLapColumn, -48, kSplitLapLabelImage},
};
// Label and text must move together: in both columns the text starts 24 pixels right of the label,
// from -68 to -44 and from 20 to 44.
constexpr int16_t kMultiplayerLapLabelX[2] = {-68, 20};
constexpr int16_t kMultiplayerLapTextX[2] = {-44, 44};

uint32_t viewportIndex(const uint8_t* rdram) { return load(rdram, renderViewportIndex); }
// Folds every index but 0 to 1, which keeps the result inside the two-entry row tables.
uint32_t twoPlayerRow(const uint8_t* rdram) { return viewportIndex(rdram) == 0 ? 0 : 1; }
// Viewports 0 and 1 take the first entry of the column tables, 2 and above the second. A viewport
// order that runs along the rows instead would need a different rule here.
uint32_t viewportColumn(const uint8_t* rdram) { return viewportIndex(rdram) < 2 ? 0 : 1; }

// The three characters of a lap counter: '1' + lapIndex, '/', '0' + laps, each
// sum taken mod 256.
void drawLapText(uint8_t* rdram, int32_t x, int32_t y, uint32_t racer) {
    // For lapCount 1 and 3 laps the characters are 2, / and 3, at x, x + 8 and x + 16. One
    // character stands for each number, so a lap number or total above 9 would run past the
    // digits.
    const auto lap = static_cast<uint8_t>('1' + load(rdram, racer + race_player::lapCount));
    const auto laps = static_cast<uint8_t>('0' + raceLapCount(rdram));
    drawMenuAsciiCharImpl(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), lap, kLapFontPalette);
    drawMenuAsciiCharImpl(rdram, static_cast<int16_t>(x + kCell), static_cast<int16_t>(y), '/', kLapFontPalette);
    drawMenuAsciiCharImpl(rdram, static_cast<int16_t>(x + 2 * kCell), static_cast<int16_t>(y), laps, kLapFontPalette);
}

}  // namespace

// Uses record 0 directly and does not look at renderViewportIndex, unlike the panels for several
// players.
void drawSinglePlayerRaceHud(uint8_t* rdram, uint32_t) {
    const uint32_t racer = racePlayerRecord(0);
    for (const PanelStep& step : kSinglePlayerPanel) {
        drawPanelStep(rdram, step, step.x, step.y, racer, race_hud_data::singlePlayerCoinFormat);
    }
}

void drawTwoPlayerRaceHud(uint8_t* rdram, uint32_t) {
    const uint32_t racer = viewportRacer(rdram);
    const uint32_t row = twoPlayerRow(rdram);
    for (const PanelStep& step : kTwoPlayerPanel) {
        // Replaces the y markers before drawing; other values pass unchanged. In viewport 1 the
        // coin steps land at y 26 and the lap label at y 42.
        const int32_t y = step.y == kCoinRow  ? kTwoPlayerCoinRow[row]
                          : step.y == kLapRow ? kTwoPlayerLapRow[row]
                                              : step.y;
        drawPanelStep(rdram, step, step.x, y, racer, race_hud_data::twoPlayerCoinFormat);
    }
}

// Completes the lap line whose label is drawn by drawTwoPlayerRaceHud. The label is at x 88 and
// this text at 112, and both take y from kTwoPlayerLapRow, so a change to one has to be matched in
// the other.
void drawTwoPlayerLapCounter(uint8_t* rdram, uint32_t) {
    drawLapText(rdram, 112, kTwoPlayerLapRow[twoPlayerRow(rdram)], viewportRacer(rdram));
}

void drawMultiplayerRaceHud(uint8_t* rdram, uint32_t) {
    const uint32_t racer = viewportRacer(rdram);
    for (const PanelStep& step : kMultiplayerPanel) {
        // Here the marker is in x, since the lap label keeps its y of -48 in every viewport and
        // moves sideways between the columns.
        const int32_t x = step.x == kLapColumn ? kMultiplayerLapLabelX[viewportColumn(rdram)] : step.x;
        // The format of 0 is never used because kMultiplayerPanel has no CoinCounter step. Adding
        // one would need a real format address here.
        drawPanelStep(rdram, step, x, step.y, racer, 0);
    }
}

void drawMultiplayerScoreAndLapCounter(uint8_t* rdram, uint32_t) {
    const uint32_t racer = viewportRacer(rdram);
    const int32_t count = coins(rdram, racer);
    // The coin number belongs beside the half-size coin that drawMultiplayerRaceHud puts at 56,
    // 36. It is drawn as text, hence the font palette instead of the image palette used by the
    // larger panels.
    drawHudAsciiText(rdram, 20, 40, formatHudText(rdram, race_hud_data::multiplayerCoinFormat, {count}).text,
                     coinCounterFontPalette(count));
    drawLapText(rdram, kMultiplayerLapTextX[viewportColumn(rdram)], -48, racer);
}

void drawThreePlayerNoEntryPanel(uint8_t* rdram, uint32_t) { drawHudImage(rdram, 12, 44, kNoEntryPanelImage); }

// The meter: every racer's place on it from its progress against the course's
// length. A course without a positive length puts every racer at the start.
int16_t progressMeterPosition(int32_t progress, int16_t courseLength) {
    // Progress behind the start is treated as the start, so the icon can't leave the meter at that
    // end.
    if (progress < 0) {
        progress = 0;
    }
    // Progress is measured in eighths of the course length's unit. A length of 1000 makes 8000,
    // and a progress of 4000 gives 4000 * 128 / 8000 = 64, the middle of the meter.
    const int32_t length = arith::wrapMultiply(8, courseLength);
    // This also keeps the division below from dividing by zero.
    if (length <= 0) {
        return 0;
    }
    // The multiplication comes first because progress / length alone would round to 0 for the
    // whole course. The product fits in 32 bits for a progress below 16,777,216. Progress past the
    // end stays at 128.
    const int32_t position = arith::wrapMultiply(progress, kMeterLength) / length;
    return static_cast<int16_t>(position > kMeterLength ? kMeterLength : position);
}

namespace {
namespace meter_frame {
inline constexpr uint32_t size = 0x20;
// The two result cells fill the last eight bytes of the 0x20-byte frame.
// getRacePlayerRankingProgress is given the address of both, but the meter reads back the first
// alone.
inline constexpr Field<int32_t> progress{0x18};
inline constexpr uint32_t second = 0x1C;
}  // namespace meter_frame

// The loop counter of updateRaceCourseProgressMeter is kept in the step's state instead of a local
// variable, so its value is there again after the nested call.
struct MeterStep {
    uint32_t racer;
};

// The meter's origin by layout: one player, two players, three and four.
struct Origin {
    int16_t x, y;
};
// The entry is picked by hudLayout. The meter runs 128 pixels from the origin's y: from -86 to 42
// for one player and from -72 to 56 in the other layouts.
constexpr Origin kMeterOrigin[4] = {{120, -86}, {120, -72}, {-8, -72}, {-8, -72}};
}  // namespace

// Refreshes all racers' positions first and queues a single draw afterwards, so
// drawRaceCourseProgressMeter finds a complete set in the records.
PHC_STEP_FUNCTION(updateRaceCourseProgressMeter, MeterStep) {
    for (self.racer = 0; self.racer < kRacePlayerCount; ++self.racer) {
        // The frame is opened and closed within each pass, so the stack pointer is back at its old
        // value before the next racer.
        open_stack_frame(ctx, meter_frame::size);
        PHC_CALL(getRacePlayerRankingProgress, self.racer, stack_pointer(ctx) + meter_frame::progress,
                 stack_pointer(ctx) + meter_frame::second);
        {
            // The result has to be read before the frame is closed, since its address is taken
            // from the stack pointer of the open frame.
            const int32_t progress = load(rdram, stack_pointer(ctx) + meter_frame::progress);
            close_stack_frame(ctx, meter_frame::size);
            const int16_t course = load(rdram, raceSession + race_session::courseId);
            const int16_t length =
                load(rdram, race_hud_data::courseProgressTable +
                                race_hud_data::kCourseProgressRecordSize * static_cast<uint32_t>(int32_t{course}) +
                                race_hud_data::course_progress::courseLength);
            store(rdram, racePlayerRecord(self.racer) + race_player::progressMeterPosition,
                  static_cast<uint16_t>(progressMeterPosition(progress, length)));
        }
    }
    // Layout 0 queues the meter with the viewport's sprites and the others with the overlay's. The
    // draw also advances the blink counters, so how often the chosen queue runs it sets the speed
    // of the blink.
    addRenderCallback(
        rdram, load(rdram, raceSession + race_session::hudLayout) == 0 ? viewportSpriteQueue : overlaySpriteQueue,
        addr::drawRaceCourseProgressMeter, 0);
    PHC_END;
}

// One step of a meter icon's blink counter.
int8_t stepProgressMeterBlink(int8_t counter, bool blinking) {
    // While the flag is set the counter goes 1, 2, 3, 4 and stays at 4. Once the flag is cleared a
    // counter other than 0 runs on through 5 to 0, so a blink cut short still plays to its end; a
    // counter of 0 stays there.
    if (blinking || counter != 0) {
        counter = static_cast<int8_t>(counter + 1);
    }
    // Turns 5 back into 4 while blinking. It must come before the wrap below, so that a flag set
    // again at 5 returns to the hold instead of to 0.
    if (blinking && counter >= kMeterBlinkHold + 1) {
        counter = kMeterBlinkHold;
    }
    if (counter >= kMeterBlinkSteps) {
        counter = 0;
    }
    return counter;
}

// Sorts the racer indices by rank, then draws the bar and the icons from the last place to the
// first. Later images cover earlier ones, so the leader's icon ends up on top where icons overlap.
void drawRaceCourseProgressMeter(uint8_t* rdram, uint32_t) {
    uint32_t order[kRacePlayerCount] = {0, 1, 2, 3};
    const auto place = [rdram](uint32_t racer) { return load(rdram, racePlayerRecord(racer) + race_player::rank); };
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = i + 1; j < kRacePlayerCount; ++j) {
            // The strict comparison swaps nothing between equal ranks. The order array stays a
            // permutation of the four indices, so each racer is drawn once whatever the ranks
            // hold.
            if (place(order[j]) < place(order[i])) {
                std::swap(order[i], order[j]);
            }
        }
    }
    const uint16_t layout = load(rdram, raceSession + race_session::hudLayout);
    // A layout beyond the table takes the last entry instead of reading past it.
    const Origin origin = kMeterOrigin[layout < 4 ? layout : 3];
    // The bar goes first so that the icons lie over it.
    drawHudImage(rdram, origin.x + 4, origin.y + 4, kMeterBarImage);
    // The test decrements k before the body, which therefore sees 3, 2, 1, 0 without the unsigned
    // counter wrapping inside the loop.
    for (uint32_t k = kRacePlayerCount; k-- > 0;) {
        const uint32_t racer = racePlayerRecord(order[k]);
        const bool blinking = (load(rdram, racer + race_player::stateFlags) & kMeterBlinkFlag) != 0;
        const int8_t counter = stepProgressMeterBlink(load(rdram, racer + race_player::progressMeterBlink), blinking);
        // The counter is state that changes in the draw itself: each call of this function is one
        // blink step for every racer.
        store(rdram, racer + race_player::progressMeterBlink, static_cast<uint8_t>(counter));
        const uint32_t character = load(rdram, racer + race_player::characterId);
        // Each character has 12 bytes, six 16-bit image numbers indexed by the counter. Character
        // 2 with counter 3 reads at offset 24 + 6 = 30. A counter outside 0 to 5 would reach into
        // another character's images.
        const uint32_t image = load_u16(rdram, race_hud_data::progressMeterIconTable + character * 12 +
                                                   static_cast<uint32_t>(int32_t{counter}) * 2);
        // The icon stands 8 pixels to the left during the entire blink, including the frames that
        // run out after the flag is cleared.
        const int32_t x = counter != 0 ? origin.x - kMeterBlinkShift : origin.x;
        const int32_t y = origin.y + load(rdram, racer + race_player::progressMeterPosition);
        // A racer with a speed penalty gets the palette listed for its character; without one the
        // image keeps its own.
        if (load(rdram, racer + race_player::speedPenaltyCount) != 0) {
            drawHudImage(rdram, x, y, image, load(rdram, race_hud_data::progressMeterPaletteTable.at(character)));
        } else {
            drawHudImage(rdram, x, y, image);
        }
    }
}

PHC_PLAIN_FUNCTION(drawSinglePlayerRaceHud)
PHC_PLAIN_FUNCTION(drawTwoPlayerRaceHud)
PHC_PLAIN_FUNCTION(drawTwoPlayerLapCounter)
PHC_PLAIN_FUNCTION(drawMultiplayerRaceHud)
PHC_PLAIN_FUNCTION(drawMultiplayerScoreAndLapCounter)
PHC_PLAIN_FUNCTION(drawThreePlayerNoEntryPanel)
PHC_PLAIN_FUNCTION(drawRaceCourseProgressMeter)

}  // namespace game
