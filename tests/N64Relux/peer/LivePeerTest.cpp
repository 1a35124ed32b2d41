// Every row of the four operation tables and the multiply, divide and
// floating-point control operations, instruction by instruction against qemu:
// each case is a small function built by the cross compiler; qemu runs it from
// random and edge states, the live generator's translation runs from the same
// states on a fake guest, and the registers, rounding mode and memory window
// agree bit for bit. Where the translation deliberately differs from the CPU
// (unordered compares with NaN operands, division by zero) the test checks the
// translation's own rule; NaN results agree as NaN (the host's NaN is not
// the MIPS default NaN).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/peer/PeerHarness.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"

namespace n64relux_test {
namespace {

// The bits can be combined. StateMaker::make reads the small, memory and rounding flags to shape
// the input, expected_for reads the unordered and division flags to change the expected result,
// and difference reads kLink to leave out $9.
enum Flags : unsigned {
    kSmall = 1,        // $4, $5 small, so the trapping forms do not overflow
    kMem1 = 2,         // $4 points into the memory window, byte aligned
    kMem2 = 4,         // halfword aligned
    kMem4 = 8,         // word aligned
    kMem8 = 16,        // doubleword aligned
    kUnorderedS = 32,  // a single compare that the CPU makes true for NaN; the translation gives false
    kUnorderedD = 64,
    kDiv32s = 128,  // division: by zero gives the translation's own hi and lo
    kDiv32u = 256,
    kDiv64s = 512,
    kDiv64u = 1024,
    kLink = 2048,      // $9 holds the caller's return address
    kRounding = 4096,  // $4 is a small FCSR value
};

// The body is assembler text that becomes one function for the given ABI. Inputs come from
// registers that StateMaker fills, and a result counts only if it ends in a register or memory
// byte that difference compares.
struct PeerCase {
    Abi abi;
    const char* body;
    unsigned flags = 0;
};

constexpr Abi O = Abi::O32;
constexpr Abi N = Abi::N32;

// The flag compares: $2 = the condition after the compare.
#define CMP(abi, cond, fmt, flags) \
    PeerCase { abi, "c." cond "." fmt " $f2, $f4; addu $2, $0, $0; bc1f 1f; nop; addiu $2, $0, 1; 1:", flags }
// One line makes two cases, one for each ABI. The operands stay in $f2 and $f4, the registers
// where expected_for looks for NaN.
#define CMPS(cond, flags) CMP(O, cond, "s", flags), CMP(N, cond, "s", flags)
#define CMPD(cond, flags) CMP(O, cond, "d", flags), CMP(N, cond, "d", flags)
// A branch: $2 counts the delay slot, $3 the fall-through.
#define BR(abi, insn) \
    PeerCase { abi, insn ", 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:", 0 }

// The list is built once and lives until the program ends, so the tests may keep pointers to its
// elements. By convention a body takes integers from $4 and $5 and leaves its results in $2 and
// $3; expected_for relies on this for divisions and compares.
const std::vector<PeerCase>& peer_cases() {
    static const std::vector<PeerCase> cases = {
        // Integer arithmetic and logic, 32-bit forms.
        {O, "addu $2, $4, $5"},
        {O, "add $2, $4, $5", kSmall},
        {O, "subu $2, $4, $5"},
        {O, "sub $2, $4, $5", kSmall},
        {O, "subu $2, $0, $5"},
        {O, "addiu $2, $4, -3"},
        {O, "addiu $2, $4, 0x7fff"},
        {O, "addi $2, $4, 100", kSmall},
        {O, "and $2, $4, $5"},
        {O, "or $2, $4, $5"},
        {O, "nor $2, $4, $5"},
        {O, "xor $2, $4, $5"},
        {O, "andi $2, $4, 0xff0f"},
        {O, "ori $2, $4, 0x8001"},
        {O, "xori $2, $4, 0xffff"},
        {O, "sllv $2, $4, $5"},
        {O, "srlv $2, $4, $5"},
        {O, "srav $2, $4, $5"},
        {O, "sll $2, $4, 0"},
        {O, "sll $2, $4, 7"},
        {O, "sll $2, $4, 31"},
        {O, "srl $2, $4, 1"},
        {O, "srl $2, $4, 31"},
        {O, "sra $2, $4, 4"},
        {O, "sra $2, $4, 31"},
        {O, "slt $2, $4, $5"},
        {O, "sltu $2, $4, $5"},
        {O, "slti $2, $4, -1"},
        {O, "slti $2, $4, 5"},
        {O, "sltiu $2, $4, -1"},
        {O, "sltiu $2, $4, 100"},
        {O, "addu $0, $4, $5; addu $2, $0, $0"},
        {O, "lui $2, 0x1234"},
        {O, "lui $2, 0xfedc"},
        // 64-bit forms.
        {N, "daddu $2, $4, $5"},
        {N, "dadd $2, $4, $5", kSmall},
        {N, "dsubu $2, $4, $5"},
        {N, "dsub $2, $4, $5", kSmall},
        {N, "daddi $2, $4, -100", kSmall},
        {N, "daddiu $2, $4, 0x7fff"},
        {N, "daddiu $2, $4, -0x8000"},
        {N, "dsllv $2, $4, $5"},
        {N, "dsrlv $2, $4, $5"},
        {N, "dsrav $2, $4, $5"},
        {N, "dsll $2, $4, 5"},
        {N, "dsll32 $2, $4, 3"},
        {N, "dsrl $2, $4, 9"},
        {N, "dsrl32 $2, $4, 0"},
        {N, "dsra $2, $4, 17"},
        {N, "dsra32 $2, $4, 31"},
        {N, "slt $2, $4, $5"},
        {N, "sltu $2, $4, $5"},
        {N, "slti $2, $4, -7"},
        {N, "sltiu $2, $4, -1"},
        {N, "and $2, $4, $5"},
        {N, "or $2, $4, $5"},
        {N, "nor $2, $4, $5"},
        {N, "xor $2, $4, $5"},
        {N, "andi $2, $4, 0xffff"},
        {N, "lui $2, 0x8000"},
        // Floating-point arithmetic.
        {O, "add.s $f0, $f2, $f4"},
        {O, "sub.s $f0, $f2, $f4"},
        {O, "mul.s $f0, $f2, $f4"},
        {O, "div.s $f0, $f2, $f4"},
        {O, "add.d $f0, $f2, $f4"},
        {O, "sub.d $f0, $f2, $f4"},
        {O, "mul.d $f0, $f2, $f4"},
        {O, "div.d $f0, $f2, $f4"},
        {N, "add.s $f1, $f3, $f5"},
        {N, "div.s $f0, $f2, $f4"},
        {N, "add.d $f1, $f3, $f5"},
        {N, "mul.d $f0, $f2, $f4"},
        // The compares: each unordered or signalling form uses its ordered form's comparison.
        CMPS("f", 0),
        CMPS("sf", 0),
        CMPS("un", kUnorderedS),
        CMPS("ngle", kUnorderedS),
        CMPS("eq", 0),
        CMPS("seq", 0),
        CMPS("ueq", kUnorderedS),
        CMPS("ngl", kUnorderedS),
        CMPS("olt", 0),
        CMPS("lt", 0),
        CMPS("ult", kUnorderedS),
        CMPS("nge", kUnorderedS),
        CMPS("ole", 0),
        CMPS("le", 0),
        CMPS("ule", kUnorderedS),
        CMPS("ngt", kUnorderedS),
        CMPD("f", 0),
        CMPD("sf", 0),
        CMPD("un", kUnorderedD),
        CMPD("ngle", kUnorderedD),
        CMPD("eq", 0),
        CMPD("seq", 0),
        CMPD("ueq", kUnorderedD),
        CMPD("ngl", kUnorderedD),
        CMPD("olt", 0),
        CMPD("lt", 0),
        CMPD("ult", kUnorderedD),
        CMPD("nge", kUnorderedD),
        CMPD("ole", 0),
        CMPD("le", 0),
        CMPD("ule", kUnorderedD),
        CMPD("ngt", kUnorderedD),
        // Loads.
        {O, "lw $2, 8($4)", kMem4},
        {O, "lw $2, -4($4)", kMem4},
        {O, "lw $0, 0($4); addu $2, $0, $0", kMem4},
        {N, "lwu $2, 4($4)", kMem4},
        {N, "lw $2, 4($4)", kMem4},
        {O, "lh $2, 2($4)", kMem2},
        {O, "lhu $2, -2($4)", kMem2},
        {O, "lb $2, 1($4)", kMem1},
        {O, "lbu $2, 3($4)", kMem1},
        {O, "lwl $2, 1($4)", kMem1},
        {O, "lwr $2, 2($4)", kMem1},
        {O, "lwl $2, 0($4); lwr $2, 3($4)", kMem1},
        {N, "ld $2, 8($4)", kMem8},
        {N, "ldl $2, 0($4); ldr $2, 7($4)", kMem1},
        {N, "ldl $2, 3($4)", kMem1},
        {N, "ldr $2, 5($4)", kMem1},
        {O, "lwc1 $f2, 4($4)", kMem4},
        {O, "lwc1 $f3, 4($4)", kMem4},
        {N, "lwc1 $f3, 0($4)", kMem4},
        {O, "ldc1 $f2, 8($4)", kMem8},
        {N, "ldc1 $f3, 8($4)", kMem8},
        // Stores.
        {O, "sw $5, 4($4)", kMem4},
        {O, "sw $0, 0($4)", kMem4},
        {O, "sh $5, 2($4)", kMem2},
        {O, "sb $5, 1($4)", kMem1},
        {O, "swl $5, 1($4)", kMem1},
        {O, "swr $5, 2($4)", kMem1},
        {O, "swl $5, 0($4); swr $5, 3($4)", kMem1},
        {N, "sd $5, 8($4)", kMem8},
        {N, "sdl $5, 2($4)", kMem1},
        {N, "sdr $5, 5($4)", kMem1},
        {N, "sdl $5, 0($4); sdr $5, 7($4)", kMem1},
        {O, "swc1 $f2, 0($4)", kMem4},
        {O, "swc1 $f3, 4($4)", kMem4},
        {N, "swc1 $f3, 4($4)", kMem4},
        {O, "sdc1 $f2, 8($4)", kMem8},
        {N, "sdc1 $f5, 0($4)", kMem8},
        // Moves between register files and hi/lo.
        {O, "mthi $4; mfhi $2"},
        {O, "mtlo $5; mflo $3"},
        {O, "mtc1 $4, $f2"},
        {O, "mtc1 $4, $f3"},
        {N, "mtc1 $4, $f3"},
        {O, "mfc1 $2, $f2"},
        {O, "mfc1 $2, $f3"},
        {N, "mfc1 $2, $f5"},
        {N, "dmtc1 $4, $f2"},
        {N, "dmtc1 $4, $f3"},
        {N, "dmfc1 $2, $f4"},
        {N, "dmfc1 $2, $f5"},
        // Unary floating-point operations and conversions.
        {O, "mov.s $f0, $f2"},
        {O, "mov.d $f0, $f2"},
        {N, "mov.s $f1, $f2"},
        {N, "mov.d $f1, $f2"},
        {O, "neg.s $f0, $f2"},
        {O, "neg.d $f0, $f2"},
        {O, "abs.s $f0, $f2"},
        {O, "abs.d $f0, $f2"},
        {O, "sqrt.s $f0, $f2"},
        {O, "sqrt.d $f0, $f2"},
        {O, "cvt.s.w $f0, $f2"},
        {O, "cvt.w.s $f0, $f2"},
        {O, "cvt.d.w $f0, $f2"},
        {O, "cvt.w.d $f0, $f2"},
        {O, "cvt.d.s $f0, $f2"},
        {O, "cvt.s.d $f0, $f2"},
        {N, "cvt.d.l $f0, $f2"},
        {N, "cvt.l.d $f0, $f2"},
        {N, "cvt.s.l $f0, $f2"},
        {N, "cvt.l.s $f0, $f2"},
        {N, "cvt.w.s $f1, $f3"},
        {O, "trunc.w.s $f0, $f2"},
        {O, "trunc.w.d $f0, $f2"},
        {O, "round.w.s $f0, $f2"},
        {O, "round.w.d $f0, $f2"},
        {O, "ceil.w.s $f0, $f2"},
        {O, "ceil.w.d $f0, $f2"},
        {O, "floor.w.s $f0, $f2"},
        {O, "floor.w.d $f0, $f2"},
        {N, "trunc.w.d $f1, $f2"},
        {O, "cvt.w.s $f1, $f2"},
        {O, "floor.w.d $f3, $f4"},
        {O, "round.w.s $f5, $f2"},
        // Branches.
        BR(O, "beq $4, $5"),
        BR(O, "bne $4, $5"),
        BR(O, "bgez $4"),
        BR(O, "bgtz $4"),
        BR(O, "blez $4"),
        BR(O, "bltz $4"),
        BR(O, "beql $4, $5"),
        BR(O, "bnel $4, $5"),
        BR(O, "bgezl $4"),
        BR(O, "bgtzl $4"),
        BR(O, "blezl $4"),
        BR(O, "bltzl $4"),
        {O, "b 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:"},
        BR(N, "beq $4, $5"),
        BR(N, "bgtz $4"),
        BR(N, "bltzl $4"),
        {O, "c.lt.s $f2, $f4; nop; bc1f 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:"},
        {O, "c.lt.s $f2, $f4; nop; bc1t 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:"},
        {O, "c.eq.d $f2, $f4; nop; bc1fl 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:"},
        {O, "c.le.d $f2, $f4; nop; bc1tl 1f; addiu $2, $2, 1; addiu $3, $3, 1; 1:"},
        {O, "addu $9, $31, $0; bgezal $4, phc_helper; addiu $3, $3, 1; addu $31, $9, $0", kLink},
        {O, "addu $9, $31, $0; bltzal $4, phc_helper; addiu $3, $3, 1; addu $31, $9, $0", kLink},
        {O, "addu $9, $31, $0; bgezall $4, phc_helper; addiu $3, $3, 1; addu $31, $9, $0", kLink},
        {O, "addu $9, $31, $0; bltzall $4, phc_helper; addiu $3, $3, 1; addu $31, $9, $0", kLink},
        {O, "addu $9, $31, $0; jal phc_helper; addiu $3, $3, 1; addu $31, $9, $0", kLink},
        // Multiply and divide.
        {O, "mult $4, $5; mfhi $2; mflo $3"},
        {O, "multu $4, $5; mfhi $2; mflo $3"},
        {O, "div $0, $4, $5; mfhi $2; mflo $3", kDiv32s},
        {O, "divu $0, $4, $5; mfhi $2; mflo $3", kDiv32u},
        {N, "dmult $4, $5; mfhi $2; mflo $3"},
        {N, "dmultu $4, $5; mfhi $2; mflo $3"},
        {N, "ddiv $0, $4, $5; mfhi $2; mflo $3", kDiv64s},
        {N, "ddivu $0, $4, $5; mfhi $2; mflo $3", kDiv64u},
        // The floating-point control register: the rounding mode, and conversions under it.
        {O, "ctc1 $4, $31; cfc1 $2, $31; andi $2, $2, 3", kRounding},
        {O, "ctc1 $4, $31; cvt.w.s $f0, $f2", kRounding},
        {O, "ctc1 $4, $31; cvt.w.d $f0, $f2", kRounding},
        {N, "ctc1 $4, $31; cvt.l.d $f0, $f2", kRounding},
        {O, "ctc1 $4, $31; add.s $f0, $f2, $f4", kRounding},
    };
    return cases;
}

// Edge values and random ones.
class StateMaker {
public:
    // A fixed seed gives the same sequence on each run, but the states depend on the order of the
    // draws: one extra draw changes all that follow.
    explicit StateMaker(uint64_t seed) : random_(seed) {}

