// Pippo's part of the ending: he enters from the right behind his tumbling
// snowboard, takes his turns in the handshake relay (token 2), vanishes and
// returns, crosses the stage with his auras and ends in his final pose. One
// row per state, in the cast frame's row form; the relay turns step the
// animation only while the token is his, and the vanish retreat rises for
// two frames, through bespoke host functions.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

using namespace cast;

// Runs one cast member of the ending as a data-driven state machine. Each row of kPippoStates
// gives a state's own function address, its pass condition, its per-frame actions in order, its
// actions on passing and the address of the state that follows. The spawn step prepares the task
// and the model and hands over to row 1; from then on the generated state functions pass their row
// to runEndingCastState. Rows keep in time with the rest of the scene through the shared credits
// phase and the handshake token, some waiting for a value and others setting one. The task's step
// counter is reused from row to row, so it has to be back at 0 before the next row that counts.
constexpr int16_t kSlot = kEndingPippoSlot;
// Compared with endingHandshakeLoopCount, which serves as the token. A finished turn raises it
// from 2 to 3, so his rows hold still until it reads 2 again, and nothing in this table sets it
// back to 2.
constexpr uint8_t kPippoTurn = 2;
// Row 11 puts this value in rotY on passing, with no setRotation() beside it, so the model keeps
// its old facing until row 12's first turn. Being one off the real angle, it doubles as a "turn
// still pending" flag without needing another task field.
constexpr int16_t kTurnMarker = 3073;  // a turn to 3072 the next relay turn applies

// One relay turn of rows 11 to 14: only while the token is his, the marker
// applied first (row 12), one or two steps, and at each end the token passed
// on, animation 43 again and one end counted. Passes once `ends` ends are
// counted (row 11: its one end of animation 49 passes at once).
template <int Steps, int Ends, bool ApplyMarker, bool Repeat>
bool relayTurn(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // A false result keeps the row where it is. The model is not stepped here, so its animation
    // stands still while others hold the token; rows 11 to 14 still list draw() after test(),
    // which keeps him visible meanwhile.
    if (load(rdram, endingHandshakeLoopCount) != kPippoTurn) {
        return false;
    }
    // Only row 12 is instantiated with ApplyMarker true. The test is for exactly 3073, so once
    // 3072 has been stored it fails on later frames and the turn is made a single time. It sits
    // after the token check, which delays the turn until his first go in that row.
    if (ApplyMarker && load(rdram, task + ending_cast_actor::rotY) == kTurnMarker) {
        // The angle in the task and the rotation of the scene model are set separately, so both
        // writes are needed: this one removes the marker, the next one actually turns the model.
        store(rdram, task + ending_cast_actor::rotY, 3072);
        // The call takes all three angles together, so X and Z are read back from the task and
        // passed on unchanged; only Y gets a new value.
        setMainMenuSceneModelRotation(rdram, kSlot, load(rdram, task + ending_cast_actor::rotX), 3072,
                                      load(rdram, task + ending_cast_actor::rotZ));
    }
    // Overwritten by each step, so the test below sees the result of the last step only. The
    // initial 0 means "not ended".
    int32_t ended = 0;
    // Rows 11 and 12 take one step per call, rows 13 and 14 take two. Animation 43 therefore runs
    // twice as fast from row 13 on, and the token comes free in about half the frames.
    for (int n = 0; n < Steps; ++n) {
        ended = stepMainMenuSceneModelAnimation(rdram, kSlot);
    }
    // Until the animation reports its end, the token stays at 2 and the counter is left alone, so
    // the next frame carries on with the same turn.
    if (ended != 1) {
        return false;
    }
    // Row 11 leaves here before the token, animation and counter are touched, because its own
    // passing actions do that work: incrementToken(), animation(43) and setCounter(0). Falling
    // through as well would advance the token twice, from 2 to 4, and skip a turn.
    if (!Repeat) {
        return true;
    }
    // Passing the token on makes the check at the top fail from the next call, so one turn plays
    // the animation through once. This happens on the row's last turn too, which is why rows 12 to
    // 14 have no incrementToken() among their passing actions.
    store(rdram, endingHandshakeLoopCount, static_cast<uint8_t>(load(rdram, endingHandshakeLoopCount) + 1));
    // Started again now, while the token is leaving, so that his next turn finds the animation
    // ready at its beginning. The rows after 12 rely on this and do not set animation 43
    // themselves.
    setMainMenuSceneModelAnimation(rdram, kSlot, 43);
    // The counter holds finished turns here, not frames. Row 12 sees 1, 2, 3 and passes at 3; row
    // 13 then needs 5 and row 14 needs 4. Each of them clears the counter on passing; if row 12
    // did not, row 13 would start from 3 and pass after only two turns.
    const auto count = static_cast<uint16_t>(load(rdram, task + ending_cast_actor::stepCounter) + 1);
    store(rdram, task + ending_cast_actor::stepCounter, count);
    // By the time this is true the token has already moved on to 3, so the following row begins by
    // waiting. After row 14, that is row 15, which holds until the token reads 5.
    return count >= Ends;
}

