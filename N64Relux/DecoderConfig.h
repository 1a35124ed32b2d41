#pragma once
// The decoder configuration the translator's operation tables are keyed by.

namespace N64Relux {

// Switches off the decoder's beqz, bnez, move, not and bal folds and keeps its
// other pseudo-instructions, so that beq of r0 with itself decodes as b and subu
// from r0 as negu. Called once, when mods are initialised, before any translation.
void live_rudareiler_init();

}  // namespace N64Relux
