// The in-race pop-ups and prompts, run frame by frame through the kernel's
// callback task pass: each widget's timeline as a table (frame, offset drawn,
// removal), the board-reverse count and the fade words through the
// display-list decoder. The result screens after the race are tested with
// them, in tests/game/race/results/.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceTimers.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using hud_test::Drawn;
using hud_test::font;
using hud_test::hud;
using hud_test::ownPalette;
namespace rp = race_player;
namespace session = race_session;
namespace popup = popup_task;
using Draws = std::vector<Drawn>;

// Marks a frame on which no draw was queued. It lies far outside the offsets the timelines reach
// (-420 to 420), so it can't be mistaken for a drawn position.
constexpr int kNone = 0x7FFFFFFF;

using hud_test::Sound;
using hud_test::WidgetWorld;

// ---- The sliding widgets ----

std::vector<int> slideTimeline(int start, int inDirection, int hold, int outDirection) {
    std::vector<int> drawn = {kNone};  // the first callback draws nothing
    // The step shrinks from 56 by 4 until it is 0, which gives 14 moves adding up to 56 + 52 + ...
    // + 4 = 420. A widget that starts at 420 and moves by -1, or at -420 and moves by +1,
    // therefore comes to rest exactly at 0.
    int x = start, step = 56;
    while (step != 0) {
        x += inDirection * step;
        step -= 4;
        drawn.push_back(x);
    }
    // These frames come on top of the last slide-in frame, which already drew the resting place.
    for (int i = 0; i < hold; ++i)
        drawn.push_back(x);
    // The way out starts with the step left at 0, so its first frame draws the resting place once
    // more before the offset moves by 4, 8 and so on. Thirteen frames are drawn, the last one 0 +
    // 4 + ... + 48 = 312 away from rest.
    while (true) {
        x += outDirection * step;
        step += 4;
        // The check comes after the move and before the push: the move by 52 raises the step to
        // 56, and that frame removes the widget instead of drawing it at 364.
        if (step == 56)
            break;
        drawn.push_back(x);
    }
    drawn.push_back(kNone);  // removed on this frame
    return drawn;
}

// One row of the timeline table. The test makes the task with create, then compares what it queues
// and the offset it holds against expected, frame by frame.
struct SlideCase {
    const char* name;
    std::function<uint32_t(WidgetWorld&)> create;  // the task
    uint32_t draw;
    // Byte offset of the signed 32-bit slide offset inside the task record; the pop-ups and the
    // name plate keep it in differently named fields.
    uint32_t xField;
    // One entry a frame from the first callback to the removal, with kNone where nothing is drawn,
    // so its length is also the number of frames run.
    std::vector<int> expected;
};

