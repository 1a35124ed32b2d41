// Motion and joint animation over a synthetic motion block whose keyframes
// tell (motion, keyframe, part), moved between steps as a heap compaction
// would: the looping and until-end counts, the packed-rotation decoding, the
// interpolation arithmetic as a table, the upper and lower layers touching only
// their parts, and the skeleton set-up with its 14-part cut. Also a racer of
// the race harness posed through initRacePlayer and its first steps.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/kernel/KernelArith.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/SyntheticRaceBodies.h"

// A named namespace: the race tests share unity translation units.
namespace race_motion_test {

using namespace game;
using namespace game::race_player;
namespace part_field = game::race_model_part;

// The same guest address serves the fixture tests and the harness test at the end, so the two
// set-ups must agree on where racer 0's record lies.
constexpr uint32_t kRacer = 0x80121D80;  // racer 0
constexpr int16_t kHandle = 30;
constexpr uint32_t kBlockA = 0x80200000;
// The two places differ by 0x30010, so a keyframe address kept from before a move would point away
// from the block's new place. The tests expect only offsets in the racer record for this reason.
constexpr uint32_t kBlockB = 0x80230010;
// Motions 0..3: 3, 1, 0 and 2 keyframes.
constexpr int16_t kCounts[] = {3, 1, 0, 2};

// Each axis is its byte times 16, plus 8 when the fourth byte has the bit for that axis (bit 0 for
// X, 1 for Y, 2 for Z). For motion 3, keyframe 1, part 0 the X byte is 49 with bit 0 set, which
// gives 49 * 16 + 8 = 792. It computes this apart from the decoder under test, so a decoding error
// can't hide in both.
int16_t expectedAngle(uint32_t m, uint32_t k, uint32_t j, uint32_t axis) {
    const uint8_t extra = phc::test::synthetic_motion_rotation_byte(m, k, j, 3);
    return static_cast<int16_t>(phc::test::synthetic_motion_rotation_byte(m, k, j, axis) * 16 +
                                (((extra >> axis) & 1) != 0 ? 8 : 0));
}

// The fixture holds racer 0 with a motion block in guest memory but sets no motion. A test must
// call the setter before it steps, because the step functions take their place in the motion from
// the racer record.
class RaceMotionAnimationTest : public ::testing::Test {
protected:
    RaceMotionAnimationTest() {
        phc::test::install_racer_motion_block(memory, 0, phc::test::synthetic_motion_block(kCounts), kBlockA, kHandle);
    }

    uint8_t* rdram() { return memory.rdram(); }
    // The part records lie one after another inside the racer record, so the motion fields behind
    // them are at risk from an index past 13.
    uint32_t part(uint32_t j) const { return kRacer + modelParts + part_field::size * j; }
    std::array<int16_t, 3> angles(uint32_t j) const {
        return {memory.s16(part(j) + part_field::rotationX), memory.s16(part(j) + part_field::rotationY),
                memory.s16(part(j) + part_field::rotationZ)};
    }
    // Translations are 32-bit, and the tests expect them at 16384 times the stored value: a
    // quarter of 0x10000, so a stored 4 makes one whole 16.16 unit.
    std::array<int32_t, 3> translation(uint32_t j) const {
        return {memory.s32(part(j) + part_field::translationX), memory.s32(part(j) + part_field::translationY),
                memory.s32(part(j) + part_field::translationZ)};
    }
    // Moves the block to the other of its two places.
    void compact() {
        // The present place is read from the heap record, not kept in the fixture, so successive
        // calls go back and forth between A and B without state of their own.
        const uint32_t record = game::relocatableHeapRecordAddress(kHandle);
        const uint32_t base = memory.u32(record + game::relocatable_heap_block::base);
        phc::test::move_heap_block(memory, kHandle, base == kBlockA ? kBlockB : kBlockA);
    }
    // Whether parts [first, end) show keyframe k of motion m (and parts 12 and
    // 13 part 0's angles when part 0 is among them).
    ::testing::AssertionResult shows(uint32_t m, uint32_t k, uint32_t first = 0, uint32_t end = 12) const {
        // With the default range only parts 0 to 11 are compared with the block. Parts 12 and 13
        // have no angles of their own to compare and are checked further down as copies of part 0.
        for (uint32_t j = first; j < end; ++j) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                if (angles(j)[axis] != expectedAngle(m, k, j, axis)) {
                    return ::testing::AssertionFailure()
                           << "part " << j << " axis " << axis << " is " << angles(j)[axis] << ", keyframe " << k
                           << " of motion " << m << " gives " << expectedAngle(m, k, j, axis);
                }
            }
        }
        // A range that starts above part 0 is an upper-body check, so it skips the translations
        // and the two copies. A range from 0 includes them even when it ends before part 12, as
        // the lower-layer test uses it.
        if (first == 0) {
            for (uint32_t p = 0; p < 2; ++p) {
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    if (translation(p)[axis] != phc::test::synthetic_motion_translation(m, k, p, axis) * 16384) {
                        return ::testing::AssertionFailure() << "translation of part " << p << " axis " << axis;
                    }
                }
            }
            if (angles(12) != angles(0) || angles(13) != angles(0)) {
                return ::testing::AssertionFailure() << "parts 12 and 13 do not show part 0's rotation";
            }
        }
        return ::testing::AssertionSuccess();
    }
    // Fills every part record with a marker so that untouched bytes show.
    void markParts() { memory.set_bytes(kRacer + modelParts, std::vector<uint8_t>(14 * part_field::size, 0xAB)); }
    // Returns the raw record, so a comparison also catches writes to bytes outside the angles and
    // translation.
    std::vector<uint8_t> partBytes(uint32_t j) const { return memory.bytes(part(j), part_field::size); }

    phc::test::GuestRdram memory;
};

