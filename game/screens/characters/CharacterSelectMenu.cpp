// The character select screen's phases: the entry (short after the race
// setup, which left its assets, viewport and widget pool in place; full from
// the router), the fade-in and selection, the final question, and the
// fade-out with the exit. What the players see is left to the widgets
// (CharacterSelectWidgets.cpp, CharacterSelectTokens.cpp), with which the
// phases talk through CharacterSelectState.

#include <iterator>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "game/screens/characters/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

// Runs the screen as a chain of game task callbacks: the entry builds the widgets and the shared
// record, the selection pass runs the fade-in, the intro and the players' choices, the question
// pass asks whether to go on, and the fade-out ends the screen. A pass reads input and writes the
// record first and calls updateCallbackTasks after that, so the widgets answer in the same pass.
// The phase byte is advanced from both sides: this code starts the intro, its dismissal and the
// question, and the banner widget turns the dismissal into selecting. Token states come back from
// the tokens widget and decide when the question opens.
constexpr int16_t kFadeStep = 36;
// Where a repeat counter continues instead of reaching 0xFFFF. 12 is past the first delay of 11,
// so a direction held that long goes on repeating from 13 without a new delay, and the counter
// does not fall back to 0, which means that no step is under way.
constexpr uint16_t kRepeatWrap = 12;
constexpr uint16_t kSaveReady = 18;
constexpr uint16_t kSaveReadyWithoutPak = 5;
constexpr uint16_t kSaveDismissed = 19;
constexpr int16_t kExitSlopeX = 140;
constexpr int16_t kExitSlopeY = 68;
constexpr uint32_t kWidgetPriority = 100;
constexpr uint32_t kPanelFramesPriority = 99;

uint8_t state(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, characterSelectState + field); }
void setState(uint8_t* rdram, Field<uint8_t> field, uint8_t value) {
    store(rdram, characterSelectState + field, value);
}
uint32_t player(uint32_t i) { return racePlayerRecord(i); }
void setCursor(uint8_t* rdram, uint32_t i, int32_t position) {
    store(rdram, characterSelectState + character_select::cursorPositions.at(i), static_cast<int8_t>(position));
}
void setTokenState(uint8_t* rdram, uint32_t i, uint8_t token) {
    setState(rdram, character_select::tokenStates.at(i), token);
}

// The voice of a confirm at `position`; none while the table's address is not known.
void playVoice(uint8_t* rdram, int32_t position) {
    if (const uint32_t table = screenDataAddress(ScreenData::characterSelectVoiceSounds); table != 0) {
        enqueueSoundEffect(rdram, load(rdram, TableCell<uint16_t>{table}.at(static_cast<uint32_t>(position))), 50);
    }
}

// One player's left/right steps, skip and confirm (the player has not confirmed).
void selectFor(uint8_t* rdram, uint32_t i, uint32_t players) {
    const uint32_t held = load(rdram, inputHeld.at(i));
    const uint32_t pressed = load(rdram, inputPressed.at(i));
    const bool unlocked = state(rdram, character_select::extraUnlocked) != 0;
    // Position 0 is the extra character; while it is locked, steps to the left stop at 1.
    const int32_t lowest = unlocked ? 0 : 1;
    const int32_t old = characterSelectCursor(rdram, i);
    int32_t position = old;
    const Cell<uint16_t> counterCell = menuRepeatCounters.at(i);
    uint16_t counter = phc::guest::load(rdram, counterCell);
    // Letting go of both directions resets the delay. A direction held without a new press finds
    // the counter at 0 and leaves it there, so it does not repeat by itself.
    if ((held & (kMenuLeft | kMenuRight)) == 0) {
        counter = 0;
    }
    // The press pass stores 2 (0 becomes 1, then the increment), and the counter grows by one a
    // pass. A held direction thus steps again at 11, ten passes after the press, and then at 13,
    // 15 and so on, every second pass.
    const bool repeats = counter >= 11 && counter % 2 == 1;
    if ((pressed & kMenuLeft) != 0 || ((held & kMenuLeft) != 0 && repeats)) {
        if (counter == 0) {
            counter = 1;
        }
        if (position > lowest) {
            --position;
            setState(rdram, character_select::stepDirection, kStepLeft);
        }
    }
    // Runs after the left step on the same copy: with both pressed at a middle position the two
    // cancel out, and the direction kept for the push is right.
    if ((pressed & kMenuRight) != 0 || ((held & kMenuRight) != 0 && repeats)) {
        if (counter == 0) {
            counter = 1;
        }
        if (position < kCharacterSelectHighestPosition) {
            ++position;
            setState(rdram, character_select::stepDirection, kStepRight);
        }
    }
    if (counter != 0) {
        counter = static_cast<uint16_t>(counter + 1);
        if (counter == 0xFFFF) {
            counter = kRepeatWrap;
        }
    }
    phc::guest::store(rdram, counterCell, counter);
    // The check runs without a step too, so a cursor that shares its position with another
    // player's is pushed even if its own player does nothing. With another cursor on 3, a step
    // right from 2 lands on 4.
    if (state(rdram, character_select::sharingAllowed) == 0) {
        std::array<int32_t, 4> positions{};
        for (uint32_t k = 0; k < positions.size(); ++k) {
            positions[k] = characterSelectCursor(rdram, k);
        }
        position = skipTakenCharacterPositions(
            positions, i, players, old, position,
            static_cast<CharacterSelectStep>(state(rdram, character_select::stepDirection)), unlocked);
    }
    if (position != old) {
        enqueueSoundEffect(rdram, 25, 50);
    }
    setCursor(rdram, i, position);
    // Written on every pass before the confirm is tested, so the race's set-up byte follows the
    // cursor and needs no extra write when the player confirms.
    store(rdram, player(i) + kRosterIndex, characterSelectRosterAt(rdram, position));
    if ((pressed & (kButtonA | kButtonStart)) != 0) {
        playVoice(rdram, position);
        store(rdram, player(i) + kConfirmed, 1);
        // The tokens widget picks this up when the widgets run later in this pass, and reports the
        // flight's progress through the same byte.
        setTokenState(rdram, i, kTokenStart);
    }
}

