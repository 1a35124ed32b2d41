// Forwarders to the UI state and its helpers, with the plain fallbacks a
// core-only link uses.

#include "reluxui/src/core/UiSeams.h"

#include "corevisor/src/error_handling/ErrorHandling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reluxui::seams {

// The forwarders test the address of a weakly declared function, which is null when nothing linked
// defines it, and make the call only when the test passes. A missing target thus gives a plain
// default instead of a jump to address zero. The exceptions are the message box, which falls back
// to a working box, and ux_trace, which has no target and writes to standard error itself. Callers
// must allow for null, empty or None results.
void show_message_box(const char* text) {
    if (reluxui::message_box) {
        reluxui::message_box(text);
        return;
    }
    // Without the UI state: the engine's own fatal-error box (standard error
    // and the host's message box).
    corevisor::error_handling::message_box(text);
}

Rml::ElementDocument* load_document(const std::filesystem::path& path) {
    return reluxui::load_document ? reluxui::load_document(path) : nullptr;
}

Rml::ElementDocument* create_empty_document() {
    return reluxui::create_empty_document ? reluxui::create_empty_document() : nullptr;
}

void hide_all_contexts() {
    if (reluxui::hide_all_contexts)
        reluxui::hide_all_contexts();
}

bool reduced_motion() { return reluxui::get_reduced_motion ? reluxui::get_reduced_motion() : false; }

std::string primary_font_family() {
    return reluxui::get_primary_font_family ? reluxui::get_primary_font_family() : std::string();
}

MenuAction menu_action(Rml::Input::KeyIdentifier key) {
    return reluxui::menu_action_from_rml_key ? reluxui::menu_action_from_rml_key(key) : MenuAction::None;
}

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    if (reluxui::queue_ui_callback)
        reluxui::queue_ui_callback(resource, event, callback);
}

std::filesystem::path asset_path(const char* name) {
    if (reluxui::file::get_asset_path)
        return reluxui::file::get_asset_path(name);
    return std::filesystem::path("assets") / name;
}

void ux_trace(const char* format, const char* text) {
    // Read once, on the first call; changing the variable later has no effect.
    static const bool on = [] {
        const char* v = std::getenv("PHC_UX_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (!on)
        return;
    std::fputs("UX ", stderr);
    // The format must take exactly one string: "show %s" with "menu" gives the line "UX show
    // menu".
    std::fprintf(stderr, format, text);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

}  // namespace reluxui::seams
