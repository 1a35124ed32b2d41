// The tumbling snowboard and Pippo's rows over a real menu scene model whose
// animations have chosen lengths: the board's spawn (and the spawn that finds
// no free task), its 162-frame slide, its two flights frame by frame, its
// removal only from its last state and its queued draw; Pippo's entry, his
// turns in the handshake relay driven by writing the token values the others
// would write, and the relay's exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/frontend/SceneMathSupport.h"

namespace ending_cast_pippo_test {

using namespace game;
namespace a = game::ending_cast_actor;
namespace b = game::tumbling_snowboard;
namespace sm = game::scene_model;
namespace guest = phc::guest;

// The bank's offset table takes 4 bytes an entry, so 105 entries fill bytes 0 to 419 and the first
// animation starts at byte 420. An animation number that a row or a test selects has to stay below
// this count to have an entry here.
constexpr uint32_t kBankEntries = 105;
// Length in frames of each animation a fixture does not name. Several expectations rest on it,
// such as the 10 frames of Pippo's vanish retreat and the 9 moving frames in each play of Oriel's
// row 34, so changing it changes those numbers.
constexpr int32_t kDefaultLength = 10;

// Base fixture that builds guest memory anew for each test. The derived fixtures create their
// tasks in their own constructors, which run after this one, so the task scheduler, the model
// records and the animation bank are in place by then.
class CastWorld : public ::testing::Test {
protected:
    // The map maps an animation number to its length in frames. It is taken by value because the
    // length lambda reads it with operator[], which a const map does not have. Keys of 105 and
    // above are never looked up.
    explicit CastWorld(std::map<uint32_t, int32_t> lengths = {}) {
        initCallbackTaskScheduler(rdram(), 0);
        for (int16_t slot : {kEndingPippoSlot, kEndingOrielSlot}) {
            // Each record starts as sm::size zero bytes, so the only word it holds before the cast
            // code runs is the slot number written next.
            const uint32_t record =
                menu_test::placeInSlot(rdram(), sceneModelRecordSlot(slot), std::vector<uint8_t>(sm::size, 0));
            world.memory.set_u16(record + sm::slot, static_cast<uint16_t>(slot));
        }
        // The bank is one block in big-endian order: first the table of start offsets, then for
        // each animation a 16-bit length followed by that many frames. Animations of equal length
        // each get frames of their own here.
        std::vector<uint8_t> bank;
        // Appends the low 16 bits of the value, high byte first. The casts drop whatever lies
        // above, which lets a 32-bit offset be written as two calls, its upper half first.
        const auto put16 = [&](uint32_t v) {
            bank.push_back(static_cast<uint8_t>(v >> 8));
            bank.push_back(static_cast<uint8_t>(v));
        };
        // The lookup is guarded by count, so operator[] is reached only for keys that exist and
        // does not add entries of length 0.
        const auto length = [&](uint32_t i) { return lengths.count(i) ? lengths[i] : kDefaultLength; };
        // Byte position of the next animation. It starts just past the table, at 4 * 105 = 420.
        uint32_t at = 4 * kBankEntries;
        for (uint32_t i = 0; i < kBankEntries; ++i) {
            // Offsets are stored in halfwords, not bytes: the first entry is 420 / 2 = 210,
            // written as the bytes 00 00 00 D2. The halving is exact only while each animation
            // takes an even number of bytes.
            put16((at / 2) >> 16);
            put16(at / 2);
            // Must advance by just what the second loop appends for this animation, 2 bytes of
            // length plus its frames. If the two loops disagree, each later offset points into the
            // wrong animation.
            at += 2 + sm::kFrameSize * static_cast<uint32_t>(length(i));
        }
        for (uint32_t i = 0; i < kBankEntries; ++i) {
            put16(static_cast<uint32_t>(length(i)));
            // The frames are all zero. These tests depend on how long an animation lasts and not
            // on the pose it shows.
            bank.resize(bank.size() + sm::kFrameSize * static_cast<uint32_t>(length(i)), 0);
        }
        menu_test::placeInSlot(rdram(), kSceneModelAnimationBankSlot, bank);
        // Empties the draw queues, so that a draw found later was queued by the test and not left
        // by the setup.
        resetRenderCallbackQueues(rdram());
    }
    uint8_t* rdram() { return world.rdram(); }
    // The actor's current state is the guest address in its task's callback word. A state changes
    // by overwriting this word, so comparing it with an address tells which state runs next.
    uint32_t callback(uint32_t task) { return world.memory.u32(task + callback_task::callback); }
    // The phase is a single 16-bit word shared by the whole scene. Actors wait for a value in it
    // and write the next one, and a test plays the absent actors by setting it.
    void setPhase(uint16_t phase) { world.memory.set_u16(endingCreditsPhase, phase); }
    // This byte acts as a turn token, whatever its name says: 0 and 4 are Tarrow's turns, 1 and 3
    // Oriel's, 2 Pippo's, and 5 ends the relay.
    void setToken(uint8_t token) { world.memory.set_u8(endingHandshakeLoopCount, token); }
    uint8_t token() { return world.memory.u8(endingHandshakeLoopCount); }

    menu_test::MenuWorld world;
};

// ---- The tumbling snowboard ----

class Board : public CastWorld {
protected:
    // Only x and the user id vary; the board starts at height 72.0 and depth -13.0 with model 2
    // and texture 2. User id 1 selects the long arc and 2 the short hop. The task is read back
    // from the guest word the spawn stores it in, because the spawn function's result is not used.
    uint32_t spawn(int32_t x, uint8_t userId) {
        spawnEndingCreditsTumblingSnowboard(rdram(), x, 0x480000, -0xD0000, 2, 2, userId);
        return world.memory.u32(lastSpawnedBoardTask);
    }
    // One frame of the board's current state; whether it queued its draw.
    bool frame(uint32_t task) {
        // With the queues emptied first, a node found after the update can only come from this
        // frame.
        resetRenderCallbackQueues(rdram());
        // Read once, before anything runs, so a state that switches to another one does not also
        // run that other one in the same frame. An address that matches no branch runs nothing and
        // the frame counts as not drawn.
        const uint32_t state = callback(task);
        if (state == addr::updateEndingCreditsTumblingSnowboardSlideIn)
            updateEndingCreditsTumblingSnowboardSlideIn(rdram(), task);
        else if (state == addr::waitEndingCreditsTumblingSnowboardPhase15)
            waitEndingCreditsTumblingSnowboardPhase15(rdram(), task);
        else if (state == addr::updateEndingCreditsTumblingSnowboardBounce)
            updateEndingCreditsTumblingSnowboardBounce(rdram(), task);
        else if (state == addr::updateEndingCreditsTumblingSnowboardWaitForRemove)
            updateEndingCreditsTumblingSnowboardWaitForRemove(rdram(), task);
        // Only the head of the queue is examined. That is enough because the board's state is the
        // only code that ran since the reset.
        const uint32_t node = world.memory.u32(ending3dRenderQueue);
        return node != 0 &&
               world.memory.u32(node + render_callback_node::drawFunction) ==
                   addr::drawEndingCreditsTumblingSnowboard &&
               world.memory.u32(node + render_callback_node::data) == task;
    }
    // Positions are signed 16.16 fixed point: 0x10000 is 1.0, so 0x3290000 is 809.0.
    int32_t x(uint32_t task) { return world.memory.s32(task + b::x); }
    int32_t y(uint32_t task) { return world.memory.s32(task + b::y); }
    // Runs the slide-in, then starts the flight at phase 0x15.
    void toFlight(uint32_t task) {
        // ASSERT macros return from the function they stand in, which is why this helper is void.
        // The count is the full length of the slide; one frame fewer would leave the board in its
        // first state.
        for (int n = 0; n < 162; ++n)
            ASSERT_TRUE(frame(task));
        // Set only after the slide, since the board looks at the phase in its waiting state and
        // not while it slides.
        setPhase(0x15);
        // This frame only switches the state. The board neither moves nor turns in it, so the next
        // frame is number 1 of the flight, and the tests count their angles from there.
        ASSERT_TRUE(frame(task));
        ASSERT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardBounce);
    }
};

// Angles run to 4096 for a full turn, so 1024 is the quarter turn in the test's name. The checks
// cover each value passed to the spawn as well as the starting orientation.
TEST_F(Board, TheSpawnPlacesTheBoardFacingAQuarterTurnAboutYAndXWithItsSelectors) {
    const uint32_t task = spawn(0x3290000, 1);
    ASSERT_NE(task, 0u);
    EXPECT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardSlideIn) << "no init";
    EXPECT_EQ(world.memory.s16(task + callback_task::userId), 1);
    EXPECT_EQ(x(task), 0x3290000);
    EXPECT_EQ(y(task), 0x480000);
    EXPECT_EQ(world.memory.s32(task + b::z), -0xD0000);
    EXPECT_EQ(world.memory.s16(task + b::board), 2);
    EXPECT_EQ(world.memory.s16(task + b::texture), 2);
    // The expected matrix is built in unused guest memory by the same fixed-point routine and
    // compared as 18 bytes, nine 16-bit elements. Comparing bytes leaves no room for rounding
    // differences.
    makeFixedRotationYX(rdram(), 0x80300000, 1024, 1024);
    EXPECT_EQ(world.memory.bytes(task + b::transform, 18), world.memory.bytes(0x80300000, 18));
}

TEST_F(Board, ASpawnThatFindsNoFreeTaskWritesNothingAndDropsTheBoard) {
    // A recognisable value, so that a spawn that stored 0 or a task address would show up in the
    // check at the end.
    world.memory.set_u32(lastSpawnedBoardTask, 0x12345678);
    // Takes tasks until creation returns 0, which is how a full scheduler reports itself. The loop
    // needs no knowledge of how many tasks there are.
    while (createCallbackTask(rdram(), addr::updateEndingCreditsTumblingSnowboardSlideIn, 0, 100) != 0) {
    }
    spawnEndingCreditsTumblingSnowboard(rdram(), 0, 0, 0, 2, 2, 1);
    // The word keeps its earlier value when no task is free. Code that reads it after a spawn can
    // therefore see an older board.
    EXPECT_EQ(world.memory.u32(lastSpawnedBoardTask), 0x12345678u);
}

