// The result screens of regular races, run frame by frame through the
// kernel's callback task pass: the prize payout's sounds and money frame by
// frame for a table of races, its panel, amounts and continue prompt, the
// results banner's confirm, sort and palettes, and a results phase that runs
// each screen to its confirm.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using hud_test::Drawn;
using hud_test::font;
using hud_test::hud;
using hud_test::ownPalette;
using hud_test::Sound;
using hud_test::WidgetWorld;
namespace rp = race_player;
namespace session = race_session;
using Draws = std::vector<Drawn>;

// ---- The prize payout ----

struct PayoutCase {
    const char* name;
    int16_t prize;
    // Goes into the racer's secondScore field before the count. It is paid out beside the prize in
    // the first three places and stays untouched in fourth.
    int32_t coins;
    // Counted from zero, so 0 is first and 3 is fourth. It is written to the racer's rank and also
    // picks the entry of the prize table.
    int8_t place;
    int32_t money;
    std::vector<int> pressFrames;  // frames (from 1, the init) with A newly pressed
    // Sounds by frame from the count's first frame (98) on, and the money after each.
    std::vector<std::vector<int>> countSounds;
    // Runs parallel to countSounds and must be at least as long, since the check loop takes its
    // length from countSounds and indexes both lists.
    std::vector<int32_t> countMoney;
    // The secondScore expected after the count: 0 where the coins were paid, the starting coins
    // where fourth place keeps them from being paid.
    int32_t coinsLeft;
};

// Prize and coins are each paid at most eight per frame, side by side. Prize 20 with 12 coins adds
// 8+8, 8+4 and 4+0, so the money reads 16, 28, 32. Sound 26 comes on count frames 1, 4, 7 and so
// on, sound 2 on the frame that finishes; a count that finishes on its first frame gives both, 2
// first.
TEST(RaceHudPayout, RevealsThenCountsEightAtATimeWithTicksAndConfirmsOnALaterPress) {
    // The limits are worked as signed 32-bit values. 999995 + 8 would be 1000003 and is held at
    // 999999, while 0x7FFFFFFC + 8 wraps to INT32_MIN + 4, which is negative and so passes under
    // the cap. The case with A on frame 98 pays 40 + 30 at once, and its second count frame shows
    // that the same press has not confirmed anything.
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
        // A new world per case keeps money, queued draws and the exit code of one case out of the
        // next.
        WidgetWorld world;
        world.memory.set_u16(raceSession + session::courseId, 2);
        // A course takes eight bytes of the table, two for each of four places, so course 2 starts
        // at 16 and fourth place there sits at 16 + 6 = 22. The cast keeps the bit pattern of -3,
        // which the game reads back as a signed prize.
        world.memory.set_u16(race_hud_data::raceRankPrizeTable + 16 + 2 * static_cast<uint32_t>(c.place),
                             static_cast<uint16_t>(c.prize));
        const uint32_t racer = racePlayerRecord(0);
        world.memory.set_u8(racer + rp::rank, static_cast<uint8_t>(c.place));
        world.memory.set_u32(racer + rp::secondScore, static_cast<uint32_t>(c.coins));
        world.memory.set_u32(racer + rp::money, static_cast<uint32_t>(c.money));
        const uint32_t task = createCallbackTask(world.rdram(), addr::initRaceUiPrizePayout, 6, 100);
        std::vector<std::vector<int>> revealSounds;
        int frame = 0;
        // Runs one frame and returns the ids of the sounds it made, in order. The counter goes up
        // before the press is looked up, so the first call is frame 1, the init. Port 0 is set to
        // no buttons on the other frames, so an earlier A does not carry over.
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
        // The three reveals come 20 frames apart, on 37, 57 and 77, and the other frames up to 97
        // must be silent. A change to the reveal timing shifts the start of the count and with it
        // every list in the table.
        for (int f = 1; f <= 97; ++f) {
            const std::vector<int> ids = step();
            const bool reveal = frame == 37 || frame == 57 || frame == 77;
            EXPECT_EQ(ids, reveal ? std::vector<int>{26} : std::vector<int>{}) << "frame " << frame;
        }
        // Frame 97 has already switched the callback, so the next step, frame 98, is the first to
        // pay money.
        EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiPrizePayoutCountMoney);
        for (size_t i = 0; i < c.countSounds.size(); ++i) {
            SCOPED_TRACE("count frame " + std::to_string(i + 1));
            EXPECT_EQ(step(), c.countSounds[i]);
            EXPECT_EQ(world.memory.s32(racer + rp::money), c.countMoney[i]);
        }
        EXPECT_EQ(world.memory.s32(racer + rp::secondScore), c.coinsLeft);
        EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateRaceUiPrizePayoutWaitForConfirm);
        // Bit 0x10 is the confirm. It must still be clear here, also in the case where A was
        // pressed during the count.
        EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0u);
        world.press(0, kButtonA);
        world.frame();
        EXPECT_EQ(world.sounds(), (std::vector<Sound>{{24, 50}}));
        EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0x10u);
        world.frame();
        EXPECT_TRUE(world.sounds().empty()) << "confirmed once";
        // The confirmed screen goes on queueing its draws, so the panel and amounts stay visible
        // after the confirm.
        EXPECT_EQ(world.queued(overlaySpriteQueue).size(), 4u);
        EXPECT_EQ(world.queued(overlayTextQueue), std::vector<uint32_t>{addr::drawRaceUiPrizePayoutLabels});
    }
}

