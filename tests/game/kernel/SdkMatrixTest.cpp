// The SDK matrix routines: s15.16 conversion both ways, identity and the
// perspective projection with its normalisation value.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "execution/guest/Context.h"
#include "game/kernel/SdkMatrix.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {
namespace {

constexpr uint32_t kFloat = 0x80200000;
constexpr uint32_t kFixed = 0x80200040;
constexpr uint32_t kNorm = 0x80200080;
constexpr uint32_t kStack = 0x803F0000;

class SdkMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        rdram_.clear(0x00400000);
        // The degree-to-radian factor is a double in guest memory, stored by its bits. It has to
        // follow the clear, which would wipe it.
        rdram_.set_u64(game::kDegreesToRadiansAddress, std::bit_cast<uint64_t>(std::numbers::pi / 180.0));
    }
    // The rounding mode outlives a test, so it is put back here even when an assertion ends the
    // test early.
    void TearDown() override { std::fesetround(FE_TONEAREST); }

    // Element e of a console matrix as (integer half, fraction half).
    std::pair<uint16_t, uint16_t> halves(int e) const {
        // The sixteen integer halves fill the first 32 bytes and the fractions the next 32:
        // element 3 is at offsets 6 and 38.
        return {rdram_.u16(kFixed + 2 * e), rdram_.u16(kFixed + 32 + 2 * e)};
    }

    std::vector<float> floats(uint32_t address) const {
        std::vector<float> out;
        for (uint32_t k = 0; k < 16; ++k) {
            out.push_back(rdram_.f32(address + 4 * k));
        }
        return out;
    }

    void set_floats(uint32_t address, const std::vector<float>& values) {
        for (uint32_t k = 0; k < values.size(); ++k) {
            rdram_.set_f32(address + 4 * k, values[k]);
        }
    }

    uint16_t norm_for(float near, float far) {
        // The marker shows up in the result if the routine leaves the value unwritten.
        rdram_.set_u16(kNorm, 0xAAAA);
        game::guPerspective(rdram_.rdram(), kFixed, kNorm, 60.0f, 4.0f / 3.0f, near, far, 0.5f);
        return rdram_.u16(kNorm);
    }

    GuestRdram rdram_;
};

TEST_F(SdkMatrix, FloatToFixedTruncatesAndSaturatesToTheMostNegativeValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaled by 65536, -0.5 becomes -32768, or 0xFFFF8000, hence the halves 0xFFFF and 0x8000.
    // 1.5e-5 becomes about 0.98 and is cut to 0, on the negative side too. 32767.998046875 is 128
    // steps below 32768, which gives 0x7FFFFF80.
    set_floats(kFloat, {1.0f, -1.0f, 0.5f, -0.5f, 40000.0f, 1.5e-5f, -1.5e-5f, -40000.0f, nan,
                        std::numeric_limits<float>::infinity(), -32768.0f, 32767.998046875f, 0, 0, 0, 0});
    game::guMtxF2L(rdram_.rdram(), kFloat, kFixed);
    const std::pair<uint16_t, uint16_t> expected[] = {{1, 0},      {0xFFFF, 0}, {0, 0x8000}, {0xFFFF, 0x8000},
                                                      {0x8000, 0}, {0, 0},      {0, 0},      {0x8000, 0},
                                                      {0x8000, 0}, {0x8000, 0}, {0x8000, 0}, {0x7FFF, 0xFF80}};
    for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(halves(e), expected[e]) << "element " << e;
    }
}

TEST_F(SdkMatrix, FixedToFloatGivesBackEveryRepresentableValue) {
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        std::vector<float> values(16);
        for (auto& v : values) {
            // A multiple of 1/65536 of at most 24 significant bits, inside the range.
            v = static_cast<float>(static_cast<int32_t>(random()) >> 1) / 65536.0f;
        }
        set_floats(kFloat, values);
        game::guMtxF2L(rdram_.rdram(), kFloat, kFixed);
        // The source floats are overwritten first; otherwise a conversion back that wrote nothing
        // would still pass.
        set_floats(kFloat, std::vector<float>(16, 7.0f));
        game::guMtxL2F(rdram_.rdram(), kFloat, kFixed);
        for (int e = 0; e < 16; ++e) {
            ASSERT_EQ(floats(kFloat)[e], values[e]) << e;
        }
    }
}

TEST_F(SdkMatrix, IdentityInBothFormats) {
    game::guMtxIdentF(rdram_.rdram(), kFloat);
    std::vector<float> identity(16, 0.0f);
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    EXPECT_EQ(floats(kFloat), identity);
    // Filling with 0xEE proves that the zero words are written too.
    rdram_.set_bytes(kFixed, std::vector<uint8_t>(64, 0xEE));
    game::guMtxIdent(rdram_.rdram(), kFixed);
    // Each word packs two integer halves: word 0 holds elements 0 and 1, word 2 holds elements 4
    // and 5. The ones therefore alternate between the high and the low half. Words 8 to 15 are the
    // fractions.
    const uint32_t expected[16] = {0x00010000, 0, 1, 0, 0, 0x00010000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(rdram_.u32(kFixed + 4 * k), expected[k]) << k;
    }
}

