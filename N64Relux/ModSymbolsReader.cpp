// Reading a mod symbol file. Every count is checked against the bytes that
// remain before a list is sized from it, every name against the string data,
// every index against its table and every relocation against its sections,
// since the file comes from a downloaded mod.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "N64Relux/ModSymbols.h"

namespace N64Relux {

namespace {

// Builds the word byte by byte, so neither the host's byte order nor the alignment of position
// matters: bytes 34 12 00 80 give 0x80001234. Each byte is widened to uint32_t before its shift,
// because a bare uint8_t would be promoted to int and a high top byte would land in the sign bit.
// Nothing is bounds-checked here: the caller must know that position + 4 does not pass the end of
// data.
uint32_t read_u32_le(std::span<const uint8_t> data, size_t position) {
    return static_cast<uint32_t>(data[position]) | (static_cast<uint32_t>(data[position + 1]) << 8) |
           (static_cast<uint32_t>(data[position + 2]) << 16) | (static_cast<uint32_t>(data[position + 3]) << 24);
}

// A cursor over the symbol data that never reads past its end.
class SymbolReader {
public:
    explicit SymbolReader(std::span<const uint8_t> data) : data_(data) {}

    // Gives size_lists a starting point for its look-ahead over the section records, which leaves
    // the cursor itself where it is.
    size_t offset() const { return offset_; }
    // Relies on offset_ staying at or below the data's size. The subtraction is unsigned, so a
    // cursor even one byte too far would yield a huge remainder, and holds() would then accept
    // counts that do not fit.
    size_t remaining() const { return data_.size() - offset_; }
    // Whether count records of record_size bytes lie ahead.
    bool holds(uint64_t count, size_t record_size) const { return count * record_size <= remaining(); }
    // Unchecked: the caller must already have compared the distance with the data's size, as
    // read_header does before it jumps over the header and the string data.
    void skip(size_t bytes) { offset_ += bytes; }
    // The next word; callers have checked with holds().
    uint32_t next() {
        const uint32_t value = read_u32_le(data_, offset_);
        offset_ += 4;
        return value;
    }

private:
    std::span<const uint8_t> data_;
    size_t offset_ = 0;
};

// The header's words in host byte order, in the order the file stores them. Magic and version are
// left out because parse_mod_symbols has compared both before a TableReader is made.
struct Header {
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

// Fills the context in one forward pass of a single cursor, then runs the checks that need
// finished tables. The context and the section map are held by reference and must outlive the
// object. When read() returns false the context may be half filled; parse_mod_symbols resets it.
class TableReader {
public:
    TableReader(std::span<const uint8_t> data, std::span<const uint8_t> binary,
                const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom, Context& context)
        : data_(data), binary_(binary), sections_by_vrom_(sections_by_vrom), context_(context), reader_(data) {}

    // Meant to run once per object: neither the cursor nor word_counts_ is rewound, so a second
    // call would not start from a clean state.
    bool read();
    // The word count of each function, in function order; the words themselves
    // are copied only after the whole file has been accepted.
    const std::vector<uint32_t>& word_counts() const { return word_counts_; }

private:
    bool read_header();
    bool check_counts();
    void size_lists();
    bool read_sections();
    bool read_dependencies();
    bool read_imports();
    bool read_dependency_events();
    bool read_replacements();
    bool read_exports();
    bool read_callbacks();
    bool read_provided_events();
    bool read_hooks();
    bool check_indices();
    bool check_reloc(size_t section_index, size_t reloc_index) const;
    void index_function_spans();
    std::optional<size_t> function_at(size_t section_index, uint32_t offset) const;
    void sort_relocs();

    // Whether a name lies inside the string data, compared without overflow.
    bool name_fits(uint32_t start, uint32_t length) const {
        // In 32 bits a start of 0xFFFFFFFF with a length of 2 would wrap to 1 and pass; widened,
        // the sum is 0x100000001 and fails. A zero-length name that starts exactly at the end of
        // the string data fits.
        return static_cast<uint64_t>(start) + length <= header_.string_data_size;
    }
    std::string name_at(uint32_t start, uint32_t length) const {
        // Name starts count from the string data, which follows the 52-byte header, so a start of
        // 8 reads from byte 60 of the file. The length is explicit and no terminator is expected.
        // Check name_fits first, since this does not.
        return std::string(reinterpret_cast<const char*>(data_.data()) + symbol_file_header_size + start, length);
    }
    // Widened to size_t to match the %zu in the error messages.
    size_t string_size() const { return header_.string_data_size; }

