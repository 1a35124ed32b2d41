#pragma once
// Shared set-up of the widget tests: an open UI context over a shown
// document, a logical clock the test moves, and readers of the properties a
// widget set on its document-layer element.

#include "corevisor/src/timers/Timers.h"
#include "execution/quiescence/Quiescence.h"
#include "reluxui/src/core/Theme.h"
#include "tests/reluxui/core/UiCoreTestSupport.h"

#include <chrono>
#include <optional>

namespace reluxui_elements_test {

// The logical clock as the test sets it: milliseconds since program start.
inline std::chrono::nanoseconds& fake_since_start() {
    static std::chrono::nanoseconds since_start{0};
    return since_start;
}
inline phc::quiescence::WallTime fake_wall_clock() { return corevisor::start_time() + fake_since_start(); }

class WidgetTest : public reluxui_test::OpenContextTest {
protected:
    void SetUp() override {
        OpenContextTest::SetUp();
        set_clock_ms(1000);
        phc::quiescence::set_wall_clock_source(&fake_wall_clock);
    }
    void TearDown() override {
        phc::quiescence::set_wall_clock_source(nullptr);
        OpenContextTest::TearDown();
    }
    static void set_clock_ms(double ms) { fake_since_start() = std::chrono::nanoseconds(int64_t(ms * 1e6)); }
    static void advance_clock_ms(double ms) { fake_since_start() += std::chrono::nanoseconds(int64_t(ms * 1e6)); }

    // One UI pass from the test's point of view: layout, the queued updates
    // and texts, layout again; the context stays open afterwards.
    void PassOpen() {
        id.close();
        Pass(id);
        id.open();
    }

    static const Rml::Property* prop(reluxui::Element* e, Rml::PropertyId pid) {
        return e->get_base()->GetLocalProperty(pid);
    }
    static float number(reluxui::Element* e, Rml::PropertyId pid) {
        const Rml::Property* p = prop(e, pid);
        EXPECT_NE(p, nullptr) << "property " << int(pid) << " not set";
        return p ? p->Get<float>() : -12345.f;
    }
    static Rml::Colourb colour(reluxui::Element* e, Rml::PropertyId pid) {
        const Rml::Property* p = prop(e, pid);
        EXPECT_NE(p, nullptr) << "colour " << int(pid) << " not set";
        return p ? p->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    }
    static Rml::Colourb colour(const reluxui::Style& s, Rml::PropertyId pid) {
        auto it = s.get_property_map().find(pid);
        EXPECT_NE(it, s.get_property_map().end()) << "colour " << int(pid) << " not in style";
        return it != s.get_property_map().end() ? it->second.Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    }
    static Rml::Colourb theme_colour(reluxui::theme::color c, int alpha = -1) {
        const reluxui::Color& t = reluxui::theme::get_theme_color(c);
        return Rml::Colourb(t.r, t.g, t.b, alpha < 0 ? t.a : uint8_t(alpha));
    }
    static Rml::Colourb rml_colour(const reluxui::Color& c) { return Rml::Colourb(c.r, c.g, c.b, c.a); }
    // The first value of the element's own transform primitive of that kind,
    // or `missing` when it has none.
    static float transform_value(reluxui::Element* e, Rml::TransformPrimitive::Type type, float missing = -1.f) {
        auto transform = e->get_existing_transform();
        if (transform)
            for (const Rml::TransformPrimitive& p : transform->GetPrimitives())
                if (p.type == type)
                    return p.values[0].number;
        return missing;
    }
    // The text the document layer shows for a text element after a pass.
    static std::string shown_text(reluxui::Element* e) { return e->get_base()->GetInnerRML(); }
};

}  // namespace reluxui_elements_test
