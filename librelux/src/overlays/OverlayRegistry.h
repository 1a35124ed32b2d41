#pragma once
// Internal to relux::overlays: the process-wide registries that the section
// tables (Overlays.cpp) and the exports and patches (BaseExports.cpp) share.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "librelux/src/overlays/Overlays.h"

namespace relux::overlays::detail {

struct Registries {
    overlay_section_table_data_t sections{};
    overlays_by_index_t overlays{};
    std::unique_ptr<int32_t[]> section_addresses;
    std::unordered_map<int32_t, NativeFunction> loaded_functions;
    std::vector<LoadedSection> loaded;
    std::unordered_map<uint32_t, uint16_t> vrom_to_section;
    std::unordered_map<uint32_t, NativeFunction> manual_patch_symbols;

    std::unordered_map<std::string, NativeFunction> base_exports;
    std::unordered_map<std::string, ExtNativeFunction> ext_base_exports;
    std::unordered_map<std::string, uint64_t> base_events;
    std::vector<uint8_t> patch_binary;
    SectionTableEntry* patch_sections = nullptr;
    std::unordered_map<uint32_t, uint16_t> patch_vrom_to_section;
};

// Created at first use, never freed before exit.
Registries& registries();

// Fatal report through the installed error hooks.
[[noreturn]] void fatal(const char* text, const char* file, int line, const char* function);

}  // namespace relux::overlays::detail
