// Tarrow in the ending: he enters on phase 0x02, poses with auras and bursts,
// slows the snowboard icon's spin twice, takes the shadow record over from
// Borin, plays his turns of the handshake relay with Oriel and Pippo, vanishes
// and reappears, slides across the scene and ends in the final pose whose
// count writes 0x42. One row per state, transcribed from his choreography;
// the irregular frames are the bespoke functions below.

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

// Plays one cast member's part as a chain of 74 states, each a row of kRows. A state function
// hands its own address to runEndingCastRowOf, which runs that row; the row holds its condition,
// its frame actions, its arrival actions and the next state's address. Rows keep time with the
// rest of the cast through endingCreditsPhase, waiting for some values and writing others. The
// step counter in the task record passes from row to row, so a counting row relies on an earlier
// one having left it at 0. The spin step and the handshake token are global bytes, not part of the
// task.
constexpr int16_t kSlot = kEndingTarrowSlot;
// Positions are fixed point with 16 fraction bits, so 400.0 is 400 * 0x10000 = 0x1900000. The
// waits that follow an arrival at 400.0 or -400.0 (rows 17, 44 and 61) have only the test in their
// frame list, so he is neither stepped nor drawn until the phase comes.
constexpr int32_t k400 = 0x1900000;
// Negative marks are written as their 32-bit two's complement pattern and cast, here 0x100000000 -
// 0x1900000. Row 17 places him at this mark and row 18 adds 6.0 a frame: its phase write at count
// 24 falls at x -256.0, and the 75th frame brings him to 50.0, past the mark of 48.0 he is then
// set back to.
constexpr int32_t kMinus400 = static_cast<int32_t>(0xFE700000u);
constexpr int32_t kMinus160 = static_cast<int32_t>(0xFF600000u);
// Rows 45, 48 and 51 stop here, and row 47 sets out from here. Row 47 needs 36 frames to cover the
// 88.0 to -56.0 at 2.5 a frame, and posZ drops 2.0 in each, 72.0 in all. Only posX is set on
// arrival, so changing this mark or that speed also changes the depth he keeps until row 56 writes
// posZ.
constexpr int32_t kMinus144 = static_cast<int32_t>(0xFF700000u);
constexpr int32_t kMinus24 = static_cast<int32_t>(0xFFE80000u);
// Serves two rows: row 28 stops at this x, and row 62 writes phase 0x35 on reaching it. Changing
// it for one moves the other.
constexpr int32_t k13 = 0xD0000;

// The counter is a 16-bit field of the task's own record. Reading it back after a store, as the
// functions below do, gives the new count as it was kept, already cut to 16 bits.
uint16_t countOf(const uint8_t* rdram, uint32_t task) { return load(rdram, task + ending_cast_actor::stepCounter); }
void storeCounter(uint8_t* rdram, uint32_t task, uint32_t value) {
    // The cast cuts the value to 16 bits, so 65535 + 1 is stored as 0. Callers may therefore pass
    // a plain 32-bit sum.
    store(rdram, task + ending_cast_actor::stepCounter, static_cast<uint16_t>(value));
}
// The count idiom toward `target`; whether it reached it.
bool countToward(uint8_t* rdram, uint32_t task, uint16_t target) {
    const uint16_t old = countOf(rdram, task);
    // Both paths store old + 1; they differ only in the result, which is true on the one call that
    // lands on the target. With target 10 and a count of 0, nine calls return false and the tenth
    // returns true. The test is for equality, so a count that already stands at the target or
    // above runs on until it wraps, which is why the counter has to be 0 on entry. The cast
    // matters for target 0, where target - 1 would otherwise be -1 and match no stored count.
    if (old == static_cast<uint16_t>(target - 1)) {
        storeCounter(rdram, task, target);
        return true;
    }
    storeCounter(rdram, task, old + 1u);
    return false;
}
// Takes no task because the spin step is one global byte. Rows 20, 21 and 65 read and lower it,
// and the arrival of row 21 writes it outright.
uint8_t spinStepOf(const uint8_t* rdram) { return load(rdram, endingSpinStep); }
// The cast keeps the low byte, so lowering past zero wraps: 1 - 2u is stored as 255. In row 20 a
// step of 16 goes 14, 12, 10 over three calls and the next test lets the row leave.
void storeSpinStep(uint8_t* rdram, uint32_t value) { store(rdram, endingSpinStep, static_cast<uint8_t>(value)); }

