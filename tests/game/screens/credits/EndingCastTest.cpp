// The cast frame's interpreter on a test character written in the row form
// the cast's tables use, over a real menu scene model whose animations have
// chosen lengths: the count idiom entered non-zero, slides overshooting both
// ways under signed bounds, hops of several lengths, two steps in one frame,
// the leaving actions' order, the phase writers, the spawn words, and the
// check that every next state is one of the rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/credits/EndingCast.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace ending_cast_test {

using namespace game;
using namespace game::cast;
namespace a = game::ending_cast_actor;
namespace sm = game::scene_model;

// The only model slot the fixture fills. The rows built below all name it, so what they do to the
// animation or the model's position shows up in the one record the fixture keeps.
constexpr int16_t kSlot = kEndingWrennaSlot;
// Animation i of the test bank has kLengths[i] frames.
constexpr int32_t kLengths[] = {1, 2, 3, 4, 5, 7, 12, 10};

// The test character's state addresses (only compared and stored).
constexpr uint32_t state(uint32_t n) { return 0x80001002u + 0x10u * n; }

// Holds one zeroed model record, one animation bank and one task in a fresh memory image. Tests
// call the interpreter on the task directly, without the scheduler, so they can change the phase,
// the token or the counter between any two frames.
class CastFrameTest : public ::testing::Test {
protected:
    // The order matters: the scheduler is set up before a task is created, and the record and the
    // bank are in their slots before the last line selects animation 0, which needs both. Tests
    // therefore start with the one-frame animation 0 unless they choose another.
    CastFrameTest() {
        initCallbackTaskScheduler(rdram(), 0);
        record = menu_test::placeInSlot(rdram(), sceneModelRecordSlot(kSlot), std::vector<uint8_t>(sm::size, 0));
        world.memory.set_u16(record + sm::slot, static_cast<uint16_t>(kSlot));
        std::vector<uint8_t> bank;
        // Appends the low 16 bits with the high byte first, the byte order of the guest's memory.
        // A 32-bit offset therefore takes two calls, upper half first.
        const auto put16 = [&](uint32_t v) {
            bank.push_back(static_cast<uint8_t>(v >> 8));
            bank.push_back(static_cast<uint8_t>(v));
        };
        // The bank starts with one 4-byte offset per animation, so the first animation's data lies
        // right behind 8 * 4 = 32 bytes. The offsets are stored halved, in 16-bit units, which
        // makes the first entry 16.
        uint32_t at = 4 * static_cast<uint32_t>(std::size(kLengths));
        for (int32_t length : kLengths) {
            put16((at / 2) >> 16);
            put16(at / 2);
            // Moves past one animation: its 2-byte length and its frames. This must match what the
            // second loop appends, or the later offsets would point into the wrong animation.
            at += 2 + sm::kFrameSize * static_cast<uint32_t>(length);
        }
        for (int32_t length : kLengths) {
            put16(static_cast<uint32_t>(length));
            // The frames are all zero because these tests look only at lengths and at the model's
            // place, not at the pose an animation gives.
            bank.resize(bank.size() + sm::kFrameSize * static_cast<uint32_t>(length), 0);
        }
        menu_test::placeInSlot(rdram(), kSceneModelAnimationBankSlot, bank);
        task = createCallbackTask(rdram(), state(0), 0, 100);
        setMainMenuSceneModelAnimation(rdram(), kSlot, 0);
    }
    uint8_t* rdram() { return world.rdram(); }
    uint32_t current() { return world.memory.u32(task + callback_task::callback); }
    uint16_t counter() { return world.memory.u16(task + a::stepCounter); }
    // Reads a task word as signed, as the positions need: they are 16.16 fixed point, so
    // 0xFE700000 is -400.0.
    int32_t word(uint32_t offset) { return world.memory.s32(task + offset); }
    int32_t modelX() { return world.memory.s32(record + sm::position); }
    // Runs `row` frame by frame until its task leaves it; the frames it took
    // (limit + 1 when it never left).
    int runUntilLeft(const EndingCastRow& row, int limit = 1000) {
        // Installing the state here lets one test run the same row several times. The counter, the
        // position words and the animation are left as the caller set them, which is how the tests
        // choose what a state is entered with.
        world.memory.set_u32(task + callback_task::callback, row.state);
        for (int n = 1; n <= limit; ++n) {
            // Drawing rows use scratch memory and queue callbacks each frame. Starting both afresh
            // keeps runs of tens of thousands of frames from piling them up.
            resetRenderScratchAllocator(rdram());
            resetRenderCallbackQueues(rdram());
            runEndingCastState(rdram(), task, row);
            // Leaving is seen only as a changed callback, so a row whose next state were itself
            // would look as if it never left.
            if (current() != row.state)
                return n;
        }
        return limit + 1;
    }

