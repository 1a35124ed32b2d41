// The ending credits' widgets and page text called frame by frame over the
// drawing world: the logo's opening behind the fade and its closing to phase
// 0x43, the icons' spins and wraps (with the spin steps that hit and miss 0),
// the page cycle's timing and start signal, the closing text, the page
// drawing's bounds on the lines game data gives, and a page and the closing
// text read back from the drawn list.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace ending_widgets_test {

using namespace game;
namespace addr = game::addr;
namespace w = game::ending_transition_widget;
namespace p = game::ending_page_text;
using menu_test::FrameSpec;
using menu_test::MenuWorld;
using Callback = void (*)(uint8_t*, uint32_t);

// Every widget and page text callback by its N64 address, as a pass calls it.
const std::map<uint32_t, Callback>& callbacks() {
    // Built on the first call and then shared. The keys are the values a task's callback word
    // holds, so frame() can go from the state a task is in to the host function that runs it. A
    // state a test reaches that has no entry here makes frame() fail.
    static const std::map<uint32_t, Callback> table = {
        {addr::initEndingCreditsTransitionLogoWipe, initEndingCreditsTransitionLogoWipe},
        {addr::updateEndingCreditsTransitionLogoWipeOpen, updateEndingCreditsTransitionLogoWipeOpen},
        {addr::updateEndingCreditsTransitionLogoWipeWaitClose, updateEndingCreditsTransitionLogoWipeWaitClose},
        {addr::updateEndingCreditsTransitionLogoWipeClose, updateEndingCreditsTransitionLogoWipeClose},
        {addr::updateEndingCreditsTransitionLogoWipeIdle, updateEndingCreditsTransitionLogoWipeIdle},
        {addr::initEndingCreditsTransitionSnowflakeIcon, initEndingCreditsTransitionSnowflakeIcon},
        {addr::updateEndingCreditsTransitionSnowflakeIconIdle, updateEndingCreditsTransitionSnowflakeIconIdle},
        {addr::updateEndingCreditsTransitionSnowflakeIconForwardSpin,
         updateEndingCreditsTransitionSnowflakeIconForwardSpin},
        {addr::updateEndingCreditsTransitionSnowflakeIconReverseSpin,
         updateEndingCreditsTransitionSnowflakeIconReverseSpin},
        {addr::initEndingCreditsTransitionSnowboardIcon, initEndingCreditsTransitionSnowboardIcon},
        {addr::updateEndingCreditsTransitionSnowboardIconWaitStart,
         updateEndingCreditsTransitionSnowboardIconWaitStart},
        {addr::updateEndingCreditsTransitionSnowboardIconFastSpin, updateEndingCreditsTransitionSnowboardIconFastSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconExpandSpin,
         updateEndingCreditsTransitionSnowboardIconExpandSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconResetSpin,
         updateEndingCreditsTransitionSnowboardIconResetSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconSlowSpin, updateEndingCreditsTransitionSnowboardIconSlowSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconWaitSecondSpin,
         updateEndingCreditsTransitionSnowboardIconWaitSecondSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconSecondSpin,
         updateEndingCreditsTransitionSnowboardIconSecondSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconFinalSpin,
         updateEndingCreditsTransitionSnowboardIconFinalSpin},
        {addr::updateEndingCreditsTransitionSnowboardIconIdle, updateEndingCreditsTransitionSnowboardIconIdle},
        {addr::initEndingCreditsPageTextActor, initEndingCreditsPageTextActor},
        {addr::updateEndingCreditsPageText, updateEndingCreditsPageText},
        {addr::updateEndingCreditsTheEndTextFadeIn, updateEndingCreditsTheEndTextFadeIn},
    };
    return table;
}

