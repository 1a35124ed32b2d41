// The WhirlaLand rides frame by frame: which of them move on frozen frames,
// the teacups' bump (scale, decay, a sound and a push per racer inside) and
// their reach, the matrices built in the first viewport that sees a ride, the
// ferris wheel's hub and the cabin's lift, and the commands of each draw.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/WhirlaLandRides.h"
#include "tests/game/race/course/CoursePickupsTestSupport.h"

namespace whirla_land_rides_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

// Each test creates rides as callback tasks, advances them frame by frame and compares the task's
// fields in guest memory and the emitted commands with values worked out by hand. Creating a ride
// already runs one frame, so its angles may have moved before the first check. Position, yaw and
// hub tables are therefore written before the ride is created, while fields that a test wants to
// pin are overwritten afterwards.
constexpr int32_t kUnit = phc::test::kPickupUnit;

class Rides : public phc::test::PickupWorld {
protected:
    Rides() { course(4); }
    // The id picks the ride's table entry: id 3 reads its position 36 bytes in, at three words per
    // entry. The frame run here takes the new task through its init callback, so the caller gets a
    // task whose fields are filled.
    uint32_t ride(uint32_t init, uint16_t id = 0) {
        const uint32_t task = createCallbackTaskWithUserId(rdram(), init, 0, 100, id);
        frame();
        return task;
    }
    int16_t s16(uint32_t at) { return m().s16(at); }
    // Follows the request list through the link in each node's first word. The cap of 100 keeps a
    // list that loops back on itself from hanging the test.
    uint32_t sounds() {
        uint32_t count = 0;
        for (uint32_t node = m().u32(pendingPositionalSoundRequests); node != 0 && count < 100; node = m().u32(node)) {
            ++count;
        }
        return count;
    }
};

TEST_F(Rides, OnlyTheCarouselTurnsWhileFrozen) {
    const uint32_t carouselTask = ride(addr::initWhirlaLandCarousel);
    const uint32_t wheel = ride(addr::initWhirlaLandFerrisWheel);
    const uint32_t cabin = ride(addr::initWhirlaLandSpinningCabinRide);
    const uint32_t cup = ride(addr::initWhirlaLandTeacupBumper);
    struct Angles {
        int16_t carousel, wheel, spin, tiltX, tiltZ, cup;
    };
    auto angles = [&] {
        return Angles{s16(carouselTask + carousel::angle),     s16(wheel + ferris_wheel::angle),
                      s16(cabin + spinning_cabin::spinAngle),  s16(cabin + spinning_cabin::tiltPhaseX),
                      s16(cabin + spinning_cabin::tiltPhaseZ), s16(cup + teacup::angle)};
    };
    // The spin direction may be either sign, so the test reads it from the task and uses it as the
    // expected step.
    const int16_t spin = s16(cup + teacup::spin);
    ASSERT_TRUE(spin == 64 || spin == -64);
    // Three of the six frames are frozen: the carousel gains 6 x 4 = 24 in total, and the wheel 3
    // x 8 = 24.
    const bool frozenFrames[] = {false, true, true, false, true, false};
    for (const bool frozen : frozenFrames) {
        SCOPED_TRACE(frozen);
        const Angles before = angles();
        freeze(frozen);
        frame();
        const Angles after = angles();
        EXPECT_EQ(after.carousel, before.carousel + 4);
        EXPECT_EQ(after.wheel, before.wheel + (frozen ? 0 : 8));
        EXPECT_EQ(after.spin, before.spin + (frozen ? 0 : 0x60));
        EXPECT_EQ(after.tiltX, before.tiltX + (frozen ? 0 : 0x10));
        EXPECT_EQ(after.tiltZ, before.tiltZ + (frozen ? 0 : 4));
        // The cup's angle can wrap past the 16-bit range, so the expected sum is narrowed the same
        // way before comparing.
        EXPECT_EQ(after.cup, static_cast<int16_t>(before.cup + (frozen ? 0 : spin)));
    }
}

