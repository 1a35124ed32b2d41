#pragma once
// reluxui::ModMenu: the mods page of the settings modal. On the left the
// installed mods of the game mod id (ModMenuHooks.h), one draggable row per
// mod with a spacer before each; on the right the selected mod's details;
// along the bottom "Install Mods", a rescan and "Open Mods Folder". It
// enables and disables mods, reorders them by dragging, opens a mod's own
// configuration in the shared configuration dialog and, once the game has
// started, locks what may no longer change. Every call runs with the settings
// modal's context open on the calling thread.

#include "librelux/src/config/ConfigOption.h"
#include "librelux/src/mods/ModManifest.h"
#include "reluxui/src/core/Element.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class Button;
class IconButton;
class ModDetailsPanel;
class ModEntryButton;
class ModEntrySpacer;
class ModEntryView;
class ScrollContainer;

// Starts the desktop opener "xdg-open" with the folder as its one argument,
// without a shell and without waiting (a thread of its own reaps it). False,
// with a message box naming the reason, when it cannot be started.
bool open_folder_on_desktop(const std::filesystem::path& folder);

class ModMenu : public Element {
public:
    // Registers itself as reluxui::mod_menu, makes the shared configuration
    // dialog when there is none yet and lists the mods. Throws
    // std::runtime_error when no mod game id was stored (update_game_mod_id)
    // or a menu lives already, leaving nothing behind.
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    std::string_view get_type_name() override { return "ModMenu"; }
    // Updates: the refresh owed (ModMenuHooks.h), then what the running game
    // locks (install, rescan, the toggle of a mod that may not change now).
    void process_event(const Event& event) override;

    // Releases the thumbnails, rescans the mods folder when asked and the
    // game has not started, reloads the mods and rebuilds the list.
    void refresh_mods(bool rescan);
    // Rebuilds the rows and spacers from the loaded mods; with mods the first
    // is selected, without them the empty notice replaces the body.
    void create_mod_list();
    void mod_selected(uint32_t index);
    // Enables or disables the selected mod; every row's opacity follows,
    // since enabling one mod can enable others.
    void mod_toggled(bool enabled);
    // The drag of row `row`: start, move and end (others are ignored).
    void mod_dragged(uint32_t row, const EventDrag& drag);
    void open_mods_folder();
    // The native multi-file dialog; the chosen files go to drop_files.
    void open_install_dialog();
    // The selected mod's options in the shared configuration dialog.
    void mod_configure_requested();
    // For the texture-pack switch: the selected mod's secondary pack follows
    // the value. False for every other option.
    bool handle_special_config_options(const relux::config::ConfigOption& option,
                                       const relux::config::ConfigOptionValue& value);
    void mod_hd_textures_enabled_changed(uint32_t value);
    void mod_enum_option_changed(const std::string& option_id, uint32_t value);
    void mod_string_option_changed(const std::string& option_id, const std::string& value);
    void mod_number_option_changed(const std::string& option_id, double value);

    int32_t get_selected_index() const { return selected_index; }
    const std::vector<relux::mods::ModDetails>& get_mod_details() const { return mod_details; }
    const std::vector<ModEntryButton*>& get_entry_buttons() const { return entry_buttons; }
    const std::vector<ModEntrySpacer*>& get_entry_spacers() const { return entry_spacers; }
    const std::set<std::string>& get_loaded_thumbnails() const { return loaded_thumbnails; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    ModEntryView* get_drag_view() const { return drag_view; }
    Element* get_body() const { return body; }
    Element* get_list() const;
    Element* get_empty_notice() const { return empty_notice; }
    Button* get_install_button() const { return install_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    Button* get_open_folder_button() const { return open_folder_button; }
    uint32_t get_drop_index() const { return drop_index; }
    // The configuration dialog's Back button while it shows one.
    Button* get_config_back_button() const { return config_back_button; }

    // Due at the next update: a refresh of the listed mods, and a rescan of
    // the mods folder before it.
    bool pending_refresh = false;
    bool pending_rescan = false;
    // The details panel's configure button.
    Element* configure_button = nullptr;
    // The mod game id whose mods the menu lists, copied at construction.
    const std::string game_mod_id;

private:
    void drag_start(uint32_t row, const EventDrag& drag);
    void drag_move(uint32_t row, const EventDrag& drag);
    void drag_end(uint32_t row);
    void update_entry_opacities();
    bool shows_as_enabled(const relux::mods::ModDetails& details) const;
    void config_modal_closed();

    Container* body = nullptr;
    Container* list_column = nullptr;
    ScrollContainer* list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Container* empty_notice = nullptr;
    Container* footer = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    Button* config_back_button = nullptr;

    int32_t selected_index = -1;
    std::vector<ModEntryButton*> entry_buttons;
    std::vector<ModEntrySpacer*> entry_spacers;
    std::vector<float> entry_tops;
    ModEntryView* drag_view = nullptr;
    float drag_start_x = 0, drag_start_y = 0;
    float drag_row_left = 0, drag_row_top = 0;
    uint32_t drop_index = 0;

    std::vector<relux::mods::ModDetails> mod_details;
    std::set<std::string> loaded_thumbnails;
};

}  // namespace reluxui