// Drives one widget at a time without the scheduler's pass: make() creates the task with its init
// as callback, and frame() runs whatever callback the task's record holds at that moment. A
// callback changes state by rewriting that word, so state() after a frame names the state the next
// frame will run. The phase, the fade alpha and the spin step sit in the world's memory, where
// tests set them between frames.
class EndingWidgets : public ::testing::Test {
protected:
    // The scheduler has to be initialised before any make(). The two maps have different sizes on
    // purpose: the tests recognise 20 by 14 in the logo's x and y, 36 in the snowflake's y, and 40
    // or its half, 20, in the icons' x.
    EndingWidgets() {
        initCallbackTaskScheduler(rdram(), 0);
        icons = world.placeInSlot(kEndingIconTilemapSlot, menu_test::tilemapAsset(40, 36, 16, true));
        logo = world.placeInSlot(kEndingLogoTilemapSlot, menu_test::tilemapAsset(20, 14, 16, false));
    }
    uint8_t* rdram() { return world.rdram(); }
    uint32_t make(uint32_t init) { return createCallbackTask(rdram(), init, 0, 100); }
    uint32_t state(uint32_t task) { return world.memory.u32(task + callback_task::callback); }
    // Read as signed, since offsets and positions go below zero, such as the -4 a reset spin can
    // end on or the closing text's x of -64.
    int16_t s16(uint32_t task, uint32_t offset) { return world.memory.s16(task + offset); }
    void set16(uint32_t task, uint32_t offset, int32_t v) {
        world.memory.set_u16(task + offset, static_cast<uint16_t>(v));
    }
    void setPhase(uint16_t v) { world.memory.set_u16(endingCreditsPhase, v); }
    uint16_t phase() { return world.memory.u16(endingCreditsPhase); }
    // One frame of the task's current callback; returns the draw it queued on
    // `queue` (0 for none).
    uint32_t frame(uint32_t task, uint32_t queue) {
        // Both resets come before the callback. Without the queue reset, the node read below could
        // be one left by an earlier frame, and a callback that draws nothing could not be told
        // from one that does; the scratch reset lets a test run hundreds of frames from the same
        // start.
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        const auto found = callbacks().find(state(task));
        EXPECT_NE(found, callbacks().end()) << std::hex << state(task);
        // EXPECT_NE records the failure but goes on, so this return is what keeps the end iterator
        // from being dereferenced.
        if (found == callbacks().end())
            return 0;
        found->second(rdram(), task);
        // The queue word is the head node's address, and zero means nothing was queued. Just the
        // head's draw function is looked at, so a second draw on the same queue would go
        // unnoticed.
        const uint32_t node = world.memory.u32(queue);
        return node == 0 ? 0 : world.memory.u32(node + render_callback_node::drawFunction);
    }
    // Runs the task in its state `from` with the given offset and step.
    uint32_t inState(uint32_t init, uint32_t from) {
        // The init runs for one frame first, so the widget's fields hold their starting values;
        // the callback is then overwritten, which skips whatever the frame entering `from` would
        // have set. Callers write the offset, counter or step they need after this returns. The
        // queue passed does not matter here, as the draw is ignored.
        const uint32_t task = make(init);
        frame(task, endingIconRenderQueue);
        world.memory.set_u32(task + callback_task::callback, from);
        return task;
    }

    MenuWorld world;
    uint32_t icons = 0, logo = 0;
};

// ---- The logo wipe ----

TEST_F(EndingWidgets, TheLogoCountsOnlyWhileTheFadeIsClearAndOpensTo96OnItsFrame278) {
    const uint32_t task = make(addr::initEndingCreditsTransitionLogoWipe);
    // A full fade on the init frame shows that the logo is queued for drawing from its very first
    // frame, even while it is covered.
    world.memory.set_u16(menuFadeAlpha, 255);
    EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
    EXPECT_EQ(s16(task, w::verticalOffset), 16);
    EXPECT_EQ(s16(task, w::x), 20) << "the tilemap's first word";
    EXPECT_EQ(s16(task, w::y), 14);
    // The list goes down to 1 because any alpha other than 0 has to hold the counter; a test for a
    // small alpha instead of zero would be caught by the last value.
    for (int16_t alpha : {255, 128, 16, 1}) {
        world.memory.set_u16(menuFadeAlpha, static_cast<uint16_t>(alpha));
        EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
        EXPECT_EQ(s16(task, w::counter), 0) << "held at fade " << alpha;
    }
    world.memory.set_u16(menuFadeAlpha, 0);
    std::map<int, int> offsets;
    int frames = 0;
    // The bound of 400 ends the loop if the state is never left; the count check below then
    // reports it.
    while (state(task) == addr::updateEndingCreditsTransitionLogoWipeOpen && frames < 400) {
        EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
        offsets[++frames] = s16(task, w::verticalOffset);
    }
    // The offset stays 16 for 119 frames, then gains 1 on frame 120 and on every second frame
    // after it. The 80 steps from 16 to 96 so end on frame 120 + 2 * 79 = 278, and frame 277 still
    // shows 95.
    EXPECT_EQ(frames, 278);
    EXPECT_EQ(offsets[119], 16);
    EXPECT_EQ(offsets[120], 17);
    EXPECT_EQ(offsets[121], 17);
    EXPECT_EQ(offsets[277], 95);
    EXPECT_EQ(offsets[278], 96);
    EXPECT_EQ(s16(task, w::counter), 0);
    EXPECT_EQ(state(task), addr::updateEndingCreditsTransitionLogoWipeWaitClose);
}

TEST_F(EndingWidgets, TheLogoClosesOver160FramesAfterPhase0x42AndWrites0x43OnTheFrameItReaches16) {
    const uint32_t task =
        inState(addr::initEndingCreditsTransitionLogoWipe, addr::updateEndingCreditsTransitionLogoWipeWaitClose);
    set16(task, w::verticalOffset, 96);
    // The neighbours of 0x42 on both sides are tried, so a comparison by range instead of equality
    // would fail here.
    for (uint16_t other : {0x41, 0x43, 0x00}) {
        setPhase(other);
        frame(task, endingSpriteRenderQueue);
        EXPECT_EQ(state(task), addr::updateEndingCreditsTransitionLogoWipeWaitClose) << other;
    }
    setPhase(0x42);
    // A leftover count of 7 makes the clearing visible: the frame that sees 0x42 has to zero the
    // counter, or the close would start part of the way into its first step.
    set16(task, w::counter, 7);
    EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
    EXPECT_EQ(s16(task, w::counter), 0);
    EXPECT_EQ(state(task), addr::updateEndingCreditsTransitionLogoWipeClose);
    // From 96 to 16 is 80 steps in 160 frames, one for every two. After 159 frames the offset is
    // still 17 and the phase untouched; the 160th brings 16, writes 0x43 and changes the state,
    // all in one frame.
    for (int i = 1; i < 160; ++i) {
        frame(task, endingSpriteRenderQueue);
        ASSERT_EQ(phase(), 0x42) << "frame " << i;
    }
    EXPECT_EQ(s16(task, w::verticalOffset), 17);
    EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
    EXPECT_EQ(s16(task, w::verticalOffset), 16);
    EXPECT_EQ(phase(), 0x43);
    EXPECT_EQ(state(task), addr::updateEndingCreditsTransitionLogoWipeIdle);
    // The phase is put back to 0x42, the value that started the close, so an idle state that still
    // reacted to it or wrote 0x43 again would show.
    setPhase(0x42);
    EXPECT_EQ(frame(task, endingSpriteRenderQueue), addr::drawEndingCreditsTransitionLogoWipe);
    EXPECT_EQ(phase(), 0x42) << "the idle logo writes nothing";
}

