// Wrenna in the ending: hidden until phase 0x09, she walks in without a limit
// until 0x0B, vanishes, repeats an animation, starts her run dust and leaves
// right (0x0F); comes back at 0x11 and slides out left (0x12); runs in at 0x29,
// gets speed lines, drifts, vanishes, dashes (0x2F), turns under an aura and
// leaves (0x33); comes back at 0x36 (0x37), hops at 0x3C and plays her
// closing animations into the final pose at 0x41. Her rows are all regular.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

using namespace cast;

// Slot shared by the whole table: every row carries it, the poof and aura steps in the exit lists
// take it as an argument, and the spawn function passes it to the model initialiser. Keeping one
// alias means the model that is set up at spawn and the model the rows drive can't drift apart.
constexpr int16_t kSlot = kEndingWrennaSlot;
// Position in 16.16 fixed point: 0x190 is 400, so 0x1900000 is 400.0, and speeds in the rows use
// the same scale (0x60000 is 6.0 a step, 0x2800 is 0.15625). It is the limit of the slide in row 9
// and the starting x in row 24. From there row 25 moves by -0x48000, which is -4.5, and covers the
// 144 units down to 0x1000000 (256.0) in exactly 32 steps.
constexpr int32_t k400 = 0x1900000;
// The literal is above the int32_t maximum, so it is unsigned and needs the cast; 0xFE700000 minus
// 2^32 is -0x1900000, or -400.0. Without a signed negative value the at-or-below limits in rows 13
// and 23 would not describe the left side. Row 10 also places her here after she left at +400, so
// she returns from the opposite side: at 6.0 a step, row 11 needs 52 steps to cover the 312 units
// to 0xFFA80000 (-88.0).
constexpr int32_t kMinus400 = static_cast<int32_t>(0xFE700000u);

