// The rules of the table sine, the 1.12 product and the rotation builders.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "execution/guest/Context.h"
#include "game/kernel/FixedMath.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {
namespace {

// Pins the rounding rules of the fixed-point sine, the matrix product and the rotation builders,
// against hand-worked numbers and against each other. The fixture fills the guest sine table
// before each test, and tests overwrite single entries so that a result depends on a known value.
// Multi-axis builders write to kOut, while rotation() and product() form the expected matrix
// through kCheck, so the two sides never overwrite each other. Angles count 4096 to the turn, and
// 4096 also stands for 1.0 in a matrix.
constexpr uint32_t kA = 0x80200000;
constexpr uint32_t kB = 0x80200020;
constexpr uint32_t kOut = 0x80200040;
constexpr uint32_t kCheck = 0x80200060;

using Matrix = std::array<int16_t, 9>;

class FixedAngle : public ::testing::Test {
protected:
    void SetUp() override {
        rdram_.clear(0x00400000);
        for (uint32_t i = 0; i < 4096; ++i) {
            // Amplitude 32767 keeps the peak at entry 1024 inside int16_t. Shifted right by 3 that
            // peak would give 4095, so the exact 4096 at a quarter turn cannot come from the
            // table.
            const double value = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
            set_sine_entry(i, static_cast<int16_t>(value));
        }
    }

    void set_sine_entry(uint32_t index, int16_t value) {
        rdram_.set_u16(game::kSineTableAddress + 2 * index, static_cast<uint16_t>(value));
    }

    void set_matrix(uint32_t address, const Matrix& m) {
        for (uint32_t k = 0; k < 9; ++k) {
            rdram_.set_u16(address + 2 * k, static_cast<uint16_t>(m[k]));
        }
    }

    Matrix matrix(uint32_t address) const {
        Matrix m{};
        for (uint32_t k = 0; k < 9; ++k) {
            m[k] = rdram_.s16(address + 2 * k);
        }
        return m;
    }

    // a x b through multiplyFixedMatrix3s.
    Matrix product(const Matrix& a, const Matrix& b) {
        // The result is returned as a copy, so product(product(a, b), c) works although the outer
        // call writes kA and kCheck again.
        set_matrix(kA, a);
        set_matrix(kB, b);
        game::multiplyFixedMatrix3s(rdram_.rdram(), kA, kB, kCheck);
        return matrix(kCheck);
    }

    // Fits the single-axis builders only, which take one angle; the returned copy outlives the
    // next call, which reuses kCheck.
    Matrix rotation(void (*builder)(uint8_t*, uint32_t, game::FixedAngle), game::FixedAngle angle) {
        builder(rdram_.rdram(), kCheck, angle);
        return matrix(kCheck);
    }

