// The irregular rows of Tarrow and Borin run over real menu scene models and
// an ending bank of chosen lengths, with the token, the phase and the spin
// step scripted as the other characters and the snowboard icon would leave
// them: the relay's turns, row 40's holds and drift, the spin step lowered
// by rows 20, 21 and 65, and Borin's burst cycle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/FunctionIds.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/credits/EndingAnimationBank.h"

namespace ending_cast_rows_test {

using namespace game;
namespace a = game::ending_cast_actor;
namespace s = game::ending_actor_shadow;
namespace sm = game::scene_model;

// Each test drives one actor by hand through this fixture. lengths() has to come before enter(),
// because enter() sets an animation from the bank, and enter() has to come before frame(), because
// it fills in the task, table and slot that the helpers read.
class CastRows : public ::testing::Test {
protected:
    CastRows() {
        initCallbackTaskScheduler(rdram(), 0);
        for (int16_t slot : {kEndingTarrowSlot, kEndingBorinSlot}) {
            const uint32_t record =
                menu_test::placeInSlot(rdram(), sceneModelRecordSlot(slot), std::vector<uint8_t>(sm::size, 0));
            // The record was placed as zeros, so its own slot number is written in afterwards;
            // Tarrow's and Borin's models are told apart by it.
            world.memory.set_u16(record + sm::slot, static_cast<uint16_t>(slot));
        }
    }
    // The bank: every animation 10 frames but the ones given.
    void lengths(std::initializer_list<std::pair<int, int>> changes) {
        // The bank has 98 entries, so an animation number given here must be 0 to 97. An empty
        // list leaves them all at 10 frames.
        std::vector<int> all(98, 10);
        for (const auto& [animation, length] : changes)
            all[static_cast<size_t>(animation)] = length;
        menu_test::placeInSlot(rdram(), kSceneModelAnimationBankSlot, phc::test::endingAnimationBank(all));
    }
    // An actor in `state` with animation `animation` set on its model.
    void enter(std::span<const EndingCastRow> rows, uint32_t state, int32_t animation) {
        // The table is stored first because find() searches it.
        table = rows;
        task = createCallbackTask(rdram(), state, 0, 100);
        const EndingCastRow* row = find(state);
        // A fatal assertion in a helper returns from the helper only. If the state has no row, the
        // test body still goes on, with the slot left at 0.
        ASSERT_NE(row, nullptr);
        slot = row->slot;
        // The test starts in the middle of the actor's sequence, so no earlier row has run to set
        // his animation.
        setMainMenuSceneModelAnimation(rdram(), slot, animation);
    }
    // The pointer returned points into the row table itself and is null when no row has this
    // state.
    const EndingCastRow* find(uint32_t state) {
        for (const EndingCastRow& row : table)
            if (row.state == state)
                return &row;
        return nullptr;
    }
    // One frame of the actor's current state.
    void frame() {
        // The scratch memory and the queues are emptied before the row runs, so a queue that is
        // not empty after frame() was filled by this frame.
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        // The state is read once, before the row runs. If the row changes it, the new state's row
        // runs on the next call.
        runEndingCastRowOf(rdram(), task, table, current());
    }
    // Frames until the actor leaves `state` (limit + 1 if it never does);
    // `between` runs after each, as the characters after him would.
    template <class Between>
    int framesIn(uint32_t state, int limit, Between between) {
        // The count includes the frame on which the state changes, so a row that leaves at once
        // gives 1. `between` also runs after that last frame, before the state is tested, which
        // lets the relay test record its final turn.
        for (int n = 1; n <= limit; ++n) {
            frame();
            between();
            if (current() != state)
                return n;
        }
        return limit + 1;
    }
    int framesIn(uint32_t state, int limit) {
        return framesIn(state, limit, [] {});
    }
    uint8_t* rdram() { return world.rdram(); }
    uint32_t current() { return world.memory.u32(task + callback_task::callback); }
    uint16_t counter() { return world.memory.u16(task + a::stepCounter); }
    int32_t word(uint32_t offset) { return world.memory.s32(task + offset); }
    uint32_t model() { return getMainMenuSceneModel(rdram(), slot); }
    // Counts the task records in use whose callback is still `init`. The tests run only the
    // actor's own row and no scheduler pass, so a created effect stays at its first callback and
    // can be counted afterwards.
    int tasksCreated(uint32_t init) {
        int n = 0;
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            if (world.memory.s16(t + callback_task::inUse) != 0 &&
                world.memory.u32(t + callback_task::callback) == init)
                ++n;
        }
        return n;
    }

