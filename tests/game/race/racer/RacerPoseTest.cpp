// The racer's pose and ride feel: motion frames from a built motion block (the
// end rhythm, the packed rotations, the partial joint loader, a block moved by
// a heap compaction between two steps), the motion viewer's set-up, the joint
// transforms' cases in both poses, the lean's steps, shifts and gain, and the
// board sound by slide, speed and ground.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/MotionBlockBuilder.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;
namespace part = game::race_model_part;
namespace flag = game::race_player_flag;

// The tests install the block here. The compaction test later moves it and repoints the same
// handle, so anything that kept this address would read the cleared old place.
constexpr uint32_t kBlock = 0x80400000;
constexpr int16_t kHandle = 9;

// Frames are built so that the angles alone tell which frame was loaded. Racer 1 is the subject,
// which also shows that the routines work on the record they are given and not on racer 0.
class RacerMotionFrames : public RacerServicesTest {
protected:
    // Frame k of a motion: every joint's rotation (8k, 16k, 24k) plus 8 j, and
    // offsets k, -k, 2k for joint 0 and 3k, 4k, -5k for joint 1.
    static MotionFrame frame(int k) {
        // For example, frame 3 gives joint 2 the angles 40, 64 and 88. The largest angle used here
        // is frame 5, joint 11, z: 120 + 88 = 208, far below the packed limit of 4088, so nothing
        // wraps.
        MotionFrame f;
        f.offsets[0][0] = static_cast<int16_t>(k);
        f.offsets[0][1] = static_cast<int16_t>(-k);
        f.offsets[0][2] = static_cast<int16_t>(2 * k);
        f.offsets[1][0] = static_cast<int16_t>(3 * k);
        f.offsets[1][1] = static_cast<int16_t>(4 * k);
        f.offsets[1][2] = static_cast<int16_t>(-5 * k);
        for (int j = 0; j < 12; ++j) {
            // Each input is a multiple of 8, the smallest step a packed rotation holds, so packing
            // and decoding give back exactly the same angles.
            const auto r = pack_motion_rotation(8 * k + 8 * j, 16 * k + 8 * j, 24 * k + 8 * j);
            f.rotations[j][0] = r[0];
            f.rotations[j][1] = r[1];
        }
        return f;
    }
    // The three angles of a joint lie next to each other as 16-bit values, so axis 0, 1 and 2 read
    // x, y and z.
    int16_t angle(uint32_t joint, uint32_t axis) const {
        return s16(1, modelParts + game::kRaceModelPartSize * joint + part::rotationX + 2 * axis);
    }
    // The joint range is half open: (2, 6, 12) checks joints 6 to 11 only. That lets a test see a
    // partial load, where the two halves of the body show different frames. Offsets are not looked
    // at here.
    bool showsFrame(int k, uint32_t firstJoint = 0, uint32_t endJoint = 12) const {
        for (uint32_t j = firstJoint; j < endJoint; ++j) {
            if (angle(j, 0) != 8 * k + 8 * static_cast<int>(j) || angle(j, 1) != 16 * k + 8 * static_cast<int>(j) ||
                angle(j, 2) != 24 * k + 8 * static_cast<int>(j)) {
                return false;
            }
        }
        return true;
    }
    // The result is 1 when the motion has reached its end on this call and 0 otherwise.
    int32_t step() { return game::stepRaceMotionAnimationUntilEnd(rdram(), racer(1)); }
    // What the motion set-up leaves: the motion's frame count, its frames
    // left plus one, the first frame's offset and no hold.
    void setMotion(int16_t m, uint16_t frames) {
        setS16(1, motionNumber, m);
        setS16(1, motionKeyframeCount, static_cast<int16_t>(frames));
        setS16(1, motionKeyframesLeft, static_cast<int16_t>(frames + 1));
        setS32(1, motionFirstKeyframe, static_cast<int32_t>(block.frame_offset(m, 0)));
        // The next frame starts out equal to the first one, so the first step loads frame 0 of the
        // motion and only then moves on. Both are offsets into the block, not addresses, which is
        // why they survive a move of the block.
        setS32(1, motionNextKeyframe, static_cast<int32_t>(block.frame_offset(m, 0)));
        setS16(1, motionHoldTimer, 0);
    }

