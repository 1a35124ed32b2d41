// The racer's control fields each frame: live from its controller port or
// played from the input history, the stick folded into four direction bits by
// the racer's own thresholds, and the recovery bonus of new presses.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerInputRecording.h"

namespace game {

namespace {

using namespace race_player;

// Bits 16 to 19 of the button word hold the stick directions; the mask strips them before a
// rebuild and tests them for new pushes.
constexpr uint32_t kStickBits = 0x000F0000;
constexpr int8_t kStickThreshold = 27;  // a direction is on from 27 and from -27

}  // namespace

void updateRacePlayerInput(uint8_t* rdram, uint32_t racer) {
    // The saved previous word is cleared too, so a button still down when input resumes counts as
    // a new press.
    if ((load_as<uint32_t>(rdram, screenExitCode) & 1) != 0 ||
        (load(rdram, racer + stateFlags) & race_player_flag::finished) != 0) {
        store(rdram, racer + previousButtons, 0);
        store(rdram, racer + heldButtons, 0);
        store(rdram, racer + pressedButtons, 0);
        store(rdram, racer + stickX, 0);
        store(rdram, racer + stickY, 0);
        return;
    }
    // Must run before heldButtons is overwritten, since the press test at the end compares against
    // last frame's word.
    store(rdram, racer + previousButtons, load(rdram, racer + heldButtons));
    if (load(rdram, racer + playbackInput) == 0) {
        const uint32_t port = load(rdram, racer + racerIndex);
        store(rdram, racer + heldButtons, load(rdram, inputHeld.at(port)));
        store(rdram, racer + stickX, load(rdram, inputStickX.at(port)));
        store(rdram, racer + stickY, load(rdram, inputStickY.at(port)));
        // Recording happens before the stick is folded, so the history gets the port's own words,
        // and played input is not recorded again.
        if (load(rdram, racer + recordInput) != 0) {
            recordRaceInputHistoryFrame(rdram, racer);
        }
    } else {
        playRaceInputHistoryFrame(rdram, racer);
    }
    // Direction bits already in the word are dropped, so live and played frames both take them
    // from the stick values alone.
    uint32_t held = load(rdram, racer + heldButtons) & ~kStickBits;
    const int8_t x = load(rdram, racer + stickX);
    const int8_t y = load(rdram, racer + stickY);
    if (x >= kStickThreshold) {
        held |= race_button::stickRight;
    }
    if (x <= -kStickThreshold) {
        held |= race_button::stickLeft;
    }
    if (y >= kStickThreshold) {
        held |= race_button::stickUp;
    }
    if (y <= -kStickThreshold) {
        held |= race_button::stickDown;
    }
    store(rdram, racer + heldButtons, held);
    // With 0x2000 held last frame and 0x6000 now, only 0x4000 is pressed. A stick direction
    // likewise counts once, on crossing the threshold.
    store(rdram, racer + pressedButtons, held & ~load(rdram, racer + previousButtons));
}

int32_t getRaceInputTimerDecrementBonus(uint8_t* rdram, uint32_t racer) {
    // The random number is drawn for computer racers only; three rolls in four fall through to the
    // button test.
    if (load(rdram, racer + cpuControlled) != 0 && (randomNextMain(rdram) & 3) == 0) {
        return 1;
    }
    const uint32_t fresh = load(rdram, racer + heldButtons) & ~load(rdram, racer + previousButtons);
    // Two directions pushed together still add 1, as do A and B together, so the bonus is at most
    // 2.
    int32_t bonus = (fresh & kStickBits) != 0 ? 1 : 0;
    if ((fresh & (race_button::a | race_button::b)) != 0) {
        ++bonus;
    }
    return bonus;
}

PHC_PLAIN_FUNCTION(updateRacePlayerInput)
PHC_PLAIN_FUNCTION(getRaceInputTimerDecrementBonus)

}  // namespace game
