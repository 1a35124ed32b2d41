// Element: construction over the document layer, the owned child tree,
// style states, the enabled cascade, queued text and event translation.

#include "reluxui/src/core/Element.h"

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/UiSeams.h"

#include <stdexcept>

namespace reluxui {

namespace {

// The document-layer events a mask listens for, in registration order.
std::vector<const char*> listened_events(uint32_t mask) {
    // Registering and removing both derive their names from this one list, so a mask must yield
    // the same names each time or a listener would stay attached. The Enable bit adds nothing
    // here, because that event is raised by propagate_disabled and not by the document layer.
    std::vector<const char*> out;
    if (mask & event_mask(EventType::Click))
        out.push_back("click");
    if (mask & event_mask(EventType::MouseButton)) {
        out.push_back("mousedown");
        out.push_back("mouseup");
    }
    if (mask & event_mask(EventType::Focus)) {
        out.push_back("focus");
        out.push_back("blur");
    }
    if (mask & event_mask(EventType::Hover)) {
        out.push_back("mouseover");
        out.push_back("mouseout");
    }
    if (mask & event_mask(EventType::Drag)) {
        out.push_back("drag");
        out.push_back("dragstart");
        out.push_back("dragend");
    }
    if (mask & event_mask(EventType::Text))
        out.push_back("change");
    // Navigate and MenuAction share one keydown listener. A mask with both bits still adds the
    // name once, and ProcessEvent sorts out which of the two the key serves.
    if (mask & (event_mask(EventType::Navigate) | event_mask(EventType::MenuAction)))
        out.push_back("keydown");
    return out;
}

// Leaves out untouched when the key is no arrow, so the caller may read it only after a true
// result.
bool arrow_direction(int key, NavDirection& out) {
    switch (key) {
        case Rml::Input::KI_LEFT:
            out = NavDirection::Left;
            return true;
        case Rml::Input::KI_UP:
            out = NavDirection::Up;
            return true;
        case Rml::Input::KI_RIGHT:
            out = NavDirection::Right;
            return true;
        case Rml::Input::KI_DOWN:
            out = NavDirection::Down;
            return true;
        default:
            return false;
    }
}

}  // namespace

// An index outside 0 to 2 becomes MouseButton::Count, so -1 or 3 never turns into an undeclared
// enum value.
MouseButton convert_rml_mouse_button(int button) {
    return button >= 0 && button <= 2 ? MouseButton(button) : MouseButton::Count;
}

// Works byte by byte, and multi-byte UTF-8 text passes through intact because its bytes never
// equal the five ASCII characters tested. Escape a text once only: a second pass would escape the
// ampersands that the first one wrote.
std::string escape_rml(std::string_view text) {
    std::string out;
    // Only a lower bound, since each replacement is longer than the character it stands for and
    // the string then grows by itself.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "<br/>";
                break;
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Element::Element(ResourceId id, Rml::Element* wrapped) : Style(id), base(wrapped), shim(true) {}

// Needs an open context, whose document creates the node. With a parent, ownership of the node
// passes to the document tree: base_owning ends up null and base is the plain pointer AppendChild
// returns. Without one, base_owning keeps the node. The destructor tells the two cases apart by
// that pointer.
Element::Element(ResourceId id, Element* parent_element, uint32_t mask, std::string tag, bool text)
    : Style(id), can_set_text(text) {
    base_owning = get_current_context().get_document()->CreateElement(tag);
    base = base_owning.get();
    if (parent_element) {
        base = parent_element->base->AppendChild(std::move(base_owning));
        parent_element->add_child(this);
        parent = parent_element;
    }
    set_display(Display::Block);
    // Properties come after base is set, because set_property skips the document node while base
    // is null.
    set_property(Rml::PropertyId::BoxSizing, Rml::Property(int(Rml::Style::BoxSizing::BorderBox), Rml::Unit::KEYWORD));
    register_event_listeners(mask);
}

Element::~Element() {
    // A shim owns neither node nor children and has registered no listener, so there is nothing to
    // undo.
    if (shim)
        return;
    if (!children.empty()) {
        ContextId context = get_current_context();
        // The list is moved out before any child is destroyed. A child's destructor erases itself
        // from its parent's children, which would otherwise change the vector being walked; now it
        // searches an empty one. An element with children needs an open context here.
        std::vector<Element*> owned = std::move(children);
        children.clear();
        for (Element* child : owned)
            context.destroy_resource(child);
    }
    // Normally the parent has let go already; not when a derived constructor
    // threw after this base joined the parent.
    if (parent)
        std::erase(parent->children, this);
    remove_event_listeners();
    // With base_owning set, the node is freed along with that member. Otherwise it sits in the
    // document tree and must be taken out by hand.
    if (!base_owning && base) {
        auto* document = dynamic_cast<Rml::ElementDocument*>(base);
        if (document && document->GetContextPtr()) {
            // Through the context, so its list of documents stays whole.
            document->GetContextPtr()->UnloadDocument(document);
        } else if (Rml::Element* node = base->GetParentNode()) {
            // RemoveChild hands back the owning pointer, and dropping it here destroys the node.
            node->RemoveChild(base);
        }
    }
}

void Element::remove_event_listeners() {
    if (!base)
        return;
    // Reads the mask that was in force at registration, so this has to run before events_enabled
    // changes and while base is still the node the listeners were added to.
    for (const char* name : listened_events(events_enabled))
        base->RemoveEventListener(name, this);
}

// The new node must not be null. Listeners leave the old node first, since afterwards base no
// longer points to it. base_owning is not touched: a node held there lives on until this element
// dies, and the destructor then leaves the new base alone.
void Element::rebase(Rml::Element* new_base) {
    uint32_t mask = events_enabled;
    remove_event_listeners();
    base = new_base;
    register_event_listeners(mask);
    // The new node knows none of the values set so far, so the element's own properties are
    // replayed from the Style record, and the id after them.
    for (auto& [pid, p] : property_map)
        base->SetProperty(pid, p);
    if (!id.empty())
        base->SetId(id);
}

// Writes to the node at once and also to the Style record, which rebase and apply_styles later
// read back.
void Element::set_property(Rml::PropertyId pid, const Rml::Property& property) {
    if (base)
        base->SetProperty(pid, property);
    Style::set_property(pid, property);
}

void Element::remove_property(Rml::PropertyId pid) {
    if (base)
        base->RemoveProperty(pid);
    Style::remove_property(pid);
}

bool Element::handle_navigation_event(Rml::Event&) { return false; }
void Element::process_event(const Event&) {}
void Element::set_input_value(const ElementValue&) {}

void Element::register_event_listeners(uint32_t mask) {
    // A second registration replaces the first, so no event arrives twice.
    remove_event_listeners();
    events_enabled = mask;
    for (const char* name : listened_events(mask))
        base->AddEventListener(name, this, false);
}

void Element::add_child(Element* child) {
    // A text element takes no children; the call does nothing.
    if (can_set_text)
        return;
    children.push_back(child);
    // A shim's destructor does not destroy its children, so the context is told of them instead.
    if (shim)
        get_current_context().add_loose_element(child);
}

// Looks at direct children only and stops at the first match. False means that no child has the
// id.
bool Element::remove_child(ResourceId rid, bool destroy) {
    ContextId context = get_current_context();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if ((*it)->get_resource_id() == rid) {
            Element* child = *it;
            // The child leaves the list before it is destroyed, so its destructor finds nothing
            // more to erase here. The iterator is invalid from this point, which is why the loop
            // returns and does not go on.
            children.erase(it);
            if (destroy)
                context.destroy_resource(child);
            else
                child->parent = nullptr;
            return true;
        }
    }
    return false;
}

void Element::clear_children() {
    ContextId context = get_current_context();
    // Emptied first for the same reason as in the destructor: children being destroyed reach back
    // into this list.
    std::vector<Element*> owned = std::move(children);
    children.clear();
    for (Element* child : owned)
        context.destroy_resource(child);
}

// Moves an element that already has a parent, and does nothing for one without. new_parent must
// not be null. The element ends up last among its new siblings.
void Element::set_parent(Element* new_parent) {
    if (!parent)
        return;
    auto& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if ((*it)->get_resource_id() == resource_id) {
            siblings.erase(it);
            break;
        }
    // The owning pointer travels from RemoveChild straight into AppendChild, so the node survives
    // the move with its properties, listeners and subtree.
    Rml::ElementPtr detached = parent->base->RemoveChild(base);
    base = new_parent->base->AppendChild(std::move(detached));
    parent = new_parent;
    new_parent->add_child(this);
}

void Element::apply_style(const Style* style) {
    for (auto& [pid, p] : style->get_property_map()) {
        // Compares with the node's local property only. Setting a property marks it dirty in the
        // document layer, so skipping equal values keeps repeated apply_styles calls cheap.
        const Rml::Property* local = base->GetLocalProperty(pid);
        if (!local || local->unit != p.unit || local->value != p.value)
            base->SetProperty(pid, p);
    }
}

// The element's own properties go first and then each active style in the order added, so a later
// style wins. If the element sets a width of 10 and two active styles set 20 and 30, the result is
// 30.
void Element::apply_styles() {
    apply_style(static_cast<const Style*>(this));
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles_counter[i] == 0)
            apply_style(styles[i]);
}