TEST(RaceHudWidgets, EverySlidingWidgetFollowsItsTimelineAndRemovesItself) {
    // A task is found by the callback it currently has, so this has to run before the first frame:
    // once a pop-up has started sliding it is listed under another callback.
    const auto taskOf = [](WidgetWorld& w, uint32_t callback) { return w.tasksWith(callback).front(); };
    const std::vector<SlideCase> cases = {
        {"score pop-up",
         [&](WidgetWorld& w) {
             w.call(fn::spawnRaceUiScorePopup, {120, 0});
             return taskOf(w, addr::initRaceUiScorePopup);
         },
         addr::drawRaceUiScorePopup, popup::xOffset, slideTimeline(420, -1, 45, +1)},
        {"trick score pop-up",
         [&](WidgetWorld& w) {
             w.call(fn::spawnRaceUiTrickScorePopup, {40, 1});
             return taskOf(w, addr::initRaceUiTrickScorePopup);
         },
         addr::drawRaceUiTrickScorePopup, popup::xOffset, slideTimeline(420, -1, 45, +1)},
        {"crash score pop-up",
         [&](WidgetWorld& w) {
             return createCallbackTaskPreservingArgs(w.rdram(), addr::initRaceUiCrashScorePopup, 0, 100);
         },
         addr::drawRaceUiCrashScorePopup, popup::xOffset, slideTimeline(420, -1, 45, +1)},
        {"record delta pop-up: 119 frames",
         [&](WidgetWorld& w) { return createCallbackTask(w.rdram(), addr::initTimeTrialRecordDeltaPopup, 0, 0); },
         addr::drawTimeTrialRecordDeltaPopup, popup::xOffset, slideTimeline(420, -1, 90, -1)},
        {"name plate: 59 frames",
         [&](WidgetWorld& w) {
             return createCallbackTaskWithUserIdPreservingArgs(w.rdram(), addr::waitForRaceSetupNamePlate, 0, 100, 1);
         },
         addr::drawRaceSetupNamePlate, name_plate::xOffset, slideTimeline(-420, +1, 30, +1)},
    };
    // One silent first frame, 14 in, the hold, 13 out and one for the removal: 119 frames for a
    // hold of 90 and 59 for a hold of 30. The indices 3 and 4 follow the order of the table above.
    EXPECT_EQ(cases[3].expected.size(), 1u + 14 + 90 + 13 + 1);
    EXPECT_EQ(cases[4].expected.size(), 1u + 14 + 30 + 13 + 1);
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWorld world;
        const uint32_t task = c.create(world);
        ASSERT_NE(task, 0u);
        std::vector<int> drawn;
        // The run ends on the frame where the widget should go. A widget that leaves early shows
        // up as kNone too soon, and one that stays too long fails the live check after the loop.
        for (size_t f = 0; f < c.expected.size(); ++f) {
            world.frame();
            const std::vector<uint32_t> queued = world.queued(viewportSpriteQueue);
            if (queued.empty()) {
                drawn.push_back(kNone);
            } else {
                // Exactly one draw callback may be queued, and it must be the widget's own.
                EXPECT_EQ(queued, std::vector<uint32_t>{c.draw});
                drawn.push_back(world.memory.s32(task + c.xField));
            }
        }
        EXPECT_EQ(drawn, c.expected);
        EXPECT_FALSE(world.live(task));
    }
}

// Two score pop-ups started two frames apart must each keep their own offset and step. State
// shared between them would put both at the same place or speed up the slide.
TEST(RaceHudWidgets, OverlappingPopupsSlideIndependently) {
    WidgetWorld world;
    world.call(fn::spawnRaceUiScorePopup, {100, 0});
    world.frame();
    world.frame();
    world.call(fn::spawnRaceUiScorePopup, {200, 0});
    // After two frames the first pop-up has moved on to its slide-in callback while the second
    // still waits on its first one, which is how the two tasks are told apart here.
    const std::vector<uint32_t> tasks = world.tasksWith(addr::updateRaceUiScorePopupSlideIn);
    ASSERT_EQ(tasks.size(), 1u);
    const uint32_t first = tasks.front();
    const uint32_t second = world.tasksWith(addr::initRaceUiScorePopup).front();
    for (int f = 0; f < 3; ++f)
        world.frame();
    // The first pop-up has made four moves, one before the second was spawned and three after, so
    // it is at 220. The second spent one of the three frames on its first callback and has made
    // two moves, which puts it at 312.
    EXPECT_EQ(world.memory.s32(first + popup::xOffset), 420 - 56 - 52 - 48 - 44);
    EXPECT_EQ(world.memory.s32(second + popup::xOffset), 420 - 56 - 52);
    EXPECT_EQ(world.queued(viewportSpriteQueue).size(), 2u);
}

TEST(RaceHudWidgets, AScorePopupOfAnUnusedViewportEndsOnItsFirstFrameAndStandsByPlayerCount) {
    WidgetWorld world;
    // A zero in the first byte of a viewport's record marks it as unused, and the pop-up spawned
    // for viewport 2 must then go without queueing a draw.
    world.memory.set_u8(viewports + kViewportSize * 2, 0);
    world.call(fn::spawnRaceUiScorePopup, {50, 2});
    const uint32_t task = world.tasksWith(addr::initRaceUiScorePopup).front();
    world.frame();
    EXPECT_FALSE(world.live(task));
    EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());

    for (const auto& [players, y] : {std::pair{1, -36}, std::pair{2, -22}}) {
        world.memory.set_u8(raceSession + session::playerCount, static_cast<uint8_t>(players));
        world.call(fn::spawnRaceUiScorePopup, {50, 1});
        const uint32_t shown = world.tasksWith(addr::initRaceUiScorePopup).front();
        world.frame();
        EXPECT_EQ(world.memory.s32(shown + popup::y), y);
        // Takes the pop-up away before the next player count is tried, so that it doesn't run on
        // beside the new one.
        removeCallbackTask(world.rdram(), shown);
    }
}