    MotionBlockBuilder block;
};

TEST_F(RacerMotionFrames, AOneFrameMotionEndsOnItsFirstStepThenGivesOneZero) {
    block.motion({frame(1), frame(2)});
    // The motion under test comes second in the block. If a step read from the block's first
    // motion, it would show frame 1 or 2 instead of 5.
    const int16_t single = block.motion({frame(5)});
    block.install(memory_, 1, kBlock, kHandle);
    setMotion(single, 1);
    // The calls go on past the end to pin the rhythm: the end is reported at once, the next call
    // gives a single 0, and from then on the result stays 1.
    const std::vector<int32_t> results = {1, 0, 1, 1, 1};
    for (size_t k = 0; k < results.size(); ++k) {
        EXPECT_EQ(step(), results[k]) << "call " << k;
    }
    EXPECT_TRUE(showsFrame(5));
    // A stored offset is scaled by 2^14 on loading: 5 becomes 81920. The negative ones below scale
    // by the same factor, so joint 1's z of -5 x 5 = -25 becomes -409600.
    EXPECT_EQ(s32(1, modelParts + part::translationX), 5 << 14);
    EXPECT_EQ(s32(1, modelParts + part::translationY), -5 * (1 << 14));
    EXPECT_EQ(s32(1, modelParts + game::kRaceModelPartSize + part::translationZ), -25 * (1 << 14));
}

TEST_F(RacerMotionFrames, EachStepReadsTheNextFrameUntilTheLast) {
    const int16_t m = block.motion({frame(1), frame(2), frame(3)});
    block.install(memory_, 1, kBlock, kHandle);
    setMotion(m, 3);
    struct Step {
        int32_t result;
        int shown;
    };
    // The shown value is the number given to frame(), so it is one more than the index in the
    // motion. The last two calls load nothing new: frame 3 stays up while the result goes through
    // 0 and back to 1.
    for (const Step& s : std::vector<Step>{{0, 1}, {0, 2}, {1, 3}, {0, 3}, {1, 3}}) {
        EXPECT_EQ(step(), s.result);
        EXPECT_TRUE(showsFrame(s.shown)) << "frame " << s.shown;
    }
    // After three reads the next frame is index 3, just past the last one, and the two calls after
    // the end have not pushed it further.
    EXPECT_EQ(s32(1, motionNextKeyframe), static_cast<int32_t>(block.frame_offset(m, 3)));
}

TEST_F(RacerMotionFrames, AHeapCompactionBetweenTwoStepsMovesTheBlock) {
    const int16_t m = block.motion({frame(1), frame(2), frame(3)});
    block.install(memory_, 1, kBlock, kHandle);
    setMotion(m, 3);
    EXPECT_EQ(step(), 0);
    // The compaction copies the block lower and clears its old place.
    const std::vector<uint8_t> image = block.bytes();
    constexpr uint32_t kMoved = 0x80200000;
    // The image goes to the new place before the old one is zeroed. With the old bytes left
    // intact, a step that used a stale address would still find the right frame and the test would
    // prove nothing.
    memory_.set_bytes(kMoved, image);
    memory_.set_bytes(kBlock, std::vector<uint8_t>(image.size(), 0));
    // Only the handle's entry learns the new address. The racer's own fields are left as they
    // were, so the next step has to look the block up again through the handle.
    MotionBlockBuilder::place(memory_, kHandle, kMoved, static_cast<uint32_t>(image.size()));
    EXPECT_EQ(step(), 0);
    EXPECT_TRUE(showsFrame(2));
    game::loadRaceMotionJointAnimationFrame(rdram(), racer(1));
    // The partial loader must find the moved block too. It brings joints 6 to 11 to frame 3, while
    // the lower joints still hold frame 2 from the step above.
    EXPECT_TRUE(showsFrame(3, 6, 12));
}

