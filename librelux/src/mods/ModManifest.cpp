// Parsing "mod.json": the top-level keys in their fixed order, the dependency
// strings, the native libraries and the hand-over of the option schema.
#include "librelux/src/mods/ModManifest.h"

#include <unordered_set>

#include "librelux/src/files/Files.h"

namespace relux::mods {

namespace {

using nlohmann::json;

// The member under key, or null when it is absent (or the value is no object).
const json* member(const json& object, const char* key) {
    // The pointer refers into the given object and is good only as long as that document lives. A
    // key whose value is JSON null still counts as present, so the callers report it as a wrong
    // type and do not fall back to a default.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Reads a string. An absent optional key gives the default, while a present value of another type
// is an error even for an optional key. On each error the key goes into error_param and out keeps
// its old value.
ModOpenError try_get(std::string& out, const json& object, const char* key, bool required, std::string& error_param,
                     const std::string& default_value = {}) {
    const json* value = member(object, key);
    if (value == nullptr) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        out = default_value;
        return ModOpenError::Good;
    }
    if (!value->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    out = value->get<std::string>();
    return ModOpenError::Good;
}

// The boolean counterpart, with the same rules for absent keys and wrong types. Here the default
// has to be spelled out by the caller.
ModOpenError try_get(bool& out, const json& object, const char* key, bool required, std::string& error_param,
                     bool default_value) {
    const json* value = member(object, key);
    if (value == nullptr) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        out = default_value;
        return ModOpenError::Good;
    }
    // Numbers are never taken as booleans.
    if (!value->is_boolean()) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    out = value->get<bool>();
    return ModOpenError::Good;
}

// True with out = the elements when value is an array of strings only;
// otherwise false with out cleared.
bool get_to_vec(const json& value, std::vector<std::string>& out) {
    // An empty array is accepted and gives an empty list. A single wrong element rejects the
    // whole: ["a", 1] returns false, and the "a" already taken is dropped again.
    out.clear();
    if (!value.is_array()) {
        return false;
    }
    for (const json& element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

// An absent optional key leaves out as it was instead of clearing it, so callers pass a list that
// is already empty.
ModOpenError try_get_vec(std::vector<std::string>& out, const json& object, const char* key, bool required,
                         std::string& error_param) {
    const json* value = member(object, key);
    if (value == nullptr) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        return ModOpenError::Good;
    }
    if (!get_to_vec(*value, out)) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    return ModOpenError::Good;
}

// The key is required. A missing or non-string value is reported with the key as detail; text that
// is no version is reported with the caller's own error kind and the text itself, which lets the
// message tell the mod's version from the minimum program version.
ModOpenError try_get_version(Version& out, const json& object, const char* key, std::string& error_param,
                             ModOpenError error) {
    std::string text;
    const ModOpenError result = try_get(text, object, key, true, error_param);
    if (result != ModOpenError::Good) {
        return result;
    }
    if (!Version::from_string(text, out)) {
        error_param = text;
        return error;
    }
    return ModOpenError::Good;
}

// Plain ASCII ranges, so the answer does not depend on the locale, and bytes of multi-byte
// characters are refused.
bool is_identifier_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// Accepts the two one-character ids "*" and "." as they are, and otherwise an identifier: "mod_2"
// passes, "2mod" fails on its first character and "my-mod" on the dash.
bool is_valid_dependency_id(const std::string& id) {
    if (id == "*" || id == ".") {
        return true;
    }
    if (id.empty() || !is_identifier_start(id[0])) {
        return false;
    }
    for (const char c : id) {
        if (!is_identifier_char(c)) {
            return false;
        }
    }
    return true;
}

// Runs twice for one manifest, first for the required and then for the optional list, and both
// append to the same dependencies vector. The key itself may be absent in either case.
ModOpenError read_dependencies(ModManifest& manifest, const json& object, const char* key, bool optional,
                               std::string& error_param) {
    std::vector<std::string> texts;
    const ModOpenError result = try_get_vec(texts, object, key, false, error_param);
    if (result != ModOpenError::Good) {
        return result;
    }
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, optional, dependency)) {
            // The detail is the offending string and not the key, so the author of the mod can
            // find the entry.
            error_param = text;
            return ModOpenError::InvalidDependencyString;
        }
        // The index is the size before the push, so this line has to come first, also because the
        // push moves the id away. emplace keeps an existing entry: "a", "b", "a" gives three
        // dependencies, with "a" mapped to 0 and "b" to 1. An id in both lists therefore maps to
        // its required entry.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

// Reads an object whose keys are library names and whose values are arrays of exported function
// names. Each failure reports "native_libraries" as its detail, not the single library.
ModOpenError read_native_libraries(ModManifest& manifest, const json& object, std::string& error_param) {
    const json* libraries = member(object, "native_libraries");
    if (libraries == nullptr) {
        return ModOpenError::Good;
    }
    if (!libraries->is_object()) {
        error_param = "native_libraries";
        return ModOpenError::IncorrectManifestFieldType;
    }
    for (const auto& [name, exports] : libraries->items()) {
        NativeLibraryManifest library;
        library.name = name;
        // The exports are checked before the name, so an entry with both wrong is reported as a
        // wrong type.
        if (!get_to_vec(exports, library.exports)) {
            error_param = "native_libraries";
            return ModOpenError::IncorrectManifestFieldType;
        }
        // The name becomes a file beside the package; one that could reach
        // another folder is refused here, before anything opens it.
        if (!relux::is_safe_file_name(name)) {
            error_param = "native_libraries";
            return ModOpenError::InvalidManifestSchema;
        }
        manifest.native_libraries.push_back(std::move(library));
    }
    return ModOpenError::Good;
}

// Without a schema the mod has no options, which is no error; a schema that is present must have
// an "options" array, though it may be empty. With a null config the options are still parsed and
// checked for repeated ids, but their rules are not read.
ModOpenError read_config_schema(const json& object, std::string& error_param, config::Config* config) {
    const json* schema = member(object, "config_schema");
    if (schema == nullptr) {
        return ModOpenError::Good;
    }
    if (!schema->is_object()) {
        error_param = "config_schema";
        return ModOpenError::IncorrectManifestFieldType;
    }
    const json* options = member(*schema, "options");
    if (options == nullptr) {
        error_param = "options";
        return ModOpenError::MissingConfigSchemaField;
    }
    if (!options->is_array()) {
        error_param = "options";
        return ModOpenError::IncorrectManifestFieldType;
    }
    // Values are stored by option id, so a second option of one id would read
    // the first one's value as its own, of another kind.
    std::unordered_set<std::string> option_ids;
    for (const json& option : *options) {
        const ModOpenError result = parse_manifest_config_schema_option(option, config, error_param);
        if (result != ModOpenError::Good) {
            return result;
        }
        // Reads "id" without checking it, which needs a string to be there. It must therefore stay
        // behind the check of the parse result above.
        const std::string& id = option["id"].get_ref<const std::string&>();
        // insert reports false in second when the id is already in the set, so the later of two
        // equal options is the one refused, with the shared id as detail.
        if (!option_ids.insert(id).second) {
            error_param = id;
            return ModOpenError::InvalidManifestSchema;
        }
    }
    // Rules are read once every option is on the page, so a rule may name an
    // option that comes later in the list.
    if (config != nullptr) {
        for (const json& option : *options) {
            const ModOpenError result = parse_config_option_dependencies(option, *config);
            if (result == ModOpenError::InvalidDisableOptionDependency) {
                error_param = "disabled_from";
                return result;
            }
            if (result == ModOpenError::InvalidHiddenOptionDependency) {
                error_param = "hidden_from";
                return result;
            }
        }
    }
    return ModOpenError::Good;
}

}  // namespace

std::string error_to_string(ModOpenError error) {
    // There is no default case: a value without a case of its own falls out of the switch to the
    // numbered text at the end, and a compiler that warns about unhandled enumerators can point
    // out a new kind without a text.
    switch (error) {
        case ModOpenError::Good:
            return "Good";
        case ModOpenError::DoesNotExist:
            return "Mod does not exist";
        case ModOpenError::NotAFileOrFolder:
            return "Mod is not a file or folder";
        case ModOpenError::FileError:
            return "Error reading mod file(s)";
        case ModOpenError::InvalidZip:
            return "Mod is an invalid zip file";
        case ModOpenError::NoManifest:
            return "Mod is missing a mod.json";
        case ModOpenError::FailedToParseManifest:
            return "Failed to parse mod's mod.json";
        case ModOpenError::InvalidManifestSchema:
            return "Mod's mod.json has an invalid schema";
        case ModOpenError::IncorrectManifestFieldType:
            return "Incorrect type for field in mod.json";
        case ModOpenError::MissingConfigSchemaField:
            return "Missing required field in config schema in mod.json";
        case ModOpenError::IncorrectConfigSchemaType:
            return "Incorrect type for field in config schema in mod.json";
        case ModOpenError::InvalidConfigSchemaDefault:
            return "Invalid default for option in config schema in mod.json";
        case ModOpenError::InvalidVersionString:
            return "Invalid version string in mod.json";
        case ModOpenError::InvalidMinimumReluxVersionString:
            return "Invalid minimum relux version string in mod.json";
        case ModOpenError::InvalidDependencyString:
            return "Invalid dependency string in mod.json";
        case ModOpenError::MissingManifestField:
            return "Missing required field in mod.json";
        case ModOpenError::DuplicateMod:
            return "Duplicate mod found";
        case ModOpenError::WrongGame:
            return "Mod is for a different game";
        case ModOpenError::InvalidDisableOptionDependency:
            return "Invalid disable option dependency in mod.json";
        case ModOpenError::InvalidHiddenOptionDependency:
            return "Invalid hidden option dependency in mod.json";
        case ModOpenError::DuplicateEnumStrings:
            return "Duplicate enum strings found in mod.json (enum strings are case insensitive)";
    }
    // The cast prints the value as a signed 32-bit number.
    return "Unknown mod opening error: " + std::to_string(static_cast<int32_t>(error));
}

// A mod's own id is held to the file name rule, which is a different test from the identifier rule
// that dependency strings go through.
bool is_valid_mod_id(const std::string& mod_id) { return relux::is_safe_file_name(mod_id); }

// Splits at the first colon: "foo:1.2.0" gives the id "foo" and version 1.2.0, while plain "foo"
// leaves the version at its initial value. Everything behind that colon, further colons included,
// has to be accepted as a version.
bool parse_dependency(const std::string& text, bool optional, Dependency& out) {
    if (text.empty()) {
        return false;
    }
    Dependency dependency;
    dependency.optional = optional;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        dependency.mod_id = text;
    } else {
        dependency.mod_id = text.substr(0, colon);
        if (!Version::from_string(text.substr(colon + 1), dependency.version)) {
            return false;
        }
    }
    // This also catches an empty id, as in ":1.0.0", where the part before the colon has no
    // characters.
    if (!is_valid_dependency_id(dependency.mod_id)) {
        return false;
    }
    // Written only here, so a refused string leaves the caller's object untouched.
    out = std::move(dependency);
    return true;
}

