// The three event threads: start, stop, and the loop of each.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/error_handling/ErrorHandling.h"
#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/quiescence/RendererRoundtrip.h"

namespace corevisor {

moodycamel::LightweightSemaphore graphics_shutdown_ready;

namespace events {

using namespace detail;
using phc::quiescence::Device;

namespace {

// Never destroyed: whatever ends the process (an exit from a library, such as
// Xlib's when the display connection is lost) may do so while they run, and a
// joinable thread object destroyed at exit would abort the process.
std::thread& vi_thread = *new std::thread;
std::thread& gfx_thread = *new std::thread;
std::thread& task_thread = *new std::thread;

thread_local renderer::RendererContext* current_renderer_context = nullptr;

WallTime default_now() { return phc::quiescence::wall_clock(); }

ViClock default_clock() {
    return {&corevisor::get_start, &corevisor::time_since_start, &default_now, &corevisor::sleep_until};
}

ViClock& vi_clock() {
    static ViClock clock = default_clock();
    return clock;
}

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The Gfx and SP Task Threads block until work comes: a drain of the devices
// and the exit wake them (see wake_gfx_thread and wake_task_thread). The
// longest wait only bounds how late a thread notices an exit flag set without
// the wake.
constexpr auto kLongestDeviceWait = std::chrono::milliseconds(100);

// What the SP Task Thread takes for a wake-up: no task to run.
const OSTask wake_task{};
std::atomic<bool> task_thread_running{false};

void wake_gfx_thread() {
    if (gfx_thread_running.load()) {
        graphics_queue().enqueue(WakeAction{});
    }
}

void wake_task_thread() {
    if (task_thread_running.load()) {
        rsp_queue().enqueue(&wake_task);
    }
}
constexpr int64_t kMaxWait = 2 * kNanosecondsPerSecond;

// ---- VI Thread ----

void vi_thread_func() {
    set_native_thread_name("VI Thread");
    set_native_thread_priority(ThreadPriority::Critical);
    while (!exited.load()) {
        run_vi_tick();
    }
}

// ---- Gfx Thread ----

bool drain_current_renderer() { return current_renderer_context->drain_for_quiescence(); }

phc::quiescence::RoundtripOutcome probe_roundtrip(renderer::RendererContext* context, uint64_t generation) {
    return phc::quiescence::renderer_roundtrip(*context, generation);
}

// What init_events reports when the host's callback made no context at all:
// above the table of start-up messages, so it only throws.
constexpr uint32_t kNoContext = 0xFFFFFFFFu;

void gfx_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, SDL_Window* window) {
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(ThreadPriority::Normal);
    applied_config() = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, applied_config().developer_mode);
    if (context == nullptr) {
        renderer_setup_result.store(kNoContext);
        ready->signal();
        return;
    }
    renderer_chosen_api.store(static_cast<uint32_t>(context->get_chosen_api()));
    if (!context->valid()) {
        renderer_setup_result.store(static_cast<uint32_t>(context->get_setup_result()));
        ready->signal();
        return;
    }
    if (const auto init = get_callbacks().gfx_init_callback) {
        init();
    }
    rsp::init();
    ready->signal();
    current_renderer_context = context.get();
    phc::quiescence::set_renderer_context(context.get());
    phc::quiescence::set_probe_renderer_roundtrip(&probe_roundtrip);

    GraphicsAction action;
    gfx_thread_running.store(true);
    phc::quiescence::add_drain_waker(&wake_gfx_thread);
    while (!exited.load()) {
        phc::quiescence::device_boundary(Device::Graphics, &drain_current_renderer);
        context->resume_from_quiescence();
        test_hooks::retry_pending_config();
        // A configuration held back by a cycle is retried once the cycle is
        // over: the VI's next tick, whose screen update wakes this thread,
        // comes only then.
        if (!take_graphics_action(action, kLongestDeviceWait) || std::holds_alternative<WakeAction>(action)) {
            continue;
        }
        test_hooks::carry_out(*context, action);
        phc::quiescence::completed(Device::Graphics);
    }
    gfx_thread_running.store(false);