    // Chooses among the edges and three further slots. With nine edges the choice runs from 0 to
    // 11: 0 to 8 take an edge, 9 gives a value below 64, and 10 and 11 give random bits.
    uint64_t pick(std::initializer_list<uint64_t> edges, bool wide) {
        const uint64_t choice = random_() % (edges.size() + 3);
        if (choice < edges.size()) {
            return edges.begin()[choice];
        }
        // A second draw, so that the value does not depend on the choice made above.
        const uint64_t bits = random_();
        if (choice == edges.size()) {
            return bits % 64;  // shift counts and small values
        }
        // A narrow value is sign-extended from its low word, the form a 32-bit result has in a
        // 64-bit register: 0x80000000 becomes 0xFFFFFFFF80000000.
        return wide ? bits : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
    }

    uint64_t gpr(Abi abi) {
        if (abi == Abi::O32) {
            // Each edge here is already a sign-extended 32-bit value, matching what pick makes
            // when wide is false. 32 tests a shift count that a 32-bit shift masks to zero.
            return pick({0, 1, ~uint64_t{0}, 0x7FFFFFFF, 0xFFFFFFFF80000000, 0xFFFF, 0x8000, 0xFFFFFFFFFFFF8000, 32},
                        false);
        }
        // 0xFFFFFFFF and 0x100000000 differ from their own sign-extended low words, so a 64-bit
        // operation that wrongly works on 32 bits gives a visible difference.
        return pick({0, 1, ~uint64_t{0}, 0x7FFFFFFF, 0xFFFFFFFF80000000, 0x8000000000000000, 0x7FFFFFFFFFFFFFFF,
                     0xFFFFFFFF, 0x100000000, 63},
                    true);
    }

