// The results banner of a multiplayer race: the finished racers in place
// order, each row with its place, the racer's portrait, its player label and
// its win count (the winner's flickering); A on any playing port confirms once.

#include <utility>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/results/FunctionIds.h"
#include "game/race/results/RaceResultScreens.h"

namespace game {

namespace {

namespace data = race_hud_data;
namespace state = results_banner;

// Drives the banner through fade-in, waiting and confirmed phases, switching by replacing the
// task's callback. The phases share one tail that rebuilds the row order in the task and queues a
// sprite draw and a text draw. Those draws run later, in the render pass, and take the fade alpha
// and the row order from the task, so both must be stored before the draws are queued. The
// confirmed phase sets no successor and keeps the banner on screen.
constexpr int16_t kFadeStep = 16;
constexpr int16_t kOpaque = 255;
constexpr uint32_t kFinished = 0x40;
constexpr int32_t kConfirmSound = 24;
constexpr uint16_t kCountPalette = 6;
constexpr uint16_t kWinnerFlickerPalette = 0;
constexpr uint16_t kNumberedLabelPalette = 5;
constexpr uint16_t kFixedLabelPalette = 4;
constexpr uint32_t kRowMarkImage = 76;
constexpr uint32_t kFirstPortraitImage = 65;

struct Row {
    int32_t x, y;
};
// Rows step down 32 each and alternate between two columns: (-136, -80), (8, -48), (-136, -16),
// (8, 16).
constexpr Row rowOrigin(uint32_t row) { return {row % 2 == 0 ? -136 : 8, -80 + 32 * static_cast<int32_t>(row)}; }

int16_t alphaOf(const uint8_t* rdram, uint32_t task) { return load(rdram, task + state::fadeAlpha); }
// The byte is a racer index or kEmptyRow, so test it before using it to find a player record.
uint8_t rowRacer(const uint8_t* rdram, uint32_t task, uint32_t row) {
    return load_u8(rdram, task + state::placementOrder + row);
}
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value)); }

// Every phase, after its own logic: the sort, then both draws.
void sortAndQueue(uint8_t* rdram, uint32_t task) {
    // Sorting again each frame lets a racer who finishes while the banner is up appear in its row.
    sortRaceUiResultsBannerPlayers(rdram, task);
    addRenderCallback(rdram, overlaySpriteQueue, addr::drawRaceUiResultsBannerPlacements, task);
    addRenderCallback(rdram, overlayTextQueue, addr::drawRaceUiResultsBannerPlayerLabels, task);
}

}  // namespace

// Nothing is drawn in this pass; the first visible frame is the fade-in's, at alpha 16.
void initRaceUiResultsBanner(uint8_t* rdram, uint32_t task) {
    store(rdram, task + state::fadeAlpha, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiResultsBannerFadeIn);
}

void updateRaceUiResultsBannerFadeIn(uint8_t* rdram, uint32_t task) {
    // The limit is applied before the store, so the draws never see 256: the 16th frame goes from
    // 240 straight to 255.
    const auto alpha = static_cast<int16_t>(alphaOf(rdram, task) + kFadeStep);
    store(rdram, task + state::fadeAlpha, static_cast<uint16_t>(alpha >= 256 ? kOpaque : alpha));
    if (alpha >= 256) {
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiResultsBannerWaitForInput);
    }
    sortAndQueue(rdram, task);
}

// Every port below the player count, in order; once the bit is set the later
// presses find it and do nothing: one confirm, one sound.
void updateRaceUiResultsBannerWaitForInput(uint8_t* rdram, uint32_t task) {
    const uint32_t players = load(rdram, raceSession + race_session::playerCount);
    for (uint32_t port = 0; port < players; ++port) {
        // The exit code is loaded afresh for each port, so a store made for port 0 already stops
        // port 1 in the same frame. If the bit is set before any press, the task stays in this
        // phase, which draws the same as the confirmed one.
        if ((load(rdram, inputPressed.at(port)) & kButtonA) != 0 &&
            (load_as<uint32_t>(rdram, screenExitCode) & race_exit::resultsConfirmed) == 0) {
            store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::resultsConfirmed);
            enqueueSoundEffect(rdram, kConfirmSound, 50);
            setCallbackTaskCallback(rdram, task, addr::updateRaceUiResultsBannerConfirmed);
        }
    }
    sortAndQueue(rdram, task);
}

// No input is read any more, so further presses have no effect.
void updateRaceUiResultsBannerConfirmed(uint8_t* rdram, uint32_t task) { sortAndQueue(rdram, task); }

