// The race setup screen's entry and its player count menu. The screen is game
// task 4, opened by the race flow; the menu phase reads controller 1, moves
// and confirms the player count, and leaves what the player sees to the
// widgets (PlayerCountWidgets.cpp), with which it talks through the task's
// user word 1, the prompt's published phase and the confirmation counter.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

// Clears what an earlier visit may have left, loads the screen's assets one after another and
// starts the player count prompt, then turns controller 1's buttons into a count on each pass.
// Control follows two shared cells: A or START takes the prompt phase from 1 to 2, screenSubState
// counts the passes since the confirmation, and prompt phase 5 passes the task on to
// initRaceSetupSaveMenu. The callback tasks are updated after the input of the same pass, so they
// find a new count or confirmation already stored.
constexpr int16_t kSetupCourse = 9;
// The counter is 1 on the confirming pass, reaches 19 eighteen passes later and stays there.
// Running on, the uint8_t would wrap to 0, which means not confirmed and would open the count to
// input again.
constexpr uint8_t kConfirmedPasses = 19;
constexpr uint32_t kPromptPriority = 100;

// The loop index is part of the step function's state because the loop spans a PHC_CALL; no local
// of these bodies stays in scope across one.
struct AssetLoads {
    uint32_t next;  // the asset the loop loads next
};

}  // namespace

// Advances the hold counter by one pass. 0 means that no hold is running and stays 0; a running
// hold must not fall back to it, so 0xFFFE is followed by 10 and a long hold cycles from 10 to
// 0xFFFE.
uint16_t nextMenuRepeatCounter(uint16_t counter) {
    if (counter == 0) {
        return 0;
    }
    return counter == 0xFFFE ? 10 : static_cast<uint16_t>(counter + 1);
}

// The down step stops at connectedControllerCount; with no controller at the
// first port that count is 0 and down would never stop, so the count is held
// within 1 and 4 whatever the controller layer reports.
uint8_t raceSetupMaxPlayerCount(const uint8_t* rdram) {
    const uint8_t connected = load(rdram, connectedControllerCount);
    if (connected < 1) {
        return 1;
    }
    return connected > 4 ? 4 : connected;
}

