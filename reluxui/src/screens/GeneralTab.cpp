// The General tab: its page and the typed getters through which the input
// code and the UI read it.

#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/PageAccess.h"
#include "reluxui/src/screens/SettingsTabs.h"

#include <atomic>
#include <stdexcept>
#include <variant>

namespace reluxui::config {

using relux::config::to_enum_value;
using screens_detail::with_page;

namespace {

// Set by create_general_tab and cleared by reset_general_tab. It is atomic, so a getter on one
// thread can test it while another thread creates the tab.
std::atomic<bool> general_tab_created{false};

// Guards the page accessors below: before the tab exists they fail with an error that names the
// missing call instead of looking up a page that was not created.
void require_general_tab() {
    if (!general_tab_created.load())
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
}

// Reads the option's ordinary value, not the temporary one an unsaved edit would have. The variant
// is returned by value, so the result stays valid after with_page has finished with the page.
relux::config::ConfigOptionValue committed_general_value(std::string_view option_id) {
    require_general_tab();
    return with_page(general::id, [&](relux::config::Config& page) { return page.get_option_value(option_id); });
}

bool general_has_option(std::string_view option_id) {
    require_general_tab();
    return with_page(general::id, [&](relux::config::Config& page) { return page.has_option(option_id); });
}

}  // namespace

// Has to run before any getter here, since they throw until the flag is set. Which of the three
// sensitivity and strength options exist is decided once, from the options argument.
relux::config::Config* create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    general_tab_created.store(true);
    relux::config::Config* page = create_config_tab(name, std::string(general::id), false);
    namespace o = general::options;
    page->add_bool_option(std::string(o::debug_mode), "Debug Mode", "Enables debugging features.", false, true);
    // Without this flag the option is missing from the page altogether, not just disabled, so
    // callers ask has_rumble_strength_option before reading the strength.
    if (options.has_rumble_strength)
        page->add_percent_number_option(std::string(o::rumble_strength), "Rumble Strength",
                                        "Controls the strength of rumble when using a controller that supports it. "
                                        "<b>Setting this to zero will disable rumble.</b>",
                                        25);
    if (options.has_gyro_sensitivity)
        page->add_percent_number_option(
            std::string(o::gyro_sensitivity), "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, set "
            "the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    // Starts at 50 on a Steam Deck and at 0 elsewhere, and 0 means that mouse aiming is off until
    // the player raises it.
    if (options.has_mouse_sensitivity)
        page->add_percent_number_option(
            std::string(o::mouse_sensitivity), "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero will "
            "disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to activate "
            "items. Mouse aiming is intended to be used with inputs that are mapped to mouse movement, such as gyro "
            "on Steam Deck.</b>",
            is_steam_deck() ? 50 : 0);
    // Added whatever the game asked for, like debug mode and the background input mode, so these
    // three need no has-option query.
    page->add_number_option(std::string(o::joystick_deadzone), "Joystick Deadzone",
                            "Stick movement smaller than this is ignored. Raise it if the rider drifts with the stick "
                            "released.",
                            0, 95, 1, 0, true, 5);
    page->add_enum_option(std::string(o::background_input_mode), "Background Input Mode",
                          "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                          "affect keyboard input.</b>",
                          general::background_input_mode_options(), to_enum_value(BackgroundInputMode::On));
    return page;
}

// Does not throw, so it is the way to test for the tab before calling the getters.
bool has_general_tab() { return general_tab_created.load(); }

relux::config::Config& get_general_config() {
    require_general_tab();
    return get_config(std::string(general::id));
}

// std::get throws std::bad_variant_access if the id names an option that does not hold a bool, so
// the getter must match the kind of option added above.
bool get_general_config_bool_value(std::string_view option_id) {
    return std::get<bool>(committed_general_value(option_id));
}

// Number options hold a double, and the cast to T happens only on the way out. An integer T would
// drop the fraction.
template <typename T>
T get_general_config_number_value(std::string_view option_id) {
    return static_cast<T>(std::get<double>(committed_general_value(option_id)));
}

// Enum options hold a uint32_t. The cast does not check that the number is one of T's enumerators.
template <typename T>
T get_general_config_enum_value(std::string_view option_id) {
    return static_cast<T>(std::get<uint32_t>(committed_general_value(option_id)));
}

// The template bodies are in this source file, so other files can link only against the types
// instantiated here. A getter for another type needs its own line.
template double get_general_config_number_value<double>(std::string_view option_id);
template BackgroundInputMode get_general_config_enum_value<BackgroundInputMode>(std::string_view option_id);

namespace general {

// These throw when the tab has not been created; false means that the tab exists without the
// option.
bool has_rumble_strength_option() { return general_has_option(options::rumble_strength); }
bool has_gyro_sensitivity_option() { return general_has_option(options::gyro_sensitivity); }
bool has_mouse_sensitivity_option() { return general_has_option(options::mouse_sensitivity); }

// The percentages are passed on as the page holds them. Nothing here divides by 100, so scaling is
// the caller's job.
double get_rumble_strength() { return get_general_config_number_value<double>(options::rumble_strength); }
double get_gyro_sensitivity() { return get_general_config_number_value<double>(options::gyro_sensitivity); }
double get_mouse_sensitivity() { return get_general_config_number_value<double>(options::mouse_sensitivity); }
double get_joystick_deadzone() { return get_general_config_number_value<double>(options::joystick_deadzone); }

bool get_background_input_mode_enabled() {
    return get_general_config_enum_value<BackgroundInputMode>(options::background_input_mode) ==
           BackgroundInputMode::On;
}

bool get_debug_mode_enabled() { return get_general_config_bool_value(options::debug_mode); }

}  // namespace general

}  // namespace reluxui::config

// Clears only the flag, so the getters throw again until the next create_general_tab. The page
// itself is not removed here.
void reluxui::screens_detail::reset_general_tab() { reluxui::config::general_tab_created.store(false); }
