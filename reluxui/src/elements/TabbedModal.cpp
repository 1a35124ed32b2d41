// The tabbed modal: a tab strip in the header, one page built at a time, and
// the close protocol that lets a page refuse to be left.

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/elements/Tabs.h"

namespace reluxui {

// Keeps a tab strip and a list of page callbacks in step and builds the selected page into the
// body. A tab's index is the same in `tabs` and in the strip, because both grow together in
// add_tab(). Changing tabs first asks the page being left, then records the new index in
// selected_tab; the next Update event compares that with rendered_tab and rebuilds the body.
// Closing the modal asks the current page in the same way.
TabbedModal* TabbedModal::create_modal(ModalType type) { return create_in_new_context<TabbedModal>(type); }

TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId modal_context, ModalType type)
    : Modal(id, parent, modal_context, type) {
    // Back moves focus to the tab strip here; the strip does not exist until the first tab is
    // added, hence the check.
    set_menu_action_callback(
        MenuAction::Back,
        [this] {
            if (tab_set)
                tab_set->focus_on_active_tab();
        },
        "Back");
    set_menu_action_callback(
        MenuAction::TabLeft, [this] { navigate_tab_direction(-1); }, "Previous Tab");
    set_menu_action_callback(
        MenuAction::TabRight, [this] { navigate_tab_direction(+1); }, "Next Tab");
}

void TabbedModal::add_tab(const std::string& name, const std::string& id,
                          std::function<void(ContextId, Element*)> create,
                          std::function<bool(TabCloseContext)> can_close,
                          std::function<void(TabCloseContext)> on_close) {
    TabContext tab;
    tab.name = name;
    tab.id = id;
    tab.callbacks = TabCallbacks{std::move(create), std::move(can_close), std::move(on_close)};
    add_tab(std::move(tab));
}

void TabbedModal::add_tab(TabContext&& tab) {
    tabs.push_back(std::move(tab));
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    // The strip is created with the first tab, so a modal without tabs keeps its normal header
    // padding and the other methods must allow for a null tab_set.
    if (!tab_set) {
        header->set_padding_left(0);
        tab_set = get_current_context().create_element<TabSet>(header->left);
        tab_set->set_change_tab_callback([this](int index) { on_tab_change(index); });
    }
    tab_set->add_tab(tab.name);
    // The theme is applied again after each added tab, so that it is set with the new tab in
    // place.
    if (const auto& tab_theme = theme::get_frontend_theme().modal.tabs)
        tab_set->apply_theme(*tab_theme);
}

void TabbedModal::on_tab_change(int index) {
    bool accepted = true;
    if (valid_tab(selected_tab)) {
        // Copies: a page's callbacks may add tabs.
        TabCallbacks leaving = tabs[selected_tab].callbacks;
        if (leaving.can_close && !leaving.can_close(TabCloseContext{TabCloseContext::TabChange})) {
            // The strip has already moved to the new tab, so a refusal sets it back. Pointing
            // `index` at the kept tab makes the trace below name the page still shown.
            tab_set->set_active_tab(selected_tab, false);
            index = selected_tab;
            accepted = false;
        } else if (leaving.on_close) {
            leaving.on_close(TabCloseContext{TabCloseContext::TabChange});
        }
    }
    if (accepted)
        selected_tab = index;
    if (valid_tab(index))
        reluxinput::ux_trace::log("TAB %s", tabs[index].name.c_str());
}

void TabbedModal::navigate_tab_direction(int direction) {
    if (tabs.empty() || !tab_set)
        return;
    int next = tab_set->get_next_tab_in_direction(tab_set->get_active_tab(), direction);
    tab_set->set_active_tab(next, true);
    // on_tab_change() has settled selected_tab by now. Going from tab 0 to 1, it is 1 if the page
    // agreed and focus follows; after a refusal it is still 0 and focus stays in the page.
    if (next == selected_tab)
        tab_set->focus_on_active_tab();
}

void TabbedModal::set_selected_tab(int index) {
    if (tab_set)
        tab_set->set_active_tab(index, true);
}

// The first tab with this id is taken, and an unknown id changes nothing.
void TabbedModal::set_selected_tab(const std::string& id) {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id) {
            set_selected_tab(int(i));
            return;
        }
}

void TabbedModal::set_tab_visible(const std::string& id, bool visible) {
    if (!tab_set)
        return;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id) {
            tab_set->set_tab_visible(int(i), visible);
            return;
        }
}

void TabbedModal::open() {
    Modal::open();
    if (tab_set) {
        tab_set->focus_on_active_tab();
        // This records the strip's active tab as selected, which lets the next update build its
        // page.
        on_tab_change(tab_set->get_active_tab());
    }
}

// Returns false with the modal still open when the page refuses. Otherwise on_close runs before
// Modal::close(), while the modal is still open.
bool TabbedModal::close() {
    if (valid_tab(selected_tab)) {
        TabCallbacks leaving = tabs[selected_tab].callbacks;
        if (leaving.can_close && !leaving.can_close(TabCloseContext{TabCloseContext::ModalClose}))
            return false;
        if (leaving.on_close)
            leaving.on_close(TabCloseContext{TabCloseContext::ModalClose});
    }
    Modal::close();
    return true;
}

void TabbedModal::process_event(const Event& event) {
    if (event.type == EventType::Update && rendered_tab != selected_tab) {
        // The body is cleared even when the new tab has no create callback, so the former page
        // never stays behind. Several changes between two updates build just the last page.
        body->clear_children();
        if (valid_tab(selected_tab)) {
            // Copied because create may add tabs, which can move the entries of `tabs` while it
            // runs.
            auto create = tabs[selected_tab].callbacks.create;
            if (create)
                create(context, body);
        }
        rendered_tab = selected_tab;
    }
    // The modal's own handling queues the next update.
    Modal::process_event(event);
}

}  // namespace reluxui