// Row 9: the phase is looked at only once the 45 frames are counted.
bool countedAndPhase17(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // Row 9 lists test() before the count, so the frame that raises the counter from 44 to 45 has
    // already failed this check. The earliest pass is one frame later, and only if the phase is
    // 0x17 by then. The phase must match exactly; a later value would not pass. Row 9 does not
    // clear the counter on passing: the 45 stays through rows 10 and 11 until row 11 sets it to 0
    // for the relay turns.
    return load(rdram, task + ending_cast_actor::stepCounter) >= 45 && load(rdram, endingCreditsPhase) == 0x17;
}
// Row 9's count: up to 45, and phase 0x16 in the frame it gets there.
void countTo45(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Read once into a local, so the limit, the stored value and the check for the 45th frame all
    // work from the same number.
    const uint16_t count = load(rdram, task + ending_cast_actor::stepCounter);
    // The counter stops at 45 and stays there. This keeps the pass condition true for as long as
    // the phase takes to arrive, and keeps the phase write below from being repeated.
    if (count < 45) {
        store(rdram, task + ending_cast_actor::stepCounter, static_cast<uint16_t>(count + 1));
        // True in one frame only, when the old count is 44. Writing 0x16 on every later frame
        // would overwrite the 0x17 that this same row is waiting for, and he would never leave it.
        if (count + 1 == 45) {
            setEndingCreditsPhase(rdram, 0x16);
        }
    }
}
// Row 45: up by 20.0 while the new count is below 3, then down.
void retreatHeight(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Positions are fixed-point with 16 fraction bits: 0x140000 is 20 * 65536, or 20.0. The
    // unsigned load lets heights below zero wrap in the usual two's complement way when added to
    // or subtracted from.
    const uint32_t y = load(rdram, task + ending_cast_actor::posY);
    // Row 45 runs incrementCounter() before this, so the first frame already sees 1. From height 0
    // the frames give 20.0, 40.0, 20.0, 0 and then -20.0, and the fall goes on until the animation
    // ends. Row 45 sets posY to 0 on passing, so he lands at the right height however long the
    // animation was. Moving the increment after this call would add a third rising frame.
    store(rdram, task + ending_cast_actor::posY,
          load(rdram, task + ending_cast_actor::stepCounter) < 3 ? y + 0x140000u : y - 0x140000u);
}
// Called as row 1 passes on phase 0x13, before row 2 has begun to move him, so the board's start
// is taken from the posX he was waiting at.
void launchBoard(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The added 0x48000 is 4.5, the same distance row 2 moves him per frame, so the board's X
    // starts one slide step to his right. The sum is made unsigned, where wrapping is well
    // defined, and then turned into the signed value that is passed.
    spawnEndingCreditsTumblingSnowboard(
        rdram, static_cast<int32_t>(load_as<uint32_t>(rdram, task + ending_cast_actor::posX) + 0x48000u), 0x480000,
        -0xD0000, 2, 2, 1);
}