    uint32_t single() {
        static const uint32_t edges[] = {
            0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3FC00000, 0x40200000, 0xC0200000,
            0x40600000, 0xBF000000, 0x7FC00000, 0x7FBFFFFF, 0x7F800000, 0xFF800000, 0x00000001, 0x807FFFFF,
            0x7F7FFFFF, 0x4F000000, 0xCF000000, 0x4EFFFFFF, 0x4F32D05E, 0xCF32D05E, 0x5F000000, 0x3A83126F,
        };
        // Two draws in three take an edge, because random bits would seldom hit a special value.
        if (random_() % 3 != 0) {
            return edges[random_() % std::size(edges)];
        }
        return static_cast<uint32_t>(random_());
    }

    // Returns the bit pattern and not a double, so that the value can be split over two registers
    // and no NaN passes through host arithmetic. The halves such as 2.5 and 3.5 are ties, which
    // round to 2 and 4 under round-to-nearest-even, and the values near 2147483648 and 9.3e18 lie
    // around the limits of the integer conversions.
    uint64_t double_bits() {
        static const double edges[] = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.5,
                                       2.5,
                                       -2.5,
                                       0.5,
                                       3.5,
                                       2147483647.0,
                                       2147483647.5,
                                       2147483648.0,
                                       -2147483648.0,
                                       -2147483648.5,
                                       -2147483649.0,
                                       9.3e18,
                                       -9.3e18,
                                       9223372036854775807.0,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::denorm_min(),
                                       -std::numeric_limits<double>::max(),
                                       1e-300,
                                       123456.789};
        if (random_() % 3 != 0) {
            uint64_t bits;
            const double value = edges[random_() % std::size(edges)];
            std::memcpy(&bits, &value, 8);
            return bits;
        }
        return random_();
    }

