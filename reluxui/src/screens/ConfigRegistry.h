#pragma once
// The settings modal and its tab registry. Start-up registers tabs (and the
// configuration pages behind option tabs) on the main thread before any UI
// exists; finalize loads every page's file and the controls file once; the
// UI's menu creation builds the tabbed modal from the registered tabs; from
// then on the modal is opened, closed and steered from UI passes or any
// other thread. Misuse raises std::runtime_error with a fixed text and
// changes nothing.
//
// Each page has a lock of its own, because pages are read and written from
// several threads (UI passes, renderer reports, input getters) and a page has
// none itself. Whoever touches a page takes its lock around the access;
// change callbacks run inside it. The page lock comes after the UI lock: code
// that holds a page lock never opens a UI context nor shows a prompt.

#include "librelux/src/config/Config.h"
#include "reluxui/src/core/UiContext.h"
#include "reluxui/src/elements/Modal.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace reluxui {
class Element;
}

namespace reluxui::config {

using TabCreate = std::function<void(ContextId, Element*)>;
using TabCanClose = std::function<bool(TabCloseContext)>;
using TabOnClose = std::function<void(TabCloseContext)>;

// The page registered under the id (first match, exact). Throws "Could not
// find config with ID '<id>'." when there is none.
relux::config::Config& get_config(const std::string& id);
// The lock of that page; the same error as get_config.
std::recursive_mutex& get_config_mutex(const std::string& id);

// Appends a tab (visible). Duplicate ids are not checked; a tab registered
// after init_modal never joins the modal.
void create_tab(const std::string& name, const std::string& id, TabCreate create, TabCanClose can_close,
                TabOnClose on_close);
// A new page (file "<id>.json") with its tab, whose edits wait for Apply when
// `confirm_edits`. The pointer is for adding options and callbacks right
// away, on the main thread at start-up; later users ask get_config by id.
relux::config::Config* create_config_tab(const std::string& name, const std::string& id, bool confirm_edits);

// Loads every page in registration order (its change callbacks run with
// context 0, then its after-load callback), then "controls.json" of the
// configuration folder. Throws "Configurations have already been loaded." on
// a second call; a page's own load errors pass through.
void finalize();
// Builds the modal: the tabs in order (hidden ones hidden), tab 0 selected,
// the Quit and close icons in the header, the close callback. Throws
// "Configurations have not been loaded. Call reluxui::config::finalize()
// first." before finalize and "Config modal has already been initialized."
// the second time. On the thread that builds the UI.
void init_modal();

// These throw "Config modal has not been initialized." before init_modal.
ContextId get_config_context_id();
TabbedModal* get_config_modal();
// Shows the modal and enters its active tab; from the second opening on the
// active tab is left first (can_close and on_close with context 0).
void open();
// Asks the active tab (context 1); stays open when it refuses.
void close();

// Selects the tab with the id (an unknown id is ignored). Before init_modal
// throws "No tab with ID '<id>' has been added to the config modal.".
void set_tab(const std::string& id);
// Shows or hides the tab with the id: on the modal once it exists (unknown
// ids ignored), else on the first registered tab with that id, throwing "No
// tab with ID '<id>' has been added to the config modal." when none has it.
void set_tab_visible(const std::string& id, bool visible);
// Replaces the function the modal runs whenever it closes. Throws "Config
// modal close callback must be set before the modal is initialized." once the
// modal exists.
void set_modal_on_close_callback(std::function<void()> callback);

// Whether init_modal has built the modal (never throws).
bool is_modal_initialized();
// The ids of the registered tabs, in registration order.
std::vector<std::string> registered_tab_ids();

// Tests only: forgets every page, tab and callback and the modal (whose
// context went with the UI), and which standard tabs exist, as at program
// start.
void reset_for_tests();

}  // namespace reluxui::config
