#pragma once
// The mod installer: turns files the player chose (dropped on the window or
// picked in the mods menu) into mods in the mods folder, in two stages so the
// player can be asked before anything is replaced. Starting examines every
// file and writes what is to land in the mods folder under its final name
// plus ".new"; finishing puts each staged file in place, cancelling deletes
// them. No final name in the mods folder is touched before finishing.
//
// Accepted: ".nlm" mods and ".rtz" texture packs, installed whole, and any
// other zip as a package whose ".nlm" and ".rtz" members are extracted (its
// native libraries go with its first ".nlm"). Every stage runs on the
// caller's thread, keeps no state between calls and reports every failure as
// a text; nothing throws.

#include "librelux/src/mods/Mods.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace reluxui {

// Limits on what one start may unpack, over all its packages: a zip bomb
// would stall the thread that delivers the drop and fill the disk.
inline constexpr uint64_t kMaxPackageMembers = 10000;
inline constexpr uint64_t kMaxMemberBytes = 1ull << 30;
inline constexpr uint64_t kMaxPackageBytes = 4ull << 30;
struct InstallLimits {
    uint64_t members = kMaxPackageMembers;    // package members looked at
    uint64_t member_bytes = kMaxMemberBytes;  // bytes of one extracted member
    uint64_t total_bytes = kMaxPackageBytes;  // bytes extracted in all
};
// Tests only: lower limits; a default-made record restores the real ones.
void set_install_limits(const InstallLimits& limits);

class ModInstaller {
public:
    // One mod about to be installed.
    struct Installation {
        std::string mod_id;
        std::string display_name;
        relux::Version mod_version{-1, -1, -1, ""};
        std::filesystem::path mod_file;
        std::vector<std::filesystem::path> additional_files;
        bool needs_overwrite_confirmation = false;
    };
    // The outcome of starting: every failure text in the order found (empty:
    // the start succeeded) and every accepted mod.
    struct Result {
        std::vector<std::string> error_messages;
        std::vector<Installation> installations;
        // What the start has claimed so far: every final path it staged or
        // refused to stage twice (two files of one name must not share one
        // staged file), in its lexically normal form, and what its packages
        // unpacked, against the limits.
        std::set<std::filesystem::path> final_paths;
        uint64_t members_seen = 0;
        uint64_t bytes_unpacked = 0;
    };
    // One line of the question asked before an install: a mod that replaces
    // an installed one ("?", no id and 0.0.0 on the old side when the mod
    // manager has no details of it), or one that brings native libraries.
    struct Confirmation {
        std::string old_display_name;
        std::string new_display_name;
        std::string old_mod_id;
        std::string new_mod_id;
        relux::Version old_version;
        relux::Version new_version;
        bool replaces = false;
        std::vector<std::string> native_libraries;  // file names
    };
    // Part of the start's interface; no stage calls it.
    using progress_callback = std::function<void(const std::filesystem::path&, size_t, size_t)>;

    // Clears `result`, then examines the files in order and stages what they
    // install. A chosen native library stops everything with one text.
    static void start_mod_installation(const std::vector<std::filesystem::path>& files,
                                       const progress_callback& progress, Result& result);
    // Puts every staged file of the result in place; one text per file that
    // could not be (`errors` is cleared first).
    static void finish_mod_installation(const Result& result, std::vector<std::string>& errors);
    // Deletes every staged file of the result; `errors` is cleared and stays
    // empty.
    static void cancel_mod_installation(const Result& result, std::vector<std::string>& errors);
};

// The one entry through which the player installs mods (files dropped on
// the window, or picked in the mods menu): before the game has started and
// once the settings modal exists, it opens the settings with a "Please Wait"
// notice while the files are staged, then shows the errors (installing
// nothing), asks before replacing installed mods or adding native libraries,
// or installs at once; afterwards the mods menu refreshes. Otherwise the
// drop is ignored (a line on standard error when the menus are not built).
// The thread that delivers the drop; blocks it while files are staged.
void drop_files(const std::vector<std::filesystem::path>& files);
// The question's lines: "name (old -> new)" for a mod replaced by one of the
// same name, "old (v) -> new (v)" otherwise, and one line per native library
// a mod brings.
std::string confirmation_lines(const std::vector<ModInstaller::Confirmation>& confirmations);

// The staged and the backup name of a final path: the text appended.
std::filesystem::path staged_path(const std::filesystem::path& final_path);
std::filesystem::path backup_path(const std::filesystem::path& final_path);

// The workers of starting, for one ".nlm" or ".rtz" file and for one
// package, each already open as a zip; both append to `result`.
void start_single_mod_installation(const std::filesystem::path& file, relux::mods::ZipModFileHandle& zip,
                                   const ModInstaller::progress_callback& progress, ModInstaller::Result& result);
void start_package_mod_installation(const std::filesystem::path& package, relux::mods::ZipModFileHandle& zip,
                                    const ModInstaller::progress_callback& progress, ModInstaller::Result& result);

// The extraction's write callback: `opaque` is the output file stream; the
// bytes are written at their offset; `size`, or 0 once the stream went bad
// (which fails the extraction).
size_t zip_write_func(void* opaque, uint64_t offset, const void* data, size_t size);

// Puts the staged file of `final_path` in place. The old file is kept as a
// hard link under the backup name while the staged file is renamed over the
// final name in one step, so at every moment the final name holds the old or
// the new file. A failure deletes the staged file, keeps the old one and
// appends "Unable to rename <name>.".
void remove_and_rename(std::vector<std::string>& errors, const std::filesystem::path& final_path);
// What an interrupted finish may have left: a lone backup goes back under
// the final name, and a stale staged file is deleted.
void recover_interrupted_install(const std::filesystem::path& final_path);

// Whether the path names a native library: the extension ".so", or ".so."
// anywhere in the file name (libx.so.1, pack.so.zip). Exact letter case.
bool is_native_library_path(const std::filesystem::path& path);

// The file-system step finishing renames with; tests install a failing one.
// Null restores std::filesystem::rename.
using RenameStep = void (*)(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
void set_install_rename_step(RenameStep step);

}  // namespace reluxui
