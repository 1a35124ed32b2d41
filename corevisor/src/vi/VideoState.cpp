// The double-buffered video state: the SDK's video-interface calls write the
// pending record, and each VI tick turns it into the register block and makes
// it current.
#include "corevisor/src/vi/Vi.h"

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/vi/ViContext.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace vi::detail {

// Built on first use, which the language makes thread-safe, and returned by reference because its
// mutex cannot be copied.
EventContext& context() {
    static EventContext instance;
    return instance;
}

Registers& renderer_block() {
    static Registers block{};
    return block;
}

// Returns a copy of the words, so later guest writes to the mode record show only at the next
// read.
ModeView read_mode(const uint8_t* rdram, uint32_t mode_ref) {
    ModeView view;
    if (mode_ref == kDummyMode) {
        // The SDK's NTSC low-resolution anti-aliased non-interlaced mode.
        view.control = 0x311E;
        view.width = 320;
        view.burst = 0x03E52239;
        view.v_sync = 0x20D;
        view.h_sync = 0xC15;
        view.leap = 0x0C150C15;
        view.h_start = 0x006C02EC;
        view.x_scale = 0x200;
        for (auto& field : view.fields) {
            // Both fields get the same values, so the field index makes no difference in the dummy
            // mode.
            field = {0x280, 0x400, 0x002501FF, 0x000E0204, 2};
        }
        return view;
    }
    // Without an RDRAM pointer even a guest reference gives zeros instead of a read through null.
    if (mode_ref == kNoMode || rdram == nullptr) {
        return view;
    }
    // The reference was range-checked when it was set or imported.
    const auto word = [&](uint32_t offset) { return guest::load_u32(rdram, mode_ref + offset); };
    view.control = word(0x04);
    view.width = word(0x08);
    view.burst = word(0x0C);
    view.v_sync = word(0x10);
    view.h_sync = word(0x14);
    view.leap = word(0x18);
    view.h_start = word(0x1C);
    view.x_scale = word(0x20);
    for (uint32_t f = 0; f < 2; ++f) {
        // Field 0 starts at 0x28 and field 1 at 0x3C; the last word read is at 0x4C, so the reads
        // end at 0x50, which is kModeRecordSize.
        const uint32_t base = 0x28 + f * 0x14;
        view.fields[f] = {word(base), word(base + 4), word(base + 8), word(base + 12), word(base + 16)};
    }
    return view;
}

}  // namespace vi::detail

using vi::detail::context;

extern "C" {

void osViSetMode(uint8_t* rdram, uint32_t mode) {
    // Checked before the lock and before any write, so a bad address leaves the pending record as
    // it was. read_mode relies on this check later.
    guest::checked_offset(mode, vi::kModeRecordSize);
    const uint32_t control = guest::load_u32(rdram, mode + 0x04);
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.rdram = rdram;
    ctx.pending().mode = mode;
    // Replaces the whole control word, so changes made earlier by osViSetSpecialFeatures are lost;
    // features must be set after the mode.
    ctx.pending().control = control;
}

void osViSwapBuffer(uint8_t* rdram, uint32_t framebuffer) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.rdram = rdram;
    // Only the pending record changes: of several swaps between two ticks, the last one is shown.
    ctx.pending().framebuffer = framebuffer;
}

void osViBlack(bool active) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    // The flag lasts beyond one tick, because advance copies the current record into the new
    // pending one.
    auto& flags = ctx.pending().flags;
    flags = active ? (flags | vi::kFlagBlack) : (flags & ~vi::kFlagBlack);
}

void osViRepeatLine(bool active) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    auto& flags = ctx.pending().flags;
    flags = active ? (flags | vi::kFlagRepeatLine) : (flags & ~vi::kFlagRepeatLine);
}

// Each feature has an on bit and an off bit, tested in that order: when both are given, off wins,
// and a feature with neither bit keeps its setting.
void osViSetSpecialFeatures(uint32_t features) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    uint32_t& c = ctx.pending().control;
    if (features & 0x01)
        c |= 0x08;  // gamma on
    if (features & 0x02)
        c &= ~0x08u;
    if (features & 0x04)
        c |= 0x04;  // gamma dither on
    if (features & 0x08)
        c &= ~0x04u;
    if (features & 0x10)
        c |= 0x10;  // divot on
    if (features & 0x20)
        c &= ~0x10u;
    if (features & 0x40)
        c = (c & ~0x10300u) | 0x10000u;  // dither filter on
    if (features & 0x80) {
        // Dither filter off gives back the mode's anti-aliasing bits; no mode, none.
        const uint32_t mode_control = vi::detail::read_mode(ctx.rdram, ctx.pending().mode).control;
        // For the dummy mode's control 0x311E, dither filter on gives 0x1301E; off then clears
        // 0x10000 and takes 0x100 back from the mode, giving 0x311E again.
        c = (c & ~0x10000u) | (mode_control & 0x300u);
    }
}