    menu_test::MenuWorld world;
    std::span<const EndingCastRow> table;
    uint32_t task = 0;
    int16_t slot = 0;
};

// ---- The handshake relay ----

struct RelayCase {
    // Becomes the test's name through the generator lambda, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    uint32_t state;
    int length;  // animation 43
    // How many times the animation is played through before the row leaves its state.
    int turns;
    // Frames seen with the token at 0 in one turn. The frame that passes the token on already
    // shows 1 and is not counted.
    int framesPerTurn;
};
class Relay : public CastRows, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(Relay, TarrowActsOnlyOnTokenZeroTakesItBackFromFourAndPassesItOnAtEachEnd) {
    const RelayCase& c = GetParam();
    lengths({{43, c.length}, {42, 6}});
    enter(endingTarrowRows(), c.state, 42);
    // Row 32 has passed the token to Oriel: the model holds the last frame of 42.
    for (int n = 0; n < 6; ++n)
        stepMainMenuSceneModelAnimation(rdram(), slot);
    // The token starts with the others, so Tarrow waits through 1, 2 and 3 before his first turn.
    world.memory.set_u8(endingHandshakeLoopCount, 1);
    // Oriel, Pippo and Oriel again each take 3 frames for their turn.
    int othersWaited = 0;
    int tarrowFrames = 0;
    std::vector<int> turnFrames;
    // The lambda plays the other characters: it runs after Tarrow's frame and sees the token as he
    // left it. While the token is 0 it only counts his frames and does not touch the token.
    const int frames = framesIn(c.state, 2000, [&] {
        const uint8_t token = world.memory.u8(endingHandshakeLoopCount);
        if (token == 0) {
            ++tarrowFrames;
            return;
        }
        // Token 1 after some counted frames means Tarrow has just ended a turn. The second
        // condition keeps the opening wait, and the later frames at token 1, from being recorded
        // as empty turns.
        if (token == 1 && tarrowFrames != 0) {
            turnFrames.push_back(tarrowFrames);
            tarrowFrames = 0;
        }
        // Values 1, 2 and 3 last three frames each, and the third frame raises the token, the last
        // time to 4. The frame on which Tarrow passes the token on already counts as the first of
        // the three.
        if (++othersWaited == 3) {
            othersWaited = 0;
            world.memory.set_u8(endingHandshakeLoopCount, static_cast<uint8_t>(token + 1));
        }
    });
    // framesIn() gives 2001 if the row never leaves, so a stuck relay stops here before the turns
    // are compared.
    ASSERT_LE(frames, 2000);
    // The vector is built as count and value: the first case expects three entries of 9, the
    // second five entries of 4.
    EXPECT_EQ(turnFrames, std::vector<int>(static_cast<size_t>(c.turns), c.framesPerTurn));
    EXPECT_EQ(counter(), 0);
    // After the final turn the lambda has counted one waiting frame of the three it needs, so the
    // token is still the 1 that Tarrow wrote.
    EXPECT_EQ(world.memory.u8(endingHandshakeLoopCount), 1) << "the last end passed it on";
}

// A turn of an n-frame animation leaves the token at 0 after n - 1 frames at
// one step a frame, after ceil(n / 2) - 1 at two (only the second is tested).
const RelayCase kRelay[] = {
    {"FirstTurnsAtNormalSpeed", addr::updateEndingTarrowHandshakeLoopFirst, 10, 3, 9},
    {"SecondTurnsTwoStepsAFrame", addr::updateEndingTarrowHandshakeLoopSecond, 10, 5, 4},
    {"ThirdTurnsOddLength", addr::updateEndingTarrowHandshakeLoopThird, 7, 5, 3},
};
INSTANTIATE_TEST_SUITE_P(Table, Relay, ::testing::ValuesIn(kRelay),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CastRows, TheRelayWaitsDrawingWhileTheTokenIsNotHis) {
    lengths({{43, 10}});
    enter(endingTarrowRows(), addr::updateEndingTarrowHandshakeLoopFirst, 42);
    // 0 and 4 are left out because Tarrow acts on those: 0 is his turn and 4 is the value he takes
    // back.
    for (uint8_t token : {1, 2, 3, 5}) {
        world.memory.set_u8(endingHandshakeLoopCount, token);
        const int16_t left = world.memory.s16(model() + sm::framesLeft);
        frame();
        EXPECT_EQ(world.memory.s16(model() + sm::framesLeft), left) << "no step on " << int(token);
        EXPECT_NE(world.memory.u32(sceneModelRenderQueue), 0u) << "drawn on " << int(token);
        EXPECT_EQ(world.memory.u8(endingHandshakeLoopCount), token);
    }
    EXPECT_EQ(current(), addr::updateEndingTarrowHandshakeLoopFirst);
}

