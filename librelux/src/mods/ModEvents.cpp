// The event table and relux_trigger_event, the hook table and run_hook with
// each thread's stack of saved contexts, and the hook result getters.

#include "librelux/src/mods/ModEvents.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "corevisor/src/error_handling/ErrorHandling.h"
#include "librelux/src/mods/ModContext.h"
#include "librelux/src/overlays/Overlays.h"

namespace relux::mods {

namespace {

// Keeps two process-wide callback tables, one for events and one for hooks, and runs their entries
// over the guest's registers. Each table is sized first, then filled, then sorted by mod order,
// and only after that triggered. Both runners restore the registers after each callback, so
// callbacks cannot pass register changes to one another or to the code that raised them. run_hook
// also keeps its copy on a per-thread stack, whose top the result getters read.
struct HookTableEntry {
    std::vector<EventCallback> callbacks;
    bool is_return = false;
};

// A function-local static is built on first use, so the table exists however early it is asked
// for.
std::vector<std::vector<EventCallback>>& event_callbacks() {
    static std::vector<std::vector<EventCallback>> table;
    return table;
}

std::vector<HookTableEntry>& hook_table() {
    static std::vector<HookTableEntry> table;
    return table;
}

// One saved context per running hook, over a zeroed bottom entry.
std::vector<relux_context>& hook_contexts() {
    thread_local std::vector<relux_context> contexts(1, relux_context{});
    return contexts;
}

void call(const EventCallback& callback, uint8_t* rdram, relux_context* ctx) {
    std::get<ModCallbackFunction>(callback.callback)(rdram, ctx);
}

// The sort is stable and equal indices compare as equivalent, so callbacks of one mod keep their
// registration order in both directions. Mod orders 1, 0, 1 become 0, 1, 1 ascending and 1, 1, 0
// descending, with the two 1s unswapped.
void sort_by_order(std::vector<EventCallback>& callbacks, const ModContext& context, bool descending) {
    std::stable_sort(callbacks.begin(), callbacks.end(), [&](const EventCallback& a, const EventCallback& b) {
        const std::size_t left = context.get_mod_order_index(a.mod_index);
        const std::size_t right = context.get_mod_order_index(b.mod_index);
        return descending ? left > right : left < right;
    });
}

// The bottom entry is never popped, so back() is valid even outside a hook, where the getters then
// read zero. The reference lasts only until the next push on this thread.
const relux_context& saved_context() { return hook_contexts().back(); }

int64_t sign_extend_32(uint64_t value) { return int64_t(int32_t(uint32_t(value))); }

}  // namespace

void setup_events(std::size_t count) { event_callbacks().resize(count); }

void register_event_callback(std::size_t event_index, std::size_t mod_index, ModCallbackFunction callback) {
    event_callbacks()[event_index].push_back(EventCallback{mod_index, callback});
}

// Call after the last registration: a callback added later would stay at the end of its entry,
// whatever its mod's place.
void finish_event_setup(const ModContext& context) {
    for (std::vector<EventCallback>& entry : event_callbacks())
        sort_by_order(entry, context, false);
}

void reset_events() { event_callbacks().clear(); }
std::size_t event_count() { return event_callbacks().size(); }

void setup_hooks(std::size_t count) { hook_table().resize(count); }
// Has to be set before finish_hook_setup, the one place that reads the flag.
void set_hook_type(std::size_t slot, bool is_return) { hook_table()[slot].is_return = is_return; }

void register_hook(std::size_t slot, std::size_t mod_index, ModCallbackFunction callback) {
    hook_table()[slot].callbacks.push_back(EventCallback{mod_index, callback});
}

void finish_hook_setup(const ModContext& context) {
    for (HookTableEntry& slot : hook_table())
        sort_by_order(slot.callbacks, context, slot.is_return);
}

void reset_hooks() { hook_table().clear(); }
std::size_t hook_slot_count() { return hook_table().size(); }

void run_hook(uint8_t* rdram, relux_context* ctx, uint64_t slot) {
    std::vector<HookTableEntry>& table = hook_table();
    if (slot >= table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", std::size_t(slot),
                    table.size());
        // Flushed so that the line is out before the message box and the exit.
        std::fflush(stdout);
        corevisor::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        corevisor::error_handling::quick_exit("librelux/src/mod_hooks", 34, "run_hook", 1);
    }
    std::vector<relux_context>& contexts = hook_contexts();
    contexts.push_back(*ctx);
    // Index of this hook's own copy: 1 for an outermost hook, 2 for one raised inside it.
    const std::size_t depth = contexts.size() - 1;
    for (const EventCallback& callback : table[slot].callbacks) {
        call(callback, rdram, ctx);
        // A nested hook may have grown the list (and moved it): read the
        // entry again by its index.
        *ctx = contexts[depth];
    }
    // Uncovers the enclosing hook's context again, so its remaining callbacks read their own
    // results from the getters.
    contexts.pop_back();
}

