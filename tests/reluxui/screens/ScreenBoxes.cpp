// phc-screen-boxes: brings the UI state up (DejaVu Sans as its face), builds
// the shared prompt in its three kinds, the sample settings page, the
// program's General and Graphics pages in an options menu, the controls page
// (one player and six) and the player-assignment dialog (five players and
// thirteen) at 1280x720, lays each out and prints them as the pages of a
// JSON document ({"pages": [{"name", "width", "height", "html", "boxes"}]}),
// for widget_layout.py to lay out again in headless Chromium.
// Usage: phc-screen-boxes

#include "librelux/src/files/Files.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/elements/Slider.h"
#include "reluxui/src/elements/Toggle.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/reluxui/elements/BoxDump.h"
#include "tests/reluxui/screens/HeadlessUi.h"
#include "tests/reluxui/screens/SamplePage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

using namespace reluxui;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Rml::Context* layer() { return detail::ui_state()->context; }

// Two rounds of the UI pass's work for one context (its queued updates and
// texts, then layout), and a last layout.
void lay_out(ContextId context) {
    for (int round = 0; round < 2; ++round) {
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

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: phc-screen-boxes\n");
        return 2;
    }
    screens_test::HeadlessUi ui;
    if (!ui.start("phc-screen-boxes", kWidth, kHeight))
        return 1;

    std::string out = "{\"pages\": [\n";
    const ContextId prompt_context = get_prompt_elements().context;
    use_test_face(prompt_context);
    open_choice_prompt("Graphics options have unapplied changes.", "Would you like to apply or discard the changes?",
                       "Apply", "Discard", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, true);
    out += page("choice prompt", prompt_context) + ",\n";
    open_info_prompt("The mod could not be installed.", "The file is not a mod package.", "OK", nullptr,
                     ButtonStyle::Elevated);
    out += page("info prompt", prompt_context) + ",\n";
    open_notification("Installing mods", "Please wait while the mods are installed.");
    out += page("notification", prompt_context) + ",\n";
    close_prompt();

    relux::config::Config sample("Sample", "sample", true);
    screens_test::add_sample_options(sample);
    sample.load_config();
    std::recursive_mutex sample_lock;
    ContextId menu_context = create_context();
    use_test_face(menu_context);
    menu_context.open();
    auto* menu = menu_context.create_element<ConfigPageOptionsMenu>(menu_context.get_root_element(), &sample, false,
                                                                    &sample_lock);
    menu->on_option_hover("fps");
    for (ConfigOptionElement* row : menu->get_option_elements())
        if (auto* number = dynamic_cast<ConfigOptionNumber*>(row))
            // The browser collapses the track's top margin with the thumb's
            // negative one; the document layer keeps nested margins apart.
            number->get_slider()->get_track()->set_attribute("data-unboxed", "1");
    menu_context.close();
    show_context(menu_context);
    out += page("options menu", menu_context) + ",\n";
    hide_context(menu_context);

    // The program's General and Graphics pages, loaded as at start-up (no
    // files: their defaults), each in the options menu the tabs show.
    config::GeneralTabOptions general;
    general.has_rumble_strength = true;
    config::create_general_tab(general, "General");
    config::create_graphics_tab("Graphics");
    config::finalize();
    const auto tab_page = [&](const char* name, const std::string& id, const char* hovered) {
        std::recursive_mutex& lock = config::get_config_mutex(id);
        ContextId context = create_context();
        use_test_face(context);
        context.open();
        auto* options = context.create_element<ConfigPageOptionsMenu>(context.get_root_element(),
                                                                      &config::get_config(id), false, &lock);
        options->on_option_hover(hovered);
        for (ConfigOptionElement* row : options->get_option_elements())
            if (auto* number = dynamic_cast<ConfigOptionNumber*>(row))
                number->get_slider()->get_track()->set_attribute("data-unboxed", "1");
        context.close();
        show_context(context);
        std::string printed = page(name, context);
        hide_context(context);
        return printed;
    };
    out += tab_page("general tab", "general", "joystick_deadzone") + ",\n";
    out += tab_page("graphics tab", "graphics", "res_option") + ",\n";

    // The controls page for one player (controller and keyboard) and for six.
    const auto controls_page = [&](const char* name, uint64_t max_players, bool keyboard) {
        reluxinput::players::set_max_number_of_players(max_players);
        ContextId context = create_context();
        use_test_face(context);
        context.open();
        auto* controls = context.create_element<ConfigPageControls>(context.get_root_element());
        if (keyboard)
            controls->get_profile_toggle()->handle_event(Event::click_event(0, 0));
        context.close();
        show_context(context);
        std::string printed = page(name, context);
        hide_context(context);
        return printed;
    };
    out += controls_page("controls page, one player, controller", 1, false) + ",\n";
    out += controls_page("controls page, one player, keyboard", 1, true) + ",\n";
    out += controls_page("controls page, six players", 6, false) + ",\n";

    // The player-assignment dialog for five and for thirteen players.
    ContextId dialog_context = AssignPlayersModal::context();
    use_test_face(dialog_context);
    for (uint64_t count : {5u, 13u}) {
        reluxinput::players::request_game_player_count(count);
        reluxinput::players::apply_pending_game_player_count();
        AssignPlayersModal::open();
        if (count >= 13) {
            // The scrolling card area: the document layer keeps room for its
            // scroll bar where the browser (scroll bars hidden) does not, so
            // only the area itself is compared.
            dialog_context.open();
            std::function<void(Element*)> unbox = [&](Element* e) {
                for (Element* child : e->get_children()) {
                    child->set_attribute("data-unboxed", "1");
                    unbox(child);
                }
            };
            unbox(AssignPlayersModal::instance()->get_players_area());
            dialog_context.close();
        }
        out += page(count == 5 ? "assignment dialog, five players" : "assignment dialog, thirteen players",
                    dialog_context) +
               (count == 5 ? ",\n" : "\n]}\n");
        AssignPlayersModal::close(false);
    }
    std::fputs(out.c_str(), stdout);

    return 0;
}
