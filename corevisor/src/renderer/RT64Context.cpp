// The renderer context: construction on the kit, the graphics settings in the
// kit's terms, display lists, synthetic workloads, screen updates with their
// timing line, and the drain, park and resume of quiescence.

#include "corevisor/src/renderer/RT64Context.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corevisor/src/error_handling/ErrorHandling.h"
#include "corevisor/src/renderer/TexturePacks.h"
#include "corevisor/src/vi/Vi.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/verbosity/Verbosity.h"

namespace reluxui::renderer {

namespace {

using UC = RT64::UserConfiguration;

// The RCP registers and buffers handed to the kit: the kit's own, not the
// RSP memory of the audio microcode.
uint32_t MI_INTR_REG = 0, DPC_START_REG = 0, DPC_END_REG = 0, DPC_CURRENT_REG = 0, DPC_STATUS_REG = 0,
         DPC_CLOCK_REG = 0, DPC_BUFBUSY_REG = 0, DPC_PIPEBUSY_REG = 0, DPC_TMEM_REG = 0;
// Static because the kit is handed pointers to these buffers, not copies. They outlive each
// context and are shared by successive ones.
uint8_t rom_header[64] = {};
uint8_t dmem[4096] = {};
uint8_t imem[4096] = {};

// Written by every successful construction (graphics thread, before the game
// starts), read later by the settings page.
uint32_t max_msaa = 0;
bool sample_positions_supported = false;
bool high_precision_fb_enabled = false;

// A copy of the caller's hooks, read without a lock. The vsync and MSAA hooks are called only
// during construction, so they must be set before it; the refresh-rate hook is looked up again
// when the rate changes.
SettingsPageHooks g_settings;
void (*g_hook_registrar)() = nullptr;

// Keeps the low 26 bits, which turns a game address such as 0x80123456 into the RDRAM offset
// 0x00123456.
constexpr uint32_t kAddressMask = 0x03FFFFFF;

// The steady clock does not jump with the system time, so differences between two readings are not
// negative.
int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* on_off(bool value) { return value ? "On" : "Off"; }

// Writes and flushes the message before leaving, so it is out whatever the exit path does with
// open streams. Being noreturn, it lets the mapping functions end without a return value.
[[noreturn]] void unhandled(const char* what) {
    std::fprintf(stderr, "Unhandled `%s` ?\n", what);
    std::fflush(stderr);
    corevisor::error_handling::quick_exit(__FILE__, __LINE__, what, 1);
}

// update_config stops early when this returns true, so a setting missing from the comparison would
// not be applied when it alone changes.
bool same_settings(const cr::GraphicsConfig& a, const cr::GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.res_option == b.res_option && a.wm_option == b.wm_option &&
           a.hr_option == b.hr_option && a.api_option == b.api_option && a.ar_option == b.ar_option &&
           a.msaa_option == b.msaa_option && a.rr_option == b.rr_option && a.hpfb_option == b.hpfb_option &&
           a.rr_manual_value == b.rr_manual_value && a.ds_option == b.ds_option && a.vsync_option == b.vsync_option;
}

}  // namespace

void set_settings_page_hooks(const SettingsPageHooks& hooks) { g_settings = hooks; }
void set_render_hook_registrar(void (*registrar)()) { g_hook_registrar = registrar; }

// These three keep their earlier values when a later construction fails, because the constructor
// returns before it writes them.
uint32_t RT64MaxMSAA() { return max_msaa; }
bool RT64SamplePositionsSupported() { return sample_positions_supported; }
bool RT64HighPrecisionFBEnabled() { return high_precision_fb_enabled; }

// Climbs from 2 samples upwards and stops at the first gap. Flags 2, 4 and 8 together give 3, 2
// and 4 give 2, but 2 and 8 without 4 give only 1.
uint32_t compute_max_supported_aa(uint32_t flags) {
    if ((flags & plume::COUNT_2) == 0)
        return 0;
    if ((flags & plume::COUNT_4) == 0)
        return 1;
    if ((flags & plume::COUNT_8) != 0)
        return 3;
    return 2;
}

// These four casts rely on both enumerations numbering their values alike. Reordering one side
// would silently select another setting, since no range is checked.
UC::AspectRatio to_rt64(cr::AspectRatio value) { return static_cast<UC::AspectRatio>(value); }
UC::Antialiasing to_rt64(cr::Antialiasing value) { return static_cast<UC::Antialiasing>(value); }
UC::RefreshRate to_rt64(cr::RefreshRate value) { return static_cast<UC::RefreshRate>(value); }
RT64::PresentationMode to_rt64(cr::PresentationMode value) { return static_cast<RT64::PresentationMode>(value); }

// Mapped by number: 0, 1 and 2 have named counterparts, and any other value becomes the kit's raw
// value 3.
UC::InternalColorFormat to_rt64(cr::HighPrecisionFramebuffer value) {
    switch (static_cast<uint32_t>(value)) {
        case 0:
            return UC::InternalColorFormat::Automatic;
        case 1:
            return UC::InternalColorFormat::High;
        case 2:
            return UC::InternalColorFormat::Standard;
        default:
            return static_cast<UC::InternalColorFormat>(3);
    }
}

// Only fills in userConfig. The constructor calls setup() afterwards and update_config calls
// updateUserConfig(), so a new caller needs a step of its own to put the values into effect.
void set_application_user_config(RT64::Application* application, const cr::GraphicsConfig& config) {
    UC& user = application->userConfig;
    const uint32_t resolution = static_cast<uint32_t>(config.res_option);
    // Only 2 and 4 count as downsampling factors; any other value, such as 0 or 3, becomes 1.
    int ds = config.ds_option == 2 || config.ds_option == 4 ? config.ds_option : 1;
    // Downsampling applies only to the first two presets, Original and Original2x. From index 2 on
    // the factor is forced to 1.
    if (resolution >= 2)
        ds = 1;
    // kResolutionPresets has seven entries, 0 to 6, and this test keeps the index inside it. A
    // preset added to the table needs this bound raised too.
    if (resolution > 6) {
        user.resolution = UC::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
    } else {
        // The picture is rendered larger by the factor it is later reduced by: Original2x with a
        // factor of 2 gives a multiplier of 4.0 and a downsampling of 2, a net scale of 2.
        const double multiplier = ds * kResolutionPresets[resolution].multiplier;
        if (multiplier != 0.0) {
            user.resolution = UC::Resolution::Manual;
            user.resolutionMultiplier = multiplier;
        } else {
            // The Auto preset, whose multiplier is 0. resolutionMultiplier keeps its old value,
            // which resolution_scale does not read in this mode.
            user.resolution = UC::Resolution::WindowIntegerScale;
        }
        user.downsampleMultiplier = ds;
    }
    switch (config.hr_option) {
        case cr::HUDRatioMode::Clamp16x9:
            user.extAspectRatio = UC::AspectRatio::Manual;
            user.extAspectTarget = 16.0 / 9.0;
            break;
        case cr::HUDRatioMode::Expand:
            user.extAspectRatio = UC::AspectRatio::Expand;
            break;
        default:
            user.extAspectRatio = UC::AspectRatio::Original;
            break;
    }
    user.aspectRatio = to_rt64(config.ar_option);
    user.antialiasing = to_rt64(config.msaa_option);
    user.refreshRate = to_rt64(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    user.internalColorFormat = to_rt64(config.hpfb_option);
    user.displayBuffering = UC::DisplayBuffering::Triple;
}

// The two enumerations share the numbers 0 to 4, so the range check is what makes the cast valid.
cr::SetupResult map_setup_result(RT64::Application::SetupResult result) {
    const uint32_t value = static_cast<uint32_t>(result);
    if (value > 4)
        unhandled("RT64::Application::SetupResult");
    return static_cast<cr::SetupResult>(value);
}

// Has no default case, so a compiler can warn when the kit gains an API. A value outside the
// enumerators falls out of the switch and ends the process.
cr::GraphicsApi map_graphics_api(UC::GraphicsAPI api) {
    switch (api) {
        case UC::GraphicsAPI::D3D12:
            return cr::GraphicsApi::D3D12;
        case UC::GraphicsAPI::Vulkan:
            return cr::GraphicsApi::Vulkan;
        case UC::GraphicsAPI::Metal:
            return cr::GraphicsApi::Metal;
        case UC::GraphicsAPI::Automatic:
            return cr::GraphicsApi::Auto;
    }
    unhandled("RT64::UserConfiguration::GraphicsAPI");
}

void dummy_check_interrupts() {}

// A row of 1000 bytes gets 24 bytes of padding and becomes 1024. The test for a zero remainder
// keeps an aligned row of 512 from gaining a needless 256.
void CalculateTextureRowWidthPadding(uint32_t row_bytes, uint32_t& padded_row_bytes, uint32_t& padding) {
    padding = row_bytes % 256 == 0 ? 0 : 256 - row_bytes % 256;
    padded_row_bytes = row_bytes + padding;
}

// The mutexes are taken one after the other and not nested, so no lock order arises here. Between
// the two steps another thread can see an empty history with the old slots.
void reset_shared_presentation_history(RT64::SharedQueueResources& resources) {
    {
        std::lock_guard lock(resources.history_mutex);
        resources.history.clear();
    }
    std::lock_guard lock(resources.present_slot_mutex);
    resources.present_slots = {};
}

// ---- Construction and settings ----

RT64Context::RT64Context(uint8_t* rdram, SDL_Window* window, cr::PresentationMode mode, bool developer_mode,
                         const RT64::Application::ApplicationConfiguration& kit)
    : rdram_(rdram) {
    if (g_hook_registrar != nullptr)
        g_hook_registrar();

    // The core holds pointers only. The registers and buffers are static, while rdram and the
    // window come from the caller and must outlive the context.
    RT64::Application::Core core;
    core.window = window;
    core.checkInterrupts = &dummy_check_interrupts;
    core.HEADER = rom_header;
    core.RDRAM = rdram;
    core.DMEM = dmem;
    core.IMEM = imem;
    core.MI_INTR_REG = &MI_INTR_REG;
    core.DPC_START_REG = &DPC_START_REG;
    core.DPC_END_REG = &DPC_END_REG;
    core.DPC_CURRENT_REG = &DPC_CURRENT_REG;
    core.DPC_STATUS_REG = &DPC_STATUS_REG;
    core.DPC_CLOCK_REG = &DPC_CLOCK_REG;
    core.DPC_BUFBUSY_REG = &DPC_BUFBUSY_REG;
    core.DPC_PIPEBUSY_REG = &DPC_PIPEBUSY_REG;
    core.DPC_TMEM_REG = &DPC_TMEM_REG;
    // The kit gets the addresses of the VI layer's own registers, one word each, so it sees later
    // writes to them without any copying.
    auto* vi = static_cast<uint32_t*>(corevisor::renderer::get_vi_regs());
    for (uint32_t i = 0; i < RT64::VI_REGISTER_COUNT; ++i)
        core.VI[i] = vi + i;

    // A copy, because the caller's configuration is const; these three fields override whatever it
    // held.
    RT64::Application::ApplicationConfiguration configuration = kit;
    configuration.appId = "rt64";
    configuration.useConfigurationFile = false;
    configuration.verbose = phc::verbosity::verbose();
    application_ = std::make_unique<RT64::Application>(core, configuration);

    // One snapshot serves the whole construction, so a setting changed meanwhile by another thread
    // cannot mix old and new values.
    const cr::GraphicsConfig settings = cr::get_graphics_config();
    set_application_user_config(application_.get(), settings);
    // Taken from the constructor's argument, not from the developer_mode of the settings.
    application_->userConfig.developerMode = developer_mode;
    application_->presentationMode = to_rt64(mode);
    // The settings count APIs from one and the kit from zero. 1 to 3 become 0 to 2, while 0 wraps
    // to 0xFFFFFFFF, fails the test and becomes Automatic, as does anything above 3.
    const uint32_t api = static_cast<uint32_t>(settings.api_option) - 1;
    application_->userConfig.graphicsAPI = api <= 2 ? static_cast<UC::GraphicsAPI>(api) : UC::GraphicsAPI::Automatic;

    // Only the exact text "1" turns timing on, and it is read once per context.
    const char* timing = std::getenv("PHC_PRESENT_TIMING");
    screen_timing_ = timing != nullptr && std::strcmp(timing, "1") == 0;
    application_->presentTiming = screen_timing_;

    const RT64::Application::SetupResult result = application_->setup();
    if (static_cast<uint32_t>(result) >= 5)
        unhandled("RT64::Application::SetupResult");
    setup_result = map_setup_result(result);
    // Stored before the result is examined, so the API is reported for a failed set-up too.
    chosen_api = map_graphics_api(application_->chosenGraphicsAPI);
    if (setup_result != cr::SetupResult::Success) {
        // The error text belongs to the application, so it is printed before the reset. The null
        // pointer left behind is what valid() and the other methods test for.
        std::fprintf(stderr, "Renderer set-up failed: %s\n", application_->setup_error().c_str());
        application_.reset();
        return;
    }

    if (settings.wm_option == cr::WindowMode::Fullscreen)
        application_->setFullScreen(true);
    request_presentation_sync(settings);
    if (g_settings.update_vsync_off_supported)
        g_settings.update_vsync_off_supported(application_->vsyncOffSupported());
    sample_positions_supported = application_->sampleLocationsSupported();
    // A sample count is usable only if both the colour and the depth format support it, hence the
    // intersection. Colour with 2, 4 and 8 and depth with 2 and 4 leave 2 and 4, which is level 2.
    max_msaa = sample_positions_supported
                   ? compute_max_supported_aa(application_->sampleCountsSupported(plume::RenderFormat::R8G8B8A8_UNORM) &
                                              application_->sampleCountsSupported(plume::RenderFormat::D32_FLOAT))
                   : 0;
    if (g_settings.update_msaa_supported)
        g_settings.update_msaa_supported(sample_positions_supported);
    high_precision_fb_enabled = application_->highPrecisionFramebuffer();
}

// Destroys the application before the remaining members; by declaration order it would go last.
RT64Context::~RT64Context() {
    enabled_texture_packs_.clear();
    secondary_disabled_texture_packs_.clear();
    application_.reset();
}

bool RT64Context::valid() { return application_ != nullptr; }

// Vsync is turned off only when the settings ask for it and the device can do it. Callers must
// have checked that the application exists.
void RT64Context::request_presentation_sync(const cr::GraphicsConfig& config) {
    const bool on = config.vsync_option != cr::VSync::Off || !application_->vsyncOffSupported();
    application_->requestPresentationSync(on);
}

// Returns true only when settings were passed on to the kit. The old configuration comes from the
// caller, so it must be the one last applied, or changes are missed.
bool RT64Context::update_config(const cr::GraphicsConfig& old_config, const cr::GraphicsConfig& new_config) {
    if (same_settings(old_config, new_config))
        return false;
    if (application_ == nullptr)
        return false;
    if (old_config.wm_option != new_config.wm_option) {
        application_->setFullScreen(new_config.wm_option == cr::WindowMode::Fullscreen);
    }
    if (old_config.vsync_option != new_config.vsync_option)
        request_presentation_sync(new_config);
    set_application_user_config(application_.get(), new_config);
    // Only these four settings ask for a rebuild. A change of the HUD ratio, the refresh rate or
    // the framebuffer precision still reaches the kit, with rebuild false.
    const bool rebuild =
        old_config.res_option != new_config.res_option || old_config.ar_option != new_config.ar_option ||
        old_config.msaa_option != new_config.msaa_option || old_config.ds_option != new_config.ds_option;
    application_->updateUserConfig(rebuild);
    // Runs after userConfig has received the new antialiasing value.
    if (old_config.msaa_option != new_config.msaa_option)
        application_->updateMultisampling();
    return true;
}

void RT64Context::enable_instant_present() {
    if (application_ == nullptr)
        return;
    // Once the kit is set up, a new mode is written to the field and then announced with
    // updatePresentationMode(). The constructor needs only the field, as setup() follows.
    application_->presentationMode = RT64::PresentationMode::PresentEarly;
    application_->updatePresentationMode();
}

// ---- Work of the graphics thread ----

void RT64Context::send_dl(const OSTask* task) {
    // Comes before the null checks, so queued texture-pack actions are handled even when no list
    // can be drawn.
    check_texture_pack_actions();
    if (application_ == nullptr || task == nullptr)
        return;
    // The OSTask as sixteen host-order words: microcode at 16, its data at
    // 24, the display list at 48.
    const auto* words = reinterpret_cast<const uint32_t*>(task);
    // From the game's first list on, the picture is the game's own.
    application_->setPlaceholderPicture(false);
    application_->resetDisplayLists();
    application_->setMicrocode(words[4] & kAddressMask, words[6] & kAddressMask);
    // The list's commands as they stood when the game started the task.
    const cr::DisplayListCopy copy = cr::submitted_display_list();
    // The copy is used only if it was taken from this task's list. Both addresses are compared
    // unmasked; on a mismatch or an empty copy the kit gets null and size 0, and just the list's
    // address.
    const bool copied = copy.size != 0 && copy.address == words[12];
    application_->processDisplayLists(words[12] & kAddressMask, copied ? copy.bytes : nullptr, copied ? copy.size : 0);
}

// Draws one filled rectangle as a workload of its own. The placeholder mark set here lasts until
// send_dl clears it.
void RT64Context::send_dummy_workload(uint32_t rdram_address) {
    if (application_ == nullptr)
        return;
    application_->setPlaceholderPicture(true);
    application_->beginWorkload();
    application_->setColorImage(0, 2, 320, rdram_address & kAddressMask);
    application_->setOtherMode(0x00382C30, 0);
    // In the RDP's quarter-pixel units this is 320 by 240 pixels, as wide as the colour image set
    // above.
    application_->fillRectangle(0, 0, 1280, 960);
    application_->endWorkload();
}

void RT64Context::check_refresh_rate_changes() {
    if (application_ == nullptr)
        return;
    const uint32_t rate = application_->displayRefreshRate();
    if (rate != reported_refresh_rate_ && rate != 0 && g_settings.update_refresh_rate) {
        g_settings.update_refresh_rate(rate);
    }
    // Stored even when it is 0 or no hook is set. A rate going from 60 to 0 and back to 60 is
    // therefore reported again, while a hook installed late hears only of the next change.
    reported_refresh_rate_ = rate;
}

void RT64Context::update_screen() {
    if (application_ == nullptr)
        return;
    check_refresh_rate_changes();
    // Each screen update is one VI's: a frame still waiting for the present
    // when the next VI's comes is not shown.
    ++screen_updates_;
    if (!screen_timing_) {
        application_->updateScreen(screen_updates_);
        return;
    }
    const int64_t start = steady_ns();
    application_->updateScreen(screen_updates_);
    const double ms = double(steady_ns() - start) / 1e6;
    // The window opens at the start of its first call, not at its end, so that it spans start to
    // start.
    if (timing_count_ == 0)
        timing_start_ = start;
    ++timing_count_;
    timing_total_ += ms;
    timing_max_ = std::max(timing_max_, ms);
    // The starts of 601 calls enclose 600 intervals: 10 seconds between the first and the last
    // give 60 Hz. The mean divides by 601 because each call, the last included, added its
    // duration.
    if (timing_count_ == 601) {
        const double seconds = double(start - timing_start_) / 1e9;
        std::fprintf(stderr,
                     "PHC screen timing: vsync=%s vi_updates=%u rate_hz=%.3f update_call_ms mean=%.3f max=%.3f\n",
                     on_off(application_->activePresentationSync()), 600u, seconds > 0 ? 600.0 / seconds : 0.0,
                     timing_total_ / 601.0, timing_max_);
        timing_count_ = 0;
        timing_start_ = 0;
        timing_total_ = 0;
        timing_max_ = 0;
    }
}

// The application object stays, so valid() remains true afterwards; the destructor releases it.
void RT64Context::shutdown() {
    if (application_ != nullptr)
        application_->end();
}

uint32_t RT64Context::get_display_framerate() const {
    return application_ != nullptr ? application_->displayRefreshRate() : 0;
}

// Adding 239 before dividing rounds up: a height of 720 gives 3 and 1080 gives 5. In Manual mode
// the result includes the downsampling factor, so Original2x with a factor of 2 reports 4.
float resolution_scale(const RT64::UserConfiguration& user, uint32_t swap_chain_height) {
    switch (user.resolution) {
        case UC::Resolution::Manual:
            return static_cast<float>(user.resolutionMultiplier);
        case UC::Resolution::WindowIntegerScale:
            if (swap_chain_height == 0)
                return 1.0f;
            return static_cast<float>(std::max<uint32_t>(1, (swap_chain_height + 239) / 240));
        default:
            return 1.0f;
    }
}

float RT64Context::get_resolution_scale() const {
    if (application_ == nullptr)
        return 1.0f;
    return resolution_scale(application_->userConfig, application_->swapChainHeight());
}

// ---- Quiescence ----

bool RT64Context::drain_for_quiescence() {
    // Done even without an application, so no export of an earlier freeze can be matched in this
    // one.
    forget_exports();
    if (application_ == nullptr)
        return true;
    RT64::Application& app = *application_;
    uint64_t workload = 0, present = 0;
    {
        std::lock_guard lock(app.workload_queue.mutex);
        // Only the id is read under the lock. The wait happens after its release, so that threads
        // needing the mutex to finish the work can take it.
        workload = app.workload_queue.submitted_id;
    }
    app.workload_queue.wait_for_completed(workload);
    {
        std::lock_guard lock(app.present_queue.mutex);
        // Read after the workloads have completed, so a present submitted by one of them is
        // covered by the wait.
        present = app.present_queue.submitted_id;
    }
    app.present_queue.wait_for_presented(present);
    { std::lock_guard lock(app.workload_queue.mutex); }
    { std::lock_guard lock(app.present_queue.mutex); }

    // The idle thread is parked once both queues have drained, and the empty lock scopes above
    // have let any current holder of either mutex leave. The flag tells resume_from_quiescence
    // that there is something to undo.
    app.workload_queue.set_idle_thread_parked(true);
    idle_parked_ = true;
    phc::quiescence::note("renderer-idle", "park-ack", 0);

    const std::array<std::pair<plume::RenderCommandQueue*, const char*>, 3> queues = {{
        {app.workload_gpu_queue.get(), "gpu-workload"},
        {app.present_gpu_queue.get(), "gpu-present"},
        {app.framebuffer_gpu_queue.get(), "gpu-framebuffer"},
    }};
    // An empty command list with a fence goes through each queue. Waiting for that fence shows
    // that the queue has got through the work submitted to it before. Queues that do not exist are
    // skipped.
    for (const auto& [queue, name] : queues) {
        if (queue == nullptr)
            continue;
        // Held through both submission and wait, and released between queues. The list and the
        // fence are declared later, so they are destroyed first, when the queue is already done
        // with them.
        std::lock_guard gpu(app.gpu_access_mutex);
        auto fence = app.device->create_command_fence();
        auto list = app.device->create_command_list();
        list->begin();
        list->end();
        queue->execute_command_lists({list.get()}, fence.get());
        queue->wait_for_command_fence(fence.get());
        phc::quiescence::note(name, "fence-ack", 0);
    }
    phc::quiescence::note("renderer-gpu", "fences-complete", 0);
    return true;
}

// Does nothing unless a drain parked the idle thread, so a repeated call, or one after a drain
// without an application, is harmless.
void RT64Context::resume_from_quiescence() {
    if (!idle_parked_)
        return;
    idle_parked_ = false;
    // The exports are dropped before the idle thread runs again, since the live state may then
    // move away from them.
    forget_exports();
    phc::quiescence::note("renderer-idle", "resume", 0);
    if (application_ != nullptr)
        application_->workload_queue.set_idle_thread_parked(false);
}

// The pointer is not null even if set-up failed, so the caller, who owns the context, has to ask
// valid() before relying on it.
std::unique_ptr<cr::RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window,
                                                           cr::PresentationMode mode, bool developer_mode) {
    return std::make_unique<RT64Context>(rdram, window, mode, developer_mode);
}

}  // namespace reluxui::renderer
