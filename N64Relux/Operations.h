#pragma once
// The operation vocabulary shared by the translator and its generators: the
// operands of one instruction, the operand and operation kinds, the records that
// describe a plain instruction symbolically, and the four tables that map decoder
// ids to such records (built before main, read-only afterwards).

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

// The operands of one instruction, filled by the translator.
struct InstructionContext {
    int32_t rd = 0;
    int32_t rs = 0;
    int32_t rt = 0;
    int32_t sa = 0;
    int32_t fd = 0;
    int32_t fs = 0;
    int32_t ft = 0;
    int32_t fp_control = 0;
    uint16_t immediate = 0;           // raw; the operand says how it extends
    bool reloc_as_reference = false;  // the relocation targets the game, not the mod's own sections
    uint8_t reloc_kind = 0;           // 0 none, 5 R_MIPS_HI16, 6 R_MIPS_LO16
    uint32_t reloc_section = 0;
    uint32_t reloc_offset = 0;
    bool operator==(const InstructionContext&) const = default;
};

enum class Operand : uint8_t {
    Rd = 0,
    Rs = 1,
    Rt = 2,
    Fd = 3,
    Fs = 4,
    Ft = 5,
    FdDouble = 6,
    FsDouble = 7,
    FtDouble = 8,
    FdU32L = 9,
    FsU32L = 10,
    FtU32L = 11,
    FdReserved = 12,
    FsReserved = 13,
    FtReserved = 14,
    FdU64 = 15,
    FsU64 = 16,
    FtU64 = 17,
    ImmU16 = 18,
    ImmS16 = 19,
    Sa = 20,
    Sa32 = 21,
    Cop1cs = 22,
    Hi = 23,
    Lo = 24,
    Zero = 25,
};

enum class UnaryOpType : uint8_t {
    None = 0,
    ToS32 = 1,
    ToU32 = 2,
    ToS64 = 3,
    ToU64 = 4,
    Lui = 5,
    Mask5 = 6,
    Mask6 = 7,
    ToInt32 = 8,
    NegateFloat = 9,
    NegateDouble = 10,
    AbsFloat = 11,
    AbsDouble = 12,
    SqrtFloat = 13,
    SqrtDouble = 14,
    ConvertSFromW = 15,
    ConvertWFromS = 16,
    ConvertDFromW = 17,
    ConvertWFromD = 18,
    ConvertDFromS = 19,
    ConvertSFromD = 20,
    ConvertDFromL = 21,
    ConvertLFromD = 22,
    ConvertSFromL = 23,
    ConvertLFromS = 24,
    TruncateWFromS = 25,
    TruncateWFromD = 26,
    TruncateLFromS = 27,
    TruncateLFromD = 28,
    RoundWFromS = 29,
    RoundWFromD = 30,
    RoundLFromS = 31,
    RoundLFromD = 32,
    CeilWFromS = 33,
    CeilWFromD = 34,
    CeilLFromS = 35,
    CeilLFromD = 36,
    FloorWFromS = 37,
    FloorWFromD = 38,
    FloorLFromS = 39,
    FloorLFromD = 40,
};

enum class BinaryOpType : uint8_t {
    Add32 = 0,
    Sub32 = 1,
    Add64 = 2,
    Sub64 = 3,
    AddFloat = 4,
    AddDouble = 5,
    SubFloat = 6,
    SubDouble = 7,
    MulFloat = 8,
    MulDouble = 9,
    DivFloat = 10,
    DivDouble = 11,
    And = 12,
    Or = 13,
    Nor = 14,
    Xor = 15,
    Sll32 = 16,
    Sll64 = 17,
    Srl32 = 18,
    Srl64 = 19,
    Sra32 = 20,
    Sra64 = 21,
    Equal = 22,
    NotEqual = 23,
    Less = 24,
    LessEq = 25,
    Greater = 26,
    GreaterEq = 27,
    EqualFloat = 28,
    LessFloat = 29,
    LessEqFloat = 30,
    EqualDouble = 31,
    LessDouble = 32,
    LessEqDouble = 33,
    LD = 34,
    LW = 35,
    LWU = 36,
    LH = 37,
    LHU = 38,
    LB = 39,
    LBU = 40,
    LDL = 41,
    LDR = 42,
    LWL = 43,
    LWR = 44,
    True = 45,
    False = 46,
};
inline constexpr size_t binary_op_type_count = 47;

// A store of the value operand to rs + the sign-extended immediate.
enum class StoreOpType : uint8_t {
    SD = 0,
    SDL = 1,
    SDR = 2,
    SW = 3,
    SWL = 4,
    SWR = 5,
    SH = 6,
    SB = 7,
    SDC1 = 8,
    SWC1 = 9,
};

struct UnaryOp {
    UnaryOpType type;
    Operand output;
    Operand input;
    bool check_fr;   // FR-mode checks of the floating-point registers before the operation
    bool check_nan;  // NaN checks of the floating-point input
    bool operator==(const UnaryOp&) const = default;
};

struct BinaryOperands {
    std::array<UnaryOpType, 2> operand_operations;  // conversions of the first and second operand
    std::array<Operand, 2> operands;
    bool operator==(const BinaryOperands&) const = default;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
    bool operator==(const BinaryOp&) const = default;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;  // Equal .. GreaterEq
    BinaryOperands operands;
    bool link;    // the taken path calls the target and returns
    bool likely;  // the delay slot runs only when the branch is taken
    bool operator==(const ConditionalBranchOp&) const = default;
};

struct StoreOp {
    StoreOpType type;
    Operand value_input;
    bool operator==(const StoreOp&) const = default;
};

// The C notation of a binary operation: a function name written before the
// parenthesised operands, and an operator written between them (either may be empty).
struct BinaryOpFields {
    std::string_view func_string;
    std::string_view infix_string;
};

using InstrId = rabbitizer::InstrId::UniqueId;

extern const std::unordered_map<InstrId, UnaryOp> unary_ops;
extern const std::unordered_map<InstrId, BinaryOp> binary_ops;
extern const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOp> store_ops;
// Indexed by BinaryOpType.
extern const std::array<BinaryOpFields, binary_op_type_count> binary_op_fields;

// Which floating-point register an operand names, by its group: fd, fs or ft
// forms; none for the other operands.
enum class FloatRegisterGroup { None, Fd, Fs, Ft };
FloatRegisterGroup float_register_group(Operand operand);
// Whether an operand is a single or double precision view (Fd .. FtDouble),
// the forms a NaN check reads.
bool is_float_value(Operand operand);
bool is_double_value(Operand operand);

}  // namespace N64Relux
