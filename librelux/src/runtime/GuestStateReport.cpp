// The report on a stalled game: what every guest thread is doing and what it
// waits on, the message queues behind those waits, the running queue, the
// external inbox, the video interface, the event threads' work and the
// quiescence owners. It reads guest memory and the threads' executions without
// their (non-existent) locks, so it is taken once the guest threads have
// stopped.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/vi/Vi.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "execution/quiescence/Quiescence.h"
#include "librelux/src/runtime/Runtime.h"

namespace relux {

namespace {

namespace continuation = phc::continuation;
namespace guest = phc::guest;
namespace quiescence = phc::quiescence;

// Each call adds at most 511 characters: vsnprintf cuts longer text to fit the buffer and still
// terminates it, so long reports are built from many short calls. The attribute makes the compiler
// check the arguments against the format, counting the string as parameter 1.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// A lookup that throws and a descriptor with a null name end the same way, with the id printed in
// hexadecimal, so one unknown function does not cost the rest of the report.
std::string function_name(continuation::FunctionId id) {
    try {
        const char* name = continuation::descriptor(id).name;
        if (name != nullptr) {
            return name;
        }
    } catch (const std::exception&) {
    }
    // "0x", 16 digits and the terminator take 19 bytes, so the text is not cut.
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, id);
    return text;
}

// Linear search of the routine table. An id that is not listed counts as Plain, so
// guest_state_report does not take its first argument for a message queue.
continuation::HleKind routine_kind(uint64_t id) {
    for (const continuation::HleRoutine& routine : continuation::hle_routines()) {
        if (routine.id == id) {
            return routine.kind;
        }
    }
    return continuation::HleKind::Plain;
}

// The switch has no default, so the compiler can warn when a new phase lacks a name; a value
// outside the enumeration falls through to "unknown".
const char* phase_name(continuation::HlePhase phase) {
    switch (phase) {
        case continuation::HlePhase::Idle:
            return "idle";
        case continuation::HlePhase::Issued:
            return "issued";
        case continuation::HlePhase::Blocked:
            return "blocked";
        case continuation::HlePhase::Completed:
            return "completed";
    }
    return "unknown";
}

// Takes the raw 16-bit value from the guest's thread record, which may hold anything, and so
// compares it with the enumerators cast to the same type instead of casting it to the enumeration.
const char* state_name(uint16_t state) {
    switch (state) {
        case static_cast<uint16_t>(corevisor::ThreadState::Stopped):
            return "stopped";
        case static_cast<uint16_t>(corevisor::ThreadState::Runnable):
            return "runnable";
        case static_cast<uint16_t>(corevisor::ThreadState::Waiting):
            return "waiting";
    }
    return "unknown";
}

// The park kind arrives as a plain byte; one that matches no enumerator leaves the switch and
// reads "unknown".
const char* park_name(uint8_t park) {
    switch (static_cast<quiescence::ParkKind>(park)) {
        case quiescence::ParkKind::Running:
            return "running";
        case quiescence::ParkKind::SchedulerWait:
            return "scheduler-wait";
        case quiescence::ParkKind::Safepoint:
            return "safepoint";
        case quiescence::ParkKind::WakeHeld:
            return "wake-held";
        case quiescence::ParkKind::RestoredPark:
            return "restored-park";
    }
    return "unknown";
}

// The ids of the threads on a thread list, head first (bounded: the lists may
// be broken, which is what a report on a stall looks for).
std::string list_ids(const uint8_t* rdram, uint32_t head) {
    std::string ids;
    uint32_t thread = head;
    // A zero link ends the list. The limit of 64 ends a list that loops back on itself, which then
    // shows as the same ids repeating.
    for (int steps = 0; thread != 0 && steps < 64; ++steps) {
        // The whole thread record must lie in range before its id and next link are read. If
        // thread 3 links to a bad address, the result is "3 <bad link 0x...>" and the walk stops,
        // as there is no link left to follow.
        if (!guest::in_range(thread, corevisor::thread_field::extent)) {
            append(ids, "%s<bad link 0x%08X>", ids.empty() ? "" : " ", thread);
            break;
        }
        append(ids, "%s%d", ids.empty() ? "" : " ", corevisor::thread_id(rdram, thread));
        thread = corevisor::thread_next(rdram, thread);
    }
    return ids.empty() ? "none" : ids;
}

// Prints the queue's counters and waiters, then the messages it holds if the counters make sense.
// The address is a native call's argument, so it is checked before any field is loaded.
void describe_queue(std::string& out, const uint8_t* rdram, uint32_t queue) {
    namespace field = corevisor::queue_field;
    if (!guest::in_range(queue, field::extent)) {
        append(out, "  queue 0x%08X: outside RDRAM\n", queue);
        return;
    }
    const int32_t count = guest::load_s32(rdram, queue + field::valid_count);
    const int32_t first = guest::load_s32(rdram, queue + field::first);
    const int32_t capacity = guest::load_s32(rdram, queue + field::capacity);
    const uint32_t messages = guest::load_u32(rdram, queue + field::messages);
    // Printed before the counters are checked, so damaged values still show up in the report.
    append(out, "  queue 0x%08X: %d of %d messages, first %d; receivers waiting: %s; senders waiting: %s\n", queue,
           count, capacity, first, list_ids(rdram, guest::load_u32(rdram, queue + field::waiting_receivers)).c_str(),
           list_ids(rdram, guest::load_u32(rdram, queue + field::waiting_senders)).c_str());
    // These limits protect the loop below: a positive capacity keeps the modulo defined, first
    // within 0 to capacity - 1 keeps the index from going negative, and the cap of 256 bounds both
    // the output and the size passed to the range check.
    if (capacity > 0 && capacity <= 256 && count > 0 && count <= capacity && first >= 0 && first < capacity &&
        guest::in_range(messages, static_cast<uint32_t>(capacity) * 4)) {
        out += "    held:";
        for (int32_t i = 0; i < count; ++i) {
            // The messages form a ring of 4-byte slots, read from the oldest on. With capacity 8,
            // first 6 and count 3, the slots are 6, 7 and 0, at byte offsets 24, 28 and 0.
            append(out, " 0x%08X",
                   guest::load_u32(rdram, messages + 4 * static_cast<uint32_t>((first + i) % capacity)));
        }
        out += "\n";
    }
}

}  // namespace