TEST_F(RacerMotionFrames, PackedRotationBitsAddEightAndTheUnusedBitsAreIgnored) {
    struct RotationCase {
        uint16_t w0, w1;
        int16_t x, y, z;
    };
    // The high byte of w0 is x, its low byte y and the high byte of w1 z, each times 16. Bits 0, 1
    // and 2 of w1 add 8 to x, y and z. So 0x1234, 0x56F9 gives 0x120 + 8, 0x340 and 0x560: of the
    // low byte 0xF9 only bit 0 counts. The largest angle is 255 x 16 + 8 = 4088.
    const std::vector<RotationCase> cases = {
        {0x0000, 0x0000, 0, 0, 0},
        {0x0000, 0x0001, 8, 0, 0},
        {0x0000, 0x0002, 0, 8, 0},
        {0x0000, 0x0004, 0, 0, 8},
        {0x0000, 0x00F8, 0, 0, 0},
        {0xFFFF, 0xFFFF, 4088, 4088, 4088},
        {0x1234, 0x56F9, 0x120 + 8, 0x340, 0x560},
        {0x8001, 0x7F06, 0x800, 0x10 + 8, 0x7F0 + 8},
    };
    for (const RotationCase& c : cases) {
        const game::RaceMotionRotation r = game::decodeRaceMotionRotation(c.w0, c.w1);
        EXPECT_EQ(r.x, c.x) << std::hex << c.w0 << " " << c.w1;
        EXPECT_EQ(r.y, c.y) << std::hex << c.w0 << " " << c.w1;
        EXPECT_EQ(r.z, c.z) << std::hex << c.w0 << " " << c.w1;
    }
}

TEST_F(RacerMotionFrames, TheJointLoaderReadsOnlyJointsSixToElevenAndMovesOn) {
    const int16_t m = block.motion({frame(1), frame(2)});
    block.install(memory_, 1, kBlock, kHandle);
    setMotion(m, 2);
    EXPECT_EQ(step(), 0);  // frame 1 whole
    // A hold of 7 and a timer of 0 are values the loader must replace: both are expected to be 1
    // afterwards.
    setS16(1, motionKeyframeHold, 7);
    setS16(1, motionHoldTimer, 0);
    game::loadRaceMotionJointAnimationFrame(rdram(), racer(1));
    EXPECT_TRUE(showsFrame(1, 0, 6)) << "joints 0 to 5 keep frame 1";
    EXPECT_TRUE(showsFrame(2, 6, 12));
    EXPECT_EQ(s32(1, modelParts + part::translationX), 1 << 14) << "offsets stay";
    EXPECT_EQ(s16(1, motionKeyframeHold), 1);
    EXPECT_EQ(s16(1, motionHoldTimer), 1);
    // The position moves on by a whole frame although only half of its joints were read, so a
    // following step would not load the same frame again.
    EXPECT_EQ(s32(1, motionNextKeyframe), static_cast<int32_t>(block.frame_offset(m, 2)));
}

TEST_F(RacerMotionFrames, TheViewerSetsUpRacerZeroAtTheOrigin) {
    const uint32_t r = racer(0);
    // The fields are filled with a nonzero pattern first, since a zero found afterwards proves a
    // write only if the field was not zero before.
    for (const uint32_t field : {positionX, positionY, positionZ, groundClearance, rideHeight}) {
        memory_.set_u32(r + field, 0x11111111);
    }
    for (const uint32_t field : {roll, motionNumber, mode, heading, pitch}) {
        memory_.set_u16(r + field, 0x2222);
    }
    memory_.set_u16(r + racerIndex, 3);
    relux_context registers{};
    // The routine runs on the guest's registers and needs a stack. The address has its top bit
    // set, so it is sign extended to 64 bits as the processor would hold it.
    registers.r[guest::sp] = guest::sign_extend32(0x80390000);
    run_function(rdram(), game::fn::initRaceMotionAnimationDebugViewer, registers);
    for (const uint32_t field : {positionX, positionY, positionZ, groundClearance}) {
        EXPECT_EQ(memory_.u32(r + field), 0u) << field;
    }
    for (const uint32_t field : std::initializer_list<uint32_t>{roll, motionNumber, mode, heading, pitch, racerIndex}) {
        EXPECT_EQ(memory_.u16(r + field), 0u) << field;
    }
    // In 16.16 fixed point this is -6.0.
    EXPECT_EQ(s32(0, groundLift), -0x60000);
    EXPECT_EQ(memory_.u32(r + rideHeight), 0x11111111u) << "+0x60 is not the ground clearance";
}