// Each row holds its own state address, the slot, the kind, the exit condition, the steps run
// while the state is active, the steps run on exit and the next state's address. The order of the
// active steps matters. Where setPosition() comes before test(), as in row 9, the model has
// already been placed when the exit list clamps posX. Where it comes after, as in row 15, the
// clamped value is what gets applied: 0x120000 is 18.0, so 17 steps from -400 reach -94, and the
// exit list pulls that back to -96.
constexpr EndingCastRow kRows[] = {
    // 1
    {addr::waitEndingWrennaPhase9,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x09),
     {test()},
     {},
     addr::updateEndingWrennaEnterUntilPhase0B},
    // 2: the walk has no limit; on leaving the model is not moved.
    {addr::updateEndingWrennaEnterUntilPhase0B,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0B),
     {add(ending_cast_actor::posX, 0x39435), test(), staying(setPosition()), staying(loop()), draw()},
     {animation(16), poof(10, -64, kSlot, 0)},
     addr::waitEndingWrennaPhase0C},
    // 3
    {addr::waitEndingWrennaPhase0C,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0C),
     {step(), ifStep0(add(ending_cast_actor::posZ, -0x60000)), ifStep0(setPosition()), test(), draw()},
     {animation(17)},
     addr::updateEndingWrennaWaitBeforeRepeatAnim},
    // 4
    {addr::updateEndingWrennaWaitBeforeRepeatAnim,
     kSlot,
     CastKind::FrameCountWait,
     count(70),
     {step(), test(), draw()},
     {setCounter(0), animation(18), delayedSparkle(-11, -88, 1)},
     addr::startEndingWrennaRepeatAnim},
    // 5
    {addr::startEndingWrennaRepeatAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), test(), draw()},
     {animation(19)},
     addr::updateEndingWrennaRepeatAnimThenVanish},
    // 6
    {addr::updateEndingWrennaRepeatAnimThenVanish,
     kSlot,
     CastKind::RepeatAnimation,
     repeatReached(3),
     {step(), ifStep1(repeatAnimation(19, 3)), test(), draw()},
     {setCounter(0), setPhase(0x0D), animation(20), poof(8, -64, kSlot, 0)},
     addr::updateEndingWrennaStartRunDust},
    // 7
    {addr::updateEndingWrennaStartRunDust,
     kSlot,
     CastKind::FrameCountWait,
     count(12),
     {step(), ifStep1(test()), draw()},
     {setCounter(0), animation(21), createTask(addr::initEndingCreditsWrennaRunDust)},
     addr::waitEndingWrennaPhase0E},
    // 8
    {addr::waitEndingWrennaPhase0E,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x0E),
     {loop(), draw(), test()},
     {animation(31)},
     addr::updateEndingWrennaExitRightSetPhase0F},
    // 9: the model keeps the unclamped position.
    {addr::updateEndingWrennaExitRightSetPhase0F,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, k400),
     {loop(), add(ending_cast_actor::posX, 0x60000), setPosition(), test(), draw()},
     {set(ending_cast_actor::posX, k400), setPhase(0x0F)},
     addr::waitEndingWrennaPhase11},
    // 10
    {addr::waitEndingWrennaPhase11,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x11),
     {test()},
     {set(ending_cast_actor::posX, kMinus400), setAngle(ending_cast_actor::rotY, 1024), setPosition(), setRotation(),
      animation(31)},
     addr::updateEndingWrennaSlideRightToPose},
    // 11
    {addr::updateEndingWrennaSlideRightToPose,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, static_cast<int32_t>(0xFFA80000u)),
     {loop(), add(ending_cast_actor::posX, 0x60000), setPosition(), test(), draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFA80000u))},
     addr::updateEndingWrennaWaitBeforeSlideFarLeft},
    // 12
    {addr::updateEndingWrennaWaitBeforeSlideFarLeft,
     kSlot,
     CastKind::FrameCountWait,
     count(50),
     {loop(), draw(), test()},
     {setCounter(0)},
     addr::updateEndingWrennaSlideFarLeftSetPhase12},
    // 13
    {addr::updateEndingWrennaSlideFarLeftSetPhase12,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus400),
     {add(ending_cast_actor::posX, -0x20000), setPosition(), test(), loop(), draw()},
     {setPhase(0x12), set(ending_cast_actor::posX, kMinus400)},
     addr::waitEndingWrennaPhase29},
    // 14: the depth is applied by the next state's first position.
    {addr::waitEndingWrennaPhase29,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x29),
     {test()},
     {animation(76), set(ending_cast_actor::posZ, 0xA0000)},
     addr::updateEndingWrennaRunRightThenPhase2A},
    // 15
    {addr::updateEndingWrennaRunRightThenPhase2A,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, static_cast<int32_t>(0xFFA00000u)),
     {loop(), add(ending_cast_actor::posX, 0x120000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, static_cast<int32_t>(0xFFA00000u)), setPhase(0x2A)},
     addr::waitEndingWrennaPhase2B},
    // 16
    {addr::waitEndingWrennaPhase2B,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2B),
     {loop(), draw(), test()},
     {animation(77), createTask(addr::initEndingCreditsWrennaSpeedLines)},
     addr::updateEndingWrennaDriftAfterPhase2D},
    // 17
    {addr::updateEndingWrennaDriftAfterPhase2D,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x2D),
     {step(), add(ending_cast_actor::posX, 0x2800), setPosition(), draw(), test()},
     {animation(79), poof(8, -64, kSlot, 0)},
     addr::updateEndingWrennaWaitPhase2EAnim},
    // 18
    {addr::updateEndingWrennaWaitPhase2EAnim,
     kSlot,
     CastKind::AnimationEndWait,
     animationEnded(),
     {step(), draw(), test()},
     {setCounter(0)},
     addr::waitEndingWrennaPhase2E},
    // 19
    {addr::waitEndingWrennaPhase2E,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {draw(), ifPhase(0x2E, test())},
     {setCounter(0), animation(80)},
     addr::updateEndingWrennaDashRightSetPhase2F},
    // 20
    {addr::updateEndingWrennaDashRightSetPhase2F,
     kSlot,
     CastKind::FrameCountWait,
     count(10),
     {step(), ifStep0(add(ending_cast_actor::posX, 0x20000)), ifStep1(test()), setPosition(), draw()},
     {setCounter(0), setPhase(0x2F)},
     addr::waitEndingWrennaPhase30Vanish},
    // 21
    {addr::waitEndingWrennaPhase30Vanish,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x30),
     {draw(), test()},
     {animation(81), poof(6, -64, kSlot, 0)},
     addr::waitEndingWrennaPhase32Aura},
    // 22: the depth goes back to 0 while animation 81 plays.
    {addr::waitEndingWrennaPhase32Aura,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x32),
     {step(), ifStep0(set(ending_cast_actor::posZ, 0)), setPosition(), draw(), test()},
     {animation(82), setAngle(ending_cast_actor::rotY, 3072), setRotation(), auraFlag(kSlot, 0),
      aura(19, -58, kSlot, 1)},
     addr::updateEndingWrennaSlideLeftSetPhase33},
    // 23
    {addr::updateEndingWrennaSlideLeftSetPhase33,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, kMinus400),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, kMinus400), setPhase(0x33)},
     addr::waitEndingWrennaPhase36},
    // 24
    {addr::waitEndingWrennaPhase36,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x36),
     {test()},
     {set(ending_cast_actor::posX, k400)},
     addr::updateEndingWrennaSlideLeftSetPhase37},
    // 25
    {addr::updateEndingWrennaSlideLeftSetPhase37,
     kSlot,
     CastKind::Slide,
     atOrBelow(ending_cast_actor::posX, 0x1000000),
     {loop(), add(ending_cast_actor::posX, -0x48000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x1000000), setPhase(0x37)},
     addr::waitEndingWrennaPhase38},
    // 26
    {addr::waitEndingWrennaPhase38,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x38),
     {loop(), draw(), test()},
     {},
     addr::updateEndingWrennaSlideToCenter},
    // 27
    {addr::updateEndingWrennaSlideToCenter,
     kSlot,
     CastKind::Slide,
     atOrAbove(ending_cast_actor::posX, 0x1200000),
     {loop(), add(ending_cast_actor::posX, 0x24000), test(), setPosition(), draw()},
     {set(ending_cast_actor::posX, 0x1200000)},
     addr::waitEndingWrennaPhase3A},
    // 28
    {addr::waitEndingWrennaPhase3A,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3A),
     {loop(), draw(), test()},
     {},
     addr::updateEndingWrennaExitUntilPhase3C},
    // 29: no limit.
    {addr::updateEndingWrennaExitUntilPhase3C,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3C),
     {loop(), add(ending_cast_actor::posX, -0xA8000), test(), setPosition(), draw()},
     {setCounter(0), animation(92), auraFlag(kSlot, 1)},
     addr::updateEndingWrennaTumbleToPhase3C},
    // 30
    {addr::updateEndingWrennaTumbleToPhase3C,
     kSlot,
     CastKind::Hop,
     animationEnded(),
     {step(), add(ending_cast_actor::posX, 0x76000), hop(ending_cast_actor::posY, 0x80000), incrementCounter(),
      setPosition(), draw(), test()},
     {setCounter(0), animation(93)},
     addr::updateEndingWrennaSpinUntilPhase3F},
    // 31
    {addr::updateEndingWrennaSpinUntilPhase3F,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x3F),
     {step(), draw(), ifStep0(add(ending_cast_actor::posX, 0x18000)), ifStep0(setPosition()), test()},
     {setCounter(0), animation(87)},
     addr::updateEndingWrennaWaitBeforePhase40Prep},
    // 32
    {addr::updateEndingWrennaWaitBeforePhase40Prep,
     kSlot,
     CastKind::FrameCountWait,
     count(20),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(88)},
     addr::updateEndingWrennaPhase40Prep},
    // 33
    {addr::updateEndingWrennaPhase40Prep,
     kSlot,
     CastKind::FrameCountWait,
     count(26),
     {step(), draw(), ifStep1(test())},
     {setCounter(0), animation(89), phaseSparkle(83, -100)},
     addr::waitEndingWrennaPhase40},
    // 34
    {addr::waitEndingWrennaPhase40,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x40),
     {step(), draw(), test()},
     {setCounter(0), animation(90)},
     addr::updateEndingWrennaStartFinalPose},
    // 35
    {addr::updateEndingWrennaStartFinalPose,
     kSlot,
     CastKind::PhaseWait,
     phaseIs(0x41),
     {step(), draw(), test()},
     {animation(91), setAngle(ending_cast_actor::rotY, 3072), setRotation()},
     addr::updateEndingWrennaFinalPose},
    // 36
    {addr::updateEndingWrennaFinalPose, kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0},
};

