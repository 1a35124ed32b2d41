// Loading a mod's code into a game: the dependency check, and reading,
// placing and relocating its sections with its exports, events and hook
// slots. The mod's symbol file and binary are untrusted: every place written
// is checked against usable guest memory and the mod's own sections.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/ModSymbols.h"
#include "execution/guest/GuestMemory.h"

#include <span>

namespace relux::mods {

// Checks that the mods another mod requires are present and new enough, then copies that mod's
// code into guest memory and registers what it offers. The dependency check records each problem
// it finds in a list, while code loading stops at the first one. Loading parses the symbols into
// the mod's own context, places the sections one after another from the load address, then patches
// words once all final addresses are known. Hook slots and the event count live in ModContext and
// grow from mod to mod; find_hook_slot reads those slots back.
std::string error_to_string(ModLoadError error) {
    switch (error) {
        case ModLoadError::Good:
            return "Good";
        case ModLoadError::InvalidGame:
            return "Invalid game";
        case ModLoadError::MinimumVersionNotMet:
            return "Mod requires a newer version of this project";
        case ModLoadError::MissingDependency:
            return "Missing dependency";
        case ModLoadError::WrongDependencyVersion:
            return "Wrong dependency version";
        case ModLoadError::FailedToLoadCode:
            return "Failed to load mod code";
        case ModLoadError::RomPatchConflict:
            return "ROM patch mod conflict";
        case ModLoadError::InvalidRomPatch:
            return "Invalid ROM patch";
    }
    // Reached only by a value that matches no case, so its number goes into the text: 42 gives
    // "Unknown mod loading error 42".
    return "Unknown mod loading error " + std::to_string(static_cast<int32_t>(error));
}

namespace {

std::string plain_version(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

bool version_below(const Version& present, const Version& required) {
    if (present.major != required.major)
        return present.major < required.major;
    if (present.minor != required.minor)
        return present.minor < required.minor;
    return present.patch < required.patch;
}

constexpr uint8_t kMips32Reloc = 2;
// Sections are followed by at least this much unused memory.
constexpr uint32_t kSectionGap = 0x400;

}  // namespace

void ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors) {
    errors.clear();
    if (mod.manifest.dependencies.empty())
        return;
    // Set as soon as the manifest lists a dependency, even if all of them are optional.
    mod.runtime_toggleable = false;
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional)
            continue;
        const auto found = loaded_mods_by_id.find(dependency.mod_id);
        if (found == loaded_mods_by_id.end()) {
            errors.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& loaded = opened_mods[found->second];
        // The mod depended on is pinned as well, and this happens before its version is compared,
        // so a version error does not undo it.
        loaded.runtime_toggleable = false;
        if (version_below(loaded.manifest.version, dependency.version))
            errors.emplace_back(ModLoadError::WrongDependencyVersion, "requires mod \"" + dependency.mod_id + "\" " +
                                                                          plain_version(dependency.version) + ", got " +
                                                                          plain_version(loaded.manifest.version));
    }
}

// Slots count from 0, so 0 is a real slot and SIZE_MAX stands for a hook that has none.
std::size_t ModContext::find_hook_slot(const HookDefinition& hook) const {
    const auto found = hook_slots.find(hook);
    return found == hook_slots.end() ? SIZE_MAX : found->second;
}

