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
//     display-list interpretation (Gfx Thread), present (the kit's present
//     thread) and host (VI, timer and host loop threads); the software Vulkan
//     device's own threads are reported apart (device_*) and left out of the
//     target. This boot has no UI layer: the menus' cost is in
//     bench_settings_pass and bench_ui_document.
//   - frames late: a VI whose screen update was not handed to the present by
//     the next VI, or never came;
//   - input latency: a B press set on the virtual controller at a known time,
//     to the end of the screen update after the first display list sent once
//     the game read the press; minus the game's own polling delay (the press
//     to the game's next controller read). input_path_ms is the part between
//     that read and the read that saw the press (the host's input path);
//     read_to_list_ms from the read that saw it to the Gfx Thread's start on
//     the answering list (the game's own frame that takes the input in and
//     builds it, and the list's wait in the graphics queue), list_to_present_ms
//     from there to the screen update that shows it (interpretation, the
//     game's swap at a retrace, the present).
// Targets: cpu_p99_ms <= 2 (8x headroom in a 16.7 ms frame), late_frames = 0,
// latency_p99_ms <= 16.7 (one VI frame of host-added latency).
//
// The runtime boots once a process; the benchmark runs once. Arguments: the
// race's VI frames to measure (the smoke run takes the short one).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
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
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/renderer/RT64Context.h"
#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "librelux/src/overlays/Overlays.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/kernel/ModuleBoot.h"

