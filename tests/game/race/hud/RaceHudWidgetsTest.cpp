// The in-race pop-ups, prompts and the result screens of regular races, run
// frame by frame through the kernel's callback task pass: each widget's
// timeline as a table (frame, offset drawn, removal), the board-reverse count,
// the prize payout's sounds and money frame by frame for a table of races, the
// results banner's confirm, sort and palettes, the fade words through the
// display-list decoder, and a results phase that runs each screen to its
// confirm.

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

constexpr int kNone = 0x7FFFFFFF;

using hud_test::Sound;
using hud_test::WidgetWorld;

// ---- The sliding widgets ----

std::vector<int> slideTimeline(int start, int inDirection, int hold, int outDirection) {
    std::vector<int> drawn = {kNone};  // the first callback draws nothing
    int x = start, step = 56;
    while (step != 0) {
        x += inDirection * step;
        step -= 4;
        drawn.push_back(x);
    }
    for (int i = 0; i < hold; ++i)
        drawn.push_back(x);
    while (true) {
        x += outDirection * step;
        step += 4;
        if (step == 56)
            break;
        drawn.push_back(x);
    }
    drawn.push_back(kNone);  // removed on this frame
    return drawn;
}

struct SlideCase {
    const char* name;
    std::function<uint32_t(WidgetWorld&)> create;  // the task
    uint32_t draw;
    uint32_t xField;
    std::vector<int> expected;
};

TEST(RaceHudWidgets, EverySlidingWidgetFollowsItsTimelineAndRemovesItself) {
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
    EXPECT_EQ(cases[3].expected.size(), 1u + 14 + 90 + 13 + 1);
    EXPECT_EQ(cases[4].expected.size(), 1u + 14 + 30 + 13 + 1);
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWorld world;
        const uint32_t task = c.create(world);
        ASSERT_NE(task, 0u);
        std::vector<int> drawn;
        for (size_t f = 0; f < c.expected.size(); ++f) {
            world.frame();
            const std::vector<uint32_t> queued = world.queued(viewportSpriteQueue);
            if (queued.empty()) {
                drawn.push_back(kNone);
            } else {
                EXPECT_EQ(queued, std::vector<uint32_t>{c.draw});
                drawn.push_back(world.memory.s32(task + c.xField));
            }
        }
        EXPECT_EQ(drawn, c.expected);
        EXPECT_FALSE(world.live(task));
    }
}

TEST(RaceHudWidgets, OverlappingPopupsSlideIndependently) {
    WidgetWorld world;
    world.call(fn::spawnRaceUiScorePopup, {100, 0});
    world.frame();
    world.frame();
    world.call(fn::spawnRaceUiScorePopup, {200, 0});
    const std::vector<uint32_t> tasks = world.tasksWith(addr::updateRaceUiScorePopupSlideIn);
    ASSERT_EQ(tasks.size(), 1u);
    const uint32_t first = tasks.front();
    const uint32_t second = world.tasksWith(addr::initRaceUiScorePopup).front();
    for (int f = 0; f < 3; ++f)
        world.frame();
    EXPECT_EQ(world.memory.s32(first + popup::xOffset), 420 - 56 - 52 - 48 - 44);
    EXPECT_EQ(world.memory.s32(second + popup::xOffset), 420 - 56 - 52);
    EXPECT_EQ(world.queued(viewportSpriteQueue).size(), 2u);
}

TEST(RaceHudWidgets, AScorePopupOfAnUnusedViewportEndsOnItsFirstFrameAndStandsByPlayerCount) {
    WidgetWorld world;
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
        removeCallbackTask(world.rdram(), shown);
    }
}