TEST_F(Board, TheSlideTakes162FramesAndAPhase0x15ThatCameAndWentIsWaitedForAgain) {
    const uint32_t task = spawn(0x3290000, 1);
    // The phase the board will later wait for is already present during the whole slide, to show
    // that the slide does not react to it.
    setPhase(0x15);
    for (int n = 1; n <= 162; ++n) {
        ASSERT_TRUE(frame(task)) << n;
        // The state changes within frame 162 itself, so the waiting state first runs in frame 163.
        ASSERT_EQ(callback(task), n < 162 ? addr::updateEndingCreditsTumblingSnowboardSlideIn
                                          : addr::waitEndingCreditsTumblingSnowboardPhase15)
            << n;
    }
    // 162 frames of 4.5 are 729.0, which takes the board from 809.0 to 80.0.
    EXPECT_EQ(x(task), 0x3290000 - 162 * 0x48000) << "729.0 to the left";
    // The step counter has to be back at 0 here, because the flight that follows counts its own
    // frames from it.
    EXPECT_EQ(world.memory.u16(task + b::stepCounter), 0);
    // The phase moves past 0x15 before the waiting state gets to look at it. The wait tests for
    // equality, so a later value does not release it, and the board keeps drawing where it stands.
    setPhase(0x16);
    for (int n = 0; n < 5; ++n)
        EXPECT_TRUE(frame(task));
    EXPECT_EQ(callback(task), addr::waitEndingCreditsTumblingSnowboardPhase15);
    setPhase(0x15);
    EXPECT_TRUE(frame(task));
    EXPECT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardBounce);
}

// Per-frame y changes in units of 1/65536.
std::vector<int32_t> units(std::initializer_list<double> values) {
    // The values used are multiples of 1/32, so both the double and the product with 65536 are
    // exact and the cast loses nothing: 6.6875 becomes 438272.
    std::vector<int32_t> out;
    for (double v : values)
        out.push_back(static_cast<int32_t>(v * 65536));
    return out;
}

// Follows the flight of user id 1. It starts at x 80.0 and moves 12.0 a frame, so it needs 27
// frames to get past 400.0 and stops at 404.0.
TEST_F(Board, TheArcRisesFiveFramesIsKickedUpOnTheSixthAndLeavesPast400SpinningBy64) {
    const uint32_t task = spawn(0x3290000, 1);
    toFlight(task);
    setPhase(0x1B);  // ignored during the flight
    // Holds the height change of each frame. Comparing changes and not heights keeps the expected
    // numbers free of the starting height.
    std::vector<int32_t> dy;
    int frames = 0;
    // The limit of 200 only keeps a flight that never ends from hanging the test; the flight
    // itself takes 27 frames.
    while (callback(task) == addr::updateEndingCreditsTumblingSnowboardBounce && frames < 200) {
        const int32_t before = y(task);
        const int32_t beforeX = x(task);
        ASSERT_TRUE(frame(task));
        ++frames;
        dy.push_back(y(task) - before);
        ASSERT_EQ(x(task) - beforeX, 0xC0000);
        // The expected orientation is rebuilt from the frame number each time: the starting
        // orientation times a turn about Z of 4096 - 64 * n, so 4032 after frame 1 and 3968 after
        // frame 2. It fails if the board builds up rounding errors by turning its last matrix
        // further.
        makeFixedRotationYX(rdram(), 0x80300000, 1024, 1024);
        makeFixedRotationZ(rdram(), 0x80300020, static_cast<int16_t>(4096 - 64 * frames));
        multiplyFixedMatrix3s(rdram(), 0x80300000, 0x80300020, 0x80300040);
        ASSERT_EQ(world.memory.bytes(task + b::transform, 18), world.memory.bytes(0x80300040, 18)) << frames;
    }
    // Stops the test before the iterator range below could run past the end of a short vector.
    ASSERT_GE(dy.size(), 7u);
    // Each change is 1.3125 less than the one before, from 6.6875 down to 1.4375. The sixth would
    // then be 0.125 but is 10.375, a kick of 10.25, after which the same decrease goes on to
    // 9.0625.
    EXPECT_EQ(std::vector<int32_t>(dy.begin(), dy.begin() + 7),
              units({6.6875, 5.375, 4.0625, 2.75, 1.4375, 10.375, 9.0625}));
    // 0x1900000 is 400.0. Together with the next check this pins the exit to the first frame that
    // reaches the limit, since one step earlier the board was still short of it.
    EXPECT_GE(x(task), 0x1900000);
    EXPECT_LT(x(task) - 0xC0000, 0x1900000) << "it leaves on the first frame at or past 400.0";
    EXPECT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardWaitForRemove);
    // The counter is cleared on leaving the flight, as it was on leaving the slide.
    EXPECT_EQ(world.memory.u16(task + b::stepCounter), 0);
    // Only the last state removes it.
    EXPECT_FALSE(frame(task));
    // Phase 0x1B has been set since the start of the flight, so the last state frees the task on
    // its first run and queues no draw in that frame.
    EXPECT_EQ(world.memory.s16(task + callback_task::inUse), 0);
}

TEST_F(Board, AnArcStartingAtOrPast388LeavesAfterOneFrame) {
    // The start is chosen backwards from the wanted position: 388.0 plus the 729.0 of the slide is
    // 1117.0.
    const uint32_t task = spawn(0x1840000 + 162 * 0x48000, 1);  // slides to 388.0
    toFlight(task);
    EXPECT_TRUE(frame(task));
    // One step of 12.0 lands on 400.0 exactly, which shows that the limit itself counts as
    // reached.
    EXPECT_EQ(x(task), 0x1900000);
    EXPECT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardWaitForRemove);
}

// Follows the flight of user id 2, which ends after a fixed 20 frames and not at a position. Its
// last frame replaces both height and orientation with fixed ones.
TEST_F(Board, TheOtherVariantHopsFourFramesFallsSixteenAndIsSetDownLyingStill) {
    // A sine table, so that Rx(768) is a turn: sin 67.5 degrees = 3784 / 4096,
    // cos = 1567 / 4096.
    scene_math::writeSineTable(world.memory);
    // The board is spawned only after the sine table is written, so its matrices and the expected
    // ones are formed from the same sines.
    const uint32_t task = spawn(0x3290000, 2);
    toFlight(task);
    const int32_t startX = x(task);
    const int32_t startY = y(task);
    std::vector<int32_t> dy;
    for (int n = 1; n <= 20; ++n) {
        const int32_t before = y(task);
        ASSERT_TRUE(frame(task)) << n;
        // Frame 20 is left out because the board is set down in it: its height jumps to a fixed
        // value and its matrix no longer follows the spin.
        if (n < 20) {
            dy.push_back(y(task) - before);
            makeFixedRotationYX(rdram(), 0x80300000, 1024, 1024);
            // This variant turns by 40 a frame, to 4056 after frame 1 and 3336 after frame 19,
            // again computed from the frame number and not from the previous matrix.
            makeFixedRotationZ(rdram(), 0x80300020, static_cast<int16_t>(4096 - 40 * n));
            multiplyFixedMatrix3s(rdram(), 0x80300000, 0x80300020, 0x80300040);
            ASSERT_EQ(world.memory.bytes(task + b::transform, 18), world.memory.bytes(0x80300040, 18)) << n;
            ASSERT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardBounce) << n;
        }
    }
    // The hop starts at 3.5 and loses 0.5 a frame for four frames. From frame 5 on the change is
    // -1.46875 - 0.21875 * n, which gives -2.5625 for n = 5 and -2.78125 for n = 6.
    EXPECT_EQ(std::vector<int32_t>(dy.begin(), dy.begin() + 6), units({3.5, 3.0, 2.5, 2.0, -2.5625, -2.78125}));
    // The last recorded change belongs to frame 19. 0x3800 is 0.21875, so it is -1.46875 - 4.15625
    // = -5.625.
    EXPECT_EQ(dy.back(), static_cast<int32_t>(-1.46875 * 65536 - 19 * 0x3800));
    // 0x1D000 is 1.8125. All 20 frames move the board sideways, the one that sets it down
    // included.
    EXPECT_EQ(x(task) - startX, 20 * 0x1D000) << "36.25 to the right";
    // Makes sure the final height differs from the starting one, so the next check cannot pass
    // just because the board never moved.
    EXPECT_NE(startY, 0x8BD1E);
    EXPECT_EQ(y(task), 0x8BD1E);
    EXPECT_EQ(callback(task), addr::updateEndingCreditsTumblingSnowboardWaitForRemove);
    // (Ry·Rx × Rz(3072)) × Rx(768), each product into a matrix of its own.
    makeFixedRotationYX(rdram(), 0x80300000, 1024, 1024);
    // 3072 is three quarters of a turn, the angle at which the board comes to rest. The spin alone
    // would have reached 4096 - 800 = 3296 in this frame.
    makeFixedRotationZ(rdram(), 0x80300020, 3072);
    // Each product goes to an address that is not one of its factors. The routine writes elements
    // while it still reads its inputs, so an overlap would mix old and new values.
    multiplyFixedMatrix3s(rdram(), 0x80300000, 0x80300020, 0x80300040);
    makeFixedRotationX(rdram(), 0x80300060, 768);
    multiplyFixedMatrix3s(rdram(), 0x80300040, 0x80300060, 0x80300080);
    EXPECT_EQ(world.memory.bytes(task + b::transform, 18), world.memory.bytes(0x80300080, 18));
    // Its third row: Ry·Rx × Rz(3072) ends in (0, 0, -4096), times Rx(768)
    // (0, -1567, -3784); a product formed over its own input gave (0, -1567,
    // -1447), a sheared board.
    EXPECT_EQ(world.memory.s16(task + b::transform + 12), 0);
    // The matrix is stored row by row in 16-bit elements, so the third row begins at byte 12 and
    // this is its middle element. Literal values are checked besides the byte comparison, because
    // expected bytes built by the same routines would share an error in them.
    EXPECT_EQ(world.memory.s16(task + b::transform + 14), -1567);
    EXPECT_EQ(world.memory.s16(task + b::transform + 16), -3784);
    // 0x1C lies beyond the awaited 0x1B and must not release the board, so the last state tests
    // for equality too.
    setPhase(0x1C);
    EXPECT_TRUE(frame(task)) << "drawn while waiting";
    setPhase(0x1B);
    // In the frame that sees 0x1B the board frees its task and queues no draw.
    EXPECT_FALSE(frame(task));
    EXPECT_EQ(world.memory.s16(task + callback_task::inUse), 0);
}

