// Work handed to the event threads: RSP tasks, configuration updates, the
// completion posts, display-list events and the values the Gfx Thread
// publishes.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/guest/GuestMemory.h"
#include "execution/quiescence/Quiescence.h"

#include <sched.h>

namespace corevisor {

namespace guest = phc::guest;

namespace events::detail {

moodycamel::BlockingConcurrentQueue<GraphicsAction>& graphics_queue() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<GraphicsAction>(192);
    return *queue;
}

moodycamel::BlockingConcurrentQueue<const OSTask*>& rsp_queue() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<const OSTask*>(192);
    return *queue;
}

std::atomic<bool> config_update_pending{false};
std::atomic<uint32_t> renderer_setup_result{0};
std::atomic<uint32_t> renderer_chosen_api{0};
std::atomic<uint32_t> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};
std::atomic<uint64_t> graphics_tasks_sent{0};
std::atomic<uint64_t> screen_updates{0};
std::atomic<uint64_t> rsp_tasks_run{0};

renderer::GraphicsConfig& applied_config() {
    static renderer::GraphicsConfig config;
    return config;
}

void queue_graphics_action(GraphicsAction action) {
    phc::quiescence::accepted(phc::quiescence::Device::Graphics);
    graphics_queue().enqueue(std::move(action));
}

std::atomic<bool> gfx_thread_running{false};

namespace {

// The graphics tasks in the queue, counted from before they are queued until
// the Gfx Thread takes them.
struct WaitingGraphicsTasks {
    std::mutex mutex;
    std::condition_variable taken;
    uint32_t count = 0;
};

WaitingGraphicsTasks& waiting_tasks() {
    static auto* waiting = new WaitingGraphicsTasks;
    return *waiting;
}

}  // namespace

void queue_graphics_task(SpTaskAction action) {
    WaitingGraphicsTasks& waiting = waiting_tasks();
    {
        std::unique_lock lock(waiting.mutex);
        // The wait looks at the exit flag every millisecond, so a runtime that
        // stops while a task waits does not hold the guest thread.
        while (waiting.count >= kMaxWaitingGraphicsTasks && gfx_thread_running.load() && !exited.load()) {
            waiting.taken.wait_for(lock, std::chrono::milliseconds(1));
        }
        ++waiting.count;
    }
    queue_graphics_action(std::move(action));
}

uint32_t waiting_graphics_tasks() {
    WaitingGraphicsTasks& waiting = waiting_tasks();
    std::lock_guard lock(waiting.mutex);
    return waiting.count;
}

namespace {

// The screen update waiting in the graphics queue, if any, and the registers
// it will show. Only the newest registers matter to a screen update, and the
// VI Thread ticks on whether or not the renderer keeps up (on the simulated
// clock it ticks as fast as it can): one update per tick would pile up without
// bound, and the queue, which serves the producer with the most items first,
// would hold a graphics task back until the pile was gone.
struct PendingScreenUpdate {
    std::mutex mutex;
    vi::Registers registers{};
    bool queued = false;
};

PendingScreenUpdate& pending_screen_update() {
    static auto* pending = new PendingScreenUpdate;
    return *pending;
}

// The dummy work before the game starts waits the same way: one at most.
struct PendingDummyWorkload {
    std::mutex mutex;
    uint32_t framebuffer = 0;
    bool queued = false;
};

PendingDummyWorkload& pending_dummy_workload() {
    static auto* pending = new PendingDummyWorkload;
    return *pending;
}

}  // namespace

void queue_dummy_workload(uint32_t framebuffer) {
    PendingDummyWorkload& pending = pending_dummy_workload();
    std::lock_guard lock(pending.mutex);
    pending.framebuffer = framebuffer;
    if (!pending.queued) {
        pending.queued = true;
        queue_graphics_action(DummyWorkloadAction{framebuffer});
    }
}

bool dummy_workload_queued() {
    PendingDummyWorkload& pending = pending_dummy_workload();
    std::lock_guard lock(pending.mutex);
    return pending.queued;
}

void queue_screen_update(const vi::Registers& registers) {
    PendingScreenUpdate& pending = pending_screen_update();
    std::lock_guard lock(pending.mutex);
    pending.registers = registers;
    if (!pending.queued) {
        pending.queued = true;
        queue_graphics_action(ScreenUpdateAction{registers});
    }
}

bool take_graphics_action(GraphicsAction& out, std::chrono::microseconds timeout) {
    const bool taken = timeout.count() > 0 ? graphics_queue().wait_dequeue_timed(out, timeout.count())
                                           : graphics_queue().try_dequeue(out);
    if (!taken) {
        return false;
    }
    if (auto* screen = std::get_if<ScreenUpdateAction>(&out)) {
        // A tick from now on queues a new update; one until now went into this one.
        PendingScreenUpdate& pending = pending_screen_update();
        std::lock_guard lock(pending.mutex);
        screen->registers = pending.registers;
        pending.queued = false;
    } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&out)) {
        PendingDummyWorkload& pending = pending_dummy_workload();
        std::lock_guard lock(pending.mutex);
        dummy->framebuffer = pending.framebuffer;
        pending.queued = false;
    } else if (std::holds_alternative<SpTaskAction>(out)) {
        WaitingGraphicsTasks& waiting = waiting_tasks();
        {
            std::lock_guard lock(waiting.mutex);
            --waiting.count;
        }
        waiting.taken.notify_all();
    }
    return true;
}