PHC_STEP_FUNCTION(initRaceSetupMenu, AssetLoads) {
    requestMusicSequenceBank(rdram, 1);
    resetAllViewports(rdram);
    configureViewport(
        rdram, {0, 160, 120, 288, 208, 320, 240, screenViewportAspect(rdram, ScreenData::raceSetupViewportAspect)});
    {
        store(rdram, renderFrameSkip, 0);
        store(rdram, screenWord(rdram, race_setup_task::fadeAlpha), 0);
        store(rdram, screenWord(rdram, race_setup_task::inputGate), 0);
        const uint32_t session = frontEndSession;
        store(rdram, session + front_end_session::screenSubState, 0);
        store(rdram, session + front_end_session::setupValue, 1);
        store(rdram, session + front_end_session::modeMenuChoice, 0);
        // handOverToRumbleCheck only raises this level, to the highest passLevel among the
        // players, so a level kept from an earlier visit would win over lower saves.
        store(rdram, raceSetupUnlockLevel, 0);
        store(rdram, rumbleGate, 0);
        store(rdram, raceSession + race_session::courseId, kSetupCourse);
        store(rdram, screenExitCode, 0);
        phc::guest::store(rdram, menuRepeatCounters[0], 0);
        store(rdram, raceSession + race_session::playerCount, 1);
        store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, screenWord(rdram, race_setup_task::fadeAlpha))));
    }
    for (self.next = 0; self.next < std::size(kRaceSetupAssets); ++self.next) {
        PHC_CALL(loadCompressedRomAsset, kRaceSetupAssets[self.next].romStart, kRaceSetupAssets[self.next].romEnd,
                 kRaceSetupAssets[self.next].slot);
    }
    initCallbackTaskScheduler(rdram, 0);
    store(rdram, menuWidgetTasks[0],
          createCallbackTask(rdram, addr::initRaceSetupPlayerCountPrompt, 0, kPromptPriority));
    store(rdram, raceSetupPromptState, 0);
    store(rdram, raceSetupPromptAlpha, 0);
    // With a 1 left here, updateRaceSetupSaveMenu would turn prompt phase 5 into 6 on its first
    // pass and hold back the first checks until player 1 pressed A or START.
    store(rdram, saveMenuFramePhase, 0);
    // initRaceSetupSaveMenu does not clear the pending and transition cells. handOverToRumbleCheck
    // leaves the transitions closed, and with that value still in place the next status widget
    // could remove itself on its first update.
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, saveMenuPendingState.at(i), 0);
        store(rdram, saveMenuTransitionPhase.at(i), 0);
        store(rdram, saveMenuTransitionTarget.at(i), 0);
        store(rdram, rumblePakPresent.at(i), 0);
        // The player's place in the course list of the course select screens.
        store(rdram, racePlayerRecord(i) + race_player::setupBoard, 0);
    }
    setCurrentGameTaskCallback(rdram, addr::updateRaceSetupPlayerCountMenu, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceSetupPlayerCountMenu) {
    {
        const uint32_t pressed = load(rdram, inputPressed[0]);
        const uint32_t held = load(rdram, inputHeld[0]);
        if (load(rdram, raceSetupPromptState) == 1 && (pressed & (kButtonA | kButtonStart)) != 0) {
            enqueueSoundEffect(rdram, 1, 50);
            store(rdram, raceSetupPromptState, 2);
        }
        const Cell<uint8_t> counterCell = frontEndSession + front_end_session::screenSubState;
        if (load(rdram, screenWord(rdram, race_setup_task::inputGate)) == 1) {
            const uint8_t confirmed = load(rdram, counterCell);
            if (confirmed != 0) {
                if (confirmed < kConfirmedPasses) {
                    store(rdram, counterCell, static_cast<uint8_t>(confirmed + 1));
                }
            } else {
                uint16_t counter = phc::guest::load(rdram, menuRepeatCounters[0]);
                if ((held & (kMenuUp | kMenuDown)) == 0) {
                    counter = 0;
                }
                // A new press moves at once, a held direction only when menuRepeatFires accepts
                // the counter. Up wins when both apply.
                const bool up = (pressed & kMenuUp) != 0 || ((held & kMenuUp) != 0 && menuRepeatFires(counter));
                const bool down =
                    !up && ((pressed & kMenuDown) != 0 || ((held & kMenuDown) != 0 && menuRepeatFires(counter)));
                if (up || down) {
                    // nextMenuRepeatCounter keeps 0 at 0, so a first press has to start the hold
                    // at 1; the cell then holds 2 for the next pass.
                    if (counter == 0) {
                        counter = 1;
                    }
                    const Cell<uint8_t> countCell = raceSession + race_session::playerCount;
                    const uint8_t count = load(rdram, countCell);
                    if (up && count > 1) {
                        store(rdram, countCell, static_cast<uint8_t>(count - 1));
                        enqueueSoundEffect(rdram, 25, 50);
                    } else if (down && count < raceSetupMaxPlayerCount(rdram)) {
                        store(rdram, countCell, static_cast<uint8_t>(count + 1));
                        enqueueSoundEffect(rdram, 25, 50);
                    }
                }
                phc::guest::store(rdram, menuRepeatCounters[0], nextMenuRepeatCounter(counter));
                // Tested after the move, so A pressed together with a direction confirms the count
                // as just changed.
                if ((pressed & (kButtonA | kButtonStart)) != 0) {
                    store(rdram, counterCell, 1);
                    enqueueSoundEffect(rdram, 24, 50);
                }
            }
        }
        if (load(rdram, raceSetupPromptState) == 5) {
            setCurrentGameTaskCallback(rdram, addr::initRaceSetupSaveMenu, 0);
            store(rdram, screenWord(rdram, race_setup_task::fadeAlpha), 0);
            store(rdram, counterCell, 0);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(raceSetupMenuNoop) { PHC_END; }

}  // namespace game
