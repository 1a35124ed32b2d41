#pragma once
// The engine UI's one modal prompt, shared by every screen that asks, informs
// or notifies: a choice (two buttons), an info prompt (one button) or a
// notification (no button). It lives in a UI context of its own, built once
// and re-filled for each use; opening a prompt while one is shown replaces it
// and counts as cancelling the shown one.
//
// Any thread may call these functions. The record of texts and actions has a
// plain mutex of its own that is held only while fields are read or written:
// the context work and every action run outside it, under the UI lock, so a
// button press in the UI pass (which holds the UI lock when it takes the
// mutex) and an opener on another thread never wait for each other.

#include "reluxui/src/core/UiContext.h"
#include "reluxui/src/elements/Button.h"

#include <functional>
#include <string>

namespace reluxui {

class Element;
class Label;

// Builds the prompt context and its elements (hidden). Called by the UI's
// menu creation once the UI is up; a second call (a new UI) builds afresh and
// forgets the stored actions.
void init_prompt_context();

// Shows a choice prompt: header, text and two buttons, each running its own
// action (empty actions only close the prompt). `focus_cancel` gives the
// focus to the cancel button instead of the confirm button.
void open_choice_prompt(const std::string& header_text, const std::string& content_text,
                        const std::string& confirm_label, const std::string& cancel_label,
                        std::function<void()> confirm_action, std::function<void()> cancel_action,
                        ButtonStyle confirm_style, ButtonStyle cancel_style, bool focus_cancel);
// Shows an info prompt whose one button is the right-hand one (the cancel
// button) and runs `action`.
void open_info_prompt(const std::string& header_text, const std::string& content_text, const std::string& button_label,
                      std::function<void()> action, ButtonStyle button_style);
// Shows a notification without buttons; it stays until closed or replaced.
void open_notification(const std::string& header_text, const std::string& content_text);
// When a prompt is shown: runs its cancel action (when set) and hides it.
// Nothing otherwise.
void close_prompt();
// Whether the prompt context is shown.
bool is_prompt_open();

// The two buttons' pressed callbacks: each takes its action out of the record
// (so it runs at most once), drops the other one (the prompt is answered),
// runs the action and then hides the prompt, unless the action opened the
// next prompt.
void run_confirm_callback();
void run_cancel_callback();

// Applies the installed theme's prompt styles to the elements, when built.
// Needs the prompt context open on the calling thread.
void apply_prompt_theme();
// Applies the theme's prompt button palette to one of the two prompt
// buttons, then the theme's border width. Needs the prompt context open.
void apply_prompt_button_style(Button* button);

// The elements of the prompt, for screens that inspect it (and the tests);
// all null and the context none before init_prompt_context.
struct PromptElements {
    ContextId context = ContextId::null();
    Element* overlay = nullptr;
    Element* panel = nullptr;
    Label* header = nullptr;
    Label* content = nullptr;
    Element* actions = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
};
PromptElements get_prompt_elements();

// The quit confirmation: "Are you sure you want to quit?" with "Quit" (ends
// the runtime through corevisor::quit) and "Cancel", focused. An open
// player-assignment dialog is closed at once while it asks; Cancel opens it
// again when an assignment for two or more players still runs.
void open_quit_game_prompt();
// The prompt's two actions; `dialog_was_open` is what the prompt found.
void quit_game_prompt_confirm();
void quit_game_prompt_cancel(bool dialog_was_open);

}  // namespace reluxui
