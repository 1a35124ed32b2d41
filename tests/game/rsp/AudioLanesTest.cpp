// The vector lanes against the scalar reference: each kernel over random and
// extreme operands, and whole random tasks over every command.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/game/rsp/RandomAudioTask.h"

namespace phc::test {
namespace {

using namespace game::rsp;

// Operands that reach the saturation and wrap-around points, small ones that
// keep sums in range, or random ones.
int16_t operand(ByteSource& bytes) {
    static const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 0x4000, 32767};
    switch (bytes.below(4)) {
        case 0:
            return extremes[bytes.below(7)];
        case 1:
            return static_cast<int16_t>(static_cast<int>(bytes.below(17)) - 8);
        default:
            return static_cast<int16_t>(bytes.next());
    }
}

// Both forms of the vector lanes this processor can run: the baseline and,
// where it has AVX2, the AVX2 form.
std::vector<const LaneForms*> runnable_forms() {
    std::vector<const LaneForms*> forms{&baseline_lane_forms()};
#if PHC_AVX2_PATHS
    if (processor_has_avx2()) {
        forms.push_back(&avx2_lane_forms());
    }
#endif
    return forms;
}

TEST(AudioLanes, TheProcessorsFormsAreChosenOnce) {
    EXPECT_EQ(&lane_forms(), &lane_forms());
    EXPECT_EQ(lane_forms().avx2, processor_has_avx2());
    EXPECT_EQ(&lane_forms(), runnable_forms().back());
}

TEST(AudioLanes, KernelsAgreeWithTheReference) {
    for (const LaneForms* forms : runnable_forms()) {
        SCOPED_TRACE(forms->avx2 ? "AVX2 form" : "baseline form");
        ByteSource bytes(29);
        for (int round = 0; round < 20000; ++round) {
            AdpcmFrame f{};
            f.header = static_cast<uint8_t>(bytes.next());
            for (auto& w : f.words)
                w = static_cast<uint16_t>(bytes.next());
            for (int k = 0; k < 8; ++k) {
                f.book1[k] = operand(bytes);
                f.book2[k] = operand(bytes);
            }
            f.history6 = operand(bytes);
            f.history7 = operand(bytes);
            f.output_scale = operand(bytes);
            f.residual_weight = operand(bytes);
            for (int i = 0; i < 4; ++i) {
                f.masks[i] = static_cast<uint16_t>(bytes.next());
                f.multipliers[i] = operand(bytes);
            }
            int16_t v[16], s[16];
            forms->adpcm_frame(f, v);
            ScalarLanes::adpcm_frame(f, s);
            ASSERT_EQ(0, std::memcmp(v, s, sizeof v)) << "ADPCM, round " << round;

            ResamplePass p;
            for (int k = 0; k < 8; ++k) {
                for (int j = 0; j < 4; ++j) {
                    p.samples[j][k] = operand(bytes);
                    p.taps[j][k] = operand(bytes);
                    p.select[j][k] = static_cast<uint16_t>(operand(bytes));
                }
            }
            ResampleVectors rvec;
            for (int k = 0; k < 8; ++k) {
                rvec.a[k] = operand(bytes);
                rvec.c[k] = operand(bytes);
                rvec.d[k] = operand(bytes);
                rvec.e[k] = operand(bytes);
            }
            rvec.base = static_cast<uint16_t>(bytes.next());
            rvec.pitch = static_cast<uint16_t>(operand(bytes));
            ResamplePositions qv, qs;
            const auto frac = static_cast<uint16_t>(operand(bytes));
            forms->resample_first(rvec, frac, qv);
            ScalarLanes::resample_first(rvec, frac, qs);
            ASSERT_EQ(0, std::memcmp(&qv, &qs, sizeof qv)) << "resample positions, round " << round;
            qv.whole[7] = qs.whole[7] = operand(bytes);
            qv.phase[7] = qs.phase[7] = static_cast<uint16_t>(operand(bytes));
            forms->resample_next(rvec, qv);
            ScalarLanes::resample_next(rvec, qs);
            ASSERT_EQ(0, std::memcmp(&qv, &qs, sizeof qv)) << "next resample positions, round " << round;

            EnvelopeRamp ramp;
            for (int k = 0; k < 8; ++k) {
                ramp.high[k] = operand(bytes);
                ramp.low[k] = static_cast<uint16_t>(operand(bytes));
            }
            ramp.rate_high = operand(bytes);
            ramp.rate_low = static_cast<uint16_t>(operand(bytes));
            ramp.target = operand(bytes);
            EnvelopeRamp ramp_v = ramp, ramp_s = ramp;
            forms->envelope_step(ramp_v);
            ScalarLanes::envelope_step(ramp_s);
            ASSERT_EQ(0, std::memcmp(&ramp_v, &ramp_s, sizeof ramp)) << "envelope ramp, round " << round;

            int16_t rv[8], rs[8];
            forms->resample_pass(p, rv);
            ScalarLanes::resample_pass(p, rs);
            ASSERT_EQ(0, std::memcmp(rv, rs, sizeof rv)) << "resample, round " << round;

            EnvelopeBlock e;
            for (int k = 0; k < 8; ++k) {
                e.input[k] = operand(bytes);
                e.volume_left[k] = operand(bytes);
                e.volume_right[k] = operand(bytes);
                e.dry_left[k] = operand(bytes);
                e.dry_right[k] = operand(bytes);
                e.wet_left[k] = operand(bytes);
                e.wet_right[k] = operand(bytes);
            }
            e.dry = operand(bytes);
            e.wet = operand(bytes);
            e.k6 = operand(bytes);
            EnvelopeBlock ev = e, es = e;
            forms->envelope_mix(ev);
            ScalarLanes::envelope_mix(es);
            ASSERT_EQ(0, std::memcmp(&ev, &es, sizeof ev)) << "envelope, round " << round;

            int16_t mv[8], ms[8], src[8];
            for (int k = 0; k < 8; ++k) {
                mv[k] = ms[k] = operand(bytes);
                src[k] = operand(bytes);
            }
            const int16_t gain = operand(bytes), k6 = operand(bytes);
            forms->mix(mv, src, gain, k6);
            ScalarLanes::mix(ms, src, gain, k6);
            ASSERT_EQ(0, std::memcmp(mv, ms, sizeof mv)) << "mix, round " << round;

            PoleBlock b;
            for (int k = 0; k < 8; ++k) {
                b.input[k] = operand(bytes);
                b.h1[k] = operand(bytes);
                b.h2[k] = operand(bytes);
                b.h2_scaled[k] = operand(bytes);
            }
            b.gain = operand(bytes);
            b.y6 = operand(bytes);
            b.y7 = operand(bytes);
            int16_t pv[8], ps[8];
            forms->pole_block(b, pv);
            ScalarLanes::pole_block(b, ps);
            ASSERT_EQ(0, std::memcmp(pv, ps, sizeof pv)) << "pole filter, round " << round;
        }
    }
}

TEST(AudioLanes, RandomTasksLeaveTheSameMemory) {
    GuestRdram memory, twin;
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        ByteSource bytes(seed);
        make_random_task(memory, twin, bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The AVX2 forms (where the processor has them) and the portable
        // vector lanes take the seeds in turn.
        const std::string difference =
            compare_lanes(memory, twin, seed % 2 == 0 ? Lanes::Vector : Lanes::VectorPortable);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "seed " << seed;
    }
}

}  // namespace
}  // namespace phc::test
