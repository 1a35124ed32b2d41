// The race setup screen's save stage: once per pass one state machine per
// player over the Controller Pak service's blocking requests (probe, note
// search, read, repair), each on the player's own port. The first checks run
// silently; when every player's first check has left a result, the four save
// menu widgets (SaveMenuWidgets.cpp) appear, player 1 dismisses the
// press-to-continue prompt, and each player settles on the loaded save or on
// fresh default data. When every player has been ready long enough, the task
// goes on to the rumble check. The stage never writes a note and never goes
// back.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

constexpr uint32_t kAccept = kButtonA | kButtonStart;
constexpr uint32_t kUpButtons = 0x0800 | 0x10000;
constexpr uint32_t kDownButtons = 0x0400 | 0x20000;
constexpr uint32_t kRumblePromptPriority = 100;
constexpr uint8_t kPromptBlinking = 6;
constexpr uint8_t kPromptFadingOut = 7;
constexpr uint8_t kPromptChosen = 5;
// The prompt fades out from just below opaque (at 256 it would stay).
constexpr int16_t kPromptFadeOutAlpha = 255;

// Results of the rumble initialisation that mean no rumble pak: no
// accessory, no controller, an accessory of another kind.
constexpr int32_t kMotorNoPak = 1;
constexpr int32_t kMotorNoController = 4;
constexpr int32_t kMotorOtherAccessory = 11;

int16_t state(const uint8_t* rdram, uint32_t i) { return load_as<int16_t>(rdram, saveMenuStateCell(i)); }
void setState(uint8_t* rdram, uint32_t i, int16_t s) { store(rdram, saveMenuStateCell(i), s); }
int16_t prompt(const uint8_t* rdram, uint32_t i) { return load(rdram, saveMenuPromptCell(i)); }
void setPrompt(uint8_t* rdram, uint32_t i, int16_t p) { store(rdram, saveMenuPromptCell(i), p); }
uint8_t failures(const uint8_t* rdram, uint32_t i) { return load(rdram, saveMenuFailureCell(i)); }
uint32_t pressedOn(const uint8_t* rdram, uint32_t port) { return load(rdram, inputPressed.at(port)); }
uint32_t statusWidget(const uint8_t* rdram) { return load(rdram, menuWidgetTask(kSaveStatusEntry)); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, 50); }
uint32_t playerRecord(uint32_t i) { return racePlayerRecord(i); }

// The player's own state changes go through the status widget's transition
// when it exists (fade out, switch, fade in); before that they apply at once.
void moveTo(uint8_t* rdram, uint32_t i, int16_t target) {
    if (statusWidget(rdram) != 0) {
        store(rdram, saveMenuTransitionPhase.at(i), kSaveTransitionFadingOut);
        store(rdram, saveMenuTransitionTarget.at(i), target);
    } else {
        setState(rdram, i, target);
    }
}

// Fresh default data for the player: the record and its money, at once.
void takeFreshData(uint8_t* rdram, uint32_t i) {
    initRaceSetupPlayerSaveData(rdram, i);
    store(rdram, playerRecord(i) + race_player::money,
          load(rdram, controllerPakSaveImage(i) + controller_pak_save::savedMoney));
}

// The open choice prompt: up, then down, then A or START on port i.
void handleChoice(uint8_t* rdram, uint32_t i) {
    int16_t cursor = prompt(rdram, i);
    if (cursor != kSavePromptOnUpper && cursor != kSavePromptOnLower) {
        return;  // opening or closing: the prompt widget animates
    }
    const uint32_t pressed = pressedOn(rdram, i);
    if ((pressed & kUpButtons) != 0 && cursor == kSavePromptOnLower) {
        cursor = kSavePromptOnUpper;
        sound(rdram, 25);
    }
    if ((pressed & kDownButtons) != 0 && cursor == kSavePromptOnUpper) {
        cursor = kSavePromptOnLower;
        sound(rdram, 25);
    }
    setPrompt(rdram, i, cursor);
    if ((pressed & kAccept) == 0) {
        return;
    }
    sound(rdram, 1);
    const bool upper = cursor == kSavePromptOnUpper;
    const int16_t s = state(rdram, i);
    int16_t pending = 0;
    if (s == kSaveMenuSaveRead) {
        pending = upper ? kSaveMenuReadyLoaded : kSaveMenuReadyFresh;
        if (!upper) {
            takeFreshData(rdram, i);
        }
    } else if (s == kSaveMenuIdDamaged) {
        pending = upper ? kSaveMenuWaitRetry : kSaveMenuRepair;
    } else {
        pending = upper ? kSaveMenuReadyFresh : kSaveMenuWaitRetry;
        if (upper) {
            takeFreshData(rdram, i);
        }
    }
    store(rdram, saveMenuPendingState.at(i), pending);
    setPrompt(rdram, i, upper ? kSavePromptClosingUpper : kSavePromptClosingLower);
}