// Working state of the spawn function. The task is needed on both sides of the PHC_CALL, so it is
// kept in this struct and reached through self rather than held in a plain local variable.
struct WrennaSpawn {
    // Address of the task being set up, as a 32-bit value used together with rdram and not as a
    // host pointer.
    uint32_t task;
};

}  // namespace

// Gives other code a read-only view of the table, which otherwise has internal linkage. The span
// owns nothing, but kRows has static storage, so the view stays valid for the whole run. The rows
// are in play order: each one's next address is the first field of the row below it, and the last
// row has the condition never() and next address 0. Inserting or removing a row therefore means
// relinking the row above it. Rows that wait on a frame count also rely on the counter being clear
// on entry, which is why each of them ends with setCounter(0); a new counting row has to do the
// same.
std::span<const EndingCastRow> endingWrennaRows() { return kRows; }

// Spawns the actor in a fixed order: the spawn words are written to the task, the model for the
// slot is initialised, and then the spawn is finished with the first state to run. From there the
// rows alone carry her forward, through the phase value. She waits for values that her own rows
// never write, such as 0x09 and 0x0B, and announces her own progress by writing 0x0D, 0x0F, 0x12,
// 0x2A, 0x2F, 0x33 and 0x37, so changing one of these numbers affects whatever else follows the
// phase.
PHC_STEP_FUNCTION(initEndingCreditsWrenna, WrennaSpawn) {
    // The task arrives as argument 0 in ctx and is copied out first, ahead of the nested call, so
    // the later steps don't depend on what ctx holds by then.
    self.task = arg(ctx, 0);
    // Takes the same kEndingWrennaSpawn description as the finishing call below; the two halves
    // have to be given the same one, or the task would be set up from mixed data.
    writeEndingCastSpawnWords(rdram, self.task, kEndingWrennaSpawn);
    // Both arguments are the slot number, so the model is initialised under the same index that
    // the rows use later. It has to run before the first state, because the rows go straight to
    // drawing, moving and animating without any set-up of their own.
    PHC_CALL(initMainMenuSceneModel, kSlot, kSlot);
    // Hands over the address of row 1 as the starting state. That row does nothing but test for
    // phase 0x09 and has no draw() step, which is what keeps her off the screen until her
    // entrance; starting at a later row would show her at once.
    finishEndingCastSpawn(rdram, self.task, kEndingWrennaSpawn, addr::waitEndingWrennaPhase9);
    PHC_END;
}

