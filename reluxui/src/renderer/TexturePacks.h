#pragma once
// Texture packs of mods: any thread queues enable, disable and option actions
// on one lock-free queue; the graphics thread applies them at the start of the
// next display list and hands the kit the ordered list of pack locations. The
// mod manager is reached through a record of lookups that it installs.

#include <cstdint>
#include <string>
#include <variant>

#include "librelux/src/config/ConfigOption.h"

namespace reluxui::renderer {

inline constexpr const char* special_option_texture_pack_enabled = "_relux_texture_pack_enabled";

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
struct TexturePackUpdateAction {};
using TexturePackAction =
    std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                 TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// What the bridge asks of the mod manager; each lookup takes the manager's own
// lock. Null members: no file, order index -1, no option, no value, no box.
struct ModLookups {
    // The mod's file (its archive or folder); empty when the mod is unknown.
    std::string (*get_mod_filename)(const std::string& mod_id) = nullptr;
    // The mod's place in the mod order; -1 for a mod the manager does not know.
    int64_t (*get_mod_order_index)(const std::string& mod_id) = nullptr;
    // The mod's option of that id; false when its schema has none.
    bool (*get_mod_config_option)(const std::string& mod_id, const std::string& option_id,
                                  relux::config::ConfigOption& out) = nullptr;
    relux::config::ConfigOptionValue (*get_mod_config_value)(const std::string& mod_id,
                                                             const std::string& option_id) = nullptr;
    // Shows a message to the player.
    void (*message_box)(const char* text) = nullptr;
};
void set_mod_lookups(const ModLookups& lookups);
const ModLookups& mod_lookups();

// The pack of an enabled mod, with its pack option's current value.
void enable_texture_pack(const std::string& mod_id);
void disable_texture_pack(const std::string& mod_id);
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);
void trigger_texture_pack_update();
bool is_texture_pack_enable_config_option(const relux::config::ConfigOption& option, bool show_errors);

// Takes the next queued action (graphics thread).
bool take_texture_pack_action(TexturePackAction& out);

// A pack's base path inside a mod archive: refused when absolute or when it
// climbs out with "..".
bool is_safe_pack_path(const std::string& path);

}  // namespace reluxui::renderer