// A message state: A or START opens the choice prompt the state's table
// entry names (0 leaves it closed). Without the table the prompt opens on the
// upper choice: leaving it closed would hold the player in the state for
// good, since the save menu has no way back.
void openChoice(uint8_t* rdram, uint32_t i, int16_t s) {
    if ((pressedOn(rdram, i) & kAccept) == 0) {
        return;
    }
    sound(rdram, 1);
    const uint32_t table = screenDataAddress(ScreenData::saveMenuPromptOpenTable);
    setPrompt(rdram, i,
              table != 0 ? static_cast<int16_t>(
                               load(rdram, TableCell<uint8_t>{table}.at(static_cast<uint32_t>(s - kSaveMenuIdDamaged))))
                         : static_cast<int16_t>(kSavePromptOpeningUpper));
}

// The handlers without a request. Those with one (states 0 to 3) are in the
// phase function itself, since the request blocks the game thread.
void handleWithoutRequest(uint8_t* rdram, uint32_t i, int16_t s) {
    const bool accepted = (pressedOn(rdram, i) & kAccept) != 0;
    if (s == kSaveMenuWaitRetry || s == kSaveMenuRepaired) {
        if (accepted) {
            sound(rdram, 1);
            moveTo(rdram, i, kSaveMenuCheckPak);
        }
    } else if (s == kSaveMenuReadyFresh || s == kSaveMenuReadyLoaded) {
        if (load(rdram, playerRecord(i) + race_player::menuHighlight) == 0) {
            store(rdram, playerRecord(i) + race_player::menuHighlight, 1);
        }
    } else if (s == kSaveMenuChoosing) {
        handleChoice(rdram, i);
    } else if ((s >= kSaveMenuIdDamaged && s <= kSaveMenuUnreadable) || s == kSaveMenuRumblePak) {
        openChoice(rdram, i, s);
    } else if (s == kSaveMenuRepairFailed) {
        if (accepted) {
            sound(rdram, 1);
            if (statusWidget(rdram) != 0) {
                moveTo(rdram, i, kSaveMenuRepairFailedNote);
            } else {
                setState(rdram, i, kSaveMenuIdDamaged);
            }
        }
    } else if (s == kSaveMenuRepairFailedNote) {
        if (accepted) {
            sound(rdram, 1);
            store(rdram, saveMenuTransitionPhase.at(i), kSaveTransitionFadingOut);
            store(rdram, saveMenuTransitionTarget.at(i), kSaveMenuCheckPak);
        }
    }
    // States 19 and above (set later by the character select) have no handler.
}

struct SaveMenuPass {
    uint32_t frameTask;   // entry 1 of menuWidgetTasks as the pass found it
    uint32_t player;      // the player being handled
    uint32_t players;     // players handled this pass
    uint8_t allReady;     // every handled player is ready
    uint8_t firstChecks;  // the bitwise AND of the players' check counts
    int16_t handled;      // the state whose handler runs (-1: none)
};

// After the read request: read (0 failures), finally unreadable (3) or
// repeated on the next pass (1, 2).
void settleRead(uint8_t* rdram, uint32_t i) {
    const uint8_t count = failures(rdram, i);
    if (count == 0) {
        store(rdram, playerRecord(i) + race_player::secondScore, 0);
        store(rdram, playerRecord(i) + race_player::money,
              load(rdram, controllerPakSaveImage(i) + controller_pak_save::savedMoney));
        setState(rdram, i, kSaveMenuSaveRead);
        setPrompt(rdram, i, kSavePromptOpeningUpper);
    } else if (count == kSaveMenuFailureLimit) {
        moveTo(rdram, i, kSaveMenuUnreadable);
        store(rdram, saveMenuFailureCell(i), 0);
    }
}