void Element::add_style(Style* style, std::string_view state) { add_style(style, {state}); }

// The style becomes active when all its states are on; styles_counter holds how many are still
// off. With two states of which one is on, it starts at 1. An empty list gives 0, a style that
// applies at every pass. Nothing is applied until apply_styles next runs.
void Element::add_style(Style* style, const std::initializer_list<std::string_view>& states) {
    uint32_t index = uint32_t(styles.size());
    uint32_t inactive = 0;
    for (std::string_view s : states) {
        // The map and the active set keep views, not copies, so the characters of a state name
        // must outlive the element. The index refers to a position in styles, whose order must
        // therefore not change.
        style_name_index_map.emplace(s, index);
        if (!style_active_set.count(s))
            ++inactive;
    }
    styles.push_back(style);
    styles_counter.push_back(inactive);
}

void Element::set_style_enabled(std::string_view state, bool enable) {
    bool on = style_active_set.count(state) != 0;
    // Returning on a repeated value keeps the counters balanced: each state is subtracted once
    // when it turns on and added once when it turns off, so a counter cannot drop below zero.
    if (on == enable)
        return;
    if (enable)
        style_active_set.insert(state);
    else
        style_active_set.erase(state);
    // One state may belong to several styles. For a style waiting on two states, the first to turn
    // on takes its counter from 2 to 1 and the second to 0, and apply_styles then includes it.
    auto [first, last] = style_name_index_map.equal_range(state);
    for (auto it = first; it != last; ++it) {
        if (enable)
            --styles_counter[it->second];
        else
            ++styles_counter[it->second];
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view state) const { return style_active_set.count(state) != 0; }

bool Element::animate_property(Rml::PropertyId pid, const Rml::Property& property, float duration, Rml::Tween tween) {
    const std::string& name = Rml::StyleSheetSpecification::GetPropertyName(pid);
    if (name.empty())
        return false;
    // Runs one iteration without delay; the null start value means the animation begins from the
    // current value.
    if (!base->Animate(name, property, duration, tween, 1, true, 0.f, nullptr))
        return false;
    // Records the end value directly, since set_property would also write it to the node and make
    // it jump there at once. This happens only after the animation was accepted, so a failure
    // leaves the record as it was.
    property_map[pid] = property;
    return true;
}

void Element::set_enabled(bool enable) {
    enabled = enable;
    // Reuses the last state received from the parent, so enabling an element under a disabled
    // parent leaves it disabled.
    propagate_disabled(disabled_from_parent);
}

void Element::propagate_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    bool d = from_parent || !enabled;
    // The subtree hears only of changes in the combined state. If a parent is enabled again while
    // this element is disabled by its own flag, the result stays disabled and its children are not
    // visited.
    if (d == disabled)
        return;
    disabled = d;
    if (d)
        base->SetAttribute("disabled", true);
    else
        base->RemoveAttribute("disabled");
    // The listener mask decides whether the element is told; the children are updated either way,
    // after it.
    if (events_enabled & event_mask(EventType::Enable))
        handle_event(Event::enable_event(!d));
    for (Element* child : children)
        child->propagate_disabled(d);
}

