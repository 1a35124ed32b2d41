// Borin in the ending: he walks in behind his snowman and drives the first
// phases, repeats an animation under an aura, hops and slides left, runs the
// big burst cycle, hands the shadow record back and forth with Tarrow, leaves,
// sets phase 0x10 35 frames later, comes back at 0x39 and ends in his final
// pose. One row per state, transcribed from his choreography; the few
// irregular frames are the bespoke functions below.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

using namespace cast;

// Plays Borin's ending as a chain of twenty-two table rows, of which his callback task runs one at
// a time. The init writes the spawn words, sets up his model and passes on the first state; from
// then on a state function finds its row by its own address and hands it to the shared runner. The
// rows keep step with the other characters through the phase word and the shared shadow record.
// stepCounter carries over from row to row, so a row that counts relies on an earlier one having
// cleared it.
constexpr int16_t kSlot = kEndingBorinSlot;
// Positions are 16.16 fixed point: 0xFE700000 read as signed is -0x01900000, and 0x190 is 400. The
// cast is needed because the literal does not fit in int32_t.
constexpr int32_t kMinus400 = static_cast<int32_t>(0xFE700000u);
constexpr int32_t kMinus864 = static_cast<int32_t>(0xFCA00000u);
constexpr int32_t kMinus160 = static_cast<int32_t>(0xFF600000u);
constexpr int32_t kMinus144 = static_cast<int32_t>(0xFF700000u);
constexpr int32_t kMinus14 = static_cast<int32_t>(0xFFF20000u);
constexpr int32_t kMinus24 = static_cast<int32_t>(0xFFE80000u);

uint16_t countOf(const uint8_t* rdram, uint32_t task) { return load(rdram, task + ending_cast_actor::stepCounter); }
// Takes 32 bits so that callers can pass count + 1u; the store keeps the low 16.
void storeCounter(uint8_t* rdram, uint32_t task, uint32_t value) {
    store(rdram, task + ending_cast_actor::stepCounter, static_cast<uint16_t>(value));
}

// State 7: the animation loops only while the phase is below 0x0A.
void loopBelowPhase0A(uint8_t* rdram, uint32_t, const CastAction&) {
    // Row 7 waits for 0x0B, so during phase 0x0A he is still drawn but his animation stands still.
    if (load(rdram, endingCreditsPhase) < 0x0A) {
        loopMainMenuSceneModelAnimation(rdram, kSlot);
    }
}

// State 13: 30 frames held without a step, then the step and its test.
bool heldThenEnded(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // Relies on state 12 having cleared the counter. Calls that find 0 to 29 count up and return;
    // after that the counter stays at 30 and the animation is stepped instead.
    if (countOf(rdram, task) < 30) {
        storeCounter(rdram, task, countOf(rdram, task) + 1u);
        return false;
    }
    // The step is made inside the test, which is why row 13 has no step() action; adding one would
    // advance animation 28 during the hold and twice a frame after it.
    return stepMainMenuSceneModelAnimation(rdram, kSlot) == 1;
}

// State 14, the burst cycle. While animation 29 plays the frames are counted
// in cycles of 39: on the 31st the shadow record is taken back for Borin, on
// the 39th a big burst starts and the count goes back to 0. Once it has ended
// the count goes on to 64, where he leaves.
bool burstCycle(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    const uint16_t count = countOf(rdram, task);
    // Once the animation has ended, the early returns keep the shadow take-over and the burst from
    // happening again as the count passes 30 and 39. The wait depends on where the cycle stood: an
    // end met at count 20 counts 44 more frames to 64 and leaves on the next, one met at 38 counts
    // 26.
    if (frame.lastStep == 1) {
        if (count == 64) {
            return true;
        }
        storeCounter(rdram, task, count + 1u);
        return false;
    }
    // Slot, bone and offsetY are written together, so the record does not pair his slot with
    // another model's bone. The row calls shadowWhileBorins after test(), so the shadow is queued
    // in this same frame.
    if (count == 30) {
        storeCounter(rdram, task, 31);
        store(rdram, endingActorShadow + ending_actor_shadow::modelSlot, static_cast<uint8_t>(kSlot));
        store(rdram, endingActorShadow + ending_actor_shadow::bone, 11);
        store(rdram, endingActorShadow + ending_actor_shadow::offsetY, kMinus24);
    } else {
        storeCounter(rdram, task, count + 1u);
    }
    // Tests the value just stored: 38 becomes 39, starts the burst and goes back to 0 within one
    // frame. The burst thus follows the shadow's return by eight frames.
    if (countOf(rdram, task) == 39) {
        createCallbackTask(rdram, addr::initEndingCreditsBorinBigBurst, 0, 100);
        storeCounter(rdram, task, 0);
    }
    return false;
}

