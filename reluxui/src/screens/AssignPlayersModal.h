#pragma once
// The in-game player-assignment dialog: when the game asks for two or more
// players it shows one card per requested player, keeps the focus on an
// invisible sink until enough players have pressed a key or button, then
// moves it to Confirm once; Retry starts over, Confirm commits the devices
// and fades the dialog out in two 180 ms phases (the panel, then the whole
// dialog). The input code owns the assignment itself; the dialog only shows
// it. One instance lives in a UI context of its own once the UI has built its
// menus; the static operations do nothing before that.
//
// Threads: the dialog is driven by update events in the UI pass; open and
// close are called with the UI lock held (the UI pass, the quit prompt, or a
// caller that takes the lock, as the input hooks below do).

#include "reluxui/src/core/Element.h"

#include <chrono>
#include <vector>

namespace reluxui {

class Button;
class Label;
class PlayerCard;

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Element* parent);
    ~AssignPlayersModal() override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }
    void process_event(const Event& event) override;

    // Creates the context and the one dialog in it (the UI's menu creation).
    static void init();
    // Opens (or reopens afresh) for the current assignment.
    static void open();
    // With the fade when `animate` and the context is shown, else at once.
    static void close(bool animate);
    static bool is_open_now();
    // The one instance, or null (UI lock).
    static AssignPlayersModal* instance();
    static ContextId context();
    // The steady clock the close phases read; null restores the real one (tests).
    using Clock = std::chrono::steady_clock;
    static void set_clock(Clock::time_point (*now)());

    void finish_close();
    void set_fake_focus_enabled(bool enabled);
    void init_pending_state();
    void lock_focus(bool lock);
    void create_player_elements();
    void retry();
    void confirm();

    bool get_is_open() const { return is_open; }
    bool get_is_closing() const { return is_closing; }
    bool get_fade_started() const { return fade_started; }
    Element* get_panel() const { return panel; }
    Element* get_players_area() const { return players_area; }
    Element* get_focus_sink() const { return focus_sink; }
    Label* get_description_label() const { return description_label; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<Element*>& get_card_rows() const { return card_rows; }
    const std::vector<Element*>& get_fillers() const { return fillers; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    bool is_open = false;
    bool is_closing = false;
    bool fade_started = false;
    bool requirements_met = false;
    bool focus_confirm_pending = false;
    Clock::time_point close_phase_start{};
    Element* panel = nullptr;
    Element* players_area = nullptr;
    Element* focus_sink = nullptr;
    Label* description_label = nullptr;
    std::vector<PlayerCard*> player_cards;
    std::vector<Element*> card_rows;
    std::vector<Element*> fillers;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

// Whether a card of n in an assignment dialog gets the padding under it: every
// card outside the last row (with fewer than 13 players).
bool assignment_card_padded(int index, int count);

}  // namespace reluxui
