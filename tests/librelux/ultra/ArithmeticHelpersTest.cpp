// The 64-bit helpers against the MIPS compiler's own helpers run under qemu,
// over a table of operands with the edge values, plus the cases the console
// answers without trapping.
#include "librelux/src/ultra/Ultra.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"

namespace {

using namespace phc::guest;
using Helper = void (*)(uint8_t*, relux_context*);

// The lowest signed 64-bit value, whose negative does not fit in 64 bits.
constexpr uint64_t kMin = 0x8000000000000000ull;
// The table puts values on both sides of each limit: the 32-bit halves, the sign bit, and the
// shift counts around 64. (1 << 24) + 1 and (1 << 53) + 1 are the first integers that a float and
// a double cannot hold exactly, so the rounding mode decides their result.
const std::vector<uint64_t> kOperands = {0,
                                         1,
                                         2,
                                         3,
                                         7,
                                         0xFFFFFFFFull,
                                         0x100000000ull,
                                         0x123456789ABCDEF0ull,
                                         kMin,
                                         kMin + 1,
                                         0x7FFFFFFFFFFFFFFFull,
                                         ~0ull,
                                         ~0ull - 1,
                                         0xFFFFFFFF00000000ull,
                                         0x00000000DEADBEEFull,
                                         0xFFFFFFFF80000000ull,
                                         1ull << 53,
                                         (1ull << 53) + 1,
                                         (1ull << 24) + 1,
                                         0x0020000000000003ull,
                                         static_cast<uint64_t>(-1000000007ll),
                                         999999999999ull,
                                         63,
                                         64,
                                         65};

// Calls a helper the way o32 code does: each 64-bit operand is split over two registers with the
// high half first, x in a0 and a1, y in a2 and a3. An integer result returns in v0 and v1, a
// floating one in f0. Floating results are handed back as raw bits, so the comparison is exact and
// not by value.
uint64_t run_helper(Helper helper, uint64_t x, uint64_t y, bool float_result, bool double_result) {
    relux_context ctx{};
    ctx.r[a0] = sign_extend32(static_cast<uint32_t>(x >> 32));
    ctx.r[a1] = sign_extend32(static_cast<uint32_t>(x));
    ctx.r[a2] = sign_extend32(static_cast<uint32_t>(y >> 32));
    ctx.r[a3] = sign_extend32(static_cast<uint32_t>(y));
    helper(nullptr, &ctx);
    if (float_result) {
        return ctx.f[0].u32l;
    }
    if (double_result) {
        return ctx.f[0].u64;
    }
    // Both halves must come back sign-extended.
    EXPECT_EQ(ctx.r[v0], sign_extend32(static_cast<uint32_t>(ctx.r[v0])));
    EXPECT_EQ(ctx.r[v1], sign_extend32(static_cast<uint32_t>(ctx.r[v1])));
    // The low half is masked because its register is sign-extended: for 0xFFFFFFFE the upper 32
    // bits are ones and would overwrite the high half. The shift already drops the upper bits of
    // v0.
    return (ctx.r[v0] << 32) | (ctx.r[v1] & 0xFFFFFFFFull);
}

// One helper and how to run it. The name is the operation sent to the reference program, so two
// helpers for the same operation, such as the two signed divisions, share it. Helpers marked as
// rounding run once in each of the four rounding modes.
struct Op {
    const char* name;
    Helper helper;
    bool needs_nonzero_y;
    bool float_result;
    bool double_result;
    bool rounding;
};

TEST(ArithmeticHelpers, AgreeWithTheMipsCompilersHelpersUnderEveryRoundingMode) {
    if (phc::test::qemu_mips_path().empty() || std::string(PHC_ULTRA_MIPS_PROGRAM).empty()) {
        PHC_PEER_MISSING("MIPS tools missing");
    }
    const std::vector<Op> ops = {
        {"mul", __ll_mul_relux, false, false, false, false},     {"div", __ll_div_relux, true, false, false, false},
        {"div", __divdi3_relux, true, false, false, false},      {"udiv", __ull_div_relux, true, false, false, false},
        {"udiv", __udivdi3_relux, true, false, false, false},    {"urem", __ull_rem_relux, true, false, false, false},
        {"urem", __umoddi3_relux, true, false, false, false},    {"shl", __ll_lshift_relux, false, false, false, false},
        {"shr", __ull_rshift_relux, false, false, false, false}, {"lltof", __ll_to_f_relux, false, true, false, true},
        {"ulltof", __ull_to_f_relux, false, true, false, true},  {"ulltod", __ull_to_d_relux, false, false, true, true},
    };
    std::ostringstream input;
    std::vector<uint64_t> want;
    // The index is the mode number sent to the reference program, in the order of the MIPS
    // rounding field: nearest, toward zero, up, down.
    const int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    for (const Op& op : ops) {
        for (int mode = 0; mode < (op.rounding ? 4 : 1); ++mode) {
            for (uint64_t x : kOperands) {
                for (uint64_t y : kOperands) {
                    if (op.needs_nonzero_y && y == 0) {
                        continue;  // the reference traps there; checked below
                    }
                    // The conversions take only x, so one run with y = 0 is enough.
                    if (op.rounding && y != 0) {
                        continue;
                    }
                    char line[80];
                    std::snprintf(line, sizeof line, "%s %d %016" PRIx64 " %016" PRIx64 "\n", op.name, mode, x, y);
                    input << line;
                    // The mode is changed only around the helper call, so the rest of the test and
                    // its library calls keep the default rounding.
                    std::fesetround(host_modes[mode]);
                    want.push_back(run_helper(op.helper, x, y, op.float_result, op.double_result));
                    std::fesetround(FE_TONEAREST);
                }
            }
        }
    }
    // All cases go through a single run of the emulator, because starting it for each line would
    // be slow. The program must answer with one hexadecimal line per input line, in the same
    // order.
    const std::string output = phc::test::run_mips_program(PHC_ULTRA_MIPS_PROGRAM, input.str());
    std::istringstream lines(output);
    std::istringstream cases(input.str());
    std::string expected_line;
    std::string case_line;
    size_t index = 0;
    while (std::getline(lines, expected_line) && std::getline(cases, case_line)) {
        ASSERT_LT(index, want.size());
        EXPECT_EQ(want[index], std::stoull(expected_line, nullptr, 16)) << case_line;
        ++index;
    }
    // The loop ends with the shorter of the two streams, so this check catches a reference program
    // that stopped early.
    EXPECT_EQ(index, want.size());
}

TEST(ArithmeticHelpers, DivisionByZeroAndTheOverflowingDivisionDoNotTrap) {
    using relux::ultra::ll_div;
    // Division by zero gives what the console gives: -1 for a dividend that is not negative, 1 for
    // a negative one, all ones for unsigned division, and the dividend itself as the remainder.
    EXPECT_EQ(ll_div(5, 0), -1);
    EXPECT_EQ(ll_div(-5, 0), 1);
    // The true quotient is 2^63, one more than the largest signed value, and wraps back to the
    // minimum. A plain C++ division would be undefined here and traps on common hosts.
    EXPECT_EQ(ll_div(std::numeric_limits<int64_t>::min(), -1), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(relux::ultra::ull_div(5, 0), ~0ull);
    EXPECT_EQ(relux::ultra::ull_rem(5, 0), 5u);
    EXPECT_EQ(run_helper(__ll_div_relux, kMin, ~0ull, false, false), kMin);
    EXPECT_EQ(run_helper(__ull_rem_relux, 0x123456789ull, 0, false, false), 0x123456789ull);
}

TEST(ArithmeticHelpers, RegisterConventionEdgeCases) {
    // X = 0xFFFFFFFF times 2.
    relux_context ctx{};
    ctx.r[a1] = 0xFFFFFFFFull;  // low half passed without sign extension still counts as 32 bits
    ctx.r[a3] = 2;
    __ll_mul_relux(nullptr, &ctx);
    // The product is 0x1FFFFFFFE: the high half is 1, and the low half 0xFFFFFFFE comes back
    // sign-extended.
    EXPECT_EQ(ctx.r[v0], 1u);
    EXPECT_EQ(ctx.r[v1], 0xFFFFFFFFFFFFFFFEull);
    // Only the low six bits of the count are used.
    EXPECT_EQ(run_helper(__ull_rshift_relux, 0x8000000000000000ull, 64, false, false), 0x8000000000000000ull);
    // 65 keeps only 65 - 64 = 1, a shift by one, while 64 above becomes 0 and changes nothing.
    EXPECT_EQ(run_helper(__ull_rshift_relux, 0x8000000000000000ull, 65, false, false), 0x4000000000000000ull);
    // Float to integer truncates; values out of range saturate instead of trapping.
    relux_context f{};
    // -2.75 becomes -2 and not -3, so the cut goes toward zero. 1e18 has no exact float, and the
    // expected integer is the float nearest to it. NaN counts as too large and gives the maximum.
    for (auto [value, want] :
         {std::pair{-2.75f, int64_t{-2}}, std::pair{1e18f, int64_t{999999984306749440}},
          std::pair{1e30f, std::numeric_limits<int64_t>::max()}, std::pair{-1e30f, std::numeric_limits<int64_t>::min()},
          std::pair{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<int64_t>::max()}}) {
        // f12 holds the first floating-point argument under o32.
        f.f[12].fl = value;
        __f_to_ll_relux(nullptr, &f);
        EXPECT_EQ(static_cast<int64_t>((f.r[v0] << 32) | (f.r[v1] & 0xFFFFFFFFull)), want) << value;
    }
}

}  // namespace
