// Transform composition, vectors, console matrix packing, the allocating
// builders, XZ headings and the 64-bit square root.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "execution/guest/Context.h"
#include "game/kernel/FixedMath.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {
namespace {

// Writes fixed-point transforms, vectors and an arctangent table into emulated console memory,
// runs the game's math functions on their addresses and compares what they leave there with exact
// values. The fixture's setters and readers convert between host arrays and that memory, so
// expectations can be plain numbers. A test that reads headings from the table has to fill it
// first, and one that uses the allocating builders has to reset the scratch counter and install
// the allocator. The blocks lie 0x40 bytes apart, enough for a 32-byte transform or a 64-byte
// packed matrix.
constexpr uint32_t kA = 0x80200000;
constexpr uint32_t kB = 0x80200040;
constexpr uint32_t kOut = 0x80200080;
constexpr uint32_t kVec = 0x802000C0;
constexpr uint32_t kPacked = 0x80200100;
constexpr uint32_t kScratch = 0x80300000;

// Host copy of a transform: a 3 x 3 matrix stored row by row with 4096 as 1.0, and a translation
// with 0x10000 as 1.0. In console memory two unused bytes separate them, so the helpers convert it
// element by element.
struct Transform {
    std::array<int16_t, 9> m;
    std::array<int32_t, 3> t;
};

constexpr std::array<int16_t, 9> kIdentity = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// A bump scratch of two matrices, as the frame's display-list scratch hands out.
uint32_t scratch_used = 0;
// Returns 0 once a request would pass 128 bytes. With 64-byte requests the first two get offsets 0
// and 64; the third would make 192, so it fails and leaves the counter at 128.
uint32_t two_matrix_scratch(uint8_t*, uint32_t size) {
    if (scratch_used + size > 128) {
        return 0;
    }
    const uint32_t p = kScratch + scratch_used;
    scratch_used += size;
    return p;
}

class FixedTransformMath : public ::testing::Test {
protected:
    void SetUp() override { rdram_.clear(0x00400000); }
    // The allocator setting outlives the fixture, so leaving it installed would break a later test
    // that expects none.
    void TearDown() override { game::setMenuRenderScratchAllocator(nullptr); }

    void set_transform(uint32_t address, const Transform& x) {
        for (uint32_t k = 0; k < 9; ++k) {
            rdram_.set_u16(address + 2 * k, static_cast<uint16_t>(x.m[k]));
        }
        // The nine halfwords end at 0x12; the words start at 0x14, which keeps them aligned on
        // four bytes.
        for (uint32_t k = 0; k < 3; ++k) {
            rdram_.set_u32(address + 0x14 + 4 * k, static_cast<uint32_t>(x.t[k]));
        }
    }

    Transform transform(uint32_t address) const {
        Transform x{};
        for (uint32_t k = 0; k < 9; ++k) {
            x.m[k] = rdram_.s16(address + 2 * k);
        }
        for (uint32_t k = 0; k < 3; ++k) {
            x.t[k] = rdram_.s32(address + 0x14 + 4 * k);
        }
        return x;
    }

    void set_vec(uint32_t address, int32_t x, int32_t y, int32_t z) {
        rdram_.set_words(address, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
    }

    std::array<int32_t, 3> vec(uint32_t address) const {
        return {rdram_.s32(address), rdram_.s32(address + 4), rdram_.s32(address + 8)};
    }

    std::vector<uint32_t> words(uint32_t address, uint32_t count) const {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < count; ++k) {
            out.push_back(rdram_.u32(address + 4 * k));
        }
        return out;
    }

    void set_arctangent_table() {
        // Entry i = 7 + 2i: distinct values show which entry was read.
        for (uint32_t i = 0; i <= 640; ++i) {
            rdram_.set_u16(game::kArctangentTableAddress + 2 * i, static_cast<uint16_t>(7 + 2 * i));
        }
    }

    int16_t heading(int32_t dx, int32_t dz) { return game::calculateFixedAngleFromDeltaXZ(rdram_.rdram(), dx, dz); }

