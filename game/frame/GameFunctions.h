#pragma once
// The way a game function is written (docs/game-functions.md tells the whole
// story). A function is one line in its folder's Functions.def and one
// definition in a source file of that folder:
//
//   PHC_STEP_FUNCTION(gameThreadMain) {
//       PHC_BEGIN;
//       PHC_CALL(initGameSystems);
//       ...
//       PHC_CALL_NATIVE(osRecvMesg);
//       ...
//       PHC_END;
//   }
//
// The macro defines the exported entry stub, the registration and the step
// function; the body is a switch on the frame's resume state whose cases are the
// resume points the transfer macros leave behind. A C++ local with an
// initializer cannot live across a transfer (the compiler refuses the jump to
// the resume point), so what must survive lives in guest registers, guest
// memory, frame.saved or frame.scratch.

#include <stdexcept>

#include "engine/guest/Context.h"
#include "engine/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"

namespace game::detail {

[[noreturn]] inline void unknown_continuation() { throw std::runtime_error("Unknown continuation"); }

template <uint64_t Id>
inline constexpr uint64_t kRoutineId = Id;

}  // namespace game::detail

extern "C" {
// Reports a jump through a table with an index outside the table; never returns.
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address,
                               uint32_t table_address);
}

// Entry stub, registration and step function declaration shared by both kinds.
#define PHC_FUNCTION_FRAME_(N)                                                                \
    static ::phc::continuation::Action step_##N(uint8_t* rdram, relux_context* ctx,           \
                                                ::phc::continuation::Frame& frame);          \
    extern "C" void N(uint8_t* rdram, relux_context* ctx) {                                   \
        ::phc::continuation::enter(::game::fn::N, rdram, ctx);                                \
    }                                                                                         \
    [[maybe_unused]] static const bool registered_##N = ::phc::continuation::register_function( \
        {::game::fn::N, ::game::addr::N, ::game::spec::N.scratch_slots, &step_##N,            \
         &::game::entry::N, #N});

// A game function that reaches transfers. Followed by the step function's body.
#define PHC_STEP_FUNCTION(N)                                                                   \
    static_assert(::game::spec::N.kind == ::game::detail::FunctionKind::Step,                  \
                  #N " is Plain in its Functions.def; write it with PHC_PLAIN_FUNCTION");       \
    PHC_FUNCTION_FRAME_(N)                                                                     \
    static ::phc::continuation::Action step_##N([[maybe_unused]] uint8_t* rdram,               \
                                                [[maybe_unused]] relux_context* ctx,           \
                                                [[maybe_unused]] ::phc::continuation::Frame& frame)

// A game function that never reaches a transfer. Followed by the body of its
// register adapter: read the arguments from ctx, call the host form, write the
// result back. The registered step function runs it in a single step.
#define PHC_PLAIN_FUNCTION(N)                                                                  \
    static_assert(::game::spec::N.kind == ::game::detail::FunctionKind::Plain,                 \
                  #N " is Step in its Functions.def; write it with PHC_STEP_FUNCTION");         \
    static void plain_##N(uint8_t* rdram, relux_context* ctx);                                \
    PHC_FUNCTION_FRAME_(N)                                                                     \
    static ::phc::continuation::Action step_##N(uint8_t* rdram, relux_context* ctx,           \
                                                ::phc::continuation::Frame& frame) {           \
        if (frame.resume_state != 0) {                                                         \
            ::game::detail::unknown_continuation();                                           \
        }                                                                                      \
        plain_##N(rdram, ctx);                                                                 \
        return ::phc::continuation::Action::ret();                                            \
    }                                                                                          \
    static void plain_##N([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] relux_context* ctx)

// Opens and closes the body of a step function. Falling off the end returns.
#define PHC_BEGIN                    \
    switch (frame.resume_state) {    \
    case 0:
#define PHC_END                                      \
    return ::phc::continuation::Action::ret();       \
    default:                                         \
        ::game::detail::unknown_continuation();      \
        }

// A transfer after which the function goes on: the resume state names the line.
#define PHC_TRANSFER_(action)                  \
    do {                                       \
        frame.resume_state = __LINE__;         \
        return (action);                       \
    case __LINE__:;                            \
    } while (0)

// Call a game function by name and continue after it returns (result in v0).
#define PHC_CALL(callee) PHC_TRANSFER_(::phc::continuation::Action::call(::game::fn::callee))
// Call through a guest function pointer (an N64 address).
#define PHC_CALL_POINTER(address)                        \
    PHC_TRANSFER_(::phc::continuation::Action::call_indirect(static_cast<uint32_t>(address)))
// Call a native OS routine by its SDK name (osRecvMesg reaches osRecvMesg_relux).
#define PHC_CALL_NATIVE(routine)                                                               \
    PHC_TRANSFER_(::phc::continuation::Action::call_hle(                                       \
        ::game::detail::kRoutineId<::phc::continuation::hle_routine_id(#routine "_relux")>))
// Let quiescence park the thread here, then continue.
#define PHC_SAFEPOINT PHC_TRANSFER_(::phc::continuation::Action::safepoint())
// Wait for one external message (the idle loop's wait), then continue.
#define PHC_WAIT_MESSAGE PHC_TRANSFER_(::phc::continuation::Action::wait_message())

// Tail transfers: the callee replaces this function, nothing here resumes.
#define PHC_TAIL_CALL(callee) return ::phc::continuation::Action::call(::game::fn::callee, true)
#define PHC_TAIL_CALL_POINTER(address) \
    return ::phc::continuation::Action::call_indirect(static_cast<uint32_t>(address), true)
#define PHC_TAIL_CALL_NATIVE(routine)                                                          \
    return ::phc::continuation::Action::call_hle(                                              \
        ::game::detail::kRoutineId<::phc::continuation::hle_routine_id(#routine "_relux")>, true)
#define PHC_RETURN return ::phc::continuation::Action::ret()

// A jump through a table of `count` entries: an index outside it is reported
// with the function's step name and the two N64 addresses, and never returns.
#define PHC_CHECK_JUMP_TABLE(N, index, count, jump_address, table_address)                   \
    do {                                                                                       \
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(count)) {                    \
            switch_error("step_" #N, jump_address, table_address);                             \
        }                                                                                      \
    } while (0)
