#pragma once
// The vocabulary of the settings pages as data: the ids and names of the
// settings tabs, the ids of their options, the choice lists of the enumeration
// options (value, stored key, shown name, in the order the page shows them)
// and the resolution presets. The keys are what the page files store, so they
// are a file format. Everything here is constant or built once on first use;
// any thread may read it.

#include "corevisor/src/renderer/Renderer.h"
#include "librelux/src/config/ConfigOption.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reluxui::config {

namespace general {
inline constexpr std::string_view id = "general";
inline constexpr std::string_view tab_name = "General";
namespace options {
inline constexpr std::string_view gyro_sensitivity = "gyro_sensitivity";
inline constexpr std::string_view mouse_sensitivity = "mouse_sensitivity";
inline constexpr std::string_view joystick_deadzone = "joystick_deadzone";
inline constexpr std::string_view background_input_mode = "background_input_mode";
inline constexpr std::string_view rumble_strength = "rumble_strength";
inline constexpr std::string_view debug_mode = "debug_mode";
}  // namespace options
}  // namespace general

namespace graphics {
inline constexpr std::string_view id = "graphics";
inline constexpr std::string_view tab_name = "Graphics";
namespace options {
inline constexpr std::string_view res_option = "res_option";
inline constexpr std::string_view ds_option = "ds_option";
inline constexpr std::string_view wm_option = "wm_option";
inline constexpr std::string_view api_option = "api_option";
inline constexpr std::string_view ar_option = "ar_option";
inline constexpr std::string_view msaa_option = "msaa_option";
inline constexpr std::string_view rr_option = "rr_option";
inline constexpr std::string_view rr_manual_value = "rr_manual_value";
// Stored as "vsync", not "vsync_option".
inline constexpr std::string_view vsync_option = "vsync";
inline constexpr std::string_view hpfb_option = "hpfb_option";
inline constexpr std::string_view hr_option = "hr_option";
inline constexpr std::string_view developer_mode = "developer_mode";
}  // namespace options
}  // namespace graphics

namespace controls {
inline constexpr std::string_view id = "controls";
inline constexpr std::string_view tab_name = "Controls";
}  // namespace controls

namespace mods {
inline constexpr std::string_view id = "mods";
inline constexpr std::string_view tab_name = "Mods";
}  // namespace mods

namespace sound {
inline constexpr std::string_view id = "sound";
namespace options {
inline constexpr std::string_view main_volume = "main_volume";
}  // namespace options
}  // namespace sound

// Whether controllers keep working while the window is in the background.
enum class BackgroundInputMode : uint32_t { Off = 0, On = 1 };
// How many times the picture is rendered larger and scaled down (0: off). The
// values are the renderer record's factors, so 1 and 3 are no values.
enum class DownsamplingOption : uint32_t { Off = 0, X2 = 2, X4 = 4 };

using ChoiceList = std::vector<relux::config::ConfigOptionEnumOption>;

namespace general {
// Off, On.
const ChoiceList& background_input_mode_options();
}  // namespace general

namespace graphics {
// One list per enumeration option of the graphics page; values are the
// renderer enumerations' own, so some lists skip values.
const ChoiceList& resolution_options();
const ChoiceList& downsampling_options();
const ChoiceList& window_mode_options();
const ChoiceList& graphics_api_options();
const ChoiceList& aspect_ratio_options();
const ChoiceList& antialiasing_options();
const ChoiceList& refresh_rate_options();
const ChoiceList& high_precision_framebuffer_options();
const ChoiceList& vsync_options();
const ChoiceList& hud_ratio_options();
}  // namespace graphics

}  // namespace reluxui::config

namespace reluxui::resolution {

// One Internal Resolution choice and its scale of the N64's 320x240 output
// (0: the window's integer scale).
struct Preset {
    corevisor::renderer::Resolution value;
    std::string_view key;
    std::string_view name;
    double scale;
};

// In the order the page lists them: Auto (value 2) comes last.
inline constexpr std::array<Preset, 7> presets = {{
    {corevisor::renderer::Resolution::Original, "Original", "Original", 1.0},
    {corevisor::renderer::Resolution::Original2x, "Original2x", "480p", 2.0},
    {corevisor::renderer::Resolution::R720p, "720p", "720p-class", 3.0},
    {corevisor::renderer::Resolution::R1080p, "1080p", "1080p-class", 4.5},
    {corevisor::renderer::Resolution::R1440p, "1440p", "1440p-class", 6.0},
    {corevisor::renderer::Resolution::R2160p, "2160p", "2160p/4K-class", 9.0},
    {corevisor::renderer::Resolution::Auto, "Auto", "Auto", 0.0},
}};

// A new list of the presets in table order (value, key, shown name).
config::ChoiceList options();

}  // namespace reluxui::resolution
