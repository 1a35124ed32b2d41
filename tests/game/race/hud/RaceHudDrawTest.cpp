// The HUD's draw callbacks read back through the display-list decoder: every
// panel's sprites (sheet, image or character, palette, rectangle from the
// drawing origin) for chosen racer states, the progress meter's order, blink
// and palettes, the time trial, training and challenge rows, the drawn time,
// and a HUD sheet moved by the heap between the frame's logic and its draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
using hud_test::HudWorld;
using hud_test::ownPalette;
using hud_test::race;
namespace rp = race_player;
namespace session = race_session;
using Draws = std::vector<Drawn>;
using Time = RacePackedTime;

// A HUD image drawn at 1 / 2^shift of its 8 x 8, centred in its full box.
Drawn scaled(int image, int palette, int x, int y, int shift) {
    // Shift 1 gives 4 x 4 moved in by 2, shift 2 gives 2 x 2 moved in by 3. At shift 3 the margin
    // of 7 does not halve evenly, so the single pixel sits 3 in.
    const int shown = 8 >> shift;
    const int offset = (8 - shown) / 2;
    return hud(image, palette, x + offset, y + offset, shown);
}
Drawn own(int image, int x, int y) { return hud(image, ownPalette(image), x, y); }
// Character c of a formatted text as its HUD image.
Drawn glyph(char c, int palette, int x, int y) { return hud(static_cast<unsigned char>(c) - 5, palette, x, y); }
// Digits '0'..'9' are codes 48..57 and so images 43..52, just below the separators 53 and 54. '9'
// is image 52 in palette 12.
Drawn ownGlyph(char c, int x, int y) { return own(static_cast<unsigned char>(c) - 5, x, y); }

std::string lines(const Draws& draws) {
    std::string out;
    for (const Drawn& d : draws)
        out += hud_test::describe(d) + "\n";
    return out;
}

// The arguments are evaluated once, which matters because drawOf runs the callback and a draw can
// change a racer's state. Expected lists need their own parentheses, since the preprocessor would
// otherwise split Draws{...} at its commas.
#define EXPECT_DRAWS(actual, expected)                                              \
    do {                                                                            \
        const Draws a_ = (actual);                                                  \
        const Draws e_ = (expected);                                                \
        EXPECT_EQ(a_, e_) << "drawn:\n" << lines(a_) << "expected:\n" << lines(e_); \
    } while (0)

class RaceHudDraw : public ::testing::Test {
protected:
    uint32_t racer(uint32_t index) { return racePlayerRecord(index); }
    void set8(uint32_t index, uint32_t field, int value) {
        // The cast keeps the bit pattern, so -3 is stored as 0xFD and code that reads the byte as
        // signed sees -3 again.
        world.memory.set_u8(racer(index) + field, static_cast<uint8_t>(value));
    }
    void set16(uint32_t index, uint32_t field, int value) {
        world.memory.set_u16(racer(index) + field, static_cast<uint16_t>(value));
    }
    void set32(uint32_t index, uint32_t field, int32_t value) {
        world.memory.set_u32(racer(index) + field, static_cast<uint32_t>(value));
    }
    // kindA, charges and popA fill the first slot, kindB and popB the second. A pop-in counter of
    // 0 stands for an icon at its resting size.
    void setItems(uint32_t index, int kindA, int charges, int popA, int kindB, int popB) {
        set8(index, rp::heldItemKind, kindA);
        set8(index, rp::heldItemCount, charges);
        set8(index, rp::itemSlotAPopIn, popA);
        set8(index, rp::heldActionKind, kindB);
        set8(index, rp::itemSlotBPopIn, popB);
    }
    void setSession16(uint32_t field, int value) {
        world.memory.set_u16(raceSession + field, static_cast<uint16_t>(value));
    }

    HudWorld world;
};

// ---- Panels ----

