// Decoding of R4300i words: the opcode field selects the instruction or one of
// the sub-tables (SPECIAL, REGIMM, COP0, COP1, COP2), whose own field selects it
// in turn; the pseudo-instruction folds of the configuration apply last.

#include "rabbitizer/InstructionCpu.h"

#include <array>

namespace rabbitizer {

namespace {

using InstrId::UniqueId;

// Properties of an instruction, as the InstrIds.def list gives them.
constexpr uint8_t kBranch = 1 << 0;
// isBranchLikely() tests this bit alone, while hasDelaySlot() looks at kBranch and kJump. A likely
// branch therefore has to carry kBranch as well in the list.
constexpr uint8_t kLikely = 1 << 1;
constexpr uint8_t kJump = 1 << 2;
constexpr uint8_t kLink = 1 << 3;
// Properties are looked up by the final id, after folding. A fold such as move thus needs its own
// register-write bits in the list; it inherits none from or.
constexpr uint8_t kModifiesRd = 1 << 4;
constexpr uint8_t kModifiesRt = 1 << 5;
// Bit 6 is the highest in use; the uint8_t that holds the properties has room for one more flag
// before it must be widened.
constexpr uint8_t kFloat = 1 << 6;

// One row of the table that answers questions about an id: its text, its operand layout and its
// property bits. The rows are constants, so the name views stay valid for the whole run.
struct Descriptor {
    std::string_view name;
    OperandFormat format;
    uint8_t properties;
};

// Expands the same list that generates the UniqueId enumerators, so row N describes the id with
// value N. Entries can be added or moved in the list without touching this table.
constexpr std::array<Descriptor, InstrId::kCount> kDescriptors = {{
#define RABBITIZER_INSTR(id, name, format, properties) {name, OperandFormat::format, properties},
#include "rabbitizer/InstrIds.def"
#undef RABBITIZER_INSTR
}};

// Indexes without a bounds check: the id must be a real one, below ALL_MAX, which is a count and
// has no row.
const Descriptor& descriptor(UniqueId id) { return kDescriptors[static_cast<size_t>(id)]; }

// For the coprocessor opcodes these same bits hold no general register but select the operation or
// the number format.
constexpr uint32_t field_rs(uint32_t word) { return (word >> 21) & 31; }
constexpr uint32_t field_rt(uint32_t word) { return (word >> 16) & 31; }

// Main opcode field (bits 31-26); the sub-table entries are cpu_invalid here.
constexpr std::array<UniqueId, 64> kOpcodes = {
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_j,       UniqueId::cpu_jal,     UniqueId::cpu_beq,
    UniqueId::cpu_bne,     UniqueId::cpu_blez,    UniqueId::cpu_bgtz,    UniqueId::cpu_addi,    UniqueId::cpu_addiu,
    UniqueId::cpu_slti,    UniqueId::cpu_sltiu,   UniqueId::cpu_andi,    UniqueId::cpu_ori,     UniqueId::cpu_xori,
    UniqueId::cpu_lui,     UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid,
    UniqueId::cpu_beql,    UniqueId::cpu_bnel,    UniqueId::cpu_blezl,   UniqueId::cpu_bgtzl,   UniqueId::cpu_daddi,
    UniqueId::cpu_daddiu,  UniqueId::cpu_ldl,     UniqueId::cpu_ldr,     UniqueId::cpu_invalid, UniqueId::cpu_invalid,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_lb,      UniqueId::cpu_lh,      UniqueId::cpu_lwl,
    UniqueId::cpu_lw,      UniqueId::cpu_lbu,     UniqueId::cpu_lhu,     UniqueId::cpu_lwr,     UniqueId::cpu_lwu,
    UniqueId::cpu_sb,      UniqueId::cpu_sh,      UniqueId::cpu_swl,     UniqueId::cpu_sw,      UniqueId::cpu_sdl,
    UniqueId::cpu_sdr,     UniqueId::cpu_swr,     UniqueId::cpu_cache,   UniqueId::cpu_ll,      UniqueId::cpu_lwc1,
    UniqueId::cpu_lwc2,    UniqueId::cpu_pref,    UniqueId::cpu_lld,     UniqueId::cpu_ldc1,    UniqueId::cpu_ldc2,
    UniqueId::cpu_ld,      UniqueId::cpu_sc,      UniqueId::cpu_swc1,    UniqueId::cpu_swc2,    UniqueId::cpu_invalid,
    UniqueId::cpu_scd,     UniqueId::cpu_sdc1,    UniqueId::cpu_sdc2,    UniqueId::cpu_sd,
};

// SPECIAL (opcode 0): the function field (bits 5-0).
constexpr std::array<UniqueId, 64> kSpecial = {
    UniqueId::cpu_sll,     UniqueId::cpu_invalid, UniqueId::cpu_srl,     UniqueId::cpu_sra,     UniqueId::cpu_sllv,
    UniqueId::cpu_invalid, UniqueId::cpu_srlv,    UniqueId::cpu_srav,    UniqueId::cpu_jr,      UniqueId::cpu_jalr,
    UniqueId::cpu_movz,    UniqueId::cpu_movn,    UniqueId::cpu_syscall, UniqueId::cpu_break,   UniqueId::cpu_invalid,
    UniqueId::cpu_sync,    UniqueId::cpu_mfhi,    UniqueId::cpu_mthi,    UniqueId::cpu_mflo,    UniqueId::cpu_mtlo,
    UniqueId::cpu_dsllv,   UniqueId::cpu_invalid, UniqueId::cpu_dsrlv,   UniqueId::cpu_dsrav,   UniqueId::cpu_mult,
    UniqueId::cpu_multu,   UniqueId::cpu_div,     UniqueId::cpu_divu,    UniqueId::cpu_dmult,   UniqueId::cpu_dmultu,
    UniqueId::cpu_ddiv,    UniqueId::cpu_ddivu,   UniqueId::cpu_add,     UniqueId::cpu_addu,    UniqueId::cpu_sub,
    UniqueId::cpu_subu,    UniqueId::cpu_and,     UniqueId::cpu_or,      UniqueId::cpu_xor,     UniqueId::cpu_nor,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_slt,     UniqueId::cpu_sltu,    UniqueId::cpu_dadd,
    UniqueId::cpu_daddu,   UniqueId::cpu_dsub,    UniqueId::cpu_dsubu,   UniqueId::cpu_tge,     UniqueId::cpu_tgeu,
    UniqueId::cpu_tlt,     UniqueId::cpu_tltu,    UniqueId::cpu_teq,     UniqueId::cpu_invalid, UniqueId::cpu_tne,
    UniqueId::cpu_invalid, UniqueId::cpu_dsll,    UniqueId::cpu_invalid, UniqueId::cpu_dsrl,    UniqueId::cpu_dsra,
    UniqueId::cpu_dsll32,  UniqueId::cpu_invalid, UniqueId::cpu_dsrl32,  UniqueId::cpu_dsra32,
};

// REGIMM (opcode 1): the rt field.
constexpr std::array<UniqueId, 32> kRegimm = {
    UniqueId::cpu_bltz,    UniqueId::cpu_bgez,    UniqueId::cpu_bltzl,   UniqueId::cpu_bgezl,   UniqueId::cpu_invalid,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_tgei,    UniqueId::cpu_tgeiu,
    UniqueId::cpu_tlti,    UniqueId::cpu_tltiu,   UniqueId::cpu_teqi,    UniqueId::cpu_invalid, UniqueId::cpu_tnei,
    UniqueId::cpu_invalid, UniqueId::cpu_bltzal,  UniqueId::cpu_bgezal,  UniqueId::cpu_bltzall, UniqueId::cpu_bgezall,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid, UniqueId::cpu_invalid,
    UniqueId::cpu_invalid, UniqueId::cpu_invalid,
};

// COP1 arithmetic in the S and D formats: the function field, single then double.
// A function without an instruction in that format is cpu_invalid.
struct FloatPair {
    UniqueId single_form;
    UniqueId double_form;
};
// The position in the table is the function number, so the empty rows must stay: they keep cvt at
// 32 and the compares at 48 to 63. Function 50, for example, is the third compare, c.eq. The
// conversions to S and to D each have one empty side, since a format is not converted to itself.
constexpr std::array<FloatPair, 64> kCop1Arithmetic = {{
    {UniqueId::cpu_add_s, UniqueId::cpu_add_d},
    {UniqueId::cpu_sub_s, UniqueId::cpu_sub_d},
    {UniqueId::cpu_mul_s, UniqueId::cpu_mul_d},
    {UniqueId::cpu_div_s, UniqueId::cpu_div_d},
    {UniqueId::cpu_sqrt_s, UniqueId::cpu_sqrt_d},
    {UniqueId::cpu_abs_s, UniqueId::cpu_abs_d},
    {UniqueId::cpu_mov_s, UniqueId::cpu_mov_d},
    {UniqueId::cpu_neg_s, UniqueId::cpu_neg_d},
    {UniqueId::cpu_round_l_s, UniqueId::cpu_round_l_d},
    {UniqueId::cpu_trunc_l_s, UniqueId::cpu_trunc_l_d},
    {UniqueId::cpu_ceil_l_s, UniqueId::cpu_ceil_l_d},
    {UniqueId::cpu_floor_l_s, UniqueId::cpu_floor_l_d},
    {UniqueId::cpu_round_w_s, UniqueId::cpu_round_w_d},
    {UniqueId::cpu_trunc_w_s, UniqueId::cpu_trunc_w_d},
    {UniqueId::cpu_ceil_w_s, UniqueId::cpu_ceil_w_d},
    {UniqueId::cpu_floor_w_s, UniqueId::cpu_floor_w_d},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {UniqueId::cpu_invalid, UniqueId::cpu_cvt_s_d},
    {UniqueId::cpu_cvt_d_s, UniqueId::cpu_invalid},
    {},
    {},
    {UniqueId::cpu_cvt_w_s, UniqueId::cpu_cvt_w_d},
    {UniqueId::cpu_cvt_l_s, UniqueId::cpu_cvt_l_d},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {UniqueId::cpu_c_f_s, UniqueId::cpu_c_f_d},
    {UniqueId::cpu_c_un_s, UniqueId::cpu_c_un_d},
    {UniqueId::cpu_c_eq_s, UniqueId::cpu_c_eq_d},
    {UniqueId::cpu_c_ueq_s, UniqueId::cpu_c_ueq_d},
    {UniqueId::cpu_c_olt_s, UniqueId::cpu_c_olt_d},
    {UniqueId::cpu_c_ult_s, UniqueId::cpu_c_ult_d},
    {UniqueId::cpu_c_ole_s, UniqueId::cpu_c_ole_d},
    {UniqueId::cpu_c_ule_s, UniqueId::cpu_c_ule_d},
    {UniqueId::cpu_c_sf_s, UniqueId::cpu_c_sf_d},
    {UniqueId::cpu_c_ngle_s, UniqueId::cpu_c_ngle_d},
    {UniqueId::cpu_c_seq_s, UniqueId::cpu_c_seq_d},
    {UniqueId::cpu_c_ngl_s, UniqueId::cpu_c_ngl_d},
    {UniqueId::cpu_c_lt_s, UniqueId::cpu_c_lt_d},
    {UniqueId::cpu_c_nge_s, UniqueId::cpu_c_nge_d},
    {UniqueId::cpu_c_le_s, UniqueId::cpu_c_le_d},
    {UniqueId::cpu_c_ngt_s, UniqueId::cpu_c_ngt_d},
}};
// The empty rows above are zero-initialised, so they take the id with value 0. If another
// instruction became the first in the list, each gap would decode as that instruction; this stops
// the build instead.
static_assert(UniqueId{} == UniqueId::cpu_invalid, "empty table entries must read as cpu_invalid");

// Tries the register moves and the condition branches by rs first, then the operations chosen by
// the function field. For 0x42000018, rs is 16, no case matches, bit 25 is set and the function is
// 24, which gives eret.
UniqueId decode_cop0(uint32_t word) {
    switch (field_rs(word)) {
        case 0:
            return UniqueId::cpu_mfc0;
        case 1:
            return UniqueId::cpu_dmfc0;
        case 2:
            return UniqueId::cpu_cfc0;
        case 4:
            return UniqueId::cpu_mtc0;
        case 5:
            return UniqueId::cpu_dmtc0;
        case 6:
            return UniqueId::cpu_ctc0;
        case 8: {
            constexpr std::array<UniqueId, 4> kBc0 = {UniqueId::cpu_bc0f, UniqueId::cpu_bc0t, UniqueId::cpu_bc0fl,
                                                      UniqueId::cpu_bc0tl};
            const uint32_t rt = field_rt(word);
            // rt can be as high as 31 but the table has four entries, so the range test must come
            // before the lookup. In the index, bit 0 selects the branch-on-true form and bit 1 the
            // likely form.
            return rt < 4 ? kBc0[rt] : UniqueId::cpu_invalid;
        }
        default:
            break;
    }
    // Bit 25 is the top bit of rs. The values 3, 7 and 9 to 15, which have no case above, are
    // rejected here, and 16 to 31 go on to the function field.
    if ((word & (1u << 25)) == 0) {
        return UniqueId::cpu_invalid;
    }
    switch (word & 63) {
        case 1:
            return UniqueId::cpu_tlbr;
        case 2:
            return UniqueId::cpu_tlbwi;
        case 6:
            return UniqueId::cpu_tlbwr;
        case 8:
            return UniqueId::cpu_tlbp;
        case 24:
            return UniqueId::cpu_eret;
        default:
            return UniqueId::cpu_invalid;
    }
}

// Here rs is either a move, the condition branch, or the number format of an arithmetic
// instruction. For 0x46041000, rs is 16 and the function is 0, so the single column of row 0 gives
// add.s.
UniqueId decode_cop1(uint32_t word) {
    // Six bits give 0 to 63, exactly the range of kCop1Arithmetic, so the lookups below need no
    // range test.
    const uint32_t function = word & 63;
    switch (field_rs(word)) {
        case 0:
            return UniqueId::cpu_mfc1;
        case 1:
            return UniqueId::cpu_dmfc1;
        case 2:
            return UniqueId::cpu_cfc1;
        case 4:
            return UniqueId::cpu_mtc1;
        case 5:
            return UniqueId::cpu_dmtc1;
        case 6:
            return UniqueId::cpu_ctc1;
        case 8: {
            constexpr std::array<UniqueId, 4> kBc1 = {UniqueId::cpu_bc1f, UniqueId::cpu_bc1t, UniqueId::cpu_bc1fl,
                                                      UniqueId::cpu_bc1tl};
            const uint32_t rt = field_rt(word);
            return rt < 4 ? kBc1[rt] : UniqueId::cpu_invalid;
        }
        case 16:
            // May yield cpu_invalid for a gap or a one-sided row: function 33 is cvt.d.s in this
            // format but nothing in the double format below.
            return kCop1Arithmetic[function].single_form;
        case 17:
            return kCop1Arithmetic[function].double_form;
        case 20:  // W: 32-bit integer sources
            // Integer sources have only the two conversions to floating point, 32 to single and 33
            // to double, so they are tested here rather than given columns in the table.
            return function == 32 ? UniqueId::cpu_cvt_s_w
                                  : (function == 33 ? UniqueId::cpu_cvt_d_w : UniqueId::cpu_invalid);
        case 21:  // L: 64-bit integer sources
            return function == 32 ? UniqueId::cpu_cvt_s_l
                                  : (function == 33 ? UniqueId::cpu_cvt_d_l : UniqueId::cpu_invalid);
        default:
            return UniqueId::cpu_invalid;
    }
}

// Only the four register moves are recognised; coprocessor 2 has no branches or arithmetic in this
// decoder. Its loads and stores have main opcodes of their own and come from kOpcodes.
UniqueId decode_cop2(uint32_t word) {
    switch (field_rs(word)) {
        case 0:
            return UniqueId::cpu_mfc2;
        case 2:
            return UniqueId::cpu_cfc2;
        case 4:
            return UniqueId::cpu_mtc2;
        case 6:
            return UniqueId::cpu_ctc2;
        default:
            return UniqueId::cpu_invalid;
    }
}

// The id of the word before any fold.
UniqueId decode_plain(uint32_t word) {
    // The shift is on an unsigned word, so the result is 0 to 63 and can index kOpcodes directly.
    const uint32_t opcode = word >> 26;
    switch (opcode) {
        case 0:
            // The function field alone decides; the register and shift fields are not examined at
            // this stage.
            return kSpecial[word & 63];
        case 1:
            return kRegimm[field_rt(word)];
        case 16:
            return decode_cop0(word);
        case 17:
            return decode_cop1(word);
        case 18:
            return decode_cop2(word);
        default:
            return kOpcodes[opcode];
    }
}

}  // namespace

// Depends only on its arguments, not on Config::cfg(), so a caller can decode under settings of
// its own. The steps run in a fixed order: the nop test, the plain decoding, the toolchain tweak,
// then the folds.
UniqueId decode_unique_id(uint32_t word, const Config::Settings& settings) {
    // Has to come first: the zero word would otherwise decode as sll with all fields zero.
    // Standing ahead of the enablePseudos test, it also holds when the folds are off.
    if (word == 0) {
        return UniqueId::cpu_nop;
    }
    UniqueId id = decode_plain(word);
    // Applied before the enablePseudos test, so turning the folds off leaves this tweak in force.
    if (settings.toolchainTweaks.sn64DivFix) {
        if (id == UniqueId::cpu_div) {
            id = UniqueId::cpu_sn64_div;
        } else if (id == UniqueId::cpu_divu) {
            id = UniqueId::cpu_sn64_divu;
        }
    }
    const Config::PseudoInstructions& pseudos = settings.pseudos;
    if (!pseudos.enablePseudos) {
        return id;
    }
    const uint32_t rs = field_rs(word);
    const uint32_t rt = field_rt(word);
    switch (id) {
        case UniqueId::cpu_beq:
            if (rt == 0) {
                // The unconditional form is tested first because it also meets the beqz condition.
                // With pseudoB off, beq $zero, $zero falls to the next test and becomes beqz $zero
                // if that fold is on.
                if (rs == 0 && pseudos.pseudoB) {
                    return UniqueId::cpu_b;
                }
                if (pseudos.pseudoBeqz) {
                    return UniqueId::cpu_beqz;
                }
            }
            return id;
        case UniqueId::cpu_bne:
            // Only a zero in rt folds; bne $zero, $t0 has its zero in rs and keeps its plain id.
            // The beq folds above need rt to be zero too.
            return rt == 0 && pseudos.pseudoBnez ? UniqueId::cpu_bnez : id;
        case UniqueId::cpu_bgezal:
            // $zero is always greater than or equal to zero, so this linking branch is always
            // taken and amounts to a call.
            return rs == 0 && pseudos.pseudoBal ? UniqueId::cpu_bal : id;
        case UniqueId::cpu_or:
            // OR with zero copies rs. For 0x03A0F025, rs is 29, rt is 0 and rd is 30, so the word
            // reads as move $fp, $sp.
            return rt == 0 && pseudos.pseudoMove ? UniqueId::cpu_move : id;
        case UniqueId::cpu_nor:
            return rt == 0 && pseudos.pseudoNot ? UniqueId::cpu_not : id;
        case UniqueId::cpu_subu:
            // Tests rs, unlike the two folds above: negation is zero minus rt, so the zero has to
            // be the first source.
            return rs == 0 && pseudos.pseudoNegu ? UniqueId::cpu_negu : id;
        default:
            return id;
    }
}

std::string_view opcode_name(InstrId::UniqueId id) { return descriptor(id).name; }

OperandFormat operand_format(InstrId::UniqueId id) { return descriptor(id).format; }

// A range test on the enumerators: the folds must stay contiguous in the id list, with b first and
// negu last. A fold added outside that span would not be recognised here.
bool is_pseudo(InstrId::UniqueId id) { return id >= UniqueId::cpu_b && id <= UniqueId::cpu_negu; }

// The id is fixed here, so later changes to the configuration do not affect an instruction already
// built. The raw word is kept unchanged, and the field getters give the same values whether or not
// a fold applied.
InstructionCpu::InstructionCpu(uint32_t word, uint32_t vram)
    : word_(word), vram_(vram), id_(decode_unique_id(word, Config::cfg())) {}

OperandFormat InstructionCpu::getOperandFormat() const { return descriptor(id_).format; }

// The width follows the operand format, and formats without a code give 0 because those bits
// belong to other fields. For break 0x0007000D the result is 0x1C00, whose upper ten bits hold 7.
uint32_t InstructionCpu::Get_code() const {
    switch (getOperandFormat()) {
        case OperandFormat::Code20:
        case OperandFormat::Code10x2:
            return (word_ >> 6) & 0xFFFFF;
        case OperandFormat::RsRtCode:
            return (word_ >> 6) & 0x3FF;
        default:
            return 0;
    }
}

// The same bits mean different numbers: 0x8000 is 32768 for lui but -32768 for addiu. Formats
// without an immediate also take the signed path, so the result has meaning only for formats that
// use one.
int32_t InstructionCpu::getProcessedImmediate() const {
    switch (getOperandFormat()) {
        case OperandFormat::RtRsUimm:
        case OperandFormat::RtUimm:
            return Get_immediate();
        default:
            return static_cast<int16_t>(Get_immediate());
    }
}

// Meant for branches and for j and jal. The id is not checked further, and for jr or jalr, whose
// target is in a register, the result is no jump target.
uint32_t InstructionCpu::getBranchVramGeneric() const {
    if (id_ == UniqueId::cpu_j || id_ == UniqueId::cpu_jal) {
        return getInstrIndexAsVram();
    }
    // Unsigned addition wraps, which makes backward offsets work. At 0x80001000 with immediate
    // 0xFFFE the offset is -8, so the target is 0x80001004 - 8 = 0x80000FFC.
    return vram_ + 4 + static_cast<uint32_t>(getBranchOffset());
}

bool InstructionCpu::isBranch() const { return (descriptor(id_).properties & kBranch) != 0; }
bool InstructionCpu::isBranchLikely() const { return (descriptor(id_).properties & kLikely) != 0; }
bool InstructionCpu::isJump() const { return (descriptor(id_).properties & kJump) != 0; }
bool InstructionCpu::doesLink() const { return (descriptor(id_).properties & kLink) != 0; }
bool InstructionCpu::isFloat() const { return (descriptor(id_).properties & kFloat) != 0; }
// Answers for the kind of instruction, not for the register number: it does not look at whether rd
// is $zero. modifiesRt() works the same way.
bool InstructionCpu::modifiesRd() const { return (descriptor(id_).properties & kModifiesRd) != 0; }
bool InstructionCpu::modifiesRt() const { return (descriptor(id_).properties & kModifiesRt) != 0; }

std::string_view InstructionCpu::getOpcodeName() const { return descriptor(id_).name; }

namespace Config {
// The local static is built on the first call, so code that runs during static initialisation can
// already use it. Callers share the one object through the reference, and a change made through it
// applies to instructions built afterwards.
Settings& cfg() {
    static Settings settings;
    return settings;
}
}  // namespace Config

}  // namespace rabbitizer