// Lets unconfirmed players choose, takes confirms back on B, and opens the question once all
// tokens have landed. Confirmed players skip selectFor, so their cursors stand still and go on
// blocking their positions.
void selection(uint8_t* rdram) {
    const uint32_t players = characterSelectPlayers(rdram);
    uint32_t tokenSum = 0;
    for (uint32_t i = 0; i < players; ++i) {
        if (load(rdram, player(i) + kConfirmed) == 0) {
            selectFor(rdram, i, players);
        }
        // A and B in one pass: the voice has played, the player ends unconfirmed.
        if ((load(rdram, inputPressed.at(i)) & kButtonB) != 0 && load(rdram, player(i) + kConfirmed) == 1) {
            store(rdram, player(i) + kConfirmed, 0);
            // Also stops a token in mid-flight: the widget takes over the cleared state, and a
            // later confirm starts the flight again from the roster.
            setTokenState(rdram, i, kTokenNone);
        }
    }
    for (uint32_t i = 0; i < players; ++i) {
        tokenSum += state(rdram, character_select::tokenStates.at(i));
    }
    // No state is above kTokenArrived (3), so the sum reaches 3 * players only when every player's
    // token has arrived. With two players, 3 + 2 = 5 keeps selecting and 3 + 3 = 6 opens the
    // question. The widgets run after this, so a landing is noticed one pass later.
    if (tokenSum == 3 * players) {
        setState(rdram, character_select::phase, kCharacterSelectQuestion);
        // The banner copies the two pulse seeds when it sees the phase change, so they have to be
        // in the record before the widgets run in this pass.
        setState(rdram, character_select::questionCursor, 0);
        setState(rdram, character_select::pulseCounterSeed, 0);
        store(rdram, characterSelectState + character_select::pulseAlphaSeed, 256);
        setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectConfirmationMenu, 0);
    }
}

// Takes back all players' confirms but leaves their cursors where they are. The token states must
// be cleared with them: left at arrived, their sum would open the question again on the next
// selection pass.
void chooseAgain(uint8_t* rdram) {
    for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
        store(rdram, player(i) + kConfirmed, 0);
        setTokenState(rdram, i, kTokenNone);
    }
    setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectMenu, 0);
    setState(rdram, character_select::phase, kCharacterSelectSelecting);
    // The banner takes this value over together with the changed phase, so the question vanishes
    // at once instead of shrinking step by step.
    store(rdram, characterSelectState + character_select::bannerProgress, 0);
}

// Keeps the load loop's index in the step function's own record, because the loop body contains a
// PHC_CALL.
struct Entry {
    uint32_t next;  // the asset the loop loads next
};

}  // namespace

