// The folder scan and the opening of one mod: the manifest (or a default one),
// duplicates, the games it is for, its content types, its stored option
// values and its thumbnail.
#include "librelux/src/mods/ModContext.h"

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "librelux/src/mods/ModFileHandle.h"

namespace relux::mods {

namespace {

// A running game executes the loaded mods' code and keeps pointers into their
// handles, so their handles stay while it runs.
bool refuse_while_loaded(std::size_t active_game, const char* what) {
    // SIZE_MAX is the value for no running game.
    if (active_game == SIZE_MAX) {
        return false;
    }
    std::printf("Mods are loaded into a running game: %s\n", what);
    return true;
}

// The manifest of a container without "mod.json" whose type does not need
// one: named after the container, for every registered game.
void make_default_manifest(ModManifest& manifest, const std::unordered_map<std::string, std::size_t>& games) {
    // Starting from a fresh manifest resets all fields to their defaults, except the path and the
    // file handle, which are carried over.
    ModManifest fresh;
    fresh.mod_root_path = std::move(manifest.mod_root_path);
    fresh.file_handle = std::move(manifest.file_handle);
    // The map has no fixed order, so the order of the game ids may differ between runs.
    for (const auto& [game_id, index] : games) {
        (void)index;
        fresh.mod_game_ids.push_back(game_id);
    }
    // The stem drops only the last extension, so "a.b.zip" gives "a.b". An empty path gives an
    // empty id, which open_mod_from_manifest then refuses.
    fresh.mod_id = fresh.mod_root_path.stem().string();
    fresh.display_name = fresh.mod_id;
    fresh.authors = {"Unknown"};
    manifest = std::move(fresh);
}

}  // namespace

// Empties the list of opened mods but does not destroy the handles: they move to closed_mods and
// wait for take_closed_mods. Closing again before they are taken adds to those already waiting.
void ModContext::close_mods() {
    if (refuse_while_loaded(active_game, "they are not closed")) {
        return;
    }
    std::lock_guard lock(mod_mutex);
    // The lookup tables and the order hold indices into opened_mods, so they must be emptied
    // together with it. Clearing mod_ids lets the next scan open the same ids without reporting
    // duplicates.
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    for (ModHandle& mod : opened_mods)
        closed_mods.push_back(std::move(mod));
    opened_mods.clear();
    opened_mods_order.clear();
    mod_order_lookup.clear();
    mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

// Hands the closed handles to the caller and leaves the list empty. They are destroyed when the
// caller drops them, after mod_mutex has been released here.
std::vector<ModHandle> ModContext::take_closed_mods() {
    std::lock_guard lock(mod_mutex);
    return std::exchange(closed_mods, {});
}

// Closes the opened mods, then opens each mod in the folder and each embedded one, and returns one
// record for each that failed. A refused scan also returns an empty list, just like a scan without
// failures.
std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path& mods_folder) {
    std::vector<ModOpenErrorDetails> errors;
    // This must be tested here as well as in close_mods, which does not tell its caller that it
    // refused; the scan would otherwise add to the old list.
    if (refuse_while_loaded(active_game, "the mods folder is not scanned again")) {
        return errors;
    }
    close_mods();

    std::error_code code;
    std::filesystem::directory_iterator entries(mods_folder, std::filesystem::directory_options::skip_permission_denied,
                                                code);
    // A default iterator equals the end iterator, so a missing or unreadable folder gives no
    // entries and no error, and the embedded mods are still opened.
    if (code) {
        entries = std::filesystem::directory_iterator();
    }
    std::string error_param;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        // A failed step ends the folder scan, but the mods opened so far stay.
        if (code) {
            break;
        }
        const std::filesystem::path& path = entries->path();
        const std::string stem = path.stem().string();
        const std::string extension = path.extension().string();
        std::error_code status_code;
        // This status follows symbolic links, so a link to a folder or package is treated like its
        // target.
        const std::filesystem::file_type type = entries->status(status_code).type();

        // Folders keep these defaults: an empty list, which makes open_mod_from_manifest try every
        // content type, and a required manifest.
        std::vector<ModContentTypeId> supported;
        bool requires_manifest = true;
        if (!status_code && type == std::filesystem::file_type::regular) {
            // The extension includes its dot, so the keys of container_types must too.
            const auto container = container_types.find(extension);
            if (container == container_types.end()) {
                std::printf("Skipping non-mod %s%s\n", stem.c_str(), extension.c_str());
                continue;
            }
            supported = container->second.supported_content_types;
            requires_manifest = container->second.requires_manifest;
        } else if (status_code || type != std::filesystem::file_type::directory) {
            std::printf("Skipping non-mod %s%s\n", stem.c_str(), extension.c_str());
            continue;
        }

        std::printf("Opening mod %s\n", stem.c_str());
        error_param.clear();
        const ModOpenError result = open_mod_from_path(path, error_param, supported, requires_manifest);
        if (result != ModOpenError::Good) {
            errors.emplace_back(path, result, error_param);
        }
    }

    // A mod from the folder with the same id wins over an embedded one.
    for (const auto& [mod_id, bytes] : embedded_mod_bytes) {
        if (opened_mods_by_id.contains(mod_id)) {
            continue;
        }
        error_param.clear();
        // Embedded bytes have no file name from which a default id could be made, so a manifest is
        // required.
        const ModOpenError result = open_mod_from_memory(bytes, error_param, {}, true);
        if (result != ModOpenError::Good) {
            // With no path to report, the record carries the embedded mod's id instead.
            errors.emplace_back(std::filesystem::path(mod_id), result, error_param);
        }
    }
    return errors;
}

