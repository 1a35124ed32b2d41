#pragma once
// The decoder's process-wide configuration: which pseudo-instruction folds it
// applies and which toolchain tweaks it knows. Set it before decoding starts;
// every InstructionCpu reads it when it is built, so changing it while another
// thread decodes is a data race.

namespace rabbitizer::Config {

struct PseudoInstructions {
    // Off turns every fold below off (nop stays: the all-zero word is always nop).
    bool enablePseudos = true;
    bool pseudoBeqz = true;  // beq rs, $zero, L   -> beqz rs, L
    bool pseudoBnez = true;  // bne rs, $zero, L   -> bnez rs, L
    bool pseudoB = true;     // beq $zero, $zero, L -> b L
    bool pseudoMove = true;  // or rd, rs, $zero   -> move rd, rs
    bool pseudoNot = true;   // nor rd, rs, $zero  -> not rd, rs
    bool pseudoNegu = true;  // subu rd, $zero, rt -> negu rd, rt
    bool pseudoBal = true;   // bgezal $zero, L    -> bal L
};

struct ToolchainTweaks {
    // div and divu decode as the ids cpu_sn64_div and cpu_sn64_divu.
    bool sn64DivFix = false;
};

struct Settings {
    PseudoInstructions pseudos;
    ToolchainTweaks toolchainTweaks;
};

// The configuration every decode reads.
Settings& cfg();

}  // namespace rabbitizer::Config
