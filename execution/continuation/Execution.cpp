// The dispatch loop: steps the top frame, carries out its Action, advances native
// calls and hands the CPU over through the OS layer's hooks. The start-up entry
// and the resumption of restored executions are built on it.

#include "execution/continuation/Execution.h"

#include <cfenv>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "execution/continuation/CompatTrace.h"
#include "execution/continuation/Hooks.h"
#include "execution/continuation/NativeRoutines.h"
#include "execution/continuation/Owners.h"
#include "execution/continuation/RegistryIndex.h"
#include "execution/guest/GuestMemory.h"
#include "execution/verbosity/Verbosity.h"

namespace phc::continuation {

namespace {

thread_local bool t_in_generated_code = false;

std::unique_ptr<Execution> g_startup;
bool g_startup_retired = false;
void (*g_player_count_callback)(uint64_t) = nullptr;
uint32_t g_last_player_count = 0;

struct GeneratedCodeScope {
    GeneratedCodeScope() { t_in_generated_code = true; }
    ~GeneratedCodeScope() { t_in_generated_code = false; }
    GeneratedCodeScope(const GeneratedCodeScope&) = delete;
    GeneratedCodeScope& operator=(const GeneratedCodeScope&) = delete;
};

void report_player_count(const uint8_t* rdram) {
    // The player-count cell the game's watch table names.
    const int32_t count = detail::read_cell(rdram, detail::player_count_cell());
    if (count >= 1 && count <= 4 && static_cast<uint32_t>(count) != g_last_player_count) {
        if (g_player_count_callback != nullptr) {
            g_player_count_callback(static_cast<uint64_t>(count));
        }
        g_last_player_count = static_cast<uint32_t>(count);
    }
}

// Makes `frame` a fresh frame of the callee. The frame is filled where it lies
// in the stack: a frame built apart and moved in would be read back in wide
// loads right behind its narrow stores, which the store buffer cannot forward.
void enter_frame(Frame& frame, const Descriptor& callee, [[maybe_unused]] const relux_context& context) {
    frame.id = callee.id;
    frame.resume_state = 0;
    frame.saved = {};
    if (callee.scratch_slots != 0) {
        frame.scratch.assign(callee.scratch_slots, 0);
    } else {
        frame.scratch.clear();
    }
#if defined(PHC_O32_CHECKS)
    frame.entry_sp = guest::low32(context.r[guest::sp]);
#else
    frame.entry_sp = 0;
#endif
}

#if defined(PHC_O32_CHECKS)
// A function returns with the stack pointer it was entered with, as o32 code
// does: a frame it opened and never closed would shift every caller's stack.
void check_balanced_stack(const Frame& frame, const relux_context& context) {
    const uint32_t sp = guest::low32(context.r[guest::sp]);
    if (frame.entry_sp != 0 && sp != frame.entry_sp) {
        const detail::IndexEntry* entry = detail::find_entry(frame.id);
        const char* name = entry != nullptr && entry->descriptor->name != nullptr ? entry->descriptor->name : "?";
        char text[160];
        std::snprintf(text, sizeof text, "Unbalanced stack: %s returns with sp 0x%08X, entered with 0x%08X", name, sp,
                      frame.entry_sp);
        throw std::runtime_error(text);
    }
}
#endif

// The run-queue check after a native call or an external message, marked in the
// execution so that a strand captured inside it can finish it after a restore.
// Whether the OS layer was asked (a strand of no guest thread has no queue).
bool check_run_queue(uint8_t* rdram, Execution& execution) {
    execution.pending_scheduler_op = PendingSchedulerOp::CheckRunQueue;
    const bool asked = hooks::this_thread() != 0;
    if (asked) {
        hooks::check_running_queue(rdram);
    }
    execution.pending_scheduler_op = PendingSchedulerOp::None;
    return asked;
}

// Copies the argument registers a0..a3 word by word. The step has just stored
// them one by one, and a wide load over two of them cannot take its data from
// those stores and waits for them to retire; the empty asm makes each word a
// load of its own.
inline void copy_arguments(std::array<uint64_t, 4>& to, const relux_context& context) {
    for (size_t i = 0; i < 4; ++i) {
        uint64_t word = context.r[guest::a0 + i];
        asm("" : "+r"(word));
        to[i] = word;
    }
}

void finish_native_call(Execution& execution) {
    const bool tail = execution.hle_tail != 0;
    execution.hle_id = 0;
    execution.hle_phase = HlePhase::Idle;
    execution.hle_args = {};
    execution.hle_result = 0;
    execution.hle_tail = 0;
    if (tail) {
        execution.frames.pop_back();
    }
}

void exit_summary_handler() { compat::exit_summary(); }

// The host's rounding mode as fegetround() reports it. On x86-64 the guest's
// float arithmetic runs on SSE, so the mode that matters is MXCSR's rounding
// field, whose two bits sit three places above the FE_* encoding; reading it is
// a single instruction where fegetround is a library call.
inline int host_rounding_mode() {
#if defined(__x86_64__)
    static_assert(FE_TONEAREST == 0 && FE_DOWNWARD == 0x400 && FE_UPWARD == 0x800 && FE_TOWARDZERO == 0xC00);
    return static_cast<int>((_mm_getcsr() >> 3) & 0xC00u);
#else
    return std::fegetround();
#endif
}

[[noreturn, gnu::noinline]] void unknown_identity() {
    throw std::runtime_error("Unknown continuation function identity");
}

// The registry's index entry of an id, inline on the path of every step.
inline const detail::IndexEntry& lookup(FunctionId id) {
    const detail::IndexEntry* entry = detail::find_entry(id);
    if (entry == nullptr) [[unlikely]] {
        unknown_identity();
    }
    return *entry;
}

}  // namespace

bool in_generated_code() { return t_in_generated_code; }

void run_execution(uint8_t* rdram, Execution& execution, FunctionId root) {
    if (t_in_generated_code) {
        throw std::runtime_error("Native generated reentry is forbidden");
    }
    GeneratedCodeScope scope;

    if (!execution.started) {
        execution.frames.push_back(make_frame(root));
#if defined(PHC_O32_CHECKS)
        execution.frames.back().entry_sp = guest::low32(execution.context.r[guest::sp]);
#endif
        execution.started = 1;
        if (verbosity::verbose()) {
            std::fprintf(stderr, "P4A owner start root=%llu backend=continuation\n",
                         static_cast<unsigned long long>(root));
        }
    }

    // The guest's rounding mode lives in the host's while the strand runs: it is
    // set when the execution's differs from the mode last known on this
    // thread, and read back into the execution only where someone else may look
    // at it (before the OS layer's hooks, a native call and the end of the run),
    // not after every step, as the read costs as much as a short step.
    int host_mode = host_rounding_mode();
    bool stepped = false;  // a step ran since the mode was last read back
    auto read_back_mode = [&] {
        if (stepped) {
            host_mode = host_rounding_mode();
            execution.rounding_mode = static_cast<uint32_t>(host_mode);
            stepped = false;
        }
    };
    auto& frames = execution.frames;
    detail::DispatchCounter& dispatches = detail::thread_dispatch_counter();
    try {
        while (!frames.empty()) {
            guest::point_odd_floats(&execution.context);
            if (static_cast<int>(execution.rounding_mode) != host_mode) {
                if (std::fesetround(static_cast<int>(execution.rounding_mode)) != 0) {
                    throw std::runtime_error("Cannot bind guest rounding mode");
                }
                host_mode = static_cast<int>(execution.rounding_mode);
            }

            if (execution.hle_phase != HlePhase::Idle) {
                read_back_mode();
                switch (advance_hle(rdram, execution)) {
                    case HleProgress::Ran:
                        if (check_run_queue(rdram, execution)) {
                            host_mode = host_rounding_mode();
                        }
                        break;
                    case HleProgress::Yield:
                        hooks::run_next_thread_and_wait(rdram);
                        host_mode = host_rounding_mode();
                        break;
                    case HleProgress::Finished:
                        finish_native_call(execution);
                        break;
                }
                continue;
            }

            Action action;
            {
                Frame& top = frames.back();
                const Descriptor& function = *lookup(top.id).descriptor;
                if (top.scratch.size() != function.scratch_slots) [[unlikely]] {
                    throw std::runtime_error("Invalid continuation scratch shape");
                }
                detail::check_resume_state(function, top);
                action = function.step(rdram, &execution.context, top);
            }
            ++execution.step_count;
            dispatches.count();
            stepped = true;

            if (action.kind == ActionKind::CallIndirect) {
                const EntryFunction callee = hooks::get_function(static_cast<int32_t>(guest::low32(action.target)));
                if (const uint64_t routine = hle_id_for_token(callee); routine != 0) {
                    action = {ActionKind::CallHle, routine, action.tail};
                } else {
                    action = {ActionKind::Call, descriptor_for_token(callee).id, action.tail};
                }
            }

            switch (action.kind) {
                case ActionKind::Return:
#if defined(PHC_O32_CHECKS)
                    check_balanced_stack(frames.back(), execution.context);
#endif
                    frames.pop_back();
                    break;
                case ActionKind::Call: {
                    const detail::IndexEntry& callee = lookup(action.target);
                    if (callee.player_count_menu) {
                        report_player_count(rdram);
                    }
                    compat::trace_call(rdram, callee.descriptor->name);
                    // A tail call keeps the stack as it stands: the replaced
                    // function may have set it up (the start-up entry does).
                    enter_frame(action.tail ? frames.back() : frames.emplace_back(), *callee.descriptor,
                                execution.context);
                    break;
                }
                case ActionKind::CallHle:
                    execution.hle_id = action.target;
                    execution.hle_phase = HlePhase::Issued;
                    execution.hle_tail = action.tail;
                    copy_arguments(execution.hle_args, execution.context);
                    break;
                case ActionKind::Safepoint:
                    read_back_mode();
                    hooks::game_safepoint();
                    host_mode = host_rounding_mode();
                    break;
                case ActionKind::WaitMessage:
                    read_back_mode();
                    execution.pending_scheduler_op = PendingSchedulerOp::WaitMessage;
                    hooks::wait_for_external_message(rdram);
                    check_run_queue(rdram, execution);
                    host_mode = host_rounding_mode();
                    break;
                default:
                    std::fprintf(stderr, "P4A rejected unresolved continuation transfer: kind=%d target=%llu\n",
                                 static_cast<int>(action.kind), static_cast<unsigned long long>(action.target));
                    throw std::runtime_error("Unresolved continuation transfer");
            }
        }
    } catch (...) {
        read_back_mode();
        throw;
    }
    read_back_mode();

    execution.finished = 1;
    if (verbosity::verbose()) {
        std::fprintf(stderr, "P4A owner finished steps=%llu\n", static_cast<unsigned long long>(execution.step_count));
    }
}

void resume_execution(uint8_t* rdram, Execution& execution) {
    if (!execution.started || execution.finished) {
        throw std::logic_error("Only a started, unfinished execution can resume");
    }
    switch (execution.pending_scheduler_op) {
        case PendingSchedulerOp::None:
            break;
        case PendingSchedulerOp::WaitMessage:
            hooks::wait_for_external_message(rdram);
            check_run_queue(rdram, execution);
            break;
        case PendingSchedulerOp::CheckRunQueue:
            check_run_queue(rdram, execution);
            break;
        default:
            throw std::runtime_error("Invalid pending scheduler operation");
    }
    run_execution(rdram, execution, 0);
}

void enter(FunctionId root, uint8_t* rdram, relux_context* ctx) {
    if (t_in_generated_code || current_execution() != nullptr) {
        throw std::runtime_error("Native generated callback is forbidden");
    }
    if (g_startup != nullptr || g_startup_retired) {
        throw std::runtime_error("Startup continuation cannot reenter");
    }
    if (std::getenv("PHC_P4A_MANUAL") != nullptr || std::getenv("PHC_P4A_LIVE_NAVIGATION") != nullptr) {
        if (std::atexit(exit_summary_handler) != 0) {
            throw std::runtime_error("Cannot register P4A exit summary");
        }
    }
    g_startup = std::make_unique<Execution>();
    g_startup->context = *ctx;
    g_startup->rounding_mode = static_cast<uint32_t>(host_rounding_mode());
    if (verbosity::verbose()) {
        std::fprintf(stderr, "P4A startup registered backend=continuation\n");
    }

    run_execution(rdram, *g_startup, root);

    *ctx = g_startup->context;
    guest::point_odd_floats(ctx);
    g_startup.reset();
    g_startup_retired = true;
    if (verbosity::verbose()) {
        std::fprintf(stderr, "P4A startup permanently retired\n");
    }
}

bool startup_is_retired() { return g_startup_retired; }

void set_player_count_request_callback(void (*callback)(uint64_t count)) { g_player_count_callback = callback; }

}  // namespace phc::continuation
