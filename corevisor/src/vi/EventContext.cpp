// The event bindings, the retrace countdown and the savestate form of the
// whole event context.
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/Vi.h"
#include "corevisor/src/vi/ViContext.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

using vi::detail::context;
using vi::detail::EventBinding;

// Both words of the binding are replaced under the event mutex, so a post running at the same time
// sees the old pair or the new one, not a mix. Binding queue 0 unbinds the event, since
// post_binding_locked skips it.
extern "C" void osSetEventMesg(uint8_t*, uint32_t event, uint32_t queue, uint32_t message) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    EventBinding* binding = nullptr;
    switch (event) {
        case 4:
            binding = &ctx.sp;
            break;
        case 5:
            binding = &ctx.si;
            break;
        case 6:
            binding = &ctx.ai;
            break;
        case 9:
            binding = &ctx.dp;
            break;
        default:
            // The retrace (7) is bound through osViSetEvent only.
            return;
    }
    *binding = {queue, message};
}

namespace vi {

// Takes no lock itself: its callers already hold the event mutex, and a std::mutex must not be
// locked twice by one thread.
void detail::post_binding_locked(const EventBinding& binding, bool retry_when_full) {
    if (binding.queue != 0) {
        enqueue_external_message(binding.queue, binding.message, false, retry_when_full);
    }
}

void post_event(Event event, bool retry_when_full) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    // The reference points into the shared context, so it is used only while the lock is held. A
    // value other than Sp, Si or Ai ends at the DP binding.
    const EventBinding& binding = event == Event::Sp   ? ctx.sp
                                  : event == Event::Si ? ctx.si
                                  : event == Event::Ai ? ctx.ai
                                                       : ctx.dp;
    detail::post_binding_locked(binding, retry_when_full);
}

void post_retrace_events() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    // Counting stops at 0, so the countdown never passes below what it was
    // reloaded with (no overflow on a negative import either).
    if (ctx.retrace_countdown > 0) {
        ctx.retrace_countdown -= 1;
    }
    // With a retrace count of 2 and the initial countdown of 1, the first call reaches 0, posts
    // and reloads 2; the second leaves 1 and posts nothing; the third posts again.
    if (ctx.retrace_countdown <= 0) {
        // The binding comes from the current record, so one set through osViSetEvent counts only
        // after advance has made it current. A countdown already running is not restarted by it.
        const ViState& current = ctx.current();
        detail::post_binding_locked({current.retrace_queue, current.retrace_message}, false);
        ctx.retrace_countdown = static_cast<int32_t>(current.retrace_count);
    }
    // Outside the countdown test: the AI binding is posted on each call, whatever the retrace
    // count.
    detail::post_binding_locked(ctx.ai, false);
}

// The fields are reset one by one because the context holds the mutex locked here and cannot be
// assigned as a whole.
void reset_for_tests() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.rdram = nullptr;
    ctx.current_index = 0;
    ctx.field_index = 0;
    ctx.records[0] = ctx.records[1] = ViState{};
    ctx.vi_regs = {};
    ctx.retrace_countdown = 1;
    ctx.dummy_toggle = false;
    ctx.sp = ctx.si = ctx.ai = ctx.dp = {};
    detail::renderer_block() = {};
    total_vis.store(0);
}

}  // namespace vi

namespace savestate {

namespace {

// A guest mode reference is acceptable when its whole record lies in RDRAM.
bool mode_ref_valid(uint32_t mode_ref) {
    // The first two values are marks, not addresses; read_mode answers them without touching guest
    // memory, so they skip the range check.
    return mode_ref == vi::kNoMode || mode_ref == vi::kDummyMode || guest::in_range(mode_ref, vi::kModeRecordSize);
}

}  // namespace

ViEventState export_vi_events() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ViEventState s;
    s.current_index = static_cast<uint32_t>(ctx.current_index);
    s.field_index = static_cast<uint32_t>(ctx.field_index);
    // The records are saved by array position, not by role; current_index tells which of them is
    // the current one.
    const vi::ViState& r0 = ctx.records[0];
    const vi::ViState& r1 = ctx.records[1];
    s.mode_ref_0 = r0.mode;
    s.framebuffer_0 = r0.framebuffer;
    s.retrace_queue_0 = r0.retrace_queue;
    s.retrace_message_0 = r0.retrace_message;
    s.flags_0 = r0.flags;
    s.control_0 = r0.control;
    s.retrace_count_0 = r0.retrace_count;
    s.mode_ref_1 = r1.mode;
    s.framebuffer_1 = r1.framebuffer;
    s.retrace_queue_1 = r1.retrace_queue;
    s.retrace_message_1 = r1.retrace_message;
    s.flags_1 = r1.flags;
    s.control_1 = r1.control;
    s.retrace_count_1 = r1.retrace_count;
    s.vi_regs = ctx.vi_regs;
    s.renderer_regs = vi::detail::renderer_block();
    s.total_vis = vi::total_vis.load();
    s.retrace_countdown = ctx.retrace_countdown;
    s.dummy_toggle = ctx.dummy_toggle ? 1 : 0;
    s.sp_queue = ctx.sp.queue;
    s.sp_message = ctx.sp.message;
    s.dp_queue = ctx.dp.queue;
    s.dp_message = ctx.dp.message;
    s.ai_queue = ctx.ai.queue;
    s.ai_message = ctx.ai.message;
    s.si_queue = ctx.si.queue;
    s.si_message = ctx.si.message;
    return s;
}

bool import_vi_events(const ViEventState& s) {
    // current_index subscripts a two-element array, directly and with its low bit flipped: a 2
    // would reach records 2 and 3.
    if (s.current_index > 1 || s.field_index > 1) {
        return false;
    }
    // A mode reference becomes a pointer into RDRAM on every tick: one from a
    // savestate file is checked before it is taken.
    if (!mode_ref_valid(s.mode_ref_0) || !mode_ref_valid(s.mode_ref_1)) {
        return false;
    }
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.current_index = static_cast<int32_t>(s.current_index);
    ctx.field_index = static_cast<int32_t>(s.field_index);
    // The values follow the member order of ViState. Reordering that struct's uint32_t members
    // would still compile here but put values in the wrong fields.
    ctx.records[0] = {s.mode_ref_0, s.framebuffer_0, s.retrace_queue_0, s.retrace_message_0,
                      s.flags_0,    s.control_0,     s.retrace_count_0};
    ctx.records[1] = {s.mode_ref_1, s.framebuffer_1, s.retrace_queue_1, s.retrace_message_1,
                      s.flags_1,    s.control_1,     s.retrace_count_1};
    ctx.vi_regs = s.vi_regs;
    // Assigned in place, so the address given out by get_vi_regs stays valid. The RDRAM pointer is
    // not part of the state and keeps its value.
    vi::detail::renderer_block() = s.renderer_regs;
    vi::total_vis.store(s.total_vis);
    ctx.retrace_countdown = s.retrace_countdown;
    ctx.dummy_toggle = s.dummy_toggle != 0;
    ctx.sp = {s.sp_queue, s.sp_message};
    ctx.dp = {s.dp_queue, s.dp_message};
    ctx.ai = {s.ai_queue, s.ai_message};
    ctx.si = {s.si_queue, s.si_message};
    return true;
}

}  // namespace savestate

}  // namespace corevisor
