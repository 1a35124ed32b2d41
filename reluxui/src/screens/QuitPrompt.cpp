// The quit confirmation, which hides the player-assignment dialog while it
// asks.

#include "corevisor/src/threads/Threads.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/screens/AssignPlayersModal.h"
#include "reluxui/src/screens/Prompt.h"

namespace reluxui {

void quit_game_prompt_confirm() { corevisor::quit(); }

// The dialog comes back only while it still has something to ask: the
// assignment may have ended (committed, or the game went back to one player)
// while the prompt was shown.
void quit_game_prompt_cancel(bool dialog_was_open) {
    if (dialog_was_open && reluxinput::playerassignment::is_active() &&
        reluxinput::players::get_assignment_max_number_of_players() >= 2)
        AssignPlayersModal::open();
}

void open_quit_game_prompt() {
    bool dialog_was_open = false;
    with_ui_up([&] {
        dialog_was_open = AssignPlayersModal::is_open_now();
        if (dialog_was_open)
            AssignPlayersModal::close(false);
    });
    open_choice_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        quit_game_prompt_confirm, [dialog_was_open] { quit_game_prompt_cancel(dialog_was_open); }, ButtonStyle::Primary,
        ButtonStyle::Secondary, true);
}

}  // namespace reluxui