// ---- The snowflake icon ----

struct PhaseCase {
    // One row puts a widget in `from`, sets `phase`, runs a single frame and expects the state
    // `to`; equal `from` and `to` mean that the phase is ignored there.
    const char* name;
    uint32_t from;
    uint16_t phase;
    uint32_t to;
};
class SnowflakePhases : public EndingWidgets, public ::testing::WithParamInterface<PhaseCase> {};

// The draw is expected in every row, including those that change state, so the icon does not drop
// out for a frame when its spin starts or stops.
TEST_P(SnowflakePhases, TheSnowflakeSpinsAtItsPhasesOnly) {
    const uint32_t task = inState(addr::initEndingCreditsTransitionSnowflakeIcon, GetParam().from);
    setPhase(GetParam().phase);
    EXPECT_EQ(frame(task, endingIconRenderQueue), addr::drawEndingCreditsTransitionSnowflakeIcon);
    EXPECT_EQ(state(task), GetParam().to);
}

constexpr uint32_t kFlakeIdle = addr::updateEndingCreditsTransitionSnowflakeIconIdle;
constexpr uint32_t kFlakeForward = addr::updateEndingCreditsTransitionSnowflakeIconForwardSpin;
constexpr uint32_t kFlakeReverse = addr::updateEndingCreditsTransitionSnowflakeIconReverseSpin;
// The two spins stop at different phases: forward at 20, reverse at 42 and 58. Each is also tried
// at a phase that stops the other one (forward at 42, reverse at 20), which would fail if they
// shared one stop test.
const PhaseCase kSnowflakePhases[] = {
    {"IdleAt16Forward", kFlakeIdle, 16, kFlakeForward},    {"IdleAt32Reverse", kFlakeIdle, 32, kFlakeReverse},
    {"IdleAt51Reverse", kFlakeIdle, 51, kFlakeReverse},    {"IdleAt20Stays", kFlakeIdle, 20, kFlakeIdle},
    {"ForwardAt20Stops", kFlakeForward, 20, kFlakeIdle},   {"ForwardAt42Goes", kFlakeForward, 42, kFlakeForward},
    {"ReverseAt42Stops", kFlakeReverse, 42, kFlakeIdle},   {"ReverseAt58Stops", kFlakeReverse, 58, kFlakeIdle},
    {"ReverseAt20Goes", kFlakeReverse, 20, kFlakeReverse},
};
// GoogleTest needs parameter names that are unique and made of letters, digits or underscores, so
// new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, SnowflakePhases, ::testing::ValuesIn(kSnowflakePhases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndingWidgets, TheSnowflakesForwardSpinCovers0To319AndItsReverseSpin320To0) {
    const uint32_t task = make(addr::initEndingCreditsTransitionSnowflakeIcon);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::verticalOffset), 496);
    EXPECT_EQ(s16(task, w::x), 20);
    EXPECT_EQ(s16(task, w::y), 36);
    world.memory.set_u32(task + callback_task::callback, kFlakeForward);
    std::vector<int> seen;
    // 321 frames are one whole forward cycle of 320 values and the first frame of the next: 1 to
    // 319, then 0, then 1 again.
    for (int i = 0; i < 321; ++i) {
        frame(task, endingIconRenderQueue);
        seen.push_back(s16(task, w::horizontalOffset));
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[318], 319);
    EXPECT_EQ(seen[319], 0);
    EXPECT_EQ(seen[320], 1);
    world.memory.set_u32(task + callback_task::callback, kFlakeReverse);
    // Starting at 1 shows the turn at once: 0 is shown for a frame and is followed by 320. The
    // reverse cycle thus has 321 values, one more than the forward one, which goes from 319
    // straight to 0.
    set16(task, w::horizontalOffset, 1);
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        frame(task, endingIconRenderQueue);
        seen.push_back(s16(task, w::horizontalOffset));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 320, 319, 318}));
}

// ---- The snowboard icon ----

