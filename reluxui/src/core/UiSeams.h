#pragma once
// Calls this folder makes into the UI state, the file helpers, the input
// mapping and the mod callback queue. They are weak references: the engine
// links those objects whole and uses them; a test that links only the core
// gets the plain fallbacks of UiSeams.cpp instead.

#include "reluxui/src/core/Element.h"

#include <filesystem>

namespace reluxui {

void message_box(const char* text) __attribute__((weak));
Rml::ElementDocument* load_document(const std::filesystem::path& path) __attribute__((weak));
Rml::ElementDocument* create_empty_document() __attribute__((weak));
void hide_all_contexts() __attribute__((weak));
bool get_reduced_motion() __attribute__((weak));
const std::string& get_primary_font_family() __attribute__((weak));
MenuAction menu_action_from_rml_key(const Rml::Input::KeyIdentifier& key) __attribute__((weak));
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) __attribute__((weak));
namespace file {
std::filesystem::path get_asset_path(const char* name) __attribute__((weak));
}

namespace seams {
// Each forwards to the function above when it is linked, else falls back.
void show_message_box(const char* text);                                 // fallback: the engine's fatal-error box
Rml::ElementDocument* load_document(const std::filesystem::path& path);  // fallback: null
Rml::ElementDocument* create_empty_document();                           // fallback: null
void hide_all_contexts();                                                // fallback: nothing
bool reduced_motion();                                                   // fallback: false
std::string primary_font_family();                                       // fallback: empty
MenuAction menu_action(Rml::Input::KeyIdentifier key);                   // fallback: None
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);  // fallback: dropped
std::filesystem::path asset_path(const char* name);  // fallback: "assets" / name
// Writes "UX <text>" on standard error when PHC_UX_TRACE is exactly "1".
void ux_trace(const char* format, const char* text);
}  // namespace seams

}  // namespace reluxui