// Place order by an exchange sort; an unfinished racer leaves its row empty.
void sortRaceUiResultsBannerPlayers(uint8_t* rdram, uint32_t task) {
    uint8_t order[4] = {0, 1, 2, 3};
    const auto place = [rdram](uint8_t racer) { return load(rdram, racePlayerRecord(racer) + race_player::rank); };
    // Pass i leaves the lowest remaining rank in slot i. With ranks 2, 0, 3, 1 for racers 0 to 3,
    // the order becomes 1, 3, 0, 2. All four records take part, whatever the player count.
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = i + 1; j < 4; ++j) {
            if (place(order[i]) > place(order[j])) {
                std::swap(order[i], order[j]);
            }
        }
    }
    // Rows are not closed up: if racer 0 in that order is unfinished, the rows hold 1, 3, empty,
    // 2, and racer 2 stays in the last row.
    for (uint32_t row = 0; row < 4; ++row) {
        const bool finished = (load(rdram, racePlayerRecord(order[row]) + race_player::stateFlags) & kFinished) != 0;
        store_u8(rdram, task + state::placementOrder + row, finished ? order[row] : state::kEmptyRow);
    }
}

void drawRaceUiResultsBannerPlacements(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = alphaOf(rdram, task);
    beginFadedDraw(rdram, alpha);
    for (uint32_t row = 0; row < 4; ++row) {
        const uint8_t racer = rowRacer(rdram, task, row);
        // Skip the row rather than leave the function, since the endFadedDraw after the loop has
        // to match the beginFadedDraw above.
        if (racer == state::kEmptyRow) {
            continue;
        }
        const Row at = rowOrigin(row);
        // Both place images follow the row number, 0 to 3 and 72 to 75, and not the rank in the
        // record; they agree with it as long as the four ranks are 0 to 3 without repeats.
        drawHudImage(rdram, at.x, at.y, row);
        drawHudImage(rdram, at.x + 32, at.y + 16, 72 + row);
        // The portraits lie in character order from image 65, so character 3 gets image 68.
        drawAssetTableSprite8bpp(
            rdram, low16(at.x + 52), low16(at.y), raceHudAssetBase(rdram),
            static_cast<uint16_t>(kFirstPortraitImage +
                                  load(rdram, racePlayerRecord(racer) + race_player::characterId)));
        drawHudImage(rdram, at.x + 88, at.y + 16, kRowMarkImage);
    }
    endFadedDraw(rdram, alpha);
}

void drawRaceUiResultsBannerPlayerLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = alphaOf(rdram, task);
    beginFadedDraw(rdram, alpha);
    for (uint32_t row = 0; row < 4; ++row) {
        const uint8_t racer = rowRacer(rdram, task, row);
        if (racer == state::kEmptyRow) {
            continue;
        }
        const Row at = rowOrigin(row);
        const uint32_t record = racePlayerRecord(racer);
        // Each row has its own block of texts: the count's format at +0, the numbered label's
        // format at +4 and the fixed label at +8.
        const uint32_t texts = data::resultsBannerRowTexts + data::kResultsBannerRowTextsSize * row;
        // Only row 0 flickers, with palette 0 on even render frames and 6 on odd ones. If that row
        // is empty, nothing does, because the other rows keep palette 6.
        const uint16_t countPalette =
            row == 0 && (load(rdram, renderFrameCounter) & 1) == 0 ? kWinnerFlickerPalette : kCountPalette;
        drawHudAsciiText(rdram, at.x + 104, at.y + 24,
                         formatHudText(rdram, texts, {load_as<int16_t>(rdram, record + race_player::saveField18)}).text,
                         countPalette);
        // A zero setupBoardTexture selects the numbered label, which counts from 1: a stored
        // labelNumber of 2 shows as 3. Any other value takes the row's fixed text, which needs no
        // formatting.
        if (load(rdram, record + race_player::setupBoardTexture) == 0) {
            drawHudAsciiText(rdram, at.x + 88, at.y + 8,
                             formatHudText(rdram, texts + 4, {load(rdram, record + race_player::labelNumber) + 1}).text,
                             kNumberedLabelPalette);
        } else {
            drawMenuAsciiTextDefaultScale(rdram, low16(at.x + 88), low16(at.y + 8), texts + 8, kFixedLabelPalette);
        }
    }
    endFadedDraw(rdram, alpha);
}

PHC_PLAIN_FUNCTION(initRaceUiResultsBanner)
PHC_PLAIN_FUNCTION(updateRaceUiResultsBannerFadeIn)
PHC_PLAIN_FUNCTION(updateRaceUiResultsBannerWaitForInput)
PHC_PLAIN_FUNCTION(updateRaceUiResultsBannerConfirmed)
PHC_PLAIN_FUNCTION(sortRaceUiResultsBannerPlayers)
PHC_PLAIN_FUNCTION(drawRaceUiResultsBannerPlacements)
PHC_PLAIN_FUNCTION(drawRaceUiResultsBannerPlayerLabels)

}  // namespace game
