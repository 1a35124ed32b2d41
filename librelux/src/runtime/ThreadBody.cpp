// The host-side body of every guest thread: the thread's execution starts at
// its entry function with the stack pointer and argument the OS layer gives.
#include <stdexcept>

#include "execution/continuation/Continuation.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/runtime/Runtime.h"

namespace relux {

void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t argument) {
    const GameEntry* game = find_game(current_game_id());

    phc::continuation::Execution* execution = phc::continuation::current_execution();
    if (execution == nullptr) {
        throw std::runtime_error("Guest thread has no continuation owner");
    }
    relux_context& ctx = execution->context;
    ctx.r[phc::guest::sp] = sp;
    ctx.r[phc::guest::a0] = argument;
    ctx.mips3_float_mode = 0;
    phc::guest::point_odd_floats(&ctx);

    if (game != nullptr && game->thread_start_callback != nullptr) {
        game->thread_start_callback(rdram, &ctx);
    }

    // An address without a function ends the process inside get_function.
    const PhcEntryFunction function = get_function(static_cast<int32_t>(static_cast<uint32_t>(entry)));
    const phc::continuation::Descriptor& descriptor = phc::continuation::descriptor_for_token(function);
    phc::continuation::run_execution(rdram, *execution, descriptor.id);
}

}  // namespace relux
