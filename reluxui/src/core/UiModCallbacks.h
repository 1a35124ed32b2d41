#pragma once
// The hand-off of mod UI callbacks from the UI pass to guest threads: elements
// queue one entry per callback when they hear an event (any thread); a mod's
// guest thread runs the queue with relux_run_ui_callbacks, each callback with
// its element's context open and a 16-byte event record in guest memory.

#include <cstdint>

#include "execution/guest/Context.h"
#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Event.h"

namespace reluxui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

// The record a callback receives, as the four 32-bit words the guest reads at
// offsets 0, 4, 8 and 12: the event type, then the payload by type (floats as
// their bits, a flag as 0 or 1, the drag phase in the last word).
struct ReluxuiEventData {
    uint32_t type = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
};

// Any thread: appends copies of the three to the queue.
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Fills the record (type, offsets 4 to 11 cleared, the payload); false for the
// types mods do not get (Text, Navigate, MouseButton, None). A payload that
// does not match its type throws std::bad_variant_access.
bool convert_event(const Event& event, ReluxuiEventData& data);
// Entries waiting (tests and diagnostics).
std::size_t queued_ui_callback_count();
// Offers relux_run_ui_callbacks to mods among the base exports, by that name
// (before the runtime starts, beside the heap's exports).
void register_ui_exports();

}  // namespace reluxui

extern "C" {
// Runs every queued callback on the calling guest thread, in queue order. The
// record lies in the 16-byte area at the caller's sp, the callbacks get sp - 16
// and (element id, record address, userdata) in a0 to a2. A callback whose
// context no longer exists or whose address names no function is dropped with
// a line on standard error.
void relux_run_ui_callbacks(uint8_t* rdram, relux_context* ctx);
}