TEST_F(Rides, ATeacupBumpsEveryRacerInsideAndItsScaleDecaysInEightUpdates) {
    m().set_words(teacupBumperPositionTable + 12 * 3, {static_cast<uint32_t>(50 * kUnit), 0, 0});
    const uint32_t cup = ride(addr::initWhirlaLandTeacupBumper, 3);
    EXPECT_EQ(m().s32(cup + whirla_ride::position), 50 * kUnit);
    // Pins angle and spin so that the next update ends at angle 64, the angle the matrix checks
    // below use.
    store(rdram(), cup + teacup::angle, 0);
    store(rdram(), cup + teacup::spin, 64);
    // Racer 0 stands 10.0 from the cup's centre along x and racer 2 stands 12.0 away along z, so
    // each push shows on a different axis.
    place_racer(0, 50 * kUnit + 10 * kUnit, 0, 0);
    place_racer(2, 50 * kUnit, 0, 12 * kUnit);
    // Empties the request list, so the count below covers this one frame.
    m().set_u32(pendingPositionalSoundRequests, 0);
    const std::vector<Command> drawn = frame();
    EXPECT_EQ(sounds(), 2u) << "a sound per racer inside";
    EXPECT_GT(racer_x(0), 60 * kUnit) << "pushed out toward 44.0";
    EXPECT_GT(m().s32(racePlayerRecord(2) + race_player::positionZ), 12 * kUnit);
    EXPECT_EQ(s16(cup + teacup::bumpScale), 0x1700) << "set to 0x1800 and decayed in the same update";
    // The matrix of that frame: columns 0 and 2 scaled, column 1 not.
    const uint32_t local = cup + 0xB8;
    // Matrix entries take 4096 as 1.0, so a scale of 0x1700 is 1.4375. The sine and cosine entries
    // carry it, while the vertical entry at offset 8 stays exactly 4096.
    EXPECT_EQ(m().s16(local + 0), static_cast<int16_t>(int64_t{fixedCosine(rdram(), 64)} * 0x1700 / 4096));
    EXPECT_EQ(m().s16(local + 8), 4096);
    EXPECT_EQ(m().s16(local + 4), static_cast<int16_t>(-int64_t{fixedSine(rdram(), 64)} * 0x1700 / 4096));
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[4], (Command{0x06000000, 0x0200C910}));
    EXPECT_EQ(drawn[3].w1, m().u32(cup + teacup::cupMatrix));
    // Both racers must leave before the decay is measured, since another bump would set the scale
    // back to 0x1800.
    place_racer(0, 900 * kUnit, 0, 0);
    place_racer(2, 900 * kUnit, 0, 0);
    // Seven steps of 0x100 take the scale from 0x1700 to 0x1000, which is 1.0. With the step in
    // the bump's own frame that makes eight.
    for (int f = 1; f <= 7; ++f) {
        frame();
        EXPECT_EQ(s16(cup + teacup::bumpScale), 0x1700 - 0x100 * f);
    }
    frame();
    EXPECT_EQ(s16(cup + teacup::bumpScale), 0x1000) << "and stays at rest";
}