    // Builds one starting state in layers: everything gets a general value first, then the case's
    // flags overwrite what the body needs. The order matters, since an address or a rounding value
    // put in $4 must not be replaced by a later step.
    PeerState make(const PeerCase& c, uint32_t memory_address) {
        PeerState s;
        // Register 0 is left out because it reads as zero on MIPS.
        for (int i = 1; i < 32; i++) {
            s.gpr[i] = gpr(c.abi);
        }
        // Makes the two operands equal in about a quarter of the states; otherwise the equal side
        // of beq, bne and the set-on-less forms would be rare.
        if (random_() % 4 == 0) {
            s.gpr[5] = s.gpr[4];
        }
        if (c.flags & kSmall) {
            for (int i : {4, 5}) {
                // The range is -1048576 to 1048575, so the sum or difference of two such values
                // stays far inside 32 bits, and so does adding an immediate such as 100.
                s.gpr[i] = static_cast<uint64_t>(static_cast<int64_t>(random_() % (1u << 21)) - (1 << 20));
            }
        }
        // The narrowest flag wins if several are set. The final 8 also stands for no memory flag,
        // but then the value goes unused.
        const unsigned alignment = (c.flags & kMem1) ? 1 : (c.flags & kMem2) ? 2 : (c.flags & kMem4) ? 4 : 8;
        if (c.flags & (kMem1 | kMem2 | kMem4 | kMem8)) {
            // The pointer lands 128 to 143 bytes into the 256-byte window, so both negative and
            // positive offsets stay inside. Word alignment gives 128, 132, 136 or 140, and byte
            // alignment gives all sixteen positions, which the unaligned loads and stores need.
            s.gpr[4] = memory_address + 128 + alignment * (random_() % (16 / alignment));
        }
        if (c.flags & kRounding) {
            // Values 0 to 7 cover the four rounding modes in the low two bits, each with the next
            // bit clear and set.
            s.gpr[4] = random_() % 8;
        }
        // difference does not look at hi and lo, so a case that tests them has to move them into
        // general registers.
        s.hi = random_();
        s.lo = random_();
        // Registers are filled in even and odd pairs, because under O32 one double takes up two of
        // them.
        for (int i = 0; i < 32; i += 2) {
            if (random_() % 2 == 0) {
                const uint64_t d = double_bits();
                if (c.abi == Abi::O32) {
                    // The even register takes the low word and the odd one the high word: 1.0, or
                    // 0x3FF0000000000000, becomes 0 and 0x3FF00000. expected_for and difference
                    // join the halves in the same order.
                    s.fpr[i] = static_cast<uint32_t>(d);
                    s.fpr[i + 1] = static_cast<uint32_t>(d >> 32);
                } else {
                    // Under N32 each register holds a full double, so the odd one gets a value of
                    // its own.
                    s.fpr[i] = d;
                    s.fpr[i + 1] = double_bits();
                }
            } else if (c.abi == Abi::O32) {
                s.fpr[i] = single();
                s.fpr[i + 1] = single();
            } else {
                // The upper half is random, so an operation that wrongly reads or changes it next
                // to a single shows up in the comparison.
                s.fpr[i] = (random_() & 0xFFFFFFFF00000000) | single();
                s.fpr[i + 1] = (random_() & 0xFFFFFFFF00000000) | single();
            }
        }
        // Gives the compares equal operands in about a quarter of the states. Both registers of
        // the pair are copied, since an O32 double spans them.
        if (random_() % 4 == 0) {
            s.fpr[4] = s.fpr[2];
            s.fpr[5] = s.fpr[3];
        }
        if (c.abi == Abi::N32 && random_() % 3 == 0) {
            // 64-bit integers in the conversion inputs.
            s.fpr[2] = gpr(Abi::N32);
        }
        // Only the two rounding bits are ever set. Half the states are set to mode 0 and the
        // others draw from all four, so mode 0 comes up in about five of eight.
        s.fcsr = random_() % 2 == 0 ? static_cast<uint32_t>(random_() % 4) : 0;
        for (uint8_t& byte : s.memory) {
            byte = static_cast<uint8_t>(random_());
        }
        return s;
    }

private:
    std::mt19937_64 random_;
};

// A NaN has all exponent bits set and a nonzero fraction: 0x7F800000 is infinity and gives false,
// 0x7FC00000 gives true. Working on the bits avoids loading a NaN into a host float register.
bool single_is_nan(uint32_t bits) { return (bits & 0x7F800000) == 0x7F800000 && (bits & 0x007FFFFF) != 0; }
bool double_is_nan(uint64_t bits) {
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0x000FFFFFFFFFFFFF) != 0;
}