    std::span<const uint8_t> data_;
    std::span<const uint8_t> binary_;
    const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom_;
    Context& context_;
    SymbolReader reader_;
    Header header_{};
    // Parallel to context_.functions: read_sections pushes to both together, so one index serves
    // for both lists.
    std::vector<uint32_t> word_counts_;
    // A function's bytes by offset in its section, with the furthest end (and
    // its function) of every span up to this one in start order.
    struct FunctionSpan {
        // Start and end are offsets in the section, not addresses, and end is exclusive. They take
        // 64 bits because a 32-bit start plus a size of nearly 4 GiB would otherwise wrap and make
        // the span look short.
        uint64_t start;
        uint64_t end;
        size_t function;
        uint64_t furthest_end;
        size_t furthest_function;
    };
    // Outer index is the section index. Empty until index_function_spans runs, which has to happen
    // before function_at is called.
    std::vector<std::vector<FunctionSpan>> function_spans_;
};

// Takes the words by fixed position, after the magic in bytes 0 to 7 and the version at 8, and
// leaves the cursor on the first section record. Data of 12 to 51 bytes can get past the magic and
// version checks in parse_mod_symbols and is turned away here.
bool TableReader::read_header() {
    if (data_.size() < symbol_file_header_size) {
        return false;
    }
    header_.num_sections = read_u32_le(data_, 12);
    header_.num_dependencies = read_u32_le(data_, 16);
    header_.num_imports = read_u32_le(data_, 20);
    header_.num_dependency_events = read_u32_le(data_, 24);
    header_.num_replacements = read_u32_le(data_, 28);
    header_.num_exports = read_u32_le(data_, 32);
    header_.num_callbacks = read_u32_le(data_, 36);
    header_.num_provided_events = read_u32_le(data_, 40);
    header_.num_hooks = read_u32_le(data_, 44);
    header_.string_data_size = read_u32_le(data_, 48);
    // The header is 52 bytes, so string data in multiples of 4 keeps the tables at a multiple of 4
    // as well: 8 bytes of strings put the first section record at byte 60.
    if (header_.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", string_size());
        return false;
    }
    // This comparison is what makes the skip below valid: the cursor lands at most on the end of
    // the data, where remaining() is 0.
    if (symbol_file_header_size + static_cast<uint64_t>(header_.string_data_size) > data_.size()) {
        return false;
    }
    reader_.skip(symbol_file_header_size + header_.string_data_size);
    return true;
}

// The header's counts must fit in the bytes that remain before any list is sized
// from them: a forged count would otherwise ask for gigabytes.
bool TableReader::check_counts() {
    // Each product is formed in 64 bits, as a 32-bit one could wrap and look small. One section
    // and two imports need 28 + 24 = 52 bytes. The sum is a lower bound, because the function and
    // relocation records inside each section are not counted; read_sections checks those against
    // what remains.
    const uint64_t needed = uint64_t{header_.num_sections} * symbol_file_section_size +
                            uint64_t{header_.num_dependencies} * symbol_file_dependency_size +
                            uint64_t{header_.num_imports} * symbol_file_import_size +
                            uint64_t{header_.num_dependency_events} * symbol_file_dependency_event_size +
                            uint64_t{header_.num_replacements} * symbol_file_replacement_size +
                            uint64_t{header_.num_exports} * symbol_file_export_size +
                            uint64_t{header_.num_callbacks} * symbol_file_callback_size +
                            uint64_t{header_.num_provided_events} * symbol_file_event_size +
                            uint64_t{header_.num_hooks} * symbol_file_hook_size;
    if (needed > reader_.remaining()) {
        std::printf("The header's counts need %" PRIu64 " bytes of tables, but only %zu bytes follow the string data\n",
                    needed, reader_.remaining());
        return false;
    }
    return true;
}

// Must follow check_counts, since the resizes below take the header's counts at their word.
// Sections, replacements and exported functions are resized because their readers assign by index;
// the other lists are reserved because their readers append.
void TableReader::size_lists() {
    // The function total comes from a walk over the section records, as far as
    // they lie inside the data (each function record takes 8 bytes, so the total
    // is bounded by the file's size).
    uint64_t total_functions = 0;
    uint64_t position = reader_.offset();
    for (uint32_t i = 0; i < header_.num_sections; i++) {
        // Running out of data ends the walk without an error, as the total serves for reserving
        // alone. read_sections reaches the same record later and rejects the file.
        if (position + symbol_file_section_size > data_.size()) {
            break;
        }
        // Within the 28-byte section record the function count is the sixth word and the
        // relocation count the seventh, hence bytes 20 and 24.
        const uint32_t num_funcs = read_u32_le(data_, position + 20);
        const uint32_t num_relocs = read_u32_le(data_, position + 24);
        // A section's functions and relocations follow its record directly, so the next record's
        // place depends on both counts: 2 functions and 3 relocations take 28 + 16 + 48 = 92
        // bytes.
        const uint64_t next = position + symbol_file_section_size + uint64_t{num_funcs} * symbol_file_function_size +
                              uint64_t{num_relocs} * symbol_file_reloc_size;
        if (next > data_.size()) {
            break;
        }
        total_functions += num_funcs;
        position = next;
    }

    context_.sections.resize(header_.num_sections);
    context_.replacements.resize(header_.num_replacements);
    context_.exported_funcs.resize(header_.num_exports);
    context_.functions.reserve(total_functions);
    context_.functions_at_address.reserve(total_functions);
    word_counts_.reserve(total_functions);
    context_.dependencies.reserve(header_.num_dependencies);
    context_.dependencies_by_name.reserve(header_.num_dependencies);
    // Sized by dependencies, not by events: this list and the imports one below hold one entry per
    // dependency, which read_dependencies appends.
    context_.dependency_events_by_name.reserve(header_.num_dependencies);
    context_.dependency_imports_by_name.reserve(header_.num_dependencies);
    context_.import_symbols.reserve(header_.num_imports);
    context_.dependency_events.reserve(header_.num_dependency_events);
    context_.callbacks.reserve(header_.num_callbacks);
    context_.event_symbols.reserve(header_.num_provided_events);
    context_.reference_symbols_by_name.reserve(header_.num_provided_events);
    context_.hooks.reserve(header_.num_hooks);
}

// Reads each section record together with the functions and relocations that follow it. Offsets
// become addresses here, but relocations are mostly just stored: the event and import tables come
// later in the file, so check_indices examines them once those have been read.
bool TableReader::read_sections() {
    const size_t num_sections = header_.num_sections;
    for (size_t section_index = 0; section_index < num_sections; section_index++) {
        if (!reader_.holds(1, symbol_file_section_size)) {
            return false;
        }
        const uint32_t flags = reader_.next();
        // The reference stays valid through the loop body because size_lists gave the list its
        // final size; nothing here adds a section.
        Section& section = context_.sections[section_index];
        section.rom_addr = reader_.next();
        section.ram_addr = reader_.next();
        section.size = reader_.next();
        section.bss_size = reader_.next();
        const uint32_t num_funcs = reader_.next();
        const uint32_t num_relocs = reader_.next();
        section.name = "mod_section_" + std::to_string(section_index);
        section.relocatable = true;
        // Bit 0 is the fixed address and bit 1 global loading. The two tests below let them
        // through only as a pair: flags 0 and 3 pass, 1 fails the first test and 2 the second.
        // Higher bits are ignored.
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        // The mod manager copies the section's bytes out of the binary.
        if (uint64_t{section.rom_addr} + section.size > binary_.size()) {
            std::printf("Section %zu has bytes 0x%08X to 0x%" PRIX64 " of the binary, which has only 0x%zX bytes\n",
                        section_index, section.rom_addr, uint64_t{section.rom_addr} + section.size, binary_.size());
            return false;
        }
        if (!reader_.holds(num_funcs, symbol_file_function_size)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
            return false;
        }
        // Counts functions and relocations together because the cursor still stands before both: 2
        // functions and 3 relocations need 64 bytes ahead. After this the two loops below can call
        // next() without further checks.
        if (uint64_t{num_funcs} * symbol_file_function_size + uint64_t{num_relocs} * symbol_file_reloc_size >
            reader_.remaining()) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
            return false;
        }

        for (size_t func_index = 0; func_index < num_funcs; func_index++) {
            const uint32_t offset = reader_.next();
            const uint32_t size = reader_.next();
            // Added in 64 bits so that a sum past 4 GiB is seen and refused before the cast below
            // narrows it. The end of the function is not checked here; parse_mod_symbols compares
            // it with the binary and has its own error for it.
            const uint64_t rom = uint64_t{section.rom_addr} + offset;
            if (rom > UINT32_MAX) {
                std::printf("Function %zu in section %zu has a file offset past 4 GiB\n", func_index, section_index);
                return false;
            }
            // Alignment is asked of the position in the binary, not of the offset: with a section
            // at 0x102, an offset of 2 gives 0x104 and passes. A function's start within its
            // section therefore need not be a multiple of 4, which function_at allows for.
            if (rom % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", func_index,
                            section_index);
                return false;
            }
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", func_index, section_index);
                return false;
            }
            Function function;
            // Wraps modulo 2^32 when the sum is too large. index_function_spans subtracts the same
            // section address and gets the original offset back either way.
            function.vram = section.ram_addr + offset;
            function.rom = static_cast<uint32_t>(rom);
            function.section_index = static_cast<uint16_t>(section_index);
            // The size before the push is the index the function is about to get, so this line
            // must come before the push below. Each address holds a list, since several records
            // may give the same address.
            context_.functions_at_address[function.vram].push_back(context_.functions.size());
            context_.functions.push_back(std::move(function));
            word_counts_.push_back(size / 4);
        }

