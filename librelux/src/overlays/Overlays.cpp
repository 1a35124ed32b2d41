// Code-section registry, loading and unloading, the function lookup by guest
// address and the savestate form of the loaded state.

#include "librelux/src/overlays/Overlays.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "execution/continuation/Continuation.h"
#include "librelux/src/overlays/OverlayRegistry.h"

extern "C" {
// Resolves guest function addresses to native code while sections of code come and go in guest
// RAM. The module's tables are stored first; init_overlays then sorts the section table, allocates
// the address array and connects the lookup, and the ROM range searches depend on that sorting.
// Loading and unloading meet in load_overlay and unload_entry, which keep three things in step:
// the function map, the list of loaded sections and the section's address slot. Export turns the
// list and the addresses into savestate form, and import rebuilds the map by loading the listed
// sections again.
int32_t* section_addresses = nullptr;
}

namespace relux::overlays {

namespace detail {

// The static pointer is set on the first call, so static initialisers elsewhere can already call
// this. Because the object is never deleted, code running during exit still finds the registries
// intact.
Registries& registries() {
    static Registries* instance = new Registries();  // never freed: read until exit
    return *instance;
}

namespace {
ErrorHooks g_error_hooks;
}

// Each hook is optional, and one that returns does not end the process: control falls through to
// the next step and at last to _Exit, which is what makes [[noreturn]] hold.
[[noreturn]] void fatal(const char* text, const char* file, int line, const char* function) {
    if (g_error_hooks.message_box != nullptr) {
        g_error_hooks.message_box(text);
    }
    if (g_error_hooks.quick_exit != nullptr) {
        g_error_hooks.quick_exit(file, line, function, 1);
    }
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", 1, function, file, line);
    // _Exit runs no destructors or atexit handlers and need not write out buffered output, so
    // pending text is flushed by hand.
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace detail

using detail::Registries;
using detail::registries;

namespace {

[[noreturn]] void exit_with_status_1() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// A mutable view of the registered table itself, not a copy, so sorting the span reorders that
// table. Before registration the span is empty, which spares callers a null test.
std::span<SectionTableEntry> code_sections() {
    const auto& table = registries().sections;
    if (table.code_sections == nullptr) {
        return {};
    }
    return {table.code_sections, static_cast<size_t>(table.num_code_sections)};
}

// The pointer names a slot in the table. init_overlays moves entries between slots when it sorts,
// so neither an index nor a pointer taken before the sort may be used after it.
const SectionTableEntry* code_section(uint64_t index) {
    const auto sections = code_sections();
    return index < sections.size() ? &sections[index] : nullptr;
}

// Section numbers come from the module's table; one outside the address array
// is left out rather than written past its end.
void set_section_address(uint64_t section_number, int32_t address) {
    Registries& reg = registries();
    if (reg.section_addresses && section_number < reg.sections.num_sections) {
        reg.section_addresses[section_number] = address;
    }
}

std::span<const FuncEntry> functions_of(const SectionTableEntry& section) {
    if (section.funcs == nullptr) {
        return {};
    }
    return {section.funcs, static_cast<size_t>(section.num_funcs)};
}

// The sum is done unsigned because guest addresses from 0x80000000 up are negative as int32_t and
// signed overflow is undefined. Base 0x80100000 with offset 0x40 gives 0x80100040.
int32_t guest_address(int32_t base, uint32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + offset);
}

// Erases one loaded-section entry's functions and resets its address slot.
void unload_entry(size_t position) {
    Registries& reg = registries();
    const LoadedSection entry = reg.loaded[position];
    if (const SectionTableEntry* section = code_section(entry.code_section_index)) {
        for (const FuncEntry& function : functions_of(*section)) {
            // The keys are rebuilt from the load address and the function offsets, the same sum
            // load_overlay used to enter them. Erasing goes by address alone, whatever function is
            // entered there at the time.
            reg.loaded_functions.erase(guest_address(entry.load_addr, function.offset));
        }
        // The slot returns to the section's ram_addr, not to zero. This is the value init_overlays
        // gave it and the one load_overlay_by_id compares against.
        set_section_address(section->section_number, static_cast<int32_t>(section->ram_addr));
    }
    // Later entries move down by one, so a caller that loops over the list must look at the same
    // position again or stop.
    reg.loaded.erase(reg.loaded.begin() + static_cast<std::ptrdiff_t>(position));
}

// The code-section index an overlay id names, or -1 when it names none.
PhcEntryFunction lookup_for_runtime(int32_t address) { return get_function(address); }

// Three things lead to -1: an id beyond the table, a negative table entry, and an index that no
// registered section has. A result of 0 or more can therefore be passed to code_section without a
// null check.
int64_t section_of_overlay(uint32_t id) {
    const overlays_by_index_t& overlays = registries().overlays;
    if (overlays.table == nullptr || id >= overlays.count) {
        return -1;
    }
    const int32_t index = overlays.table[id];
    if (index < 0 || code_section(static_cast<uint64_t>(index)) == nullptr) {
        return -1;
    }
    return index;
}

}  // namespace

void set_error_hooks(const ErrorHooks& hooks) { detail::g_error_hooks = hooks; }

// Only the two records are copied. The arrays they point to stay where they are and must outlive
// the registries' use of them.
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    registries().sections = sections;
    registries().overlays = overlays;
}

void init_overlays() {
    Registries& reg = registries();
    reg.loaded_functions.clear();
    // make_unique zero-fills the array, so section numbers that no code section uses read as 0.
    reg.section_addresses = std::make_unique<int32_t[]>(reg.sections.num_sections);
    // The exported pointer is a plain alias of the array that the registries own, so it has to be
    // set again whenever the array is replaced.
    section_addresses = reg.section_addresses.get();

    const auto sections = code_sections();
    // Sorting must come before the loop below, which records positions as section indexes.
    // load_overlays also relies on this order for its binary searches.
    std::sort(sections.begin(), sections.end(),
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    for (size_t i = 0; i < sections.size(); ++i) {
        set_section_address(sections[i].section_number, static_cast<int32_t>(sections[i].ram_addr));
        reg.vrom_to_section[sections[i].rom_addr] = static_cast<uint16_t>(i);
    }
    if (reg.patch_sections != nullptr) {
        // Patch functions are entered at their ram_addr without a record in the loaded list, so
        // unloading by range or by id does not look at them. The patch sections must be registered
        // before this runs to be entered here.
        for (uint64_t i = 0; i < num_patch_code_sections; ++i) {
            const SectionTableEntry& patch = reg.patch_sections[i];
            for (const FuncEntry& function : functions_of(patch)) {
                reg.loaded_functions[guest_address(static_cast<int32_t>(patch.ram_addr), function.offset)] =
                    function.func;
            }
        }
    }
    // Calls through guest function pointers resolve here from now on.
    phc::continuation::set_function_lookup(lookup_for_runtime);
}

void load_overlay(size_t code_section_index, int32_t ram) {
    const SectionTableEntry* section = code_section(code_section_index);
    if (section == nullptr) {
        std::fprintf(stderr, "Cannot load code section %zu: the table has %llu sections\n", code_section_index,
                     static_cast<unsigned long long>(registries().sections.num_code_sections));
        return;
    }
    Registries& reg = registries();
    // Functions already entered at the same address are replaced, so the section loaded last wins.
    for (const FuncEntry& function : functions_of(*section)) {
        if (function.func != nullptr) {
            reg.loaded_functions[guest_address(ram, function.offset)] = function.func;
        }
    }
    reg.loaded.push_back({ram, code_section_index});
    set_section_address(section->section_number, ram);
}

NativeFunction find_function(int32_t ram) {
    const auto& functions = registries().loaded_functions;
    auto found = functions.find(ram);
    return found == functions.end() ? nullptr : found->second;
}

void add_loaded_function(int32_t ram, NativeFunction func) { registries().loaded_functions[ram] = func; }

const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map() { return registries().vrom_to_section; }

uint32_t get_section_ram_addr(uint16_t index) {
    const SectionTableEntry* section = code_section(index);
    return section != nullptr ? section->ram_addr : 0xFFFFFFFFu;
}

std::span<const RelocEntry> get_section_relocs(uint16_t index) {
    const SectionTableEntry* section = code_section(index);
    if (section == nullptr || section->relocs == nullptr) {
        return {};
    }
    return {static_cast<const RelocEntry*>(section->relocs), static_cast<size_t>(section->num_relocs)};
}

// Only the exact start of a function matches; an offset into its body finds nothing. When the
// result is false, out is left as it was.
bool get_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out) {
    const SectionTableEntry* section = code_section(index);
    if (section == nullptr || offset >= section->size) {
        return false;
    }
    for (const FuncEntry& function : functions_of(*section)) {
        if (function.offset == offset) {
            out = function;
            return true;
        }
    }
    return false;
}

NativeFunction get_func_by_section_index_function_offset(uint16_t index, uint32_t offset) {
    FuncEntry entry{};
    if (get_func_entry_by_section_index_function_offset(index, offset, entry)) {
        return entry.func;
    }
    // Index 0xFFFE is a marker for manual patch symbols. For it the offset is not relative to a
    // section but holds the symbol's whole address, such as 0x8F000010, whose top byte passes the
    // check.
    if (index == 0xFFFE && is_manual_patch_symbol(offset)) {
        const auto& symbols = registries().manual_patch_symbols;
        if (auto found = symbols.find(offset); found != symbols.end()) {
            return found->second;
        }
    }
    return nullptr;
}

NativeFunction get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram) {
    const auto& map = registries().vrom_to_section;
    auto found = map.find(rom);
    if (found == map.end()) {
        return nullptr;
    }
    // A vram below the section's start wraps to a large offset, which the size check in the lookup
    // then refuses. With ram_addr 0x80100000, vram 0x80100040 gives offset 0x40.
    const uint32_t offset = vram - get_section_ram_addr(found->second);
    return get_func_by_section_index_function_offset(found->second, offset);
}