// The value the translation must give where it differs from the CPU on purpose.
PeerState expected_for(const PeerCase& c, const PeerState& input, PeerState expected) {
    const bool o32 = c.abi == Abi::O32;
    const auto single_at = [&](int n) { return static_cast<uint32_t>(input.fpr[n]); };
    // Rebuilds a double operand from the input registers. Under O32 the words 0 in $f2 and
    // 0x3FF00000 in $f3 give 0x3FF0000000000000; under N32 the register is used as it is.
    const auto double_at = [&](int n) {
        return o32 ? (input.fpr[n + 1] << 32) | (input.fpr[n] & 0xFFFFFFFF) : input.fpr[n];
    };
    // The compare bodies leave the condition in $2, so false is 0. The input is tested and not the
    // result, since the operands decide whether the rule applies.
    if ((c.flags & kUnorderedS) && (single_is_nan(single_at(2)) || single_is_nan(single_at(4)))) {
        expected.gpr[2] = 0;
    }
    if ((c.flags & kUnorderedD) && (double_is_nan(double_at(2)) || double_is_nan(double_at(4)))) {
        expected.gpr[2] = 0;
    }
    // The division bodies divide $4 by $5, then put hi, the remainder, in $2 and lo, the quotient,
    // in $3.
    const uint64_t dividend = input.gpr[4];
    const uint64_t divisor = input.gpr[5];
    const auto sext32 = [](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); };
    // A 32-bit division sees only the low word of the divisor. The remainder becomes the dividend,
    // and the quotient is all ones, except for a negative signed dividend, where it is 1: 7 / 0
    // gives hi 7 and lo -1, while -7 / 0 gives hi -7 and lo 1.
    if ((c.flags & (kDiv32s | kDiv32u)) && static_cast<uint32_t>(divisor) == 0) {
        expected.gpr[2] = sext32(dividend);
        expected.gpr[3] = (c.flags & kDiv32u) || static_cast<int32_t>(dividend) >= 0 ? ~uint64_t{0} : 1;
    }
    // Same rule at full width: the whole register has to be zero, so a divisor of 0x100000000 is
    // an ordinary one here.
    if ((c.flags & (kDiv64s | kDiv64u)) && divisor == 0) {
        expected.gpr[2] = dividend;
        expected.gpr[3] = (c.flags & kDiv64u) || static_cast<int64_t>(dividend) >= 0 ? ~uint64_t{0} : 1;
    }
    return expected;
}