        section.relocs.reserve(num_relocs);
        for (size_t reloc_index = 0; reloc_index < num_relocs; reloc_index++) {
            const uint32_t offset = reader_.next();
            const uint32_t type = reader_.next();
            const uint32_t target_field = reader_.next();
            const uint32_t target = reader_.next();
            Reloc reloc;
            // The section's address is added here and taken off again in check_reloc, which tests
            // the bare offset.
            reloc.address = section.ram_addr + offset;
            reloc.type = static_cast<uint8_t>(type & 0xFF);
            // These two words must be tested before the local-section bit, because both have that
            // bit set: 0xFFFFFFFE would otherwise be read as local section 0xFFFE. For them the
            // third word of the record is an event or import index instead of an offset.
            if (target == symbol_file_target_event || target == symbol_file_target_import) {
                reloc.target_section = target == symbol_file_target_event ? section_event : section_import;
                reloc.symbol_index = target_field;
                reloc.target_offset = 0;
                reloc.is_reference = true;
            } else if ((target & symbol_file_target_local_section) != 0) {
                // The low 16 bits are the section index: 0x80000002 means section 2 of this mod.
                // The range check here is what lets check_reloc index the section list with
                // target_section directly.
                const uint32_t local = target & 0xFFFF;
                if (local >= num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n",
                                reloc_index, section_index, local, num_sections);
                    return false;
                }
                reloc.target_section = static_cast<uint16_t>(local);
                reloc.target_offset = target_field;
                reloc.symbol_index = 0;
                reloc.is_reference = false;
            } else {
                // Without the top bit the word is the ROM address of a game section, which the
                // caller's map turns into a section index. is_reference is what later tells such
                // an index from one of the mod's own sections.
                const auto found = sections_by_vrom_.find(target);
                if (found == sections_by_vrom_.end()) {
                    std::printf(
                        "Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original "
                        "section\n",
                        reloc_index, section_index, target);
                    return false;
                }
                reloc.target_section = found->second;
                reloc.target_offset = target_field;
                reloc.symbol_index = 0;
                reloc.is_reference = true;
            }
            section.relocs.push_back(reloc);
        }
    }
    return true;
}