// ---- joint transforms ----

class RacerJointTransforms : public RacerServicesTest {
protected:
    static constexpr uint32_t kScratch = 0x80380000;
    uint32_t record(uint32_t joint) const { return racer(0) + modelParts + game::kRaceModelPartSize * joint; }
    // A transform takes 32 bytes: nine 16-bit rotation elements, row by row, then two bytes of
    // padding and three 32-bit translations from 0x14 on.
    uint32_t transform(uint32_t joint) const { return racer(0) + partTransforms + 32 * joint; }
    // Parent and mirror are joint indices. A joint without a partner on the other side is given
    // its own index as mirror, as the tests below do for short chains.
    void joint(uint32_t j, uint8_t parent, uint8_t mirror, int16_t ax, int16_t ay, int16_t az, int32_t ox, int32_t oy,
               int32_t oz) {
        memory_.set_u8(record(j) + part::parentPart, parent);
        memory_.set_u8(record(j) + part::mirrorPart, mirror);
        memory_.set_u16(record(j) + part::rotationX, static_cast<uint16_t>(ax));
        memory_.set_u16(record(j) + part::rotationY, static_cast<uint16_t>(ay));
        memory_.set_u16(record(j) + part::rotationZ, static_cast<uint16_t>(az));
        setVector(record(j) + part::translationX, ox, oy, oz);
    }
    int16_t rotation(uint32_t j, uint32_t e) const { return memory_.s16(transform(j) + 2 * e); }
    int32_t translation(uint32_t j, uint32_t axis) const { return memory_.s32(transform(j) + 0x14 + 4 * axis); }
    void count(int16_t n) { setS16(0, modelPartCount, n); }
    void resolve() { game::resolveRacePlayerCollisionVolumes(rdram(), racer(0)); }
    // The base matrix through the kernel's own routines, at kScratch.
    uint32_t baseMatrix(bool mirrored) {
        // The mirrored pose negates the trick's y and z angles and leaves out the half turn, while
        // pitch, heading and roll are the same in both poses.
        const int16_t s = mirrored ? -1 : 1;
        game::makeFixedRotationZYX(rdram(), kScratch, s16(0, trickRotationX),
                                   static_cast<int16_t>(s * s16(0, trickRotationY)),
                                   static_cast<int16_t>(s * s16(0, trickRotationZ)));
        game::makeFixedRotationZXY(rdram(), kScratch + 0x20, s16(0, pitch), s16(0, heading), s16(0, roll));
        if (mirrored) {
            game::multiplyFixedMatrix3s(rdram(), kScratch, kScratch + 0x20, kScratch + 0x60);
        } else {
            // Angles have 4096 steps to a turn, so 2048 is the half turn that only the plain pose
            // has. It goes between the trick matrix and the heading matrix, and the order matters
            // because matrix products do not commute.
            game::makeFixedRotationY(rdram(), kScratch + 0x40, 2048);
            game::multiplyFixedMatrix3s(rdram(), kScratch + 0x40, kScratch + 0x20, kScratch + 0x80);
            game::multiplyFixedMatrix3s(rdram(), kScratch, kScratch + 0x80, kScratch + 0x60);
        }
        // The result lives in scratch memory, so the next call overwrites it. Compare against it
        // before building another one.
        return kScratch + 0x60;
    }
};

