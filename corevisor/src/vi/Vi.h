#pragma once
// The video interface as the OS layer keeps it: two video-state records (one
// shown, one pending that the SDK calls write), the fourteen video-interface
// registers computed from the pending record at each VI tick, the dummy video
// state shown before the game starts, and the event context the VI thread and
// the other event threads share: the event bindings, the retrace countdown and
// the tick count. One event mutex guards all of it. The savestate form of the
// whole context is ViEventState. The VI thread itself is corevisor::events'.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace corevisor {

// ---- SDK video-interface calls (C linkage; the game reaches them through the
// native routine wrappers). Every writer takes the event mutex. ----

extern "C" {
// Pending mode = the guest video mode record at `mode`; pending control = its
// control word. The record must lie in RDRAM (phc::guest::MemoryFault otherwise).
void osViSetMode(uint8_t* rdram, uint32_t mode);
void osViSwapBuffer(uint8_t* rdram, uint32_t framebuffer);
// Sets or clears the pending record's black (0x20) flag.
void osViBlack(bool active);
// Sets or clears the pending record's repeat-line (0x40) flag.
void osViRepeatLine(bool active);
void osViSetSpecialFeatures(uint32_t features);
// The retrace binding: a message to `queue` every `retrace_count` ticks.
void osViSetEvent(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t retrace_count);
void osViSetXScale(float scale);
void osViSetYScale(float scale);
uint32_t osViGetNextFramebuffer();
uint32_t osViGetCurrentFramebuffer();
// Binds the event (4 SP, 5 SI, 6 AI, 9 DP) to a queue and message; other
// event numbers change nothing.
void osSetEventMesg(uint8_t* rdram, uint32_t event, uint32_t queue, uint32_t message);
}

namespace vi {

// The fourteen video-interface registers, in the console's register order.
inline constexpr int kRegisterCount = 14;
using Registers = std::array<uint32_t, kRegisterCount>;
namespace reg {
inline constexpr int status = 0, origin = 1, width = 2, v_intr = 3, current_line = 4, burst = 5, v_sync = 6, h_sync = 7,
                     leap = 8, h_start = 9, v_start = 10, v_burst = 11, x_scale = 12, y_scale = 13;
}

// Flags of a video-state record.
inline constexpr uint32_t kFlagBlack = 0x20;
inline constexpr uint32_t kFlagRepeatLine = 0x40;

// A mode reference: none, the built-in dummy mode, or a guest address.
inline constexpr uint32_t kNoMode = 0;
inline constexpr uint32_t kDummyMode = 1;
// Bytes of a guest video mode record that are read (its two field records end
// at 0x50).
inline constexpr uint32_t kModeRecordSize = 0x50;

inline constexpr uint32_t kDummyFramebuffers[2] = {0x80700000u, 0x80725800u};
inline constexpr uint32_t kDummyControl = 0x311E;

// One video-state record. The mode is kept as its reference and read through
// the checked guest accessors, so no host pointer outlives a check.
struct ViState {
    uint32_t mode = kNoMode;
    uint32_t framebuffer = 0;
    uint32_t retrace_queue = 0;
    uint32_t retrace_message = 0;
    uint32_t flags = 0;
    uint32_t control = 0;
    uint32_t retrace_count = 1;
    bool operator==(const ViState&) const = default;
};

// The event numbers that can be bound with osSetEventMesg.
enum class Event : uint32_t { Sp = 4, Si = 5, Ai = 6, Dp = 9 };

// Posts the bound message of the event through the external inbox (nothing
// when its queue is 0), under the event mutex.
void post_event(Event event, bool retry_when_full);

// ---- The VI thread's steps (event mutex taken inside) ----

// Before the game has started: the pending record shows the dummy mode on the
// next dummy framebuffer, alternating tick by tick. Returns that framebuffer.
uint32_t load_dummy_state();
// The pending record shows the dummy mode on the second dummy framebuffer
// (second) or the first; the alternation is left as it is.
void set_dummy_state(bool second);
// The VI block as the last tick computed it.
Registers current_registers();
// One tick's advance: computes the VI block from the pending record, makes
// the pending record current and starts a new pending record as its copy. A
// record without a mode gives 0 in every register that the mode would supply.
void advance();
// Once the game has started, after advance: counts down the retrace and posts
// the current record's retrace binding when it is due, then the AI binding.
// A countdown at 0 or below is due at every tick, so a retrace count of 0
// (or one not set yet) never silences the retrace.
void post_retrace_events();

// VI ticks since the runtime started, plus one; written by the VI thread.
extern std::atomic<uint64_t> total_vis;

// The RDRAM the records' guest addresses refer to (set by init_events).
void set_rdram(uint8_t* rdram);

// The graphics thread's copy of the registers for the renderer: written with
// each screen update, on the graphics thread.
void write_renderer_registers(const Registers& registers);

// Restores the unit's state at load (tests, with no event thread running).
void reset_for_tests();
// The records as they stand, for tests.
ViState current_state();
ViState pending_state();

}  // namespace vi

namespace renderer {
// Address of the renderer's register block (14 u32 words): the renderer takes
// the words' addresses once and reads them at every screen update.
void* get_vi_regs();
}  // namespace renderer

namespace savestate {

// The savestate form of the video state and the event context, in this order.
struct ViEventState {
    uint32_t current_index = 0;
    uint32_t field_index = 0;
    uint32_t mode_ref_0 = 0;  // 0 no mode, 1 the dummy mode, else a guest address
    uint32_t framebuffer_0 = 0, retrace_queue_0 = 0, retrace_message_0 = 0, flags_0 = 0, control_0 = 0,
             retrace_count_0 = 0;
    uint32_t mode_ref_1 = 0;
    uint32_t framebuffer_1 = 0, retrace_queue_1 = 0, retrace_message_1 = 0, flags_1 = 0, control_1 = 0,
             retrace_count_1 = 0;
    std::array<uint32_t, vi::kRegisterCount> vi_regs{};
    std::array<uint32_t, vi::kRegisterCount> renderer_regs{};
    uint64_t total_vis = 0;
    int32_t retrace_countdown = 0;
    uint8_t dummy_toggle = 0;
    uint32_t sp_queue = 0, sp_message = 0, dp_queue = 0, dp_message = 0, ai_queue = 0, ai_message = 0, si_queue = 0,
             si_message = 0;
    bool operator==(const ViEventState&) const = default;
};

// A consistent copy taken under the event mutex (game frozen).
ViEventState export_vi_events();
// Restores a copy under the event mutex. False, and nothing changed, when an
// index is above 1 or a mode reference is a guest address whose record does
// not lie in RDRAM (a savestate file is outside input).
bool import_vi_events(const ViEventState& state);

}  // namespace savestate

}  // namespace corevisor