// Row 5: counts only at phase 0x05; reaching 10 writes 0x06.
void countToPhase06(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The phase is tested first, and the short circuit keeps the counter still in any other phase.
    // The row calls this only on frames whose animation step gave 1, so the ten counts are ten
    // frames after the animation has ended, not ten frames from the row's start.
    if (load(rdram, endingCreditsPhase) == 0x05 && countToward(rdram, task, 10)) {
        // With the phase moved off 0x05 the check above fails from the next call on, so the count
        // rests at 10 and the row waits for 0x07. Its arrival list then puts the counter back to
        // 0.
        setEndingCreditsPhase(rdram, 0x06);
    }
}
// Row 8: the count reaching a calls spawnEndingCreditsSmallBurst(b, c).
void burstAtCount(uint8_t* rdram, uint32_t task, const CastAction& action) {
    // Row 8 raises the counter just before this call, and both happen only while the animation is
    // still playing. The count therefore passes 3 once and gives one burst. Calling this in a row
    // that does not advance the counter would spawn a burst on each frame the count stayed at a.
    if (countOf(rdram, task) == static_cast<uint16_t>(action.a)) {
        // The action's fields are narrowed to the 16-bit arguments the spawn takes; row 8 passes 6
        // and -66, which both fit.
        spawnEndingCreditsSmallBurst(rdram, static_cast<int16_t>(action.b), static_cast<int16_t>(action.c));
    }
}
// Row 13: the count toward 35 starts the rising star and goes back to 0.
void risingStarCount(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Runs only on frames where the animation has not ended, starting from the 0 that row 12
    // leaves. An animation that ends before the 35th such frame creates no star, and one that
    // plays on for another 35 creates a second.
    if (countToward(rdram, task, 35)) {
        // The same counter then times the row's wait of 50 after the animation has ended. Without
        // this reset that wait would start from 35 and be cut short by as much.
        storeCounter(rdram, task, 0);
        createCallbackTask(rdram, addr::initEndingCreditsTarrowRisingStar, 0, 100);
    }
}
// Row 15: the new count 2 spawns the vanish poof.
void poofAtCount2(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The row's test comes before this call and advances the count, so the poof comes with the
    // second counted frame. While the animation still plays the test is skipped and the count
    // stays at the 0 left by row 13, which is why 2 is not met early. Moving this call ahead of
    // the test would delay the poof by a frame.
    if (countOf(rdram, task) == 2) {
        spawnEndingCreditsCharacterVanishPoof(rdram, 5, -64, 0, 0);
    }
}
// Row 20: a spin step that is not 10 is lowered by 2 (an odd one never gets
// there, as in the game).
void lowerSpinStepBy2(uint8_t* rdram, uint32_t, const CastAction&) { storeSpinStep(rdram, spinStepOf(rdram) - 2u); }
// Row 21: every 13th frame lowers the spin step by 1.
void lowerSpinStepEvery13(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Row 21 raises the counter before this call, so the first value seen is 1 and not 0, which
    // would also divide evenly. The slide from 48.0 to -160.0 at 2.0 a frame takes 104 frames,
    // giving lowerings at 13, 26 and so on to 104, eight in all. Starting from the 10 that row 20
    // waits for, that ends on 2, the same value the arrival list writes. A change to the speed,
    // the marks or the 13 breaks this match and makes the spin jump on arrival.
    if (countOf(rdram, task) % 13 == 0) {
        storeSpinStep(rdram, spinStepOf(rdram) - 1u);
    }
}
// Row 22: 16 frames (the 16th writes 0x13), then the wait for 0x14.
bool countThenPhase14(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // The counter doubles as the stage of this wait: below 16 it is still counting, and at 16 it
    // stays put and the phase is tested instead. Row 21 leaves it at 0, so the first stage lasts
    // 16 calls.
    if (countOf(rdram, task) < 16) {
        storeCounter(rdram, task, countOf(rdram, task) + 1u);
        // The count is read again after the store, so this is true on the 16th call alone and 0x13
        // is written once.
        if (countOf(rdram, task) == 16) {
            setEndingCreditsPhase(rdram, 0x13);
        }
        // The 16th call also returns false. The phase is first looked at on the 17th, so even a
        // 0x14 that was already set could not end the row sooner.
        return false;
    }
    return load(rdram, endingCreditsPhase) == 0x14;
}

// Rows 33 to 35, the handshake turns: on the token 4 Tarrow takes his turn
// back (0) and restarts animation 43; while it is 0 he steps (twice a frame
// in the fast turns, testing only the second step), and each end passes the
// token on and counts one turn.
void takeTurnBack(uint8_t* rdram, uint32_t, const CastAction&) {
    // Rows 33 to 35 call this before their test, so on the frame the token arrives handshakeTurn
    // already sees 0 and steps the animation restarted here. With the order reversed the turn
    // would begin a frame late. Any other value is left alone, and he is just drawn as he stands.
    if (load(rdram, endingHandshakeLoopCount) == 4) {
        store(rdram, endingHandshakeLoopCount, 0);
        setMainMenuSceneModelAnimation(rdram, kSlot, 43);
    }
}
// Steps is the number of animation steps per frame and Turns the number of finished turns that
// ends the row. The three rows use <1, 3>, <2, 5> and <2, 5>, so he plays 3 + 5 + 5 = 13 turns,
// the last ten at double speed. The counter holds turns here, not frames, and each row resets it
// on leaving.
template <int Steps, uint16_t Turns>
bool handshakeTurn(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // A token other than 0 means it is not his turn. Returning here leaves both the animation and
    // the count of turns untouched.
    if (load(rdram, endingHandshakeLoopCount) != 0) {
        return false;
    }
    int32_t ended = 0;
    for (int n = 0; n < Steps; ++n) {
        // Each step overwrites the result of the one before, so only the last step of the frame
        // decides whether the turn has ended.
        ended = stepMainMenuSceneModelAnimation(rdram, kSlot);
    }
    if (ended != 1) {
        return false;
    }
    // The token is passed on before the turn is counted, so it also moves on in the turn that ends
    // the row. From 0 it becomes 1, and the next row therefore starts by waiting for 4 instead of
    // playing a turn at once.
    store(rdram, endingHandshakeLoopCount, static_cast<uint8_t>(load(rdram, endingHandshakeLoopCount) + 1));
    // Being a predicate with side effects, this must run once per frame; a second call would step
    // the animation again and could count another turn.
    return countToward(rdram, task, Turns);
}

