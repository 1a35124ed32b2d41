// Document: the root element of a context, its focus and hover records, and
// directional navigation through the containers screens declare.

#include "reluxui/src/core/Document.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace reluxui {

namespace {

// Arrow keys move focus through a tree of navigation containers that is rebuilt for each key
// press. handle_navigation_event fills the nav_children lists, then ReluxNav climbs from the
// focused element to a container that can move in the pressed direction and descends from there to
// a leaf, which gets focus. The lists must be built before either walk starts. The focus record is
// updated later, on the next Update event, while hover and removal reports take effect at once.
std::atomic<uint32_t> document_counter{0};

struct Rect {
    float left, top, right, bottom;
};

// Uses the content box in absolute coordinates, so padding and borders count as part of the gap
// between elements.
Rect rect_of(Element* e) {
    Rml::Element* b = e->get_base();
    Rml::Vector2f offset = b->GetAbsoluteOffset(Rml::BoxArea::Content);
    Rml::Vector2f size = b->GetBox().GetSize(Rml::BoxArea::Content);
    return {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

// Reduces a grid type to the axis its children run along, so it can be compared with the axis of
// the pressed key.
NavigationType normalised(NavigationType t) {
    if (t == NavigationType::GridVertical)
        return NavigationType::Vertical;
    if (t == NavigationType::GridHorizontal)
        return NavigationType::Horizontal;
    return t;
}

bool is_grid(NavigationType t) { return t == NavigationType::GridVertical || t == NavigationType::GridHorizontal; }

bool visible(Element* e) { return e->get_base()->IsVisible(false); }

}  // namespace

Document::Document(ResourceId id, Rml::Element* document) : Element(id, document) {
    shim = false;
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    is_nav_container = true;
    nav_type = NavigationType::Vertical;
    debug_name = "Document #" + std::to_string(document_counter.fetch_add(1));
    register_event_listeners(event_mask(EventType::Focus) | event_mask(EventType::Update) |
                             event_mask(EventType::Navigate));
}

Document::~Document() = default;

void Document::report_focused_element() {
    // Several reports before the next Update collapse into one queued update. The focused element
    // is looked up when that update arrives, so the record holds the final focus and not a passing
    // one.
    if (focus_report_pending)
        return;
    focus_report_pending = true;
    queue_update();
}

void Document::report_hovered_element(Element* element) {
    if (element->is_focusable())
        last_hovered = element;
}

// Both records are raw pointers, so this has to be called before a removed element is destroyed.
void Document::report_removed_element(Element* element) {
    if (element == last_focused)
        last_focused = nullptr;
    if (element == last_hovered)
        last_hovered = nullptr;
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_report_pending)
        return;
    // With nothing focused, the previous record is kept.
    if (Element* focused = get_current_context().get_focused_element())
        last_focused = focused;
    focus_report_pending = false;
}

bool Document::handle_navigation_event(Rml::Event& event) {
    // Waiting for the bubble phase lets the focused element and its ancestors handle the arrow key
    // first; if one of them stops propagation, focus does not move.
    if (event.GetType() != "keydown" || event.GetPhase() != Rml::EventPhase::Bubble || !event.IsPropagating())
        return false;
    int key = event.GetParameter("key_identifier", 0);
    ReluxNav nav;
    switch (key) {
        case Rml::Input::KI_LEFT:
            nav.delta = -1;
            nav.axis = NavigationType::Horizontal;
            nav.direction = NavDirection::Left;
            break;
        case Rml::Input::KI_UP:
            nav.delta = -1;
            nav.axis = NavigationType::Vertical;
            nav.direction = NavDirection::Up;
            break;
        case Rml::Input::KI_RIGHT:
            nav.delta = 1;
            nav.axis = NavigationType::Horizontal;
            nav.direction = NavDirection::Right;
            break;
        case Rml::Input::KI_DOWN:
            nav.delta = 1;
            nav.axis = NavigationType::Vertical;
            nav.direction = NavDirection::Down;
            break;
        default:
            return false;
    }
    nav.origin = get_current_context().get_focused_element();
    nav_children.clear();
    // The focused element is passed along so that it gets listed even if it would fail the usual
    // checks; the climb has to find it in its container's list.
    build_navigation(this, nav.origin);
    if (!nav.origin)
        return false;
    Element* target = nav.unwind_nav_in_direction(nav.origin, -1);
    if (!target)
        return false;
    // The climb reached the root without finding a move in this direction. The key is consumed and
    // focus stays where it is.
    if (target == this) {
        event.StopPropagation();
        return true;
    }
    Element* next = nav.dive_nav_from_direction(target);
    if (!next)
        return false;
    event.StopPropagation();
    next->focus();
    // A move onto an element outside its scroll container's view brings it
    // into view, as the pointer would have had to.
    next->scroll_into_view(true);
    if (!focus_report_pending) {
        focus_report_pending = true;
        queue_update();
    }
    return true;
}

// Climbs one navigation container at a time until some list offers a neighbour, and returns the
// topmost element if none does. The column argument carries the index held within a grid line up
// to the enclosing grid, and -1 means there is none to keep.
Element* ReluxNav::unwind_nav_in_direction(Element* from, int column) {
    Element* p = from;
    for (;;) {
        Element* c = p->get_nav_parent();
        if (!c)
            return p;
        auto& list = c->nav_children;
        int i = -1;
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k] == p) {
                i = int(k);
                break;
            }
        // Each step relies on p being in its navigation parent's list, which build_navigation sets
        // up by the same nearest-container rule that get_nav_parent uses.
        if (i < 0)
            throw std::runtime_error(
                "This should never ever ever happen. Element not found in its parent's nav children.");
        int size = int(list.size());
        // Moves between the lines of a grid and keeps the column. Pressing Down at index 2 of a
        // horizontal line inside a vertical grid arrives here with column 2; if the next line has
        // two children, min(2, 1) selects index 1.
        if (column >= 0 && is_grid(c->nav_type) && is_grid(p->nav_type) && p->nav_type != c->nav_type) {
            int j = i + delta;
            if (j >= 0 && j < size) {
                Element* line = list[size_t(j)];
                if (line->nav_children.empty())
                    return line;
                int at = std::min(column, int(line->nav_children.size()) - 1);
                return line->nav_children[size_t(at)];
            }
        }
        if (axis == normalised(c->nav_type)) {
            int j = i + delta;
            if (j >= 0 && j < size)
                return list[size_t(j)];
            // The axis is plain Horizontal or Vertical, so this comparison is false for grid
            // types: grids do not wrap even with nav_wrapping set.
            if (c->nav_wrapping && c->nav_type == axis)
                return delta > 0 ? list.front() : list.back();
            p = c;
            column = -1;
            continue;
        }
        // The key runs across this grid line, so its index is remembered and the enclosing
        // container gets to choose the next line.
        if (is_grid(c->nav_type)) {
            p = c;
            column = i;
            continue;
        }
        // An Auto container has no fixed axis, so the neighbour is chosen by position on screen.
        // If none lies ahead, the climb goes on.
        if (c->nav_type == NavigationType::Auto) {
            if (Element* r = get_element_in_nav_direction(p, list))
                return r;
        }
        p = c;
        column = -1;
    }
}