constexpr uint32_t kBoardWait = addr::updateEndingCreditsTransitionSnowboardIconWaitStart;
// The test below passes through the states in this order: wait, fast spin, expand, reset, slow,
// wait for the second spin, second spin, final spin, idle. Phases 16, 19, 32, 42, 51, 57 and 58
// move it on, except from reset to slow, which happens when the offset reaches 0.
constexpr uint32_t kBoardExpand = addr::updateEndingCreditsTransitionSnowboardIconExpandSpin;
constexpr uint32_t kBoardReset = addr::updateEndingCreditsTransitionSnowboardIconResetSpin;
constexpr uint32_t kBoardSlow = addr::updateEndingCreditsTransitionSnowboardIconSlowSpin;
constexpr uint32_t kBoardWaitSecond = addr::updateEndingCreditsTransitionSnowboardIconWaitSecondSpin;
constexpr uint32_t kBoardSecond = addr::updateEndingCreditsTransitionSnowboardIconSecondSpin;
constexpr uint32_t kBoardFinal = addr::updateEndingCreditsTransitionSnowboardIconFinalSpin;
constexpr uint32_t kBoardIdle = addr::updateEndingCreditsTransitionSnowboardIconIdle;

TEST_F(EndingWidgets, TheSnowboardIconsSpinsFollowThePhasesWithTheStepsItSetsItself) {
    // One task is carried through the whole sequence, so each block depends on the state and
    // offset the one before it left; the blocks cannot be reordered.
    const uint32_t task = make(addr::initEndingCreditsTransitionSnowboardIcon);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::verticalOffset), 16);
    EXPECT_EQ(s16(task, w::x), 40);
    EXPECT_EQ(state(task), kBoardWait);
    // The frame that sees phase 16 sets the spin up but does not turn it: step 20, offset 0, and x
    // halved from 40 to 20. The following 16 frames add 16 * 20 = 320, which wraps to 0, and the
    // 17th gives 20.
    setPhase(16);
    EXPECT_EQ(frame(task, endingIconRenderQueue), addr::drawEndingCreditsTransitionSnowboardIcon);
    EXPECT_EQ(world.memory.u8(endingSpinStep), 20);
    EXPECT_EQ((std::vector<int>{s16(task, w::x), s16(task, w::horizontalOffset), s16(task, w::verticalOffset)}),
              (std::vector<int>{20, 0, 256}));
    // The fast spin wraps past 319 by 320.
    for (int i = 0; i < 16; ++i)
        frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::horizontalOffset), 0);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::horizontalOffset), 20);
    // Entering the expanding spin restores the full x of 40 and starts again from offset 0,
    // whatever the fast spin had reached.
    setPhase(19);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(state(task), kBoardExpand);
    EXPECT_EQ(s16(task, w::x), 40);
    EXPECT_EQ(s16(task, w::horizontalOffset), 0);
    // 30 frames are more than the spin needs. No whole step gives 320 in exactly 30 frames, so the
    // value shows that the spin arrived earlier and then held.
    for (int i = 0; i < 30; ++i)
        frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::horizontalOffset), 320) << "the expanding spin stops at its first value of 320 or more";
    // This frame just changes the state. The offset is still 320 when the loop starts, and 40
    // frames of 8 bring it to 0; on that last frame it becomes 320 again, x becomes 20 and the
    // slow spin takes over.
    setPhase(32);
    frame(task, endingIconRenderQueue);
    int frames = 0;
    while (state(task) == kBoardReset && frames < 100) {
        frame(task, endingIconRenderQueue);
        ++frames;
    }
    EXPECT_EQ(frames, 40);
    EXPECT_EQ(state(task), kBoardSlow);
    EXPECT_EQ(s16(task, w::horizontalOffset), 320);
    EXPECT_EQ(s16(task, w::x), 20);
    // The slow spin: 8 down, 0 becomes 320.
    set16(task, w::horizontalOffset, 8);
    // 8 - 8 lands on 0, and the same frame replaces it by 320, so 0 is not seen between frames.
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::horizontalOffset), 320);
    setPhase(42);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(state(task), kBoardWaitSecond);
    // Zeroed by hand so that the 320 read after phase 51 must have been set by the frame that
    // starts the second spin, not left over from the slow one.
    set16(task, w::horizontalOffset, 0);
    setPhase(51);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(world.memory.u8(endingSpinStep), 8);
    EXPECT_EQ(s16(task, w::horizontalOffset), 320);
    EXPECT_EQ(state(task), kBoardSecond);
    // The final spin goes back to the x of 40 and the vertical offset of 16 that the init set.
    setPhase(57);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(state(task), kBoardFinal);
    EXPECT_EQ(s16(task, w::x), 40);
    EXPECT_EQ(s16(task, w::verticalOffset), 16);
    setPhase(58);
    frame(task, endingIconRenderQueue);
    EXPECT_EQ(state(task), kBoardIdle);
    EXPECT_EQ(frame(task, endingIconRenderQueue), addr::drawEndingCreditsTransitionSnowboardIcon);
}