// Parsing must come first, because the checks, the placement and the relocation all read the
// context it fills. Sections are all placed before any word is relocated, since a word may point
// into a later section. The event count and the hook slots change only after the last check, so a
// refused mod takes no slot.
CodeModLoadError ModContext::init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                           ModHandle& mod, int32_t load_address, bool hooks_available,
                                           uint32_t& ram_used, std::string& error_param) {
    bool has_symbols = false;
    bool has_binary = false;
    std::vector<char> symbols;
    std::vector<char> binary;
    if (mod.manifest.file_handle) {
        symbols = mod.manifest.file_handle->read_file("mod_syms.bin", has_symbols);
        binary = mod.manifest.file_handle->read_file("mod_binary.bin", has_binary);
    }
    // Only one file without the other is refused here. With neither, both tests pass and the
    // parser receives two empty spans.
    if (has_symbols && !has_binary)
        return CodeModLoadError::HasSymbolsButNoBinary;
    if (has_binary && !has_symbols)
        return CodeModLoadError::HasBinaryButNoSymbols;

    mod.rudareiler_context = std::make_unique<N64Relux::Context>();
    N64Relux::Context& context = *mod.rudareiler_context;
    const std::span<const uint8_t> symbol_bytes(reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size());
    const std::span<const uint8_t> binary_bytes(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
    if (N64Relux::parse_mod_symbols(symbol_bytes, binary_bytes, section_map, context) != N64Relux::ModSymbolsError::Ok)
        return CodeModLoadError::FailedToParseSymbols;
    // The sections are copied, and the functions translated, from these bytes.
    context.binary.assign(binary_bytes.begin(), binary_bytes.end());
    if (!hooks_available && !context.hooks.empty())
        return CodeModLoadError::HooksUnavailable;
    // Calls into the game are bound by section and offset when the mod links;
    // the context holds no list of game symbols to check them against.
    context.relocatable_references = true;
    context.trust_reference_offsets = true;

    // Cleared so that names from an earlier load of the same handle do not survive into this one.
    mod.exports_by_name.clear();
    mod.events_by_name.clear();
    mod.populate_exports();
    mod.populate_events();

    for (const auto& [name, index] : context.dependencies_by_name) {
        if (name == "." || name == "*")
            continue;
        bool declared = false;
        // The optional flag is not looked at: an optional dependency in the manifest counts as
        // declared too.
        for (const Dependency& dependency : mod.manifest.dependencies)
            declared = declared || dependency.mod_id == name;
        if (!declared)
            return CodeModLoadError::MissingDependencyInManifest;
    }

    // Placement: every copied byte inside usable guest memory, every section's
    // bytes inside the binary.
    mod.section_load_addresses.assign(context.sections.size(), 0);
    // The cast to 32 bits comes before the widening. A load address such as 0x81000000 is negative
    // as int32_t and would otherwise be sign-extended to 0xFFFFFFFF81000000.
    uint64_t running = static_cast<uint32_t>(load_address);
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Relux::Section& section = context.sections[i];
        // A fixed section is not copied and takes no room in the running layout. Its load address
        // equals its link address, so relocations that target it shift by 0.
        if (section.fixed_address) {
            mod.section_load_addresses[i] = section.ram_addr;
            continue;
        }
        const uint64_t length = uint64_t{section.size} + section.bss_size;
        // The sums are made in 64 bits so that they cannot wrap: rom_addr 0xFFFFFFF0 with size
        // 0x20 gives 0x100000010, not 0x10. The 0xFFFFFFFF limit also keeps the casts to uint32_t
        // below from cutting anything off.
        if (uint64_t{section.rom_addr} + section.size > context.binary.size() || running + length > 0xFFFFFFFFull ||
            !phc::guest::in_range(uint32_t(running), uint32_t(length)))
            return CodeModLoadError::FailedToParseSymbols;
        mod.section_load_addresses[i] = uint32_t(running);
        if (section.size != 0)
            phc::guest::write_bytes(rdram, uint32_t(running), context.binary.data() + section.rom_addr, section.size);
        // The bss part has no bytes in the binary; it is zeroed right behind the copied bytes.
        if (section.bss_size != 0)
            phc::guest::fill_bytes(rdram, uint32_t(running) + section.size, 0, section.bss_size);
        // Rounds the end up to 16 bytes, then adds the gap: a section of 0x1234 bytes at
        // 0x81000000 ends at 0x81001234, rounds to 0x81001240, and the next one starts at
        // 0x81001640.
        running = ((running + length + 15) & ~uint64_t{15}) + kSectionGap;
    }

    // 32-bit word relocations, each inside its own section's placed bytes.
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Relux::Section& section = context.sections[i];
        for (const N64Relux::Reloc& reloc : section.relocs) {
            if (reloc.type != kMips32Reloc)
                continue;
            // A word against an import, an event or a game section has nothing
            // to be moved by here: refused, never left at its link-time value.
            if (reloc.is_reference || reloc.target_section >= context.sections.size())
                return CodeModLoadError::FailedToParseSymbols;
            // This wraps when the address lies below the section, so the next test looks at the
            // address itself before relying on the offset. The whole word must fit: with 0x10
            // bytes in the section, offset 0xC is the last one accepted.
            const uint32_t offset = reloc.address - section.ram_addr;
            if (reloc.address < section.ram_addr || uint64_t{offset} + 4 > uint64_t{section.size} + section.bss_size)
                return CodeModLoadError::FailedToParseSymbols;
            const uint32_t place = mod.section_load_addresses[i] + offset;
            if (!phc::guest::in_range(place, 4))
                return CodeModLoadError::FailedToParseSymbols;
            const N64Relux::Section& target = context.sections[reloc.target_section];
            // Unsigned wrap-around makes this right for moves in both directions. A target linked
            // at 0x80001000 and placed at 0x81000000 gives 0x00FFF000, so a stored 0x80001234
            // becomes 0x81000234. Only the guest copy changes; context.binary keeps its link-time
            // words.
            const uint32_t shift = mod.section_load_addresses[reloc.target_section] - target.ram_addr;
            phc::guest::store_u32(rdram, place, phc::guest::load_u32(rdram, place) + shift);
        }
    }

    // Includes the rounding and the gap after the last placed section, so a mod loaded at
    // load_address + ram_used keeps that distance.
    ram_used = uint32_t(running - static_cast<uint32_t>(load_address));
    num_events += context.event_symbols.size();
    for (const N64Relux::FunctionHook& hook : context.hooks) {
        // Bit 0 of the flags is part of the key, so two hooks on one function that differ in that
        // bit get separate slots.
        const HookDefinition definition{hook.game_section_vrom, hook.game_vram, (hook.flags & 1) != 0};
        // The next free slot is the current size of the map. If the definition is already there,
        // emplace changes nothing, so mods that hook the same place share one slot and the
        // numbering has no holes.
        hook_slots.emplace(definition, hook_slots.size());
    }
    (void)error_param;
    return CodeModLoadError::Good;
}

}  // namespace relux::mods
