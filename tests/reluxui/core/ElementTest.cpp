// Element: construction, style states, the enabled cascade, event translation
// and the child tree.

#include "tests/reluxui/core/UiCoreTestSupport.h"

using namespace reluxui;
using reluxui_test::RecordingElement;

namespace {

// Checks what an element writes to its RmlUi counterpart and which RmlUi events come back as its
// own typed events. The fixture supplies an open context and its root element. Tests that need
// dispatching, layout or a pass close the context first and reopen it, so each ends in the state
// it began in. Recording elements receive the event types in their mask and keep what they
// received, which lets the tests count deliveries.
class ElementTest : public reluxui_test::OpenContextTest {};

// Supplies a settable numeric value, so that the conversions in the base class can be tested
// without a real input control.
class FloatValue : public Element {
public:
    FloatValue(ResourceId rid, Element* parent, float v) : Element(rid, parent), value(v) {}
    ElementValue get_element_value() override { return value; }
    float value;
};

TEST_F(ElementTest, FreshElementIsABorderBoxBlock) {
    auto* e = id.create_element<Element>(root);
    EXPECT_EQ(e->get_display(), Display::Block);
    // Local properties are those set on the element itself, so finding them here shows that they
    // do not come from a style sheet.
    const Rml::Property* display = e->get_base()->GetLocalProperty(Rml::PropertyId::Display);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->Get<int>(), int(Rml::Style::Display::Block));
    const Rml::Property* sizing = e->get_base()->GetLocalProperty(Rml::PropertyId::BoxSizing);
    ASSERT_NE(sizing, nullptr);
    EXPECT_EQ(sizing->Get<int>(), int(Rml::Style::BoxSizing::BorderBox));
    e->display_hide();
    e->display_show();
    EXPECT_EQ(e->get_display(), Display::Block);
    EXPECT_EQ(e->get_base()->GetParentNode(), id.get_document());
}

TEST_F(ElementTest, StyleStatesApplyOnlyWhileAllTheirStatesAreOn) {
    auto* e = id.create_element<Element>(root);
    e->set_width(10, Unit::Px);
    Style* both = id.create_style();
    both->set_width(50, Unit::Percent);
    both->set_opacity(0.5f);
    Style* always = id.create_style();
    always->set_height(7, Unit::Px);
    // Needs both states at once: with hover alone the width stays 10, and with checked added it
    // becomes 50.
    e->add_style(both, {"checked", "hover"});
    e->add_style(always, std::initializer_list<std::string_view>{});
    // Dereferences without a check, which holds because the element gets its own width before the
    // first call.
    auto width = [&] { return e->get_base()->GetLocalProperty(Rml::PropertyId::Width)->Get<float>(); };
    e->set_style_enabled("hover", true);
    EXPECT_EQ(width(), 10.f);
    EXPECT_NE(e->get_base()->GetLocalProperty(Rml::PropertyId::Height), nullptr);  // empty state list: every pass
    e->set_style_enabled("checked", true);
    EXPECT_EQ(width(), 50.f);
    EXPECT_TRUE(e->is_style_enabled("checked"));
    // Turning a state off re-applies what is still active; the opacity stays.
    e->set_style_enabled("hover", false);
    EXPECT_EQ(width(), 10.f);
    EXPECT_NE(e->get_base()->GetLocalProperty(Rml::PropertyId::Opacity), nullptr);
    // State styles never become the element's own properties.
    EXPECT_EQ(e->get_property_map().count(Rml::PropertyId::Opacity), 0u);
    // Enabling a state twice must count once. If hover were tallied twice, the style's two
    // required states could look satisfied or missing at the wrong time once checked is switched
    // off and on below.
    e->set_style_enabled("hover", true);
    e->set_style_enabled("hover", true);  // no effect the second time
    e->set_style_enabled("checked", false);
    e->set_style_enabled("checked", true);
    EXPECT_EQ(width(), 50.f);
}

