// The decoder on its own: pseudo-instruction folds under each configuration,
// the properties the translator reads, branch and jump targets, and disassembly.

#include <gtest/gtest.h>

#include "N64Relux/N64Relux.h"
#include "rabbitizer/Rabbitizer.h"
#include "tests/N64Relux/MipsWords.h"

namespace {

using namespace n64relux_test::mips;
using rabbitizer::InstructionCpu;
using Id = rabbitizer::InstrId::UniqueId;
using rabbitizer::Config::Settings;

// Restores the process-wide configuration after each test.
class Decoder : public testing::Test {
protected:
    // Keeps a full copy, since the tests here assign the whole configuration or run the
    // translator's initialisation on it. TearDown puts the copy back, so no setting leaks into the
    // next test.
    void SetUp() override { saved_ = rabbitizer::Config::cfg(); }
    void TearDown() override { rabbitizer::Config::cfg() = saved_; }
    Settings saved_;
};

// Gets the translator's settings by running its real initialisation against the process-wide
// configuration. Starting from a default Settings makes the result independent of what the
// configuration held before. The caller's configuration is put back before returning, so the only
// effect is the returned copy.
Settings translator_settings() {
    const Settings saved = rabbitizer::Config::cfg();
    rabbitizer::Config::cfg() = Settings{};
    N64Relux::live_rudareiler_init();
    const Settings live = rabbitizer::Config::cfg();
    rabbitizer::Config::cfg() = saved;
    return live;
}

// Decodes the same words under different settings, so a changed default or a changed translator
// setup shows up as a different id. The translator keeps the b and negu folds but gets plain beq,
// bne, bgezal, or and nor.
TEST_F(Decoder, FoldsFollowTheConfiguration) {
    Settings all_off;
    all_off.pseudos.enablePseudos = false;
    Settings only_beqz;
    only_beqz.pseudos.pseudoB = false;
    Settings sn64;
    sn64.toolchainTweaks.sn64DivFix = true;
    const Settings defaults;
    const Settings live = translator_settings();

    // The settings are held by reference, so the Settings objects above must outlive this table.
    // With pseudoB off, beq r0, r0 falls through to beqz, because its second register is still r0.
    // In the divu row, setting the lowest bit turns the function code of div, 0x1A, into that of
    // divu, 0x1B.
    const struct {
        const char* name;
        uint32_t word;
        const Settings& settings;
        Id id;
    } cases[] = {
        {"beq r0, r0 by default", beq(zero, zero, 4), defaults, Id::cpu_b},
        {"beq r0, r0 in translation", beq(zero, zero, 4), live, Id::cpu_b},
        {"beq r0, r0 without folds", beq(zero, zero, 4), all_off, Id::cpu_beq},
        {"beq r0, r0 without b but with beqz", beq(zero, zero, 4), only_beqz, Id::cpu_beqz},
        {"beq a0, r0 by default", beq(a0, zero, 4), defaults, Id::cpu_beqz},
        {"beq a0, r0 in translation", beq(a0, zero, 4), live, Id::cpu_beq},
        {"beq r0, a0 is no beqz", beq(zero, a0, 4), defaults, Id::cpu_beq},
        {"bne a0, r0 by default", bne(a0, zero, 4), defaults, Id::cpu_bnez},
        {"bne a0, r0 in translation", bne(a0, zero, 4), live, Id::cpu_bne},
        {"bgezal r0 by default", bgezal(zero, 4), defaults, Id::cpu_bal},
        {"bgezal r0 in translation", bgezal(zero, 4), live, Id::cpu_bgezal},
        {"bgezal a0", bgezal(a0, 4), defaults, Id::cpu_bgezal},
        {"or from r0 by default", or_(v0, a0, zero), defaults, Id::cpu_move},
        {"or from r0 in translation", or_(v0, a0, zero), live, Id::cpu_or},
        {"nor with r0 by default", nor(v0, a0, zero), defaults, Id::cpu_not},
        {"nor with r0 in translation", nor(v0, a0, zero), live, Id::cpu_nor},
        {"subu from r0 by default", subu(v0, zero, a0), defaults, Id::cpu_negu},
        {"subu from r0 in translation", subu(v0, zero, a0), live, Id::cpu_negu},
        {"subu from r0 without folds", subu(v0, zero, a0), all_off, Id::cpu_subu},
        {"subu from a1", subu(v0, a1, a0), live, Id::cpu_subu},
        {"the zero word is nop even without folds", 0, all_off, Id::cpu_nop},
        {"sll with a shift is no nop", sll(zero, zero, 1), defaults, Id::cpu_sll},
        {"div with the SN64 tweak", div(a0, a1), sn64, Id::cpu_sn64_div},
        {"divu with the SN64 tweak", div(a0, a1) | 1, sn64, Id::cpu_sn64_divu},
        {"div without it", div(a0, a1), live, Id::cpu_div},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Runs before this case's settings become the process-wide ones, so the decoder has to use
        // its argument rather than the configuration left by the previous case.
        EXPECT_EQ(rabbitizer::decode_unique_id(test_case.word, test_case.settings), test_case.id);
        // InstructionCpu takes no settings argument, so the configuration must be assigned before
        // the object is built. Both routes must give the same id.
        rabbitizer::Config::cfg() = test_case.settings;
        EXPECT_EQ(InstructionCpu(test_case.word, 0x80000000).getUniqueId(), test_case.id);
    }
}

TEST_F(Decoder, PropertiesTheTranslatorReads) {
    N64Relux::live_rudareiler_init();
    // The last two flags concern the register fields of the word, not every register the
    // instruction changes. jal writes $ra without an rd field, so it has false there, while jalr
    // names its link register in rd. In lwc1 the rt field holds a floating-point register number,
    // and sw only reads rt, so neither counts as modifying it.
    const struct {
        uint32_t word;
        bool branch;
        bool jump;
        bool likely;
        bool modifies_rd;
        bool modifies_rt;
    } cases[] = {
        {beq(a0, a1, 4), true, false, false, false, false},
        {beql(a0, a1, 4), true, false, true, false, false},
        {bltzal(a0, 4), true, false, false, false, false},
        {bc1t(4), true, false, false, false, false},
        {b(4), true, false, false, false, false},
        {j(0x80801000), false, true, false, false, false},
        {jal(0x80801000), false, true, false, false, false},
        {jr(ra), false, true, false, false, false},
        {jalr(ra, t9), false, true, false, true, false},
        {addu(v0, a0, a1), false, false, false, true, false},
        {sll(v0, a0, 2), false, false, false, true, false},
        {addiu(v0, a0, 1), false, false, false, false, true},
        {lui(v0, 1), false, false, false, false, true},
        {lw(v0, 0, a0), false, false, false, false, true},
        {sw(v0, 0, a0), false, false, false, false, false},
        {mfc0(v0, 12), false, false, false, false, true},
        {cfc1(v0, 31), false, false, false, false, true},
        {lwc1(2, 0, a0), false, false, false, false, false},
        {mult(a0, a1), false, false, false, false, false},
    };
    for (const auto& test_case : cases) {
        const InstructionCpu instruction(test_case.word, 0x80800000);
        SCOPED_TRACE(instruction.disassemble());
        EXPECT_EQ(instruction.isBranch(), test_case.branch);
        EXPECT_EQ(instruction.isJump(), test_case.jump);
        EXPECT_EQ(instruction.isBranchLikely(), test_case.likely);
        EXPECT_EQ(instruction.modifiesRd(), test_case.modifies_rd);
        EXPECT_EQ(instruction.modifiesRt(), test_case.modifies_rt);
    }
}

TEST_F(Decoder, FieldsAndTargets) {
    N64Relux::live_rudareiler_init();
    // The raw field stays 0xFFF8, while the processed value depends on the instruction: lw
    // sign-extends it, 65528 - 65536 = -8. ori below zero-extends the same bits and keeps 0xFFF8.
    const InstructionCpu load(lw(t6, 0xFFF8, sp), 0x80800000);
    EXPECT_EQ(load.GetO32_rt(), rabbitizer::Registers::Cpu::GprO32::GPR_O32_t6);
    EXPECT_EQ(load.GetO32_rs(), rabbitizer::Registers::Cpu::GprO32::GPR_O32_sp);
    EXPECT_EQ(load.Get_immediate(), 0xFFF8);
    EXPECT_EQ(load.getProcessedImmediate(), -8);
    EXPECT_EQ(InstructionCpu(ori(v0, a0, 0xFFF8), 0).getProcessedImmediate(), 0xFFF8);

    // A branch counts from its delay slot; j keeps the top four bits of the delay slot's address.
    EXPECT_EQ(InstructionCpu(beq(a0, a1, -1), 0x80800010).getBranchVramGeneric(), 0x80800010u);
    // The largest forward offset: 0x80800004 + 0x7FFF * 4 = 0x80820000. The -1 above goes back one
    // word from the delay slot and so lands on the branch itself.
    EXPECT_EQ(InstructionCpu(bne(a0, a1, 0x7FFF), 0x80800000).getBranchVramGeneric(), 0x80820000u);
    EXPECT_EQ(InstructionCpu(j(0x80801234 & ~3u), 0x80800000).getBranchVramGeneric(), 0x80801234u & ~3u);
    // The jump is the last word of its 256 MB region, so its delay slot is at 0x90000000 and the
    // top four bits come from there. Taking them from the jump's own address would give
    // 0x80400000.
    EXPECT_EQ(InstructionCpu(jal(0x00400000), 0x8FFFFFFC).getBranchVramGeneric(), 0x90400000u);

    // Three different register numbers, so that swapped fd, fs and ft fields can't go unnoticed.
    const InstructionCpu move_fp(add_s(1, 2, 3), 0);
    EXPECT_EQ(static_cast<int>(move_fp.GetO32_fd()), 1);
    EXPECT_EQ(static_cast<int>(move_fp.GetO32_fs()), 2);
    EXPECT_EQ(static_cast<int>(move_fp.GetO32_ft()), 3);
    EXPECT_EQ(InstructionCpu(mfc0(a0, 12), 0).Get_cop0d(), rabbitizer::Registers::Cpu::Cop0::COP0_Status);
    EXPECT_EQ(InstructionCpu(cfc1(a0, 31), 0).Get_cop1cs(),
              rabbitizer::Registers::Cpu::Cop1Control::COP1_CONTROL_FpcCsr);
    // 31 is the largest value the five-bit shift field can hold.
    EXPECT_EQ(InstructionCpu(sll(v0, a0, 31), 0).Get_sa(), 31);
}

TEST_F(Decoder, DisassemblyNamesOperandsAndTakesAnOverride) {
    N64Relux::live_rudareiler_init();
    // A null override_text means that disassemble is called without an argument. An override
    // replaces only the target operand, as the two beq rows show: the computed target is
    // 0x80800004 + 3 * 4 = 0x80800010. jalr leaves out its link register when that is $ra, and a
    // word with no known instruction prints as .word.
    const struct {
        uint32_t word;
        const char* override_text;
        const char* text;
    } cases[] = {
        {addiu(sp, sp, 0xFFE8), nullptr, "addiu       $sp, $sp, -0x18"},
        {lw(t6, 0x38, at), nullptr, "lw          $t6, 0x38($at)"},
        {lui(at, 0x8080), nullptr, "lui         $at, 0x8080"},
        {beq(a0, a1, 3), "L_80800010", "beq         $a0, $a1, L_80800010"},
        {beq(a0, a1, 3), nullptr, "beq         $a0, $a1, 0x80800010"},
        {jal(0x80800018), "0x80800018", "jal         0x80800018"},
        {jr(ra), nullptr, "jr          $ra"},
        {jalr(ra, t9), nullptr, "jalr        $t9"},
        {jalr(a0, t9), nullptr, "jalr        $a0, $t9"},
        {c_lt_s(2, 4), nullptr, "c.lt.s      $f2, $f4"},
        {mfc0(a0, 12), nullptr, "mfc0        $a0, $Status"},
        {cfc1(a0, 31), nullptr, "cfc1        $a0, $31"},
        {sll(v0, a0, 2), nullptr, "sll         $v0, $a0, 2"},
        {0, nullptr, "nop"},
        {syscall(), nullptr, "syscall"},
        {0xFC000000u | 0x1F, nullptr, "sd          $zero, 0x1F($zero)"},
        {0x4C000000u, nullptr, ".word       0x4C000000"},
    };
    for (const auto& test_case : cases) {
        const InstructionCpu instruction(test_case.word, 0x80800000);
        if (test_case.override_text != nullptr) {
            EXPECT_EQ(instruction.disassemble(test_case.override_text), test_case.text);
        } else {
            EXPECT_EQ(instruction.disassemble(), test_case.text);
        }
    }
    // The mnemonic column is normally 12 characters wide; the second argument widens it by 2, so
    // "jr" is followed by 12 spaces instead of 10. std::nullopt keeps the operand text as it is.
    EXPECT_EQ(InstructionCpu(jr(ra), 0).disassemble(std::nullopt, 2), "jr            $ra");
}

}  // namespace
