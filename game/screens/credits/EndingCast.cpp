// The cast frame's interpreter of state rows, the spawn halves of the
// characters' inits and the writers of the shared globals.

#include "game/screens/credits/EndingCast.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"

namespace game {

namespace {

// CreateTask passes these two to every task it creates, so a row chooses the function but neither
// its kind nor its priority.
constexpr uint32_t kEffectKind = 0;
constexpr uint32_t kEffectPriority = 100;
// HopWord adds while stepCounter is below this and subtracts from there on. With a counter running
// from 0 to 9, the word gets five additions and five subtractions and ends where it began.
constexpr uint16_t kHopRiseFrames = 5;

// Answers from the frame as it stands at this moment, so the same guard can differ before and
// after a Step or Test in one row. Until the first Step lastStep is -1, and neither StepReturned
// guard holds.
bool guardHolds(const uint8_t* rdram, const CastAction& action, const CastFrame& frame) {
    switch (action.guard) {
        case CastGuard::Always:
            return true;
        case CastGuard::StepReturned0:
            return frame.lastStep == 0;
        case CastGuard::StepReturned1:
            return frame.lastStep == 1;
        case CastGuard::Staying:
            // passed starts out false, so without tested this guard would also hold for actions
            // placed ahead of the Test.
            return frame.tested && !frame.passed;
        case CastGuard::PhaseIs:
            return load(rdram, endingCreditsPhase) == action.guardValue;
    }
    return false;
}

uint16_t counter(const uint8_t* rdram, uint32_t task) { return load(rdram, task + ending_cast_actor::stepCounter); }
// Keeps the low 16 bits: incrementing 0xFFFF stores 0.
void setCounter(uint8_t* rdram, uint32_t task, uint32_t value) {
    store(rdram, task + ending_cast_actor::stepCounter, static_cast<uint16_t>(value));
}

// Count writes stepCounter as it tests, so each evaluation uses up one count. The other built-in
// kinds only read.
bool evaluate(uint8_t* rdram, uint32_t task, const CastTest& test, const CastFrame& frame) {
    switch (test.kind) {
        case CastTestKind::Never:
            return false;
        case CastTestKind::Immediate:
            return true;
        case CastTestKind::PhaseEquals:
            return load(rdram, endingCreditsPhase) == static_cast<uint16_t>(test.value);
        case CastTestKind::AnimationEnded:
            return frame.lastStep == 1;
        case CastTestKind::Count: {
            const uint16_t old = counter(rdram, task);
            // With value 3 and a counter of 0, the first two calls store 1 and 2, and the third
            // finds 2, stores 3 and passes. The comparison is for equality, so entering with 3
            // already stored takes the long way round through 65535 and 0.
            if (old == static_cast<uint16_t>(test.value - 1)) {
                setCounter(rdram, task, static_cast<uint32_t>(test.value));
                return true;
            }
            setCounter(rdram, task, old + 1u);
            return false;
        }
        case CastTestKind::RepeatReached:
            // Reads the counter as it is now. If a RepeatAnimation with the same limit runs
            // earlier in the row, the frame that declines to restart the animation is also the one
            // that passes here.
            return frame.lastStep == 1 && counter(rdram, task) >= test.value;
        // On whole raw values, less than target plus one means at or below the target: with target
        // 0, a word of 0 passes and 1 does not. The addition is unsigned because signed overflow
        // would be undefined.
        case CastTestKind::SlideAtOrBelow:
            // The game compares with the target plus one raw step (wrapping).
            return load_s32(rdram, task + test.word) < static_cast<int32_t>(static_cast<uint32_t>(test.value) + 1u);
        case CastTestKind::SlideAtOrAbove:
            return load_s32(rdram, task + test.word) >= test.value;
        case CastTestKind::TokenEquals:
            return load(rdram, endingHandshakeLoopCount) == static_cast<uint8_t>(test.value);
        case CastTestKind::SpinStepEquals:
            return load(rdram, endingSpinStep) == static_cast<uint8_t>(test.value);
        case CastTestKind::Predicate:
            // A null predicate counts as not passed, so the row stays in its state.
            return test.predicate != nullptr && test.predicate(rdram, task, frame);
    }
    return false;
}

// The task's words hold the actor's position. Changes made by AddWord, SetWord or HopWord reach
// the model only when this runs, so a row must place SetPosition after them to show them in the
// same frame.
void setModelPosition(uint8_t* rdram, uint32_t task, int16_t slot) {
    setMainMenuSceneModelPosition(rdram, slot, load(rdram, task + ending_cast_actor::posX),
                                  load_as<int32_t>(rdram, task + ending_cast_actor::posY),
                                  load(rdram, task + ending_cast_actor::posZ));
}
void setModelRotation(uint8_t* rdram, uint32_t task, int16_t slot) {
    setMainMenuSceneModelRotation(rdram, slot, load(rdram, task + ending_cast_actor::rotX),
                                  load(rdram, task + ending_cast_actor::rotY),
                                  load(rdram, task + ending_cast_actor::rotZ));
}

// Step is the only op that changes the frame. A Call is not handed the frame, so it cannot affect
// later guards through it.
void perform(uint8_t* rdram, uint32_t task, const CastAction& action, CastFrame& frame) {
    // Computed for every op, but only the word and angle ops use it; for them a is a byte offset
    // into the task.
    const uint32_t word = task + static_cast<uint32_t>(action.a);
    switch (action.op) {
        case CastOp::Step:
            // A second Step in the same row replaces this result, and later guards see only the
            // newest one.
            frame.lastStep = stepMainMenuSceneModelAnimation(rdram, frame.slot);
            break;
        case CastOp::Loop:
            loopMainMenuSceneModelAnimation(rdram, frame.slot);
            break;
        case CastOp::Draw:
            addMainMenuSceneModelDrawCallback(rdram, frame.slot);
            break;
        case CastOp::SetPosition:
            setModelPosition(rdram, task, frame.slot);
            break;
        case CastOp::SetRotation:
            setModelRotation(rdram, task, frame.slot);
            break;
        case CastOp::Test:
            break;  // run by the row
        case CastOp::AddWord:
            // Unsigned addition lets a negative b subtract by wrapping: 0x00010000 plus 0xFFFF0000
            // stores 0.
            store_u32(rdram, word, load_u32(rdram, word) + static_cast<uint32_t>(action.b));
            break;
        case CastOp::SetWord:
            store_s32(rdram, word, action.b);
            break;
        case CastOp::AddAngle:
            store_u16(rdram, word, static_cast<uint16_t>(load_u16(rdram, word) + static_cast<uint32_t>(action.b)));
            break;
        case CastOp::SetAngle:
            store_s16(rdram, word, static_cast<int16_t>(action.b));
            break;
        case CastOp::SetCounter:
            setCounter(rdram, task, static_cast<uint32_t>(action.b));
            break;
        case CastOp::IncrementCounter:
            setCounter(rdram, task, counter(rdram, task) + 1u);
            break;
        // Reads the counter without advancing it, so whether the row counts before or after this
        // op decides on which frame the direction turns.
        case CastOp::HopWord: {
            const uint32_t delta = static_cast<uint32_t>(action.b);
            const uint32_t now = load_u32(rdram, word);
            store_u32(rdram, word, counter(rdram, task) < kHopRiseFrames ? now + delta : now - delta);
            break;
        }
        case CastOp::Animation:
            setMainMenuSceneModelAnimation(rdram, frame.slot, action.b);
            break;
        case CastOp::RepeatAnimation:
            // Counts before comparing. From 0 with c = 3, the first two runs store 1 and 2 and
            // restart the animation; the third stores 3 and does not.
            setCounter(rdram, task, counter(rdram, task) + 1u);
            if (counter(rdram, task) < action.c) {
                setMainMenuSceneModelAnimation(rdram, frame.slot, action.b);
            }
            break;
        case CastOp::SetPhase:
            // A negative c marks the unconditional form, since a phase to compare with is never
            // negative. The conditional form's result is dropped, so the row carries on whether or
            // not the phase changed.
            if (action.c < 0) {
                setEndingCreditsPhase(rdram, static_cast<uint16_t>(action.b));
            } else {
                setEndingCreditsPhaseOver(rdram, static_cast<uint16_t>(action.b), static_cast<uint16_t>(action.c));
            }
            break;
        case CastOp::SetAuraFlag:
            setEndingAuraStopFlag(rdram, static_cast<uint32_t>(action.b), static_cast<uint8_t>(action.c));
            break;
        case CastOp::SetSpinStep:
            store(rdram, endingSpinStep, static_cast<uint8_t>(action.b));
            break;
        case CastOp::SetToken:
            store(rdram, endingHandshakeLoopCount, static_cast<uint8_t>(action.b));
            break;
        case CastOp::IncrementToken:
            store(rdram, endingHandshakeLoopCount, static_cast<uint8_t>(load(rdram, endingHandshakeLoopCount) + 1));
            break;
        case CastOp::CreateTask:
            createCallbackTask(rdram, action.function, kEffectKind, kEffectPriority);
            break;
        case CastOp::Call:
            if (action.call != nullptr) {
                action.call(rdram, task, action);
            }
            break;
    }
}

}  // namespace

// Clears stepCounter only for the Borin and Oriel slots. For other slots it stays as found, so
// their rows cannot rely on this function for a zero.
void writeEndingCastSpawnWords(uint8_t* rdram, uint32_t task, const EndingCastSpawn& spawn) {
    store(rdram, task + ending_cast_actor::posX, spawn.posX);
    store(rdram, task + ending_cast_actor::posY, spawn.posY);
    store(rdram, task + ending_cast_actor::posZ, spawn.posZ);
    store(rdram, task + ending_cast_actor::rotX, spawn.rotX);
    store(rdram, task + ending_cast_actor::rotY, spawn.rotY);
    store(rdram, task + ending_cast_actor::rotZ, spawn.rotZ);
    if (spawn.slot == kEndingBorinSlot) {
        store(rdram, task + ending_cast_actor::stepCounter, 0);
        // There is one shadow record, outside the task. drawEndingActorShadowAt takes its model
        // slot, bone and offsets from here on every draw, so later changes to it move the shadow.
        store(rdram, endingActorShadow + ending_actor_shadow::offsetX, kEndingBorinShadowOffset);
        store(rdram, endingActorShadow + ending_actor_shadow::offsetY, kEndingBorinShadowOffset);
        store(rdram, endingActorShadow + ending_actor_shadow::offsetZ, 0);
        store(rdram, endingActorShadow + ending_actor_shadow::bone, kEndingBorinShadowBone);
        store(rdram, endingActorShadow + ending_actor_shadow::modelSlot, static_cast<uint8_t>(kEndingBorinSlot));
    } else if (spawn.slot == kEndingOrielSlot) {
        store(rdram, task + ending_cast_actor::stepCounter, 0);
        store(rdram, task + ending_cast_actor::auxCounter, 0);
        store(rdram, task + ending_cast_actor::boardModel, 0);
        store(rdram, task + ending_cast_actor::boardTexture, kEndingOrielBoardTexture);
    }
}

// Needs the spawn words already written, because position and rotation are read back from the task
// rather than from spawn.
void finishEndingCastSpawn(uint8_t* rdram, uint32_t task, const EndingCastSpawn& spawn, uint32_t firstState) {
    setMainMenuSceneModelAnimation(rdram, spawn.slot, spawn.firstAnimation);
    setModelPosition(rdram, task, spawn.slot);
    setModelRotation(rdram, task, spawn.slot);
    setCallbackTaskCallback(rdram, task, firstState);
}

void setEndingCreditsPhase(uint8_t* rdram, uint16_t value) { store(rdram, endingCreditsPhase, value); }

// Keeps a late writer from overwriting a phase that has moved on: with over 4 and value 5, phase 4
// becomes 5, while phase 6 stays and the result is false.
bool setEndingCreditsPhaseOver(uint8_t* rdram, uint16_t value, uint16_t over) {
    if (load(rdram, endingCreditsPhase) != over) {
        return false;
    }
    store(rdram, endingCreditsPhase, value);
    return true;
}

void setEndingAuraStopFlag(uint8_t* rdram, uint32_t slot, uint8_t value) {
    store(rdram, endingAuraStopFlags.at(slot), value);
}

void runEndingCastState(uint8_t* rdram, uint32_t task, const EndingCastRow& row) {
    // Built anew on each call, so step and test results do not carry over to the next frame.
    // Anything that must last belongs in the task's words or the shared globals.
    CastFrame frame;
    frame.slot = row.slot;
    for (const CastAction& action : row.eachFrame.view()) {
        if (!guardHolds(rdram, action, frame)) {
            // A guarded test that does not run still counts as tested: the
            // actions for staying follow it.
            if (action.op == CastOp::Test) {
                frame.tested = true;
            }
            continue;
        }
        if (action.op != CastOp::Test) {
            perform(rdram, task, action, frame);
            continue;
        }
        // Set before evaluating, so a predicate sees tested as true while passed still has its
        // earlier value.
        frame.tested = true;
        frame.passed = evaluate(rdram, task, row.test, frame);
        if (frame.passed) {
            // With no next state the callback is left alone. Otherwise it is set before the
            // leaving actions, so a Call among them that sets the callback itself has the last
            // word.
            if (row.next != 0) {
                setCallbackTaskCallback(rdram, task, row.next);
            }
            // These run in the middle of the row, then the remaining each-frame actions continue.
            // A Draw after the Test still happens on the leaving frame, whereas Staying actions
            // are skipped.
            for (const CastAction& leaving : row.onLeaving.view()) {
                if (guardHolds(rdram, leaving, frame)) {
                    perform(rdram, task, leaving, frame);
                }
            }
        }
    }
}

// Looks only at the tables, not at guest memory. A row may name itself as next, and an empty table
// passes.
bool endingCastNextsResolve(std::span<const EndingCastRow> rows) {
    for (const EndingCastRow& row : rows) {
        if (row.next == 0) {
            // A test that passed with no next state would leave the callback in place, and the
            // leaving actions could run again on later frames.
            if (row.test.kind != CastTestKind::Never) {
                return false;
            }
            continue;
        }
        bool found = false;
        for (const EndingCastRow& other : rows) {
            found = found || other.state == row.next;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace game