TEST(RaceHudPayout, ThePanelFadesInThenDrawsWithoutFadeWordsAndFirstPlaceShowsNoPanel) {
    WidgetWorld world;
    world.memory.set_u8(racePlayerRecord(0) + rp::rank, 2);
    world.memory.set_u8(racePlayerRecord(0) + rp::characterId, 4);
    const uint32_t task = createCallbackTask(world.rdram(), addr::noopRaceHudCallback, 6, 100);
    // An alpha of 128 is 0x80, which is expected again as the low byte of the primitive colour
    // word, 0xFFFFFF80.
    world.memory.set_u16(task + prize_payout::fadeAlpha, 128);
    uint32_t from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPanel, {task});
    const std::vector<phc::test::gbi::Command> words =
        phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
    // Guards the four-word slice and the back() below, which would be undefined on a shorter list.
    ASSERT_GT(words.size(), 5u);
    using phc::test::gbi::Command;
    // In order: a pipe sync, the combiner, the render mode and the primitive colour that carries
    // the alpha. They have to come before the images they fade.
    EXPECT_EQ(std::vector<Command>(words.begin(), words.begin() + 4),
              (std::vector<Command>{
                  {0xE7000000, 0}, {0xFC119623, 0xFF2FFFFF}, {0xB900031D, 0x00504240}, {0xFA000000, 0xFFFFFF80}}));
    // The faded panel ends with a display list call. At full alpha neither this call nor the
    // combiner word may appear, which the loop further down checks.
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
    // With rank 0 the cursor must not move at all: not even a sync or state command is written.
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
    // "%4d" turns 25 into two spaces and two digits. The spaces draw nothing but use up their
    // 8-pixel cells, so from x = 32 the digits land at 48 and 56 and the closing image 55 at 64. A
    // digit's image number is its character code less 5, so '2' (50) gives 45.
    world.memory.set_u16(task + prize_payout::rankPrizeLeft, 25);
    uint32_t from = world.cursor();
    world.call(fn::drawRaceUiPrizePayoutRankPrize, {task});
    EXPECT_EQ(world.drawnSince(from),
              (Draws{hud('2' - 5, ownPalette('2' - 5), 48, -63), hud('5' - 5, ownPalette('5' - 5), 56, -63),
                     hud(55, ownPalette(55), 64, -63)}));
    world.memory.set_u32(racePlayerRecord(0) + rp::secondScore, 7);
    // Rank 3 is fourth place, where the coins are not paid: the amount switches to palette 13 and
    // image 78 is added over it.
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
    // The lowest 32-bit value prints as "-2147483648", 11 characters, and image 55 makes 12 draws.
    // The last one therefore stands 11 cells of 8 pixels to the right of x = 24.
    ASSERT_EQ(money.size(), 12u);
    EXPECT_EQ(money.back(), hud(55, ownPalette(55), 24 + 8 * 11, 33));
}