// ---- Pippo ----

// Animation 43 lasts 4 frames, 49 lasts 3.
class Pippo : public CastWorld {
protected:
    // The two shortened animations are the ones Pippo plays during the relay. Short and different
    // lengths let the relay be written out frame by frame and show which animation is running.
    Pippo() : CastWorld({{43, 4}, {49, 3}}) {
        // The task starts in row 1's state, so row 0, the init, is not run. The two calls that
        // follow fill in what a spawned actor has before its first frame.
        task = createCallbackTask(rdram(), addr::waitEndingPippoPhase13, 0, 100);
        writeEndingCastSpawnWords(rdram(), task, kEndingPippoSpawn);
        finishEndingCastSpawn(rdram(), task, kEndingPippoSpawn, addr::waitEndingPippoPhase13);
    }
    const EndingCastRow& row() {
        // Finds the row whose state address is in the task's callback word. If none matches, the
        // failure is recorded without ending the test, and row 0 is returned because a reference
        // needs something to refer to.
        for (const EndingCastRow& r : kPippoStates)
            if (r.state == callback(task))
                return r;
        ADD_FAILURE() << "no row for the state";
        return kPippoStates[0];
    }
    // The pointer difference gives the index only because row() returns a reference into
    // kPippoStates and not to a copy.
    int rowIndex() { return static_cast<int>(&row() - kPippoStates); }
    void frame() {
        resetRenderCallbackQueues(rdram());
        // The row is looked up before the state runs, so each call runs one state even when that
        // state changes the callback word.
        runEndingCastState(rdram(), task, row());
    }
    void enter(int index, uint16_t counter = 0) {
        // Puts the task into a row without running the exit of the row before it. Animation,
        // position and angle stay as they are, so a test that depends on them sets them itself.
        world.memory.set_u32(task + callback_task::callback, kPippoStates[index].state);
        world.memory.set_u16(task + a::stepCounter, counter);
    }
    int16_t rotY() { return world.memory.s16(task + a::rotY); }
    // The angle the model is drawn with, as opposed to the one in the task. The two can differ
    // when a state has written the task's angle but not yet applied it.
    int32_t modelRotY() {
        // The record is found anew through its asset handle on each call, because a relocatable
        // heap block need not stay at one address. Pippo's model is in scene slot 2.
        const uint32_t record = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), sceneModelRecordSlot(2)));
        return world.memory.s16(record + sm::angles + 2);
    }
    uint32_t task = 0;
};

TEST_F(Pippo, EveryNextStateIsOneOfHisRows) {
    EXPECT_TRUE(endingCastNextsResolve(kPippoStates));
    // Besides existing, each next state must be the very next row, so Pippo's choreography is one
    // straight line with no jump back.
    for (size_t i = 1; i < std::size(kPippoStates); ++i)
        EXPECT_EQ(kPippoStates[i - 1].next, kPippoStates[i].state) << "row " << i << " follows row " << i - 1;
}

TEST_F(Pippo, AtPhase0x13HeLaunchesHisBoardAt809AndSlidesLeftFromTheNextFrame) {
    // Three frames without the phase show that row 1 waits for as long as it takes.
    for (int n = 0; n < 3; ++n) {
        frame();
        EXPECT_EQ(rowIndex(), 1);
    }
    setPhase(0x13);
    frame();
    const uint32_t board = world.memory.u32(lastSpawnedBoardTask);
    ASSERT_NE(board, 0u);
    // Pippo passes his own x plus one slide step, so the board starts 4.5 to his right. User id 1
    // gives it the long arc.
    EXPECT_EQ(world.memory.s32(board + b::x), 0x3290000) << "804.5 + 4.5";
    EXPECT_EQ(world.memory.s16(board + callback_task::userId), 1);
    EXPECT_EQ(world.memory.s16(board + b::board), 2);
    EXPECT_EQ(world.memory.s16(board + b::texture), 2);
    // Still the spawn position: the frame that sees the phase launches the board and changes the
    // row but does not move him.
    EXPECT_EQ(world.memory.s32(task + a::posX), 0x3248000);
    EXPECT_EQ(rowIndex(), 2);
    int frames = 0;
    while (rowIndex() == 2 && frames < 300) {
        frame();
        ++frames;
    }
    // Division rounded up: 804.5 - 80.0 is 724.5, which is 161 steps of 4.5. The board covers its
    // 729.0 in 162 steps, so both end at 80.0.
    EXPECT_EQ(frames, (0x3248000 - 0x500000 + 0x48000 - 1) / 0x48000);
    EXPECT_EQ(world.memory.s32(task + a::posX), 0x500000) << "set to the target on arrival";
}

// The relay, frame by frame: the token values the others would write, and
// where Pippo stands after each frame. Rows 11..15; animation 43 has 4
// frames (its step reports the end on its 4th call), 49 has 3.
struct RelayFrame {
    uint8_t tokenBefore;  // written before the frame (0xFF: left as it is)
    // Shows whether Pippo passed the token on: a frame that ends his turn turns 2 into 3, and in
    // other frames it keeps the value it had.
    uint8_t tokenAfter;
    // Index into kPippoStates after the frame, so it already shows a change of row made in that
    // frame.
    int row;
    // Pippo's step counter after the frame. In row 12 it counts the finished plays of animation
    // 43.
    uint16_t counter;
};

TEST_F(Pippo, HisRelayTurnsPlayOnlyOnToken2AndPassItOnAtEachEnd) {
    enter(11);
    setMainMenuSceneModelAnimation(rdram(), 2, 49);  // as row 10 leaves it
    // Each entry is one frame. Animation 49 needs three frames on token 2 and animation 43 four,
    // and the frames with other tokens in between must not advance either of them.
    const std::vector<RelayFrame> frames = {
        {0, 0, 11, 0},    {1, 1, 11, 0},    {3, 3, 11, 0},  // other turns: he only draws
        {2, 2, 11, 0},    {0xFF, 2, 11, 0},                 // animation 49: steps 1, 2
        {0xFF, 3, 12, 0},                                   // its end: the token passed on, the marker written
        {4, 4, 12, 0},                                      // Tarrow's turn: nothing
        {2, 2, 12, 0},    {0xFF, 2, 12, 0}, {0xFF, 2, 12, 0}, {0xFF, 3, 12, 1},  // the first end of 43
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const RelayFrame& f = frames[i];
        // 0xFF is no token value, so it can mean that the frame sees whatever the previous one
        // left. After Pippo passes 3, a test entry has to bring the 2 back.
        if (f.tokenBefore != 0xFF)
            setToken(f.tokenBefore);
        frame();
        ASSERT_EQ(token(), f.tokenAfter) << "frame " << i;
        ASSERT_EQ(rowIndex(), f.row) << "frame " << i;
        ASSERT_EQ(world.memory.u16(task + a::stepCounter), f.counter) << "frame " << i;
        // Frame 5 ends animation 49. The angle 3073 it leaves is one off the real 3072, and the
        // frame with token 4 after it leaves the angle alone, so the change is seen only once
        // token 2 returns.
        if (i == 5) {
            EXPECT_EQ(rotY(), 3073) << "the marker, not yet shown";
        }
    }
    EXPECT_EQ(rotY(), 3072) << "applied at the start of his next turn";
    // The task's angle has also reached the model record, so he is drawn with it and the marker
    // never stands for a visible turn.
    EXPECT_EQ(modelRotY(), 3072);
}

TEST_F(Pippo, TheDoubleStepTurnsCountEndsOnceAndHeLeavesOnToken5) {
    // Row 13: two steps a frame on a 4-frame animation: two frames a turn.
    enter(13);
    // Entering a row does not select its animation, so the one the row expects to find running is
    // set here.
    setMainMenuSceneModelAnimation(rdram(), 2, 43);
    int turns = 0, frames = 0;
    while (rowIndex() == 13 && frames < 100) {
        // Written before each frame because the end of a turn leaves 3 behind, and without a new 2
        // Pippo would stand still.
        setToken(2);
        frame();
        ++frames;
        // The token was 2 before the frame, so finding 3 afterwards means that a turn ended in it.
        turns += token() == 3 ? 1 : 0;
    }
    // Five turns of two frames make the 10 frames. A turn that ended twice, or a double step that
    // ran past the animation's end, would change one of the two numbers.
    EXPECT_EQ(turns, 5);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(rowIndex(), 14);
    // With the token elsewhere the animation stands still.
    setToken(0);
    // If one of these five frames stepped the animation, the loop that follows would need fewer
    // than its 8 frames.
    for (int n = 0; n < 5; ++n)
        frame();
    EXPECT_EQ(rowIndex(), 14);
    frames = 0;
    while (rowIndex() == 14 && frames < 100) {
        setToken(2);
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 8) << "four turns of two frames";
    EXPECT_EQ(rowIndex(), 15);
    // Row 15 must ignore each value the token takes during the relay and react to 5 alone.
    for (uint8_t t : {0, 1, 2, 3, 4}) {
        setToken(t);
        frame();
        EXPECT_EQ(rowIndex(), 15) << int(t);
    }
    setToken(5);
    frame();
    EXPECT_EQ(rowIndex(), 16);
    // 1024 is a quarter turn. Leaving the relay also replaces the 3072 that the relay had set.
    EXPECT_EQ(rotY(), 1024);
}

