// Oriel's part of the ending: she enters from the right behind her tumbling
// snowboard, blinks, takes her turns in the handshake relay (tokens 1 and 3)
// until she ends it with 5, rides with her board drawn under her, crosses the
// stage and ends in her final pose. One row per state, in the cast frame's
// row form; the held replays, the blink, the relay's hops and the triple play
// of row 34 go through bespoke host functions.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

using namespace cast;

// Plays Oriel's ending from a table of fifty rows, in which row 0 stands for the init and a state
// function picks its row by fixed index. Most rows are built from shared actions; the functions
// here cover replays, blinking, board drawing and the relay. In the relay, rows 10, 11 and 12 go
// round in a ring: wait for the token, hop, finish the animation and pass the token on, until
// endHop breaks out to row 13. stepCounter and auxCounter are reused for different purposes, so
// the values that one row leaves behind matter to later ones.
constexpr int16_t kSlot = kEndingOrielSlot;
constexpr uint32_t kUnusedDrawArgument = 11;
// Compared with auxCounter, which endHop raises after each hop made on token 3. With 13 of those
// done, the next hop on token 1 is the one that ends the relay.
constexpr uint16_t kLastLeftwardHop = 13;

uint16_t u16At(const uint8_t* rdram, uint32_t task, Field<uint16_t> word) { return load(rdram, task + word); }
void setU16At(uint8_t* rdram, uint32_t task, Field<uint16_t> word, uint32_t value) {
    store(rdram, task + word, static_cast<uint16_t>(value));
}
uint8_t token(const uint8_t* rdram) { return load(rdram, endingHandshakeLoopCount); }
// Copies the task's position words to the model; changing the words alone does not move it. posY
// is read explicitly as int32_t here, while the hop code does its arithmetic on it unsigned.
void setModelPosition(uint8_t* rdram, uint32_t task) {
    setMainMenuSceneModelPosition(rdram, kSlot, load(rdram, task + ending_cast_actor::posX),
                                  load_as<int32_t>(rdram, task + ending_cast_actor::posY),
                                  load(rdram, task + ending_cast_actor::posZ));
}
void setModelRotation(uint8_t* rdram, uint32_t task) {
    setMainMenuSceneModelRotation(rdram, kSlot, load(rdram, task + ending_cast_actor::rotX),
                                  load(rdram, task + ending_cast_actor::rotY),
                                  load(rdram, task + ending_cast_actor::rotZ));
}

// The count idiom up to k on stepCounter; whether it got there.
bool countTo(uint8_t* rdram, uint32_t task, uint16_t k) {
    // Returns true on the one call that moves the counter from k - 1 to k. With k = 16 and a
    // counter at 0, fifteen calls return false and the sixteenth true. The counter is left at k
    // and would count on past it, so both callers set it back to 0 themselves.
    const uint16_t old = u16At(rdram, task, ending_cast_actor::stepCounter);
    if (old == static_cast<uint16_t>(k - 1)) {
        setU16At(rdram, task, ending_cast_actor::stepCounter, k);
        return true;
    }
    setU16At(rdram, task, ending_cast_actor::stepCounter, old + 1u);
    return false;
}
// Rows 2 and 3 while waiting: 16 held frames, then animation 39 again.
void heldReplay(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    // The order of the two conditions matters: countTo changes the counter, so it may run only on
    // held frames. Row 2 leaves without clearing the count or changing the animation, so a hold
    // begun there simply goes on in row 3.
    if (frame.lastStep == 1 && countTo(rdram, task, 16)) {
        setU16At(rdram, task, ending_cast_actor::stepCounter, 0);
        setMainMenuSceneModelAnimation(rdram, kSlot, 39);
    }
}
bool arrivedAt224ElseReplay(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    // The same as at or below 0xE00000, which is 224.0 in 16.16. The row has already moved her by
    // -4.5 when this runs, and its leaving actions set her to 224.0 exactly.
    if (load(rdram, task + ending_cast_actor::posX) < 0xE00001) {
        return true;
    }
    heldReplay(rdram, task, frame);
    return false;
}
bool phase15ElseReplay(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    // Returning before heldReplay keeps animation 39 from being started on the frame in which the
    // row leaves for animation 40.
    if (load(rdram, endingCreditsPhase) == 0x15) {
        return true;
    }
    heldReplay(rdram, task, frame);
    return false;
}

