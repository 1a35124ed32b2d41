// The options menu of a configuration page.

#include "reluxui/src/screens/ConfigOptionsMenu.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Button.h"

#include <cstdio>

namespace reluxui {

namespace cfg = relux::config;

// Builds option rows on the left and a single description text on the right, then keeps both in
// step with the page. A player's edit travels from a row through set_value_callback into the page,
// while changes made in the page come back as pending updates that the Update event drains.
// Hovering or focusing a row puts that option's description on the right. The Apply button exists
// only on a page whose edits wait for it, so code using it checks for null. Methods take the page
// lock themselves and call one another while holding it, which works because the mutex is
// recursive.
ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, cfg::Config* page, bool description_markup,
                                             std::recursive_mutex* lock)
    : ConfigPage(id, parent,
                 event_mask(EventType::Hover) | event_mask(EventType::Update) | event_mask(EventType::MenuAction)),
      config(page),
      page_lock(lock),
      allow_markup(description_markup) {
    set_as_navigation_container(NavigationType::Vertical);
    // The description element does not exist yet while the rows are built, which is why the
    // description methods return early on null.
    render_config_options();

    description = get_current_context().create_element<Element>(body->right, 0u, std::string("p"), true);
    description->set_typography(theme::Typography::Body);
    description->set_line_height(28);
    description->set_padding(8);
    set_description_text(std::string());

    if (edits_need_apply()) {
        add_footer();
        render_confirmation_footer();
    }
}

ConfigPageOptionsMenu::~ConfigPageOptionsMenu() = default;

// Without a mutex this returns an empty lock that owns nothing, so callers need no branch of their
// own. The page stays locked only as long as the returned object lives, so it must be kept in a
// named variable.
std::unique_lock<std::recursive_mutex> ConfigPageOptionsMenu::lock_page() const {
    return page_lock ? std::unique_lock<std::recursive_mutex>(*page_lock) : std::unique_lock<std::recursive_mutex>();
}

bool ConfigPageOptionsMenu::edits_need_apply() const {
    auto lock = lock_page();
    return config->get_edits_need_apply();
}

void ConfigPageOptionsMenu::render_config_options() {
    auto lock = lock_page();
    ContextId context = get_current_context();
    Element* column = body->left;
    column->clear_children();
    column->set_padding(0);
    column->set_display(Display::Block);
    column->set_position(Position::Relative);
    column->set_height(100, Unit::Percent);

    Element* list = context.create_element<Element>(column, 0u, std::string("div"), false);
    list->set_display(Display::Block);
    list->set_width(100, Unit::Percent);
    list->set_min_height(100, Unit::Percent);
    list->set_max_height(100, Unit::Percent);
    list->set_padding(16);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::Vertical);
    // The stored pointers refer to rows of the column just cleared; kept, they would be found
    // before the new rows by the lookup by id.
    option_elements.clear();

    // Both callbacks must be set before the loop, because each row receives them in its
    // constructor.
    hover_callback = [this](const std::string& option_id) { on_option_hover(option_id); };
    set_value_callback = [this](const std::string& option_id, cfg::ConfigOptionValue value) {
        on_set_option_value(option_id, std::move(value));
    };

    const std::vector<cfg::ConfigOption>& options = config->get_config_schema().options;
    // The position in the schema becomes the row's option index, the same numbering that pending
    // updates use.
    for (uint64_t i = 0; i < options.size(); ++i) {
        const cfg::ConfigOption& option = options[i];
        ConfigOptionElement* row = nullptr;
        switch (option.type) {
            case cfg::ConfigOptionType::Enum:
                row = context.create_element<ConfigOptionEnum>(list, option.id, i, config, set_value_callback,
                                                               hover_callback);
                break;
            case cfg::ConfigOptionType::Number:
                row = context.create_element<ConfigOptionNumber>(list, option.id, i, config, set_value_callback,
                                                                 hover_callback);
                break;
            case cfg::ConfigOptionType::String:
                row = context.create_element<ConfigOptionString>(list, option.id, i, config, set_value_callback,
                                                                 hover_callback);
                break;
            case cfg::ConfigOptionType::Bool:
                row = context.create_element<ConfigOptionBool>(list, option.id, i, config, set_value_callback,
                                                               hover_callback);
                break;
        }
        // An option of a type outside the four cases gets no row, and a later update for it ends
        // in the printed failure message.
        if (row == nullptr)
            continue;
        row->update_disabled();
        // Goes after update_disabled because it also decides whether the row is enabled: a hidden
        // row must end up disabled whatever its option's disabled state.
        row->update_hidden();
        option_elements.push_back(row);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    footer->set_as_navigation_container(NavigationType::Horizontal);
    apply_button = get_current_context().create_element<Button>(footer->right, "Apply", ButtonStyle::Secondary);
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        auto lock = lock_page();
        config->save_config();
        // The state is read back from the page instead of assuming that saving left nothing to
        // apply.
        apply_button->set_enabled(config->is_dirty());
    });
}

