// Entry of PowderhopCrewEngine: the program shell does everything, checking the
// ROM and the module against this build's supported ROM digest. The ROM is
// chosen with the first-run setup's native file dialog, which the UI's file
// pickers use too; the game's frames are drawn by the renderer context on the
// renderer kit.
#include "corevisor/src/renderer/RT64Context.h"
#include "engine/first_run/FirstRun.h"
#include "engine/native_dialog/NativeDialog.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "reluxui/src/core/UiFiles.h"

int main(int argc, char** argv) {
    phc::shell::set_file_dialog(
        {phc::first_run::init_rom_dialog, phc::first_run::pick_rom_file, phc::first_run::quit_rom_dialog});
    reluxui::file::set_file_dialog_runner(&phc::native_dialog::run_ui_open_dialog);
    phc::shell::set_render_context_factory(&reluxui::renderer::create_render_context);
    return phc::shell::run_program(argc, argv, phc::shell::build_identity());
}
