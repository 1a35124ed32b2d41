// The grab machine and the aerial trick modes on the race harness: one table
// over the 34 modes (entry motion, the angles at the start and the end of the
// progress forward and riding backward, the frame badLanding clears), the
// touchdowns through the trick post-update (mode 13 in its 30th and 31st
// frame, a motion-only trick around its motion's end), the special curves
// frame by frame, the sparkles (odd frames, no ghosts, a full pool), the grabs
// (button precedence, early and late ids, release and hold timing, computer
// racers, riding backward, the touchdown at the release's end) and a substate
// outside the table.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/racer/RacerPostUpdate.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/game/race/racer/modes/RacerRidingTestSupport.h"

namespace racer_modes_test::trick_test {

using game::race_player::mode;

// In the harness's 16.16 units (kUnit is 0x10000) this is a height of 128.0, so a racer climbing
// from here does not meet the flat course at height 0 until a test moves it down.
constexpr int32_t kHigh = 0x800000;
// A marker placed in the trick angles before a handler runs. It is 1365, a value no row of the
// table below expects, so finding it afterwards shows that the mode left that axis alone.
constexpr int16_t kUnwritten = 0x555;

// Pairs each trick mode with the function that updates it, so that the tests can call one handler
// without the whole racer update. Modes 14, 22 to 30 and 40 have no entry; 14 is the crash the
// touchdown tests look for.
const std::pair<int16_t, phc::continuation::FunctionId> kHandlers[] = {
    {13, game::fn::updateRacePlayerMode13AerialTrick}, {15, game::fn::updateRacePlayerMode15AerialTrick},
    {16, game::fn::updateRacePlayerMode16AerialTrick}, {17, game::fn::updateRacePlayerMode17AerialTrick},
    {18, game::fn::updateRacePlayerMode18AerialTrick}, {19, game::fn::updateRacePlayerMode19AerialTrick},
    {20, game::fn::updateRacePlayerMode20AerialTrick}, {21, game::fn::updateRacePlayerMode21AerialTrick},
    {31, game::fn::updateRacePlayerMode31AerialTrick}, {32, game::fn::updateRacePlayerMode32AerialTrick},
    {33, game::fn::updateRacePlayerMode33AerialTrick}, {34, game::fn::updateRacePlayerMode34AerialTrick},
    {35, game::fn::updateRacePlayerMode35AerialTrick}, {36, game::fn::updateRacePlayerMode36AerialTrick},
    {37, game::fn::updateRacePlayerMode37AerialTrick}, {38, game::fn::updateRacePlayerMode38AerialTrick},
    {39, game::fn::updateRacePlayerMode39AerialTrick}, {41, game::fn::updateRacePlayerMode41AerialTrick},
    {42, game::fn::updateRacePlayerMode42AerialTrick}, {43, game::fn::updateRacePlayerMode43AerialTrick},
    {44, game::fn::updateRacePlayerMode44AerialTrick}, {45, game::fn::updateRacePlayerMode45AerialTrick},
    {46, game::fn::updateRacePlayerMode46AerialTrick}, {47, game::fn::updateRacePlayerMode47AerialTrick},
    {48, game::fn::updateRacePlayerMode48AerialTrick}, {49, game::fn::updateRacePlayerMode49AerialTrick},
    {50, game::fn::updateRacePlayerMode50AerialTrick}, {51, game::fn::updateRacePlayerMode51AerialTrick},
    {52, game::fn::updateRacePlayerMode52AerialTrick}, {53, game::fn::updateRacePlayerMode53AerialTrick},
    {54, game::fn::updateRacePlayerMode54AerialTrick}, {55, game::fn::updateRacePlayerMode55AerialTrick},
    {56, game::fn::updateRacePlayerMode56AerialTrick}, {57, game::fn::updateRacePlayerMode57AerialTrick}};

// Looks the mode up by a linear search. An unknown mode records a failure without stopping the
// test, and mode 13's handler is returned so that the caller still has something to run. This also
// catches a racer that has left its trick, since trickFrame reads the mode anew each frame.
phc::continuation::FunctionId handlerOf(int16_t m) {
    for (const auto& [number, id] : kHandlers) {
        if (number == m) {
            return id;
        }
    }
    ADD_FAILURE() << "no trick mode " << m;
    return kHandlers[0].second;
}

// Every motion with 3 keyframes, the motion-only tricks' (35 and 40) with
// `last`.
std::vector<int16_t> motions(int16_t last = 4) {
    // 41 entries make motions 0 to 40 valid, and 40 is the highest entry motion in the
    // expectations. Motion 35 also opens modes 33, 34, 37 and 51, so changing its length reaches
    // beyond the motion-only tricks.
    std::vector<int16_t> counts(41, 3);
    counts[40] = last;
    counts[35] = last;
    return counts;
}

// Racer 0 entering trick mode `m` high in the air, climbing without gravity
// (the tests choose the touchdown).
void enter(ModeWorld& w, int16_t m, bool backward = false) {
    // The default motion block is installed here, so a test that wants other keyframe counts must
    // call useMotions again after this function.
    auto& r = w.world;
    w.useMotions(motions());
    r.set16(0, mode, m);
    r.set16(0, subMode, 0);
    // skipLanding is set as a takeoff leaves it. A test that wants a touchdown has to clear it
    // first, because the first ground contact is otherwise ignored.
    r.set32(0, stateFlags, (backward ? flag::ridingBackward : 0) | flag::inFlight | flag::skipLanding);
    r.set32(0, positionY, kHigh);
    r.set32(0, velocityY, 0x10000);
    // This tuning slot supplies the gravity of a trick flight. At 0 the upward speed stays
    // 0x10000, so the height after one frame is exactly kHigh + 0x10000, which the entry check
    // relies on.
    r.set32(0, tuningSlot2, 0);
    for (const uint32_t angle : {trickRotationX, trickRotationY, trickRotationZ}) {
        r.set16(0, angle, kUnwritten);
    }
}

// One frame of the trick: the driver clears badLanding before the handler.
void trickFrame(ModeWorld& w) {
    auto& r = w.world;
    // Calling the handler directly bypasses the driver, so its clearing is done here. Without it a
    // flag raised in an earlier frame would remain set, and unfinished() could not tell which
    // frame raised it.
    r.set32(0, stateFlags, r.u32(0, stateFlags) & ~(flag::badLanding | flag::keepTrickRotation));
    w.run(handlerOf(r.s16(0, mode)));
}
bool unfinished(ModeWorld& w) { return (w.world.u32(0, stateFlags) & flag::badLanding) != 0; }

// What the game's description gives for each mode: the entry motion, the
// angles written with the progress at its end (forward, riding backward;
// kUnwritten where the mode writes none) and the frame badLanding first stays
// clear (0: the motion-only tricks).
struct TrickExpectation {
    // The three angles are in the order X, Y, Z, matching trickRotationX, trickRotationY and
    // trickRotationZ. clearFrame counts handler calls from 1, the entry frame being frame 1.
    int16_t mode, entryMotion;
    int16_t forward[3], backward[3];
    int clearFrame;
};
constexpr int16_t U = kUnwritten;
// An angle of 4096 is one full turn, so -12288 is three turns the other way. A 0 differs from U:
// the mode does write that axis, but it stands at 0 in this setup, as for the twists of 37 and 51,
// which follow a frame count and have not begun. Mode 48's 91 is likewise the first step of a
// count, 1 * 4096 / 45 = 91.
const TrickExpectation kExpected[] = {
    {13, 4, {4096, U, U}, {4096, U, U}, 31},
    {15, 4, {-4096, U, U}, {-4096, U, U}, 31},
    {16, 4, {U, -4096, U}, {U, 4096, U}, 33},
    {17, 4, {U, 4096, U}, {U, -4096, U}, 34},
    {18, 4, {4096, -4096, U}, {4096, 4096, U}, 38},
    {19, 4, {4096, 4096, U}, {4096, -4096, U}, 38},
    {20, 4, {-4096, -4096, U}, {-4096, 4096, U}, 38},
    {21, 4, {-4096, 4096, U}, {-4096, -4096, U}, 38},
    {31, 21, {U, 8192, U}, {U, -8192, U}, 45},
    {32, 40, {U, U, U}, {U, U, U}, 0},
    {33, 35, {-12288, 0, U}, {-12288, 0, U}, 58},
    {34, 35, {4096, 16384, U}, {4096, -16384, U}, 47},
    {35, 21, {U, U, 8192}, {U, U, -8192}, 45},
    {36, 21, {U, 12288, U}, {U, -12288, U}, 47},
    {37, 35, {U, 0, 8192}, {U, 0, -8192}, 45},
    {38, 35, {U, U, U}, {U, U, U}, 0},
    {39, 4, {4096, U, U}, {4096, U, U}, 52},
    {41, 4, {8192, U, U}, {8192, U, U}, 49},
    {42, 4, {U, U, 8192}, {U, U, 8192}, 49},
    {43, 4, {U, 16384, U}, {U, 16384, U}, 49},
    {44, 23, {U, 8192, U}, {U, -8192, U}, 45},
    {45, 4, {8192, 0, U}, {8192, 0, U}, 49},
    {46, 27, {U, 20480, U}, {U, -20480, U}, 55},
    {47, 25, {U, 8192, U}, {U, -8192, U}, 45},
    {48, 21, {U, 91, -12288}, {U, 91, 12288}, 45},
    {49, 4, {-12288, U, U}, {-12288, U, U}, 55},
    {50, 25, {U, 8192, U}, {U, -8192, U}, 45},
    {51, 35, {U, 0, -12288}, {U, 0, 12288}, 49},
    {52, 27, {U, 12288, U}, {U, -12288, U}, 45},
    {53, 25, {U, 6144, U}, {U, -6144, U}, 45},
    {54, 40, {U, U, U}, {U, U, U}, 0},
    {55, 4, {U, 8192, U}, {U, -8192, U}, 45},
    {56, 4, {U, 20480, U}, {U, -20480, U}, 49},
    {57, 4, {-20480, U, U}, {-20480, U, U}, 49},
};

TEST(RacerTricks, EveryModesEntryAnglesAndUnfinishedFrames) {
    std::optional<ModeWorld> one;
    for (const TrickExpectation& e : kExpected) {
        SCOPED_TRACE(testing::Message() << "mode " << e.mode);
        // Confirms that the game's own trick table knows the mode before its handler is called
        // directly.
        ASSERT_NE(game::raceAerialTrick(e.mode), nullptr);
        // The entry frame: the entry motion, and every eased angle 0.
        one.reset();
        // Each part of the check gets a new world, so angles, flags and counts from one mode or
        // direction cannot leak into the next.
        ModeWorld& w = one.emplace();
        auto& r = w.world;
        enter(w, e.mode);
        trickFrame(w);
        EXPECT_EQ(r.s16(0, motionNumber), e.entryMotion);
        EXPECT_EQ(r.s16(0, subMode), 1);
        EXPECT_NE(r.u32(0, stateFlags) & flag::inFlight, 0u);
        EXPECT_EQ(r.s32(0, positionY), kHigh + 0x10000) << "the entry frame already moves the racer";
        const uint32_t angles[3] = {trickRotationX, trickRotationY, trickRotationZ};
        for (int k = 0; k < 3; ++k) {
            // Axes marked U still hold the marker here and are passed over. Mode 48 is left out
            // because its yaw is already 91 after the entry frame, not 0.
            if (e.forward[k] != U && e.mode != 48) {
                EXPECT_EQ(r.s16(0, angles[k]), 0) << "axis " << k << " at the start";
            }
        }
        // The angles with the progress at its end, forward and backward.
        for (const bool backward : {false, true}) {
            SCOPED_TRACE(backward ? "riding backward" : "forward");
            one.reset();
            ModeWorld& v = one.emplace();
            enter(v, e.mode, backward);
            // Sub-mode 1 skips the entry, which would restart the trick, and a timer of 1024 puts
            // the progress at its end. One handler call then writes the final angles without
            // playing the flight.
            v.world.set16(0, subMode, 1);
            v.world.set32(0, modeTimer, 1024);
            trickFrame(v);
            const int16_t* want = backward ? e.backward : e.forward;
            for (int k = 0; k < 3; ++k) {
                // For an axis marked U this comparison checks that the marker survived, so a mode
                // that starts writing an extra axis fails here.
                EXPECT_EQ(v.world.s16(0, angles[k]), want[k]) << "axis " << k;
            }
        }
        // The frame badLanding first stays clear.
        one.reset();
        ModeWorld& f = one.emplace();
        enter(f, e.mode);
        int cleared = 0;
        // The limit of 70 lies above the latest expected frame, 58 for mode 33, so a trick that
        // does not clear the flag ends the loop with 0 instead of running on.
        for (int frame = 1; frame <= 70 && cleared == 0; ++frame) {
            trickFrame(f);
            // Motion-only tricks are excluded because their flag clears, comes back for one frame
            // and clears again, so a single frame number cannot describe them. Their count stays
            // 0, which is what their rows hold; the touchdown test covers their pattern.
            if (!unfinished(f) && e.clearFrame != 0) {
                cleared = frame;
            }
        }
        EXPECT_EQ(cleared, e.clearFrame);
    }
}

// The trick post-update after `frames` frames of trick `m`, touching down.
int16_t touchDownAfter(int16_t m, int frames, int16_t motionKeyframes = 4) {
    // The flight is played with handler calls alone, and the post-update then runs once on its
    // own. No further handler call comes between, so the landing is judged by the badLanding flag
    // that the last trick frame left: the result is 14 for a crash and 0 for a return to riding.
    ModeWorld w;
    enter(w, m);
    w.useMotions(motions(motionKeyframes));
    for (int f = 0; f < frames; ++f) {
        trickFrame(w);
    }
    auto& r = w.world;
    // While skipLanding is set the post-update treats a contact as the first one and ignores it,
    // and the racer would stay in its trick.
    r.set32(0, stateFlags, r.u32(0, stateFlags) & ~flag::skipLanding);
    r.set32(0, positionY, 0);
    // Puts the racer's lower point 6.0 below the flat course, so the post-update finds a ground
    // contact.
    r.set32(0, lowerPositionY, -0x60000);
    game::updateRacePlayerPostUpdateAirborneTrick(r.rdram(), r.racer(0), racer_test::kWorkArea);
    return r.s16(0, mode);
}

TEST(RacerTricks, TouchdownsCrashWhileUnfinishedAndLandAfter) {
    // Mode 13 clears badLanding in frame 31, so these two calls stand on either side of that
    // boundary.
    EXPECT_EQ(touchDownAfter(13, 30), 14) << "mode 13 in its 30th frame";
    EXPECT_EQ(touchDownAfter(13, 31), 0) << "and in its 31st";
    // A motion-only trick with a motion of N keyframes: unfinished in frames
    // 1 to N - 1, finished in N, unfinished in N + 1, finished from N + 2.
    for (const int16_t n : {int16_t{3}, int16_t{5}}) {
        SCOPED_TRACE(n);
        std::optional<ModeWorld> one;
        ModeWorld& w = one.emplace();
        enter(w, 32);
        // Replaces the 4-keyframe block that enter installed; the expected pattern depends on n.
        w.useMotions(motions(n));
        std::vector<bool> flags;
        for (int f = 1; f <= n + 3; ++f) {
            trickFrame(w);
            flags.push_back(unfinished(w));
            EXPECT_EQ(w.world.u32(0, stateFlags) & flag::keepTrickRotation, 0u);
        }
        // With n = 3 the six frames read unfinished, unfinished, finished, unfinished, finished,
        // finished: n - 1 flagged frames followed by the four values added below, which matches
        // the n + 3 frames played.
        std::vector<bool> want(static_cast<size_t>(n - 1), true);
        want.insert(want.end(), {false, true, false, false});
        EXPECT_EQ(flags, want);
        // Releases this world before touchDownAfter builds its own, so two of them are not held at
        // once.
        one.reset();
        EXPECT_EQ(touchDownAfter(32, n, n), 0) << "clean in frame N";
        EXPECT_EQ(touchDownAfter(32, n + 1, n), 14) << "a crash in frame N + 1";
    }
}

TEST(RacerTricks, TheSpecialCurvesFrameByFrame) {
    // Plays a mode from its entry in a world of its own and hands the callback the frame number,
    // counted from 1, with the state after that frame.
    const auto run = [](int16_t m, int frames, auto&& each) {
        ModeWorld w;
        enter(w, m);
        for (int f = 1; f <= frames; ++f) {
            trickFrame(w);
            each(f, w.world);
        }
    };
    // Mode 33's yaw: 128 a frame, one turn in the 33rd frame, then held.
    run(33, 40, [](int f, racer_test::RacerWorld& r) {
        // The count is 0 in the entry frame, hence f - 1: frame 2 gives 128, frame 33 gives 32 *
        // 128 = 4096, and the minimum holds it there.
        EXPECT_EQ(r.s16(0, trickRotationY), std::min(128 * (f - 1), 4096)) << f;
    });
    // Mode 48's count ramp: held at one turn from the 45th frame.
    run(48, 50, [](int f, racer_test::RacerWorld& r) {
        // Here the entry frame already counts as 1. The division truncates, so frame 1 gives 91,
        // frame 30 gives 2730 and frame 45 exactly 4096.
        EXPECT_EQ(r.s16(0, trickRotationY), std::min(f, 45) * 4096 / 45) << f;
        if (f == 30) {
            // The trick enters with motion 21, so by this frame a second motion has taken over.
            EXPECT_EQ(r.s16(0, motionNumber), 22);
        }
    });
    // Mode 39: 21 flagged frames of the first phase, then 30 more.
    run(39, 60, [](int f, racer_test::RacerWorld& r) {
        // 21 flagged frames and 30 more make 51, which agrees with the clear frame of 52 in the
        // table.
        EXPECT_EQ((r.u32(0, stateFlags) & flag::badLanding) != 0, f <= 51) << f;
        if (f == 22) {
            EXPECT_EQ(r.s16(0, trickRotationX), 0) << "the second flip starts at 0";
        }
        if (f == 40) {
            // The second flip turns the opposite way at 128 a frame from its zero in frame 22, so
            // 18 frames later it stands at -2304.
            EXPECT_EQ(r.s16(0, trickRotationX), -128 * 18);
        }
    });
    // Mode 43's pitch: -896 after 8 frames, held, -960 at count 35, 0 at 50.
    run(43, 60, [](int f, racer_test::RacerWorld& r) {
        // This curve is on the racer's own pitch, not on a trick angle, and its count is 0 in the
        // entry frame. Count 7 gives -896, which holds through count 34; count 35 steps to 64 * 35
        // - 3200 = -960, and from there it rises by 64 a frame to 0 at count 50.
        const int c = f - 1;
        int16_t want = -896;
        if (c <= 7) {
            want = static_cast<int16_t>(-128 * c);
        } else if (c >= 35) {
            want = static_cast<int16_t>(64 * std::min(c, 50) - 3200);
        }
        EXPECT_EQ(r.s16(0, pitch), want) << f;
    });
    // Mode 45's fold: out to one turn and back as the flip completes.
    int16_t widest = 0;
    run(45, 60, [&](int f, racer_test::RacerWorld& r) {
        // The peak is collected over all 60 frames because the fold is back at 0 by the end, where
        // a look at the last frame alone would miss it.
        widest = std::max(widest, r.s16(0, trickRotationY));
        if (f == 60) {
            EXPECT_EQ(r.s16(0, trickRotationY), 0) << "back";
            EXPECT_EQ(r.s16(0, trickRotationX), 8192);
        }
    });
    // 3968 is 128 short of a full turn. Angles are sampled once a frame, so the peak may fall
    // between two samples, and a range is checked instead of exactly 4096.
    EXPECT_GT(widest, 3968) << "out to about one turn";
    EXPECT_LE(widest, 4096);
    // The twists of 37 and 51: a quarter turn by count 16, unwound over 31 to 38.
    for (const int16_t m : {int16_t{37}, int16_t{51}}) {
        // The two modes share one twist curve with opposite signs: 37 turns negative and 51
        // positive.
        const int sign = m == 37 ? -1 : 1;
        run(m, 45, [&](int f, racer_test::RacerWorld& r) {
            int want = 0;
            if (f >= 9 && f <= 16) {
                // Frame 9 gives 128 and frame 16 gives 1024, a quarter of 4096.
                want = 128 * (f - 8);
            } else if (f > 16 && f < 31) {
                want = 1024;
            } else if (f >= 31 && f <= 38) {
                // Frame 31 gives 896 and frame 38 gives 0, so the unwinding takes the same eight
                // steps as the twist.
                want = 1024 - 128 * (f - 30);
            }
            EXPECT_EQ(r.s16(0, trickRotationY), sign * want) << m << " frame " << f;
        });
    }
}

TEST(RacerTricks, TheTrickAnglesReturnToZeroTheFrameAfterTouchdown) {
    ModeWorld w;
    enter(w, 41);
    for (int f = 0; f < 40; ++f) {
        trickFrame(w);
    }
    auto& r = w.world;
    // Makes sure there is an angle to return from; with a zero here the checks after the frame
    // would prove nothing.
    ASSERT_NE(r.s16(0, trickRotationX), 0);
    // Sets by hand the state of a racer already back in riding. Sub-mode 1 avoids the riding
    // entry, and zeroed flags leave keepTrickRotation clear.
    r.set16(0, mode, 0);
    r.set16(0, subMode, 1);
    r.set32(0, stateFlags, 0);
    // A whole racer frame is needed, since calling one mode's handler would leave out the driver's
    // part of the work.
    w.frame();
    EXPECT_EQ(r.s16(0, trickRotationX), 0);
    EXPECT_EQ(r.s16(0, trickRotationY), 0);
    EXPECT_EQ(r.s16(0, trickRotationZ), 0);
}

TEST(RacerTricks, SparklesOnOddFramesNeverForGhostsAndAFullPoolChangesNothing) {
    const auto sparklesOf = [](bool ghost, bool fullPool, std::vector<int32_t>* trace) {
        ModeWorld w;
        auto& r = w.world;
        // Gives the run a newly set up task pool, so that the free count read below starts from a
        // known state.
        game::initCallbackTaskScheduler(r.rdram(), 1);
        if (fullPool) {
            // Takes tasks until creation returns 0, the sign that none is left; the trick then has
            // to run without its sparkles.
            while (game::createCallbackTask(r.rdram(), game::addr::noopCallbackTask, 5, 10) != 0) {
            }
        }
        enter(w, 13);
        r.set8(0, isGhost, ghost ? 1 : 0);
        int created = 0;
        for (int f = 0; f < 10; ++f) {
            // The handler looks at the parity of the game's frame counter. Starting from 100 makes
            // the counter odd exactly when f is odd, which gives five sparkles in ten frames.
            r.memory().set_u16(game::gameFrameCounter, static_cast<uint16_t>(100 + f));
            const int before = r.memory().u16(game::callbackTaskFreeTotal);
            trickFrame(w);
            // A sparkle is detected as a drop in the number of free tasks across the handler call,
            // so its own data need not be inspected.
            const int made = before - r.memory().u16(game::callbackTaskFreeTotal);
            EXPECT_EQ(made, !ghost && !fullPool && f % 2 == 1 ? 1 : 0) << f;
            created += made;
            if (trace != nullptr) {
                // Angle, progress and flags are recorded each frame. Comparing the two lists shows
                // that a failed task creation does not disturb the trick at any step, not just at
                // its end.
                trace->push_back(r.s16(0, trickRotationX));
                trace->push_back(r.s32(0, modeTimer));
                trace->push_back(static_cast<int32_t>(r.u32(0, stateFlags)));
            }
        }
        return created;
    };
    std::vector<int32_t> normal, starved;
    EXPECT_EQ(sparklesOf(false, false, &normal), 5);
    EXPECT_EQ(sparklesOf(true, false, nullptr), 0);
    EXPECT_EQ(sparklesOf(false, true, &starved), 0);
    EXPECT_EQ(starved, normal) << "the trick goes on unchanged";
}

TEST(RacerTricks, EveryTakeoffCodeFliesItsTrickOnTheHarnessAndLandsCleanOrCrashesByItsFrames) {
    std::optional<ModeWorld> one;
    for (int code = 1; code <= 34; ++code) {
        // A long flight lands every trick finished; a short one lands them unfinished.
        for (const int32_t gravity : {0x1000, 0x8000}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " gravity " << gravity);
            one.reset();
            ModeWorld& w = one.emplace();
            auto& r = w.world;
            w.useMotions(motions());
            // A computer racer chooses its trick from the random table, so the trick can be
            // selected without stick input.
            r.set8(0, cpuControlled, 1);
            r.set8(0, cpuFullCharge, 1);
            r.set8(0, cpuTrickMask, 0xFF);
            // Filling the whole table with one value makes the drawn code the same wherever the
            // game reads from.
            for (uint32_t k = 0; k < 256; ++k) {
                r.memory().set_u8(game::randomTable + k, static_cast<uint8_t>(code));
            }
            // Starts in the middle of a charge, past the entry of mode 2, so that the next frame
            // is the takeoff.
            r.set16(0, mode, 2);
            r.set16(0, subMode, 1);
            r.set32(0, modeTimer, 0x40000);
            r.set32(0, stateFlags, flag::jumpCharging);
            r.set32(0, tuningSlot2, gravity);
            w.frame();  // the takeoff
            // The mode is read back from the racer instead of being derived from the code, so this
            // test does not fix which code leads to which trick.
            const int16_t trick = r.s16(0, mode);
            ASSERT_NE(game::raceAerialTrick(trick), nullptr);
            const TrickExpectation* e = nullptr;
            for (const TrickExpectation& x : kExpected) {
                // Keeps the matching row. Each mode appears once in the table, so running on to
                // its end does not change the choice.
                e = x.mode == trick ? &x : e;
            }
            ASSERT_NE(e, nullptr);
            int frames = 0;
            // The takeoff frame is not counted, so frame 1 is the trick's entry frame and the last
            // one counted is the touchdown. That is the same numbering clearFrame uses. The limit
            // of 400 ends a flight that does not come down.
            while (r.s16(0, mode) == trick && frames < 400) {
                w.frame();
                ++frames;
            }
            ASSERT_LT(frames, 400) << "the trick landed";
            // The touchdown frame's own flag decides: the post-update saw the
            // handler's badLanding of that frame.
            const bool crashExpected =
                e->clearFrame != 0 ? frames < e->clearFrame : (frames >= 1 && frames <= 3) || frames == 5;
            // For motion-only tricks the motions have 4 keyframes here, so the flagged frames are
            // 1 to 3 and 5, and a touchdown in frame 4 or from frame 6 on is clean. Other tricks
            // crash when they land before their clear frame.
            EXPECT_EQ(r.s16(0, mode), crashExpected ? 14 : 0) << "after " << frames << " frames";
            // Guards the test itself: the strong gravity must land before the clear frame and the
            // weak one after it, otherwise one outcome would go unchecked. Motion-only tricks are
            // exempt because they finish within a few frames, so even the short flight may land
            // clean.
            if (e->clearFrame != 0) {
                EXPECT_EQ(crashExpected, gravity == 0x8000) << "the two flights cover both outcomes";
            }
        }
    }
}