TEST(RaceHudWidgets, PopupsDrawOnlyInTheirViewportWithTheirDigits) {
    WidgetWorld world;
    world.writeText(race_hud_data::scorePopupPointsFormat, "%4d");
    world.writeText(race_hud_data::trickPopupPointsFormat, "%2d");
    world.writeText(race_hud_data::trickPopupBonusFormat, "%3d");
    // The task's callback does nothing, so the fields written by hand below stay put while the
    // draw functions are called directly on the record.
    const uint32_t task = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 0, 100);
    world.memory.set_u32(task + popup::xOffset, 12);
    // The field is read as a signed 32-bit word, so the upper half must carry the sign: 0xFFFF0000
    // | 0xFFEA is 0xFFFFFFEA, which is -22.
    world.memory.set_u32(task + popup::y, 0xFFFF0000u | static_cast<uint16_t>(-22));
    // The score pop-up of racer 1: "  75" from its racer's viewport only; the
    // first four characters of a longer number.
    world.memory.set_u32(task + popup::points, 75);
    world.memory.set_u8(task + popup::indexOrFlag, 1);
    // The cursor is taken just before the call, so the list returned holds what this one draw
    // added and nothing from earlier draws.
    const auto drawIn = [&](uint32_t viewport, phc::continuation::FunctionId draw) {
        world.enterViewport(viewport, 160, 120);
        const uint32_t from = world.cursor();
        world.call(draw, {task});
        return world.drawnSince(from);
    };
    EXPECT_TRUE(drawIn(0, fn::drawRaceUiScorePopup).empty());
    // A digit's image is its character code less 5: '7' is 55 and gives image 50. The two leading
    // spaces of "  75" draw nothing but keep their 8-pixel cells at 16 and 24, so the digits land
    // at 32 and 40, before the closing image at 48.
    EXPECT_EQ(drawIn(1, fn::drawRaceUiScorePopup),
              (Draws{hud(139, ownPalette(139), -40, -30), hud('7' - 5, 14, 32, -30), hud('5' - 5, 14, 40, -30),
                     hud(55, 14, 48, -30)}));
    world.memory.set_u32(task + popup::points, 123456);
    const Draws longer = drawIn(1, fn::drawRaceUiScorePopup);
    // The leading image, four digits and the closing image make six; the 5 and 6 of 123456 are
    // dropped, and the 4 sits in the last cell.
    ASSERT_EQ(longer.size(), 6u);
    EXPECT_EQ(longer[4], hud('4' - 5, 14, 40, -30));

    // The trick score pop-up in viewport 0 only; its bonus line says 300.
    world.memory.set_u32(task + popup::points, 1234);
    // The same byte that named the racer for the score pop-up doesn't choose a viewport here: with
    // 1 in it the trick pop-up still draws in viewport 0 and not in viewport 1. The two-character
    // format cuts 1234 to "12".
    world.memory.set_u8(task + popup::indexOrFlag, 1);
    EXPECT_TRUE(drawIn(1, fn::drawRaceUiTrickScorePopup).empty());
    EXPECT_EQ(drawIn(0, fn::drawRaceUiTrickScorePopup),
              (Draws{hud(139, ownPalette(139), -48, -22), hud(142, ownPalette(142), 32, -22), hud('1' - 5, 14, 16, -22),
                     hud('2' - 5, 14, 24, -22), hud(141, ownPalette(141), -60, -4), hud(142, ownPalette(142), 44, -4),
                     hud('3' - 5, 14, 20, -4), hud('0' - 5, 14, 28, -4), hud('0' - 5, 14, 36, -4)}));
    EXPECT_TRUE(drawIn(2, fn::drawRaceUiCrashScorePopup).empty());
    EXPECT_EQ(drawIn(0, fn::drawRaceUiCrashScorePopup), (Draws{hud(143, ownPalette(143), -60, -22)}));
}

