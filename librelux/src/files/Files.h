#pragma once
// The runtime's files: where they live (the configuration folder), which names
// may become file names, and the crash-safe replacement every settings and save
// file goes through. A target gains two side files, target + ".temp" (the new
// content while it is written) and target + ".bak" (the previous content).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string_view>

namespace relux::files {

// Opens target + ".temp" for writing with truncation. The caller writes the
// whole content, checks the stream, closes it and then finalises. Any thread;
// one writer per target at a time.
std::ofstream open_output_file_with_backup(const std::filesystem::path& target,
                                           std::ios_base::openmode mode = std::ios_base::out);

// Puts the closed ".temp" file in place: flushes it to disk, keeps the current
// target as ".bak", renames ".temp" over the target in one step and flushes the
// folder. True when the new content is in place; false leaves the target as it
// was (the ".temp" file stays). Never throws.
bool finalize_output_file_with_backup(const std::filesystem::path& target);

// Opens target + ".bak" for reading.
std::ifstream open_input_backup_file(const std::filesystem::path& target,
                                     std::ios_base::openmode mode = std::ios_base::in);

// Opens the target for reading, or the ".bak" file when the target does not open.
std::ifstream open_input_file_with_backup(const std::filesystem::path& target,
                                          std::ios_base::openmode mode = std::ios_base::in);

// For raw files of a known size: prefers whichever of target and ".bak" has
// exactly expected_size bytes (the target first); when neither has, falls back
// as the form above does, so that a file of another size is still read rather
// than lost.
std::ifstream open_input_file_with_backup(const std::filesystem::path& target, std::ios_base::openmode mode,
                                          std::uintmax_t expected_size);

// The side-file paths: the suffix is appended to the last path component.
std::filesystem::path temp_path(const std::filesystem::path& target);
std::filesystem::path backup_path(const std::filesystem::path& target);

// Whether a name that comes from a page id, a mod id or a save name may become
// one path component: 1 to 200 bytes of ASCII letters, digits, '.', '_' and '-',
// not starting with '.'. No such name can leave its folder or hide a file.
bool is_safe_file_name(std::string_view name);
bool is_safe_file_name(std::u8string_view name);

// The runtime's configuration folder (the user data folder). Registered once at
// start-up by the shell; read from any thread. Empty until registered.
void register_config_path(std::filesystem::path path);
std::filesystem::path get_config_path();

}  // namespace relux::files

// The runtime's own names for these functions.
namespace relux {
using files::finalize_output_file_with_backup;
using files::get_config_path;
using files::is_safe_file_name;
using files::open_input_backup_file;
using files::open_input_file_with_backup;
using files::open_output_file_with_backup;
using files::register_config_path;
}  // namespace relux