    menu_test::MenuWorld world;
    uint32_t record = 0;
    uint32_t task = 0;
};

// ---- Counting ----

struct CountCase {
    const char* name;
    // The step counter as the state before left it. Entering a row does not clear it, so this
    // value shifts the number of frames.
    uint16_t entered;
    int32_t target;
    CastAction test;
    int32_t animation;  // set before the state
    int frames;
};
class Counts : public CastFrameTest, public ::testing::WithParamInterface<CountCase> {};

// The counter is raised first and then compared for equality, so entering with 30 and a target of
// 70 takes 40 frames, and entering with 69 takes one. The leaving actions then clear it for the
// next state.
TEST_P(Counts, TheCountIdiomCountsFromWhatThePreviousStateLeft) {
    const CountCase& c = GetParam();
    const EndingCastRow row = {
        state(1),        kSlot,   CastKind::FrameCountWait, count(c.target), {step(), c.test, draw()},
        {setCounter(0)}, state(2)};
    setMainMenuSceneModelAnimation(rdram(), kSlot, c.animation);
    world.memory.set_u16(task + a::stepCounter, c.entered);
    // The limit has to exceed the wrapping case: from 75 the 16-bit counter goes up to 65535,
    // through 0 and on to 70, which is 65531 frames.
    EXPECT_EQ(runUntilLeft(row, 70000), c.frames);
    EXPECT_EQ(counter(), 0) << "the leaving actions reset it";
    EXPECT_EQ(current(), state(2));
}

// In the last case the first four steps do not return 1 and so count nothing. Frames 5 to 16 give
// the twelve counts.
const CountCase kCounts[] = {
    {"FromZero", 0, 70, test(), 0, 70},
    {"EnteredNonZeroCountsFewer", 30, 70, test(), 0, 40},
    {"EnteredAtKMinusOneLeavesAtOnce", 69, 70, test(), 0, 1},
    {"EnteredPastKCountsThroughTheWrap", 75, 70, test(), 0, 65536 - 75 + 70},
    // Animation 4 has five frames: its step returns 1 from the fifth frame on.
    {"OnlyFramesWhoseStepReturned1", 0, 12, ifStep1(test()), 4, 4 + 12},
};
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Counts, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames at another phase neither count nor clear the count. The three frames at 0x2E need not be
// adjacent: the counter holds at 1 and at 2 between them, and the third match leaves and resets
// it, hence the final 0.
TEST_F(CastFrameTest, APhaseGuardedCountCountsOnlyTheFramesAtThatPhase) {
    const EndingCastRow row = {
        state(1),        kSlot,   CastKind::FrameCountWait, count(3), {draw(), ifPhase(0x2E, test())},
        {setCounter(0)}, state(2)};
    world.memory.set_u32(task + callback_task::callback, row.state);
    const uint16_t phases[] = {0x2E, 0x2D, 0x2E, 0x2F, 0x2F, 0x2E};
    std::vector<int> counts;
    for (uint16_t phase : phases) {
        world.memory.set_u16(endingCreditsPhase, phase);
        runEndingCastState(rdram(), task, row);
        counts.push_back(counter());
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2, 2, 0}));
    EXPECT_EQ(current(), state(2));
}

// ---- Slides ----

struct SlideCase {
    const char* name;
    int32_t start;
    int32_t delta;
    CastTest test;
    bool positionFirst;  // the row sets the model's position before its test
    int frames;
    // Differs from the target only when the model was placed before the test and the last step
    // overshot.
    int32_t modelAfter;  // the model's x after the leaving frame
};
class Slides : public CastFrameTest, public ::testing::WithParamInterface<SlideCase> {};

