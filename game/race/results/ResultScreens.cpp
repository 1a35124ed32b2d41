// The challenge result screens' phase chain.

#include "game/race/results/ResultScreens.h"

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"

namespace game {

namespace {

// Runs one frame of a table-driven screen: runResultPhase takes the phase row at the given index,
// does the work its kind asks for on fields kept in the task, then queues that row's draws. Phases
// are chained by writing the next function's address into the task as its callback, so the task's
// fields carry all progress between frames. One timer field serves the waits and the tick of the
// count, so a phase that ends has to leave it at the value its successor expects.
constexpr int16_t kFadeStep = 16;
constexpr int16_t kOpaque = 255;
constexpr int16_t kTickFrames = 2;
constexpr int32_t kTickSound = 26;
constexpr int32_t kCountEndSound = 2;
constexpr int32_t kConfirmSound = 24;
constexpr int32_t kSoundPriority = 50;

void sound(uint8_t* rdram, int32_t id) {
    if (id != kResultNoSound) {
        enqueueSoundEffect(rdram, id, kSoundPriority);
    }
}
bool pressedA(const uint8_t* rdram) { return (load(rdram, inputPressed[0]) & kButtonA) != 0; }
void setConfirmed(uint8_t* rdram) {
    store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::resultsConfirmed);
}

// The end of a phase: its sound, its timer and the switch.
void endPhase(uint8_t* rdram, uint32_t task, const ResultScreen& screen, const ResultPhase& phase) {
    // The row's -1 values mean "leave alone", whereas an exit timer of 0 is a real value and is
    // written.
    sound(rdram, phase.exitSound);
    if (phase.exitTimer != kResultKeepTimer) {
        setResultField(rdram, task, screen.timer, phase.exitTimer);
    }
    // FadeIn and Timed phases both end here and both consult the flag, so a row without a branch
    // has to repeat next in nextBranch.
    const bool perfect = resultField(rdram, task, screen.perfectFlag) != 0;
    setCallbackTaskCallback(rdram, task, perfect ? phase.nextBranch : phase.next);
}

// The count: the tick (first frame and every third), up to 8 a row and frame,
// every row whole on A, the cap after the additions (what passes it is lost
// while the rows still run down), and the end once every row is 0.
void count(uint8_t* rdram, uint32_t task, const ResultScreen& screen, const ResultPhase& phase) {
    // Entered at 0, the timer goes 2, 1, 0 and then ticks again, which puts the sound on frames 1,
    // 4 and 7.
    const int16_t timer = resultField(rdram, task, screen.timer);
    if (timer == 0) {
        setResultField(rdram, task, screen.timer, kTickFrames);
        sound(rdram, kTickSound);
    } else {
        setResultField(rdram, task, screen.timer, timer - 1);
    }
    const Cell<int32_t> moneyCell = racePlayerRecord(0) + race_player::money;
    int32_t money = load(rdram, moneyCell);
    const bool whole = pressedA(rdram);
    bool left = false;
    // All rows pay in the same frame rather than one after another: 20 and 5 become 12 and 0, then
    // 4 and 0, then 0 and 0, so the count ends on its third frame. With A pressed, nothing is left
    // and it ends at once.
    for (const Field<int16_t> prize : screen.prizes) {
        int32_t value = resultField(rdram, task, prize);
        if (whole) {
            money = arith::wrapAdd(money, value);
            value = 0;
        } else {
            value = payStep(value, money);
        }
        setResultField(rdram, task, prize, value);
        left = left || value != 0;
    }
    store(rdram, moneyCell, capMoney(money));
    if (!left) {
        sound(rdram, kCountEndSound);
        // The end timer comes from the screen, not the row: a Count row's exitSound, exitTimer and
        // nextBranch are not read.
        if (screen.countEndTimer != kResultKeepTimer) {
            setResultField(rdram, task, screen.timer, screen.countEndTimer);
        }
        setCallbackTaskCallback(rdram, task, phase.next);
    }
}

// A list that fills all three entries needs no closing 0, since the loop stops at the array's end.
void queueDraws(uint8_t* rdram, uint32_t task, const ResultDrawSet& draws) {
    for (const uint32_t draw : draws.sprites) {
        if (draw == 0) {
            break;
        }
        addRenderCallback(rdram, overlaySpriteQueue, draw, task);
    }
    for (const uint32_t draw : draws.texts) {
        if (draw == 0) {
            break;
        }
        addRenderCallback(rdram, overlayTextQueue, draw, task);
    }
}

}  // namespace

// Neither index nor the row's draws value is checked against its span, so the tables and their
// callers must keep both in range.
void runResultPhase(uint8_t* rdram, uint32_t task, const ResultScreen& screen, size_t index) {
    const ResultPhase& phase = screen.phases[index];
    switch (phase.kind) {
        case ResultPhaseKind::FadeIn: {
            // From 0 the alpha runs 16, 32 up to 240, and the 16th frame reaches 256, which is cut
            // to 255 before any draw is queued.
            const auto alpha = static_cast<int16_t>(resultField(rdram, task, screen.fadeAlpha) + kFadeStep);
            setResultField(rdram, task, screen.fadeAlpha, alpha);
            if (alpha > kOpaque) {
                setResultField(rdram, task, screen.fadeAlpha, kOpaque);
                endPhase(rdram, task, screen, phase);
            }
            break;
        }
        case ResultPhaseKind::Timed: {
            if (phase.revealStep != kResultKeepStep) {
                setResultField(rdram, task, screen.revealStep, phase.revealStep);
            }
            // Counting down before the test makes a timer of 30 last exactly 30 frames. It must be
            // at least 1 on entry, as 0 would step to -1 and miss the end test.
            const auto timer = static_cast<int16_t>(resultField(rdram, task, screen.timer) - 1);
            setResultField(rdram, task, screen.timer, timer);
            if (timer == 0) {
                endPhase(rdram, task, screen, phase);
            }
            break;
        }
        case ResultPhaseKind::Count:
            count(rdram, task, screen, phase);
            break;
        case ResultPhaseKind::ConfirmPayout:
            if (pressedA(rdram)) {
                sound(rdram, kConfirmSound);
                // The row compares unsigned: anything from 5 on is no record.
                const bool record = load(rdram, task + screen.recordRow) < kNoRecordRow;
                // With a record row the bit stays clear here, because the record page that follows
                // has its own confirm to set it.
                if (!record) {
                    setConfirmed(rdram);
                }
                setCallbackTaskCallback(rdram, task, record ? phase.nextBranch : phase.next);
            }
            break;
        case ResultPhaseKind::ConfirmLast:
            if (pressedA(rdram)) {
                sound(rdram, kConfirmSound);
                setConfirmed(rdram);
                setCallbackTaskCallback(rdram, task, phase.next);
            }
            break;
        case ResultPhaseKind::Idle:
            break;
    }
    queueDraws(rdram, task, screen.drawSets[phase.draws]);
}

}  // namespace game
