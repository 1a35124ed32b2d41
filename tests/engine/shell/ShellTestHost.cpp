// The engine program for the shell's program tests: the same shell, started
// with test-chosen digests instead of the build's (PHC_TEST_ROM_XXH3 for the
// ROM, PHC_TEST_MODULE_ROM_XXH3 for what the module must name, PHC_TEST_MODULE_CORPUS
// for the corpus it must come from; hexadecimal),
// and a renderer context that records the game's frames. When the
// first game frame has been drawn and presented it prints "TEST_HOST first
// frame presented" and posts a window close event, as a player closing the
// window would; with PHC_TEST_HOST_END_BY_SIGNAL=TERM or INT it sends itself
// that signal instead, as a terminal or a session ending would.
//
// With PHC_TEST_HOST_SAVESTATE_KEYS=1 it plays a player who saves and loads
// instead: the keyboard the input model reads is scripted (F5 once twenty
// frames were presented, F8 once the toast says "State saved"), the toast's
// texts are printed as "TEST_HOST toast <text>", and the window is closed once
// the game has drawn three more frames after "State loaded" ("TEST_HOST frames
// after load"), or at once after an error notice.
//
// With PHC_TEST_HOST_SLOW_RENDERER_MS=N as well, the same player meets the
// program's own renderer context on the kit, slowed on purpose by N ms a
// graphics task, with a textured load after each of the game's lists (a load
// block of 2,048 texels from RDRAM, drawn into the game's framebuffer, its
// commands read from a host copy so that guest memory stays untouched); F5
// comes only once such a frame was drawn. It prints "TEST_HOST most graphics
// tasks waiting N" when it closes the window, and after the load whether the picture shown
// is the one saved ("TEST_HOST picture after load matches the picture at the
// save", else "... differs ...").
//
// With PHC_TEST_HOST_SETTINGS=1, once the program has returned it prints what
// the start-up left in the settings: "TEST_HOST tabs " and the tab ids in
// order, "TEST_HOST page resolution N" (the Graphics page's committed
// Internal Resolution), "TEST_HOST renderer resolution N" (the renderer's
// record) and "TEST_HOST master gain G".
//
// With PHC_TEST_HOST_PREVIEW=1 (and "--frontend-preview") it runs the
// program's own renderer context and UI with no game: it prints "TEST_HOST
// window X,Y"; once the settings modal has been on screen for five presents
// and, when it was given the X server's screen file (PHC_TEST_HOST_SCREEN),
// that screen shows its panel and checked tab (or 1,800 presents later, so
// that the test reports what is missing) it prints the places in the window of the modal's panel,
// its checked tab and the pause page's subtitle ("TEST_HOST panel X,Y,W,H", "TEST_HOST tab
// ...", "TEST_HOST subtitle ..."), copies the X server's screen file to
// "screen-preview.xwd" in the data folder and closes the settings; five
// presents later it prints whether they are shown ("TEST_HOST settings after
// closing shown" or "closed") and the launcher ("TEST_HOST launcher after
// closing shown" or "hidden"), then closes the window.
//
// With PHC_TEST_HOST_PREVIEW_START=1 as well, five presents after closing the
// settings it presses the launcher's first row ("TEST_HOST start row TITLE")
// and, once a prompt is shown, prints its header ("TEST_HOST prompt HEADER")
// and closes the window.
//
// With PHC_TEST_HOST_DROP=FILE as well, it does not close the settings:
// once they have been on screen for five presents it drops FILE on the window
// (the drop-begin, drop-file and drop-complete events a desktop sends) and
// closes the window once the file has arrived in the data folder's "mods"
// ("TEST_HOST dropped file installed").
//
// With PHC_TEST_HOST_UI=1 it runs the program's own renderer context and UI
// instead and shows that the UI draws over the game's picture in the window:
// it prints "TEST_HOST window X,Y" (the window's place on the screen), copies
// the X server's screen file (PHC_TEST_HOST_SCREEN, Xvfb's -fbdir file) to
// "screen-game.xwd" in the data folder while the game alone is on screen,
// presses F8 with no quick save stored, so that the savestate toast comes up
// through the UI with its error notice (no freeze of the game is needed for
// it), copies the screen to "screen-ui.xwd" while the toast is shown, then
// closes the window.
#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/renderer/RT64Context.h"
#include "engine/module/GameModule.h"
#include "engine/savestate/Toast.h"
#include "engine/savestate/ToastSurface.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "engine/ux/Ux.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/elements/Tabs.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/fixtures/FakeRendererContext.h"
#include "tests/fixtures/XwdScreen.h"