std::string guest_state_report(uint8_t* rdram) {
    std::string out = "== guest state\n";
    // Filled while the threads are listed and printed after them. The set describes a queue once
    // even if several threads call on it, in ascending address order.
    std::set<uint32_t> queues;
    try {
        const uint32_t running = corevisor::savestate::get_running_queue_head();
        append(out, "running queue (highest priority first): %s\n", list_ids(rdram, running).c_str());
        for (const continuation::OwnerRecord& owner : continuation::export_owners()) {
            const uint32_t thread = owner.address;
            const uint16_t state = corevisor::thread_state(rdram, thread);
            const uint32_t list = corevisor::thread_queue_of(rdram, thread);
            append(out, "thread %d at 0x%08X: priority %d, %s", corevisor::thread_id(rdram, thread), thread,
                   corevisor::thread_priority(rdram, thread), state_name(state));
            // The list a thread is on tells more than its state alone: a runnable thread on no
            // list is reported as holding the CPU, while a stopped or waiting one on no list gets
            // no note.
            if (list == corevisor::kRunningQueue) {
                out += ", in the running queue";
            } else if (list != 0) {
                append(out, ", on the wait list at 0x%08X", list);
            } else if (state == static_cast<uint16_t>(corevisor::ThreadState::Runnable)) {
                out += ", holds the CPU";
            }
            append(out, "; %" PRIu64 " steps%s\n", owner.step_count, owner.finished != 0 ? ", finished" : "");
            if (!owner.frames.empty()) {
                out += "  in";
                // Walks from the last frame to the first, with the resume state in brackets:
                // frames A at 2 and B at 5 print as "in B(5) < A(2)".
                for (auto frame = owner.frames.rbegin(); frame != owner.frames.rend(); ++frame) {
                    append(out, " %s(%" PRIu64 ")%s", function_name(frame->id).c_str(), frame->resume_state,
                           frame + 1 != owner.frames.rend() ? " <" : "");
                }
                out += "\n";
            }
            if (owner.hle_phase != continuation::HlePhase::Idle) {
                const char* name = continuation::hle_routine_name(owner.hle_id);
                append(out, "  native call %s, %s, arguments 0x%08X 0x%08X 0x%08X 0x%08X\n",
                       name != nullptr ? name : "(unknown)", phase_name(owner.hle_phase),
                       guest::low32(owner.hle_args[0]), guest::low32(owner.hle_args[1]),
                       guest::low32(owner.hle_args[2]), guest::low32(owner.hle_args[3]));
                // Receive, send and jam calls carry the queue address as their first argument; for
                // other kinds that argument may mean something else, so it is not collected.
                const continuation::HleKind kind = routine_kind(owner.hle_id);
                if (kind == continuation::HleKind::Receive || kind == continuation::HleKind::Send ||
                    kind == continuation::HleKind::Jam) {
                    queues.insert(guest::low32(owner.hle_args[0]));
                }
            }
            if (owner.pending_scheduler_op == continuation::PendingSchedulerOp::WaitMessage) {
                out += "  waits for an external message\n";
            }
        }
        out += "message queues of those calls:\n";
        for (uint32_t queue : queues) {
            describe_queue(out, rdram, queue);
        }
    } catch (const std::exception& error) {
        // What was appended before the throw stays in the report, and the sections below still
        // follow because they are outside the try block.
        append(out, "(guest records unreadable: %s)\n", error.what());
    }

    const std::vector<corevisor::savestate::InboxMessage> inbox = corevisor::savestate::export_external_inbox();
    append(out, "external inbox: %zu undelivered (%" PRIu64 " held for a full queue)", inbox.size(),
           corevisor::external_held_count());
    for (const corevisor::savestate::InboxMessage& message : inbox) {
        append(out, "; 0x%08X to 0x%08X%s", message.message, message.queue, message.retry_when_full ? " (retry)" : "");
    }
    out += "\n";

    const corevisor::savestate::ViEventState vi = corevisor::savestate::export_vi_events();
    // The video settings come in two slots, and an index other than 0 selects slot 1. With index
    // 1, framebuffer_1 is current and framebuffer_0 next; the retrace message, queue and count are
    // shown for the current slot only.
    const bool first_current = vi.current_index == 0;
    append(out,
           "video interface: %" PRIu64
           " ticks; current framebuffer 0x%08X, next 0x%08X; retrace message 0x%08X to "
           "0x%08X every %u, countdown %d; SP to 0x%08X, DP to 0x%08X, SI to 0x%08X, AI to 0x%08X\n",
           vi.total_vis, first_current ? vi.framebuffer_0 : vi.framebuffer_1,
           first_current ? vi.framebuffer_1 : vi.framebuffer_0,
           first_current ? vi.retrace_message_0 : vi.retrace_message_1,
           first_current ? vi.retrace_queue_0 : vi.retrace_queue_1,
           first_current ? vi.retrace_count_0 : vi.retrace_count_1, vi.retrace_countdown, vi.sp_queue, vi.dp_queue,
           vi.si_queue, vi.ai_queue);

    const corevisor::events::WorkCounts work = corevisor::events::work_counts();
    append(out,
           "Gfx Thread: %" PRIu64 " display lists sent, %" PRIu64 " screen updates, %" PRIu64
           " actions queued%s; SP Task Thread: %" PRIu64 " tasks run, %" PRIu64 " queued\n",
           work.graphics_tasks_sent, work.screen_updates, work.graphics_actions_queued,
           work.screen_update_queued ? " (a screen update among them)" : "", work.rsp_tasks_run, work.rsp_tasks_queued);

    // Held in a local so that the failure text outlives the append call, which receives only a
    // pointer to its characters.
    const quiescence::Status status = quiescence::status();
    append(out,
           "quiescence: %s, state %s, generation %" PRIu64 ", %" PRIu64 " owners (%" PRIu64
           " active), RSP work %" PRIu64 ", graphics work %" PRIu64 "%s%s\n",
           quiescence::enabled() ? "on" : "off", quiescence::name(status.state), status.generation, status.owners,
           status.active_owners, status.rsp_pending, status.graphics_pending,
           status.failure.empty() ? "" : ", failure: ", status.failure.c_str());
    for (const quiescence::OwnerStatus& owner : quiescence::owner_status()) {
        append(out, "  owner %" PRIu64 " of 0x%08" PRIX64 ": %s, %s%s%s\n", owner.serial, owner.guest_address,
               owner.active != 0 ? "active" : "inactive", park_name(owner.park),
               owner.signalled != 0 ? ", wake-up in flight" : "", owner.retire_requested != 0 ? ", retiring" : "");
    }
    return out;
}

}  // namespace relux