// Row 40: each new count that is a multiple of 20 starts animation 47 again.
void restartEvery20(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Row 40 has no counter action of its own; the count moves only here, and only on frames where
    // the animation has ended. Each pass is thus the length of animation 47, during which he
    // drifts left, plus a hold of 20 counted frames.
    storeCounter(rdram, task, countOf(rdram, task) + 1u);
    // The restarts come at 20, 40 and 60. The row's test follows this call, so at 60 the animation
    // is restarted and the row can leave in the same frame; row 41 then draws the model without
    // stepping it.
    if (countOf(rdram, task) % 20 == 0) {
        setMainMenuSceneModelAnimation(rdram, kSlot, 47);
    }
}
// Row 59: posY rises by 20.0 while the new count is below 3, then falls.
void hopBelow3(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Held unsigned so that adding and subtracting wrap cleanly; a height below zero keeps its
    // two's complement pattern when it is stored back.
    const uint32_t y = load(rdram, task + ending_cast_actor::posY);
    // Row 59 raises the counter first, so the offsets from the starting height run +20.0, +40.0,
    // +20.0, 0.0, -20.0 and on down until the animation ends. How far he falls depends on that
    // length, and the arrival list writes posY 0 to put him back on the ground.
    store(rdram, task + ending_cast_actor::posY, countOf(rdram, task) < 3 ? y + 0x140000u : y - 0x140000u);
}
// Row 62: passing x 13.0 writes 0x35, only over 0x34.
void phase35Past13(uint8_t* rdram, uint32_t task, const CastAction&) {
    // For whole numbers, below k13 + 1 means at or below 13.0. The equal case is the one that
    // occurs: from 400.0 at 4.5 a frame, 86 frames cover 387.0 and land exactly on 13.0. A strict
    // comparison with k13 would write the phase one frame later.
    if (load(rdram, task + ending_cast_actor::posX) < k13 + 1) {
        // This condition stays true for the rest of the slide down to -32.0, so the call repeats
        // on those frames. Writing only over 0x34 keeps the repeats from pulling the phase back
        // after it has moved on.
        setEndingCreditsPhaseOver(rdram, 0x35, 0x34);
    }
}
// Row 65: above 2 the spin step is lowered every 15th frame, and reaching 2
// starts the 16 frames; at 2 or less the 16th frame leaves.
bool slowRotation(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // One counter serves both stages, first for the 15-frame spacing of the lowerings and then for
    // the closing 16 frames. From a spin step of 5 the lowerings come on frames 15, 30 and 45, and
    // the row leaves on frame 61. If the step is already 2 or less on entry, the first stage is
    // skipped and the row leaves on frame 16.
    storeCounter(rdram, task, countOf(rdram, task) + 1u);
    if (spinStepOf(rdram) > 2) {
        if (countOf(rdram, task) % 15 == 0) {
            storeSpinStep(rdram, spinStepOf(rdram) - 1u);
            if (spinStepOf(rdram) == 2) {
                // Starts the closing count from zero. Without it, a step of 3 lowered at count 15
                // would reach 16 on the very next frame, while a longer run would already be past
                // 16 and miss the equality test below.
                storeCounter(rdram, task, 0);
            }
        }
        // The frame that reaches 2 also stays, so the closing 16 are counted from the next frame.
        return false;
    }
    return countOf(rdram, task) == 16;
}
// Row 74: counts to 150, which writes 0x42 once.
void finalPoseCount(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Counting stops at 150, so the equality inside holds on one call only and the phase is
    // written once. Row 73 leaves the counter at 0, which makes that the 150th frame of the pose.
    // The row has no condition to meet and no next state, so afterwards he goes on being stepped
    // and drawn.
    if (countOf(rdram, task) < 150) {
        storeCounter(rdram, task, countOf(rdram, task) + 1u);
        if (countOf(rdram, task) == 150) {
            setEndingCreditsPhase(rdram, 0x42);
        }
    }
}

}  // namespace

