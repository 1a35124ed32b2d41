// Entry of PowderhopCrewEngine: the program shell does everything, checking the
// ROM and the module against this build's supported ROM digest. The ROM is
// chosen with the first-run setup's native file dialog; the game's frames are
// drawn by the renderer context on the renderer kit.
#include "engine/first_run/FirstRun.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "reluxui/src/renderer/RT64Context.h"

int main(int argc, char** argv) {
    phc::shell::set_file_dialog(
        {phc::first_run::init_rom_dialog, phc::first_run::pick_rom_file, phc::first_run::quit_rom_dialog});
    phc::shell::set_render_context_factory(&reluxui::renderer::create_render_context);
    return phc::shell::run_program(argc, argv, phc::shell::build_identity());
}
