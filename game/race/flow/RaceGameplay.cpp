// The race from the end of the set-up to the moment every player has
// finished: the field race's opening on camera 0 and its fade into the race
// views, the start that runs the race frame until the countdown gives the go,
// the running race with its pause menu, a time trial's replay snapshots and
// the finish test; and the three race-frame functions every race phase runs.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kStart = 0x1000;
// Two bits each for up and down; the tests ask for a non-zero AND, so either bit alone is enough.
constexpr uint32_t kUp = 0x10800;
constexpr uint32_t kDown = 0x20400;
// Splits the callback tasks of a race frame in two: those selected with this floor run before
// updateRacePlayersPostUpdate, the remaining ones after it.
constexpr uint32_t kWidgetPriorityFloor = 99;
constexpr int16_t kOpeningCameraMode = 30;
constexpr int16_t kRidingCameraMode = 1;
constexpr int32_t kOpeningMusicBank = 5;
constexpr uint32_t kFadeInHold = 50;
// The cursor runs from 0 to 2. Item 0 resumes the race; 1 and 2 both leave through
// finalizeRaceExitFlow, which takes 2 as race again.
constexpr uint8_t kLastPauseItem = 2;
constexpr int32_t kMenuSound = 1;
// Handed to waitRaceFinishResultsFlow in task word 0, where it is counted down one per pass.
constexpr uint32_t kFinishHold = 60;

uint32_t raceTask(const uint8_t* rdram) { return load(rdram, currentGameTask); }
// Work words of the current task, shared by successive steps: word 2 times the opening's hold,
// word 1 the fade-in, and word 0 carries the finish wait to the next step.
uint32_t word(const uint8_t* rdram, uint32_t index) { return load_u32(rdram, raceTaskWord(raceTask(rdram), index)); }
void setWord(uint8_t* rdram, uint32_t index, uint32_t value) {
    store_u32(rdram, raceTaskWord(raceTask(rdram), index), value);
}
uint8_t session(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, raceSession + field); }

// menuFadeAlpha lowered by `step`, not below 0.
void fadeDown(uint8_t* rdram, int32_t step) {
    // Worked out in 32 bits before clamping: alpha 10 with step 16 gives -6, stored as 0.
    const int32_t alpha = load(rdram, menuFadeAlpha) - step;
    store(rdram, menuFadeAlpha, static_cast<int16_t>(alpha < 0 ? 0 : alpha));
}

// The race views of `players` racers, one row per viewport; the aspect comes
// from the word for other courses or for course 6.
struct SplitView {
    uint8_t players;
    RaceViewRect view;  // its aspect unused: read from the words below
    uint32_t aspect;
    uint32_t course6Aspect;
};
// A count of n players matches n rows, one for each racer's view, with the quarters numbered down
// the columns as in the finish zoom. A count outside 1 to 4 matches no row.
constexpr SplitView kSplitViews[] = {
    {1, {0, 160, 120, 288, 208, 320, 240, 0}, 0x800E1624, 0x800E1628},
    {2, {0, 160, 67, 288, 104, 320, 120, 0}, 0x800E162C, 0x800E1634},
    {2, {1, 160, 173, 288, 104, 320, 120, 0}, 0x800E1630, 0x800E1638},
    {3, {0, 87, 67, 144, 104, 160, 120, 0}, 0x800E163C, 0x800E1648},
    {3, {1, 87, 173, 144, 104, 160, 120, 0}, 0x800E1640, 0x800E164C},
    {3, {2, 233, 67, 144, 104, 160, 120, 0}, 0x800E1644, 0x800E1650},
    {4, {0, 87, 67, 144, 104, 160, 120, 0}, 0x800E1654, 0x800E1664},
    {4, {1, 87, 173, 144, 104, 160, 120, 0}, 0x800E1658, 0x800E1668},
    {4, {2, 233, 67, 144, 104, 160, 120, 0}, 0x800E165C, 0x800E166C},
    {4, {3, 233, 173, 144, 104, 160, 120, 0}, 0x800E1660, 0x800E1670},
};

