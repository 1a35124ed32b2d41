// The native open-file dialog: the arguments a request gives GTK, the
// no-display path, and a real dialog on a private X server, answered by the
// test from inside GTK's loop (cancelled, then accepted with a file).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "engine/native_dialog/NativeDialog.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PrivateXServer.h"
#include "tests/fixtures/TempFolder.h"

// Fontconfig keeps its caches for the life of the process without a reference
// the leak checker can see; nothing of ours is among them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using phc::native_dialog::OpenRequest;

TEST(NativeDialog, RequestsBecomeTheChoosersArguments) {
    const auto ui = phc::native_dialog::build_arguments(OpenRequest{});
    EXPECT_EQ(ui.title, "Open File");
    EXPECT_EQ(ui.cancel_label, "_Cancel");
    EXPECT_EQ(ui.accept_label, "_Open");
    EXPECT_FALSE(ui.select_multiple);
    EXPECT_TRUE(ui.filters.empty());

    OpenRequest multiple;
    multiple.multiple = true;
    multiple.filters = {{"Nothing", {}}, {"Zips", {"*.zip"}}};
    const auto many = phc::native_dialog::build_arguments(multiple);
    EXPECT_TRUE(many.select_multiple);
    // A filter without patterns would hide every file, so it is left out.
    ASSERT_EQ(many.filters.size(), 1u);
    EXPECT_EQ(many.filters[0].name, "Zips");

    const auto rom = phc::native_dialog::build_arguments(phc::native_dialog::rom_request());
    EXPECT_EQ(rom.title, "Choose your Powderhop Crew (USA) ROM");
    ASSERT_EQ(rom.filters.size(), 2u);
    EXPECT_EQ(rom.filters[0].name, "N64 ROM images (*.z64, *.n64, *.v64)");
    EXPECT_EQ(rom.filters[0].patterns,
              (std::vector<std::string>{"*.z64", "*.n64", "*.v64", "*.Z64", "*.N64", "*.V64"}));
    EXPECT_EQ(rom.filters[1].patterns, std::vector<std::string>{"*"});
}

TEST(NativeDialog, WithoutADisplayInitAndRunFail) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    EXPECT_FALSE(phc::native_dialog::init(error));
    EXPECT_EQ(error, "GTK could not open the display");
    std::vector<fs::path> chosen{"left over"};
    EXPECT_FALSE(phc::native_dialog::run_open_dialog(OpenRequest{}, chosen));
    EXPECT_TRUE(chosen.empty());
    phc::native_dialog::settle();  // harmless without GTK
}

// What the test's answer saw of the open dialog, and how it answers.
struct Answer {
    std::string title;
    bool select_multiple = false;
    int filters = 0;
    fs::path file;  // empty: cancel
    bool seen = false;
    bool file_set = false;
};

// Runs in GTK's loop every 50 ms until it has answered: notes the dialog, then
// cancels it, or chooses the file (once the chooser has taken it) and opens. It
// ends with its answer, so that it never meets the dialog a later step opens.
gboolean answer_dialog(gpointer data) {
    Answer& answer = *static_cast<Answer*>(data);
    GtkWidget* dialog = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            dialog = GTK_WIDGET(item->data);
        }
    }
    g_list_free(windows);
    if (dialog == nullptr)
        return answer.seen ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!answer.seen) {
        answer.seen = true;
        answer.title = gtk_window_get_title(GTK_WINDOW(dialog));
        answer.select_multiple = gtk_file_chooser_get_select_multiple(chooser);
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        answer.filters = static_cast<int>(g_slist_length(filters));
        g_slist_free(filters);
    }
    if (answer.file.empty()) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    if (!answer.file_set) {
        gtk_file_chooser_set_filename(chooser, answer.file.c_str());
        answer.file_set = true;
        return G_SOURCE_CONTINUE;
    }
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool ready = selected != nullptr && answer.file == selected;
    g_free(selected);
    if (!ready)
        return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
}

TEST(NativeDialog, ARealDialogIsCancelledAndThenAnsweredWithAFile) {
    phc::test::PrivateXServer server;
    if (server.display().empty())
        PHC_PEER_MISSING("Xvfb is not available");
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    std::string error;
    ASSERT_TRUE(phc::native_dialog::init(error)) << error;

    Answer cancel;
    g_timeout_add(50, answer_dialog, &cancel);
    std::vector<fs::path> chosen;
    EXPECT_FALSE(phc::native_dialog::run_open_dialog(phc::native_dialog::rom_request(), chosen));
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(cancel.seen);
    EXPECT_EQ(cancel.title, "Choose your Powderhop Crew (USA) ROM");
    EXPECT_FALSE(cancel.select_multiple);
    EXPECT_EQ(cancel.filters, 2);

    phc::test::TempFolder folder;
    const fs::path rom = folder / "game.z64";
    phc::test::TempFolder::write_text(rom, "rom");
    Answer accept;
    accept.file = rom;
    g_timeout_add(50, answer_dialog, &accept);
    OpenRequest request;
    request.multiple = true;
    EXPECT_TRUE(phc::native_dialog::run_open_dialog(request, chosen));
    EXPECT_TRUE(accept.select_multiple);
    EXPECT_EQ(accept.filters, 0);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(fs::canonical(chosen[0]), fs::canonical(rom));
    phc::native_dialog::settle();
    GList* windows = gtk_window_list_toplevels();
    int visible = 0;
    for (GList* item = windows; item != nullptr; item = item->next)
        visible += gtk_widget_get_visible(GTK_WIDGET(item->data));
    g_list_free(windows);
    EXPECT_EQ(visible, 0);  // no dialog stays on screen
}

}  // namespace
