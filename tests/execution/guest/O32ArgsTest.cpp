// The o32 adapter's reading of a callee's arguments and writing of its result:
// the floating-point registers, 64-bit values in register pairs and on the
// stack, and whole 64-bit registers. Every expected placement is the o32 rule
// worked by hand for the signature under test, and the MIPS compiler's own
// placement of the same calls (run under qemu-mips) is read back through the
// adapter.

#include "execution/guest/O32Args.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution/guest/Context.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"

namespace phc::guest::o32 {
namespace {

constexpr uint32_t kStack = 0x80200000u;
constexpr uint64_t kUntouched = 0x0123456789ABCDEFull;

// What the callee under test was handed.
struct Seen {
    float f[3];
    double d[2];
    int32_t i[2];
    uint64_t u[2];
    WholeRegister w[2];
};
Seen seen;

struct AdapterFixture : ::testing::Test {
    test::GuestRdram ram;
    relux_context ctx{};
    void SetUp() override {
        seen = {};
        ctx.r[sp] = sign_extend32(kStack);
        ctx.r[v0] = kUntouched;
        ctx.r[v1] = kUntouched;
        ctx.f[0].u64 = kUntouched;
    }
};

float two_leading_floats(float a, float b, int32_t c, float d) {
    seen.f[0] = a;
    seen.f[1] = b;
    seen.i[0] = c;
    seen.f[2] = d;
    return 3.75f;
}

// (float, float, int, float): a in f12 and b in f14 take slots 0 and 1; c is
// the first of another kind, so it and everything after it go by slot: c in a2,
// d's bits in a3.
TEST_F(AdapterFixture, LeadingFloatsComeFromF12AndF14AndTheRestBySlot) {
    ctx.f[12].fl = 1.5f;
    ctx.f[14].fl = -2.25f;
    ctx.r[a0] = std::bit_cast<uint32_t>(9.0f);  // decoys: the slots of a and b
    ctx.r[a1] = std::bit_cast<uint32_t>(10.0f);
    ctx.r[a2] = sign_extend32(0xFFFFFFF9u);
    ctx.r[a3] = 0x3F000000u;  // 0.5f
    ctx.f[13].fl = 11.0f;
    adapter<&two_leading_floats>(ram.rdram(), &ctx);
    EXPECT_EQ(seen.f[0], 1.5f);
    EXPECT_EQ(seen.f[1], -2.25f);
    EXPECT_EQ(seen.i[0], -7);
    EXPECT_EQ(seen.f[2], 0.5f);
    // A float result is the low half of f0; v0 and the other half are the caller's.
    EXPECT_EQ(ctx.f[0].fl, 3.75f);
    EXPECT_EQ(ctx.f[0].u32h, 0x01234567u);
    EXPECT_EQ(ctx.r[v0], kUntouched);
}

double leading_double(double a, float b, int64_t c) {
    seen.d[0] = a;
    seen.f[0] = b;
    seen.u[0] = static_cast<uint64_t>(c);
    return 6.25;
}

// (double, float, long long): a in f12's whole cell (slots 0 and 1), b in f14
// (slot 2), c at the next even slot, 4: the stack words sp + 16 (high) and
// sp + 20 (low).
TEST_F(AdapterFixture, LeadingDoubleTakesTwoSlotsAndAWideValueAfterIsOnTheStack) {
    ctx.f[12].u64 = 0xBFB999999999999Aull;  // -0.1
    ctx.f[14].fl = 2.5f;
    ram.set_u32(kStack + 12, 0xDEADBEEFu);  // slot 3 is skipped
    ram.set_u32(kStack + 16, 0xFEDCBA98u);
    ram.set_u32(kStack + 20, 0x76543210u);
    adapter<&leading_double>(ram.rdram(), &ctx);
    EXPECT_EQ(std::bit_cast<uint64_t>(seen.d[0]), 0xBFB999999999999Aull);
    EXPECT_EQ(seen.f[0], 2.5f);
    EXPECT_EQ(seen.u[0], 0xFEDCBA9876543210ull);
    // A double result is the whole of f0 (6.25 = 1.5625 * 2^2: 0x4019000000000000).
    EXPECT_EQ(ctx.f[0].u64, 0x4019000000000000ull);
    EXPECT_EQ(ctx.r[v0], kUntouched);
    EXPECT_EQ(ctx.r[v1], kUntouched);
}

float float_after_integer(int32_t a, float b, double c) {
    seen.i[0] = a;
    seen.f[0] = b;
    seen.d[0] = c;
    return -1.0f;
}

// (int, float, double): once an integer came first, floating-point values go
// by slot: b's bits in a1, c in the even pair a2:a3, high word first; f12 and
// f14 are not read.
TEST_F(AdapterFixture, FloatsAfterAnIntegerComeFromTheirSlots) {
    ctx.r[a0] = sign_extend32(0x80000000u);
    ctx.r[a1] = sign_extend32(0xC0200000u);  // -2.5f
    ctx.r[a2] = 0x3FB99999u;                 // 0.1 = 0x3FB999999999999A
    ctx.r[a3] = sign_extend32(0x9999999Au);
    ctx.f[12].fl = 100.0f;
    ctx.f[14].d = 200.0;
    adapter<&float_after_integer>(ram.rdram(), &ctx);
    EXPECT_EQ(seen.i[0], INT32_MIN);
    EXPECT_EQ(seen.f[0], -2.5f);
    EXPECT_EQ(std::bit_cast<uint64_t>(seen.d[0]), 0x3FB999999999999Aull);
    EXPECT_EQ(ctx.f[0].u32l, 0xBF800000u);  // -1.0f
}

float three_floats(float a, float b, float c) {
    seen.f[0] = a;
    seen.f[1] = b;
    seen.f[2] = c;
    return 0.0f;
}

// Only two floating-point registers carry arguments: the third float is slot 2, a2.
TEST_F(AdapterFixture, AThirdLeadingFloatComesFromItsSlot) {
    ctx.f[12].fl = 1.0f;
    ctx.f[14].fl = 2.0f;
    ctx.f[16].fl = 99.0f;
    ctx.r[a2] = 0x40400000u;  // 3.0f
    adapter<&three_floats>(ram.rdram(), &ctx);
    EXPECT_EQ(seen.f[0], 1.0f);
    EXPECT_EQ(seen.f[1], 2.0f);
    EXPECT_EQ(seen.f[2], 3.0f);
}

int64_t wide_values(int32_t a, uint64_t b, int32_t c, int64_t d) {
    seen.i[0] = a;
    seen.u[0] = b;
    seen.i[1] = c;
    seen.u[1] = static_cast<uint64_t>(d);
    return static_cast<int64_t>(0x800000017FFFFFFFull);
}

// (int, long long, int, long long): a in a0, a1 skipped, b in a2:a3, c at
// slot 4 (sp + 16), d at the next even slot, 6 (sp + 24 high, sp + 28 low).
// Registers hold sign-extended words: only their low halves are the value.
TEST_F(AdapterFixture, WideValuesTakeEvenSlotPairsHighWordFirst) {
    ctx.r[a0] = 5;
    ctx.r[a1] = 0x7777;
    ctx.r[a2] = sign_extend32(0x80000002u);
    ctx.r[a3] = sign_extend32(0xFFFFFFFEu);
    ram.set_u32(kStack + 16, 0xFFFFFFFDu);
    ram.set_u32(kStack + 20, 0xDEADBEEFu);  // slot 5 is skipped
    ram.set_u32(kStack + 24, 0x00000001u);
    ram.set_u32(kStack + 28, 0x80000000u);
    adapter<&wide_values>(ram.rdram(), &ctx);
    EXPECT_EQ(seen.i[0], 5);
    EXPECT_EQ(seen.u[0], 0x80000002FFFFFFFEull);
    EXPECT_EQ(seen.i[1], -3);
    EXPECT_EQ(seen.u[1], 0x0000000180000000ull);
    // The result's halves, each sign-extended: v0 = 0x80000001, v1 = 0x7FFFFFFF.
    EXPECT_EQ(ctx.r[v0], 0xFFFFFFFF80000001ull);
    EXPECT_EQ(ctx.r[v1], 0x000000007FFFFFFFull);
}

WholeRegister whole_registers(WholeRegister a, int32_t b, WholeRegister c) {
    seen.w[0] = a;
    seen.i[0] = b;
    seen.w[1] = c;
    return {0x00000000FFFFFFFFull};
}

// Whole registers are read and written as all 64 bits, not as a sign-extended word.
TEST_F(AdapterFixture, WholeRegistersKeepTheirUpperHalves) {
    ctx.r[a0] = 0x0000000180000000ull;
    ctx.r[a1] = 0x12345678FFFFFFF0ull;
    ctx.r[a2] = 0xFFFFFFFF00000000ull;
    adapter<&whole_registers>(ram.rdram(), &ctx);
    EXPECT_EQ(seen.w[0].value, 0x0000000180000000ull);
    EXPECT_EQ(seen.i[0], -16);
    EXPECT_EQ(seen.w[1].value, 0xFFFFFFFF00000000ull);
    EXPECT_EQ(ctx.r[v0], 0x00000000FFFFFFFFull);
    EXPECT_EQ(ctx.r[v1], kUntouched);
}

void float_then_double(float a, double b) {
    seen.f[0] = a;
    seen.d[0] = b;
}

void two_doubles_then_float(double a, double b, float c) {
    seen.d[0] = a;
    seen.d[1] = b;
    seen.f[0] = c;
}

// Each call of the peer program (mips_o32_args.c) as the MIPS compiler laid it
// out: a0..a3, f12..f15 and the words at sp + 16..28 are put where the context
// keeps them (with FR = 0 the odd register is the upper half of the even cell),
// and the adapter must hand the callee the values the C caller passed.
TEST_F(AdapterFixture, ReadsTheCallsTheMipsCompilerMakes) {
    if (test::qemu_mips_path().empty() || std::string(PHC_O32_MIPS_PROGRAM).empty()) {
        PHC_PEER_MISSING("MIPS tools missing");
    }
    std::map<std::string, std::vector<uint32_t>> calls;
    std::istringstream lines(test::run_mips_program(PHC_O32_MIPS_PROGRAM, ""));
    std::string name;
    while (lines >> name) {
        std::vector<uint32_t>& words = calls[name];
        for (int i = 0; i < 12; ++i) {
            std::string word;
            lines >> word;
            words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    struct Case {
        const char* name;
        void (*adapt)(uint8_t*, relux_context*);
        std::function<void()> check;
    };
    const Case cases[] = {
        {"ffif", adapter<&two_leading_floats>,
         [] {
             EXPECT_EQ(seen.f[0], 1.5f);
             EXPECT_EQ(seen.f[1], -2.25f);
             EXPECT_EQ(seen.i[0], -7);
             EXPECT_EQ(seen.f[2], 0.5f);
         }},
        {"dfl", adapter<&leading_double>,
         [] {
             EXPECT_EQ(seen.d[0], -0.1);
             EXPECT_EQ(seen.f[0], 2.5f);
             EXPECT_EQ(seen.u[0], 0xFEDCBA9876543210ull);
         }},
        {"ifd", adapter<&float_after_integer>,
         [] {
             EXPECT_EQ(seen.i[0], INT32_MIN);
             EXPECT_EQ(seen.f[0], -2.5f);
             EXPECT_EQ(seen.d[0], 0.1);
         }},
        {"fff", adapter<&three_floats>,
         [] {
             EXPECT_EQ(seen.f[0], 1.0f);
             EXPECT_EQ(seen.f[1], 2.0f);
             EXPECT_EQ(seen.f[2], 3.0f);
         }},
        {"ilil", adapter<&wide_values>,
         [] {
             EXPECT_EQ(seen.i[0], 5);
             EXPECT_EQ(seen.u[0], 0x80000002FFFFFFFEull);
             EXPECT_EQ(seen.i[1], -3);
             EXPECT_EQ(seen.u[1], 0x0000000180000000ull);
         }},
        {"fd", adapter<&float_then_double>,
         [] {
             EXPECT_EQ(seen.f[0], 0.75f);
             EXPECT_EQ(seen.d[0], -6.5);
         }},
        {"ddf", adapter<&two_doubles_then_float>,
         [] {
             EXPECT_EQ(seen.d[0], 3.0);
             EXPECT_EQ(seen.d[1], -0.1);
             EXPECT_EQ(seen.f[0], 9.5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(calls.count(c.name), 1u);
        const std::vector<uint32_t>& words = calls[c.name];
        seen = {};
        for (unsigned slot = 0; slot < 4; ++slot) {
            ctx.r[a0 + slot] = sign_extend32(words[slot]);
            ram.set_u32(kStack + 16 + 4 * slot, words[8 + slot]);
        }
        ctx.f[12].u32l = words[4];
        ctx.f[12].u32h = words[5];
        ctx.f[14].u32l = words[6];
        ctx.f[14].u32h = words[7];
        c.adapt(ram.rdram(), &ctx);
        c.check();
    }
}

}  // namespace
}  // namespace phc::guest::o32
