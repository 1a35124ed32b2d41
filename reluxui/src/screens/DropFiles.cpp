// Dropped files and the prompts around the mod installer.

#include "corevisor/src/threads/Threads.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/FrontendOptions.h"
#include "reluxui/src/screens/ModInstaller.h"
#include "reluxui/src/screens/ModMenuHooks.h"
#include "reluxui/src/screens/Prompt.h"

#include <cstdio>
#include <memory>

namespace reluxui {

namespace fs = std::filesystem;

namespace {

// Installs files dropped on the window as mods, asking the player first when an install would
// overwrite a mod or bring native libraries. drop_files is the entry and runs
// ModInstaller::start_mod_installation, whose result then takes one of three ways. Errors are
// shown and the install is cancelled; a result with nothing to confirm is finished at once;
// otherwise a choice prompt keeps copies of the result until a button finishes or cancels it.
// confirmations_of picks out what has to be asked, and confirmation_lines turns that into the
// prompt's text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// With the calling thread's context closed around it, as a thread holds one.
void refresh_mods_menu() {
    ContextId previous = try_close_current_context();
    update_mod_list(true);
    // A null id means no context was open on this thread, so there is nothing to open again.
    if (!(previous == ContextId::null()))
        previous.open();
}

void show_errors(const std::vector<std::string>& errors) {
    open_info_prompt("Error Installing Mods", joined(errors), "OK", nullptr, ButtonStyle::Elevated);
}

// Finishing's failures are shown: a file that did not move into place is a
// failed install, not a quiet success.
void finish(const ModInstaller::Result& result) {
    std::vector<std::string> errors;
    ModInstaller::finish_mod_installation(result, errors);
    // The list is rebuilt whether or not finishing reported errors, and before their prompt opens.
    refresh_mods_menu();
    if (!errors.empty())
        show_errors(errors);
}

// Gives one entry for each installation that overwrites a mod or carries additional files and
// skips the rest, so an empty result means the install can finish without asking.
std::vector<ModInstaller::Confirmation> confirmations_of(const ModInstaller::Result& result) {
    std::vector<ModInstaller::Confirmation> confirmations;
    for (const ModInstaller::Installation& installation : result.installations) {
        if (!installation.needs_overwrite_confirmation && installation.additional_files.empty())
            continue;
        ModInstaller::Confirmation line;
        line.replaces = installation.needs_overwrite_confirmation;
        line.new_display_name = installation.display_name;
        line.new_mod_id = installation.mod_id;
        line.new_version = installation.mod_version;
        // These placeholders stay when the file name leads to no known mod or the mod has no
        // details; the prompt then shows "?" as the old name.
        line.old_display_name.assign(1, '?');
        line.old_version = relux::Version(0, 0, 0, "");
        // The installed mod is found by the new file's name, not by the new mod's id, so the old
        // id and name may differ from the new ones.
        const std::string old_id = relux::mods::get_mod_id_from_filename(installation.mod_file.filename());
        if (!old_id.empty())
            if (const std::optional<relux::mods::ModDetails> details = relux::mods::get_details_for_mod(old_id)) {
                line.old_display_name = details->display_name;
                line.old_mod_id = details->mod_id;
                line.old_version = details->version;
            }
        for (const fs::path& library : installation.additional_files)
            line.native_libraries.push_back(library.filename().string());
        confirmations.push_back(std::move(line));
    }
    return confirmations;
}

}  // namespace

std::string confirmation_lines(const std::vector<ModInstaller::Confirmation>& confirmations) {
    std::vector<std::string> lines;
    for (const ModInstaller::Confirmation& c : confirmations) {
        // With an unchanged name the line reads "Foo (1.0.0 -> 1.1.0)", with a changed one "Foo
        // (1.0.0) -> Bar (1.1.0)". Libraries add a line each, so an overwrite with two libraries
        // gives three lines.
        if (c.replaces) {
            const std::string old_version = c.old_version.to_string();
            const std::string new_version = c.new_version.to_string();
            lines.push_back(c.old_display_name == c.new_display_name
                                ? c.new_display_name + " (" + old_version + " -> " + new_version + ")"
                                : c.old_display_name + " (" + old_version + ") -> " + c.new_display_name + " (" +
                                      new_version + ")");
        }
        for (const std::string& library : c.native_libraries)
            lines.push_back(c.new_display_name + " brings the native library " + library);
    }
    return joined(lines);
}

void drop_files(const std::vector<fs::path>& files) {
    if (corevisor::is_game_started())
        return;
    // The drop comes from the window's events, which flow before the UI has
    // built its menus.
    if (!config::is_modal_initialized()) {
        std::fprintf(stderr, "Dropped files ignored: the menus are not ready yet\n");
        return;
    }
    config::set_tab(std::string(config::mods::id));
    hide_all_contexts();
    config::open();
    // The notice stands while the installer runs within this call, and is closed before another
    // prompt can open.
    open_notification("Installing Mods", "Please Wait");
    ModInstaller::Result result;
    ModInstaller::start_mod_installation(files, nullptr, result);
    close_prompt();

    // Takes the errors of the cancelling, which are not shown: the player already sees the ones
    // that stopped the install.
    std::vector<std::string> ignored;
    if (!result.error_messages.empty()) {
        show_errors(result.error_messages);
        ModInstaller::cancel_mod_installation(result, ignored);
        return;
    }
    const std::vector<ModInstaller::Confirmation> confirmations = confirmations_of(result);
    if (confirmations.empty()) {
        finish(result);
        return;
    }
    bool replaces = false;
    for (const ModInstaller::Confirmation& c : confirmations)
        replaces |= c.replaces;
    // The buttons are pressed after this function has returned and its local result is gone, so
    // each callback shares ownership of its own copy.
    auto for_confirm = std::make_shared<ModInstaller::Result>(result);
    auto for_cancel = std::make_shared<ModInstaller::Result>(result);
    open_choice_prompt(
        replaces ? "Overwrite Mods?" : "Install Native Libraries?", confirmation_lines(confirmations),
        replaces ? "Overwrite" : "Install", "Cancel",
        [for_confirm] {
            // Comes before finish, which moves the files into place and then rebuilds the list.
            // The path without a prompt skips this step, as it overwrites nothing.
            relux::mods::close_mods();
            finish(*for_confirm);
        },
        [for_cancel] {
            std::vector<std::string> errors;
            ModInstaller::cancel_mod_installation(*for_cancel, errors);
        },
        ButtonStyle::Success, ButtonStyle::Danger, true);
}

}  // namespace reluxui