// ---- Row 40 ----

struct HoldCase {
    int length;  // animation 47
    int frames;
    // Total movement to the left in 16.16 fixed point, so 0x10000 is one unit.
    int32_t drift;
};
class Holds : public CastRows, public ::testing::WithParamInterface<HoldCase> {};

// For a length of 5, each of the three plays has 4 drifting and 20 held frames, so 3 * 24 = 72
// frames. The 12 drifting frames move him 0x10000 each, 0xC0000 in all. A length of 1 has no
// drifting frame, only the 60 held ones.
TEST_P(Holds, Row40HoldsEachEndFor20FramesAndDriftsOnlyWhileThePlayRuns) {
    lengths({{47, GetParam().length}});
    enter(endingTarrowRows(), addr::updateEndingTarrowRepeatAnimThenVanish, 47);
    world.memory.set_u32(task + a::posX, 0x100000);
    EXPECT_EQ(framesIn(addr::updateEndingTarrowRepeatAnimThenVanish, 1000), GetParam().frames);
    // word() reads a signed value, which the longest case needs: 0x100000 - 0x390000 is below
    // zero.
    EXPECT_EQ(word(a::posX), 0x100000 - GetParam().drift);
    EXPECT_EQ(current(), addr::waitEndingTarrowPhase1E);
    EXPECT_EQ(counter(), 0);
    // A freshly set animation has its length plus one in framesLeft, so this value shows that the
    // leaving frame set it again without stepping it.
    EXPECT_EQ(world.memory.s16(model() + sm::framesLeft), GetParam().length + 1) << "started a fourth time";
}

// Three plays of (length - 1) drifting frames and 20 held frames each.
INSTANTIATE_TEST_SUITE_P(Table, Holds,
                         ::testing::Values(HoldCase{1, 60, 0}, HoldCase{5, 72, 0xC0000}, HoldCase{20, 117, 0x390000}));

// The word and the model's position end up the same whichever of draw and move comes first, so the
// order is checked in the row's own action list.
TEST_F(CastRows, Row40QueuesTheDrawBeforeTheMove) {
    lengths({{47, 5}});
    enter(endingTarrowRows(), addr::updateEndingTarrowRepeatAnimThenVanish, 47);
    world.memory.set_u32(task + a::posX, 0x100000);
    setMainMenuSceneModelPosition(rdram(), slot, 0x100000, 0, 0);
    frame();
    EXPECT_EQ(word(a::posX), 0xF0000);
    EXPECT_EQ(world.memory.s32(model() + sm::position), 0xF0000) << "the model moved after the draw was queued";
    const EndingCastRow* row = find(addr::updateEndingTarrowRepeatAnimThenVanish);
    ASSERT_NE(row, nullptr);
    const auto actions = row->eachFrame.view();
    // Keeps the reads of entries 1 and 2 inside the list.
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[1].op, CastOp::Draw);
    EXPECT_EQ(actions[2].op, CastOp::AddWord);
}

// ---- The spin step ----

struct SpinCase {
    const char* name;
    uint32_t state;
    // The shared spin step before the first frame. It is one byte, so lowering it past 0 wraps
    // round to 255 and below.
    uint8_t entered;
    int frames;  // limit + 1: never leaves
    uint8_t after;
};
class Spins : public CastRows, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(Spins, TheRotationStatesLowerTheSpinStep) {
    const SpinCase& c = GetParam();
    lengths({});
    enter(endingTarrowRows(), c.state, 0);
    // 48.0 in 16.16, the starting point for row 21's slide. 2.0 a frame over 104 frames takes it
    // to -160.0.
    world.memory.set_u32(task + a::posX, 0x300000);
    world.memory.set_u8(endingSpinStep, c.entered);
    EXPECT_EQ(framesIn(c.state, 500), c.frames);
    EXPECT_EQ(world.memory.u8(endingSpinStep), c.after);
}

