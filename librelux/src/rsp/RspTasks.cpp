// Running non-graphics RSP tasks and the guest-facing RSP task calls.
#include <cstdio>
#include <cstring>

#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "librelux/src/rsp/Rsp.h"

extern "C" {
alignas(16) uint8_t dmem[0x1000];
bool dump_frame = false;
}

namespace relux::rsp {

namespace {

callbacks_t rsp_callbacks;

constexpr uint32_t kTaskOffset = 0xFC0;
constexpr uint32_t kDataBytes = 0xF80;

}  // namespace

void set_callbacks(const callbacks_t& callbacks) { rsp_callbacks = callbacks; }

bool run_task(uint8_t* rdram, const OSTask* task) {
    const RspUcodeFunction ucode =
        rsp_callbacks.get_rsp_microcode != nullptr ? rsp_callbacks.get_rsp_microcode(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // Both memories keep host-order words, so plain copies keep the layout.
    std::memcpy(dmem + kTaskOffset, task, sizeof(OSTask));
    const uint32_t physical = task->ucode_data & 0xFFFFF8u;
    std::memcpy(dmem, phc::guest::host_words(rdram, phc::guest::kRdramBase | physical, kDataBytes), kDataBytes);
    const int result = ucode(rdram, task->ucode);
    if (result == kUcodeFinished) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, result);
    return false;
}

namespace {

uint32_t task_address(const relux_context* ctx) { return phc::guest::low32(ctx->r[phc::guest::a0]); }

}  // namespace

void bind_native_routines() {
    phc::continuation::bind_hle_routine("osSpTaskStartGo_relux", &osSpTaskStartGo_relux);
    phc::continuation::bind_hle_routine("osSpTaskLoad_relux", &osSpTaskLoad_relux);
    phc::continuation::bind_hle_routine("osSpTaskYield_relux", &osSpTaskYield_relux);
    phc::continuation::bind_hle_routine("osSpTaskYielded_relux", &osSpTaskYielded_relux);
}

}  // namespace relux::rsp

extern "C" {

void osSpTaskStartGo_relux(uint8_t* rdram, relux_context* ctx) {
    const uint32_t task = relux::rsp::task_address(ctx);
    if (dump_frame) {
        const uint32_t data = phc::guest::load_u32(rdram, task + 0x30);
        relux::rsp::write_memory_dump(rdram, data);
        dump_frame = false;
    }
    corevisor::submit_rsp_task(rdram, task);
}

// The task is read when it is started.
void osSpTaskLoad_relux(uint8_t*, relux_context*) {}

// Graphics and audio tasks run on separate threads at once: nothing yields.
void osSpTaskYield_relux(uint8_t*, relux_context*) {}

void osSpTaskYielded_relux(uint8_t*, relux_context* ctx) { ctx->r[phc::guest::v0] = 0; }

void __osSpSetPc_relux(uint8_t*, relux_context*) {}

}  // extern "C"
