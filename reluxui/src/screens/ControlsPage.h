#pragma once
// The Controls tab's page. With one configurable player it shows the
// single-player keyboard or controller profile as rows of bindings; with
// more it shows a card per player with the assignment buttons, and the
// bindings of one player's profile once that card's Edit Profile is pressed.
// The page runs once in every UI pass (its update event) and is rebuilt only
// when its update count or the process-wide request count changes.
//
// Threads: everything runs in the UI pass inside the settings context, except
// force_controls_page_update, which any thread may call: it only bumps one
// process-wide atomic counter that the page compares, so a request never
// touches a page that the UI pass may be destroying.

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/ConfigPage.h"
#include "reluxui/src/screens/InputRows.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace reluxui {

class Button;
class IconToggle;
class Label;
class PlayerCard;

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }
    void process_event(const Event& event) override;

    // A full rebuild at the next update event (UI pass).
    void request_render() { update_count.fetch_add(1); }
    void set_selected_player(int player) { selected_player = player; }
    bool should_show_mappings() const { return editing_profile || !multiplayer; }
    // The device whose profile the rows show.
    reluxinput::InputDevice get_player_input_device() const;
    void set_current_profile_index();

    void render_all();
    void render_header();
    void render_body();
    void render_footer();
    void render_body_mappings();
    void render_body_players();
    void render_control_mappings();
    void render_player_assignment_actions(Element* parent);
    void update_control_mappings();
    void create_game_input_contexts();

    void on_bind_click(reluxinput::GameInput input, int slot);
    void on_clear_or_reset_game_input(reluxinput::GameInput input, bool reset);
    void on_option_hover(reluxinput::GameInput input);
    void on_select_player_profile(int player, int profile);
    void on_edit_player_profile(int player);

    // For the tests and the screens tool.
    int get_current_profile() const { return current_profile; }
    int get_selected_player() const { return selected_player; }
    bool is_editing_profile() const { return editing_profile; }
    bool is_keyboard_selected() const { return keyboard_selected; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<GameInputRowsWrapper*>& get_row_wrappers() const { return row_wrappers; }
    const std::vector<GameInputRow*>& get_rows() const { return rows; }
    IconToggle* get_profile_toggle() const { return profile_toggle; }
    Element* get_description() const { return description; }
    Button* get_reassign_players_button() const { return reassign_players_button; }
    Button* get_retry_assignment_button() const { return retry_assignment_button; }
    Button* get_confirm_assignment_button() const { return confirm_assignment_button; }
    Button* get_reset_button() const { return reset_button; }
    Label* get_header_label() const { return header_label; }
    Button* get_back_button() const { return back_button; }
    // The rows of cards and the spacers of the players view.
    const std::vector<Element*>& get_card_rows() const { return card_rows; }
    const std::vector<Element*>& get_card_spacers() const { return card_spacers; }
    // How many full renders the page has made.
    uint32_t get_render_count() const { return render_count; }

private:
    struct Sections {
        GameInputSection game{"", {}};
        GameInputSection menu{"Menu Inputs", {}};
        std::vector<GameInputSection> extra;
        std::vector<GameInputSection*> get_all_sections();
        std::vector<GameInputContext*> get_all_contexts();
    };

    uint32_t rendered_update_count = 0;
    std::atomic<uint32_t> update_count{0};
    uint32_t rendered_forced_updates = 0;
    uint32_t render_count = 0;
    int selected_player = 0;
    int current_profile = -1;
    size_t max_players;
    bool multiplayer;
    bool editing_profile;
    bool keyboard_selected = false;
    bool awaiting_binding = false;
    bool binding_menu_input = false;
    bool focus_first_binding = false;
    bool returning_from_edit = false;
    bool assignment_active;
    Sections sections;
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> row_wrappers;
    std::vector<GameInputRow*> rows;
    std::vector<Element*> card_rows;
    std::vector<Element*> card_spacers;
    IconToggle* profile_toggle = nullptr;
    Element* description = nullptr;
    Button* reassign_players_button = nullptr;
    Button* retry_assignment_button = nullptr;
    Button* confirm_assignment_button = nullptr;
    Button* reset_button = nullptr;
    Label* header_label = nullptr;
    std::string header_text;
    Button* back_button = nullptr;
};

// Asks the live controls page, if any, for a full rebuild at its next update
// (any thread; the input code calls it when players are assigned).
void force_controls_page_update();
// The process-wide count of those requests.
uint32_t controls_page_update_requests();
// The live controls page or null. Read it only with the UI lock held (in the
// UI pass or inside with_ui_up): the UI pass creates and destroys the page.
ConfigPageControls* get_controls_page();

}  // namespace reluxui