// Row 20 tests the step before lowering it: from 14, two frames bring it to 12 and 10, and the
// third finds 10 and leaves. Row 65 from 8 needs six lowerings of one to reach 2, so 6 * 15 = 90
// frames, and then 16 more, 106 in all.
const SpinCase kSpins[] = {
    // Row 20: lowered by 2 until it reads 10; from an odd step it never does.
    {"Row20From14", addr::updateEndingTarrowWaitRotationStepTen, 14, 3, 10},
    {"Row20AtTen", addr::updateEndingTarrowWaitRotationStepTen, 10, 1, 10},
    // 500 frames from 9: (9 - 1000) mod 256.
    {"Row20FromAnOddStep", addr::updateEndingTarrowWaitRotationStepTen, 9, 501, 33},
    // Row 21: 104 frames from 48.0 to -160.0, 8 lowerings, then 2.
    {"Row21", addr::updateEndingTarrowSlideLeftSlowRotation, 10, 104, 2},
    // Row 65: 16 frames at 2 or less; above, one lowering every 15 frames
    // until 2, and the 16 from there.
    {"Row65AtTwo", addr::updateEndingTarrowSlowRotationWipe, 2, 16, 2},
    {"Row65AtOne", addr::updateEndingTarrowSlowRotationWipe, 1, 16, 1},
    {"Row65AtThree", addr::updateEndingTarrowSlowRotationWipe, 3, 15 + 16, 2},
    {"Row65AtEight", addr::updateEndingTarrowSlowRotationWipe, 8, 6 * 15 + 16, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, Spins, ::testing::ValuesIn(kSpins),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CastRows, Row21LowersTheStepOnEvery13thFrame) {
    lengths({});
    enter(endingTarrowRows(), addr::updateEndingTarrowSlideLeftSlowRotation, 0);
    world.memory.set_u32(task + a::posX, 0x300000);
    // A start of 20 tells the final 2 apart from plain counting down: eight lowerings of one would
    // end at 12, while from 10 they would end at 2 as well.
    world.memory.set_u8(endingSpinStep, 20);
    std::vector<int> lowered;
    // Stops one frame short of the leaving frame. Frame 104 is also a multiple of 13 but writes
    // the step on leaving, so it is checked by itself below.
    for (int n = 1; n <= 103; ++n) {
        const uint8_t before = world.memory.u8(endingSpinStep);
        frame();
        if (world.memory.u8(endingSpinStep) != before)
            lowered.push_back(n);
    }
    EXPECT_EQ(lowered, (std::vector<int>{13, 26, 39, 52, 65, 78, 91}));
    frame();
    EXPECT_EQ(current(), addr::waitEndingTarrowRotationPhase14);
    EXPECT_EQ(word(a::posX), static_cast<int32_t>(0xFF600000u));
    EXPECT_EQ(world.memory.u8(endingSpinStep), 2) << "the leaving frame sets it";
}

TEST_F(CastRows, Row65WritesPhase0x39WhenItLeaves) {
    lengths({});
    enter(endingTarrowRows(), addr::updateEndingTarrowSlowRotationWipe, 0);
    world.memory.set_u8(endingSpinStep, 2);
    // The phase starts at another value, so the 0x39 read at the end must have been written by the
    // row.
    world.memory.set_u16(endingCreditsPhase, 0x38);
    EXPECT_EQ(framesIn(addr::updateEndingTarrowSlowRotationWipe, 100), 16);
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x39);
}

// ---- Row 55 ----

TEST_F(CastRows, Row55TestsMinus48ButPlacesTheModelAtMinus96) {
    lengths({});
    enter(endingTarrowRows(), addr::updateEndingTarrowSlideFarLeft, 0);
    world.memory.set_u32(task + a::posX, 0x800000);
    // 128.0 - 3.5 n <= -48.0 from the 51st frame on.
    EXPECT_EQ(framesIn(addr::updateEndingTarrowSlideFarLeft, 100), 51);
    // On frame 50 he is at -47.0 and on frame 51 at -50.5, which passes the test at -48.0. The
    // leaving frame then replaces -50.5 with -96.0, so the position does not carry on from the
    // slide.
    EXPECT_EQ(word(a::posX), static_cast<int32_t>(0xFFA00000u));
    EXPECT_EQ(world.memory.s32(model() + sm::position), static_cast<int32_t>(0xFFA00000u));
    EXPECT_EQ(world.memory.s16(model() + sm::frameCount), 10) << "animation 67";
}

// ---- Borin's burst ----

