// The race setup screen's last stage: the rumble check. It checks each
// player's controller for a rumble pak, steers the rumble check prompt (the
// Controller Pak service's widget) through the shared phase and message, lets
// player 1 check again or go on, and hands the task to the character select.

#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

constexpr uint16_t kRecheckWait = 17;
constexpr uint32_t kAcceptButtons = kButtonA | kButtonStart;

struct RumbleCheck {
    uint8_t state;   // rumblePromptState as the pass found it
    uint8_t player;  // the player the check asks for next
    uint8_t ready;   // players found with a rumble pak
};

void acceptSound(uint8_t* rdram) { enqueueSoundEffect(rdram, 1, 50); }

// The question: up and down move the highlight, A or START takes the answer.
void answerRumbleQuestion(uint8_t* rdram) {
    const uint32_t pressed = load(rdram, inputPressed[0]);
    const uint8_t choice = load(rdram, rumblePromptChoice);
    if ((pressed & kMenuUp) != 0 && choice != 0) {
        store(rdram, rumblePromptChoice, 0);
        enqueueSoundEffect(rdram, 25, 50);
    } else if ((pressed & kMenuDown) != 0 && choice != 1) {
        store(rdram, rumblePromptChoice, 1);
        enqueueSoundEffect(rdram, 25, 50);
    }
    if ((pressed & kAcceptButtons) == 0) {
        return;
    }
    acceptSound(rdram);
    if (load(rdram, rumblePromptChoice) == 1) {
        store(rdram, rumblePromptState, 1);
        phc::guest::store(rdram, rumblePromptMessage, 0);
        return;
    }
    uint32_t withPak = 0;
    for (uint32_t i = 0; i < raceSetupPlayers(rdram); ++i) {
        withPak += load(rdram, rumblePakPresent.at(i)) == 1 ? 1 : 0;
    }
    if (withPak > 0) {
        store(rdram, rumblePromptState, 3);
        phc::guest::store(rdram, rumblePromptMessage, 2);
    } else {
        store(rdram, rumblePromptState, 4);
    }
}

// Whether the newly pressed word of port 0 accepts; plays the sound if so.
bool accepted(uint8_t* rdram) {
    if ((load(rdram, inputPressed[0]) & kAcceptButtons) == 0) {
        return false;
    }
    acceptSound(rdram);
    return true;
}

}  // namespace

uint32_t raceSetupPlayers(const uint8_t* rdram) {
    const uint8_t count = load(rdram, raceSession + race_session::playerCount);
    return count > kRacePlayerCount ? kRacePlayerCount : count;
}

PHC_STEP_FUNCTION(updateRaceSetupRumblePrompt, RumbleCheck) {
    self.state = load(rdram, rumblePromptState);
    if (self.state == 2 || self.state == 6) {
        // The check: the mask is rebuilt from scratch for players 0 to
        // count - 1, one blocking request to the controller thread each.
        store(rdram, rumblePakPortMask, 0);
        self.ready = 0;
        for (self.player = 0; self.player < raceSetupPlayers(rdram); ++self.player) {
            PHC_CALL(requestRumbleMotorInit, self.player);
            {
                const int32_t r = load(rdram, rumblePakStatus.at(self.player));
                const bool present =
                    r != kRumblePakNone && r != kRumblePakOtherAccessory && r != kRumblePakNoController;
                if (present) {
                    store(rdram, rumblePakPortMask,
                          static_cast<uint8_t>(load(rdram, rumblePakPortMask) | (1u << self.player)));
                    ++self.ready;
                }
                store(rdram, rumblePakPresent.at(self.player), present ? 1 : 0);
            }
        }
        if (self.state == 2) {
            store(rdram, rumblePromptState, 7);
            phc::guest::store(rdram, rumblePromptTimer, kRecheckWait);
        } else {
            const bool allReady = self.ready == raceSetupPlayers(rdram);
            store(rdram, rumblePromptAllReady, allReady ? 1 : 0);
            phc::guest::store(rdram, rumblePromptMessage, allReady ? 2 : 0);
            store(rdram, rumblePromptState, 0);
        }
    } else if (self.state == 1) {
        if (accepted(rdram)) {
            store(rdram, rumblePromptState, 2);
            phc::guest::store(rdram, rumblePromptMessage, 1);
        }
    } else if (self.state == 3) {
        if (accepted(rdram)) {
            store(rdram, rumblePromptState, 4);
        }
    } else if (self.state == 5) {
        setCurrentGameTaskCallback(rdram, addr::initCharacterSelectMenu, 0);
    } else if (self.state == 7) {
        const uint16_t timer = phc::guest::load(rdram, rumblePromptTimer);
        if (timer == 1) {
            phc::guest::store(rdram, rumblePromptTimer, 0);
            store(rdram, rumblePromptState, 8);
            phc::guest::store(rdram, rumblePromptMessage, 2);
        } else {
            phc::guest::store(rdram, rumblePromptTimer, static_cast<uint16_t>(timer - 1));
        }
    } else if (self.state == 8) {
        if (accepted(rdram)) {
            store(rdram, rumblePromptState, 9);
            phc::guest::store(rdram, rumblePromptMessage, 3);
            store(rdram, rumblePromptChoice, 1);
        }
    } else if (self.state == 9) {
        answerRumbleQuestion(rdram);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
