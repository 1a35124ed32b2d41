// A mod's texture-pack switch and the pack path rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reluxui/src/renderer/TexturePackOptions.h"

namespace {

// Walks one option through the kinds that may and may not act as a mod's texture-pack switch,
// collecting the message boxes on the way, then checks which pack paths are accepted. The second
// argument decides whether a refusal is reported: the same three-value enum is refused silently
// with false and with one box with true.
TEST(TexturePackOptions, TheSpecialOptionMustBeABoolOrATwoValueEnum) {
    using namespace reluxui::renderer;
    using relux::config::ConfigOption;
    using relux::config::ConfigOptionType;
    static std::vector<std::string> boxes;
    ModConfigLookups lookups;
    lookups.message_box = [](const char* text) { boxes.emplace_back(text); };
    set_mod_config_lookups(lookups);
    ConfigOption option;
    option.id = special_option_texture_pack_enabled;
    option.type = ConfigOptionType::Bool;
    EXPECT_TRUE(is_texture_pack_enable_config_option(option, true));
    option.type = ConfigOptionType::Enum;
    option.details = relux::config::ConfigOptionEnum{{{0, "Off"}, {1, "On"}}, 0};
    EXPECT_TRUE(is_texture_pack_enable_config_option(option, true));
    option.details = relux::config::ConfigOptionEnum{{{0, "Off"}, {1, "On"}, {2, "Max"}}, 0};
    EXPECT_FALSE(is_texture_pack_enable_config_option(option, false));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(is_texture_pack_enable_config_option(option, true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Mod has the special config option id for enabling an HD texture pack "
              "(\"_relux_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.");
    option.type = ConfigOptionType::Number;
    EXPECT_FALSE(is_texture_pack_enable_config_option(option, true));
    EXPECT_NE(boxes.back().find("), but the config option is not an enum."), std::string::npos);
    // An option with another id is simply not the switch, so even with reporting on the count
    // stays at the 2 boxes from the enum and the number.
    option.id = "other";
    option.type = ConfigOptionType::Bool;
    EXPECT_FALSE(is_texture_pack_enable_config_option(option, true));
    EXPECT_EQ(boxes.size(), 2u);
    set_mod_config_lookups({});

    // An empty path passes. Absolute paths and ".." parts do not, and a backslash separates parts
    // just as a slash does.
    EXPECT_TRUE(is_safe_pack_path("textures/hd"));
    EXPECT_TRUE(is_safe_pack_path(""));
    EXPECT_FALSE(is_safe_pack_path("/etc"));
    EXPECT_FALSE(is_safe_pack_path("textures/../../secret"));
    EXPECT_FALSE(is_safe_pack_path(".."));
    EXPECT_FALSE(is_safe_pack_path("a\\..\\b"));
}

}  // namespace