// The leaving actions run at the point of the test and put x on the target. A setPosition() before
// the test has already shown the overshoot, while one after it shows the corrected x. The task's
// own word ends on the target either way.
TEST_P(Slides, ASlideStoresThenTestsAndLandsOnItsTarget) {
    const SlideCase& c = GetParam();
    const int32_t target = c.test.value;
    const CastActions positionFirst = {loop(), add(a::posX, c.delta), setPosition(), test(), draw()};
    const CastActions testFirst = {loop(), add(a::posX, c.delta), test(), setPosition(), draw()};
    const EndingCastRow row = {state(3),
                               kSlot,
                               CastKind::Slide,
                               c.test,
                               c.positionFirst ? positionFirst : testFirst,
                               {set(a::posX, target), setPhase(0x2A)},
                               state(4)};
    setMainMenuSceneModelAnimation(rdram(), kSlot, 5);
    world.memory.set_u32(task + a::posX, static_cast<uint32_t>(c.start));
    EXPECT_EQ(runUntilLeft(row), c.frames);
    EXPECT_EQ(word(a::posX), target);
    EXPECT_EQ(modelX(), c.modelAfter);
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x2A);
}

// The expected frames are the distance divided by the step, rounded up. From -400.0 to -96.0 by
// 18.0 is 304 / 18 = 16.9, so 17 steps reach -400.0 + 306.0 = -94.0.
const SlideCase kSlides[] = {
    // -400.0 + 6.0 n >= -88.0: 52 frames, the last at -88.0 exactly.
    {"RightOntoTheTarget", static_cast<int32_t>(0xFE700000u), 0x60000,
     atOrAbove(a::posX, static_cast<int32_t>(0xFFA80000u)), true, 52, static_cast<int32_t>(0xFFA80000u)},
    // 400.0 - 4.5 n <= 256.0: 32 frames, overshooting to 256.0 exactly; 30 would be 265.0.
    {"LeftOntoTheTarget", 0x1900000, -0x48000, atOrBelow(a::posX, 0x1000000), false, 32, 0x1000000},
    // Right by 18.0 from -400.0 to -96.0: the 17th step overshoots to -94.0.
    {"RightOvershootShownWhenThePositionComesFirst", static_cast<int32_t>(0xFE700000u), 0x120000,
     atOrAbove(a::posX, static_cast<int32_t>(0xFFA00000u)), true, 17, static_cast<int32_t>(0xFFA20000u)},
    {"RightOvershootHiddenWhenTheTestComesFirst", static_cast<int32_t>(0xFE700000u), 0x120000,
     atOrAbove(a::posX, static_cast<int32_t>(0xFFA00000u)), false, 17, static_cast<int32_t>(0xFFA00000u)},
    // Left by 2.0 from 11.0 to -400.0: the 206th step overshoots to -401.0.
    {"LeftOvershoot", 0xB0000, -0x20000, atOrBelow(a::posX, static_cast<int32_t>(0xFE700000u)), true, 206,
     static_cast<int32_t>(0xFE6F0000u)},
};
INSTANTIATE_TEST_SUITE_P(Table, Slides, ::testing::ValuesIn(kSlides),
                         [](const auto& info) { return std::string(info.param.name); });

