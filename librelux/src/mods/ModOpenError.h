#pragma once
// Why a mod did not open, with the fixed text of each reason, and the record
// of one mod that failed in a folder scan.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace relux::mods {

enum class ModOpenError : int32_t {
    Good = 0,
    DoesNotExist = 1,
    NotAFileOrFolder = 2,
    FileError = 3,
    InvalidZip = 4,
    NoManifest = 5,
    FailedToParseManifest = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumReluxVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    WrongGame = 17,
    InvalidDisableOptionDependency = 18,
    InvalidHiddenOptionDependency = 19,
    DuplicateEnumStrings = 20,
};

// The reason's text; any other value gives "Unknown mod opening error: " and
// the value in signed decimal.
std::string error_to_string(ModOpenError error);

// One mod that failed to open: its package file or folder, the reason and the
// key or value that caused it (possibly empty).
struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string error_param;

    ModOpenErrorDetails() = default;
    ModOpenErrorDetails(std::filesystem::path path, ModOpenError open_error, std::string param)
        : mod_path(std::move(path)), error(open_error), error_param(std::move(param)) {}
};

}  // namespace relux::mods