// State 14 queues the shadow only while the record names Borin's slot.
void shadowWhileBorins(uint8_t* rdram, uint32_t, const CastAction&) {
    // The plain shadow() action queues the record whatever slot it names; this check leaves it
    // alone while another character's slot is in it.
    if (load(rdram, endingActorShadow + ending_actor_shadow::modelSlot) == static_cast<uint8_t>(kSlot)) {
        addEndingActorShadowRenderCallback(rdram, endingActorShadow);
    }
}

// State 17: 35 frames unseen (the 35th writes 0x10), then the wait for 0x39.
bool countThenPhase39(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // Starts from the 0 that state 14 left, since rows 15 and 16 do not write the counter. Row 17
    // has no draw(), which is what keeps him unseen.
    if (countOf(rdram, task) < 35) {
        storeCounter(rdram, task, countOf(rdram, task) + 1u);
        // Reads the counter back after the increment, so 34 becomes 35 and the phase is written
        // once. Later frames skip this block, so 0x10 does not overwrite the phases that follow.
        if (countOf(rdram, task) == 35) {
            setEndingCreditsPhase(rdram, 0x10);
        }
        return false;
    }
    return load(rdram, endingCreditsPhase) == 0x39;
}

// State 20: the 30th frame after animation 95 has ended writes 0x3E.
void countToPhase3E(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Row 20 calls this under ifStep1, so only held frames count. Stopping at 30 matters: the row
    // goes on waiting for 0x40, and writing 0x3E again would put back a phase that had already
    // moved on.
    if (countOf(rdram, task) < 30) {
        storeCounter(rdram, task, countOf(rdram, task) + 1u);
        if (countOf(rdram, task) == 30) {
            setEndingCreditsPhase(rdram, 0x3E);
        }
    }
}

}  // namespace