// A null table registers nothing. Addresses must be unique across all calls, since emplace keeps
// the first entry and reports the second, which is fatal.
void register_manual_patch_symbols(const ManualPatchSymbol* table) {
    auto& symbols = registries().manual_patch_symbols;
    for (const ManualPatchSymbol* entry = table; entry != nullptr && entry->func != nullptr; ++entry) {
        if (!symbols.emplace(entry->ram_addr, entry->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", entry->ram_addr);
            detail::fatal("Duplicate manual patch symbol address (syms.ld)!", __FILE__, __LINE__, __func__);
        }
    }
}

bool is_manual_patch_symbol(uint32_t ram) { return (ram >> 24) == 0x8F; }

OverlayState export_overlay_state() {
    const Registries& reg = registries();
    OverlayState state;
    for (const LoadedSection& entry : reg.loaded) {
        // The address fills the upper half and the index the lower: section 5 at 0x80200000
        // becomes 0x8020000000000005. Entries keep their load order, which import needs.
        state.loaded_entries.push_back((static_cast<uint64_t>(static_cast<uint32_t>(entry.load_addr)) << 32) |
                                       static_cast<uint32_t>(entry.code_section_index));
    }
    if (reg.section_addresses) {
        state.section_addresses.assign(reg.section_addresses.get(),
                                       reg.section_addresses.get() + reg.sections.num_sections);
    }
    return state;
}

bool import_overlay_state(const OverlayState& state) {
    Registries& reg = registries();
    if (!reg.section_addresses || state.section_addresses.size() != reg.sections.num_sections) {
        return false;
    }
    // All checks run before the first change, so a refused state leaves the loaded sections as
    // they are. The low 32 bits of an entry are its section index.
    for (uint64_t entry : state.loaded_entries) {
        if (static_cast<uint32_t>(entry) >= reg.sections.num_code_sections) {
            return false;
        }
    }
    // Removing from the back keeps the remaining positions valid and avoids moving entries.
    while (!reg.loaded.empty()) {
        unload_entry(reg.loaded.size() - 1);
    }
    // Replaying in saved order lets later sections replace functions at shared addresses just as
    // the original loads did.
    for (uint64_t entry : state.loaded_entries) {
        load_overlay(static_cast<uint32_t>(entry), static_cast<int32_t>(entry >> 32));
    }
    // The saved addresses go in last because unloading and loading both write to these slots.
    std::copy(state.section_addresses.begin(), state.section_addresses.end(), reg.section_addresses.get());
    return true;
}

const std::vector<LoadedSection>& loaded_sections() { return registries().loaded; }

size_t loaded_function_count() { return registries().loaded_functions.size(); }

void reset_for_tests() {
    Registries& reg = registries();
    reg = Registries{};
    // The assignment above freed the array this pointer referred to, so it must not keep the old
    // address.
    section_addresses = nullptr;
    num_patch_code_sections = 0;
}

}  // namespace relux::overlays

