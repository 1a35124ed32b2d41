// The prize payout of a single-player race: the place, the place's prize on
// the course, the coins of the race and player 1's money are revealed one by
// one, then the prize and the coins are counted into the money and A confirms.
// Its phases are one table (timer, exit sound, next phase, draws queued); the
// continue prompt of the replay that follows blinks one image.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/results/FunctionIds.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/race/results/ResultScreens.h"

namespace game {

namespace {

namespace data = race_hud_data;
namespace state = prize_payout;

// From 0, sixteen steps of 16 reach 256, so the fade takes 16 frames.
constexpr int16_t kFadeStep = 16;
constexpr int16_t kOpaque = 255;
constexpr int16_t kRevealFrames = 20;
// Places count from 0, so first place is 0 and fourth is 3.
constexpr int8_t kFourthPlace = 3;
constexpr int32_t kNoSound = -1;
constexpr int32_t kRevealSound = 26;
constexpr int32_t kCountEndSound = 2;
constexpr int32_t kConfirmSound = 24;
constexpr int32_t kSoundPriority = 50;
constexpr int16_t kTickFrames = 2;
constexpr uint16_t kLabelPalette = 5;
constexpr int32_t kCoinsPalette = 12;
constexpr int32_t kForfeitedCoinsPalette = 13;

// The draws a phase queues, in this order: the rank panel, the rank prize,
// the coins, the money (sprites), then the labels (text).
enum Draws : uint8_t { kPanel = 1, kPrize = 2, kCoins = 4, kMoney = 8, kAll = kPanel | kPrize | kCoins | kMoney };

// What one timed phase does when its timer ends, and what it draws until then. nextTimer is loaded
// for the following phase, not for this one. reveal() does not read the phase field; it records
// which callback the row belongs to.
struct RevealPhase {
    uint32_t phase;
    int32_t exitSound;
    int16_t nextTimer;
    uint32_t next;
    uint8_t draws;
};
// Each row adds one draw bit to those of the row before, which is what reveals the screen piece by
// piece. The last row leaves the timer at 0, so the money count plays its first tick at once.
constexpr RevealPhase kRevealPhases[] = {
    {addr::updateRaceUiPrizePayoutShowRankPrize, kRevealSound, kRevealFrames,
     addr::updateRaceUiPrizePayoutRevealRankPrize, kPanel},
    {addr::updateRaceUiPrizePayoutRevealRankPrize, kRevealSound, kRevealFrames,
     addr::updateRaceUiPrizePayoutRevealGetCoin, kPanel | kPrize},
    {addr::updateRaceUiPrizePayoutRevealGetCoin, kRevealSound, kRevealFrames,
     addr::updateRaceUiPrizePayoutWaitBeforeMoneyCount, kPanel | kPrize | kCoins},
    {addr::updateRaceUiPrizePayoutWaitBeforeMoneyCount, kNoSound, 0, addr::updateRaceUiPrizePayoutCountMoney, kAll},
};

uint32_t racer0() { return racePlayerRecord(0); }
int8_t place(const uint8_t* rdram) { return load(rdram, racer0() + race_player::rank); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, kSoundPriority); }

// Queues the draws for one frame, so each update function calls it again, even when it has just
// changed the callback. The labels do not depend on a bit and therefore appear from the first
// frame of the fade.
void queueDraws(uint8_t* rdram, uint32_t task, uint8_t draws) {
    const struct {
        uint8_t bit;
        uint32_t draw;
    } sprites[] = {{kPanel, addr::drawRaceUiPrizePayoutRankPanel},
                   {kPrize, addr::drawRaceUiPrizePayoutRankPrize},
                   {kCoins, addr::drawRaceUiPrizePayoutCollectedCoins},
                   {kMoney, addr::drawRaceUiPrizePayoutTotalMoney}};
    for (const auto& sprite : sprites) {
        if ((draws & sprite.bit) != 0) {
            addRenderCallback(rdram, overlaySpriteQueue, sprite.draw, task);
        }
    }
    addRenderCallback(rdram, overlayTextQueue, addr::drawRaceUiPrizePayoutLabels, task);
}

// One frame of a reveal phase: the timer runs out after 20 frames.
void reveal(uint8_t* rdram, uint32_t task, const RevealPhase& phase) {
    // Counts down before testing: 20 becomes 19 on the first frame and 0 on the twentieth. The
    // timer must be at least 1 on entry, since a 0 would step to -1 and miss the test.
    const auto timer = static_cast<int16_t>(resultField(rdram, task, state::phaseTimer) - 1);
    setResultField(rdram, task, state::phaseTimer, timer);
    if (timer == 0) {
        if (phase.exitSound != kNoSound) {
            sound(rdram, phase.exitSound);
        }
        setResultField(rdram, task, state::phaseTimer, phase.nextTimer);
        setCallbackTaskCallback(rdram, task, phase.next);
    }
    // Uses this phase's own draw set even on the frame that switches, so the new item first
    // appears one frame after its sound is queued.
    queueDraws(rdram, task, phase.draws);
}

bool pressedA(const uint8_t* rdram) { return (load(rdram, inputPressed[0]) & kButtonA) != 0; }

}  // namespace

