#pragma once
// The launcher: the full-window page the player sees before the game runs,
// with the program's name, its version and a column of game options (start
// the game or load a ROM, controls, settings, mods, exit), and the game mode
// overlay that it shows when enabled mods offer game modes. It lives in a UI
// context of its own, built once by the UI's menu creation; the UI pass shows
// it while nothing else is shown and the game has not started, and calls
// update_launcher_menu on every frame it is shown.
//
// Everything here runs on the thread of the UI pass with the UI lock held,
// except init_launcher_menu (where the UI builds its menus) and the callback
// registrations (start-up, before the UI runs). The native file dialog blocks
// that thread while it is open.

#include "librelux/src/rom/Rom.h"
#include "reluxui/src/core/Element.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/TextInput.h"

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class Document;
class GameOptionsMenu;
class GameModeMenu;

class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Document* parent, ContextId context);
    ~LauncherMenu() override;
    std::string_view get_type_name() override { return "LauncherMenu"; }

    // Removes and destroys the title with its label; nothing when gone.
    void remove_default_title();
    // A new option column in the options area (the previous one, if any, is
    // destroyed with its rows), then hands the mod game id to the mods menu.
    // Needs the launcher context open.
    GameOptionsMenu* init_game_options_menu(const std::u8string& game_id, const std::string& mod_game_id,
                                            const std::string& display_name, std::span<const uint8_t> thumbnail,
                                            GameOptionsMenuLayout layout);
    // Replaces the background picture with the SVG file, full width and
    // centred vertically.
    Svg* set_launcher_background_svg(std::string_view file);
    // Hides the option column and shows the game mode overlay (made on first
    // use) for the game, its rows rebuilt at the overlay's next update.
    void show_game_mode_menu(const std::u8string& game_id, const std::string& display_name,
                             std::span<const uint8_t> thumbnail);
    // Hides the overlay and releases its images, then shows the option column
    // again with focus on its start row.
    void hide_game_mode_menu();
    // The version label sits in the bottom-left corner, where the footer of a
    // modal shown over the launcher puts its hints: it is hidden while another
    // context covers the launcher. Called on every launcher frame.
    void update_version_label(bool covered);

    Element* get_background_container() const { return background_container; }
    Element* get_title_wrapper() const { return title_wrapper; }
    Element* get_options_area() const { return options_area; }
    Label* get_version_label() const { return version_label; }
    GameOptionsMenu* get_game_options_menu() const { return game_options_menu; }
    GameModeMenu* get_game_mode_menu() const { return game_mode_menu; }

private:
    ContextId context;
    Element* background_container = nullptr;
    Svg* background_svg = nullptr;
    Element* title_wrapper = nullptr;
    Element* options_area = nullptr;
    Label* version_label = nullptr;
    bool version_label_hidden = false;
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;
};

class GameOptionsMenu : public Element {
public:
    // Stores the game's values and takes rom_valid from the stored ROM check.
    GameOptionsMenu(ResourceId id, Element* parent, const std::u8string& game_id, const std::string& mod_game_id,
                    const std::string& display_name, std::span<const uint8_t> thumbnail, GameOptionsMenuLayout layout);
    ~GameOptionsMenu() override;
    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    // A row as the column's last child (in the context open on the thread).
    GameOption* add_option(const std::string& title, std::function<void()> callback);
    // The start-or-load row: titled by rom_valid, the primary focus and the
    // context's autofocus element. Chosen, it starts the game (or shows the
    // game mode menu) when a valid ROM is stored, else asks for one.
    GameOption* add_start_game_or_load_rom_option(const std::string& load_rom_title,
                                                  const std::string& start_game_title);
    // Rows that open the settings on the Controls, General or Mods tab, and
    // the row that quits.
    GameOption* add_setup_controls_option(const std::string& title);
    GameOption* add_settings_option(const std::string& title);
    GameOption* add_mods_option(const std::string& title);
    GameOption* add_exit_option(const std::string& title);
    // "Load ROM"/"Start Game", "Controls", "Settings", "Mods" (when a mods
    // tab is registered), "Exit".
    void add_default_options();
    // Asks for a ROM file in the native dialog and checks it (a failure shows
    // its message box); `callback` hears whether a valid ROM is now stored.
    void select_rom(const std::function<void(bool)>& callback);

    const std::vector<GameOption*>& get_options() const { return options; }
    GameOption* get_start_option() const { return start_option; }
    const std::u8string& get_game_id() const { return game_id; }
    const std::string& get_mod_game_id() const { return mod_game_id; }
    bool is_rom_valid() const { return rom_valid; }
    GameOptionsMenuLayout get_layout() const { return layout; }

private:
    // Opens the settings on the tab with that id, over nothing else.
    void open_settings_tab(std::string_view tab_id);

    std::vector<GameOption*> options;
    GameOption* start_option = nullptr;
    std::u8string game_id;
    std::string mod_game_id;
    std::string display_name;
    std::span<const uint8_t> thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;
};

// The message box text of a failed ROM check.
std::string rom_error_message(relux::RomValidationError error);

// Creates the launcher context, builds the page and runs the init callback
// (the default one unless another was registered). The UI's menu creation
// calls it once the UI is up; a new UI builds a new launcher.
void init_launcher_menu();
// Runs the update callback, when one is registered, with the launcher
// context open.
void update_launcher_menu();
ContextId get_launcher_context_id();
LauncherMenu* get_launcher_menu();

// One slot each; a new registration replaces and destroys the previous
// callback. An init callback counts only when registered before
// init_launcher_menu. Start-up, main thread.
void register_launcher_init_callback(std::function<void(LauncherMenu*)> callback);
void register_launcher_update_callback(std::function<void(LauncherMenu*)> callback);
// Builds the option column of the first supported game (centred) with the
// five default rows; nothing without a supported game.
void default_launcher_init_callback(LauncherMenu* menu);

// The shell's list of supported games (the default init reads its first
// entry); it must outlive the UI. Null: none. Start-up, main thread.
void set_supported_games(const std::vector<relux::GameEntry>* games);

// What starts the game (relux::start_game unless replaced; tests install a
// fake, the frontend preview one that only says so). Null restores
// relux::start_game. A starter that opens a prompt leaves the launcher shown.
using GameStarter = void (*)(const std::u8string& game_id, const std::string& game_mode_id);
void set_game_starter(GameStarter starter);
void start_game(const std::u8string& game_id, const std::string& game_mode_id);

// Tests only: forgets the launcher and both callbacks, as at program start.
void reset_launcher_for_tests();

}  // namespace reluxui