using relux::overlays::registries;

extern "C" PhcEntryFunction get_function(int32_t ram) {
    PhcEntryFunction found = relux::overlays::find_function(ram);
    if (found == nullptr) [[unlikely]] {
        std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(ram));
        std::fflush(stdout);
        std::_Exit(1);
    }
    return found;
}

// Take rom 0x1000, size 0x300, ram 0x80100000 and sections at ROM 0x1000 (size 0x200) and 0x1200
// (size 0x100). Both end by 0x1300, so they load at 0x80100000 and 0x80100200. A section that only
// partly overlaps the range is left out.
extern "C" void load_overlays(uint32_t rom, int32_t ram, uint32_t size) {
    const auto sections = relux::overlays::code_sections();
    const uint32_t range_end = rom + size;
    auto first = std::partition_point(sections.begin(), sections.end(),
                                      [&](const SectionTableEntry& e) { return e.rom_addr < rom; });
    // This search needs the section ends to rise along with their starts, which holds for a sorted
    // table without overlaps.
    auto last = std::partition_point(sections.begin(), sections.end(), [&](const SectionTableEntry& e) {
        return static_cast<uint32_t>(e.rom_addr + e.size) <= range_end;
    });
    // The comparison is < because last can lie before first: a request wholly inside one larger
    // section puts first after that section and last at it.
    for (auto it = first; it < last; ++it) {
        relux::overlays::load_overlay(static_cast<size_t>(it - sections.begin()),
                                      static_cast<int32_t>(static_cast<uint32_t>(ram) + (it->rom_addr - rom)));
    }
}

