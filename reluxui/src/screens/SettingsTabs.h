#pragma once
// The standard tabs of the settings modal: General (input and debugging
// settings, read by the input code and the UI through typed getters),
// Graphics (the renderer's settings record, with the renderer's reports and
// the full-screen key), Audio (the master volume), Controls (the controls
// file) and Mods. Each creator runs once on the main thread at start-up,
// before finalize; every other function may run on any thread and takes the
// page's lock around each access to the page. Before its tab exists each
// function throws std::runtime_error with its tab's fixed text.

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/renderer/Renderer.h"
#include "librelux/src/config/Config.h"
#include "reluxui/src/screens/FrontendOptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reluxui::config {

// ---- General ----

// Which of the optional options the General page has.
struct GeneralTabOptions {
    bool has_rumble_strength = false;
    bool has_gyro_sensitivity = false;
    bool has_mouse_sensitivity = false;
};

// The page "general" (edits committed at once): Debug Mode (hidden), the
// optional options asked for, Joystick Deadzone and Background Input Mode.
relux::config::Config* create_general_tab(const GeneralTabOptions& options, const std::string& name);
// Whether create_general_tab has run (never throws).
bool has_general_tab();
relux::config::Config& get_general_config();
// The committed value of an option of the page as that kind. An option of
// another kind, or one the page does not have, throws std::bad_variant_access.
bool get_general_config_bool_value(std::string_view option_id);
template <typename T>
T get_general_config_number_value(std::string_view option_id);
template <typename T>
T get_general_config_enum_value(std::string_view option_id);
extern template double get_general_config_number_value<double>(std::string_view option_id);
extern template BackgroundInputMode get_general_config_enum_value<BackgroundInputMode>(std::string_view option_id);

namespace general {
bool has_rumble_strength_option();
bool has_gyro_sensitivity_option();
bool has_mouse_sensitivity_option();
// Percentages (the deadzone 0 to 95). The gyro and mouse ones throw the
// wrong-kind error when the page lacks the option: ask has_ first.
double get_rumble_strength();
double get_gyro_sensitivity();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_mode_enabled();
bool get_debug_mode_enabled();
}  // namespace general

// ---- Graphics ----

// The page "graphics" (edits wait for Apply). Every load and save of the
// page hands the renderer a new settings record.
relux::config::Config* create_graphics_tab(const std::string& name);
// Whether create_graphics_tab has run (never throws).
bool has_graphics_tab();
relux::config::Config& get_graphics_config();
// The renderer's record from the committed values: refresh rate always
// Original with 60, and the anti-aliasing at most what the renderer reported
// its device can do (the page and its file keep the stored choice).
corevisor::renderer::GraphicsConfig make_graphics_config();
// Hands make_graphics_config's record to the renderer.
void apply_graphics_config();
// The Framerate description naming the display's rate.
std::string make_framerate_description(uint32_t hertz);

namespace graphics {
// The renderer's reports, on its threads: sample positions support (with
// the device's highest level from the renderer), whether vsync can be off,
// the display's refresh rate. A changed anti-aliasing limit is handed on at
// once.
void update_msaa_supported(bool supported);
void update_vsync_off_supported(bool supported);
void update_refresh_rate(uint32_t hertz);
// F11 and Alt+Enter (main thread): flips Window Mode, commits that one
// option and hands the renderer the new record; other unapplied edits stay
// pending and the file is not written.
void toggle_fullscreen();
// The three reports as the renderer takes them; each does nothing while the
// tab does not exist (the renderer may come up in programs without it).
renderer::SettingsPageHooks report_hooks();
// Where update_msaa_supported reads the device's highest level (default:
// the renderer's RT64MaxMSAA); null restores it. Tests.
void set_max_msaa_source(uint32_t (*source)());
}  // namespace graphics

// ---- Audio ----

// The page "sound" (edits committed at once) with Master Volume.
relux::config::Config* create_sound_tab(const std::string& name);
relux::config::Config& get_sound_config();
template <typename T>
T get_sound_config_number_value(std::string_view option_id);
extern template double get_sound_config_number_value<double>(std::string_view option_id);
namespace sound {
double get_main_volume();
}  // namespace sound

// ---- Controls and Mods ----

// The tab "controls": no page of its own; leaving it stops a player
// assignment the game did not ask for and writes "controls.json".
void create_controls_tab(const std::string& name);
// The tab "mods"; this program does not register it.
void create_mods_tab(const std::string& name);

// Tests only: forgets which standard tabs exist and the renderer's reports,
// as at program start (the registry's reset_for_tests calls it).
void reset_standard_tabs_for_tests();

}  // namespace reluxui::config