// Prints only the registers that most bodies use as operands or results. $2 and $3 belong to the
// input as well, because partial loads merge into $2 and the branch cases count up from both.
std::string describe(const PeerState& s) {
    std::string text;
    for (int i : {2, 3, 4, 5}) {
        text += " r" + std::to_string(i) + "=" + std::to_string(s.gpr[i]);
    }
    for (int i : {0, 1, 2, 3, 4, 5}) {
        char word[32];
        std::snprintf(word, sizeof word, " f%d=%016llx", i, static_cast<unsigned long long>(s.fpr[i]));
        text += word;
    }
    return text + " fcsr=" + std::to_string(s.fcsr);
}

// Compares one result; returns the first difference, or an empty text.
std::string difference(const PeerCase& c, const PeerState& want, const PeerState& got) {
    const bool o32 = c.abi == Abi::O32;
    // Starts at 2, leaving out the zero register and $1, the assembler's temporary. The stack
    // pointer $29 and return address $31 belong to each side's own call, and so does $9 where a
    // case saves $31 in it.
    for (int i = 2; i < 32; i++) {
        if (i == 29 || i == 31 || (i == 9 && (c.flags & kLink))) {
            continue;
        }
        // Under O32 only the low word of qemu's value counts, but the translation must hold it
        // sign-extended: a wanted 0x80000000 requires 0xFFFFFFFF80000000, and a zero-extended
        // value is reported.
        const uint64_t expected =
            o32 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(want.gpr[i]))) : want.gpr[i];
        if (got.gpr[i] != expected) {
            return "r" + std::to_string(i) + " is " + std::to_string(got.gpr[i]) + ", qemu " + std::to_string(expected);
        }
    }
    for (int i = 0; i < 32; i++) {
        // Equal bits pass at once; the NaN rules below are reached only when the registers differ.
        if (got.fpr[i] == want.fpr[i]) {
            continue;
        }
        if (o32) {
            // Clearing the lowest bit finds the pair's first register, so both 2 and 3 lead to 2.
            const int even = i & ~1;
            const uint64_t want_d = (want.fpr[even + 1] << 32) | (want.fpr[even] & 0xFFFFFFFF);
            const uint64_t got_d = (got.fpr[even + 1] << 32) | (got.fpr[even] & 0xFFFFFFFF);
            if ((single_is_nan(static_cast<uint32_t>(want.fpr[i])) &&
                 single_is_nan(static_cast<uint32_t>(got.fpr[i]))) ||
                (double_is_nan(want_d) && double_is_nan(got_d))) {
                // A differing O32 word is accepted if it is a single NaN on both sides, or if its
                // pair is a double NaN on both sides. The second test is needed because the low
                // word of a NaN double need not look like a NaN by itself.
                continue;
            }
        } else if (double_is_nan(want.fpr[i]) && double_is_nan(got.fpr[i])) {
            continue;
        } else if ((want.fpr[i] >> 32) == (got.fpr[i] >> 32) && single_is_nan(static_cast<uint32_t>(want.fpr[i])) &&
                   single_is_nan(static_cast<uint32_t>(got.fpr[i]))) {
            // Only the low word may differ here; the upper half has already been found equal.
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, "f%d is %016llx, qemu %016llx", i, static_cast<unsigned long long>(got.fpr[i]),
                      static_cast<unsigned long long>(want.fpr[i]));
        return text;
    }
    // The CPU's register also carries condition and exception bits, so qemu's value is masked to
    // the rounding mode. The translation's value is not masked and must hold nothing but the mode.
    if ((want.fcsr & 3) != got.fcsr) {
        return "rounding mode is " + std::to_string(got.fcsr) + ", qemu " + std::to_string(want.fcsr & 3);
    }
    // The whole window is compared, not just the stored bytes, so a store that writes too much is
    // found as well. The index counts from the window's start: with $4 at 128, byte 132 is 4($4).
    for (size_t i = 0; i < 256; i++) {
        if (want.memory[i] != got.memory[i]) {
            return "memory byte " + std::to_string(i) + " is " + std::to_string(got.memory[i]) + ", qemu " +
                   std::to_string(want.memory[i]);
        }
    }
    return {};
}

