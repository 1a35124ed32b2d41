// The settings steps of start-up: the pause menu and the settings tabs in
// their fixed order (with the controls' input names, the master volume and
// the input code's reads of the General page), loading every page once, and
// the PHC_RESOLUTION override of the Graphics page.
#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "corevisor/src/renderer/Renderer.h"
#include "engine/shell/Shell.h"
#include "engine/ui/PauseMenu.h"
#include "engine/ux/Ux.h"
#include "execution/verbosity/Verbosity.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/Screens.h"

namespace phc::input_names {

const std::array<const char*, reluxinput::kGameInputCount> names = {
    "Analog Stick Up",
    "Analog Stick Down",
    "Analog Stick Left",
    "Analog Stick Right",
    "N64 A",
    "N64 B",
    "Z Trigger",
    "L Button",
    "R Button",
    "Start",
    "C Up",
    "C Down",
    "C Left",
    "C Right",
    "D-Pad Up",
    "D-Pad Down",
    "D-Pad Left",
    "D-Pad Right",
    "Open / Close Menu",
    "Menu: Confirm",
    "Menu: Back",
    "Menu: Apply",
    "Menu: Previous Tab",
    "Menu: Next Tab",
};

}  // namespace phc::input_names

namespace phc::shell {

namespace {

namespace settings = reluxui::config;

// The input code reads the stick deadzone, the rumble strength and the
// sensitivities from the General page; a sensitivity the page does not offer
// is not read at all. Members a test installed before the start stay.
void point_input_at_general_page() {
    namespace general = settings::general;
    reluxinput::HostInputSources sources = reluxinput::host_input_sources();
    if (sources.joystick_deadzone_percent == nullptr)
        sources.joystick_deadzone_percent = general::get_joystick_deadzone;
    if (sources.has_rumble_strength_option == nullptr)
        sources.has_rumble_strength_option = general::has_rumble_strength_option;
    if (sources.rumble_strength_percent == nullptr)
        sources.rumble_strength_percent = general::get_rumble_strength;
    if (sources.has_mouse_sensitivity_option == nullptr)
        sources.has_mouse_sensitivity_option = general::has_mouse_sensitivity_option;
    if (sources.mouse_sensitivity_percent == nullptr && general::has_mouse_sensitivity_option())
        sources.mouse_sensitivity_percent = general::get_mouse_sensitivity;
    if (sources.gyro_sensitivity_percent == nullptr && general::has_gyro_sensitivity_option())
        sources.gyro_sensitivity_percent = general::get_gyro_sensitivity;
    reluxinput::set_host_input_sources(sources);
}

void name_game_inputs() {
    for (size_t input = 0; input < input_names::names.size(); ++input)
        reluxinput::set_game_input_name(static_cast<reluxinput::GameInput>(input), input_names::names[input]);
}

}  // namespace

void register_settings_tabs(bool preview) {
    phc::ui::register_menu(preview);
    settings::GeneralTabOptions general;
    general.has_rumble_strength = true;
    settings::create_general_tab(general, std::string(settings::general::tab_name));
    point_input_at_general_page();
    settings::create_graphics_tab(std::string(settings::graphics::tab_name));
    name_game_inputs();
    settings::create_controls_tab(std::string(settings::controls::tab_name));
    phc::ux::bind_master_volume(*settings::create_sound_tab("Audio"));
    phc::ux::create_accessibility_tab();
}

void finalize_settings() {
    settings::finalize();
    if (phc::verbosity::verbose())
        std::printf("ReluxFrontend configuration finalized.\n");
}

void apply_resolution_override() {
    const auto value = process_environment("PHC_RESOLUTION");
    if (!value) {
        return;
    }
    const corevisor::renderer::Resolution preset = resolution_from_text(*value);
    const std::string page_id(settings::graphics::id);
    {
        std::lock_guard lock(settings::get_config_mutex(page_id));
        relux::config::Config& page = settings::get_graphics_config();
        page.update_option_value(settings::graphics::options::res_option, relux::config::to_enum_value(preset));
        page.apply_option_value(settings::graphics::options::res_option);
    }
    corevisor::renderer::GraphicsConfig config = corevisor::renderer::get_graphics_config();
    config.res_option = preset;
    corevisor::renderer::set_graphics_config(config);
    if (phc::verbosity::verbose()) {
        std::printf("Configured resolution from PHC_RESOLUTION: %s -> enum %d\n", value->c_str(),
                    static_cast<int>(preset));
    }
}

}  // namespace phc::shell