TEST_F(RacerJointTransforms, WithAllJointAnglesZeroEveryRotationIsTheBaseMatrixQuartered) {
    setS16(0, trickRotationX, 0x123);
    setS16(0, trickRotationY, -0x345);
    setS16(0, trickRotationZ, 0x567);
    setS16(0, pitch, 0x89);
    setS16(0, heading, 0xABC);
    setS16(0, roll, -0x1DE);
    count(14);
    for (uint32_t j = 0; j < 14; ++j) {
        // The joints form one chain, each hanging on the one before it. With zero angles every
        // local rotation is the identity, so the base must reach joint 13 unchanged through all
        // the products.
        joint(j, static_cast<uint8_t>(j == 0 ? 0 : j - 1), static_cast<uint8_t>(13 - j), 0, 0, 0, 0, 0, 0);
    }
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        setFlags(0, mirrored ? flag::ridingBackward : 0);
        resolve();
        const uint32_t b = baseMatrix(mirrored);
        for (uint32_t j = 0; j < 14; ++j) {
            for (uint32_t e = 0; e < 9; ++e) {
                // The division truncates toward zero: an element of -5 is expected as -1, where an
                // arithmetic shift would give -2. ASSERT stops at the first mismatch instead of
                // reporting up to 126 of them.
                ASSERT_EQ(rotation(j, e), memory_.s16(b + 2 * e) / 4) << "joint " << j << " element " << e;
            }
        }
    }
    // The heading is also copied into the second of the base angles, and the mirrored pose, which
    // ran last, leaves it without a sign change.
    EXPECT_EQ(s16(0, jointBaseAngles + 2), 0xABC);
}

TEST_F(RacerJointTransforms, TheMirroredPoseNegatesTheXOffsetsOfJointsZeroAndOneOnly) {
    // Every angle 0: the plain base is the half turn, the mirrored one the identity.
    setS32(0, pivotHeight, 0);
    count(3);
    joint(0, 0, 0, 0, 0, 0, 4 * kUnit, 5 * kUnit, 6 * kUnit);
    joint(1, 0, 1, 0, 0, 0, kUnit, 2 * kUnit, 3 * kUnit);
    joint(2, 0, 2, 0, 0, 0, 7 * kUnit, 8 * kUnit, 9 * kUnit);
    struct Expected {
        int32_t t0[3], t1[3], t2[3];
    };
    // The lift is 0.625 in 16.16 and is added once, at joint 0. The other joints inherit it
    // through their parent.
    const int32_t lift = 0xA000;
    // The half turn negates x and z. Joint 2 hangs on joint 0, so its x is -4 - 7 = -11 units.
    const Expected plain = {{-4 * kUnit, 5 * kUnit + lift, -6 * kUnit},
                            {-5 * kUnit, 7 * kUnit + lift, -9 * kUnit},
                            {-11 * kUnit, 13 * kUnit + lift, -15 * kUnit}};
    // The identity keeps z as it is, and x is negated for joints 0 and 1 alone: joint 1 lands at
    // -4 - 1 = -5, but joint 2 at -4 + 7 = 3 units.
    const Expected mirrored = {{-4 * kUnit, 5 * kUnit + lift, 6 * kUnit},
                               {-5 * kUnit, 7 * kUnit + lift, 9 * kUnit},
                               {3 * kUnit, 13 * kUnit + lift, 15 * kUnit}};
    for (const bool m : {false, true}) {
        SCOPED_TRACE(m);
        setFlags(0, m ? flag::ridingBackward : 0);
        resolve();
        const Expected& e = m ? mirrored : plain;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(translation(0, axis), e.t0[axis]) << axis;
            EXPECT_EQ(translation(1, axis), e.t1[axis]) << axis;
            EXPECT_EQ(translation(2, axis), e.t2[axis]) << axis;
        }
    }
}

TEST_F(RacerJointTransforms, TheHeightScaleHalvesTheSecondColumnAtFour) {
    // Mirrored with every base angle 0: the base is the identity, so each
    // stored rotation is the local one quartered.
    count(1);
    joint(0, 0, 0, 0x111, 0x222, 0x333, 0, 0, 0);
    setFlags(0, flag::ridingBackward);
    resolve();
    int16_t unscaled[9];
    for (uint32_t e = 0; e < 9; ++e) {
        unscaled[e] = rotation(0, e);
    }
    // A scale of 8 is the neutral value and must give back the reference exactly, and 4 is half of
    // it. The first call above ran without bit 0x200000 and so gives the unscaled reference.
    for (const int16_t scale : {int16_t{8}, int16_t{4}}) {
        SCOPED_TRACE(scale);
        setS16(0, knockdownScale, scale);
        setFlags(0, flag::ridingBackward | 0x200000);
        resolve();
        for (uint32_t e = 0; e < 9; ++e) {
            // The elements are stored row by row, so the second column is elements 1, 4 and 7.
            const bool column1 = e % 3 == 1;
            if (scale == 8 || !column1) {
                EXPECT_EQ(rotation(0, e), unscaled[e]) << e;
            } else {
                // The reference is already quartered and truncated, so halving it again can differ
                // by one from scaling first and quartering afterwards.
                EXPECT_NEAR(rotation(0, e), unscaled[e] / 2, 1) << e;
            }
        }
    }
}