TEST_F(RaceHudDraw, TheSinglePlayerPanelDrawsItsNineSteps) {
    // Two digits in a five-cell field that starts at x 80 land at 104 and 112; the three blanks
    // give no sprite.
    set32(0, rp::secondScore, 99);
    setItems(0, 1, 2, 0, 2, 2);
    set8(0, rp::rank, 2);
    set8(0, rp::lapCount, 1);
    setSession16(session::lapTotal, 3);
    setSession16(session::hudFramePhase, 9);
    // The coin icon is race image 4 + phase / 2, so phase 9 gives image 8. The lap shown is
    // lapCount + 1, here '2' (image 45), ahead of the total '3' (image 46). The second slot's
    // counter of 2 shrinks its icon to 2 x 2.
    EXPECT_DRAWS(world.drawOf(fn::drawSinglePlayerRaceHud),
                 (Draws{glyph('9', 16, 104, 80), glyph('9', 16, 112, 80), race(8, 8, 120, 80),
                        own(hud_test::itemSlotAImage(1, 2), -32, -96),
                        scaled(hud_test::itemSlotBImage(2), 2, 0, -96, 2), own(2, -136, 64), own(57, -136, -96),
                        hud(45, 14, -104, -96), own(56, -92, -96), hud(46, 14, -80, -96)}));
    // From 100 coins the counter changes palette; the blanks stay empty.
    set32(0, rp::secondScore, 100);
    const Draws coins = world.drawOf(fn::drawSinglePlayerRaceHud);
    EXPECT_DRAWS(Draws(coins.begin(), coins.begin() + 3),
                 (Draws{glyph('1', 14, 96, 80), glyph('0', 14, 104, 80), glyph('0', 14, 112, 80)}));
}

// The counter is the shift of the icon's size: 3, 2, 1, 0 give 1, 2, 4 and 8 pixels, centred in
// the same box. Kind 3 with one charge is image 112.
TEST_F(RaceHudDraw, APickedUpItemGrowsFromAnEighthToFullSize) {
    setItems(0, 3, 1, 0, 0, 0);
    const int image = hud_test::itemSlotAImage(3, 1);
    const std::vector<int> counters = {3, 2, 1, 0};
    for (int counter : counters) {
        SCOPED_TRACE(counter);
        set8(0, rp::itemSlotAPopIn, counter);
        // After the one cell of "    0" and the coin icon.
        const Draws draws = world.drawOf(fn::drawSinglePlayerRaceHud);
        ASSERT_GE(draws.size(), 3u);
        const Drawn expected =
            counter == 0 ? own(image, -32, -96) : scaled(image, ownPalette(image), -32, -96, counter);
        EXPECT_EQ(draws[2], expected) << hud_test::describe(draws[2]);
    }
    // The three- and four-player panels rest at half size.
    for (int counter : {3, 2, 1, 0}) {
        SCOPED_TRACE(counter);
        set8(0, rp::itemSlotAPopIn, counter);
        const Draws draws = world.drawOf(fn::drawMultiplayerRaceHud);
        ASSERT_GE(draws.size(), 2u);
        // The half-size panel adds one to the shift. At counter 3 that is 8 >> 4 = 0, so an empty
        // 0 x 0 rectangle at (-20, -52) is expected and still counts as a draw. The icon is second
        // here because this callback leaves the score to drawMultiplayerScoreAndLapCounter.
        EXPECT_EQ(draws[1], scaled(image, ownPalette(image), -24, -56, counter + 1)) << hud_test::describe(draws[1]);
    }
}

TEST_F(RaceHudDraw, TwoPlayersDrawTheirRowsByViewport) {
    setSession16(session::lapTotal, 4);
    setSession16(session::hudFramePhase, 0);
    for (uint32_t p = 0; p < 2; ++p) {
        // Both racers get the same score, items and lap. The rank, 0 or 1, is what shows that the
        // viewport index picks the racer.
        set32(p, rp::secondScore, 7);
        setItems(p, 0, 1, 0, 1, 0);
        set8(p, rp::rank, static_cast<int>(p));
        set8(p, rp::lapCount, 2);
    }
    const struct {
        uint32_t viewport;
        int coinRow, lapRow;
    } rows[] = {{0, -40, -48}, {1, 26, 42}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.viewport);
        // The origin's y is 60 in the upper half of the screen and 180 in the lower. drawOf gets
        // the same value below, so the rows are compared relative to their own viewport.
        world.enterViewport(row.viewport, 160, static_cast<int16_t>(row.viewport == 0 ? 60 : 180));
        const int16_t oy = row.viewport == 0 ? 60 : 180;
        EXPECT_DRAWS(world.drawOf(fn::drawTwoPlayerRaceHud, 160, oy),
                     (Draws{glyph('7', 16, 112, row.coinRow), race(4, 4, 120, row.coinRow),
                            own(hud_test::itemSlotAImage(0, 1), -136, -48), own(hud_test::itemSlotBImage(1), -104, -48),
                            own(static_cast<int>(row.viewport), -136, 18), own(26, 88, row.lapRow)}));
        EXPECT_DRAWS(
            world.drawOf(fn::drawTwoPlayerLapCounter, 160, oy),
            (Draws{font('3', 2, 112, row.lapRow), font('/', 2, 120, row.lapRow), font('4', 2, 128, row.lapRow)}));
    }
}

