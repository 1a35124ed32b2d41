#pragma once
// The one header a game source includes to write game functions
// (docs/game-functions.md tells the whole story): the form's macros and the
// prelude, the names every body uses. A function is one line in its folder's
// Functions.def and one definition in a source file of that folder, which
// includes this header and the generated "game/<folder>/FunctionIds.h" of
// every folder it calls:
//
//   namespace game {
//   namespace {
//   struct SwapThread { uint32_t record; };
//   }  // namespace
//
//   PHC_STEP_FUNCTION(schedulerSwapBufferThreadMain, SwapThread) {
//       self.record = arg(ctx, 0);
//       while (true) {
//           PHC_CALL_NATIVE(osRecvMesg, queue(self.record), slot(self.record), kBlock);
//           PHC_CALL(waitForFramebufferAvailable, self.record, task(rdram, self.record));
//       }
//       PHC_END;
//   }
//
//   PHC_PLAIN_FUNCTION(allocateGameTask)   // adapter derived from game::allocateGameTask
//   }  // namespace game
//
// A step function's body is a switch on the frame's resume state, opened by
// PHC_STEP_FUNCTION itself, so its first line already runs inside it: nothing
// runs when the function is stepped at registration, with no context, to count
// its resume points. Each transfer macro stores its ordinal in the function (1,
// 2, ... in source order) and leaves the matching case label behind it. What
// the function keeps across transfers lives in its state type (`self`), copied
// in from the frame's save area and scratch words before each step and back
// after it; a C++ local does not survive a transfer, and one with an
// initializer still in scope at a resume point is refused by the compiler.
//
// Game code lives in namespace game: the macros stand there, and the bodies
// find the prelude below and the game's own names without qualification;
// helpers and state types go in an unnamed namespace inside it.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "execution/continuation/GameInterface.h"
#include "execution/guest/Context.h"
#include "execution/guest/GuestMemory.h"
#include "execution/guest/O32Args.h"
#include "game/frame/FunctionSpec.h"
#include "game/frame/GuestCells.h"
#include "game/frame/NativeRoutineIds.h"

// The prelude: the calling convention, the guest memory accessors and the
// constants every folder's bodies share.
namespace game {

// Register numbers, for the few bodies that read or set a register by name.
using phc::guest::a0;
using phc::guest::a1;
using phc::guest::a2;
using phc::guest::a3;
using phc::guest::sp;
using phc::guest::v0;
using phc::guest::v1;

// The o32 convention (execution/guest/O32Args.h): arg(ctx, n) is a register
// argument (n < 4), arg(rdram, ctx, n) any slot, the stack ones from sp + 16.
using phc::guest::o32::arg;
using phc::guest::o32::arg64;
using phc::guest::o32::close_stack_frame;
using phc::guest::o32::open_stack_frame;
using phc::guest::o32::result;
using phc::guest::o32::result64;
using phc::guest::o32::set_result;
using phc::guest::o32::set_result64;
using phc::guest::o32::stack_pointer;
using phc::guest::o32::wide;

// Guest memory, only through the checked accessors (execution/guest/GuestMemory.h);
// a typed cell through load, store and load_as (game/frame/GuestCells.h).
using phc::guest::copy_guest;
using phc::guest::fill_bytes;
using phc::guest::load_f32;
using phc::guest::load_f64;
using phc::guest::load_s16;
using phc::guest::load_s32;
using phc::guest::load_s8;
using phc::guest::load_u16;
using phc::guest::load_u32;
using phc::guest::load_u64;
using phc::guest::load_u8;
using phc::guest::read_bytes;
using phc::guest::store_f32;
using phc::guest::store_f64;
using phc::guest::store_u16;
using phc::guest::store_u32;
using phc::guest::store_u64;
using phc::guest::store_u8;
using phc::guest::write_bytes;

// Signed stores of the widths the accessors store unsigned.
inline void store_s8(uint8_t* rdram, uint32_t address, int8_t value) {
    phc::guest::store_u8(rdram, address, static_cast<uint8_t>(value));
}
inline void store_s16(uint8_t* rdram, uint32_t address, int16_t value) {
    phc::guest::store_u16(rdram, address, static_cast<uint16_t>(value));
}
inline void store_s32(uint8_t* rdram, uint32_t address, int32_t value) {
    phc::guest::store_u32(rdram, address, static_cast<uint32_t>(value));
}
// Not on a typed cell, which stores through store(rdram, cell, value).
template <typename T>
void store_s8(uint8_t*, Cell<T>, int8_t) {
    static_assert(phc::guest::detail::kRawAccessOnTypedCell<T>,
                  "a typed cell is written with store(rdram, cell, value)");
}
template <typename T>
void store_s16(uint8_t*, Cell<T>, int16_t) {
    static_assert(phc::guest::detail::kRawAccessOnTypedCell<T>,
                  "a typed cell is written with store(rdram, cell, value)");
}
template <typename T>
void store_s32(uint8_t*, Cell<T>, int32_t) {
    static_assert(phc::guest::detail::kRawAccessOnTypedCell<T>,
                  "a typed cell is written with store(rdram, cell, value)");
}

// osRecvMesg / osSendMesg flags, and what a receive that found nothing returns.
inline constexpr uint32_t kNoBlock = 0;
inline constexpr uint32_t kBlock = 1;
inline constexpr uint32_t kReceiveFailed = 0xFFFFFFFFu;  // -1

// The frame a function opens around osCreateThread, whose fifth and sixth
// arguments (the stack top and the priority) are the stack slots at sp + 16
// and sp + 20; 8-aligned, as every frame.
inline constexpr uint32_t kThreadStartFrame = 0x20;

}  // namespace game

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