    graphics_shutdown_ready.wait();
    context->shutdown();
    // The context is about to go: nobody may reach it through quiescence.
    phc::quiescence::set_renderer_context(nullptr);
    current_renderer_context = nullptr;
}

// ---- SP Task Thread ----

void task_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(ThreadPriority::Normal);
    task_thread_running.store(true);
    phc::quiescence::add_drain_waker(&wake_task_thread);
    ready->signal();
    const OSTask* task = nullptr;
    for (;;) {
        phc::quiescence::device_boundary(Device::Rsp, nullptr);
        if (!rsp_queue().wait_dequeue_timed(task, kLongestDeviceWait) || task == &wake_task) {
            continue;
        }
        if (task == nullptr) {
            task_thread_running.store(false);
            return;
        }
        test_hooks::run_sp_task(rdram, task);
    }
}

std::string setup_failure_message(uint32_t result) {
    const std::string api =
        renderer::get_graphics_api_name(static_cast<renderer::GraphicsApi>(renderer_chosen_api.load()));
    const std::string update_drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
        case 1:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the relux executable.";
        case 2:
            return api + " is not supported on this platform. Please select a different graphics API.";
        case 3:
            return "Unable to initialize " + api + "." + update_drivers;
        case 4:
            return "Unable to find compatible graphics device." + update_drivers;
        default:
            return {};
    }
}

template <class... Args>
void start_once(std::thread& handle, Args&&... args) {
    if (handle.joinable()) {
        std::terminate();
    }
    handle = std::thread(std::forward<Args>(args)...);
}

}  // namespace

void set_vi_clock(const ViClock& clock) {
    const ViClock fallback = default_clock();
    vi_clock() = {clock.start ? clock.start : fallback.start,
                  clock.since_start ? clock.since_start : fallback.since_start, clock.now ? clock.now : fallback.now,
                  clock.sleep_until ? clock.sleep_until : fallback.sleep_until};
}

void run_vi_tick() {
    phc::quiescence::vi_boundary();
    const ViClock& clock = vi_clock();
    const __int128 per_second = 60 * static_cast<__int128>(get_speed_multiplier());

    // The tick's deadline, rounded up to the nanosecond: a wake-up exactly at
    // the deadline must already count the new tick, or the same tick would run
    // again at once.
    const __int128 ticks = vi::total_vis.load();
    const __int128 deadline = (ticks * kNanosecondsPerSecond + per_second - 1) / per_second;
    const WallTime start = clock.start();
    const __int128 now = (clock.now() - start).count();
    if (deadline >= now && deadline < now + kMaxWait) {
        clock.sleep_until(start + std::chrono::nanoseconds(static_cast<int64_t>(deadline)));
    }

    // The count comes from the logical clock, so late ticks are never repeated.
    int64_t elapsed = clock.since_start().count();
    if (elapsed < 0) {
        elapsed = 0;
    }
    const uint64_t count = static_cast<uint64_t>(elapsed * per_second / kNanosecondsPerSecond) + 1;
    vi::total_vis.store(count);
    phc::quiescence::note("vi", "transaction", count);

    if (!is_game_started()) {
        const uint32_t framebuffer = vi::load_dummy_state();
        queue_dummy_workload(framebuffer);
    }
    // The registers of the previous tick: what is on screen now.
    queue_screen_update(vi::current_registers());
    vi::advance();
    if (is_game_started()) {
        vi::post_retrace_events();
    }
    if (const auto callback = get_callbacks().vi_callback) {
        callback();
    }
}

namespace {

// Before the game starts, every VI asks for its (black) placeholder picture on
// one of two framebuffers. Filling one again changes nothing on screen but
// costs a full-screen draw at the render scale, sixty times a second while the
// launcher sits still; so each framebuffer is filled once, again only after the
// renderer's configuration (and with it its targets) changed. Only the Gfx
// Thread touches this.
struct PlaceholderFills {
    const renderer::RendererContext* context = nullptr;
    uint32_t framebuffers[2] = {};
    int count = 0;

    // True when the framebuffer still needs its fill, which is then recorded.
    bool needs(const renderer::RendererContext& target, uint32_t framebuffer) {
        if (context != &target) {
            *this = PlaceholderFills{};
            context = &target;
        }
        for (int i = 0; i < count; ++i) {
            if (framebuffers[i] == framebuffer) {
                return false;
            }
        }
        if (count == 2) {
            count = 0;
        }
        framebuffers[count++] = framebuffer;
        return true;
    }
    void forget() { count = 0; }
};

PlaceholderFills& placeholder_fills() {
    static PlaceholderFills fills;
    return fills;
}

}  // namespace

