// The ending's effects, shadow and sprite viewer: each effect's frames update
// by update (read back from the drawn sprites' widths), the phase writers,
// following a real scene model's bone 7, the spawns with the pool exhausted,
// the shadow's command words for a still and a rotated bone, and the viewer's
// bounds, frames, mirroring and position reports.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/credits/EndingEffects.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace ending_effects_test {

using namespace game;
using menu_test::Command;
using Callback = void (*)(uint8_t*, uint32_t);
namespace fe = game::following_effect;
namespace pe = game::placed_effect;

// Every effect callback by its N64 address.
const std::map<uint32_t, Callback>& callbacks() {
// Each use adds three rows, the init, update and draw of one effect, so both a task's callback and
// a queued draw function can be looked up in the same table. An effect whose draw name differs
// from its other two names can't use the macro and is listed row by row.
#define PHC_EFFECT_(name) \
    {addr::init##name, init##name}, {addr::update##name, update##name}, { addr::draw##name, draw##name }
    static const std::map<uint32_t, Callback> table = {
        PHC_EFFECT_(EndingCreditsCharacterVanishPoof),
        PHC_EFFECT_(EndingCreditsCharacterLoopingSparkle),
        PHC_EFFECT_(EndingCreditsCharacterAura),
        PHC_EFFECT_(EndingCreditsWrennaRunDust),
        PHC_EFFECT_(EndingCreditsSmallBurst),
        PHC_EFFECT_(EndingCreditsTarrowRisingStar),
        PHC_EFFECT_(EndingCreditsIdleSparkle),
        PHC_EFFECT_(EndingCreditsPhaseAdvanceSparkle),
        PHC_EFFECT_(EndingCreditsDelayedSparkle),
        PHC_EFFECT_(EndingCreditsBorinSnowmanEntrance),
        PHC_EFFECT_(EndingCreditsBorinBigBurst),
        {addr::initEndingCreditsWrennaSpeedLines, initEndingCreditsWrennaSpeedLines},
        {addr::updateEndingCreditsWrennaSpeedLines, updateEndingCreditsWrennaSpeedLines},
        {addr::drawEndingCreditsWrennaSpeedLine, drawEndingCreditsWrennaSpeedLine},
    };
#undef PHC_EFFECT_
    return table;
}

// Both markers are negative so that they can't be mistaken for a frame index, which is 0 or more.
constexpr int kGone = -1;
constexpr int kNotDrawn = -2;

// Fixture for driving an effect without the game's main loop: it supplies the sprite sheet, scene
// models and frame tables that the effects read, then runs a task's callback by hand, one call per
// simulated frame.
class Effects : public ::testing::Test {
protected:
    Effects() {
        initCallbackTaskScheduler(rdram(), 0);
        // Frame k of the sheet is 2 + 2 k texels wide: a drawn rectangle's
        // width names its frame.
        std::vector<menu_test::FrameSpec> frames;
        // The last frame, 55, is 2 + 2 * 55 = 112 texels wide, which still fits the byte that
        // holds the width. The count of 56 is also built into the palette address in
        // Shadow::expected, so change both together.
        for (uint16_t k = 0; k < 56; ++k)
            frames.push_back({static_cast<uint8_t>(2 + 2 * k), 4});
        world.placeInSlot(kEndingSpriteSheetSlot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        // Zeroed models in slots 0 to 4 put every bone at the origin until a test moves one. Slot
        // 5 gets no model here, and a shadow test depends on that.
        for (uint32_t slot = 0; slot < 5; ++slot) {
            models[slot] = menu_test::placeInSlot(rdram(), sceneModelRecordSlot(static_cast<int16_t>(slot)),
                                                  std::vector<uint8_t>(scene_model::size, 0));
        }
        // The run dust's offsets go up in twos and the snowman's in ones, so the two tables give
        // different frame sequences when read back.
        for (uint32_t i = 0; i < 4; ++i) {
            world.memory.set_u16(endingRunDustFrameOffsets + 2 * i, static_cast<uint16_t>(2 * i));
            world.memory.set_u16(endingSnowmanFrameOffsets + 2 * i, static_cast<uint16_t>(i));
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    bool live(uint32_t task) { return world.memory.s16(task + callback_task::inUse) != 0; }
    // A task's state is the guest address of the callback it will run next. frame() looks this up
    // again on each call, which is how a task passes from its init to its update.
    uint32_t state(uint32_t task) { return world.memory.u32(task + callback_task::callback); }
    void setPhase(uint16_t v) { world.memory.set_u16(endingCreditsPhase, v); }
    uint16_t phase() { return world.memory.u16(endingCreditsPhase); }
    // Writes just the x and y translation of bone 7, in 16.16 fixed point (65536 is one unit).
    // Rotation and z stay as they were.
    void placeBone(uint32_t slot, int32_t x, int32_t y) {
        world.memory.set_u32(scene_model::world(models[slot], 7) + 0x14, static_cast<uint32_t>(x));
        world.memory.set_u32(scene_model::world(models[slot], 7) + 0x18, static_cast<uint32_t>(y));
    }
    // The task's callback once, as a pass runs it; the sprites its queued
    // draw puts down (left, top, width of each).
    struct Drawn {
        bool gone = false;
        bool queued = false;
        std::vector<std::array<int, 3>> sprites;
    };
    // Resets the scratch memory and the queues first, so that a node found afterwards was queued
    // by this one callback. The draw is then run from that node at once, before the next reset
    // discards it.
    Drawn frame(uint32_t task) {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        Drawn out;
        const auto found = callbacks().find(state(task));
        EXPECT_NE(found, callbacks().end());
        // EXPECT_NE records a failure but doesn't stop the function, so this return keeps the end
        // iterator from being dereferenced.
        if (found == callbacks().end())
            return out;
        found->second(rdram(), task);
        // Read after the callback has run, so it tells whether this very update removed the task.
        out.gone = !live(task);
        // Takes the head of the queue and follows no further nodes: one queued draw per update is
        // what the helper reports, though that draw may put down several sprites.
        const uint32_t node = world.memory.u32(endingSpriteRenderQueue);
        if (node == 0)
            return out;
        out.queued = true;
        // Throws away the commands gathered so far, so that the rectangles read below come from
        // this draw alone.
        world.taken();
        // The node holds the draw function's guest address and, at offset 8, the argument to pass
        // to it. An address that isn't in the table makes at() throw, which fails the test.
        callbacks().at(world.memory.u32(node + render_callback_node::drawFunction))(rdram(),
                                                                                    world.memory.u32(node + 8));
        for (const std::string& line : world.takenRectangles()) {
            int x0, y0, x1, y1;
            // The rectangle's corners are read from its printed form. The difference of the two x
            // values is the drawn width, so a sprite clipped by the screen's edge comes out
            // narrower than its frame.
            std::sscanf(line.c_str(), "gsSPTextureRectangle(%d, %d, %d, %d", &x0, &y0, &x1, &y1);
            out.sprites.push_back({x0, y0, x1 - x0});
        }
        return out;
    }
    // Updates until the task is gone: the frame each update drew (from the
    // sprite's width), kGone for the update that removed it.
    std::vector<int> frames(uint32_t task, int limit = 400) {
        frame(task);  // the init, in the pass that created it
        std::vector<int> out;
        // The limit stops an effect that doesn't end from hanging the test. Its list then lacks
        // the closing kGone, so a comparison with runs() fails.
        for (int n = 0; n < limit; ++n) {
            const Drawn d = frame(task);
            if (d.gone) {
                EXPECT_FALSE(d.queued) << "nothing is drawn in the frame it goes";
                out.push_back(kGone);
                break;
            }
            // Inverts the sheet's width rule using the first sprite: a width of 102 gives (102 -
            // 2) / 2 = frame 50.
            out.push_back(d.sprites.empty() ? kNotDrawn : (d.sprites[0][2] - 2) / 2);
        }
        return out;
    }
    // The spawn functions leave their new task in this global, so read it straight after a spawn,
    // before another one replaces it.
    uint32_t lastTask() { return world.memory.u32(lastSpawnedEffectTask); }

    menu_test::MenuWorld world;
    uint32_t models[5] = {};
};

// Expands frame and count pairs into one entry per update and closes with kGone. {{50, 2}, {51,
// 3}} becomes 50, 50, 51, 51, 51, -1, and an empty list means removal on the first update after
// the init.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> list) {
    std::vector<int> out;
    for (const auto& [frame, count] : list)
        out.insert(out.end(), static_cast<size_t>(count), frame);
    out.push_back(kGone);
    return out;
}

// One effect with its whole expected life. The spawn is a plain function pointer, so the table's
// lambdas must not capture anything.
struct SequenceCase {
    const char* name;
    void (*spawn)(uint8_t* rdram);
    uint16_t phase;
    std::vector<int> frames;
};
class EffectFrames : public Effects, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(EffectFrames, EachEffectShowsItsFramesAndGoesOnItsUpdate) {
    // The phase is set before the spawn so that the init and the first update already see it. The
    // looping sparkle's case needs this, because it must go without ever being drawn.
    setPhase(GetParam().phase);
    GetParam().spawn(rdram());
    EXPECT_EQ(frames(lastTask()), GetParam().frames);
}

// The first frame shows for one update fewer than a full step where the later steps are longer, as
// in 50 twice, then 51 three times. The delayed sparkle's two cases differ only in the last frame:
// 1 + 2 + 2 + 18 = 23 drawn updates for the short hold, 1 + 2 + 2 + 180 = 185 for the long one,
// with removal on the update after.
const SequenceCase kSequences[] = {
    {"VanishPoof", [](uint8_t* r) { spawnEndingCreditsCharacterVanishPoof(r, 10, -64, 1, 0); }, 0,
     runs({{50, 2}, {51, 3}, {52, 3}})},
    {"SmallBurst", [](uint8_t* r) { spawnEndingCreditsSmallBurst(r, 5, 5); }, 0,
     runs({{20, 1}, {21, 2}, {22, 2}, {23, 2}, {24, 2}})},
    {"PhaseAdvanceSparkle", [](uint8_t* r) { spawnEndingCreditsPhaseAdvanceSparkle(r, 0, 0); }, 0x40,
     runs({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 15}})},
    {"DelayedSparkleShortHold", [](uint8_t* r) { spawnEndingCreditsDelayedSparkle(r, 0, 0, 0); }, 0,
     runs({{28, 1}, {29, 2}, {30, 2}, {31, 18}})},
    {"DelayedSparkleLongHold", [](uint8_t* r) { spawnEndingCreditsDelayedSparkle(r, 0, 0, 1); }, 0,
     runs({{28, 1}, {29, 2}, {30, 2}, {31, 180}})},
    {"LoopingSparkleSpawnedAtItsEndPhaseNeverDraws",
     [](uint8_t* r) { spawnEndingCreditsCharacterLoopingSparkle(r, 0, 0, 2); }, 0x2F, runs({})},
};
// GoogleTest needs these names to be unique within the suite and free of spaces and punctuation,
// which limits what a case may be called.
INSTANTIATE_TEST_SUITE_P(Table, EffectFrames, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Effects, TheDirectlyCreatedEffectsShowTheirFramesAndPlaces) {
    // These effects are created by address, without a spawn function, so the task comes from the
    // return value and not from lastTask().
    const uint32_t star = createCallbackTask(rdram(), addr::initEndingCreditsTarrowRisingStar, 0, 100);
    EXPECT_EQ(frames(star), runs({{9, 2}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}}));
    // The big burst: 62 drawn updates, its three sprites after the trail's set-up.
    const uint32_t burst = createCallbackTask(rdram(), addr::initEndingCreditsBorinBigBurst, 0, 100);
    frame(burst);
    int drawn = 0;
    // The bound of 100 ends the loop if the burst doesn't remove itself, and the count check below
    // then fails.
    while (drawn < 100) {
        const Drawn d = frame(burst);
        if (d.gone)
            break;
        ++drawn;
    }
    EXPECT_EQ(drawn, 62);
    // The speed lines' three places and their end.
    const uint32_t lines = createCallbackTask(rdram(), addr::initEndingCreditsWrennaSpeedLines, 0, 100);
    frame(lines);
    std::map<int, std::array<int, 3>> at;
    int updates = 0;
    for (; updates < 200; ++updates) {
        // Keys are one-based update numbers, while the counter starts at 0. The break skips the
        // increment, so when the 105th update removes the task the counter is still 104, hence the
        // + 1 in the check.
        const Drawn d = frame(lines);
        if (d.gone)
            break;
        at[updates + 1] = d.sprites.at(0);
    }
    EXPECT_EQ(updates + 1, 105) << "removed on the 105th update";
    // Positions are relative to the screen's centre at (160, 120). The checks sit on both sides of
    // the first move: x offset -48 up to update 29, then -40 from update 30. By update 60 it is
    // -56, which holds until update 104, the last one drawn.
    EXPECT_EQ(at[1][0], 160 - 48);
    EXPECT_EQ(at[29][0], 160 - 48);
    EXPECT_EQ(at[30][0], 160 - 40);
    EXPECT_EQ(at[30][1], 120 - 86);
    EXPECT_EQ(at[60][0], 160 - 56);
    EXPECT_EQ(at[104][0], 160 - 56);
    EXPECT_EQ(at[1][2], 2 + 2 * 15) << "frame 15";
}

TEST_F(Effects, TheBigBurstsTrailSetUpComesBeforeItsSprites) {
    const uint32_t burst = createCallbackTask(rdram(), addr::initEndingCreditsBorinBigBurst, 0, 100);
    frame(burst);
    for (int i = 0; i < 3; ++i)
        frame(burst);  // the third update moves it to frame 1
    // The earlier updates have already drawn through the queue. Dropping their commands makes the
    // list below begin with the first command of this direct draw.
    world.taken();
    drawEndingCreditsBorinBigBurst(rdram(), burst);
    const std::vector<Command> words = world.taken();
    // This must be an ASSERT, because building the range from begin() to begin() + 4 on a shorter
    // list would be undefined.
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(std::vector<Command>(words.begin(), words.begin() + 4),
              (std::vector<Command>{
                  {0xE7000000, 0}, {0xFC119623, 0xFF2FFFFF}, {0xB900031D, 0x00504240}, {0xFA000000, 0xFFFFFFA0}}));
    // Counts the calls to the shared sprite state list: the burst's sprites go out under a single
    // call, not one call each.
    int calls = 0;
    for (const Command& c : words)
        calls += c == Command{0x06000000, endingSpriteStateDisplayList};
    EXPECT_EQ(calls, 1);
    world.taken();
    // Taking the commands emptied the list, so the draw is run a second time to read its output as
    // rectangles.
    drawEndingCreditsBorinBigBurst(rdram(), burst);
    const menu_test::Lines rects = world.takenRectangles();
    ASSERT_EQ(rects.size(), 3u) << "the trail, the current frame and the base";
}

TEST_F(Effects, TheSnowmanWalksInToX18OnIts185thUpdateAndLeavesAtPhase4) {
    const uint32_t snowman = createCallbackTask(rdram(), addr::initEndingCreditsBorinSnowmanEntrance, 0, 100);
    frame(snowman);
    // With the init already run, 184 updates stop one short of the arrival. The next update must
    // bring x from 17 to 18, and the 20 after that must not carry it further.
    for (int n = 1; n <= 184; ++n)
        frame(snowman);
    EXPECT_EQ(world.memory.s16(snowman + pe::screenX), 17);
    frame(snowman);
    EXPECT_EQ(world.memory.s16(snowman + pe::screenX), 18);
    for (int n = 0; n < 20; ++n)
        frame(snowman);
    EXPECT_EQ(world.memory.s16(snowman + pe::screenX), 18);
    // The phase is set between two updates, and the removal must come in the very next one,
    // without a closing animation.
    setPhase(4);
    EXPECT_TRUE(frame(snowman).gone);
}

// The effects that end at a phase: their first frames (through the game's
// frame tables where they use one), then gone in the frame of their phase.
struct PhaseEndCase {
    const char* name;
    uint32_t init;
    uint16_t endPhase;
    std::vector<int> first;
    bool onScreen = false;  // placed at x 0, its sprite uncut by the screen's edge
};
class PhaseEnds : public Effects, public ::testing::WithParamInterface<PhaseEndCase> {};

TEST_P(PhaseEnds, TheFramesRunUntilTheEndPhaseComes) {
    const uint32_t task = createCallbackTask(rdram(), GetParam().init, 0, 100);
    // The init has to run before x is overridden, so that the value set here is the one the
    // updates start from. A sprite cut by the screen's edge would be narrower, and its width would
    // name the wrong frame.
    frame(task);
    if (GetParam().onScreen)
        world.memory.set_u16(task + pe::screenX, 0);
    std::vector<int> seen;
    // The cases list the first frame for one update less than its period: 2 of 3 for the run dust,
    // 6 of 7 for the snowman, 3 of 4 for the idle sparkle. The run dust's 12th entry and the idle
    // sparkle's 20th are the first frame again, which shows the wrap.
    for (size_t n = 0; n < GetParam().first.size(); ++n) {
        const Drawn d = frame(task);
        seen.push_back(d.sprites.empty() ? kNotDrawn : (d.sprites[0][2] - 2) / 2);
    }
    EXPECT_EQ(seen, GetParam().first);
    setPhase(GetParam().endPhase);
    EXPECT_TRUE(frame(task).gone);
}

// Run dust offsets 0, 2, 4, 6 from frame 6 (period 3); snowman offsets 0..3
// from frame 25 (period 7); the idle sparkle 32..36 (period 4, wrapping).
const PhaseEndCase kPhaseEnds[] = {
    {"RunDust", addr::initEndingCreditsWrennaRunDust, 0x12, {6, 6, 8, 8, 8, 10, 10, 10, 12, 12, 12, 6}},
    {"Snowman",
     addr::initEndingCreditsBorinSnowmanEntrance,
     4,
     {25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 27},
     true},
    {"IdleSparkle", addr::initEndingCreditsIdleSparkle, 7, {32, 32, 32, 33, 33, 33, 33, 34, 34, 34,
                                                            34, 35, 35, 35, 35, 36, 36, 36, 36, 32}},
};
INSTANTIATE_TEST_SUITE_P(Table, PhaseEnds, ::testing::ValuesIn(kPhaseEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The phase writers ----

struct PhaseCase {
    const char* name;
    // Passed to the spawn as its last argument, where 0 picks the short final hold and 1 the long
    // one.
    uint8_t longHold;
    uint16_t before;
    uint16_t after;
};
class DelayedSparkleEnds : public Effects, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(DelayedSparkleEnds, TheEndMovesPhase3To4AndLeavesAnyOtherValue) {
    spawnEndingCreditsDelayedSparkle(rdram(), 0, 0, GetParam().longHold);
    const uint32_t task = lastTask();
    frame(task);
    // Set after the init, so the value is in place for every update. A difference at the end was
    // therefore written by one of those updates.
    setPhase(GetParam().before);
    // There is no update limit here: the loop relies on the effect removing itself, which the
    // sequence table checks for both holds.
    while (live(task))
        frame(task);
    EXPECT_EQ(phase(), GetParam().after);
}

// Each hold is tried with phase 3 and with another value. 3 becomes 4 while 5 and 2 stay, so the
// write depends on the phase being 3 and is not a plain increment.
const PhaseCase kDelayedEnds[] = {
    {"ShortOver3", 0, 3, 4}, {"ShortOver5", 0, 5, 5}, {"LongOver3", 1, 3, 4}, {"LongOver2", 1, 2, 2}};
INSTANTIATE_TEST_SUITE_P(Table, DelayedSparkleEnds, ::testing::ValuesIn(kDelayedEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Effects, ThePhaseAdvanceSparkleWrites3WhateverThePhaseOnIts20thUpdate) {
    setPhase(0x40);
    spawnEndingCreditsPhaseAdvanceSparkle(rdram(), 0, 0);
    const uint32_t task = lastTask();
    frame(task);
    // Nineteen updates must leave the phase alone, matching the 1 + 1 + 1 + 1 + 15 drawn frames in
    // the sequence table. The ASSERT stops at the first update that changes it and prints its
    // number.
    for (int n = 1; n < 20; ++n) {
        frame(task);
        ASSERT_EQ(phase(), 0x40) << n;
    }
    EXPECT_TRUE(frame(task).gone);
    EXPECT_EQ(phase(), 3);
}

// ---- Following a bone ----

struct BoneCase {
    const char* name;
    // Bone position in 16.16 fixed point; the expected screen position below is in whole pixels.
    int32_t x, y;
    int16_t screenX, screenY;
};
class BoneToScreen : public Effects, public ::testing::WithParamInterface<BoneCase> {};

TEST_P(BoneToScreen, TheBoneIsDividedBy2Point25TruncatingAndYIsNegated) {
    // Both offsets are 0, so the stored screen position is the converted bone position and nothing
    // else. The model slot, 3, must match the one given to placeBone.
    spawnEndingCreditsCharacterVanishPoof(rdram(), 0, 0, 3, 0);
    const uint32_t task = lastTask();
    frame(task);
    placeBone(3, GetParam().x, GetParam().y);
    frame(task);
    EXPECT_EQ(world.memory.s16(task + fe::screenX), GetParam().screenX);
    EXPECT_EQ(world.memory.s16(task + fe::screenY), GetParam().screenY);
    // The conversion is also called directly, but for x alone, because the sign change for y
    // happens outside it or before it.
    EXPECT_EQ(endingBoneToScreen(GetParam().x), GetParam().screenX);
}

// Traced: 2 / 2.25 is 0.89 and truncates to 0, where rounding would give 1. -0x48000 is -4.5, and
// -4.5 / 2.25 = -2. With y the same size gives -2 from +4.5, because the axis is flipped, and -9
// gives +4.
const BoneCase kBones[] = {
    {"TwoIsZero", 2 * 65536, 0, 0, 0},
    {"MinusFourAndAHalfIsMinusTwo", -0x48000, 0, -2, 0},
    {"YFourAndAHalfIsMinusTwo", 0, 0x48000, 0, -2},
    {"NineIsFour", 9 * 65536, -9 * 65536, 4, 4},
};
INSTANTIATE_TEST_SUITE_P(Table, BoneToScreen, ::testing::ValuesIn(kBones),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Effects, AMovedModelIsDrawnAtItsNewPlaceInTheSameFrameWithTheOffsetsAdded) {
    spawnEndingCreditsCharacterAura(rdram(), 19, -58, 1, 1);
    const uint32_t task = lastTask();
    frame(task);
    // 45 / 2.25 = 20 to the right and 90 / 2.25 = 40 upwards. With the offsets 19 and -58 the
    // sprite's corner lands at (199, 22). The bone is moved before the update, so a draw using the
    // previous frame's place would fail.
    placeBone(1, 45 * 65536, 90 * 65536);
    Drawn d = frame(task);
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_EQ(d.sprites[0][0], 160 + 20 + 19);
    EXPECT_EQ(d.sprites[0][1], 120 - 40 - 58);
    placeBone(1, -45 * 65536, 0);
    d = frame(task);
    EXPECT_EQ(d.sprites.at(0)[0], 160 - 20 + 19);
    // Two auras of one slot end together once its stop flag is set.
    spawnEndingCreditsCharacterAura(rdram(), 0, 0, 1, 0);
    const uint32_t second = lastTask();
    frame(second);
    // The flags are one byte per model slot. The first aura to end must leave the flag set, since
    // the second reads it afterwards.
    world.memory.set_u8(endingAuraStopFlags + 1, 1);
    EXPECT_TRUE(frame(task).gone);
    EXPECT_TRUE(frame(second).gone);
}

// ---- The pool exhausted ----

TEST_F(Effects, ASpawnWithThePoolExhaustedCreatesAndWritesNothing) {
    initCallbackTaskScheduler(rdram(), 1);  // kind 0: 100 records
    // Creation returns 0 once no record is free, and that is what ends this loop. Every spawn
    // below therefore starts from a full pool.
    while (createCallbackTask(rdram(), addr::initEndingCreditsSmallBurst, 0, 100) != 0) {
    }
    // A marker value: if a failed spawn stored its zero result here, the marker would be gone.
    world.memory.set_u32(lastSpawnedEffectTask, 0x12345678);
    // A spawn that stored its arguments through a zero task would aim just above address 0, so the
    // lowest 0x400 bytes of memory are compared before and after.
    const std::vector<uint8_t> low = world.memory.bytes(0x80000000, 0x400);
    spawnEndingCreditsCharacterVanishPoof(rdram(), 1, 2, 3, 1);
    spawnEndingCreditsCharacterLoopingSparkle(rdram(), 1, 2, 3);
    spawnEndingCreditsCharacterAura(rdram(), 1, 2, 3, 1);
    spawnEndingCreditsSmallBurst(rdram(), 1, 2);
    spawnEndingCreditsPhaseAdvanceSparkle(rdram(), 1, 2);
    spawnEndingCreditsDelayedSparkle(rdram(), 1, 2, 1);
    EXPECT_EQ(world.memory.u32(lastSpawnedEffectTask), 0x12345678u);
    EXPECT_EQ(world.memory.bytes(0x80000000, 0x400), low);
}

TEST_F(Effects, TheSpawnsStoreTheirArgumentsWhereTheLayoutsSayAndTheirPriorities) {
    spawnEndingCreditsCharacterVanishPoof(rdram(), -7, 9, 2, 1);
    uint32_t t = lastTask();
    // The offsets are read back as signed halfwords, so -7 also checks that the sign survives the
    // store.
    EXPECT_EQ(world.memory.s16(t + fe::offsetX), -7);
    EXPECT_EQ(world.memory.s16(t + fe::offsetY), 9);
    EXPECT_EQ(world.memory.u8(t + fe::modelSlot), 2);
    EXPECT_EQ(world.memory.u8(t + fe::mirror), 1);
    EXPECT_EQ(world.memory.u16(t + callback_task::priority), 99);
    spawnEndingCreditsCharacterLoopingSparkle(rdram(), 1, 1, 4);
    EXPECT_EQ(world.memory.u16(lastTask() + callback_task::priority), 99);
    spawnEndingCreditsCharacterAura(rdram(), 1, 1, 4, 0);
    EXPECT_EQ(world.memory.u16(lastTask() + callback_task::priority), 100);
    spawnEndingCreditsDelayedSparkle(rdram(), 33, -44, 1);
    t = lastTask();
    EXPECT_EQ(world.memory.s16(t + pe::screenX), 33);
    EXPECT_EQ(world.memory.s16(t + pe::screenY), -44);
    // The hold choice has no field of its own in the effect's layout: it is kept in the task
    // record's user id.
    EXPECT_EQ(world.memory.s16(t + callback_task::userId), 1);
    EXPECT_EQ(world.memory.u16(t + callback_task::priority), 100);
}

// ---- The actor shadow ----

class Shadow : public Effects {
protected:
    Shadow() {
        // The identity template, the sheet's entry 49 and a bone 9 of slot 4.
        const uint16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        // In these rotation terms 4096 stands for 1.0, so the template comes out as the integer 1
        // on the diagonal of the packed matrix.
        for (uint32_t i = 0; i < 9; ++i)
            world.memory.set_u16(kFixedTransformTemplateAddress + 2 * i, identity[i]);
        // The shadow is drawn through the game's own queue runner, which calls the queued function
        // by guest address, so the folder's functions must be registered under their addresses
        // first.
        for (const auto& row : game::detail::FolderTable<36>::rows())
            continuation::add_test_function_address(row.address, row.func);
        record = endingActorShadow;
        world.memory.set_u8(record + ending_actor_shadow::bone, 9);
        world.memory.set_u8(record + ending_actor_shadow::modelSlot, 4);
    }
    // Nine rotation halfwords fill offsets 0 to 0x11. The 16.16 translation starts at 0x14, which
    // leaves two bytes of padding between them.
    void setBone(const int16_t (&m)[9], int32_t x, int32_t y, int32_t z) {
        const uint32_t bone = scene_model::world(models[4], 9);
        for (uint32_t i = 0; i < 9; ++i)
            world.memory.set_u16(bone + 2 * i, static_cast<uint16_t>(m[i]));
        world.memory.set_u32(bone + 0x14, static_cast<uint32_t>(x));
        world.memory.set_u32(bone + 0x18, static_cast<uint32_t>(y));
        world.memory.set_u32(bone + 0x1C, static_cast<uint32_t>(z));
    }
    // The record begins with the three offsets, one 16.16 word each for x, y and z. They stay set
    // across draws until a test changes them.
    void setOffsets(int32_t x, int32_t y, int32_t z) {
        world.memory.set_u32(record + 0, static_cast<uint32_t>(x));
        world.memory.set_u32(record + 4, static_cast<uint32_t>(y));
        world.memory.set_u32(record + 8, static_cast<uint32_t>(z));
    }
    // The queue run as the frame runs it; its commands.
    std::vector<Command> draw(int calls = 1) {
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        // Each call queues the same record again, so the draw should run once per call. This
        // happens after the reset, which would otherwise drop the entries.
        for (int i = 0; i < calls; ++i)
            addEndingActorShadowRenderCallback(rdram(), record);
        world.taken();
        world.call(fn::runRenderCallbacks, {ending3dRenderQueue});
        return world.taken();
    }
    // Builds the expected commands for the shadow's sprite, entry 49. The matrix lives in scratch
    // memory, so callers pass in the address found in the drawn commands. An address of 0 stands
    // for a failed allocation and leaves just the first seven commands.
    std::vector<Command> expected(uint32_t matrix) {
        const uint32_t sheet = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kEndingSpriteSheetSlot));
        // The sheet has an 8-byte header and then 8-byte entries, each starting with its image's
        // offset from the sheet.
        const uint32_t image = sheet + world.memory.u32(sheet + 8 + 8 * 49);
        // The palettes follow the 56 entries and take 32 bytes each; the halfword at offset 4 of
        // an entry is its palette index.
        const uint32_t palette = sheet + 8 + 8 * 56 + 32 * world.memory.u16(sheet + 8 + 8 * 49 + 4);
        std::vector<Command> out = {{0x06000000, 0x800D6270}, {0xFD100000, palette}, {0xE8000000, 0},
                                    {0xF5000100, 0x07000000}, {0xE6000000, 0},       {0xF0000000, 0x0703C000},
                                    {0xE7000000, 0}};
        if (matrix == 0)
            return out;
        const std::vector<Command> rest = {{0x01020040, matrix},     {0xFD500000, image},      {0xF5500000, 0x07080200},
                                           {0xE6000000, 0},          {0xF3000000, 0x0703F800}, {0xE7000000, 0},
                                           {0xF5400200, 0x00080200}, {0xF2000000, 0x0003C03C}, {0x0400103F, 0x800B8100},
                                           {0xB1060402, 0x00060200}};
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    // The packed matrix's integer halves: rotation rows and translation.
    std::vector<uint32_t> integerWords(uint32_t matrix) {
        // An N64 matrix stores the integer halves of its 16 elements in the first 32 bytes, two
        // per word, and the fractions after them. Word 6 is therefore x and y, and word 7 is z
        // with the closing 1, so (10, 20, 30) reads (10 << 16) | 20, then (30 << 16) | 1.
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 8; ++i)
            out.push_back(world.memory.u32(matrix + 4 * i));
        return out;
    }

    uint32_t record = 0;
};

constexpr int16_t kStill[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
// Vectors multiply from the left as rows, so (4, 0, 8) becomes (4 * 0, 4 * 1, 8 * 1) = (0, 4, 8).
// The test that uses this matrix relies on that order.
constexpr int16_t kQuarterTurnAboutZ[9] = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096};

TEST_F(Shadow, AStillBoneWithNoOffsetsPutsTheSquareAtTheBone) {
    setBone(kStill, 10 * 65536, 20 * 65536, 30 * 65536);
    setOffsets(0, 0, 0);
    const std::vector<Command> words = draw();
    // Index 7, the first command after the palette load, carries the matrix address. The length is
    // asserted first because the later checks index into the list.
    ASSERT_EQ(words.size(), 17u);
    EXPECT_EQ(words, expected(words[7].w1));
    EXPECT_EQ(integerWords(words[7].w1),
              (std::vector<uint32_t>{0x00010000, 0, 1, 0, 0, 0x00010000, (10u << 16) | 20u, (30u << 16) | 1u}));
}

TEST_F(Shadow, ARotatedBoneTurnsTheOffsetsButNotTheSquareAndKeepsItsOwnZ) {
    setBone(kQuarterTurnAboutZ, 10 * 65536, 20 * 65536, 30 * 65536);
    setOffsets(4 * 65536, 0, 8 * 65536);
    const std::vector<Command> words = draw();
    ASSERT_EQ(words.size(), 17u);
    // (4, 0, 8) x the bone: (0, 4, 8); the place (10, 24) and the bone's z 30.
    EXPECT_EQ(integerWords(words[7].w1),
              (std::vector<uint32_t>{0x00010000, 0, 1, 0, 0, 0x00010000, (10u << 16) | 24u, (30u << 16) | 1u}));
    // Without rotation the z offset moves nothing.
    setBone(kStill, 10 * 65536, 20 * 65536, 30 * 65536);
    const std::vector<Command> still = draw();
    EXPECT_EQ(integerWords(still[7].w1).back(), (30u << 16) | 1u);
    // The offsets are still (4, 0, 8) from the first half of the test: x becomes 10 + 4 = 14, y
    // stays 20, and z remains the bone's own 30.
    EXPECT_EQ(integerWords(still[7].w1)[6], (14u << 16) | 20u);
}

TEST_F(Shadow, WithTheScratchExhaustedOnlyTheFirstSevenCommandsGoInAndTwoCallsDrawTwice) {
    setBone(kStill, 0, 0, 0);
    setOffsets(0, 0, 0);
    const std::vector<Command> twice = draw(2);
    ASSERT_EQ(twice.size(), 34u);
    // The second draw begins at command 17, so its matrix address is at 17 + 7 = 24. Comparing the
    // matrices as well shows that drawing doesn't add the offsets to anything that lasts.
    EXPECT_EQ(std::vector<Command>(twice.begin() + 17, twice.end()), expected(twice[24].w1));
    EXPECT_EQ(integerWords(twice[7].w1), integerWords(twice[24].w1)) << "the same place";
    resetRenderScratchAllocator(rdram());
    resetRenderCallbackQueues(rdram());
    addEndingActorShadowRenderCallback(rdram(), record);
    // The callback is queued before the scratch is drained, so the shortage is met by the draw and
    // not by the queueing. Blocks of 64 bytes, the size of one matrix, are taken until none is
    // left.
    while (allocMenuRenderScratch(rdram(), 64) != 0) {
    }
    world.taken();
    world.call(fn::runRenderCallbacks, {ending3dRenderQueue});
    EXPECT_EQ(world.taken(), expected(0));
}

TEST_F(Shadow, ASlotWithoutAModelDrawsNoShadow) {
    world.memory.set_u8(record + ending_actor_shadow::modelSlot, 5);  // no record in slot 5
    // Unlike the exhausted scratch, which still lets seven commands through, a missing model must
    // stop the draw before its first command.
    EXPECT_TRUE(draw().empty()) << "the game would read the bone from guest address 0";
}

// ---- The sprite viewer ----

// The test's binding of the debug print: each call's format and two numbers.
std::vector<std::array<uint32_t, 3>>& reports() {
    static std::vector<std::array<uint32_t, 3>> calls;
    return calls;
}
void countReport(uint8_t*, relux_context* ctx) {
    // By the MIPS calling convention the first arguments arrive in a0 to a2: the format's guest
    // address, then the two numbers. Just the low 32 bits of each register are kept.
    reports().push_back(
        {guest::low32(ctx->r[guest::a0]), guest::low32(ctx->r[guest::a1]), guest::low32(ctx->r[guest::a2])});
}

class Viewer : public ScreenPasses {
protected:
    // The print is bound before any update runs, so reports land in the list above. The init is
    // called directly because no scheduler pass runs in this fixture; update() then calls the
    // update function itself.
    Viewer() {
        static constexpr continuation::RoutineBinding kPrint[] = {{"rmonPrintf_relux", &countReport}};
        EXPECT_TRUE(continuation::bind_hle_routines(kPrint));
        reports().clear();
        expose_folder_functions<36>();
        task = createCallbackTask(rdram(), addr::initEndingObjectSpriteDebugViewerActor, 0, 100);
        initEndingObjectSpriteDebugViewerActor(rdram(), task);
    }
    // One update with these held and newly pressed buttons; the reports it made.
    size_t update(uint32_t held, uint32_t pressed = 0) {
        // Both input words are rewritten on each call, so a button doesn't stay down unless the
        // test passes it again.
        kernel.memory.set_u32(inputHeld, held);
        kernel.memory.set_u32(inputPressed, pressed);
        const size_t before = reports().size();
        kernel.call(fn::updateEndingObjectSpriteDebugViewer, {task});
        return reports().size() - before;
    }
    int16_t x() { return kernel.memory.s16(task + sprite_viewer::screenX); }
    int16_t y() { return kernel.memory.s16(task + sprite_viewer::screenY); }
    int16_t frameIndex() { return kernel.memory.s16(task + sprite_viewer::frameIndex); }

    uint32_t task = 0;
    static constexpr uint32_t kZ = 0x2000, kA = 0x8000, kB = 0x4000, kCUp = 0x0008;
    static constexpr uint32_t kUp = 0x0800, kDown = 0x0400, kLeft = 0x0200, kRight = 0x0100;
    // The stick's directions have their own bits above the 16 button bits, and the viewer accepts
    // them for movement just like the directional pad.
    static constexpr uint32_t kStickUp = 0x10000, kStickLeft = 0x80000;
};

TEST_F(Viewer, HiddenItIgnoresInputAndZShowsAndHidesItKeepingItsState) {
    EXPECT_EQ(update(kUp | kRight, kA), 0u);
    EXPECT_EQ(x(), 0);
    EXPECT_EQ(frameIndex(), 0);
    // Z takes effect before the movement in the same update, so x is already 1 and one report is
    // made.
    EXPECT_EQ(update(kRight, kZ), 1u) << "shown in this frame, and moved";
    EXPECT_EQ(x(), 1);
    EXPECT_EQ(update(0, kZ), 0u);
    EXPECT_EQ(kernel.memory.u8(task + sprite_viewer::visible), 0);
    EXPECT_EQ(update(kRight), 0u);
    EXPECT_EQ(x(), 1);
}

TEST_F(Viewer, TheBoundsAreMinus116To104AndMinus104To104AndOppositeDirectionsCancel) {
    update(0, kZ);
    // 130 updates are more than either limit needs: y stops after 116 steps and x after 104.
    for (int i = 0; i < 130; ++i)
        update(kStickUp | kStickLeft);
    EXPECT_EQ(y(), -116);
    EXPECT_EQ(x(), -104);
    EXPECT_EQ(update(kUp | kLeft), 0u) << "no report when nothing moved";
    for (int i = 0; i < 230; ++i)
        update(kDown | kRight);
    EXPECT_EQ(y(), 104);
    EXPECT_EQ(x(), 104);
    // Moves y off its limit, so that an unchanged value shows up and down cancelling rather than
    // the bound holding.
    kernel.memory.set_u16(task + sprite_viewer::screenY, 0);
    EXPECT_EQ(update(kUp | kDown), 0u);
    EXPECT_EQ(y(), 0);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back(), (std::array<uint32_t, 3>{endingViewerPositionFormat, 104, 104}));
    // Both axes share one report per update, so the longer trip decides the count. Upwards that is
    // 116 steps. Back down, y needs 116 + 104 = 220 while x needs 208.
    EXPECT_EQ(reports().size(), 116u + 220u) << "one report per frame that moved";
}

TEST_F(Viewer, FramesWrapBothWaysAndCUpTogglesTheMirror) {
    update(0, kZ);
    update(0, kB);
    // Stepping back from 0 gives 52, so the viewer cycles through 53 frames, numbered 0 to 52.
    EXPECT_EQ(frameIndex(), 52);
    update(0, kA);
    EXPECT_EQ(frameIndex(), 0);
    update(0, kA | kB);
    EXPECT_EQ(frameIndex(), 0) << "A then B in one frame";
    update(0, kCUp);
    EXPECT_EQ(kernel.memory.u8(task + sprite_viewer::mirror), 1);
    update(0, kCUp);
    EXPECT_EQ(kernel.memory.u8(task + sprite_viewer::mirror), 0);
}

// The frame number's text from formats the game data could hold: 16 bytes at
// most, and a %s or %n ends it (the number is no address).
struct FormatCase {
    const char* name;
    std::string format;
    std::string text;
};
class ViewerText : public Effects, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ViewerText, TheFrameNumberIsFormattedIntoSixteenBytes) {
    // The draw prints its text with the menu font, so a one-frame sheet is put in the font's slot
    // before anything is drawn.
    std::vector<menu_test::FrameSpec> ascii(1, menu_test::FrameSpec{64, 64});
    world.placeInSlot(kMenuAsciiFontSlot, menu_test::sheetBytes(ascii, menu_test::distinctPalette(4)));
    const uint32_t task = createCallbackTask(rdram(), addr::initEndingObjectSpriteDebugViewerActor, 0, 100);
    initEndingObjectSpriteDebugViewerActor(rdram(), task);
    world.memory.set_u8(task + sprite_viewer::visible, 1);
    world.memory.set_u16(task + sprite_viewer::frameIndex, 37);
    // All 16 bytes are written, with zeros after the format, so the string is terminated and
    // nothing from earlier contents follows it. A case's format can thus be at most 15 characters
    // long.
    for (size_t i = 0; i < 16; ++i)
        world.memory.set_u8(endingViewerFrameFormat + static_cast<uint32_t>(i),
                            i < GetParam().format.size() ? static_cast<uint8_t>(GetParam().format[i]) : 0);
    drawEndingObjectSpriteDebugViewer(rdram(), task);
    std::string text;
    // The read is bounded by the buffer's size, so a missing terminator shows up as a wrong text
    // and not as an endless loop.
    for (uint32_t i = 0; i < sprite_viewer::kTextSize && world.memory.u8(task + sprite_viewer::text + i) != 0; ++i)
        text.push_back(static_cast<char>(world.memory.u8(task + sprite_viewer::text + i)));
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(world.memory.u8(task + sprite_viewer::text + sprite_viewer::kTextSize - 1), 0)
        << "terminated within its 16 bytes";
}

// A %s or %n, with or without flags and width, ends the text where it stands: "%d%n!" yields 37
// without the exclamation mark. "%%s" is a literal percent sign followed by the letter s. The last
// two cases produce exactly 15 characters, the longest text that leaves room for the closing zero.
const FormatCase kFormats[] = {
    {"Number", "%d", "37"},
    {"StringEndsTheText", "F%s%d", "F"},
    {"CountEndsTheText", "%d%n!", "37"},
    {"WidthAndFlagsBeforeS", "a%-4s", "a"},
    {"APercentSignIsText", "%%s%d", "%s37"},
    {"CutAtSixteen", "%015d", "000000000000037"},
    {"LongerThanTheBuffer", "frame number %d", "frame number 37"},
};
INSTANTIATE_TEST_SUITE_P(Table, ViewerText, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace ending_effects_test
}  // namespace phc::test
