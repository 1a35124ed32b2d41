// bench_whole_game: the whole frame as a player feels it. The module the real
// builder made of the synthetic cartridge (the whole-game tests' build folder,
// or PHC_WHOLE_GAME_OUT) boots in this process as the engine boots it: the
// game's own guest threads, the audio task on the SP Task Thread, the
// program's renderer context (headless, on the Vulkan device there is:
// lavapipe where no GPU is) and the host input path (an SDL virtual game
// controller read through reluxinput, events pumped by the host loop). Once
// the title demo's race starts (four racers) it measures each VI frame:
//   - host CPU time of every thread of the process but this sampler, split into
//     guest code (the game's threads), audio task (SP Task Thread),
//     display-list interpretation (the kit's own code on the Gfx Thread),
//     present (the kit's own code on its present and idle threads) and host
//     (VI, timer and host loop threads). The software Vulkan device's time is
//     reported apart (device_*) and left out of the target: its own threads
//     (llvmpipe's, and the ones it starts from the Gfx Thread, which keep that
//     thread's name) and its share of the Gfx and present threads, which a
//     sampler of their code tells from the kit's (ThreadTime.h; the share of
//     each frame's exact thread time follows that frame's samples, or the
//     race's so far when it has none). This boot has no UI layer: the menus'
//     cost is in bench_settings_pass and bench_ui_document.
//   - frames late: a VI whose screen update was not handed to the present by
//     the next VI, or never came (missing_updates: a tick's update waiting
//     behind the Gfx Thread's work is given the next tick's registers, so
//     that tick has none of its own); late_behind_draw counts the late
//     updates that waited while the Gfx Thread drew a list;
//   - input latency: a B press set on the virtual controller at a known time,
//     from the game's first controller read after it (the press to that read
//     is the game's own polling delay, latency_polling, left out) to the end
//     of the present of the first screen update that shows the framebuffer
//     of the answering list, the first whose task the game started after the
//     read that saw the press (its next frame's). It is split by the instants
//     in between, each reported as latency_<stage>:
//       input_path  the first read to the read that saw the press (host);
//       frame       that read to the game's start of the answering task
//                   (the game's frame and its scheduler; the task is seen in
//                   the graphics queue by this sampler, to 1 ms);
//       queue       the task's wait in the graphics queue for the Gfx Thread;
//       draw        the list's interpretation and drawing (host and device);
//       swap        the list drawn to the game's swap to its framebuffer
//                   (seen in the pending video state by this sampler, to
//                   1 ms): the game's wait for its earliest retrace and the
//                   done message's delivery to its swap thread;
//       shown       the swap to the VI tick whose screen update carries the
//                   framebuffer: the swap taking effect at the next tick and
//                   that tick's registers reaching the screen one tick
//                   later, as the OS layer's VI is specified;
//       update      that tick to its screen update handed to the present
//                   (the update's wait in the graphics queue, host);
//       present     the hand-off to the end of the present (host and device).
//     latency_device is what the device's drawing holds up: draw_added, the
//     draw's share only when it made the swap miss a retrace (the swap then
//     takes effect at the first tick after the draw), counted as the
//     retraces from the list's start to its end (the most it can have cost);
//     frame_behind_draw, the time lists were drawn between the read and the
//     answering task's start when the task started at once after such a draw
//     (the game's swap thread starts a task once the one before is drawn: the
//     most that can have held it); and queue_, update_ and
//     present_behind_draw, the time the task, the update and the present
//     waited while a list was drawn (the Gfx Thread busy; the device's lock
//     held). latency_host is what the host's own code adds: input_path +
//     queue + update + present less those waits (the queues' hand-offs and
//     wake-ups, the present's own work). latency_game is the rest: the
//     game's frame and its specified swap. PHC_BENCH_PRINT_PRESSES=1 prints
//     each press's stages.
// Targets: cpu_p99_ms <= 2 (8x headroom in a 16.7 ms frame), late_frames = 0,
// latency_host_p99_ms <= 16.7 (one VI frame of host-added latency); the
// device's figures are reported apart and left out.
//
// The runtime boots once a process; the benchmark runs once. Arguments: the
// race's VI frames to measure (the smoke run takes the short one).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "benchmarks/whole_game/ThreadTime.h"
#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/vi/Vi.h"
#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "librelux/src/overlays/Overlays.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/kernel/ModuleBoot.h"