// Spins whose step the cast changed: (state, offset, step, frames) -> offset
// after them and the state left in.
struct SpinCase {
    // `step` goes into the shared spin step byte, not into the task, and `frames` may be larger
    // than the spin needs, to show that it holds its last value.
    const char* name;
    uint32_t from;
    int16_t offset;
    uint8_t step;
    int frames;
    int16_t after;
    uint32_t to;
};
class SnowboardSpins : public EndingWidgets, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SnowboardSpins, TheSpinLandsWhereItsStepTakesIt) {
    const SpinCase& c = GetParam();
    const uint32_t task = inState(addr::initEndingCreditsTransitionSnowboardIcon, c.from);
    // None of the spins here reacts to 0x70, so a change of state can come from the offset alone.
    // As the state was put in directly, no entering frame has stored its own step of 20 or 8, and
    // the step written below stands.
    setPhase(0x70);
    set16(task, w::horizontalOffset, c.offset);
    world.memory.set_u8(endingSpinStep, c.step);
    for (int i = 0; i < c.frames; ++i)
        frame(task, endingIconRenderQueue);
    EXPECT_EQ(s16(task, w::horizontalOffset), c.after);
    EXPECT_EQ(state(task), c.to);
}

// Expanding by 6, frame 54 gives 324, the first value of 320 or more. The reset spin moves by 8
// even with the step byte at 6: 320 reaches 0 in 40 frames, while 324 goes from 4 to -4 on frame
// 41 and stays there. The second spin turns a result of 0 or less into 320 minus it, so 4 - 8 = -4
// gives 324, yet an offset already at 0 is left alone. The final spin does the same: 6 - 8 = -2
// gives 322.
const SpinCase kSpins[] = {
    {"ExpandWithStep6StopsAt324", kBoardExpand, 0, 6, 60, 324, kBoardExpand},
    {"ResetFrom320HitsZero", kBoardReset, 320, 6, 40, 320, kBoardSlow},
    {"ResetFrom324MissesZeroAndStays", kBoardReset, 324, 6, 60, -4, kBoardReset},
    {"SecondSpinLandingOnZeroWrapsTo320", kBoardSecond, 8, 8, 1, 320, kBoardSecond},
    {"SecondSpinBelowZeroIs320MinusTheResult", kBoardSecond, 4, 8, 1, 324, kBoardSecond},
    {"SecondSpinStepsDown", kBoardSecond, 100, 8, 1, 92, kBoardSecond},
    {"SecondSpinAtZeroHolds", kBoardSecond, 0, 8, 3, 0, kBoardSecond},
    {"FinalSpinWrapsAsTheSecond", kBoardFinal, 6, 8, 1, 322, kBoardFinal},
};
INSTANTIATE_TEST_SUITE_P(Table, SnowboardSpins, ::testing::ValuesIn(kSpins),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The page text ----

class PageText : public EndingWidgets {
protected:
    // The base constructor has already set up the scheduler. The font and sheet are placed before
    // the init frame runs, and that frame is spent here, so the first update() in a test is the
    // first frame of the page's waiting time.
    PageText() {
        std::vector<FrameSpec> glyphs(80, FrameSpec{16, 16});
        world.placeInSlot(kEndingCreditsFontSlot, menu_test::sheetBytes(glyphs, menu_test::distinctPalette(1)));
        std::vector<FrameSpec> sprites(56, FrameSpec{16, 16});
        world.placeInSlot(kEndingSpriteSheetSlot, menu_test::sheetBytes(sprites, menu_test::distinctPalette(2)));
        task = make(addr::initEndingCreditsPageTextActor);
        frame(task, endingSpriteRenderQueue);
    }
    // One field serves both states: the page's brightness, and later the closing text's alpha.
    int16_t brightness() { return s16(task, p::textBrightness); }
    uint16_t page() { return world.memory.u16(task + p::pageIndex); }
    uint32_t update() { return frame(task, endingSpriteRenderQueue); }
    // Page `n`'s layout (lines at x 0, y 20 i) and its text codes.
    void writePage(uint32_t n, int16_t lines, const std::vector<uint16_t>& codes) {
        const uint32_t layout = endingCreditsPageLayouts + kEndingPageLayoutSize * n;
        world.memory.set_u16(layout, static_cast<uint16_t>(lines));
        for (uint32_t i = 0; i < 5; ++i) {
            world.memory.set_u16(layout + 2 + 4 * i, static_cast<uint16_t>(-100));
            // The sum is unsigned because `i` is, but the cast keeps the low 16 bits, so -60 is
            // still stored as 0xFFC4.
            world.memory.set_u16(layout + 4 + 4 * i, static_cast<uint16_t>(-60 + 20 * i));
        }
        const uint32_t text = endingCreditsPageText + kEndingPageTextSize * n;
        // The rest of the entry is filled with glyph 7 rather than zeros or end codes, so a read
        // that goes beyond the codes given puts down extra cells and changes the count.
        for (uint32_t i = 0; i < kEndingPageTextSize / 2; ++i)
            world.memory.set_u16(text + 2 * i, i < codes.size() ? codes[i] : 0x0007);
    }
    // The glyph cells drawing page `n` puts down, per line (by the cell's top).
    std::map<int, int> cellsPerLine(uint32_t n) {
        world.memory.set_u16(task + p::pageIndex, static_cast<uint16_t>(n));
        world.memory.set_u16(task + p::textBrightness, 256);
        // Throws away what has been drawn so far, so the rectangles read below come from this one
        // call.
        world.taken();
        drawEndingCreditsPageText(rdram(), task);
        std::map<int, int> cells;
        for (const std::string& line : world.takenRectangles()) {
            // The second number of a rectangle is its top: from "gsSPTextureRectangle(96, 136,
            // 112, ..." the text between the first \", \" and the next comma is 136.
            const size_t a = line.find(", ") + 2;
            cells[std::stoi(line.substr(a, line.find(',', a) - a))]++;
        }
        return cells;
    }

    uint32_t task = 0;
};

TEST_F(PageText, APageTakes234FramesAndItsEndMovesThePhaseFrom0To1) {
    EXPECT_EQ(state(task), addr::updateEndingCreditsPageText);
    EXPECT_EQ(s16(task, p::theEndX), -64);
    EXPECT_EQ(s16(task, p::theEndY), 16);
    EXPECT_EQ(world.memory.u8(task + p::pageMode), p::kWait);
    std::map<int, int> at;
    // The 234 updates are 32 of waiting, 26 of fading in, 150 held and 26 of fading out.
    // Brightness moves by 10: update 57 gives 250 and 58 would give 260, held at 256; update 233
    // gives 6 and 234 would give -4, held at 0.
    for (int n = 1; n <= 234; ++n) {
        ASSERT_EQ(update(), addr::drawEndingCreditsPageText) << "update " << n;
        at[n] = brightness();
        // The phase is checked on each update before the last, since the cast starts on it and
        // must not be released while the page is still showing.
        if (n < 234) {
            ASSERT_EQ(phase(), 0) << "update " << n;
        }
    }
    EXPECT_EQ(phase(), 1) << "on the 234th update";
    EXPECT_EQ((std::vector<int>{at[32], at[33], at[57], at[58], at[208], at[209], at[233], at[234]}),
              (std::vector<int>{0, 10, 250, 256, 256, 246, 6, 0}));
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(world.memory.u8(task + p::pageMode), p::kWait);
}

struct StartCase {
    const char* name;
    uint16_t before;
    uint16_t after;
};
class PageEnds : public PageText, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PageEnds, APageEndSetsPhase1OnlyOverPhase0) {
    // Fading out with a brightness of 10 is one step from the end, so the single update below
    // finishes the page.
    world.memory.set_u8(task + p::pageMode, p::kFadeOut);
    world.memory.set_u16(task + p::textBrightness, 10);
    setPhase(GetParam().before);
    update();
    EXPECT_EQ(phase(), GetParam().after);
    EXPECT_EQ(page(), 1);
}

