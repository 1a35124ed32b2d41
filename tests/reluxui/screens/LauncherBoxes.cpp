// phc-launcher-boxes: brings the UI state up (DejaVu Sans as its face),
// builds the launcher page with its default rows in each of the column's
// three layouts and the game mode menu with three rows (the base game and two
// mods with game modes from a mods folder) at 1280x720, lays each out and
// prints them as the pages of a JSON document ({"pages": [{"name", "width",
// "height", "html", "boxes"}]}), for widget_layout.py to lay out again in
// headless Chromium.
// Usage: phc-launcher-boxes

#include "librelux/src/files/Files.h"
#include "librelux/src/mods/Mods.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/reluxui/elements/BoxDump.h"
#include "tests/reluxui/screens/HeadlessUi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace reluxui;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kModGame = "boxes_game";

Rml::Context* layer() { return detail::ui_state()->context; }

// Rounds of the UI pass's work for one context (its queued updates and texts,
// then layout), and a last layout.
void lay_out(ContextId context) {
    for (int round = 0; round < 3; ++round) {
        layer()->Update();
        context.open();
        context.process_updates();
        context.close();
    }
    layer()->Update();
}

std::string page(const char* name, ContextId context) {
    lay_out(context);
    return std::string("{\"name\": \"") + name + "\", \"width\": " + std::to_string(kWidth) +
           ", \"height\": " + std::to_string(kHeight) + ",\n " +
           reluxui_layout_dump::document_json(context.get_document()) + "}";
}

// The face, and the text size the browser's reset gives the page in place of
// the UI's base style sheet (which the browser does not get).
void use_test_face(ContextId context) {
    Rml::ElementDocument* document = context.get_document();
    document->SetProperty("font-family", "'DejaVu Sans'");
    document->SetProperty("font-size", "12px");
    document->SetProperty("line-height", "1.2");
}

GameOptionsMenuLayout g_layout = GameOptionsMenuLayout::Center;

// A launcher built afresh with the column in the layout, shown alone.
ContextId launcher_with(GameOptionsMenuLayout layout) {
    g_layout = layout;
    register_launcher_init_callback([](LauncherMenu* menu) {
        GameOptionsMenu* column = menu->init_game_options_menu(u8"boxes.game", kModGame, "Boxes Game", {}, g_layout);
        column->add_default_options();
    });
    init_launcher_menu();
    ContextId context = get_launcher_context_id();
    use_test_face(context);
    return context;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: phc-launcher-boxes\n");
        return 2;
    }
    screens_test::HeadlessUi ui;
    if (!ui.start("phc-launcher-boxes", kWidth, kHeight))
        return 1;
    programconfig::set_program_name("Powderhop Crew: Reluxed");
    relux::set_project_version(relux::Version(1, 2, 3, "-boxes"));

    std::string out = "{\"pages\": [\n";
    const struct {
        const char* name;
        GameOptionsMenuLayout layout;
    } layouts[] = {{"launcher left", GameOptionsMenuLayout::Left},
                   {"launcher center", GameOptionsMenuLayout::Center},
                   {"launcher right", GameOptionsMenuLayout::Right}};
    for (const auto& each : layouts) {
        ContextId context = launcher_with(each.layout);
        show_context(context);
        out += page(each.name, context) + ",\n";
        hide_context(context);
    }

    // Two mods that offer a game mode (one without a thumbnail) and one
    // that does not, in the mods folder of the tool's scratch folder.
    relux::mods::initialize_mods();
    relux::mods::register_game(kModGame);
    for (const char* id : {"first", "second", "other"}) {
        std::vector<phc::test::PackageMember> members{
            {"mod.json",
             phc::test::manifest_text(id, kModGame, std::string(id) == "other" ? "" : "\"custom_gamemode\": true")}};
        if (std::string(id) == "first")
            members.emplace_back("thumb.png", "not decoded here");
        phc::test::write_folder_package(relux::mods::get_mods_directory() / id, members);
    }
    // The scan's lines would mix with the JSON on standard output.
    std::fflush(stdout);
    const int saved_output = dup(STDOUT_FILENO);
    const int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    relux::mods::scan_mods();
    std::fflush(stdout);
    dup2(saved_output, STDOUT_FILENO);
    close(null_output);
    close(saved_output);
    ContextId context = launcher_with(GameOptionsMenuLayout::Center);
    update_game_mod_id(kModGame);
    context.open();
    get_launcher_menu()->show_game_mode_menu(u8"boxes.game", "Boxes Game", {});
    context.close();
    show_context(context);
    out += page("game mode menu", context) + "\n]}\n";
    hide_context(context);
    std::fputs(out.c_str(), stdout);
    relux::mods::close_mods();
    relux::mods::finish_mod_config_writes();
    return 0;
}
