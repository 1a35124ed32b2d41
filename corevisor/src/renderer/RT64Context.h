#pragma once
// The engine's renderer context: the OS layer's renderer interface on one
// instance of the renderer kit. The "Gfx Thread" creates it, feeds it display
// lists, screen updates, settings and synthetic workloads, drains it for
// savestates and destroys it at exit. The savestate code reads and writes its
// semantic state (RDP state, VI registers, the framebuffer planes on screen)
// while the game is frozen and the graphics thread is parked.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/renderer/SemanticState.h"
#include "rt64/RT64.h"

struct SDL_Window;
struct OSTask;

namespace reluxui::renderer {

namespace cr = corevisor::renderer;

// What the graphics settings page learns from the renderer; each null member
// does nothing (the page is not part of this program yet).
struct SettingsPageHooks {
    void (*update_vsync_off_supported)(bool supported) = nullptr;
    void (*update_msaa_supported)(bool supported) = nullptr;
    void (*update_refresh_rate)(uint32_t hertz) = nullptr;
};
void set_settings_page_hooks(const SettingsPageHooks& hooks);

// Called first by every construction to register the UI's render hooks with
// the kit (RT64::SetRenderHooks); null registers nothing.
void set_render_hook_registrar(void (*registrar)());

class RT64Context : public cr::RendererContext {
public:
    // Sets the kit up on the calling thread (the "Gfx Thread"). The kit
    // configuration chooses the validation layer and the software device
    // (tests); the program uses its defaults.
    RT64Context(uint8_t* rdram, SDL_Window* window, cr::PresentationMode mode, bool developer_mode,
                const RT64::Application::ApplicationConfiguration& kit = {});
    ~RT64Context() override;

    bool valid() override;
    bool update_config(const cr::GraphicsConfig& old_config, const cr::GraphicsConfig& new_config) override;
    void enable_instant_present() override;
    void send_dl(const OSTask* task) override;
    void send_dummy_workload(uint32_t rdram_address) override;
    void update_screen() override;
    void shutdown() override;
    bool drain_for_quiescence() override;
    void resume_from_quiescence() override;
    bool export_semantic_state(std::vector<uint8_t>& out) override;
    bool reset_semantic_state() override;
    bool import_semantic_state(const uint8_t* data, size_t size) override;
    bool present_restored_frame() override;
    bool capture_framebuffer_hash(uint64_t* out) override;
    bool readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* out_hash) override;
    bool get_rdram_framebuffer_hash(bool depth, uint64_t* out) override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;

    // The refresh-rate step of update_screen alone.
    void check_refresh_rate_changes();
    // Applies the queued texture-pack actions (start of every send_dl).
    void check_texture_pack_actions();

    RT64::Application* application() { return application_.get(); }
    bool idle_parked() const { return idle_parked_; }
    const std::unordered_set<std::string>& enabled_texture_packs() const { return enabled_texture_packs_; }

private:
    void request_presentation_sync(const cr::GraphicsConfig& config);
    // Installs a checked state: RDP state, VI registers, framebuffer planes.
    void install(const semantic::State& state);
    // The exports of the current freeze: a blob equal to one of them is
    // installed from its state without being read again, so the rollback of a
    // refused restore puts back what was live. Forgotten when a freeze begins
    // and when it ends.
    void keep_export(semantic::State state, const std::vector<uint8_t>& blob);
    void forget_exports();
    struct KeptExport {
        std::vector<uint8_t> blob;
        semantic::State state;
    };
    // A restore exports twice (its rollback copy and its verification), and a
    // failed one a third time after the rollback.
    static constexpr size_t kKeptExports = 3;

    std::unique_ptr<RT64::Application> application_;
    std::unordered_set<std::string> enabled_texture_packs_;
    std::unordered_set<std::string> secondary_disabled_texture_packs_;
    uint32_t reported_refresh_rate_ = 0;
    bool idle_parked_ = false;
    bool screen_timing_ = false;
    uint64_t screen_updates_ = 0;  // the VIs shown so far
    uint32_t timing_count_ = 0;
    int64_t timing_start_ = 0;
    double timing_total_ = 0;
    double timing_max_ = 0;
    uint8_t* rdram_ = nullptr;
    std::mutex kept_mutex_;
    std::vector<KeptExport> kept_exports_;
};

// The program's render callback: a new context on the calling thread.
std::unique_ptr<cr::RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window,
                                                           cr::PresentationMode mode, bool developer_mode);

// Capabilities found by the last successful construction, for the settings page.
uint32_t RT64MaxMSAA();  // 0 none, 1 2x, 2 4x, 3 8x
bool RT64SamplePositionsSupported();
bool RT64HighPrecisionFBEnabled();

// Highest anti-aliasing level of a sample-count set (bit 1 = 2 samples, bit 2
// = 4, bit 3 = 8): 0, 1 (2x), 2 (4x) or 3 (8x).
uint32_t compute_max_supported_aa(uint32_t sample_count_flags);

// The settings record's values in the kit's terms.
RT64::UserConfiguration::AspectRatio to_rt64(cr::AspectRatio value);
RT64::UserConfiguration::Antialiasing to_rt64(cr::Antialiasing value);
RT64::UserConfiguration::RefreshRate to_rt64(cr::RefreshRate value);
RT64::PresentationMode to_rt64(cr::PresentationMode value);
RT64::UserConfiguration::InternalColorFormat to_rt64(cr::HighPrecisionFramebuffer value);
void set_application_user_config(RT64::Application* application, const cr::GraphicsConfig& config);
// Both end the process with status 1 on a value outside the known ones.
cr::SetupResult map_setup_result(RT64::Application::SetupResult result);
cr::GraphicsApi map_graphics_api(RT64::UserConfiguration::GraphicsAPI api);
void dummy_check_interrupts();
// Rows of a texture upload padded to a multiple of 256 bytes.
void CalculateTextureRowWidthPadding(uint32_t row_bytes, uint32_t& padded_row_bytes, uint32_t& padding);

// Resolution presets of the graphics settings page, indexed by the resolution value.
struct ResolutionPreset {
    const char* key;
    const char* label;
    double multiplier;  // 0: the window's integer scale
};
inline constexpr ResolutionPreset kResolutionPresets[] = {
    {"Original", "Original", 1.0},    {"Original2x", "480p", 2.0},   {"Auto", "Auto", 0.0},
    {"720p", "720p-class", 3.0},      {"1080p", "1080p-class", 4.5}, {"1440p", "1440p-class", 6.0},
    {"2160p", "2160p/4K-class", 9.0},
};

// The scale get_resolution_scale reports: the manual multiplier, the window's
// integer scale max(1, ceil(h / 240)) (1 while the height is unknown), else 1.
float resolution_scale(const RT64::UserConfiguration& user, uint32_t swap_chain_height);

// Forgets the presented frames and returns both presentation slots to their start.
void reset_shared_presentation_history(RT64::SharedQueueResources& resources);

}  // namespace reluxui::renderer