namespace {

// The lists run from left to right, so the place of test() matters: what stands before it has
// happened when the row is judged. State 18 adds 4.5 (0x48000) and then tests, so the way from
// -864 to -144 takes 720 / 4.5 = 160 frames. On leaving, a slide sets posX to its exact limit,
// which removes any overshoot of the last step. Rows are found by their first field, so an address
// may appear only once. The last row never leaves and names 0 as its next state.
constexpr EndingCastRow kRows[] = {
    // 1
    {addr::waitEndingBorinPhase01,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x01),
     {test()},
     {createTask(addr::initEndingCreditsBorinSnowmanEntrance)},
     addr::updateEndingBorinEnterToCenter},
    // 2
    {addr::updateEndingBorinEnterToCenter,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x100000),
     {add(ending_cast_actor::posX, 0x24000), test(), staying(setPosition()), staying(loop()), draw(), shadow()},
     {set(ending_cast_actor::posX, 0x100000), setPhase(0x02), setPosition(), animation(4)},
     addr::waitEndingBorinPhase04},
    // 3
    {addr::waitEndingBorinPhase04,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x04),
     {loop(), test(), draw(), shadow()},
     {animation(5)},
     addr::updateEndingBorinWaitForPhase06},
    // 4: once animation 5 stands on its last frame, 0x05 over 0x04.
    {addr::updateEndingBorinWaitForPhase06,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x06),
     {step(), ifStep1(setPhaseOver(0x05, 0x04)), test(), draw(), shadow()},
     {animation(6), auraFlag(kSlot, 0), aura(-28, -58, kSlot, 0)},
     addr::updateEndingBorinRepeatAnimThenPhase07},
    // 5
    {addr::updateEndingBorinRepeatAnimThenPhase07,
     kSlot,
     CastKind::RepeatAnimation,
     repeatReached(6),
     {step(), ifStep1(repeatAnimation(6, 6)), test(), draw(), shadow()},
     {setCounter(0), auraFlag(kSlot, 1), setPhase(0x07)},
     addr::waitEndingBorinPhase08Aura},
    // 6
    {addr::waitEndingBorinPhase08Aura,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x08),
     {test(), draw(), shadow()},
     {animation(7), shadowWord(ending_actor_shadow::offsetY, kMinus24), auraFlag(kSlot, 0), aura(-36, -50, kSlot, 0)},
     addr::waitEndingBorinPhase0B},
    // 7
    {addr::waitEndingBorinPhase0B,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0B),
     {call(loopBelowPhase0A), test(), draw(), shadow()},
     {animation(8), auraFlag(kSlot, 1)},
     addr::updateEndingBorinHopLeftToPhase0A},
    // 8: the hop moves only while animation 8 plays.
    {addr::updateEndingBorinHopLeftToPhase0A,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), ifStep0(add(ending_cast_actor::posX, -0xA0000)), ifStep0(hop(ending_cast_actor::posY, 0x3E000)),
      ifStep0(incrementCounter()), setPosition(), test(), draw()},
     {set(ending_cast_actor::posY, 0x6C000), setPosition(), setCounter(0), animation(9)},
     addr::updateEndingBorinSlideLeftToPhase0A},
    // 9
    {addr::updateEndingBorinSlideLeftToPhase0A,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus160),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus160), animation(10)},
     addr::updateEndingBorinWaitBeforePhase0CAuras},
    // 10
    {addr::updateEndingBorinWaitBeforePhase0CAuras,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(11)},
     addr::updateEndingBorinStartPhase0CAuras},
    // 11
    {addr::updateEndingBorinStartPhase0CAuras,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {setCounter(0), animation(12), setPhase(0x0C), auraFlag(kSlot, 0), aura(-36, -50, kSlot, 0),
      aura(16, -50, kSlot, 1)},
     addr::waitEndingBorinPhase0F},
    // 12
    {addr::waitEndingBorinPhase0F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0F),
     {loop(), draw(), test()},
     {setPosition(), setCounter(0), animation(28), auraFlag(kSlot, 1)},
     addr::updateEndingBorinWaitBeforeBurst},
    // 13
    {addr::updateEndingBorinWaitBeforeBurst,
     kSlot,
     CastKind::FrameCountWait,
     predicate(heldThenEnded),
     {test(), draw()},
     {setCounter(0), animation(29)},
     addr::updateEndingBorinWaitBeforeBurstExit},
    // 14: the burst cycle.
    {addr::updateEndingBorinWaitBeforeBurstExit,
     kSlot,
     CastKind::FrameCountWait,
     predicate(burstCycle),
     {step(), draw(), test(), call(shadowWhileBorins)},
     {setCounter(0), animation(30)},
     addr::updateEndingBorinStartBurstExit},
    // 15
    {addr::updateEndingBorinStartBurstExit,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), shadow(), test()},
     {animation(3), setAngle(ending_cast_actor::rotY, 3072), setRotation(),
      shadowWord(ending_actor_shadow::offsetX, kMinus14), shadowWord(ending_actor_shadow::offsetY, kMinus14),
      shadowWord(ending_actor_shadow::offsetZ, 0), shadowByte(ending_actor_shadow::bone, 9)},
     addr::updateEndingBorinSlideLeftAfterBurst},
    // 16
    {addr::updateEndingBorinSlideLeftAfterBurst,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus400),
     {add(ending_cast_actor::posX, -0x18000), test(), setPosition(), loop(), draw(), shadow()},
     {set(ending_cast_actor::posX, kMinus400), set(ending_cast_actor::posY, 0)},
     addr::waitEndingBorinPhase39},
    // 17: unseen; leaves 35 in the counter, which state 19 clears.
    {addr::waitEndingBorinPhase39,
     kSlot,
     CastKind::PhaseWait,
     predicate(countThenPhase39),
     {test()},
     {set(ending_cast_actor::posX, kMinus864), animation(4), setAngle(ending_cast_actor::rotY, 0), setRotation(),
      shadowWord(ending_actor_shadow::offsetX, kMinus14), shadowWord(ending_actor_shadow::offsetY, kMinus14),
      shadowWord(ending_actor_shadow::offsetZ, 0xA0000), shadowByte(ending_actor_shadow::bone, 9)},
     addr::updateEndingBorinEnterForPhase3A},
    // 18
    {addr::updateEndingBorinEnterForPhase3A,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, kMinus144),
     {loop(), add(ending_cast_actor::posX, 0x48000), test(), setPosition(), draw(), shadow()},
     {set(ending_cast_actor::posX, kMinus144), setPhase(0x3A)},
     addr::waitEndingBorinPhase3D},
    // 19
    {addr::waitEndingBorinPhase3D,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3D),
     {loop(), draw(), shadow(), test()},
     {setCounter(0), animation(95)},
     addr::updateEndingBorinWaitThenFinalPhase},
    // 20
    {addr::updateEndingBorinWaitThenFinalPhase,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x40),
     {step(), draw(), ifStep1(call(countToPhase3E)), ifStep1(test())},
     {setCounter(0), animation(96)},
     addr::updateEndingBorinStartFinalPose},
    // 21
    {addr::updateEndingBorinStartFinalPose,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x41),
     {step(), draw(), shadow(), test()},
     {animation(97)},
     addr::updateEndingBorinFinalPose},
    // 22
    {addr::updateEndingBorinFinalPose, kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0},
};

// Keeps the task's address, read once from the argument, for use after PHC_CALL.
struct BorinSpawn {
    uint32_t task;
};

}  // namespace