void launchBoard(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The board starts 4.5 (0x48000) to the right of her, as far as row 2 moves her in one frame,
    // at a height of 72.0 and a depth of -9.0. The sum is made unsigned so that an overflow would
    // wrap instead of being undefined. Model and texture come from the same task words that the
    // board draws use later.
    spawnEndingCreditsTumblingSnowboard(
        rdram, static_cast<int32_t>(load_as<uint32_t>(rdram, task + ending_cast_actor::posX) + 0x48000u), 0x480000,
        -0x90000, static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardModel)),
        static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardTexture)), 2);
}
void poofOnSecondFrame(uint8_t* rdram, uint32_t task, const CastAction&) {
    // Row 3 cleared the counter, and row 4 increments it just before this call, so 2 means the
    // second moving frame. Both actions stand under ifStep0, so a held animation cannot leave the
    // count at 2 and spawn the poof again.
    if (u16At(rdram, task, ending_cast_actor::stepCounter) == 2) {
        spawnEndingCreditsCharacterVanishPoof(rdram, -20, -64, static_cast<uint8_t>(kSlot), 1);
    }
}

// The blink: the same draw, queued through the viewport-0 form after the
// first frame of each run.
void blinkDraw(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The row adds 1 to auxCounter after this draw, so 0 is seen on the first frame of a run.
    // Moving that increment ahead of the draw would lose the plain form.
    if (u16At(rdram, task, ending_cast_actor::auxCounter) == 0) {
        addMainMenuSceneModelDrawCallback(rdram, kSlot);
    } else {
        addMainMenuSceneModelDrawCallbackForViewport0(rdram, kSlot);
    }
}
bool secondBlinkEnd(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    if (frame.lastStep != 1) {
        return false;
    }
    // Clearing auxCounter makes the next run begin with the plain draw again. On the final pass it
    // also leaves the 0 from which the relay counts its leftward hops, since rows 7 to 10 do not
    // write it.
    setU16At(rdram, task, ending_cast_actor::auxCounter, 0);
    setU16At(rdram, task, ending_cast_actor::stepCounter, u16At(rdram, task, ending_cast_actor::stepCounter) + 1u);
    // stepCounter counts finished plays here, starting from the 0 that row 4 left: the first end
    // makes it 1 and starts animation 55 again, the second makes it 2 and leaves.
    if (u16At(rdram, task, ending_cast_actor::stepCounter) >= 2) {
        return true;
    }
    setMainMenuSceneModelAnimation(rdram, kSlot, 55);
    return false;
}

void boardDraw(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The board's model and texture are read from the task at each draw, so a change to those
    // words shows from the next queued draw on.
    addMainMenuSceneModelTexturedDrawCallbackWithUnusedArg(
        rdram, kSlot, static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardModel)),
        static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardTexture)), kUnusedDrawArgument);
}
void boardDrawShort(uint8_t* rdram, uint32_t task, const CastAction&) {
    addMainMenuSceneModelTexturedDrawCallback(
        rdram, kSlot, static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardModel)),
        static_cast<int16_t>(u16At(rdram, task, ending_cast_actor::boardTexture)));
}