TEST_F(RaceMotionAnimationTest, SettingRewindsWithoutPosingAndKeepsOffsetsFromTheBlock) {
    markParts();
    setRaceMotionAnimation(rdram(), kRacer, 3);
    EXPECT_EQ(memory.s16(kRacer + motionNumber), 3);
    EXPECT_EQ(memory.s16(kRacer + motionKeyframeCount), 2);
    // The count starts at one more than the motion's keyframes (2 + 1 = 3 here), while a loop that
    // wraps leaves it at the plain keyframe count. The looping test checks that second value.
    EXPECT_EQ(memory.s16(kRacer + motionKeyframesLeft), 3);
    EXPECT_EQ(memory.s16(kRacer + motionHoldTimer), 0);
    // First and next are equal after setting, so the first step loads keyframe 0 and does not skip
    // it.
    EXPECT_EQ(memory.u32(kRacer + motionFirstKeyframe), phc::test::synthetic_motion_keyframe_offset(kCounts, 3, 0));
    EXPECT_EQ(memory.u32(kRacer + motionNextKeyframe), phc::test::synthetic_motion_keyframe_offset(kCounts, 3, 0));
    EXPECT_EQ(partBytes(0), std::vector<uint8_t>(part_field::size, 0xAB)) << "the pose waits for a step";
}

TEST_F(RaceMotionAnimationTest, LoopingStepsRepeatTheKeyframesWhileTheBlockMoves) {
    for (const uint32_t m : {0u, 1u}) {
        const uint32_t n = static_cast<uint32_t>(kCounts[m]);
        setRaceMotionAnimation(rdram(), kRacer, static_cast<int16_t>(m));
        // Going to 2n + 1 covers two full rounds and the start of a third. With n = 3 the steps
        // show keyframes 0 1 2 0 1 2 0, so both the first wrap and a later one are seen.
        for (uint32_t step = 1; step <= 2 * n + 1; ++step) {
            // The move comes before the step, so each step must find the keyframe from its offset
            // and the block's current base.
            compact();
            stepRaceMotionLoopingAnimation(rdram(), kRacer);
            EXPECT_TRUE(shows(m, (step - 1) % n)) << "motion " << m << " step " << step;
            EXPECT_EQ(memory.s16(kRacer + motionHoldTimer), 0);
            // Step n + 1 is the first wrap: keyframe 0 is on show again and the count has been
            // refilled to n, not to the n + 1 the setter leaves.
            if (step == n + 1) {
                EXPECT_EQ(memory.s16(kRacer + motionKeyframesLeft), static_cast<int16_t>(n));
            }
        }
    }
}