// The values go into racer 2, so a panel reading another record would show a different score and
// rank. The lap text starts at x 44 in viewport 2, in the left column, and at -44 in viewport 1,
// in the right one, so in both it lies on the side facing the screen's middle.
TEST_F(RaceHudDraw, ThreeAndFourPlayerPanelsPlaceTheLapByViewportColumn) {
    setSession16(session::lapTotal, 2);
    setSession16(session::hudFramePhase, 11);
    set32(2, rp::secondScore, 150);
    set8(2, rp::rank, 3);
    set8(2, rp::lapCount, 0);
    setItems(2, 0, 1, 0, 0, 0);
    world.enterViewport(2, 80, 180);
    EXPECT_DRAWS(world.drawOf(fn::drawMultiplayerRaceHud, 80, 180),
                 (Draws{hud_test::Drawn{hud_test::Sheet::Race, 9, 9, 58, 38, 4, 4},
                        scaled(hud_test::itemSlotAImage(0, 1), ownPalette(hud_test::itemSlotAImage(0, 1)), -24, -56, 1),
                        scaled(hud_test::itemSlotBImage(0), ownPalette(hud_test::itemSlotBImage(0)), -8, -56, 1),
                        scaled(3, 3, -76, 24, 1), own(26, 20, -48)}));
    EXPECT_DRAWS(world.drawOf(fn::drawMultiplayerScoreAndLapCounter, 80, 180),
                 (Draws{font('1', 2, 20, 40), font('5', 2, 28, 40), font('0', 2, 36, 40), font('1', 2, 44, -48),
                        font('/', 2, 52, -48), font('2', 2, 60, -48)}));
    world.enterViewport(1, 240, 60);
    set32(1, rp::secondScore, 99);
    const Draws left = world.drawOf(fn::drawMultiplayerScoreAndLapCounter, 240, 60);
    ASSERT_EQ(left.size(), 5u);
    // 99 is drawn in font palette 1 where 150 above took palette 2. It fills two cells instead of
    // three, so the lap text begins at index 2.
    EXPECT_EQ(left[0], font('9', 1, 20, 40));
    EXPECT_EQ(left[2], font('1', 2, -44, -48));
    // The overlay queue runs once, from the screen's centre.
    world.enterViewport(0, 160, 120);
    EXPECT_DRAWS(world.drawOf(fn::drawThreePlayerNoEntryPanel), (Draws{own(144, 12, 44)}));
}

// ---- The progress meter ----

TEST(RaceHudMeter, PositionsRunFromZeroTo128AndACourseWithoutLengthKeepsEveryoneAtTheStart) {
    // The position is progress x 128 / (8 x length), cut off toward zero and held to 128 at most:
    // 400 of 100 is 51200 / 800 = 64, and 799 gives 127. A length of 0 or less gives 0. In the
    // last row the quotient -2684354 is not above 128 and its low 16 bits are 2622, so the limit
    // is tested before the value is narrowed.
    const struct {
        int32_t progress;
        int16_t length;
        int16_t expected;
    } cases[] = {
        {0, 100, 0},
        {-5, 100, 0},
        {400, 100, 64},
        {799, 100, 127},
        {800, 100, 128},
        {5000, 100, 128},
        {100, 0, 0},
        {100, -3, 0},
        {-100, 0, 0},
        // progress x 128 wraps as a 32-bit value: 2^24 x 128 is the most negative.
        {0x01000000, 100, static_cast<int16_t>(INT32_MIN / 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.progress) + " of " + std::to_string(c.length));
        EXPECT_EQ(progressMeterPosition(c.progress, c.length), c.expected);
    }
}