// The start signal may replace 0 alone. Later pages end while the phase has moved on, and writing
// 1 then would send it backwards.
const StartCase kStarts[] = {{"FromZero", 0, 1}, {"FromFive", 5, 5}, {"FromTheEnd", 0x43, 0x43}};
INSTANTIATE_TEST_SUITE_P(Table, PageEnds, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageText, ThePhaseMovesOnlyAtAFadeOutsEndNotInTheOtherModes) {
    for (uint8_t mode : {p::kWait, p::kFadeIn, p::kHold, uint8_t{7}}) {
        world.memory.set_u8(task + p::pageMode, mode);
        // Counter and brightness are cleared for every mode: a brightness of 0 would look like a
        // finished fade-out to code that did not check the mode first.
        world.memory.set_u16(task + p::stepCounter, 0);
        world.memory.set_u16(task + p::textBrightness, 0);
        update();
        EXPECT_EQ(phase(), 0) << int{mode};
    }
    EXPECT_EQ(world.memory.u8(task + p::pageMode), 7) << "an unknown mode changes nothing";
    EXPECT_EQ(brightness(), 0);
}

TEST_F(PageText, TheLastPagesEndHandsOverToTheClosingTextWhichFadesInOver16FramesOfPhase0x43) {
    // Page 24 is the last of the 25, and 4 - 10 is held at 0, so one update ends it. The page
    // index wraps to 0 and the callback changes, but the page's draw is still queued by that same
    // update.
    world.memory.set_u16(task + p::pageIndex, 24);
    world.memory.set_u8(task + p::pageMode, p::kFadeOut);
    world.memory.set_u16(task + p::textBrightness, 4);
    setPhase(0x3A);
    EXPECT_EQ(update(), addr::drawEndingCreditsPageText) << "page 0 is queued once more";
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(state(task), addr::updateEndingCreditsTheEndTextFadeIn);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(update(), 0u) << "nothing drawn before phase 0x43";
    setPhase(0x43);
    // The alpha starts from the 0 the fade-out left and gains 16 a frame: 15 * 16 = 240 at index
    // 14, 256 at index 15. The 17th update shows that it stops there.
    std::vector<int> alphas;
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(update(), addr::drawEndingCreditsTheEndText);
        alphas.push_back(brightness());
    }
    EXPECT_EQ(alphas[0], 16);
    EXPECT_EQ(alphas[14], 240);
    EXPECT_EQ(alphas[15], 256);
    EXPECT_EQ(alphas[16], 256);
    // Off 0x43 it vanishes and keeps its alpha; back at 0x43 it shows again.
    world.memory.set_u16(task + p::textBrightness, 96);
    // Leaving the phase hides the text without resetting it: the alpha stays 96, and the first
    // frame back at 0x43 goes on to 96 + 16 = 112.
    setPhase(0x42);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(brightness(), 96);
    setPhase(0x43);
    EXPECT_EQ(update(), addr::drawEndingCreditsTheEndText);
    EXPECT_EQ(brightness(), 112);
}