// Lets the table write leftward steps as positive distances; add() receives the negated value.
// Rows that slide left to a limit pair it with atOrBelow, those that slide right use add() with
// atOrAbove. Steps seldom divide the distance evenly, so these rows also set posX on passing. Row
// 34, for example, goes from -40.0 in steps of 2.875: after 31 steps he is at -129.125, and is put
// at exactly -128.0.
constexpr auto slideLeft = [](int32_t step) { return add(ending_cast_actor::posX, -step); };

}  // namespace

// A const array at namespace scope would be private to this source file; this declaration gives it
// external linkage. Action order within a row matters: slides move before test(), so the new
// position is judged in the same frame, while row 9 tests before it counts. Phases he waits for
// are never ones he sets himself, so a wait depends on something else moving the phase on. Rows
// link by function address, not by index, and row 66 ends the chain with never() and a next
// address of 0.
extern const EndingCastRow kPippoStates[67];
const EndingCastRow kPippoStates[67] = {
    {addr::initEndingCreditsPippo, kSlot, CastKind::Spawn, never(), {}, {}, addr::waitEndingPippoPhase13},
    // 1
    {addr::waitEndingPippoPhase13,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x13),
     {test()},
     {call(launchBoard)},
     addr::updateEndingPippoSlideLeftToPhase15Wait},
    {addr::updateEndingPippoSlideLeftToPhase15Wait,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x500000),
     {slideLeft(0x48000), test(), setPosition(), loop(), draw()},
     {set(ending_cast_actor::posX, 0x500000)},
     addr::waitEndingPippoPhase15},
    {addr::waitEndingPippoPhase15,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x15),
     {loop(), draw(), test()},
     {setAngle(ending_cast_actor::rotY, 3072), setRotation(), animation(32)},
     addr::updateEndingPippoHopRightToPose},
    {addr::updateEndingPippoHopRightToPose,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), hop(ending_cast_actor::posY, 0x60000), incrementCounter(), add(ending_cast_actor::posX, 0x50000),
      setPosition(), draw(), test()},
     {setCounter(0), animation(33)},
     addr::updateEndingPippoWaitBeforeIdleAnimA},
    // 5
    {addr::updateEndingPippoWaitBeforeIdleAnimA,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(34)},
     addr::updateEndingPippoWaitBeforeIdleAnimB},
    {addr::updateEndingPippoWaitBeforeIdleAnimB,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(35)},
     addr::startEndingPippoIdleAfterAnim},
    {addr::startEndingPippoIdleAfterAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(0)},
     addr::updateEndingPippoSlideLeftToIdle},
    {addr::updateEndingPippoSlideLeftToIdle,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x4E0000),
     {loop(), slideLeft(0x30000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x4E0000), animation(38)},
     addr::waitEndingPippoPhase17},
    {addr::waitEndingPippoPhase17,
     kSlot,
     CastKind::FrameCountWait,
     predicate(countedAndPhase17),
     {loop(), draw(), test(), call(countTo45)},
     {animation(48), setAngle(ending_cast_actor::rotY, 1024), setRotation()},
     addr::updateEndingPippoSlideRightUntilPhase18},
    // 10
    {addr::updateEndingPippoSlideRightUntilPhase18,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x18),
     {step(), draw(), add(ending_cast_actor::posX, 0x30000), test(), setPosition()},
     {animation(49), setAngle(ending_cast_actor::rotY, 1024), setRotation()},
     addr::startEndingPippoHandshakeLoop},
    {addr::startEndingPippoHandshakeLoop,
     kSlot,
     CastKind::HandshakeWait,
     predicate(relayTurn<1, 1, false, false>),
     {test(), draw()},
     {incrementToken(), animation(43), setAngle(ending_cast_actor::rotY, kTurnMarker), setCounter(0)},
     addr::updateEndingPippoHandshakeLoopFirst},
    {addr::updateEndingPippoHandshakeLoopFirst,
     kSlot,
     CastKind::RepeatAnimation,
     predicate(relayTurn<1, 3, true, true>),
     {test(), draw()},
     {setCounter(0)},
     addr::updateEndingPippoHandshakeLoopSecond},
    {addr::updateEndingPippoHandshakeLoopSecond,
     kSlot,
     CastKind::RepeatAnimation,
     predicate(relayTurn<2, 5, false, true>),
     {test(), draw()},
     {setCounter(0)},
     addr::updateEndingPippoHandshakeLoopThird},
    {addr::updateEndingPippoHandshakeLoopThird,
     kSlot,
     CastKind::RepeatAnimation,
     predicate(relayTurn<2, 4, false, true>),
     {test(), draw()},
     {setCounter(0)},
     addr::waitEndingPippoHandshakeExit},
    // 15
    {addr::waitEndingPippoHandshakeExit,
     kSlot,
     CastKind::HandshakeWait,
     tokenIs(5),
     {draw(), test()},
     {animation(50), setAngle(ending_cast_actor::rotY, 1024), setRotation()},
     addr::updateEndingPippoStepBackAfterHandshake},
    {addr::updateEndingPippoStepBackAfterHandshake,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), ifStep0(add(ending_cast_actor::posZ, -0x40000)), ifStep0(setPosition()), test(), draw()},
     {},
     addr::updateEndingPippoWaitBeforePhase1C},
    {addr::updateEndingPippoWaitBeforePhase1C,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {draw(), test()},
     {setCounter(0), animation(51), set(ending_cast_actor::posZ, -0x10000), setPosition()},
     addr::waitEndingPippoPhase1C},
    {addr::waitEndingPippoPhase1C,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1C),
     {step(), draw(), test()},
     {setCounter(0), animation(52)},
     addr::updateEndingPippoRepeatAnimThenVanish},
    {addr::updateEndingPippoRepeatAnimThenVanish,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(53), call(cast_calls::poof, 8, -64, kSlot, 0)},
     addr::updateEndingPippoExitLeftSetPhase1D},
    // 20
    {addr::updateEndingPippoExitLeftSetPhase1D,
     kSlot,
     CastKind::FrameCountWait,
     count(5),
     {step(), draw(), ifStep0(slideLeft(0x48000)), ifStep0(setPosition()), ifStep1(test())},
     {setCounter(0), setPhase(0x1D)},
     addr::waitEndingPippoPhase1E},
    {addr::waitEndingPippoPhase1E,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1E),
     {draw(), test()},
     {setCounter(0), animation(69), call(cast_calls::smallBurst, 42, -87)},
     addr::updateEndingPippoSlideLeftThenVanish},
    {addr::updateEndingPippoSlideLeftThenVanish,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep0(slideLeft(0x20000)), ifStep0(setPosition()), ifStep1(test()), draw()},
     {setCounter(0), animation(70)},
     addr::startEndingPippoVanishReturn},
    {addr::startEndingPippoVanishReturn,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {animation(71), call(cast_calls::poof, 5, -70, kSlot, 0)},
     addr::updateEndingPippoWaitBeforeVanishReturn},
    {addr::updateEndingPippoWaitBeforeVanishReturn,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(72)},
     addr::updateEndingPippoAfterVanishWait},
    // 25
    {addr::updateEndingPippoAfterVanishWait,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0xA00000),
     {loop(), slideLeft(0x50000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0xA00000), animation(27), setAngle(ending_cast_actor::rotY, 3072), setRotation(),
      setPhase(0x20), auraFlag(kSlot, 0), call(cast_calls::aura, 24, -54, kSlot, 1)},
     addr::updateEndingPippoExitLeftAfterPhase21},
    {addr::updateEndingPippoExitLeftAfterPhase21,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x1900000),
     {loop(), slideLeft(0x60000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x1900000), auraFlag(kSlot, 1)},
     addr::waitEndingPippoPhase21Aura},
    {addr::waitEndingPippoPhase21Aura,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x21),
     {test()},
     {auraFlag(kSlot, 0), call(cast_calls::aura, 24, -54, kSlot, 1)},
     addr::updateEndingPippoDiagonalSlideSetPhase22},
    {addr::updateEndingPippoDiagonalSlideSetPhase22,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, -0x300000),
     {loop(), add(ending_cast_actor::posX, 0x28000), test(), call(setPhasePast, -0x600000, 0x21, 0x22, 1),
      setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x300000)},
     addr::waitEndingPippoBeforeDiagonalSlide},
    {addr::waitEndingPippoBeforeDiagonalSlide,
     kSlot,
     CastKind::FrameCountWait,
     count(18),
     {loop(), draw(), ifPhase(0x24, test())},
     {setCounter(0)},
     addr::updateEndingPippoSlideLeftSetPhase25},
    // 30
    {addr::updateEndingPippoSlideLeftSetPhase25,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0xAB0000),
     {loop(), slideLeft(0x2C000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0xAB0000), setPhase(0x25)},
     addr::startEndingPippoPhase26Slide},
    {addr::startEndingPippoPhase26Slide,
     kSlot,
     CastKind::Immediate,
     immediate(),
     {loop(), draw(), test()},
     {setPhase(0x26)},
     addr::updateEndingPippoSlideRightToPhase27Start},
    {addr::updateEndingPippoSlideRightToPhase27Start,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, -0x280000),
     {loop(), add(ending_cast_actor::posX, 0x20000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x280000)},
     addr::updateEndingPippoWaitThenSetPhase27},
    {addr::updateEndingPippoWaitThenSetPhase27,
     kSlot,
     CastKind::FrameCountWait,
     count(25),
     {loop(), draw(), test()},
     {setCounter(0), setPhase(0x27)},
     addr::updateEndingPippoSlideLeftToMarker},
    {addr::updateEndingPippoSlideLeftToMarker,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x800000),
     {loop(), slideLeft(0x2E000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x800000)},
     addr::waitEndingPippoBeforeMarkerSlide},
    // 35
    {addr::waitEndingPippoBeforeMarkerSlide,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {loop(), draw(), test()},
     {setCounter(0)},
     addr::updateEndingPippoSlideRightToMarker},
    {addr::updateEndingPippoSlideRightToMarker,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, -0x300000),
     {loop(), add(ending_cast_actor::posX, 0x2E000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x300000)},
     addr::waitEndingPippoPhase28},
    {addr::waitEndingPippoPhase28,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x28),
     {loop(), draw(), test()},
     {},
     addr::updateEndingPippoSlideRightToPose},
    {addr::updateEndingPippoSlideRightToPose,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0xF00000),
     {loop(), add(ending_cast_actor::posX, 0x2D000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0xF00000), setPhase(0x29), auraFlag(kSlot, 1),
      call(cast_calls::loopingSparkle, -16, -78, kSlot)},
     addr::waitEndingPippoPhase2A},
    {addr::waitEndingPippoPhase2A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2A),
     {loop(), draw(), test()},
     {set(ending_cast_actor::posZ, -0x40000)},
     addr::updateEndingPippoSlideFarLeft},
    // 40: arrives at -88.0 but is set to -136.0.
    {addr::updateEndingPippoSlideFarLeft,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x580000),
     {loop(), slideLeft(0x38000), add(ending_cast_actor::posZ, -0x10000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x880000), animation(67), setCounter(0)},
     addr::updateEndingPippoRunLeftThenPhase2C},
    {addr::updateEndingPippoRunLeftThenPhase2C,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), ifStep0(slideLeft(0xA0000)), test(), setPosition(), draw()},
     {animation(68), set(ending_cast_actor::posZ, -0x10000), setCounter(0)},
     addr::updateEndingPippoWaitThenSetPhase2C},
    {addr::updateEndingPippoWaitThenSetPhase2C,
     kSlot,
     CastKind::FrameCountWait,
     count(25),
     {loop(), draw(), test()},
     {setCounter(0), setPhase(0x2C)},
     addr::updateEndingPippoDriftAfterPhase2D},
    {addr::updateEndingPippoDriftAfterPhase2D,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2D),
     {loop(), add(ending_cast_actor::posX, 0x2000), setPosition(), draw(), test()},
     {},
     addr::waitEndingPippoPhase2F},
    {addr::waitEndingPippoPhase2F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2F),
     {draw(), test()},
     {animation(78), call(cast_calls::poof, 8, -64, kSlot, 0)},
     addr::updateEndingPippoVanishRetreat},
    // 45
    {addr::updateEndingPippoVanishRetreat,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), slideLeft(0x100000), incrementCounter(), call(retreatHeight), setPosition(), draw(), test()},
     {setCounter(0), set(ending_cast_actor::posY, 0), setPosition(), animation(27), auraFlag(kSlot, 0),
      call(cast_calls::aura, 24, -54, kSlot, 1)},
     addr::updateEndingPippoDashOffLeftSetPhase31},
    {addr::updateEndingPippoDashOffLeftSetPhase31,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x1900000),
     {loop(), slideLeft(0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x1900000), setPhase(0x31), auraFlag(kSlot, 1)},
     addr::waitEndingPippoPhase33Aura},
    {addr::waitEndingPippoPhase33Aura,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {ifPhase(0x33, test())},
     {setCounter(0), set(ending_cast_actor::posX, 0x1900000), set(ending_cast_actor::posZ, 0x120000),
      auraFlag(kSlot, 0), call(cast_calls::aura, 24, -54, kSlot, 1)},
     addr::updateEndingPippoSlideLeftFromFarRight},
    {addr::updateEndingPippoSlideLeftFromFarRight,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x800000),
     {loop(), slideLeft(0x48000), test(), staying(call(setPhasePast, 0x1300000, 0x33, 0x34, -1)), setPosition(),
      draw()},
     {set(ending_cast_actor::posX, -0x800000)},
     addr::waitEndingPippoPhase38},
    {addr::waitEndingPippoPhase38,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x38),
     {loop(), draw(), test()},
     {},
     addr::updateEndingPippoSlideRightToCenter},
    // 50
    {addr::updateEndingPippoSlideRightToCenter,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x100000),
     {loop(), add(ending_cast_actor::posX, 0x24000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x100000)},
     addr::waitEndingPippoPhase3A},
    {addr::waitEndingPippoPhase3A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3A),
     {loop(), draw(), test()},
     {},
     addr::updateEndingPippoSlideLeftSetPhase3B},
    {addr::updateEndingPippoSlideLeftSetPhase3B,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x600000),
     {loop(), slideLeft(0x90000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, -0x600000), setAngle(ending_cast_actor::rotY, 3072), setRotation(), animation(32),
      setPhase(0x3B), auraFlag(kSlot, 1)},
     addr::updateEndingPippoHopRightToIdle},
    {addr::updateEndingPippoHopRightToIdle,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), hop(ending_cast_actor::posY, 0x60000), incrementCounter(), add(ending_cast_actor::posX, 0x5D000),
      setPosition(), draw(), test()},
     {setCounter(0), animation(33)},
     addr::updateEndingPippoWaitBeforeIdleAnim1},
    {addr::updateEndingPippoWaitBeforeIdleAnim1,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(34)},
     addr::updateEndingPippoWaitBeforeIdleAnim2},
    // 55
    {addr::updateEndingPippoWaitBeforeIdleAnim2,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(35)},
     addr::updateEndingPippoWaitBeforePhase3D},
    {addr::updateEndingPippoWaitBeforePhase3D,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(98)},
     addr::updateEndingPippoPhase3DPrep},
    {addr::updateEndingPippoPhase3DPrep,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {animation(99)},
     addr::updateEndingPippoSetPhase3D},
    {addr::updateEndingPippoSetPhase3D,
     kSlot,
     CastKind::FrameCountWait,
     count(50),
     {loop(), draw(), test()},
     {setPhase(0x3D)},
     addr::waitEndingPippoPhase3E},
    {addr::waitEndingPippoPhase3E,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3E),
     {loop(), draw(), test()},
     {setCounter(0), animation(100)},
     addr::updateEndingPippoPhase3FAnim1},
    // 60
    {addr::updateEndingPippoPhase3FAnim1,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(101), call(cast_calls::phaseAdvanceSparkle, -31, -107)},
     addr::updateEndingPippoPhase3FAnim2},
    {addr::updateEndingPippoPhase3FAnim2,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(102)},
     addr::updateEndingPippoPhase3FAnim3},
    {addr::updateEndingPippoPhase3FAnim3,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {animation(103)},
     addr::updateEndingPippoWaitBeforePhase40},
    {addr::updateEndingPippoWaitBeforePhase40,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {loop(), draw(), test()},
     {setCounter(0), setPhase(0x3F)},
     addr::waitEndingPippoPhase40},
    {addr::waitEndingPippoPhase40,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x40),
     {loop(), draw(), test()},
     {animation(104)},
     addr::updateEndingPippoStartFinalPose},
    // 65
    {addr::updateEndingPippoStartFinalPose,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x41),
     {step(), draw(), test()},
     {animation(86), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingPippoFinalPose},
    {addr::updateEndingPippoFinalPose, kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0},
};