namespace {

namespace boot = phc::test::module_boot;
using phc::bench::CodeSampler;
using phc::bench::ThreadTime;
namespace cr = corevisor::renderer;
using Clock = std::chrono::steady_clock;
using phc::test::TempFolder;

constexpr const char* kGameId = "powderhopcrew.n64.us";
constexpr double kViPeriodMs = 1000.0 / 60.0;
constexpr uint16_t kButtonB = 0x4000;
constexpr int kControllerB = 2;  // the default mapping's N64 B on a game controller
constexpr uint32_t kFramebufferBytes = 320 * 240 * 2;
constexpr int kAnswerLimitVis = 60;  // a press unanswered this long is counted apart

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- What the runtime's threads report, read by the sampler ----

struct Shared {
    std::atomic<uint64_t> vi_count{0};
    std::atomic<int64_t> vi_time[4096];  // by vi_count % 4096
    std::atomic<uint64_t> screen_updates{0};
    std::atomic<uint64_t> late_updates{0};
    std::atomic<uint64_t> late_behind_draw{0};  // of those, the ones a display list's draw held up
    std::atomic<int64_t> last_draw_end{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> race_started{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    // One input sample at a time: the press, the first controller read after
    // it, the read that saw it, the first list sent after that (its start and
    // end, with the VI counts then), the VI tick whose screen update first
    // carries its framebuffer, that update handed to the present, and the end
    // of its present.
    std::atomic<int64_t> pressed_at{0};
    std::atomic<int64_t> first_read{0};
    std::atomic<int64_t> seen_read{0};
    // The answering list is the first whose task the game started after the
    // read that saw the press: the lists started or waiting then came before.
    std::atomic<uint64_t> lists_started{0};
    std::atomic<uint64_t> lists_before_answer{0};
    std::atomic<int64_t> answer_posted{0};  // seen queued by the sampler, to 1 ms
    std::atomic<int64_t> answer_list{0};
    std::atomic<uint64_t> answer_list_vi{0};
    std::atomic<int64_t> answer_drawn{0};
    std::atomic<uint64_t> answer_drawn_vi{0};
    std::atomic<uint32_t> answer_framebuffer{0};  // what the answering list drew into (0: unknown)
    std::atomic<int64_t> answer_swapped{0};       // the game's swap to it, seen by the sampler to 1 ms
    std::atomic<uint64_t> answer_current_vi{0};   // the tick that made it the shown framebuffer
    std::atomic<int64_t> answer_tick{0};
    std::atomic<int64_t> answer_update{0};
    std::atomic<uint64_t> answer_present_id{0};
    std::atomic<int64_t> answer_present{0};
    // Of the answer's stages, the time a display list's draw (the device's
    // work, nearly all of it) overlapped them.
    std::atomic<int64_t> frame_during_draw{0};
    std::atomic<int64_t> frame_draw_end{0};  // the last of those draws' end
    std::atomic<int64_t> queue_behind_draw{0};
    std::atomic<int64_t> update_behind_draw{0};
    std::atomic<int64_t> present_behind_draw{0};
    std::atomic<int> host_tid{0};
    std::atomic<int> gfx_tid{0};
    std::atomic<RT64::Application*> application{nullptr};
};
Shared g;

bool shows_answer(uint32_t origin) {
    const uint32_t framebuffer = g.answer_framebuffer.load();
    return framebuffer == 0 ||
           ((origin & 0x00FFFFFFu) >= framebuffer && (origin & 0x00FFFFFFu) < framebuffer + kFramebufferBytes);
}

void vi_callback() {
    boot::on_vi();
    const uint64_t count = g.vi_count.load() + 1;
    const int64_t now = now_ns();
    g.vi_time[count % 4096].store(now);
    g.vi_count.store(count);
    // This tick made its pending video state current; the next tick queues
    // the screen update that carries it.
    if (g.answer_drawn.load() == 0)
        return;
    if (g.answer_current_vi.load() == 0) {
        if (shows_answer(corevisor::vi::current_state().framebuffer)) {
            int64_t unseen = 0;  // a swap the sampler missed came within this tick
            g.answer_swapped.compare_exchange_strong(unseen, now);
            g.answer_current_vi.store(count);
        }
    } else if (g.answer_tick.load() == 0) {
        g.answer_tick.store(now);
    }
}

// The answering task's start by the game: the tasks started or waiting now
// outnumber those before the read that saw the press.
void check_answer_posted() {
    if (g.seen_read.load() == 0 || g.answer_posted.load() != 0)
        return;
    const int64_t list = g.answer_list.load();
    if (list != 0)
        g.answer_posted.store(list);
    else if (g.lists_started.load() + corevisor::events::detail::waiting_graphics_tasks() >
             g.lists_before_answer.load())
        g.answer_posted.store(now_ns());
}

// The game's swap to the answer's framebuffer: its pending video state.
void check_answer_swapped() {
    if (g.answer_drawn.load() == 0 || g.answer_swapped.load() != 0)
        return;
    if (shows_answer(corevisor::vi::pending_state().framebuffer)) {
        int64_t unseen = 0;
        g.answer_swapped.compare_exchange_strong(unseen, now_ns());
    }
}

// The end of the answer's present, once the kit's present thread has shown
// the frame handed over with it (or a later one, which superseded it).
void check_answer_present() {
    const uint64_t id = g.answer_present_id.load();
    RT64::Application* application = g.application.load();
    if (id == 0 || application == nullptr || g.answer_present.load() != 0)
        return;
    uint64_t presented = 0;
    {
        std::lock_guard lock(application->present_queue.mutex);
        presented = application->present_queue.presented_id;
    }
    if (presented >= id)
        g.answer_present.store(now_ns());
}

// The program's renderer context, timed: each screen update is checked
// against the next VI's deadline, and the input sample's list and screen
// update are stamped.
class TimedRenderer final : public cr::RendererContext {
public:
    explicit TimedRenderer(std::unique_ptr<reluxui::renderer::RT64Context> inner) : inner_(std::move(inner)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
        g.application.store(inner_->application());
    }
    bool valid() override { return inner_->valid(); }
    cr::SetupResult get_setup_result() const override { return inner_->get_setup_result(); }
    cr::GraphicsApi get_chosen_api() const override { return inner_->get_chosen_api(); }
    bool update_config(const cr::GraphicsConfig& old_config, const cr::GraphicsConfig& new_config) override {
        return inner_->update_config(old_config, new_config);
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const OSTask* task) override {
        g.gfx_tid.store(static_cast<int>(gettid()));
        const int64_t start = now_ns();
        const uint64_t ordinal = g.lists_started.fetch_add(1) + 1;
        const bool answers =
            g.seen_read.load() != 0 && ordinal > g.lists_before_answer.load() && g.answer_list.load() == 0;
        if (answers) {
            g.answer_framebuffer.store(framebuffer_drawn(cr::submitted_display_list()));
            g.answer_list_vi.store(g.vi_count.load());
            g.answer_list.store(start);
        }
        inner_->send_dl(task);
        const int64_t end = now_ns();
        g.last_draw_end.store(end);
        if (answers) {
            g.answer_drawn_vi.store(g.vi_count.load());
            g.answer_drawn.store(end);
        }
        // What waited for this draw: the game's start of the answering task
        // (its swap thread starts a task once the one before is drawn), the
        // answering task and the answer's screen update if queued meanwhile,
        // and its present if handed over meanwhile (for the device's lock).
        const int64_t seen = g.seen_read.load(), posted = g.answer_posted.load(), tick = g.answer_tick.load(),
                      update = g.answer_update.load();
        if (seen != 0 && posted == 0 && !answers && g.answer_list.load() == 0) {
            g.frame_during_draw.fetch_add(end - std::max(start, seen));
            g.frame_draw_end.store(end);
        }
        if (posted != 0 && !answers && g.answer_list.load() == 0)
            g.queue_behind_draw.fetch_add(end - std::max(start, posted));
        if (tick != 0 && update == 0)
            g.update_behind_draw.fetch_add(end - std::max(start, tick));
        if (update != 0 && g.answer_present.load() == 0)
            g.present_behind_draw.fetch_add(end - std::max(start, update));
    }
    void send_dummy_workload(uint32_t framebuffer) override { inner_->send_dummy_workload(framebuffer); }
    void update_screen() override {
        const int64_t start = now_ns();
        const uint64_t vi = g.vi_count.load();
        uint32_t origin = 0;
        std::memcpy(&origin, static_cast<const uint8_t*>(cr::get_vi_regs()) + 4, 4);
        inner_->update_screen();
        const int64_t end = now_ns();
        if (g.measuring.load()) {
            // The VI Thread queues the update just before its callback stamps
            // the tick: an update that starts late in a tick's period belongs
            // to the next, whose stamp may not be there yet.
            const int64_t period = static_cast<int64_t>(kViPeriodMs * 1e6);
            const int64_t tick = g.vi_time[vi % 4096].load();
            const int64_t deadline = tick + (start - tick > period * 3 / 4 ? 2 : 1) * period;
            g.screen_updates.fetch_add(1);
            if (end > deadline) {
                g.late_updates.fetch_add(1);
                if (g.last_draw_end.load() > tick)
                    g.late_behind_draw.fetch_add(1);
            }
        }
        if (g.answer_list.load() != 0 && g.answer_update.load() == 0 && shows_answer(origin)) {
            RT64::Application* application = inner_->application();
            uint64_t id = 0;
            if (application != nullptr) {
                std::lock_guard lock(application->present_queue.mutex);
                id = application->present_queue.submitted_id;
            }
            g.answer_present_id.store(id);
            g.answer_update.store(end);
        }
    }
    void shutdown() override { inner_->shutdown(); }
    bool drain_for_quiescence() override { return inner_->drain_for_quiescence(); }
    void resume_from_quiescence() override { inner_->resume_from_quiescence(); }
    bool export_semantic_state(std::vector<uint8_t>& out) override { return inner_->export_semantic_state(out); }
    bool reset_semantic_state() override { return inner_->reset_semantic_state(); }
    bool import_semantic_state(const uint8_t* data, size_t size) override {
        return inner_->import_semantic_state(data, size);
    }
    bool present_restored_frame() override { return inner_->present_restored_frame(); }
    bool capture_framebuffer_hash(uint64_t* out) override { return inner_->capture_framebuffer_hash(out); }
    bool readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* hash) override {
        return inner_->readback_gpu_target(depth, out, hash);
    }
    bool get_rdram_framebuffer_hash(bool depth, uint64_t* out) override {
        return inner_->get_rdram_framebuffer_hash(depth, out);
    }
    uint32_t get_display_framerate() const override { return inner_->get_display_framerate(); }
    float get_resolution_scale() const override { return inner_->get_resolution_scale(); }

private:
    // The game's framebuffer (physical address) the list's last colour image
    // names, 0 when it names none of the three.
    static uint32_t framebuffer_drawn(const cr::DisplayListCopy& list) {
        uint32_t found = 0;
        for (uint32_t at = 0; list.bytes != nullptr && at + 8 <= list.size; at += 8) {
            uint32_t w0 = 0, w1 = 0;
            std::memcpy(&w0, list.bytes + at, 4);
            std::memcpy(&w1, list.bytes + at + 4, 4);
            if (w0 >> 24 != 0xFF)
                continue;
            for (const uint32_t framebuffer : {boot::kFramebuffer0, boot::kFramebuffer1, boot::kFramebuffer2}) {
                if ((w1 & 0x00FFFFFFu) == (framebuffer & 0x00FFFFFFu))
                    found = framebuffer & 0x00FFFFFFu;
            }
        }
        return found;
    }

    std::unique_ptr<reluxui::renderer::RT64Context> inner_;
};

std::unique_ptr<cr::RendererContext> make_timed_renderer(uint8_t* rdram, SDL_Window*, bool developer_mode) {
    boot::received().rdram.store(rdram);
    cr::GraphicsConfig config = cr::get_graphics_config();
    config.res_option = cr::Resolution::Original;
    cr::set_graphics_config(config);
    return std::make_unique<TimedRenderer>(std::make_unique<reluxui::renderer::RT64Context>(
        rdram, nullptr, cr::PresentationMode::Console, developer_mode));
}

// ---- The input path: reluxinput over an SDL virtual game controller ----

std::array<uint8_t, 512> g_keys{};
const uint8_t* keyboard_state(int* length) {
    *length = static_cast<int>(g_keys.size());
    return g_keys.data();
}
uint16_t no_modifiers() { return 0; }
double deadzone() { return 5.0; }
SDL_Joystick* g_pad = nullptr;

void update_host(void*) {
    g.host_tid.store(static_cast<int>(gettid()));
    reluxinput::handle_events();
}
void poll_input() { reluxinput::poll_inputs(); }
bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    *buttons = 0;
    *x = 0.0f;
    *y = 0.0f;
    if (port != 0)
        return false;
    const bool read = reluxinput::profiles::get_n64_input(port, buttons, x, y);
    const int64_t now = now_ns();
    const int64_t pressed = g.pressed_at.load();
    if (pressed != 0 && now > pressed) {
        int64_t expected = 0;
        g.first_read.compare_exchange_strong(expected, now);
        if ((*buttons & kButtonB) != 0 && g.seen_read.load() == 0) {
            g.lists_before_answer.store(g.lists_started.load() + corevisor::events::detail::waiting_graphics_tasks());
            g.seen_read.store(now);
        }
    }
    return read;
}
void set_rumble(int, bool) {}
uint64_t connected(int port) { return port == 0 ? (uint64_t{1} | (uint64_t{1} << 32)) : 0; }

bool set_up_input(std::string& error) {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        error = std::string("SDL game controllers unavailable: ") + SDL_GetError();
        return false;
    }
    reluxinput::reset_for_tests();
    reluxinput::set_host_input_sources({&keyboard_state, &no_modifiers, &deadzone, nullptr});
    reluxinput::profiles::load_controls_config("/nonexistent/controls.json");
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "bench pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    g_pad = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
    if (g_pad == nullptr) {
        error = std::string("no SDL virtual game controller: ") + SDL_GetError();
        return false;
    }
    reluxinput::handle_events();
    reluxinput::poll_inputs();
    return true;
}