namespace {

// Action order matters: test() decides mid-frame, and staying(...) actions run only if the row is
// not leaving. Rows whose draw is staying, such as 2, 6 and 23, draw in their arrival list
// instead, so the last frame is still shown. Slides overshoot and are then set to the mark: row 6
// goes from 144.0 by 6.0 a frame, reaches 84.0 on the tenth and is put at 88.0. Before adding or
// removing setCounter(0), check which later row counts next; rows 8 and 11 deliberately share one
// count.
constexpr EndingCastRow kRows[] = {
    // 1
    {addr::waitEndingTarrowPhase2,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x02),
     {test()},
     {},
     addr::updateEndingTarrowEnterFromRight},
    // 2
    {addr::updateEndingTarrowEnterFromRight,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x900000),
     {add(ending_cast_actor::posX, -0x27028), test(), staying(setPosition()), staying(loop()), staying(draw())},
     {set(ending_cast_actor::posX, 0x900000), setPosition(), animation(1), phaseSparkle(80, -104), draw()},
     addr::waitEndingTarrowPhase3},
    // 3
    {addr::waitEndingTarrowPhase3,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x03),
     {step(), test(), draw()},
     {animation(2), delayedSparkle(85, -98, 0), setCounter(0)},
     addr::waitEndingTarrowPhase5},
    // 4: the counter is left as it is (0).
    {addr::waitEndingTarrowPhase5,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x05),
     {step(), test(), draw()},
     {animation(2), delayedSparkle(85, -98, 0)},
     addr::updateEndingTarrowWaitPhase5To7},
    // 5
    {addr::updateEndingTarrowWaitPhase5To7,
     kSlot,
     CastKind::FrameCountWait,
     phaseIs(0x07),
     {step(), ifStep1(call(countToPhase06)), ifStep1(test()), draw()},
     {setCounter(0), animation(0)},
     addr::updateEndingTarrowSlideLeftToAura},
    // 6: no position on arrival.
    {addr::updateEndingTarrowSlideLeftToAura,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x580000),
     {add(ending_cast_actor::posX, -0x60000), test(), staying(setPosition()), staying(loop()), staying(draw())},
     {set(ending_cast_actor::posX, 0x580000), animation(13), setAngle(ending_cast_actor::rotY, 1024), setRotation(),
      setPhase(0x08), auraFlag(kSlot, 0), aura(28, -56, kSlot, 1), draw()},
     addr::updateEndingTarrowLongWaitSetShadow},
    // 7: takes the shadow record over.
    {addr::updateEndingTarrowLongWaitSetShadow,
     kSlot,
     CastKind::FrameCountWait,
     count(100),
     {test(), staying(phaseAtCount(6, 0x09)), staying(loop()), staying(draw())},
     {setPhase(0x0A), animation(14), setCounter(0), shadowByte(ending_actor_shadow::modelSlot, kSlot),
      shadowByte(ending_actor_shadow::bone, 11), shadowWord(ending_actor_shadow::offsetY, kMinus24), auraFlag(kSlot, 1),
      draw()},
     addr::updateEndingTarrowAfterPhase0DAnim},
    // 8: leaves its count for row 11.
    {addr::updateEndingTarrowAfterPhase0DAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), ifStep0(incrementCounter()), ifStep0(call(burstAtCount, 3, 6, -66)), test(), draw(), shadow()},
     {setPhase(0x0B)},
     addr::waitEndingTarrowPhase0D},
    // 9
    {addr::waitEndingTarrowPhase0D,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0D),
     {test(), draw(), shadow()},
     {animation(22)},
     addr::startEndingTarrowRepeatAnim17},
    // 10
    {addr::startEndingTarrowRepeatAnim17,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw(), shadow()},
     {animation(23)},
     addr::updateEndingTarrowRepeatAnim17},
    // 11
    {addr::updateEndingTarrowRepeatAnim17,
     kSlot,
     CastKind::RepeatAnimation,
     repeatReached(10),
     {step(), ifStep1(repeatAnimation(23, 10)), test(), draw(), shadow()},
     {setCounter(0)},
     addr::waitEndingTarrowBeforeRisingStar},
    // 12
    {addr::waitEndingTarrowBeforeRisingStar,
     kSlot,
     CastKind::FrameCountWait,
     count(25),
     {draw(), test()},
     {setCounter(0), animation(24)},
     addr::updateEndingTarrowWaitRisingStar},
    // 13
    {addr::updateEndingTarrowWaitRisingStar,
     kSlot,
     CastKind::FrameCountWait,
     count(50),
     {step(), ifStep0(call(risingStarCount)), ifStep1(test()), draw()},
     {setCounter(0), animation(25)},
     addr::startEndingTarrowVanishBeforeExitRight},
    // 14
    {addr::startEndingTarrowVanishBeforeExitRight,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(26)},
     addr::updateEndingTarrowVanishBeforeExitRight},
    // 15
    {addr::updateEndingTarrowVanishBeforeExitRight,
     kSlot,
     CastKind::FrameCountWait,
     count(25),
     {step(), ifStep1(test()), staying(call(poofAtCount2)), draw()},
     {setCounter(0), animation(27), auraFlag(kSlot, 0), aura(-50, -48, kSlot, 0)},
     addr::updateEndingTarrowExitRightSetPhase0E},
    // 16
    {addr::updateEndingTarrowExitRightSetPhase0E,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, k400),
     {loop(), add(ending_cast_actor::posX, 0x60000), incrementCounter(), test(), phaseAtCount(1, 0x0E), setPosition(),
      draw()},
     {setCounter(0), set(ending_cast_actor::posX, k400), auraFlag(kSlot, 1)},
     addr::waitEndingTarrowPhase10Aura},
    // 17
    {addr::waitEndingTarrowPhase10Aura,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x10),
     {test()},
     {set(ending_cast_actor::posX, kMinus400), setAngle(ending_cast_actor::rotY, 1024), setPosition(), setRotation(),
      animation(27), auraFlag(kSlot, 0), aura(-50, -48, kSlot, 0)},
     addr::updateEndingTarrowSlideRightSetPhase11},
    // 18
    {addr::updateEndingTarrowSlideRightSetPhase11,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x300000),
     {loop(), add(ending_cast_actor::posX, 0x60000), incrementCounter(), test(), phaseAtCount(24, 0x11), setPosition(),
      draw()},
     {setCounter(0), set(ending_cast_actor::posX, 0x300000)},
     addr::waitEndingTarrowPhase12},
    // 19
    {addr::waitEndingTarrowPhase12,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {loop(), draw(), ifPhase(0x12, test())},
     {setCounter(0)},
     addr::updateEndingTarrowWaitRotationStepTen},
    // 20
    {addr::updateEndingTarrowWaitRotationStepTen,
     kSlot,
     CastKind::SpinStepWait,
     spinStepIs(10),
     {loop(), draw(), test(), staying(call(lowerSpinStepBy2))},
     {},
     addr::updateEndingTarrowSlideLeftSlowRotation},
    // 21
    {addr::updateEndingTarrowSlideLeftSlowRotation,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus160),
     {add(ending_cast_actor::posX, -0x20000), incrementCounter(), call(lowerSpinStepEvery13), test(), setPosition(),
      loop(), draw()},
     {spinStep(2), setCounter(0), set(ending_cast_actor::posX, kMinus160)},
     addr::waitEndingTarrowRotationPhase14},
    // 22: writes 0x13 and waits for Oriel's 0x14.
    {addr::waitEndingTarrowRotationPhase14,
     kSlot,
     CastKind::FrameCountWait,
     predicate(countThenPhase14),
     {loop(), draw(), test()},
     {setCounter(0)},
     addr::updateEndingTarrowSlideRightBurst},
    // 23
    {addr::updateEndingTarrowSlideRightBurst,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x280000),
     {loop(), add(ending_cast_actor::posX, 0x40000), test(), staying(setPosition()), staying(draw())},
     {set(ending_cast_actor::posX, 0x280000), animation(32), setPhase(0x15), auraFlag(kSlot, 1), smallBurst(11, -76),
      setPosition(), draw()},
     addr::updateEndingTarrowHopLeftAnim},
    // 24: posY is left where the animation's length puts it.
    {addr::updateEndingTarrowHopLeftAnim,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), hop(ending_cast_actor::posY, 0x60000), incrementCounter(), add(ending_cast_actor::posX, -0x80000),
      setPosition(), draw(), test()},
     {setCounter(0), animation(33)},
     addr::updateEndingTarrowWaitBeforeIdleAnim1},
    // 25
    {addr::updateEndingTarrowWaitBeforeIdleAnim1,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(34)},
     addr::updateEndingTarrowWaitBeforeIdleAnim2},
    // 26
    {addr::updateEndingTarrowWaitBeforeIdleAnim2,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(35)},
     addr::startEndingTarrowIdleAfterAnim},
    // 27
    {addr::startEndingTarrowIdleAfterAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(0)},
     addr::updateEndingTarrowSlideRightToIdle},
    // 28
    {addr::updateEndingTarrowSlideRightToIdle,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, k13),
     {loop(), add(ending_cast_actor::posX, 0x30000), test(), staying(setPosition()), staying(draw())},
     {set(ending_cast_actor::posX, k13), animation(36), setPosition(), draw()},
     addr::waitEndingTarrowPhase17},
    // 29
    {addr::waitEndingTarrowPhase17,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x17),
     {loop(), draw(), test()},
     {animation(41)},
     addr::updateEndingTarrowSlideLeftUntilPhase18},
    // 30: the draw shows the previous frame's position.
    {addr::updateEndingTarrowSlideLeftUntilPhase18,
     kSlot,
     CastKind::Slide,
     phaseIs(0x18),
     {step(), draw(), add(ending_cast_actor::posX, -0x30000), test(), staying(setPosition())},
     {},
     addr::waitEndingTarrowPhase19},
    // 31
    {addr::waitEndingTarrowPhase19,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x19),
     {draw(), test()},
     {animation(42)},
     addr::startEndingTarrowHandshakeLoop},
    // 32: passes the token to Oriel.
    {addr::startEndingTarrowHandshakeLoop,
     kSlot,
     CastKind::HandshakeWait,
     animationEnded(),
     {step(), draw(), test()},
     {incrementToken()},
     addr::updateEndingTarrowHandshakeLoopFirst},
    // 33..35: the relay's turns.
    {addr::updateEndingTarrowHandshakeLoopFirst,
     kSlot,
     CastKind::HandshakeWait,
     predicate(handshakeTurn<1, 3>),
     {call(takeTurnBack), test(), draw()},
     {setCounter(0)},
     addr::updateEndingTarrowHandshakeLoopSecond},
    {addr::updateEndingTarrowHandshakeLoopSecond,
     kSlot,
     CastKind::HandshakeWait,
     predicate(handshakeTurn<2, 5>),
     {call(takeTurnBack), test(), draw()},
     {setCounter(0)},
     addr::updateEndingTarrowHandshakeLoopThird},
    {addr::updateEndingTarrowHandshakeLoopThird,
     kSlot,
     CastKind::HandshakeWait,
     predicate(handshakeTurn<2, 5>),
     {call(takeTurnBack), test(), draw()},
     {setCounter(0)},
     addr::waitEndingTarrowPhase1A},
    // 36
    {addr::waitEndingTarrowPhase1A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1A),
     {draw(), test()},
     {animation(44)},
     addr::waitEndingTarrowPhase1B},
    // 37
    {addr::waitEndingTarrowPhase1B,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1B),
     {step(), draw(), test()},
     {setCounter(0), animation(45), poof(8, -64, kSlot, 0)},
     addr::updateEndingTarrowWaitBeforeRepeatAnim},
    // 38
    {addr::updateEndingTarrowWaitBeforeRepeatAnim,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(46)},
     addr::startEndingTarrowRepeatAnim},
    // 39
    {addr::startEndingTarrowRepeatAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {animation(47)},
     addr::updateEndingTarrowRepeatAnimThenVanish},
    // 40: 20-frame holds; the drift only while the animation plays, after the
    // draw.
    {addr::updateEndingTarrowRepeatAnimThenVanish,
     kSlot,
     CastKind::RepeatAnimation,
     repeatReached(60),
     {step(), draw(), ifStep0(add(ending_cast_actor::posX, -0x10000)), ifStep0(setPosition()),
      ifStep1(call(restartEvery20)), test()},
     {setCounter(0)},
     addr::waitEndingTarrowPhase1E},
    // 41
    {addr::waitEndingTarrowPhase1E,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1E),
     {draw(), test()},
     {animation(45), poof(8, -64, kSlot, 0)},
     addr::updateEndingTarrowAfterVanishWait},
    // 42
    {addr::updateEndingTarrowAfterVanishWait,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(27), setAngle(ending_cast_actor::rotY, 3072), setRotation(), setPhase(0x1F),
      auraFlag(kSlot, 0), aura(28, -48, kSlot, 1)},
     addr::updateEndingTarrowExitLeftAfterPhase22},
    // 43
    {addr::updateEndingTarrowExitLeftAfterPhase22,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus400),
     {loop(), add(ending_cast_actor::posX, -0x60000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus400), auraFlag(kSlot, 1)},
     addr::waitEndingTarrowPhase22Aura},
    // 44
    {addr::waitEndingTarrowPhase22Aura,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x22),
     {test()},
     {auraFlag(kSlot, 0), aura(28, -48, kSlot, 1)},
     addr::updateEndingTarrowSlideRightSetPhase23},
    // 45
    {addr::updateEndingTarrowSlideRightSetPhase23,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, kMinus144),
     {loop(), add(ending_cast_actor::posX, 0x28000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus144), setCounter(0), setPhase(0x23)},
     addr::waitEndingTarrowBeforeDiagonalSlide},
    // 46
    {addr::waitEndingTarrowBeforeDiagonalSlide,
     kSlot,
     CastKind::FrameCountWait,
     count(50),
     {loop(), draw(), test()},
     {setCounter(0)},
     addr::updateEndingTarrowDiagonalSlideSetPhase24},
    // 47
    {addr::updateEndingTarrowDiagonalSlideSetPhase24,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, static_cast<int32_t>(0xFFC80000u)),
     {loop(), add(ending_cast_actor::posX, 0x28000), add(ending_cast_actor::posZ, -0x20000), test(), setPosition(),
      draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFC80000u)), setPhase(0x24)},
     addr::updateEndingTarrowSlideLeftSetPhase26},
    // 48
    {addr::updateEndingTarrowSlideLeftSetPhase26,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus144),
     {loop(), add(ending_cast_actor::posX, -0x28000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus144), setPhase(0x26)},
     addr::startEndingTarrowPhase27Slide},
    // 49
    {addr::startEndingTarrowPhase27Slide,
     kSlot,
     CastKind::Immediate,
     immediate(),
     {loop(), draw(), test()},
     {setPhase(0x27)},
     addr::updateEndingTarrowSlideRightToMarker},
    // 50
    {addr::updateEndingTarrowSlideRightToMarker,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, static_cast<int32_t>(0xFFCE0000u)),
     {loop(), add(ending_cast_actor::posX, 0x1D000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFCE0000u))},
     addr::updateEndingTarrowSlideLeftToMarker},
    // 51
    {addr::updateEndingTarrowSlideLeftToMarker,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus144),
     {loop(), add(ending_cast_actor::posX, -0x26000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus144)},
     addr::waitEndingTarrowPhase28},
    // 52
    {addr::waitEndingTarrowPhase28,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x28),
     {loop(), draw(), test()},
     {},
     addr::updateEndingTarrowSlideRightToPose},
    // 53
    {addr::updateEndingTarrowSlideRightToPose,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x800000),
     {loop(), add(ending_cast_actor::posX, 0x2D000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x800000), auraFlag(kSlot, 1), loopingSparkle(-16, -74, kSlot)},
     addr::waitEndingTarrowPhase2A},
    // 54
    {addr::waitEndingTarrowPhase2A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2A),
     {loop(), draw(), test()},
     {},
     addr::updateEndingTarrowSlideFarLeft},
    // 55: tests -48.0 but places the model at -96.0.
    {addr::updateEndingTarrowSlideFarLeft,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, static_cast<int32_t>(0xFFD00000u)),
     {loop(), add(ending_cast_actor::posX, -0x38000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFA00000u)), animation(67), setCounter(0),
      auraFlag(kSlot, 1)},
     addr::updateEndingTarrowRunLeftThenPhase2B},
    // 56
    {addr::updateEndingTarrowRunLeftThenPhase2B,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), ifStep0(add(ending_cast_actor::posX, -0xA0000)), test(), setPosition(), draw()},
     {animation(68), set(ending_cast_actor::posZ, static_cast<int32_t>(0xFFFF0000u)), setPhase(0x2B)},
     addr::updateEndingTarrowDriftAfterPhase2D},
    // 57
    {addr::updateEndingTarrowDriftAfterPhase2D,
     kSlot,
     CastKind::Slide,
     phaseIs(0x2D),
     {loop(), add(ending_cast_actor::posX, 0x2000), setPosition(), draw(), test()},
     {},
     addr::waitEndingTarrowPhase2F},
    // 58
    {addr::waitEndingTarrowPhase2F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2F),
     {draw(), test()},
     {animation(78), poof(8, -64, kSlot, 0)},
     addr::updateEndingTarrowVanishRetreat},
    // 59
    {addr::updateEndingTarrowVanishRetreat,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), incrementCounter(), add(ending_cast_actor::posX, -0x100000), call(hopBelow3), phaseAtCount(2, 0x30),
      setPosition(), draw(), test()},
     {setCounter(0), set(ending_cast_actor::posY, 0), setPosition(), animation(27), auraFlag(kSlot, 0),
      aura(28, -48, kSlot, 1)},
     addr::updateEndingTarrowDashOffLeft},
    // 60
    {addr::updateEndingTarrowDashOffLeft,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus400),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus400), auraFlag(kSlot, 1)},
     addr::waitEndingTarrowPhase34},
    // 61
    {addr::waitEndingTarrowPhase34,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x34),
     {test()},
     {set(ending_cast_actor::posX, k400), set(ending_cast_actor::posZ, 0), auraFlag(kSlot, 0), aura(28, -48, kSlot, 1)},
     addr::updateEndingTarrowSlideLeftFromFarRight},
    // 62
    {addr::updateEndingTarrowSlideLeftFromFarRight,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, static_cast<int32_t>(0xFFE00000u)),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), staying(call(phase35Past13)), setPosition(), draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFE00000u))},
     addr::waitEndingTarrowPhase37},
    // 63: writes 0x38, whatever its name says.
    {addr::waitEndingTarrowPhase37,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {loop(), draw(), ifPhase(0x37, test())},
     {setCounter(0), setPhase(0x38)},
     addr::updateEndingTarrowSlideToCenter},
    // 64
    {addr::updateEndingTarrowSlideToCenter,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x500000),
     {loop(), add(ending_cast_actor::posX, 0x24000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x500000)},
     addr::updateEndingTarrowSlowRotationWipe},
    // 65
    {addr::updateEndingTarrowSlowRotationWipe,
     kSlot,
     CastKind::SpinStepWait,
     predicate(slowRotation),
     {loop(), draw(), test()},
     {setCounter(0), setPhase(0x39)},
     addr::waitEndingTarrowPhase3A},
    // 66
    {addr::waitEndingTarrowPhase3A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3A),
     {loop(), draw(), test()},
     {},
     addr::updateEndingTarrowExitUntilPhase3B},
    // 67
    {addr::updateEndingTarrowExitUntilPhase3B,
     kSlot,
     CastKind::Slide,
     phaseIs(0x3B),
     {loop(), add(ending_cast_actor::posX, -0x90000), test(), setPosition(), draw()},
     {animation(32), setAngle(ending_cast_actor::rotY, 3072), setRotation(), auraFlag(kSlot, 1)},
     addr::updateEndingTarrowTumbleToPhase3C},
    // 68
    {addr::updateEndingTarrowTumbleToPhase3C,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), hop(ending_cast_actor::posY, 0x80000), add(ending_cast_actor::posX, 0x80000), incrementCounter(),
      phaseAtCount(2, 0x3C), setPosition(), draw(), test()},
     {setCounter(0), animation(33)},
     addr::updateEndingTarrowSpinUntilPhase3F},
    // 69
    {addr::updateEndingTarrowSpinUntilPhase3F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3F),
     {step(), ifStep0(add(ending_cast_actor::posX, 0x18000)), ifStep0(setPosition()), test(), draw()},
     {setCounter(0), animation(34)},
     addr::updateEndingTarrowWaitPhase3FAnim},
    // 70
    {addr::updateEndingTarrowWaitPhase3FAnim,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(83)},
     addr::updateEndingTarrowPhase40Prep},
    // 71
    {addr::updateEndingTarrowPhase40Prep,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(84), phaseSparkle(10, -100)},
     addr::waitEndingTarrowPhase40},
    // 72
    {addr::waitEndingTarrowPhase40,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x40),
     {step(), draw(), test()},
     {setCounter(0), animation(85)},
     addr::updateEndingTarrowStartFinalPose},
    // 73
    {addr::updateEndingTarrowStartFinalPose,
     kSlot,
     CastKind::FrameCountWait,
     count(65),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(86), setPhase(0x41), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingTarrowFinalPose},
    // 74
    {addr::updateEndingTarrowFinalPose,
     kSlot,
     CastKind::FinalPose,
     never(),
     {step(), draw(), call(finalPoseCount)},
     {},
     0},
};