// Covers state 0, whose table row has never() and empty action lists, so the work of spawning is
// here and not in the row. It is written as a step function because it makes a PHC_CALL partway
// through.
PHC_STEP_FUNCTION(initEndingCreditsPippo, CastSpawnState) {
    // Kept in the step state and not in a local variable, since it is needed again after the
    // PHC_CALL below.
    self.task = arg(ctx, 0);
    // The spawn is in two halves around the model's setup, both fed from kEndingPippoSpawn: the
    // task's words are written first, and the rest is finished once the model call is done.
    writeEndingCastSpawnWords(rdram, self.task, kEndingPippoSpawn);
    // The slot number serves for both arguments. The rest of the file addresses the model by the
    // same kSlot, so this has to come before any state that animates, turns or draws it.
    PHC_CALL(initMainMenuSceneModel, kSlot, kSlot);
    // The address given here is the state to follow, the same one that row 0 names as its next and
    // row 1 names as its own. If the first state changes, all three places must change together.
    finishEndingCastSpawn(rdram, self.task, kEndingPippoSpawn, addr::waitEndingPippoPhase13);
    PHC_END;
}

// Makes two things per state: a plain function taking rdram and the task, which can be called
// directly, and the PHC_PLAIN_FUNCTION wrapper for the same name. The body only picks the row, so
// behaviour is changed in the table and not here. The macro does not compare N with the address
// stored in the row; a wrong number would run another state's row under this name.
#define PHC_PIPPO_STATE(N, name)                                                                   \
    void name(uint8_t* rdram, uint32_t task) { runEndingCastState(rdram, task, kPippoStates[N]); } \
    PHC_PLAIN_FUNCTION(name)
