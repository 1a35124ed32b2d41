// The ROM file dialog: the program's native open-file dialog with the ROM
// filters, run to its end on the calling thread.

#include "engine/first_run/FirstRun.h"
#include "engine/native_dialog/NativeDialog.h"

namespace phc::first_run {

bool init_rom_dialog(std::string& error) { return native_dialog::init(error); }

bool pick_rom_file(std::filesystem::path& chosen) {
    std::vector<std::filesystem::path> files;
    if (!native_dialog::run_open_dialog(native_dialog::rom_request(), files))
        return false;
    chosen = files.front();
    return true;
}

void quit_rom_dialog() { native_dialog::settle(); }

bool open_rom_dialog(std::filesystem::path& chosen, std::string& error) {
    return init_rom_dialog(error) && pick_rom_file(chosen);
}

}  // namespace phc::first_run