TEST_F(ElementTest, DisablingCascadesToListeningDescendants) {
    const uint32_t enable = event_mask(EventType::Enable);
    auto* parent = id.create_element<RecordingElement>(root, enable);
    auto* child = id.create_element<RecordingElement>(parent, enable);
    auto* grandchild = id.create_element<RecordingElement>(child, enable);
    auto* self_disabled = id.create_element<RecordingElement>(parent, enable);
    // Disabled by its own flag before the parent is, so the parent's change must neither notify it
    // again nor later enable it.
    self_disabled->set_enabled(false);
    EXPECT_EQ(self_disabled->count(EventType::Enable), 1u);
    parent->set_enabled(false);
    // The cascade reaches the grandchild, and each element on the way gets one event, with active
    // false.
    for (auto* e : {parent, child, grandchild}) {
        EXPECT_EQ(e->count(EventType::Enable), 1u);
        EXPECT_FALSE(std::get<EventEnable>(e->events.back().variant).active);
        EXPECT_TRUE(e->get_base()->HasAttribute("disabled"));
        EXPECT_FALSE(e->is_enabled());
    }
    EXPECT_EQ(self_disabled->count(EventType::Enable), 1u);  // no second event
    parent->set_enabled(true);
    EXPECT_TRUE(grandchild->is_enabled());
    EXPECT_FALSE(grandchild->get_base()->HasAttribute("disabled"));
    EXPECT_EQ(grandchild->count(EventType::Enable), 2u);
    // Enabling the parent lifts what was inherited; an element's own disabled flag survives.
    EXPECT_TRUE(self_disabled->is_disabled());
    EXPECT_TRUE(self_disabled->get_base()->HasAttribute("disabled"));
}

TEST_F(ElementTest, RawEventsTranslateByPhaseAndMask) {
    const uint32_t mask = event_mask(EventType::Click) | event_mask(EventType::Hover) |
                          event_mask(EventType::MouseButton) | event_mask(EventType::Navigate) |
                          event_mask(EventType::Text);
    auto* parent = id.create_element<RecordingElement>(root, mask);
    auto* child = id.create_element<RecordingElement>(parent, mask);
    id.close();
    Rml::Element* b = child->get_base();
    b->DispatchEvent("mouseover", {{"mouse_x", 1.f}, {"mouse_y", 2.f}});
    b->DispatchEvent("click", {{"mouse_x", 3.f}, {"mouse_y", 4.f}});
    // Button 3 has no counterpart and produces no event. Button 1 is the right button in RmlUi,
    // and the mouseup without a button adds no event either, which gives the single count expected
    // below.
    b->DispatchEvent("mousedown", {{"button", 3}});
    b->DispatchEvent("mousedown", {{"button", 1}, {"mouse_x", 5.f}});
    b->DispatchEvent("mouseup", {});
    b->DispatchEvent("keydown", {{"key_identifier", int(Rml::Input::KI_LEFT)}});
    // The attribute is set before the event because the change event carries no text of its own
    // here; the element's value supplies it.
    b->SetAttribute("value", std::string("typed"));
    b->DispatchEvent("change", {});
    id.open();
    // Hover is taken at the target only; click bubbles to the parent.
    EXPECT_EQ(child->count(EventType::Hover), 1u);
    EXPECT_EQ(parent->count(EventType::Hover), 0u);
    EXPECT_EQ(parent->count(EventType::Click), 1u);
    ASSERT_EQ(child->count(EventType::MouseButton), 1u);
    for (auto& e : child->events)
        if (e.type == EventType::MouseButton) {
            auto& m = std::get<EventMouseButton>(e.variant);
            EXPECT_EQ(m.button, MouseButton::Right);
            EXPECT_TRUE(m.pressed);
            EXPECT_EQ(m.x, 5.f);
        }
    ASSERT_EQ(child->count(EventType::Navigate), 1u);
    ASSERT_EQ(child->count(EventType::Text), 1u);
    // Reading the last event relies on the change event being dispatched last.
    EXPECT_EQ(std::get<EventText>(child->events.back().variant).text, "typed");
    EXPECT_EQ(convert_rml_mouse_button(7), MouseButton::Count);
}