// ---- The relay ----
bool herTurn(uint8_t* rdram, uint32_t, const CastFrame&) { return token(rdram) == 1 || token(rdram) == 3; }
// Row 10's leaving: the hop's animation; the first arrival (row 9 left the
// count at 15) starts high with two steps to go.
void startHop(uint8_t* rdram, uint32_t task, const CastAction&) {
    store(rdram, task + ending_cast_actor::rotY, 1024);
    // Row 9 leaves 15 in the counter on purpose of this check, and hopPasses later sets it to 0,
    // so the branch is taken once. Starting at count 2 and height 18.0 (0x120000) matches a hop
    // whose two rising steps are done: the next passes bring her to 9.0 and 0, and she moves 32.0
    // to the right instead of 64.0.
    if (token(rdram) == 1 && u16At(rdram, task, ending_cast_actor::stepCounter) == 15) {
        setMainMenuSceneModelAnimation(rdram, kSlot, 57);
        setU16At(rdram, task, ending_cast_actor::stepCounter, 2);
        store(rdram, task + ending_cast_actor::posY, 0x120000);
    } else if (token(rdram) == 1) {
        setMainMenuSceneModelAnimation(rdram, kSlot, 61);
    } else {
        setMainMenuSceneModelAnimation(rdram, kSlot, 59);
    }
    // Copies the new rotY to the model; it is shared by the three branches, so it has to come
    // after them.
    setModelRotation(rdram, task);
}
int passesPerFrame(const uint8_t* rdram, uint32_t task) {
    // The relay doubles its speed after three leftward hops. A full hop needs five passes: five
    // frames at first, later three, since the fifth pass ends the third frame early.
    return u16At(rdram, task, ending_cast_actor::auxCounter) < 3 ? 1 : 2;
}
// Row 11: one or two passes of the hop; passes when the hop is over.
bool hopPasses(uint8_t* rdram, uint32_t task, const CastFrame&) {
    // Row 11 lists nothing but test(), so stepping, drawing and moving all happen in this loop.
    // The number of passes is fixed before it starts.
    const int passes = passesPerFrame(rdram, task);
    for (int pass = 0; pass < passes; ++pass) {
        stepMainMenuSceneModelAnimation(rdram, kSlot);
        addMainMenuSceneModelDrawCallback(rdram, kSlot);
        const uint16_t count = static_cast<uint16_t>(u16At(rdram, task, ending_cast_actor::stepCounter) + 1);
        setU16At(rdram, task, ending_cast_actor::stepCounter, count);
        // Passes 1 to 4 move her 16.0 sideways each. The height changes by 9.0 a pass, up on 1 and
        // 2 and down on 3 and 4, so a full hop goes 9, 18, 9, 0 and covers 64.0.
        if (count < 5) {
            // Token 5 counts as rightward because the token can change from 1 to 5 in the middle
            // of a hop; without it the fourth pass would carry her back to the left.
            const bool right = token(rdram) == 1 || token(rdram) == 5;
            const uint32_t x = load_as<uint32_t>(rdram, task + ending_cast_actor::posX);
            store(rdram, task + ending_cast_actor::posX, right ? x + 0x100000u : x - 0x100000u);
            const uint32_t y = load(rdram, task + ending_cast_actor::posY);
            store(rdram, task + ending_cast_actor::posY, count < 3 ? y + 0x90000u : y - 0x90000u);
            setModelPosition(rdram, task);
            // Announces the end of the relay during the last hop, on its third pass. The hop still
            // finishes normally, and endHop then finds 5 and leaves the ring.
            if (u16At(rdram, task, ending_cast_actor::auxCounter) == kLastLeftwardHop && token(rdram) == 1 &&
                count == 3) {
                store(rdram, endingHandshakeLoopCount, 5);
            }
            continue;
        }
        // The fifth pass lands her. It returns at once, so a second pass in the same frame is
        // dropped, and it clears the counter so that the next hop starts from 0 and startHop does
        // not take it for the first arrival.
        if (count == 5) {
            setU16At(rdram, task, ending_cast_actor::stepCounter, 0);
            store(rdram, task + ending_cast_actor::posY, 0);
            setModelPosition(rdram, task);
            return true;
        }
    }
    return false;
}
// Row 11's leaving (the next state is row 12 unless the relay ends here).
void endHop(uint8_t* rdram, uint32_t task, const CastAction&) {
    // These are the hops to the right, with 5 standing for the last of them; the other branch is
    // for token 3.
    if (token(rdram) == 1 || token(rdram) == 5) {
        setMainMenuSceneModelAnimation(rdram, kSlot, 58);
    } else {
        setMainMenuSceneModelAnimation(rdram, kSlot, 60);
        // Only leftward hops are counted. The thirteenth makes this 13 while the token is still 3,
        // so the relay does not end here but on the following hop to the right.
        setU16At(rdram, task, ending_cast_actor::auxCounter, u16At(rdram, task, ending_cast_actor::auxCounter) + 1u);
    }
    // Replaces what was chosen above: animation 62 instead of 58, and row 13 instead of row 12.
    // This depends on the row's own next state being installed before its leaving actions run. Row
    // 12 is skipped, so its incrementToken() does not run and she leaves the token at 5.
    if (u16At(rdram, task, ending_cast_actor::auxCounter) == kLastLeftwardHop && token(rdram) == 5) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingOrielSlideRightSetPhase1A);
        setMainMenuSceneModelAnimation(rdram, kSlot, 62);
        setU16At(rdram, task, ending_cast_actor::auxCounter, 0);
    }
}
// Row 12: one or two steps; the last one's result counts.
bool turnAnimationEnded(uint8_t* rdram, uint32_t task, const CastFrame&) {
    int32_t done = 0;
    // Row 12 has no step() action, because the steps are made here at the relay's current speed.
    // Judging by the last step is enough, since an ended animation keeps reporting 1 while it is
    // held, which the held-frame counts of other rows rely on too.
    for (int pass = passesPerFrame(rdram, task); pass > 0; --pass) {
        done = stepMainMenuSceneModelAnimation(rdram, kSlot);
    }
    return done == 1;
}

