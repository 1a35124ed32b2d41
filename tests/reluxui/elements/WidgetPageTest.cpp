// A page of every widget drawn by the document layer's software renderer:
// the knob, the thumb and the chosen tab are where the widgets put them, in
// their colours. With PHC_WIDGET_PAGE set to a file name the page is also
// written there as a binary PPM, to be looked at.

#include "reluxui/src/elements/Elements.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

#include <cstdlib>
#include <fstream>

using namespace reluxui;
using theme::color;

namespace {

class WidgetPageTest : public reluxui_elements_test::WidgetTest {
protected:
    void SavePage() {
        const char* path = std::getenv("PHC_WIDGET_PAGE");
        if (!path || !*path)
            return;
        std::ofstream out(path, std::ios::binary);
        out << "P6 " << render.GetWidth() << " " << render.GetHeight() << " 255\n";
        for (int y = 0; y < render.GetHeight(); ++y)
            for (int x = 0; x < render.GetWidth(); ++x) {
                Rml::Colourb c = render.GetPixel(x, y);
                out.put(char(c.red)).put(char(c.green)).put(char(c.blue));
            }
    }
    // The pixel at the centre of an element's border box.
    Rml::Colourb CentreOf(Element* e) {
        Rml::Rectanglef r = e->get_base()->GetBoundingClientRect();
        return render.GetPixel(int(r.x + r.width / 2), int(r.y + r.height / 2));
    }
    // The knob is centred on the track's middle line by its translate.
    Rml::Colourb KnobCentre(Toggle* t) {
        Rml::Rectanglef track = t->get_base()->GetBoundingClientRect();
        Rml::Rectanglef knob = t->get_floater()->get_base()->GetBoundingClientRect();
        return render.GetPixel(int(knob.x + knob.width / 2), int(track.y + track.height / 2));
    }
    static bool Near(Rml::Colourb a, Rml::Colourb b, int tolerance) {
        return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
               std::abs(a.blue - b.blue) <= tolerance;
    }
};

TEST_F(WidgetPageTest, EveryWidgetDrawsWhereItsStatePutsIt) {
    // Relative paths resolve against the asset folder, as in a context the UI makes.
    Rml::DocumentHeader header;
    header.source = PHC_TEST_ASSET_DIR;
    id.get_document()->ProcessHeader(&header);
    id.get_document()->SetProperty("background-color", "#181818");
    auto* page = id.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    page->set_padding(16, Unit::Px);
    page->set_gap(12, Unit::Px);
    page->set_width(780, Unit::Px);
    page->set_color(color::Text);

    auto* tabs = id.create_element<TabSet>(page);
    for (const char* name : {"General", "Controls", "Graphics"})
        tabs->add_tab(name);
    tabs->set_active_tab(1, false);

    auto* buttons = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    buttons->set_gap(12, Unit::Px);
    buttons->set_align_items(AlignItems::Center);
    id.create_element<Button>(buttons, "Apply", ButtonStyle::Primary, ButtonSize::Medium);
    id.create_element<Button>(buttons, "Cancel", ButtonStyle::Secondary, ButtonSize::Small);
    id.create_element<IconButton>(buttons, "icons/Caret.svg", ButtonStyle::Elevated, IconButtonSize::Medium);
    id.create_element<PillButton>(buttons, "Pill", "icons/Caret.svg", ButtonStyle::Danger, PillButtonSize::Medium);

    auto* controls = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    controls->set_gap(24, Unit::Px);
    controls->set_align_items(AlignItems::Center);
    auto* off = id.create_element<Toggle>(controls, ToggleSize::Small);
    auto* on = id.create_element<Toggle>(controls, ToggleSize::Large);
    on->set_checked(true);
    auto* radio = id.create_element<Radio>(controls);
    for (const char* name : {"Low", "Mid", "High"})
        radio->add_option(name);
    radio->set_index(2);

    auto* slider_row = id.create_element<Element>(page);
    slider_row->set_width(500, Unit::Px);
    auto* slider = id.create_element<Slider>(slider_row, SliderType::Percent);
    slider->set_value(25);

    auto* select_row = id.create_element<Element>(page);
    select_row->set_width(300, Unit::Px);
    id.create_element<Select>(select_row, std::vector<SelectOption>{{"Windowed", "w"}, {"Fullscreen", "f"}}, "f");
    auto* input = id.create_element<TextInput>(page, true);
    input->set_text("Player One");
    id.create_element<GameOption>(page, "Start Game", nullptr, GameOptionsMenuLayout::Left);
    auto* scroll = id.create_element<ScrollContainer>(page, ScrollDirection::Vertical);
    id.create_element<Label>(scroll, std::string("Labels keep their presets."), LabelStyle::Normal);

    PassOpen();
    PassOpen();
    render.Clear(Rml::Colourb(0, 0, 0, 255));
    rml->Render();
    SavePage();

    // The knob of the switched-on toggle sits at its right end in Primary
    // (the track's opacity of 0.9 lets a little background through); the
    // switched-off one's knob sits left in TextDim.
    Rml::Rectanglef track = on->get_base()->GetBoundingClientRect();
    Rml::Rectanglef knob = on->get_floater()->get_base()->GetBoundingClientRect();
    EXPECT_NEAR(knob.x - track.x, 80, 1);
    EXPECT_TRUE(Near(KnobCentre(on), theme_colour(color::Primary), 30));
    EXPECT_TRUE(Near(KnobCentre(off), theme_colour(color::TextDim), 30));
    // The slider's thumb stands a quarter of the way along its bar.
    Rml::Rectanglef bar = slider->get_bar()->get_base()->GetBoundingClientRect();
    Rml::Rectanglef thumb = slider->get_thumb()->get_base()->GetBoundingClientRect();
    EXPECT_NEAR(thumb.x + thumb.width / 2, bar.x + bar.width * 0.25f, 1.5);
    EXPECT_TRUE(Near(CentreOf(slider->get_thumb()), theme_colour(color::TextDim), 30));
    // The chosen tab is underlined; the others show the page through.
    const Rml::Colourb page_colour(24, 24, 24, 255);
    EXPECT_FALSE(Near(CentreOf(tabs->get_tabs()[1]->get_indicator()), page_colour, 30));
    EXPECT_TRUE(Near(CentreOf(tabs->get_tabs()[0]->get_indicator()), page_colour, 4));
    EXPECT_TRUE(Near(CentreOf(tabs->get_tabs()[2]->get_indicator()), page_colour, 4));
}

}  // namespace
