#pragma once
// The way a game function is written (docs/game-functions.md tells the whole
// story). A function is one line in its folder's Functions.def and one
// definition in a source file of that folder, which includes this header and
// the generated "game/<folder>/FunctionIds.h" of every folder it calls:
//
//   struct SwapThread { uint32_t record; };
//   PHC_STEP_FUNCTION(schedulerSwapBufferThreadMain, SwapThread) {
//       PHC_BEGIN;
//       self.record = arg(ctx, 0);
//       while (true) {
//           PHC_CALL_NATIVE(osRecvMesg, queue(self.record), slot(self.record), kBlock);
//           PHC_CALL(waitForFramebufferAvailable, self.record, task(rdram, self.record));
//       }
//       PHC_END;
//   }
//
//   PHC_PLAIN_FUNCTION(allocateGameTask)   // adapter derived from game::allocateGameTask
//
// A step function's body is a switch on the frame's resume state; each
// transfer macro stores its ordinal in the function (1, 2, ... in source order)
// and leaves the matching case label behind it. What the function keeps across
// transfers lives in its state type (`self`), copied in from the frame's save
// area and scratch words before each step and back after it; a C++ local does
// not survive a transfer, and one with an initializer still in scope at a
// resume point is refused by the compiler.

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "execution/continuation/Continuation.h"
#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"
#include "execution/guest/O32Args.h"
#include "game/frame/FunctionSpec.h"

// The native routines game code calls by name: game::native::osRecvMesg is the
// id of osRecvMesg_relux. A name missing from the shared list does not compile.
namespace game::native {
#define PHC_NATIVE_ROUTINE(name, kind) \
    inline constexpr uint64_t name = ::phc::continuation::hle_routine_id(#name "_relux");
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
}  // namespace game::native

namespace game::detail {

[[noreturn]] inline void unknown_continuation() { throw std::runtime_error("Unknown continuation"); }

// Resume states are ordinals 1..k of the function's transfers; 0 is the start.
// The body switches on a key that carries the state in its low bits above a
// tag no 32-bit value holds, so a transfer written inside a nested switch on a
// guest value leaves a case label that switch cannot take: a compile error.
inline constexpr uint64_t kResumeTag = uint64_t{1} << 40;
inline constexpr uint64_t kMaxResumeStates = uint64_t{1} << 20;
// Asks a step function for k (only with a null register context, which the
// execution engine never passes).
inline constexpr uint64_t kResumeQuery = ~uint64_t{0};
inline constexpr uint64_t kResumeQueryKey = kResumeTag - 1;

constexpr uint64_t resume_key(uint64_t state) {
    if (state <= kMaxResumeStates) {
        return kResumeTag + state;
    }
    return state == kResumeQuery ? kResumeQueryKey : 0;
}
constexpr uint64_t resume_label(uint64_t ordinal) { return kResumeTag + ordinal; }

// What a function keeps across transfers when it keeps nothing.
struct NoState {};

template <typename... State>
struct StateOf {
    using type = NoState;
};
template <typename State>
struct StateOf<void, State> {
    using type = State;
};

inline constexpr size_t kSaveAreaBytes = sizeof(phc::continuation::Frame::saved);
inline constexpr size_t kMaxScratchSlots = 8;

// The frame's save area holds the first 32 bytes of a function's state, its
// scratch words the rest.
template <typename State>
constexpr uint64_t scratch_slots_for() {
    static_assert(std::is_trivially_copyable_v<State>, "a step function's state must be trivially copyable");
    static_assert(sizeof(State) <= kSaveAreaBytes + 8 * kMaxScratchSlots,
                  "a step function's state must fit the save area and eight scratch words");
    if constexpr (std::is_empty_v<State> || sizeof(State) <= kSaveAreaBytes) {
        return 0;
    } else {
        return (sizeof(State) - kSaveAreaBytes + 7) / 8;
    }
}

template <typename State>
State load_state(const phc::continuation::Frame& frame) {
    State state{};
    if constexpr (!std::is_empty_v<State>) {
        auto* bytes = reinterpret_cast<unsigned char*>(&state);
        const size_t head = sizeof(State) < kSaveAreaBytes ? sizeof(State) : kSaveAreaBytes;
        std::memcpy(bytes, frame.saved.data(), head);
        if constexpr (sizeof(State) > kSaveAreaBytes) {
            std::memcpy(bytes + kSaveAreaBytes, frame.scratch.data(), sizeof(State) - kSaveAreaBytes);
        }
    }
    return state;
}

template <typename State>
void store_state(phc::continuation::Frame& frame, const State& state) {
    if constexpr (!std::is_empty_v<State>) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
        const size_t head = sizeof(State) < kSaveAreaBytes ? sizeof(State) : kSaveAreaBytes;
        std::memcpy(frame.saved.data(), bytes, head);
        if constexpr (sizeof(State) > kSaveAreaBytes) {
            std::memcpy(frame.scratch.data(), bytes + kSaveAreaBytes, sizeof(State) - kSaveAreaBytes);
        }
    }
}

// k of a step function, asked once when the function registers.
template <typename State>
uint32_t count_resume_states(phc::continuation::StepFunction step) {
    phc::continuation::Frame frame;
    frame.resume_state = kResumeQuery;
    frame.scratch.resize(scratch_slots_for<State>());
    step(nullptr, nullptr, frame);
    return static_cast<uint32_t>(frame.resume_state);
}

}  // namespace game::detail