TEST_F(Rides, ATeacupFarFromEveryFocusNeitherSpinsNorCollides) {
    m().set_words(teacupBumperPositionTable, {static_cast<uint32_t>(1537 * kUnit), 0, 0});
    const uint32_t cup = ride(addr::initWhirlaLandTeacupBumper, 0);
    const int16_t angle = s16(cup + teacup::angle);
    // Only 5.0 from the cup's centre and so well within its reach: the racer stays put in the
    // first frame because the ride is too far from the cameras.
    place_racer(1, 1542 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(s16(cup + teacup::angle), angle);
    EXPECT_EQ(racer_x(1), 1542 * kUnit);
    EXPECT_EQ(s16(cup + teacup::bumpScale), 0x1000);
    for (uint32_t v = 0; v < 4; ++v) {
        // Puts each camera at 1.0 plus one raw unit, which leaves a distance of 1536.0 less
        // 1/65536, the largest that still counts as near.
        world.place_camera(v, 1537 * kUnit - 1536 * kUnit + 1, 0, 0);
    }
    frame();
    EXPECT_EQ(s16(cup + teacup::angle), static_cast<int16_t>(angle + s16(cup + teacup::spin)))
        << "just within 1536.0 of a focus";
    EXPECT_NE(racer_x(1), 1542 * kUnit);
}

TEST_F(Rides, ARideCulledInTheFirstViewportIsBuiltInTheSecondAndSharedLater) {
    const uint32_t task = ride(addr::initWhirlaLandCarousel);
    world.place_camera(0, 9000 * kUnit, 0, 0);
    // Drops what the frame inside ride() took from the scratch, so the use checked below comes
    // from these views.
    game::resetRenderScratchAllocator(rdram());
    const std::vector<std::vector<Command>> views = frame_views(3);
    EXPECT_TRUE(views[0].empty());
    ASSERT_EQ(views[1].size(), 9u);
    EXPECT_EQ(views[2], views[1]);
    // One turning matrix and two bob matrices of 64 bytes each. Building them again for the third
    // viewport would give 6 x 64.
    EXPECT_EQ(m().u32(displayListScratchUsed), 3u * 64);
    const uint32_t turning = m().u32(task + carousel::turningMatrix);
    EXPECT_EQ(views[1][3], (Command{0x01020040, turning}));
    EXPECT_EQ(views[1][4], (Command{0x06000000, 0x0200C1C8}));
    EXPECT_EQ(views[1][5], (Command{0x01020040, m().u32(task + carousel::bobMatrixA)}));
    EXPECT_EQ(views[1][6], (Command{0x06000000, 0x0200C6A0}));
    EXPECT_EQ(views[1][8], (Command{0x06000000, 0x0200C7D8}));
    // The horses: 8.0 -/+ 8.0 x sine of 16 x the angle (4 after one update).
    const int32_t s = fixedSine(rdram(), 4 * 16);
    // A sine of 1.0 is 4096, and 4096 x 0x80 is 0x80000, or 8.0 in 16.16. The two horses take
    // opposite signs and so mirror each other about the height 8.0.
    EXPECT_EQ(m().s32(task + 0xF8 + kFixedTransformTranslationOffset + 4), 0x80000 - s * 0x80) << "bob A";
    EXPECT_EQ(m().s32(task + 0xD8 + kFixedTransformTranslationOffset + 4), 0x80000 + s * 0x80) << "bob B";
    // Every viewport culling it: it keeps turning, writes nothing.
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, 9000 * kUnit, 0, 0);
    }
    const int16_t angle = s16(task + carousel::angle);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(s16(task + carousel::angle), angle + 4);
}

TEST_F(Rides, TheWheelTurnsAboutItsHubAndTheCabinStands256Up) {
    m().set_words(ferrisWheelPositionTable, {static_cast<uint32_t>(10 * kUnit), 0, 0});
    m().set_u16(ferrisWheelYawTable, 1024);
    // With a yaw of 1024, a quarter turn, the hub's z offset of 6.0 swings onto x. The wheel ends
    // at x = 10.0 + 6.0 = 16.0 and z = 0, and the height of 40.0 is unchanged.
    m().set_words(ferrisWheelHubOffset, {0, static_cast<uint32_t>(40 * kUnit), static_cast<uint32_t>(6 * kUnit)});
    const uint32_t wheel = ride(addr::initWhirlaLandFerrisWheel);
    m().set_words(spinningCabinRidePositionTable, {0, static_cast<uint32_t>(2 * kUnit), 0});
    const uint32_t cabin = ride(addr::initWhirlaLandSpinningCabinRide);
    const std::vector<Command> drawn = frame();
    ASSERT_EQ(drawn.size(), 7u + 7u);
    // The wheel's translation: the ride plus the hub turned a quarter (z row (sin, 0, cos)).
    const uint32_t t = wheel + 0xB8 + kFixedTransformTranslationOffset;
    EXPECT_EQ(m().s32(t), 10 * kUnit + 6 * kUnit);
    EXPECT_EQ(m().s32(t + 4), 40 * kUnit);
    EXPECT_EQ(m().s32(t + 8), 0);
    EXPECT_EQ(s16(wheel + ferris_wheel::yaw), 1024);
    const uint32_t c = cabin + 0xB8 + kFixedTransformTranslationOffset;
    EXPECT_EQ(m().s32(c + 4), 2 * kUnit + 256 * kUnit);
    EXPECT_EQ(s16(cabin + spinning_cabin::baseYaw), 0);
    std::vector<uint32_t> lists;
    for (const Command& command : drawn) {
        if (command.w0 == 0x06000000) {
            lists.push_back(command.w1);
        }
    }
    // Sorted so that the check holds whichever ride is drawn first.
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists, (std::vector<uint32_t>{0x0200CC20, 0x0200CE48, 0x0200CFB0, 0x0200D3A8}));
}

}  // namespace whirla_land_rides_test