// Chooses between the two entries, then builds the same widgets and record for both. The full
// entry, taken with a setup value of 0 or the back flag set, prepares viewport, assets and task
// scheduler itself and finds the cursors from the roster indices the players already have. The
// short one gives the players fresh defaults.
PHC_STEP_FUNCTION(initCharacterSelectMenu, Entry) {
    if (load(rdram, frontEndSession + front_end_session::setupValue) == 0 || load(rdram, menuBackFlag) == 1) {
        requestMusicSequenceBank(rdram, 1);
        resetAllViewports(rdram);
        configureViewport(rdram, {0, 160, 120, 288, 208, 320, 240,
                                  screenViewportAspect(rdram, ScreenData::characterSelectViewportAspect)});
        store(rdram, renderFrameSkip, 0);
        store(rdram, frontEndSession + front_end_session::screenSubState, 0);
        store(rdram, menuBackFlag, 0);
        store(rdram, screenWord(rdram, character_select_task::fadeAlpha), 255);
        store(rdram, screenWord(rdram, character_select_task::cleared), 0);
        store(rdram, menuFadeAlpha, 255);
        for (self.next = 0; self.next < std::size(kRaceSetupAssets); ++self.next) {
            PHC_CALL(loadCompressedRomAsset, kRaceSetupAssets[self.next].romStart, kRaceSetupAssets[self.next].romEnd,
                     kRaceSetupAssets[self.next].slot);
        }
        // Has to come before the createCallbackTask calls below, which put the widgets into this
        // scheduler.
        initCallbackTaskScheduler(rdram, 0);
        // The positions of the stored roster indices; an index no position
        // shows leaves the position as it was.
        for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
            const uint8_t stored = load(rdram, player(i) + kRosterIndex);
            // The lookup run backwards: the first position that shows the stored index wins. In
            // the order used without a table, a stored index of 2 is found at position 3.
            for (int32_t p = 0; p <= kCharacterSelectHighestPosition; ++p) {
                if (characterSelectRosterAt(rdram, p) == stored) {
                    setCursor(rdram, i, p);
                    break;
                }
            }
        }
    } else {
        // 1 and not 0: the update starts the intro only on the pass in which its fade reaches 0.
        // With a 0 here that branch would be passed over and the phase would stay at fading in.
        store(rdram, screenWord(rdram, character_select_task::fadeAlpha), 1);
        store(rdram, menuFadeAlpha, 1);
        for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
            // Player i gets roster index i at position i + 1, the pair that the order without a
            // table gives. The four cursors start on different positions, so none is pushed on the
            // first selection pass.
            store(rdram, player(i) + kRosterIndex, static_cast<uint8_t>(i));
            setCursor(rdram, i, static_cast<int32_t>(i) + 1);
        }
    }
    {
        store(rdram, menuWidgetTasks[0],
              createCallbackTask(rdram, addr::initCharacterSelectConfirmationBanner, 0, kWidgetPriority));
        store(rdram, menuWidgetTasks[4],
              createCallbackTask(rdram, addr::initCharacterSelectSelectedCharacterTokens, 0, kWidgetPriority));
        store(rdram, menuWidgetTasks[3],
              createCallbackTask(rdram, addr::initCharacterSelectPlayerCursorMarkers, 0, kWidgetPriority));
        store(rdram, menuWidgetTasks[1],
              createCallbackTask(rdram, addr::initCharacterSelectRosterIcons, 0, kWidgetPriority));
        createCallbackTask(rdram, addr::initCharacterSelectPlayerStatsPanels, 0, kWidgetPriority);
        // The tokens widget looks this task up in entry 2 for the panels' places, and leaves its
        // flights alone while the entry is 0.
        store(rdram, menuWidgetTasks[2],
              createCallbackTask(rdram, addr::initCharacterSelectPlayerPanelFrames, 0, kPanelFramesPriority));
        setCurrentGameTaskCallback(rdram, addr::updateCharacterSelectMenu, 0);
        for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
            store(rdram, player(i) + kConfirmed, 0);
            phc::guest::store(rdram, menuRepeatCounters.at(i), 0);
        }
        // Clears what an earlier visit left in the record before the widgets run for the first
        // time below. The cursor positions are left out on purpose of the list, since they were
        // set above or carry over.
        for (const Field<uint8_t> field : std::initializer_list<Field<uint8_t>>{
                 character_select::phase, character_select::panelMailbox, character_select::rosterReady,
                 character_select::tokenStates[0], character_select::tokenStates[1], character_select::tokenStates[2],
                 character_select::tokenStates[3], character_select::questionCursor, character_select::pulseCounterSeed,
                 character_select::extraUnlocked}) {
            setState(rdram, field, 0);
        }
        for (const Field<int16_t> field :
             std::initializer_list<Field<int16_t>>{character_select::bannerProgress, character_select::pulseAlphaSeed,
                                                   character_select::exitSlopeX, character_select::exitSlopeY}) {
            store(rdram, characterSelectState + field, 0);
        }
        // Read once and reduced to 0 or 1, so a change of the flag during the visit does not alter
        // the rule about shared positions.
        setState(rdram, character_select::sharingAllowed, load(rdram, hiddenModeFlag) != 0 ? 1 : 0);
        setState(rdram, character_select::stepDirection, kStepRight);
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The fade comes first and shuts out all input until it is done. After that the phase decides: the
// intro waits to be dismissed, and selecting waits for the roster strip. A dismissed intro matches
// no branch here, as the banner is the one to move it on.
PHC_STEP_FUNCTION(updateCharacterSelectMenu) {
    {
        const Cell<int32_t> alphaWord = screenWord(rdram, character_select_task::fadeAlpha);
        const int32_t alpha = load(rdram, alphaWord);
        const uint8_t phase = state(rdram, character_select::phase);
        if (alpha != 0) {
            const int32_t next = stepMenuFadeAlpha(rdram, alpha, kFadeStep, 0);
            store(rdram, alphaWord, next);
            if (next == 0) {
                setState(rdram, character_select::phase, kCharacterSelectIntro);
            }
        } else if (phase == kCharacterSelectIntro) {
            // The banner's progress stops at exactly 256, so the equality holds once it is fully
            // shown; earlier presses are ignored. Only the first player's input can dismiss the
            // intro.
            if (load(rdram, characterSelectState + character_select::bannerProgress) == 256 &&
                (load(rdram, inputPressed[0]) & (kButtonA | kButtonStart)) != 0) {
                setState(rdram, character_select::phase, kCharacterSelectIntroDismissed);
                enqueueSoundEffect(rdram, 1, 50);
                for (uint32_t j = 0; j < characterSelectPlayers(rdram); ++j) {
                    // Players whose status is one of the two ready values are marked as dismissed;
                    // other statuses stay as they are.
                    const Cell<uint16_t> cell = front_end_session::pakStatus.of(frontEndSession).at(j);
                    const uint16_t status = load(rdram, cell);
                    if (status == kSaveReady || status == kSaveReadyWithoutPak) {
                        store(rdram, cell, kSaveDismissed);
                    }
                }
            }
        } else if (phase >= kCharacterSelectSelecting && state(rdram, character_select::rosterReady) == 1) {
            selection(rdram);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Answers are taken from the first player alone, and only once the banner has grown back to 256.
// From 0 in steps of 48 that takes six passes.
PHC_STEP_FUNCTION(updateCharacterSelectConfirmationMenu) {
    if (load(rdram, characterSelectState + character_select::bannerProgress) == 256) {
        const uint32_t pressed = load(rdram, inputPressed[0]);
        const uint8_t cursor = state(rdram, character_select::questionCursor);
        // The cursor moves before the confirm is tested, so down and A in the same pass choose the
        // second answer. It stops at both ends and does not wrap.
        if ((pressed & kMenuUp) != 0 && cursor == 1) {
            setState(rdram, character_select::questionCursor, 0);
            enqueueSoundEffect(rdram, 25, 50);
        } else if ((pressed & kMenuDown) != 0 && cursor == 0) {
            setState(rdram, character_select::questionCursor, 1);
            enqueueSoundEffect(rdram, 25, 50);
        }
        if ((pressed & (kButtonA | kButtonStart)) != 0) {
            enqueueSoundEffect(rdram, 24, 50);
            if (state(rdram, character_select::questionCursor) == 0) {
                setCurrentGameTaskCallback(rdram, addr::fadeOutCharacterSelectMenu, 0);
                // The slopes give the direction of the slide-out, 68 down or up for 140 sideways;
                // mailbox value 3 asks the panel frames to leave.
                store(rdram, characterSelectState + character_select::exitSlopeX, kExitSlopeX);
                store(rdram, characterSelectState + character_select::exitSlopeY, kExitSlopeY);
                setState(rdram, character_select::panelMailbox, 3);
            } else {
                chooseAgain(rdram);
            }
        } else if ((pressed & kButtonB) != 0) {
            enqueueSoundEffect(rdram, 24, 50);
            chooseAgain(rdram);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutCharacterSelectMenu) {
    {
        const ScreenFadeOut fade =
            stepScreenFadeOut(rdram, screenWord(rdram, character_select_task::fadeAlpha), kFadeStep, kRaceFlowTask);
        if (fade == ScreenFadeOut::Ended) {
            // Replaces the 99 that the banner stored when the intro was dismissed.
            store(rdram, screenExitCode, 0);
        }
        // Once the fade is no longer running the function returns before updateCallbackTasks, so
        // the widgets do not run again from here.
        if (fade != ScreenFadeOut::Fading) {
            PHC_RETURN;
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
