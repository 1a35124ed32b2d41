#pragma once
// A mod's manifest ("mod.json" at the container's root): its keys, the
// dependency string grammar, its native libraries, and its option schema,
// which becomes the mod's option page. The parser reports every failure as a
// ModOpenError with the offending key or value; nothing throws for bad input.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "librelux/src/config/Config.h"
#include "librelux/src/mods/ModFileHandle.h"
#include "librelux/src/mods/ModOpenError.h"
#include "librelux/src/rom/Rom.h"

namespace relux::mods {

// One declared dependency: the mod depended on and the lowest acceptable
// version of it (0.0.0 when the string names none).
struct Dependency {
    std::string mod_id;
    Version version;
    bool optional = false;
};

// A native library listed in "native_libraries": its name (the file beside
// the package is that name with ".so") and the functions it exports.
struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

// The parsed manifest with the container it came from. The parser fills
// everything but mod_root_path and file_handle, which the opener sets.
struct ModManifest {
    std::filesystem::path mod_root_path;
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    // Required ones first, then optional ones, each in declaration order; a
    // repeated id adds a second entry, and dependencies_by_id keeps the first.
    std::vector<Dependency> dependencies;
    std::unordered_map<std::string, std::size_t> dependencies_by_id;
    Version minimum_relux_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;  // sorted by name
    std::unique_ptr<ModFileHandle> file_handle;

    ModManifest() = default;
    ModManifest(ModManifest&&) = default;
    ModManifest& operator=(ModManifest&&) = default;
    ModManifest(const ModManifest&) = delete;
    ModManifest& operator=(const ModManifest&) = delete;
};

// The summary of one opened mod that the menus receive by value.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// Parses the bytes of "mod.json" into the manifest. With a page, the schema's
// options and their disable and hide rules are added to it; without one
// (validation only) the options are checked and nothing is added. error_param
// is written only on failure.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config);

// A dependency string: a mod id ("*", "." or an identifier of ASCII letters,
// digits and '_' not starting with a digit), optionally ":" and a version.
// False (out untouched) for anything else.
bool parse_dependency(const std::string& text, bool optional, Dependency& out);

// Whether a mod id may name its option file and its save folder: one safe
// file-name component (not empty, no '.' at the start, no separators or
// control characters).
bool is_valid_mod_id(const std::string& mod_id);

// ---- The option schema ----

// The option kinds by their names in "mod.json" (exact case).
const std::unordered_map<std::string, config::ConfigOptionType>& config_option_map();

// Checks one element of the schema's "options" and, with a page, adds it.
ModOpenError parse_manifest_config_schema_option(const nlohmann::json& option, config::Config* config,
                                                 std::string& error_param);
// Reads the element's "disabled_from", then its "hidden_from", and records
// each on the page; Good, InvalidDisableOptionDependency or
// InvalidHiddenOptionDependency.
ModOpenError parse_config_option_dependencies(const nlohmann::json& option, config::Config& config);
// The dependency object under key ("disabled_from" or "hidden_from"): true
// when absent, or valid and recorded; false when invalid.
bool parse_option_dependency_entry(const nlohmann::json& option, config::Config& config, const std::string& key);
// The source values "matches" names for that source option; empty when none
// is usable.
std::vector<config::ConfigOptionValue> parse_config_option_dependency_matches(const nlohmann::json& matches,
                                                                              const config::ConfigOption& source);

}  // namespace relux::mods