void initRaceUiPrizePayout(uint8_t* rdram, uint32_t task) {
    setResultField(rdram, task, state::fadeAlpha, 0);
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    // Each course has four 16-bit prizes, 8 bytes in all, indexed by place. Course 2 in second
    // place (1) reads at offset 2 * 8 + 1 * 2 = 18.
    const uint32_t entry = data::raceRankPrizeTable + 8 * static_cast<uint32_t>(int32_t{course}) +
                           2 * static_cast<uint32_t>(int32_t{place(rdram)});
    setResultField(rdram, task, state::rankPrizeLeft, load_s16(rdram, entry));
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiPrizePayoutFadeIn);
}

void updateRaceUiPrizePayoutFadeIn(uint8_t* rdram, uint32_t task) {
    const auto alpha = static_cast<int16_t>(resultField(rdram, task, state::fadeAlpha) + kFadeStep);
    setResultField(rdram, task, state::fadeAlpha, alpha);
    // The steps go from 240 to 256, past the top of the alpha range, so the value is set back to
    // 255. The first reveal timer is loaded here because init does not set one.
    if (alpha >= 256) {
        setResultField(rdram, task, state::phaseTimer, kRevealFrames);
        setResultField(rdram, task, state::fadeAlpha, kOpaque);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiPrizePayoutShowRankPrize);
    }
    queueDraws(rdram, task, kPanel);
}

// The index picks the row of kRevealPhases, so the four callers must stay in table order.
void updateRaceUiPrizePayoutShowRankPrize(uint8_t* rdram, uint32_t task) { reveal(rdram, task, kRevealPhases[0]); }
void updateRaceUiPrizePayoutRevealRankPrize(uint8_t* rdram, uint32_t task) { reveal(rdram, task, kRevealPhases[1]); }
void updateRaceUiPrizePayoutRevealGetCoin(uint8_t* rdram, uint32_t task) { reveal(rdram, task, kRevealPhases[2]); }
void updateRaceUiPrizePayoutWaitBeforeMoneyCount(uint8_t* rdram, uint32_t task) {
    reveal(rdram, task, kRevealPhases[3]);
}

// Pays one frame's step of the prize and the coins into the money. The amounts are loaded into
// locals, stepped, and written back before the draws are queued, so the screen shows both sides of
// the transfer moving.
void updateRaceUiPrizePayoutCountMoney(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racer0();
    const bool fourth = place(rdram) == kFourthPlace;
    bool counting = false;
    int32_t money = load(rdram, racer + race_player::money);
    int32_t prize = resultField(rdram, task, state::rankPrizeLeft);
    int32_t coins = load(rdram, racer + race_player::secondScore);
    // Tested before the step is taken, so the frame that pays the last of an amount still counts
    // as counting and can tick.
    if (prize != 0) {
        counting = true;
    }
    prize = payStep(prize, money);
    // In fourth place the coins are neither paid nor cleared: the step, the A shortcut and the
    // store below are each skipped, and the counter keeps its value on screen.
    if (!fourth) {
        if (coins != 0) {
            counting = true;
        }
        coins = payStep(coins, money);
    }
    // A pays everything at once; a negative prize is paid whole too.
    if (pressedA(rdram)) {
        // Runs after the normal step, so it adds only what that step left over.
        money = arith::wrapAdd(money, prize);
        if (!fourth) {
            money = arith::wrapAdd(money, coins);
            coins = 0;
        }
        prize = 0;
    }
    // Caps after both ways of paying and before the store, so a sum over the limit never reaches
    // the player record.
    money = capMoney(money);
    store(rdram, racer + race_player::money, static_cast<uint32_t>(money));
    setResultField(rdram, task, state::rankPrizeLeft, prize);
    if (!fourth) {
        store(rdram, racer + race_player::secondScore, static_cast<uint32_t>(coins));
    }
    // Fourth place ends once the prize is paid, and without a last tick.
    if (fourth ? prize == 0 : prize == 0 && coins == 0) {
        if (fourth) {
            counting = false;
        }
        sound(rdram, kCountEndSound);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiPrizePayoutWaitForConfirm);
    }
    if (counting) {
        // Here the timer spaces the ticks: a tick at 0 sets it to 2, the next two frames bring it
        // back to 0, and the third ticks again, so the sound plays every third frame.
        const int16_t timer = resultField(rdram, task, state::phaseTimer);
        if (timer == 0) {
            setResultField(rdram, task, state::phaseTimer, kTickFrames);
            sound(rdram, kRevealSound);
        } else {
            setResultField(rdram, task, state::phaseTimer, timer - 1);
        }
    }
    queueDraws(rdram, task, kAll);
}

void updateRaceUiPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task) {
    if (pressedA(rdram)) {
        sound(rdram, kConfirmSound);
        // The result flag is OR-ed in, so bits already set in the exit code are kept.
        store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::resultsConfirmed);
        setCallbackTaskCallback(rdram, task, addr::updateRaceUiPrizePayoutConfirmed);
    }
    queueDraws(rdram, task, kAll);
}

// Sets no further callback; it keeps the finished screen drawn after the confirm.
void updateRaceUiPrizePayoutConfirmed(uint8_t* rdram, uint32_t task) { queueDraws(rdram, task, kAll); }

void drawRaceUiPrizePayoutRankPanel(uint8_t* rdram, uint32_t task) {
    const int8_t at = place(rdram);
    // First place has no panel, so places 1 to 3 are left for the image numbers below: the place
    // itself for one image, and 73 to 75 for another.
    if (at == 0) {
        return;
    }
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawHudImage(rdram, -104, -44, 77);
    drawHudImage(rdram, -66, -12, static_cast<uint32_t>(int32_t{at}));
    drawHudImage(rdram, -34, 4, static_cast<uint32_t>(72 + at));
    drawHudImage(rdram, -104, 6, 145 + load(rdram, racer0() + race_player::characterId));
    endFadedDraw(rdram, alpha);
}

// The three headings sit 9 pixels above their amounts: -72 over -63, -24 over -15 and 24 over 33.
// They need the fade pair because they are queued during the fade-in.
void drawRaceUiPrizePayoutLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawMenuAsciiTextDefaultScale(rdram, 8, -72, data::rankPrizeLabel, kLabelPalette);
    drawMenuAsciiTextDefaultScale(rdram, 0, -24, data::collectedCoinsLabel, kLabelPalette);
    drawMenuAsciiTextDefaultScale(rdram, 4, 24, data::totalMoneyLabel, kLabelPalette);
    endFadedDraw(rdram, alpha);
}

// Shows what is still left to pay, so the number runs down during the count. It is first queued
// after the fade has ended and so uses no fade pair.
void drawRaceUiPrizePayoutRankPrize(uint8_t* rdram, uint32_t task) {
    drawAmount(rdram, data::rankPrizeFormat, resultField(rdram, task, state::rankPrizeLeft), 32, -63, kOwnPalette);
}

// Fourth place forfeits the coins: another palette and a mark over them.
void drawRaceUiPrizePayoutCollectedCoins(uint8_t* rdram, uint32_t) {
    const bool fourth = place(rdram) == kFourthPlace;
    drawAmount(rdram, data::collectedCoinsFormat, load(rdram, racer0() + race_player::secondScore), 32, -15,
               fourth ? kForfeitedCoinsPalette : kCoinsPalette);
    if (fourth) {
        drawHudImage(rdram, 24, -11, 78);
    }
}

void drawRaceUiPrizePayoutTotalMoney(uint8_t* rdram, uint32_t) {
    drawAmount(rdram, data::totalMoneyFormat, load(rdram, racer0() + race_player::money), 24, 33, kOwnPalette);
}

// Queues the draw on each call and leaves the blinking to the draw function, so the task keeps no
// state for it.
void updateRaceUiPrizePayoutContinuePrompt(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, overlaySpriteQueue, addr::drawRaceUiPrizePayoutContinuePrompt, task);
}

// Eight frames on, eight off.
void drawRaceUiPrizePayoutContinuePrompt(uint8_t* rdram, uint32_t) {
    // Bit 3 of the frame counter selects the phase: the image is hidden for counts 0 to 7, shown
    // for 8 to 15, and so on.
    if ((load(rdram, renderFrameCounter) & 8) != 0) {
        drawHudImage(rdram, 32, 74, 91);
    }
}

PHC_PLAIN_FUNCTION(initRaceUiPrizePayout)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutFadeIn)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutShowRankPrize)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutRevealRankPrize)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutRevealGetCoin)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutWaitBeforeMoneyCount)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutCountMoney)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutConfirmed)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutRankPanel)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutLabels)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutRankPrize)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutCollectedCoins)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutTotalMoney)
PHC_PLAIN_FUNCTION(updateRaceUiPrizePayoutContinuePrompt)
PHC_PLAIN_FUNCTION(drawRaceUiPrizePayoutContinuePrompt)

}  // namespace game