// Row 21: animated frames at phase 0x1D count to 3, then 0x1E.
void countTo1E(uint8_t* rdram, uint32_t task, const CastAction&) {
    // The phase is checked first, so the counter stands still outside 0x1D. Row 21 calls this
    // under ifStep0, so held frames do not count either. Writing 0x1E closes the check, and the
    // phase is written once.
    if (load(rdram, endingCreditsPhase) == 0x1D && countTo(rdram, task, 3)) {
        setU16At(rdram, task, ending_cast_actor::stepCounter, 0);
        setEndingCreditsPhase(rdram, 0x1E);
    }
}
// Row 32: an end of animation 75 at or left of 128.0 leaves; right of it the
// animation plays again.
bool endAtOrLeftOf128(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    if (frame.lastStep != 1) {
        return false;
    }
    // At or below 128.0. She starts at 400.0 and moves 2.5 a frame, so she needs at least 109
    // frames to get there, and then goes on until the current play ends. Leaving at the crossing
    // itself would cut animation 75 short.
    if (load(rdram, task + ending_cast_actor::posX) < 0x800001) {
        return true;
    }
    setMainMenuSceneModelAnimation(rdram, kSlot, 75);
    return false;
}
// Row 34: each held frame counts; at 28 and 56 the animation plays again, at
// 84 the state leaves.
bool thirdHoldDone(uint8_t* rdram, uint32_t task, const CastFrame& frame) {
    if (frame.lastStep != 1) {
        return false;
    }
    const uint16_t count = static_cast<uint16_t>(u16At(rdram, task, ending_cast_actor::stepCounter) + 1);
    setU16At(rdram, task, ending_cast_actor::stepCounter, count);
    // Row 33 cleared the counter. It pauses while the animation plays and moves on held frames: 28
    // gives 28 / 28 = 1 and a replay, 56 gives 2 and another, 84 gives 3 and leaves. The 84 stays
    // behind until row 42 clears it; the rows between have no count test.
    if (count % 28 != 0) {
        return false;
    }
    if (count / 28 >= 3) {
        return true;
    }
    setMainMenuSceneModelAnimation(rdram, kSlot, 74);
    return false;
}
// Row 36: in depth while right of -64.0, back up towards 0 left of it.
void dip(uint8_t* rdram, uint32_t task, const CastAction&) {
    const uint32_t z = load_as<uint32_t>(rdram, task + ending_cast_actor::posZ);
    // From -64.0 rightwards she goes 4.5 deeper a frame. The depth is held unsigned for the
    // arithmetic, so the sign test below needs its cast.
    if (load(rdram, task + ending_cast_actor::posX) >= -0x400000) {
        store(rdram, task + ending_cast_actor::posZ, z - 0x48000u);
    } else if (static_cast<int32_t>(z) < 0) {
        // Adds 7.0 a frame as long as the depth is negative, and may step past 0: -4.5 becomes 2.5
        // and then stays. Row 37 sets the depth anew, so the remainder does not build up.
        store(rdram, task + ending_cast_actor::posZ, z + 0x70000u);
    }
}

constexpr CastAction board() { return call(boardDraw); }

}  // namespace