TEST_F(PageText, TheClosingTextIsTwoSpritesSixtyFourPixelsApartAtItsAlpha) {
    world.memory.set_u16(task + p::textBrightness, 256);
    world.taken();
    drawEndingCreditsTheEndText(rdram(), task);
    // The position (-64, 16) from the screen's centre (160, 120) gives (96, 136); the second
    // sprite starts 64 further right, at 160.
    EXPECT_EQ(world.takenRectangles(), (menu_test::Lines{"gsSPTextureRectangle(96, 136, 112, 152, 0, 0, 0, 1, 1)",
                                                         "gsSPTextureRectangle(160, 136, 176, 152, 0, 0, 0, 1, 1)"}));
}

// Pages as game data gives them: (line count, codes) -> the glyph cells drawn.
struct PageCase {
    const char* name;
    // Signed, so that a negative line count can be given as the game data could hold it.
    int16_t lines;
    std::vector<uint16_t> codes;
    int cells;
};
class PageDrawing : public PageText, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageDrawing, LinesAreDrawnWithinTheLayoutsRoomTheBufferAndThePagesEntry) {
    writePage(3, GetParam().lines, GetParam().codes);
    // Its three glyphs would be added to the count if drawing page 3 ran on into this entry.
    writePage(4, 1, {1, 1, 1, 0xFFFF});  // the next entry, which no read may reach
    int cells = 0;
    for (const auto& [top, count] : cellsPerLine(3))
        cells += count;
    EXPECT_EQ(cells, GetParam().cells);
}