void ConfigPageOptionsMenu::set_description_text(const std::string& text) {
    if (description == nullptr)
        return;
    if (allow_markup)
        description->set_text_unsafe(text);
    else
        description->set_text(text);
}

void ConfigPageOptionsMenu::on_option_hover(const std::string& option_id) {
    if (description == nullptr)
        return;
    auto lock = lock_page();
    // Remembered so that a later change of this option's description can refresh the text on show.
    hovered_option_id = option_id;
    set_description_text(config->get_option(option_id).description);
}

void ConfigPageOptionsMenu::on_set_option_value(const std::string& option_id, cfg::ConfigOptionValue value) {
    auto lock = lock_page();
    config->set_option_value(option_id, std::move(value));
    // The button follows is_dirty both ways, so an edit that leaves the page clean disables it
    // again.
    if (config->get_edits_need_apply() && apply_button != nullptr)
        apply_button->set_enabled(config->is_dirty());
}

ConfigOptionElement* ConfigPageOptionsMenu::get_element_from_option_id(const std::string& option_id) const {
    for (ConfigOptionElement* row : option_elements)
        if (row->get_option_id() == option_id)
            return row;
    return nullptr;
}

void ConfigPageOptionsMenu::perform_option_render_updates() {
    // Queued before the early return below; otherwise the first pass with nothing pending would
    // end the polling.
    queue_update();
    auto lock = lock_page();
    if (config->pending_updates.empty())
        return;
    // Taken out whole: the rows only read the page, and an entry reported by
    // another thread after this point waits for the next pass.
    std::vector<cfg::ConfigOptionUpdateContext> pending;
    pending.swap(config->pending_updates);
    const std::vector<cfg::ConfigOption>& options = config->get_config_schema().options;
    for (const cfg::ConfigOptionUpdateContext& entry : pending) {
        // Guards the indexing below: with 5 options, an entry for index 5 is skipped without a
        // message.
        if (entry.option_index >= options.size())
            continue;
        const cfg::ConfigOption& option = options[entry.option_index];
        ConfigOptionElement* row = get_element_from_option_id(option.id);
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option.id.c_str());
            continue;
        }
        // Null for the other kinds of row, which therefore ignore the two enum-only updates.
        auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row);
        // An entry says only what kind of state changed; the row reads the current state from the
        // page, so a repeated kind merely shows the same state again.
        for (cfg::ConfigOptionUpdateType kind : entry.update_types) {
            switch (kind) {
                case cfg::ConfigOptionUpdateType::DisabledState:
                    row->update_disabled();
                    break;
                case cfg::ConfigOptionUpdateType::HiddenState:
                    row->update_hidden();
                    break;
                case cfg::ConfigOptionUpdateType::EnumDetailsText:
                    if (enum_row)
                        enum_row->update_enum_details();
                    break;
                case cfg::ConfigOptionUpdateType::EnumValueDisabled:
                    if (enum_row)
                        enum_row->update_enum_disabled();
                    break;
                case cfg::ConfigOptionUpdateType::ValueChanged:
                    row->update_value();
                    break;
                case cfg::ConfigOptionUpdateType::DescriptionText:
                    // An update for any other option must not replace the text of the one last
                    // hovered.
                    if (description != nullptr && hovered_option_id == option.id)
                        set_description_text(option.description);
                    break;
            }
        }
    }
}

// Handles the three event types in the constructor's mask; a new case here also needs its bit
// there.
void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Hover:
            if (!std::get<EventHover>(event.variant).active)
                set_description_text(std::string());
            break;
        case EventType::Update: {
            {
                auto lock = lock_page();
                // Catches changes that bypass the button and the rows, such as a save through the
                // menu action, and touches the button only when its state differs.
                if (apply_button != nullptr && apply_button->is_enabled() != config->is_dirty())
                    apply_button->set_enabled(config->is_dirty());
            }
            perform_option_render_updates();
            break;
        }
        case EventType::MenuAction:
            if (std::get<EventMenuAction>(event.variant).action == MenuAction::Apply) {
                auto lock = lock_page();
                // Does nothing on a page whose edits need no confirmation. The button is left
                // alone here, since the next Update event corrects it.
                if (config->get_edits_need_apply())
                    config->save_config();
            }
            break;
        default:
            break;
    }
}

}  // namespace reluxui
