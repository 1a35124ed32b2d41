// The settings pages' vocabulary against tables of the expected values: tab
// and option ids, every choice list in order, the resolution presets (and the
// renderer's own table of them), the menu-action key table; fresh page files
// as Python's json module reads them; stored keys read without regard to case.

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/renderer/TexturePacks.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiInput.h"
#include "tests/reluxui/screens/SettingsTabsTestSupport.h"

#include <SDL2/SDL_keycode.h>

#include <vector>

using namespace reluxui;
using relux::config::ConfigOptionEnumOption;

namespace {

// A plain copy of one choice: the number the config holds, the key written to the page file and
// the name shown to the player. Real lists go through entries_of() and expected ones are written
// as Entry directly; describe() then turns both into text for the comparison.
struct Entry {
    uint32_t value;
    std::string key;
    std::string name;
};

std::vector<Entry> entries_of(const config::ChoiceList& list) {
    std::vector<Entry> out;
    for (const ConfigOptionEnumOption& option : list)
        out.push_back({option.value, option.key, option.name});
    return out;
}

// The entry {1, "Original2x", "480p"} becomes "1 Original2x (480p); ". A missing entry, a changed
// field or another order each changes the string, so one comparison covers them, and a failure
// prints both lists in full.
std::string describe(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries)
        text += std::to_string(e.value) + " " + e.key + " (" + e.name + "); ";
    return text;
}

TEST(FrontendOptions, TabAndOptionIdsAreThePagesFileFormat) {
    // The right-hand side is spelled out instead of taken from the constants. Options are stored
    // under these ids, so a changed constant would leave a player's saved value unfound. The vsync
    // id is plain "vsync", without the "_option" ending of its neighbours.
    const std::pair<std::string_view, std::string_view> ids[] = {
        {config::general::id, "general"},
        {config::general::tab_name, "General"},
        {config::graphics::id, "graphics"},
        {config::graphics::tab_name, "Graphics"},
        {config::controls::id, "controls"},
        {config::controls::tab_name, "Controls"},
        {config::mods::id, "mods"},
        {config::mods::tab_name, "Mods"},
        {config::sound::id, "sound"},
        {config::general::options::gyro_sensitivity, "gyro_sensitivity"},
        {config::general::options::mouse_sensitivity, "mouse_sensitivity"},
        {config::general::options::joystick_deadzone, "joystick_deadzone"},
        {config::general::options::background_input_mode, "background_input_mode"},
        {config::general::options::rumble_strength, "rumble_strength"},
        {config::general::options::debug_mode, "debug_mode"},
        {config::graphics::options::res_option, "res_option"},
        {config::graphics::options::ds_option, "ds_option"},
        {config::graphics::options::wm_option, "wm_option"},
        {config::graphics::options::api_option, "api_option"},
        {config::graphics::options::ar_option, "ar_option"},
        {config::graphics::options::msaa_option, "msaa_option"},
        {config::graphics::options::rr_option, "rr_option"},
        {config::graphics::options::rr_manual_value, "rr_manual_value"},
        {config::graphics::options::vsync_option, "vsync"},
        {config::graphics::options::hpfb_option, "hpfb_option"},
        {config::graphics::options::hr_option, "hr_option"},
        {config::graphics::options::developer_mode, "developer_mode"},
        {config::sound::options::main_volume, "main_volume"},
        {renderer::special_option_texture_pack_enabled, "_relux_texture_pack_enabled"},
    };
    for (const auto& [constant, expected] : ids)
        EXPECT_EQ(constant, expected);
}