// ---- Grabs ----

// Racer 0 in flight with the grab machine reset, motions of `keyframes`.
void startFlight(ModeWorld& w, int16_t keyframes = 3) {
    // All motions get the same length, so the timing of a grab's start and release does not depend
    // on the button.
    std::vector<int16_t> counts(41, keyframes);
    w.useMotions(counts);
    game::resetRacePlayerTrickSubstate(w.world.rdram(), w.world.racer(0));
}
// One frame of the machine with these buttons held (and newly pressed).
void grabFrame(ModeWorld& w, uint32_t held, uint32_t pressed) {
    auto& r = w.world;
    // Held and newly pressed buttons are given separately, because a new press starts a grab while
    // holding keeps it going. A press is passed in both; the later frames of a hold pass 0 as
    // pressed.
    r.set32(0, heldButtons, held);
    r.set32(0, pressedButtons, pressed);
    // Clears the flag as the driver would, so that a set flag afterwards comes from this call of
    // the machine.
    r.set32(0, stateFlags, r.u32(0, stateFlags) & ~flag::badLanding);
    w.run(game::fn::updateRacePlayerTrickSubstate);
}

struct PressCase {
    std::string name;
    // The id for a press from the seventh frame on is odd; a press up to the sixth gives lateId +
    // 1.
    uint32_t pressed;
    int16_t button, lateId;
};