TEST_F(Pippo, Row9WritesPhase0x16InIts45thFrameAndLooksFor0x17OnlyAfter) {
    enter(9);
    // The awaited value is there from the first frame, to show that the row does not look at it
    // before its 45 frames are over.
    setPhase(0x17);
    for (int n = 1; n <= 44; ++n) {
        frame();
        ASSERT_EQ(rowIndex(), 9) << n;
    }
    // The row has not touched the phase in 44 frames; the write comes in the next one.
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x17);
    frame();
    // Overwriting 0x17 takes away the value the row goes on to wait for, so it has to be set again
    // before Pippo moves on.
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x16) << "whatever the phase read";
    EXPECT_EQ(rowIndex(), 9);
    frame();
    EXPECT_EQ(rowIndex(), 9) << "0x17 came and went";
    setPhase(0x17);
    // With 0x16 written and 0x17 set afterwards, the wait ends in the first frame that sees it.
    frame();
    EXPECT_EQ(rowIndex(), 10);
    // The counter stays at 45 during the wait. If it went on counting, or started anew, the phase
    // could be written a second time.
    EXPECT_EQ(world.memory.u16(task + a::stepCounter), 45);
}

// One starting position and phase for a slide, with the phase expected after a single frame.
struct ConditionalCase {
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits and underscores.
    const char* name;
    int row;
    // Position before the frame in 16.16 fixed point. The slide moves first, and its mark is
    // compared with the position after the step.
    int32_t startX;
    uint16_t phase;
    uint16_t expected;
};
class PippoConditional : public Pippo, public ::testing::WithParamInterface<ConditionalCase> {};

// The phase is advanced only from the value directly below, so a slide that stays past its mark
// for many frames cannot pull a later phase back.
TEST_P(PippoConditional, TheSlidesWriteTheirPhaseOnlyOverTheValueBelowIt) {
    const ConditionalCase& c = GetParam();
    enter(c.row);
    // Entering the row leaves the position alone, so this places Pippo just where the case wants
    // him for the one frame that runs.
    world.memory.set_u32(task + a::posX, static_cast<uint32_t>(c.startX));
    setPhase(c.phase);
    frame();
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), c.expected);
}

// Worked positions: row 28 goes from -97.0 to -94.5, past its mark, and from -112.0 to -109.5,
// short of it. Row 48 goes from 308.0 to 303.5, past 304.0, and from 336.0 to 331.5, short of it.
// The two rows differ on arrival: 28 still writes its phase, 48 does not.
const ConditionalCase kConditionals[] = {
    // Row 28 moves right by 2.5: past -96.0 writes 0x22 over 0x21 only.
    {"Row28PastTheMark", 28, -0x610000, 0x21, 0x22},
    {"Row28BeforeTheMark", 28, -0x700000, 0x21, 0x21},
    {"Row28OverAnotherValue", 28, -0x500000, 0x24, 0x24},
    {"Row28OnItsArrivalFrame", 28, -0x310000, 0x21, 0x22},
    // Row 48 moves left by 4.5: at or left of 304.0, staying, over 0x33.
    {"Row48PastTheMark", 48, 0x1340000, 0x33, 0x34},
    {"Row48BeforeTheMark", 48, 0x1500000, 0x33, 0x33},
    {"Row48OverAnotherValue", 48, 0x1000000, 0x35, 0x35},
    {"Row48NotOnItsArrivalFrame", 48, -0x7E0000, 0x33, 0x33},
};
INSTANTIATE_TEST_SUITE_P(Table, PippoConditional, ::testing::ValuesIn(kConditionals),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit that ends this slide and the place he is put are different numbers, so arriving moves
// him a further 48.0 in the same frame. The start at -86.0 is one step short of the limit.
TEST_F(Pippo, TheFarLeftSlideArrivesAtMinus88AndIsSetToMinus136) {
    enter(40);
    world.memory.set_u32(task + a::posX, static_cast<uint32_t>(-0x560000));
    frame();
    EXPECT_EQ(world.memory.s32(task + a::posX), -0x880000);
    EXPECT_EQ(rowIndex(), 41);
}

TEST_F(Pippo, TheVanishRetreatRisesTwoFramesAndEndsAtHeight0) {
    enter(45);
    // Not named in the fixture's map, so it has the default length. The row ends with the
    // animation, which is what fixes the number of heights below.
    setMainMenuSceneModelAnimation(rdram(), 2, 78);  // 10 frames
    std::vector<int32_t> heights;
    while (rowIndex() == 45 && heights.size() < 20) {
        frame();
        heights.push_back(world.memory.s32(task + a::posY));
    }
    ASSERT_EQ(heights.size(), 10u);
    // 20.0 up, then 40.0, then back to 20.0: two frames rise and the third already falls.
    EXPECT_EQ(heights[0], 0x140000);
    EXPECT_EQ(heights[1], 0x280000);
    EXPECT_EQ(heights[2], 0x140000);
    EXPECT_EQ(heights.back(), 0) << "set to 0 on leaving";
    // 16.0 to the left in each of the ten frames, the last included, counted from the spawn
    // position 804.5, which entering the row left unchanged.
    EXPECT_EQ(world.memory.s32(task + a::posX), static_cast<int32_t>(0x3248000 - 10 * 0x100000));
    EXPECT_EQ(world.memory.u8(endingAuraStopFlags + 2), 0);
}

// ---- Oriel ----

// Hops of the relay on 10-frame animations; animation 74 lasts 10 frames.
class Oriel : public CastWorld {
protected:
    // No lengths are passed, so each animation Oriel plays has the default 10 frames. As with
    // Pippo, the task begins in row 1 and the init row is not run.
    Oriel() {
        task = createCallbackTask(rdram(), addr::waitEndingOrielPhase13, 0, 100);
        writeEndingCastSpawnWords(rdram(), task, kEndingOrielSpawn);
        finishEndingCastSpawn(rdram(), task, kEndingOrielSpawn, addr::waitEndingOrielPhase13);
    }
    // Returns -1 when no row matches, a value that ends the loops that run for as long as she is
    // in a given row.
    int rowIndex() {
        for (size_t i = 0; i < std::size(kOrielStates); ++i)
            if (kOrielStates[i].state == callback(task))
                return static_cast<int>(i);
        return -1;
    }
    // One frame; the draws it queued for her slot.
    int frame() {
        // The scratch allocator is rewound each frame, so what one frame takes from it does not
        // add up over loops of a hundred frames and more.
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        // The row is picked by the callback word before the call, so a change of state shows in
        // the next frame.
        runEndingCastState(rdram(), task, kOrielStates[rowIndex()]);
        int draws = 0;
        // Walks eight queues whose heads lie 12 bytes apart and follows the links of each. It
        // counts whatever is queued, which is her draws alone because only her state ran since the
        // reset.
        for (uint32_t q = 0; q < 8; ++q)
            for (uint32_t node = world.memory.u32(sceneLayerRenderQueues + 12 * q); node != 0;
                 node = world.memory.u32(node + render_callback_node::next))
                ++draws;
        return draws;
    }
    void enter(int index, uint16_t counter = 0) {
        world.memory.set_u32(task + callback_task::callback, kOrielStates[index].state);
        world.memory.set_u16(task + a::stepCounter, counter);
    }
    int32_t x() { return world.memory.s32(task + a::posX); }
    int32_t y() { return world.memory.s32(task + a::posY); }
    // Counts her finished leftward hops in the relay. It decides when her passes double and when
    // the relay ends.
    uint16_t aux() { return world.memory.u16(task + a::auxCounter); }
    uint32_t task = 0;
};

TEST_F(Oriel, EveryNextStateIsOneOfHerRowsAndOnlyTheRelayGoesBack) {
    EXPECT_TRUE(endingCastNextsResolve(kOrielStates));
    for (size_t i = 1; i < std::size(kOrielStates); ++i) {
        // Row 12 returns to row 10, where she waits for her next turn, so the rule that each row
        // leads to the one after it does not hold here.
        if (i == 13) {
            EXPECT_EQ(kOrielStates[12].next, kOrielStates[10].state) << "the relay turns back";
            continue;  // row 13 is reached from row 11 at the relay's end
        }
        EXPECT_EQ(kOrielStates[i - 1].next, kOrielStates[i].state) << "row " << i;
    }
}

TEST_F(Oriel, AtPhase0x13SheLaunchesHerBoardModel0WithTexture3AsVariant2) {
    // Her board differs from Pippo's in each selector, so swapped arguments would be noticed:
    // model 0, texture 3, and user id 2 for the short hop.
    setPhase(0x13);
    frame();
    const uint32_t board = world.memory.u32(lastSpawnedBoardTask);
    ASSERT_NE(board, 0u);
    // 948.5 plus one slide step of 4.5 is 953.0, the same lead that Pippo gives his board.
    EXPECT_EQ(world.memory.s32(board + b::x), 0x3B48000 + 0x48000);
    EXPECT_EQ(world.memory.s32(board + b::z), -0x90000);
    EXPECT_EQ(world.memory.s16(board + callback_task::userId), 2);
    EXPECT_EQ(world.memory.s16(board + b::board), 0) << "the model first";
    EXPECT_EQ(world.memory.s16(board + b::texture), 3) << "then the texture";
    EXPECT_EQ(rowIndex(), 2);
}

// The relay frame by frame from Oriel's side, the token written as the
// others would write it.
struct OrielRelayFrame {
    uint8_t tokenBefore;  // 0xFF: as it is
    int row;
    // x is relative to her position at the start, but y is compared as it is, since she starts the
    // hop at height 0.
    int32_t x, y;  // after the frame, relative to the start
    uint8_t tokenAfter;
};

TEST_F(Oriel, HerFirstArrivalStartsHighWithTwoStepsAndALaterRightwardHopHasFour) {
    // The count of 15 left by row 9 is what marks her first arrival. Entered with 0, the row would
    // give the ordinary rightward hop with four moving steps.
    enter(10, 15);  // row 9 leaves 15
    setMainMenuSceneModelAnimation(rdram(), 3, 56);
    const int32_t x0 = x();
    // The arrival frame lifts her by 18.0 without moving her sideways. Two steps of 16.0 to the
    // right follow at heights 9.0 and 0, and one more frame changes to row 12 without a move.
    const std::vector<OrielRelayFrame> frames = {
        {0, 10, 0, 0, 0},
        {2, 10, 0, 0, 2},         // not hers: only drawn
        {1, 11, 0, 0x120000, 1},  // the first arrival: 18.0 up
        {0xFF, 11, 0x100000, 0x90000, 1},
        {0xFF, 11, 0x200000, 0, 1},
        {0xFF, 12, 0x200000, 0, 1},
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const OrielRelayFrame& f = frames[i];
        if (f.tokenBefore != 0xFF)
            setToken(f.tokenBefore);
        frame();
        ASSERT_EQ(rowIndex(), f.row) << "frame " << i;
        // The position is checked in frames that should not move her too, so a step taken one
        // frame early or late fails at the frame concerned.
        ASSERT_EQ(x() - x0, f.x) << "frame " << i;
        ASSERT_EQ(y(), f.y) << "frame " << i;
        ASSERT_EQ(token(), f.tokenAfter) << "frame " << i;
    }
    int n = 0;
    // The row is tested before n is increased, so when the row changes n equals the number of
    // frames run, with no extra count from the last test.
    while (rowIndex() == 12 && n++ < 20)
        frame();
    EXPECT_EQ(n, 10) << "animation 58 to its end";
    EXPECT_EQ(token(), 2) << "passed to Pippo";
    // A later turn 1 finds the count at 0: animation 61, four moving steps.
    setToken(1);
    // This frame only takes the turn and enters row 11; the moving steps begin in the next one.
    frame();
    EXPECT_EQ(rowIndex(), 11);
    std::vector<int32_t> heights;
    while (rowIndex() == 11 && heights.size() < 10) {
        frame();
        heights.push_back(y());
    }
    // Up 9.0 and 18.0, down to 9.0 and 0, then a fifth frame that leaves the row on the ground.
    EXPECT_EQ(heights, (std::vector<int32_t>{0x90000, 0x120000, 0x90000, 0, 0}));
    // 0x600000 is 96.0: two steps of 16.0 from the first arrival and four from this hop.
    EXPECT_EQ(x() - x0, 0x600000);
    EXPECT_EQ(aux(), 0) << "rightward hops are not counted";
}

TEST_F(Oriel, FromTheThirdLeftwardHopShePassesTwiceAFrameAndAtThe13thSheEndsTheRelay) {
    enter(11);
    setToken(3);
    // With three leftward hops counted, the row runs two passes a frame where it ran one before.
    world.memory.set_u16(task + a::auxCounter, 3);
    // The number of draws shows the number of passes, as each pass queues one.
    std::vector<int> draws;
    while (rowIndex() == 11 && draws.size() < 10)
        draws.push_back(frame());
    // The hop takes four moving passes and one that leaves. At two passes a frame that is 2 + 2 +
    // 1, and no pass of row 12 is added to the third frame.
    EXPECT_EQ(draws, (std::vector<int>{2, 2, 1})) << "the pass that ends the hop ends the frame";
    EXPECT_EQ(aux(), 4);
    EXPECT_EQ(rowIndex(), 12);
    // The 13th leftward hop done: the next rightward hop writes 5 on its third step.
    enter(11);
    // Thirteen counted hops end the relay, and being above the threshold they also keep the double
    // passes.
    world.memory.set_u16(task + a::auxCounter, 13);
    setToken(1);
    std::vector<uint8_t> tokens;
    while (rowIndex() == 11 && tokens.size() < 10) {
        frame();
        tokens.push_back(token());
    }
    // Passes 1 and 2 fall in the first frame and pass 3, which writes 5, in the second. She still
    // finishes the hop after ending the relay and leaves in the third frame.
    EXPECT_EQ(tokens, (std::vector<uint8_t>{1, 5, 5}));
    EXPECT_EQ(rowIndex(), 13) << "out of the relay";
    // Cleared on the way out, so a later row that uses this word starts from 0.
    EXPECT_EQ(aux(), 0);
}

// Each play of the animation moves her and is followed by a hold in which she stands still, and
// the phase is written when the third hold is over.
TEST_F(Oriel, Row34PlaysThreeTimesWithA28FrameHoldAfterEachAndWrites0x2E) {
    enter(34);
    setMainMenuSceneModelAnimation(rdram(), 3, 74);
    const int32_t x0 = x();
    int frames = 0;
    while (rowIndex() == 34 && frames < 500) {
        frame();
        ++frames;
    }
    // 9 moving and 28 held frames make 37 a play and 111 in all. The animation has 10 frames, but
    // the one in which it ends already belongs to the hold.
    EXPECT_EQ(frames, 3 * (9 + 28));
    // The counter runs only during the holds, 3 * 28 = 84, and is not reset between plays.
    EXPECT_EQ(world.memory.u16(task + a::stepCounter), 84);
    // 0xA000 is 0.625, so 27 moving frames take her 16.875 to the left.
    EXPECT_EQ(x0 - x(), 27 * 0xA000) << "0.625 on each animated frame";
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), 0x2E);
}