// The N64 address a call through a guest pointer goes to: game::addr::N or a
// 32-bit value read from guest memory, never an id.
template <typename Address>
constexpr uint32_t call_address(Address address) {
    if constexpr (std::is_same_v<Address, FunctionId>) {
        static_assert(!std::is_same_v<Address, FunctionId>,
                      "PHC_CALL_POINTER takes an N64 address, and game::fn::N is a function's id: call the "
                      "function by name with PHC_CALL, or pass its address, game::addr::N");
        return 0;
    } else if constexpr (std::is_same_v<Address, RoutineId>) {
        static_assert(!std::is_same_v<Address, RoutineId>,
                      "PHC_CALL_POINTER takes an N64 address, and game::native::N is a routine's id: call the "
                      "routine with PHC_CALL_NATIVE");
        return 0;
    } else {
        static_assert((std::is_integral_v<Address> || std::is_enum_v<Address>)&&sizeof(Address) <= 4,
                      "PHC_CALL_POINTER takes an N64 address: game::addr::N or a 32-bit guest pointer");
        return static_cast<uint32_t>(address);
    }
}

// Refuses a call whose stack arguments would land outside the calling
// function's own frame: o32 puts the fifth argument on at sp + 16 in the frame
// the caller opened, so a caller that opened none (or too small a one) would
// write into its own caller's frame. frame.entry_sp is 0 when the runtime does
// not know it (a frame restored from a savestate or made by hand).
[[noreturn]] inline void refuse_stack_arguments(const char* function, uint32_t sp, uint32_t entry_sp, unsigned slots) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: a call with %u argument slots writes the stack slots up to sp + %u outside a frame it opened "
                  "(sp 0x%08X, entered with 0x%08X): open_stack_frame(ctx, size) before the call",
                  function, slots, 4 * slots, sp, entry_sp);
    throw std::runtime_error(text);
}

inline void check_stack_arguments(const char* function, const relux_context* ctx, const phc::continuation::Frame& frame,
                                  unsigned slots) {
    const uint32_t sp = phc::guest::o32::stack_pointer(ctx);
    if (frame.entry_sp != 0 && uint64_t{sp} + 4 * uint64_t{slots} > frame.entry_sp) {
        refuse_stack_arguments(function, sp, frame.entry_sp, slots);
    }
}

// A typed cell among a call's arguments is its guest address.
template <typename T>
constexpr T call_argument(T value) {
    return value;
}
template <typename T>
constexpr uint32_t call_argument(phc::guest::Cell<T> cell) {
    return cell.address;
}

// The arguments of a transfer, in o32 slots; in builds with the o32 checks
// (PHC_O32_CHECKS, every build but the release build), stack slots must lie in
// a frame the function opened.
template <typename... Args>
void set_call_args([[maybe_unused]] const char* function, uint8_t* rdram, relux_context* ctx,
                   [[maybe_unused]] const phc::continuation::Frame& frame, Args... args) {
#if defined(PHC_O32_CHECKS)
    constexpr unsigned slots = phc::guest::o32::slot_count<decltype(call_argument(args))...>();
    if constexpr (slots > phc::guest::o32::kRegisterSlots) {
        check_stack_arguments(function, ctx, frame, slots);
    }
#endif
    phc::guest::o32::set_args(rdram, ctx, call_argument(args)...);
}

}  // namespace game::detail