TEST(RacerGrabs, CDownBeatsCUpBeatsCLeftBeatsCRightAndEarlyPressesGiveTheEvenId) {
    const std::vector<PressCase> cases = {
        {"C-right", 0x1, 1, 1},
        {"C-left", 0x2, 2, 3},
        {"C-up", 0x8, 8, 7},
        {"C-down", 0x4, 4, 5},
        {"C-right and C-left", 0x3, 2, 3},
        {"C-left and C-up", 0xA, 8, 7},
        {"C-up and C-down", 0xC, 4, 5},
        {"all four", 0xF, 4, 5},
    };
    std::optional<ModeWorld> one;
    for (const PressCase& c : cases) {
        // These are the two sides of the boundary: C-right gives id 2 in frame 6 and id 1 in frame
        // 7.
        for (const int pressFrame : {6, 7}) {
            SCOPED_TRACE(testing::Message() << c.name << " in Start frame " << pressFrame);
            one.reset();
            ModeWorld& w = one.emplace();
            startFlight(w);
            // Idle frames advance the machine's start count, so the press falls in exactly the
            // frame named; for pressFrame 6 there are five of them.
            for (int f = 1; f < pressFrame; ++f) {
                grabFrame(w, 0, 0);
            }
            grabFrame(w, c.pressed, c.pressed);
            EXPECT_EQ(w.world.s16(0, grabButton), c.button);
            EXPECT_EQ(w.world.s16(0, grabTrickId), pressFrame == 6 ? c.lateId + 1 : c.lateId);
            EXPECT_EQ(w.world.s16(0, trickSubstate), 1);
            // A grab is unfinished from the frame of the press itself, so touching down at once
            // would already be a crash.
            EXPECT_TRUE(unfinished(w));
        }
    }
}

