// The native entry points translated code calls by name for the status
// register and for faults it cannot go on from. The faults print on standard
// output and end the process at once: the game's state is not to be trusted
// any more, so nothing else runs (no static destructors either).
#include "librelux/src/runtime/Runtime.h"

#include "execution/continuation/Continuation.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kStatusFr = 0x04000000u;

[[noreturn]] void end_with_status_1() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

extern "C" {

void cop0_status_write(relux_context* ctx, uint64_t value) {
    const uint32_t new_status = static_cast<uint32_t>(value);
    uint32_t changed = new_status ^ ctx->status_reg;
    if ((changed & kStatusFr) != 0) {
        ctx->mips3_float_mode = (new_status & kStatusFr) != 0 ? 1 : 0;
        phc::guest::point_odd_floats(ctx);
        changed &= ~kStatusFr;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        end_with_status_1();
    }
    ctx->status_reg = new_status;
}

uint64_t cop0_status_read(relux_context* ctx) { return phc::guest::sign_extend32(ctx->status_reg); }

void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n",
                function_name != nullptr ? function_name : "unknown", jump_address, table_address);
    end_with_status_1();
}

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    end_with_status_1();
}

}  // extern "C"

namespace {

uint32_t memory_size() { return relux::kMemorySize; }

}  // namespace

PHC_OS_ROUTINE(osGetMemSize, &memory_size)
