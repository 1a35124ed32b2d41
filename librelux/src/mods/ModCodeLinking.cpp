// Loading a mod's code, last steps: making its code handle (a native library
// for an offline package, else the live translator), registering its
// functions at their guest addresses, and linking it: reference symbols,
// imports, event callbacks, hooks, section addresses and the replacements
// that patch game functions.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/LiveGenerator.h"
#include "corevisor/src/error_handling/ErrorHandling.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/runtime/Runtime.h"

#include <cstdio>

namespace relux::mods {

namespace {

// The size test comes first so the unsigned subtraction cannot wrap; a text equal to the tail also
// counts as ending with it.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The ROM address is printed without padding and the function address with eight digits, so 0x1000
// and 0x80001234 give "section: 0x1000 func: 0x80001234". The longest result is 36 characters,
// well inside the buffer.
std::string replacement_text(uint32_t section_rom, uint32_t vram) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", unsigned(section_rom), unsigned(vram));
    return text;
}

// One matching entry is enough, so a repeated dependency does no harm. With optional_only set, an
// entry for the same mod that is not marked optional is passed over. Imports ask without that
// restriction, callbacks with it.
bool declares(const ModManifest& manifest, const std::string& id, bool optional_only) {
    for (const Dependency& dependency : manifest.dependencies)
        if (dependency.mod_id == id && (!optional_only || dependency.optional))
            return true;
    return false;
}

// False for an unknown section, for an offset with no function entry, and for an entry whose code
// size is zero. The replacement loop relies on this to refuse a target before its bytes are
// touched.
bool has_mips_code(uint32_t section_rom, uint32_t vram) {
    const auto& sections = relux::overlays::get_vrom_to_section_map();
    const auto section = sections.find(section_rom);
    if (section == sections.end())
        return false;
    FuncEntry entry{};
    // The entry lookup wants an offset within the section: a function at 0x80001234 in a section
    // based at 0x80001000 has offset 0x234.
    const uint32_t offset = vram - relux::overlays::get_section_ram_addr(section->second);
    return relux::overlays::get_func_entry_by_section_index_function_offset(section->second, offset, entry) &&
           entry.code_size != 0;
}

HostFunction lookup_function(int32_t address) { return ::get_function(address); }

}  // namespace

