#pragma once
// The game mode menu: a full-window overlay on the launcher page that lists
// the base game first and then every enabled mod that offers a game mode,
// each a row with a square picture and a name. Choosing a row starts the game
// in that mode; "Go back", Back and the toggle-menu action return to the
// launcher's options. The launcher creates it once and afterwards hides and
// shows it; every showing rebuilds the rows from the mod manager's state.

#include "reluxui/src/core/Element.h"
#include "reluxui/src/elements/Label.h"

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class LauncherMenu;
class GameModeOption;

// The picture names of the rows.
std::string game_thumbnail_name(const std::u8string& game_id);
std::string mod_thumbnail_name(const std::string& mod_id);

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent, LauncherMenu* launcher);
    ~GameModeMenu() override;
    std::string_view get_type_name() override { return "GameModeMenu"; }
    void process_event(const Event& event) override;

    // Rebuilds the rows: the base game's, then each enabled mod with a game
    // mode in mod order, the images queued, the latest game mode's row (else
    // the base game's) focused. With the launcher context open.
    void make_options();
    // Releases every image the menu queued and forgets their names.
    void release_images();
    // What the launcher hands it before each showing (the rows are emptied
    // and rebuilt at the next update).
    void prepare(const std::u8string& game_id, const std::string& display_name, std::span<const uint8_t> thumbnail);

    const std::vector<GameModeOption*>& get_options() const { return options; }
    const std::string& get_selected_mode_id() const { return selected_mode_id; }
    const std::set<std::string>& get_queued_images() const { return queued_images; }
    Element* get_option_list() const { return option_list; }
    Element* get_content() const { return content; }
    Element* get_back_button() const { return back_button; }
    bool needs_options_rebuild() const { return needs_rebuild; }
    int get_scroll_countdown() const { return scroll_countdown; }

private:
    // Starts the game in the row's mode.
    void choose(const std::string& mode_id);

    LauncherMenu* launcher;
    Element* content = nullptr;
    Element* option_list = nullptr;
    Element* back_button = nullptr;
    std::vector<GameModeOption*> options;
    bool needs_rebuild = false;
    int scroll_countdown = 0;
    std::u8string game_id;
    std::string display_name;
    std::span<const uint8_t> thumbnail;
    std::string selected_mode_id;
    std::set<std::string> queued_images;
};

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> callback,
                   const std::string& mode_id, const std::string& name, const std::string& image_name);
    ~GameModeOption() override;
    std::string_view get_type_name() override { return "GameModeOption"; }
    void process_event(const Event& event) override;

    const std::string& get_mode_id() const { return mode_id; }
    Image* get_image() const { return image; }
    Label* get_name_label() const { return name_label; }
    Element* get_text_column() const { return text_column; }
    // The next focus scrolls the row into view at once instead of smoothly.
    bool instant_scroll_on_focus = false;

private:
    std::string mode_id;
    std::function<void(const std::string&)> callback;
    Image* image = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
};

}  // namespace reluxui