TEST(RaceHudWidgets, PopupsDrawOnlyInTheirViewportWithTheirDigits) {
    WidgetWorld world;
    world.writeText(race_hud_data::scorePopupPointsFormat, "%4d");
    world.writeText(race_hud_data::trickPopupPointsFormat, "%2d");
    world.writeText(race_hud_data::trickPopupBonusFormat, "%3d");
    const uint32_t task = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 0, 100);
    world.memory.set_u32(task + popup::xOffset, 12);
    world.memory.set_u32(task + popup::y, 0xFFFF0000u | static_cast<uint16_t>(-22));
    // The score pop-up of racer 1: "  75" from its racer's viewport only; the
    // first four characters of a longer number.
    world.memory.set_u32(task + popup::points, 75);
    world.memory.set_u8(task + popup::indexOrFlag, 1);
    const auto drawIn = [&](uint32_t viewport, phc::continuation::FunctionId draw) {
        world.enterViewport(viewport, 160, 120);
        const uint32_t from = world.cursor();
        world.call(draw, {task});
        return world.drawnSince(from);
    };
    EXPECT_TRUE(drawIn(0, fn::drawRaceUiScorePopup).empty());
    EXPECT_EQ(drawIn(1, fn::drawRaceUiScorePopup),
              (Draws{hud(139, ownPalette(139), -40, -30), hud('7' - 5, 14, 32, -30), hud('5' - 5, 14, 40, -30),
                     hud(55, 14, 48, -30)}));
    world.memory.set_u32(task + popup::points, 123456);
    const Draws longer = drawIn(1, fn::drawRaceUiScorePopup);
    ASSERT_EQ(longer.size(), 6u);
    EXPECT_EQ(longer[4], hud('4' - 5, 14, 40, -30));

    // The trick score pop-up in viewport 0 only; its bonus line says 300.
    world.memory.set_u32(task + popup::points, 1234);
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
    world.memory.set_u32(old + board_reverse_prompt::reversedFrames, 29);
    removeCallbackTask(world.rdram(), old);
    const uint32_t task =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::initRaceUiBoardReversePrompt, 0, 100, 1);
    ASSERT_EQ(task, old);
    const uint32_t flags = racePlayerRecord(1) + rp::stateFlags;
    world.memory.set_u32(flags, 0x400);
    world.frame();  // the prompt's first callback
    int firstShown = 0;
    for (int f = 1; f <= 40 && firstShown == 0; ++f) {
        world.frame();
        if (!world.queued(viewportTextQueue).empty())
            firstShown = f;
    }
    EXPECT_EQ(firstShown, 30);
    world.memory.set_u32(flags, 0x400 | 0x40);
    world.frame();
    EXPECT_TRUE(world.queued(viewportTextQueue).empty());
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
    world.sounds();
    world.frame();
    EXPECT_EQ(world.sounds(), (std::vector<Sound>{{82, 90}}));
    EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());
    world.frame();
    EXPECT_EQ(world.queued(viewportSpriteQueue), std::vector<uint32_t>{addr::drawFinalLapPromptForViewport});
    for (uint32_t v : {0u, 2u}) {
        world.enterViewport(v, 160, 120);
        const uint32_t from = world.cursor();
        world.call(fn::drawFinalLapPromptForViewport, {task});
        EXPECT_EQ(world.drawnSince(from), v == 2 ? Draws{hud_test::race(65, ownPalette(65), -48, -12)} : Draws{});
    }
    world.memory.set_u32(screenExitCode, 0x08);
    world.frame();
    EXPECT_FALSE(world.live(task));
    EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());
}

TEST(RaceHudWidgets, TheRecordDeltaIsAheadOnlyWhenShorterThanTheSplitRecord) {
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
        EXPECT_EQ(delta.seconds, c.ahead ? 10 : (c.elapsed.seconds == 50 ? 0 : 5));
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
    world.memory.set_u8(viewports + kViewportSize * 3, 0);
    const uint32_t gone =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::waitForRaceSetupNamePlate, 0, 100, 3);
    const uint32_t shown =
        createCallbackTaskWithUserIdPreservingArgs(world.rdram(), addr::waitForRaceSetupNamePlate, 0, 100, 1);
    world.frame();
    EXPECT_FALSE(world.live(gone));
    world.frame();
    EXPECT_EQ(world.memory.s32(shown + name_plate::xOffset), -364);
    world.enterViewport(1, 160, 120);
    // -100 / 2 - 56; an odd offset halves downwards (an arithmetic shift).
    world.memory.set_u32(shown + name_plate::xOffset, static_cast<uint32_t>(-100));
    uint32_t from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_EQ(world.drawnSince(from), (Draws{hud(118, ownPalette(118), -106, -8)}));
    world.memory.set_u32(shown + name_plate::xOffset, static_cast<uint32_t>(-101));
    from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_EQ(world.drawnSince(from), (Draws{hud(118, ownPalette(118), -107, -8)}));
    world.enterViewport(0, 160, 120);
    from = world.cursor();
    world.call(fn::drawRaceSetupNamePlate, {shown});
    EXPECT_TRUE(world.drawnSince(from).empty());
}

