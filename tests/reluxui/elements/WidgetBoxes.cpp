// phc-widget-boxes: builds a page of widgets with the widget set, lays it out
// and prints, as JSON, the page as HTML (every element a div carrying its
// local properties as inline CSS) and the border box of every element, so a
// browser can lay the same page out for comparison (widget_layout.py).
// Usage: phc-widget-boxes [--font FILE]

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Elements.h"
#include "rml/Rml.h"
#include "tests/reluxui/elements/BoxDump.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace reluxui;

namespace {

struct System : Rml::SystemInterface {
    double GetElapsedTime() override { return 0; }
    bool LogMessage(LogType, const Rml::String& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
        return true;
    }
};

void build_page(ContextId id, Document* root) {
    auto* page = id.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    page->set_padding(16);
    page->set_gap(12);
    page->set_width(760);

    auto* header = id.create_element<ConfigHeaderFooter>(page, true);
    auto* tabs = id.create_element<TabSet>(header->left);
    for (const char* name : {"General", "Sound"})
        tabs->add_tab(name);
    id.create_element<PillButton>(header->right, "Quit", "", ButtonStyle::Danger, PillButtonSize::Small);

    auto* buttons = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    buttons->set_gap(12);
    buttons->set_align_items(AlignItems::Center);
    id.create_element<Button>(buttons, "Small", ButtonStyle::Primary, ButtonSize::Small);
    id.create_element<Button>(buttons, "Medium", ButtonStyle::Secondary, ButtonSize::Medium);
    id.create_element<Button>(buttons, "Large", ButtonStyle::Elevated, ButtonSize::Large);
    id.create_element<PillButton>(buttons, "Pill", "", ButtonStyle::Success, PillButtonSize::Medium);

    auto* switches = id.create_element<Container>(page, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
    switches->set_align_items(AlignItems::Center);
    id.create_element<Toggle>(switches, ToggleSize::Small);
    id.create_element<Toggle>(switches, ToggleSize::Large)->set_checked(true);
    auto* radio = id.create_element<Radio>(switches);
    for (const char* name : {"Off", "Low", "High"})
        radio->add_option(name);

    auto* slider = id.create_element<Slider>(page, SliderType::Percent);
    slider->set_value(30);
    // The browser collapses the track's top margin with the thumb's negative
    // one (8 - 7); the document layer keeps nested margins apart, which is
    // what places the thumb on the track. The track's own box is left out.
    slider->get_track()->set_attribute("data-unboxed", "1");
    id.create_element<GameOption>(page, "Start", nullptr, GameOptionsMenuLayout::Center);
    auto* scroll = id.create_element<ScrollContainer>(page, ScrollDirection::Vertical);
    id.create_element<Label>(scroll, std::string("Scrolled text"), LabelStyle::Header);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> fonts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--font" && i + 1 < argc) {
            fonts.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: phc-widget-boxes [--font FILE]...\n");
            return 2;
        }
    }
    // The bold face too: the labels' presets are bold, and the browser takes
    // the real bold face from the same folder.
    if (fonts.empty())
        fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
    System system;
    Rml::SoftwareRenderInterface render(800, 600);
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    Rml::Initialise();
    for (auto& f : fonts)
        Rml::LoadFontFace(f);
    Rml::Context* context = Rml::CreateContext("widgets", Rml::Vector2i(800, 600));
    Rml::ElementDocument* document = context->CreateDocument("body");
    document->SetProperty("font-family", "'DejaVu Sans'");
    document->Show();

    // Browsers draw borders in whole device pixels; a whole theme border width
    // keeps that rounding out of the comparison.
    theme::set_border_width(1);
    ContextId id = create_context(document);
    id.open();
    build_page(id, id.get_root_element());
    id.close();
    for (int pass = 0; pass < 2; ++pass) {
        context->Update();
        id.open();
        id.process_updates();
        id.close();
    }
    context->Update();

    std::string out = "{" + reluxui_layout_dump::document_json(document) + "}\n";
    std::fputs(out.c_str(), stdout);
    destroy_all_contexts();
    Rml::Shutdown();
    return 0;
}
