#pragma once
// One opened mod: its manifest with its container, its option page, the kinds
// of content it carries, its thumbnail, the registered games it belongs to and
// whether it may be switched while a game runs. Held in the mod context's list
// from a folder scan until the next scan or close; movable, not copyable.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "librelux/src/config/Config.h"
#include "librelux/src/mods/ModManifest.h"

namespace relux::mods {

class ModContext;

// An index into the mod context's registered content types.
using ModContentTypeId = uint64_t;

class ModHandle {
public:
    // Takes the five values over; the mod is runtime-toggleable when each of
    // its content types allows it (a mod with none is).
    ModHandle(const ModContext& context, ModManifest manifest, config::Config config,
              std::vector<std::size_t> game_indices, std::vector<ModContentTypeId> content_types,
              std::vector<char> thumbnail);
    ModHandle(ModHandle&&) = default;
    ModHandle& operator=(ModHandle&&) = default;
    ModHandle(const ModHandle&) = delete;
    ModHandle& operator=(const ModHandle&) = delete;

    ModDetails get_details() const;
    bool is_for_game(std::size_t game_index) const;

    ModManifest manifest;
    config::Config config;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::vector<std::size_t> game_indices;
    bool runtime_toggleable = true;
};

}  // namespace relux::mods