// At or below the target is tested as being less than the target plus one raw unit, 1/65536. For
// whole raw values the two agree, except at the largest target, where adding one overflows.
TEST_F(CastFrameTest, TheLeftwardTestBoundIsTheTargetPlusOneRawStep) {
    const EndingCastRow row = {state(3), kSlot, CastKind::Slide, atOrBelow(a::posX, 0x100000), {test()}, {}, state(4)};
    for (const auto& [x, leaves] :
         std::vector<std::pair<int32_t, bool>>{{0x100001, false}, {0x100000, true}, {0xFFFFF, true}}) {
        world.memory.set_u32(task + a::posX, static_cast<uint32_t>(x));
        // With a limit of one frame the helper returns 1 if the row left and 2 if it stayed. The
        // row has no leaving actions, so x is not changed.
        EXPECT_EQ(runUntilLeft(row, 1) == 1, leaves) << std::hex << x;
    }
    // 0x7FFFFFFF plus one wraps to the smallest signed value, and no x is less than that. Even x =
    // 0 stays, and the limit of 3 comes back as 4.
    const EndingCastRow top = {state(3), kSlot, CastKind::Slide, atOrBelow(a::posX, 0x7FFFFFFF),
                               {test()}, {},    state(4)};
    world.memory.set_u32(task + a::posX, 0);
    EXPECT_EQ(runUntilLeft(top, 3), 4) << "the bound wraps as the game's does: nothing is at or below it";
    // Signed: a rightward slide from 32767.0 wraps negative and never arrives.
    const EndingCastRow right = {
        state(3), kSlot,   CastKind::Slide, atOrAbove(a::posX, 0x7FFF8000), {add(a::posX, 0x20000), test()},
        {},       state(4)};
    // 32767.0 is just under the bound of 32767.5. Adding 2.0 wraps to -32767.0, and 49 more steps
    // are far too few to climb back to the bound.
    world.memory.set_u32(task + a::posX, 0x7FFF0000);
    EXPECT_EQ(runUntilLeft(right, 50), 51);
    EXPECT_LT(word(a::posX), 0);
}

// ---- Hops ----

struct HopCase {
    const char* name;
    int32_t animation;
    int frames;
    int32_t y;
};
class Hops : public CastFrameTest, public ::testing::WithParamInterface<HopCase> {};

// The counter picks the direction: y rises while it is 0 to 4 and falls from 5 on. Seven frames
// give five up and two down, so y ends three steps above the start. Leaving must clear the
// counter, or the next hop would start partway through.
TEST_P(Hops, AHopRisesForFiveFramesThenFallsUntilItsAnimationEnds) {
    const HopCase& c = GetParam();
    const EndingCastRow row = {
        state(5),
        kSlot,
        CastKind::Hop,
        animationEnded(),
        {step(), add(a::posX, 0x76000), hop(a::posY, 0x80000), incrementCounter(), setPosition(), draw(), test()},
        {setCounter(0), animation(0)},
        state(6)};
    setMainMenuSceneModelAnimation(rdram(), kSlot, c.animation);
    EXPECT_EQ(runUntilLeft(row), c.frames);
    EXPECT_EQ(word(a::posY), c.y);
    // The test stands last in the row, so the frame that ends the animation still moves x. The
    // distance is the step times the full number of frames.
    EXPECT_EQ(word(a::posX), 0x76000 * c.frames);
    EXPECT_EQ(counter(), 0);
}