std::size_t hook_context_depth() { return hook_contexts().size(); }

void register_hook_exports() {
    static const struct {
        const char* name;
        relux::overlays::NativeFunction function;
    } getters[] = {
        {"reluxhook_get_return_s32", reluxhook_get_return_s32},
        {"reluxhook_get_return_u32", reluxhook_get_return_u32},
        {"reluxhook_get_return_ptr", reluxhook_get_return_ptr},
        {"reluxhook_get_return_s16", reluxhook_get_return_s16},
        {"reluxhook_get_return_u16", reluxhook_get_return_u16},
        {"reluxhook_get_return_s8", reluxhook_get_return_s8},
        {"reluxhook_get_return_u8", reluxhook_get_return_u8},
        {"reluxhook_get_return_s64", reluxhook_get_return_s64},
        {"reluxhook_get_return_u64", reluxhook_get_return_u64},
        {"reluxhook_get_return_float", reluxhook_get_return_float},
        {"reluxhook_get_return_double", reluxhook_get_return_double},
    };
    // A getter missing from the table above is not registered.
    for (const auto& getter : getters)
        relux::overlays::register_base_export(getter.name, getter.function);
}

}  // namespace relux::mods

using relux::mods::EventCallback;

extern "C" void relux_trigger_event(uint8_t* rdram, relux_context* ctx, uint32_t event_index) {
    const std::vector<std::vector<EventCallback>>& table = relux::mods::event_callbacks();
    if (event_index >= table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, table.size());
        std::fflush(stdout);
        corevisor::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        corevisor::error_handling::quick_exit("librelux/src/mod_events", 30, "relux_trigger_event", 1);
    }
    const std::vector<EventCallback>& entry = table[event_index];
    // An event without callbacks returns before the register copy is made.
    if (entry.empty())
        return;
    // A local copy is enough here, as nested events each have their own. It is not pushed on the
    // hook stack, so a getter called from an event callback reads the enclosing hook's context, or
    // zeros.
    const relux_context saved = *ctx;
    for (const EventCallback& callback : entry) {
        relux::mods::call(callback, rdram, ctx);
        *ctx = saved;
    }
}

namespace {
using relux::mods::saved_context;
using relux::mods::sign_extend_32;
}  // namespace

extern "C" {
// The result goes into the calling callback's r2, which run_hook overwrites once that callback
// returns.
void reluxhook_get_return_s32(uint8_t*, relux_context* ctx) { ctx->r2 = uint64_t(sign_extend_32(saved_context().r2)); }
// Sign-extended although unsigned, because a 64-bit MIPS register holds any 32-bit value that way:
// 0x80000000 becomes 0xFFFFFFFF80000000.
void reluxhook_get_return_u32(uint8_t*, relux_context* ctx) { ctx->r2 = uint64_t(sign_extend_32(saved_context().r2)); }
void reluxhook_get_return_ptr(uint8_t*, relux_context* ctx) { ctx->r2 = uint64_t(sign_extend_32(saved_context().r2)); }
// Cut to 16 bits first, then widened with the sign: 0x8000 gives -32768.
void reluxhook_get_return_s16(uint8_t*, relux_context* ctx) {
    ctx->r2 = uint64_t(int64_t(int16_t(uint16_t(saved_context().r2))));
}
// Zero-extended, unlike the 32-bit getter: 0xFFFF8000 gives 0x8000.
void reluxhook_get_return_u16(uint8_t*, relux_context* ctx) { ctx->r2 = uint64_t(uint16_t(saved_context().r2)); }
void reluxhook_get_return_s8(uint8_t*, relux_context* ctx) {
    ctx->r2 = uint64_t(int64_t(int8_t(uint8_t(saved_context().r2))));
}
void reluxhook_get_return_u8(uint8_t*, relux_context* ctx) { ctx->r2 = uint64_t(uint8_t(saved_context().r2)); }
// A 64-bit result spans two registers, r2 with the high word and r3 with the low one, each
// sign-extended on its own.
void reluxhook_get_return_s64(uint8_t*, relux_context* ctx) {
    const relux_context& saved = saved_context();
    ctx->r2 = uint64_t(sign_extend_32(saved.r2));
    ctx->r3 = uint64_t(sign_extend_32(saved.r3));
}
// Signedness does not change the two words, so the signed getter serves both.
void reluxhook_get_return_u64(uint8_t* rdram, relux_context* ctx) { reluxhook_get_return_s64(rdram, ctx); }
// Copied as an integer, so the bit pattern arrives unchanged, NaNs included.
void reluxhook_get_return_float(uint8_t*, relux_context* ctx) { ctx->f0.u32l = saved_context().f0.u32l; }
void reluxhook_get_return_double(uint8_t*, relux_context* ctx) { ctx->f0.u64 = saved_context().f0.u64; }
}