TEST_F(RacerJointTransforms, CountsBelowAndAboveTheJointsTheRecordHolds) {
    for (uint32_t j = 0; j < 14; ++j) {
        joint(j, 0, static_cast<uint8_t>(j), 0x40, 0x80, 0xC0, kUnit, kUnit, kUnit);
    }
    const std::vector<uint8_t> untouched(32 * 12, 0xEE);
    // The fill covers the 12 transforms of joints 2 to 13, so a single byte written past the count
    // of 2 would show.
    memory_.set_bytes(transform(2), untouched);
    count(2);
    resolve();
    EXPECT_EQ(memory_.bytes(transform(2), 32 * 12), untouched) << "joints 2 and up are left alone";
    // Joint 1 has a translation, so the call did its work and the untouched bytes are not the
    // result of an early return.
    EXPECT_NE(translation(1, 0), 0);

    const std::vector<uint8_t> after(48, 0x5A);  // up to collisionHeight, before jointBaseAngles
    memory_.set_bytes(transform(14), after);     // the bytes past the 14 transforms
    count(20);
    ::testing::internal::CaptureStderr();
    resolve();
    const std::string report = ::testing::internal::GetCapturedStderr();
    // A message about the cut is optional, but if there is one it has to name the limit of 14.
    EXPECT_TRUE(report.empty() || report.find("14") != std::string::npos) << report;
    EXPECT_EQ(memory_.bytes(transform(14), 48), after) << "a count of 20 is cut to 14";
    // Joint 13 no longer holds the fill, so the cut keeps the last valid joint as well.
    EXPECT_NE(memory_.bytes(transform(13), 32), std::vector<uint8_t>(untouched.begin(), untouched.begin() + 32));
}

TEST_F(RacerJointTransforms, JointsZeroAndOneAreTranslatedEvenWithNoJoints) {
    setVector(racer(0) + positionX, kUnit, 2 * kUnit, 3 * kUnit);
    setS32(0, groundClearance, 0x30000);
    setS32(0, groundLift, 0x8000);
    setS32(0, pivotHeight, 0);
    count(0);
    // Joint 0's rotation of the previous frame carries joint 1's offset.
    for (uint32_t e = 0; e < 9; ++e) {
        // Elements 0, 4 and 8 are the diagonal. With 4096 as one, 2048 scales by a half, so joint
        // 1's offset of 4 units adds 2 to joint 0's x of 1 unit.
        memory_.set_u16(transform(0) + 2 * e, static_cast<uint16_t>(e % 4 == 0 ? 2048 : 0));
    }
    joint(1, 0, 1, 0, 0, 0, 4 * kUnit, 0, 0);
    resolve();
    EXPECT_EQ(translation(0, 0), kUnit);
    EXPECT_EQ(translation(0, 1), 2 * kUnit - 0x30000 + 0x8000 + 0xA000) << "0xA000 above the sum";
    EXPECT_EQ(translation(0, 2), 3 * kUnit);
    EXPECT_EQ(translation(1, 0), 3 * kUnit) << "joint 1's offset through last frame's rotation of joint 0 (1/2)";
    // If the rotation had been quartered, it would read 512 here.
    EXPECT_EQ(rotation(0, 0), 2048) << "no rotation is written or quartered";
}

TEST_F(RacerJointTransforms, AParentListedAfterItsChildGivesLastFramesTranslation) {
    count(4);
    joint(0, 0, 0, 0, 0, 0, 0, 0, 0);
    joint(1, 0, 1, 0, 0, 0, 0, 0, 0);
    // Joints are resolved in index order in a single pass, so joint 2 reads joint 3's transform
    // before this call has renewed it.
    joint(2, 3, 2, 0, 0, 0, 0, kUnit, 0);  // its parent comes after it
    joint(3, 0, 3, 0, 0, 0, 0, 5 * kUnit, 0);
    setFlags(0, flag::ridingBackward);
    resolve();
    // In the first call joint 3's transform still holds what was there before, so this value is
    // the one that lacks the parent's 5 units.
    const int32_t first = translation(2, 1);
    const int32_t parentNow = translation(3, 1);
    resolve();
    EXPECT_EQ(translation(2, 1), parentNow + kUnit) << "the parent's translation of the previous call";
    EXPECT_NE(first, translation(2, 1));
}

