// A mod's texture-pack switch, read when its pack is enabled.

#include "reluxui/src/renderer/TexturePackOptions.h"

#include <cstdio>

namespace reluxui::renderer {

namespace {
// Works out from a mod's own configuration whether its texture pack should be on. Enabling a mod
// queues its pack first, then looks up the switch option, checks its shape and sends a secondary
// enable or disable to match its value. The lookups live in this one record, which starts with
// null pointers and is replaced whole by the setter, so an enable that runs before the setter
// finds no switch.
ModConfigLookups g_config_lookups;
}  // namespace

void set_mod_config_lookups(const ModConfigLookups& lookups) { g_config_lookups = lookups; }
const ModConfigLookups& mod_config_lookups() { return g_config_lookups; }

void enable_texture_pack(const std::string& mod_id) {
    // Comes before the lookups, so a mod without a usable switch still gets its pack queued; the
    // early return below skips just the secondary action.
    queue_texture_pack_enable(mod_id);
    relux::config::ConfigOption option;
    if (g_config_lookups.get_mod_config_option == nullptr ||
        !g_config_lookups.get_mod_config_option(mod_id, special_option_texture_pack_enabled, option) ||
        !is_texture_pack_enable_config_option(option, false)) {
        return;
    }
    const relux::config::ConfigOptionValue value =
        g_config_lookups.get_mod_config_value
            ? g_config_lookups.get_mod_config_value(mod_id, special_option_texture_pack_enabled)
            : relux::config::ConfigOptionValue{};
    // Each get_if gives null when the value holds another type, so an absent or mismatched value
    // counts as off. An Enum option holding 1 is on and one holding 0 is off, while an Enum option
    // holding the bool true is also off.
    const auto* index = std::get_if<uint32_t>(&value);
    const auto* flag = std::get_if<bool>(&value);
    const bool on = (option.type == relux::config::ConfigOptionType::Enum && index != nullptr && *index != 0) ||
                    (option.type == relux::config::ConfigOptionType::Bool && flag != nullptr && *flag);
    if (on) {
        secondary_enable_texture_pack(mod_id);
    } else {
        secondary_disable_texture_pack(mod_id);
    }
}

bool is_texture_pack_enable_config_option(const relux::config::ConfigOption& option, bool show_errors) {
    if (option.id != special_option_texture_pack_enabled)
        return false;
    if (option.type == relux::config::ConfigOptionType::Bool)
        return true;
    // Each problem text starts with a closing bracket because the message built below opens one
    // before the quoted id.
    const char* problem = nullptr;
    if (option.type == relux::config::ConfigOptionType::Enum) {
        // The type field and the details variant are separate, so details of another kind give
        // null here and are reported as a wrong count.
        const auto* details = std::get_if<relux::config::ConfigOptionEnum>(&option.details);
        if (details != nullptr && details->options.size() == 2)
            return true;
        problem = "), but the config option doesn't have exactly 2 values.";
    } else {
        problem = "), but the config option is not an enum.";
    }
    if (show_errors) {
        const std::string text =
            "Mod has the special config option id for enabling an HD texture pack (\"" + option.id + "\"" + problem;
        if (g_config_lookups.message_box) {
            g_config_lookups.message_box(text.c_str());
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
    return false;
}

}  // namespace reluxui::renderer