// Each state runs its own row.
#define PHC_WRENNA_STATE(N) \
    void N(uint8_t* rdram, uint32_t task) { runEndingCastRowOf(rdram, task, kRows, addr::N); }

// Every state function has the same body: it passes its own address to runEndingCastRowOf, which
// picks the matching row out of kRows. Behaviour is therefore changed in the table and not here.
// The name ties several places together: the address constant in addr, the first field of a row,
// the next field of the row before it, one line in this list and one in the PHC_PLAIN_FUNCTION
// list below. All 36 states appear in both lists in table order, and a new state needs an entry in
// each of these places, since a function whose address has no row would have nothing to run.
PHC_WRENNA_STATE(waitEndingWrennaPhase9)
PHC_WRENNA_STATE(updateEndingWrennaEnterUntilPhase0B)
PHC_WRENNA_STATE(waitEndingWrennaPhase0C)
PHC_WRENNA_STATE(updateEndingWrennaWaitBeforeRepeatAnim)
PHC_WRENNA_STATE(startEndingWrennaRepeatAnim)
PHC_WRENNA_STATE(updateEndingWrennaRepeatAnimThenVanish)
PHC_WRENNA_STATE(updateEndingWrennaStartRunDust)
PHC_WRENNA_STATE(waitEndingWrennaPhase0E)
PHC_WRENNA_STATE(updateEndingWrennaExitRightSetPhase0F)
PHC_WRENNA_STATE(waitEndingWrennaPhase11)
PHC_WRENNA_STATE(updateEndingWrennaSlideRightToPose)
PHC_WRENNA_STATE(updateEndingWrennaWaitBeforeSlideFarLeft)
PHC_WRENNA_STATE(updateEndingWrennaSlideFarLeftSetPhase12)
PHC_WRENNA_STATE(waitEndingWrennaPhase29)
PHC_WRENNA_STATE(updateEndingWrennaRunRightThenPhase2A)
PHC_WRENNA_STATE(waitEndingWrennaPhase2B)
PHC_WRENNA_STATE(updateEndingWrennaDriftAfterPhase2D)
PHC_WRENNA_STATE(updateEndingWrennaWaitPhase2EAnim)
PHC_WRENNA_STATE(waitEndingWrennaPhase2E)
PHC_WRENNA_STATE(updateEndingWrennaDashRightSetPhase2F)
PHC_WRENNA_STATE(waitEndingWrennaPhase30Vanish)
PHC_WRENNA_STATE(waitEndingWrennaPhase32Aura)
PHC_WRENNA_STATE(updateEndingWrennaSlideLeftSetPhase33)
PHC_WRENNA_STATE(waitEndingWrennaPhase36)
PHC_WRENNA_STATE(updateEndingWrennaSlideLeftSetPhase37)
PHC_WRENNA_STATE(waitEndingWrennaPhase38)
PHC_WRENNA_STATE(updateEndingWrennaSlideToCenter)
PHC_WRENNA_STATE(waitEndingWrennaPhase3A)
PHC_WRENNA_STATE(updateEndingWrennaExitUntilPhase3C)
PHC_WRENNA_STATE(updateEndingWrennaTumbleToPhase3C)
PHC_WRENNA_STATE(updateEndingWrennaSpinUntilPhase3F)
PHC_WRENNA_STATE(updateEndingWrennaWaitBeforePhase40Prep)
PHC_WRENNA_STATE(updateEndingWrennaPhase40Prep)
PHC_WRENNA_STATE(waitEndingWrennaPhase40)
PHC_WRENNA_STATE(updateEndingWrennaStartFinalPose)
PHC_WRENNA_STATE(updateEndingWrennaFinalPose)