TEST_F(ElementTest, FocusReportsReachTheDocumentInTheNextPass) {
    auto* e = id.create_element<RecordingElement>(root, event_mask(EventType::Focus));
    e->enable_focus();
    id.close();
    rml->Update();
    ASSERT_TRUE(e->get_base()->Focus());
    // The element hears of the focus at once, while the context's record of the last focused
    // element changes only when the pass handles the report.
    EXPECT_EQ(e->count(EventType::Focus), 1u);
    EXPECT_EQ(id.get_last_focused_element(), nullptr);
    Pass(id);
    EXPECT_EQ(id.get_last_focused_element(), e);
    id.open();
}

TEST_F(ElementTest, ChildTreeRemovalAndReparenting) {
    auto* a = id.create_element<Element>(root);
    auto* b = id.create_element<Element>(root);
    auto* c = id.create_element<Element>(a);
    // Removing an element that is not a child returns false and leaves both sides untouched, even
    // with destruction requested.
    EXPECT_FALSE(a->remove_child(b->get_resource_id(), true));
    EXPECT_EQ(a->get_children().size(), 1u);
    // Moves the RmlUi node and both child lists together: the old parent's list is empty
    // afterwards.
    c->set_parent(b);
    EXPECT_EQ(c->get_base()->GetParentNode(), b->get_base());
    EXPECT_TRUE(a->get_children().empty());
    // With false the child leaves the parent's list but is not destroyed, and its RmlUi node stays
    // where it was. Whoever calls this still has to destroy it, as is done below.
    EXPECT_TRUE(b->remove_child(c->get_resource_id(), false));
    EXPECT_EQ(c->get_base()->GetParentNode(), b->get_base());  // alive and attached
    ResourceId cid = c->get_resource_id();
    id.destroy_resource(c);
    EXPECT_EQ(b->get_base()->GetNumChildren(), 0);
    ResourceId aid = a->get_resource_id();
    // With true the element is destroyed as well. The document held two children, so one is left.
    root->remove_child(aid, true);
    EXPECT_EQ(id.get_document()->GetNumChildren(), 1);
    (void)cid;
}

TEST_F(ElementTest, ValuesEscapingAndTagLookups) {
    auto* f = id.create_element<FloatValue>(root, 2.9f);
    // The fraction is cut off, not rounded: 2.9 gives 2. Negative values give 0, because
    // converting a negative float directly to an unsigned integer is undefined in C++.
    EXPECT_EQ(f->get_input_value_u32(), 2u);
    f->value = -3.5f;
    EXPECT_EQ(f->get_input_value_u32(), 0u);
    auto* plain = id.create_element<Element>(root);
    // An element without a value of its own reads as zero.
    EXPECT_EQ(plain->get_input_value_u32(), 0u);
    EXPECT_EQ(plain->get_input_value_double(), 0.0);
    EXPECT_EQ(escape_rml("<a> & \"b\"\n'c'\r"), "&lt;a&gt; &amp; &quot;b&quot;<br/>'c'\r");
    // A missing tag throws, so a caller cannot get an empty result to test.
    EXPECT_THROW(plain->get_element_with_tag_name("option"), std::runtime_error);
    auto* inner = id.create_element<Element>(plain, 0u, std::string("span"));
    EXPECT_EQ(plain->get_element_with_tag_name("span").get_base(), inner->get_base());
    // Only text elements take text.
    plain->set_text("ignored");
    // An element that is not a select control returns null instead of creating an option.
    EXPECT_EQ(plain->select_add_option("x", "y"), nullptr);
}

TEST_F(ElementTest, ContainerIsAFlexBox) {
    auto* c = id.create_element<Container>(root, FlexDirection::Column, JustifyContent::Center);
    EXPECT_EQ(c->get_type_name(), "Container");
    EXPECT_EQ(c->get_display(), Display::Flex);
    id.close();
    // Computed values are resolved during the update, so the flex direction cannot be read before
    // it.
    rml->Update();
    EXPECT_EQ(c->get_base()->GetComputedValues().flex_direction, Rml::Style::FlexDirection::Column);
    id.open();
}

}  // namespace