// ---- The prize payout ----

struct PayoutCase {
    const char* name;
    int16_t prize;
    int32_t coins;
    int8_t place;
    int32_t money;
    std::vector<int> pressFrames;  // frames (from 1, the init) with A newly pressed
    // Sounds by frame from the count's first frame (98) on, and the money after each.
    std::vector<std::vector<int>> countSounds;
    std::vector<int32_t> countMoney;
    int32_t coinsLeft;
};

TEST(RaceHudPayout, RevealsThenCountsEightAtATimeWithTicksAndConfirmsOnALaterPress) {
    const std::vector<PayoutCase> cases = {
        {"prize 20 in three frames", 20, 0, 1, 100, {}, {{26}, {}, {2}}, {108, 116, 120}, 0},
        {"the tick on the first count frame and every third",
         64,
         0,
         1,
         0,
         {},
         {{26}, {}, {}, {26}, {}, {}, {26}, {2}},
         {8, 16, 24, 32, 40, 48, 56, 64},
         0},
        {"prize 5 whole, tick and end together", 5, 0, 2, 100, {}, {{2, 26}}, {105}, 0},
        {"nothing to pay", 0, 0, 1, 100, {}, {{2}}, {100}, 0},
        {"prize and coins in the same frames", 20, 12, 1, 0, {}, {{26}, {}, {2}}, {16, 28, 32}, 0},
        {"fourth place forfeits the coins, no last tick", 5, 30, 3, 10, {}, {{2}}, {15}, 30},
        {"fourth place with a longer prize", 12, 30, 3, 0, {}, {{26}, {2}}, {8, 12}, 30},
        {"money at the cap", 8, 0, 1, 999995, {}, {{2, 26}}, {999999}, 0},
        {"a negative prize is paid whole", -3, 0, 1, 100, {}, {{2, 26}}, {97}, 0},
        {"money from a save wraps as a 32-bit value and stays below the cap",
         8,
         0,
         1,
         0x7FFFFFFC,
         {},
         {{2, 26}},
         {INT32_MIN + 4},
         0},
        {"A pays everything and the same press does not confirm", 40, 30, 1, 0, {98}, {{2, 26}, {}}, {70, 70}, 0},
    };
    for (const PayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWorld world;
        world.memory.set_u16(raceSession + session::courseId, 2);
        world.memory.set_u16(race_hud_data::raceRankPrizeTable + 16 + 2 * static_cast<uint32_t>(c.place),
                             static_cast<uint16_t>(c.prize));
        const uint32_t racer = racePlayerRecord(0);
        world.memory.set_u8(racer + rp::rank, static_cast<uint8_t>(c.place));
        world.memory.set_u32(racer + rp::secondScore, static_cast<uint32_t>(c.coins));
        world.memory.set_u32(racer + rp::money, static_cast<uint32_t>(c.money));
        const uint32_t task = createCallbackTask(world.rdram(), addr::initRaceUiPrizePayout, 6, 100);
        std::vector<std::vector<int>> revealSounds;
        int frame = 0;
        const auto step = [&]() {
            ++frame;
            const bool press = std::find(c.pressFrames.begin(), c.pressFrames.end(), frame) != c.pressFrames.end();
            world.press(0, press ? kButtonA : 0);
            world.frame();
            std::vector<int> ids;
            for (const Sound& s : world.sounds()) {
                EXPECT_EQ(s.priority, 50);
                ids.push_back(s.id);
            }
            return ids;
        };
        for (int f = 1; f <= 97; ++f) {
            const std::vector<int> ids = step();
            const bool reveal = frame == 37 || frame == 57 || frame == 77;
            EXPECT_EQ(ids, reveal ? std::vector<int>{26} : std::vector<int>{}) << "frame " << frame;
        }
        EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiPrizePayoutCountMoney);
        for (size_t i = 0; i < c.countSounds.size(); ++i) {
            SCOPED_TRACE("count frame " + std::to_string(i + 1));
            EXPECT_EQ(step(), c.countSounds[i]);
            EXPECT_EQ(world.memory.s32(racer + rp::money), c.countMoney[i]);
        }
        EXPECT_EQ(world.memory.s32(racer + rp::secondScore), c.coinsLeft);
        EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiPrizePayoutWaitForConfirm);
        EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0u);
        world.press(0, kButtonA);
        world.frame();
        EXPECT_EQ(world.sounds(), (std::vector<Sound>{{24, 50}}));
        EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0x10u);
        world.frame();
        EXPECT_TRUE(world.sounds().empty()) << "confirmed once";
        EXPECT_EQ(world.queued(overlaySpriteQueue).size(), 4u);
        EXPECT_EQ(world.queued(overlayTextQueue), std::vector<uint32_t>{addr::drawRaceUiPrizePayoutLabels});
    }
}