// Builds the list that import and dependency event records index into, so it has to run before
// read_imports and read_dependency_events.
bool TableReader::read_dependencies() {
    const size_t count = header_.num_dependencies;
    if (!reader_.holds(count, symbol_file_dependency_size)) {
        std::printf("Failed to read dependencies (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        reader_.next();  // reserved
        const uint32_t start = reader_.next();
        const uint32_t length = reader_.next();
        if (!name_fits(start, length)) {
            std::printf(
                "Dependency %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                "size of %zu\n",
                i, start, length, string_size());
            return false;
        }
        std::string name = name_at(start, length);
        if (context_.dependencies_by_name.contains(name)) {
            continue;  // a repeated name is the same dependency
        }
        // The size before the push is the new dependency's index, and the name must be copied into
        // the map before the next line moves it away. A skipped repeat takes no index: names A, A,
        // B give A index 0 and B index 1.
        context_.dependencies_by_name.emplace(name, context_.dependencies.size());
        context_.dependencies.push_back(std::move(name));
        // Keeps the two per-dependency lists in step with dependencies, so that one index reaches
        // the same dependency in each.
        context_.dependency_events_by_name.emplace_back();
        context_.dependency_imports_by_name.emplace_back();
    }
    return true;
}

bool TableReader::read_imports() {
    const size_t count = header_.num_imports;
    if (!reader_.holds(count, symbol_file_import_size)) {
        std::printf("Failed to read imports (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t start = reader_.next();
        const uint32_t length = reader_.next();
        const uint32_t dependency = reader_.next();
        if (!name_fits(start, length)) {
            std::printf(
                "Import %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                "of %zu\n",
                i, start, length, string_size());
            return false;
        }
        // Compared with the list as built, not with the header's count, which can be larger when
        // names repeat.
        if (dependency >= context_.dependencies.size()) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                        dependency, context_.dependencies.size());
            return false;
        }
        // Import relocations refer to imports by position in import_symbols, so the records have
        // to be added in file order.
        context_.add_import_symbol(name_at(start, length), dependency);
    }
    return true;
}

