#pragma once
// The OS layer's renderer interface: the abstract context that the graphics
// thread creates through the host's callback and feeds with display lists,
// screen updates and configuration changes, the graphics settings record with
// its enumerations, and the one current configuration behind its mutex. The
// layer itself never draws; the renderer bridge implements the context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corevisor/src/callbacks/Callbacks.h"

struct SDL_Window;
struct OSTask;

namespace corevisor::renderer {

// Why a context cannot be used; 0 when it can.
enum class SetupResult : uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPIFailure = 3,
    GraphicsDeviceNotFound = 4,
};

enum class GraphicsApi : uint32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };
// How the renderer kit paces presentation (the kit's values, passed unchanged).
enum class PresentationMode : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };
enum class Resolution : uint32_t {
    Original = 0,
    Original2x = 1,
    Auto = 2,
    R720p = 3,
    R1080p = 4,
    R1440p = 5,
    R2160p = 6
};
enum class WindowMode : uint32_t { Windowed = 0, Fullscreen = 1 };
enum class HUDRatioMode : uint32_t { Original = 0, Clamp16x9 = 1, Expand = 2 };
enum class AspectRatio : uint32_t { Original = 0, Expand = 1 };
enum class Antialiasing : uint32_t { None = 0, MSAA2X = 1, MSAA4X = 2 };
enum class RefreshRate : uint32_t { Original = 0, Display = 1, Manual = 2 };
enum class HighPrecisionFramebuffer : uint32_t { Auto = 0, On = 1, Off = 2 };
enum class VSync : uint32_t { On = 0, Off = 1 };

// The graphics settings handed to the renderer. Copies carry the fields only.
struct GraphicsConfig {
    bool developer_mode = false;
    Resolution res_option = Resolution::Original;
    WindowMode wm_option = WindowMode::Windowed;
    HUDRatioMode hr_option = HUDRatioMode::Original;
    GraphicsApi api_option = GraphicsApi::Auto;
    AspectRatio ar_option = AspectRatio::Original;
    Antialiasing msaa_option = Antialiasing::None;
    RefreshRate rr_option = RefreshRate::Original;
    HighPrecisionFramebuffer hpfb_option = HighPrecisionFramebuffer::Auto;
    int32_t rr_manual_value = 0;
    int32_t ds_option = 0;  // downsampling factor: 0 off, 2, 4
    VSync vsync_option = VSync::On;

    GraphicsConfig() = default;
    GraphicsConfig(const GraphicsConfig&) = default;
    GraphicsConfig& operator=(const GraphicsConfig&) = default;
    virtual ~GraphicsConfig() = default;
    bool operator==(const GraphicsConfig& other) const;
};

// A renderer as the graphics thread drives it. Every operation runs on the
// graphics thread, except export/reset/import/present and the hash and
// read-back operations, which other threads call while the game is frozen and
// the graphics thread is parked at its device boundary.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    // False when set-up failed; get_setup_result says why.
    virtual bool valid() = 0;
    virtual SetupResult get_setup_result() const { return setup_result; }
    virtual GraphicsApi get_chosen_api() const { return chosen_api; }
    // True when the new settings were taken over (the caller then treats them
    // as applied); false keeps the old ones as the applied configuration.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void enable_instant_present() = 0;
    // Draws the task's display list (its commands from submitted_display_list())
    // and returns once it is drawn: the SP and DP completions are posted on
    // return, so a game that waits for DP never runs ahead of its renderer.
    virtual void send_dl(const OSTask* task) = 0;
    virtual void send_dummy_workload(uint32_t framebuffer) = 0;
    // The fourteen video registers were written to the renderer block first.
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    // True once outstanding GPU work is done and background work is parked.
    virtual bool drain_for_quiescence() = 0;
    // Harmless when nothing was drained.
    virtual void resume_from_quiescence() = 0;
    virtual bool export_semantic_state(std::vector<uint8_t>& out) = 0;
    virtual bool reset_semantic_state() = 0;
    // Installs an exported state; false (a refused blob) leaves the renderer untouched.
    virtual bool import_semantic_state(const uint8_t* data, size_t size) = 0;
    virtual bool present_restored_frame() = 0;
    virtual bool capture_framebuffer_hash(uint64_t* out) = 0;
    virtual bool readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* hash) = 0;
    virtual bool get_rdram_framebuffer_hash(bool depth, uint64_t* out) = 0;
    virtual uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;

protected:
    // Set by the implementation's constructor.
    SetupResult setup_result = SetupResult::Success;
    GraphicsApi chosen_api = GraphicsApi::Auto;
};

// The top-level display list of the graphics task being drawn, copied on the
// guest thread that started the task: guest threads run one at a time, so the
// copy is ordered with the game's writes, while the Gfx Thread reads RDRAM
// later, with nothing ordering it against a game that rebuilds a list without
// waiting for its task (the game's clear task). The renderer reads the list's
// commands from the copy; what they reference stays in RDRAM. Set by the Gfx
// Thread around send_dl; empty (size 0) outside it or when the list could not
// be copied.
struct DisplayListCopy {
    uint32_t address = 0;            // the task's data pointer
    const uint8_t* bytes = nullptr;  // host-order words, as RDRAM holds them
    uint32_t size = 0;
};
DisplayListCopy submitted_display_list();
void set_submitted_display_list(const DisplayListCopy& copy);

// Calls the host's create_render_context. Without one registered it shows
// "[Error] The mandatory render callback `create_render_context` was not
// registered" and ends the process with status 1.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window, bool developer_mode);

// The host's name for the API when it registered a namer; else "Auto",
// "D3D12", "Vulkan", "Metal" or "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

// Stores a copy under the configuration mutex and, still holding it, asks for
// a configuration update (the graphics thread reads the configuration when it
// handles the update, so several changes before it runs count as one).
void set_graphics_config(const GraphicsConfig& config);
// A copy taken under the configuration mutex; never half-written.
GraphicsConfig get_graphics_config();

// The update request of set_graphics_config: the event threads install
// corevisor::trigger_config_action here when they are loaded. Null (the
// default) requests nothing.
void set_config_update_trigger(void (*trigger)());

// A renderer context that draws nothing, for headless runs: valid (unless made
// with a failing set-up result), takes every configuration, drains at once and
// keeps no semantic state. Tests that watch the graphics thread subclass it.
class NullRendererContext : public RendererContext {
public:
    NullRendererContext() = default;
    explicit NullRendererContext(SetupResult result, GraphicsApi api = GraphicsApi::Auto);

    bool valid() override;
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override;
    void enable_instant_present() override;
    void send_dl(const OSTask* task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    bool drain_for_quiescence() override;
    void resume_from_quiescence() override;
    bool export_semantic_state(std::vector<uint8_t>& out) override;
    bool reset_semantic_state() override;
    bool import_semantic_state(const uint8_t* data, size_t size) override;
    bool present_restored_frame() override;
    bool capture_framebuffer_hash(uint64_t* out) override;
    bool readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* hash) override;
    bool get_rdram_framebuffer_hash(bool depth, uint64_t* out) override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;
};

}  // namespace corevisor::renderer
