#pragma once
// What loading mods into a game reports: one entry per failure, naming the
// mod (or, for an unknown game, its mod game id), the kind and a detail.

#include <cstdint>
#include <string>
#include <utility>

namespace relux::mods {

enum class ModLoadError : uint32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    InvalidRomPatch = 7,
};
// The kind's text; "Unknown mod loading error " and the value in signed
// decimal for a value past the last.
std::string error_to_string(ModLoadError error);

struct ModLoadErrorDetails {
    ModLoadErrorDetails(std::string id, ModLoadError kind, std::string param)
        : mod_id(std::move(id)), error(kind), error_param(std::move(param)) {}
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param;
};

}  // namespace relux::mods