namespace test_hooks {

void carry_out(renderer::RendererContext& context, const GraphicsAction& action) {
    if (const auto* sp = std::get_if<SpTaskAction>(&action)) {
        // SP is posted once the renderer has read the list and everything it
        // references (send_dl has returned): the game may rewrite them as soon
        // as SP arrives. DP follows, once the list is drawn.
        measure_input_latency();
        extensions::on_displaylist_submitted(sp->task.data_ptr);
        renderer::set_submitted_display_list(
            {sp->task.data_ptr, sp->list.data(), static_cast<uint32_t>(sp->list.size())});
        context.send_dl(&sp->task);
        placeholder_fills().forget();
        renderer::set_submitted_display_list({});
        ++graphics_tasks_sent;
        sp_complete();
        dp_complete();
        extensions::on_displaylist_parsed(sp->task.data_ptr);
        extensions::on_displaylist_completed(sp->task.data_ptr);
    } else if (const auto* screen = std::get_if<ScreenUpdateAction>(&action)) {
        vi::write_renderer_registers(screen->registers);
        context.update_screen();
        ++screen_updates;
        display_refresh_rate.store(context.get_display_framerate());
        resolution_scale.store(context.get_resolution_scale());
    } else if (std::holds_alternative<UpdateConfigAction>(action)) {
        const renderer::GraphicsConfig next = renderer::get_graphics_config();
        if (context.update_config(applied_config(), next)) {
            applied_config() = next;
        }
        placeholder_fills().forget();
    } else if (const auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
        if (placeholder_fills().needs(context, dummy->framebuffer)) {
            context.send_dummy_workload(dummy->framebuffer);
        }
    }
}

void run_sp_task(uint8_t* rdram, const OSTask* task) {
    if (!rsp::run_task(rdram, task)) {
        std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
        std::fflush(stderr);
        // The player is told, and the program ends through its quit path, so
        // the save files written so far reach the disk; the game never sees
        // the task complete.
        const std::string text =
            "The game stopped: its RSP task of type " + std::to_string(task->type) + " failed to run to its end.";
        error_handling::message_box(text.c_str());
        quit_with_failure(1);
        phc::quiescence::completed(Device::Rsp);
        return;
    }
    ++rsp_tasks_run;
    phc::quiescence::note("sp", "completion", 0);
    vi::post_event(vi::Event::Sp, true);
    phc::quiescence::completed(Device::Rsp);
}

bool take_graphics_action(GraphicsAction& out) { return detail::take_graphics_action(out, {}); }
bool take_rsp_task(const OSTask*& out) {
    while (rsp_queue().try_dequeue(out)) {
        if (out != &wake_task) {
            return true;
        }
    }
    return false;
}

void retry_pending_config() {
    if (config_update_pending.exchange(false)) {
        if (phc::quiescence::try_accept_config()) {
            graphics_queue().enqueue(UpdateConfigAction{});
        } else {
            config_update_pending.store(true);
        }
    }
}

}  // namespace test_hooks

}  // namespace events

void init_events(uint8_t* rdram, SDL_Window* window) {
    using namespace events;
    vi::set_rdram(rdram);
    moodycamel::LightweightSemaphore graphics_ready;
    moodycamel::LightweightSemaphore task_ready;
    start_once(gfx_thread, gfx_thread_func, rdram, &graphics_ready, window);
    start_once(task_thread, task_thread_func, rdram, &task_ready);
    graphics_ready.wait();
    task_ready.wait();

    const uint32_t result = renderer_setup_result.load();
    if (result == 0) {
        start_once(vi_thread, vi_thread_func);
        return;
    }
    if (result >= 1 && result <= 4) {
        const std::string text = "An error has been encountered on startup: " + setup_failure_message(result);
        error_handling::message_box(text.c_str());
    }
    throw std::runtime_error("Failed to initialize the renderer");
}

void join_event_threads() {
    using namespace events;
    wake_gfx_thread();
    if (gfx_thread.joinable()) {
        gfx_thread.join();
    }
    if (vi_thread.joinable()) {
        vi_thread.join();
    }
    rsp_queue().enqueue(nullptr);
    if (task_thread.joinable()) {
        task_thread.join();
    }
}

}  // namespace corevisor
