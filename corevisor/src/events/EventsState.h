#pragma once
// Internal to corevisor/src/events: the queues and published values the three
// event threads and their producers share.

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "corevisor/src/events/Events.h"

namespace corevisor::events::detail {

// Made on first use and never destroyed, so a thread still running at exit
// never meets a destroyed queue.
moodycamel::BlockingConcurrentQueue<GraphicsAction>& graphics_queue();
moodycamel::BlockingConcurrentQueue<const OSTask*>& rsp_queue();

extern std::atomic<bool> config_update_pending;
extern std::atomic<uint32_t> renderer_setup_result;
extern std::atomic<uint32_t> renderer_chosen_api;
extern std::atomic<uint32_t> display_refresh_rate;
extern std::atomic<float> resolution_scale;

// What the Gfx Thread and the SP Task Thread have carried out (work_counts).
extern std::atomic<uint64_t> graphics_tasks_sent;
extern std::atomic<uint64_t> screen_updates;
extern std::atomic<uint64_t> rsp_tasks_run;

// The configuration the renderer last took over (Gfx Thread only).
renderer::GraphicsConfig& applied_config();

// Queues one graphics action, counted for the graphics device first.
void queue_graphics_action(GraphicsAction action);

// Set while the Gfx Thread runs its loop: only then does a graphics task wait
// for room (tests that take the actions themselves never wait).
extern std::atomic<bool> gfx_thread_running;

// Queues a graphics task (a guest thread's osSpTaskStartGo). While
// kMaxWaitingGraphicsTasks tasks already wait, it first waits until the Gfx
// Thread takes one, as the console's CPU waits for its RCP.
void queue_graphics_task(SpTaskAction action);
// The graphics tasks queued and not yet taken by the Gfx Thread.
uint32_t waiting_graphics_tasks();

// Queues a screen update showing these registers (VI Thread). While the one
// queued before has not been taken, that one is given these registers instead
// and nothing is queued: at most one screen update waits, however far the Gfx
// Thread has fallen behind the ticks.
void queue_screen_update(const vi::Registers& registers);
// Queues the dummy work of a tick before the game starts (VI Thread), by the
// same rule: while the one queued before waits, it takes this framebuffer
// and nothing more is queued. Without a game nothing else paces the ticks'
// work, so a renderer slower than 60 frames a second (a software one) would
// otherwise fall further behind with every tick.
void queue_dummy_workload(uint32_t framebuffer);

// Takes the next graphics action, waiting at most `timeout` (0: not at all); a
// screen update comes with the newest registers queued for it. False when
// nothing came.
bool take_graphics_action(GraphicsAction& out, std::chrono::microseconds timeout);

// Whether a screen update waits in the graphics queue.
bool screen_update_queued();
// Whether dummy work waits in the graphics queue.
bool dummy_workload_queued();

}  // namespace corevisor::events::detail
