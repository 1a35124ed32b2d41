// The mod manager in the program: the runtime's calls into it at start-up and
// boot, the mod game ids of registered games, the renderer's texture-pack
// lookups and the pack switch read from a mod's options. Every lookup goes
// through the mod manager's service functions, which take its lock, so none
// may be reached from inside a mod content type's callback.
#include <cstdint>

#include "corevisor/src/renderer/TexturePacks.h"
#include "engine/shell/Shell.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/runtime/Runtime.h"
#include "reluxui/src/renderer/TexturePackOptions.h"

namespace phc::shell {

namespace {

std::string mod_filename(const std::string& mod_id) { return relux::mods::get_mod_filename(mod_id).string(); }

int64_t mod_order_index(const std::string& mod_id) {
    const std::size_t index = relux::mods::get_mod_order_index(mod_id);
    return index == SIZE_MAX ? -1 : static_cast<int64_t>(index);
}

bool mod_config_option(const std::string& mod_id, const std::string& option_id, relux::config::ConfigOption& out) {
    return relux::mods::find_mod_config_option(mod_id, option_id, out);
}

relux::config::ConfigOptionValue mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return relux::mods::get_mod_config_value(mod_id, option_id);
}

}  // namespace

void install_mod_manager() {
    relux::set_mod_manager_hooks(relux::mods::runtime_hooks());
    relux::set_mod_game_registrar(&relux::mods::register_game);
    reluxui::renderer::ModLookups lookups;
    lookups.get_mod_filename = &mod_filename;
    lookups.get_mod_order_index = &mod_order_index;
    reluxui::renderer::set_mod_lookups(lookups);
    reluxui::renderer::ModConfigLookups config_lookups;
    config_lookups.get_mod_config_option = &mod_config_option;
    config_lookups.get_mod_config_value = &mod_config_value;
    config_lookups.message_box = &message_box;
    reluxui::renderer::set_mod_config_lookups(config_lookups);
}

void finish_mods() { relux::mods::finish_mod_config_writes(); }

}  // namespace phc::shell
