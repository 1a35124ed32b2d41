// Writing a mod symbol file from a context: the tool side of the format, used
// by tools built from this library; the program itself never writes one.

#include <cstdio>
#include <cstring>
#include <optional>

#include "N64Relux/ModSymbols.h"

namespace N64Relux {

namespace {

// Turns a context into the byte image of a mod symbol file, built in one growing vector of
// little-endian 32-bit words and raw name text. symbols_to_bin_v1 drives the work: header counts
// first, then the names, then the sections with their functions and relocations, then the other
// records in the order of the header counts. Names go in before the records because a record
// stores the position noted while its name was appended. A failed check prints a message and gives
// back an empty vector, which a finished file cannot be, since it holds at least its header.
void put_u32(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value >> 16));
    bytes.push_back(static_cast<uint8_t>(value >> 24));
}

// Overwrites four bytes that are already in the vector, low byte first like put_u32: 0x01020304
// becomes 04 03 02 01. The caller must have written the whole word before, because indexing does
// not grow the vector.
void set_u32(std::vector<uint8_t>& bytes, size_t position, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[position + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Where a name lies, counted in bytes from the start of the string data and not of the file. The
// length is needed because the text is stored without a terminator.
struct NameRef {
    uint32_t start;
    uint32_t length;
};

// Appends a name to the string data and gives back where it lies.
NameRef put_name(std::vector<uint8_t>& bytes, size_t string_data_start, const std::string& name) {
    // The position is taken before the append, so it is that of the first character. Appending
    // "abc" and then "de" to empty string data gives {0, 3} and {3, 2}.
    const NameRef ref{static_cast<uint32_t>(bytes.size() - string_data_start), static_cast<uint32_t>(name.size())};
    vec_put(bytes, name);
    return ref;
}

// The (target field, target word) pair of a relocation; none after printing why
// the relocation cannot be written.
std::optional<std::pair<uint32_t, uint32_t>> reloc_target(const Context& context, const Reloc& reloc,
                                                          size_t reloc_index, size_t section_index) {
    // Event, import and absolute are marker values kept in target_section, so they must be tested
    // before that field is used as an index below. Events and imports are found by symbol index,
    // which takes the place of the offset in the pair.
    if (reloc.target_section == section_event) {
        return std::pair{reloc.symbol_index, symbol_file_target_event};
    }
    if (reloc.target_section == section_import) {
        return std::pair{reloc.symbol_index, symbol_file_target_import};
    }
    if (reloc.target_section == section_absolute) {
        std::printf(
            "Internal error: reloc %zu in section %zu references an absolute symbol and should have been relocated "
            "already. Please report this issue.\n",
            reloc_index, section_index);
        return std::nullopt;
    }
    // This flag picks the list that target_section indexes: the value 2 means
    // reference_sections[2] here but sections[2] further down.
    if (reloc.is_reference) {
        if (reloc.target_section >= context.reference_sections.size()) {
            std::printf(
                "Internal error: reloc %zu in section %zu references game section %u, but only %zu are known. Please "
                "report this issue.\n",
                reloc_index, section_index, reloc.target_section, context.reference_sections.size());
            return std::nullopt;
        }
        // A game section is written as its rom address, so the stored word does not depend on the
        // order of reference_sections in this context.
        return std::pair{reloc.target_offset, context.reference_sections[reloc.target_section].rom_addr};
    }
    if (reloc.target_section >= context.sections.size()) {
        std::printf(
            "Internal error: reloc %zu in section %zu references section %u, but only %zu exist. Please report this "
            "issue.\n",
            reloc_index, section_index, reloc.target_section, context.sections.size());
        return std::nullopt;
    }
    // Local sections are numbered upwards from a base value, so section 3 is written as the base
    // plus 3.
    return std::pair{reloc.target_offset, symbol_file_target_local_section + reloc.target_section};
}

}  // namespace

// Appends the bare characters, with neither length nor terminator, so whoever reads them back must
// know the length from elsewhere.
void vec_put(std::vector<uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The counts come from the same lists that the loops below walk. A list that gains or loses a
// record in one place only would shift everything after it for a reader.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context) {
    std::vector<uint8_t> bytes;
    vec_put(bytes, mod_symbols_magic);
    put_u32(bytes, mod_symbols_version);
    put_u32(bytes, static_cast<uint32_t>(context.sections.size()));
    // The dependency records are written from the list, so the count comes from it too.
    put_u32(bytes, static_cast<uint32_t>(context.dependencies.size()));
    put_u32(bytes, static_cast<uint32_t>(context.import_symbols.size()));
    put_u32(bytes, static_cast<uint32_t>(context.dependency_events.size()));
    put_u32(bytes, static_cast<uint32_t>(context.replacements.size()));
    put_u32(bytes, static_cast<uint32_t>(context.exported_funcs.size()));
    put_u32(bytes, static_cast<uint32_t>(context.callbacks.size()));
    put_u32(bytes, static_cast<uint32_t>(context.event_symbols.size()));
    put_u32(bytes, static_cast<uint32_t>(context.hooks.size()));
    put_u32(bytes, 0);  // string data size, set below

    // Zero point of every NameRef, the first byte after the header.
    const size_t strings = bytes.size();
    std::vector<NameRef> dependency_names;
    for (const std::string& name : context.dependencies) {
        dependency_names.push_back(put_name(bytes, strings, name));
    }
    std::vector<NameRef> import_names;
    for (const ImportSymbol& import : context.import_symbols) {
        import_names.push_back(put_name(bytes, strings, import.base.name));
    }
    std::vector<NameRef> dependency_event_names;
    for (const DependencyEvent& event : context.dependency_events) {
        dependency_event_names.push_back(put_name(bytes, strings, event.event_name));
    }
    std::vector<NameRef> export_names;
    // An export has no name of its own and borrows that of its function, so the index is checked
    // before it is followed. The later loop that writes the export records relies on this check
    // too.
    for (size_t i = 0; i < context.exported_funcs.size(); i++) {
        const size_t function_index = context.exported_funcs[i];
        if (function_index >= context.functions.size()) {
            std::printf(
                "Internal error: export %zu names function %zu, but only %zu exist. Please report this issue.\n", i,
                function_index, context.functions.size());
            return {};
        }
        export_names.push_back(put_name(bytes, strings, context.functions[function_index].name));
    }
    std::vector<NameRef> event_names;
    for (const EventSymbol& event : context.event_symbols) {
        event_names.push_back(put_name(bytes, strings, event.base.name));
    }
    // Zero bytes fill the text up to a multiple of four: 5 bytes of names get three more and make
    // 8, while 8 bytes get none.
    while ((bytes.size() - strings) % 4 != 0) {
        bytes.push_back(0);
    }
    // Fills in the placeholder, padding included. Ten words stand between the magic and it, so 48
    // is 8 bytes of magic plus 10 * 4; a header field added before it must move this number.
    set_u32(bytes, 48, static_cast<uint32_t>(bytes.size() - strings));

    for (size_t section_index = 0; section_index < context.sections.size(); section_index++) {
        const Section& section = context.sections[section_index];
        // section_functions may be shorter than sections; a section beyond its end is written with
        // a function count of 0.
        static const std::vector<size_t> no_functions;
        const std::vector<size_t>& functions =
            section_index < context.section_functions.size() ? context.section_functions[section_index] : no_functions;
        // Bit 0 marks a fixed address and bit 1 global loading, so a section with both gets 3.
        put_u32(bytes, (section.fixed_address ? 1u : 0u) | (section.globally_loaded ? 2u : 0u));
        put_u32(bytes, section.rom_addr);
        put_u32(bytes, section.ram_addr);
        put_u32(bytes, section.size);
        put_u32(bytes, section.bss_size);
        put_u32(bytes, static_cast<uint32_t>(functions.size()));
        put_u32(bytes, static_cast<uint32_t>(section.relocs.size()));
        for (const size_t function_index : functions) {
            // The function count is already in the output, so a bad index cannot simply be
            // skipped; the whole file is given up.
            if (function_index >= context.functions.size()) {
                std::printf(
                    "Internal error: section %zu lists function %zu, but only %zu exist. Please report this issue.\n",
                    section_index, function_index, context.functions.size());
                return {};
            }
            const Function& function = context.functions[function_index];
            // Stored relative to the section: a function at 0x80001040 in a section at 0x80001000
            // gets 0x40. The size after it is in bytes, so 10 words give 40.
            put_u32(bytes, function.vram - section.ram_addr);
            put_u32(bytes, static_cast<uint32_t>(function.words.size() * 4));
        }
        for (size_t reloc_index = 0; reloc_index < section.relocs.size(); reloc_index++) {
            const Reloc& reloc = section.relocs[reloc_index];
            // Resolved before the first word of the record is written; the pair then fills its
            // last two words.
            const auto target = reloc_target(context, reloc, reloc_index, section_index);
            if (!target) {
                return {};
            }
            put_u32(bytes, reloc.address - section.ram_addr);
            put_u32(bytes, reloc.type);
            put_u32(bytes, target->first);
            put_u32(bytes, target->second);
        }
    }

    // Each dependency takes three words, the first of them a constant 0, unlike the two-word event
    // records below.
    for (const NameRef& name : dependency_names) {
        put_u32(bytes, 0);
        put_u32(bytes, name.start);
        put_u32(bytes, name.length);
    }
    // import_names was filled by one push per import in this same order, so index i means the same
    // import in both lists.
    for (size_t i = 0; i < context.import_symbols.size(); i++) {
        put_u32(bytes, import_names[i].start);
        put_u32(bytes, import_names[i].length);
        put_u32(bytes, static_cast<uint32_t>(context.import_symbols[i].dependency_index));
    }
    for (size_t i = 0; i < context.dependency_events.size(); i++) {
        put_u32(bytes, dependency_event_names[i].start);
        put_u32(bytes, dependency_event_names[i].length);
        put_u32(bytes, static_cast<uint32_t>(context.dependency_events[i].dependency_index));
    }
    for (const FunctionReplacement& replacement : context.replacements) {
        put_u32(bytes, replacement.func_index);
        put_u32(bytes, replacement.game_section_vrom);
        put_u32(bytes, replacement.game_vram);
        // Only bit 0 of the flags reaches the file: flags of 3 are written as 1.
        put_u32(bytes, replacement.flags & 1);
    }
    for (size_t i = 0; i < context.exported_funcs.size(); i++) {
        put_u32(bytes, static_cast<uint32_t>(context.exported_funcs[i]));
        put_u32(bytes, export_names[i].start);
        put_u32(bytes, export_names[i].length);
    }
    for (const EventCallbackBinding& callback : context.callbacks) {
        put_u32(bytes, static_cast<uint32_t>(callback.dependency_event_index));
        put_u32(bytes, static_cast<uint32_t>(callback.function_index));
    }
    for (const NameRef& name : event_names) {
        put_u32(bytes, name.start);
        put_u32(bytes, name.length);
    }
    // Hooks use the same four-word layout as replacements, with the flags again cut to bit 0.
    for (const FunctionHook& hook : context.hooks) {
        put_u32(bytes, hook.func_index);
        put_u32(bytes, hook.game_section_vrom);
        put_u32(bytes, hook.game_vram);
        put_u32(bytes, hook.flags & 1);
    }
    return bytes;
}

}  // namespace N64Relux
