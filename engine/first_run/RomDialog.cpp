// The ROM file dialog on GTK 3: one modal open-file dialog, run to its end on
// the calling thread.

#include <gtk/gtk.h>

#include "engine/first_run/FirstRun.h"

namespace phc::first_run {

namespace {

// Lets GTK finish the dialog's teardown, so its window is gone before the caller draws again.
void settle() {
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace

bool init_rom_dialog(std::string& error) {
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "GTK could not open the display";
        return false;
    }
    return true;
}

bool pick_rom_file(std::filesystem::path& chosen) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose your Powderhop Crew (USA) ROM", nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* roms = gtk_file_filter_new();
    gtk_file_filter_set_name(roms, "N64 ROM images (*.z64, *.n64, *.v64)");
    for (const char* pattern : {"*.z64", "*.n64", "*.v64", "*.Z64", "*.N64", "*.V64"}) {
        gtk_file_filter_add_pattern(roms, pattern);
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), roms);
    GtkFileFilter* everything = gtk_file_filter_new();
    gtk_file_filter_set_name(everything, "All files");
    gtk_file_filter_add_pattern(everything, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), everything);

    bool picked = false;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = file;
            g_free(file);
            picked = true;
        }
    }
    gtk_widget_destroy(dialog);
    settle();
    return picked;
}

void quit_rom_dialog() { settle(); }

bool open_rom_dialog(std::filesystem::path& chosen, std::string& error) {
    return init_rom_dialog(error) && pick_rom_file(chosen);
}

}  // namespace phc::first_run