extern "C" {
// Reports a jump through a table with an index outside the table; never returns.
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address);
}

// Entry stub and registration shared by both kinds.
#define PHC_FUNCTION_FRAME_(N, scratch_slots, resume_states)                                                         \
    extern "C" void N(uint8_t* rdram, relux_context* ctx) { ::phc::continuation::enter(::game::fn::N, rdram, ctx); } \
    [[maybe_unused]] static const bool registered_##N = ::phc::continuation::register_function(                      \
        {::game::fn::N, ::game::addr::N, scratch_slots, &step_##N, &::game::entry::N, #N, resume_states});

// A game function that reaches transfers, with the type of what it keeps across
// them (optional). Followed by the body, in which `self` is that state.
#define PHC_STEP_FUNCTION(N, ...)                                                         \
    using phc_state_##N = ::game::detail::StateOf<void __VA_OPT__(, ) __VA_ARGS__>::type; \
    PHC_STEP_FUNCTION_(N, phc_state_##N)
#define PHC_STEP_FUNCTION_(N, State)                                                                                   \
    static_assert(::game::kind::N == ::game::detail::FunctionKind::Step,                                               \
                  #N " is Plain in its Functions.def; write it with PHC_PLAIN_FUNCTION");                              \
    static ::phc::continuation::Action body_##N(uint8_t* rdram, relux_context* ctx, ::phc::continuation::Frame& frame, \
                                                State& self);                                                          \
    static ::phc::continuation::Action step_##N(uint8_t* rdram, relux_context* ctx,                                    \
                                                ::phc::continuation::Frame& frame) {                                   \
        State self = ::game::detail::load_state<State>(frame);                                                         \
        const ::phc::continuation::Action action = body_##N(rdram, ctx, frame, self);                                  \
        ::game::detail::store_state(frame, self);                                                                      \
        return action;                                                                                                 \
    }                                                                                                                  \
    PHC_FUNCTION_FRAME_(N, ::game::detail::scratch_slots_for<State>(),                                                 \
                        ::game::detail::count_resume_states<State>(&step_##N))                                         \
    static ::phc::continuation::Action body_##N([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] relux_context* ctx,  \
                                                [[maybe_unused]] ::phc::continuation::Frame& frame,                    \
                                                [[maybe_unused]] State& self)

// A game function that never reaches a transfer, whose host form is
// game::N: the register adapter is derived from its signature (see
// phc::guest::o32::adapter). Game code calls game::N directly.
#define PHC_PLAIN_FUNCTION(N) PHC_PLAIN_FUNCTION_(N, (::phc::guest::o32::adapter<&::game::N>))

// The few plain functions whose arguments are no list of plain values (a record
// spread over the slots, the game's own stores into the home area) write their
// adapter out: followed by its body, over rdram and ctx.
#define PHC_PLAIN_ADAPTER(N)                                   \
    static void plain_##N(uint8_t* rdram, relux_context* ctx); \
    PHC_PLAIN_FUNCTION_(N, plain_##N)                          \
    static void plain_##N([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] relux_context* ctx)

#define PHC_PLAIN_FUNCTION_(N, adapter)                                                 \
    static_assert(::game::kind::N == ::game::detail::FunctionKind::Plain,               \
                  #N " is Step in its Functions.def; write it with PHC_STEP_FUNCTION"); \
    static ::phc::continuation::Action step_##N(uint8_t* rdram, relux_context* ctx,     \
                                                ::phc::continuation::Frame& frame) {    \
        if (frame.resume_state != 0) {                                                  \
            ::game::detail::unknown_continuation();                                     \
        }                                                                               \
        adapter(rdram, ctx);                                                            \
        return ::phc::continuation::Action::ret();                                      \
    }                                                                                   \
    PHC_FUNCTION_FRAME_(N, 0, 0)

// Opens and closes the body of a step function. Falling off the end returns.
#define PHC_BEGIN                                             \
    constexpr uint64_t phc_resume_base_ = __COUNTER__;        \
    switch (::game::detail::resume_key(frame.resume_state)) { \
        case ::game::detail::resume_label(0):
#define PHC_END                                                      \
    return ::phc::continuation::Action::ret();                       \
    case ::game::detail::kResumeQueryKey:                            \
        if (ctx == nullptr) {                                        \
            frame.resume_state = __COUNTER__ - phc_resume_base_ - 1; \
            return ::phc::continuation::Action::ret();               \
        }                                                            \
        ::game::detail::unknown_continuation();                      \
    default:                                                         \
        ::game::detail::unknown_continuation();                      \
        }

// A transfer after which the function goes on: the resume state is the
// transfer's ordinal, taken from the translation unit's counter.
#define PHC_TRANSFER_(action) PHC_TRANSFER_AT_(__COUNTER__, action)
#define PHC_TRANSFER_AT_(counter, action)                               \
    do {                                                                \
        frame.resume_state = (counter)-phc_resume_base_;                \
        return (action);                                                \
        case ::game::detail::resume_label((counter)-phc_resume_base_):; \
    } while (0)

// The arguments of a call, in o32 slots (stack slots at sp + 16 on, in the
// argument area the caller's frame holds).
#define PHC_ARGS_(...) ::phc::guest::o32::set_args(rdram, ctx __VA_OPT__(, ) __VA_ARGS__)

// Call a game function by name with its arguments; continue after it returns
// (result in v0: phc::guest::o32::result(ctx)).
#define PHC_CALL(callee, ...) \
    PHC_TRANSFER_((PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call(::game::fn::callee)))
// Call through a guest function pointer (an N64 address).
#define PHC_CALL_POINTER(address, ...) \
    PHC_TRANSFER_((PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call_indirect(static_cast<uint32_t>(address))))
// Call a native OS routine by its SDK name (osRecvMesg reaches osRecvMesg_relux).
#define PHC_CALL_NATIVE(routine, ...) \
    PHC_TRANSFER_((PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call_hle(::game::native::routine)))
// Let quiescence park the thread here, then continue.
#define PHC_SAFEPOINT PHC_TRANSFER_(::phc::continuation::Action::safepoint())
// Wait for one external message (the idle loop's wait), then continue.
#define PHC_WAIT_MESSAGE PHC_TRANSFER_(::phc::continuation::Action::wait_message())

// Tail transfers: the callee replaces this function, nothing here resumes.
#define PHC_TAIL_CALL(callee, ...) \
    return (PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call(::game::fn::callee, true))
#define PHC_TAIL_CALL_POINTER(address, ...) \
    return (PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call_indirect(static_cast<uint32_t>(address), true))
#define PHC_TAIL_CALL_NATIVE(routine, ...) \
    return (PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call_hle(::game::native::routine, true))
#define PHC_RETURN return ::phc::continuation::Action::ret()

// A jump through a table of `count` entries: an index outside it is reported
// with the function's step name and the two N64 addresses, and never returns.
#define PHC_CHECK_JUMP_TABLE(N, index, count, jump_address, table_address)  \
    do {                                                                    \
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(count)) { \
            switch_error("step_" #N, jump_address, table_address);          \
        }                                                                   \
    } while (0)
