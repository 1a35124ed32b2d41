// The application: set-up and shutdown, the workload path on the calling
// thread, the present thread ("RT64 Present") with its ring of four frames and
// its sync and timing, and the idle thread ("RT64 Idle") that can be parked.

#include "rt64/RT64.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rt64/Interpreter.h"
#include "rt64/Renderer.h"

namespace RT64 {

namespace {

// Set by SetRenderHooks. setup calls the init hook as its last step, the present thread calls the
// draw hook while its command list is still open, and end calls the deinit hook while the device
// still exists.
RenderHookInit g_init_hook = nullptr;
RenderHookDraw g_draw_hook = nullptr;
RenderHookDeinit g_deinit_hook = nullptr;
// Atomic, unlike the three above, so that it can be swapped while the present thread loads it in
// frame_unchanged.
std::atomic<RenderHookPrepare> g_prepare_hook{nullptr};

// Nanoseconds from a clock that does not jump when the system time is set, so the difference of
// two readings is a real duration.
int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* on_off(bool v) { return v ? "On" : "Off"; }

// The window events after which the window shows the frame again.
bool redraws_window(uint8_t window_event) {
    // An event that falls to the default, such as a plain move of the window, leaves the present
    // thread free to skip an identical frame.
    switch (window_event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// setup reads the init hook once, at its end, so the hooks have to be set before setup for the
// init hook to run.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    g_init_hook = init;
    g_draw_hook = draw;
    g_deinit_hook = deinit;
}

void SetRenderPrepareHook(RenderHookPrepare prepare) { g_prepare_hook.store(prepare); }

// Workload queue ------------------------------------------------------------

void WorkloadQueue::wait_for_completed(uint64_t id) {
    // The wait also ends when the queue stops, so a return during shutdown does not prove that the
    // workload was finished.
    std::unique_lock lock(mutex);
    completed_changed.wait(lock, [&] { return completed_id >= id || !running; });
}

// Parking blocks until the idle thread reports itself parked or the queue stops. Unparking returns
// at once, so parked can still read true for a moment. The predicate takes mutex while idle_mutex
// is held; the idle thread nests them the same way, and the reverse order elsewhere could
// deadlock.
void WorkloadQueue::set_idle_thread_parked(bool park) {
    std::unique_lock lock(idle_mutex);
    park_requested = park;
    idle_changed.notify_all();
    if (park && !parked) {
        idle_changed.wait(lock, [&] {
            std::lock_guard running_lock(mutex);
            return parked || !running;
        });
    }
}

bool WorkloadQueue::idle_thread_parked() {
    std::lock_guard lock(idle_mutex);
    return parked;
}

// The notify cuts short the idle thread's 50 ms wait, so new work starts without that delay.
void WorkloadQueue::set_idle_work_active(bool active) {
    std::lock_guard lock(idle_mutex);
    idle_work_active = active;
    idle_changed.notify_all();
}

// Present queue -------------------------------------------------------------

void PresentQueue::wait_for_presented(uint64_t id) {
    // Compares with >= because dropped frames are not reported themselves: if frames 5 and 6 give
    // way to 7, presented_id jumps from 4 to 7 and releases a waiter for 5. Shutdown ends the wait
    // too.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return presented_id >= id || !running; });
}

// Drops the oldest queued frame if a strictly later VI number replaces it; the caller must hold
// mutex. A frame numbered 0 is not dropped this way, and equal numbers do not supersede each
// other. The read index wraps, so in a ring of four, slot 3 is followed by slot 0.
bool PresentQueue::drop_superseded(uint64_t later) {
    if (count == 0 || ring[read].vi_number == 0 || later <= ring[read].vi_number)
        return false;
    read = (read + 1) % ring.size();
    --count;
    ++superseded;
    return true;
}

// A last_present of 0 means that no present has been seen yet, so the next one starts the clock
// and adds no sample.
void PresentQueue::clear_timing_window() {
    timing_count = 0;
    last_present = 0;
    interval_total = interval_min = interval_max = block_total = block_max = 0;
}

// Called by the present thread after each swap-chain present. The interval runs from the end of
// one present to the end of the next, and the block time is how long the call itself took.
// Nanoseconds divided by 1e6 give milliseconds: 16,700,000 becomes 16.7.
void PresentQueue::record_present_timing(int64_t start, int64_t end) {
    if (!present_timing)
        return;
    if (last_present == 0) {
        last_present = end;
        return;
    }
    const double interval = double(end - last_present) / 1e6, block = double(end - start) / 1e6;
    // The minimum is reset to 0, so the first sample has to replace it; a plain min would stay at
    // 0. The maximum can grow from 0 without such a case.
    interval_min = timing_count == 0 ? interval : std::min(interval_min, interval);
    interval_max = std::max(interval_max, interval);
    interval_total += interval;
    block_total += block;
    block_max = std::max(block_max, block);
    ++timing_count;
    last_present = end;
    if (timing_count == 600) {
        std::fprintf(stderr,
                     "RT64 present timing: vsync=%s presents=%u interval_ms mean=%.3f min=%.3f max=%.3f "
                     "present_block_ms mean=%.3f max=%.3f\n",
                     on_off(active_sync.load()), timing_count, interval_total / timing_count, interval_min,
                     interval_max, block_total / timing_count, block_max);
        // Clearing also zeroes last_present. Putting it back lets the next present count as the
        // first interval of the new window instead of merely restarting the clock.
        const int64_t keep = last_present;
        clear_timing_window();
        last_present = keep;
    }
}

// Application ---------------------------------------------------------------

Application::Application(const Core& core, const ApplicationConfiguration& configuration)
    : core_(core),
      configuration_(configuration),
      draw_list_(std::make_unique<DrawList>()),
      pack_store_(std::make_unique<TexturePackStore>()) {}

// end does nothing once set_up_ is false, so an earlier explicit call to end, or a setup that
// failed, is fine here.
Application::~Application() { end(); }

// Builds everything in order of dependence: interface, device, queues, renderer, interpreter, swap
// chain, and last the two threads that use them. Each failure leaves its reason in setup_error_
// and returns before set_up_ becomes true, so presentVI ignores frames after it.
Application::SetupResult Application::setup(uint32_t) {
    chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    if (userConfig.graphicsAPI == UserConfiguration::GraphicsAPI::D3D12 ||
        userConfig.graphicsAPI == UserConfiguration::GraphicsAPI::Metal) {
        setup_error_ = "Only Vulkan is available on this system";
        return SetupResult::InvalidGraphicsAPI;
    }
    if (core_.RDRAM == nullptr) {
        setup_error_ = "No RDRAM was given to the renderer";
        return SetupResult::GraphicsAPIFailure;
    }
    plume::RenderInterfaceDesc desc;
    desc.validation = configuration_.validation;
    desc.prefer_software = configuration_.preferSoftware;
    if (core_.window) {
        // SDL is asked twice: first for the number of extensions, then for the names, once the
        // array has room for them. Without a window no instance extensions are requested here.
        unsigned count = 0;
        SDL_Vulkan_GetInstanceExtensions(core_.window, &count, nullptr);
        std::vector<const char*> names(count);
        if (count && SDL_Vulkan_GetInstanceExtensions(core_.window, &count, names.data()))
            for (const char* n : names)
                desc.instance_extensions.emplace_back(n);
    }
    render_interface = plume::create_vulkan_interface(desc);
    if (!render_interface) {
        setup_error_ = "No Vulkan 1.3 driver is installed (a GPU driver, or mesa-vulkan-drivers for the CPU renderer)";
        return SetupResult::GraphicsDeviceNotFound;
    }
    device = render_interface->create_device();
    if (!device) {
        // The error text belongs to the interface, so it is copied before the interface is
        // released.
        setup_error_ = "No compatible Vulkan device: " + render_interface->last_error();
        render_interface.reset();
        return SetupResult::GraphicsDeviceNotFound;
    }
    // Three queues by purpose: workloads and idle rounds, presents, and the copying or remaking of
    // targets.
    workload_gpu_queue = device->create_command_queue();
    present_gpu_queue = device->create_command_queue();
    framebuffer_gpu_queue = device->create_command_queue();
    renderer_ = std::make_unique<Renderer>(device.get(), &shared, core_.RDRAM, core_.RDRAM_SIZE);
    if (!renderer_->init()) {
        setup_error_ = "The renderer's pipelines could not be built";
        renderer_.reset();
        device.reset();
        render_interface.reset();
        return SetupResult::GraphicsAPIFailure;
    }
    texture_cache_ = std::make_unique<TextureCache>(configuration_.textureCacheSlots);
    // Remembered so that updateUserConfig can tell a real change of format from a repeated
    // setting.
    applied_color_format_ = colorTargetFormat();
    renderer_->set_color_mode(applied_color_format_, consoleColor());
    interpreter_ = std::make_unique<Interpreter>(core_.RDRAM, core_.RDRAM_SIZE, texture_cache_.get());
    interpreter_->set_texture_packs(pack_store_.get());
    renderer_->set_texture_packs(pack_store_.get());
    interpreter_->set_microcode(microcode_);
    if (core_.window) {
        swap_chain_ = device->create_swap_chain(core_.window, 3);
        // The watch compares events with this ID, so it is stored before the watch is added.
        window_id_ = SDL_GetWindowID(core_.window);
        SDL_AddEventWatch(window_event_watch, this);
    }
    present_list_ = device->create_command_list();
    present_fence_ = device->create_command_fence();
    idle_list_ = device->create_command_list();
    idle_fence_ = device->create_command_fence();
    present_queue.present_timing = presentTiming;
    {
        // Both running flags must be true before the threads start, since each loop returns as
        // soon as it finds its flag false.
        std::lock_guard lock(workload_queue.mutex);
        workload_queue.running = true;
    }
    {
        std::lock_guard lock(present_queue.mutex);
        present_queue.running = true;
    }
    present_thread_ = std::thread([this] { present_thread_loop(); });
    idle_thread_ = std::thread([this] { idle_thread_loop(); });
    set_up_ = true;
    if (g_init_hook)
        g_init_hook(render_interface.get(), device.get());
    return SetupResult::Success;
}

// Stops in the reverse sense of setup: flags down, waiters woken, threads joined, GPU idle, and
// only then are resources released. A second call returns at the first test.
void Application::end() {
    if (!set_up_)
        return;
    set_up_ = false;
    // Once this returns the watch runs no more (SDL calls watches under the
    // lock this takes).
    if (core_.window)
        SDL_DelEventWatch(window_event_watch, this);
    {
        // The flag changes under the mutex its waiters use. Otherwise a thread could test the old
        // value, miss the notify that follows and sleep on.
        std::lock_guard lock(present_queue.mutex);
        present_queue.running = false;
    }
    present_queue.changed.notify_all();
    {
        std::lock_guard lock(workload_queue.mutex);
        workload_queue.running = false;
    }
    workload_queue.completed_changed.notify_all();
    {
        // running is guarded by the other mutex, so taking idle_mutex here makes sure the idle
        // thread is not between its test and its sleep. A parked idle thread waits without a
        // timeout and would miss the wake-up for good, and the join below would hang.
        std::lock_guard lock(workload_queue.idle_mutex);
        workload_queue.idle_changed.notify_all();
    }
    if (present_thread_.joinable())
        present_thread_.join();
    if (idle_thread_.joinable())
        idle_thread_.join();
    if (device)
        device->wait_idle();
    // Runs after the present thread has ended and the GPU is idle, so the hook can free what its
    // draws used while the device is still there.
    if (g_deinit_hook)
        g_deinit_hook();
    {
        std::lock_guard lock(shared.history_mutex);
        shared.history.clear();
    }
    // From here on, what was made from the device goes before the device, and the device before
    // the interface. The framebuffers go before the swap chain whose images they refer to.
    swap_framebuffers_.clear();
    swap_chain_.reset();
    present_list_.reset();
    present_fence_.reset();
    idle_list_.reset();
    idle_fence_.reset();
    renderer_.reset();
    interpreter_.reset();
    texture_cache_.reset();
    shared.targets.clear();
    workload_gpu_queue.reset();
    present_gpu_queue.reset();
    framebuffer_gpu_queue.reset();
    device.reset();
    render_interface.reset();
}

// The desktop variant keeps the current display mode and stretches the window over it; 0 returns
// to a normal window. The choice is remembered even without a window.
void Application::setFullScreen(bool full_screen) {
    full_screen_ = full_screen;
    if (core_.window)
        SDL_SetWindowFullscreen(core_.window, full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Whole-number factor applied to the size of render targets. Manual rounds to the nearest and
// holds 1 to 16, so 2.5 gives 3. The window mode rounds up to cover the height in steps of 240
// lines: 720 gives 3, and 1080 gives (1080 + 239) / 240 = 5. A height of 0, as without a swap
// chain, gives 1.
uint32_t Application::resolutionScale() const {
    switch (userConfig.resolution) {
        case UserConfiguration::Resolution::Original:
            return 1;
        case UserConfiguration::Resolution::Manual:
            return static_cast<uint32_t>(std::clamp<long>(std::lround(userConfig.resolutionMultiplier), 1, 16));
        case UserConfiguration::Resolution::WindowIntegerScale: {
            const uint32_t h = swapChainHeight();
            return h == 0 ? 1 : std::max(1u, (h + 239) / 240);
        }
    }
    return 1;
}

namespace {
// In the supported mask, the bit with value n stands for n samples. The wanted count is halved
// until its bit is set: 8 wanted with mask 5 (1 and 4) gives 4. One sample is accepted without a
// test, so the loop ends.
uint32_t samples_for(UserConfiguration::Antialiasing aa, uint32_t supported) {
    uint32_t wanted = aa == UserConfiguration::Antialiasing::MSAA2X   ? 2
                      : aa == UserConfiguration::Antialiasing::MSAA4X ? 4
                      : aa == UserConfiguration::Antialiasing::MSAA8X ? 8
                                                                      : 1;
    while (wanted > 1 && !(supported & wanted))
        wanted >>= 1;
    return wanted;
}
}  // namespace

// Colour and depth are drawn together, so a count must be supported by both formats. With masks 7
// and 5 the common mask is 5, and a wish for 2 samples falls back to 1.
uint32_t Application::renderSampleCount() const {
    return samples_for(userConfig.antialiasing, sampleCountsSupported(colorTargetFormat()) &
                                                    sampleCountsSupported(plume::RenderFormat::D32_FLOAT));
}

// Capped by the resolution scale so that downsampling does not shrink the picture below its
// original size: a multiplier of 4 at scale 2 becomes 2. Values under 1 count as 1.
uint32_t Application::downsampleFactor() const {
    return static_cast<uint32_t>(
        std::clamp<int>(userConfig.downsampleMultiplier, 1, static_cast<int>(resolutionScale())));
}

plume::RenderFormat Application::colorTargetFormat() const {
    return highPrecisionFramebuffer() ? plume::RenderFormat::R16G16B16A16_FLOAT : plume::RenderFormat::R8G8B8A8_UNORM;
}

// Holds gpu_access_mutex so that no workload, present or idle round uses the targets while they
// are remade. Before setup there is no renderer and the call does nothing; setup reads the
// configuration itself.
void Application::updateUserConfig(bool rebuild_targets) {
    if (!renderer_)
        return;
    std::lock_guard lock(gpu_access_mutex);
    // A new colour format remakes the targets whether asked or not; otherwise
    // targets without a rebuild are remade one by one when next drawn into.
    const plume::RenderFormat format = colorTargetFormat();
    // Compared before applied_color_format_ is overwritten below, or a change could not be seen.
    const bool format_changed = format != applied_color_format_;
    renderer_->set_color_mode(format, consoleColor());
    applied_color_format_ = format;
    if (rebuild_targets || format_changed)
        renderer_->refresh_targets(resolutionScale(), renderSampleCount(), framebuffer_gpu_queue.get());
    picture_changed();
}

void Application::updateMultisampling() { updateUserConfig(true); }

void Application::updatePresentationMode() {
    std::lock_guard lock(present_queue.mutex);
    present_queue.changed.notify_all();
}

// Scans at most 2 KB of the data section, cut short at the end of RDRAM. Text that matches neither
// family leaves the kind as it was.
void Application::setMicrocode(uint32_t ucode_address, uint32_t ucode_data_address) {
    // The microcode's data section names its family: the F3DEX family's
    // version text begins "RSP Gfx ucode F3DEX", the older one "RSP SW Version".
    const uint8_t* rdram = core_.RDRAM;
    const uint32_t size = core_.RDRAM_SIZE;
    // Keeps the low 26 bits, which turns a CPU address into an RDRAM offset: 0x80123456 becomes
    // 0x00123456.
    const uint32_t start = ucode_data_address & 0x03FFFFFF;
    if (rdram && start < size) {
        const uint32_t length = std::min<uint32_t>(0x800, size - start);
        std::string text(length, '\0');
        // RDRAM is held as 32-bit words in the host's little-endian order, so the console's byte n
        // is found at n ^ 3: bytes 0, 1, 2, 3 are read from 3, 2, 1, 0.
        for (uint32_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(rdram[(start + i) ^ 3]);
        // This test must come first: "F3DEX" also contains "F3D", which the branch below would
        // accept as the older family.
        if (text.find("F3DEX") != std::string::npos || text.find("F3DLX") != std::string::npos) {
            setMicrocodeKind(Microcode::F3DEX);
        } else if (text.find("RSP SW Version") != std::string::npos || text.find("F3D") != std::string::npos) {
            setMicrocodeKind(Microcode::F3D);
        }
    }
    (void)ucode_address;
    if (interpreter_)
        interpreter_->set_microcode(microcode_);
}

void Application::resetDisplayLists() {
    if (interpreter_)
        interpreter_->reset_rsp();
}

// Works in two steps: the interpreter turns the display list into draw operations on the CPU, then
// the renderer runs them under gpu_access_mutex. Presents can go on during the first step.
// draw_list_ is reused by interpretDisplayLists and fillRectangle without a lock, so these calls
// belong on one thread.
void Application::processDisplayLists(uint32_t dl_address, const uint8_t* copy, uint32_t copy_size) {
    if (!renderer_)
        return;
    DrawList& list = *draw_list_;
    list.clear();
    interpreter_->set_microcode(microcode_);
    interpreter_->set_report_texture_hashes(userConfig.developerMode);
    interpreter_->begin_workload();
    interpreter_->set_list_copy(dl_address, copy, copy_size);
    interpreter_->run(dl_address, list);
    // The copy belongs to the caller, so the interpreter is made to let go of its pointer before
    // this method returns.
    interpreter_->set_list_copy(0, nullptr, 0);
    beginWorkload();
    {
        std::lock_guard lock(gpu_access_mutex);
        const uint32_t samples = renderSampleCount();
        renderer_->execute(list, *texture_cache_, resolutionScale(), samples, workload_gpu_queue.get());
        picture_changed();
        // Records a framebuffer for each target the list selected, and remembers the last one that
        // exists as the current colour image. Selections without a target are passed over.
        for (const DrawOp& op : list.ops)
            if (op.type == OpType::SetTarget) {
                RenderTarget* t = shared.targets.find(op.color);
                if (t)
                    shared.framebuffers.get_or_create(op.color.address, op.color.pixel_size, op.color.width, t->height);
                if (t) {
                    last_color_image_ = op.color;
                    last_color_height_ = t->height;
                }
            }
    }
    endWorkload();
}

// Interprets without drawing and returns the number of operations. Unlike processDisplayLists it
// resets the RSP state first, so the result does not depend on the lists before it, and it changes
// no workload IDs.
size_t Application::interpretDisplayLists(uint32_t dl_address) {
    if (!interpreter_)
        return 0;
    DrawList& list = *draw_list_;
    list.clear();
    interpreter_->set_microcode(microcode_);
    interpreter_->reset_rsp();
    interpreter_->begin_workload();
    interpreter_->run(dl_address, list);
    return list.ops.size();
}

// The ID rises here and completed_id follows in endWorkload. A frame queued by presentVI carries
// the newest submitted ID.
void Application::beginWorkload() {
    std::lock_guard lock(workload_queue.mutex);
    ++workload_queue.submitted_id;
}

void Application::endWorkload() {
    {
        std::lock_guard lock(workload_queue.mutex);
        workload_queue.completed_id = workload_queue.submitted_id;
    }
    workload_queue.completed_changed.notify_all();
}

// Packs the arguments into an RDP command as a display list would hold it: format at bit 21, size
// at bit 19, width less one in the low 12 bits. Format 0, size 2 and width 320 give 0xFF10013F.
void Application::setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    if (!interpreter_)
        return;
    // The command sets state, so whatever is put in this list is not drawn.
    static DrawList unused;
    interpreter_->rdp_command(0xFF000000u | (fmt & 7) << 21 | (siz & 3) << 19 | ((width - 1) & 0xFFF), address, unused);
}

void Application::setOtherMode(uint32_t high, uint32_t low) {
    if (!interpreter_)
        return;
    static DrawList unused;
    interpreter_->rdp_command(0xEF000000u | (high & 0x00FFFFFF), low, unused);
}

// Draws one rectangle outside a display list, with a single sample whatever the antialiasing
// setting. The lower right corner goes into the first word and the upper left into the second, 12
// bits each: lrx 1276 and lry 956 give 0xF64FC3BC. The workload IDs do not move, so
// wait_for_completed does not cover it.
void Application::fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    if (!renderer_)
        return;
    DrawList& list = *draw_list_;
    list.clear();
    interpreter_->begin_workload();
    interpreter_->rdp_command(0xF6000000u | uint32_t(lrx & 0xFFF) << 12 | uint32_t(lry & 0xFFF),
                              uint32_t(ulx & 0xFFF) << 12 | uint32_t(uly & 0xFFF), list);
    std::lock_guard lock(gpu_access_mutex);
    renderer_->execute(list, *texture_cache_, resolutionScale(), 1, workload_gpu_queue.get());
    picture_changed();
}

// The exchange returns the old value, so setting the same state again does not force a redraw.
void Application::setPlaceholderPicture(bool placeholder) {
    if (placeholder_.exchange(placeholder) != placeholder)
        picture_changed();
}

// SDL ignores the result of an event watch, so 0 has no effect on the event. The ID test keeps
// events of other windows from causing redraws.
int Application::window_event_watch(void* application, SDL_Event* event) {
    auto* self = static_cast<Application*>(application);
    if (event->type == SDL_WINDOWEVENT && event->window.windowID == self->window_id_ &&
        redraws_window(event->window.event))
        self->picture_changed();
    return 0;
}

// Decides whether a placeholder frame can be skipped because picture count, overlay and window
// size all match the last one. Two frames at count 7 and 1280 x 720 with the same overlay are
// drawn once; a count of 8 draws again. If the prepare hook cannot describe the overlay, the frame
// is drawn and the next one is drawn as well.
bool Application::frame_unchanged(uint32_t width, uint32_t height) {
    // The game's own picture is presented every frame: the UI's pass then runs
    // whole in the draw hook, with no preparation that would only be repeated.
    if (!placeholder_.load()) {
        last_frame_valid_ = false;
        return false;
    }
    // The count is read before the hook runs, so a change made meanwhile differs from the stored
    // key and is caught at the next frame.
    FrameKey key{picture_changes_.load(), 0, width, height};
    const RenderHookPrepare prepare = g_prepare_hook.load();
    const bool overlay_known = prepare == nullptr || prepare(width, height, &key.overlay);
    if (overlay_known && last_frame_valid_ && key == last_frame_) {
        frames_left_out_.fetch_add(1);
        return true;
    }
    last_frame_valid_ = overlay_known;
    last_frame_ = key;
    return false;
}

void Application::clearTexturePacks() {
    picture_changed();
    texture_packs_.clear();
    pack_store_->clear();
    if (interpreter_)
        interpreter_->set_texture_packs(pack_store_.get());
}

void Application::loadTexturePacks(const std::vector<TexturePackLocation>& packs) {
    picture_changed();
    texture_packs_ = packs;
    // The images are read here, on the graphics thread between display lists
    // (only that thread's workloads read the store, so presents go on); the
    // GPU takes its copy before the next workload draws.
    pack_store_->load(packs);
    if (interpreter_)
        interpreter_->set_texture_packs(pack_store_.get());
}

size_t Application::texturePackImages() const { return pack_store_->size(); }

std::array<uint32_t, VI_REGISTER_COUNT> Application::viRegisters() const { return vi_copy_; }
void Application::setViRegisters(const std::array<uint32_t, VI_REGISTER_COUNT>& vi) { vi_copy_ = vi; }
RdpState& Application::rdpState() {
    // Returned when there is no interpreter, so that callers get a valid reference; no drawing
    // reads what they write there.
    static RdpState none;
    return interpreter_ ? interpreter_->rdp : none;
}
TextureCache::Stats Application::textureCacheStats() const {
    return texture_cache_ ? texture_cache_->stats() : TextureCache::Stats{};
}
uint64_t Application::textureUploads() const { return renderer_ ? renderer_->texture_uploads() : 0; }

const InputReport& Application::inputReport() const {
    static InputReport none;
    return interpreter_ ? interpreter_->report : none;
}

void Application::setRdpState(const RdpState& state) {
    if (!interpreter_)
        return;
    // The state is replaced from outside the command stream, so the interpreter has to be told
    // afterwards that it changed.
    interpreter_->rdp = state;
    interpreter_->invalidate_rdp();
}

void Application::resetRdpState() {
    if (interpreter_)
        interpreter_->reset_rdp();
}

void Application::clearFramebuffers() {
    if (!renderer_)
        return;
    // Targets, framebuffer records and the last colour image are dropped under one lock, so a
    // present does not see some gone and others left.
    std::lock_guard lock(gpu_access_mutex);
    renderer_->discard_targets();
    picture_changed();
    shared.framebuffers.clear();
    last_color_image_ = FramebufferKey{};
    last_color_height_ = 0;
}

void Application::clearInputReport() {
    if (interpreter_)
        interpreter_->report = InputReport{};
}

// Takes the register values now, so later writes by the game do not alter a frame already queued.
// A register without a pointer reads as 0.
void Application::updateScreen(uint64_t vi_number) {
    std::array<uint32_t, VI_REGISTER_COUNT> vi{};
    for (uint32_t i = 0; i < VI_REGISTER_COUNT; ++i)
        vi[i] = core_.VI[i] ? *core_.VI[i] : 0;
    presentVI(vi, vi_number);
}

// Producer side of the ring. It can block the caller while the ring is full, which keeps the game
// from running far ahead of the display.
void Application::presentVI(const std::array<uint32_t, VI_REGISTER_COUNT>& vi, uint64_t vi_number) {
    vi_copy_ = vi;
    if (!set_up_)
        return;
    std::unique_lock lock(present_queue.mutex);
    // A full ring waits for the present, unless its oldest frame is
    // superseded by this one: then that frame gives way at once.
    present_queue.changed.wait(lock, [&] {
        // The order of the tests matters, because drop_superseded changes the ring: it is reached
        // only when the ring is full and still running. Dropping the oldest frame frees the very
        // slot that write points to.
        return present_queue.count < present_queue.ring.size() || !present_queue.running ||
               present_queue.drop_superseded(vi_number);
    });
    if (!present_queue.running)
        return;
    PresentQueue::Entry& entry = present_queue.ring[present_queue.write];
    entry.vi = vi;
    entry.vi_number = vi_number;
    {
        // Taken while the present queue's mutex is held. Code that needs both must take them in
        // this order.
        std::lock_guard workload_lock(workload_queue.mutex);
        entry.workload_id = workload_queue.submitted_id;
    }
    entry.present_id = ++present_queue.submitted_id;
    present_queue.write = (present_queue.write + 1) % present_queue.ring.size();
    ++present_queue.count;
    // One condition serves the present thread, a producer facing a full ring and
    // wait_for_presented, so waking a single waiter could pick the wrong one.
    present_queue.changed.notify_all();
}

void Application::present_thread_loop() {
    pthread_setname_np(pthread_self(), "RT64 Present");
    while (true) {
        PresentQueue::Entry entry;
        {
            std::unique_lock lock(present_queue.mutex);
            present_queue.changed.wait(lock, [&] { return present_queue.count > 0 || !present_queue.running; });
            // Tested before the ring is read, so frames still queued at shutdown are abandoned.
            if (!present_queue.running)
                return;
            // Catches up after a slow present: with VI numbers 5, 6 and 7 queued, 5 and 6 are
            // dropped and 7 is shown. Equal numbers or a 0 stop the skipping.
            while (present_queue.count > 1 &&
                   present_queue.drop_superseded(
                       present_queue.ring[(present_queue.read + 1) % present_queue.ring.size()].vi_number)) {
            }
            // Copied out so that its slot can be refilled while the frame is being drawn.
            entry = present_queue.ring[present_queue.read];
            present_queue.read = (present_queue.read + 1) % present_queue.ring.size();
            --present_queue.count;
            // The exchange takes a request once and leaves -1 for none; of several requests
            // between two frames the last one counts. It is applied here, between presents, while
            // this thread is not using the swap chain.
            const int32_t requested = present_queue.requested_sync.exchange(-1);
            if (requested == 0 || requested == 1) {
                if (swap_chain_)
                    swap_chain_->set_vsync_enabled(requested != 0);
                if (configuration_.verbose)
                    std::fprintf(stderr, "RT64 presentation sync: requested %s\n", on_off(requested != 0));
            }
        }
        // Runs without the queue's mutex, so the game can queue further frames meanwhile.
        present_entry(entry);
        {
            std::lock_guard lock(present_queue.mutex);
            // Set even if present_entry left the frame out or lost the swap chain, since waiters
            // would otherwise hang on a frame that is not coming.
            present_queue.presented_id = entry.present_id;
            present_queue.presented_workload_id = entry.workload_id;
        }
        present_queue.changed.notify_all();
    }
}

void Application::present_entry(const PresentQueue::Entry& entry) {
    // Held until the GPU has finished the picture, so workloads cannot change a target while it is
    // being shown.
    std::lock_guard gpu(gpu_access_mutex);
    const ViFramebuffer vi = compute_vi_framebuffer(entry.vi);
    const uint32_t scale = resolutionScale();
    const uint32_t downsample = downsampleFactor();
    const bool expand = userConfig.aspectRatio == UserConfiguration::AspectRatio::Expand;
    plume::RenderCommandList* list = present_list_.get();
    plume::RenderCommandFence* fence = present_fence_.get();
    if (swap_chain_) {
        if (swap_chain_->needs_resize()) {
            // The framebuffers refer to the old images and must go before the resize. If it fails,
            // this frame is given up and they are made again later.
            swap_framebuffers_.clear();
            if (!swap_chain_->resize())
                return;
            picture_changed();
        }
        const bool vsync = swap_chain_->is_vsync_enabled();
        // A change of sync mode restarts the timing window, so that one report does not mix
        // intervals of both modes.
        if (present_queue.reported_sync != int32_t{vsync}) {
            present_queue.active_sync.store(vsync);
            present_queue.reported_sync = vsync;
            if (configuration_.verbose)
                std::fprintf(stderr, "RT64 presentation sync: active %s\n", on_off(vsync));
            present_queue.clear_timing_window();
        }
        // Decided before an image is acquired, because an acquired image would have to be
        // presented.
        if (frame_unchanged(swap_chain_->width(), swap_chain_->height()))
            return;
        uint32_t index = 0;
        if (!swap_chain_->acquire_texture(&index)) {
            // frame_unchanged has already stored this frame as shown. Without this reset an
            // identical next frame would be left out and the window would keep its old content.
            last_frame_valid_ = false;
            swap_framebuffers_.clear();
            swap_chain_->resize();
            return;
        }
        plume::RenderTexture* image = swap_chain_->get_texture(index);
        // One framebuffer per swap-chain image, made once (again after a resize).
        if (swap_framebuffers_.size() != swap_chain_->get_texture_count()) {
            swap_framebuffers_.clear();
            for (uint32_t i = 0; i < swap_chain_->get_texture_count(); ++i) {
                plume::RenderFramebufferDesc desc;
                desc.colors = {swap_chain_->get_texture(i)};
                swap_framebuffers_.push_back(device->create_framebuffer(desc));
            }
        }
        plume::RenderFramebuffer* fb = swap_framebuffers_[index].get();
        list->begin();
        renderer_->draw_picture(list, image, fb, vi, downsample, expand, present_gpu_queue.get());
        // Drawn after the game's picture and so on top of it, and before the barrier that makes
        // the image ready to present.
        if (g_draw_hook)
            g_draw_hook(list, fb);
        list->barrier(image, plume::RenderTextureLayout::PRESENT);
        list->end();
        present_gpu_queue->execute_command_lists({list}, fence, swap_chain_.get());
        // Started after the submission, so the block time covers the present call alone.
        const int64_t start = steady_now();
        swap_chain_->present(index);
        presented_frames_.fetch_add(1);
        const int64_t end = steady_now();
        present_queue.record_present_timing(start, end);
        // The one command list and fence serve each present, so the GPU must be done before the
        // next begin. Waiting after the timing is recorded keeps the GPU's work out of the block
        // time.
        present_gpu_queue->wait_for_command_fence(fence);
    } else {
        plume::RenderFramebuffer* fb = nullptr;
        // Headless, the picture is shown at the render scale divided by the downsampling.
        const uint32_t w = ((vi.width ? vi.width : 320) * scale + downsample - 1) / downsample;
        // Rounds up, so an uneven division loses no line: 237 lines at scale 3 with downsampling 2
        // give (711 + 1) / 2 = 356. A VI height of 0 counts as 240.
        const uint32_t h = ((vi.height ? vi.height : 240) * scale + downsample - 1) / downsample;
        plume::RenderTexture* output = renderer_->offscreen_output(w, h, &fb);
        list->begin();
        renderer_->draw_picture(list, output, fb, vi, downsample, true, present_gpu_queue.get());
        if (g_draw_hook)
            g_draw_hook(list, fb);
        list->end();
        present_gpu_queue->execute_command_lists({list}, fence);
        present_gpu_queue->wait_for_command_fence(fence);
    }
    std::lock_guard history(shared.history_mutex);
    // Keeps the four latest frames, oldest first. Frames that returned early above do not get
    // here.
    if (shared.history.size() >= 4)
        shared.history.erase(shared.history.begin());
    shared.history.push_back({entry.vi, nullptr});
}

// Each round goes through the same steps: wait for work, park if asked, stop if the queue has
// ended, then submit. Parking is checked even while work is active, so a request is met after the
// current round at the latest.
void Application::idle_thread_loop() {
    pthread_setname_np(pthread_self(), "RT64 Idle");
    auto running = [&] {
        std::lock_guard lock(workload_queue.mutex);
        return workload_queue.running;
    };
    while (true) {
        bool work = false;
        {
            std::unique_lock lock(workload_queue.idle_mutex);
            while (!workload_queue.idle_work_active) {
                if (workload_queue.park_requested)
                    break;
                if (!running())
                    break;
                workload_queue.idle_changed.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (workload_queue.park_requested) {
                // The notify releases set_idle_thread_parked. The wait after it has no timeout and
                // relies on the notifies from there and from end.
                workload_queue.parked = true;
                workload_queue.idle_changed.notify_all();
                workload_queue.idle_changed.wait(lock, [&] { return !workload_queue.park_requested || !running(); });
                workload_queue.parked = false;
            }
            if (!running())
                return;
            work = workload_queue.idle_work_active;
        }
        if (work) {
            // Only tries the lock, so idle work gives way to a workload or present that holds the
            // GPU. A failed try does not count as a round.
            if (gpu_access_mutex.try_lock()) {
                idle_list_->begin();
                idle_list_->end();
                workload_gpu_queue->execute_command_lists({idle_list_.get()}, idle_fence_.get());
                workload_gpu_queue->wait_for_command_fence(idle_fence_.get());
                gpu_access_mutex.unlock();
                std::lock_guard lock(workload_queue.idle_mutex);
                ++workload_queue.idle_rounds;
            }
            // Sleeps with both locks released, which gives other threads a chance at the GPU
            // between rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool Application::readbackTarget(const FramebufferKey& key, uint32_t height, std::vector<uint8_t>& out) {
    if (!renderer_)
        return false;
    std::lock_guard lock(gpu_access_mutex);
    RenderTarget* t = shared.targets.find(key);
    if (!t)
        return false;
    return renderer_->read_rdram(t, height, out, framebuffer_gpu_queue.get());
}

// The size returned is in rendered pixels: a target 320 wide at scale 4 reports 1280. Width and
// height are written only on success.
bool Application::readbackTargetRGBA(const FramebufferKey& key, std::vector<uint8_t>& rgba, uint32_t* width,
                                     uint32_t* height) {
    if (!renderer_)
        return false;
    std::lock_guard lock(gpu_access_mutex);
    RenderTarget* t = shared.targets.find(key);
    if (!t || !renderer_->read_rgba(t, rgba, framebuffer_gpu_queue.get()))
        return false;
    *width = t->key.width * t->scale;
    *height = t->height * t->scale;
    return true;
}

// Puts an image in RDRAM form into the target, making the target with one sample if it is not
// there yet. The picture is marked as changed so that a still frame is redrawn with it.
bool Application::uploadTarget(const FramebufferKey& key, uint32_t height, const uint8_t* rdram_image, size_t size) {
    if (!renderer_)
        return false;
    std::lock_guard lock(gpu_access_mutex);
    bool created = false;
    RenderTarget* t =
        shared.targets.get_or_create(device.get(), key, height, resolutionScale(), 1, applied_color_format_, &created);
    if (!t)
        return false;
    renderer_->upload_rdram(t, rdram_image, size, framebuffer_gpu_queue.get());
    picture_changed();
    return true;
}

// Works headless only, since with a swap chain the picture goes to the window's images instead.
bool Application::readbackPresented(std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height) {
    if (!renderer_ || swap_chain_)
        return false;
    // Waits before taking gpu_access_mutex: the present thread needs that lock to finish its
    // frames, so the other order would deadlock.
    present_queue.wait_for_presented(present_queue.submitted_id);
    std::lock_guard lock(gpu_access_mutex);
    return renderer_->read_output(rgba, width, height, framebuffer_gpu_queue.get());
}

bool Application::sampleLocationsSupported() const { return device && device->get_capabilities().sample_locations; }
uint32_t Application::sampleCountsSupported(plume::RenderFormat format) const {
    // Without a device the mask is 1, meaning a single sample, which is what samples_for falls
    // back to.
    return device ? device->get_sample_counts_supported(format) : 1;
}
bool Application::vsyncOffSupported() const { return device && device->get_capabilities().vsync_off; }
uint32_t Application::displayRefreshRate() const { return swap_chain_ ? swap_chain_->refresh_rate() : 0; }
// 0 means there is no swap chain; resolutionScale turns that into a scale of 1.
uint32_t Application::swapChainHeight() const { return swap_chain_ ? swap_chain_->height() : 0; }
bool Application::highPrecisionFramebuffer() const {
    return userConfig.internalColorFormat == UserConfiguration::InternalColorFormat::High;
}

}  // namespace RT64