    GuestRdram rdram_;
};

// Cosine is the sine a quarter turn ahead: the cosine of 0 lands on 1024 and gives 4096, the
// cosine of 1024 lands on entry 2048 and gives -8 >> 3 = -1. Entry 0 is not overridden, so the 8
// planted there shows up as 1.
TEST_F(FixedAngle, SineIsExactAtQuarterTurnsWhateverTheTableHolds) {
    set_sine_entry(1024, 123);
    set_sine_entry(3072, -123);
    set_sine_entry(0, 8);
    set_sine_entry(2048, -8);
    EXPECT_EQ(game::fixedSine(rdram_.rdram(), 1024), 4096);
    EXPECT_EQ(game::fixedSine(rdram_.rdram(), 3072), -4096);
    EXPECT_EQ(game::fixedCosine(rdram_.rdram(), 0), 4096);
    EXPECT_EQ(game::fixedCosine(rdram_.rdram(), 2048), -4096);
    EXPECT_EQ(game::fixedSine(rdram_.rdram(), 0), 1);
    EXPECT_EQ(game::fixedCosine(rdram_.rdram(), 1024), -1);
}

TEST_F(FixedAngle, SineTakesEveryAngleModulo4096AndShiftsEntriesArithmetically) {
    // -7 tells two roundings apart: an arithmetic shift by 3 gives -1, a division by 8 would give
    // 0.
    set_sine_entry(5, -7);
    for (int32_t angle : {5, 4096 + 5, 5 - 4096, 65536 + 5, INT32_MIN + 5}) {
        EXPECT_EQ(game::fixedSine(rdram_.rdram(), angle), -1) << angle;
    }
    EXPECT_EQ(game::fixedCosine(rdram_.rdram(), 5 - 1024), -1);
    EXPECT_EQ(game::fixedSine(rdram_.rdram(), -1), game::fixedSine(rdram_.rdram(), 4095));
}

TEST_F(FixedAngle, BuilderArgumentUsesItsLow16BitsAndTheSineItsLow12) {
    set_sine_entry(0x345, 800);  // sine 100
    relux_context ctx{};
    ctx.r[guest::a0] = guest::sign_extend32(kOut);
    // As a 16-bit angle 0x12345 becomes 0x2345, and its low 12 bits select entry 0x345, where 800
    // >> 3 = 100.
    ctx.r[guest::a1] = guest::sign_extend32(0x12345);
    game::abi::makeFixedRotationX(rdram_.rdram(), &ctx);
    const Matrix m = matrix(kOut);
    EXPECT_EQ(m[5], 100);
    EXPECT_EQ(m[7], -100);
    EXPECT_EQ(m[4], game::fixedCosine(rdram_.rdram(), 0x345));
}

TEST_F(FixedAngle, RotationAboutXOfZeroHasAnExactDiagonal) {
    set_sine_entry(0, 40);  // sine 5
    EXPECT_EQ(rotation(game::makeFixedRotationX, 0), (Matrix{4096, 0, 0, 0, 4096, 5, 0, -5, 4096}));
}

TEST_F(FixedAngle, SingleAxisBuildersFollowTheRowVectorConvention) {
    const int16_t s = game::fixedSine(rdram_.rdram(), 300), c = game::fixedCosine(rdram_.rdram(), 300);
    EXPECT_EQ(rotation(game::makeFixedRotationY, 300), (Matrix{c, 0, int16_t(-s), 0, 4096, 0, s, 0, c}));
    EXPECT_EQ(rotation(game::makeFixedRotationZ, 300), (Matrix{c, s, 0, int16_t(-s), c, 0, 0, 0, 4096}));
}

TEST_F(FixedAngle, BuildersWriteOnlyTheNineMatrixEntries) {
    rdram_.set_bytes(kOut, std::vector<uint8_t>(32, 0xEE));
    // Nine 16-bit entries take 18 bytes; the remaining 14 of the 32-byte block must keep their
    // 0xEE.
    game::makeFixedRotationZXY(rdram_.rdram(), kOut, 10, 20, 30);
    EXPECT_EQ(rdram_.bytes(kOut + 18, 14), std::vector<uint8_t>(14, 0xEE));
}

TEST_F(FixedAngle, TwoAxisBuildersTakeAnglesInAxisOrderAndMultiplyInNameOrder) {
    const int16_t x = 300, y = 1700;
    const Matrix rx = rotation(game::makeFixedRotationX, x), ry = rotation(game::makeFixedRotationY, y);
    // The angles go in as x, y although the product is ry x rx; the unequal values 300 and 1700
    // make a mix-up visible.
    game::makeFixedRotationYX(rdram_.rdram(), kOut, x, y);
    EXPECT_EQ(matrix(kOut), product(ry, rx));
    game::makeFixedRotationXY(rdram_.rdram(), kOut, x, y);
    EXPECT_EQ(matrix(kOut), product(rx, ry));
    game::makeFixedRotationYX(rdram_.rdram(), kOut, y, x);
    EXPECT_NE(matrix(kOut), product(ry, rx)) << "swapping the angles must change the result";

    const Matrix rz = rotation(game::makeFixedRotationZ, 900);
    game::makeFixedRotationZY(rdram_.rdram(), kOut, y, 900);
    EXPECT_EQ(matrix(kOut), product(rz, ry));
}

TEST_F(FixedAngle, XyzEqualsTwoProductsWhileZxyRoundsOnItsOwn) {
    std::mt19937 random(7);
    int zxy_differs = 0;
    const int triples = 300;
    for (int k = 0; k < triples; ++k) {
        const auto x = static_cast<int16_t>(random()), y = static_cast<int16_t>(random()),
                   z = static_cast<int16_t>(random());
        const Matrix rx = rotation(game::makeFixedRotationX, x), ry = rotation(game::makeFixedRotationY, y),
                     rz = rotation(game::makeFixedRotationZ, z);
        game::makeFixedRotationXYZ(rdram_.rdram(), kOut, x, y, z);
        ASSERT_EQ(matrix(kOut), product(product(rx, ry), rz)) << x << " " << y << " " << z;
        game::makeFixedRotationZXY(rdram_.rdram(), kOut, x, y, z);
        const Matrix direct = matrix(kOut), twice = product(product(rz, rx), ry);
        for (int e = 0; e < 9; ++e) {
            ASSERT_LE(std::abs(direct[e] - twice[e]), 1) << x << " " << y << " " << z;
        }
        zxy_differs += direct != twice;
    }
    // Keeps ZXY from being rewritten as two products: that would pass the one-unit bound above but
    // leave this count at 0.
    EXPECT_GT(zxy_differs, triples / 2);
}

TEST_F(FixedAngle, ProductDividesEachTermTowardZeroAndWrapsTo16Bits) {
    // Row 0 of a picks a single term per product: t(-1 x 4095) = 0, t(-1 x 4096) = -1.
    const Matrix a = {-1, 0, 0, 0, 0, 0, 0, 0, 0};
    // A shift instead of a truncating division would fail here: -4095 >> 12 is -1 and -4097 >> 12
    // is -2.
    EXPECT_EQ(product(a, Matrix{4095, 4096, 4097, 0, 0, 0, 0, 0, 0})[0], 0);
    EXPECT_EQ(product(a, Matrix{4095, 4096, 4097, 0, 0, 0, 0, 0, 0})[1], -1);
    EXPECT_EQ(product(a, Matrix{4095, 4096, 4097, 0, 0, 0, 0, 0, 0})[2], -1);
    // Three separately truncated terms: 3 x t(-4095 x 1) = 0, not t(-12285) = -2.
    EXPECT_EQ(product(Matrix{-4095, -4095, -4095, 0, 0, 0, 0, 0, 0}, Matrix{1, 0, 0, 1, 0, 0, 1, 0, 0})[0], 0);
    // 32767^2 / 4096 = 262128, which wraps to -16.
    const Matrix big = {32767, 0, 0, 0, 32767, 0, 0, 0, 32767};
    EXPECT_EQ(product(big, big), (Matrix{-16, 0, 0, 0, -16, 0, 0, 0, -16}));
}

TEST_F(FixedAngle, InitCopiesTheWholeTemplateAndBadAddressesFault) {
    std::vector<uint8_t> tpl(32);
    for (size_t k = 0; k < tpl.size(); ++k) {
        // The bytes 0xA0 to 0xBF are all different, so a skipped or misplaced one shows.
        tpl[k] = static_cast<uint8_t>(0xA0 + k);
    }
    rdram_.set_bytes(game::kFixedTransformTemplateAddress, tpl);
    game::initFixedTransform(rdram_.rdram(), kOut);
    EXPECT_EQ(rdram_.bytes(kOut, 32), tpl);
    // 0x00001000 lacks the 0x80000000 segment bits the other addresses carry, and 0xA0000000 is
    // the start of the uncached segment; both must throw.
    EXPECT_THROW(game::makeFixedRotationY(rdram_.rdram(), 0x00001000, 1), guest::MemoryFault);
    EXPECT_THROW(game::multiplyFixedMatrix3s(rdram_.rdram(), 0xA0000000, kB, kOut), guest::MemoryFault);
}

}  // namespace
}  // namespace phc::test