// With the bit set in frames 0 to 9 the counter climbs to 4 and waits there. The first frame
// without it gives 5, the next 0, and 0 stays put, so step 5 lasts one frame.
TEST(RaceHudMeter, TheBlinkClimbsToFourHoldsWhileTheBitStaysThenEnds) {
    int8_t counter = 0;
    std::vector<int> seen;
    for (int frame = 0; frame < 13; ++frame) {
        counter = stepProgressMeterBlink(counter, frame < 10);
        seen.push_back(counter);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 5, 0, 0}));
}

// A marker's y is the meter's top, -72, plus the racer's position, so 0, 10, 20 and 30 give -72,
// -62, -52 and -42. Flag 0x200000 takes racer 3 to blink step 1, expected 8 further left. Racer
// 0's speedPenaltyCount replaces the image's own palette, 87 % 20 = 7, with 11.
TEST_F(RaceHudDraw, TheMeterDrawsTheLeaderLastAfterTheExchangeSortAndMarksBlinkAndSparkles) {
    setSession16(session::hudLayout, 1);
    // Places 2, 0, 2, 1: the exchange sort gives 1, 3, 2, 0 (the tie is never
    // swapped with itself, but racer 0 was moved behind racer 2); drawn from last.
    const int places[] = {2, 0, 2, 1};
    for (uint32_t r = 0; r < 4; ++r) {
        set8(r, rp::rank, places[r]);
        set8(r, rp::characterId, static_cast<int>(r + 1));
        set16(r, rp::progressMeterPosition, static_cast<int>(10 * r));
    }
    world.memory.set_u32(racer(3) + rp::stateFlags, 0x200000);
    set16(0, rp::speedPenaltyCount, 2);
    EXPECT_DRAWS(world.drawOf(fn::drawRaceCourseProgressMeter),
                 (Draws{own(80, 124, -68), hud(hud_test::meterImage(1, 0), hud_test::meterPalette(1), 120, -72),
                        own(hud_test::meterImage(3, 0), 120, -52), own(hud_test::meterImage(4, 1), 112, -42),
                        own(hud_test::meterImage(2, 0), 120, -62)}));
    // Drawing itself advances the blink counter and writes it back to the racer. The two draws
    // below would show later steps, so they compare just the first sprite, which sits 4 right of
    // and below the meter's corner.
    EXPECT_EQ(world.memory.u8(racer(3) + rp::progressMeterBlink), 1);
    // Alone on the screen the meter stands at (120, -86); split in three or four at (-8, -72).
    setSession16(session::hudLayout, 0);
    EXPECT_EQ(world.drawOf(fn::drawRaceCourseProgressMeter).front(), own(80, 124, -82));
    setSession16(session::hudLayout, 3);
    EXPECT_EQ(world.drawOf(fn::drawRaceCourseProgressMeter).front(), own(80, -4, -68));
}

// ---- Time trial and training ----

TEST_F(RaceHudDraw, TheTimeTrialShowsThePinnedTimeTheSecondSlotAndTheEmblem) {
    // The third field holds hundredths in its high byte: 0x6300 is 99. The first slot holds an
    // item, yet the expected list has no sprite for it.
    storeRacePackedTime(world.rdram(), raceSession + session::elapsedTime, {99, 59, 0x6300});
    setItems(0, 2, 1, 3, 0, 0);
    const Draws time = {ownGlyph('9', 72, 80),  ownGlyph('9', 80, 80),  ownGlyph('5', 96, 80), ownGlyph('9', 104, 80),
                        ownGlyph('9', 120, 80), ownGlyph('9', 128, 80), own(54, 88, 80),       own(53, 112, 80)};
    Draws expected = time;
    expected.push_back(own(36, -136, 64));
    expected.push_back(own(42, -136, 64));
    EXPECT_DRAWS(world.drawOf(fn::drawTimeTrialHud), expected);
    set8(0, rp::heldActionKind, 5);
    set8(0, rp::itemSlotBPopIn, 3);
    // The icon follows the eight time sprites and has full size although its pop-in counter is 3.
    // With kind 0 above, the slot drew nothing.
    expected.insert(expected.begin() + 8, own(hud_test::itemSlotBImage(5), -16, -96));
    EXPECT_DRAWS(world.drawOf(fn::drawTimeTrialHud), expected);
}