// Values need not follow the page order or be contiguous. Resolution ends with Auto, whose value
// is 2, and downsampling uses 0, 2 and 4. Code that works with these lists must therefore not take
// a position for a value.
TEST(FrontendOptions, EveryChoiceListHoldsItsEntriesInPageOrder) {
    const struct {
        const char* list;
        const config::ChoiceList& entries;
        std::vector<Entry> expected;
    } cases[] = {
        {"background input mode",
         config::general::background_input_mode_options(),
         {{0, "Off", "Off"}, {1, "On", "On"}}},
        {"resolution",
         config::graphics::resolution_options(),
         {{0, "Original", "Original"},
          {1, "Original2x", "480p"},
          {3, "720p", "720p-class"},
          {4, "1080p", "1080p-class"},
          {5, "1440p", "1440p-class"},
          {6, "2160p", "2160p/4K-class"},
          {2, "Auto", "Auto"}}},
        {"downsampling",
         config::graphics::downsampling_options(),
         {{0, "Off", "Off"}, {2, "2x", "2x"}, {4, "4x", "4x"}}},
        {"window mode",
         config::graphics::window_mode_options(),
         {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Borderless Fullscreen"}}},
        {"graphics API", config::graphics::graphics_api_options(), {{0, "Auto", "Auto"}, {2, "Vulkan", "Vulkan"}}},
        {"aspect ratio",
         config::graphics::aspect_ratio_options(),
         {{0, "Original", "Original 4:3"}, {1, "Expand", "Expand to window"}}},
        {"anti-aliasing",
         config::graphics::antialiasing_options(),
         {{0, "None", "None"}, {1, "MSAA2X", "2x"}, {2, "MSAA4X", "4x"}}},
        {"refresh rate",
         config::graphics::refresh_rate_options(),
         {{0, "Original", "Original"}, {1, "Display", "Display"}, {2, "Manual", "Manual"}}},
        {"high precision framebuffer",
         config::graphics::high_precision_framebuffer_options(),
         {{0, "Auto", "Auto"}, {1, "On", "On"}, {2, "Off", "Off"}}},
        {"vsync", config::graphics::vsync_options(), {{0, "On", "On"}, {1, "Off", "Off"}}},
        {"HUD placement",
         config::graphics::hud_ratio_options(),
         {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}}},
    };
    // The list's name is added to the message because the cases share this single line.
    for (const auto& c : cases)
        EXPECT_EQ(describe(entries_of(c.entries)), describe(c.expected)) << c.list;
    // A new list each time, equal to the page's copy.
    EXPECT_EQ(describe(entries_of(resolution::options())),
              describe(entries_of(config::graphics::resolution_options())));
}

TEST(FrontendOptions, ResolutionPresetsAgreeWithTheRenderersTable) {
    // The factors stand in the order of the presets. They fit the names shown in the choice list
    // when multiplied by 240 lines: 2 gives 480, 4.5 gives 1080 and 9 gives 2160. Auto has no such
    // factor and holds 0.
    const double scales[] = {1, 2, 3, 4.5, 6, 9, 0};
    // An ASSERT, because the loop indexes `scales` by the preset's position and a longer table
    // would read past its end.
    ASSERT_EQ(resolution::presets.size(), 7u);
    for (size_t i = 0; i < resolution::presets.size(); ++i) {
        // Position and value are different indexes. The choice list shows this at its third entry,
        // 720p, which has position 2 but value 3, so it is the value that has to pick the
        // renderer's row.
        const resolution::Preset& preset = resolution::presets[i];
        SCOPED_TRACE(std::string(preset.key));
        EXPECT_EQ(preset.scale, scales[i]);
        // The renderer's table is indexed by the value; it must say the same.
        const renderer::ResolutionPreset& theirs = renderer::kResolutionPresets[static_cast<uint32_t>(preset.value)];
        EXPECT_EQ(preset.key, theirs.key);
        EXPECT_EQ(preset.name, theirs.label);
        EXPECT_EQ(preset.scale, theirs.multiplier);
    }
}

TEST(FrontendOptions, TheMenuActionKeyTableHasTheSixRows) {
    // The inputs are given as numbers and not by their enum names, so inserting or reordering
    // enumerators fails here even though the code would still compile.
    const struct {
        Rml::Input::KeyIdentifier key;
        MenuAction action;
        uint32_t input;
        int32_t sdl_key;
    } rows[] = {
        {Rml::Input::KI_RETURN, MenuAction::Accept, 19, SDLK_RETURN},
        {Rml::Input::KI_F, MenuAction::Apply, 21, SDLK_f},
        {Rml::Input::KI_F15, MenuAction::Back, 20, SDLK_F15},
        {Rml::Input::KI_ESCAPE, MenuAction::Toggle, 18, SDLK_ESCAPE},
        {Rml::Input::KI_F16, MenuAction::TabLeft, 22, SDLK_F16},
        {Rml::Input::KI_F17, MenuAction::TabRight, 23, SDLK_F17},
    };
    const auto& table = menu_action_mapping::table();
    // Together with the six lookups below, the size check proves that the table has no further
    // rows.
    EXPECT_EQ(table.size(), 6u);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.key));
        const auto found = table.find(row.key);
        // An ASSERT, since the next lines dereference the iterator.
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->second.action, row.action);
        EXPECT_EQ(static_cast<uint32_t>(found->second.input), row.input);
        EXPECT_EQ(found->second.sdl_key, row.sdl_key);
        // Each entry repeats the key it is filed under, and the two copies must agree.
        EXPECT_EQ(found->second.rml_key, row.key);
        // The helpers split the table into two steps, from key to action and from action to game
        // input. For Return that is Accept and then 19.
        EXPECT_EQ(menu_action_mapping::menu_action_from_rml_key(row.key), row.action);
        EXPECT_EQ(static_cast<uint32_t>(menu_action_mapping::game_input_from_menu_action(row.action)), row.input);
    }
    // None has no row of its own and gives 24, the number after the highest input in the table,
    // 23. A key without a row gives None, so both lookups have a defined answer for things they do
    // not know.
    EXPECT_EQ(static_cast<uint32_t>(menu_action_mapping::game_input_from_menu_action(MenuAction::None)), 24u);
    EXPECT_EQ(menu_action_mapping::menu_action_from_rml_key(Rml::Input::KI_A), MenuAction::None);
}