    GuestRdram rdram_;
};

TEST_F(FixedTransformMath, ComposingWithTheIdentityGivesTheFirstTransform) {
    // Each product with 4096 divides back exactly, so even -1, -3 and 32767 must come through
    // unchanged.
    const Transform a = {{4095, -3, 17, 2000, -4096, 1, -1, 0, 32767}, {0x12345678, -0x7654321, 5}};
    set_transform(kA, a);
    set_transform(kB, {kIdentity, {0, 0, 0}});
    game::composeFixedTransforms(rdram_.rdram(), kA, kB, kOut);
    const Transform out = transform(kOut);
    EXPECT_EQ(out.m, a.m);
    EXPECT_EQ(out.t, a.t);
}

TEST_F(FixedTransformMath, ComposingAZeroTranslationGivesTheSecondTranslation) {
    // The first translation goes through the second matrix before the second translation is added,
    // so zeros here leave only the latter, up to both ends of the 32-bit range.
    set_transform(kA, {{1000, 2000, 3000, -1000, -2000, -3000, 5, 6, 7}, {0, 0, 0}});
    set_transform(kB, {{4000, 1, 2, 3, 4000, 5, 6, 7, 4000}, {-9, 0x7FFFFFFF, INT32_MIN}});
    game::composeFixedTransforms(rdram_.rdram(), kA, kB, kOut);
    EXPECT_EQ(transform(kOut).t, (std::array<int32_t, 3>{-9, 0x7FFFFFFF, INT32_MIN}));
}

TEST_F(FixedTransformMath, TranslationTermsAreWideProductsTruncatedTowardZeroAndWrappingSums) {
    // x: T(-1 x 4095) = 0, not -1; y: T((2^31 - 1) x 4096) + T(-1 x 4096) + 10 wraps past 2^31.
    set_transform(kA, {kIdentity, {-1, 0x7FFFFFFF, 0}});
    set_transform(kB, {{4095, 4096, 0, 0, 4096, 0, 0, 0, 4096}, {0, 10, 0}});
    // The fill exposes stray writes: only the 12 bytes from offset 20 may change, after 18 bytes
    // of matrix and 2 unused ones.
    rdram_.set_bytes(kOut, std::vector<uint8_t>(32, 0xEE));
    game::composeFixedTransformTranslation(rdram_.rdram(), kA, kB, kOut);
    const Transform out = transform(kOut);
    EXPECT_EQ(out.t[0], 0);
    // Unsigned arithmetic lets the expected value pass 2^31 without signed overflow: the sum is
    // 0x80000008, which reads as -2147483640.
    EXPECT_EQ(out.t[1], static_cast<int32_t>(0x7FFFFFFFu - 1u + 10u));
    EXPECT_EQ(rdram_.bytes(kOut, 20), std::vector<uint8_t>(20, 0xEE)) << "the matrix and unused bytes stay";
}

TEST_F(FixedTransformMath, VectorsKeepTheirLargestComponentAndInPlaceSeesNewComponents) {
    set_transform(kA, {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}});
    // 0x7FFFFFFF times 4096 needs 43 bits, so products kept in 32 bits would lose these
    // components.
    set_vec(kVec, 0x7FFFFFFF, INT32_MIN, -1);
    game::transformVec3iByFixedMatrix(rdram_.rdram(), kA, kVec, kOut);
    EXPECT_EQ(vec(kOut), (std::array<int32_t, 3>{0x7FFFFFFF, INT32_MIN, -1})) << "no translation is added";

    // m[0][1] = 4096: y picks up x; in place, y sees the x just written.
    set_transform(kA, {{0, 4096, 0, 4096, 0, 0, 0, 0, 4096}, {0, 0, 0}});
    set_vec(kVec, 5, 9, 1);
    game::transformVec3iByFixedMatrix(rdram_.rdram(), kA, kVec, kVec);
    // x takes the old y, 9, and is stored before y is computed, so y becomes 9 too. Reading all
    // inputs first would give 9, 5, 1.
    EXPECT_EQ(vec(kVec), (std::array<int32_t, 3>{9, 9, 1}));
}

TEST_F(FixedTransformMath, QuarterScalingTruncatesTowardZero) {
    set_transform(kA, {{-1, -5, 5, 7, -32768, 32767, 4096, -4096, 3}, {0, 0, 0}});
    game::scaleFixedMatrix3sByQuarter(rdram_.rdram(), kA);
    // An arithmetic shift right by two would round down instead, giving -1 for -1 and -2 for -5.
    EXPECT_EQ(transform(kA).m, (std::array<int16_t, 9>{0, -1, 1, 1, -8192, 8191, 1024, -1024, 0}));
}