class LivePeer : public testing::TestWithParam<Abi> {};

// Builds all cases of one ABI into one program, runs all states through qemu in one call, then
// replays each state on the translation and compares. A failed assertion ends the test early,
// since the later steps need the program and its translation.
TEST_P(LivePeer, EveryCaseAgreesWithQemuFromRandomAndEdgeStates) {
    if (!cross_tools_available()) {
        PHC_PEER_MISSING("the MIPS cross compiler or qemu-user is missing (scripts/setup --tests)");
    }
    const Abi abi = GetParam();
    // Both lists are filled together, so one index names the case, its body, its function and the
    // first member of its records.
    std::vector<const PeerCase*> cases;
    std::vector<std::string> bodies;
    for (const PeerCase& c : peer_cases()) {
        if (c.abi == abi) {
            cases.push_back(&c);
            bodies.push_back(c.body);
        }
    }
    // Declared before the program, so it is destroyed after it.
    phc::test::TempFolder folder;
    PeerProgram program(abi, bodies, folder.path());
    ASSERT_EQ(program.error(), "");
    // The program must hold exactly one function beyond those of the cases; the first ones are
    // addressed by case index below.
    ASSERT_EQ(program.functions().size(), bodies.size() + 1);
    // The translation gets the same function list and window address as the qemu program, so a
    // pointer made for $4 means the same place on both sides.
    LiveUnit unit(abi, program.functions(), program.memory_address());
    ASSERT_TRUE(unit.good()) << "the cases did not translate";

    // Fixed seeds make a failure repeatable. All cases share one generator, so a case added in the
    // middle changes the states of those after it.
    StateMaker maker(abi == Abi::O32 ? 0x5EED0032 : 0x5EED0064);
    constexpr int kStatesPerCase = 48;
    std::vector<std::pair<uint32_t, PeerState>> records;
    for (uint32_t i = 0; i < cases.size(); i++) {
        for (int k = 0; k < kStatesPerCase; k++) {
            // Records lie in case order, 48 to a case: the first state of case 2 is record 96.
            records.emplace_back(i, maker.make(*cases[i], program.memory_address()));
        }
    }
    const std::vector<PeerState> results = program.run(records);
    ASSERT_EQ(program.error(), "");
    // Holds the cases that have already failed, so each is reported once, with its first differing
    // state, and its other states are skipped.
    std::set<uint32_t> failed;
    for (size_t r = 0; r < records.size(); r++) {
        const uint32_t index = records[r].first;
        if (failed.contains(index)) {
            continue;
        }
        const PeerCase& c = *cases[index];
        const PeerState got = unit.run(index, records[r].second);
        // results[r] is qemu's answer to records[r], so the order must be kept. expected_for first
        // replaces the values where the translation follows its own rule, and only then is the
        // result compared.
        const std::string diff = difference(c, expected_for(c, records[r].second, results[r]), got);
        if (!diff.empty()) {
            failed.insert(index);
            // This failure does not end the test, so one run lists all failing cases, each with
            // the input that shows the difference.
            ADD_FAILURE() << c.body << ": " << diff << "\n  from" << describe(records[r].second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Abis, LivePeer, testing::Values(Abi::O32, Abi::N32),
                         [](const testing::TestParamInfo<Abi>& info) {
                             // The text becomes part of the test's name, where GoogleTest wants
                             // letters and digits only and a different name for each parameter.
                             return info.param == Abi::O32 ? std::string("O32Fr0") : std::string("N32Fr1");
                         });

// Every row of the four tables is reached by at least one case.
TEST(LivePeerCoverage, TheCasesReachEveryTableRow) {
    if (!cross_tools_available()) {
        PHC_PEER_MISSING("the MIPS cross compiler or qemu-user is missing (scripts/setup --tests)");
    }
    // This test makes no LiveUnit, so it calls the setup itself.
    N64Relux::live_rudareiler_init();
    // Shared by both ABIs: a row counts as reached if either one has it, as with the 64-bit forms
    // that appear only in N32 cases.
    std::set<N64Relux::InstrId> seen;
    for (const Abi abi : {Abi::O32, Abi::N32}) {
        std::vector<std::string> bodies;
        for (const PeerCase& c : peer_cases()) {
            if (c.abi == abi) {
                bodies.push_back(c.body);
            }
        }
        phc::test::TempFolder folder;
        PeerProgram program(abi, bodies, folder.path());
        ASSERT_EQ(program.error(), "");
        for (const PeerFunction& function : program.functions()) {
            uint32_t vram = function.address;
            for (const uint32_t word : function.words) {
                // The words are kept in the opposite byte order to the one the decoder takes,
                // hence the swap. The address moves on by 4 with each word, so every instruction
                // is decoded at its own place.
                seen.insert(rabbitizer::InstructionCpu(__builtin_bswap32(word), vram).getUniqueId());
                vram += 4;
            }
        }
    }
    // Collects all unreached rows before reporting, so one run names every gap.
    std::vector<std::string> missing;
    // Looks only at the keys, so the same lambda serves all four tables whatever their rows hold.
    const auto check = [&](const auto& table) {
        for (const auto& [id, row] : table) {
            if (!seen.contains(id)) {
                missing.push_back(std::to_string(static_cast<int>(id)));
            }
        }
    };
    // A row added to one of these tables fails the test until peer_cases has a body that uses its
    // instruction. Reaching a row is all that is checked here; its result is compared in the
    // LivePeer test.
    check(N64Relux::binary_ops);
    check(N64Relux::unary_ops);
    check(N64Relux::conditional_branch_ops);
    check(N64Relux::store_ops);
    EXPECT_TRUE(missing.empty()) << "table rows no case reaches (decoder ids): " << testing::PrintToString(missing);
}

}  // namespace
}  // namespace n64relux_test
