// The audio thread's frame arithmetic: the frame size from the output rate and
// the per-frame sample count from what the audio interface still holds.

#include <gtest/gtest.h>

#include "game/audio/AudioThread.h"

namespace {

using namespace game::audio;

TEST(AudioThread, FrameSizesRoundUpToAWholeSampleAndThenTo16) {
    struct Case {
        int32_t retraces, rate, perSecond, frame;
    };
    for (const Case& c : std::vector<Case>{{1, 22050, 60, 368},
                                           {1, 22050, 50, 448},
                                           {2, 22050, 60, 736},
                                           {1, 32000, 60, 544},
                                           {1, 44100, 60, 736},
                                           {1, 48000, 60, 800},
                                           {1, 960, 60, 16}}) {
        EXPECT_EQ(audioFrameSize(c.retraces, c.rate, c.perSecond), c.frame) << c.rate << "/" << c.perSecond;
    }
}

TEST(AudioThread, SampleCountsStayBetween352And472) {
    struct Case {
        uint32_t remainingBytes;
        int32_t count;
    };
    // 22,050 Hz at 60 retraces: frame 368, minimum 352, maximum 472.
    for (const Case& c : std::vector<Case>{{0, 464},
                                           {4 * 200, 352},  // 272 raised to the minimum
                                           {4 * 8, 464},
                                           {4 * 9, 448},
                                           {4 * 104, 368},
                                           {4 * 120, 352},
                                           {4 * 472, 352},
                                           // Beyond what the formula expects (it would wrap): clamped.
                                           {4 * 473, 352},
                                           {0x7FFFFFFFu, 352},
                                           {0xFFFFFFFFu, 352}}) {
        const int32_t count = audioFrameSampleCount(368, 352, c.remainingBytes);
        EXPECT_EQ(count, c.count) << c.remainingBytes;
        EXPECT_GE(count, 352);
        EXPECT_LE(count, 472);
        EXPECT_EQ(count % 16, 0);
    }
}

}  // namespace