void configureSplitViews(uint8_t* rdram) {
    const uint8_t players = session(rdram, race_session::playerCount);
    const bool course6 = load(rdram, raceSession + race_session::courseId) == kRaceViewportCourse;
    for (const SplitView& row : kSplitViews) {
        if (row.players != players) {
            continue;
        }
        // The table is constant, so the row is copied to put the aspect into it.
        RaceViewRect view = row.view;
        view.aspect = load_f32(rdram, course6 ? row.course6Aspect : row.aspect);
        if (course6) {
            configureRaceViewport(rdram, view);
        } else {
            configureViewport(rdram, view);
        }
        // Switches on the camera with the same index as the view; the finish sets this state back
        // to 0 for the losing views.
        store(rdram, raceCameraRecord(view.index) + race_camera::viewState, 1);
    }
    // One player renders with a skip interval of 0, two to four with 1. Other counts leave the
    // interval as it was.
    if (players == 1) {
        store(rdram, renderSkipInterval, 0);
    } else if (players >= 2 && players <= kRaceMaxPlayers) {
        store(rdram, renderSkipInterval, 1);
    }
}

bool ghost(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, racePlayerRecord(racer) + race_player::isGhost) != 0;
}
// The port has the same number as the racer, so racer i is steered through the menu by port i.
uint32_t pressed(const uint8_t* rdram, uint32_t port) { return load(rdram, inputPressed.at(port)); }

struct GameplayPass {
    uint32_t port;   // the player whose Rumble Pak is being set up
    uint32_t pause;  // 1 when the race was paused in this pass
};

}  // namespace

// ---- The race frame ----

PHC_STEP_FUNCTION(updateRaceFlowFrameWithCourseEffects) {
    // The order is shared with the two functions below, so a change to it belongs in all three.
    // This is the one that also updates the HUD; the start, the running race and the finish wait
    // use it.
    PHC_CALL(updateRacePlayers);
    PHC_CALL(updateCallbackTasksWithMinPriority, kWidgetPriorityFloor);
    PHC_CALL(updateRacePlayersPostUpdate);
    PHC_CALL(updateRemainingCallbackTasks);
    PHC_CALL(updateRaceCameras);
    PHC_CALL(updateRaceHud);
    PHC_END;
}

// Leaves out the HUD update, for the phases in which the HUD stands still: the opening and the
// winner's zoom.
PHC_STEP_FUNCTION(updateRaceFlowFrame) {
    PHC_CALL(updateRacePlayers);
    PHC_CALL(updateCallbackTasksWithMinPriority, kWidgetPriorityFloor);
    PHC_CALL(updateRacePlayersPostUpdate);
    PHC_CALL(updateRemainingCallbackTasks);
    PHC_CALL(updateRaceCameras);
    PHC_END;
}

// Makes the same calls as updateRaceFlowFrame, and is the frame used by the ghost replay and its
// fade-out.
PHC_STEP_FUNCTION(updateRaceReplayFrame) {
    PHC_CALL(updateRacePlayers);
    PHC_CALL(updateCallbackTasksWithMinPriority, kWidgetPriorityFloor);
    PHC_CALL(updateRacePlayersPostUpdate);
    PHC_CALL(updateRemainingCallbackTasks);
    PHC_CALL(updateRaceCameras);
    PHC_END;
}

// ---- The field race's opening ----