void Element::handle_event(const Event& event) {
    // Callbacks are only queued, under the resource id, while process_event runs right away. The
    // element's own reaction therefore does not wait for them.
    for (const UICallback& callback : callbacks)
        seams::queue_ui_callback(resource_id, event, callback);
    process_event(event);
}

void Element::register_callback(ContextId context, int callback, int userdata) {
    // The casts keep the bit pattern, so a guest address in the upper half survives its trip
    // through int: -2147483648 becomes 0x80000000.
    callbacks.push_back(UICallback{context, uint32_t(callback), uint32_t(userdata)});
}

void Element::queue_update() { get_current_context().queue_element_update(resource_id); }

void Element::set_text(std::string_view text) {
    if (!can_set_text)
        return;
    get_current_context().queue_set_text(this, escape_rml(text));
}

void Element::set_text_unsafe(std::string_view text) {
    if (!can_set_text)
        return;
    get_current_context().queue_set_text(this, std::string(text));
}

void Element::set_attribute(const std::string& name, const std::string& value) { base->SetAttribute(name, value); }

void Element::set_id(const std::string& new_id) {
    id = new_id;
    base->SetId(new_id);
}

void Element::set_src(std::string_view src) { base->SetAttribute("src", std::string(src)); }
// An input's text lives in the value attribute, the same one get_input_text reads and ProcessEvent
// sends along with a text event.
void Element::set_input_text(std::string_view text) { base->SetAttribute("value", std::string(text)); }
std::string Element::get_input_text() { return base->GetAttribute<std::string>("value", ""); }
bool Element::is_pseudo_class_set(std::string pseudo_class) { return base->IsPseudoClassSet(pseudo_class); }