TEST_F(FixedTransformMath, PackingSplitsElementsIntoIntegerAndFractionHalves) {
    // Packing multiplies a matrix element by 16 to reach 16 fraction bits: 6144 becomes
    // 0x00018000, split into 0x0001 and 0x8000, and -1 becomes 0xFFFFFFF0, split into 0xFFFF and
    // 0xFFF0. Translations already have 16 fraction bits and are split as they are.
    set_transform(kA, {{4096, -1, 0, 6144, -4096, 1, 0, 0, -32768}, {0x00018000, -1, 0x7FFFFFFF}});
    game::packFixedTransformMatrix(rdram_.rdram(), kA, kPacked);
    // Words 0..7 hold the integer halves, words 8..15 the fraction halves, two
    // elements per word; rows are (1.0, -1/4096, 0, 0), (1.5, -1.0, 1/4096, 0),
    // (0, 0, -8.0, 0) and the translation (1.5, -1/65536, 32767.99998, 1.0).
    EXPECT_EQ(words(kPacked, 16),
              (std::vector<uint32_t>{0x0001FFFF, 0x00000000, 0x0001FFFF, 0x00000000, 0x00000000, 0xFFF80000, 0x0001FFFF,
                                     0x7FFF0001, 0x0000FFF0, 0x00000000, 0x80000000, 0x00100000, 0x00000000, 0x00000000,
                                     0x8000FFFF, 0xFFFF0000}));
}

TEST_F(FixedTransformMath, TranslationRowUpdatesLeaveTheOtherWordsAlone) {
    rdram_.set_bytes(kPacked, std::vector<uint8_t>(64, 0xEE));
    set_vec(kVec, 0x00018000, -1, 0x7FFFFFFF);
    game::setPackedMatrixTranslation(rdram_.rdram(), kPacked, kVec);
    // The translation is the fourth row: integer halves in words 6 and 7, fraction halves in words
    // 14 and 15. The last column's constant 1 shares word 7 with z, so it is rewritten too.
    std::vector<uint32_t> expected(16, 0xEEEEEEEE);
    expected[6] = 0x0001FFFF;
    expected[7] = 0x7FFF0001;
    expected[14] = 0x8000FFFF;
    expected[15] = 0xFFFF0000;
    EXPECT_EQ(words(kPacked, 16), expected);

    // Filling the matrix again keeps the first function's result from passing for the second's.
    rdram_.set_bytes(kPacked, std::vector<uint8_t>(64, 0xEE));
    set_transform(kA, {kIdentity, {0x00018000, -1, 0x7FFFFFFF}});
    game::copyPackedMatrixTranslation(rdram_.rdram(), kA, kPacked);
    EXPECT_EQ(words(kPacked, 16), expected);
}

