#pragma once
// The program's one native open-file dialog, on GTK 3: the first-run ROM choice
// and the UI's file pickers both run it. A request turns into the dialog's
// arguments (title, buttons, filters, selection mode); the dialog runs modally
// on the calling thread and returns when it is gone. GTK is used by one thread
// at a time: every call here takes one process-wide lock.

#include <filesystem>
#include <string>
#include <vector>

namespace phc::native_dialog {

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// What the caller asks for. No filters means every file is shown; no folder is
// ever preset, so GTK opens where it last was (or the working folder).
struct OpenRequest {
    std::string title = "Open File";
    bool multiple = false;
    std::vector<FileFilter> filters;
};

// The arguments the request gives GTK's file chooser, in the order they are
// applied.
struct DialogArguments {
    std::string title;
    std::string cancel_label;  // response GTK_RESPONSE_CANCEL
    std::string accept_label;  // response GTK_RESPONSE_ACCEPT
    bool select_multiple = false;
    std::vector<FileFilter> filters;
};
DialogArguments build_arguments(const OpenRequest& request);

// Brings GTK up on this display; false with "GTK could not open the display"
// when there is none (tried again on the next call).
bool init(std::string& error);

// Runs the dialog to its end (init first; false without a display). True when
// the player chose at least one local file: `chosen` then holds the chosen
// files in GTK's order (a single one unless multiple); names GTK cannot give
// as local paths are left out. False on cancel, close or error, with `chosen`
// empty.
bool run_open_dialog(const OpenRequest& request, std::vector<std::filesystem::path>& chosen);

// Lets GTK finish pending work (a closed dialog's teardown), so no window of
// ours stays on screen.
void settle();

// The ROM dialog of the first run and of the start-up's ROM choice.
OpenRequest rom_request();

// The UI's file pickers: every file shown, one file or several.
bool run_ui_open_dialog(bool multiple, std::vector<std::filesystem::path>& chosen);

}  // namespace phc::native_dialog