uint32_t Element::get_input_value_u32() {
    ElementValue v = get_element_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return *u;
    // Truncation toward zero; values outside the u32 range saturate instead of
    // being undefined.
    auto to_u32 = [](double d) -> uint32_t {
        // Written as a negation so that NaN, for which every comparison is false, gives 0 as well.
        // 3.9 gives 3 and -2 gives 0.
        if (!(d > 0))
            return 0;
        if (d >= 4294967295.0)
            return 0xFFFFFFFF;
        return uint32_t(d);
    };
    if (auto* f = std::get_if<float>(&v))
        return to_u32(*f);
    if (auto* d = std::get_if<double>(&v))
        return to_u32(*d);
    return 0;
}

// An element without a value gives 0. Whole numbers above 2^24 may be rounded: 16777217 comes back
// as 16777216.
float Element::get_input_value_float() {
    ElementValue v = get_element_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return float(*u);
    if (auto* f = std::get_if<float>(&v))
        return *f;
    if (auto* d = std::get_if<double>(&v))
        return float(*d);
    return 0;
}

double Element::get_input_value_double() {
    ElementValue v = get_element_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return double(*u);
    // Both conversions to double are exact, unlike those to float.
    if (auto* f = std::get_if<float>(&v))
        return double(*f);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    return 0;
}

float Element::get_absolute_left() { return base->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return base->GetAbsoluteTop(); }
float Element::get_offset_left() { return base->GetOffsetLeft(); }
float Element::get_offset_top() { return base->GetOffsetTop(); }
float Element::get_scroll_left() { return base->GetScrollLeft(); }
float Element::get_scroll_top() { return base->GetScrollTop(); }
float Element::get_client_left() { return base->GetClientLeft(); }
float Element::get_client_top() { return base->GetClientTop(); }
float Element::get_client_width() { return base->GetClientWidth(); }
float Element::get_client_height() { return base->GetClientHeight(); }
float Element::get_dp_to_pixel_ratio() { return Rml::ElementUtilities::GetDensityIndependentPixelRatio(base); }

bool Element::focus() { return base->Focus(false); }
void Element::blur() { base->Blur(); }

void Element::enable_focus() {
    set_tab_index(TabIndex::Auto);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_nav_auto(NavDirection::Left);
    set_nav_auto(NavDirection::Right);
}

void Element::scroll_into_view(bool smooth) {
    Rml::ScrollIntoViewOptions options;
    // Nearest scrolls no further than needed and leaves an element that is already visible where
    // it is. Smooth scrolling is a wish that the reduced motion setting overrides.
    options.vertical = Rml::ScrollAlignment::Nearest;
    options.horizontal = Rml::ScrollAlignment::Nearest;
    options.behavior = smooth && !seams::reduced_motion() ? Rml::ScrollBehavior::Smooth : Rml::ScrollBehavior::Instant;
    options.parentage = Rml::ScrollParentage::All;
    base->ScrollIntoView(options);
}

Element* Element::select_add_option(std::string_view text, std::string_view value) {
    if (base->GetTagName() != "select")
        return nullptr;
    // The option is created as a text element, which set_text requires. Its text waits for the
    // next UI pass, while the value attribute is set at once.
    Element* option = get_current_context().create_element<Element>(this, 0u, std::string("option"), true);
    option->set_text(text);
    option->set_attribute("value", std::string(value));
    return option;
}

void Element::select_set_selection(std::string_view value) {
    if (base->GetTagName() != "select")
        return;
    if (auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(base))
        select->SetValue(std::string(value));
}