// The counterpart of ConditionalCase for Oriel's rows, read in the same way.
struct OrielConditionalCase {
    const char* name;
    int row;
    int32_t startX;
    uint16_t phase;
    uint16_t expected;
};
// Takes the ready task from the Oriel fixture and the case from gtest's parameter interface, so
// each case runs in guest memory of its own.
class OrielConditional : public Oriel, public ::testing::WithParamInterface<OrielConditionalCase> {};

TEST_P(OrielConditional, TheSlidesWriteTheirPhaseOnlyOverTheValueBelowIt) {
    const OrielConditionalCase& c = GetParam();
    enter(c.row);
    world.memory.set_u32(task + a::posX, static_cast<uint32_t>(c.startX));
    setPhase(c.phase);
    frame();
    EXPECT_EQ(world.memory.u16(endingCreditsPhase), c.expected);
}

// Positions read as 16.16: row 36 writes its phase from -238.0 but not from -208.0, so its mark
// lies between them. On the arrival frame rows 23 and 36 still write, while row 38, started at
// 161.0, does not.
const OrielConditionalCase kOrielConditionals[] = {
    {"Row23PastTheMark", 23, 0x1F0000, 0x20, 0x21},       {"Row23OverAnotherValue", 23, 0x400000, 0x22, 0x22},
    {"Row23OnItsArrivalFrame", 23, 0x7F0000, 0x20, 0x21}, {"Row36PastTheMark", 36, -0xEE0000, 0x31, 0x32},
    {"Row36BeforeTheMark", 36, -0xD00000, 0x31, 0x31},    {"Row36OnItsArrivalFrame", 36, -0x18F0000, 0x31, 0x32},
    {"Row38PastTheMark", 38, 0x1340000, 0x35, 0x36},      {"Row38NotOnItsArrivalFrame", 38, 0xA10000, 0x35, 0x35},
};
INSTANTIATE_TEST_SUITE_P(Table, OrielConditional, ::testing::ValuesIn(kOrielConditionals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The relay across a copy of guest memory ----

// Tarrow's side as he would write it: on token 0 he plays for 6 frames and
// passes it to Oriel; on 4 he takes it back. His count is a guest word, so
// it travels with the copy.
constexpr uint32_t kTarrowCount = 0x80300100;
// Finds the row for a state address in either actor's table. An address that is in no row gives
// row 0, without a failure being recorded.
const EndingCastRow& rowOf(const EndingCastRow* rows, size_t count, uint32_t state) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].state == state)
            return rows[i];
    return rows[0];
}
// Runs one frame of the relay for all three and returns what can be compared. Everything it needs
// is read from the memory it is given, so the same call works on the original and on a copy.
std::vector<int32_t> relayFrame(uint8_t* rdram, uint32_t pippo, uint32_t oriel) {
    resetRenderScratchAllocator(rdram);
    resetRenderCallbackQueues(rdram);
    // Read once for Tarrow's part, so when he turns 4 into 0 his count starts in the next frame
    // and not in this one.
    const uint8_t turn = guest::load(rdram, endingHandshakeLoopCount);
    if (turn == 4) {
        guest::store(rdram, endingHandshakeLoopCount, 0);
    } else if (turn == 0) {
        const uint32_t n = guest::load_u32(rdram, kTarrowCount) + 1;
        // Stores 1 to 5 for the first five frames and 0 on the sixth, which leaves the count ready
        // for his next turn.
        guest::store_u32(rdram, kTarrowCount, n % 6);
        if (n == 6)
            guest::store(rdram, endingHandshakeLoopCount, 1);
    }
    // Pippo runs before Oriel, and Tarrow before both, so a token that one of them passes on is
    // seen in the same frame by those who run later. Changing the order would shift the whole
    // relay.
    for (uint32_t task : {pippo, oriel}) {
        const uint32_t state = guest::load(rdram, task + callback_task::callback);
        runEndingCastState(rdram, task,
                           task == pippo ? rowOf(kPippoStates, std::size(kPippoStates), state)
                                         : rowOf(kOrielStates, std::size(kOrielStates), state));
    }
    // The token comes first in the trace; the count of Pippo's turns further down reads it as
    // element 0.
    std::vector<int32_t> trace = {guest::load(rdram, endingHandshakeLoopCount)};
    for (uint32_t task : {pippo, oriel}) {
        // The state address is recorded with the positions and counters, so two runs that look
        // alike but stand in different states still differ.
        trace.push_back(static_cast<int32_t>(guest::load(rdram, task + callback_task::callback)));
        for (uint32_t word : std::initializer_list<uint32_t>{a::posX, a::posY, a::posZ})
            trace.push_back(guest::load_s32(rdram, task + word));
        trace.push_back(guest::load(rdram, task + a::stepCounter));
        trace.push_back(guest::load(rdram, task + a::auxCounter));
        trace.push_back(guest::load(rdram, task + a::rotY));
    }
    return trace;
}