PHC_STEP_FUNCTION(fadeOutPassAwardCelebrationFlow) {
    {
        // Once alpha has reached 0, the subtraction goes below 0 on each further pass, and each of
        // those passes takes one from word 2. From 255, pass 31 leaves 7; pass 32 gives -1, is
        // clamped and makes the first decrement. Word 2 is thus the length of the dark or clear
        // hold that follows the fade.
        const int32_t alpha = load(rdram, menuFadeAlpha) - 8;
        store(rdram, menuFadeAlpha, static_cast<int16_t>(alpha));
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            setWord(rdram, 2, word(rdram, 2) - 1);
        }
    }
    if (word(rdram, 2) == 0) {
        // Set before the race frame below, so the cameras are updated in the new mode in this same
        // pass.
        PHC_CALL(setRaceCameraMode, 0, kOpeningCameraMode);
        requestMusicSequenceBank(rdram, kOpeningMusicBank);
        setCurrentGameTaskCallback(rdram, addr::fadeInRaceGameplayViewports, 0);
    }
    PHC_CALL(updateRaceFlowFrame);
    // Written again after each race frame of this step.
    store(rdram, viewports + viewport::dimAlpha, 255);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeInRaceGameplayViewports) {
    // Word 1 counts the passes up to 50. Lowering by 16 takes at most 16 passes from 255, so the
    // rest of them show the opening with alpha at 0.
    if (word(rdram, 1) < kFadeInHold) {
        setWord(rdram, 1, word(rdram, 1) + 1);
        fadeDown(rdram, 16);
    } else {
        store(rdram, menuFadeWhite, 1);
        // The second half raises alpha again: from 0, eleven passes reach 242 and the twelfth
        // gives 264, which ends the step and is stored as 255.
        store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, menuFadeAlpha) + 22));
        if (load(rdram, menuFadeAlpha) > 255) {
            PHC_CALL(setRaceCameraMode, 0, kRidingCameraMode);
            store(rdram, menuFadeAlpha, 255);
            createRaceCountdownTasks(rdram);
            // The change from the opening's single view to the split views happens while alpha is
            // at 255, so the fade covers it.
            configureSplitViews(rdram);
            setCurrentGameTaskCallback(rdram, addr::startRaceGameplayFlow, 0);
        }
    }
    PHC_CALL(updateRaceFlowFrame);
    PHC_END;
}

// ---- The start ----

PHC_STEP_FUNCTION(startRaceGameplayFlow) {
    // Takes 16 passes from 255: fifteen bring it to 15 and the sixteenth clamps it to 0. The
    // running race does not lower alpha, so the fade has to be over before the go.
    if (load(rdram, menuFadeAlpha) != 0) {
        fadeDown(rdram, 16);
    }
    PHC_CALL(updateRaceFlowFrameWithCourseEffects);
    // The step ends when this bit of screenExitCode is cleared. It is tested after the race frame,
    // so a go given during the frame takes effect in the same pass.
    if ((load_as<uint32_t>(rdram, screenExitCode) & race_exit::inputHeld) == 0) {
        store(rdram, menuFadeWhite, 0);
        requestCourseMusicSequence(rdram);
        setCurrentGameTaskCallback(rdram, addr::updateRaceGameplayFlow, 0);
    }
    PHC_END;
}

// ---- The running race ----

uint32_t areRacePlayersFinished(uint8_t* rdram) {
    const auto done = [rdram](uint32_t racer) {
        return (load(rdram, racePlayerRecord(racer) + race_player::stateFlags) & race_player_flag::finished) != 0;
    };
    // Starts true, so a player count of 0 counts as finished instead of keeping the race running.
    bool finished = true;
    if (load(rdram, frontEndSession + front_end_session::gameMode) == static_cast<uint8_t>(RaceMode::Challenge)) {
        finished = done(0);
    } else {
        const uint32_t players = session(rdram, race_session::playerCount);
        for (uint32_t i = 0; i < players && i < kRacePlayerCount; ++i) {
            finished = finished && done(i);
        }
    }
    if (!finished) {
        return 0;
    }
    store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::allFinished);
    return 1;
}

PHC_PLAIN_FUNCTION(areRacePlayersFinished)