// Spells out runs of codes: {{1, 3}, {0xFFFF, 1}} becomes 1, 1, 1, 0xFFFF.
std::vector<uint16_t> codes(std::initializer_list<std::pair<uint16_t, int>> runs) {
    std::vector<uint16_t> out;
    for (const auto& [code, count] : runs)
        out.insert(out.end(), static_cast<size_t>(count), code);
    return out;
}
// A long line that stays on screen: `count` codes, every 11th a new line
// (0xFFFD), so rows of ten glyphs; 41 codes are 38 glyphs.
std::vector<uint16_t> rows(int count, bool ended) {
    std::vector<uint16_t> out;
    // The new lines fall at indices 10, 21 and 32 of the first 41 codes, which leaves 41 - 3 = 38
    // glyphs. Without these breaks such a line would run off the screen's right edge, and the
    // cells counted would no longer tell how many codes were kept.
    for (int i = 0; i < count; ++i)
        out.push_back(i % 11 == 10 ? glyph_script::kNewLine : uint16_t{3});
    // With `ended` false the line has no end code, so nothing but the entry's own bound can stop
    // the read.
    if (ended)
        out.push_back(glyph_script::kEnd);
    return out;
}
std::vector<uint16_t> join(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The over-long line is cut to 41 codes for drawing, but reading goes on to its end code, so the
// second line still finds its own two glyphs: 38 + 2. Without an end code the first line uses up
// the entry and the other two lines get nothing. Seven one-glyph lines under a count of 9 draw 5,
// the number of places in a layout.
const PageCase kPages[] = {
    {"NoLines", 0, codes({{1, 3}, {0xFFFF, 1}}), 0},
    {"ANegativeCount", -2, codes({{1, 3}, {0xFFFF, 1}}), 0},
    {"TwoLines", 2, codes({{1, 3}, {0xFFFF, 1}, {2, 5}, {0xFFFF, 1}}), 8},
    {"AnEmptyLineDrawsNothing", 2, codes({{0xFFFF, 1}, {2, 4}, {0xFFFF, 1}}), 4},
    {"FortyOneCodesFit", 1, rows(41, true), 38},
    {"ALongerLineKeepsItsFirst41AndTheNextLineItsOwn", 2, join(rows(50, true), codes({{4, 2}, {0xFFFF, 1}})), 38 + 2},
    {"ALineWithoutItsEndCodeStopsAtTheEntrysEnd", 3, rows(90, false), 38},
    {"AtMostFiveLines", 9,
     codes({{6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1},
            {6, 1},
            {0xFFFF, 1}}),
     5},
};
INSTANTIATE_TEST_SUITE_P(Table, PageDrawing, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageText, ACopiedLineEndsWithItsEndCodeAndTheReadGoesOnPastTheLinesOwn) {
    writePage(0, 1, codes({{9, 45}, {0xFFFF, 1}, {8, 1}}));
    const uint32_t entry = endingCreditsPageText;
    const uint32_t buffer = task + p::lineBuffer;
    // Of the 45 codes, 41 are kept and the 42nd place takes the end code. `next` still skips all
    // 45 and their end code, 46 codes of two bytes, so it points at the 8 that follows.
    const EndingPageLine line = copyEndingCreditsPageLine(rdram(), entry, entry + kEndingPageTextSize, buffer);
    EXPECT_EQ(line.codes, 41u);
    EXPECT_EQ(line.next, entry + 2 * 46);
    EXPECT_EQ(world.memory.u16(buffer + 2 * 40), 9);
    EXPECT_EQ(world.memory.u16(buffer + 2 * 41), 0xFFFF);
    EXPECT_EQ(world.memory.u16(buffer + 2 * 42), 0) << "nothing past the 42-code buffer is written";
    // Code 45 is the end code itself, so this line is empty. The buffer still holds the nines from
    // the copy above, which is why its first place has to be overwritten.
    const EndingPageLine empty =
        copyEndingCreditsPageLine(rdram(), entry + 2 * 45, entry + kEndingPageTextSize, buffer);
    EXPECT_EQ(empty.codes, 0u);
    EXPECT_EQ(world.memory.u16(buffer), 0xFFFF) << "an empty line is its end code alone";
}

// Page 0 and the closing text as drawn, over the level font in slot 34 and a
// sheet of 56 frames of 16 x 16 in slot 33, the origin at (160, 120): line 0
// (glyphs 5, 6) from (-100, -60), screen (60, 60) and (76, 60); line 1
// (glyph 7, a space, glyph 8) from (-40, 10), screen (120, 130) and (152,
// 130); palette 0.
// 1. After the 32 waiting frames, five of fading in: brightness 50, the
//    glyphs' white 31 * 50 / 256 = 6.05 -> 6.
// 2. 21 more: 260, held at 256: white 31.
// 3. The closing text after three frames of phase 0x43 from 0: alpha 48;
//    frame 53 at (-64, 16) = (96, 136), frame 54 64 pixels right at (160, 136).
TEST_F(PageText, ThePageFadesInAtItsLayoutsPlacesAndTheClosingTextsHalvesAtTheirAlpha) {
    // Replaces the font the fixture put in this slot. The start and end of the new one are kept so
    // that withGlyphLevels can be told which memory is the font's.
    const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(48, 16);
    const uint32_t font = world.placeInSlot(kEndingCreditsFontSlot, fontBytes);
    const uint32_t fontEnd = font + static_cast<uint32_t>(fontBytes.size());
    const uint32_t sheet = world.placeInSlot(
        kEndingSpriteSheetSlot,
        menu_test::sheetBytes(std::vector<FrameSpec>(56, FrameSpec{16, 16, 0}), menu_test::distinctPalette(4)));
    world.setDrawArea(320, 240, 160, 120);
    const uint32_t layout = endingCreditsPageLayouts;
    for (const auto& [at, v] :
         std::vector<std::pair<uint32_t, int16_t>>{{0, 2}, {2, -100}, {4, -60}, {6, -40}, {8, 10}})
        world.memory.set_u16(layout + at, static_cast<uint16_t>(v));
    const std::vector<uint16_t> text = {5, 6, 0xFFFF, 7, 0xFFFE, 8, 0xFFFF};
    for (uint32_t i = 0; i < text.size(); ++i)
        world.memory.set_u16(endingCreditsPageText + 2 * i, text[i]);
    // Draws at the brightness the task has now and does not advance it, so the pictures can be
    // taken between updates without upsetting the frame counts.
    const auto page = [&] {
        world.taken();
        drawEndingCreditsPageText(rdram(), task);
        return menu_test::withGlyphLevels(rdram(), menu_test::drawnSprites(world.taken()), font, fontEnd);
    };
    const auto glyphs = [&](int level) {
        // The image is given by its address in the font, so a right position with the wrong glyph
        // fails too. The code 0xFFFE has no sprite but takes 16 pixels, which puts glyph 8 at 120
        // + 32 = 152.
        const auto g = [&](uint32_t code, int x, int y) {
            return menu_test::DrawnSprite{x, y, 16, 16, menu_test::frameImage(rdram(), font, code), 0, level};
        };
        return std::vector<menu_test::DrawnSprite>{g(5, 60, 60), g(6, 76, 60), g(7, 120, 130), g(8, 152, 130)};
    };
    // Update 33 is the first to add 10, so after 37 the brightness is 5 * 10 = 50.
    for (int f = 0; f < 32 + 5; ++f)
        update();
    EXPECT_EQ(page(), glyphs(6)) << "fading in at 50";
    for (int f = 0; f < 21; ++f)
        update();
    EXPECT_EQ(page(), glyphs(31)) << "held";

    world.memory.set_u32(task + callback_task::callback, addr::updateEndingCreditsTheEndTextFadeIn);
    // The page was left at 256, and the closing text fades on from whatever this field holds;
    // without the reset it would be at full alpha at once, not at 3 * 16 = 48.
    world.memory.set_u16(task + p::textBrightness, 0);
    setPhase(0x43);
    for (int f = 0; f < 3; ++f)
        update();
    world.taken();
    drawEndingCreditsTheEndText(rdram(), task);
    const uint32_t palette = menu_test::sheetPalette(sheet, 56, 0);
    EXPECT_EQ(menu_test::drawnSprites(world.taken()),
              (std::vector<menu_test::DrawnSprite>{
                  {96, 136, 16, 16, menu_test::frameImage(rdram(), sheet, 53), palette, 48},
                  {160, 136, 16, 16, menu_test::frameImage(rdram(), sheet, 54), palette, 48}}));
}

}  // namespace ending_widgets_test
