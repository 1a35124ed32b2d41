// The HUD frame: initRaceHud picks the race's layout and loads the HUD images;
// updateRaceHud runs once per race frame: the animation phase, the layout's
// clock and checks, the item pop-ins with their sparkles, the time-trial split
// and the layout's draw callbacks, all from one table of layouts.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"

namespace game {

namespace {

namespace session = race_session;
// The phase runs from 0 to 11 and then starts again.
constexpr int16_t kFramePhaseCount = 12;
constexpr int8_t kPopInSparkleAt = 4;
// The split points in the course table are coarser than the ranking progress by this factor: a
// split point of 100 stands for a progress of 800.
constexpr uint32_t kProgressUnitsPerPoint = 8;

// What updateRaceHud does with the time in each frame. The two upward clocks advance the elapsed
// time and differ in their check, a split or a target; CountDown lowers the challenge limit; None
// touches neither time.
enum class Clock : uint8_t { None, CountUpWithSplit, CountUpAgainstTarget, CountDown };

struct Position {
    int16_t x, y;
};

// A render queue and the function to put on it. A zero queue makes updateRaceHud skip the entry,
// as in the training row, which has a sprite callback but no text callback.
struct QueuedCallback {
    uint32_t queue;  // 0: none
    uint32_t callback;
};

// One row of the layout table.
struct HudLayoutWork {
    Clock clock;
    // How many entries of popInRacers count. With 0 the pop-in loop does not run, and the row's
    // empty racer list and slot positions are never read.
    uint8_t popInRacerCount;
    uint8_t popInRacers[4];
    bool viewportIsRacer;  // else viewport 0
    // Handed unchanged to the sparkle; set for three and four players.
    uint8_t compact;
    // Where the sparkle of each item slot appears. The racers of a row share these two positions,
    // and viewportIsRacer tells their sparkles apart by viewport.
    Position slots[2];
    QueuedCallback queued[2];
    bool progressMeter;
    bool noEntryPanelCheck;  // queue the no-entry panel when the layout reads exactly 2 afterwards
};

// Indexed directly by the session's hudLayout, so the order of the rows must match the values
// initRaceHud stores. For several players that value is the player count less one, which ties rows
// 1 to 3 to two, three and four players.
constexpr HudLayoutWork kLayouts[kRaceHudLayoutCount] = {
    // 0 one player
    {Clock::None,
     1,
     {0},
     false,
     0,
     {{-32, -96}, {0, -96}},
     {{viewportSpriteQueue, addr::drawSinglePlayerRaceHud}, {viewportTextQueue, addr::noopRaceHudCallback}},
     true,
     false},
    // 1 two players
    {Clock::None,
     2,
     {0, 1},
     true,
     0,
     {{-136, -48}, {-104, -48}},
     {{viewportSpriteQueue, addr::drawTwoPlayerRaceHud}, {viewportTextQueue, addr::drawTwoPlayerLapCounter}},
     true,
     false},
    // 2 three players
    {Clock::None,
     3,
     {0, 1, 2},
     true,
     1,
     {{-16, -48}, {0, -48}},
     {{viewportSpriteQueue, addr::drawMultiplayerRaceHud},
      {viewportTextQueue, addr::drawMultiplayerScoreAndLapCounter}},
     true,
     true},
    // 3 four players: racer 3 first
    {Clock::None,
     4,
     {3, 0, 1, 2},
     true,
     1,
     {{-16, -48}, {0, -48}},
     {{viewportSpriteQueue, addr::drawMultiplayerRaceHud},
      {viewportTextQueue, addr::drawMultiplayerScoreAndLapCounter}},
     true,
     true},
    // 4 time trial
    {Clock::CountUpWithSplit,
     0,
     {},
     false,
     0,
     {},
     {{viewportSpriteQueue, addr::drawTimeTrialHud}, {viewportTextQueue, addr::drawTimeTrialLabels}},
     false,
     false},
    // 5 target-time challenge
    {Clock::CountUpAgainstTarget,
     0,
     {},
     false,
     0,
     {},
     {{viewportSpriteQueue, addr::drawTargetTimeChallengeHud},
      {viewportTextQueue, addr::drawTargetTimeChallengeLabels}},
     false,
     false},
    // 6 score attack
    {Clock::CountDown,
     0,
     {},
     false,
     0,
     {},
     {{viewportSpriteQueue, addr::drawScoreAttackChallengeHud},
      {viewportTextQueue, addr::drawScoreAttackChallengeLabels}},
     false,
     false},
    // 7 trick attack
    {Clock::CountDown,
     0,
     {},
     false,
     0,
     {},
     {{viewportSpriteQueue, addr::drawTrickAttackChallengeHud},
      {viewportTextQueue, addr::drawTrickAttackChallengeLabels}},
     false,
     false},
    // 8 training and the mode preview
    {Clock::None,
     1,
     {0},
     false,
     0,
     {{-32, -96}, {0, -96}},
     {{viewportSpriteQueue, addr::drawTrainingRaceHud}, {0, 0}},
     false,
     false},
};

// Slot 0 is the first item slot; any other value selects the second.
Cell<int8_t> popInCell(uint32_t racer, uint32_t slot) {
    return racePlayerRecord(racer) + (slot == 0 ? race_player::itemSlotAPopIn : race_player::itemSlotBPopIn);
}

// Either status bit alone stops the clocks: they stand before the start and again once everyone
// has finished.
bool clockAllowed(const uint8_t* rdram) {
    return (load_as<uint32_t>(rdram, screenExitCode) & (race_status::notStarted | race_status::everyoneFinished)) == 0;
}

uint32_t courseProgressRecord(const uint8_t* rdram) {
    const int16_t course = load(rdram, raceSession + session::courseId);
    return race_hud_data::courseProgressTable +
           race_hud_data::kCourseProgressRecordSize * static_cast<uint32_t>(static_cast<int32_t>(course));
}

// The guest frame around the calls with outputs or a fifth argument.
namespace hud_frame {
// The two outputs take the top eight bytes of the 32-byte frame, which leaves the lower 0x18 bytes
// free for the call's own use.
inline constexpr uint32_t size = 0x20;
inline constexpr Field<int32_t> progress{0x18};  // s32
inline constexpr uint32_t second = 0x1C;         // s32
}  // namespace hud_frame

// Values that must last across a PHC_CALL are kept here, the loop counters included, because the
// loop body makes a call. Plain locals stay inside blocks that end before the next call.
struct HudFrame {
    uint16_t layout;
    uint8_t clockAllowed;
    uint8_t racer;  // position in the layout's pop-in list
    uint8_t slot;
    // The decrement is made from this copy, so a value written to the cell during the sparkle call
    // would be overwritten.
    int8_t counter;  // the pop-in counter as read before its sparkle
};

struct HudSetUp {
    // Nothing has to outlast the only call of initRaceHud, so its state is a placeholder.
    uint8_t unused;
};

}  // namespace

PHC_STEP_FUNCTION(initRaceHud, HudSetUp) {
    PHC_CALL(loadCompressedRomAsset, kRaceHudAssetRomStart, kRaceHudAssetRomEnd, kRaceHudAssetSlot);
    {
        const Cell<uint16_t> layoutCell = raceSession + session::hudLayout;
        // Stored first because not every case below picks a layout: one player with a mode above
        // 2, or mode 1 with a type above 2, keeps this value.
        store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::None));
        store(rdram, raceSession + session::hudFramePhase, 0);
        const uint8_t players = load(rdram, raceSession + session::playerCount);
        if (players != 1) {
            // Two, three and four players give layouts 1, 2 and 3. A count of 0 wraps to 65535,
            // which updateRaceHud turns away as past its table.
            store(rdram, layoutCell, static_cast<uint16_t>(players - 1));
        } else {
            const uint8_t mode = load(rdram, frontEndSession + front_end_session::gameMode);
            if (mode == 0) {
                store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::SinglePlayer));
            } else if (mode == 2) {
                store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::TimeTrial));
            } else if (mode == 1) {
                const uint8_t type = load(rdram, raceSession + session::raceType);
                const Cell<uint32_t> limitCell = raceSession + session::challengeTimeLimit;
                if (type == 0) {
                    store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::TargetTimeChallenge));
                } else if (type == 1) {
                    store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::ScoreAttackChallenge));
                    const int16_t course = load(rdram, raceSession + session::courseId);
                    // The score attack has a limit for each course, while the trick attack below
                    // uses a single one for all. The target time sets none, because its target is
                    // read from a table in each frame.
                    store(
                        rdram, limitCell,
                        load(rdram, race_hud_data::challengeTimeLimitTable.at(static_cast<uint32_t>(int32_t{course}))));
                } else if (type == 2) {
                    store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::TrickAttackChallenge));
                    store(rdram, limitCell, load(rdram, race_hud_data::trickAttackTimeLimit));
                }
            }
        }
        // Tested last so that it overrides whatever the player count or the mode has chosen. A
        // challenge limit stored above does no harm, since the training row has no clock.
        if (load(rdram, raceSession + session::trainingFlag) != 0 ||
            load(rdram, raceSession + session::modePreviewIndex) != 0) {
            store(rdram, layoutCell, static_cast<uint16_t>(RaceHudLayout::Training));
        }
        // updateRaceHud only ever sets the two flags and never clears them. Without this reset, a
        // new race would start over time or with its split already taken.
        storeRacePackedTime(rdram, raceSession + session::elapsedTime, {});
        store(rdram, raceSession + session::overTimeFlag, 0);
        store(rdram, raceSession + session::timeTrialSplitTaken, 0);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceHud, HudFrame) {
    {
        const Cell<int16_t> phaseCell = raceSession + session::hudFramePhase;
        // Advanced before the layout is checked, so the phase keeps running even when no layout is
        // active.
        const auto phase = static_cast<int16_t>(load(rdram, phaseCell) + 1);
        store(rdram, phaseCell, static_cast<int16_t>(phase >= kFramePhaseCount ? 0 : phase));
    }
    self.layout = load(rdram, raceSession + session::hudLayout);
    // Guards each kLayouts lookup below, including those after the calls, which all use the copy
    // in self.
    if (self.layout >= kRaceHudLayoutCount) {
        PHC_RETURN;
    }
    self.clockAllowed = clockAllowed(rdram) ? 1 : 0;

    // The layout's clock and checks.
    if (kLayouts[self.layout].clock == Clock::CountUpWithSplit && self.clockAllowed != 0) {
        // The clock steps before the split is tested, so a split taken in this frame includes the
        // frame's own time.
        incrementRaceElapsedTimer(rdram);
        // Once the split is taken, the ranking call is left out for the rest of the race.
        if (load(rdram, raceSession + session::timeTrialSplitTaken) == 0) {
            open_stack_frame(ctx, hud_frame::size);
            PHC_CALL(getRacePlayerRankingProgress, 0, stack_pointer(ctx) + hud_frame::progress,
                     stack_pointer(ctx) + hud_frame::second);
            {
                // Copied out before the frame is closed, because the output lies in the guest
                // stack memory being given back. The second output is not used.
                const int32_t progress = load(rdram, stack_pointer(ctx) + hud_frame::progress);
                close_stack_frame(ctx, hud_frame::size);
                const int32_t split =
                    load(rdram, courseProgressRecord(rdram) + race_hud_data::course_progress::timeTrialSplitPoint);
                // Strictly greater: with a split point of 100, a progress of 800 does not count
                // yet and 801 does.
                if (progress > static_cast<int32_t>(kProgressUnitsPerPoint) * split) {
                    store(rdram, raceSession + session::timeTrialSplitTime,
                          load(rdram, raceSession + session::elapsedTime));
                    store(rdram, raceSession + session::timeTrialSplitTaken, 1);
                    // A full pool leaves the pop-up out; the split stays recorded.
                    createCallbackTask(rdram, addr::initTimeTrialRecordDeltaPopup, 0, 0);
                }
            }
        }
    } else if (kLayouts[self.layout].clock == Clock::CountUpAgainstTarget) {
        if (self.clockAllowed != 0) {
            incrementRaceElapsedTimer(rdram);
        }
        // Checked in every frame, the clock standing or not.
        const int16_t course = load(rdram, raceSession + session::courseId);
        const RacePackedTime target =
            loadRacePackedTime(rdram, race_hud_data::courseTargetTimeTable +
                                          race_packed_time::size * static_cast<uint32_t>(int32_t{course}));
        // The target goes first, so a result of 1 means the target is the shorter time and has
        // been passed. The flag then stays up until initRaceHud runs again.
        if (compareRaceTimes(target, loadRacePackedTime(rdram, raceSession + session::elapsedTime)).shorter == 1) {
            store(rdram, raceSession + session::overTimeFlag, 1);
        }
    } else if (kLayouts[self.layout].clock == Clock::CountDown) {
        if (self.clockAllowed != 0) {
            decrementRaceChallengeTimeLimit(rdram);
        }
        // The packed time is compared as one word, so it is zero only when each of its fields is.
        // Testing after the decrement raises the flag in the same frame in which the time runs
        // out.
        if (load(rdram, raceSession + session::challengeTimeLimit) == 0) {
            store(rdram, raceSession + session::overTimeFlag, 1);
        }
    }

    // The pop-ins: each racer's first slot, then its second.
    for (self.racer = 0; self.racer < kLayouts[self.layout].popInRacerCount; ++self.racer) {
        for (self.slot = 0; self.slot < 2; ++self.slot) {
            self.counter = load(rdram, popInCell(kLayouts[self.layout].popInRacers[self.racer], self.slot));
            // Zero means no pop-in is running. Without this skip, the decrement below would take
            // an idle counter to -1.
            if (self.counter == 0) {
                continue;
            }
            // The value read at the start of the step decides. A counter set to 6 is read as 6, 5
            // and 4, so the sparkle comes in the third frame and 3 is stored after it. One set
            // below 4 runs out without a sparkle.
            if (self.counter == kPopInSparkleAt) {
                open_stack_frame(ctx, hud_frame::size);
                // Rows that do not map viewports to racers send the sparkle to viewport 0. The
                // slot is the fifth argument, which is why a guest frame is open around the call.
                PHC_CALL(spawnRaceUiSparkle, static_cast<int32_t>(kLayouts[self.layout].slots[self.slot].x),
                         static_cast<int32_t>(kLayouts[self.layout].slots[self.slot].y),
                         kLayouts[self.layout].viewportIsRacer ? kLayouts[self.layout].popInRacers[self.racer] : 0u,
                         kLayouts[self.layout].compact, self.slot);
                close_stack_frame(ctx, hud_frame::size);
            }
            store(rdram, popInCell(kLayouts[self.layout].popInRacers[self.racer], self.slot),
                  static_cast<int8_t>(self.counter - 1));
        }
    }

    // The layout's draws, then the meter, which queues its own.
    for (const QueuedCallback& queued : kLayouts[self.layout].queued) {
        if (queued.queue != 0) {
            addRenderCallback(rdram, queued.queue, queued.callback, 0);
        }
    }
    if (kLayouts[self.layout].progressMeter) {
        // Called after the layout's own callbacks are queued, which puts the meter's entries
        // behind them wherever they share a queue.
        PHC_CALL(updateRaceCourseProgressMeter);
        // The layout is read from the session again, not taken from self, so a change made during
        // the meter's update counts. The four-player row has the check too, but its own value of 3
        // does not pass it.
        if (kLayouts[self.layout].noEntryPanelCheck &&
            load(rdram, raceSession + session::hudLayout) == static_cast<uint16_t>(RaceHudLayout::ThreePlayer)) {
            addRenderCallback(rdram, overlaySpriteQueue, addr::drawThreePlayerNoEntryPanel, 0);
        }
    }
    PHC_END;
}

}  // namespace game