// The result is not a latch. The call that loads the last keyframe returns 1, the next one returns
// 0, and the calls after that return 1 again while the pose stays. For three keyframes that is 0 0
// 1 0 1 1 1, so a caller that misses the first 1 and looks one call later sees 0.
TEST_F(RaceMotionAnimationTest, UntilEndReportsTheEndAndRestsOnTheLastKeyframe) {
    struct Case {
        int16_t motion;
        std::vector<int32_t> results;
        uint32_t restingKeyframe;
    };
    const std::vector<Case> cases = {
        {0, {0, 0, 1, 0, 1, 1, 1}, 2},
        {1, {1, 0, 1, 1}, 0},
        {3, {0, 1, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        setRaceMotionAnimation(rdram(), kRacer, c.motion);
        std::vector<int32_t> results;
        for (size_t call = 0; call < c.results.size(); ++call) {
            compact();
            // The loader is passed in, so the end counting is shared and only the set of posed
            // parts depends on the function given.
            results.push_back(stepRaceMotionUntilEnd(rdram(), kRacer, loadRaceMotionAnimationFrame));
        }
        EXPECT_EQ(results, c.results) << "motion " << c.motion;
        EXPECT_TRUE(shows(static_cast<uint32_t>(c.motion), c.restingKeyframe)) << "motion " << c.motion;
    }
}

// Motion 2 has no keyframes, so there is nothing to rest on: the first call must report the end
// and the marker bytes must survive.
TEST_F(RaceMotionAnimationTest, AnEmptyMotionEndsAtOnceWithoutLoading) {
    markParts();
    setRaceMotionAnimation(rdram(), kRacer, 2);
    EXPECT_EQ(stepRaceMotionUntilEnd(rdram(), kRacer, loadRaceMotionAnimationFrame), 1);
    EXPECT_EQ(partBytes(0), std::vector<uint8_t>(part_field::size, 0xAB));
}

// Setting has no shortcut for a motion that is already playing. Code that sets the same motion
// each frame would therefore hold it at keyframe 0.
TEST_F(RaceMotionAnimationTest, SettingThePlayingMotionRestartsIt) {
    setRaceMotionAnimation(rdram(), kRacer, 0);
    stepRaceMotionLoopingAnimation(rdram(), kRacer);
    stepRaceMotionLoopingAnimation(rdram(), kRacer);
    ASSERT_TRUE(shows(0, 1));
    setRaceMotionAnimation(rdram(), kRacer, 0);
    EXPECT_TRUE(shows(0, 1)) << "the pose stays until the next step";
    stepRaceMotionLoopingAnimation(rdram(), kRacer);
    EXPECT_TRUE(shows(0, 0));
}

// The first three bytes count in steps of 16 and the fourth adds the half step of 8 per axis. 01
// 02 03 with fourth byte 01 gives 1 * 16 + 8 = 24, then 32 and 48. The largest result is 255 * 16
// + 8 = 4088, one step of 8 short of a full turn of 4096.
TEST_F(RaceMotionAnimationTest, PackedRotationsTakeEightFromTheLowThreeBitsOfTheFourthByte) {
    struct Case {
        std::array<uint8_t, 4> packed;
        std::array<int16_t, 3> angles;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x00, 0x00}, {0, 0, 0}},
        {{0x01, 0x02, 0x03, 0x01}, {24, 32, 48}},
        {{0x01, 0x02, 0x03, 0x02}, {16, 40, 48}},
        {{0x01, 0x02, 0x03, 0x04}, {16, 32, 56}},
        {{0xFF, 0xFF, 0xFF, 0x07}, {4088, 4088, 4088}},
        {{0xFF, 0x80, 0x10, 0xF8}, {4080, 2048, 256}},  // bits 3-7 add nothing
    };
    for (const Case& c : cases) {
        // The decoder takes the address of the four bytes directly, so this test needs no motion
        // set and no keyframe.
        memory.set_bytes(0x80240000, {c.packed.begin(), c.packed.end()});
        decodeRaceMotionRotation(rdram(), kRacer, 7, 0x80240000);
        EXPECT_EQ(angles(7), c.angles) << "fourth byte " << int{c.packed[3]};
    }
}

TEST_F(RaceMotionAnimationTest, TranslationsAreQuarterUnitsAndKeepTheirSign) {
    setRaceMotionAnimation(rdram(), kRacer, 3);
    stepRaceMotionLoopingAnimation(rdram(), kRacer);
    stepRaceMotionLoopingAnimation(rdram(), kRacer);
    // Motion 3, keyframe 1, part 1: stored (3111, -3112, 3113).
    EXPECT_EQ(translation(1), (std::array<int32_t, 3>{3111 * 16384, -3112 * 16384, 3113 * 16384}));
    // The Z byte is 0x80 + 48 = 176 and must be read unsigned: 176 * 16 = 2816, where a signed
    // byte would give -1280.
    EXPECT_EQ(angles(0), (std::array<int16_t, 3>{49 * 16 + 8, 1 * 16, (0x80 + 48) * 16}));
}