TEST_F(RaceHudDraw, TheTimeTrialLabelsShowTheFirstSaveImagesBestTimeOfTheCourse) {
    setSession16(session::courseId, 3);
    // A course takes 20 bytes and its first time is the one shown, so course 3 starts 60 bytes in.
    // The second save image holds 9:09.00, so reading the wrong image would show.
    const uint32_t row = controllerPakSaveImage(0) + controller_pak_save::timeTrialTimes + 20 * 3;
    storeRacePackedTime(world.rdram(), row, {1, 2, 0x0300});
    storeRacePackedTime(world.rdram(), controllerPakSaveImage(1) + controller_pak_save::timeTrialTimes + 20 * 3,
                        {9, 9, 0});
    Draws expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back(font("TIME"[i], 5, 72 + 8 * i, 71));
    for (int i = 0; i < 4; ++i)
        expected.push_back(font("BEST"[i], 7, 72 + 8 * i, -97));
    const std::string best = "1:02.03";
    for (size_t i = 0; i < best.size(); ++i)
        expected.push_back(font(best[i], 7, 72 + 8 * static_cast<int>(i), -88));
    EXPECT_DRAWS(world.drawOf(fn::drawTimeTrialLabels), expected);
}

// In place of the rank image stand emblem images 36 and 41, and there are no lap sprites. Phase 2
// gives race image 4 + 2 / 2 = 5, and the first slot's counter of 1 halves its icon.
TEST_F(RaceHudDraw, TrainingIsTheSinglePlayerPanelWithTheEmblem) {
    set32(0, rp::secondScore, 100);
    setItems(0, 1, 1, 1, 1, 0);
    setSession16(session::hudFramePhase, 2);
    EXPECT_DRAWS(world.drawOf(fn::drawTrainingRaceHud),
                 (Draws{glyph('1', 14, 96, 80), glyph('0', 14, 104, 80), glyph('0', 14, 112, 80), race(5, 5, 120, 80),
                        scaled(hud_test::itemSlotAImage(1, 1), ownPalette(hud_test::itemSlotAImage(1, 1)), -32, -96, 1),
                        own(hud_test::itemSlotBImage(1), 0, -96), own(36, -136, 64), own(41, -136, 64)}));
}

// ---- Challenges ----

Draws remainingTime(int palette, const std::string& digits) {
    // The separators come last although they stand between the digit pairs, at x 80 and 104. The
    // list follows the order of drawing, and the comparison depends on it.
    return {glyph(digits[0], palette, 64, 80), glyph(digits[1], palette, 72, 80),  glyph(digits[2], palette, 88, 80),
            glyph(digits[3], palette, 96, 80), glyph(digits[4], palette, 112, 80), glyph(digits[5], palette, 120, 80),
            hud(54, palette, 80, 80),          hud(53, palette, 104, 80)};
}

// Below ten seconds, odd frames use palette 16 and even ones 12. 0:10.00 stays at 12 on an odd
// frame, and so does 1:05.00, which shows that the minutes count too and not the seconds field
// alone.
TEST_F(RaceHudDraw, TheRemainingTimeBlinksOnlyInTheLastTenSeconds) {
    const struct {
        Time left;
        int16_t frame;
        int palette;
        const char* digits;
    } cases[] = {
        {{0, 9, 0}, 1, 16, "000900"}, {{0, 9, 0}, 2, 12, "000900"}, {{0, 10, 0}, 1, 12, "001000"},
        {{1, 5, 0}, 1, 12, "010500"}, {{0, 0, 0}, 3, 16, "000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits + std::string(" frame ") + std::to_string(c.frame));
        storeRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit, c.left);
        world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(c.frame));
        const Draws draws = world.drawOf(fn::drawScoreAttackChallengeHud);
        ASSERT_GE(draws.size(), 8u);
        EXPECT_DRAWS(Draws(draws.begin(), draws.begin() + 8), remainingTime(c.palette, c.digits));
    }
}

