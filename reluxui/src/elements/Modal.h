#pragma once
// The full-screen dialog: each modal lives in a UI context of its own, with a
// dimming overlay, a centred box of a header bar and a body, and along the
// bottom a footer of menu-action hints (the label and the key or button
// glyphs of every bound action, redrawn when the player's input device or
// profile changes). The tabbed modal adds a tab strip in the header and
// builds a tab's page only when that tab becomes visible, asking the page
// whether it may be left first. Every operation that creates or changes
// elements needs the modal's context open on the calling thread.

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Element.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace reluxui {

class ConfigHeaderFooter;
class Modal;
class TabSet;

enum class ModalType : uint32_t { Default = 0 };

struct MenuActionCallback {
    std::function<void()> callback;
    std::string label;
};

class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent, Modal* owner);
    std::string_view get_type_name() override { return "ModalOverlay"; }
    Modal* modal;
};

class Modal : public Element {
public:
    // A new context with an empty document and the modal under its root; the
    // context is left closed and not shown.
    static Modal* create_modal(ModalType type);
    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);

    // Shows the modal's context and the modal.
    virtual void open();
    // Hides them and runs the close callback (also when the modal was not
    // shown); true when the modal closed.
    virtual bool close();

    void set_on_close_callback(std::function<void()> callback);
    // Binds (or rebinds) the action; an empty label binds it without a footer
    // entry. Redraws the footer.
    void set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label);
    // Unbinds the action when bound; redraws the footer in every case.
    void remove_menu_action_callback(MenuAction action);
    void render_menu_actions();

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Modal"; }

    bool is_modal_open() const { return is_open; }
    ContextId get_context() const { return context; }
    Element* get_footer() const { return footer; }
    // How many times the footer has been drawn: each drawing replaces every entry.
    uint64_t get_footer_render_count() const { return footer_renders; }

    Element* container = nullptr;
    ConfigHeaderFooter* header = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* body = nullptr;

protected:
    // A new context with an empty document and a T under its root, left closed.
    template <typename T>
    static T* create_in_new_context(ModalType type) {
        ContextId context = create_context();
        context.open();
        T* modal = context.create_element<T>(context.get_root_element(), context, type);
        context.close();
        return modal;
    }

    // The device and profile the footer shows: player 0's in multiplayer
    // mode (Unassigned and -1 when none), else the active single-player one.
    void current_input(reluxinput::InputDevice& device, int& profile);

    bool is_open = false;
    Element* footer = nullptr;
    uint64_t footer_renders = 0;
    ModalType modal_type;
    std::function<void()> on_close_callback;
    std::unordered_map<MenuAction, MenuActionCallback> menu_action_callbacks;
    reluxinput::InputDevice last_input_device = reluxinput::InputDevice::Unassigned;
    int last_profile_index = -1;
    ContextId context;
};

struct TabCloseContext {
    enum Reason : uint32_t { TabChange = 0, ModalClose = 1 };
    Reason reason = TabChange;
};

struct TabCallbacks {
    // Builds the page: gets the modal's context and its body.
    std::function<void(ContextId, Element*)> create;
    // May the current page be left.
    std::function<bool(TabCloseContext)> can_close;
    // The page is being left.
    std::function<void(TabCloseContext)> on_close;
};

struct TabContext {
    virtual ~TabContext() = default;
    std::string name;
    std::string id;
    TabCallbacks callbacks;
};

class TabbedModal : public Modal {
public:
    static TabbedModal* create_modal(ModalType type);
    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);

    void add_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create,
                 std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
    void add_tab(TabContext&& tab);
    void initialize_tab(TabContext& tab);
    // The strip's change callback: asks the page being left, then accepts or
    // puts the strip back. The page is built in the next UI pass.
    void on_tab_change(int index);
    void navigate_tab_direction(int direction);
    void set_selected_tab(int index);
    void set_selected_tab(const std::string& id);
    void set_tab_visible(const std::string& id, bool visible);

    void open() override;
    // False, changing nothing, when the current page refuses to be left.
    bool close() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TabbedModal"; }

    TabSet* get_tab_set() const { return tab_set; }
    int get_selected_tab() const { return selected_tab; }
    int get_rendered_tab() const { return rendered_tab; }

private:
    bool valid_tab(int index) const { return index >= 0 && index < int(tabs.size()); }

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int rendered_tab = -1;
    int selected_tab = -1;
};

}  // namespace reluxui