// ---- The boot ----

// Notes the title demo's race and stops the runtime from the guest thread
// that looks a step up once the sampler is done, parking it at the runtime's
// own safepoint for the rest of the process.
phc::continuation::EntryFunction watch(int32_t address) {
    if (static_cast<uint32_t>(address) == game::addr::updateTitleDemoRaceIntro)
        g.race_started.store(true);
    if (g.stop.load() && !g.stopped.exchange(true)) {
        corevisor::quit();
        while (!relux::guest_threads_stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        phc::continuation::hooks::game_safepoint();
    }
    return ::get_function(address);
}
void install_the_watch(uint8_t*) { phc::continuation::set_function_lookup(&watch); }

std::filesystem::path module_folder() {
    if (const char* out = std::getenv("PHC_WHOLE_GAME_OUT"); out != nullptr && out[0] != '\0')
        return out;
    return PHC_BENCH_WHOLE_GAME_OUT;
}

bool load_the_cartridge_module(const TempFolder& folder, std::string& error) {
    phc::test::reset_boot_state();
    const std::filesystem::path out = module_folder();
    const std::vector<uint8_t> cartridge = TempFolder::read_file(out / "cartridge.z64");
    const std::filesystem::path module = out / "modules" / "powderhopcrew-us" / "PowderhopCrewGame.so";
    if (cartridge.empty() || !std::filesystem::exists(module)) {
        error = "no cartridge module in " + out.string() + " (the tests' WholeGameModuleBuild makes it)";
        return false;
    }
    const uint64_t digest = XXH3_64bits(cartridge.data(), cartridge.size());
    relux::register_config_path(folder.path());
    phc::pfs::configure_at_start(folder.path());
    std::string message;
    if (phc::g_game_module.load(module, message) != phc::module::LoadStatus::Success ||
        !phc::g_game_module.validate(digest, kGameId, message, 0, nullptr) ||
        !phc::g_game_module.initialize(phc::test::engine_record(), message)) {
        error = "module " + module.string() + ": " + message;
        return false;
    }
    phc::register_overlays();
    boot::received().module_entry = phc::g_game_module.record()->entrypoint;
    boot::received().on_entry = &install_the_watch;
    relux::GameEntry entry = phc::test::boot_game_entry(cartridge, &boot::game_entry);
    if (entry.rom_hash != digest || !relux::register_game(entry)) {
        error = "the cartridge was not registered";
        return false;
    }
    phc::test::store_rom_copy(folder.path(), cartridge);
    return true;
}

// ---- Per-thread processor time ----

enum Part { kGuest, kAudio, kInterpret, kPresent, kHost, kDevice, kParts };
constexpr const char* kPartNames[kParts] = {"guest", "audio", "interpret", "present", "host", "device"};

// The part a thread's time counts to. The Gfx Thread's and the kit's own
// threads' time is split further by their code samples (see Sampled).
Part part_of(const std::string& name, pid_t tid) {
    if (tid == g.gfx_tid.load())
        return kInterpret;
    if (tid == g.host_tid.load())
        return kHost;
    if (name.rfind("Game ", 0) == 0)
        return kGuest;
    if (name == "SP Task Thread")
        return kAudio;
    // The device's threads that the Gfx Thread started keep its name.
    if (name == "Gfx Thread" || phc::bench::device_thread_name(name))
        return kDevice;
    if (name.rfind("RT64", 0) == 0)
        return kPresent;
    return kHost;
}

// A thread whose code is sampled: its time in a frame goes to its part and to
// the device in the proportion of that frame's samples, or of all its samples
// so far when the frame has none.
struct Sampled {
    pid_t tid = 0;
    CodeSampler::Split total;
    uint64_t dropped = 0;

    double kit_share(const CodeSampler::Split& frame) {
        total.kit_ns += frame.kit_ns;
        total.device_ns += frame.device_ns;
        dropped += frame.dropped;
        const CodeSampler::Split& basis = frame.kit_ns + frame.device_ns != 0 ? frame : total;
        const uint64_t all = basis.kit_ns + basis.device_ns;
        return all == 0 ? 1.0 : static_cast<double>(basis.kit_ns) / static_cast<double>(all);
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

bool wait_for(const std::atomic<bool>& flag, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!flag.load() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag.load();
}

// Waits for the next VI, watching for the answering task, its swap and its
// present meanwhile, each to a millisecond (a finer poll costs the measured
// threads the sampler's wake-ups on the cores they share); false when no VI
// came within a second.
bool next_vi(uint64_t& seen) {
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (g.vi_count.load() == seen && Clock::now() < end) {
        check_answer_posted();
        check_answer_swapped();
        check_answer_present();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g.vi_count.load() == seen)
        return false;
    seen = g.vi_count.load();
    return true;
}

// One answered press, in milliseconds (see the file's opening comment).
struct Answer {
    double polling = 0, input_path = 0, frame = 0, queue = 0, draw = 0, swap = 0, shown = 0, update = 0, present = 0;
    double draw_added = 0, frame_behind_draw = 0, queue_behind_draw = 0, update_behind_draw = 0,
           present_behind_draw = 0;
    double total() const { return input_path + frame + queue + draw + swap + shown + update + present; }
    double device() const {
        return draw_added + frame_behind_draw + queue_behind_draw + update_behind_draw + present_behind_draw;
    }
    double host() const {
        return input_path + queue + update + present - queue_behind_draw - update_behind_draw - present_behind_draw;
    }
};

// A task seen this soon after a draw's end was waiting for it (the sampler
// sees a task started to 1 ms when it is not held up itself).
constexpr int64_t kHeldByDrawNs = 2'000'000;

double ms_between(int64_t from, int64_t to) { return static_cast<double>(to - from) / 1e6; }

Answer take_answer(int64_t pressed) {
    Answer answer;
    answer.polling = ms_between(pressed, g.first_read.load());
    answer.input_path = ms_between(g.first_read.load(), g.seen_read.load());
    const int64_t posted = g.answer_posted.load() != 0 ? g.answer_posted.load() : g.answer_list.load();
    answer.frame = ms_between(g.seen_read.load(), posted);
    answer.queue = ms_between(posted, g.answer_list.load());
    answer.draw = ms_between(g.answer_list.load(), g.answer_drawn.load());
    // Without a tick stamp (the update came before the tick's callback), the
    // update's own hand-off stands for the tick. The VI Thread stamps a tick
    // before it looks at the draw's end, so a stamp can precede that end by a
    // little: the stages are kept in order.
    const int64_t drawn = g.answer_drawn.load();
    const int64_t tick =
        std::max(drawn, g.answer_tick.load() != 0 ? std::min(g.answer_tick.load(), g.answer_update.load())
                                                  : g.answer_update.load());
    const int64_t swapped = std::clamp(g.answer_swapped.load(), drawn, tick);
    answer.swap = ms_between(drawn, swapped);
    answer.shown = ms_between(swapped, tick);
    answer.update = ms_between(tick, g.answer_update.load());
    answer.present = ms_between(g.answer_update.load(), g.answer_present.load());
    // The swap took effect at the first tick after the draw: the draw held it
    // back by at most the retraces it spanned.
    const uint64_t drawn_vi = g.answer_drawn_vi.load(), current_vi = g.answer_current_vi.load();
    if (current_vi != 0 && current_vi == drawn_vi + 1)
        answer.draw_added = static_cast<double>(drawn_vi - g.answer_list_vi.load()) * kViPeriodMs;
    // A task started at once after a draw waited for that draw's end.
    const int64_t draw_end = g.frame_draw_end.load();
    if (draw_end != 0 && posted - draw_end <= kHeldByDrawNs)
        answer.frame_behind_draw = std::min(answer.frame, static_cast<double>(g.frame_during_draw.load()) / 1e6);
    answer.queue_behind_draw = std::min(answer.queue, static_cast<double>(g.queue_behind_draw.load()) / 1e6);
    answer.update_behind_draw = std::min(answer.update, static_cast<double>(g.update_behind_draw.load()) / 1e6);
    answer.present_behind_draw = std::min(answer.present, static_cast<double>(g.present_behind_draw.load()) / 1e6);
    return answer;
}

// One line a press on standard error (PHC_BENCH_PRINT_PRESSES=1), to see
// which stage a high percentile comes from.
void print_answer(const Answer& answer) {
    std::fprintf(stderr,
                 "press: input_path %.1f frame %.1f (draw %.1f) queue %.1f (draw %.1f) draw %.1f (added %.1f) swap "
                 "%.1f shown %.1f update %.1f (draw %.1f) present %.1f (draw %.1f) ms: host %.1f device %.1f\n",
                 answer.input_path, answer.frame, answer.frame_behind_draw, answer.queue, answer.queue_behind_draw,
                 answer.draw, answer.draw_added, answer.swap, answer.shown, answer.update, answer.update_behind_draw,
                 answer.present, answer.present_behind_draw, answer.host(), answer.device());
}

void clear_answer() {
    g.first_read.store(0);
    g.seen_read.store(0);
    g.lists_before_answer.store(0);
    g.answer_posted.store(0);
    g.answer_list.store(0);
    g.answer_list_vi.store(0);
    g.answer_drawn.store(0);
    g.answer_drawn_vi.store(0);
    g.answer_framebuffer.store(0);
    g.answer_swapped.store(0);
    g.answer_current_vi.store(0);
    g.answer_tick.store(0);
    g.answer_update.store(0);
    g.answer_present_id.store(0);
    g.answer_present.store(0);
    g.frame_during_draw.store(0);
    g.frame_draw_end.store(0);
    g.queue_behind_draw.store(0);
    g.update_behind_draw.store(0);
    g.present_behind_draw.store(0);
}

std::atomic<bool> g_ran{false};

constexpr int64_t kSampleIntervalNs = 100'000;

void BM_TitleDemoRace(benchmark::State& state) {
    if (g_ran.exchange(true)) {
        state.SkipWithError("the runtime boots once a process");
        return;
    }
    const int frames = static_cast<int>(state.range(0));
    TempFolder folder;
    std::string error;
    if (!set_up_input(error) || !load_the_cartridge_module(folder, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool sampling = CodeSampler::install();
    const char* print = std::getenv("PHC_BENCH_PRINT_PRESSES");
    const bool print_presses = print != nullptr && print[0] == '1';
    const pid_t main_tid = static_cast<pid_t>(gettid());
    std::thread runtime_main = boot::start_runtime_with(
        cr::callbacks_t{&make_timed_renderer, nullptr}, &vi_callback,
        corevisor::input::callbacks_t{&poll_input, &get_input, &set_rumble, &connected}, &update_host);
    std::vector<double> cpu_ms;
    std::vector<Answer> answers;
    std::vector<std::vector<double>> parts(kParts);
    std::vector<Sampled> sampled;
    uint64_t vis = 0;
    int unanswered = 0;
    for (auto _ : state) {
        if (!wait_for(g.race_started, std::chrono::seconds(120))) {
            state.SkipWithError("the title demo's race did not start");
            break;
        }
        uint64_t seen = g.vi_count.load();
        next_vi(seen);
        std::map<pid_t, ThreadTime> before = phc::bench::thread_times(main_tid);
        // The threads that call into the device: the Gfx Thread (it has sent
        // lists by now) and the kit's own.
        for (const auto& [tid, time] : before) {
            const Part part = part_of(time.name, tid);
            if (sampling && (part == kInterpret || part == kPresent) && CodeSampler::attach(tid, kSampleIntervalNs))
                sampled.push_back({tid, {}, 0});
        }
        g.measuring.store(true);
        const uint64_t first_vi = seen;
        int press_phase = 0;  // 0 idle, 1 pressed, waiting for its answer
        int64_t released_vi = 0, pressed_vi = 0;
        while (seen - first_vi < static_cast<uint64_t>(frames)) {
            if (!next_vi(seen))
                break;
            std::map<pid_t, ThreadTime> after = phc::bench::thread_times(main_tid, &before);
            double frame[kParts] = {};
            for (const auto& [tid, time] : after) {
                const auto old = before.find(tid);
                const uint64_t base = old == before.end() ? 0 : old->second.ns;
                const double ms = static_cast<double>(time.ns - std::min(time.ns, base)) / 1e6;
                const Part part = part_of(time.name, tid);
                double kit = 1.0;
                for (Sampled& thread : sampled)
                    if (thread.tid == tid)
                        kit = thread.kit_share(CodeSampler::collect(tid));
                frame[part] += ms * kit;
                frame[kDevice] += ms * (1.0 - kit);
            }
            before = std::move(after);
            double host = 0.0;
            for (int p = 0; p < kParts; ++p) {
                parts[p].push_back(frame[p]);
                if (p != kDevice)
                    host += frame[p];
            }
            cpu_ms.push_back(host);
            // One press at a time, released once answered, the next ten VIs later.
            if (press_phase == 0 && static_cast<int64_t>(seen) - released_vi >= 10) {
                clear_answer();
                SDL_JoystickSetVirtualButton(g_pad, kControllerB, 1);
                g.pressed_at.store(now_ns());
                press_phase = 1;
                pressed_vi = static_cast<int64_t>(seen);
            } else if (press_phase == 1 && static_cast<int64_t>(seen) - pressed_vi > kAnswerLimitVis &&
                       g.answer_present.load() == 0) {
                g.pressed_at.store(0);
                ++unanswered;
                SDL_JoystickSetVirtualButton(g_pad, kControllerB, 0);
                press_phase = 0;
                released_vi = static_cast<int64_t>(seen);
            } else if (press_phase == 1 && g.answer_present.load() != 0) {
                answers.push_back(take_answer(g.pressed_at.exchange(0)));
                if (print_presses)
                    print_answer(answers.back());
                SDL_JoystickSetVirtualButton(g_pad, kControllerB, 0);
                press_phase = 0;
                released_vi = static_cast<int64_t>(seen);
            }
        }
        g.measuring.store(false);
        CodeSampler::detach_all();
        vis = seen - first_vi;
    }
    g.stop.store(true);
    wait_for(g.stopped, std::chrono::seconds(20));
    boot::stop_runtime(runtime_main);

    const uint64_t updates = g.screen_updates.load();
    const uint64_t missing = vis > updates ? vis - updates : 0;
    state.counters["frames"] = static_cast<double>(vis);
    auto report = [&](const std::string& name, const std::vector<double>& values, bool p99) {
        state.counters[name + "_median_ms"] = percentile(values, 0.5);
        if (p99)
            state.counters[name + "_p99_ms"] = percentile(values, 0.99);
    };
    report("cpu", cpu_ms, true);
    for (int p = 0; p < kParts; ++p)
        report(kPartNames[p], parts[p], true);
    // The kit's share of the sampled threads' time over the race, and the
    // samples a full ring lost (none expected: the rings are read every VI).
    CodeSampler::Split samples;
    uint64_t dropped = 0;
    for (const Sampled& thread : sampled) {
        samples.kit_ns += thread.total.kit_ns;
        samples.device_ns += thread.total.device_ns;
        dropped += thread.dropped;
    }
    const uint64_t sampled_ns = samples.kit_ns + samples.device_ns;
    state.counters["kit_share_of_device_callers"] =
        sampled_ns == 0 ? 0.0 : static_cast<double>(samples.kit_ns) / static_cast<double>(sampled_ns);
    state.counters["samples_dropped"] = static_cast<double>(dropped);
    state.counters["late_frames"] = static_cast<double>(g.late_updates.load() + missing);
    state.counters["late_behind_draw"] = static_cast<double>(g.late_behind_draw.load());
    state.counters["missing_updates"] = static_cast<double>(missing);
    state.counters["presses"] = static_cast<double>(answers.size());
    state.counters["unanswered"] = unanswered;
    // The latency's stages, named apart from the processor time's parts.
    auto figure = [&](const char* name, double Answer::*field, bool p99) {
        std::vector<double> values;
        for (const Answer& answer : answers)
            values.push_back(answer.*field);
        report(std::string("latency_") + name, values, p99);
    };
    std::vector<double> total, host, device, game;
    for (const Answer& answer : answers) {
        total.push_back(answer.total());
        host.push_back(answer.host());
        device.push_back(answer.device());
        game.push_back(answer.total() - answer.host() - answer.device());
    }
    report("latency", total, true);
    report("latency_host", host, true);
    report("latency_device", device, true);
    report("latency_game", game, true);
    figure("polling", &Answer::polling, false);  // left out of the latency
    static constexpr std::pair<const char*, double Answer::*> kStages[] = {
        {"input_path", &Answer::input_path},
        {"frame", &Answer::frame},
        {"frame_behind_draw", &Answer::frame_behind_draw},
        {"queue", &Answer::queue},
        {"queue_behind_draw", &Answer::queue_behind_draw},
        {"draw", &Answer::draw},
        {"draw_added", &Answer::draw_added},
        {"swap", &Answer::swap},
        {"shown", &Answer::shown},
        {"update", &Answer::update},
        {"update_behind_draw", &Answer::update_behind_draw},
        {"present", &Answer::present},
        {"present_behind_draw", &Answer::present_behind_draw},
    };
    for (const auto& [name, field] : kStages)
        figure(name, field, true);
}
}  // namespace

// The game's threads stay parked when the runtime has stopped, so the program
// ends without running static destructors under them.
int main(int argc, char** argv) {
    // The race's VI frames to measure: PHC_BENCH_RACE_FRAMES, else 240 (the
    // smoke run's; the whole race is about 1,180).
    int64_t frames = 240;
    if (const char* value = std::getenv("PHC_BENCH_RACE_FRAMES"); value != nullptr && std::atoll(value) > 0)
        frames = std::atoll(value);
    benchmark::RegisterBenchmark("BM_TitleDemoRace", &BM_TitleDemoRace)
        ->Arg(frames)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
