// Snapshot validation, rule by rule in a fixed order: the first failing rule
// names the fault.

#include "engine/savestate/Validate.h"

#include <bit>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "corevisor/src/vi/Vi.h"
#include "engine/savestate/Canonical.h"
#include "execution/guest/GuestMemory.h"

namespace phc::savestate {
namespace {

// Returns false so that a rule can set its message and leave in one statement. On success error is
// left as the caller passed it.
bool fail(std::string& error, const char* message) {
    error = message;
    return false;
}

// A guest record of `size` bytes at `address`, inside RDRAM and aligned.
bool record_ok(uint32_t address, uint32_t size, uint32_t alignment) {
    // With an alignment of 8, an address ending in 0x1004 leaves 4 and is refused before its range
    // is looked at.
    return address % alignment == 0 && guest::in_range(address, size);
}

// The same for references where 0 means "none".
bool optional_record_ok(uint32_t address, uint32_t size, uint32_t alignment) {
    return address == 0 || record_ok(address, size, alignment);
}

// The sizes come from the runtime's own record layouts, so the range check covers a record to its
// last field, not just its first byte.
constexpr uint32_t kThreadRecord = corevisor::thread_field::extent;
constexpr uint32_t kQueueRecord = corevisor::queue_field::extent;
constexpr uint32_t kTimerRecord = corevisor::timer_field::extent;
constexpr uint32_t kModeRecord = corevisor::vi::kModeRecordSize;
// Thread and timer records hold 64-bit fields; queues, modes, code and images
// are word aligned.
constexpr uint32_t kDoubleAlign = 8;
constexpr uint32_t kWordAlign = 4;
// A thread's entry is a code address. Game functions the module places itself
// sit two bytes past a word boundary (where no function of the original code
// can start), so an entry is checked to be even, not word aligned.
constexpr uint32_t kEntryAlign = 2;
// Framebuffer planes: the image must lie in the console's memory; widths and
// heights fit the display processor's 12-bit fields.
constexpr uint32_t kMaxPlaneSide = 4096;

bool memory_ok(const GuestMemory& m, std::string& error) {
    // Zero is tested first because the modulo here and the division below need a nonzero page
    // size.
    if (m.page_size == 0 || !std::has_single_bit(m.page_size) || m.extent % m.page_size != 0) {
        return fail(error, "memory page geometry invalid");
    }
    // The data holds the listed pages back to back: three pages of 4096 bytes need exactly 12288
    // bytes. No pages with no data passes.
    if (m.data.size() != static_cast<uint64_t>(m.page_size) * m.pages.size()) {
        return fail(error, "memory data size mismatch");
    }
    const uint64_t page_limit = m.extent / m.page_size;
    for (size_t i = 0; i < m.pages.size(); ++i) {
        // Strictly ascending also rules out duplicates. With an extent of 0x10000 and pages of
        // 4096 bytes the limit is 16, so page 15 is the last one accepted.
        if ((i > 0 && m.pages[i] <= m.pages[i - 1]) || m.pages[i] >= page_limit) {
            return fail(error, "memory pages not ascending within the extent");
        }
    }
    // The end of the previous slot. After a slot at 0x100 of 4 bytes it is 0x104: a slot at 0x104
    // may follow, one at 0x102 overlaps. Slots must therefore be stored in order of offset.
    uint64_t end = 0;
    for (const NormalizedSlot& slot : m.slots) {
        if (slot.offset < end) {
            return fail(error, "normalized slot outside the extent or overlapping");
        }
        // Widened before adding: 0xFFFFFFFC plus 8 gives 0x100000004 and fails the extent test,
        // where a 32-bit sum would wrap to 4 and pass.
        end = static_cast<uint64_t>(slot.offset) + slot.size;
        if (end > m.extent) {
            return fail(error, "normalized slot outside the extent or overlapping");
        }
    }
    return true;
}

// Checks the values of each thread and how they agree with each other; whether the thread and
// entry addresses lie in RDRAM is left to addresses_ok.
bool threads_ok(const InMemorySnapshot& s, std::string& error) {
    uint32_t previous = 0;
    for (const ThreadState& t : s.threads) {
        if (t.thread == 0 || t.thread <= previous)
            return fail(error, "threads not ascending/unique");
        previous = t.thread;
        // Lifetimes count from 1, so a saved counter of 0 admits no thread at all.
        if (t.lifetime < 1 || t.lifetime > s.lifetime_counter) {
            return fail(error, "thread logical lifetime outside the saved counter");
        }
        if (t.run_state > 1)
            return fail(error, "invalid run state");
        // Operations 1 and 2 are accepted only with run state 1.
        if (t.pending_op > 2 || (t.run_state == 0 && t.pending_op != 0)) {
            return fail(error, "invalid pending operation");
        }
        // Together with the next rule this makes frames present exactly when the thread has
        // started.
        if (t.started != 0 && t.frames.empty())
            return fail(error, "started thread without frames");
        if (t.started == 0 && (t.pending_op != 0 || !t.frames.empty())) {
            return fail(error, "unstarted thread carries execution");
        }
        if (t.hle_phase > 3)
            return fail(error, "invalid blocked phase");
        if (t.rounding_mode > 3 || t.fp_mode > 1)
            return fail(error, "invalid FP mode");
    }
    return true;
}

// The VI reads a framebuffer through its physical address, as the SDK's
// osVirtualToPhysical gives it (KSEG0 and KSEG1 lose their segment bits, other
// addresses are physical already): that image must start inside RDRAM.
bool framebuffer_ok(uint32_t address) {
    // Zero is accepted without further checks.
    if (address == 0)
        return true;
    // Both 0x80200000 and 0xA0200000 become 0x00200000 here.
    const uint32_t physical = address >= 0x80000000u && address <= 0xBFFFFFFFu ? address & 0x1FFFFFFFu : address;
    // Subtracting from the limit avoids adding to the address, which could wrap. Only the first
    // word is checked, as no image size is known here.
    return physical % kWordAlign == 0 && physical <= guest::kUsableSize - 4;
}

bool plane_ok(const PlaneHeader& p) {
    // Must come before the shift below, whose count would be invalid for a code of 0.
    if (p.size_code < 1 || p.size_code > 3)
        return false;
    if (p.width < 1 || p.width > kMaxPlaneSide || p.height < 1 || p.height > kMaxPlaneSide)
        return false;
    // Codes 1, 2 and 3 give 1, 2 and 4 bytes per pixel. A 320 by 240 plane with code 2 must have a
    // length of 153600.
    const uint64_t bytes_per_pixel = uint64_t{1} << (p.size_code - 1);
    if (p.length != static_cast<uint64_t>(p.width) * p.height * bytes_per_pixel)
        return false;
    // The sum is made in 64 bits, so a large offset cannot wrap back under the limit.
    return static_cast<uint64_t>(p.offset) + p.length <= guest::kConsoleMemorySize;
}

// Every guest address the snapshot carries, by domain.
bool addresses_ok(const InMemorySnapshot& s, const RendererBlobView* renderer, std::string& error) {
    // Each group is checked only when its domain is present; the fields of an absent domain are
    // not looked at.
    if (s.has(DomainId::Continuations)) {
        for (const ThreadState& t : s.threads) {
            if (!record_ok(t.thread, kThreadRecord, kDoubleAlign)) {
                return fail(error, "thread record outside RDRAM or misaligned");
            }
            if (!record_ok(t.entry, 4, kEntryAlign))
                return fail(error, "thread entry outside RDRAM or misaligned");
        }
    }
    if (s.has(DomainId::Scheduler)) {
        if (!optional_record_ok(s.running_queue_head, kThreadRecord, kDoubleAlign)) {
            return fail(error, "running queue head outside RDRAM or misaligned");
        }
        // Unlike the running queue head, a message's queue gets no exemption for 0.
        for (const InboxMessage& m : s.inbox) {
            if (!record_ok(m.queue, kQueueRecord, kWordAlign)) {
                return fail(error, "inbox message queue outside RDRAM or misaligned");
            }
        }
    }
    if (s.has(DomainId::Time)) {
        for (uint32_t timer : s.time.timers) {
            if (!record_ok(timer, kTimerRecord, kDoubleAlign)) {
                return fail(error, "timer record outside RDRAM or misaligned");
            }
        }
    }
    if (s.has(DomainId::Vi)) {
        const ViEventState& v = s.vi;
        for (uint32_t mode : {v.mode_ref_0, v.mode_ref_1}) {
            // The dummy mode is a marker rather than a record address, so it skips the record
            // check, as 0 does.
            if (mode != corevisor::vi::kDummyMode && !optional_record_ok(mode, kModeRecord, kWordAlign)) {
                return fail(error, "VI mode record outside RDRAM or misaligned");
            }
        }
        for (uint32_t framebuffer : {v.framebuffer_0, v.framebuffer_1}) {
            if (!framebuffer_ok(framebuffer)) {
                return fail(error, "VI framebuffer outside RDRAM or misaligned");
            }
        }
        for (uint32_t queue : {v.retrace_queue_0, v.retrace_queue_1, v.sp_queue, v.dp_queue, v.ai_queue, v.si_queue}) {
            if (!optional_record_ok(queue, kQueueRecord, kWordAlign)) {
                return fail(error, "VI event queue outside RDRAM or misaligned");
            }
        }
    }
    if (s.has(DomainId::Overlays)) {
        for (const OverlayEntry& o : s.overlays) {
            if (!record_ok(o.address, 4, kWordAlign))
                return fail(error, "overlay address outside RDRAM or misaligned");
        }
        // Section addresses may be 0, while the overlay entries above may not.
        for (uint32_t address : s.overlay_sections) {
            if (!optional_record_ok(address, 4, kWordAlign)) {
                return fail(error, "overlay address outside RDRAM or misaligned");
            }
        }
    }
    if (renderer != nullptr) {
        for (const PlaneView& plane : renderer->planes) {
            if (!plane_ok(plane.header))
                return fail(error, "renderer: framebuffer plane header out of bounds");
        }
    }
    return true;
}

}  // namespace

// The magic and schema come first because the later rules rely on this layout. Shape rules run
// before addresses_ok, so a snapshot with both kinds of fault reports the shape one.
bool validate_structure(const InMemorySnapshot& s, std::string& error) {
    if (s.magic != kSnapshotMagic || s.schema != kSnapshotSchema)
        return fail(error, "snapshot magic/version mismatch");
    // A bit outside the known set is refused, since no rule below would look at what it stands
    // for.
    if ((s.domain_bits & ~kAllDomainBits) != 0)
        return fail(error, "unknown domain bits present");
    if (s.has(DomainId::Memory) && !memory_ok(s.memory, error))
        return false;
    if (s.has(DomainId::Continuations) && !threads_ok(s, error))
        return false;
    if (s.has(DomainId::Vi) && (s.vi.current_index > 1 || s.vi.field_index > 1)) {
        return fail(error, "invalid VI state index");
    }
    if (s.has(DomainId::Rsp) && s.rsp_dmem.size() != kRspDmemSize)
        return fail(error, "RSP DMEM must be 4096 bytes");
    RendererBlobView renderer;
    // One renderer domain bit is enough to require a blob that parses.
    const bool has_renderer = (s.domain_bits & kRendererDomainBits) != 0;
    if (has_renderer) {
        std::string parse_error;
        if (!parse_renderer_blob(s.renderer_blob, renderer, parse_error)) {
            error = "renderer: " + parse_error;
            return false;
        }
    }
    // A null view tells addresses_ok to skip the planes.
    return addresses_ok(s, has_renderer ? &renderer : nullptr, error);
}

bool validate_snapshot(const InMemorySnapshot& s, std::string& error) {
    // Runs first, so hashes are computed only for a snapshot whose structure has passed.
    if (!validate_structure(s, error))
        return false;
    if (compute_hashes(s) != s.hashes)
        return fail(error, "snapshot content does not match its canonical hashes");
    return true;
}

// Threads without frames add nothing to check, so a snapshot of unstarted threads passes whatever
// the callback answers.
bool validate_resume_states(const InMemorySnapshot& s, const ResumeStateCount& resume_state_count, std::string& error) {
    if (!s.has(DomainId::Continuations))
        return true;
    for (const ThreadState& t : s.threads) {
        for (const FrameState& f : t.frames) {
            // An empty callback is treated as knowing no function; calling it would throw. The
            // first frame then fails the check.
            const std::optional<uint32_t> count = resume_state_count ? resume_state_count(f.function) : std::nullopt;
            if (!count)
                return fail(error, "unknown continuation function identity");
            // The bound is inclusive: with 3 resume points the states 0 to 3 pass and 4 fails;
            // with none, only 0 passes.
            if (f.resume > *count)
                return fail(error, "continuation resume state outside its function's resume points");
        }
    }
    return true;
}

}  // namespace phc::savestate