struct BurstCase {
    int length;  // animation 29
    int frames;
    // Burst tasks created during the whole state, counted from the task records afterwards.
    int bursts;
    // True when the animation is still playing on frame 31, the frame on which Borin claims the
    // shadow record.
    bool takenBack;
};
class Bursts : public CastRows, public ::testing::WithParamInterface<BurstCase> {};

// For 80 frames, the bursts come on 39 and 78 and the count starts again after each, so it stands
// at 1 when the animation ends on frame 80. It needs 63 more to reach 64, giving 143. For 20
// frames the count stops at 19 and needs 45 more, giving 65, and frame 31 of the cycle is never
// played.
TEST_P(Bursts, TheBurstCycleTakesTheShadowBackOnFrame31BurstsOn39AndHoldsTo64) {
    const BurstCase& c = GetParam();
    lengths({{29, c.length}, {30, 10}});
    enter(endingBorinRows(), addr::updateEndingBorinWaitBeforeBurstExit, 29);
    // Tarrow holds the record.
    world.memory.set_u8(endingActorShadow + s::modelSlot, 0);
    // Bone and offset differ from the ones Borin writes (11 and -24.0), so the checks below show
    // whether all three fields changed or none did.
    world.memory.set_u8(endingActorShadow + s::bone, 9);
    world.memory.set_u32(endingActorShadow + s::offsetY, 0xFFF20000u);
    EXPECT_EQ(framesIn(addr::updateEndingBorinWaitBeforeBurstExit, 1000), c.frames);
    EXPECT_EQ(tasksCreated(addr::initEndingCreditsBorinBigBurst), c.bursts);
    EXPECT_EQ(world.memory.u8(endingActorShadow + s::modelSlot), c.takenBack ? 4 : 0);
    EXPECT_EQ(world.memory.u8(endingActorShadow + s::bone), c.takenBack ? 11 : 9);
    EXPECT_EQ(world.memory.s32(endingActorShadow + s::offsetY),
              static_cast<int32_t>(c.takenBack ? 0xFFE80000u : 0xFFF20000u));
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(world.memory.s16(model() + sm::frameCount), 10) << "animation 30";
}

// The count keeps what it had when the animation ended and goes on to 64.
INSTANTIATE_TEST_SUITE_P(Table, Bursts,
                         ::testing::Values(BurstCase{20, 65, 0, false}, BurstCase{39, 65, 0, true},
                                           BurstCase{80, 143, 2, true}));

TEST_F(CastRows, TheBurstQueuesTheShadowOnlyWhileTheRecordNamesBorin) {
    // 80 frames keep the animation playing through the 32 frames of this test; an end before frame
    // 31 would leave the record with Tarrow.
    lengths({{29, 80}});
    enter(endingBorinRows(), addr::updateEndingBorinWaitBeforeBurstExit, 29);
    world.memory.set_u8(endingActorShadow + s::modelSlot, 0);
    std::vector<bool> queued;
    for (int n = 1; n <= 32; ++n) {
        frame();
        queued.push_back(world.memory.u32(ending3dRenderQueue) != 0);
    }
    // Entry 0 is frame 1, so the first 30 entries are frames 1 to 30 and entry 30 is frame 31.
    EXPECT_EQ(std::vector<bool>(queued.begin(), queued.begin() + 30), std::vector<bool>(30, false));
    EXPECT_TRUE(queued[30]) << "frame 31 takes the record back and queues it";
    EXPECT_TRUE(queued[31]);
}

// ---- Resumption ----

