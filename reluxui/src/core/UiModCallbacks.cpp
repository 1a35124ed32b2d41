// Mod UI callbacks: the lock-free queue filled by the UI pass and its run on a
// guest thread.

#include "reluxui/src/core/UiModCallbacks.h"

#include <concurrentqueue/concurrentqueue.h>

#include <bit>
#include <cstdio>
#include <variant>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/overlays/Overlays.h"
#include "reluxui/src/core/UiStateInternal.h"

namespace reluxui {

namespace {

// Built on first use, so a caller does not depend on the order of static initialization. 1024 is
// only the initial capacity; enqueue allocates more when it is used up.
moodycamel::ConcurrentQueue<QueuedCallback>& queued_callbacks() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

// Keeps the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, not 1.
uint32_t float_bits(float value) { return std::bit_cast<uint32_t>(value); }

// Counts a callback that holds its context open, for the deinit hook.
struct RunningCallback {
    RunningCallback() { detail::mod_callbacks_running().fetch_add(1); }
    ~RunningCallback() { detail::mod_callbacks_running().fetch_sub(1); }
};

}  // namespace

// The entry owns copies, so the caller's event may be gone by the time a guest thread runs it.
// Entries from one thread keep their order; those of different threads have no fixed order between
// them.
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    queued_callbacks().enqueue(QueuedCallback{resource, event, callback});
}

// An estimate while other threads are adding or taking entries.
std::size_t queued_ui_callback_count() { return queued_callbacks().size_approx(); }

void register_ui_exports() { relux::overlays::register_base_export("relux_run_ui_callbacks", relux_run_ui_callbacks); }

// word3 is written for Drag alone and not cleared otherwise, so the caller passes a fresh record.
// The type is stored even when the result is false.
bool convert_event(const Event& event, ReluxuiEventData& data) {
    data.type = static_cast<uint32_t>(event.type);
    data.word1 = 0;
    data.word2 = 0;
    switch (event.type) {
        case EventType::Click: {
            const auto& click = std::get<EventClick>(event.variant);
            data.word1 = float_bits(click.x);
            data.word2 = float_bits(click.y);
            return true;
        }
        case EventType::Focus:
            data.word1 = std::get<EventFocus>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Hover:
            data.word1 = std::get<EventHover>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Enable:
            data.word1 = std::get<EventEnable>(event.variant).active ? 1 : 0;
            return true;
        case EventType::Drag: {
            const auto& drag = std::get<EventDrag>(event.variant);
            data.word1 = float_bits(drag.x);
            data.word2 = float_bits(drag.y);
            data.word3 = static_cast<uint32_t>(drag.phase);
            return true;
        }
        case EventType::Update:
            return true;
        case EventType::MenuAction:
            data.word1 = static_cast<uint32_t>(std::get<EventMenuAction>(event.variant).action);
            return true;
        default:
            return false;
    }
}

}  // namespace reluxui

extern "C" void relux_run_ui_callbacks(uint8_t* rdram, relux_context* ctx) {
    using namespace reluxui;
    namespace guest = phc::guest;
    const uint32_t record = guest::low32(ctx->r[guest::sp]);
    // The guest stack grows downwards, so the callback's own 16-byte argument area ends where the
    // record begins. With sp at 0x80100000 the record lies there and callbacks start with
    // 0x800FFFF0, sign-extended as a 64-bit register holds it.
    ctx->r[guest::sp] = guest::sign_extend32(record - 16);
    QueuedCallback entry;
    // Runs until the queue is empty, so an entry added by a running callback can still be handled
    // in this same call.
    while (queued_callbacks().try_dequeue(entry)) {
        ReluxuiEventData data;
        if (!convert_event(entry.event, data))
            continue;
        guest::store_u32(rdram, record + 0, data.type);
        guest::store_u32(rdram, record + 4, data.word1);
        guest::store_u32(rdram, record + 8, data.word2);
        // For other events the guest's fourth word keeps whatever it held before.
        if (entry.event.type == EventType::Drag)
            guest::store_u32(rdram, record + 12, data.word3);

        const uint32_t address = entry.callback.callback;
        PhcEntryFunction function = relux::overlays::find_function(static_cast<int32_t>(address));
        if (function == nullptr) {
            std::fprintf(stderr, "Dropped a mod UI callback: no function at 0x%08X\n", address);
            continue;
        }
        // The context may have been destroyed between queueing and now, so this is tested before
        // open.
        if (!entry.callback.context.is_live()) {
            std::fprintf(stderr, "Dropped a mod UI callback at 0x%08X: its UI context no longer exists\n", address);
            continue;
        }
        // Declared before the context opens and destroyed after it closes, on the throwing path
        // too, so the count covers the whole time it is open.
        RunningCallback running;
        entry.callback.context.open();
        // Set anew for each entry, since the previous callback may have overwritten the argument
        // registers.
        ctx->r[guest::a0] = guest::sign_extend32(entry.resource.slot_map_key);
        ctx->r[guest::a1] = guest::sign_extend32(record);
        ctx->r[guest::a2] = guest::sign_extend32(entry.callback.userdata);
        try {
            function(rdram, ctx);
        } catch (...) {
            // The callback's unwinding (a thread ending) leaves the context closed.
            entry.callback.context.close();
            ctx->r[guest::sp] = guest::sign_extend32(record);
            throw;
        }
        entry.callback.context.close();
    }
    // Taken from the saved address, not by adding 16 to whatever sp holds now.
    ctx->r[guest::sp] = guest::sign_extend32(record);
}