extern "C" void unload_overlays(uint32_t ram, uint32_t size) {
    auto& reg = registries();
    const uint32_t request_end = ram + size;
    size_t position = 0;
    // The position advances only past entries that stay. After an unload the next entry has moved
    // into the same position.
    while (position < reg.loaded.size()) {
        const relux::overlays::LoadedSection entry = reg.loaded[position];
        const SectionTableEntry* section = relux::overlays::code_section(entry.code_section_index);
        const uint32_t start = static_cast<uint32_t>(entry.load_addr);
        const uint32_t end = start + (section != nullptr ? section->size : 0);
        // A request that ends where a section starts does not touch it.
        if (end <= ram || request_end <= start) {
            ++position;
            continue;
        }
        // A section at 0x80100000 of size 0x200 and a request for 0x80100100 of size 0x100 end the
        // process here. An entry without a section has end equal to start and cannot meet either
        // condition after the test above, so section is not null in the message.
        if (start < ram || end > request_end) {
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: "
                         "0x%08X\n  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section->rom_addr, section->size, start, ram, size);
            relux::overlays::exit_with_status_1();
        }
        relux::overlays::unload_entry(position);
    }
}

extern "C" void unload_overlay_by_id(uint32_t id) {
    const int64_t index = relux::overlays::section_of_overlay(id);
    if (index < 0) {
        std::fprintf(stderr, "Overlay id %u names no code section\n", id);
        return;
    }
    // Only the earliest matching load is removed, and the loop stops there because the positions
    // have shifted. A section that is not loaded is passed over silently.
    auto& loaded = registries().loaded;
    for (size_t position = 0; position < loaded.size(); ++position) {
        if (loaded[position].code_section_index == static_cast<uint64_t>(index)) {
            relux::overlays::unload_entry(position);
            return;
        }
    }
}

extern "C" void load_overlay_by_id(uint32_t id, int32_t ram) {
    const int64_t index = relux::overlays::section_of_overlay(id);
    if (index < 0) {
        std::fprintf(stderr, "Overlay id %u names no code section\n", id);
        return;
    }
    // A section loaded elsewhere is unloaded first; ram is its new load address.
    const SectionTableEntry* section = relux::overlays::code_section(static_cast<uint64_t>(index));
    auto& reg = registries();
    // Initialisation and unloading both leave ram_addr in the slot, so a different value means the
    // section was loaded at another address.
    const bool at_home = section->section_number < reg.sections.num_sections && reg.section_addresses &&
                         reg.section_addresses[section->section_number] == static_cast<int32_t>(section->ram_addr);
    if (!at_home) {
        unload_overlay_by_id(id);
    }
    relux::overlays::load_overlay(static_cast<size_t>(index), ram);
}