// After the repair request: repaired, finally failed, or repeated.
void settleRepair(uint8_t* rdram, uint32_t i) {
    const uint8_t count = failures(rdram, i);
    if (count == 0) {
        moveTo(rdram, i, kSaveMenuRepaired);
    } else if (count == kSaveMenuFailureLimit) {
        moveTo(rdram, i, kSaveMenuRepairFailed);
        store(rdram, saveMenuFailureCell(i), 0);
    }
}

// The state whose handler runs for player i this pass, -1 for none.
int16_t handlerState(const uint8_t* rdram, uint32_t i) {
    if (statusWidget(rdram) != 0 && load(rdram, saveMenuTransitionPhase.at(i)) != kSaveTransitionIdle) {
        return -1;  // a transition is running
    }
    return prompt(rdram, i) != kSavePromptClosed ? static_cast<int16_t>(kSaveMenuChoosing) : state(rdram, i);
}

// Creates the four widgets, in the order their updates run.
void createSaveMenuWidgets(uint8_t* rdram) {
    store(rdram, menuWidgetTask(kSaveStatusEntry),
          createCallbackTask(rdram, addr::initRaceSetupSaveStatusWidgets, 0, kSaveMenuWidgetPriority));
    createCallbackTask(rdram, addr::initRaceSetupSavePanelIcons, 0, kSaveMenuWidgetPriority);
    store(rdram, menuWidgetTask(kSavePanelFrameEntry),
          createCallbackTask(rdram, addr::initRaceSetupSavePanelFrame, 0, kSaveMenuWidgetPriority));
    store(rdram, menuWidgetTask(kSaveChoicePromptsEntry),
          createCallbackTask(rdram, addr::initRaceSetupSaveChoicePrompts, 0, kSaveMenuWidgetPriority));
}

// The hand-over to the rumble check: the task runs it from the next pass, its
// prompt widget starts with the check, the status widget closes.
void handOverToRumbleCheck(uint8_t* rdram) {
    setCurrentGameTaskCallback(rdram, addr::updateRaceSetupRumblePrompt, 0);
    createCallbackTask(rdram, addr::initControllerPakRumbleCheckPrompt, 0, kRumblePromptPriority);
    store(rdram, rumblePromptState, 6);
    store(rdram, rumblePromptAllReady, 0);
    phc::guest::store(rdram, rumblePromptMessage, 2);
    for (uint32_t i = 0; i < raceSetupPlayers(rdram); ++i) {
        store(rdram, saveMenuTransitionPhase.at(i), kSaveTransitionClosed);
        const uint8_t level = load(rdram, controllerPakSaveImage(i) + controller_pak_save::passLevel);
        if (level > load(rdram, raceSetupUnlockLevel)) {
            store(rdram, raceSetupUnlockLevel, level);
        }
    }
}

}  // namespace

