#pragma once
// The engine's native OS routines, declared from their two lists: the routine
// table's (NativeRoutines.def) and the export-only routines'
// (ExportedRoutines.def). Each is defined once, beside the OS block that serves
// it, with PHC_OS_ROUTINE (NativeRoutines.h); a listed routine that no block
// defines fails the link of the engine's binding table.

#include <cstdint>
#include <string_view>

#include "execution/guest/Context.h"

extern "C" {
#define PHC_NATIVE_ROUTINE(name, kind) void name##_relux(uint8_t* rdram, relux_context* ctx);
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
#define PHC_EXPORTED_ROUTINE(name) void name##_relux(uint8_t* rdram, relux_context* ctx);
#include "execution/continuation/ExportedRoutines.def"
#undef PHC_EXPORTED_ROUTINE
}

namespace phc::continuation {

// Which list names a routine (its SDK name, without the suffix).
enum class RoutineList : uint8_t { None, Table, Exported };

constexpr RoutineList routine_list(std::string_view name) {
#define PHC_NATIVE_ROUTINE(listed, kind) \
    if (name == #listed) {               \
        return RoutineList::Table;       \
    }
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
#define PHC_EXPORTED_ROUTINE(listed)  \
    if (name == #listed) {            \
        return RoutineList::Exported; \
    }
#include "execution/continuation/ExportedRoutines.def"
#undef PHC_EXPORTED_ROUTINE
    return RoutineList::None;
}

}  // namespace phc::continuation