bool TableReader::read_dependency_events() {
    const size_t count = header_.num_dependency_events;
    if (!reader_.holds(count, symbol_file_dependency_event_size)) {
        std::printf("Failed to read dependency events (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t start = reader_.next();
        const uint32_t length = reader_.next();
        const uint32_t dependency = reader_.next();
        if (!name_fits(start, length)) {
            std::printf(
                "Dependency event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                "total size of %zu\n",
                i, start, length, string_size());
            return false;
        }
        size_t event_index = 0;
        // The dependency index is not tested here as it is in read_imports; a false result from
        // the call stands for an index out of range. The event index it hands back is not needed.
        if (!context_.add_dependency_event(name_at(start, length), dependency, event_index)) {
            std::printf("Dependency event %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                        dependency, context_.dependencies.size());
            return false;
        }
    }
    return true;
}

bool TableReader::read_replacements() {
    const size_t count = header_.num_replacements;
    if (!reader_.holds(count, symbol_file_replacement_size)) {
        std::printf("Failed to read replacements (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        // Assigns into entries size_lists already made. The function index is stored as read and
        // tested in check_indices.
        FunctionReplacement& replacement = context_.replacements[i];
        replacement.func_index = reader_.next();
        replacement.game_section_vrom = reader_.next();
        replacement.game_vram = reader_.next();
        replacement.flags = reader_.next();
    }
    return true;
}

bool TableReader::read_exports() {
    const size_t count = header_.num_exports;
    if (!reader_.holds(count, symbol_file_export_size)) {
        std::printf("Failed to read exports (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t function_index = reader_.next();
        const uint32_t start = reader_.next();
        const uint32_t length = reader_.next();
        // Can be tested on the spot because read_sections has already filled the function list;
        // the name is set on that entry below.
        if (function_index >= context_.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", i,
                        function_index, context_.functions.size());
            return false;
        }
        if (!name_fits(start, length)) {
            std::printf(
                "Export %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                "of %zu\n",
                i, start, length, string_size());
            return false;
        }
        std::string name = name_at(start, length);
        Function& function = context_.functions[function_index];
        // read_sections leaves function names unset, so a name found here was given by an earlier
        // export record. A function has a single name, and a second export would overwrite the
        // first.
        if (!function.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", function_index, function.name.c_str(),
                        name.c_str());
            return false;
        }
        context_.exported_funcs[i] = function_index;
        function.name = std::move(name);
    }
    return true;
}

bool TableReader::read_callbacks() {
    const size_t count = header_.num_callbacks;
    if (!reader_.holds(count, symbol_file_callback_size)) {
        std::printf("Failed to read callbacks (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t dependency_event = reader_.next();
        const uint32_t function_index = reader_.next();
        // Needs both lists complete, which is why callbacks come after the sections and the
        // dependency events. Both indices are tested before add_callback sees them.
        if (dependency_event >= context_.dependency_events.size()) {
            std::printf(
                "Callback %zu is connected to dependency event %u, but only %zu dependency events were specified\n", i,
                dependency_event, context_.dependency_events.size());
            return false;
        }
        if (function_index >= context_.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i, function_index,
                        context_.functions.size());
            return false;
        }
        context_.add_callback(dependency_event, function_index);
    }
    return true;
}

bool TableReader::read_provided_events() {
    const size_t count = header_.num_provided_events;
    if (!reader_.holds(count, symbol_file_event_size)) {
        std::printf("Failed to read events (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t start = reader_.next();
        const uint32_t length = reader_.next();
        if (!name_fits(start, length)) {
            std::printf(
                "Event %zu has a name start of %u and size of %u, which extend beyond the string data's total size of "
                "%zu\n",
                i, start, length, string_size());
            return false;
        }
        // Event relocations refer to these by position, in the same way as imports, so file order
        // matters here too.
        context_.add_event_symbol(name_at(start, length));
    }
    return true;
}

bool TableReader::read_hooks() {
    const size_t count = header_.num_hooks;
    if (!reader_.holds(count, symbol_file_hook_size)) {
        std::printf("Failed to read hooks (count: %zu)\n", count);
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        FunctionHook hook;
        hook.func_index = reader_.next();
        hook.game_section_vrom = reader_.next();
        hook.game_vram = reader_.next();
        hook.flags = reader_.next();
        context_.hooks.push_back(hook);
    }
    return true;
}

// The indices the tables could only be checked against once every table was
// read: the mod manager indexes with them unchecked.
bool TableReader::check_indices() {
    const size_t num_functions = context_.functions.size();
    for (size_t i = 0; i < context_.replacements.size(); i++) {
        // Replacements and hooks name one of the mod's own functions by index. The game section
        // and address beside it are not looked up here.
        if (context_.replacements[i].func_index >= num_functions) {
            std::printf("Replacement %zu uses function %u, but the symbol file only has %zu functions\n", i,
                        context_.replacements[i].func_index, num_functions);
            return false;
        }
    }
    for (size_t i = 0; i < context_.hooks.size(); i++) {
        if (context_.hooks[i].func_index >= num_functions) {
            std::printf("Hook %zu uses function %u, but the symbol file only has %zu functions\n", i,
                        context_.hooks[i].func_index, num_functions);
            return false;
        }
    }
    for (size_t section_index = 0; section_index < context_.sections.size(); section_index++) {
        const std::vector<Reloc>& relocs = context_.sections[section_index].relocs;
        for (size_t reloc_index = 0; reloc_index < relocs.size(); reloc_index++) {
            const Reloc& reloc = relocs[reloc_index];
            // For these two targets symbol_index is a position in the event or import list.
            // Relocations are read with their sections, before either list exists, so this is the
            // earliest point at which the position can be tested.
            if (reloc.target_section == section_event && reloc.symbol_index >= context_.event_symbols.size()) {
                std::printf("Reloc %zu in section %zu references event %u, but only %zu events were specified\n",
                            reloc_index, section_index, reloc.symbol_index, context_.event_symbols.size());
                return false;
            }
            if (reloc.target_section == section_import && reloc.symbol_index >= context_.import_symbols.size()) {
                std::printf("Reloc %zu in section %zu references import %u, but only %zu imports were specified\n",
                            reloc_index, section_index, reloc.symbol_index, context_.import_symbols.size());
                return false;
            }
            if (!check_reloc(section_index, reloc_index)) {
                return false;
            }
        }
    }
    return true;
}

// What the translator and the mod loader take on trust: the four relocation
// types they apply, each at a word of its own section's bytes, aimed inside its
// target section, and a data word only where the loader can relocate it.
bool TableReader::check_reloc(size_t section_index, size_t reloc_index) const {
    const Section& section = context_.sections[section_index];
    const Reloc& reloc = section.relocs[reloc_index];
    if (reloc.type != reloc_mips_32 && reloc.type != reloc_mips_26 && reloc.type != reloc_mips_hi16 &&
        reloc.type != reloc_mips_lo16) {
        std::printf("Reloc %zu in section %zu has type %u, which is no relocation the mod loader applies\n",
                    reloc_index, section_index, unsigned{reloc.type});
        return false;
    }
    // The record's offset, as the reader added it to the section's address.
    const uint32_t offset = reloc.address - section.ram_addr;
    if (offset % 4 != 0) {
        std::printf("Reloc %zu in section %zu is at offset 0x%X, which is not a multiple of 4\n", reloc_index,
                    section_index, offset);
        return false;
    }
    // The whole word has to fit: in a section of 0x10 bytes offset 0xC passes and 0x10 does not.
    // Only size counts, not bss_size, because bss has no bytes in the binary to patch.
    if (uint64_t{offset} + 4 > section.size) {
        std::printf("Reloc %zu in section %zu is at offset 0x%X, which lies outside the section's 0x%X bytes\n",
                    reloc_index, section_index, offset, section.size);
        return false;
    }
    // A word that ends exactly at 2^32 is still accepted: from 0xFFFFFFF0, offset 0xC passes and
    // 0x10 fails. Without wrapped addresses, sorting by address in sort_relocs gives the same
    // order as sorting by offset.
    if (uint64_t{section.ram_addr} + offset + 4 > uint64_t{1} << 32) {
        std::printf(
            "Reloc %zu in section %zu is at offset 0x%X, which wraps past the end of the address space from "
            "0x%08X\n",
            reloc_index, section_index, offset, section.ram_addr);
        return false;
    }
    const bool symbol = reloc.target_section == section_import || reloc.target_section == section_event;
    // An import or event is only ever called: it has no address in guest
    // memory for a HI16/LO16 pair or a data word to hold.
    if (symbol && reloc.type != reloc_mips_26) {
        std::printf("Reloc %zu in section %zu takes the address of %s %u, which only a jal may reference\n",
                    reloc_index, section_index, reloc.target_section == section_import ? "import" : "event",
                    reloc.symbol_index);
        return false;
    }
    if (reloc.type == reloc_mips_32) {
        // The loader adds the distance its target section moved to the placed
        // word; a game section has no such distance when the mod is placed.
        if (reloc.is_reference) {
            std::printf(
                "Reloc %zu in section %zu relocates a data word against game section %u, which only code may "
                "reference\n",
                reloc_index, section_index, unsigned{reloc.target_section});
            return false;
        }
        // The translator reads the binary's instruction, not the relocated copy.
        if (const std::optional<size_t> function = function_at(section_index, offset)) {
            std::printf(
                "Reloc %zu in section %zu relocates a data word at offset 0x%X, which is an instruction of "
                "function %zu\n",
                reloc_index, section_index, offset, *function);
            return false;
        }
    }
    // Only for the mod's own sections is target_section an index into context_.sections, and
    // read_sections has tested it. Game sections belong to another list, so indexing with theirs
    // here would be wrong.
    if (!reloc.is_reference) {
        const Section& target = context_.sections[reloc.target_section];
        const uint64_t target_bytes = uint64_t{target.size} + target.bss_size;
        // Bss counts, since code may refer to it. An offset equal to the total is allowed, so the
        // address just past the end can be a target: with 0x100 bytes and 0x20 of bss, 0x120
        // passes and 0x121 fails.
        if (reloc.target_offset > target_bytes) {
            std::printf("Reloc %zu in section %zu targets offset 0x%X of section %u, which holds only 0x%" PRIX64
                        " bytes\n",
                        reloc_index, section_index, reloc.target_offset, unsigned{reloc.target_section}, target_bytes);
            return false;
        }
    }
    return true;
}

// A function of the section whose words include the one at that offset.
std::optional<size_t> TableReader::function_at(size_t section_index, uint32_t offset) const {
    const std::vector<FunctionSpan>& spans = function_spans_[section_index];
    // The last span that starts at or before the word's last byte; the running
    // maximum of the ends up to it says whether any of them reaches the word.
    auto after = std::upper_bound(spans.begin(), spans.end(), uint64_t{offset} + 3,
                                  [](uint64_t position, const FunctionSpan& span) { return position < span.start; });
    // Nothing starts at or before the word's last byte, and this also covers a section without
    // functions. Returning here keeps the index below from going under zero.
    if (after == spans.begin()) {
        return std::nullopt;
    }
    const FunctionSpan& reach = spans[static_cast<size_t>(after - spans.begin()) - 1];
    // Ends are exclusive, so a function that ends exactly at offset does not reach the word.
    // Looking at the last span alone would miss a longer one that started earlier: with functions
    // at 0 to 0x40 and 0x10 to 0x20, the word at 0x30 lies past the second but inside the first.
    if (reach.furthest_end > offset) {
        return reach.furthest_function;
    }
    return std::nullopt;
}

// Each section's functions by their offset in the section, for function_at.
void TableReader::index_function_spans() {
    function_spans_.assign(context_.sections.size(), {});
    std::vector<size_t> counts(context_.sections.size(), 0);
    // A first pass counts the functions of each section so that each list can be reserved at its
    // exact length before the second pass fills it.
    for (const Function& function : context_.functions) {
        counts[function.section_index]++;
    }
    for (size_t i = 0; i < counts.size(); i++) {
        function_spans_[i].reserve(counts[i]);
    }
    for (size_t i = 0; i < context_.functions.size(); i++) {
        const Function& function = context_.functions[i];
        const uint32_t start = function.vram - context_.sections[function.section_index].ram_addr;
        // The two zeros are placeholders; the running maximum is known only after the sort and is
        // filled in below.
        function_spans_[function.section_index].push_back(
            {start, uint64_t{start} + uint64_t{word_counts_[i]} * 4, i, 0, 0});
    }
    for (std::vector<FunctionSpan>& spans : function_spans_) {
        // function_at searches with upper_bound, which needs the spans in ascending order of
        // start.
        std::stable_sort(spans.begin(), spans.end(),
                         [](const FunctionSpan& a, const FunctionSpan& b) { return a.start < b.start; });
        uint64_t furthest_end = 0;
        size_t furthest_function = 0;
        for (FunctionSpan& span : spans) {
            // Carries the furthest end seen so far onto each later span. With spans 0 to 0x40 and
            // 0x10 to 0x20, the second is stored with a furthest end of 0x40 and the first one's
            // function. On a tie the earlier function is kept.
            if (span.end > furthest_end) {
                furthest_end = span.end;
                furthest_function = span.function;
            }
            span.furthest_end = furthest_end;
            span.furthest_function = furthest_function;
        }
    }
}

// The translator walks a section's relocations with one cursor, in address
// order; the file may list them in any order. The sort is stable, so of two
// relocations at one word the one listed first still counts.
void TableReader::sort_relocs() {
    for (Section& section : context_.sections) {
        // Comes after check_reloc has ruled out addresses that wrap, so address order here is also
        // the order of the words in the section.
        std::stable_sort(section.relocs.begin(), section.relocs.end(),
                         [](const Reloc& a, const Reloc& b) { return a.address < b.address; });
    }
}

// The order is fixed by the file, as the tables share one cursor and follow each other without
// markers: sections, dependencies, imports, dependency events, replacements, exports, callbacks,
// provided events, hooks. It also puts each list before the tables that check their indices
// against it.
bool TableReader::read() {
    if (!read_header() || !check_counts()) {
        return false;
    }
    size_lists();
    if (!read_sections() || !read_dependencies() || !read_imports() || !read_dependency_events() ||
        !read_replacements() || !read_exports() || !read_callbacks() || !read_provided_events() || !read_hooks()) {
        return false;
    }
    // Trailing bytes mean the counts and the file disagree.
    if (reader_.remaining() != 0) {
        return false;
    }
    // Has to come before check_indices, whose relocation checks call function_at.
    index_function_spans();
    if (!check_indices()) {
        return false;
    }
    sort_relocs();
    return true;
}

}  // namespace

// Compares exactly the 8 bytes of the magic; the field has no terminating zero, so it must not be
// treated as a C string.
bool check_magic(const FileHeader& header) {
    return std::memcmp(header.magic, mod_symbols_magic.data(), mod_symbols_magic.size()) == 0;
}

ModSymbolsError parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> binary,
                                  const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom, Context& context) {
    // Done before the first check, so that a caller gets a default context even when the magic or
    // version is wrong.
    context = Context{};
    // Twelve bytes cover the magic and the version word read below. The rest of the header is
    // tested for length in read_header.
    if (symbol_data.data() == nullptr || symbol_data.size() < 12 ||
        std::memcmp(symbol_data.data(), mod_symbols_magic.data(), mod_symbols_magic.size()) != 0) {
        return ModSymbolsError::BadMagic;
    }
    if (read_u32_le(symbol_data, 8) != mod_symbols_version) {
        return ModSymbolsError::BadVersion;
    }

    // tables must stay alive until the words are copied: word_counts below refers to a list it
    // owns, which is also why resetting the context does not disturb that list.
    TableReader tables(symbol_data, binary, sections_by_vrom, context);
    if (!tables.read()) {
        context = Context{};
        return ModSymbolsError::Corrupt;
    }

    const std::vector<uint32_t>& word_counts = tables.word_counts();
    for (size_t i = 0; i < context.functions.size(); i++) {
        // Tests each function before the first copy, so a file that fails here costs no word
        // buffers. The end may equal the binary's size: in a binary of 0x100 bytes, a function at
        // 0xF8 may have 2 words but not 3.
        if (uint64_t{context.functions[i].rom} + uint64_t{word_counts[i]} * 4 > binary.size()) {
            context = Context{};
            return ModSymbolsError::FunctionOutsideBinary;
        }
    }
    for (size_t i = 0; i < context.functions.size(); i++) {
        Function& function = context.functions[i];
        function.words.resize(word_counts[i]);
        // An empty function has no buffer, and data() may then be null, which memcpy does not
        // allow even for zero bytes. The copy is byte for byte, so the words keep the byte order
        // they have in the binary.
        if (word_counts[i] != 0) {
            std::memcpy(function.words.data(), binary.data() + function.rom, size_t{word_counts[i]} * 4);
        }
    }
    return ModSymbolsError::Ok;
}

}  // namespace N64Relux
