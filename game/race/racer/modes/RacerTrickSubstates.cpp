// The grab substate machine of the flights and the small tricks: a newly
// pressed C button starts its grab motion (early or late), the grab is kept
// while the button is held, and letting go plays the release motion. From the
// press to the end of the release motion every frame sets badLanding, so a
// touchdown then is a crash.

#include "game/frame/GameFunctions.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerModeSupport.h"
#include "game/race/racer/modes/RacerModes.h"

namespace game {

// The four grabs in the order Start tests their buttons (the last match wins).
const std::array<RaceGrab, kRaceGrabCount> kRaceGrabs = {{
    {0x0001, 1, 1, 21, 23, 22, 24},  // C-right
    {0x0002, 2, 3, 23, 21, 24, 22},  // C-left
    {0x0008, 8, 7, 25, 25, 26, 26},  // C-up
    {0x0004, 4, 5, 27, 27, 28, 28},  // C-down
}};

namespace {

using namespace race_player;
using namespace racer_modes;
namespace flag = race_player_flag;

constexpr int16_t kEarlyFrames = 6;

struct Substate {
    uint32_t racer;
};

const RaceGrab* grabOf(int16_t button) {
    for (const RaceGrab& grab : kRaceGrabs) {
        if (grab.grabButton == button) {
            return &grab;
        }
    }
    return nullptr;
}

}  // namespace

void resetRacePlayerTrickSubstate(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + trickSubstate, 0);
    store(rdram, racer + grabButton, 0);
    store(rdram, racer + grabReleased, 0);
    store(rdram, racer + trickWord30E, 0);
    store(rdram, racer + grabStartFrames, 0);
}
PHC_PLAIN_FUNCTION(resetRacePlayerTrickSubstate)

// (racer): one step of the grab machine through racePlayerTrickSubstateTable;
// a substate outside the table stops with the jump-table report.
PHC_STEP_FUNCTION(updateRacePlayerTrickSubstate, Substate) {
    self.racer = arg(ctx, 0);
    PHC_CHECK_JUMP_TABLE(updateRacePlayerTrickSubstate, load(rdram, self.racer + trickSubstate),
                         kRaceTrickSubstateCount, addr::updateRacePlayerTrickSubstate, racePlayerTrickSubstateTable);
    PHC_CALL_POINTER(
        load(rdram, racePlayerTrickSubstateTable.at(static_cast<uint32_t>(load(rdram, self.racer + trickSubstate)))),
        self.racer);
    PHC_END;
}

// Substate 0: waits for a newly pressed C button.
void updateRacePlayerTrickSubstateStart(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + grabButton, 0);
    store(rdram, racer + grabReleased, 0);
    store(rdram, racer + grabTrickId, 0);
    store(rdram, racer + grabHoldFrames, 0);
    if (computer(rdram, racer)) {
        return;
    }
    const uint32_t pressed = load(rdram, racer + pressedButtons);
    const RaceGrab* chosen = nullptr;
    for (const RaceGrab& grab : kRaceGrabs) {
        if ((pressed & grab.button) != 0) {
            chosen = &grab;
        }
    }
    const int16_t frames = load(rdram, racer + grabStartFrames);
    if (chosen != nullptr) {
        store(rdram, racer + grabButton, chosen->grabButton);
        store(rdram, racer + grabTrickId,
              static_cast<int16_t>(frames < kEarlyFrames ? chosen->lateId + 1 : chosen->lateId));
        store(rdram, racer + trickSubstate, 1);
        setRaceMotionAnimation(rdram, racer, ridingBackward(rdram, racer) ? chosen->startBackward : chosen->start);
        setFlags(rdram, racer, flag::badLanding);
    }
    store(rdram, racer + grabStartFrames, low16(frames + 1));
}
PHC_PLAIN_FUNCTION(updateRacePlayerTrickSubstateStart)

// Substate 1: the grab is kept until its button is let go and its start
// motion has ended.
void updateRacePlayerTrickSubstateHold(uint8_t* rdram, uint32_t racer) {
    const int16_t button = load(rdram, racer + grabButton);
    if ((load(rdram, racer + heldButtons) & static_cast<uint32_t>(static_cast<uint16_t>(button))) == 0) {
        store(rdram, racer + grabReleased, 1);
    }
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) != 0) {
        if (load(rdram, racer + grabReleased) != 0) {
            store(rdram, racer + trickSubstate, 2);
            const RaceGrab* grab = grabOf(button);
            if (grab != nullptr) {
                setRaceMotionAnimation(rdram, racer,
                                       ridingBackward(rdram, racer) ? grab->releaseBackward : grab->release);
            }
        } else {
            store(rdram, racer + grabHoldFrames, low16(load(rdram, racer + grabHoldFrames) + 1));
        }
    }
    setFlags(rdram, racer, flag::badLanding);
}
PHC_PLAIN_FUNCTION(updateRacePlayerTrickSubstateHold)

// Substate 2: the release motion to its end.
void updateRacePlayerTrickSubstateFinish(uint8_t* rdram, uint32_t racer) {
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) != 0) {
        store(rdram, racer + trickSubstate, 3);
    }
    setFlags(rdram, racer, flag::badLanding);
}
PHC_PLAIN_FUNCTION(updateRacePlayerTrickSubstateFinish)

// Substate 3: the grab is over.
void updateRacePlayerTrickSubstateNoop(uint8_t*, uint32_t) {}
PHC_PLAIN_FUNCTION(updateRacePlayerTrickSubstateNoop)

}  // namespace game
