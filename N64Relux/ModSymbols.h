#pragma once
// The mod symbol file ("N64LSYMS", version 1): where a mod's sections and
// functions lie in its binary, its relocations, and what it declares to the mod
// manager. The reader turns a symbol file and its binary into a Context; the
// writer produces the same format from a context, for tools that build mods.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "N64Relux/Context.h"

namespace N64Relux {

enum class ModSymbolsError {
    Ok = 0,
    BadMagic = 1,               // under 12 bytes, or not the magic
    BadVersion = 2,             // a version other than 1
    Corrupt = 3,                // malformed tables (a line on standard output says where, mostly)
    FunctionOutsideBinary = 4,  // a function's bytes pass the end of the binary
};

// The file's fixed header, 52 bytes of little-endian words after the magic.
struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t num_sections;
    uint32_t num_dependencies;
    uint32_t num_imports;
    uint32_t num_dependency_events;
    uint32_t num_replacements;
    uint32_t num_exports;
    uint32_t num_callbacks;
    uint32_t num_provided_events;
    uint32_t num_hooks;
    uint32_t string_data_size;
};
static_assert(sizeof(FileHeader) == 52);

inline constexpr std::string_view mod_symbols_magic = "N64LSYMS";
inline constexpr uint32_t mod_symbols_version = 1;

// Record sizes in the file, in bytes.
inline constexpr size_t symbol_file_header_size = 52;
inline constexpr size_t symbol_file_section_size = 28;
inline constexpr size_t symbol_file_function_size = 8;
inline constexpr size_t symbol_file_reloc_size = 16;
inline constexpr size_t symbol_file_dependency_size = 12;
inline constexpr size_t symbol_file_import_size = 12;
inline constexpr size_t symbol_file_dependency_event_size = 12;
inline constexpr size_t symbol_file_replacement_size = 16;
inline constexpr size_t symbol_file_export_size = 12;
inline constexpr size_t symbol_file_callback_size = 8;
inline constexpr size_t symbol_file_event_size = 8;
inline constexpr size_t symbol_file_hook_size = 16;

// Relocation target words with a meaning of their own.
inline constexpr uint32_t symbol_file_target_event = 0xFFFFFFFD;
inline constexpr uint32_t symbol_file_target_import = 0xFFFFFFFE;
inline constexpr uint32_t symbol_file_target_local_section = 0x80000000;

// Whether the header starts with the magic.
bool check_magic(const FileHeader& header);

// Reads a symbol file and its binary into context, which is reset first and is
// a default context again on every result but Ok. sections_by_vrom maps the ROM
// address of each game code section to its section index. Both files are
// untrusted: every count, offset and index is checked before it is used.
ModSymbolsError parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> binary,
                                  const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom, Context& context);

// The symbol file of a context; empty when the context cannot be written (a line
// on standard output says why). Each section's functions come from
// section_functions, and every reference relocation's target section must have
// an entry in reference_sections.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context);

// Appends the bytes of a text.
void vec_put(std::vector<uint8_t>& bytes, std::string_view text);

}  // namespace N64Relux