// GoogleTest builds a new fixture object for each test, so each gets its own environment. The
// order inside a test matters: register the tabs, write any stored files, then call finalize(),
// after which values and files can be checked.
class FreshPages : public ::testing::Test {
protected:
    screens_test::SettingsTabsEnvironment environment;
};

TEST_F(FreshPages, WithoutFilesEveryPageWritesItsDefaults) {
    environment.register_program_tabs();
    // No save is called in this test, so the files compared below come from finalize() itself.
    config::finalize();
    // The default window mode depends on the machine the test runs on.
    const std::string window_mode = is_steam_deck() ? "Fullscreen" : "Windowed";
    // The text is compared as a whole, so an additional option fails as surely as a changed
    // default. The gyro and mouse sensitivity ids exist, but this page does not contain them here.
    EXPECT_EQ(environment.file("general"),
              R"({"background_input_mode":"On","debug_mode":false,"joystick_deadzone":5,"rumble_strength":25})");
    // Most choices are stored by key, but ds_option is stored as the number 0 although it has a
    // choice list as well.
    EXPECT_EQ(environment.file("graphics"),
              R"({"api_option":"Auto","ar_option":"Original","developer_mode":false,"ds_option":0,)"
              R"("hpfb_option":"Off","hr_option":"Clamp16x9","msaa_option":"MSAA2X","res_option":"Auto",)"
              R"("rr_manual_value":60,"rr_option":"Original","vsync":"On","wm_option":")" +
                  window_mode + R"("})");
    EXPECT_EQ(environment.file("sound"), R"({"main_volume":100})");
}

TEST_F(FreshPages, StoredKeysAreReadWithoutRegardToCase) {
    environment.register_program_tabs();
    // The files must be in place before finalize(), which reads them. Each spelling differs from
    // the table's key in case only, for example "msaa2X" for "MSAA2X".
    environment.write("graphics", R"({"msaa_option": "msaa2X", "vsync": "OFF", "res_option": "720P",
                                       "hr_option": "clamp16X9", "wm_option": "fullscreen"})");
    environment.write("general", R"({"background_input_mode": "oFF"})");
    config::finalize();
    namespace g = config::graphics::options;
    using screens_test::value_of;
    // The config holds the entry's number and not the text from the file. The `u` matters, because
    // the comparison is against a value built from an unsigned number.
    EXPECT_EQ(value_of(config::graphics::id, g::msaa_option), relux::config::ConfigOptionValue(1u));
    // "Off" is the second vsync entry, so it reads as 1. Zero would mean On.
    EXPECT_EQ(value_of(config::graphics::id, g::vsync_option), relux::config::ConfigOptionValue(1u));
    // 720p has the value 3 although it is third in the list, at position 2.
    EXPECT_EQ(value_of(config::graphics::id, g::res_option), relux::config::ConfigOptionValue(3u));
    EXPECT_EQ(value_of(config::graphics::id, g::hr_option), relux::config::ConfigOptionValue(1u));
    EXPECT_EQ(value_of(config::graphics::id, g::wm_option), relux::config::ConfigOptionValue(1u));
    // The default is On, so a false here can only come from the stored "oFF".
    EXPECT_FALSE(config::general::get_background_input_mode_enabled());
    // The chosen anti-aliasing entry shows as "2x".
    const auto& list = config::graphics::antialiasing_options();
    EXPECT_EQ(list[1].name, "2x");
    // Written back with the table's own keys.
    std::lock_guard lock(config::get_config_mutex("graphics"));
    // The page is saved while its config mutex is held. The lock lasts to the end of the test and
    // so covers the file checks too.
    EXPECT_TRUE(config::get_graphics_config().save_config());
    // The file was read with "msaa2X". Only the number was kept, so saving looks the key up again
    // and the stored spelling is replaced.
    EXPECT_NE(environment.file("graphics").find(R"("msaa_option":"MSAA2X")"), std::string::npos);
    EXPECT_NE(environment.file("graphics").find(R"("vsync":"Off")"), std::string::npos);
}

}  // namespace