PHC_PLAIN_FUNCTION(waitEndingWrennaPhase9)
PHC_PLAIN_FUNCTION(updateEndingWrennaEnterUntilPhase0B)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase0C)
PHC_PLAIN_FUNCTION(updateEndingWrennaWaitBeforeRepeatAnim)
PHC_PLAIN_FUNCTION(startEndingWrennaRepeatAnim)
PHC_PLAIN_FUNCTION(updateEndingWrennaRepeatAnimThenVanish)
PHC_PLAIN_FUNCTION(updateEndingWrennaStartRunDust)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase0E)
PHC_PLAIN_FUNCTION(updateEndingWrennaExitRightSetPhase0F)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase11)
PHC_PLAIN_FUNCTION(updateEndingWrennaSlideRightToPose)
PHC_PLAIN_FUNCTION(updateEndingWrennaWaitBeforeSlideFarLeft)
PHC_PLAIN_FUNCTION(updateEndingWrennaSlideFarLeftSetPhase12)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase29)
PHC_PLAIN_FUNCTION(updateEndingWrennaRunRightThenPhase2A)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase2B)
PHC_PLAIN_FUNCTION(updateEndingWrennaDriftAfterPhase2D)
PHC_PLAIN_FUNCTION(updateEndingWrennaWaitPhase2EAnim)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase2E)
PHC_PLAIN_FUNCTION(updateEndingWrennaDashRightSetPhase2F)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase30Vanish)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase32Aura)
PHC_PLAIN_FUNCTION(updateEndingWrennaSlideLeftSetPhase33)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase36)
PHC_PLAIN_FUNCTION(updateEndingWrennaSlideLeftSetPhase37)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase38)
PHC_PLAIN_FUNCTION(updateEndingWrennaSlideToCenter)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase3A)
PHC_PLAIN_FUNCTION(updateEndingWrennaExitUntilPhase3C)
PHC_PLAIN_FUNCTION(updateEndingWrennaTumbleToPhase3C)
PHC_PLAIN_FUNCTION(updateEndingWrennaSpinUntilPhase3F)
PHC_PLAIN_FUNCTION(updateEndingWrennaWaitBeforePhase40Prep)
PHC_PLAIN_FUNCTION(updateEndingWrennaPhase40Prep)
PHC_PLAIN_FUNCTION(waitEndingWrennaPhase40)
PHC_PLAIN_FUNCTION(updateEndingWrennaStartFinalPose)
PHC_PLAIN_FUNCTION(updateEndingWrennaFinalPose)

}  // namespace game
