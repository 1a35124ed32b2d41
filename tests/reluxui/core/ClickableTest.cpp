// Clickable: callbacks by kind, hover and disabled states.

#include "reluxui/src/core/Clickable.h"

#include "tests/reluxui/core/UiCoreTestSupport.h"

using namespace reluxui;

namespace {

// Drives a Clickable with raw RmlUi events and checks which registered callbacks run. One element
// is made without dragging and one with it, and their callbacks append to a shared log, so one
// comparison covers both which callbacks ran and in what order. The first element is tested
// enabled, then disabled, then enabled again. Elements are created and changed while the context
// is open, and events are dispatched while it is closed.
class ClickableTest : public reluxui_test::UiCoreTest {};

TEST_F(ClickableTest, CallbacksRunOnlyWhileEnabledAndStatesFollow) {
    ContextId id = MakeContext();
    id.open();
    auto* c = id.create_element<Clickable>(id.get_root_element(), false);
    auto* d = id.create_element<Clickable>(id.get_root_element(), true);
    std::vector<std::string> log;
    c->add_clicked_callback([&](float x, float) { log.push_back("click " + std::to_string(int(x))); });
    c->add_clicked_callback([&](float, float) { log.push_back("click2"); });
    c->add_pressed_callback([&](float, float y) { log.push_back("press " + std::to_string(int(y))); });
    d->add_dragged_callback([&](float, float, DragPhase p) { log.push_back("drag " + std::to_string(int(p))); });
    id.close();
    Rml::Element* b = c->get_base();
    b->DispatchEvent("mousedown", {{"button", 1}, {"mouse_y", 4.f}});  // right: ignored
    b->DispatchEvent("mousedown", {{"button", 0}, {"mouse_y", 4.f}});
    b->DispatchEvent("mouseup", {{"button", 0}});
    b->DispatchEvent("click", {{"mouse_x", 3.f}});
    b->DispatchEvent("mouseover", {});
    d->get_base()->DispatchEvent("dragstart", {});
    d->get_base()->DispatchEvent("drag", {});
    d->get_base()->DispatchEvent("dragend", {});
    // Not draggable: no drag listener at all.
    b->DispatchEvent("dragstart", {});
    // The left press logs its y (4); the click logs its x (3) and then reaches the second click
    // callback, in order of registration. The drag phases arrive as 1, 2 and 3.
    EXPECT_EQ(log, (std::vector<std::string>{"press 4", "click 3", "click2", "drag 1", "drag 2", "drag 3"}));
    EXPECT_TRUE(c->is_style_enabled("hover"));

    id.open();
    c->set_enabled(false);
    id.close();
    EXPECT_TRUE(c->is_style_enabled("disabled"));
    EXPECT_EQ(c->get_property_map().at(Rml::PropertyId::Cursor).Get<std::string>(), "");
    // Emptied so that the later emptiness check covers just the events sent while disabled.
    log.clear();
    b->DispatchEvent("mouseout", {});
    b->DispatchEvent("mouseover", {});
    b->DispatchEvent("click", {});
    b->DispatchEvent("mousedown", {{"button", 0}});
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c->is_style_enabled("hover"));
    id.open();
    c->set_enabled(true);
    EXPECT_FALSE(c->is_style_enabled("disabled"));
    EXPECT_EQ(c->get_type_name(), "Clickable");
    id.close();
}

}  // namespace