// A const array at namespace scope is private to its file by default; this declaration gives it
// external linkage.
extern const EndingCastRow kOrielStates[50];
// The index is the state number used by the wrappers below, so a row put in between shifts all
// later ones. Actions run in order, and those before test() have taken effect when it judges: row
// 22 goes from 200.0 to -160.0 at 6.0 a frame and leaves on the 60th. Lists without setPosition()
// change the task's words but not the model, as row 37 does while she is out of the picture. Two
// phases tie her to Borin: row 41 waits for the 0x3A he writes, and row 47 writes the 0x40 he
// waits for.
const EndingCastRow kOrielStates[50] = {
    {addr::initEndingCreditsOriel, kSlot, CastKind::Spawn, never(), {}, {}, addr::waitEndingOrielPhase13},
    {addr::waitEndingOrielPhase13,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x13),
     {test()},
     {call(launchBoard)},
     addr::updateEndingOrielSlideLeftSetPhase14},
    {addr::updateEndingOrielSlideLeftSetPhase14,
     kSlot,
     CastKind::Slide,
     predicate(arrivedAt224ElseReplay),
     {step(), add(ending_cast_actor::posX, -0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0xE00000), setPhase(0x14)},
     addr::waitEndingOrielPhase15},
    {addr::waitEndingOrielPhase15,
     kSlot,
     CastKind::PhaseWait,
     predicate(phase15ElseReplay),
     {step(), draw(), test()},
     {setCounter(0), setAngle(ending_cast_actor::rotY, 1024), setRotation(), animation(40)},
     addr::updateEndingOrielSlideRightUntilPhase16},
    {addr::updateEndingOrielSlideRightUntilPhase16,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x16),
     {step(), ifStep0(add(ending_cast_actor::posX, 0x48000)), ifStep0(setPosition()), ifStep0(incrementCounter()),
      ifStep0(call(poofOnSecondFrame)), test(), draw()},
     {setCounter(0), animation(54)},
     addr::updateEndingOrielStartBlinkLoop},
    // 5
    {addr::updateEndingOrielStartBlinkLoop,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {setAngle(ending_cast_actor::auxCounter, 0), animation(55)},
     addr::updateEndingOrielBlinkThenSlideLeft},
    {addr::updateEndingOrielBlinkThenSlideLeft,
     kSlot,
     CastKind::RepeatAnimation,
     predicate(secondBlinkEnd),
     {step(), call(blinkDraw), addAngle(ending_cast_actor::auxCounter, 1), test()},
     {setCounter(0), animation(15), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingOrielSlideLeftUntilPhase17},
    // The draw comes before the move: the drawn place lags a frame.
    {addr::updateEndingOrielSlideLeftUntilPhase17,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x2D0000),
     {loop(), draw(), add(ending_cast_actor::posX, -0x30000), add(ending_cast_actor::posZ, -0x10000), test(),
      setPosition()},
     {set(ending_cast_actor::posX, 0x2D0000), set(ending_cast_actor::posZ, -0x20000), animation(56),
      setAngle(ending_cast_actor::rotY, 1024), setRotation(), setPhase(0x17)},
     addr::updateEndingOrielWaitThenSetPhase18},
    {addr::updateEndingOrielWaitThenSetPhase18,
     kSlot,
     CastKind::FrameCountWait,
     count(10),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), setPhase(0x18)},
     addr::waitEndingOrielPhase19},
    {addr::waitEndingOrielPhase19,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {draw(), test()},
     {setPosition(), setPhase(0x19)},
     addr::startEndingOrielHandshakeLoop},
    // 10: the relay.
    {addr::startEndingOrielHandshakeLoop,
     kSlot,
     CastKind::HandshakeWait,
     predicate(herTurn),
     {draw(), test()},
     {call(startHop)},
     addr::updateEndingOrielHandshakeLoop},
    {addr::updateEndingOrielHandshakeLoop,
     kSlot,
     CastKind::HandshakeHop,
     predicate(hopPasses),
     {test()},
     {call(endHop)},
     addr::updateEndingOrielHandshakeAnimComplete},
    {addr::updateEndingOrielHandshakeAnimComplete,
     kSlot,
     CastKind::AnimationEndWait,
     predicate(turnAnimationEnded),
     {test(), draw()},
     {incrementToken()},
     addr::startEndingOrielHandshakeLoop},
    {addr::updateEndingOrielSlideRightSetPhase1A,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {add(ending_cast_actor::posX, 0x100000), setPosition(), step(), draw(), add(ending_cast_actor::posY, 0x50000),
      test()},
     {setCounter(0), animation(63), setPhase(0x1A)},
     addr::updateEndingOrielHopRightToPose},
    {addr::updateEndingOrielHopRightToPose,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), incrementCounter(), add(ending_cast_actor::posX, 0x70000), hop(ending_cast_actor::posY, 0x50000), test(),
      setPosition(), draw()},
     {setCounter(0), animation(64)},
     addr::updateEndingOrielHopRightToIdle},
    // 15
    {addr::updateEndingOrielHopRightToIdle,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), ifStep0(add(ending_cast_actor::posX, 0x40000)), ifStep0(setPosition()), draw(), test()},
     {},
     addr::updateEndingOrielWaitBeforePhase1B},
    {addr::updateEndingOrielWaitBeforePhase1B,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {draw(), test()},
     {setCounter(0), animation(65), setPhase(0x1B)},
     addr::updateEndingOrielAfterIntroAnim1},
    {addr::updateEndingOrielAfterIntroAnim1,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), call(boardDrawShort), test()},
     {animation(66)},
     addr::updateEndingOrielAfterIntroAnim2},
    {addr::updateEndingOrielAfterIntroAnim2,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), call(boardDrawShort), test()},
     {animation(73), add(ending_cast_actor::posX, -0x140000)},
     addr::updateEndingOrielSlideLeftSetPhase1C},
    {addr::updateEndingOrielSlideLeftSetPhase1C,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0xC80000),
     {loop(), add(ending_cast_actor::posX, -0x18000), test(), setPosition(), board()},
     {set(ending_cast_actor::posX, 0xC80000), setPhase(0x1C)},
     addr::waitEndingOrielPhase1D},
    // 20
    {addr::waitEndingOrielPhase1D,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x1D),
     {board(), test()},
     {animation(74)},
     addr::updateEndingOrielRepeatAnimUntilPhase20},
    {addr::updateEndingOrielRepeatAnimUntilPhase20,
     kSlot,
     CastKind::RepeatAnimation,
     phaseIs(0x20),
     {step(), board(), ifStep0(call(countTo1E)), ifStep1(animation(74)), test()},
     {setCounter(0), animation(75)},
     addr::updateEndingOrielSlideLeftToFarLeft},
    {addr::updateEndingOrielSlideLeftToFarLeft,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0xA00000),
     {loop(), add(ending_cast_actor::posX, -0x60000), test(), setPosition(), board()},
     {set(ending_cast_actor::posX, -0xA00000)},
     addr::updateEndingOrielSlideRightSetPhase21},
    {addr::updateEndingOrielSlideRightSetPhase21,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x800000),
     {loop(), add(ending_cast_actor::posX, 0x28000), test(), call(setPhasePast, 0x200000, 0x20, 0x21, 1), setPosition(),
      board()},
     {set(ending_cast_actor::posX, 0x800000), setCounter(0)},
     addr::waitEndingOrielPhase23},
    {addr::waitEndingOrielPhase23,
     kSlot,
     CastKind::FrameCountWait,
     count(45),
     {loop(), board(), ifPhase(0x23, test())},
     {setCounter(0)},
     addr::updateEndingOrielSlideRightToPhase23Wait},
    // 25
    {addr::updateEndingOrielSlideRightToPhase23Wait,
     kSlot,
     CastKind::FrameCountWait,
     count(30),
     {loop(), add(ending_cast_actor::posX, 0x28000), setPosition(), test(), board()},
     {setCounter(0)},
     addr::updateEndingOrielSlideLeftAfterPause},
    {addr::updateEndingOrielSlideLeftAfterPause,
     kSlot,
     CastKind::FrameCountWait,
     count(45),
     {loop(), add(ending_cast_actor::posX, -0x28000), setPosition(), test(), board()},
     {setCounter(0)},
     addr::updateEndingOrielSlideRightAfterPause},
    {addr::updateEndingOrielSlideRightAfterPause,
     kSlot,
     CastKind::FrameCountWait,
     count(40),
     {loop(), add(ending_cast_actor::posX, 0x20000), setPosition(), test(), board()},
     {setCounter(0)},
     addr::updateEndingOrielSlideLeftToPose},
    {addr::updateEndingOrielSlideLeftToPose,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x800000),
     {loop(), add(ending_cast_actor::posX, -0x28000), test(), setPosition(), board()},
     {set(ending_cast_actor::posX, 0x800000)},
     addr::updateEndingOrielWaitBeforeSlideRight},
    {addr::updateEndingOrielWaitBeforeSlideRight,
     kSlot,
     CastKind::FrameCountWait,
     count(65),
     {loop(), board(), test()},
     {setCounter(0)},
     addr::updateEndingOrielSlideRightSetPhase28},
    // 30
    {addr::updateEndingOrielSlideRightSetPhase28,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x1900000),
     {loop(), add(ending_cast_actor::posX, 0x28000), test(), setPosition(), board()},
     {set(ending_cast_actor::posX, 0x1900000), setPhase(0x28)},
     addr::waitEndingOrielPhase2C},
    {addr::waitEndingOrielPhase2C,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2C),
     {test()},
     {animation(75), setCounter(0)},
     addr::updateEndingOrielRunLeftSetPhase2D},
    // Leaves where the last play left her, unclamped.
    {addr::updateEndingOrielRunLeftSetPhase2D,
     kSlot,
     CastKind::AnimationEndWait,
     predicate(endAtOrLeftOf128),
     {step(), add(ending_cast_actor::posX, -0x28000), test(), setPosition(), board()},
     {setCounter(0), setPhase(0x2D)},
     addr::updateEndingOrielWaitBeforePhase2E},
    {addr::updateEndingOrielWaitBeforePhase2E,
     kSlot,
     CastKind::FrameCountWait,
     count(15),
     {test(), draw()},
     {setCounter(0), animation(74)},
     addr::updateEndingOrielSlideLeftSetPhase2E},
    {addr::updateEndingOrielSlideLeftSetPhase2E,
     kSlot,
     CastKind::RepeatAnimation,
     predicate(thirdHoldDone),
     {step(), ifStep0(add(ending_cast_actor::posX, -0xA000)), test(), setPosition(), board()},
     {setPhase(0x2E)},
     addr::waitEndingOrielPhase31},
    // 35
    {addr::waitEndingOrielPhase31,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x31),
     {step(), board(), test()},
     {animation(75)},
     addr::updateEndingOrielSlideLeftFromFarRight},
    {addr::updateEndingOrielSlideLeftFromFarRight,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, -0x1900000),
     {loop(), add(ending_cast_actor::posX, -0x48000), call(dip), test(), call(setPhasePast, -0xF00000, 0x31, 0x32, -1),
      setPosition(), board()},
     {set(ending_cast_actor::posX, -0x1900000)},
     addr::waitEndingOrielPhase35},
    {addr::waitEndingOrielPhase35,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x35),
     {test()},
     {set(ending_cast_actor::posX, 0x1900000), set(ending_cast_actor::posZ, -0x80000)},
     addr::updateEndingOrielSlideLeftSetPhase36},
    {addr::updateEndingOrielSlideLeftSetPhase36,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0xA00000),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), staying(call(setPhasePast, 0x1300000, 0x35, 0x36, -1)),
      setPosition(), board()},
     {set(ending_cast_actor::posX, 0xA00000)},
     addr::waitEndingOrielPhase38},
    {addr::waitEndingOrielPhase38,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x38),
     {loop(), board(), test()},
     {},
     addr::updateEndingOrielSlideToCenter},
    // 40
    {addr::updateEndingOrielSlideToCenter,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0xE00000),
     {loop(), add(ending_cast_actor::posX, 0x24000), test(), setPosition(), board()},
     {set(ending_cast_actor::posX, 0xE00000)},
     addr::waitEndingOrielPhase3A},
    {addr::waitEndingOrielPhase3A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3A),
     {loop(), board(), test()},
     {},
     addr::updateEndingOrielExitUntilPhase3C},
    {addr::updateEndingOrielExitUntilPhase3C,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3C),
     {loop(), add(ending_cast_actor::posX, -0xA8000), test(), setPosition(), board()},
     {setCounter(0), animation(92), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingOrielTumbleToPhase3C},
    {addr::updateEndingOrielTumbleToPhase3C,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), add(ending_cast_actor::posX, 0x76000), hop(ending_cast_actor::posY, 0x80000),
      add(ending_cast_actor::posZ, -0x60000), incrementCounter(), setPosition(), draw(), test()},
     {setCounter(0), animation(93)},
     addr::updateEndingOrielSpinUntilPhase3F},
    {addr::updateEndingOrielSpinUntilPhase3F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3F),
     {step(), ifStep0(add(ending_cast_actor::posX, 0x18000)), ifStep0(setPosition()), test(), draw()},
     {setCounter(0), animation(87)},
     addr::updateEndingOrielWaitPhase3FAnim},
    // 45
    {addr::updateEndingOrielWaitPhase3FAnim,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), ifStep1(test()), ifStep0(add(ending_cast_actor::posZ, 0x80000)), setPosition(), draw()},
     {setCounter(0), animation(88)},
     addr::updateEndingOrielWaitBeforePhase40Prep},
    {addr::updateEndingOrielWaitBeforePhase40Prep,
     kSlot,
     CastKind::FrameCountWait,
     count(27),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(89), call(cast_calls::phaseAdvanceSparkle, 48, -91)},
     addr::updateEndingOrielPhase40Prep},
    {addr::updateEndingOrielPhase40Prep,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(90), setPhase(0x40)},
     addr::updateEndingOrielStartFinalPose},
    {addr::updateEndingOrielStartFinalPose,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x41),
     {step(), draw(), test()},
     {animation(91), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingOrielFinalPose},
    {addr::updateEndingOrielFinalPose, kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0},
};

