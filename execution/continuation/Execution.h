#pragma once
// The run state of one strand of game code and the dispatch loop that drives it.
// One Execution per guest thread (inside its owner) plus the start-up execution
// of the single native entry into game code.

#include <array>
#include <cstdint>
#include <vector>

#include "execution/continuation/GameInterface.h"
#include "execution/continuation/Registry.h"
#include "execution/guest/Context.h"

namespace phc::continuation {

// Phase of the native routine call in progress.
enum class HlePhase : uint8_t { Idle = 0, Issued = 1, Blocked = 2, Completed = 3 };

// The scheduler operation a strand is inside of, so a restored strand can finish it.
enum class PendingSchedulerOp : uint8_t { None = 0, CheckRunQueue = 1, WaitMessage = 2 };

// A new Execution is all zero. Savestates copy every field (Owners.h).
struct Execution {
    relux_context context{};
    std::vector<Frame> frames;  // the last element runs
    uint64_t hle_id = 0;        // routine id of the native call in progress; 0 when none
    HlePhase hle_phase = HlePhase::Idle;
    std::array<uint64_t, 4> hle_args{};  // a0..a3 as they were when the call was issued
    int32_t hle_result = 0;              // 0 or -1 of a message operation
    uint8_t hle_tail = 0;
    uint32_t rounding_mode = 0;  // as fegetround() returns it (0: to nearest)
    uint64_t step_count = 0;
    uint8_t started = 0;
    uint8_t finished = 0;
    PendingSchedulerOp pending_scheduler_op = PendingSchedulerOp::None;
};

// Runs the execution until its frame stack is empty; root is pushed only when it
// has not started. Thread switches, blocking and safepoints happen inside. Throws
// runtime_error on a broken invariant ("Native generated reentry is forbidden",
// "Cannot bind guest rounding mode", "Unresolved continuation transfer", in
// builds with PHC_O32_CHECKS "Unbalanced stack: <function> returns with sp ...,
// entered with ..." and the registry's and native dispatch's errors), leaving
// the execution as it was then.
void run_execution(uint8_t* rdram, Execution& execution, FunctionId root);

// Continues a started, unfinished execution restored from a savestate, first
// completing the scheduler operation it was captured in. logic_error "Only a
// started, unfinished execution can resume"; runtime_error "Invalid pending
// scheduler operation".
void resume_execution(uint8_t* rdram, Execution& execution);

// Whether the start-up execution has finished.
bool startup_is_retired();

// Installs the callback told about player-count changes (the input subsystem's
// request_game_player_count); install before the game starts. Null removes it.
void set_player_count_request_callback(void (*callback)(uint64_t count));

// Whether the calling host thread is inside run_execution.
bool in_generated_code();

}  // namespace phc::continuation
