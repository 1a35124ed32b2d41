#pragma once
// reluxui::Element: the retained object behind every piece of the UI. It
// wraps one document-layer element and adds owned children destroyed through
// the context, named style states, an enabled flag that cascades, queued
// text, the translation of raw events into reluxui::Event and the fields of
// directional navigation (the search itself is Document's).

#include "reluxui/src/core/Event.h"
#include "reluxui/src/core/Style.h"
#include "reluxui/src/core/UiContext.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace reluxui {

// How a navigation container orders its children.
enum class NavigationType : uint32_t {
    None = 0,
    Auto = 1,
    Vertical = 2,
    Horizontal = 3,
    GridVertical = 4,
    GridHorizontal = 5
};

// One mod callback bound to an element: the context to open, the guest
// address of the function and the value handed back to it.
struct UICallback {
    ContextId context;
    uint32_t callback;
    uint32_t userdata;
};
static_assert(sizeof(UICallback) == 12);

using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

// Copies the text with newline, quotation mark, ampersand, less-than and
// greater-than replaced, so that outside text never becomes markup.
std::string escape_rml(std::string_view text);

class Element : public Style, public Rml::EventListener {
public:
    // A shim around an existing document-layer element: owns neither it nor
    // its children, registers no listener and sets no property.
    Element(ResourceId id, Rml::Element* wrapped);
    // A new element with the tag, under parent (or owning its document-layer
    // element when parent is null); a border-box block listening for mask.
    Element(ResourceId id, Element* parent, uint32_t events_enabled = 0, std::string tag = "div",
            bool can_set_text = false);
    ~Element() override;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void remove_property(Rml::PropertyId id) override;
    bool is_element() const override { return true; }
    // True when the key was consumed (Document handles arrows).
    virtual bool handle_navigation_event(Rml::Event& event);
    void ProcessEvent(Rml::Event& event) override;
    virtual void process_event(const Event& event);
    virtual ElementValue get_element_value() { return std::monostate{}; }
    virtual void set_input_value(const ElementValue& value);
    virtual std::string_view get_type_name() { return "Element"; }
    // Queues the text, escaped, for the next UI pass (text elements only).
    virtual void set_text(std::string_view text);

    // Tree (the context must be open).
    void add_child(Element* child);
    bool remove_child(ResourceId id, bool destroy);
    void clear_children();
    void set_parent(Element* new_parent);
    void register_event_listeners(uint32_t mask);

    // Style states.
    using Style::apply_style;
    // Sets the style's properties on the document element only where they differ.
    void apply_style(const Style* style);
    void apply_styles();
    void add_style(Style* style, std::string_view state);
    void add_style(Style* style, const std::initializer_list<std::string_view>& states);
    void set_style_enabled(std::string_view state, bool enable);
    bool is_style_enabled(std::string_view state) const;
    bool animate_property(Rml::PropertyId id, const Rml::Property& property, float duration, Rml::Tween tween);

    // Enabled state.
    void set_enabled(bool enable);
    bool is_enabled() const { return enabled && !disabled_from_parent; }
    void propagate_disabled(bool from_parent);

    // Events.
    // Queues the mod callbacks, then runs process_event.
    void handle_event(const Event& event);
    void register_callback(ContextId context, int callback, int userdata);
    // Queues an Update for this element in the open context.
    void queue_update();

    // Text and attributes.
    // Queues the text unchanged (markup the caller built itself).
    void set_text_unsafe(std::string_view text);
    void set_attribute(const std::string& name, const std::string& value);
    void set_id(const std::string& new_id);
    void set_src(std::string_view src);
    void set_input_text(std::string_view text);
    std::string get_input_text();
    bool is_pseudo_class_set(std::string pseudo_class);

    uint32_t get_input_value_u32();
    float get_input_value_float();
    double get_input_value_double();

    float get_absolute_left();
    float get_absolute_top();
    float get_offset_left();
    float get_offset_top();
    float get_scroll_left();
    float get_scroll_top();
    float get_client_left();
    float get_client_top();
    float get_client_width();
    float get_client_height();
    float get_dp_to_pixel_ratio();

    bool focus();
    void blur();
    void enable_focus();
    void scroll_into_view(bool smooth);

    Element* select_add_option(std::string_view text, std::string_view value);
    void select_set_selection(std::string_view value);
    // A shim (resource id 0) around the first child with the tag, non-DOM
    // children included; throws std::runtime_error when none has it.
    Element get_element_with_tag_name(std::string_view tag);

    // Navigation (the search is Document's).
    Element* get_nav_parent() const;
    void set_as_navigation_container(NavigationType type);
    void set_nav_wrapping(bool wrapping);
    void set_as_primary_focus(bool primary);
    bool is_focusable();
    void get_all_focusable_children(Element* into);
    void build_navigation(Element* container, Element* focused);

    Rml::Element* get_base() const { return base; }
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }
    const std::string& get_id() const { return id; }
    bool is_disabled() const { return disabled; }
    bool is_shim() const { return shim; }
    // Moves the element onto another document-layer element it does not own:
    // listeners and own properties follow (a context's root after its load).
    void rebase(Rml::Element* new_base);

    std::string debug_name;

protected:
    friend class Document;
    friend struct ReluxNav;

    void remove_event_listeners();

    Rml::Element* base = nullptr;
    Rml::ElementPtr base_owning;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    std::unordered_set<std::string_view> style_active_set;
    std::unordered_multimap<std::string_view, uint32_t> style_name_index_map;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    std::string id;
    bool shim = false;
    bool enabled = true;
    bool disabled = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool is_nav_container = false;
    bool nav_wrapping = false;
    NavigationType nav_type = NavigationType::Auto;
    bool primary_focus = false;
    std::vector<Element*> nav_children;
};

// A flex div with the given direction and justification.
class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
              uint32_t events_enabled = 0);
    std::string_view get_type_name() override { return "Container"; }
};

}  // namespace reluxui
