// The choice lists of the settings pages, each built once on first use.

#include "reluxui/src/screens/FrontendOptions.h"

#include <string>

namespace reluxui::config {

namespace r = corevisor::renderer;

namespace general {
// Supplies the choice lists that the settings pages offer for their enumeration options. Each list
// is a function-local static: the first call builds it, with other threads waiting until it is
// done, and later calls return a reference to the same object. The resolution list is the
// exception in its source, as it is made from the presets table by resolution::options instead of
// being written out here.
const ChoiceList& background_input_mode_options() {
    static const ChoiceList list = {{BackgroundInputMode::Off, "Off"}, {BackgroundInputMode::On, "On"}};
    return list;
}
}  // namespace general

namespace graphics {

// A resolution is added or reordered in the presets table, not here; this only keeps the one list
// made from it.
const ChoiceList& resolution_options() {
    static const ChoiceList list = resolution::options();
    return list;
}

const ChoiceList& downsampling_options() {
    // The values are 0, 2 and 4, so a position in the list is not a value: the entry at index 2 is
    // X4 with value 4.
    static const ChoiceList list = {
        {DownsamplingOption::Off, "Off"}, {DownsamplingOption::X2, "2x"}, {DownsamplingOption::X4, "4x"}};
    return list;
}

const ChoiceList& window_mode_options() {
    // Where an entry has three fields, the second is the stored key and the third the shown name.
    // "Borderless Fullscreen" can be reworded freely, while changing "Fullscreen" would no longer
    // match settings already stored.
    static const ChoiceList list = {{r::WindowMode::Windowed, "Windowed"},
                                    {r::WindowMode::Fullscreen, "Fullscreen", "Borderless Fullscreen"}};
    return list;
}

const ChoiceList& graphics_api_options() {
    static const ChoiceList list = {{r::GraphicsApi::Auto, "Auto"}, {r::GraphicsApi::Vulkan, "Vulkan"}};
    return list;
}

const ChoiceList& aspect_ratio_options() {
    static const ChoiceList list = {{r::AspectRatio::Original, "Original", "Original 4:3"},
                                    {r::AspectRatio::Expand, "Expand", "Expand to window"}};
    return list;
}

const ChoiceList& antialiasing_options() {
    // The player sees "2x" and "4x", but the files hold "MSAA2X" and "MSAA4X".
    static const ChoiceList list = {{r::Antialiasing::None, "None"},
                                    {r::Antialiasing::MSAA2X, "MSAA2X", "2x"},
                                    {r::Antialiasing::MSAA4X, "MSAA4X", "4x"}};
    return list;
}

const ChoiceList& refresh_rate_options() {
    static const ChoiceList list = {{r::RefreshRate::Original, "Original"},
                                    {r::RefreshRate::Display, "Display"},
                                    {r::RefreshRate::Manual, "Manual"}};
    return list;
}

const ChoiceList& high_precision_framebuffer_options() {
    static const ChoiceList list = {{r::HighPrecisionFramebuffer::Auto, "Auto"},
                                    {r::HighPrecisionFramebuffer::On, "On"},
                                    {r::HighPrecisionFramebuffer::Off, "Off"}};
    return list;
}

const ChoiceList& vsync_options() {
    static const ChoiceList list = {{r::VSync::On, "On"}, {r::VSync::Off, "Off"}};
    return list;
}

const ChoiceList& hud_ratio_options() {
    static const ChoiceList list = {{r::HUDRatioMode::Original, "Original"},
                                    {r::HUDRatioMode::Clamp16x9, "Clamp16x9", "16:9"},
                                    {r::HUDRatioMode::Expand, "Expand"}};
    return list;
}

}  // namespace graphics

}  // namespace reluxui::config

namespace reluxui::resolution {

// Builds a new list on every call; resolution_options is the caller that keeps one.
config::ChoiceList options() {
    config::ChoiceList list;
    list.reserve(presets.size());
    // Copies the table's string views into strings and leaves out the scale. The 1080p preset
    // becomes its value, the key "1080p" and the name "1080p-class", without the 4.5.
    for (const Preset& preset : presets)
        list.emplace_back(preset.value, std::string(preset.key), std::string(preset.name));
    return list;
}

}  // namespace reluxui::resolution
