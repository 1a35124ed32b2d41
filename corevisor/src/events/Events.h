#pragma once
// The OS layer's three event threads: the "VI Thread" ticks the video interface
// at 60 Hz and posts the retrace messages, the "Gfx Thread" owns the renderer
// context and carries out graphics actions, the "SP Task Thread" runs every
// non-graphics RSP task. Completions reach the game through the external inbox;
// each thread passes its quiescence boundary. Also the RSP task hand-off, the
// configuration-update trigger and the display-list events. The video state and
// the event bindings are corevisor/src/vi's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <variant>
#include <vector>

// The semaphore header relies on the queue header's macros and on <cassert>.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <cassert>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/vi/Vi.h"

// The SDK's RSP task record as it lies in RDRAM: sixteen host-order words.
struct OSTask {
    uint32_t type;  // 0x00: 1 graphics, 2 audio
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;  // 0x10: the microcode address
    uint32_t ucode_size;
    uint32_t ucode_data;  // 0x18: the microcode data loaded into DMEM
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;  // 0x30: graphics tasks: the display list
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

namespace corevisor {

inline constexpr uint32_t kGraphicsTask = 1;

// ---- Start and stop ----

// Starts the Gfx Thread and the SP Task Thread, waits until both are ready,
// then starts the VI Thread. Once per process (a second call ends it). When
// the renderer cannot be set up, shows the start-up message for its set-up
// result and throws std::runtime_error "Failed to initialize the renderer"
// without starting the VI Thread.
void init_events(uint8_t* rdram, SDL_Window* window);
// Joins the Gfx Thread (released by graphics_shutdown_ready), then the VI
// Thread, then ends and joins the SP Task Thread. Call after quit().
void join_event_threads();
// Signalled once by the runtime at shutdown: the Gfx Thread shuts the
// renderer down only after it.
extern moodycamel::LightweightSemaphore graphics_shutdown_ready;

// ---- Work for the devices ----

// Routes the guest OSTask at task_address: graphics tasks (type 1) are copied
// for the Gfx Thread, every other task goes by pointer to the SP Task Thread
// and is read when it runs. The record must lie in RDRAM, word-aligned
// (phc::guest::MemoryFault otherwise). Guest threads. A graphics task waits
// while kMaxWaitingGraphicsTasks others wait for the Gfx Thread.
void submit_rsp_task(uint8_t* rdram, uint32_t task_address);

// The most graphics tasks that wait for the Gfx Thread, besides the one it
// draws: two game frames of a frame task and a clear task. A game that keeps
// pace with its renderer never has more: it starts a task only after the DP
// message of the one before, which the Gfx Thread posts once the renderer has
// drawn it, and it builds one frame while the last is drawn. More would only
// let a game run ahead of what is shown when the renderer falls behind (a slow
// GPU), and a savestate's freeze waits for every task queued: with the bound
// it waits for at most six, the one drawn, the four waiting and one that a
// game thread held for room queues before it reaches its safepoint.
inline constexpr uint32_t kMaxWaitingGraphicsTasks = 4;
// Posts the SI binding (controller requests), retrying while its queue is full.
void send_si_message();
// Queues a configuration update for the Gfx Thread, or leaves it pending
// while a savestate cycle runs (the Gfx Thread retries on each pass).
void trigger_config_action();
// The frame rate the host should aim for, by the refresh-rate option: the
// display's rate (Display), the manual rate (Manual), else the game's `rate`.
uint32_t get_target_framerate(uint32_t rate);
uint32_t get_display_refresh_rate();
float get_resolution_scale();
// Returns once the VI tick count has moved on, yielding between reads.
void wait_one_frame();
// Does nothing; the Gfx Thread calls it for every graphics task.
void measure_input_latency();
// Writes the dummy video mode into the pending state with the second dummy
// framebuffer (second) or the first.
void set_dummy_vi(bool second);

namespace rsp {
// Calls the RSP record's init when set (Gfx Thread, once the renderer is up).
void init();
// Calls the RSP record's run_task.
bool run_task(uint8_t* rdram, const OSTask* task);
}  // namespace rsp

namespace extensions {
// Post and remove the pending display-list events of that type for `dl`.
void on_displaylist_submitted(uint32_t dl);
void on_displaylist_parsed(uint32_t dl);
void on_displaylist_completed(uint32_t dl);
}  // namespace extensions

extern "C" {
// Post the SP or DP binding, retrying while the queue is full.
void sp_complete();
void dp_complete();
// Queues a display-list event: `message` to `queue` when the display list at
// `dl` reaches `type` (0 submitted, 1 parsed, 2 completed). Fires once.
void osExQueueDisplaylistEvent(uint32_t queue, uint32_t message, uint32_t dl, uint32_t type);
}

namespace events {

// ---- What the Gfx Thread carries out (one blocking queue) ----

struct SpTaskAction {
    OSTask task;  // copied when the task was submitted
    // Its top-level display list as it stood then (host-order words), at most
    // kDisplayListCopyLimit bytes; empty when the list lies outside RDRAM.
    std::vector<uint8_t> list;
};
inline constexpr uint32_t kDisplayListCopyLimit = 0x40000;
struct ScreenUpdateAction {
    vi::Registers registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
// Only wakes the Gfx Thread (to reach its boundary or see the exit); it is
// not device work and carries nothing out.
struct WakeAction {};
using GraphicsAction =
    std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction, WakeAction>;

// ---- Pacing seam: the VI Thread's clock ----

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
struct ViClock {
    WallTime (*start)();                        // when logical time began, on the wall clock
    std::chrono::nanoseconds (*since_start)();  // logical time elapsed
    WallTime (*now)();                          // the wall clock
    void (*sleep_until)(WallTime point);        // sleeps on the wall clock
};
// The OS layer's clock (guest time and wall-clock sleeps); tests and the
// benchmark install a simulated one so that nothing sleeps. Null members
// restore the default.
void set_vi_clock(const ViClock& clock);

// One tick of the VI Thread's loop (quiescence boundary, pacing, dummy state,
// screen update, advance, retrace and AI posts, the host's VI callback).
void run_vi_tick();

// ---- What the event threads hold and have done (any thread) ----

// For a report on a stalled game: the work waiting for the Gfx Thread and the
// SP Task Thread (approximate while they run) and what they have carried out.
struct WorkCounts {
    uint64_t graphics_actions_queued = 0;
    bool screen_update_queued = false;
    uint64_t rsp_tasks_queued = 0;
    uint64_t graphics_tasks_sent = 0;  // display lists handed to the renderer
    uint64_t screen_updates = 0;
    uint64_t rsp_tasks_run = 0;
};
WorkCounts work_counts();

// ---- Test seams (no event thread running) ----
namespace test_hooks {
// Carries out one action on the context as the Gfx Thread does.
void carry_out(renderer::RendererContext& context, const GraphicsAction& action);
// Runs one SP task as the SP Task Thread does, ending the process on failure.
void run_sp_task(uint8_t* rdram, const OSTask* task);
// Takes the next queued graphics action or RSP task without waiting.
bool take_graphics_action(GraphicsAction& out);
bool take_rsp_task(const OSTask*& out);
// The Gfx Thread's retry of a pending configuration update (step 7.3).
void retry_pending_config();
}  // namespace test_hooks

}  // namespace events

}  // namespace corevisor