// Carries the task across the model init, because the spawn function needs it again after that
// call to finish the record and install the first state.
struct TarrowSpawn {
    uint32_t task;
};

}  // namespace

// The span only points at the static table, so it stays valid for the whole run and the caller
// owns nothing. The table has no entry for the init, which puts row 1 of the comments at index 0
// and row 74 at index 73.
std::span<const EndingCastRow> endingTarrowRows() { return kRows; }

// The spawn words are written before the model is initialised, and the record is finished after
// it. The last step names the first state, which must be the function of row 1; the chain of next
// addresses takes over from there.
PHC_STEP_FUNCTION(initEndingCreditsTarrow, TarrowSpawn) {
    self.task = arg(ctx, 0);
    writeEndingCastSpawnWords(rdram, self.task, kEndingTarrowSpawn);
    PHC_CALL(initMainMenuSceneModel, kSlot, kSlot);
    finishEndingCastSpawn(rdram, self.task, kEndingTarrowSpawn, addr::waitEndingTarrowPhase2);
    PHC_END;
}

// Each state runs its own row.
#define PHC_TARROW_STATE(N) \
    void N(uint8_t* rdram, uint32_t task) { runEndingCastRowOf(rdram, task, kRows, addr::N); }

// N names both the function defined here and the address constant that picks its row, so the order
// of this list has no effect. A new state needs a row in kRows, an entry here, one in the
// PHC_PLAIN_FUNCTION list below, and the next address of the row before it changed to point to it.
PHC_TARROW_STATE(waitEndingTarrowPhase2)
PHC_TARROW_STATE(updateEndingTarrowEnterFromRight)
PHC_TARROW_STATE(waitEndingTarrowPhase3)
PHC_TARROW_STATE(waitEndingTarrowPhase5)
PHC_TARROW_STATE(updateEndingTarrowWaitPhase5To7)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftToAura)
PHC_TARROW_STATE(updateEndingTarrowLongWaitSetShadow)
PHC_TARROW_STATE(updateEndingTarrowAfterPhase0DAnim)
PHC_TARROW_STATE(waitEndingTarrowPhase0D)
PHC_TARROW_STATE(startEndingTarrowRepeatAnim17)
PHC_TARROW_STATE(updateEndingTarrowRepeatAnim17)
PHC_TARROW_STATE(waitEndingTarrowBeforeRisingStar)
PHC_TARROW_STATE(updateEndingTarrowWaitRisingStar)
PHC_TARROW_STATE(startEndingTarrowVanishBeforeExitRight)
PHC_TARROW_STATE(updateEndingTarrowVanishBeforeExitRight)
PHC_TARROW_STATE(updateEndingTarrowExitRightSetPhase0E)
PHC_TARROW_STATE(waitEndingTarrowPhase10Aura)
PHC_TARROW_STATE(updateEndingTarrowSlideRightSetPhase11)
PHC_TARROW_STATE(waitEndingTarrowPhase12)
PHC_TARROW_STATE(updateEndingTarrowWaitRotationStepTen)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftSlowRotation)
PHC_TARROW_STATE(waitEndingTarrowRotationPhase14)
PHC_TARROW_STATE(updateEndingTarrowSlideRightBurst)
PHC_TARROW_STATE(updateEndingTarrowHopLeftAnim)
PHC_TARROW_STATE(updateEndingTarrowWaitBeforeIdleAnim1)
PHC_TARROW_STATE(updateEndingTarrowWaitBeforeIdleAnim2)
PHC_TARROW_STATE(startEndingTarrowIdleAfterAnim)
PHC_TARROW_STATE(updateEndingTarrowSlideRightToIdle)
PHC_TARROW_STATE(waitEndingTarrowPhase17)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftUntilPhase18)
PHC_TARROW_STATE(waitEndingTarrowPhase19)
PHC_TARROW_STATE(startEndingTarrowHandshakeLoop)
PHC_TARROW_STATE(updateEndingTarrowHandshakeLoopFirst)
PHC_TARROW_STATE(updateEndingTarrowHandshakeLoopSecond)
PHC_TARROW_STATE(updateEndingTarrowHandshakeLoopThird)
PHC_TARROW_STATE(waitEndingTarrowPhase1A)
PHC_TARROW_STATE(waitEndingTarrowPhase1B)
PHC_TARROW_STATE(updateEndingTarrowWaitBeforeRepeatAnim)
PHC_TARROW_STATE(startEndingTarrowRepeatAnim)
PHC_TARROW_STATE(updateEndingTarrowRepeatAnimThenVanish)
PHC_TARROW_STATE(waitEndingTarrowPhase1E)
PHC_TARROW_STATE(updateEndingTarrowAfterVanishWait)
PHC_TARROW_STATE(updateEndingTarrowExitLeftAfterPhase22)
PHC_TARROW_STATE(waitEndingTarrowPhase22Aura)
PHC_TARROW_STATE(updateEndingTarrowSlideRightSetPhase23)
PHC_TARROW_STATE(waitEndingTarrowBeforeDiagonalSlide)
PHC_TARROW_STATE(updateEndingTarrowDiagonalSlideSetPhase24)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftSetPhase26)
PHC_TARROW_STATE(startEndingTarrowPhase27Slide)
PHC_TARROW_STATE(updateEndingTarrowSlideRightToMarker)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftToMarker)
PHC_TARROW_STATE(waitEndingTarrowPhase28)
PHC_TARROW_STATE(updateEndingTarrowSlideRightToPose)
PHC_TARROW_STATE(waitEndingTarrowPhase2A)
PHC_TARROW_STATE(updateEndingTarrowSlideFarLeft)
PHC_TARROW_STATE(updateEndingTarrowRunLeftThenPhase2B)
PHC_TARROW_STATE(updateEndingTarrowDriftAfterPhase2D)
PHC_TARROW_STATE(waitEndingTarrowPhase2F)
PHC_TARROW_STATE(updateEndingTarrowVanishRetreat)
PHC_TARROW_STATE(updateEndingTarrowDashOffLeft)
PHC_TARROW_STATE(waitEndingTarrowPhase34)
PHC_TARROW_STATE(updateEndingTarrowSlideLeftFromFarRight)
PHC_TARROW_STATE(waitEndingTarrowPhase37)
PHC_TARROW_STATE(updateEndingTarrowSlideToCenter)
PHC_TARROW_STATE(updateEndingTarrowSlowRotationWipe)
PHC_TARROW_STATE(waitEndingTarrowPhase3A)
PHC_TARROW_STATE(updateEndingTarrowExitUntilPhase3B)
PHC_TARROW_STATE(updateEndingTarrowTumbleToPhase3C)
PHC_TARROW_STATE(updateEndingTarrowSpinUntilPhase3F)
PHC_TARROW_STATE(updateEndingTarrowWaitPhase3FAnim)
PHC_TARROW_STATE(updateEndingTarrowPhase40Prep)
PHC_TARROW_STATE(waitEndingTarrowPhase40)
PHC_TARROW_STATE(updateEndingTarrowStartFinalPose)
PHC_TARROW_STATE(updateEndingTarrowFinalPose)