const HopCase kHops[] = {
    {"ThreeFramesOnlyRise", 2, 3, 3 * 0x80000},
    {"SevenFramesEndAboveTheStart", 5, 7, 3 * 0x80000},
    {"TenFramesLandWhereTheyStarted", 7, 10, 0},
    {"TwelveFramesEndBelowIt", 6, 12, -2 * 0x80000},
};
INSTANTIATE_TEST_SUITE_P(Table, Hops, ::testing::ValuesIn(kHops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Two steps in one frame ----

struct DoubleStepCase {
    int32_t animation;
    int frames;
};
class DoubleSteps : public CastFrameTest, public ::testing::WithParamInterface<DoubleStepCase> {};

// A step goes on returning 1 once its animation has ended, so a row that steps twice leaves after
// half the length, rounded up. Five frames end on step 5, the first step of frame 3, and step 6 in
// the same frame still reports it.
TEST_P(DoubleSteps, OnlyTheSecondStepsResultIsTested) {
    const EndingCastRow row = {
        state(7),           kSlot,   CastKind::HandshakeWait, animationEnded(), {step(), step(), test(), draw()},
        {incrementToken()}, state(8)};
    setMainMenuSceneModelAnimation(rdram(), kSlot, GetParam().animation);
    EXPECT_EQ(runUntilLeft(row), GetParam().frames);
    // The token starts at 0 in fresh memory, so 1 shows that the leaving actions ran exactly once.
    EXPECT_EQ(world.memory.u8(endingHandshakeLoopCount), 1);
}

// Animations of 1..5 frames: the second step of frame n is step 2n.
INSTANTIATE_TEST_SUITE_P(Table, DoubleSteps,
                         ::testing::Values(DoubleStepCase{0, 1}, DoubleStepCase{1, 1}, DoubleStepCase{2, 2},
                                           DoubleStepCase{3, 2}, DoubleStepCase{4, 3}));

// ---- Frames, guards and the leaving actions ----

TEST_F(CastFrameTest, TheLeavingActionsRunAtTheTestInOrderAndTheStayingActionsOnlyOnOtherFrames) {
    // Wrenna's walk-in: x grows each frame; while staying the model follows
    // and loops; on leaving a new animation and no position.
    const EndingCastRow row = {state(2),
                               kSlot,
                               CastKind::PhaseWait,
                               phaseIs(0x0B),
                               {add(a::posX, 0x39435), test(), staying(setPosition()), staying(loop()), draw()},
                               {animation(3), auraFlag(1, 0), setPhaseOver(0x0C, 0x0B), setCounter(9)},
                               state(3)};
    world.memory.set_u32(task + callback_task::callback, row.state);
    setMainMenuSceneModelAnimation(rdram(), kSlot, 5);
    // Set beforehand so that the leaving action's clearing of this flag can be seen.
    world.memory.set_u8(endingAuraStopFlags + 1, 1);
    for (int i = 0; i < 3; ++i)
        runEndingCastState(rdram(), task, row);
    EXPECT_EQ(modelX(), 3 * 0x39435);
    world.memory.set_u16(endingCreditsPhase, 0x0B);
    runEndingCastState(rdram(), task, row);
    EXPECT_EQ(current(), state(3));
    // The add comes before the test, so the word takes its fourth step even in the leaving frame.
    // Placing the model is a staying action and is skipped, which leaves the model one step
    // behind.
    EXPECT_EQ(word(a::posX), 4 * 0x39435);
    EXPECT_EQ(modelX(), 3 * 0x39435) << "no position in the leaving frame";
    EXPECT_EQ(world.memory.s16(record + sm::frameCount), 4) << "animation 3";
    // Selecting an animation sets this to its length plus one, here 4 + 1. A loop in the same
    // frame would already have counted it down.
    EXPECT_EQ(world.memory.s16(record + sm::framesLeft), 5) << "set, and no loop after it";
    EXPECT_EQ(world.memory.u8(endingAuraStopFlags + 1), 0);
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x0C);
    EXPECT_EQ(counter(), 9);
    EXPECT_NE(world.memory.u32(sceneModelRenderQueue), 0u) << "the leaving frame still draws";
}

// The conditional write needs an exact match, not an order: 0x33 below and 0x36 above 0x34 both
// stay as they are. Its result tells whether it wrote.
TEST_F(CastFrameTest, PhaseWritesAreAssignmentsAndTheConditionalOneNeedsItsValue) {
    for (const auto& [before, after] :
         std::vector<std::pair<uint16_t, uint16_t>>{{0x34, 0x35}, {0x33, 0x33}, {0x36, 0x36}}) {
        world.memory.set_u16(endingCreditsPhase, before);
        EXPECT_EQ(setEndingCreditsPhaseOver(rdram(), 0x35, 0x34), before == 0x34);
        EXPECT_EQ(world.memory.u16(endingCreditsPhase), after);
    }
    world.memory.set_u16(endingCreditsPhase, 0x40);
    // The plain write does not compare at all, so the phase can go backwards, here from 0x40 to
    // 0x03.
    setEndingCreditsPhase(rdram(), 0x03);
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x03);
}

