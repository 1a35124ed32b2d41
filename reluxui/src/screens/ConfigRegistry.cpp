// The settings modal's registry: pages, tabs, loading, building the modal and
// steering it afterwards.

#include "reluxui/src/screens/ConfigRegistry.h"

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/screens/ConfigOptionsMenu.h"
#include "reluxui/src/screens/InContext.h"
#include "reluxui/src/screens/Prompt.h"
#include "reluxui/src/screens/SettingsTabs.h"

#include <atomic>
#include <deque>
#include <stdexcept>
#include <vector>

namespace reluxui::config {

using screens_detail::in_context;

namespace {

struct RegisteredPage {
    RegisteredPage(const std::string& name, const std::string& page_id, bool confirm_edits)
        : id(page_id), page(name, page_id, confirm_edits) {}
    std::string id;
    relux::config::Config page;
    std::recursive_mutex lock;
};

struct PendingTab {
    std::string name;
    std::string id;
    TabCreate create;
    TabCanClose can_close;
    TabOnClose on_close;
    bool hidden = false;
};

// Written on the main thread during start-up (and by init_modal once), read
// afterwards. Pages sit in a deque, so a page keeps its address and its lock
// while more are registered.
struct Registry {
    std::deque<RegisteredPage> config_pages;
    std::vector<PendingTab> pending_tabs;
    std::atomic<TabbedModal*> config_modal{nullptr};
    std::atomic<bool> configs_loaded{false};
    std::function<void()> modal_on_close_callback;
};

Registry& registry() {
    // Never destroyed: threads still running at exit may reach it.
    static Registry* state = new Registry;
    return *state;
}

RegisteredPage* find_page(const std::string& id) {
    for (RegisteredPage& page : registry().config_pages)
        if (page.id == id)
            return &page;
    return nullptr;
}

RegisteredPage& require_page(const std::string& id) {
    if (RegisteredPage* page = find_page(id))
        return *page;
    throw std::runtime_error("Could not find config with ID '" + id + "'.");
}

TabbedModal* require_modal() {
    TabbedModal* modal = registry().config_modal.load();
    if (modal == nullptr)
        throw std::runtime_error("Config modal has not been initialized.");
    return modal;
}

std::runtime_error no_tab(const std::string& id) {
    return std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
}

// Runs the change on the modal with its context open, under the UI lock so
// the UI pass never lays the modal out half changed; nothing while the UI is
// down.
template <typename Change>
void on_modal(TabbedModal* modal, Change&& change) {
    with_ui_up([&] { in_context(modal->get_context(), change); });
}

// The tab functions of a page tab. Each finds the page by id when it runs.
void build_page_tab(const std::string& id, ContextId context, Element* parent) {
    RegisteredPage* page = find_page(id);
    if (page == nullptr)
        throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
    context.create_element<ConfigPageOptionsMenu>(parent, &page->page, true, &page->lock);
}

// A confirmation page with unapplied edits asks first; the prompt's answer
// applies or throws away the edits and, when the modal was closing, closes
// it. The page lock is let go before the prompt opens.
bool page_tab_can_close(const std::string& id, const std::string& name, TabCloseContext context) {
    RegisteredPage& page = require_page(id);
    {
        std::lock_guard lock(page.lock);
        if (!page.page.get_edits_need_apply() || !page.page.is_dirty())
            return true;
    }
    const bool closing = context.reason == TabCloseContext::ModalClose;
    auto answer = [id, closing](bool apply) {
        {
            RegisteredPage& answered = require_page(id);
            std::lock_guard lock(answered.lock);
            if (apply)
                answered.page.save_config();
            else
                answered.page.revert_temp_config();
        }
        if (closing)
            close();
    };
    open_choice_prompt(
        name + " options have unapplied changes.", "Would you like to apply or discard the changes?", "Apply",
        "Discard", [answer] { answer(true); }, [answer] { answer(false); }, ButtonStyle::Success, ButtonStyle::Danger,
        true);
    return false;
}

// A page whose edits are committed as they are made is written whenever its
// tab is left.
void page_tab_on_close(const std::string& id) {
    RegisteredPage& page = require_page(id);
    std::lock_guard lock(page.lock);
    if (!page.page.get_edits_need_apply())
        page.page.save_config();
}

}  // namespace

relux::config::Config& get_config(const std::string& id) { return require_page(id).page; }

std::recursive_mutex& get_config_mutex(const std::string& id) { return require_page(id).lock; }

void create_tab(const std::string& name, const std::string& id, TabCreate create, TabCanClose can_close,
                TabOnClose on_close) {
    registry().pending_tabs.push_back(
        PendingTab{name, id, std::move(create), std::move(can_close), std::move(on_close), false});
}

relux::config::Config* create_config_tab(const std::string& name, const std::string& id, bool confirm_edits) {
    RegisteredPage& page = registry().config_pages.emplace_back(name, id, confirm_edits);
    create_tab(
        name, id, [id](ContextId context, Element* parent) { build_page_tab(id, context, parent); },
        [id, name](TabCloseContext context) { return page_tab_can_close(id, name, context); },
        [id](TabCloseContext) { page_tab_on_close(id); });
    return &page.page;
}

void finalize() {
    Registry& state = registry();
    if (state.configs_loaded.load())
        throw std::runtime_error("Configurations have already been loaded.");
    for (RegisteredPage& page : state.config_pages) {
        std::lock_guard lock(page.lock);
        page.page.load_config({});
    }
    reluxinput::profiles::load_controls_config(relux::get_config_path() / (std::string("controls") + ".json"));
    state.configs_loaded.store(true);
}

void init_modal() {
    Registry& state = registry();
    if (!state.configs_loaded.load())
        throw std::runtime_error("Configurations have not been loaded. Call reluxui::config::finalize() first.");
    if (state.config_modal.load() != nullptr)
        throw std::runtime_error("Config modal has already been initialized.");

    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    ContextId context = modal->get_context();
    in_context(context, [&] {
        for (const PendingTab& tab : state.pending_tabs) {
            modal->add_tab(tab.name, tab.id, tab.create, tab.can_close, tab.on_close);
            if (tab.hidden)
                modal->set_tab_visible(tab.id, false);
        }
        // The strip marked its first tab active when it was added: nobody hears this.
        modal->set_selected_tab(0);

        auto* quit = context.create_element<IconButton>(modal->header->right, std::string("icons/Quit.svg"),
                                                        ButtonStyle::ElevatedQuiet);
        quit->add_pressed_callback([] {
            if (corevisor::is_game_started())
                open_quit_game_prompt();
            else
                corevisor::quit();
        });
        auto* dismiss = context.create_element<IconButton>(modal->header->right, std::string("icons/X.svg"),
                                                           ButtonStyle::ElevatedQuiet);
        dismiss->add_pressed_callback([] { close(); });

        if (state.modal_on_close_callback)
            modal->set_on_close_callback(state.modal_on_close_callback);
    });
    state.config_modal.store(modal);
}

ContextId get_config_context_id() { return require_modal()->get_context(); }

TabbedModal* get_config_modal() { return require_modal(); }

void open() {
    TabbedModal* modal = require_modal();
    on_modal(modal, [modal] { modal->open(); });
}

void close() {
    TabbedModal* modal = require_modal();
    on_modal(modal, [modal] { modal->close(); });
}

void set_tab(const std::string& id) {
    TabbedModal* modal = registry().config_modal.load();
    if (modal == nullptr)
        throw no_tab(id);
    on_modal(modal, [modal, &id] { modal->set_selected_tab(id); });
}

void set_tab_visible(const std::string& id, bool visible) {
    if (TabbedModal* modal = registry().config_modal.load()) {
        on_modal(modal, [modal, &id, visible] { modal->set_tab_visible(id, visible); });
        return;
    }
    for (PendingTab& tab : registry().pending_tabs)
        if (tab.id == id) {
            tab.hidden = !visible;
            return;
        }
    throw no_tab(id);
}

void set_modal_on_close_callback(std::function<void()> callback) {
    if (registry().config_modal.load() != nullptr)
        throw std::runtime_error("Config modal close callback must be set before the modal is initialized.");
    registry().modal_on_close_callback = std::move(callback);
}

bool is_modal_initialized() { return registry().config_modal.load() != nullptr; }

std::vector<std::string> registered_tab_ids() {
    std::vector<std::string> ids;
    for (const PendingTab& tab : registry().pending_tabs)
        ids.push_back(tab.id);
    return ids;
}

void reset_for_tests() {
    Registry& state = registry();
    state.config_pages.clear();
    state.pending_tabs.clear();
    state.config_modal.store(nullptr);
    state.configs_loaded.store(false);
    state.modal_on_close_callback = nullptr;
    reset_standard_tabs_for_tests();
}

}  // namespace reluxui::config