PHC_STEP_FUNCTION(updateRaceGameplayFlow, GameplayPass) {
    // Cleared at the start of a pass; it marks the pass in which the pause began, so that the same
    // Start press does not also reach the menu below and resume at once.
    self.pause = 0;
    {
        const uint32_t players = session(rdram, race_session::playerCount);
        for (uint32_t i = 0; i < players && i < kRacePlayerCount; ++i) {
            // The freeze flag is read inside the loop, so after one player has paused, a Start
            // from another in the same pass is ignored.
            if (!ghost(rdram, i) && session(rdram, race_session::freezeFlag) == 0 &&
                (pressed(rdram, i) & kStart) != 0) {
                // The menu opens on item 0, so pressing Start again resumes.
                store(rdram, raceSession + race_session::pauseCursor, 0);
                store(rdram, raceSession + race_session::freezeFlag, 1);
                self.pause = 1;
                enqueueSoundEffect(rdram, kMenuSound, 50);
            }
        }
    }
    if (self.pause != 0) {
        for (self.port = 0; self.port < 4; ++self.port) {
            PHC_CALL(requestRumbleMotorInit, self.port);
        }
    }
    // The menu takes input from the pass after the pause. Ghosts are skipped, and the other
    // players all move the one shared cursor.
    if (session(rdram, race_session::freezeFlag) != 0 && self.pause == 0) {
        const uint32_t players = session(rdram, race_session::playerCount);
        for (uint32_t i = 0; i < players && i < kRacePlayerCount; ++i) {
            if (ghost(rdram, i)) {
                continue;
            }
            const uint32_t w = pressed(rdram, i);
            const Cell<uint8_t> cursor = raceSession + race_session::pauseCursor;
            // Up stops at 0 and down at 2, without wrapping. Both pressed at 1 cancel out, since
            // down is tested on the value that up has just stored.
            if ((w & kUp) != 0 && load(rdram, cursor) > 0) {
                store(rdram, cursor, static_cast<uint8_t>(load(rdram, cursor) - 1));
                enqueueSoundEffect(rdram, kMenuSound, 50);
            }
            if ((w & kDown) != 0 && load(rdram, cursor) != kLastPauseItem) {
                store(rdram, cursor, static_cast<uint8_t>(load(rdram, cursor) + 1));
                enqueueSoundEffect(rdram, kMenuSound, 50);
            }
            if ((w & kStart) != 0) {
                if (load(rdram, cursor) == 0) {
                    store(rdram, raceSession + race_session::freezeFlag, 0);
                    enqueueSoundEffect(rdram, kMenuSound, 50);
                } else {
                    // Quit or race again: no race frame in this pass, so the
                    // held picture is the paused one.
                    store(rdram, rumbleGate, 0);
                    // The cursor is left at 1 or 2 on purpose for the exit step, while the freeze
                    // flag is cleared. Returning here also skips the finish test, which could
                    // replace the callback just set.
                    store(rdram, raceSession + race_session::freezeFlag, 0);
                    store(rdram, renderHold, 1);
                    enqueueSoundEffect(rdram, kMenuSound, 50);
                    setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0);
                    PHC_RETURN;
                }
            }
        }
        // Queued anew in each menu pass, including the one that resumes, so the menu is drawn a
        // last time then.
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRacePauseMenu, 0);
    }
    if (load(rdram, frontEndSession + front_end_session::gameMode) == static_cast<uint8_t>(RaceMode::TimeTrial)) {
        // Called before the race frame, so it sees the state the previous frame left. Paused
        // passes reach it too.
        PHC_CALL(saveRaceReplayCourseGridEntry);
    }
    PHC_CALL(updateRaceFlowFrameWithCourseEffects);
    if (areRacePlayersFinished(rdram) == 1) {
        // Word 0 has to be set before the wait step first runs, as that step decrements it without
        // setting a start value.
        setWord(rdram, 0, kFinishHold);
        store(rdram, rumbleGate, 0);
        setCurrentGameTaskCallback(rdram, addr::waitRaceFinishResultsFlow, 0);
    }
    PHC_END;
}

void drawRacePauseMenu(uint8_t* rdram, uint32_t) {
    const uint32_t table = raceAssetTable(rdram, kRaceHudSpriteSlot);
    // With no sprite table in the slot there is nothing to draw from, so the menu is left out.
    if (table == 0) {
        return;
    }
    drawAssetTableSprite(rdram, -20, -16, table, 87);
    const uint8_t cursor = session(rdram, race_session::pauseCursor);
    // Rows are 10 apart and use sprites 88 to 90, after the 87 drawn above. With the cursor on 1,
    // sprite 89 at y = 10 gets palette 27 and the other two get 26.
    for (uint16_t item = 0; item <= kLastPauseItem; ++item) {
        drawAssetTableSpriteWithExplicitPalette(rdram, -28, static_cast<int16_t>(10 * item), table,
                                                static_cast<uint16_t>(88 + item), item == cursor ? 27 : 26);
    }
}

PHC_PLAIN_FUNCTION(drawRacePauseMenu)

}  // namespace game