// Each end of the animation raises the counter and, before the target, starts the animation again.
// Ends at frames 3, 6 and 9 bring the counter to 1, 2 and 3, and the row leaves at 3.
TEST_F(CastFrameTest, RepeatsRestartTheAnimationUntilTheirCountAndThenLeave) {
    // Animation 2 (3 frames) played three times in all: the first play and two restarts.
    const EndingCastRow row = {state(6),
                               kSlot,
                               CastKind::RepeatAnimation,
                               repeatReached(3),
                               {step(), ifStep1(repeatAnimation(2, 3)), test(), draw()},
                               {setCounter(0), setPhase(0x0D)},
                               state(7)};
    setMainMenuSceneModelAnimation(rdram(), kSlot, 2);
    EXPECT_EQ(runUntilLeft(row), 9);
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x0D);
    // The first run's leaving actions cleared the counter, so it is set again. Starting at 1, the
    // ends at frames 3 and 6 are enough.
    world.memory.set_u16(task + a::stepCounter, 1);
    setMainMenuSceneModelAnimation(rdram(), kSlot, 2);
    EXPECT_EQ(runUntilLeft(row), 6) << "entered with a count of 1: one play fewer";
}

// Rows that wait for a token, a spin step or nothing, and one that never leaves. A result of the
// limit plus one means the row was still waiting.
TEST_F(CastFrameTest, TokenSpinStepAndCustomTestsActOnTheirValues) {
    // The callback has an empty capture list, so it can reach this variable only because it is
    // static. A static keeps its value if the test is repeated in one process, hence the reset
    // that follows.
    static int calls = 0;
    calls = 0;
    const CastCall bump = [](uint8_t*, uint32_t, const CastAction& action) { calls += action.a; };
    const EndingCastRow token = {
        state(9), kSlot, CastKind::HandshakeWait, tokenIs(4), {test()}, {setToken(0), call(bump, 5)}, state(10)};
    world.memory.set_u8(endingHandshakeLoopCount, 3);
    EXPECT_EQ(runUntilLeft(token, 5), 6);
    world.memory.set_u8(endingHandshakeLoopCount, 4);
    EXPECT_EQ(runUntilLeft(token, 5), 1);
    EXPECT_EQ(world.memory.u8(endingHandshakeLoopCount), 0);
    // Exactly 5 shows that the call ran once, on leaving, and not during the five waiting frames
    // with the token at 3.
    EXPECT_EQ(calls, 5);
    const EndingCastRow spin = {state(10),      kSlot,    CastKind::SpinStepWait, spinStepIs(0), {test()},
                                {spinStep(20)}, state(11)};
    world.memory.set_u8(endingSpinStep, 0);
    EXPECT_EQ(runUntilLeft(spin, 5), 1);
    EXPECT_EQ(world.memory.u8(endingSpinStep), 20);
    // The function is qualified because the variable being declared has the same name and already
    // hides it inside its own initializer.
    const EndingCastRow immediate = {state(11), kSlot, CastKind::Immediate, cast::immediate(), {test()}, {}, state(12)};
    EXPECT_EQ(runUntilLeft(immediate, 5), 1);
    const EndingCastRow pose = {state(12), kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0};
    EXPECT_EQ(runUntilLeft(pose, 50), 51);
}

// ---- Spawns and the table check ----

