#pragma once
// A configuration page shown as a column of option rows, a description pane
// and, on a page whose edits wait for confirmation, an Apply button. The menu
// follows the page on every UI pass by draining the page's pending updates;
// it is built afresh on each visit to its tab. Every call runs in a UI pass
// with the menu's context open, and holds the page's lock (when one is given)
// around each access to the page, change callbacks included.

#include "librelux/src/config/Config.h"
#include "reluxui/src/screens/ConfigOptionElements.h"
#include "reluxui/src/screens/ConfigPage.h"

#include <mutex>
#include <string>
#include <vector>

namespace reluxui {

class Button;

class ConfigPageOptionsMenu : public ConfigPage {
public:
    // `config` must outlive the menu; `page_lock` (may be null: a page no
    // other thread touches) guards it. With `allow_markup` descriptions are
    // set as markup, otherwise as plain text.
    ConfigPageOptionsMenu(ResourceId id, Element* parent, relux::config::Config* config, bool allow_markup,
                          std::recursive_mutex* page_lock = nullptr);
    ~ConfigPageOptionsMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }

    // Rebuilds the rows from the page's schema, hidden options included.
    void render_config_options();
    void render_confirmation_footer();
    void set_description_text(const std::string& text);
    void on_option_hover(const std::string& option_id);
    void on_set_option_value(const std::string& option_id, relux::config::ConfigOptionValue value);
    // The first row of that option, or null.
    ConfigOptionElement* get_element_from_option_id(const std::string& option_id) const;
    // Queues the next update, then applies and empties the page's pending
    // updates; an entry whose option has no row prints "Failed to update conf
    // option: '<id>'" and is skipped.
    void perform_option_render_updates();

    const std::vector<ConfigOptionElement*>& get_option_elements() const { return option_elements; }
    Element* get_description() const { return description; }
    Button* get_apply_button() const { return apply_button; }
    const std::string& get_hovered_option_id() const { return hovered_option_id; }

private:
    std::unique_lock<std::recursive_mutex> lock_page() const;
    bool edits_need_apply() const;

    relux::config::Config* config = nullptr;
    std::recursive_mutex* page_lock = nullptr;
    bool allow_markup = false;
    std::vector<ConfigOptionElement*> option_elements;
    Element* description = nullptr;
    std::string hovered_option_id;
    Button* apply_button = nullptr;
    ConfigHoverCallback hover_callback;
    ConfigSetValueCallback set_value_callback;
};

}  // namespace reluxui