bool screen_update_queued() {
    PendingScreenUpdate& pending = pending_screen_update();
    std::lock_guard lock(pending.mutex);
    return pending.queued;
}

}  // namespace events::detail

using namespace events::detail;

events::WorkCounts events::work_counts() {
    return {graphics_queue().size_approx(), screen_update_queued(), rsp_queue().size_approx(),
            graphics_tasks_sent.load(),     screen_updates.load(),  rsp_tasks_run.load()};
}

void submit_rsp_task(uint8_t* rdram, uint32_t task_address) {
    if ((task_address & 3) != 0) {
        throw guest::MemoryFault(task_address, sizeof(OSTask));
    }
    const auto* task = reinterpret_cast<const OSTask*>(
        guest::host_words(static_cast<const uint8_t*>(rdram), task_address, sizeof(OSTask)));
    if (task->type == kGraphicsTask) {
        events::SpTaskAction action{*task, {}};
        // The list as it stands now, on the guest thread that starts the task
        // (see renderer::DisplayListCopy); a list outside RDRAM is not copied
        // and the renderer's own bounds checks deal with it.
        const uint32_t size = std::min((task->data_size + 7u) & ~7u, events::kDisplayListCopyLimit);
        if ((task->data_ptr & 7) == 0 && size != 0) {
            try {
                const uint8_t* list = guest::host_words(static_cast<const uint8_t*>(rdram), task->data_ptr, size);
                action.list.assign(list, list + size);
            } catch (const guest::MemoryFault&) {
            }
        }
        queue_graphics_task(std::move(action));
        return;
    }
    // Read from RDRAM only when it runs, as the console's RSP would.
    phc::quiescence::accepted(phc::quiescence::Device::Rsp);
    rsp_queue().enqueue(task);
}

void send_si_message() {
    phc::quiescence::note("si", "completion", 0);
    vi::post_event(vi::Event::Si, true);
}

extern "C" void sp_complete() {
    phc::quiescence::note("sp", "completion", 0);
    vi::post_event(vi::Event::Sp, true);
}

extern "C" void dp_complete() {
    phc::quiescence::note("dp", "completion", 0);
    vi::post_event(vi::Event::Dp, true);
}

void trigger_config_action() {
    if (phc::quiescence::try_accept_config()) {
        graphics_queue().enqueue(events::UpdateConfigAction{});
    } else {
        config_update_pending.store(true);
    }
}

namespace {
// Installed before main, so every set_graphics_config reaches the Gfx Thread.
[[maybe_unused]] const bool trigger_installed = [] {
    renderer::set_config_update_trigger(&trigger_config_action);
    return true;
}();
}  // namespace

uint32_t get_target_framerate(uint32_t rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
        case renderer::RefreshRate::Display:
            return display_refresh_rate.load();
        case renderer::RefreshRate::Manual:
            return static_cast<uint32_t>(config.rr_manual_value);
        default:
            return rate;
    }
}

uint32_t get_display_refresh_rate() { return display_refresh_rate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }

void wait_one_frame() {
    const uint64_t start = vi::total_vis.load();
    while (vi::total_vis.load() == start) {
        sched_yield();
    }
}

void measure_input_latency() {}

void set_dummy_vi(bool second) { vi::set_dummy_state(second); }

void rsp::init() {
    if (const auto init = get_callbacks().init) {
        init();
    }
}

bool rsp::run_task(uint8_t* rdram, const OSTask* task) {
    // A runtime without an RSP runner cannot run the task: reported as failed.
    const auto run = get_callbacks().run_task;
    return run != nullptr && run(rdram, task);
}

// ---- Display-list events ----

namespace {

struct DisplayListEvent {
    uint32_t queue;
    uint32_t message;
    uint32_t dl;
    uint32_t type;  // 0 submitted, 1 parsed, 2 completed
};

std::mutex& displaylist_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<DisplayListEvent>& displaylist_events() {
    static auto* events = new std::vector<DisplayListEvent>;
    return *events;
}

void dispatch_displaylist_events(uint32_t dl, uint32_t type) {
    std::lock_guard lock(displaylist_mutex());
    auto& list = displaylist_events();
    std::erase_if(list, [&](const DisplayListEvent& event) {
        if (event.dl != dl || event.type != type) {
            return false;
        }
        enqueue_external_message(event.queue, event.message, false, true);
        return true;
    });
}

}  // namespace

extern "C" void osExQueueDisplaylistEvent(uint32_t queue, uint32_t message, uint32_t dl, uint32_t type) {
    std::lock_guard lock(displaylist_mutex());
    displaylist_events().push_back({queue, message, dl, type});
}

void extensions::on_displaylist_submitted(uint32_t dl) { dispatch_displaylist_events(dl, 0); }
void extensions::on_displaylist_parsed(uint32_t dl) { dispatch_displaylist_events(dl, 1); }
void extensions::on_displaylist_completed(uint32_t dl) { dispatch_displaylist_events(dl, 2); }

}  // namespace corevisor
