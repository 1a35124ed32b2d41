#pragma once
// Texture packs of mods: any thread queues enable, disable and option actions
// on one lock-free queue; the graphics thread applies them at the start of the
// next display list and hands the kit the ordered list of pack locations. The
// mod manager is reached through a record of lookups that it installs. Reading
// a mod's pack option (enable_texture_pack) is the UI side's, in
// reluxui/src/renderer/TexturePackOptions.h.

#include <cstdint>
#include <string>
#include <variant>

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

// What the graphics thread asks of the mod manager; each lookup takes the
// manager's own lock. Null members: no file, order index -1.
struct ModLookups {
    // The mod's file (its archive or folder); empty when the mod is unknown.
    std::string (*get_mod_filename)(const std::string& mod_id) = nullptr;
    // The mod's place in the mod order; -1 for a mod the manager does not know.
    int64_t (*get_mod_order_index)(const std::string& mod_id) = nullptr;
};
void set_mod_lookups(const ModLookups& lookups);
const ModLookups& mod_lookups();

// Queues the pack of an enabled mod; enable_texture_pack (TexturePackOptions.h)
// also applies the mod's pack option.
void queue_texture_pack_enable(const std::string& mod_id);
void disable_texture_pack(const std::string& mod_id);
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);
void trigger_texture_pack_update();

// Takes the next queued action (graphics thread).
bool take_texture_pack_action(TexturePackAction& out);

// A pack's base path inside a mod archive: refused when absolute or when it
// climbs out with "..".
bool is_safe_pack_path(const std::string& path);

}  // namespace reluxui::renderer
