// The decoder configuration of translation.

#include "N64Relux/DecoderConfig.h"

#include "rabbitizer/Rabbitizer.h"

namespace N64Relux {

void live_rudareiler_init() {
    rabbitizer::Config::PseudoInstructions& pseudos = rabbitizer::Config::cfg().pseudos;
    // The configuration is global to the decoder. Pseudo-instructions stay on because
    // process_instruction has a case of its own for cpu_b.
    pseudos.enablePseudos = true;
    pseudos.pseudoBeqz = false;
    pseudos.pseudoBnez = false;
    pseudos.pseudoMove = false;
    pseudos.pseudoNot = false;
    pseudos.pseudoBal = false;
}

}  // namespace N64Relux
