// Running non-graphics RSP tasks and the guest-facing RSP task calls, the
// latter in the form game code reaches them (name_relux), behind the o32
// adapter.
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
    std::memcpy(
        dmem, phc::guest::host_words(static_cast<const uint8_t*>(rdram), phc::guest::kRdramBase | physical, kDataBytes),
        kDataBytes);
    const int result = ucode(rdram, task->ucode);
    if (result == kUcodeFinished) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, result);
    return false;
}

namespace {

void start_task(uint8_t* rdram, uint32_t task) {
    if (dump_frame) {
        const uint32_t data = phc::guest::load_u32(rdram, task + 0x30);
        write_memory_dump(rdram, data);
        dump_frame = false;
    }
    corevisor::submit_rsp_task(rdram, task);
}

// The task is read when it is started; graphics and audio tasks run on separate
// threads at once, so nothing yields.
void nothing() {}
int32_t not_yielded() { return 0; }

}  // namespace

}  // namespace relux::rsp

PHC_OS_ROUTINE(osSpTaskStartGo, &relux::rsp::start_task)
PHC_OS_ROUTINE(osSpTaskLoad, &relux::rsp::nothing)
PHC_OS_ROUTINE(osSpTaskYield, &relux::rsp::nothing)
PHC_OS_ROUTINE(osSpTaskYielded, &relux::rsp::not_yielded)
PHC_OS_ROUTINE(__osSpSetPc, &relux::rsp::nothing)