TEST(RaceHudWidgets, TheBoardReverseCountShowsTheTextFromItsThirtiethFrame) {
    WidgetWorld world;
    world.writeText(race_hud_data::boardReverseText, "AB");
    world.writeText(race_hud_data::boardReverseAlternateText, "CD");
    // A record that held another task's bytes: the count still starts at 0.
    const uint32_t old = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 0, 100);
    // With 29 left in the reused record, a count that wasn't cleared would reach 30 after a single
    // reversed frame.
    world.memory.set_u32(old + board_reverse_prompt::reversedFrames, 29);
    removeCallbackTask(world.rdram(), old);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::initRaceUiBoardReversePrompt, 0, 100, 1);
    // The check on the leftover count means something only if the new task really got the record
    // just freed.
    ASSERT_EQ(task, old);
    const uint32_t flags = racePlayerRecord(1) + rp::stateFlags;
    world.memory.set_u32(flags, 0x400);
    world.frame();  // the prompt's first callback
    int firstShown = 0;
    // The search goes on to frame 40, past the expected 30, so a late text is reported with its
    // frame number; 0 means that it never showed.
    for (int f = 1; f <= 40 && firstShown == 0; ++f) {
        world.frame();
        if (!world.queued(viewportTextQueue).empty())
            firstShown = f;
    }
    EXPECT_EQ(firstShown, 30);
    // Adding 0x40 to the reversed bit hides the text at once, although the count had already
    // reached its limit.
    world.memory.set_u32(flags, 0x400 | 0x40);
    world.frame();
    EXPECT_TRUE(world.queued(viewportTextQueue).empty());
    // One frame with the flags clear makes the count start over: the next 29 reversed frames stay
    // empty and the thirtieth shows the text again.
    world.memory.set_u32(flags, 0);
    world.frame();
    world.memory.set_u32(flags, 0x400);
    for (int f = 1; f < 30; ++f)
        world.frame();
    EXPECT_TRUE(world.queued(viewportTextQueue).empty());
    world.frame();
    EXPECT_FALSE(world.queued(viewportTextQueue).empty());

    // Two texts on alternate frames, only in the racer's viewport, 8 higher alone.
    EXPECT_EQ(world.memory.s16(task + board_reverse_prompt::y), -16);
    // The frame counter picks the text and its palette: the odd value 1 gives "AB" in palette 0,
    // the even value 2 gives "CD" in palette 1.
    for (const auto& [counter, a, b, palette] : {std::tuple{1, 'A', 'B', 0}, std::tuple{2, 'C', 'D', 1}}) {
        world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(counter));
        world.enterViewport(1, 160, 120);
        const uint32_t from = world.cursor();
        world.call(fn::drawRaceUiBoardReversePrompt, {task});
        EXPECT_EQ(world.drawnSince(from), (Draws{font(a, palette, -52, -16), font(b, palette, -44, -16)}));
    }
}

TEST(RaceHudWidgets, TheFinalLapPromptSoundsThenShowsInItsViewportUntilTheFinishCountdownEnds) {
    WidgetWorld world;
    const uint32_t task = createCallbackTaskWithUserId(world.rdram(), addr::initFinalLapPrompt, 6, 100, 2);
    // The result is dropped so that the comparison below sees just the sounds of the prompt's
    // first frame.
    world.sounds();
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<Sound>{{82, 90}}));
    EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());
    world.frame();
    EXPECT_EQ(world.queued(viewportSpriteQueue), std::vector<uint32_t>{addr::drawFinalLapPromptForViewport});
    // The prompt was made with user id 2, so the same draw call must leave viewport 0 empty and
    // show its image in viewport 2.
    for (uint32_t v : {0u, 2u}) {
        world.enterViewport(v, 160, 120);
        const uint32_t from = world.cursor();
        world.call(fn::drawFinalLapPromptForViewport, {task});
        EXPECT_EQ(world.drawnSince(from), v == 2 ? Draws{hud_test::race(65, ownPalette(65), -48, -12)} : Draws{});
    }
    // With this exit code set, the next frame must remove the task and queue no further draw.
    world.memory.set_u32(screenExitCode, 0x08);
    world.frame();
    EXPECT_FALSE(world.live(task));
    EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());
}