PHC_PLAIN_FUNCTION(waitEndingTarrowPhase2)
PHC_PLAIN_FUNCTION(updateEndingTarrowEnterFromRight)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase3)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase5)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitPhase5To7)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftToAura)
PHC_PLAIN_FUNCTION(updateEndingTarrowLongWaitSetShadow)
PHC_PLAIN_FUNCTION(updateEndingTarrowAfterPhase0DAnim)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase0D)
PHC_PLAIN_FUNCTION(startEndingTarrowRepeatAnim17)
PHC_PLAIN_FUNCTION(updateEndingTarrowRepeatAnim17)
PHC_PLAIN_FUNCTION(waitEndingTarrowBeforeRisingStar)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitRisingStar)
PHC_PLAIN_FUNCTION(startEndingTarrowVanishBeforeExitRight)
PHC_PLAIN_FUNCTION(updateEndingTarrowVanishBeforeExitRight)
PHC_PLAIN_FUNCTION(updateEndingTarrowExitRightSetPhase0E)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase10Aura)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightSetPhase11)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase12)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitRotationStepTen)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftSlowRotation)
PHC_PLAIN_FUNCTION(waitEndingTarrowRotationPhase14)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightBurst)
PHC_PLAIN_FUNCTION(updateEndingTarrowHopLeftAnim)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitBeforeIdleAnim1)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitBeforeIdleAnim2)
PHC_PLAIN_FUNCTION(startEndingTarrowIdleAfterAnim)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightToIdle)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase17)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftUntilPhase18)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase19)
PHC_PLAIN_FUNCTION(startEndingTarrowHandshakeLoop)
PHC_PLAIN_FUNCTION(updateEndingTarrowHandshakeLoopFirst)
PHC_PLAIN_FUNCTION(updateEndingTarrowHandshakeLoopSecond)
PHC_PLAIN_FUNCTION(updateEndingTarrowHandshakeLoopThird)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase1A)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase1B)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitBeforeRepeatAnim)
PHC_PLAIN_FUNCTION(startEndingTarrowRepeatAnim)
PHC_PLAIN_FUNCTION(updateEndingTarrowRepeatAnimThenVanish)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase1E)
PHC_PLAIN_FUNCTION(updateEndingTarrowAfterVanishWait)
PHC_PLAIN_FUNCTION(updateEndingTarrowExitLeftAfterPhase22)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase22Aura)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightSetPhase23)
PHC_PLAIN_FUNCTION(waitEndingTarrowBeforeDiagonalSlide)
PHC_PLAIN_FUNCTION(updateEndingTarrowDiagonalSlideSetPhase24)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftSetPhase26)
PHC_PLAIN_FUNCTION(startEndingTarrowPhase27Slide)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightToMarker)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftToMarker)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase28)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideRightToPose)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase2A)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideFarLeft)
PHC_PLAIN_FUNCTION(updateEndingTarrowRunLeftThenPhase2B)
PHC_PLAIN_FUNCTION(updateEndingTarrowDriftAfterPhase2D)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase2F)
PHC_PLAIN_FUNCTION(updateEndingTarrowVanishRetreat)
PHC_PLAIN_FUNCTION(updateEndingTarrowDashOffLeft)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase34)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideLeftFromFarRight)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase37)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlideToCenter)
PHC_PLAIN_FUNCTION(updateEndingTarrowSlowRotationWipe)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase3A)
PHC_PLAIN_FUNCTION(updateEndingTarrowExitUntilPhase3B)
PHC_PLAIN_FUNCTION(updateEndingTarrowTumbleToPhase3C)
PHC_PLAIN_FUNCTION(updateEndingTarrowSpinUntilPhase3F)
PHC_PLAIN_FUNCTION(updateEndingTarrowWaitPhase3FAnim)
PHC_PLAIN_FUNCTION(updateEndingTarrowPhase40Prep)
PHC_PLAIN_FUNCTION(waitEndingTarrowPhase40)
PHC_PLAIN_FUNCTION(updateEndingTarrowStartFinalPose)
PHC_PLAIN_FUNCTION(updateEndingTarrowFinalPose)

// Registered; no state installs them.
void noopEndingCreditsTarrow(uint8_t*, uint32_t) {}
void noopEndingCreditsTarrowAlt(uint8_t*, uint32_t) {}
// The two empty functions have the same signature as the states, so they go through the same
// macro. They have no row in kRows and touch neither memory nor the task.
PHC_PLAIN_FUNCTION(noopEndingCreditsTarrow)
PHC_PLAIN_FUNCTION(noopEndingCreditsTarrowAlt)

}  // namespace game
