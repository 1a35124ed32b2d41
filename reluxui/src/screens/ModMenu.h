#pragma once
// reluxui::ModMenu: the mods page of the settings modal. This unit holds what
// the menu's hooks (ModMenuHooks.h) reach of it: its registration as the one
// menu, the refresh it owes at its next update and its configure button.

#include "reluxui/src/core/Element.h"

#include <string>
#include <string_view>

namespace reluxui {

class ModMenu : public Element {
public:
    // Registers itself as reluxui::mod_menu. Throws std::runtime_error when
    // no mod game id was stored (update_game_mod_id) or a menu lives already.
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    std::string_view get_type_name() override { return "ModMenu"; }
    void process_event(const Event& event) override;

    // Due at the next update: a refresh of the listed mods, and a rescan of
    // the mods folder before it.
    bool pending_refresh = false;
    bool pending_rescan = false;
    // The details panel's configure button while it shows one.
    Element* configure_button = nullptr;
    // The mod game id whose mods the menu lists, copied at construction.
    const std::string game_mod_id;
};

}  // namespace reluxui