TEST_F(CastFrameTest, TheSpawnWordsIncludeBorinsShadowAndOrielsBoard) {
    // Filled with a nonzero pattern so that the zero expected for offsetZ must have been written
    // by the spawn.
    phc::guest::fill_bytes(rdram(), endingActorShadow, 0x55, ending_actor_shadow::size);
    writeEndingCastSpawnWords(rdram(), task, kEndingBorinSpawn);
    EXPECT_EQ(word(a::posX), static_cast<int32_t>(0xFE700000u));
    EXPECT_EQ(world.memory.s16(task + a::rotY), 1024);
    EXPECT_EQ(world.memory.s32(endingActorShadow + ending_actor_shadow::offsetX), -14 * 65536);
    EXPECT_EQ(world.memory.s32(endingActorShadow + ending_actor_shadow::offsetY), -14 * 65536);
    EXPECT_EQ(world.memory.s32(endingActorShadow + ending_actor_shadow::offsetZ), 0);
    EXPECT_EQ(world.memory.u8(endingActorShadow + ending_actor_shadow::bone), 9);
    EXPECT_EQ(world.memory.u8(endingActorShadow + ending_actor_shadow::modelSlot), 4);
    const uint32_t oriel = createCallbackTask(rdram(), state(0), 0, 100);
    // A nonzero counter beforehand makes the reset by the spawn words visible.
    world.memory.set_u16(oriel + a::stepCounter, 7);
    writeEndingCastSpawnWords(rdram(), oriel, kEndingOrielSpawn);
    EXPECT_EQ(world.memory.s32(oriel + a::posX), 0x3B48000);
    EXPECT_EQ(world.memory.u16(oriel + a::stepCounter), 0);
    EXPECT_EQ(world.memory.u16(oriel + a::boardTexture), 3);
    // The second half: the first animation, the model's place, the first state.
    setMainMenuSceneModelAnimation(rdram(), kSlot, 7);
    writeEndingCastSpawnWords(rdram(), task, kEndingWrennaSpawn);
    // This row's x of -0x1000 differs on purpose from the -400.0 in the task's words, so the check
    // on the model shows which of them is used. The last value, 4, is the animation, whose five
    // frames replace the ten of animation 7.
    finishEndingCastSpawn(rdram(), task, {kSlot, -0x1000, 0, 0, 0, 1024, 0, 4}, state(1));
    EXPECT_EQ(world.memory.s16(record + sm::frameCount), 5);
    EXPECT_EQ(modelX(), static_cast<int32_t>(0xFE700000u)) << "from the words, not the spawn row";
    EXPECT_EQ(world.memory.s16(record + sm::angles + 2), 1024);
    EXPECT_EQ(current(), state(1));
}

// The test character: every row in the form the cast's tables use.
const EndingCastRow kTestCharacter[] = {
    {state(1), kSlot, CastKind::PhaseWait, phaseIs(0x09), {test()}, {}, state(2)},
    {state(2), kSlot, CastKind::AnimationEndWait, animationEnded(), {step(), test(), draw()}, {animation(1)}, state(3)},
    {state(3), kSlot, CastKind::FrameCountWait, count(4), {step(), test(), draw()}, {setCounter(0)}, state(4)},
    {state(4), kSlot, CastKind::FinalPose, never(), {step(), draw()}, {}, 0},
};

// Works on changed copies of the table. A next state that matches no row fails, and so does 0 on a
// row that can leave, while the final pose's 0 passes because its test never succeeds.
TEST_F(CastFrameTest, EveryNextOfATableIsOneOfItsRows) {
    EXPECT_TRUE(endingCastNextsResolve(kTestCharacter));
    std::vector<EndingCastRow> dangling(std::begin(kTestCharacter), std::end(kTestCharacter));
    dangling[1].next = state(9);
    EXPECT_FALSE(endingCastNextsResolve(dangling));
    std::vector<EndingCastRow> stuck(std::begin(kTestCharacter), std::end(kTestCharacter));
    stuck[0].next = 0;
    EXPECT_FALSE(endingCastNextsResolve(stuck)) << "only a row that never leaves may have no next";
}

TEST_F(CastFrameTest, TheTestCharacterRunsItsTableToItsFinalPose) {
    world.memory.set_u32(task + callback_task::callback, state(1));
    setMainMenuSceneModelAnimation(rdram(), kSlot, 2);
    std::vector<uint32_t> states;
    for (int n = 0; n < 20; ++n) {
        if (n == 3)
            world.memory.set_u16(endingCreditsPhase, 0x09);
        for (const EndingCastRow& row : kTestCharacter) {
            if (row.state == current()) {
                runEndingCastState(rdram(), task, row);
                // Only one row may run per frame. The rows stand in running order, so without this
                // the loop would go on to the row just entered and run it in the same frame.
                break;
            }
        }
        states.push_back(current());
    }
    // Frames 0..2 wait, 3 sees the phase; animation 2 ends on the third step
    // (frame 6); then every frame counts, 7..10, to the final pose.
    const std::vector<uint32_t> expected = {state(1), state(1), state(1), state(2), state(2), state(2),
                                            state(3), state(3), state(3), state(3), state(4)};
    EXPECT_EQ(std::vector<uint32_t>(states.begin(), states.begin() + 11), expected);
    // The remaining nine frames run the final pose, which has no way out.
    EXPECT_EQ(states.back(), state(4));
}

}  // namespace ending_cast_test