namespace {

namespace boot = phc::test::module_boot;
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
    std::atomic<bool> measuring{false};
    std::atomic<bool> race_started{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    // One input sample at a time: the press, the first controller read after
    // it, the read that saw it, the first list sent after that, its present.
    std::atomic<int64_t> pressed_at{0};
    std::atomic<int64_t> first_read{0};
    std::atomic<int64_t> seen_read{0};
    std::atomic<int64_t> answer_list{0};
    std::atomic<uint32_t> answer_framebuffer{0};  // what the answering list drew into (0: unknown)
    std::atomic<int64_t> answer_present{0};
    std::atomic<int> host_tid{0};
};
Shared g;

void vi_callback() {
    boot::on_vi();
    const uint64_t count = g.vi_count.load() + 1;
    g.vi_time[count % 4096].store(now_ns());
    g.vi_count.store(count);
}

// The program's renderer context, timed: each screen update is checked
// against the next VI's deadline, and the input sample's list and present
// are stamped.
class TimedRenderer final : public cr::RendererContext {
public:
    explicit TimedRenderer(std::unique_ptr<cr::RendererContext> inner) : inner_(std::move(inner)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
    }
    bool valid() override { return inner_->valid(); }
    cr::SetupResult get_setup_result() const override { return inner_->get_setup_result(); }
    cr::GraphicsApi get_chosen_api() const override { return inner_->get_chosen_api(); }
    bool update_config(const cr::GraphicsConfig& old_config, const cr::GraphicsConfig& new_config) override {
        return inner_->update_config(old_config, new_config);
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const OSTask* task) override {
        const int64_t start = now_ns();
        const int64_t seen = g.seen_read.load();
        if (seen != 0 && seen < start && g.answer_list.load() == 0) {
            g.answer_framebuffer.store(framebuffer_drawn(cr::submitted_display_list()));
            g.answer_list.store(start);
        }
        inner_->send_dl(task);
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
            if (end > deadline)
                g.late_updates.fetch_add(1);
        }
        const uint32_t framebuffer = g.answer_framebuffer.load();
        const bool shows = framebuffer == 0 || ((origin & 0x00FFFFFFu) >= framebuffer &&
                                                (origin & 0x00FFFFFFu) < framebuffer + kFramebufferBytes);
        if (g.answer_list.load() != 0 && shows) {
            int64_t expected = 0;
            g.answer_present.compare_exchange_strong(expected, end);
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

    std::unique_ptr<cr::RendererContext> inner_;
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
        expected = 0;
        if ((*buttons & kButtonB) != 0)
            g.seen_read.compare_exchange_strong(expected, now);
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

Part part_of(const std::string& name, pid_t tid, pid_t host_tid) {
    if (name.rfind("Game ", 0) == 0)
        return kGuest;
    if (name == "SP Task Thread")
        return kAudio;
    if (name == "Gfx Thread")
        return kInterpret;
    if (name.rfind("RT64", 0) == 0)
        return kPresent;
    if (tid != host_tid && (name.rfind("llvmpipe", 0) == 0 || name.rfind("lavapipe", 0) == 0 ||
                            name.rfind("lvp", 0) == 0 || name.rfind("gallium", 0) == 0))
        return kDevice;
    return kHost;
}

struct ThreadTime {
    std::string name;
    uint64_t ns = 0;
};

// Every thread's run time so far (schedstat, in nanoseconds), by thread id.
std::map<pid_t, ThreadTime> thread_times(pid_t skip) {
    std::map<pid_t, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return times;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0 || tid == skip)
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream stat(folder + "/schedstat");
        std::ifstream comm(folder + "/comm");
        ThreadTime time;
        if (!(stat >> time.ns))
            continue;
        std::getline(comm, time.name);
        times[tid] = time;
    }
    closedir(tasks);
    return times;
}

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

// Waits for the next VI; false when none came within a second.
bool next_vi(uint64_t& seen) {
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (g.vi_count.load() == seen && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (g.vi_count.load() == seen)
        return false;
    seen = g.vi_count.load();
    return true;
}

std::atomic<bool> g_ran{false};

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
    const pid_t main_tid = static_cast<pid_t>(gettid());
    std::thread runtime_main = boot::start_runtime_with(
        cr::callbacks_t{&make_timed_renderer, nullptr}, &vi_callback,
        corevisor::input::callbacks_t{&poll_input, &get_input, &set_rumble, &connected}, &update_host);
    std::vector<double> cpu_ms, latency_ms, input_path_ms, polling_ms, to_list_ms, to_present_ms;
    std::vector<std::vector<double>> parts(kParts);
    uint64_t vis = 0;
    int unanswered = 0;
    for (auto _ : state) {
        if (!wait_for(g.race_started, std::chrono::seconds(120))) {
            state.SkipWithError("the title demo's race did not start");
            break;
        }
        uint64_t seen = g.vi_count.load();
        next_vi(seen);
        std::map<pid_t, ThreadTime> before = thread_times(main_tid);
        g.measuring.store(true);
        const uint64_t first_vi = seen;
        int press_phase = 0;  // 0 idle, 1 pressed, waiting for its answer
        int64_t released_vi = 0, pressed_vi = 0;
        while (seen - first_vi < static_cast<uint64_t>(frames)) {
            if (!next_vi(seen))
                break;
            std::map<pid_t, ThreadTime> after = thread_times(main_tid);
            double frame[kParts] = {};
            for (const auto& [tid, time] : after) {
                const auto old = before.find(tid);
                const uint64_t base = old == before.end() ? 0 : old->second.ns;
                const double ms = static_cast<double>(time.ns - std::min(time.ns, base)) / 1e6;
                frame[part_of(time.name, tid, static_cast<pid_t>(g.host_tid.load()))] += ms;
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
                g.first_read.store(0);
                g.seen_read.store(0);
                g.answer_list.store(0);
                g.answer_framebuffer.store(0);
                g.answer_present.store(0);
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
                const int64_t pressed = g.pressed_at.exchange(0);
                const double first = static_cast<double>(g.first_read.load() - pressed) / 1e6;
                const double seen_ms = static_cast<double>(g.seen_read.load() - pressed) / 1e6;
                const double answered = static_cast<double>(g.answer_present.load() - pressed) / 1e6;
                polling_ms.push_back(first);
                input_path_ms.push_back(seen_ms - first);
                latency_ms.push_back(answered - first);
                to_list_ms.push_back(static_cast<double>(g.answer_list.load() - g.seen_read.load()) / 1e6);
                to_present_ms.push_back(static_cast<double>(g.answer_present.load() - g.answer_list.load()) / 1e6);
                SDL_JoystickSetVirtualButton(g_pad, kControllerB, 0);
                press_phase = 0;
                released_vi = static_cast<int64_t>(seen);
            }
        }
        g.measuring.store(false);
        vis = seen - first_vi;
    }
    g.stop.store(true);
    wait_for(g.stopped, std::chrono::seconds(20));
    boot::stop_runtime(runtime_main);

    const uint64_t updates = g.screen_updates.load();
    const uint64_t missing = vis > updates ? vis - updates : 0;
    state.counters["frames"] = static_cast<double>(vis);
    state.counters["cpu_median_ms"] = percentile(cpu_ms, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu_ms, 0.99);
    for (int p = 0; p < kParts; ++p) {
        state.counters[std::string(kPartNames[p]) + "_median_ms"] = percentile(parts[p], 0.5);
        state.counters[std::string(kPartNames[p]) + "_p99_ms"] = percentile(parts[p], 0.99);
    }
    state.counters["late_frames"] = static_cast<double>(g.late_updates.load() + missing);
    state.counters["presses"] = static_cast<double>(latency_ms.size());
    state.counters["unanswered"] = unanswered;
    state.counters["latency_median_ms"] = percentile(latency_ms, 0.5);
    state.counters["latency_p99_ms"] = percentile(latency_ms, 0.99);
    state.counters["input_path_p99_ms"] = percentile(input_path_ms, 0.99);
    state.counters["polling_median_ms"] = percentile(polling_ms, 0.5);
    state.counters["read_to_list_median_ms"] = percentile(to_list_ms, 0.5);
    state.counters["list_to_present_median_ms"] = percentile(to_present_ms, 0.5);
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