// ---- lean and board sound ----

TEST_F(RacerServicesTest, TheLeanStepsTowardTheSteeringAndTheRollClosesByQuarters) {
    const uint32_t r = racer(0);
    setS16(0, carveFactor, 63);
    std::vector<int16_t> inputs;
    for (int k = 0; k < 5; ++k) {
        game::updateRacePlayerLeanAngle(rdram(), r, 0x10000, 30);
        inputs.push_back(s16(0, turnAccumulator));
    }
    // The target is 30 x 16 = 480. Three steps of 128 reach 384, the fourth is cut to 96, and the
    // fifth stays put.
    EXPECT_EQ(inputs, (std::vector<int16_t>{128, 256, 384, 480, 480})) << "steer x 16 in steps of at most 128";
    game::updateRacePlayerLeanAngle(rdram(), r, 0x10000, -30);
    // The target is now -480, and the same limit of 128 applies on the way down: 480 - 128 = 352.
    EXPECT_EQ(s16(0, turnAccumulator), 352);

    struct RollCase {
        int16_t roll, after;
    };
    setS16(0, turnAccumulator, 0);
    // The difference to the target 0 is divided by four rounding down, so the two signs differ.
    // From 5, -5 / 4 gives -2 and leaves 3; from -5, 5 / 4 gives 1 and leaves -4. A roll of -1
    // gets a step of 0 and stays there.
    for (const RollCase& c : std::vector<RollCase>{{-1, -1}, {1, 0}, {100, 75}, {-100, -75}, {-5, -4}, {5, 3}}) {
        setS16(0, roll, c.roll);
        game::updateRacePlayerLeanAngle(rdram(), r, 0, 0);
        EXPECT_EQ(s16(0, roll), c.after) << c.roll;
    }

    struct GainCase {
        int32_t speed;
        int16_t roll;  // a quarter of 4 x gain
    };
    // The gain follows the size of the speed, whatever its sign, up to 0x40000 and is flat beyond
    // it. Half that speed gives half the roll, 139, and one unit below the cap already drops to
    // 278.
    for (const GainCase& c : std::vector<GainCase>{
             {0x40000, 279}, {0x40001, 279}, {0x3FFFF, 278}, {-0x40000, 279}, {0x7FFFFFFF, 279}, {0x20000, 139}}) {
        // The turn input starts at its target of 124 x 16 = 1984, so the step limit plays no part,
        // and with the roll at 0 one call shows exactly a quarter of the target roll.
        setS16(0, turnAccumulator, 1984);
        setS16(0, roll, 0);
        game::updateRacePlayerLeanAngle(rdram(), r, c.speed, 124);
        EXPECT_EQ(s16(0, roll), c.roll) << std::hex << c.speed;
    }
}

class RacerBoardSound : public RacerServicesTest {
protected:
    static constexpr uint32_t kEffectTypes = 0x80380000;
    RacerBoardSound() {
        // The course id picks the entry in a table of 32-bit addresses, hence 4 x 3 below. The
        // table it leads to holds one byte for each surface type.
        memory_.set_u16(game::raceSession + game::race_session::courseId, 3);
        memory_.set_u32(game::raceItemEffectTypeTables + 4 * 3, kEffectTypes);
        // Surface types 1..4 have effect types 1..4; 13 has 4; the rest 0.
        for (uint8_t type = 1; type <= 4; ++type) {
            memory_.set_u8(kEffectTypes + type, type);
        }
        memory_.set_u8(kEffectTypes + 13, 4);
        // The divisor is a double, stored as its bit pattern. A quarter turn is 1024 steps, so a
        // fully sideways slide comes out as exactly -1.0.
        memory_.set_u64(game::racePlayerLoopingSoundDivisor, std::bit_cast<uint64_t>(1024.0));
    }
    // This writes the position outright, and the feedback call does not take it over as the new
    // starting point. A loop can therefore repeat the same move and get the same slide each time.
    void moveBy(int32_t dx, int32_t dz) {
        setS32(0, positionX, dx);
        setS32(0, positionZ, dz);
    }
    void feedback() { game::updateRacePlayerMotionFeedback(rdram(), racer(0)); }
    float soundPitch() const { return memory_.f32(racer(0) + loopingSoundParam); }
};