// The list starts at 1 because state 0 has its own function above, and runs to 66, the last index
// of the 67 rows. Each number must be the position of the row that carries the same name: 40, for
// instance, belongs to updateEndingPippoSlideFarLeft. Inserting or removing a row shifts every
// later number here, as well as the array size in both the declaration and the definition, and the
// next address of the row before it.
PHC_PIPPO_STATE(1, waitEndingPippoPhase13)
PHC_PIPPO_STATE(2, updateEndingPippoSlideLeftToPhase15Wait)
PHC_PIPPO_STATE(3, waitEndingPippoPhase15)
PHC_PIPPO_STATE(4, updateEndingPippoHopRightToPose)
PHC_PIPPO_STATE(5, updateEndingPippoWaitBeforeIdleAnimA)
PHC_PIPPO_STATE(6, updateEndingPippoWaitBeforeIdleAnimB)
PHC_PIPPO_STATE(7, startEndingPippoIdleAfterAnim)
PHC_PIPPO_STATE(8, updateEndingPippoSlideLeftToIdle)
PHC_PIPPO_STATE(9, waitEndingPippoPhase17)
PHC_PIPPO_STATE(10, updateEndingPippoSlideRightUntilPhase18)
PHC_PIPPO_STATE(11, startEndingPippoHandshakeLoop)
PHC_PIPPO_STATE(12, updateEndingPippoHandshakeLoopFirst)
PHC_PIPPO_STATE(13, updateEndingPippoHandshakeLoopSecond)
PHC_PIPPO_STATE(14, updateEndingPippoHandshakeLoopThird)
PHC_PIPPO_STATE(15, waitEndingPippoHandshakeExit)
PHC_PIPPO_STATE(16, updateEndingPippoStepBackAfterHandshake)
PHC_PIPPO_STATE(17, updateEndingPippoWaitBeforePhase1C)
PHC_PIPPO_STATE(18, waitEndingPippoPhase1C)
PHC_PIPPO_STATE(19, updateEndingPippoRepeatAnimThenVanish)
PHC_PIPPO_STATE(20, updateEndingPippoExitLeftSetPhase1D)
PHC_PIPPO_STATE(21, waitEndingPippoPhase1E)
PHC_PIPPO_STATE(22, updateEndingPippoSlideLeftThenVanish)
PHC_PIPPO_STATE(23, startEndingPippoVanishReturn)
PHC_PIPPO_STATE(24, updateEndingPippoWaitBeforeVanishReturn)
PHC_PIPPO_STATE(25, updateEndingPippoAfterVanishWait)
PHC_PIPPO_STATE(26, updateEndingPippoExitLeftAfterPhase21)
PHC_PIPPO_STATE(27, waitEndingPippoPhase21Aura)
PHC_PIPPO_STATE(28, updateEndingPippoDiagonalSlideSetPhase22)
PHC_PIPPO_STATE(29, waitEndingPippoBeforeDiagonalSlide)
PHC_PIPPO_STATE(30, updateEndingPippoSlideLeftSetPhase25)
PHC_PIPPO_STATE(31, startEndingPippoPhase26Slide)
PHC_PIPPO_STATE(32, updateEndingPippoSlideRightToPhase27Start)
PHC_PIPPO_STATE(33, updateEndingPippoWaitThenSetPhase27)
PHC_PIPPO_STATE(34, updateEndingPippoSlideLeftToMarker)
PHC_PIPPO_STATE(35, waitEndingPippoBeforeMarkerSlide)
PHC_PIPPO_STATE(36, updateEndingPippoSlideRightToMarker)
PHC_PIPPO_STATE(37, waitEndingPippoPhase28)
PHC_PIPPO_STATE(38, updateEndingPippoSlideRightToPose)
PHC_PIPPO_STATE(39, waitEndingPippoPhase2A)
PHC_PIPPO_STATE(40, updateEndingPippoSlideFarLeft)
PHC_PIPPO_STATE(41, updateEndingPippoRunLeftThenPhase2C)
PHC_PIPPO_STATE(42, updateEndingPippoWaitThenSetPhase2C)
PHC_PIPPO_STATE(43, updateEndingPippoDriftAfterPhase2D)
PHC_PIPPO_STATE(44, waitEndingPippoPhase2F)
PHC_PIPPO_STATE(45, updateEndingPippoVanishRetreat)
PHC_PIPPO_STATE(46, updateEndingPippoDashOffLeftSetPhase31)
PHC_PIPPO_STATE(47, waitEndingPippoPhase33Aura)
PHC_PIPPO_STATE(48, updateEndingPippoSlideLeftFromFarRight)
PHC_PIPPO_STATE(49, waitEndingPippoPhase38)
PHC_PIPPO_STATE(50, updateEndingPippoSlideRightToCenter)
PHC_PIPPO_STATE(51, waitEndingPippoPhase3A)
PHC_PIPPO_STATE(52, updateEndingPippoSlideLeftSetPhase3B)
PHC_PIPPO_STATE(53, updateEndingPippoHopRightToIdle)
PHC_PIPPO_STATE(54, updateEndingPippoWaitBeforeIdleAnim1)
PHC_PIPPO_STATE(55, updateEndingPippoWaitBeforeIdleAnim2)
PHC_PIPPO_STATE(56, updateEndingPippoWaitBeforePhase3D)
PHC_PIPPO_STATE(57, updateEndingPippoPhase3DPrep)
PHC_PIPPO_STATE(58, updateEndingPippoSetPhase3D)
PHC_PIPPO_STATE(59, waitEndingPippoPhase3E)
PHC_PIPPO_STATE(60, updateEndingPippoPhase3FAnim1)
PHC_PIPPO_STATE(61, updateEndingPippoPhase3FAnim2)
PHC_PIPPO_STATE(62, updateEndingPippoPhase3FAnim3)
PHC_PIPPO_STATE(63, updateEndingPippoWaitBeforePhase40)
PHC_PIPPO_STATE(64, waitEndingPippoPhase40)
PHC_PIPPO_STATE(65, updateEndingPippoStartFinalPose)
PHC_PIPPO_STATE(66, updateEndingPippoFinalPose)
#undef PHC_PIPPO_STATE

}  // namespace game