TEST(RacerGrabs, HoldingCountsFromTheStartMotionsEndAndLettingGoReleasesThen) {
    // Held: 1 in the frame the start motion ends, nothing in the next, then 1
    // a frame; a re-press after letting go changes nothing.
    ModeWorld w;
    startFlight(w);
    grabFrame(w, 0x4, 0x4);
    std::vector<int16_t> counts;
    for (int f = 0; f < 7; ++f) {
        grabFrame(w, 0x4, 0);
        counts.push_back(w.world.s16(0, grabHoldFrames));
    }
    // The search starts from the first 1 because the start motion's length decides how many zeros
    // come before it. The check below makes sure four values are left to compare.
    const auto first = std::find(counts.begin(), counts.end(), 1);
    ASSERT_NE(first, counts.end());
    ASSERT_LE(first + 4, counts.end());
    EXPECT_EQ(std::vector<int16_t>(first, first + 4), (std::vector<int16_t>{1, 1, 2, 3}));
    grabFrame(w, 0, 0);
    EXPECT_EQ(w.world.s16(0, trickSubstate), 2) << "let go after the start motion: the release";
    EXPECT_EQ(w.world.s16(0, motionNumber), 28);
    // Once the release has begun, a new press must not send the machine back to sub-state 1.
    grabFrame(w, 0x4, 0x4);
    EXPECT_EQ(w.world.s16(0, trickSubstate), 2) << "a re-press changes nothing";

    // Let go at once: the release starts the frame the start motion ends, and
    // nothing was held.
    ModeWorld& quick = w;
    // The same world is used again, so the machine must be reset here; the release above would
    // otherwise still be running.
    startFlight(quick);
    grabFrame(quick, 0x1, 0x1);
    int frames = 0;
    // Sub-state 1 lasts until the start motion has ended even with no button held. The limit of 20
    // keeps a stuck machine from looping without end.
    while (quick.world.s16(0, trickSubstate) == 1 && frames < 20) {
        grabFrame(quick, 0, 0);
        ++frames;
    }
    EXPECT_EQ(quick.world.s16(0, trickSubstate), 2);
    EXPECT_EQ(quick.world.s16(0, grabHoldFrames), 0);
    EXPECT_EQ(quick.world.s16(0, motionNumber), 22);
}