Element Element::get_element_with_tag_name(std::string_view tag) {
    // The count includes non-DOM children, which is how the internal parts of a form control are
    // found.
    for (int i = 0; i < base->GetNumChildren(true); ++i) {
        Rml::Element* child = base->GetChild(i);
        // The shim is built directly in the caller's storage, which lets a type with deleted
        // copying be returned by value. It must not be used after the wrapped node is gone.
        if (child && child->GetTagName() == tag)
            return Element(ResourceId{0}, child);
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

void Element::ProcessEvent(Rml::Event& event) {
    // Handlers run with the context of the event's target open, whatever was open before. That one
    // is closed here and reopened at the end, so an early return added in between would have to
    // restore it too.
    ContextId previous = try_close_current_context();
    Rml::Element* target = event.GetTargetElement();
    ContextId context = target ? get_context_from_document(target->GetOwnerDocument()) : ContextId::null();
    // Remembers whether this call did the opening, so that the end closes only what it opened.
    // Without a target no context is opened.
    bool opened = !(context == ContextId::null()) && context.open_if_not_already();

    float x = event.GetParameter("mouse_x", 0.f);
    float y = event.GetParameter("mouse_y", 0.f);
    int key = event.GetParameter("key_identifier", 0);
    const std::string& type = event.GetType();
    auto button_event = [&](bool pressed) {
        // A missing parameter reads as -1 and is dropped, as is any button beyond the first three.
        int button = event.GetParameter("button", -1);
        if (button < 0 || button > 2)
            return;
        handle_event(Event::mouse_button_event(x, y, convert_rml_mouse_button(button), pressed));
    };

    // The branches of this chain do not check the phase, so they also react to events bubbling up
    // from a descendant.
    if (type == "mousedown")
        button_event(true);
    else if (type == "mouseup")
        button_event(false);
    else if (type == "click")
        handle_event(Event::click_event(x, y));
    else if (type == "drag")
        handle_event(Event::drag_event(x, y, DragPhase::Move));
    else if (type == "keydown") {
        // A key that handle_navigation_event consumed goes no further. An arrow merely passed on
        // as a navigate event does not count as consumed, so it can still produce a menu action
        // below.
        bool consumed = false;
        if (events_enabled & event_mask(EventType::Navigate)) {
            consumed = handle_navigation_event(event);
            NavDirection direction;
            if (!consumed && arrow_direction(key, direction))
                handle_event(Event::navigate_event(direction));
        }
        if (!consumed && (events_enabled & event_mask(EventType::MenuAction))) {
            MenuAction action = seams::menu_action(Rml::Input::KeyIdentifier(key));
            if (action != MenuAction::None)
                handle_event(Event::menu_action_event(action));
        }
    }

    // From here on the element must itself be the target; the same events bubbling up from a child
    // are ignored.
    if (event.GetPhase() == Rml::EventPhase::Target) {
        Document* root = !(context == ContextId::null()) ? context.get_root_element() : nullptr;
        if (type == "mouseover") {
            handle_event(Event::hover_event(true));
            if (root)
                root->report_hovered_element(this);
        } else if (type == "mouseout") {
            handle_event(Event::hover_event(false));
        } else if (type == "focus") {
            // Every element the focus enters hears of it; the trace and the
            // report are of the one that holds it.
            const bool holds_focus = target->IsPseudoClassSet("focus");
            // The debug name takes precedence over the id, and an element with neither is not
            // traced.
            const std::string& name = debug_name.empty() ? id : debug_name;
            if (holds_focus && !name.empty())
                seams::ux_trace("FOCUS %s", name.c_str());
            handle_event(Event::focus_event(true));
            // The root does not report itself, so focus falling on the document does not start a
            // report.
            if (holds_focus && root && root != this)
                root->report_focused_element();
        } else if (type == "blur") {
            handle_event(Event::focus_event(false));
        } else if (type == "dragstart") {
            handle_event(Event::drag_event(x, y, DragPhase::Start));
        } else if (type == "dragend") {
            handle_event(Event::drag_event(x, y, DragPhase::End));
        } else if (type == "change" && (events_enabled & event_mask(EventType::Text))) {
            // The text comes from the attribute and not from the event; without a value attribute
            // no text event is sent.
            if (const Rml::Variant* value = base->GetAttribute("value"))
                handle_event(Event::text_event(value->Get<std::string>()));
        }
    }

    // Close before reopening: the target's context has to be shut before the earlier one becomes
    // current again.
    if (opened)
        context.close();
    if (!(previous == ContextId::null()))
        previous.open();
}

// Passes false for text, so a container accepts children. The base constructor has already set a
// block display, which the flex display set here replaces.
Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

}  // namespace reluxui