TEST(RaceHudWidgets, TheRecordDeltaIsAheadOnlyWhenShorterThanTheSplitRecord) {
    // The split times are four bytes apart, one for each course, so this is the record of course
    // 3, the course set in the race session below.
    const uint32_t record = controllerPakSaveImage(0) + controller_pak_save::timeTrialSplitTimes + 4 * 3;
    const struct {
        RacePackedTime elapsed;
        int ahead;
        Draws drawn;  // in place (offset 0): the image and the first two cells
    } cases[] = {
        {{0, 40, 0}, 1, {hud(152, ownPalette(152), -102, -44), hud('0' - 5, 12, 38, -44), hud('0' - 5, 12, 46, -44)}},
        {{0, 50, 0}, 0, {hud(151, ownPalette(151), -98, -44), hud('0' - 5, 16, 34, -44), hud('0' - 5, 16, 42, -44)}},
        {{0, 55, 0}, 0, {hud(151, ownPalette(151), -98, -44), hud('0' - 5, 16, 34, -44), hud('0' - 5, 16, 42, -44)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        WidgetWorld world;
        world.memory.set_u16(raceSession + session::courseId, 3);
        storeRacePackedTime(world.rdram(), record, {0, 50, 0});
        storeRacePackedTime(world.rdram(), raceSession + session::elapsedTime, c.elapsed);
        const uint32_t task = createCallbackTask(world.rdram(), addr::initTimeTrialRecordDeltaPopup, 0, 0);
        world.frame();
        world.frame();
        EXPECT_EQ(static_cast<int8_t>(world.memory.u8(task + popup::aheadOfRecord)), c.ahead);
        const RacePackedTime delta = loadRacePackedTime(world.rdram(), task + popup::recordDelta);
        // The difference is stored without a sign, as 10, 0 or 5 seconds; the direction is kept
        // only in aheadOfRecord.
        EXPECT_EQ(delta.seconds, c.ahead ? 10 : (c.elapsed.seconds == 50 ? 0 : 5));
        // Two frames have already moved the pop-up to 364, so the offset is put back to 0 to
        // compare positions at rest.
        world.memory.set_u32(task + popup::xOffset, 0);
        world.enterViewport(1, 160, 120);
        const uint32_t from = world.cursor();
        world.call(fn::drawTimeTrialRecordDeltaPopup, {task});
        EXPECT_TRUE(world.drawnSince(from).empty());
        world.enterViewport(0, 160, 120);
        const uint32_t at = world.cursor();
        world.call(fn::drawTimeTrialRecordDeltaPopup, {task});
        const Draws drawn = world.drawnSince(at);
        ASSERT_EQ(drawn.size(), 9u);
        for (size_t i = 0; i < c.drawn.size(); ++i)
            EXPECT_EQ(drawn[i], c.drawn[i]) << hud_test::describe(drawn[i]);
    }
}

TEST(RaceHudWidgets, TheNamePlateTravelsHalfItsOffsetAndEndsAtOnceWithoutItsViewport) {
    WidgetWorld world;
    // Viewport 3 is marked unused, so its plate must go on the first frame while the plate of
    // viewport 1 carries on.
    world.memory.set_u8(viewports + kViewportSize * 3, 0);
    const uint32_t gone =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::waitForRaceSetupNamePlate, 0, 100, 3);
    const uint32_t shown =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::waitForRaceSetupNamePlate, 0, 100, 1);
    world.frame();
    EXPECT_FALSE(world.live(gone));
    world.frame();
    // The first of the two frames only waits; the second makes the first move, -420 + 56.
    EXPECT_EQ(world.memory.s32(shown + name_plate::xOffset), -364);
    world.enterViewport(1, 160, 120);
    // -100 / 2 - 56; an odd offset halves downwards (an arithmetic shift).
    world.memory.set_u32(shown + name_plate::xOffset, static_cast<uint32_t>(-100));
    uint32_t from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_EQ(world.drawnSince(from), (Draws{hud(118, ownPalette(118), -106, -8)}));
    // Rounding towards zero would turn -101 into -50 and draw at -106 again, so this odd offset is
    // what tells a shift from a division.
    world.memory.set_u32(shown + name_plate::xOffset, static_cast<uint32_t>(-101));
    from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_EQ(world.drawnSince(from), (Draws{hud(118, ownPalette(118), -107, -8)}));
    world.enterViewport(0, 160, 120);
    from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_TRUE(world.drawnSince(from).empty());
}

}  // namespace