// Chooses the file handle by what the path is, a zip for a regular file and a loose handle for a
// folder, then leaves the rest to open_mod_from_manifest. The path is stored first because a
// default manifest takes its id from it.
ModOpenError ModContext::open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                            const std::vector<ModContentTypeId>& supported_content_types,
                                            bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = path;
    error_param.clear();

    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    // Any failure to read the status gives this result, not just a missing path.
    if (code || status.type() == std::filesystem::file_type::not_found) {
        return ModOpenError::DoesNotExist;
    }
    const bool regular = std::filesystem::is_regular_file(path, code);
    if (code) {
        return ModOpenError::FileError;
    }
    const bool directory = std::filesystem::is_directory(path, code);
    if (code) {
        return ModOpenError::FileError;
    }

    ModOpenError handle_error = ModOpenError::Good;
    if (regular) {
        manifest.file_handle = std::make_unique<ZipModFileHandle>(path, handle_error);
    } else if (directory) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(path, handle_error);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    // The constructors report failure through handle_error, so it must be checked before the
    // handle is read from.
    if (handle_error != ModOpenError::Good) {
        return handle_error;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

// Opens a zip held in memory. The manifest's root path stays empty, and any failure of the handle
// is reported as InvalidZip.
ModOpenError ModContext::open_mod_from_memory(std::span<const char> bytes, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    ModManifest manifest;
    ModOpenError handle_error = ModOpenError::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(bytes, handle_error);
    if (handle_error != ModOpenError::Good) {
        return ModOpenError::InvalidZip;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

// The common end of both ways to open a mod; file_handle must already be set. Nothing is added to
// opened_mods until the last step, so a refused mod leaves only its id in mod_ids, and only if it
// got past the duplicate check.
ModOpenError ModContext::open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                                const std::vector<ModContentTypeId>& supported_content_types,
                                                bool requires_manifest) {
    config::Config page;
    bool exists = false;
    const std::vector<char> manifest_bytes = manifest.file_handle->read_file("mod.json", exists);
    if (exists) {
        const ModOpenError result = parse_manifest(manifest, manifest_bytes, error_param, &page);
        if (result != ModOpenError::Good) {
            return result;
        }
    } else if (const std::optional<uint64_t> size = manifest.file_handle->file_size("mod.json")) {
        // There, but over its cap or unreadable: not a mod without a manifest.
        error_param = *size > kMaxManifestBytes ? "mod.json is too large: " + std::to_string(*size) +
                                                      " bytes, and a mod.json may hold at most " +
                                                      std::to_string(kMaxManifestBytes) + " bytes"
                                                : "mod.json could not be read";
        return ModOpenError::FailedToParseManifest;
    } else if (requires_manifest) {
        return ModOpenError::NoManifest;
    } else {
        make_default_manifest(manifest, registered_game_ids);
        // The default id comes from the container's name, which must be as
        // safe a file name as a manifest's id.
        if (!is_valid_mod_id(manifest.mod_id)) {
            error_param = "id";
            return ModOpenError::InvalidManifestSchema;
        }
    }

    // The first mod with an id wins, and for a folder that depends on the order in which the
    // directory lists its entries.
    if (mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    // From here on the id counts as seen in this scan, even when the mod is
    // refused for its game below.
    mod_ids.insert(manifest.mod_id);

    // One unregistered game refuses the whole mod: with ids "a" and "b" and only "a" registered,
    // the result is WrongGame with "b" as the parameter.
    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        const auto game = registered_game_ids.find(game_id);
        if (game == registered_game_ids.end()) {
            error_param = game_id;
            return ModOpenError::WrongGame;
        }
        game_indices.push_back(game->second);
    }

    std::vector<ModContentTypeId> found_types;
    // An empty list means no restriction, so every registered content type is tried. A type's id
    // is its index in content_types.
    if (supported_content_types.empty()) {
        for (ModContentTypeId id = 0; id < content_types.size(); ++id) {
            if (manifest.file_handle->file_exists(content_types[id].content_filename)) {
                found_types.push_back(id);
            }
        }
    } else {
        // Ids from the container type are used as indices without a range check, so they must be
        // below content_types.size().
        for (const ModContentTypeId id : supported_content_types) {
            if (manifest.file_handle->file_exists(content_types[id].content_filename)) {
                found_types.push_back(id);
            }
        }
    }

    // The stored values are read last, when the page already has the options of the schema. A mod
    // without "mod.json" gets here with no options on its page.
    page.set_id(manifest.mod_id);
    page.set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, page);

    // The DDS thumbnail is preferred and the PNG is read only without it. Having neither is not an
    // error.
    std::vector<char> thumbnail = manifest.file_handle->read_file("thumb.dds", exists);
    if (!exists) {
        thumbnail = manifest.file_handle->read_file("thumb.png", exists);
    }

    add_opened_mod(std::move(manifest), std::move(page), std::move(game_indices), std::move(found_types),
                   std::move(thumbnail));
    return ModOpenError::Good;
}

// Appends the mod and enters it in the lookup tables under one lock, so other holders of mod_mutex
// see all of it or nothing.
void ModContext::add_opened_mod(ModManifest manifest, config::Config config, std::vector<std::size_t> game_indices,
                                std::vector<ModContentTypeId> types, std::vector<char> thumbnail) {
    std::lock_guard lock(mod_mutex);
    // The size before the append is the index the new mod will get.
    const std::size_t mod_index = opened_mods.size();
    // Both keys are read from the manifest, so they must be added before it is moved into the
    // handle below. emplace keeps an existing entry when the key repeats.
    opened_mods_by_id.emplace(manifest.mod_id, mod_index);
    opened_mods_by_filename.emplace(manifest.mod_root_path.filename().string(), mod_index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices), std::move(types),
                             std::move(thumbnail));
    // A new mod starts at the end of the order.
    opened_mods_order.push_back(mod_index);
}

}  // namespace relux::mods
