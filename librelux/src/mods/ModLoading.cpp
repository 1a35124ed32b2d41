// Loading the enabled mods into a starting game, and unloading them: the
// mods are taken in the player's order, checked against the program version,
// one ROM patch is applied, dependencies are checked, and every code mod is
// placed, loaded and linked. Any failure unloads what was done and returns
// the whole list of problems of the stage that found them.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/LiveGenerator.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/patcher/Patcher.h"

#include <algorithm>
#include <cstdio>

namespace relux::mods {

namespace {

// Compares field by field, and the first field that differs decides: 1.2.9 against a required
// 1.3.0 is below, because 2 < 3 settles it before the patch numbers are looked at. Equal versions
// are not below, so a mod that asks for exactly the running version passes.
bool version_below_signed(const Version& present, const Version& required) {
    if (present.major != required.major)
        return present.major < required.major;
    if (present.minor != required.minor)
        return present.minor < required.minor;
    return present.patch < required.patch;
}

// Joins the kind's text and its detail with a bare colon, and leaves the colon out when the detail
// is empty, so an error without a detail ends cleanly.
std::string code_error_text(CodeModLoadError error, const std::string& param) {
    return param.empty() ? error_to_string(error) : error_to_string(error) + ":" + param;
}

}  // namespace

// First stage of a load, run once for each chosen mod. The version check comes before the content
// callbacks, so a mod that needs a newer program never has its on_enabled called. On failure
// error_param holds the version the mod asks for.
ModLoadError ModContext::load_mod(ModHandle& mod, std::string& error_param) {
    mod.section_load_addresses.clear();
    if (version_below_signed(relux::get_project_version(), mod.manifest.minimum_relux_version)) {
        error_param = mod.manifest.minimum_relux_version.to_string();
        return ModLoadError::MinimumVersionNotMet;
    }
    // An id past the registered types, or a type without a callback, is passed over and is no
    // error.
    for (const ModContentTypeId type : mod.content_types)
        if (type < content_types.size() && content_types[type].on_enabled != nullptr)
            content_types[type].on_enabled(*this, mod);
    return ModLoadError::Good;
}

std::vector<ModLoadErrorDetails> ModContext::load_mods(const relux::GameEntry& game_entry,
                                                       const std::string& game_mode_id, uint8_t* rdram,
                                                       int32_t load_address, uint32_t& ram_used) {
    std::vector<ModLoadErrorDetails> errors;
    ram_used = 0;
    num_events = relux::overlays::num_base_events();
    loaded_code_mods.clear();

    std::vector<uint8_t> decompressed;
    std::span<const uint8_t> rom = relux::get_rom();
    // For a compressed game rom views the local buffer, which therefore has to live until the
    // function ends. Without a decompression routine the buffer stays empty, and so does rom;
    // init_mod_code is told about that through its !rom.empty() argument.
    if (game_entry.has_compressed_code) {
        if (game_entry.decompression_routine != nullptr)
            decompressed = game_entry.decompression_routine(rom);
        rom = decompressed;
    }
    const auto base_patched = relux::overlays::get_base_patched_funcs();

    const auto game = registered_game_ids.find(game_entry.mod_game_id);
    if (game == registered_game_ids.end()) {
        errors.emplace_back(game_entry.mod_game_id, ModLoadError::InvalidGame, "");
        return errors;
    }
    // A load whose mods patched nothing still counts as loaded.
    if (!patched_funcs.empty() || active_game != SIZE_MAX) {
        std::printf("Mods already loaded!\n");
        return {};
    }
    const std::unordered_map<uint32_t, uint16_t>& section_map = relux::overlays::get_vrom_to_section_map();
    // Common exit of every later stage: it undoes what has been done so far and hands back the
    // collected errors. It is defined after the check for an earlier load, as using it there would
    // unload the mods of the running game.
    const auto fail = [&] {
        unload_mods();
        return errors;
    };

    // Mods are taken in the order they were opened; the player's mod order
    // only arranges the menu, so which of two patch mods wins stays fixed.
    std::vector<std::size_t> mods_to_load;
    for (std::size_t index = 0; index < opened_mods.size(); ++index) {
        ModHandle& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        if (!mod.is_for_game(game->second) || (!enabled_mods.contains(id) && !auto_enabled_mods.contains(id)))
            continue;
        // A custom game mode takes part only when it is the mode being started; mods of the
        // ordinary kind pass here whatever game_mode_id is.
        if (mod.manifest.custom_gamemode && id != game_mode_id)
            continue;
        mods_to_load.push_back(index);
        // The value is a position in opened_mods, so that list must keep its order while the mods
        // are loaded.
        loaded_mods_by_id[id] = index;
        std::printf("Loading mod %s\n", id.c_str());
        std::string param;
        const ModLoadError result = load_mod(mod, param);
        // The loop goes on after a failure, so one attempt reports each mod that did not pass
        // instead of only the first.
        if (result != ModLoadError::Good)
            errors.emplace_back(id, result, param);
    }
    if (!errors.empty())
        return fail();

    // The first patch mod in opening order keeps the ROM and each further one gets an error naming
    // it. With patch mods A, B and C the list has two entries, for B and for C, both saying they
    // conflict with A.
    const ModHandle* patch_mod = nullptr;
    for (const std::size_t index : mods_to_load) {
        const ModHandle& mod = opened_mods[index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id) ==
            mod.content_types.end())
            continue;
        if (patch_mod == nullptr)
            patch_mod = &mod;
        else
            errors.emplace_back(mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                                "conflicts with " + patch_mod->manifest.display_name);
    }
    if (!errors.empty())
        return fail();
    if (patch_mod != nullptr) {
        bool exists = false;
        std::vector<char> patch;
        // A mod without a container leaves exists false and ends in the same error as a patch that
        // cannot be read.
        if (patch_mod->manifest.file_handle)
            patch = patch_mod->manifest.file_handle->read_file("patch.bps", exists);
        if (!exists) {
            errors.emplace_back(patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch, "Internal error");
            return fail();
        }
        std::vector<uint8_t> patched;
        const std::span<const uint8_t> patch_bytes(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
        // The result goes to a separate buffer, and the ROM is replaced only on success, so a
        // patch that fails leaves the current contents in place.
        if (relux::patcher::patch_rom(relux::get_rom(), patch_bytes, patched) != relux::patcher::PatchResult::Success) {
            errors.emplace_back(patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch, "");
            return fail();
        }
        relux::set_rom_contents(std::move(patched));
        // The view taken at the start refers to the ROM as it was before set_rom_contents, so it
        // has to be fetched again.
        if (!game_entry.has_compressed_code)
            rom = relux::get_rom();
    }

    // By now loaded_mods_by_id has an entry for each mod of this load, including those opened
    // later than the one being checked. One mod may add several problems.
    for (const std::size_t index : mods_to_load) {
        std::vector<std::pair<ModLoadError, std::string>> problems;
        check_dependencies(opened_mods[index], problems);
        for (auto& [error, text] : problems)
            errors.emplace_back(opened_mods[index].manifest.mod_id, error, std::move(text));
    }
    if (!errors.empty())
        return fail();

    // Sized by opened_mods because it is indexed with the same positions as loaded_code_mods.
    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    for (const std::size_t index : loaded_code_mods) {
        ModHandle& mod = opened_mods[index];
        // Read before init_mod_code runs, since this count is the index at which the mod's own
        // events begin: with 40 events so far, its base index is 40.
        const std::size_t first_event = num_events;
        uint32_t added = 0;
        std::string param;
        const CodeModLoadError result =
            init_mod_code(rdram, section_map, mod, load_address, !rom.empty(), added, param);
        if (result != CodeModLoadError::Good) {
            errors.emplace_back(mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(result, param));
            continue;
        }
        ram_used += added;
        // Each mod is placed right behind the one before it. The sum is made unsigned because
        // addresses from 0x80000000 up are negative as int32_t: 0x80400000 plus 0x1000 gives
        // 0x80401000 without signed arithmetic that could overflow.
        load_address = int32_t(uint32_t(load_address) + added);
        base_event_indices[index] = uint32_t(first_event);
    }
    if (!errors.empty())
        return fail();

    // The tables are sized from the totals, so this waits until the placing loop has gone through
    // all code mods.
    setup_events(num_events);
    setup_hooks(hook_slots.size());
    reset_processed_hook_slots();

    for (const std::size_t index : loaded_code_mods) {
        std::string param;
        const CodeModLoadError result = load_mod_code(opened_mods[index], base_event_indices[index], param);
        if (result != CodeModLoadError::Good)
            errors.emplace_back(opened_mods[index].manifest.mod_id, ModLoadError::FailedToLoadCode,
                                code_error_text(result, param));
    }
    if (!errors.empty())
        return fail();
    // Linking has a loop of its own so that the code of each mod is loaded before the first one is
    // linked, whichever of two dependent mods comes first.
    for (const std::size_t index : loaded_code_mods) {
        std::string param;
        const CodeModLoadError result = resolve_code_dependencies(opened_mods[index], index, base_patched, param);
        if (result != CodeModLoadError::Good)
            errors.emplace_back(opened_mods[index].manifest.mod_id, ModLoadError::FailedToLoadCode,
                                code_error_text(result, param));
    }
    if (!errors.empty())
        return fail();

    std::vector<std::pair<HookDefinition, std::size_t>> unprocessed;
    for (const auto& [definition, slot] : hook_slots) {
        // The type is set for each slot, while only slots not yet processed go on to regeneration.
        set_hook_type(slot, definition.at_return);
        if (!is_hook_slot_processed(slot))
            unprocessed.emplace_back(definition, slot);
    }
    if (!unprocessed.empty()) {
        // Orders by section and then by function address, which brings hooks on the same function
        // next to each other. An entry hook and a return hook of one function compare equal, so
        // their order between themselves is not fixed.
        std::sort(unprocessed.begin(), unprocessed.end(), [](const auto& a, const auto& b) {
            return a.first.section_rom != b.first.section_rom ? a.first.section_rom < b.first.section_rom
                                                              : a.first.function_vram < b.first.function_vram;
        });
        errors = regenerate_with_hooks(unprocessed, section_map, base_patched, rom);
        if (!errors.empty())
            return fail();
    }
    finish_event_setup(*this);
    finish_hook_setup(*this);
    // Set last, so only a load that passed each stage counts as active; unload_mods puts SIZE_MAX
    // back.
    active_game = game->second;
    return {};
}

// Also called halfway through a load by its failure exit, so it has to cope with any of these
// tables being empty. The opened mods stay in opened_mods.
void ModContext::unload_mods() {
    // Regenerated functions too: left patched, their hook slots would be gone.
    for (auto it = regenerated_patches.rbegin(); it != regenerated_patches.rend(); ++it)
        unpatch_func(it->first, it->second);
    regenerated_patches.clear();
    for (const auto& [function, data] : patched_funcs)
        unpatch_func(reinterpret_cast<void*>(function), data);
    patched_funcs.clear();
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    shim_functions.clear();
    reset_events();
    reset_hooks();
    num_events = relux::overlays::num_base_events();
    active_game = SIZE_MAX;
}

}  // namespace relux::mods
