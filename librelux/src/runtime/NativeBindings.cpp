// The engine's binding table: every routine of the two routine lists by its
// engine function, so a listed routine that no OS block defines fails the
// link. The table routines are bound in table order; the export-only ones are
// named here so that every one is linked into the program the game module
// imports them from.

#include "librelux/src/runtime/Runtime.h"

#include <iterator>

#include "execution/continuation/Continuation.h"

namespace relux {

namespace {

constexpr phc::continuation::EntryFunction kTableRoutines[] = {
#define PHC_NATIVE_ROUTINE(name, kind) &name##_relux,
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
};
static_assert(std::size(kTableRoutines) == phc::continuation::kHleRoutineCount);

}  // namespace

// Kept (and so linked) even where nothing reads it.
extern const phc::continuation::EntryFunction kExportedRoutines[];
[[gnu::used]] const phc::continuation::EntryFunction kExportedRoutines[] = {
#define PHC_EXPORTED_ROUTINE(name) &name##_relux,
#include "execution/continuation/ExportedRoutines.def"
#undef PHC_EXPORTED_ROUTINE
};

void bind_native_routines() { phc::continuation::bind_hle_table(kTableRoutines); }

}  // namespace relux