// Descends until it reaches an element with no navigation children. Each level picks an end of the
// list, the first primary_focus child or the child nearest to the origin, in that order of
// preference.
Element* ReluxNav::dive_nav_from_direction(Element* target) {
    Element* e = target;
    for (;;) {
        auto& list = e->nav_children;
        if (list.empty())
            return e;
        if (normalised(e->nav_type) == axis) {
            // Enters from the side the movement comes from: Down takes the first child, Up the
            // last.
            e = delta > 0 ? list.front() : list.back();
            continue;
        }
        Element* primary = nullptr;
        for (Element* k : list)
            if (k->primary_focus) {
                primary = k;
                break;
            }
        if (primary) {
            e = primary;
            continue;
        }
        Rect o = rect_of(origin);
        Element* best = nullptr;
        float best_d = 0;
        for (Element* k : list) {
            if (k == origin)
                continue;
            Rect r = rect_of(k);
            // The distance is the smallest of four gaps between facing edges, measured separately
            // per axis rather than between centres.
            float d = std::min(std::min(std::fabs(o.left - r.right), std::fabs(o.right - r.left)),
                               std::min(std::fabs(o.top - r.bottom), std::fabs(o.bottom - r.top)));
            if (!best || d < best_d) {
                best = k;
                best_d = d;
            }
        }
        // Happens when the origin is the sole entry in the list; the key is then reported as not
        // handled.
        if (!best)
            return nullptr;
        e = best;
    }
}