TEST(RaceHudPayout, ThePanelFadesInThenDrawsWithoutFadeWordsAndFirstPlaceShowsNoPanel) {
    WidgetWorld world;
    world.memory.set_u8(racePlayerRecord(0) + rp::rank, 2);
    world.memory.set_u8(racePlayerRecord(0) + rp::characterId, 4);
    const uint32_t task = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 6, 100);
    world.memory.set_u16(task + prize_payout::fadeAlpha, 128);
    uint32_t from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPanel, {task});
    const std::vector<phc::test::gbi::Command> words =
        phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
    ASSERT_GT(words.size(), 5u);
    using phc::test::gbi::Command;
    EXPECT_EQ(std::vector<Command>(words.begin(), words.begin() + 4),
              (std::vector<Command>{
                  {0xE7000000, 0}, {0xFC119623, 0xFF2FFFFF}, {0xB900031D, 0x00504240}, {0xFA000000, 0xFFFFFF80}}));
    EXPECT_EQ(words.back(), (Command{0x06000000, 0x800DEFF8}));
    EXPECT_EQ(world.drawnSince(from), (Draws{hud(77, ownPalette(77), -104, -44), hud(2, 2, -66, -12),
                                             hud(74, ownPalette(74), -34, 4), hud(149, ownPalette(149), -104, 6)}));
    world.memory.set_u16(task + prize_payout::fadeAlpha, 255);
    from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPanel, {task});
    for (const Command& c : phc::test::gbi::read_commands(world.rdram(), from, world.cursor())) {
        EXPECT_NE(c.w0, 0xFC119623u);
        EXPECT_NE(c.w0, 0x06000000u);
    }
    world.memory.set_u8(racePlayerRecord(0) + rp::rank, 0);
    from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPanel, {task});
    EXPECT_EQ(world.cursor(), from);
}

TEST(RaceHudPayout, AmountsSkipSpacesInTheirCellsEndWithImage55AndFourthPlaceMarksTheCoins) {
    WidgetWorld world;
    world.writeText(race_hud_data::rankPrizeFormat, "%4d");
    world.writeText(race_hud_data::collectedCoinsFormat, "%3d");
    world.writeText(race_hud_data::totalMoneyFormat, "%d");
    const uint32_t task = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 6, 100);
    world.memory.set_u16(task + prize_payout::rankPrizeLeft, 25);
    uint32_t from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPrize, {task});
    EXPECT_EQ(world.drawnSince(from),
              (Draws{hud('2' - 5, ownPalette('2' - 5), 48, -63), hud('5' - 5, ownPalette('5' - 5), 56, -63),
                     hud(55, ownPalette(55), 64, -63)}));
    world.memory.set_u32(racePlayerRecord(0) + rp::secondScore, 7);
    world.memory.set_u8(racePlayerRecord(0) + rp::rank, 3);
    from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutCollectedCoins, {task});
    EXPECT_EQ(world.drawnSince(from),
              (Draws{hud('7' - 5, 13, 48, -15), hud(55, 13, 56, -15), hud(78, ownPalette(78), 24, -11)}));
    // Money from a save may hold any 32-bit value: the buffer holds all of it.
    world.memory.set_u32(racePlayerRecord(0) + rp::money, 0x80000000u);
    from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutTotalMoney, {task});
    const Draws money = world.drawnSince(from);
    ASSERT_EQ(money.size(), 12u);
    EXPECT_EQ(money.back(), hud(55, ownPalette(55), 24 + 8 * 11, 33));
}

