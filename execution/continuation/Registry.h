#pragma once
// The continuation model: how a game function is named (FunctionId), described
// (Descriptor), suspended (Frame) and how its step function says what to do next
// (Action). The function registry maps ids and entry stubs to descriptors; it is
// filled while the game module loads, before any game code runs, and only read
// afterwards, so it has no lock. Include "execution/continuation/Continuation.h".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "execution/guest/Context.h"

namespace phc::continuation {

// High 32 bits: the code section's ROM address with bit 0 set; low 32 bits: the
// function's offset in that section. 0 names no function. The runtime treats ids
// as opaque keys.
using FunctionId = uint64_t;

struct Frame;
struct Action;

// One resumable piece of a game function: runs from the frame's resume state
// until the function must leave its host frame, and says why in the Action.
using StepFunction = Action (*)(uint8_t* rdram, relux_context* ctx, Frame& frame);
// The native signature of translated code, shared by the game module's entry
// stubs and the engine's native OS routines.
using EntryFunction = void (*)(uint8_t* rdram, relux_context* ctx);

// resume_states of a function that did not say how many it has (registered by
// hand, or drained from a module's descriptor table, which has no room for it).
inline constexpr uint32_t kUnknownResumeStates = 0xFFFFFFFFu;

// One registered game function.
struct Descriptor {
    FunctionId id;
    uint32_t vram;           // informational; the runtime never reads it
    uint64_t scratch_slots;  // 64-bit scratch words every frame of this function carries
    StepFunction step;       // never null
    EntryFunction entry;     // never null; also the function's token for indirect calls
    const char* name;        // may be null; owned by the game module
    // The function's resume states are 1..resume_states (0 is the start); a frame
    // holding a larger one is refused before its step function runs.
    uint32_t resume_states = kUnknownResumeStates;
};

// One suspended game function. A frame restored from a savestate keeps its
// first four fields; resume_state 0 means "not started".
struct Frame {
    FunctionId id = 0;
    uint64_t resume_state = 0;
    std::array<uint64_t, 4> saved{};  // kept across a transfer, never interpreted by the runtime
    std::vector<uint64_t> scratch;    // exactly scratch_slots words
    // The guest stack pointer when the function was entered, which it must
    // give back when it returns; set by the execution engine in builds with
    // PHC_O32_CHECKS (0: not known, as in a frame restored from a savestate or
    // made by hand, and in release builds). Savestates do not carry it.
    uint32_t entry_sp = 0;
};

// The values of Action::kind. Other values can arrive (a corrupt step function)
// and are rejected by the execution engine.
enum class ActionKind : uint8_t {
    Return = 0,        // pop the frame
    Call = 1,          // target: FunctionId of the callee
    CallIndirect = 2,  // target: guest address of the callee in the low 32 bits
    CallHle = 3,       // target: native routine id
    Safepoint = 4,     // let quiescence park the thread, then step the same frame
    WaitMessage = 5,   // wait for one external message, then step the same frame
};

// What a step function returns. tail (0 or 1) makes Call, CallIndirect and
// CallHle replace the calling function instead of returning to it.
struct Action {
    ActionKind kind;
    uint64_t target;
    uint8_t tail;

    static constexpr Action ret() { return {ActionKind::Return, 0, 0}; }
    static constexpr Action call(FunctionId callee, bool tail = false) {
        return {ActionKind::Call, callee, static_cast<uint8_t>(tail)};
    }
    static constexpr Action call_indirect(uint32_t address, bool tail = false) {
        return {ActionKind::CallIndirect, address, static_cast<uint8_t>(tail)};
    }
    static constexpr Action call_hle(uint64_t routine_id, bool tail = false) {
        return {ActionKind::CallHle, routine_id, static_cast<uint8_t>(tail)};
    }
    static constexpr Action safepoint() { return {ActionKind::Safepoint, 0, 0}; }
    static constexpr Action wait_message() { return {ActionKind::WaitMessage, 0, 0}; }
};

static_assert(sizeof(Action) == 24);
static_assert(sizeof(Descriptor) == 56);

// Registers one game function; returns true (failures throw). Registering the
// same id again with the same step and entry changes nothing. Errors: logic_error
// "Invalid continuation function descriptor" (id 0, null step or entry) and
// "Duplicate continuation function descriptor with different handlers".
// Call only before game code runs (module load, descriptor-table drain).
bool register_function(Descriptor descriptor);

// The registered descriptor of an id, valid for the rest of the process;
// runtime_error "Unknown continuation function identity" when missing.
const Descriptor& descriptor(FunctionId id);

// The descriptor whose entry stub is `entry` (the first id that registered it);
// runtime_error "Unclassified indirect continuation target" when none.
const Descriptor& descriptor_for_token(EntryFunction entry);

// How many resume states the function has (its frames hold 0..k), for the
// savestate checks; nullopt when the id is not registered or its function did
// not say.
std::optional<uint32_t> resume_state_count(uint64_t function_id);

// A fresh frame of a registered function: resume state 0, zero save area,
// scratch_slots zero words.
Frame make_frame(FunctionId id);

// One call of the frame's step function, after checking the frame's scratch
// shape (runtime_error "Invalid continuation scratch shape") and its resume state
// against the function's count (runtime_error "Unknown continuation"). Does not
// count.
Action step(uint8_t* rdram, relux_context* ctx, Frame& frame);

// Removes every registered function for which `matches` is true (from both maps
// and the id index) and returns how many went; for the module loader, which must
// withdraw the registrations of a library it closes again. Only while no game
// code runs; references to removed descriptors become invalid.
size_t withdraw_functions(bool (*matches)(const Descriptor& descriptor, void* user), void* user);

// Forgets the installed watch table when `owns` is true of the table it was
// installed from (the module loader's check that the table lies in the library
// it closes), so that nothing of a closed module stays behind; true when it
// did. Only while no game code runs.
bool withdraw_watch_table(bool (*owns)(const void* table, void* user), void* user);

// How many game functions are registered now (none before a module loads).
size_t registered_function_count();

// Step function calls made by the execution engine in this process, all threads.
uint64_t total_dispatch_count();

}  // namespace phc::continuation