// Tarrow, Wrenna and Borin from phase 0x01 in creation order, in one world;
// each frame's phase, states, words and model frames.
class CastScene {
public:
    CastScene() {
        initCallbackTaskScheduler(rdram(), 0);
        for (int16_t slot : {kEndingTarrowSlot, kEndingWrennaSlot, kEndingBorinSlot}) {
            const uint32_t record =
                menu_test::placeInSlot(rdram(), sceneModelRecordSlot(slot), std::vector<uint8_t>(sm::size, 0));
            world.memory.set_u16(record + sm::slot, static_cast<uint16_t>(slot));
        }
        // Lengths run from 2 to 10 and differ between neighbouring animations, so actors tend to
        // finish at different times. Animation 43, for example, gets 2 + 43 % 9 = 9 frames.
        std::vector<int> lengths(98);
        for (size_t i = 0; i < lengths.size(); ++i)
            lengths[i] = 2 + static_cast<int>(i % 9);
        menu_test::placeInSlot(rdram(), kSceneModelAnimationBankSlot, phc::test::endingAnimationBank(lengths));
        // The order Tarrow, Wrenna, Borin is repeated by index in the spawn choice below and in
        // the tables of frame(). Changing it in one place would run an actor on another's rows.
        tasks = {createCallbackTask(rdram(), addr::waitEndingTarrowPhase2, 0, 100),
                 createCallbackTask(rdram(), addr::waitEndingWrennaPhase9, 0, 100),
                 createCallbackTask(rdram(), addr::updateEndingBorinEnterToCenter, 0, 100)};
        for (size_t i = 0; i < tasks.size(); ++i) {
            const EndingCastSpawn& spawn = i == 0   ? kEndingTarrowSpawn
                                           : i == 1 ? kEndingWrennaSpawn
                                                    : kEndingBorinSpawn;
            writeEndingCastSpawnWords(rdram(), tasks[i], spawn);
            finishEndingCastSpawn(rdram(), tasks[i], spawn, world.memory.u32(tasks[i] + callback_task::callback));
        }
        world.memory.set_u16(endingCreditsPhase, 0x01);
    }
    uint8_t* rdram() { return world.rdram(); }
    // One frame of the three (the effects they create do not run here).
    std::vector<int64_t> frame() {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        // The three share one memory and run in turn, so a phase or token written by one is seen
        // by those after him in the same frame, and by those before him only in the next.
        const std::span<const EndingCastRow> tables[] = {endingTarrowRows(), endingWrennaRows(), endingBorinRows()};
        for (size_t i = 0; i < tasks.size(); ++i)
            runEndingCastRowOf(rdram(), tasks[i], tables[i], world.memory.u32(tasks[i] + callback_task::callback));
        // A frame's trace is 19 numbers: the phase, five values for each of the three tasks, then
        // the frames left on each of the three models. The phase stays first because the test
        // reads entry 0.
        std::vector<int64_t> seen = {world.memory.u16(endingCreditsPhase)};
        for (uint32_t task : tasks)
            for (uint32_t offset :
                 std::initializer_list<uint32_t>{callback_task::callback, a::posX, a::posY, a::posZ, a::stepCounter})
                seen.push_back(offset == a::stepCounter ? world.memory.u16(task + offset)
                                                        : world.memory.u32(task + offset));
        for (int16_t slot : {kEndingTarrowSlot, kEndingWrennaSlot, kEndingBorinSlot})
            seen.push_back(world.memory.s16(getMainMenuSceneModel(rdram(), slot) + sm::framesLeft));
        return seen;
    }
    std::vector<std::vector<int64_t>> run(int frames) {
        std::vector<std::vector<int64_t>> trace;
        for (int n = 0; n < frames; ++n)
            trace.push_back(frame());
        return trace;
    }
    // Copies the whole console memory, which holds the tasks, models, bank, phase and token
    // together.
    std::vector<uint8_t> image() const {
        return world.memory.bytes(phc::guest::kRdramBase, phc::guest::kConsoleMemorySize);
    }
    void load(const std::vector<uint8_t>& bytes) {
        // Only the memory is replaced. `tasks` keeps the addresses from this scene's own
        // constructor, which works because both scenes create the same three tasks in the same
        // order. The watch is told once the new bytes are in place.
        world.memory.set_bytes(phc::guest::kRdramBase, bytes);
        world.watch->memory_replaced(world.rdram());
    }

    menu_test::MenuWorld world;
    std::vector<uint32_t> tasks;
};

// 170 frames in one scene and 230 in another must give the same trace as 400 in one go. Actor
// state kept outside the copied memory would be lost in the copy and could make the second part
// differ.
TEST(CastResumption, AWorldCopiedMidwayRunsOnAsTheOriginalDid) {
    CastScene whole;
    const std::vector<std::vector<int64_t>> expected = whole.run(400);
    // Without a phase change the actors might only have been waiting, and equal traces would prove
    // little.
    ASSERT_NE(expected.back()[0], 0x01) << "the cast moved the phase";
    CastScene first;
    first.run(170);
    CastScene second;
    second.load(first.image());
    const std::vector<std::vector<int64_t>> rest = second.run(230);
    // Entry 170 is the 171st frame, the first one that the second scene runs.
    EXPECT_EQ(rest, std::vector<std::vector<int64_t>>(expected.begin() + 170, expected.end()));
}

}  // namespace ending_cast_rows_test