TEST(RacerGrabs, ComputerRacersNeverGrabAndRidingBackwardSwapsOnlyTheSideMotions) {
    {
        ModeWorld w;
        startFlight(w);
        w.world.set8(0, cpuControlled, 1);
        // Leftover values are planted so that the zeros checked below show the machine clearing
        // them, not just a state that was empty from the start.
        w.world.set16(0, grabTrickId, 3);
        w.world.set16(0, grabHoldFrames, 9);
        for (int f = 0; f < 4; ++f) {
            grabFrame(w, 0xF, 0xF);
            EXPECT_EQ(w.world.s16(0, trickSubstate), 0);
            EXPECT_EQ(w.world.s16(0, grabStartFrames), 0);
            EXPECT_EQ(w.world.s16(0, grabTrickId), 0);
            EXPECT_EQ(w.world.s16(0, grabHoldFrames), 0);
        }
    }
    // Each button with its start motion while riding backward. The two side buttons trade 21 and
    // 23, while C-up and C-down keep 25 and 27.
    const std::pair<uint32_t, int16_t> backwardStarts[] = {{0x1, 23}, {0x2, 21}, {0x8, 25}, {0x4, 27}};
    std::optional<ModeWorld> one;
    for (const auto& [button, motion] : backwardStarts) {
        SCOPED_TRACE(button);
        one.reset();
        ModeWorld& w = one.emplace();
        startFlight(w);
        w.world.set32(0, stateFlags, flag::ridingBackward);
        grabFrame(w, button, button);
        EXPECT_EQ(w.world.s16(0, motionNumber), motion);
        // The press comes in the first frame, so these are the even, early ids, the same ones the
        // forward table gives.
        EXPECT_EQ(w.world.s16(0, grabTrickId), button == 0x1   ? 2
                                               : button == 0x2 ? 4
                                               : button == 0x8 ? 8
                                                               : 6)
            << "the ids do not change";
    }
}