TEST_F(RaceHudDraw, TrickRowsShowHalfSizeTricksBelowTenAndACountFromTen) {
    storeRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit, {1, 0, 0});
    set16(0, rp::trickScoreCounter, 7);
    // Drops the eight sprites of the remaining time, which the test above covers, so the lists
    // here start with the tricks.
    const auto tail = [&](int tricks) {
        set8(0, rp::trickResult, tricks);
        const Draws draws = world.drawOf(fn::drawTrickAttackChallengeHud);
        return Draws(draws.begin() + 8, draws.end());
    };
    Draws nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(scaled(38, ownPalette(38), -144 + 8 * i, -104, 1));
    // "   7": the spaces keep their cells, the 7 stands at x 124.
    const Draws afterTricks = {glyph('7', ownPalette('7' - 5), 124, -88), own(39, -136, 64), own(40, -136, 64)};
    Draws expected = nine;
    expected.insert(expected.end(), afterTricks.begin(), afterTricks.end());
    EXPECT_DRAWS(tail(9), expected);
    // From ten on, one full-size icon replaces the row. Its count is drawn after the emblem, so
    // the digits are appended at the end.
    expected = {own(38, -132, -96)};
    expected.insert(expected.end(), afterTricks.begin(), afterTricks.end());
    expected.push_back(ownGlyph('1', -100, -89));
    expected.push_back(ownGlyph('0', -92, -89));
    EXPECT_DRAWS(tail(10), expected);
    // -3 is stored as 0xFD and has to be read as signed; as 253 it would take the form for ten or
    // more.
    for (int none : {0, -3}) {
        SCOPED_TRACE(none);
        EXPECT_DRAWS(tail(none), afterTricks);
    }
    world.memory.set_u8(raceSession + session::overTimeFlag, 1);
    EXPECT_EQ(tail(0).back(), own(79, 64, 84));
}

// The ring count is a two-cell field from x 96, so a lone 5 lands at 104. Shots repeat image 33
// every 8 pixels from -136, the third at -120. itemUseWord counts as signed, so -1 draws none.
TEST_F(RaceHudDraw, ScoreAttackShowsRingsAndOneImagePerShot) {
    storeRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit, {1, 0, 0});
    set16(0, rp::ringsHit, 5);
    const auto tail = [&](int shots) {
        set16(0, rp::itemUseWord, shots);
        const Draws draws = world.drawOf(fn::drawScoreAttackChallengeHud);
        return Draws(draws.begin() + 8, draws.end());
    };
    const Draws emblem = {own(34, -136, 64), own(35, -136, 64)};
    Draws expected = {own(32, 104, -96), ownGlyph('5', 104, -80), own(33, -136, -96), own(33, -128, -96),
                      own(33, -120, -96)};
    expected.insert(expected.end(), emblem.begin(), emblem.end());
    EXPECT_DRAWS(tail(3), expected);
    for (int none : {0, -1}) {
        SCOPED_TRACE(none);
        Draws without = {own(32, 104, -96), ownGlyph('5', 104, -80)};
        without.insert(without.end(), emblem.begin(), emblem.end());
        EXPECT_DRAWS(tail(none), without);
    }
}

TEST_F(RaceHudDraw, TheTargetTimeHudDrawsMarkersOneOrTwoCharactersAndTheOverTimeMark) {
    storeRacePackedTime(world.rdram(), raceSession + session::elapsedTime, {0, 30, 0});
    // The list below expects image 121 although the test gives the racer no item: this HUD takes
    // entry 1 of the table whatever the racer holds.
    world.memory.set_u8(race_hud_data::itemSlotBIconTable + 1, 121);
    world.memory.set_u8(raceSession + session::overTimeFlag, 1);
    const auto tail = [&](int passed) {
        set16(0, rp::coinMarkersPassed, passed);
        const Draws draws = world.drawOf(fn::drawTargetTimeChallengeHud);
        return Draws(draws.begin() + 8, draws.end());
    };
    const Draws head = {own(79, 72, 84), own(121, -136, -96), own(36, -136, 64), own(37, -136, 64)};
    Draws one = head;
    one.push_back(ownGlyph('7', -96, -80));
    EXPECT_DRAWS(tail(7), one);
    Draws two = head;
    two.push_back(ownGlyph('1', -96, -80));
    two.push_back(ownGlyph('2', -88, -80));
    EXPECT_DRAWS(tail(12), two);
}

