// The Audio tab: the page with the master volume. The audio path follows the
// volume through a change callback that the program attaches.

#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/PageAccess.h"
#include "reluxui/src/screens/SettingsTabs.h"

#include <atomic>
#include <stdexcept>
#include <variant>

namespace reluxui::config {

namespace {

// Raised by create_sound_tab and lowered by reset_sound_tab; the readers below check it through
// require_sound_tab before they touch the registry.
std::atomic<bool> sound_tab_created{false};

// Turns a read that comes too early into a std::runtime_error naming the call to make first.
void require_sound_tab() {
    if (!sound_tab_created.load())
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
}

}  // namespace

relux::config::Config* create_sound_tab(const std::string& name) {
    sound_tab_created.store(true);
    relux::config::Config* page = create_config_tab(name, std::string(sound::id), false);
    page->add_percent_number_option(
        std::string(sound::options::main_volume), "Master Volume",
        "Output volume of the game on this computer. 0% is silent. The game's own audio is not changed.", 100);
    return page;
}

relux::config::Config& get_sound_config() {
    require_sound_tab();
    return get_config(std::string(sound::id));
}

// The option is read as a double whatever T is, and std::get throws std::bad_variant_access if it
// holds another type. T decides the result's type alone.
template <typename T>
T get_sound_config_number_value(std::string_view option_id) {
    require_sound_tab();
    const relux::config::ConfigOptionValue value = screens_detail::with_page(
        sound::id, [&](const relux::config::Config& page) { return page.get_option_value(option_id); });
    return static_cast<T>(std::get<double>(value));
}

// The template's body lives in this source file, so a type used from elsewhere needs its own
// instantiation here or it fails to link.
template double get_sound_config_number_value<double>(std::string_view option_id);

namespace sound {
double get_main_volume() { return get_sound_config_number_value<double>(options::main_volume); }
}  // namespace sound

}  // namespace reluxui::config

// Lowers the flag alone, so the getters throw again until create_sound_tab runs.
void reluxui::screens_detail::reset_sound_tab() { reluxui::config::sound_tab_created.store(false); }