namespace {

std::atomic<bool> g_frame_drawn{false};
std::atomic<bool> g_closed{false};
std::atomic<SDL_Window*> g_window{nullptr};
bool g_savestate_keys = false;

// The scripted player of PHC_TEST_HOST_SAVESTATE_KEYS.
std::array<std::atomic<uint8_t>, SDL_NUM_SCANCODES> g_keys{};
std::atomic<uint64_t> g_lists{0};
std::atomic<uint64_t> g_presented{0};
std::atomic<bool> g_saved{false};
std::atomic<bool> g_loaded{false};
std::atomic<uint64_t> g_lists_at_load{0};

void close_window() {
    if (g_closed.exchange(true))
        return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(g_window.load());
    SDL_PushEvent(&event);
}

// The first frame's end of the run: a window close, or the signal named by
// PHC_TEST_HOST_END_BY_SIGNAL.
void end_run() {
    const char* name = std::getenv("PHC_TEST_HOST_END_BY_SIGNAL");
    if (name == nullptr) {
        close_window();
    } else if (!g_closed.exchange(true)) {
        kill(getpid(), std::string(name) == "INT" ? SIGINT : SIGTERM);
    }
}

void say(const std::string& text) {
    std::printf("TEST_HOST %s\n", text.c_str());
    std::fflush(stdout);
}

// Each reading thread gets its own copy of the scripted keys.
const uint8_t* scripted_keyboard(int* length) {
    thread_local std::array<uint8_t, SDL_NUM_SCANCODES> copy{};
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = g_keys[i].load();
    *length = SDL_NUM_SCANCODES;
    return copy.data();
}
uint16_t no_modifiers() { return 0; }

// The input model reads the scripted keys instead of SDL's keyboard.
void use_scripted_keyboard() {
    reluxinput::HostInputSources sources;
    sources.keyboard_state = &scripted_keyboard;
    sources.keyboard_modifiers = &no_modifiers;
    reluxinput::set_host_input_sources(sources);
}

// The toast's drawing, printed; the player reacts to what it shows.
class PrintingToast : public phc::savestate::toast::Surface {
public:
    bool built() const override { return built_; }
    void build() override { built_ = true; }
    void set(const std::string& text, phc::savestate::toast::Border border) override {
        say("toast " + text);
        if (text == "Saving state...") {
            g_keys[SDL_SCANCODE_F5].store(0);
        } else if (text == "State saved") {
            g_saved.store(true);
            g_keys[SDL_SCANCODE_F8].store(1);
        } else if (text == "Loading state...") {
            g_keys[SDL_SCANCODE_F8].store(0);
        } else if (text == "State loaded") {
            g_lists_at_load.store(g_lists.load());
            g_loaded.store(true);
        }
        if (border == phc::savestate::toast::Border::Danger)
            close_window();
    }
    bool shown() const override { return shown_; }
    void show() override { shown_ = true; }
    void hide() override { shown_ = false; }

private:
    bool built_ = false, shown_ = false;
};

// PHC_TEST_HOST_SLOW_RENDERER_MS, and the most graphics tasks seen waiting.
uint32_t g_slow_ms = 0;
std::atomic<uint32_t> g_most_waiting{0};

// The scripted player's step after each present: F5 once twenty frames were
// presented (and `ready`), the window closed three frames after the load.
std::atomic<bool> g_f5_pressed{false};
void savestate_script_after_present(bool ready) {
    if (g_presented.fetch_add(1) >= 20 && ready && !g_f5_pressed.exchange(true))
        g_keys[SDL_SCANCODE_F5].store(1);
    if (g_loaded.load() && g_lists.load() >= g_lists_at_load.load() + 6 && !g_closed.load()) {
        say("frames after load");
        if (g_slow_ms != 0)
            say("most graphics tasks waiting " + std::to_string(g_most_waiting.load()));
        close_window();
    }
}

class PresentingContext : public phc::test::FakeRendererContext {
public:
    void send_dl(const OSTask* task) override {
        FakeRendererContext::send_dl(task);
        g_lists.fetch_add(1);
        g_frame_drawn.store(true);
    }
    void update_screen() override {
        FakeRendererContext::update_screen();
        if (!g_frame_drawn.load())
            return;
        if (!g_savestate_keys) {
            if (!g_closed.load()) {
                say("first frame presented");
                end_run();
            }
            return;
        }
        savestate_script_after_present(true);
    }
};

// ---- PHC_TEST_HOST_SLOW_RENDERER_MS ----

std::atomic<uint64_t> g_saved_picture{0};
std::atomic<bool> g_saved_picture_taken{false};

// A textured load after the game's list, in the colour image the game drew
// into: RGBA16 texels from RDRAM 0x1000 (whatever the game keeps there), a
// load block of 2,048 texels, drawn as a 64 x 32 rectangle at (8, 8).
constexpr uint32_t kTexturedListAt = 0x007FF000;
const std::vector<uint8_t>& textured_list() {
    static const std::vector<uint8_t> bytes = [] {
        const uint32_t words[] = {
            0xFD100000u, 0x00001000u,  // texture image RGBA16, width 1
            0xF5100000u, 0x07000000u,  // tile 7: RGBA16
            0xF3000000u, 0x077FF080u,  // load block: 2,048 texels, dxt 128
            0xE7000000u, 0x00000000u,  // pipe sync
            0xF5102000u, 0x00000000u,  // tile 0: RGBA16, line 16
            0xF2000000u, 0x000FC07Cu,  // tile size 63 x 31
            0xBA001402u, 0x00000000u,  // one cycle
            0xB900031Du, 0x00000000u,  // render mode 0
            0xFC121824u, 0xFF33FFFFu,  // texel 0
            0xE41200A0u, 0x00020020u,  // texture rectangle (8, 8) to (72, 40)
            0xB4000000u, 0x00000000u,  // s, t
            0xB3000000u, 0x04000400u,  // one texel a pixel
            0xE7000000u, 0x00000000u,  // pipe sync
            0xB8000000u, 0x00000000u,  // end
        };
        std::vector<uint8_t> out(sizeof words);
        std::memcpy(out.data(), words, sizeof words);  // host-order words, as RDRAM holds them
        return out;
    }();
    return bytes;
}

class SlowKitContext : public reluxui::renderer::RT64Context {
public:
    using RT64Context::RT64Context;
    void send_dl(const OSTask* task) override {
        const uint32_t waiting = corevisor::events::detail::waiting_graphics_tasks();
        if (waiting > g_most_waiting.load())
            g_most_waiting.store(waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_ms));
        RT64Context::send_dl(task);
        RT64::Application& app = *application();
        if (app.rdpState().color_image.width != 0) {
            const std::vector<uint8_t>& list = textured_list();
            app.processDisplayLists(kTexturedListAt, list.data(), static_cast<uint32_t>(list.size()));
        }
        g_lists.fetch_add(1);
        g_frame_drawn.store(true);
    }
    void update_screen() override {
        RT64Context::update_screen();
        if (!g_frame_drawn.load())
            return;
        // Textured: the live state holds the load block's 10.2 coordinates past 4095.
        savestate_script_after_present(application()->rdpState().tiles[7].lrs > 0xFFF);
    }
    // The picture saved: the one shown at the quick save's capture.
    bool export_semantic_state(std::vector<uint8_t>& out) override {
        const bool exported = RT64Context::export_semantic_state(out);
        if (!g_saved.load() && !g_saved_picture_taken.load()) {
            std::vector<uint8_t> pixels;
            uint64_t digest = 0;
            if (readback_gpu_target(false, pixels, &digest)) {
                g_saved_picture.store(digest);
                g_saved_picture_taken.store(true);
            }
        }
        return exported;
    }
    // The picture shown after the load, against it.
    bool present_restored_frame() override {
        const bool presented = RT64Context::present_restored_frame();
        std::vector<uint8_t> pixels;
        uint64_t digest = 0;
        if (g_saved.load() && readback_gpu_target(false, pixels, &digest)) {
            say(g_saved_picture_taken.load() && digest == g_saved_picture.load()
                    ? "picture after load matches the picture at the save"
                    : "picture after load differs from the picture at the save");
        }
        return presented;
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_slow_context(uint8_t* rdram, SDL_Window* window,
                                                                        corevisor::renderer::PresentationMode mode,
                                                                        bool developer_mode) {
    g_window.store(window);
    return std::make_unique<SlowKitContext>(rdram, window, mode, developer_mode);
}

// ---- PHC_TEST_HOST_UI ----

std::atomic<int> g_ui_phase{0};  // 0 game alone, 1 toast shown, 2 done
std::atomic<uint64_t> g_ui_presents{0};
std::atomic<uint64_t> g_ui_phase_start{0};
const std::chrono::steady_clock::time_point g_host_start = std::chrono::steady_clock::now();

void copy_screen(const char* name) {
    const char* screen = std::getenv("PHC_TEST_HOST_SCREEN");
    const char* data = std::getenv("PHC_USER_DATA_DIR");
    if (screen == nullptr || data == nullptr)
        return;
    std::error_code error;
    std::filesystem::copy_file(screen, std::filesystem::path(data) / name,
                               std::filesystem::copy_options::overwrite_existing, error);
    const auto since_start = std::chrono::steady_clock::now() - g_host_start;
    say(std::string("screen ") + name + (error ? " failed: " + error.message() : "") + " at " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count()) + " ms");
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The screen file now, and the copy taken while the game alone was shown.
std::string screen_now() {
    const char* screen = std::getenv("PHC_TEST_HOST_SCREEN");
    return screen == nullptr ? std::string() : file_bytes(screen);
}

std::string game_screen() {
    const char* data = std::getenv("PHC_USER_DATA_DIR");
    return data == nullptr ? std::string() : file_bytes(std::filesystem::path(data) / "screen-game.xwd");
}

// On a loaded machine the UI may draw the toast many presents after it was
// set: the toast's picture is taken once the screen differs from the game's
// and has stopped changing, with a deadline of about half a minute of
// presents after which it is taken as it is.
constexpr uint64_t kToastPictureDeadline = 1800;
// Never destroyed: the presenting thread may still run while the process exits.
std::string& ui_last_screen() {
    static std::string* last = new std::string;
    return *last;
}

void enter_ui_phase(int phase) {
    g_ui_phase_start.store(g_ui_presents.load());
    g_ui_phase.store(phase);
}

// The UI's toast surface, watched: the phases follow what it shows.
class WatchedUiToast : public phc::savestate::toast::Surface {
public:
    bool built() const override { return inner_->built(); }
    void build() override { inner_->build(); }
    void set(const std::string& text, phc::savestate::toast::Border border) override {
        say("toast " + text);
        g_keys[SDL_SCANCODE_F8].store(0);
        inner_->set(text, border);
        if (g_ui_phase.load() == 0)
            enter_ui_phase(1);
    }
    bool shown() const override { return inner_->shown(); }
    void show() override { inner_->show(); }
    // The toast stays on screen until its picture was taken, however slowly
    // frames are presented on a loaded machine.
    void hide() override {
        if (g_ui_phase.load() < 2)
            return;
        inner_->hide();
    }

private:
    std::unique_ptr<Surface> inner_ = phc::savestate::toast::make_ui_surface();
};

// The program's renderer context; after each present it steps the script.
// The game's picture is taken five presents in; the toast's once it shows.
class ScreenContext : public reluxui::renderer::RT64Context {
public:
    using RT64Context::RT64Context;
    void update_screen() override {
        RT64Context::update_screen();
        const uint64_t presents = g_ui_presents.fetch_add(1) + 1;
        const uint64_t since = presents - g_ui_phase_start.load();
        switch (g_ui_phase.load()) {
            case 0:
                if (presents == 5) {
                    copy_screen("screen-game.xwd");
                    g_keys[SDL_SCANCODE_F8].store(1);
                }
                break;
            case 1:
                if (since >= 5) {
                    std::string now = screen_now();
                    const bool settled = !now.empty() && now == ui_last_screen() && now != game_screen();
                    ui_last_screen() = std::move(now);
                    if (settled || since >= kToastPictureDeadline) {
                        copy_screen("screen-ui.xwd");
                        g_ui_phase.store(2);
                        close_window();
                    }
                }
                break;
            default:
                break;
        }
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_ui_context(uint8_t* rdram, SDL_Window* window,
                                                                      corevisor::renderer::PresentationMode mode,
                                                                      bool developer_mode) {
    g_window.store(window);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    say("window " + std::to_string(x) + "," + std::to_string(y));
    return std::make_unique<ScreenContext>(rdram, window, mode, developer_mode);
}

// ---- PHC_TEST_HOST_PREVIEW ----

std::atomic<uint64_t> g_preview_presents{0};

std::string rect_text(Rml::Element* element) {
    if (element == nullptr)
        return "none";
    const Rml::Rectanglef r = element->GetBoundingClientRect();
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + "," + std::to_string(int(r.width)) + "," +
           std::to_string(int(r.height));
}

// The element of the document whose text is exactly `text` (its text node's
// parent), or null.
Rml::Element* element_with_text(Rml::Element* element, const std::string& text) {
    if (auto* node = dynamic_cast<Rml::ElementText*>(element))
        return node->GetText() == text ? element->GetParentNode() : nullptr;
    for (int i = 0; i < element->GetNumChildren(); ++i)
        if (Rml::Element* found = element_with_text(element->GetChild(i), text))
            return found;
    return nullptr;
}

bool settings_shown() {
    return reluxui::config::is_modal_initialized() &&
           reluxui::is_context_shown(reluxui::config::get_config_context_id());
}

std::atomic<uint64_t> g_presents_after_close{0};
std::atomic<uint64_t> g_settings_presents{0};
// The presents the X server may take to show the settings before their
// picture is kept as it is (about half a minute on an idle machine): a
// deadline in presents stretches with a load that slows the X server too.
constexpr uint64_t kSettingsPictureDeadline = 1800;

// Whether the X server's screen shows the settings: the panel's inside mostly
// Paper (245, 248, 237), the checked tab's mostly Accent (255, 211, 92).
bool screen_shows_settings(const Rml::Rectanglef& panel, const Rml::Rectanglef& tab) {
    const char* screen_file = std::getenv("PHC_TEST_HOST_SCREEN");
    SDL_Window* window = g_window.load();
    if (screen_file == nullptr || window == nullptr)
        return false;
    phc::test::XwdScreen screen;
    std::string error;
    if (!phc::test::read_xwd_screen(screen_file, screen, error))
        return false;
    int window_x = 0, window_y = 0;
    SDL_GetWindowPosition(window, &window_x, &window_y);
    // The share of a box's pixels (window coordinates, inset) near a colour.
    const auto share = [&](const Rml::Rectanglef& box, int inset, uint32_t r, uint32_t g, uint32_t b,
                           uint32_t tolerance) {
        size_t hits = 0, all = 0;
        for (int y = int(box.y) + inset; y < int(box.y + box.height) - inset; ++y) {
            for (int x = int(box.x) + inset; x < int(box.x + box.width) - inset; ++x) {
                const int sx = window_x + x, sy = window_y + y;
                if (sx < 0 || sy < 0 || uint32_t(sx) >= screen.width || uint32_t(sy) >= screen.height)
                    continue;
                ++all;
                hits += phc::test::pixel_near(screen.at(uint32_t(sx), uint32_t(sy)), r, g, b, tolerance) ? 1 : 0;
            }
        }
        return all == 0 ? 0.0 : double(hits) / double(all);
    };
    return share(panel, 8, 245, 248, 237, 4) > 0.5 && share(tab, 4, 255, 211, 92, 8) > 0.4;
}

class PreviewContext : public reluxui::renderer::RT64Context {
public:
    using RT64Context::RT64Context;
    void update_screen() override {
        RT64Context::update_screen();
        if (g_closed.load())
            return;
        if (g_preview_presents.load() >= 5) {
            after_closing();
            return;
        }
        if (!settings_shown())
            return;
        const uint64_t settings_presents = g_settings_presents.fetch_add(1) + 1;
        if (settings_presents < 5)
            return;
        std::string panel, tab, subtitle;
        Rml::Rectanglef panel_box{}, tab_box{};
        reluxui::with_ui_up([&] {
            reluxui::TabbedModal* modal = reluxui::config::get_config_modal();
            Rml::Element* panel_element = modal->container ? modal->container->get_base() : nullptr;
            panel = rect_text(panel_element);
            reluxui::TabSet* tabs = modal->get_tab_set();
            const int active = tabs ? tabs->get_active_tab() : -1;
            Rml::Element* tab_element = active >= 0 ? tabs->get_tabs()[size_t(active)]->get_base() : nullptr;
            tab = rect_text(tab_element);
            if (panel_element != nullptr)
                panel_box = panel_element->GetBoundingClientRect();
            if (tab_element != nullptr)
                tab_box = tab_element->GetBoundingClientRect();
            Rml::ElementDocument* document = reluxui::config::get_config_context_id().get_document();
            subtitle = rect_text(document ? element_with_text(document, "PC PORT / FRONTEND PREVIEW") : nullptr);
        });
        // A present hands the frame to the X server, which may show it some
        // time later: the picture is kept once the screen shows the settings'
        // Paper panel and Accent tab, or at the deadline (the test then reports
        // what is missing). A run given no screen file keeps no picture, so
        // nothing is waited for (it would wait out the whole deadline).
        const bool picture_kept = std::getenv("PHC_TEST_HOST_SCREEN") != nullptr;
        if (picture_kept && !screen_shows_settings(panel_box, tab_box) &&
            settings_presents < 5 + kSettingsPictureDeadline)
            return;
        g_preview_presents.store(5);
        say("panel " + panel);
        say("tab " + tab);
        say("subtitle " + subtitle);
        copy_screen("screen-preview.xwd");
        if (const char* file = std::getenv("PHC_TEST_HOST_DROP")) {
            drop_on_window(file);
            return;
        }
        reluxui::config::close();
    }

    // The events a desktop sends for one file dropped on the window.
    static void drop_on_window(const char* file) {
        const uint32_t window = SDL_GetWindowID(g_window.load());
        SDL_Event event{};
        event.type = SDL_DROPBEGIN;
        event.drop.windowID = window;
        SDL_PushEvent(&event);
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(file);
        SDL_PushEvent(&event);
        event.type = SDL_DROPCOMPLETE;
        event.drop.file = nullptr;
        SDL_PushEvent(&event);
    }

    // The player presses the launcher's first row, as the UI pass delivers a
    // click, then the test waits for the prompt that answers it.
    static void press_start_row_and_wait_for_a_prompt(uint64_t presents) {
        if (presents == 5) {
            std::string title = "none";
            reluxui::with_ui_up([&] {
                reluxui::LauncherMenu* page = reluxui::get_launcher_menu();
                reluxui::GameOptionsMenu* column = page ? page->get_game_options_menu() : nullptr;
                reluxui::GameOption* row = column ? column->get_start_option() : nullptr;
                if (row == nullptr)
                    return;
                title = row->get_title();
                reluxui::ContextId launcher = reluxui::get_launcher_context_id();
                launcher.open();
                row->handle_event(reluxui::Event::click_event(0, 0));
                launcher.close();
            });
            say("start row " + title);
            return;
        }
        if (presents < 5)
            return;
        std::string header;
        reluxui::with_ui_up([&] {
            if (reluxui::is_prompt_open())
                header = reluxui::get_prompt_elements().header->get_base()->GetInnerRML();
        });
        if (header.empty() && presents < 600)
            return;
        say("prompt " + (header.empty() ? std::string("none") : header));
        close_window();
    }

    // Five presents after the player closed the settings: they stay closed
    // over the launcher.
    void after_closing() {
        if (const char* file = std::getenv("PHC_TEST_HOST_DROP")) {
            const char* data = std::getenv("PHC_USER_DATA_DIR");
            std::error_code ignored;
            if (data != nullptr &&
                std::filesystem::exists(std::filesystem::path(data) / "mods" / std::filesystem::path(file).filename(),
                                        ignored)) {
                say("dropped file installed");
                close_window();
            }
            return;
        }
        const uint64_t presents = g_presents_after_close.fetch_add(1) + 1;
        if (const char* start = std::getenv("PHC_TEST_HOST_PREVIEW_START"); start && std::string(start) == "1") {
            press_start_row_and_wait_for_a_prompt(presents);
            return;
        }
        if (presents != 5)
            return;
        say(std::string("settings after closing ") + (settings_shown() ? "shown" : "closed"));
        say(std::string("launcher after closing ") +
            (reluxui::is_context_shown(reluxui::get_launcher_context_id()) ? "shown" : "hidden"));
        close_window();
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_preview_context(uint8_t* rdram, SDL_Window* window,
                                                                           corevisor::renderer::PresentationMode mode,
                                                                           bool developer_mode) {
    g_window.store(window);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    say("window " + std::to_string(x) + "," + std::to_string(y));
    return std::make_unique<PreviewContext>(rdram, window, mode, developer_mode);
}

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window* window,
                                                                   corevisor::renderer::PresentationMode, bool) {
    g_window.store(window);
    return std::make_unique<PresentingContext>();
}

// The settings as the start-up left them (PHC_TEST_HOST_SETTINGS).
void report_settings() {
    std::string tabs;
    for (const std::string& id : reluxui::config::registered_tab_ids())
        tabs += (tabs.empty() ? "" : ",") + id;
    say("tabs " + tabs);
    if (reluxui::config::has_graphics_tab()) {
        const std::string page_id(reluxui::config::graphics::id);
        std::lock_guard lock(reluxui::config::get_config_mutex(page_id));
        const auto value =
            reluxui::config::get_graphics_config().get_option_value(reluxui::config::graphics::options::res_option);
        if (const auto* resolution = std::get_if<uint32_t>(&value))
            say("page resolution " + std::to_string(*resolution));
    }
    say("renderer resolution " +
        std::to_string(static_cast<int>(corevisor::renderer::get_graphics_config().res_option)));
    char gain[32];
    std::snprintf(gain, sizeof gain, "%.2f", static_cast<double>(phc::ux::master_gain()));
    say(std::string("master gain ") + gain);
}

}  // namespace

int main(int argc, char** argv) {
    phc::shell::GameIdentity identity;
    // The module must come from this tree, as for the program itself.
    identity.module_corpus_digest = phc::module::expected_corpus_digest();
    // A fixture module carries a corpus digest of its own; a test that starts
    // one past the module check names it.
    if (const char* digest = std::getenv("PHC_TEST_MODULE_CORPUS")) {
        identity.module_corpus_digest = std::strtoull(digest, nullptr, 16);
    }
    if (const char* digest = std::getenv("PHC_TEST_ROM_XXH3")) {
        identity.rom_digest = std::strtoull(digest, nullptr, 16);
    }
    if (const char* digest = std::getenv("PHC_TEST_MODULE_ROM_XXH3")) {
        identity.module_rom_digest = std::strtoull(digest, nullptr, 16);
    }
    phc::shell::set_render_context_factory(&make_context);
    if (const char* settings = std::getenv("PHC_TEST_HOST_SETTINGS");
        settings != nullptr && std::string(settings) == "1") {
        const int code = phc::shell::run_program(argc, argv, identity);
        report_settings();
        return code;
    }
    if (const char* preview = std::getenv("PHC_TEST_HOST_PREVIEW"); preview != nullptr && std::string(preview) == "1") {
        phc::shell::set_render_context_factory(&make_preview_context);
        return phc::shell::run_program(argc, argv, identity);
    }
    if (const char* ui = std::getenv("PHC_TEST_HOST_UI"); ui != nullptr && std::string(ui) == "1") {
        phc::shell::set_render_context_factory(&make_ui_context);
        use_scripted_keyboard();
        phc::savestate::toast::set_surface(std::make_unique<WatchedUiToast>());
        return phc::shell::run_program(argc, argv, identity);
    }
    if (const char* keys = std::getenv("PHC_TEST_HOST_SAVESTATE_KEYS"); keys != nullptr && std::string(keys) == "1") {
        g_savestate_keys = true;
        use_scripted_keyboard();
        phc::savestate::toast::set_surface(std::make_unique<PrintingToast>());
        if (const char* slow = std::getenv("PHC_TEST_HOST_SLOW_RENDERER_MS")) {
            g_slow_ms = static_cast<uint32_t>(std::strtoul(slow, nullptr, 10));
            phc::shell::set_render_context_factory(&make_slow_context);
        }
    }
    return phc::shell::run_program(argc, argv, identity);
}
