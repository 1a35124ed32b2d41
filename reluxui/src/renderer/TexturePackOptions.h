#pragma once
// A mod's texture-pack switch: the mod option "_relux_texture_pack_enabled"
// that turns its pack on and off as the secondary pack. The pack queue itself
// is the renderer back end's (corevisor/src/renderer/TexturePacks.h); the mod
// manager installs the lookups of its configuration here.

#include <string>

#include "corevisor/src/renderer/TexturePacks.h"
#include "librelux/src/config/ConfigOption.h"

namespace reluxui::renderer {

// What the switch asks of the mod manager; each lookup takes the manager's own
// lock. Null members: no option, no value, no box (the text goes to stderr).
struct ModConfigLookups {
    // The mod's option of that id; false when its schema has none.
    bool (*get_mod_config_option)(const std::string& mod_id, const std::string& option_id,
                                  relux::config::ConfigOption& out) = nullptr;
    relux::config::ConfigOptionValue (*get_mod_config_value)(const std::string& mod_id,
                                                             const std::string& option_id) = nullptr;
    // Shows a message to the player.
    void (*message_box)(const char* text) = nullptr;
};
void set_mod_config_lookups(const ModConfigLookups& lookups);
const ModConfigLookups& mod_config_lookups();

// The pack of an enabled mod, with its pack option's current value.
void enable_texture_pack(const std::string& mod_id);
// True when the option is the pack switch and a bool or a two-value enum; a
// malformed switch is reported in a message box when show_errors is set.
bool is_texture_pack_enable_config_option(const relux::config::ConfigOption& option, bool show_errors);

}  // namespace reluxui::renderer