// kRows is private to this file; the span lets others view it without a copy and stays valid
// because the table has static storage.
std::span<const EndingCastRow> endingBorinRows() { return kRows; }

// Spawn words come first, then the model in his slot, and the first state's address last, so the
// rows start with both in place. That address has to be the one of row 1, or his entrance is
// skipped.
PHC_STEP_FUNCTION(initEndingCreditsBorin, BorinSpawn) {
    self.task = arg(ctx, 0);
    writeEndingCastSpawnWords(rdram, self.task, kEndingBorinSpawn);
    PHC_CALL(initMainMenuSceneModel, kSlot, kSlot);
    finishEndingCastSpawn(rdram, self.task, kEndingBorinSpawn, addr::waitEndingBorinPhase01);
    PHC_END;
}

// Each state runs its own row.
#define PHC_BORIN_STATE(N) \
    void N(uint8_t* rdram, uint32_t task) { runEndingCastRowOf(rdram, task, kRows, addr::N); }

// A state needs three things that agree: a row in kRows, this wrapper and its PHC_PLAIN_FUNCTION
// line below. The macro takes function and address from one name; a wrapper whose address has no
// row still compiles but does nothing when run.
PHC_BORIN_STATE(waitEndingBorinPhase01)
PHC_BORIN_STATE(updateEndingBorinEnterToCenter)
PHC_BORIN_STATE(waitEndingBorinPhase04)
PHC_BORIN_STATE(updateEndingBorinWaitForPhase06)
PHC_BORIN_STATE(updateEndingBorinRepeatAnimThenPhase07)
PHC_BORIN_STATE(waitEndingBorinPhase08Aura)
PHC_BORIN_STATE(waitEndingBorinPhase0B)
PHC_BORIN_STATE(updateEndingBorinHopLeftToPhase0A)
PHC_BORIN_STATE(updateEndingBorinSlideLeftToPhase0A)
PHC_BORIN_STATE(updateEndingBorinWaitBeforePhase0CAuras)
PHC_BORIN_STATE(updateEndingBorinStartPhase0CAuras)
PHC_BORIN_STATE(waitEndingBorinPhase0F)
PHC_BORIN_STATE(updateEndingBorinWaitBeforeBurst)
PHC_BORIN_STATE(updateEndingBorinWaitBeforeBurstExit)
PHC_BORIN_STATE(updateEndingBorinStartBurstExit)
PHC_BORIN_STATE(updateEndingBorinSlideLeftAfterBurst)
PHC_BORIN_STATE(waitEndingBorinPhase39)
PHC_BORIN_STATE(updateEndingBorinEnterForPhase3A)
PHC_BORIN_STATE(waitEndingBorinPhase3D)
PHC_BORIN_STATE(updateEndingBorinWaitThenFinalPhase)
PHC_BORIN_STATE(updateEndingBorinStartFinalPose)
PHC_BORIN_STATE(updateEndingBorinFinalPose)

PHC_PLAIN_FUNCTION(waitEndingBorinPhase01)
PHC_PLAIN_FUNCTION(updateEndingBorinEnterToCenter)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase04)
PHC_PLAIN_FUNCTION(updateEndingBorinWaitForPhase06)
PHC_PLAIN_FUNCTION(updateEndingBorinRepeatAnimThenPhase07)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase08Aura)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase0B)
PHC_PLAIN_FUNCTION(updateEndingBorinHopLeftToPhase0A)
PHC_PLAIN_FUNCTION(updateEndingBorinSlideLeftToPhase0A)
PHC_PLAIN_FUNCTION(updateEndingBorinWaitBeforePhase0CAuras)
PHC_PLAIN_FUNCTION(updateEndingBorinStartPhase0CAuras)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase0F)
PHC_PLAIN_FUNCTION(updateEndingBorinWaitBeforeBurst)
PHC_PLAIN_FUNCTION(updateEndingBorinWaitBeforeBurstExit)
PHC_PLAIN_FUNCTION(updateEndingBorinStartBurstExit)
PHC_PLAIN_FUNCTION(updateEndingBorinSlideLeftAfterBurst)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase39)
PHC_PLAIN_FUNCTION(updateEndingBorinEnterForPhase3A)
PHC_PLAIN_FUNCTION(waitEndingBorinPhase3D)
PHC_PLAIN_FUNCTION(updateEndingBorinWaitThenFinalPhase)
PHC_PLAIN_FUNCTION(updateEndingBorinStartFinalPose)
PHC_PLAIN_FUNCTION(updateEndingBorinFinalPose)

// Registered; no state installs it.
void noopEndingCreditsBorin(uint8_t*, uint32_t) {}
PHC_PLAIN_FUNCTION(noopEndingCreditsBorin)

}  // namespace game