Element* ReluxNav::get_element_in_nav_direction(Element* from, std::vector<Element*>& candidates) {
    if (candidates.empty())
        return nullptr;
    Rect o = rect_of(from);
    bool horizontal = axis == NavigationType::Horizontal;
    Element* best = nullptr;
    float best_a = 0, best_b = 0;
    for (Element* k : candidates) {
        if (k == from)
            continue;
        Rect r = rect_of(k);
        bool ahead = false;
        switch (direction) {
            case NavDirection::Up:
                // Touching edges count as ahead, but any overlap along the direction rules the
                // candidate out. Moving Right from a right edge at 100 accepts a left edge at 100
                // and refuses one at 99.
                ahead = o.top >= r.bottom;
                break;
            case NavDirection::Right:
                ahead = r.left >= o.right;
                break;
            case NavDirection::Down:
                ahead = r.top >= o.bottom;
                break;
            case NavDirection::Left:
                ahead = o.left >= r.right;
                break;
        }
        if (!ahead)
            continue;
        float h = std::min(std::fabs(o.right - r.left), std::fabs(o.left - r.right));
        float v = std::min(std::fabs(o.bottom - r.top), std::fabs(o.top - r.bottom));
        float a = horizontal ? h : v;
        float b = horizontal ? v : h;
        // The gap along the movement decides first; the gap across it only breaks exact ties. With
        // both equal, the earlier candidate stays.
        if (!best || a < best_a || (a == best_a && b < best_b)) {
            best = k;
            best_a = a;
            best_b = b;
        }
    }
    return best;
}

Element* Element::get_nav_parent() const {
    // Plain elements between a child and its container are skipped, which matches build_navigation
    // passing the same container down through them.
    for (Element* e = parent; e; e = e->parent)
        if (e->is_nav_container)
            return e;
    return nullptr;
}

void Element::set_as_navigation_container(NavigationType type) {
    is_nav_container = true;
    nav_type = type;
    if (Element* container = get_nav_parent())
        container->nav_children.push_back(this);
}

void Element::set_nav_wrapping(bool wrapping) { nav_wrapping = wrapping; }
void Element::set_as_primary_focus(bool primary) { primary_focus = primary; }

bool Element::is_focusable() {
    const Rml::ComputedValues& v = base->GetComputedValues();
    return base->IsVisible(false) && enabled && v.focus == Rml::Style::Focus::Auto &&
           v.tab_index == Rml::Style::TabIndex::Auto;
}

void Element::get_all_focusable_children(Element* into) {
    for (Element* c : children) {
        // A hidden or disabled child, or one whose focus is not auto, drops out together with its
        // whole subtree.
        if (!visible(c) || !c->enabled || c->base->GetComputedValues().focus != Rml::Style::Focus::Auto)
            continue;
        if (c->base->GetComputedValues().tab_index == Rml::Style::TabIndex::Auto)
            into->nav_children.push_back(c);
        else
            c->get_all_focusable_children(into);
    }
}

// Collects targets into the given container's list in document order. A nested container starts a
// fresh list of its own, while a plain child passes the current one on to its descendants.
void Element::build_navigation(Element* container, Element* focused) {
    if (!visible(this))
        return;
    for (Element* c : children) {
        // Listed without visibility or enabled checks, and its own children are not walked, so
        // they are not offered as targets.
        if (c == focused) {
            container->nav_children.push_back(c);
            continue;
        }
        if (!visible(c) || !c->enabled)
            continue;
        if (c->is_focusable() || c->is_nav_container)
            container->nav_children.push_back(c);
        if (c->is_nav_container) {
            c->nav_children.clear();
            c->build_navigation(c, focused);
            if (c->nav_children.empty())
                c->get_all_focusable_children(c);
            // An empty container offers nowhere to go, so it is taken out again. It is still the
            // last entry because the nested calls added to its own list and not to this one.
            if (c->nav_children.empty())
                container->nav_children.pop_back();
        } else {
            c->build_navigation(container, focused);
        }
    }
}

}  // namespace reluxui
