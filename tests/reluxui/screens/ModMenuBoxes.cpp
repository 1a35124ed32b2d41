// phc-mods-menu-boxes: brings the UI state up (DejaVu Sans as its face),
// builds the mods menu at 1280x720 in a context of its own, once over a mods
// folder with three mods (the first selected, so the details panel shows it)
// and once over an empty one (the notice in place of the list), lays each out
// and prints them as the pages of a JSON document ({"pages": [{"name",
// "width", "height", "html", "boxes"}]}), for widget_layout.py to lay out
// again in headless Chromium.
// Usage: phc-mods-menu-boxes

#include "librelux/src/files/Files.h"
#include "librelux/src/mods/Mods.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/reluxui/elements/BoxDump.h"
#include "tests/reluxui/screens/HeadlessUi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace reluxui;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kModGame = "boxes_game";

Rml::Context* layer() { return detail::ui_state()->context; }

void lay_out(ContextId context) {
    for (int round = 0; round < 3; ++round) {
        layer()->Update();
        context.open();
        context.process_updates();
        context.close();
    }
    layer()->Update();
}

// The scan's lines would mix with the JSON on standard output.
void quiet_scan() {
    std::fflush(stdout);
    const int saved_output = dup(STDOUT_FILENO);
    const int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    relux::mods::scan_mods();
    std::fflush(stdout);
    dup2(saved_output, STDOUT_FILENO);
    close(null_output);
    close(saved_output);
}

// A context whose document holds a full-size frame with the mods menu in it.
std::string menu_page(const char* name) {
    ContextId context = create_context();
    context.open();
    Rml::ElementDocument* document = context.get_document();
    document->SetProperty("font-family", "'DejaVu Sans'");
    document->SetProperty("font-size", "12px");
    document->SetProperty("line-height", "1.2");
    Element* frame = context.create_element<Element>(context.get_root_element(), 0u, std::string("div"), false);
    frame->set_display(Display::Flex);
    frame->set_flex_direction(FlexDirection::Column);
    frame->set_width(100, Unit::Percent);
    frame->set_height(100, Unit::Percent);
    ModMenu* menu = context.create_element<ModMenu>(frame);
    context.close();
    show_context(context);
    lay_out(context);
    std::string out = std::string("{\"name\": \"") + name + "\", \"width\": " + std::to_string(kWidth) +
                      ", \"height\": " + std::to_string(kHeight) + ",\n " +
                      reluxui_layout_dump::document_json(context.get_document()) + "}";
    hide_context(context);
    context.open();
    frame->remove_child(menu->get_resource_id(), true);
    context.close();
    return out;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: phc-mods-menu-boxes\n");
        return 2;
    }
    screens_test::HeadlessUi ui;
    if (!ui.start("phc-mods-menu-boxes", kWidth, kHeight))
        return 1;
    programconfig::set_program_name("Powderhop Crew: Reluxed");
    // The configuration dialog the menu makes draws its footer from the profiles.
    reluxinput::profiles::initialize_input_bindings();
    relux::mods::initialize_mods();
    relux::mods::register_game(kModGame);
    update_game_mod_id(kModGame);

    const struct {
        const char* id;
        const char* extra;
    } mods[] = {
        {"first",
         "\"authors\": [\"Ann\", \"Bo\"], \"short_description\": \"The first one\", \"description\": "
         "\"A longer text about the first mod.\""},
        {"second", "\"dependencies\": [\"third\"]"},
        {"third", "\"enabled_by_default\": false"},
    };
    for (const auto& mod : mods)
        phc::test::write_folder_package(relux::mods::get_mods_directory() / mod.id,
                                        {{"mod.json", phc::test::manifest_text(mod.id, kModGame, mod.extra)}});
    quiet_scan();
    std::string out = "{\"pages\": [\n" + menu_page("mods menu with three mods") + ",\n";

    relux::mods::close_mods();
    std::filesystem::remove_all(relux::mods::get_mods_directory());
    std::filesystem::create_directories(relux::mods::get_mods_directory());
    quiet_scan();
    out += menu_page("mods menu without mods") + "\n]}\n";
    std::fputs(out.c_str(), stdout);
    relux::mods::close_mods();
    relux::mods::finish_mod_config_writes();
    return 0;
}
