#pragma once
// Register numbers as the decoder hands them out: general registers under their
// O32 names, coprocessor-0 registers, floating-point and floating-point control
// registers. Each enumerator's value is the register's number.

#include <cstdint>

namespace rabbitizer::Registers::Cpu {

enum class GprO32 : uint8_t {
    GPR_O32_zero,
    GPR_O32_at,
    GPR_O32_v0,
    GPR_O32_v1,
    GPR_O32_a0,
    GPR_O32_a1,
    GPR_O32_a2,
    GPR_O32_a3,
    GPR_O32_t0,
    GPR_O32_t1,
    GPR_O32_t2,
    GPR_O32_t3,
    GPR_O32_t4,
    GPR_O32_t5,
    GPR_O32_t6,
    GPR_O32_t7,
    GPR_O32_s0,
    GPR_O32_s1,
    GPR_O32_s2,
    GPR_O32_s3,
    GPR_O32_s4,
    GPR_O32_s5,
    GPR_O32_s6,
    GPR_O32_s7,
    GPR_O32_t8,
    GPR_O32_t9,
    GPR_O32_k0,
    GPR_O32_k1,
    GPR_O32_gp,
    GPR_O32_sp,
    GPR_O32_fp,
    GPR_O32_ra,
};

enum class Cop0 : uint8_t {
    COP0_Index,
    COP0_Random,
    COP0_EntryLo0,
    COP0_EntryLo1,
    COP0_Context,
    COP0_PageMask,
    COP0_Wired,
    COP0_Reserved07,
    COP0_BadVaddr,
    COP0_Count,
    COP0_EntryHi,
    COP0_Compare,
    COP0_Status,
    COP0_Cause,
    COP0_EPC,
    COP0_PRevID,
    COP0_Config,
    COP0_LLAddr,
    COP0_WatchLo,
    COP0_WatchHi,
    COP0_XContext,
    COP0_Reserved21,
    COP0_Reserved22,
    COP0_Reserved23,
    COP0_Reserved24,
    COP0_Reserved25,
    COP0_PErr,
    COP0_CacheErr,
    COP0_TagLo,
    COP0_TagHi,
    COP0_ErrorEPC,
    COP0_Reserved31,
};

// Floating-point registers $f0 to $f31.
enum class Cop1 : uint8_t {};

// Floating-point control registers: 0 is the implementation and revision
// register, 31 the control/status register (rounding mode, flags).
enum class Cop1Control : uint8_t {
    COP1_CONTROL_FpcImpRev = 0,
    COP1_CONTROL_FpcCsr = 31,
};

// The O32 name of a general register ("zero", "sp", "ra"), without a "$".
const char* gpr_o32_name(int number);
// The name of a coprocessor-0 register ("Status").
const char* cop0_name(int number);

}  // namespace rabbitizer::Registers::Cpu
