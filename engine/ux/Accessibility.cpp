// The Accessibility tab and its one option, Reduced Motion.
#include <string>
#include <variant>

#include "engine/ux/Ux.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/screens/Screens.h"

namespace phc::ux {

// Builds the settings page with a single two-way option and ties that option to the UI's motion
// switch through a change callback, so the switch follows the stored value at load as well as
// later edits.
relux::config::Config& create_accessibility_tab() {
    relux::config::Config* page =
        reluxui::config::create_config_tab("Accessibility", std::string(accessibility_id), false);
    // The numbers are the values the callback receives; the last argument makes 0, Off, the
    // default.
    page->add_enum_option(std::string(reduced_motion_id), "Reduced Motion",
                          "Stops pulsing highlights, spinning icons and smooth scrolling in these menus. The game "
                          "itself is not changed.",
                          {{0u, "Off"}, {1u, "On"}}, 0u);
    page->add_option_change_callback(std::string(reduced_motion_id),
                                     [](const relux::config::ConfigOptionValue& value,
                                        const relux::config::ConfigOptionValue&, relux::config::OptionChangeContext) {
                                         const uint32_t* choice = std::get_if<uint32_t>(&value);
                                         // A value holding another type than uint32_t leaves the
                                         // current motion setting as it is.
                                         if (choice == nullptr)
                                             return;
                                         // Only 1 turns reduction on; 0 or an unlisted number such
                                         // as 2 turns it off.
                                         reluxui::set_reduced_motion(*choice == 1);
                                         reluxinput::ux_trace::log("REDUCED_MOTION %s", *choice == 1 ? "On" : "Off");
                                     });
    return *page;
}

}  // namespace phc::ux
