#pragma once
// Internal to corevisor/src/vi: the event context behind the event mutex.

#include <mutex>

#include "corevisor/src/vi/Vi.h"

namespace corevisor::vi::detail {

struct EventBinding {
    uint32_t queue = 0;
    uint32_t message = 0;
};

struct EventContext {
    std::mutex mutex;  // the event mutex
    uint8_t* rdram = nullptr;
    int32_t current_index = 0;
    int32_t field_index = 0;
    ViState records[2];
    Registers vi_regs{};
    int32_t retrace_countdown = 1;
    bool dummy_toggle = false;
    EventBinding sp, si, ai, dp;

    ViState& current() { return records[current_index]; }
    ViState& pending() { return records[current_index ^ 1]; }
};

EventContext& context();

// The renderer block: written on the graphics thread, read by the renderer on
// the same thread, and by the savestate export and import while it is parked.
Registers& renderer_block();

// Reads the mode's words; every value is 0 for a record without a mode.
struct ModeView {
    uint32_t control = 0, width = 0, burst = 0, v_sync = 0, h_sync = 0, leap = 0, h_start = 0, x_scale = 0;
    struct Field {
        uint32_t origin = 0, y_scale = 0, v_start = 0, v_burst = 0, v_intr = 0;
    } fields[2];
};
ModeView read_mode(const uint8_t* rdram, uint32_t mode_ref);

// Posts a binding through the external inbox; caller holds the event mutex.
void post_binding_locked(const EventBinding& binding, bool retry_when_full);

}  // namespace corevisor::vi::detail
