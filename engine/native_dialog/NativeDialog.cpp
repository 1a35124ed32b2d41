// GTK 3 open-file dialogs, run modally on the calling thread.

#include "engine/native_dialog/NativeDialog.h"

#include <gtk/gtk.h>

#include <mutex>

namespace phc::native_dialog {

namespace {

// Shows GTK's file chooser and hands back the chosen paths, with one mutex around the GTK calls.
// The public functions that touch GTK take that lock, while those ending in _locked expect it to
// be held, since one thread cannot lock a std::mutex twice. run_open_dialog starts GTK on demand,
// so calling init first is optional.
std::mutex& gtk_lock() {
    static std::mutex lock;
    return lock;
}

// Whether GTK is up. A failed start is tried again next time (a display may
// have appeared). Guarded by gtk_lock.
bool g_up = false;

// Nothing here runs a GTK main loop between dialogs, so queued events are drained by hand;
// otherwise a destroyed dialog could stay on screen.
void settle_locked() {
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

bool init_locked(std::string& error) {
    if (!g_up)
        g_up = gtk_init_check(nullptr, nullptr);
    if (!g_up) {
        error = "GTK could not open the display";
        return false;
    }
    return true;
}

}  // namespace

DialogArguments build_arguments(const OpenRequest& request) {
    DialogArguments arguments;
    arguments.title = request.title;
    arguments.cancel_label = "_Cancel";
    arguments.accept_label = "_Open";
    arguments.select_multiple = request.multiple;
    for (const FileFilter& filter : request.filters) {
        // A filter without patterns would hide every file.
        if (!filter.patterns.empty())
            arguments.filters.push_back(filter);
    }
    return arguments;
}

bool init(std::string& error) {
    std::lock_guard lock(gtk_lock());
    return init_locked(error);
}

bool run_open_dialog(const OpenRequest& request, std::vector<std::filesystem::path>& chosen) {
    chosen.clear();
    // Held until the dialog closes, so a second caller waits for as long as the user takes to
    // choose.
    std::lock_guard lock(gtk_lock());
    std::string error;
    if (!init_locked(error))
        return false;
    const DialogArguments arguments = build_arguments(request);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(arguments.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    arguments.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                                                    arguments.accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, arguments.select_multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileFilter& filter : arguments.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& pattern : filter.patterns) {
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        // The chooser takes over the new filter's floating reference, so there is nothing to unref
        // here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The list and its strings belong to this code; each name is copied into a path before
        // g_slist_free_full frees both.
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = files; item != nullptr; item = item->next) {
            if (item->data != nullptr)
                chosen.emplace_back(static_cast<const char*>(item->data));
        }
        g_slist_free_full(files, g_free);
        if (!arguments.select_multiple && chosen.size() > 1)
            chosen.resize(1);
    }
    gtk_widget_destroy(dialog);
    settle_locked();
    // False covers a cancelled dialog as well as one accepted without a file name.
    return !chosen.empty();
}

void settle() {
    std::lock_guard lock(gtk_lock());
    if (g_up)
        settle_locked();
}

OpenRequest rom_request() {
    OpenRequest request;
    request.title = "Choose your Powderhop Crew (USA) ROM";
    // Patterns are case-sensitive, so both spellings are listed: game.Z64 matches *.Z64 but not
    // *.z64.
    request.filters = {
        {"N64 ROM images (*.z64, *.n64, *.v64)", {"*.z64", "*.n64", "*.v64", "*.Z64", "*.N64", "*.V64"}},
        {"All files", {"*"}},
    };
    return request;
}

bool run_ui_open_dialog(bool multiple, std::vector<std::filesystem::path>& chosen) {
    OpenRequest request;
    request.multiple = multiple;
    return run_open_dialog(request, chosen);
}

}  // namespace phc::native_dialog