// Both functions compute from + difference * weight / scale, but the angle first brings a
// difference below half a turn into range by a full turn. From 4000 to 100 the difference -3900
// becomes 196, so halfway is 4000 + 98 = 4098, while the translation goes to 4000 - 1950 = 2050.
// The angle isn't wrapped afterwards: at full weight it is 4196, not 100.
TEST(RaceMotionInterpolation, AnglesGoTheShortWayAndTranslationsStraight) {
    struct Case {
        const char* name;
        int32_t from, to, weight, scale;
        int32_t angle, translation;
    };
    // The edge cases fix the rounding and the division. -100 * 1 / 3 is -33, hence 167 and not
    // 166, and a positive product over a zero scale counts as a quotient of -1, hence 99.
    const std::vector<Case> cases = {
        {"4000 to 100 halfway passes 4095", 4000, 100, 1, 2, 4098, 2050},
        {"half a turn goes the positive way", 2048, 0, 1, 2, 3072, 1024},
        {"a difference of -1 truncates to none", 100, 99, 1, 2, 100, 100},
        {"weight 0 is the first keyframe", 4000, 100, 0, 256, 4000, 4000},
        {"weight = scale is the second, reached the short way", 4000, 100, 256, 256, 4196, 100},
        {"a negative weight goes beyond the first keyframe", 100, 200, -128, 256, 50, 50},
        {"a negative product truncates toward zero", 200, 100, 1, 3, 167, 167},
        {"scale 280 of the grounded blend", 0, 280, 140, 280, 140, 140},
        {"a zero scale divides as the console does", 100, 200, 1, 0, 99, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpolateRaceMotionAngle(c.from, c.to, c.weight, c.scale), c.angle) << c.name;
        EXPECT_EQ(interpolateRaceMotionTranslation(c.from, c.to, c.weight, c.scale), c.translation) << c.name;
    }
    // Products keep their low 32 bits; differences and sums wrap.
    EXPECT_EQ(interpolateRaceMotionTranslation(0, 0x40000000, 4, 1), 0);
    // The difference wraps to -1, and adding that to the lowest value wraps again to the highest.
    EXPECT_EQ(interpolateRaceMotionTranslation(INT32_MIN, INT32_MAX, 1, 1), INT32_MAX);
    EXPECT_EQ(interpolateRaceMotionTranslation(-0x10000, 0x30000, 1, 4), 0);
    // 0 - INT32_MIN wraps back to INT32_MIN, its quotient by -1 stays INT32_MIN, and the final sum
    // of two such values is 0.
    EXPECT_EQ(interpolateRaceMotionTranslation(INT32_MIN, 0, 1, -1), 0) << "the most negative quotient wraps";
}

// The motion to pose is an argument. The racer is set to motion 1 while motion 3 is interpolated,
// so a pose taken from the record's own motion would fail here.
TEST_F(RaceMotionAnimationTest, InterpolationPosesEveryPartAndLeavesTheMotionState) {
    setRaceMotionAnimation(rdram(), kRacer, 1);
    const std::vector<uint8_t> state = memory.bytes(kRacer + motionNumber, 0x14);
    markParts();
    interpolateRaceMotionAnimationFrame(rdram(), kRacer, 3, 1, 2);
    for (uint32_t j = 0; j < 12; ++j) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(angles(j)[axis],
                      interpolateRaceMotionAngle(expectedAngle(3, 0, j, axis), expectedAngle(3, 1, j, axis), 1, 2))
                << "part " << j << " axis " << axis;
        }
    }
    for (uint32_t p = 0; p < 2; ++p) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(translation(p)[axis], interpolateRaceMotionTranslation(
                                                phc::test::synthetic_motion_translation(3, 0, p, axis) * 16384,
                                                phc::test::synthetic_motion_translation(3, 1, p, axis) * 16384, 1, 2));
        }
    }
    EXPECT_EQ(angles(12), angles(0));
    EXPECT_EQ(angles(13), angles(0));
    EXPECT_EQ(memory.bytes(kRacer + motionNumber, 0x14), state);
    // -0x54545455 is the marker 0xABABABAB read as signed. Keyframes carry translations for parts
    // 0 and 1 only; the others keep what set-up gave them.
    EXPECT_EQ(translation(2), (std::array<int32_t, 3>{-0x54545455, -0x54545455, -0x54545455}))
        << "rest translations stay";
}