// Needs hook_slots and the mod's section load addresses filled in beforehand, and must succeed
// before resolve_code_dependencies, which uses the code handle made here. Failures past the
// handle's own good() check leave the handle in place, and functions already registered stay
// registered.
CodeModLoadError ModContext::load_mod_code(ModHandle& mod, uint32_t base_event_index, std::string& error_param) {
    N64Relux::Context& context = *mod.rudareiler_context;
    std::unordered_map<std::size_t, std::size_t> entry_hooks;
    std::unordered_map<std::size_t, std::size_t> return_hooks;
    // A game function can be both replaced by this mod and hooked. Its entry will jump to the
    // replacement, so the hooks have to be built into the replacement's code. With an entry hook
    // in slot 3 and a return hook in slot 5, replacement function 7 yields entry_hooks[7] = 3 and
    // return_hooks[7] = 5.
    for (const N64Relux::FunctionReplacement& replacement : context.replacements) {
        for (const bool at_return : {false, true}) {
            const auto found = hook_slots.find({replacement.game_section_vrom, replacement.game_vram, at_return});
            if (found == hook_slots.end())
                continue;
            (at_return ? return_hooks : entry_hooks)[replacement.func_index] = found->second;
            // The mark is set before the offline check below, so it stays even when that check
            // refuses the mod.
            if (found->second < processed_hook_slots.size())
                processed_hook_slots[found->second] = true;
        }
    }

    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.relux_trigger_event = relux_trigger_event;
    inputs.get_function = lookup_function;
    inputs.cop0_status_write = ::cop0_status_write;
    inputs.cop0_status_read = ::cop0_status_read;
    inputs.switch_error = ::switch_error;
    inputs.do_break = ::do_break;
    inputs.reference_section_addresses = ::section_addresses;
    inputs.unit_name = "mod " + mod.manifest.mod_id;

    const std::filesystem::path& root = mod.manifest.mod_root_path;
    // The file name alone picks the form of the code; everything without this ending goes to the
    // live translator.
    if (ends_with(root.filename().string(), ".offline.nlm")) {
        // Hooks on replacements are handed over only when code is translated live. A library
        // translated ahead of time has no place to receive them, so the mod is refused before the
        // library is opened.
        if (!entry_hooks.empty() || !return_hooks.empty())
            return CodeModLoadError::OfflineModHooked;
        std::filesystem::path library_path = root;
        // Only the last extension is swapped: "foo.offline.nlm" looks for "foo.offline.so" in the
        // same folder.
        library_path.replace_extension(DynamicLibrary::PlatformExtension);
        mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, inputs);
        // good() has to be asked before anything else is read from the handle; a handle that
        // failed is dropped so that the mod does not keep it.
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            error_param = library_path.string();
            return CodeModLoadError::FailedToLoadOfflineLibrary;
        }
        std::string version;
        const CodeModLoadError checked = validate_api_version(mod.code_handle->get_api_version(), version);
        if (checked != CodeModLoadError::Good) {
            const std::string file_name = library_path.filename().string();
            // A library without a version is reported as "foo.offline.so", one with the
            // unsupported version 2 as "foo.offline.so:2".
            error_param = version.empty() ? file_name : file_name + ":" + version;
            return checked;
        }
    } else {
        // Both hook maps are moved away here and must not be read afterwards. The final false
        // tells the handle that this is a mod's own code and not a regenerated game function.
        mod.code_handle = std::make_unique<LiveRudareilerCodeHandle>(
            context, inputs, std::move(entry_hooks), std::move(return_hooks), std::vector<std::size_t>{}, false);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            error_param.clear();
            return CodeModLoadError::FailedToRudareile;
        }
    }

    // The first library that fails ends the load before any of the mod's functions is registered
    // at a guest address.
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        const CodeModLoadError loaded = mod.load_native_library(library, error_param);
        if (loaded != CodeModLoadError::Good)
            return loaded;
    }

    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const N64Relux::Function& function = context.functions[i];
        // The address computation indexes both tables with this section number, so it must lie
        // inside each of them.
        if (function.section_index >= context.sections.size() ||
            function.section_index >= mod.section_load_addresses.size())
            return CodeModLoadError::FailedToParseSymbols;
        // Moves the function from its link address to where its section was loaded: 0x80801040 in
        // a section linked at 0x80801000 and loaded at 0x81200000 becomes 0x81200040.
        const uint32_t address = function.vram - context.sections[function.section_index].ram_addr +
                                 mod.section_load_addresses[function.section_index];
        relux::overlays::add_loaded_function(int32_t(address),
                                             std::get<HostFunction>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// Runs the links in a fixed order and returns at the first failure, with error_param naming the
// culprit. Nothing done before that point is undone here: callbacks, hooks and patches already
// made remain for the caller to deal with.
CodeModLoadError ModContext::resolve_code_dependencies(
    ModHandle& mod, std::size_t mod_index,
    const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction>& base_patched_funcs,
    std::string& error_param) {
    N64Relux::Context& context = *mod.rudareiler_context;
    ModCodeHandle& code = *mod.code_handle;
    if (const CodeModLoadError bound = code.populate_reference_symbols(context, error_param);
        bound != CodeModLoadError::Good)
        return bound;

    // Turns the name-to-index map around so that imports and events, which store only an index,
    // can find their dependency's name: {"*": 0, "foo": 1} becomes ["*", "foo"].
    std::vector<std::string> dependency_names(context.dependencies_by_name.size());
    for (const auto& [name, index] : context.dependencies_by_name)
        if (index < dependency_names.size())
            dependency_names[index] = name;
    const auto dependency_name = [&](std::size_t index) {
        return index < dependency_names.size() ? dependency_names[index] : std::string();
    };

    for (std::size_t i = 0; i < context.import_symbols.size(); ++i) {
        const N64Relux::ImportSymbol& import = context.import_symbols[i];
        const std::string d = dependency_name(import.dependency_index);
        const std::string& name = import.base.name;
        GenericFunction function;
        bool found = false;
        // The name "." stands for the mod itself and "*" for the base program; other names are mod
        // IDs, looked up among the loaded mods first.
        if (d == ".") {
            found = mod.get_export_function(name, function);
        } else if (d == "*") {
            if (const HostFunction base = relux::overlays::get_base_export(name)) {
                function = base;
                found = true;
            } else if (const relux::overlays::ExtNativeFunction extended = relux::overlays::get_ext_base_export(name)) {
                // An extended export takes an extra argument, which a plain host function cannot
                // receive. The shim supplies the mod's index as that argument, and shim_functions
                // keeps it alive because the mod's code holds only a bare pointer to it.
                shim_functions.push_back(std::make_unique<N64Relux::ShimFunction>(extended, mod_index));
                function = shim_functions.back()->func;
                found = true;
            }
        } else if (const auto loaded = loaded_mods_by_id.find(d); loaded != loaded_mods_by_id.end()) {
            found = opened_mods[loaded->second].get_export_function(name, function);
        } else if (declares(mod.manifest, d, false)) {
            // The dependency is declared but not loaded, so linking succeeds and only a call to
            // the import is fatal. Import index and mod index share one argument: import 3 of mod
            // 5 is 0x0000000300000005, which unmet_dependency_handler splits again.
            const uint64_t argument = (uint64_t{i} << 32) | uint32_t(mod_index);
            shim_functions.push_back(std::make_unique<N64Relux::ShimFunction>(unmet_dependency_handler, argument));
            function = shim_functions.back()->func;
            found = true;
        } else {
            error_param = "Failed to find import dependency while loading code: " + d;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            error_param = d + ":" + name;
            return CodeModLoadError::InvalidImport;
        }
        code.set_imported_function(i, function);
    }

    for (const N64Relux::EventCallbackBinding& callback : context.callbacks) {
        const HostFunction function = std::get<HostFunction>(code.get_function_handle(callback.function_index));
        if (callback.dependency_event_index >= context.dependency_events.size())
            return CodeModLoadError::FailedToParseSymbols;
        const N64Relux::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string d = dependency_name(event.dependency_index);
        std::size_t global = 0;
        bool found = false;
        if (d == ".") {
            found = mod.get_global_event_index(event.event_name, global);
        } else if (d == "*") {
            const uint64_t index = relux::overlays::get_base_event_index(event.event_name);
            // The base lookup reports an unknown event as all ones; the converted index is then
            // meaningless and is not used, since found stays false.
            found = index != uint64_t(-1);
            global = std::size_t(index);
        } else if (const auto loaded = loaded_mods_by_id.find(d); loaded != loaded_mods_by_id.end()) {
            found = opened_mods[loaded->second].get_global_event_index(event.event_name, global);
        } else if (declares(mod.manifest, d, true)) {
            // A callback on an absent optional mod is simply dropped, as there is no event index
            // to register it under. An import differs: its slot needs some function, because the
            // mod's code may call it.
            continue;
        } else {
            error_param = "Failed to find callback dependency while loading code: " + d;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            error_param = d + ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(global, mod_index, function);
    }

    for (const N64Relux::FunctionHook& hook : context.hooks) {
        // Bit 0 of the flags selects the return position, which has a slot separate from the
        // entry. Slots are only looked up here, so the position must have been given one earlier.
        const auto slot = hook_slots.find({hook.game_section_vrom, hook.game_vram, (hook.flags & 1) != 0});
        if (slot == hook_slots.end()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        register_hook(slot->second, mod_index, std::get<HostFunction>(code.get_function_handle(hook.func_index)));
    }

    // These are the same load addresses load_mod_code used to register the functions, so the
    // code's own address references agree with the guest lookup.
    for (std::size_t i = 0; i < context.sections.size() && i < mod.section_load_addresses.size(); ++i)
        code.set_local_section_address(i, int32_t(mod.section_load_addresses[i]));

    // Patching comes last, so a mod that fails on an import, callback or hook has not yet altered
    // a game function.
    for (const N64Relux::FunctionReplacement& replacement : context.replacements) {
        const HostFunction target = relux::overlays::get_func_by_section_rom_function_vram(
            replacement.game_section_vrom, replacement.game_vram);
        // A routine the engine implements itself has no MIPS code: its entry
        // is engine code that a patch must not overwrite.
        if (target == nullptr || !has_mips_code(replacement.game_section_vrom, replacement.game_vram)) {
            error_param = replacement_text(replacement.game_section_vrom, replacement.game_vram);
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        // Bit 0 of the flags lets a replacement take over a function the base program has already
        // patched; without it that is a conflict.
        if ((replacement.flags & 1) == 0 && base_patched_funcs.contains(target)) {
            error_param = replacement_text(replacement.game_section_vrom, replacement.game_vram);
            return CodeModLoadError::BasePatchConflict;
        }
        // The flag does not help here: a function takes one mod replacement at most. A second
        // replacement of the same function within one mod also ends here, and the error then names
        // that mod itself.
        if (const auto patched = patched_funcs.find(target); patched != patched_funcs.end()) {
            error_param = patched->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        void* entry = reinterpret_cast<void*>(target);
        // The original bytes must be copied before patch_func overwrites them, or the function
        // could not be restored.
        PatchData saved = save_patch_data(entry, mod.manifest.mod_id);
        if (!patch_func(entry, std::get<HostFunction>(code.get_function_handle(replacement.func_index)))) {
            error_param = "Failed to patch " + replacement_text(replacement.game_section_vrom, replacement.game_vram);
            return CodeModLoadError::InternalError;
        }
        // Recorded only after the patch succeeded, so each entry added here belongs to a function
        // that really was changed.
        patched_funcs.emplace(target, std::move(saved));
    }
    return CodeModLoadError::Good;
}

// When it returns false, both strings are left as they were. When it returns true, dependency_id
// may still be empty, if no dependency name carries the import's index.
bool ModContext::get_mod_import_info(std::size_t mod_index, std::size_t import_index, std::string& function_name,
                                     std::string& dependency_id) const {
    if (mod_index >= opened_mods.size() || !opened_mods[mod_index].rudareiler_context)
        return false;
    const N64Relux::Context& context = *opened_mods[mod_index].rudareiler_context;
    if (import_index >= context.import_symbols.size())
        return false;
    const N64Relux::ImportSymbol& import = context.import_symbols[import_index];
    function_name = import.base.name;
    dependency_id.clear();
    for (const auto& [name, index] : context.dependencies_by_name)
        if (index == import.dependency_index)
            dependency_id = name;
    return true;
}

// Reached through the shim of an import whose mod is not loaded; it reports the call and then ends
// the process.
void unmet_dependency_handler(uint8_t*, relux_context*, uint64_t argument) {
    const std::size_t mod_index = std::size_t(argument & 0xFFFFFFFF);
    const std::size_t import_index = std::size_t(argument >> 32);
    std::string display_name;
    std::string function_name;
    std::string dependency_id;
    {
        // The lock covers only the copying of the names, so it is not held while the message box
        // is open. If the context is already gone, the names stay empty and the error is still
        // shown.
        std::lock_guard lock(mod_context_mutex);
        if (mod_context) {
            if (mod_index < mod_context->num_opened_mods())
                display_name = mod_context->get_mod_display_name(mod_index);
            mod_context->get_mod_import_info(mod_index, import_index, function_name, dependency_id);
        }
    }
    const std::string text = "Fatal error in mod \"" + display_name + "\": Called function \"" + function_name +
                             "\" in unmet optional dependency \"" + dependency_id + "\".\n";
    corevisor::error_handling::message_box(text.c_str());
    corevisor::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
}

}  // namespace relux::mods