TEST(RaceHudPayout, TheContinuePromptBlinksEightFramesOnAndEightOff) {
    WidgetWorld world;
    createCallbackTask(world.rdram(), addr::updateRaceUiPrizePayoutContinuePrompt, 6, 100);
    world.frame();
    EXPECT_EQ(world.queued(overlaySpriteQueue), std::vector<uint32_t>{addr::drawRaceUiPrizePayoutContinuePrompt});
    // The drawing function decides the blink from bit 3 of the frame counter: nothing on 0 to 7,
    // the prompt on 8 to 15. 32 values cover two full rounds.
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
        // Indexed by racer, giving the place: racer 1 is first, racer 0 second, racer 3 third,
        // racer 2 fourth. Swapping the pairs back gives the same list, so order() also reads 1, 0,
        // 3, 2.
        const int places[] = {1, 0, 3, 2};
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t rec = racePlayerRecord(r);
            world.memory.set_u8(rec + rp::rank, static_cast<uint8_t>(places[r]));
            // Marks the racer as finished. With this bit clear the banner leaves the racer's row
            // empty.
            world.memory.set_u32(rec + rp::stateFlags, 0x40);
            world.memory.set_u8(rec + rp::characterId, static_cast<uint8_t>(r));
            // The count shown beside the label, so racer 1 prints "11". The label number below is
            // stored from zero and printed one higher, as "P2" for racer 1.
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
        // Seventeen frames take the banner through its init and fade to the point where it waits
        // for input at alpha 255. The tests below start from that state.
        for (int f = 0; f < 17; ++f)
            world.frame();
    }
    // Reads the racer index held for each of the four rows, top place first; 0xFF stands for an
    // empty row.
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
    // With two players the ports are 0 and 1, so A on ports 2 and 3 must leave the confirm bit
    // clear.
    world.press(2, kButtonA);
    world.press(3, kButtonA);
    world.frame();
    EXPECT_EQ(world.memory.u32(screenExitCode) & 0x10, 0u);
    world.press(2, 0);
    world.press(3, 0);
    // Both players press on the same frame, and still a single confirm sound is expected.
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
    // Set after the fade, so it is the waiting step that meets a bit already set. It must then
    // neither play the sound nor move on to the confirmed callback.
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
    // The waiting banner sorts again on its frame, so the cleared flag shows up in the order
    // without a new init.
    world.frame();
    EXPECT_EQ(order(), (std::vector<int>{1, 0xFF, 3, 2}));
    const uint32_t from = world.cursor();
    world.call(fn::drawRaceUiResultsBannerPlacements, {task});
    const Draws rows = world.drawnSince(from);
    // Three filled rows of four images each. The empty row adds no draws, so index 4 is already
    // the first image of row 2 and index 8 that of row 3.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], hud(0, 0, -136, -80));
    EXPECT_EQ(rows[1], hud(72, ownPalette(72), -104, -64));
    EXPECT_EQ(rows[3], hud(76, ownPalette(76), -48, -64));
    EXPECT_EQ(rows[4], hud(2, 2, -136, -16)) << "row 1 is empty; row 2 keeps its place";
    EXPECT_EQ(rows[8], hud(3, 3, 8, 16));
}

TEST_F(RaceHudBanner, TheWinnersCountFlickersBetweenPalettesSixAndZero) {
    // Gives racer 2, who holds row 3, the fixed "CP" text in place of a numbered label.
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
        // Offset 2 is second place on course 0, matching the rank of 1 set below.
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
        // The confirm ends the loop; the limit of 400 keeps a screen that never confirms from
        // hanging the test, and the last check reports that case.
        while ((world.memory.u32(screenExitCode) & 0x10) == 0 && frames < 400) {
            // Port 1 presses A on even counts from 22, after the banner's fade, which confirms the
            // two-player banner.
            world.press(frames % 2 == 0 ? 1 : 0, frames > 20 && frames % 2 == 0 ? kButtonA : 0);
            // Comes second so that it has the last word on port 0. A starts at count 151, well
            // after the payout has finished: 30 at eight a frame takes four frames from 98.
            world.press(0, frames > 150 && frames % 2 == 1 ? kButtonA : 0);
            world.frame();
            ++frames;
        }
        // The confirm adds 0x10 to the 0x20 already there rather than replacing it.
        EXPECT_EQ(world.memory.u32(screenExitCode), 0x30u);
        // The payout adds 30 prize and 9 coins to 1000, while the banner pays nothing.
        EXPECT_EQ(world.memory.s32(racer + rp::money), banner ? 1000 : 1039);
        EXPECT_LT(frames, 400);
    }
}

}  // namespace