// The macros below stand in namespace game itself, where the bodies find the
// prelude and the game's own names; outside it this finds the global
// phc_in_namespace_game_ and says so (in a namespace inside game, the entry
// stub's definition is refused as not in a namespace enclosing game::entry).
inline constexpr bool phc_in_namespace_game_ = false;
namespace game {
inline constexpr bool phc_in_namespace_game_ = true;
}  // namespace game

extern "C" {
// Reports a jump through a table with an index outside the table; never returns.
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address);
}

#define PHC_IN_NAMESPACE_GAME_(N, macro) \
    static_assert(phc_in_namespace_game_, macro "(" #N ") stands in namespace game, where its body finds the prelude")

// Entry stub and registration shared by both kinds. The stub is the C function
// the generated header declares as game::entry::N, defined here by its
// qualified name, so namespace game holds no second N beside a plain
// function's host form.
#define PHC_FUNCTION_FRAME_(N, scratch_slots, resume_states)                                    \
    void ::game::entry::N(uint8_t* rdram, relux_context* ctx) {                                 \
        ::phc::continuation::enter(::game::fn::N, rdram, ctx);                                  \
    }                                                                                           \
    [[maybe_unused]] static const bool registered_##N = ::phc::continuation::register_function( \
        {::game::fn::N, ::game::addr::N, scratch_slots, &step_##N, &::game::entry::N, #N, resume_states});

// A game function that reaches transfers, with the type of what it keeps across
// them (optional). Followed by the body, a block that ends with PHC_END, in which
// `self` is that state.
#define PHC_STEP_FUNCTION(N, ...)                                                         \
    PHC_IN_NAMESPACE_GAME_(N, "PHC_STEP_FUNCTION");                                       \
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
                                                [[maybe_unused]] State& self) {                                        \
        [[maybe_unused]] constexpr const char* phc_function_name_ = #N;                                                \
        constexpr uint64_t phc_resume_base_ = __COUNTER__;                                                             \
        switch (::game::detail::resume_key(frame.resume_state)) {                                                      \
            case ::game::detail::resume_label(0):

// A game function that never reaches a transfer, whose host form is
// game::N: the register adapter is derived from its signature (see
// phc::guest::o32::adapter). Game code calls game::N directly.
#define PHC_PLAIN_FUNCTION(N)                        \
    PHC_IN_NAMESPACE_GAME_(N, "PHC_PLAIN_FUNCTION"); \
    PHC_PLAIN_FUNCTION_(N, (::phc::guest::o32::adapter<&::game::N>))

// The few plain functions whose arguments are no list of plain values (a record
// spread over the slots, the game's own stores into the home area) write their
// adapter out: followed by its body, over rdram and ctx.
#define PHC_PLAIN_ADAPTER(N)                                   \
    PHC_IN_NAMESPACE_GAME_(N, "PHC_PLAIN_ADAPTER");            \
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

// Closes the body of a step function: falling off the end returns. It closes
// the switch PHC_STEP_FUNCTION opened, so it stands last in the body.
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
        }                                                            \
        }

// The body's first line is inside the switch already; an old body that still
// opens it itself is refused with this message.
#define PHC_BEGIN                                                                            \
    static_assert(false,                                                                     \
                  "PHC_BEGIN is gone: PHC_STEP_FUNCTION opens the body's switch itself, so " \
                  "the body's first line is its first statement; delete the PHC_BEGIN line")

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
#define PHC_ARGS_(...) ::game::detail::set_call_args(phc_function_name_, rdram, ctx, frame __VA_OPT__(, ) __VA_ARGS__)

// Call a game function by name with its arguments; continue after it returns
// (result in v0: result(ctx)).
#define PHC_CALL(callee, ...) \
    PHC_TRANSFER_((PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call(::game::fn::callee)))
// Call through a guest function pointer (an N64 address, never an id).
#define PHC_CALL_POINTER(address, ...) \
    PHC_TRANSFER_(                     \
        (PHC_ARGS_(__VA_ARGS__), ::phc::continuation::Action::call_indirect(::game::detail::call_address(address))))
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
    return (PHC_ARGS_(__VA_ARGS__),         \
            ::phc::continuation::Action::call_indirect(::game::detail::call_address(address), true))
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
