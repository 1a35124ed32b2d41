// The mod installer's three stages, its two workers and the step that puts
// one staged file in place.

#include "reluxui/src/screens/ModInstaller.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace reluxui {

namespace fs = std::filesystem;

namespace {

// Installs mods in two phases, so that nothing already installed is replaced before the caller has
// decided. Starting writes each accepted file next to its final place under a staged name and
// records it in the Result; finishing renames the staged files into place, and cancelling deletes
// them. The same Result must therefore go from the start to exactly one of the other two. It also
// carries the claimed paths and the member and byte counts, which are shared by all files of one
// start. The rename step and the limits are process-wide settings.
RenameStep g_rename_step = nullptr;
InstallLimits g_limits;

// The replaceable step covers just the rename that puts a staged file in place; restoring a backup
// calls fs::rename directly.
void rename_file(const fs::path& from, const fs::path& to, std::error_code& error) {
    if (g_rename_step != nullptr)
        g_rename_step(from, to, error);
    else
        fs::rename(from, to, error);
}

// A file that is already gone counts as success, so callers may clean up without checking first.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A path that cannot be examined counts as absent, because the overload with an error code returns
// false on failure.
bool exists_quietly(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string file_name_of(const fs::path& path) { return path.filename().string(); }

// The comparison is case-sensitive: "a.NLM" is not taken for a mod and would be handled as a
// package.
bool is_mod_extension(const fs::path& path) { return path.extension() == ".rtz" || path.extension() == ".nlm"; }

// Fills the record from the container's "mod.json" (or, for a texture pack
// without one, its "rt64.json"); false when the container is no mod.
bool read_mod_identity(relux::mods::ZipModFileHandle& zip, const fs::path& final_path,
                       const relux::Version& pack_version, ModInstaller::Installation& record) {
    bool exists = false;
    const std::vector<char> manifest_bytes = zip.read_file("mod.json", exists);
    if (exists) {
        relux::mods::ModManifest manifest;
        std::string ignored;
        // A manifest that is present but does not parse rejects the container at once, even a
        // texture pack that also has an "rt64.json". The record is still untouched then, with an
        // empty mod_id.
        if (relux::mods::parse_manifest(manifest, manifest_bytes, ignored, nullptr) != relux::mods::ModOpenError::Good)
            return false;
        record.mod_id = manifest.mod_id;
        record.display_name = manifest.display_name;
        record.mod_version = manifest.version;
        record.mod_file = final_path;
        return true;
    }
    if (final_path.extension() == ".rtz" && zip.locate_member_nocase("rt64.json")) {
        // A texture pack without a manifest takes its id and name from the file name, so
        // "pack.rtz" becomes "pack". Its version is whatever the caller supplies.
        record.mod_id = final_path.stem().string();
        record.display_name = record.mod_id;
        record.mod_version = pack_version;
        record.mod_file = final_path;
        return true;
    }
    return false;
}

// The deprecation text when the mod at that version is deprecated.
bool deprecated(const ModInstaller::Installation& record, const std::string& name, std::string& text) {
    // The id is empty when read_mod_identity failed, and then there is nothing to look up.
    if (record.mod_id.empty() || !relux::mods::is_mod_deprecated(record.mod_id, record.mod_version))
        return false;
    text = "Ignoring " + name + " for installation. " +
           relux::mods::deprecation_status_to_message(relux::mods::get_mod_deprecation_status(record.mod_id));
    return true;
}

// One start claims each final path once, in its lexically normal form, so that
// "./a.nlm" and "a.nlm" are one claim; false when it was claimed already.
bool claim_final_path(ModInstaller::Result& result, const fs::path& final_path) {
    return result.final_paths.insert(final_path.lexically_normal()).second;
}

// Only asks and claims nothing. A rejected file uses this to learn whether the staged file of that
// name belongs to an earlier one.
bool final_path_claimed(const ModInstaller::Result& result, const fs::path& final_path) {
    return result.final_paths.contains(final_path.lexically_normal());
}

// Where a package member lands: the mods folder joined with the member name
// as a relative path, without its "." steps. Empty for a name that is
// absolute, holds a parent step or (through a symlinked folder) would land
// outside the mods folder.
fs::path member_final_path(const fs::path& mods_folder, const std::string& member) {
    const fs::path relative(member);
    if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
    // Tested before lexically_normal, which would fold "a/../b.nlm" into "b.nlm" and hide the
    // parent step.
    for (const fs::path& part : relative)
        if (part == "..")
            return {};
    const fs::path joined = mods_folder / relative.lexically_normal();
    std::error_code error;
    // Resolves symlinks in the part of the path that exists. The parent is used because the file
    // itself may not be there yet.
    const fs::path parent = fs::weakly_canonical(joined.parent_path(), error);
    const fs::path root = fs::weakly_canonical(mods_folder, error);
    if (error)
        return {};
    // The paths are compared step by step and not as text, so "/mods2/x" does not pass as lying
    // inside "/mods". The folder contains the parent only if all of its own steps were matched.
    const auto [root_end, parent_at] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
    if (root_end != root.end())
        return {};
    return joined;
}

// Extracts one member into its staged file under the package's caps; false
// (the staged file deleted) when it failed. `created` tells whether the file
// could be made at all.
bool extract_to_staged(relux::mods::ZipModFileHandle& zip, uint64_t index, const fs::path& final_path,
                       uint64_t& unpacked_bytes, bool& created) {
    const fs::path staged = staged_path(final_path);
    std::ofstream out;
    created = false;
    // An empty path stands for a member that was refused or already claimed. The stream then stays
    // closed, and the caller sees created as false.
    if (!final_path.empty())
        out.open(staged, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    created = true;
    uint64_t member_bytes = 0;
    const bool extracted = zip.extract_member(index, [&](uint64_t offset, const char* data, size_t size) -> size_t {
        // Counted before writing, so the chunk that crosses a cap never reaches the disk. Sizes
        // exactly at a cap still pass. The total keeps the bytes of members that failed, so
        // repeated failures use up the same allowance.
        member_bytes += size;
        unpacked_bytes += size;
        if (member_bytes > g_limits.member_bytes || unpacked_bytes > g_limits.total_bytes)
            return 0;
        return zip_write_func(&out, offset, data, size);
    });
    // Closing flushes the last buffered bytes, and an error there sets the fail bit, so the check
    // has to come afterwards. The caller also reopens this file as a container, which needs its
    // full content on disk.
    out.close();
    if (!extracted || out.fail()) {
        remove_quietly(staged);
        return false;
    }
    return true;
}

}  // namespace

// The suffix is appended to the whole name, "a.nlm" becoming "a.nlm.new". The staged file thus
// shares a folder with the final one, which lets a plain rename put it in place.
fs::path staged_path(const fs::path& final_path) {
    fs::path staged = final_path;
    staged += ".new";
    return staged;
}

fs::path backup_path(const fs::path& final_path) {
    fs::path backup = final_path;
    backup += ".old";
    return backup;
}

// The second test catches versioned names: "libx.so.1" has the extension ".1" but contains ".so.".
bool is_native_library_path(const fs::path& path) {
    return path.extension() == ".so" || path.filename().string().find(".so.") != std::string::npos;
}

// Passing null brings back fs::rename.
void set_install_rename_step(RenameStep step) { g_rename_step = step; }

void set_install_limits(const InstallLimits& limits) { g_limits = limits; }

size_t zip_write_func(void* opaque, uint64_t offset, const void* data, size_t size) {
    // The pointer must have been made from a std::ofstream pointer, as extract_to_staged does; the
    // cast cannot check it.
    auto* stream = static_cast<std::ofstream*>(opaque);
    // Each block is placed by its own offset, so the result does not depend on blocks arriving in
    // sequence. Returning 0 in place of size reports a failed write.
    stream->seekp(static_cast<std::streamoff>(offset));
    stream->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return stream->good() ? size : 0;
}

void recover_interrupted_install(const fs::path& final_path) {
    const fs::path backup = backup_path(final_path);
    // The backup is restored only when the final file is missing. If both exist, the final file
    // stays and remove_and_rename drops the backup later. The staged file is deleted in either
    // case, so this must not run on a path whose staged file belongs to the current start.
    if (!exists_quietly(final_path) && exists_quietly(backup)) {
        std::error_code ignored;
        fs::rename(backup, final_path, ignored);
    }
    remove_quietly(staged_path(final_path));
}

void remove_and_rename(std::vector<std::string>& errors, const fs::path& final_path) {
    const fs::path staged = staged_path(final_path);
    const fs::path backup = backup_path(final_path);
    const auto fail = [&] {
        remove_quietly(staged);
        errors.push_back("Unable to rename " + file_name_of(final_path) + ".");
    };
    // The old file stays under its final name until the rename replaces it in
    // one step; the backup is a second name of it, for the time in between.
    if (exists_quietly(final_path)) {
        // An old backup has to go first, because both the hard link and the copy fail when their
        // target exists.
        remove_quietly(backup);
        std::error_code error;
        fs::create_hard_link(final_path, backup, error);
        // Some filesystems have no hard links; a full copy then serves as the backup.
        if (error) {
            error.clear();
            fs::copy_file(final_path, backup, error);
        }
        // Without a backup the replacement is not attempted. The installed file stays as it is,
        // and a partly written copy is removed along with the staged file.
        if (error) {
            remove_quietly(backup);
            fail();
            return;
        }
    }
    std::error_code error;
    rename_file(staged, final_path, error);
    if (error) {
        // A failed rename leaves the final name as it was.
        remove_quietly(backup);
        fail();
        return;
    }
    // Once the new file is in place, the second name of the old one is dropped, including one left
    // over when no final file existed.
    remove_quietly(backup);
}

void ModInstaller::start_mod_installation(const std::vector<fs::path>& files, const progress_callback& progress,
                                          Result& result) {
    // Forgets earlier records without deleting their staged files, so a pending Result should be
    // finished or cancelled before it is used again.
    result = Result{};
    // All files are checked before the first one is staged. A single loose library stops the whole
    // start, and nothing has to be undone.
    for (const fs::path& file : files)
        if (is_native_library_path(file)) {
            result.error_messages.push_back(
                "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod "
                "ZIP file(s) directly.");
            return;
        }
    for (const fs::path& file : files) {
        relux::mods::ModOpenError error = relux::mods::ModOpenError::Good;
        relux::mods::ZipModFileHandle zip(file, error);
        if (error != relux::mods::ModOpenError::Good) {
            result.error_messages.push_back(file_name_of(file) + " is not a valid zip or mod.");
            // An unreadable file costs only itself; the remaining ones are still processed.
            continue;
        }
        if (is_mod_extension(file))
            start_single_mod_installation(file, zip, progress, result);
        else
            start_package_mod_installation(file, zip, progress, result);
    }
}

void start_single_mod_installation(const fs::path& file, relux::mods::ZipModFileHandle& zip,
                                   const ModInstaller::progress_callback&, ModInstaller::Result& result) {
    // Only the file name is kept, so a dropped mod lands directly in the mods folder wherever it
    // came from.
    const fs::path final_path = relux::mods::get_mods_directory() / file.filename();
    const fs::path staged = staged_path(final_path);
    ModInstaller::Installation record;
    const bool valid = read_mod_identity(zip, final_path, relux::Version(0, 0, 0, ""), record);
    std::string text;
    if (deprecated(record, file_name_of(file), text)) {
        result.error_messages.push_back(text);
        return;
    }
    if (!valid) {
        result.error_messages.push_back(file.string() + " is not a mod.");
        // If an earlier file of this start claimed the path, the staged file is that one's and
        // must survive this rejection.
        if (!final_path_claimed(result, final_path))
            remove_quietly(staged);
        return;
    }
    // A second file of this name in one start would replace the first one's
    // staged file; the start fails instead, so nothing dropped is lost.
    if (!claim_final_path(result, final_path)) {
        result.error_messages.push_back("Unable to install " + file_name_of(file) + " to mod directory.");
        return;
    }
    // A staged file left by an interrupted install would block this one for
    // ever, and a lone backup is the previous file.
    recover_interrupted_install(final_path);
    std::error_code error;
    // Without an overwrite option the copy fails if a staged file exists, which is why the
    // recovery above has to clear it first.
    fs::copy_file(file, staged, fs::copy_options::none, error);
    if (error) {
        result.error_messages.push_back("Unable to install " + file_name_of(file) + " to mod directory.");
        return;
    }
    // Asked after the recovery, so a previous file just restored from its backup also calls for
    // confirmation.
    record.needs_overwrite_confirmation = exists_quietly(final_path);
    result.installations.push_back(record);
}

void start_package_mod_installation(const fs::path& package, relux::mods::ZipModFileHandle& zip,
                                    const ModInstaller::progress_callback&, ModInstaller::Result& result) {
    const fs::path mods_folder = relux::mods::get_mods_directory();
    const std::string package_name = file_name_of(package);
    const std::string install_failed = "Failed to install " + package_name + " to mod directory.";
    bool found_mod = false;
    std::optional<size_t> owner;
    std::vector<fs::path> libraries;
    // The member limit spans all packages of one start. With a limit of 100 and 70 seen, a package
    // of 50 has room for 30: those are processed, the count becomes 100 and one error is reported.
    // The inner minimum keeps the unsigned subtraction from wrapping.
    const uint64_t room = g_limits.members - std::min(result.members_seen, g_limits.members);
    const uint64_t members = std::min(zip.member_count(), room);
    result.members_seen += members;
    if (zip.member_count() > room)
        result.error_messages.push_back(install_failed);
    for (uint64_t index = 0; index < members; ++index) {
        const std::string member = zip.member_name(index);
        if (member.empty() || member.size() >= 1024)
            continue;
        fs::path final_path = member_final_path(mods_folder, member);
        // A final path this start has claimed already (another member, another
        // package or a dropped file): writing it would replace that staged file.
        if (!final_path.empty() && !claim_final_path(result, final_path))
            final_path.clear();
        else if (!final_path.empty())
            recover_interrupted_install(final_path);
        const fs::path named(member);
        if (is_mod_extension(named)) {
            found_mod = true;
            ModInstaller::Installation record;
            bool created = false;
            if (!extract_to_staged(zip, index, final_path, result.bytes_unpacked, created)) {
                result.error_messages.push_back(created ? install_failed : "Unable to write to mod directory.");
                continue;
            }
            const fs::path staged = staged_path(final_path);
            const std::string invalid = "Invalid mod (" + file_name_of(named) + ") in " + package_name + ".";
            relux::mods::ModOpenError error = relux::mods::ModOpenError::Good;
            // The mod is itself a container inside the package, so it is opened from its staged
            // file to read its identity.
            relux::mods::ZipModFileHandle inner(staged, error);
            if (error != relux::mods::ModOpenError::Good) {
                result.error_messages.push_back(invalid);
                remove_quietly(staged);
                continue;
            }
            const bool valid = read_mod_identity(inner, final_path, relux::Version(-1, -1, -1, ""), record);
            std::string text;
            if (deprecated(record, file_name_of(named), text)) {
                result.error_messages.push_back(text);
                if (valid) {
                    remove_quietly(staged);
                    continue;
                }
            }
            if (!valid) {
                result.error_messages.push_back(invalid);
                remove_quietly(staged);
                continue;
            }
            record.needs_overwrite_confirmation = exists_quietly(final_path);
            result.installations.push_back(record);
            // The first accepted ".nlm" of this package takes the libraries; a texture pack never
            // does. An index is stored because later push_backs may move the records.
            if (!owner && final_path.extension() == ".nlm")
                owner = result.installations.size() - 1;
        }
        if (!is_native_library_path(named))
            continue;
        bool created = false;
        if (!extract_to_staged(zip, index, final_path, result.bytes_unpacked, created)) {
            result.error_messages.push_back(install_failed);
            continue;
        }
        libraries.push_back(final_path);
    }
    // Decided after the loop because a library may come before its mod in the package. With no
    // owner, no record would lead finish or cancel to the staged libraries, so they are deleted
    // here.
    if (!libraries.empty()) {
        if (owner) {
            ModInstaller::Installation& record = result.installations[*owner];
            for (const fs::path& library : libraries) {
                record.additional_files.push_back(library);
                // One confirmation covers the mod and its libraries: it is needed as soon as any
                // of these files exists.
                record.needs_overwrite_confirmation |= exists_quietly(library);
            }
        } else {
            for (const fs::path& library : libraries)
                remove_quietly(staged_path(library));
        }
    }
    // Set by the name alone, so a package whose mods were all rejected reports those errors and
    // not this one as well.
    if (!found_mod)
        result.error_messages.push_back("No mods found in " + package_name + ".");
}

void ModInstaller::finish_mod_installation(const Result& result, std::vector<std::string>& errors) {
    errors.clear();
    // A failed file adds its error and the loop goes on, so some files may be installed while
    // others are not. Each mod goes before its own libraries.
    for (const Installation& installation : result.installations) {
        remove_and_rename(errors, installation.mod_file);
        for (const fs::path& file : installation.additional_files)
            remove_and_rename(errors, file);
    }
}

void ModInstaller::cancel_mod_installation(const Result& result, std::vector<std::string>& errors) {
    // The list is left empty, as failed deletions are ignored. Installed files are not touched,
    // and the overwrite decision plays no part here.
    errors.clear();
    for (const Installation& installation : result.installations) {
        remove_quietly(staged_path(installation.mod_file));
        for (const fs::path& file : installation.additional_files)
            remove_quietly(staged_path(file));
    }
}

}  // namespace reluxui