// Writes the spawn words, sets up the model in her slot and then passes on her first state. Row 0
// names the same next state, but this function does not read it from there, so the two have to be
// changed together.
PHC_STEP_FUNCTION(initEndingCreditsOriel, CastSpawnState) {
    self.task = arg(ctx, 0);
    writeEndingCastSpawnWords(rdram, self.task, kEndingOrielSpawn);
    PHC_CALL(initMainMenuSceneModel, kSlot, kSlot);
    finishEndingCastSpawn(rdram, self.task, kEndingOrielSpawn, addr::waitEndingOrielPhase13);
    PHC_END;
}

// Binds a function to a row by number and registers it. Nothing compares the name with the row's
// state field, so a wrong number would compile and play another state's row. Borin's wrappers
// search by address instead and do not depend on order.
#define PHC_ORIEL_STATE(N, name)                                                                   \
    void name(uint8_t* rdram, uint32_t task) { runEndingCastState(rdram, task, kOrielStates[N]); } \
    PHC_PLAIN_FUNCTION(name)
// Counting starts at 1 because row 0 belongs to the init, which is a step function of its own.
PHC_ORIEL_STATE(1, waitEndingOrielPhase13)
PHC_ORIEL_STATE(2, updateEndingOrielSlideLeftSetPhase14)
PHC_ORIEL_STATE(3, waitEndingOrielPhase15)
PHC_ORIEL_STATE(4, updateEndingOrielSlideRightUntilPhase16)
PHC_ORIEL_STATE(5, updateEndingOrielStartBlinkLoop)
PHC_ORIEL_STATE(6, updateEndingOrielBlinkThenSlideLeft)
PHC_ORIEL_STATE(7, updateEndingOrielSlideLeftUntilPhase17)
PHC_ORIEL_STATE(8, updateEndingOrielWaitThenSetPhase18)
PHC_ORIEL_STATE(9, waitEndingOrielPhase19)
PHC_ORIEL_STATE(10, startEndingOrielHandshakeLoop)
PHC_ORIEL_STATE(11, updateEndingOrielHandshakeLoop)
PHC_ORIEL_STATE(12, updateEndingOrielHandshakeAnimComplete)
PHC_ORIEL_STATE(13, updateEndingOrielSlideRightSetPhase1A)
PHC_ORIEL_STATE(14, updateEndingOrielHopRightToPose)
PHC_ORIEL_STATE(15, updateEndingOrielHopRightToIdle)
PHC_ORIEL_STATE(16, updateEndingOrielWaitBeforePhase1B)
PHC_ORIEL_STATE(17, updateEndingOrielAfterIntroAnim1)
PHC_ORIEL_STATE(18, updateEndingOrielAfterIntroAnim2)
PHC_ORIEL_STATE(19, updateEndingOrielSlideLeftSetPhase1C)
PHC_ORIEL_STATE(20, waitEndingOrielPhase1D)
PHC_ORIEL_STATE(21, updateEndingOrielRepeatAnimUntilPhase20)
PHC_ORIEL_STATE(22, updateEndingOrielSlideLeftToFarLeft)
PHC_ORIEL_STATE(23, updateEndingOrielSlideRightSetPhase21)
PHC_ORIEL_STATE(24, waitEndingOrielPhase23)
PHC_ORIEL_STATE(25, updateEndingOrielSlideRightToPhase23Wait)
PHC_ORIEL_STATE(26, updateEndingOrielSlideLeftAfterPause)
PHC_ORIEL_STATE(27, updateEndingOrielSlideRightAfterPause)
PHC_ORIEL_STATE(28, updateEndingOrielSlideLeftToPose)
PHC_ORIEL_STATE(29, updateEndingOrielWaitBeforeSlideRight)
PHC_ORIEL_STATE(30, updateEndingOrielSlideRightSetPhase28)
PHC_ORIEL_STATE(31, waitEndingOrielPhase2C)
PHC_ORIEL_STATE(32, updateEndingOrielRunLeftSetPhase2D)
PHC_ORIEL_STATE(33, updateEndingOrielWaitBeforePhase2E)
PHC_ORIEL_STATE(34, updateEndingOrielSlideLeftSetPhase2E)
PHC_ORIEL_STATE(35, waitEndingOrielPhase31)
PHC_ORIEL_STATE(36, updateEndingOrielSlideLeftFromFarRight)
PHC_ORIEL_STATE(37, waitEndingOrielPhase35)
PHC_ORIEL_STATE(38, updateEndingOrielSlideLeftSetPhase36)
PHC_ORIEL_STATE(39, waitEndingOrielPhase38)
PHC_ORIEL_STATE(40, updateEndingOrielSlideToCenter)
PHC_ORIEL_STATE(41, waitEndingOrielPhase3A)
PHC_ORIEL_STATE(42, updateEndingOrielExitUntilPhase3C)
PHC_ORIEL_STATE(43, updateEndingOrielTumbleToPhase3C)
PHC_ORIEL_STATE(44, updateEndingOrielSpinUntilPhase3F)
PHC_ORIEL_STATE(45, updateEndingOrielWaitPhase3FAnim)
PHC_ORIEL_STATE(46, updateEndingOrielWaitBeforePhase40Prep)
PHC_ORIEL_STATE(47, updateEndingOrielPhase40Prep)
PHC_ORIEL_STATE(48, updateEndingOrielStartFinalPose)
PHC_ORIEL_STATE(49, updateEndingOrielFinalPose)
#undef PHC_ORIEL_STATE

}  // namespace game