TEST(RaceHudPayout, TheContinuePromptBlinksEightFramesOnAndEightOff) {
    WidgetWorld world;
    createCallbackTask(world.rdram(), addr::updateRaceUiPrizePayoutContinuePrompt, 6, 100);
    world.frame();
    EXPECT_EQ(world.queued(overlaySpriteQueue), std::vector<uint32_t>{addr::drawRaceUiPrizePayoutContinuePrompt});
    for (int counter = 0; counter < 32; ++counter) {
        world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(counter));
        EXPECT_EQ(world.drawOf(fn::drawRaceUiPrizePayoutContinuePrompt).size(), (counter & 8) != 0 ? 1u : 0u)
            << counter;
    }
}

// ---- The results banner ----

class RaceHudBanner : public ::testing::Test {
protected:
    RaceHudBanner() {
        world.memory.set_u8(raceSession + session::playerCount, 2);
        const int places[] = {1, 0, 3, 2};
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t rec = racePlayerRecord(r);
            world.memory.set_u8(rec + rp::rank, static_cast<uint8_t>(places[r]));
            world.memory.set_u32(rec + rp::stateFlags, 0x40);
            world.memory.set_u8(rec + rp::characterId, static_cast<uint8_t>(r));
            world.memory.set_u16(rec + rp::saveField18, static_cast<uint16_t>(10 + r));
            world.memory.set_u16(rec + rp::labelNumber, static_cast<uint16_t>(r));
        }
        for (uint32_t row = 0; row < 4; ++row) {
            const uint32_t texts = race_hud_data::resultsBannerRowTexts + 12 * row;
            world.writeText(texts, "%d");
            world.writeText(texts + 4, "P%d");
            world.writeText(texts + 8, "CP");
        }
        task = createCallbackTask(world.rdram(), addr::initRaceUiResultsBanner, 6, 100);
        world.sounds();
        for (int f = 0; f < 17; ++f)
            world.frame();
    }
    std::vector<int> order() {
        std::vector<int> rows;
        for (uint32_t k = 0; k < 4; ++k)
            rows.push_back(world.memory.u8(task + results_banner::placementOrder + k));
        return rows;
    }
    WidgetWorld world;
    uint32_t task = 0;
};

TEST_F(RaceHudBanner, OnlyThePlayersPortsConfirmOnceAndABitAlreadySetIgnoresEveryPress) {
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiResultsBannerWaitForInput);
    EXPECT_EQ(world.memory.s16(task + results_banner::fadeAlpha), 255);
    world.press(2, kButtonA);
    world.press(3, kButtonA);
    world.frame();
    EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0u);
    world.press(2, 0);
    world.press(3, 0);
    world.press(0, kButtonA);
    world.press(1, kButtonA);
    world.frame();
    EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0x10u);
    EXPECT_EQ(world.sounds(), (std::vector<Sound>{{24, 50}}));
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiResultsBannerConfirmed);

    WidgetWorld other;
    other.memory.set_u8(raceSession + session::playerCount, 2);
    const uint32_t late = createCallbackTask(other.rdram(), addr::initRaceUiResultsBanner, 6, 100);
    for (int f = 0; f < 17; ++f)
        other.frame();
    other.memory.set_u32(screenExitCode, 0x10);
    other.sounds();
    other.press(0, kButtonA);
    other.frame();
    EXPECT_TRUE(other.sounds().empty());
    EXPECT_EQ(other.memory.u32(late + callback_task::callback), addr::updateRaceUiResultsBannerWaitForInput);
}