TEST_F(RaceHudDraw, TheChallengeLabelsBlankThePassedMarkersAndShowTheCoursesTarget) {
    setSession16(session::courseId, 1);
    // The table has 4 bytes per course, so course 1 is at + 4. 0x3200 is 50 hundredths, shown as
    // "1:05.50".
    storeRacePackedTime(world.rdram(), race_hud_data::courseTargetTimeTable + 4, {1, 5, 0x3200});
    const auto texts = [&](int passed, int total) {
        set16(0, rp::coinMarkersPassed, passed);
        set16(0, rp::coinMarkersOnCourse, total);
        std::string shown;
        const Draws draws = world.drawOf(fn::drawTargetTimeChallengeLabels);
        // Joins the characters in drawing order, spaces included: the font draws a sprite for a
        // blank, where the HUD glyphs skip it.
        for (const Drawn& d : draws)
            shown += static_cast<char>(d.index);
        return shown;
    };
    // TIME, GOAL, the target, then the markers with the passed count blanked.
    EXPECT_EQ(texts(7, 12), std::string("TIME") + "GOAL" + "1:05.50" + "  /12");
    // The blank replaces the second character of the "%2d/%2d" text, so " 7/12" becomes "  /12"
    // while "12/30" keeps its leading 1.
    EXPECT_EQ(texts(12, 30), std::string("TIME") + "GOAL" + "1:05.50" + "1 /30");
    const Draws draws = world.drawOf(fn::drawTargetTimeChallengeLabels);
    EXPECT_EQ(draws.back(), font('0', 6, -72, -72));
    // Index 8 is the target's first digit, after the four characters each of TIME and GOAL.
    EXPECT_EQ(draws[8], font('1', 7, 72, -87));

    set16(0, rp::ringsOnCourse, 40);
    EXPECT_DRAWS(world.drawOf(fn::drawScoreAttackChallengeLabels),
                 (Draws{font('T', 5, 56, 71), font('I', 5, 64, 71), font('M', 5, 72, 71), font('E', 5, 80, 71),
                        font('/', 6, 112, -72), font('4', 6, 120, -72), font('0', 6, 128, -72)}));
    const Draws trick = world.drawOf(fn::drawTrickAttackChallengeLabels);
    ASSERT_EQ(trick.size(), 7u);
    EXPECT_EQ(trick[0], font('P', 5, 96, -97));
    EXPECT_EQ(trick[3], font('T', 5, 56, 71));
}

// ---- The drawn time and the moved sheet ----

TEST_F(RaceHudDraw, TheDrawnTimeIsThreeFieldsOfTwoCellsInOnePalette) {
    const uint32_t time = 0x80201002;
    storeRacePackedTime(world.rdram(), time, {12, 34, 0x3A00});
    const uint32_t from = world.cursor();
    // The arguments are the time's address, x, y and palette as 32-bit words, so -20 goes in as
    // its two's complement pattern. The separators come in reading order here, unlike in the
    // challenge HUDs, and 0x3A00 is 58 hundredths.
    world.call(fn::drawRaceUiPackedTime, {time, 10, static_cast<uint32_t>(-20), 3});
    EXPECT_DRAWS(world.drawnSince(from),
                 (Draws{glyph('1', 3, 10, -20), glyph('2', 3, 18, -20), hud(54, 3, 26, -20), glyph('3', 3, 34, -20),
                        glyph('4', 3, 42, -20), hud(53, 3, 50, -20), glyph('5', 3, 58, -20), glyph('8', 3, 66, -20)}));
}

TEST_F(RaceHudDraw, EverySpriteFetchesTheSheetAnewAfterTheHeapMovesIt) {
    set32(0, rp::secondScore, 12345);
    setItems(0, 1, 1, 0, 1, 0);
    const uint32_t before = world.hudSheet();
    const Draws expected = world.drawOf(fn::drawSinglePlayerRaceHud);
    world.moveSheets();
    // Without this check the test would prove nothing if the heap left the sheet in place. The
    // second draw is resolved against the new addresses, so a sprite still fetched from the old
    // block would read back as another image or as Unknown.
    ASSERT_NE(world.hudSheet(), before);
    const Draws after = world.drawOf(fn::drawSinglePlayerRaceHud);
    EXPECT_DRAWS(after, expected);
    for (const Drawn& d : after)
        EXPECT_NE(d.sheet, hud_test::Sheet::Unknown);
}

}  // namespace