TEST_F(RaceMotionAnimationTest, TheUpperLayerStepsOnlyPartsSixToEleven) {
    setRaceMotionAnimation(rdram(), kRacer, 0);
    stepRaceMotionLoopingAnimation(rdram(), kRacer);  // keyframe 0 on the whole body
    // The lower body keeps motion 0 while the record now plays motion 3, so a write outside the
    // layer shows as a changed part.
    setRaceMotionAnimation(rdram(), kRacer, 3);
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t j = 0; j < 14; ++j) {
        before.push_back(partBytes(j));
    }
    const uint32_t next = memory.u32(kRacer + motionNextKeyframe);
    compact();
    stepRaceMotionLoopingJointAnimation(rdram(), kRacer);
    // The upper layer still moves on by a whole keyframe of 60 bytes although it poses six parts.
    // A smaller stride would read the next keyframe from the middle of this one.
    EXPECT_EQ(memory.u32(kRacer + motionNextKeyframe), next + 60);
    EXPECT_TRUE(shows(3, 0, 6, 12));
    for (uint32_t j : {0u, 1u, 2u, 3u, 4u, 5u, 12u, 13u}) {
        EXPECT_EQ(partBytes(j), before[j]) << "part " << j;
    }
    for (uint32_t j = 6; j < 12; ++j) {
        const std::vector<uint8_t> now = partBytes(j);
        // The three angles take bytes 2 to 7 of a part record, so the bytes from 8 on must be
        // unchanged.
        EXPECT_EQ(std::vector<uint8_t>(now.begin() + 8, now.end()),
                  std::vector<uint8_t>(before[j].begin() + 8, before[j].end()))
            << "part " << j << " keeps its translation";
    }
    // The until-end twin counts as the whole-body rule does.
    setRaceMotionAnimation(rdram(), kRacer, 0);
    std::vector<int32_t> results;
    for (int call = 0; call < 5; ++call) {
        compact();
        results.push_back(stepRaceMotionJointAnimationUntilEnd(rdram(), kRacer));
    }
    // These are the first five results of the whole-body test for motion 0, including the single 0
    // after the first 1.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 1, 0, 1}));
    EXPECT_TRUE(shows(0, 2, 6, 12));
    EXPECT_EQ(partBytes(5), before[5]);
}

TEST_F(RaceMotionAnimationTest, TheBlendAndTheLowerLayerTouchOnlyTheirParts) {
    struct Case {
        const char* name;
        bool lower;
        std::vector<uint32_t> posed, untouched;
    };
    // Part 5 is posed by neither function. Parts 12 and 13 are missing from both lists of the
    // lower layer because it does write their angles, as copies of part 0, but not their
    // translations.
    const std::vector<Case> cases = {
        {"blend", false, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 12, 13}},
        {"lower layer", true, {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        // Out of 256 these weights give the first keyframe, the second, and a quarter of the way
        // back beyond the first.
        for (const int32_t weight : {0, 256, -64}) {
            markParts();
            if (c.lower) {
                interpolateRaceMotionJointAnimationFrame(rdram(), kRacer, 3, weight, 256);
            } else {
                blendRaceMotionJointAnimation(rdram(), kRacer, 3, weight, 256);
            }
            for (uint32_t j : c.posed) {
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    EXPECT_EQ(angles(j)[axis], interpolateRaceMotionAngle(expectedAngle(3, 0, j, axis),
                                                                          expectedAngle(3, 1, j, axis), weight, 256))
                        << c.name << " weight " << weight << " part " << j;
                }
            }
            if (weight == 0) {
                EXPECT_TRUE(shows(3, 0, c.posed.front(), c.posed.back() + 1)) << c.name;
            }
            for (uint32_t j : c.untouched) {
                EXPECT_EQ(partBytes(j), std::vector<uint8_t>(part_field::size, 0xAB)) << c.name << " part " << j;
            }
            // The lower layer also writes the translations of parts 0 and 1, so the marker check
            // starts at part 2; the blend writes none and is checked from part 0.
            const uint32_t firstKept = c.lower ? 2 : 0;
            for (uint32_t j = firstKept; j < 14; ++j) {
                EXPECT_EQ(memory.u32(part(j) + part_field::translationX), 0xABABABABu) << c.name << " part " << j;
            }
            if (c.lower) {
                EXPECT_EQ(angles(12), angles(0));
                EXPECT_EQ(angles(13), angles(0));
                // At weight -64 the difference of -10 stored units gives +2.5, so the result is
                // -3099.5 * 16384.
                EXPECT_EQ(translation(1)[1],
                          interpolateRaceMotionTranslation(-3102 * 16384, -3112 * 16384, weight, 256));
            }
        }
    }
}