void osViSetEvent(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t retrace_count) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.rdram = rdram;
    ctx.pending().retrace_queue = queue;
    ctx.pending().retrace_message = message;
    ctx.pending().retrace_count = retrace_count;
}

// The scale arguments are ignored: advance takes both scale registers from the mode, with y_scale
// 0 while the repeat-line flag is set.
void osViSetXScale(float) {}
void osViSetYScale(float) {}

uint32_t osViGetNextFramebuffer() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    return ctx.pending().framebuffer;
}

// Right after a tick this equals the next framebuffer, since the new pending record is a copy;
// they differ once a swap writes a new address.
uint32_t osViGetCurrentFramebuffer() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    return ctx.current().framebuffer;
}

}  // extern "C"

namespace vi {

std::atomic<uint64_t> total_vis{0};

void set_rdram(uint8_t* rdram) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    ctx.rdram = rdram;
}

namespace {
// Leaves the flags and the retrace binding of the pending record alone. The caller holds the event
// mutex.
void write_dummy_locked(detail::EventContext& ctx, bool second) {
    ViState& pending = ctx.pending();
    pending.mode = kDummyMode;
    pending.control = kDummyControl;
    pending.framebuffer = kDummyFramebuffers[second ? 1 : 0];
}
}  // namespace

uint32_t load_dummy_state() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    write_dummy_locked(ctx, ctx.dummy_toggle);
    // Flipped after use: from the load state the first call gives 0x80700000, the second
    // 0x80725800.
    ctx.dummy_toggle = !ctx.dummy_toggle;
    return ctx.pending().framebuffer;
}

void set_dummy_state(bool second) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    write_dummy_locked(ctx, second);
}

Registers current_registers() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    return ctx.vi_regs;
}

void advance() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    // A reference, not a copy: the registers must be computed before the index flips and the other
    // record is overwritten.
    const ViState& p = ctx.pending();
    const detail::ModeView m = detail::read_mode(ctx.rdram, p.mode);
    const auto& field = m.fields[ctx.field_index & 1];
    const bool repeat_line = (p.flags & kFlagRepeatLine) != 0;
    Registers& r = ctx.vi_regs;
    // Taken from the record, not from the mode, so that special-feature changes reach the
    // register.
    r[reg::status] = p.control;
    // In the dummy mode the origin is the framebuffer's physical address plus 0x280; with
    // repeat-line it is the framebuffer's start.
    r[reg::origin] = osVirtualToPhysical(p.framebuffer) + (repeat_line ? 0 : field.origin);
    r[reg::width] = m.width;
    r[reg::v_intr] = field.v_intr;
    r[reg::burst] = m.burst;
    r[reg::v_sync] = m.v_sync;
    r[reg::h_sync] = m.h_sync;
    r[reg::leap] = m.leap;
    r[reg::h_start] = (p.flags & kFlagBlack) ? 0 : m.h_start;
    r[reg::v_start] = field.v_start;
    r[reg::v_burst] = field.v_burst;
    r[reg::x_scale] = m.x_scale;
    r[reg::y_scale] = repeat_line ? 0 : field.y_scale;
    // The current-line register keeps its value.
    ctx.current_index ^= 1;
    // If record 0 was current, record 1 is now, and record 0 is overwritten with it. SDK calls
    // that set a single field thus build on what is being shown.
    ctx.pending() = ctx.current();
}

void write_renderer_registers(const Registers& registers) {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    // Copies into the existing block, as the renderer keeps the addresses of its words. The mutex
    // keeps a savestate export from copying a half-written block.
    detail::renderer_block() = registers;
}

ViState current_state() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    return ctx.current();
}

ViState pending_state() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mutex);
    return ctx.pending();
}

}  // namespace vi

// Needs no lock, since it gives out only the address of a static block that does not move.
void* renderer::get_vi_regs() { return vi::detail::renderer_block().data(); }

}  // namespace corevisor