TEST_F(RaceHudBanner, RowsFollowThePlacesAndAnUnfinishedRacerLeavesItsRowEmpty) {
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 3, 2}));
    world.memory.set_u32(racePlayerRecord(0) + rp::stateFlags, 0);
    world.frame();
    EXPECT_EQ(order(), (std::vector<int>{1, 0xFF, 3, 2}));
    const uint32_t from = world.cursor();
    world.call(fn::drawRaceUiResultsBannerPlacements, {task});
    const Draws rows = world.drawnSince(from);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], hud(0, 0, -136, -80));
    EXPECT_EQ(rows[1], hud(72, ownPalette(72), -104, -64));
    EXPECT_EQ(rows[3], hud(76, ownPalette(76), -48, -64));
    EXPECT_EQ(rows[4], hud(2, 2, -136, -16)) << "row 1 is empty; row 2 keeps its place";
    EXPECT_EQ(rows[8], hud(3, 3, 8, 16));
}

TEST_F(RaceHudBanner, TheWinnersCountFlickersBetweenPalettesSixAndZero) {
    world.memory.set_u8(racePlayerRecord(2) + rp::setupBoardTexture, 1);
    for (const auto& [counter, palette] : {std::pair{1, 6}, std::pair{2, 0}}) {
        world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(counter));
        world.enterViewport(0, 160, 120);
        const uint32_t from = world.cursor();
        world.call(fn::drawRaceUiResultsBannerPlayerLabels, {task});
        const Draws labels = world.drawnSince(from);
        // Row 0 (racer 1): "11" at (-32, -56), "P2" at (-48, -72); row 1 (racer 0)
        // "10", "P1"; row 2 (racer 3); row 3 (racer 2): the fixed label.
        ASSERT_GE(labels.size(), 4u);
        EXPECT_EQ(labels[0], font('1', palette, -32, -56));
        EXPECT_EQ(labels[1], font('1', palette, -32 + 8, -56));
        EXPECT_EQ(labels[2], font('P', 5, -48, -72));
        EXPECT_EQ(labels[4], font('1', 6, 112, -24)) << "row 1 stays in palette 6";
        EXPECT_EQ(labels.back(), font('P', 4, 96 + 8, 24)) << "the fixed label of row 3";
    }
}

// ---- A results phase ----

TEST(RaceHudResults, AResultsPhaseRunsEachScreenToItsConfirmWithTheMoneyPaid) {
    for (bool banner : {false, true}) {
        SCOPED_TRACE(banner ? "results banner" : "prize payout");
        WidgetWorld world;
        const uint32_t racer = racePlayerRecord(0);
        world.memory.set_u8(raceSession + session::playerCount, banner ? 2 : 1);
        world.memory.set_u16(race_hud_data::raceRankPrizeTable + 2, 30);
        world.memory.set_u8(racer + rp::rank, 1);
        world.memory.set_u32(racer + rp::secondScore, 9);
        world.memory.set_u32(racer + rp::money, 1000);
        world.memory.set_u32(racer + rp::stateFlags, 0x40);
        // The race flow's results phase: the status bit, then the screen.
        world.memory.set_u32(screenExitCode, 0x20);
        ASSERT_NE(createCallbackTask(world.rdram(),
                                     banner ? addr::initRaceUiResultsBanner : addr::initRaceUiPrizePayout, 6, 100),
                  0u);
        int frames = 0;
        while ((world.memory.u32(screenExitCode) & 0x10) == 0 && frames < 400) {
            world.press(frames % 2 == 0 ? 1 : 0, frames > 20 && frames % 2 == 0 ? kButtonA : 0);
            world.press(0, frames > 150 && frames % 2 == 1 ? kButtonA : 0);
            world.frame();
            ++frames;
        }
        EXPECT_EQ(world.memory.u32(screenExitCode), 0x30u);
        EXPECT_EQ(world.memory.s32(racer + rp::money), banner ? 1000 : 1039);
        EXPECT_LT(frames, 400);
    }
}

}  // namespace
