#pragma once
// Native OS routine dispatch: the table of the engine's replacements of the N64
// OS library that game code reaches through CallHle actions, and the phases a
// native call passes through. The engine's `_relux` routines live beside the OS
// blocks that serve them, each a typed host function behind the o32 adapter
// game plain functions use (PHC_OS_ROUTINE), declared from the routine lists
// (OsRoutines.h); the engine binds them all at start-up from the same lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "execution/continuation/Execution.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/continuation/Registry.h"
#include "execution/guest/Context.h"
#include "execution/guest/O32Args.h"

// Defines the engine export name_relux (C linkage, the entry signature) as the
// o32 register adapter of the typed host function `function`, the adapter game
// plain functions use: every argument is read from its slot or register by its
// type before the function runs (a stack slot outside guest memory raises
// phc::guest::MemoryFault and the call has no effect), and the result goes to
// v0 (v0:v1 for 64 bits) sign-extended, or to f0; a void function leaves v0
// alone. A name in neither routine list does not compile.
#define PHC_OS_ROUTINE(name, function)                                                                \
    static_assert(::phc::continuation::routine_list(#name) != ::phc::continuation::RoutineList::None, \
                  #name " is in neither routine list (NativeRoutines.def, ExportedRoutines.def)");    \
    extern "C" void name##_relux(uint8_t* rdram, relux_context* ctx) {                                \
        ::phc::guest::o32::adapter<function>(rdram, ctx);                                             \
    }
// The same for the SDK calls whose callers read the whole of v0 (an unsigned
// count or address): the function's uint32_t result comes back zero-extended.
#define PHC_OS_ROUTINE_ZERO_EXTENDED(name, function)                                                  \
    static_assert(::phc::continuation::routine_list(#name) != ::phc::continuation::RoutineList::None, \
                  #name " is in neither routine list (NativeRoutines.def, ExportedRoutines.def)");    \
    extern "C" void name##_relux(uint8_t* rdram, relux_context* ctx) {                                \
        ::phc::continuation::detail::zero_extended<function>(rdram, ctx);                             \
    }

namespace phc::continuation {

// The FNV-1a 64-bit hash of a routine's exported name (ASCII bytes, no
// terminator): the routine id both deliverables compute.
constexpr uint64_t hle_routine_id(std::string_view name) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// How a native call is carried out.
enum class HleKind : uint64_t {
    Plain = 0,       // the routine runs
    Reschedule = 1,  // as Plain; the run-queue check after every call does the rest
    Receive = 2,     // the engine receives itself, blocking on the waiting-receiver list
    Send = 3,        // the engine sends itself, blocking on the waiting-sender list
    Jam = 4,         // as Send, in front of the queue
    Stop = 5,        // stopping the calling thread is done by the engine
};

// What advance_hle asks the execution engine to do next.
enum class HleProgress : uint8_t { Finished = 0, Yield = 1, Ran = 2 };

// One entry of the native routine table. routine is null until bound.
struct HleRoutine {
    uint64_t id;
    EntryFunction routine;
    HleKind kind;
};

// One entry per line of the list, in its order.
inline constexpr size_t kHleRoutineCount = 0
#define PHC_NATIVE_ROUTINE(name, kind) +1
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
    ;

// The entries, in table order.
std::span<const HleRoutine> hle_routines();

// The exported name of a table entry's routine, or null for an unknown id.
const char* hle_routine_name(uint64_t id);

// Binds the engine function that carries out the named routine (for example
// "osCreateThread_relux"). Call at start-up, before game code runs. Returns false
// when the name is not in the table. Binding null unbinds.
bool bind_hle_routine(std::string_view name, EntryFunction routine);

// Advances the execution's native call by one phase (run_execution only, with
// hle_phase not Idle). runtime_error "Unclassified continuation HLE <id>",
// "Invalid continuation HLE phase", "Reentrant continuation HLE", "Blocking
// message operation without guest thread", "Stop without guest thread",
// "Native routine is not bound: <name>".
HleProgress advance_hle(uint8_t* rdram, Execution& execution);

// Whether id is one of the table's ids.
bool hle_known(uint64_t id);

// True for the ids of the Receive, Send and Jam routines: their call can be
// repeated from the saved arguments after a savestate restore.
bool hle_replayable_from_safepoint(uint64_t id);

// The id of the entry whose bound routine is `routine`; 0 when none (null too).
uint64_t hle_id_for_token(EntryFunction routine);

// The calling host thread's native-call flag: set while advance_hle runs a call.
// The OS layer's run-queue check and idle loop do nothing while it is set.
bool hle_active();

// Binds every entry of the table at once, the engine functions in table order
// (the engine's binding table). Call at start-up, before game code runs.
void bind_hle_table(std::span<const EntryFunction, kHleRoutineCount> routines);

// A routine of the table and the engine function that carries it out.
struct RoutineBinding {
    std::string_view name;
    EntryFunction routine;
};
// Binds each with bind_hle_routine; false when a name is not in the table (the
// others are bound all the same).
bool bind_hle_routines(std::span<const RoutineBinding> routines);

namespace detail {

template <typename Signature>
struct ResultOf;
template <typename Result, typename... Args>
struct ResultOf<Result (*)(Args...)> {
    using type = Result;
};

template <auto Function>
void zero_extended(uint8_t* rdram, relux_context* ctx) {
    static_assert(std::is_same_v<typename ResultOf<decltype(Function)>::type, uint32_t>,
                  "a zero-extended result is a uint32_t");
    guest::o32::adapter<Function>(rdram, ctx);
    ctx->r[guest::v0] = guest::low32(ctx->r[guest::v0]);
}

}  // namespace detail

}  // namespace phc::continuation