PHC_STEP_FUNCTION(initRaceSetupSaveMenu) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        setState(rdram, i, kSaveMenuCheckPak);
        setPrompt(rdram, i, kSavePromptClosed);
        store(rdram, saveMenuFailureCell(i), 0);
        store(rdram, saveMenuCheckCell(i), 0);
    }
    store(rdram, saveMenuCreationDelay, 0);
    {
        // Every connected controller's player, however many play; the records
        // stop at four.
        const uint8_t connected = load(rdram, connectedControllerCount);
        for (uint32_t i = 0; i < connected && i < kRacePlayerCount; ++i) {
            store(rdram, playerRecord(i) + race_player::menuHighlight, 0);
        }
    }
    // Every image holds the default record before anything is read; a port
    // without a readable save keeps it.
    for (uint32_t port = 0; port < kRacePlayerCount; ++port) {
        initRaceSetupPlayerSaveData(rdram, port);
    }
    store(rdram, menuWidgetTask(kSavePanelFrameEntry), 0);
    store(rdram, menuWidgetTask(kSaveChoicePromptsEntry), 0);
    store(rdram, menuWidgetTask(kSaveStatusEntry), 0);
    store(rdram, saveMenuReadyCounter, 0);
    store(rdram, screenExitCode, 0);
    store(rdram, rumbleGate, 0);
    if (const uint32_t home = screenDataAddress(ScreenData::saveMenuHomePanelPositions); home != 0) {
        for (uint32_t k = 0; k < kRacePlayerCount; ++k) {
            store(rdram, saveMenuPanelX.at(k), load(rdram, home + screen_point::size * k + screen_point::x));
            store(rdram, saveMenuPanelY.at(k), load(rdram, home + screen_point::size * k + screen_point::y));
        }
    }
    setCurrentGameTaskCallback(rdram, addr::updateRaceSetupSaveMenu, 0);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceSetupSaveMenu, SaveMenuPass) {
    self.allReady = 0;
    self.firstChecks = 0;
    self.players = 0;
    self.frameTask = load(rdram, menuWidgetTask(kSavePanelFrameEntry));
    if (load(rdram, saveMenuFramePhase) == 1 && load(rdram, raceSetupPromptState) == kPromptChosen) {
        store(rdram, raceSetupPromptState, kPromptBlinking);
    }
    if (self.frameTask == 0 || load(rdram, saveMenuFramePhase) != 0) {
        const uint8_t promptState = load(rdram, raceSetupPromptState);
        if (promptState == kPromptBlinking) {
            // Only player 1 dismisses the press-to-continue prompt.
            if ((pressedOn(rdram, 0) & kAccept) != 0) {
                sound(rdram, 1);
                store(rdram, raceSetupPromptState, kPromptFadingOut);
                store(rdram, raceSetupPromptAlpha, kPromptFadeOutAlpha);
            }
        } else if (promptState != kPromptFadingOut) {
            self.allReady = 1;
            self.firstChecks = 1;
            self.players = raceSetupPlayers(rdram);
        }
    }
    for (self.player = 0; self.player < self.players; ++self.player) {
        if (load(rdram, saveMenuCheckCell(self.player)) == 1) {
            // First check done, widgets not yet shown: left alone.
            self.firstChecks &= load(rdram, saveMenuCheckCell(self.player));
            continue;
        }
        self.handled = handlerState(rdram, self.player);
        if (self.handled == kSaveMenuCheckPak) {
            store(rdram, rumblePakPresent.at(self.player), 0);
            PHC_CALL(requestRumbleMotorInit, self.player);
            {
                const int32_t r = load(rdram, rumblePakStatus.at(self.player));
                if (r != kMotorNoPak && r != kMotorNoController && r != kMotorOtherAccessory) {
                    store(rdram, rumblePakPresent.at(self.player), 1);
                }
            }
            // The Pak service sets the next state and the check count.
            PHC_CALL(requestControllerPakProbe, self.player);
        } else if (self.handled == kSaveMenuFindNote) {
            PHC_CALL(requestControllerPakSaveStatus, self.player);
        } else if (self.handled == kSaveMenuReadNote) {
            PHC_CALL(requestControllerPakSaveRead, self.player);
            settleRead(rdram, self.player);
        } else if (self.handled == kSaveMenuRepair) {
            PHC_CALL(requestControllerPakRepair, self.player);
            settleRepair(rdram, self.player);
        } else if (self.handled > kSaveMenuRepair) {
            handleWithoutRequest(rdram, self.player, self.handled);
        }
        self.allReady &= load(rdram, playerRecord(self.player) + race_player::menuHighlight);
        // A bitwise AND, as the game has it: a count of 2 clears the flag,
        // a count of 3 keeps it.
        self.firstChecks &= load(rdram, saveMenuCheckCell(self.player));
    }
    {
        if (self.firstChecks != 0 && self.frameTask == 0) {
            const auto delay = static_cast<uint8_t>(load(rdram, saveMenuCreationDelay) + 1);
            store(rdram, saveMenuCreationDelay, delay);
            if (delay == kSaveMenuCreationPasses) {
                store(rdram, saveMenuCreationDelay, 0);
                createSaveMenuWidgets(rdram);
                for (uint32_t i = 0; i < raceSetupPlayers(rdram); ++i) {
                    store(rdram, saveMenuCheckCell(i), static_cast<uint8_t>(load(rdram, saveMenuCheckCell(i)) + 1));
                }
            }
        }
        if (self.allReady != 0) {
            const uint8_t ready = load(rdram, saveMenuReadyCounter);
            if (ready == kSaveMenuReadyPasses - 1) {
                store(rdram, saveMenuReadyCounter, kSaveMenuReadyPasses);
                handOverToRumbleCheck(rdram);
            } else {
                store(rdram, saveMenuReadyCounter, static_cast<uint8_t>(ready + 1));
            }
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
