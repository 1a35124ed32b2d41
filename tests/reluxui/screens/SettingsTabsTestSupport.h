#pragma once
// The standard settings tabs of the screens' tests on a scratch configuration
// folder: the registry, the tabs' own state and the input subsystem start
// afresh for each test, and helpers register the tabs as the program does,
// edit a page as the UI pass does (under its lock) and read the files back.

#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/screens/SamplePage.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace screens_test {

// Starts each test with no pages, tabs or renderer reports and an empty
// configuration folder; undoes it all afterwards.
class SettingsTabsEnvironment {
public:
    SettingsTabsEnvironment() { reset(); }
    ~SettingsTabsEnvironment() {
        reluxui::config::reset_for_tests();
        reluxinput::reset_for_tests();
        relux::register_config_path({});
    }
    void reset() {
        reluxui::config::reset_for_tests();
        reluxinput::reset_for_tests();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove_all(entry.path());
        relux::register_config_path(folder.path());
    }
    // General (with Rumble Strength only), Graphics and Audio, as the program
    // registers them.
    void register_program_tabs() {
        namespace config = reluxui::config;
        config::GeneralTabOptions general;
        general.has_rumble_strength = true;
        config::create_general_tab(general, "General");
        config::create_graphics_tab("Graphics");
        config::create_sound_tab("Audio");
    }
    void write(const std::string& page_id, const std::string& json) {
        phc::test::TempFolder::write_text(folder / (page_id + ".json"), json);
    }
    std::string file(const std::string& page_id) { return python_json(folder / (page_id + ".json")); }

    phc::test::TempFolder folder;
};

// An edit as the options menu makes it in the UI pass: under the page lock.
inline void edit(std::string_view page_id, std::string_view option_id, relux::config::ConfigOptionValue value) {
    const std::string id(page_id);
    std::lock_guard lock(reluxui::config::get_config_mutex(id));
    reluxui::config::get_config(id).set_option_value(option_id, std::move(value));
}

// A read under the page lock: the committed value, or the temporary one.
inline relux::config::ConfigOptionValue value_of(std::string_view page_id, std::string_view option_id,
                                                 bool temporary = false) {
    const std::string id(page_id);
    std::lock_guard lock(reluxui::config::get_config_mutex(id));
    const relux::config::Config& page = reluxui::config::get_config(id);
    return temporary ? page.get_temp_option_value(option_id) : page.get_option_value(option_id);
}

}  // namespace screens_test
