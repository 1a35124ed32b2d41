// What start-up reads before anything runs: the command line, the choice of the
// user data folder, the resolution override and the remembered ROM.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/shell/Shell.h"
#include "librelux/src/files/Files.h"

namespace phc::shell {

namespace fs = std::filesystem;

const char* const kUsage =
    "Usage: PowderhopCrewEngine [options] [path-to-your-USA-ROM]\n"
    "Without a path, select your own ROM in the file dialog.\n"
    "\n"
    "Options:\n"
    "  --help                 Show help options\n"
    "  --version              Show version info\n"
    "  --frontend-preview     Open ROM-free frontend for visual review\n"
    "  --verbose              Print info lines too, not only warnings and errors\n"
    "  --module <path>        Explicit path to PowderhopCrewGame dynamic module\n"
    "  --rom <path>           Explicit path to Powderhop Crew (USA) ROM\n"
    "  --build-module <rom>   Build and install game module from specified ROM and exit\n"
    "  --validate-module <mod> Validate specified module ABI and print metadata";

// Reads the arguments once from left to right, so a later value replaces an earlier one: "--rom
// a.z64 b.z64" leaves b.z64. Help and version return at once, with whatever was stored before them
// still in the result.
CommandLine parse_command_line(const std::vector<std::string>& arguments, const fs::path& working_folder) {
    CommandLine line;
    // Relative values are joined to the working folder, not normalised and not checked for
    // existence.
    auto absolute = [&](const std::string& value) {
        const fs::path path(value);
        return path.is_absolute() ? path : working_folder / path;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Guards each arguments[++i] below. A value option in last place fails this test and falls
        // through to the dash branch.
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--frontend-preview") {
            line.frontend_preview = true;
        } else if (argument == "--verbose") {
            line.verbose = true;
        } else if (argument == "--version") {
            line.exit = CommandLine::Exit::Version;
            return line;
        } else if (argument == "--help") {
            line.exit = CommandLine::Exit::Help;
            return line;
        } else if (has_value && argument == "--validate-module") {
            // The increment consumes the value, so the loop doesn't read it again as an option or
            // a bare ROM path.
            line.validate_path = absolute(arguments[++i]);
        } else if (has_value && argument == "--build-module") {
            line.build_rom_path = absolute(arguments[++i]);
        } else if (has_value && argument == "--module") {
            line.module_path = absolute(arguments[++i]);
        } else if (has_value && argument == "--rom") {
            line.rom_path = absolute(arguments[++i]);
        } else if (!argument.empty() && argument[0] == '-') {
            // Unknown options, and a value option given last, are ignored.
        } else {
            line.rom_path = absolute(argument);
        }
    }
    return line;
}

// Copies the value, since the buffer getenv returns may change with a later change to the
// environment. A variable set to nothing comes back as an empty string, not as nullopt.
std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

fs::path app_settings_folder(const Environment& environment) {
    std::error_code error;
    // A relative name, so the marker is looked for in the current directory. With the error_code
    // overload a failed lookup counts as absent instead of throwing.
    if (fs::exists("portable.txt", error)) {
        return fs::current_path(error);
    }
    if (const auto folder = environment("APP_FOLDER_PATH")) {
        return fs::path(*folder);
    }
    fs::path home;
    // An empty HOME counts as unset, and the account database is asked instead. With neither, the
    // result is an empty path.
    if (const auto value = environment("HOME"); value && !value->empty()) {
        home = *value;
    } else if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
        home = account->pw_dir;
    }
    if (home.empty()) {
        return {};
    }
    return home / ".config" / kProgramId;
}

// The first source that applies wins, and a relative folder is taken from the app folder, not the
// working directory: PHC_USER_DATA_DIR=saves with /opt/game gives /opt/game/saves.
fs::path choose_user_data_folder(const fs::path& app_folder, const Environment& environment) {
    auto anchored = [&](fs::path folder) {
        // Empty must pass unchanged: joining it would turn "no folder found" into the app folder
        // itself.
        if (folder.empty() || folder.is_absolute()) {
            return folder;
        }
        return app_folder / folder;
    };
    if (const auto folder = environment("PHC_USER_DATA_DIR")) {
        return anchored(fs::path(*folder));
    }
    std::error_code error;
    // Both must exist: CMake's cache file marks a build tree, which then keeps its data in its own
    // runtime-data.
    if (fs::exists(app_folder / "CMakeCache.txt", error) && fs::exists(app_folder / "runtime-data", error)) {
        return app_folder / "runtime-data";
    }
    if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        return anchored(fs::path(*xdg) / "PowderhopCrew");
    }
    if (const auto home = environment("HOME"); home && !home->empty()) {
        return anchored(fs::path(*home) / ".local" / "share" / "PowderhopCrew");
    }
    return anchored(app_settings_folder(environment));
}

corevisor::renderer::Resolution resolution_from_text(const std::string& text) {
    using corevisor::renderer::Resolution;
    std::string lower = text;
    // Through unsigned char, because tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "1x" || lower == "original")
        return Resolution::Original;
    if (lower == "720" || lower == "720p")
        return Resolution::R720p;
    if (lower == "1080" || lower == "1080p")
        return Resolution::R1080p;
    if (lower == "2160" || lower == "2160p" || lower == "4k")
        return Resolution::R2160p;
    // Unknown and empty text both end here.
    return Resolution::Auto;
}

bool remember_rom(const fs::path& data_folder, const fs::path& rom) {
    const fs::path file = data_folder / kRememberedRomFile;
    {
        // The inner block closes the stream before the file is finalised below.
        std::ofstream out = relux::files::open_output_file_with_backup(file);
        if (!out.is_open()) {
            return false;
        }
        out << rom.string() << '\n';
        // Flushed before the check, so a failed write shows here and not unnoticed in the
        // destructor.
        out.flush();
        if (!out) {
            return false;
        }
    }
    return relux::files::finalize_output_file_with_backup(file);
}

// Reads back the one line remember_rom writes; getline drops its newline. A file that is absent or
// empty gives an empty path, and the ROM itself isn't looked up.
fs::path remembered_rom(const fs::path& data_folder) {
    std::ifstream in = relux::files::open_input_file_with_backup(data_folder / kRememberedRomFile);
    std::string line;
    if (!in.is_open() || !std::getline(in, line)) {
        return {};
    }
    return fs::path(line);
}

}  // namespace phc::shell