// Shows that the relay keeps all its state in guest memory: after a copy in the middle, both sides
// must give the same trace frame by frame. A value kept in a host variable would make them part.
TEST_F(Oriel, TheRelayGoesOnTheSameFromACopyOfGuestMemory) {
    // Pippo joins Oriel's fixture directly in row 11 and so needs his own task, the spawn words,
    // and the animation that row 10 would have left.
    const uint32_t pippo = createCallbackTask(rdram(), kPippoStates[11].state, 0, 100);
    writeEndingCastSpawnWords(rdram(), pippo, kEndingPippoSpawn);
    setMainMenuSceneModelAnimation(rdram(), 2, 49);
    enter(10, 15);
    setToken(0);
    std::vector<std::vector<int32_t>> trace;
    // 150 frames bring the relay well under way, so counters, heights and angles have left their
    // starting values before the copy is made.
    for (int n = 0; n < 150; ++n)
        trace.push_back(relayFrame(rdram(), pippo, task));
    menu_test::MenuWorld copy;
    // Copies the whole of guest memory, tasks and heap included, so the addresses held in pippo
    // and task are valid in the copy as well.
    copy.memory.set_bytes(0x80000000, world.memory.bytes(0x80000000, guest::kConsoleMemorySize));
    // The bytes were replaced as a block and not by the game's own stores, so the copy's watch has
    // to be told before anything runs on it.
    copy.watch->memory_replaced(copy.rdram());
    for (int n = 0; n < 600; ++n) {
        const std::vector<int32_t> here = relayFrame(rdram(), pippo, task);
        // Each side advances by one frame in every round. The assertion stops at the first
        // difference, since later frames would only repeat its effects.
        ASSERT_EQ(relayFrame(copy.rdram(), pippo, task), here) << "frame " << 150 + n;
        trace.push_back(here);
    }
    // The whole relay ran: Pippo passed the token on 13 times, Oriel ended it
    // with 5 and both left it.
    int pippoTurns = 0;
    // A turn that Pippo ends shows as token 2 in one frame and 3 in the next. Oriel, who runs
    // after him, takes her turn on 3 without changing it at once.
    for (size_t i = 1; i < trace.size(); ++i)
        pippoTurns += trace[i - 1][0] == 2 && trace[i][0] == 3 ? 1 : 0;
    EXPECT_EQ(pippoTurns, 13);
    EXPECT_EQ(token(), 5);
    // At or past row 13, because the run goes on after the relay and she may have moved further by
    // then.
    EXPECT_GE(rowIndex(), 13) << "Oriel is out of the relay";
    const uint32_t pippoState = world.memory.u32(pippo + callback_task::callback);
    // Rows 11 to 15 are the ones that wait for the token, so he must be in none of them.
    for (int row = 11; row <= 15; ++row)
        EXPECT_NE(pippoState, kPippoStates[row].state) << "Pippo is out of the relay";
}

// ---- Each named state runs its own row ----

}  // namespace ending_cast_pippo_test