// Reads the fields in a fixed order and stops at the first problem, so a manifest with several
// mistakes reports just one. Game ids, dependencies and libraries are appended, so the manifest
// should come in empty; after an error it may be partly filled and is not to be used.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config) {
    // Strict JSON: no comments, nothing after the document.
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    // With exceptions turned off, the parser signals bad JSON through a discarded value. Neither
    // this failure nor the next one sets error_param.
    if (document.is_discarded()) {
        return ModOpenError::FailedToParseManifest;
    }
    if (!document.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }

    std::string game_id;
    ModOpenError result = try_get(game_id, document, "game_id", true, error_param);
    if (result != ModOpenError::Good) {
        return result;
    }
    // The manifest holds a list of game ids, but the file names a single one, as a string.
    manifest.mod_game_ids.push_back(std::move(game_id));

    result = try_get(manifest.mod_id, document, "id", true, error_param);
    if (result != ModOpenError::Good) {
        return result;
    }
    // The id names the mod's option file and save folder.
    if (!is_valid_mod_id(manifest.mod_id)) {
        error_param = "id";
        return ModOpenError::InvalidManifestSchema;
    }

    // Each assignment runs only if those before it gave Good, because || stops at the first true
    // operand; result then holds the error of the field that failed. Required are display_name,
    // version, authors and minimum_relux_version. Left out, the descriptions become empty,
    // enabled_by_default is true and custom_gamemode is false. The required dependencies have to
    // be read before the optional ones, as the first entry of an id is the one found by name.
    if ((result = try_get(manifest.display_name, document, "display_name", true, error_param)) != ModOpenError::Good ||
        (result = try_get(manifest.description, document, "description", false, error_param)) != ModOpenError::Good ||
        (result = try_get(manifest.short_description, document, "short_description", false, error_param)) !=
            ModOpenError::Good ||
        (result = try_get_version(manifest.version, document, "version", error_param,
                                  ModOpenError::InvalidVersionString)) != ModOpenError::Good ||
        (result = try_get_vec(manifest.authors, document, "authors", true, error_param)) != ModOpenError::Good ||
        (result = try_get_version(manifest.minimum_relux_version, document, "minimum_relux_version", error_param,
                                  ModOpenError::InvalidMinimumReluxVersionString)) != ModOpenError::Good ||
        (result = try_get(manifest.enabled_by_default, document, "enabled_by_default", false, error_param, true)) !=
            ModOpenError::Good ||
        (result = try_get(manifest.custom_gamemode, document, "custom_gamemode", false, error_param, false)) !=
            ModOpenError::Good ||
        (result = read_dependencies(manifest, document, "dependencies", false, error_param)) != ModOpenError::Good ||
        (result = read_dependencies(manifest, document, "optional_dependencies", true, error_param)) !=
            ModOpenError::Good ||
        (result = read_native_libraries(manifest, document, error_param)) != ModOpenError::Good) {
        return result;
    }
    // The schema comes last, so options reach the config only once the other fields have been
    // accepted.
    return read_config_schema(document, error_param, config);
}

}  // namespace relux::mods
