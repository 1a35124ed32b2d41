#pragma once
// The right-hand panel of the mods menu: the selected mod's thumbnail, name,
// version, authors and description, its enable toggle with the line saying
// why the toggle is locked, and a Configure button. The menu fills it on
// every selection and hears the toggle and the button through two callbacks;
// the panel changes no mod state itself. Every call needs the menu's context
// open on the calling thread.

#include "librelux/src/mods/ModContext.h"
#include "librelux/src/mods/ModManifest.h"
#include "reluxui/src/core/Element.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class Button;
class Image;
class Label;
class ScrollContainer;
class Toggle;

// "Authors:", then " " and the first name, then ", " and each further name.
std::string mod_authors_line(const std::vector<std::string>& authors);
// What the status line says of a locked mod: the deprecation's message, or
// "A currently enabled mod requires this mod" for one that is not deprecated.
std::string mod_status_line(relux::mods::DeprecationStatus status);

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    ~ModDetailsPanel() override;
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    // Shows one mod: `mod_enabled` checks the toggle, `toggle_enabled` lets it
    // be used, `show_status` shows the status line, `configure_enabled` lets
    // Configure be pressed.
    void set_mod_details(const relux::mods::ModDetails& details, const std::string& thumbnail, bool mod_enabled,
                         bool toggle_enabled, bool show_status, bool configure_enabled,
                         relux::mods::DeprecationStatus deprecation_status);
    // Each replaces the callback held before.
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);
    void disable_toggle();
    // The toggle's and the button's handlers: each calls its callback when
    // one is set.
    void enable_toggle_checked(bool checked);
    void configure_button_pressed();

    const relux::mods::ModDetails& get_details() const { return details; }
    Image* get_thumbnail_image() const { return thumbnail_image; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_description_label() const { return description_label; }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Label* get_status_label() const { return status_label; }
    Button* get_configure_button() const { return configure_button; }

private:
    relux::mods::ModDetails details;
    Container* header_container = nullptr;
    Container* thumbnail_container = nullptr;
    Image* thumbnail_image = nullptr;
    Container* title_column = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    ScrollContainer* body_scroll = nullptr;
    Label* authors_label = nullptr;
    Label* description_label = nullptr;
    Container* footer_container = nullptr;
    Container* toggle_row = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* status_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> configure_pressed_callback;
};

}  // namespace reluxui