// The state functions, which no header names: the runtime finds them by
// their addresses.
namespace game {
// Declared by hand with the names and parameters of the definitions. A function renamed or given
// other parameters there fails at link time, so the list has to be changed along with it. The
// order is that of rows 1 to 66 of Pippo's table.
void waitEndingPippoPhase13(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftToPhase15Wait(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase15(uint8_t* rdram, uint32_t task);
void updateEndingPippoHopRightToPose(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforeIdleAnimA(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforeIdleAnimB(uint8_t* rdram, uint32_t task);
void startEndingPippoIdleAfterAnim(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftToIdle(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase17(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideRightUntilPhase18(uint8_t* rdram, uint32_t task);
void startEndingPippoHandshakeLoop(uint8_t* rdram, uint32_t task);
void updateEndingPippoHandshakeLoopFirst(uint8_t* rdram, uint32_t task);
void updateEndingPippoHandshakeLoopSecond(uint8_t* rdram, uint32_t task);
void updateEndingPippoHandshakeLoopThird(uint8_t* rdram, uint32_t task);
void waitEndingPippoHandshakeExit(uint8_t* rdram, uint32_t task);
void updateEndingPippoStepBackAfterHandshake(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforePhase1C(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase1C(uint8_t* rdram, uint32_t task);
void updateEndingPippoRepeatAnimThenVanish(uint8_t* rdram, uint32_t task);
void updateEndingPippoExitLeftSetPhase1D(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase1E(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftThenVanish(uint8_t* rdram, uint32_t task);
void startEndingPippoVanishReturn(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforeVanishReturn(uint8_t* rdram, uint32_t task);
void updateEndingPippoAfterVanishWait(uint8_t* rdram, uint32_t task);
void updateEndingPippoExitLeftAfterPhase21(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase21Aura(uint8_t* rdram, uint32_t task);
void updateEndingPippoDiagonalSlideSetPhase22(uint8_t* rdram, uint32_t task);
void waitEndingPippoBeforeDiagonalSlide(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftSetPhase25(uint8_t* rdram, uint32_t task);
void startEndingPippoPhase26Slide(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideRightToPhase27Start(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitThenSetPhase27(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftToMarker(uint8_t* rdram, uint32_t task);
void waitEndingPippoBeforeMarkerSlide(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideRightToMarker(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase28(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideRightToPose(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase2A(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideFarLeft(uint8_t* rdram, uint32_t task);
void updateEndingPippoRunLeftThenPhase2C(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitThenSetPhase2C(uint8_t* rdram, uint32_t task);
void updateEndingPippoDriftAfterPhase2D(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase2F(uint8_t* rdram, uint32_t task);
void updateEndingPippoVanishRetreat(uint8_t* rdram, uint32_t task);
void updateEndingPippoDashOffLeftSetPhase31(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase33Aura(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftFromFarRight(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase38(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideRightToCenter(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase3A(uint8_t* rdram, uint32_t task);
void updateEndingPippoSlideLeftSetPhase3B(uint8_t* rdram, uint32_t task);
void updateEndingPippoHopRightToIdle(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforeIdleAnim1(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforeIdleAnim2(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforePhase3D(uint8_t* rdram, uint32_t task);
void updateEndingPippoPhase3DPrep(uint8_t* rdram, uint32_t task);
void updateEndingPippoSetPhase3D(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase3E(uint8_t* rdram, uint32_t task);
void updateEndingPippoPhase3FAnim1(uint8_t* rdram, uint32_t task);
void updateEndingPippoPhase3FAnim2(uint8_t* rdram, uint32_t task);
void updateEndingPippoPhase3FAnim3(uint8_t* rdram, uint32_t task);
void updateEndingPippoWaitBeforePhase40(uint8_t* rdram, uint32_t task);
void waitEndingPippoPhase40(uint8_t* rdram, uint32_t task);
void updateEndingPippoStartFinalPose(uint8_t* rdram, uint32_t task);
void updateEndingPippoFinalPose(uint8_t* rdram, uint32_t task);
// From here the functions are Oriel's, in the order of rows 1 to 49 of her table.
void waitEndingOrielPhase13(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftSetPhase14(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase15(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightUntilPhase16(uint8_t* rdram, uint32_t task);
void updateEndingOrielStartBlinkLoop(uint8_t* rdram, uint32_t task);
void updateEndingOrielBlinkThenSlideLeft(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftUntilPhase17(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitThenSetPhase18(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase19(uint8_t* rdram, uint32_t task);
void startEndingOrielHandshakeLoop(uint8_t* rdram, uint32_t task);
void updateEndingOrielHandshakeLoop(uint8_t* rdram, uint32_t task);
void updateEndingOrielHandshakeAnimComplete(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightSetPhase1A(uint8_t* rdram, uint32_t task);
void updateEndingOrielHopRightToPose(uint8_t* rdram, uint32_t task);
void updateEndingOrielHopRightToIdle(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitBeforePhase1B(uint8_t* rdram, uint32_t task);
void updateEndingOrielAfterIntroAnim1(uint8_t* rdram, uint32_t task);
void updateEndingOrielAfterIntroAnim2(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftSetPhase1C(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase1D(uint8_t* rdram, uint32_t task);
void updateEndingOrielRepeatAnimUntilPhase20(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftToFarLeft(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightSetPhase21(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase23(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightToPhase23Wait(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftAfterPause(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightAfterPause(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftToPose(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitBeforeSlideRight(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideRightSetPhase28(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase2C(uint8_t* rdram, uint32_t task);
void updateEndingOrielRunLeftSetPhase2D(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitBeforePhase2E(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftSetPhase2E(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase31(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftFromFarRight(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase35(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideLeftSetPhase36(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase38(uint8_t* rdram, uint32_t task);
void updateEndingOrielSlideToCenter(uint8_t* rdram, uint32_t task);
void waitEndingOrielPhase3A(uint8_t* rdram, uint32_t task);
void updateEndingOrielExitUntilPhase3C(uint8_t* rdram, uint32_t task);
void updateEndingOrielTumbleToPhase3C(uint8_t* rdram, uint32_t task);
void updateEndingOrielSpinUntilPhase3F(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitPhase3FAnim(uint8_t* rdram, uint32_t task);
void updateEndingOrielWaitBeforePhase40Prep(uint8_t* rdram, uint32_t task);
void updateEndingOrielPhase40Prep(uint8_t* rdram, uint32_t task);
void updateEndingOrielStartFinalPose(uint8_t* rdram, uint32_t task);
void updateEndingOrielFinalPose(uint8_t* rdram, uint32_t task);
}  // namespace game

namespace ending_cast_pippo_test {

// Ties three things together that are kept in different places: a row's number, the guest address
// by which its state is known, and the host function that is to run it.
struct NamedState {
    int row;  // the row's number in the choreography's table
    // Must equal the state word of the row with this number; the test checks this before it runs
    // the function.
    uint32_t address;
    // The host function meant for that address. It takes only memory and task, so it has to choose
    // its row itself, and that choice is what the test examines.
    void (*run)(uint8_t* rdram, uint32_t task);
};

// clang-format off
const NamedState kPippoNamed[] = {
    {1, addr::waitEndingPippoPhase13, game::waitEndingPippoPhase13},
    {2, addr::updateEndingPippoSlideLeftToPhase15Wait, game::updateEndingPippoSlideLeftToPhase15Wait},
    {3, addr::waitEndingPippoPhase15, game::waitEndingPippoPhase15},
    {4, addr::updateEndingPippoHopRightToPose, game::updateEndingPippoHopRightToPose},
    {5, addr::updateEndingPippoWaitBeforeIdleAnimA, game::updateEndingPippoWaitBeforeIdleAnimA},
    {6, addr::updateEndingPippoWaitBeforeIdleAnimB, game::updateEndingPippoWaitBeforeIdleAnimB},
    {7, addr::startEndingPippoIdleAfterAnim, game::startEndingPippoIdleAfterAnim},
    {8, addr::updateEndingPippoSlideLeftToIdle, game::updateEndingPippoSlideLeftToIdle},
    {9, addr::waitEndingPippoPhase17, game::waitEndingPippoPhase17},
    {10, addr::updateEndingPippoSlideRightUntilPhase18, game::updateEndingPippoSlideRightUntilPhase18},
    {11, addr::startEndingPippoHandshakeLoop, game::startEndingPippoHandshakeLoop},
    {12, addr::updateEndingPippoHandshakeLoopFirst, game::updateEndingPippoHandshakeLoopFirst},
    {13, addr::updateEndingPippoHandshakeLoopSecond, game::updateEndingPippoHandshakeLoopSecond},
    {14, addr::updateEndingPippoHandshakeLoopThird, game::updateEndingPippoHandshakeLoopThird},
    {15, addr::waitEndingPippoHandshakeExit, game::waitEndingPippoHandshakeExit},
    {16, addr::updateEndingPippoStepBackAfterHandshake, game::updateEndingPippoStepBackAfterHandshake},
    {17, addr::updateEndingPippoWaitBeforePhase1C, game::updateEndingPippoWaitBeforePhase1C},
    {18, addr::waitEndingPippoPhase1C, game::waitEndingPippoPhase1C},
    {19, addr::updateEndingPippoRepeatAnimThenVanish, game::updateEndingPippoRepeatAnimThenVanish},
    {20, addr::updateEndingPippoExitLeftSetPhase1D, game::updateEndingPippoExitLeftSetPhase1D},
    {21, addr::waitEndingPippoPhase1E, game::waitEndingPippoPhase1E},
    {22, addr::updateEndingPippoSlideLeftThenVanish, game::updateEndingPippoSlideLeftThenVanish},
    {23, addr::startEndingPippoVanishReturn, game::startEndingPippoVanishReturn},
    {24, addr::updateEndingPippoWaitBeforeVanishReturn, game::updateEndingPippoWaitBeforeVanishReturn},
    {25, addr::updateEndingPippoAfterVanishWait, game::updateEndingPippoAfterVanishWait},
    {26, addr::updateEndingPippoExitLeftAfterPhase21, game::updateEndingPippoExitLeftAfterPhase21},
    {27, addr::waitEndingPippoPhase21Aura, game::waitEndingPippoPhase21Aura},
    {28, addr::updateEndingPippoDiagonalSlideSetPhase22, game::updateEndingPippoDiagonalSlideSetPhase22},
    {29, addr::waitEndingPippoBeforeDiagonalSlide, game::waitEndingPippoBeforeDiagonalSlide},
    {30, addr::updateEndingPippoSlideLeftSetPhase25, game::updateEndingPippoSlideLeftSetPhase25},
    {31, addr::startEndingPippoPhase26Slide, game::startEndingPippoPhase26Slide},
    {32, addr::updateEndingPippoSlideRightToPhase27Start, game::updateEndingPippoSlideRightToPhase27Start},
    {33, addr::updateEndingPippoWaitThenSetPhase27, game::updateEndingPippoWaitThenSetPhase27},
    {34, addr::updateEndingPippoSlideLeftToMarker, game::updateEndingPippoSlideLeftToMarker},
    {35, addr::waitEndingPippoBeforeMarkerSlide, game::waitEndingPippoBeforeMarkerSlide},
    {36, addr::updateEndingPippoSlideRightToMarker, game::updateEndingPippoSlideRightToMarker},
    {37, addr::waitEndingPippoPhase28, game::waitEndingPippoPhase28},
    {38, addr::updateEndingPippoSlideRightToPose, game::updateEndingPippoSlideRightToPose},
    {39, addr::waitEndingPippoPhase2A, game::waitEndingPippoPhase2A},
    {40, addr::updateEndingPippoSlideFarLeft, game::updateEndingPippoSlideFarLeft},
    {41, addr::updateEndingPippoRunLeftThenPhase2C, game::updateEndingPippoRunLeftThenPhase2C},
    {42, addr::updateEndingPippoWaitThenSetPhase2C, game::updateEndingPippoWaitThenSetPhase2C},
    {43, addr::updateEndingPippoDriftAfterPhase2D, game::updateEndingPippoDriftAfterPhase2D},
    {44, addr::waitEndingPippoPhase2F, game::waitEndingPippoPhase2F},
    {45, addr::updateEndingPippoVanishRetreat, game::updateEndingPippoVanishRetreat},
    {46, addr::updateEndingPippoDashOffLeftSetPhase31, game::updateEndingPippoDashOffLeftSetPhase31},
    {47, addr::waitEndingPippoPhase33Aura, game::waitEndingPippoPhase33Aura},
    {48, addr::updateEndingPippoSlideLeftFromFarRight, game::updateEndingPippoSlideLeftFromFarRight},
    {49, addr::waitEndingPippoPhase38, game::waitEndingPippoPhase38},
    {50, addr::updateEndingPippoSlideRightToCenter, game::updateEndingPippoSlideRightToCenter},
    {51, addr::waitEndingPippoPhase3A, game::waitEndingPippoPhase3A},
    {52, addr::updateEndingPippoSlideLeftSetPhase3B, game::updateEndingPippoSlideLeftSetPhase3B},
    {53, addr::updateEndingPippoHopRightToIdle, game::updateEndingPippoHopRightToIdle},
    {54, addr::updateEndingPippoWaitBeforeIdleAnim1, game::updateEndingPippoWaitBeforeIdleAnim1},
    {55, addr::updateEndingPippoWaitBeforeIdleAnim2, game::updateEndingPippoWaitBeforeIdleAnim2},
    {56, addr::updateEndingPippoWaitBeforePhase3D, game::updateEndingPippoWaitBeforePhase3D},
    {57, addr::updateEndingPippoPhase3DPrep, game::updateEndingPippoPhase3DPrep},
    {58, addr::updateEndingPippoSetPhase3D, game::updateEndingPippoSetPhase3D},
    {59, addr::waitEndingPippoPhase3E, game::waitEndingPippoPhase3E},
    {60, addr::updateEndingPippoPhase3FAnim1, game::updateEndingPippoPhase3FAnim1},
    {61, addr::updateEndingPippoPhase3FAnim2, game::updateEndingPippoPhase3FAnim2},
    {62, addr::updateEndingPippoPhase3FAnim3, game::updateEndingPippoPhase3FAnim3},
    {63, addr::updateEndingPippoWaitBeforePhase40, game::updateEndingPippoWaitBeforePhase40},
    {64, addr::waitEndingPippoPhase40, game::waitEndingPippoPhase40},
    {65, addr::updateEndingPippoStartFinalPose, game::updateEndingPippoStartFinalPose},
    {66, addr::updateEndingPippoFinalPose, game::updateEndingPippoFinalPose},
};
// Like Pippo's list it begins at row 1, since row 0 is the init and has no function of this kind.
const NamedState kOrielNamed[] = {
    {1, addr::waitEndingOrielPhase13, game::waitEndingOrielPhase13},
    {2, addr::updateEndingOrielSlideLeftSetPhase14, game::updateEndingOrielSlideLeftSetPhase14},
    {3, addr::waitEndingOrielPhase15, game::waitEndingOrielPhase15},
    {4, addr::updateEndingOrielSlideRightUntilPhase16, game::updateEndingOrielSlideRightUntilPhase16},
    {5, addr::updateEndingOrielStartBlinkLoop, game::updateEndingOrielStartBlinkLoop},
    {6, addr::updateEndingOrielBlinkThenSlideLeft, game::updateEndingOrielBlinkThenSlideLeft},
    {7, addr::updateEndingOrielSlideLeftUntilPhase17, game::updateEndingOrielSlideLeftUntilPhase17},
    {8, addr::updateEndingOrielWaitThenSetPhase18, game::updateEndingOrielWaitThenSetPhase18},
    {9, addr::waitEndingOrielPhase19, game::waitEndingOrielPhase19},
    {10, addr::startEndingOrielHandshakeLoop, game::startEndingOrielHandshakeLoop},
    {11, addr::updateEndingOrielHandshakeLoop, game::updateEndingOrielHandshakeLoop},
    {12, addr::updateEndingOrielHandshakeAnimComplete, game::updateEndingOrielHandshakeAnimComplete},
    {13, addr::updateEndingOrielSlideRightSetPhase1A, game::updateEndingOrielSlideRightSetPhase1A},
    {14, addr::updateEndingOrielHopRightToPose, game::updateEndingOrielHopRightToPose},
    {15, addr::updateEndingOrielHopRightToIdle, game::updateEndingOrielHopRightToIdle},
    {16, addr::updateEndingOrielWaitBeforePhase1B, game::updateEndingOrielWaitBeforePhase1B},
    {17, addr::updateEndingOrielAfterIntroAnim1, game::updateEndingOrielAfterIntroAnim1},
    {18, addr::updateEndingOrielAfterIntroAnim2, game::updateEndingOrielAfterIntroAnim2},
    {19, addr::updateEndingOrielSlideLeftSetPhase1C, game::updateEndingOrielSlideLeftSetPhase1C},
    {20, addr::waitEndingOrielPhase1D, game::waitEndingOrielPhase1D},
    {21, addr::updateEndingOrielRepeatAnimUntilPhase20, game::updateEndingOrielRepeatAnimUntilPhase20},
    {22, addr::updateEndingOrielSlideLeftToFarLeft, game::updateEndingOrielSlideLeftToFarLeft},
    {23, addr::updateEndingOrielSlideRightSetPhase21, game::updateEndingOrielSlideRightSetPhase21},
    {24, addr::waitEndingOrielPhase23, game::waitEndingOrielPhase23},
    {25, addr::updateEndingOrielSlideRightToPhase23Wait, game::updateEndingOrielSlideRightToPhase23Wait},
    {26, addr::updateEndingOrielSlideLeftAfterPause, game::updateEndingOrielSlideLeftAfterPause},
    {27, addr::updateEndingOrielSlideRightAfterPause, game::updateEndingOrielSlideRightAfterPause},
    {28, addr::updateEndingOrielSlideLeftToPose, game::updateEndingOrielSlideLeftToPose},
    {29, addr::updateEndingOrielWaitBeforeSlideRight, game::updateEndingOrielWaitBeforeSlideRight},
    {30, addr::updateEndingOrielSlideRightSetPhase28, game::updateEndingOrielSlideRightSetPhase28},
    {31, addr::waitEndingOrielPhase2C, game::waitEndingOrielPhase2C},
    {32, addr::updateEndingOrielRunLeftSetPhase2D, game::updateEndingOrielRunLeftSetPhase2D},
    {33, addr::updateEndingOrielWaitBeforePhase2E, game::updateEndingOrielWaitBeforePhase2E},
    {34, addr::updateEndingOrielSlideLeftSetPhase2E, game::updateEndingOrielSlideLeftSetPhase2E},
    {35, addr::waitEndingOrielPhase31, game::waitEndingOrielPhase31},
    {36, addr::updateEndingOrielSlideLeftFromFarRight, game::updateEndingOrielSlideLeftFromFarRight},
    {37, addr::waitEndingOrielPhase35, game::waitEndingOrielPhase35},
    {38, addr::updateEndingOrielSlideLeftSetPhase36, game::updateEndingOrielSlideLeftSetPhase36},
    {39, addr::waitEndingOrielPhase38, game::waitEndingOrielPhase38},
    {40, addr::updateEndingOrielSlideToCenter, game::updateEndingOrielSlideToCenter},
    {41, addr::waitEndingOrielPhase3A, game::waitEndingOrielPhase3A},
    {42, addr::updateEndingOrielExitUntilPhase3C, game::updateEndingOrielExitUntilPhase3C},
    {43, addr::updateEndingOrielTumbleToPhase3C, game::updateEndingOrielTumbleToPhase3C},
    {44, addr::updateEndingOrielSpinUntilPhase3F, game::updateEndingOrielSpinUntilPhase3F},
    {45, addr::updateEndingOrielWaitPhase3FAnim, game::updateEndingOrielWaitPhase3FAnim},
    {46, addr::updateEndingOrielWaitBeforePhase40Prep, game::updateEndingOrielWaitBeforePhase40Prep},
    {47, addr::updateEndingOrielPhase40Prep, game::updateEndingOrielPhase40Prep},
    {48, addr::updateEndingOrielStartFinalPose, game::updateEndingOrielStartFinalPose},
    {49, addr::updateEndingOrielFinalPose, game::updateEndingOrielFinalPose},
};
// clang-format on

// One frame of each named state against one frame of its numbered row from
// the same memory, set so that the row's own test passes where one word can
// pass it (a phase, a count, a token, a spin step, a slide word, or the
// animation's last frame for the animation ends and repeats): the
// state must leave guest memory exactly as its row does, its next state
// included. A state that ran another row would leave that row's next state,
// steps or words instead (except between rows whose one frame is the same
// from here: the relay's and the final poses, whose tests no word passes).
TEST_F(CastWorld, EachNamedStateOfPippoAndOrielRunsItsOwnRowOfTheTable) {
    // 8 MiB, the stretch of guest memory that is saved, restored and compared.
    constexpr size_t kBytes = 8u << 20;
    // What differs between the two actors, so that one loop body can serve both.
    struct Member {
        const char* name;
        std::span<const EndingCastRow> rows;
        std::span<const NamedState> named;
        const EndingCastSpawn& spawn;
        // The state the task is created in. It is replaced for each row, so it matters only for
        // the spawn.
        uint32_t first;
    };
    for (const Member& m :
         {Member{"Pippo", kPippoStates, kPippoNamed, kEndingPippoSpawn, addr::waitEndingPippoPhase13},
          Member{"Oriel", kOrielStates, kOrielNamed, kEndingOrielSpawn, addr::waitEndingOrielPhase13}}) {
        SCOPED_TRACE(m.name);
        // Catches a row added to the table without an entry in the list, which would otherwise go
        // untested. The 1 stands for the init row.
        ASSERT_EQ(m.named.size() + 1, m.rows.size()) << "every row after the init is named";
        const uint32_t task = createCallbackTask(rdram(), m.first, 0, 100);
        writeEndingCastSpawnWords(rdram(), task, m.spawn);
        finishEndingCastSpawn(rdram(), task, m.spawn, m.first);
        // Taken after the spawn, this is the common starting point for the member's states. For
        // Oriel it also contains what Pippo's last row left behind, which does no harm as both
        // runs start from it.
        const std::vector<uint8_t> start(rdram(), rdram() + kBytes);
        std::vector<uint8_t> before(kBytes), named(kBytes);
        for (const NamedState& s : m.named) {
            SCOPED_TRACE(s.row);
            const EndingCastRow& row = m.rows[static_cast<size_t>(s.row)];
            ASSERT_EQ(row.state, s.address) << "the row's number";
            // Undoes what the previous state did, so the outcome for one row does not depend on
            // the rows before it.
            std::copy(start.begin(), start.end(), rdram());
            world.memory.set_u32(task + callback_task::callback, s.address);
            // The animation on its last frame: this frame's step ends it.
            world.memory.set_u16(getMainMenuSceneModel(rdram(), row.slot) + sm::framesLeft, 2);
            // Sets the one word that the row's exit test reads. Without this most waiting rows
            // would merely draw and stay, and two of them could not be told apart.
            switch (row.test.kind) {
                case CastTestKind::PhaseEquals:
                    setPhase(static_cast<uint16_t>(row.test.value));
                    break;
                case CastTestKind::Count:
                    // One below the limit, because the frame raises the counter before it tests
                    // it.
                    world.memory.set_u16(task + a::stepCounter, static_cast<uint16_t>(row.test.value - 1));
                    break;
                case CastTestKind::RepeatReached:
                    // The limit itself and not one less, since here the frame's work is the end of
                    // the animation prepared above.
                    world.memory.set_u16(task + a::stepCounter, static_cast<uint16_t>(row.test.value));
                    break;
                case CastTestKind::TokenEquals:
                    setToken(static_cast<uint8_t>(row.test.value));
                    break;
                case CastTestKind::SpinStepEquals:
                    world.memory.set_u8(endingSpinStep, static_cast<uint8_t>(row.test.value));
                    break;
                case CastTestKind::SlideAtOrBelow:
                case CastTestKind::SlideAtOrAbove:
                    // The word that slides is named by the row's test. It starts on the limit, and
                    // the frame's own step then carries it no less far.
                    world.memory.set_u32(task + row.test.word, static_cast<uint32_t>(row.test.value));
                    break;
                // The remaining tests that can pass here depend on the animation's end, which the
                // frames-left word set above already provides.
                default:
                    break;
            }
            // Saved after the preparation, so that the second run starts from the same bytes as
            // the first, prepared word included.
            std::copy(rdram(), rdram() + kBytes, before.begin());
            s.run(rdram(), task);
            std::copy(rdram(), rdram() + kBytes, named.begin());
            // Read now, because the next line overwrites guest memory and the callback word with
            // it.
            const uint32_t namedNext = callback(task);
            std::copy(before.begin(), before.end(), rdram());
            // The reference run: the row is passed explicitly, so its result does not depend on
            // any choice made from the address.
            runEndingCastState(rdram(), task, row);
            // Already covered by the comparison of all memory, but checked on its own because a
            // failure here names the two next states.
            EXPECT_EQ(namedNext, callback(task));
            // Compared through std::equal, so a failure reports one line and does not print
            // millions of bytes.
            EXPECT_TRUE(std::equal(named.begin(), named.end(), rdram())) << "the same memory";
        }
    }
}

}  // namespace ending_cast_pippo_test