TEST_F(RaceMotionAnimationTest, SetUpFillsTheCharactersPartsAndCutsPastFourteen) {
    struct Case {
        uint8_t count;
        int16_t built;
    };
    // The record has room for 14 parts, so counts of 15 and 255 must stop there; 14 is the last
    // that fits whole and 0 leaves each record untouched.
    for (const Case c : std::vector<Case>{{0, 0}, {5, 5}, {14, 14}, {15, 14}, {255, 14}}) {
        // The other characters have one part each, so a lookup with the wrong character would
        // build one part and fail the count.
        const uint8_t counts[6] = {1, 1, 1, c.count, 1, 1};
        phc::test::write_synthetic_part_tables(memory, counts, 0x80250000);
        markParts();
        memory.set_u8(kRacer + characterId, 3);
        // This field lies behind the part records, so a fifteenth record written there would
        // destroy the value.
        memory.set_u32(kRacer + motionFirstKeyframe, 0x1234);
        initRaceMotionModelParts(rdram(), kRacer);
        EXPECT_EQ(memory.s16(kRacer + modelPartCount), c.built) << int{c.count};
        EXPECT_EQ(memory.u32(kRacer + motionFirstKeyframe), 0x1234u) << "the motion state after the records stays";
        for (uint32_t j = 0; j < 14; ++j) {
            if (j < static_cast<uint32_t>(c.built)) {
                EXPECT_EQ(memory.u8(part(j) + part_field::parentPart), j == 0 ? 0 : j - 1);
                // The modulo uses the table's full count, not the cut one: with 5 parts, part 0
                // mirrors 13 % 5 = 3. A count of 0 builds nothing, so the division isn't reached.
                EXPECT_EQ(memory.u8(part(j) + part_field::mirrorPart), (13 - j) % c.count);
                EXPECT_EQ(angles(j), (std::array<int16_t, 3>{0, 0, 0}));
                const int32_t u = static_cast<int32_t>(j) * 16384;
                EXPECT_EQ(translation(j), (std::array<int32_t, 3>{u, -2 * u, 3 * u})) << "part " << j;
            } else {
                EXPECT_EQ(partBytes(j), std::vector<uint8_t>(part_field::size, 0xAB)) << "part " << j;
            }
        }
    }
}

// Here the functions run through the harness by guest address, with arguments and result passed in
// registers, which the direct calls of the other tests don't cover.
TEST(RaceMotionOnTheRaceHarness, ARacerIsPosedThroughItsFirstMotion) {
    phc::test::RaceHarness race;
    race.memory.set_u8(kRacer + characterId, 2);
    race.run(game::fn::initRacePlayer, {kRacer});
    EXPECT_EQ(race.memory.s16(kRacer + modelPartCount), 14);
    EXPECT_EQ(race.memory.s16(kRacer + motionNumber), 1);
    // Motion 1 of the harness block has one keyframe: the first step loads it
    // and ends it, in the record's own part records.
    EXPECT_EQ(phc::guest::low32(race.run(game::fn::stepRaceMotionAnimationUntilEnd, {kRacer}).r[phc::guest::v0]), 1u);
    EXPECT_EQ(race.memory.s16(kRacer + modelParts + 2), expectedAngle(1, 0, 0, 0));
    race.run(game::fn::setRaceMotionAnimation, {kRacer, 3});
    for (int step = 0; step < 6; ++step) {
        race.run(game::fn::stepRaceMotionLoopingAnimation, {kRacer});
    }
    // Step s shows keyframe (s - 1) % 5, so the sixth shows (6 - 1) % 5 = 0. Byte 6 of the record
    // of part 11 is its Z angle.
    EXPECT_EQ(race.memory.s16(kRacer + modelParts + part_field::size * 11 + 6), expectedAngle(3, 0, 11, 2))
        << "six steps of five keyframes show keyframe 0 again";
}

}  // namespace race_motion_test
