// The vector lanes against the scalar reference: each kernel over random and
// extreme operands, and whole random tasks over every command.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tests/game/rsp/RandomAudioTask.h"

namespace phc::test {
namespace {

using namespace game::rsp;

// Operands that reach the saturation and wrap-around points, small ones that
// keep sums in range, or random ones.
int16_t operand(ByteSource& bytes) {
    // The limits and their neighbours sit where a 16-bit result first clips or wraps. -32768 also
    // has no positive counterpart in 16 bits, so negating it or squaring it as a fraction needs
    // care that other operands don't.
    static const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 0x4000, 32767};
    // Cases 2 and 3 both fall to the default, so about half the operands are random, a quarter
    // extreme and a quarter small.
    switch (bytes.below(4)) {
        case 0:
            return extremes[bytes.below(7)];
        case 1:
            // below(17) gives 0 to 16, so the result runs from -8 to 8.
            return static_cast<int16_t>(static_cast<int>(bytes.below(17)) - 8);
        default:
            return static_cast<int16_t>(bytes.next());
    }
}

// Both forms of the vector lanes this processor can run: the baseline and,
// where it has AVX2, the AVX2 form.
std::vector<const LaneForms*> runnable_forms() {
    // The baseline goes first and the AVX2 form, if there is one, last. The test of the chosen
    // forms relies on this order when it takes back() as the best one.
    std::vector<const LaneForms*> forms{&baseline_lane_forms()};
#if PHC_AVX2_PATHS
    // The build flag only says that the AVX2 code was compiled in. The processor must be asked as
    // well, since running an AVX2 instruction without support is an illegal-instruction fault.
    if (processor_has_avx2()) {
        forms.push_back(&avx2_lane_forms());
    }
#endif
    return forms;
}

TEST(AudioLanes, TheProcessorsFormsAreChosenOnce) {
    // This compares addresses, so a second call has to return the same object and not just an
    // equal table.
    EXPECT_EQ(&lane_forms(), &lane_forms());
    EXPECT_EQ(lane_forms().avx2, processor_has_avx2());
    EXPECT_EQ(&lane_forms(), runnable_forms().back());
}

TEST(AudioLanes, KernelsAgreeWithTheReference) {
    for (const LaneForms* forms : runnable_forms()) {
        SCOPED_TRACE(forms->avx2 ? "AVX2 form" : "baseline form");
        // The source is seeded afresh for each form, so a given round has the same operands in
        // both and a reported round number can be replayed.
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
            // ASSERT leaves the whole test at the first mismatch, so later rounds and a later form
            // don't run. The trace above names the form that failed.
            ASSERT_EQ(0, std::memcmp(v, s, sizeof v)) << "ADPCM, round " << round;

            ResamplePass p;
            for (int k = 0; k < 8; ++k) {
                for (int j = 0; j < 4; ++j) {
                    p.samples[j][k] = operand(bytes);
                    p.taps[j][k] = operand(bytes);
                    // Going through operand() makes edge patterns frequent: -1 becomes 0xFFFF and
                    // -32768 becomes 0x8000.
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
            // The compare covers the whole struct, so a form has to produce every element as the
            // reference does, including any that a later pass might not use.
            ASSERT_EQ(0, std::memcmp(&qv, &qs, sizeof qv)) << "resample positions, round " << round;
            // The last position is replaced so that the next step is tried from arbitrary starts,
            // not just those resample_first reaches. One draw feeds both copies; separate draws
            // would make them differ with no kernel at fault.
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
            // The step updates the ramp in place, so each side needs its own copy of the same
            // start.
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
                // The destination is also an input to the mix, so both copies must begin equal.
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
                // This is drawn independently of h2 and the gain, so the kernels are compared on
                // what they are handed, whether or not the three values fit together.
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
        // Output is captured because random tasks can print a flood of messages. Both captures
        // must end before the ASSERT below, or its early return would leave them active and hide
        // the failure text.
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

// A frame of six voices with the edges of the arithmetic turned up, from a
// seed: full-scale codebooks and sample data, odd pitches up to twice the rate,
// negative volumes, targets and amounts, ramps that run into the 16-bit limits
// both ways, a voice whose buffers sit off their 16-byte boundaries, and on odd
// seeds constants other than the usual ones (an output scale that is no power
// of two, a negative residual weight, K6 = -32768).
void place_edge_frame(GuestRdram& memory, uint32_t seed) {
    std::mt19937 random(seed);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<uint8_t> data = audio_data_segment();
    if (seed % 2 == 1) {
        // Each pair is a byte offset in the data segment and a big-endian value: 0xF800, which is
        // -2048 when signed, puts 0xF8 at offset 10 and 0x00 at offset 11.
        const uint16_t constants[][2] = {{8, 0x0033}, {10, 0xF800}, {12, 0x8000}};
        for (const auto& [at, value] : constants) {
            data[at] = static_cast<uint8_t>(value >> 8);
            data[at + 1] = static_cast<uint8_t>(value);
        }
    }
    uint8_t* rdram = memory.rdram();
    constexpr uint32_t kBase = 0x00200000;
    // The compressed frames share the resampled buffer, read before it is written.
    constexpr uint16_t kDecodeOut = 0x000, kCompressed = 0x2C0, kResampled = 0x2C0;
    // The buses lie 0x140 (320) bytes apart, exactly kBytes, so they touch without overlapping.
    // Raising kBytes means moving them all.
    constexpr uint16_t kDryLeft = 0x420, kDryRight = 0x560, kWetLeft = 0x6A0, kWetRight = 0x7E0;
    // 320 bytes are 160 output samples, which at twice the rate use up 320 input samples. 21
    // frames of 16 samples give 336, one frame to spare. Decoded data then takes 672 bytes, which
    // from offset 32 ends at 0x2C0, just where the resampled buffer starts.
    constexpr uint16_t kBytes = 320, kFrames = 21;
    AudioCommandList l;
    l.segment(0, 0);
    for (uint16_t bus : {kDryLeft, kDryRight, kWetLeft, kWetRight})
        l.clear_buffer(bus, kBytes);
    for (uint32_t v = 0; v < 6; ++v) {
        const uint32_t voice = kBase + 0x1000 * v;
        // Within a voice's 0x1000 bytes the codebook fills the first 0x40, the three state records
        // follow up to 0xE0, and the compressed frames start at 0x100.
        const uint32_t book = voice, adpcm = voice + 0x40, resample = voice + 0x60, envelope = voice + 0x80,
                       bank = voice + 0x100;
        for (uint32_t i = 0; i < 32; ++i)
            put_be16(rdram, book + 2 * i, static_cast<uint16_t>(uniform(-32768, 32767)));
        // Every ninth byte is a frame header. Its high nibble takes any value, but the low one
        // stays at 0 or 1, because the 64-byte codebook holds just two entries of 16 coefficients.
        for (uint32_t i = 0; i < 9u * kFrames; ++i) {
            const int byte = i % 9 == 0 ? (uniform(0, 15) << 4) | uniform(0, 1) : uniform(0, 255);
            // RDRAM keeps each 32-bit word in host order, so guest byte a is found at a ^ 3:
            // offset 0 of a word is at index 3 and offset 5 at index 6.
            rdram[(bank + i) ^ 3] = static_cast<uint8_t>(byte);
        }
        // Voices 1, 3 and 5 continue from records full of whatever RDRAM held.
        const uint8_t init = v % 2 == 0 ? 1 : 0;
        // 0xA0 bytes from voice + 0x40 cover all three state records and stop at 0xE0, short of
        // the compressed frames.
        for (uint32_t i = 0; i < 0xA0; i += 2)
            put_be16(rdram, adpcm + i, static_cast<uint16_t>(uniform(-32768, 32767)));
        // The shifted buffer runs from 0x2C6 to 0x406, still below the dry left bus at 0x420.
        const uint16_t shift = v == 3 ? 6 : 0;
        l.load_codebook(64, book);
        l.set_buffer(0, kCompressed, 0, 9 * kFrames + 5);
        l.load_buffer(bank);
        // Each set_buffer replaces the addresses and count that the next command uses, so it has
        // to come directly before the command it serves.
        l.set_buffer(0, kCompressed, kDecodeOut, 32 * kFrames);
        l.adpcm_decode(init, adpcm);
        l.set_buffer(0, kDecodeOut + 32, kResampled + shift, kBytes);
        // 2n + 1 with n up to 0x7FFF gives the odd values 1 to 0xFFFF.
        l.resample(init, static_cast<uint16_t>(2 * uniform(0, 0x7FFF) + 1), resample);
        l.set_buffer(0, kResampled + shift, kDryLeft, kBytes);
        l.set_buffer(8, kDryRight, kWetLeft, kWetRight);
        l.set_volume(0x06, static_cast<uint16_t>(uniform(-32768, 32767)), 0);
        l.set_volume(0x04, static_cast<uint16_t>(uniform(-32768, -0x1000)), 0);
        // Rising by half again a block to the top, falling by a fraction to a
        // negative target, or any rate (a negative one flips the sign).
        const uint32_t rates[] = {0x00018000u, 0x0000A000u, static_cast<uint32_t>(random())};
        // The rates are 16.16 fixed point: 0x18000 is 1.5 and 0xA000 is 0.625. This side has a
        // positive target and the next a negative one, each with its own pick of rate.
        l.set_volume(0x02, static_cast<uint16_t>(uniform(0x4000, 0x7FFF)), rates[uniform(0, 2)]);
        l.set_volume(0x00, static_cast<uint16_t>(uniform(-32768, -1)), rates[uniform(0, 2)]);
        l.set_volume(0x08, static_cast<uint16_t>(uniform(-32768, 32767)),
                     static_cast<uint16_t>(uniform(-32768, 32767)));
        l.env_mix(static_cast<uint8_t>(0x08 | init), envelope);
    }
    const uint32_t filter = kBase + 0x6000;
    for (uint32_t i = 0; i < 16; ++i)
        put_be16(rdram, filter + 0x40 + 2 * i, static_cast<uint16_t>(uniform(-3000, 3000)));
    // Each bus is filtered in place and has its own state record, 0x10 apart, so the left history
    // does not leak into the right.
    for (uint16_t bus : {kWetLeft, kWetRight}) {
        l.load_codebook(32, filter + 0x40);
        l.set_buffer(0, bus, bus, kBytes);
        l.pole_filter(0, static_cast<uint16_t>(uniform(-0x3FFF, 0x3FFF)), filter + (bus == kWetLeft ? 0x00 : 0x10));
    }
    l.set_buffer(0, 0, 0, kBytes);
    // As signed fractions the gains are -1 and just under +1, so one wet bus is subtracted from
    // its dry bus and the other added. This has to follow the filters, which rewrite the wet
    // buses.
    l.mix(0x8000, kWetLeft, kDryLeft);
    l.mix(0x7FFF, kWetRight, kDryRight);
    l.set_buffer(0, 0, 0, kBytes);
    l.interleave(kDryLeft, kDryRight);
    // Interleaving two 320-byte buses makes 640 bytes. They fill 0x000 to 0x280 and leave the dry
    // buses intact for the saturation check in the test.
    l.set_buffer(0, 0, 0, 2 * kBytes);
    l.save_buffer(filter + 0x100);
    write_audio_task(rdram, AudioTaskPlace{}, data, l);
}

TEST(AudioLanes, SimdAndPortableFormsAgreeOnEdgeFrames) {
#if PHC_AVX2_PATHS
    if (!processor_has_avx2())
        GTEST_SKIP() << "this processor runs the portable form only";
#else
    GTEST_SKIP() << "this build has no SIMD form";
#endif
    GuestRdram simd, portable;
    // These gather over all seeds and show that the frames really do saturate; without them the
    // forms could agree simply because no limit was reached.
    bool top = false, bottom = false;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        place_edge_frame(simd, seed);
        place_edge_frame(portable, seed);
        // Both runs share the one dmem, so it is cleared before each; otherwise the second would
        // start from what the first left.
        std::memset(dmem, 0, 0x1000);
        load_audio_task_into_dmem(simd.rdram(), AudioTaskPlace{}.task, dmem);
        ASSERT_EQ(run_audio_task(simd.rdram(), Lanes::Vector), kListFinished);
        // A copy is needed because the portable run overwrites dmem.
        const std::vector<uint8_t> simd_dmem(dmem, dmem + 0x1000);
        std::memset(dmem, 0, 0x1000);
        load_audio_task_into_dmem(portable.rdram(), AudioTaskPlace{}.task, dmem);
        ASSERT_EQ(run_audio_task(portable.rdram(), Lanes::VectorPortable), kListFinished);
        for (uint32_t a = 0; a < 0x1000; ++a)
            ASSERT_EQ(simd_dmem[a ^ 3], dmem[a ^ 3]) << "DMEM byte " << a;
        // The range spans the six voices and the filter's page, and so takes in the saved state
        // records and the interleaved output.
        for (uint32_t a = 0x00200000; a < 0x00207000; ++a)
            ASSERT_EQ(simd.rdram()[a ^ 3], portable.rdram()[a ^ 3]) << "RDRAM byte " << a;
        // The dry buses (after the wet ones were mixed in) reach both limits.
        for (uint32_t a = 0x5C0 + 0x420; a < 0x5C0 + 0x6A0; a += 2) {
            // Buffer offsets count from 0x5C0 in DMEM, so the loop covers 0x9E0 to 0xC60, both dry
            // buses. The data is from the portable run, already shown equal to the other.
            const auto sample = static_cast<int16_t>(get_be16(dmem, a));
            top |= sample == 32767;
            bottom |= sample == -32768;
        }
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

}  // namespace
}  // namespace phc::test