TEST(RacerGrabs, ATouchdownInTheFrameTheReleaseEndsIsACrashOneLaterItIsNot) {
    for (const int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        ModeWorld w;
        startFlight(w);
        grabFrame(w, 0x2, 0x2);
        int guard = 0;
        // C-left is let go right after the press, so the release follows as soon as the start
        // motion ends. Sub-state 3 is reached in the frame the release motion ends, which is the
        // frame under test.
        while (w.world.s16(0, trickSubstate) != 3 && ++guard < 40) {
            grabFrame(w, 0, 0);
        }
        ASSERT_EQ(w.world.s16(0, trickSubstate), 3);
        EXPECT_TRUE(unfinished(w)) << "the frame the release motion ends";
        // The additional frame clears badLanding, and the machine in sub-state 3 does not raise it
        // again, so the same touchdown turns from a crash into a landing.
        for (int f = 0; f < extra; ++f) {
            grabFrame(w, 0, 0);
        }
        auto& r = w.world;
        r.set16(0, mode, 1);
        // Keeps the machine's verdict and drops the other flags; with skipLanding gone, the
        // contact set up below counts at once.
        r.set32(0, stateFlags, (r.u32(0, stateFlags) & flag::badLanding) | flag::inFlight);
        r.set32(0, positionY, 0);
        r.set32(0, lowerPositionY, -0x60000);
        game::updateRacePlayerPostUpdateMode22(r.rdram(), r.racer(0), racer_test::kWorkArea);
        EXPECT_EQ(r.s16(0, mode), extra == 0 ? 14 : 0);
    }
}

using RacerGrabsDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others. The threadsafe style
// starts the test program afresh for each death check, so the child does not inherit a process
// with running threads.
TEST_F(RacerGrabsDeathTest, ASubstateOutsideTheTableStopsNamingTheMachine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int16_t bad : {int16_t{4}, int16_t{-1}}) {
        // Sub-states 0 to 3 occur in the tests above, so 4 and -1 lie just outside on both sides.
        // The world is built inside the statement and thus in the child process, and the child
        // must both die and print the function's name.
        EXPECT_DEATH(
            {
                ModeWorld w;
                w.world.set16(0, trickSubstate, bad);
                w.run(game::fn::updateRacePlayerTrickSubstate);
            },
            "updateRacePlayerTrickSubstate");
    }
}

}  // namespace racer_modes_test::trick_test