TEST_F(SdkMatrix, PerspectiveHasTheProjectionTermsTimesScale) {
    // Address 0 skips the normalisation value. The two terms that go through the cotangent get a
    // tolerance; the others come from small numbers that are exact in binary and are compared
    // exactly.
    game::guPerspectiveF(rdram_.rdram(), kFloat, 0, 90.0f, 2.0f, 1.0f, 3.0f, 0.5f);
    const std::vector<float> mf = floats(kFloat);
    EXPECT_NEAR(mf[5], 0.5f, 1e-6f) << "cot(45 degrees) x 0.5";
    EXPECT_NEAR(mf[0], 0.25f, 1e-6f) << "cot / aspect x 0.5";
    EXPECT_EQ(mf[10], -1.0f) << "(1 + 3) / (1 - 3) x 0.5";
    EXPECT_EQ(mf[11], -0.5f);
    EXPECT_EQ(mf[14], -1.5f) << "(2 x 1 x 3) / (1 - 3) x 0.5";
    EXPECT_EQ(mf[15], 0.0f);
    for (int e : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) {
        EXPECT_EQ(mf[e], 0.0f) << e;
    }
}

TEST_F(SdkMatrix, PerspectiveNormalisationTruncatesWhateverTheRoundingMode) {
    // 131072 / (10 + 2800) is about 46.6, cut to 46.
    EXPECT_EQ(norm_for(10.0f, 2800.0f), 46);
    EXPECT_EQ(norm_for(0.5f, 1.0f), 0xFFFF) << "a sum of at most 2";
    EXPECT_EQ(norm_for(1.0f, 1.0f), 0xFFFF);
    EXPECT_EQ(norm_for(10.0f, 131072.0f), 1) << "a quotient below 1 gives 1";
    // 131072 / (1 + 3) is exactly 32768, so nothing is cut.
    EXPECT_EQ(norm_for(1.0f, 3.0f), 32768);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        // Rounding the 46.6 upward would give 47, so 46 shows that the caller's mode does not
        // reach the conversion to an integer.
        EXPECT_EQ(norm_for(10.0f, 2800.0f), 46);
        EXPECT_EQ(std::fegetround(), mode) << "the caller's rounding mode is kept";
    }
}

TEST_F(SdkMatrix, NullNormalisationAddressIsNotWrittenAndChangesNothing) {
    game::guPerspective(rdram_.rdram(), kFixed, kNorm, 45.0f, 1.5f, 10.0f, 5000.0f, 0.5f);
    // A copy is needed because the second call writes to the same matrix address.
    const auto with_norm = rdram_.bytes(kFixed, 64);
    game::guPerspective(rdram_.rdram(), kFixed, 0, 45.0f, 1.5f, 10.0f, 5000.0f, 0.5f);
    EXPECT_EQ(rdram_.bytes(kFixed, 64), with_norm);
}

TEST_F(SdkMatrix, EntryTakesFloatsFromRegistersAndStackSlots) {
    relux_context ctx{};
    ctx.r[guest::a0] = guest::sign_extend32(kFixed);
    ctx.r[guest::a1] = guest::sign_extend32(kNorm);
    // The first argument is an integer, so under the MIPS o32 convention these floats travel as
    // raw bits in the integer registers a2 and a3.
    ctx.r[guest::a2] = guest::sign_extend32(std::bit_cast<uint32_t>(70.0f));
    ctx.r[guest::a3] = guest::sign_extend32(std::bit_cast<uint32_t>(1.25f));
    ctx.r[guest::sp] = guest::sign_extend32(kStack);
    // The fifth argument sits at sp + 16, above the 16 bytes reserved for the four register
    // arguments: near, far and scale follow in that order.
    rdram_.set_f32(kStack + 16, 10.0f);
    rdram_.set_f32(kStack + 20, 2800.0f);
    rdram_.set_f32(kStack + 24, 0.5f);
    game::abi::guPerspective(rdram_.rdram(), &ctx);
    const auto from_entry = rdram_.bytes(kFixed, 64);
    // Both results are saved before the direct call below overwrites them.
    const uint16_t norm = rdram_.u16(kNorm);
    game::guPerspective(rdram_.rdram(), kFixed, kNorm, 70.0f, 1.25f, 10.0f, 2800.0f, 0.5f);
    EXPECT_EQ(rdram_.bytes(kFixed, 64), from_entry);
    EXPECT_EQ(norm, 46);
}

}  // namespace
}  // namespace phc::test
