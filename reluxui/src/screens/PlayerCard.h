#pragma once
// One player slot as a card: a square frame with the device icon and, on the
// controls page, the device name, a profile selector and an Edit Profile
// button. Controls-page cards show the committed assignment (and the live one
// while an assignment runs there); assignment cards, in the player-assignment
// dialog, show the live assignment: waiting, being assigned (a turning ring),
// assigned, and a flash on each button press. Made in the UI context open on
// the calling thread, by the page or the dialog that destroys it.

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Element.h"

#include <cstdint>
#include <functional>
#include <string>

namespace reluxui {

class Button;
class Label;
class PillButton;
class Select;
class Svg;

// 0: the fixed theme colours; 1: the front-end theme's player-assignment colours.
enum class PlayerCardVisualStyle : uint32_t { Plain = 0, Themed = 1 };

// What the frame shows.
enum class PlayerCardIcon : int { None = 0, Keyboard = 1, Controller = 2, Waiting = 3, Assigning = 4 };

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player_index, bool assignment_card, PlayerCardVisualStyle style);
    std::string_view get_type_name() override { return "PlayerCard"; }

    // Reads the slot's device and sets the icon and its state.
    void update_player_card_icon();
    // The device name of the player as the card shows it.
    std::string get_device_label_text();
    // The live look: icon, ring turn, add-keyboard pill, frame colours and
    // the press flash, all on the logical clock.
    void update_assignment_player_card();
    void set_assignment_state_enabled(bool enabled);
    void set_profile_controls_enabled(bool enabled);
    bool uses_assignment_state() const { return assignment_card || assignment_state_enabled; }
    void on_select_player_profile(int profile);
    void on_edit_profile();
    void create_add_multiplayer_pill();
    void process_event(const Event& event) override;

    // The ring's turn in degrees at a logical time (milliseconds): half a turn
    // per second while being assigned, 0 otherwise or with reduced motion.
    static float ring_rotation(PlayerCardIcon state, int64_t milliseconds, bool reduced_motion);
    // The press flash `seconds` after a press: the icon's scale and colour
    // alpha (1.15 and 255 at the press, back to 1 and 200 after 250 ms).
    struct Flash {
        float scale;
        int alpha;
    };
    static Flash press_flash(double seconds, bool reduced_motion);

    // Set by the owner.
    std::function<void(int, int)> select_profile_callback;
    std::function<void(int)> edit_profile_callback;
    bool focus_edit_request = false;

    int get_player_index() const { return player_index; }
    PlayerCardIcon get_icon_state() const { return icon_state; }
    Element* get_icon_frame() const { return icon_frame; }
    Svg* get_device_icon() const { return device_icon; }
    Select* get_profile_select() const { return profile_select; }
    PillButton* get_add_multiplayer_pill() const { return add_multiplayer_pill; }
    Button* get_edit_profile_button() const { return edit_profile_button; }
    Label* get_device_label() const { return device_label; }
    Label* get_player_label() const { return player_label; }

private:
    Color style_colour(theme::color plain, const Color& themed) const;

    Element* icon_frame = nullptr;
    Svg* device_icon = nullptr;
    Select* profile_select = nullptr;
    PillButton* add_multiplayer_pill = nullptr;
    Button* edit_profile_button = nullptr;
    int player_index;
    bool assignment_card;
    bool assignment_state_enabled = false;
    PlayerCardIcon icon_state = PlayerCardIcon::None;
    bool was_assigning = false;
    bool suppress_smooth_scroll = false;
    PlayerCardVisualStyle visual_style;
    Label* player_label = nullptr;
    Label* device_label = nullptr;
    std::string device_label_text;
};

// The device label rule for a player from what SDL reports (the parts of
// get_device_label_text that tests drive without pads): the committed handle
// and whether it is attached, or the first game controller's name.
std::string device_label_for(reluxinput::InputDevice device, bool assigned, bool has_handle, bool attached,
                             const char* handle_name, bool any_controller, const char* first_controller_name);

}  // namespace reluxui