TEST_F(RacerBoardSound, TheSlideIsTheAngleBetweenMotionAndBoardWhicheverEndLeads) {
    setS32(0, horizontalSpeed, 0x10000);
    struct SlideCase {
        const char* name;
        int32_t dx, dz;
        float pitch;
    };
    // At heading 0 the board points along -z. Moving backwards counts as no slide, and both sides
    // give the same negative value, so the sign does not tell left from right.
    for (const SlideCase& c : std::vector<SlideCase>{{"forwards", 0, -kUnit, 0.0f},
                                                     {"backwards", 0, kUnit, 0.0f},
                                                     {"sideways", kUnit, 0, -1.0f},
                                                     {"the other side", -kUnit, 0, -1.0f},
                                                     {"standing still", 0, 0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        moveBy(c.dx, c.dz);
        feedback();
        EXPECT_EQ(soundPitch(), c.pitch);
        EXPECT_EQ(s16(0, loopingSoundId), 3);
        // The volume is the speed shifted right by 12: 0x10000 gives 16.
        EXPECT_EQ(s16(0, loopingSoundVolume), 16);
    }
}

TEST_F(RacerBoardSound, VolumeAndSoundFollowSpeedAndGround) {
    struct GroundCase {
        const char* name;
        uint8_t surface;
        int32_t speed;
        uint32_t flags;
        int16_t sound, volume;
        bool pitchZero;
        int16_t rumbleFrames;
    };
    // The volume is speed >> 12, capped at 127: 0x80000 would give 128. Effect 1 ignores the speed
    // and plays at 127. Effect 4 picks sound 4 on surface 4 but 6 on surface 13, which also
    // rumbles for two frames once the volume is above 80. The flag 0x2000000 puts sound 4 in place
    // of effect 3's sound 5.
    const std::vector<GroundCase> cases = {
        {"plain ground", 0, 0x7F000, 0, 3, 127, false, 0},
        {"the cap", 0, 0x80000, 0, 3, 127, false, 0},
        {"negative speed: negative volume", 0, -0x5000, 0, 3, -5, false, 0},
        {"effect 1", 1, 0x1000, 0, 30, 127, true, 0},
        {"effect 2", 2, 0x1000, 0, 4, 1, false, 0},
        {"effect 3", 3, 0x1000, 0, 5, 1, false, 0},
        {"effect 4", 4, 0x1000, 0, 4, 1, true, 0},
        {"surface 13 at volume 80", 13, 80 << 12, 0, 6, 80, true, 0},
        {"surface 13 at volume 81", 13, 81 << 12, 0, 6, 81, true, 2},
        {"the forced sound", 3, 0x1000, 0x2000000, 4, 1, false, 0},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        moveBy(kUnit, 0);  // sideways: a pitch of -1.0 where it is kept
        setU8(0, surfaceType, c.surface);
        setS32(0, horizontalSpeed, c.speed);
        setFlags(0, c.flags);
        // The rumble is cleared for each case, or the two frames set at volume 81 would still be
        // there in the case after it.
        setS16(0, rumbleFrames, 0);
        setU8(0, rumblePattern, 0);
        feedback();
        EXPECT_EQ(s16(0, loopingSoundId), c.sound);
        EXPECT_EQ(s16(0, loopingSoundVolume), c.volume);
        EXPECT_EQ(soundPitch(), c.pitchZero ? 0.0f : -1.0f);
        EXPECT_EQ(s16(0, rumbleFrames), c.rumbleFrames);
        EXPECT_EQ(memory_.u8(racer(0) + rumblePattern), c.rumbleFrames != 0 ? 1 : 0);
    }
}

}  // namespace
}  // namespace phc::test
