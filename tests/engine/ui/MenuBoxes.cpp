// phc-menu-boxes: brings the UI state up (DejaVu Sans as its face), builds
// the pause menu's page at 1280x720 in frontend preview and in a game, lays
// each out and prints them as the pages of a JSON document ({"pages":
// [{"name", "width", "height", "html", "boxes"}]}), for widget_layout.py to
// lay out again in headless Chromium. The page's own face, Fredoka, is not
// the browser's: its texts take DejaVu Sans here as well.
// Usage: phc-menu-boxes

#include "engine/ui/PauseMenu.h"
#include "librelux/src/files/Files.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/reluxui/elements/BoxDump.h"
#include "tests/reluxui/screens/HeadlessUi.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace reluxui;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Rml::Context* layer() { return detail::ui_state()->context; }

void lay_out(ContextId context) {
    for (int round = 0; round < 2; ++round) {
        layer()->Update();
        context.open();
        context.process_updates();
        context.close();
    }
    layer()->Update();
}

// Every element below `element` that names a face gets the browser's.
void use_test_face(Element* element) {
    if (element->get_base()->GetLocalProperty(Rml::PropertyId::FontFamily) != nullptr)
        element->set_font_family("DejaVu Sans");
    for (Element* child : element->get_children())
        use_test_face(child);
}

std::string menu_page(const char* name, bool frontend_preview) {
    ContextId context = create_context();
    Rml::ElementDocument* document = context.get_document();
    document->SetProperty("font-family", "'DejaVu Sans'");
    document->SetProperty("font-size", "12px");
    document->SetProperty("line-height", "1.2");
    context.open();
    phc::ui::build_menu_page(context, context.get_root_element(), frontend_preview);
    use_test_face(context.get_root_element());
    context.close();
    show_context(context);
    lay_out(context);
    std::string printed = std::string("{\"name\": \"") + name + "\", \"width\": " + std::to_string(kWidth) +
                          ", \"height\": " + std::to_string(kHeight) + ",\n " +
                          reluxui_layout_dump::document_json(context.get_document()) + "}";
    hide_context(context);
    return printed;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: phc-menu-boxes\n");
        return 2;
    }
    screens_test::HeadlessUi ui;
    if (!ui.start("phc-menu-boxes", kWidth, kHeight))
        return 1;

    std::string out = "{\"pages\": [\n";
    out += menu_page("pause menu in frontend preview", true) + ",\n";
    out += menu_page("pause menu in a game", false) + "\n]}\n";
    std::fputs(out.c_str(), stdout);

    return 0;
}
