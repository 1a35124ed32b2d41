#pragma once
// One opened mod: its manifest with its container, its option page, the kinds
// of content it carries, its thumbnail, the registered games it belongs to,
// whether it may be switched while a game runs and, once loaded into a game,
// its translation context, code, section places, exports, events and native
// libraries. Held in the mod context's list from a folder scan until the next
// scan or close; movable, not copyable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "librelux/src/config/Config.h"
#include "librelux/src/mods/ModCode.h"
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
    ~ModHandle();
    ModHandle(ModHandle&&);
    ModHandle& operator=(ModHandle&&);
    ModHandle(const ModHandle&) = delete;
    ModHandle& operator=(const ModHandle&) = delete;

    ModDetails get_details() const;
    bool is_for_game(std::size_t game_index) const;

    // The context's exported functions and event symbols.
    std::size_t num_exports() const;
    std::size_t num_events() const;
    // Name tables from the context; the first of two equal names wins.
    void populate_exports();
    void populate_events();
    // A translated export first, else a native library's.
    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, std::size_t& out) const;
    // Opens "<name>.so" beside the mod's package and takes its exports. A
    // name that is not a plain file name is FailedToLoadNativeLibrary.
    CodeModLoadError load_native_library(const NativeLibraryManifest& library, std::string& error_param);

    ModManifest manifest;
    config::Config config;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::vector<std::size_t> game_indices;
    bool runtime_toggleable = true;

    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<N64Relux::Context> rudareiler_context;
    std::vector<uint32_t> section_load_addresses;
    std::unordered_map<std::string, std::size_t> exports_by_name;
    std::unordered_map<std::string, HostFunction> native_library_exports;
    std::unordered_map<std::string, std::size_t> events_by_name;
    // Last, so that they are closed first.
    std::vector<std::unique_ptr<DynamicLibrary>> native_library_handles;
};

}  // namespace relux::mods