TEST_F(FixedTransformMath, AllocatingBuildersPackIntoScratchUntilItIsFull) {
    set_transform(kA, {{4096, -1, 0, 0, 4096, 0, 0, 0, 4096}, {0x10000, 0x20000, 0x30000}});
    EXPECT_EQ(game::allocFixedTransformMatrix(rdram_.rdram(), kA), 0u) << "no scratch installed";

    // The counter lives outside the fixture and TearDown() does not reset it, so the test does.
    scratch_used = 0;
    game::setMenuRenderScratchAllocator(&two_matrix_scratch);
    relux_context ctx{};
    // This entry point works on guest registers, which hold 32-bit addresses sign-extended to 64
    // bits: 0x80200000 goes in as 0xFFFFFFFF80200000.
    ctx.r[guest::a0] = guest::sign_extend32(kA);
    game::abi::allocFixedRotationMatrix(rdram_.rdram(), &ctx);
    EXPECT_EQ(guest::low32(ctx.r[guest::v0]), kScratch);
    // Byte 24 is word 6, the start of the translation's integer halves. They are zero although the
    // source holds 1.0, 2.0 and 3.0.
    EXPECT_EQ(words(kScratch + 24, 2), (std::vector<uint32_t>{0x00000000, 0x00000001})) << "zero translation";

    EXPECT_EQ(game::allocTranslationOnlyFixedMatrix(rdram_.rdram(), kA), kScratch + 64);
    game::packFixedTransformMatrix(rdram_.rdram(), kA, kPacked);
    const auto packed = words(kPacked, 16), translation_only = words(kScratch + 64, 16);
    // The source's element of -1 would make this word 0x0001FFFF and word 8 0x0000FFF0, so these
    // two checks show that its matrix was ignored.
    EXPECT_EQ(translation_only[0], 0x00010000u) << "identity rotation";
    EXPECT_EQ(translation_only[8], 0x00000000u);
    EXPECT_EQ(translation_only[6], packed[6]);
    EXPECT_EQ(translation_only[15], packed[15]);

    // Both blocks are taken, so the third request must fail without writing; a matrix written just
    // past the scratch would show in this fill.
    rdram_.set_bytes(kScratch + 128, std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(game::allocFixedTransformMatrix(rdram_.rdram(), kA), 0u);
    EXPECT_EQ(scratch_used, 128u);
    EXPECT_EQ(rdram_.bytes(kScratch + 128, 64), std::vector<uint8_t>(64, 0xEE));
}

TEST_F(FixedTransformMath, HeadingsFollowTheQuadrantsOfTheTable) {
    set_arctangent_table();
    // The entry index is the smaller delta times 640 over the larger, truncated: 3 and 5 give 384,
    // 1 and 1000 give 0, equal sizes give 640.
    const int16_t e0 = 7, e384 = 7 + 768, e640 = 7 + 1280;
    // With both deltas zero no entry counts; entry 0 would leave a 7 in the result.
    EXPECT_EQ(heading(0, 0), 0);
    EXPECT_EQ(heading(0, -5), -e0);
    EXPECT_EQ(heading(5, 0), e0 - 1024);
    EXPECT_EQ(heading(0, 5), e0 - 2048);
    EXPECT_EQ(heading(-5, 0), -(3072 + e0));
    EXPECT_EQ(heading(-1, -1000), e0 - 4096);
    EXPECT_EQ(heading(3, -5), -e384);
    // Entry 640 is 1287, so the second row gives 263 where the first would give -1287.
    EXPECT_EQ(heading(5, -5), e640 - 1024) << "a tie takes the second row of its quadrant";
    EXPECT_EQ(heading(-5, 5), e640 - 3072);
    EXPECT_EQ(heading(0x7FFFFFFF, 0x7FFFFFFF), e640 - 2048) << "the ratio is formed in 64 bits";
}

TEST_F(FixedTransformMath, MostNegativeDeltasKeepTheirDirection) {
    set_arctangent_table();
    // The magnitude of INT32_MIN does not fit a signed 32-bit integer, so a plain negation would
    // stay negative. Small deltas in the same direction supply the expected heading.
    EXPECT_EQ(heading(INT32_MIN, 0), heading(-5, 0));
    EXPECT_EQ(heading(0, INT32_MIN), heading(0, -5));
    EXPECT_EQ(heading(INT32_MIN, INT32_MIN), heading(-5, -5));
}

TEST_F(FixedTransformMath, HeadingBetweenPointsWrapsItsDifferences) {
    set_arctangent_table();
    EXPECT_EQ(game::calculateFixedAngleBetweenXZPoints(rdram_.rdram(), 123, -456, 123, -456), 0);
    // The difference is the second point minus the first: INT32_MIN - 0x7FFFFFFF wraps to 1, a
    // small step towards positive x.
    EXPECT_EQ(game::calculateFixedAngleBetweenXZPoints(rdram_.rdram(), 0x7FFFFFFF, 0, INT32_MIN, 0), heading(1, 0));
    EXPECT_EQ(game::calculateFixedAngleBetweenXZPoints(rdram_.rdram(), 10, 20, 13, 15), heading(3, -5));
}

TEST_F(FixedTransformMath, SquareRootIsTheFloorForEvery64BitValue) {
    // 0xFFFFFFFE00000001 is 0xFFFFFFFF squared, so the value one below it must drop to 0xFFFFFFFE.
    // The value with only its top bit set checks that the input is taken as unsigned.
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 0},
                                                   {1, 1},
                                                   {3, 1},
                                                   {4, 2},
                                                   {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF},
                                                   {0xFFFFFFFE00000001ull, 0xFFFFFFFF},
                                                   {0xFFFFFFFE00000000ull, 0xFFFFFFFE},
                                                   {0x8000000000000000ull, 0xB504F333},
                                                   {1ull << 32, 1u << 16}};
    for (const auto& [value, root] : cases) {
        EXPECT_EQ(game::integerSquareRoot64(value), root) << value;
    }
    relux_context ctx{};
    // The 64-bit argument arrives as two 32-bit halves in a0 and a1; both are all ones here, which
    // makes 2^64 - 1.
    ctx.r[guest::a0] = guest::sign_extend32(0xFFFFFFFF);
    ctx.r[guest::a1] = guest::sign_extend32(0xFFFFFFFF);
    game::abi::integerSquareRoot64(rdram_.rdram(), &ctx);
    EXPECT_EQ(ctx.r[guest::v0], 0xFFFFFFFFFFFFFFFFull) << "v0 holds the 32-bit result sign-extended";
}

}  // namespace
}  // namespace phc::test
