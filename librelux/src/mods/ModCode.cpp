// Mod code: the load errors, the API check, the entry patch, native libraries
// and the two code handles.

#include "librelux/src/mods/ModCode.h"

#include "N64Relux/Context.h"
#include "N64Relux/LiveGenerator.h"
#include "corevisor/src/messages/Messages.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/mods/ModHandle.h"
#include "librelux/src/overlays/Overlays.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace relux::mods {

// Loads a mod's code and connects it to the rest of the program. A code handle wraps either a
// prebuilt native library or code translated live from the mod's context, and offers the same
// steps for both: construct it, check that it is good, then fill in imports, section addresses and
// reference symbols. ModHandle maps export and event names to indices and resolves them through
// that handle, with native library exports as a second source. Separate helpers overwrite a
// function's entry with a jump and put the saved bytes back.
std::string error_to_string(CodeModLoadError error) {
    // Indexed by the enumerator's number, so a new error needs its text at the same position here.
    static const char* const texts[] = {
        "Good",
        "Code mod loading internal error",
        "Mod has a symbol file but no binary file",
        "Mod has a binary file but no symbol file",
        "Failed to parse mod symbol file",
        "Dependency is present in mod symbols but not in the manifest",
        "Failed to load offline mod library",
        "Failed to load mod library",
        "Failed to find native export",
        "Failed to rudareile mod",
        "Reference symbol does not exist",
        "Imported function not found",
        "Event for callback not found",
        "Function to be replaced does not exist",
        "Function hooks are currently unavailable in this project",
        "Function to be hooked does not exist",
        "Function is not hookable",
        "Failed to find replacement function",
        "Attempted to replace a function that's been patched by the base relux",
        "Conflicts with other mod",
        "Duplicate exports in mod",
        "Offline rudareiled mod has a function hooked by another mod",
        "Mod DLL does not specify an API version",
        "Mod DLL has an unsupported API version",
    };
    const auto index = static_cast<uint32_t>(error);
    if (index >= std::size(texts))
        return "Unknown error";
    return texts[index];
}

CodeModLoadError validate_api_version(uint32_t version, std::string& error_param) {
    if (version == 1)
        return CodeModLoadError::Good;
    // The parameter stays untouched here, and load_native_library takes an empty version text as
    // the sign to report the file name alone.
    if (version == kNoApiVersion)
        return CodeModLoadError::NoSpecifiedApiVersion;
    error_param = std::to_string(version);
    return CodeModLoadError::UnsupportedApiVersion;
}

// ---- Patching ----

namespace {

// Gives the pages holding [start, start + size) the protection; false when
// the change failed.
bool protect(void* start, std::size_t size, int protection) {
    // The range can straddle a page border. With 4096-byte pages, start 0x1FFA and size 12, first
    // is 0x1000 and last is 0x2000, so 0x2000 bytes change. The size must be at least 1, or last
    // could fall before first.
    const auto page = static_cast<uintptr_t>(getpagesize());
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(start) + size - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(first), last - first + page, protection) == 0;
}

// Writes the bytes with the pages writable meanwhile. A page never stays
// writable: when making it executable again fails it is made read-only.
bool write_code(void* target, const uint8_t* bytes, std::size_t size) {
    // The pages lose execute permission until the write is done, so no thread may run code in them
    // meanwhile. A failed change may have reached part of the range, hence the attempt to restore
    // it.
    if (!protect(target, size, PROT_READ | PROT_WRITE)) {
        protect(target, size, PROT_READ | PROT_EXEC);
        return false;
    }
    std::memcpy(target, bytes, size);
    // Makes the processor fetch the new bytes as instructions instead of stale cached ones, on
    // machines where the two caches are not kept in step.
    __builtin___clear_cache(static_cast<char*>(target), static_cast<char*>(target) + size);
    if (!protect(target, size, PROT_READ | PROT_EXEC)) {
        protect(target, size, PROT_READ);
        return false;
    }
    return true;
}

}  // namespace

// Call this before patch_func on the same target; afterwards it would save the patch instead of
// the original entry.
PatchData save_patch_data(const void* target, const std::string& mod_id) {
    PatchData data;
    std::memcpy(data.bytes, target, kPatchSaveSize);
    data.mod_id = mod_id;
    return data;
}

bool patch_func(void* target, HostFunction replacement) {
    uint8_t bytes[kPatchSize] = {0x48, 0xB8};
    const auto address = reinterpret_cast<uint64_t>(replacement);
    // The address goes in with its least significant byte first: 0x1122334455667788 puts 0x88 in
    // bytes[2] and 0x11 in bytes[9]. As all 64 bits are stored, the replacement may lie at any
    // distance from the target.
    for (int i = 0; i < 8; ++i)
        bytes[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    bytes[10] = 0xFF;
    bytes[11] = 0xE0;
    return write_code(target, bytes, kPatchSize);
}

// The data must come from save_patch_data for this same target, since nothing here compares the
// two.
bool unpatch_func(void* target, const PatchData& data) { return write_code(target, data.bytes, kPatchSaveSize); }

// ---- Native libraries ----

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails the load
    // and not a later call. RTLD_LOCAL keeps its symbols out of the global scope, so several mods
    // can each define "imported_funcs".
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    // A library without this symbol still opens; api_version then keeps its initial value, and
    // validate_api_version judges it later.
    if (const auto* version = static_cast<const uint32_t*>(dlsym(handle, "relux_api_version")))
        api_version = *version;
}

// Function pointers taken from the library may dangle after this, so the object must outlive every
// use of them.
DynamicLibrary::~DynamicLibrary() {
    if (handle != nullptr)
        dlclose(handle);
}

void* DynamicLibrary::get_symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

// ---- Reference symbols ----

namespace {

HostFunction runtime_reference_lookup(uint16_t section_index, uint32_t offset) {
    return relux::overlays::get_func_by_section_index_function_offset(section_index, offset);
}

// Shared by both kinds of code handle. It is never null, because set_reference_lookup turns null
// back into the default; a change affects only later calls of populate_reference_symbols.
ReferenceLookup g_reference_lookup = runtime_reference_lookup;

std::string reference_error(uint16_t section_index, uint32_t offset) {
    char text[64];
    // Both numbers are hexadecimal, though only the offset has a prefix: section 18 and offset 832
    // give "section: 12 func offset: 0x340". The longest text is 37 characters, well inside the
    // buffer.
    std::snprintf(text, sizeof(text), "section: %x func offset: 0x%x", unsigned(section_index), unsigned(offset));
    return text;
}

// The event and import sections of a symbol file.
constexpr uint16_t kEventSection = 0xFFFC;
constexpr uint16_t kImportSection = 0xFFFD;
constexpr uint8_t kMips26Reloc = 4;

}  // namespace

void set_reference_lookup(ReferenceLookup lookup) {
    g_reference_lookup = lookup != nullptr ? lookup : runtime_reference_lookup;
}

// ---- DynamicLibraryCodeHandle ----

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const N64Relux::Context& context, const ModCodeHandleInputs& inputs)
    : library(std::make_unique<DynamicLibrary>(library_path)) {
    // This and the early return in the loop below leave before is_good is assigned, so a handle
    // with a missing function is never marked good here.
    if (!library->good())
        return;
    functions.resize(context.functions.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // An unnamed function is found by its position: the one at index 7 must be exported as
        // "mod_func_7".
        const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
        void* found = library->get_symbol(symbol.c_str());
        if (found == nullptr)
            return;
        functions[i] = reinterpret_cast<HostFunction>(found);
    }
    const auto variable = [this](const char* name) { return library->get_symbol(name); };
    // dlsym returns the address of the variable itself. imported_funcs, reference_symbol_funcs and
    // section_addresses are therefore used as arrays inside the library, while the others are
    // single slots that the constructor writes through.
    imported_funcs = static_cast<HostFunction*>(variable("imported_funcs"));
    reference_symbol_funcs = static_cast<HostFunction*>(variable("reference_symbol_funcs"));
    base_event_index = static_cast<uint32_t*>(variable("base_event_index"));
    relux_trigger_event = static_cast<void**>(variable("relux_trigger_event"));
    get_function = static_cast<void**>(variable("get_function"));
    cop0_status_write = static_cast<void**>(variable("cop0_status_write"));
    cop0_status_read = static_cast<void**>(variable("cop0_status_read"));
    switch_error = static_cast<void**>(variable("switch_error"));
    do_break = static_cast<void**>(variable("do_break"));
    reference_section_addresses = static_cast<int32_t**>(variable("reference_section_addresses"));
    section_addresses = static_cast<int32_t*>(variable("section_addresses"));
    // All eleven variables must be present before the first is written, as each write below
    // dereferences its pointer.
    is_good = imported_funcs && reference_symbol_funcs && base_event_index && relux_trigger_event && get_function &&
              cop0_status_write && cop0_status_read && switch_error && do_break && reference_section_addresses &&
              section_addresses;
    if (!is_good)
        return;
    *base_event_index = inputs.base_event_index;
    *relux_trigger_event = reinterpret_cast<void*>(inputs.relux_trigger_event);
    *get_function = reinterpret_cast<void*>(inputs.get_function);
    *cop0_status_write = reinterpret_cast<void*>(inputs.cop0_status_write);
    *cop0_status_read = reinterpret_cast<void*>(inputs.cop0_status_read);
    *switch_error = reinterpret_cast<void*>(inputs.switch_error);
    *do_break = reinterpret_cast<void*>(inputs.do_break);
    *reference_section_addresses = inputs.reference_section_addresses;
}

DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() = default;

void DynamicLibraryCodeHandle::set_imported_function(std::size_t import_index, GenericFunction function) {
    // std::get throws std::bad_variant_access when the function is of another kind. The index is
    // used unchecked, so it must lie within the library's own array.
    imported_funcs[import_index] = std::get<HostFunction>(function);
}

void DynamicLibraryCodeHandle::set_local_section_address(std::size_t section_index, int32_t address) {
    section_addresses[section_index] = address;
}

CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Relux::Context& context,
                                                                      std::string& error_param) {
    // Slots are numbered by this walk over sections and relocations, and the library must have
    // numbered its calls in the same way. Each matching relocation takes a slot, repeats included:
    // a reference to A, an import, then A again fill slots 0 and 1, both with A.
    std::size_t slot = 0;
    for (const N64Relux::Section& section : context.sections) {
        for (const N64Relux::Reloc& reloc : section.relocs) {
            // Imports and events are skipped without using up a slot; imports arrive through
            // set_imported_function instead.
            if (reloc.type != kMips26Reloc || !reloc.is_reference || reloc.target_section == kEventSection ||
                reloc.target_section == kImportSection)
                continue;
            const HostFunction found = g_reference_lookup(reloc.target_section, reloc.target_offset);
            // Slots filled before a failure keep their values, so a handle that reported an error
            // is only partly connected.
            if (found == nullptr) {
                error_param = reference_error(reloc.target_section, reloc.target_offset);
                return CodeModLoadError::InvalidReferenceSymbol;
            }
            reference_symbol_funcs[slot++] = found;
        }
    }
    return CodeModLoadError::Good;
}

// ---- LiveRudareilerCodeHandle ----

namespace {

void run_hook_entry(uint8_t* rdram, relux_context* ctx, size_t slot) { run_hook(rdram, ctx, slot); }

}  // namespace

LiveRudareilerCodeHandle::LiveRudareilerCodeHandle(const N64Relux::Context& context, const ModCodeHandleInputs& inputs,
                                                   std::unordered_map<std::size_t, std::size_t>&& entry_hooks,
                                                   std::unordered_map<std::size_t, std::size_t>&& return_hooks,
                                                   std::vector<std::size_t>&& section_address_indices, bool regenerated)
    : base_event_index(inputs.base_event_index),
      output(std::make_unique<N64Relux::LiveGeneratorOutput>()),
      section_count(context.sections.size()) {
    // Regenerated code gets no table of its own: it reads the reference section addresses as its
    // local ones, and set_local_section_address then does nothing. Otherwise the new table starts
    // zeroed until the addresses are set.
    if (!regenerated)
        section_addresses = std::make_unique<int32_t[]>(section_count);
    N64Relux::LiveGeneratorInputs live;
    live.base_event_index = inputs.base_event_index;
    live.cop0_status_write = inputs.cop0_status_write;
    live.cop0_status_read = inputs.cop0_status_read;
    live.switch_error = inputs.switch_error;
    live.do_break = inputs.do_break;
    live.get_function = inputs.get_function;
    live.pause_self = corevisor::pause_self;
    live.trigger_event = inputs.relux_trigger_event;
    live.reference_section_addresses = inputs.reference_section_addresses;
    // The generator receives a raw pointer, so the table must live as long as the generated code;
    // the handle owns both.
    live.local_section_addresses = regenerated ? inputs.reference_section_addresses : section_addresses.get();
    live.run_hook = run_hook_entry;
    live.entry_func_hooks = std::move(entry_hooks);
    live.return_func_hooks = std::move(return_hooks);
    live.section_address_indices = std::move(section_address_indices);
    // A call nested too deep ends the program with the translator's report, as
    // a bad jump target does with get_function's.
    live.unit_name = inputs.unit_name;

    N64Relux::LiveGenerator generator(context.functions.size(), live);
    // The translation call needs a stream for its text output, which is not used here.
    std::ostringstream discarded;
    bool translated = true;
    // Functions are translated in context order, which lets get_function_handle use the context's
    // index directly. The loop stops at the first failure, yet finish still runs and the handle
    // ends up not good.
    for (std::size_t i = 0; i < context.functions.size() && translated; ++i)
        translated = N64Relux::rudareile_function_live(generator, context, i, discarded, {}, true);
    *output = generator.finish();
    is_good = translated && output->good;
}

LiveRudareilerCodeHandle::~LiveRudareilerCodeHandle() = default;

void LiveRudareilerCodeHandle::set_imported_function(std::size_t import_index, GenericFunction function) {
    output->populate_import_symbol_jumps(import_index, std::get<HostFunction>(function));
}

void LiveRudareilerCodeHandle::set_local_section_address(std::size_t section_index, int32_t address) {
    // Without an own table, or with an index past the sections of the context, the call is
    // ignored.
    if (section_addresses && section_index < section_count)
        section_addresses[section_index] = address;
}

GenericFunction LiveRudareilerCodeHandle::get_function_handle(std::size_t function_index) {
    // The index is not checked; populate_exports stores indices of the same context, so exported
    // functions match their entries.
    return output->function_entries[function_index];
}

CodeModLoadError LiveRudareilerCodeHandle::populate_reference_symbols(const N64Relux::Context&,
                                                                      std::string& error_param) {
    // The context is not needed here because the output recorded the section and offset of each
    // reference jump. Jumps set before a failed lookup stay set.
    for (std::size_t j = 0; j < output->num_reference_symbol_jumps(); ++j) {
        const N64Relux::ReferenceJumpDetails details = output->get_reference_symbol_jump_details(j);
        const HostFunction found = g_reference_lookup(details.section_index, details.section_offset);
        if (found == nullptr) {
            error_param = reference_error(details.section_index, details.section_offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        output->set_reference_symbol_jump(j, found);
    }
    return CodeModLoadError::Good;
}

// ---- The code parts of a mod's handle ----

ModHandle::~ModHandle() = default;
ModHandle::ModHandle(ModHandle&&) = default;
ModHandle& ModHandle::operator=(ModHandle&&) = default;

std::size_t ModHandle::num_exports() const { return rudareiler_context->exported_funcs.size(); }

std::size_t ModHandle::num_events() const { return rudareiler_context->event_symbols.size(); }

void ModHandle::populate_exports() {
    // emplace does not overwrite, so the first function exported under a repeated name is the one
    // found.
    for (const std::size_t index : rudareiler_context->exported_funcs)
        exports_by_name.emplace(rudareiler_context->functions[index].name, index);
}

void ModHandle::populate_events() {
    // Stores the event's number within this mod; get_global_event_index adds the handle's base to
    // it.
    for (std::size_t i = 0; i < rudareiler_context->event_symbols.size(); ++i)
        events_by_name.emplace(rudareiler_context->event_symbols[i].base.name, i);
}

bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    // The mod's own export wins over a native one of the same name, but only once a code handle
    // exists. Until then the search goes on to the native exports.
    if (const auto found = exports_by_name.find(name); found != exports_by_name.end() && code_handle) {
        out = code_handle->get_function_handle(found->second);
        return true;
    }
    if (const auto found = native_library_exports.find(name); found != native_library_exports.end()) {
        out = found->second;
        return true;
    }
    return false;
}

bool ModHandle::get_global_event_index(const std::string& name, std::size_t& out) const {
    const auto found = events_by_name.find(name);
    if (found == events_by_name.end() || !code_handle)
        return false;
    // With base 40, the mod's third event has local index 2 and global index 42. On failure out is
    // left as it was.
    out = found->second + code_handle->get_base_event_index();
    return true;
}

namespace {

// One component naming a file: no separators, no "." or "..", no control
// characters.
bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // taken for control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& library, std::string& error_param) {
    const std::string file_name = library.name + DynamicLibrary::PlatformExtension;
    // Checked before the path is built, since a name such as "../x" would lead out of the folder.
    if (!is_plain_file_name(library.name)) {
        error_param = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    // The library lies beside the mod, not inside it: for the root "mods/foo", library "bar" is
    // sought in "mods".
    const std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    // Stored before any check, so the library stays open while the handle holds it, even when a
    // later step fails. The stored function pointers depend on that.
    native_library_handles.push_back(std::make_unique<DynamicLibrary>(path));
    const DynamicLibrary& opened = *native_library_handles.back();
    if (!opened.good()) {
        error_param = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    std::string version;
    const CodeModLoadError checked = validate_api_version(opened.api_version, version);
    if (checked != CodeModLoadError::Good) {
        // An unsupported version 3 is reported as the file name followed by ":3".
        error_param = version.empty() ? file_name : file_name + ":" + version;
        return checked;
    }
    for (const std::string& name : library.exports) {
        // The map spans all native libraries of this mod, so two of them cannot export the same
        // name. Exports added before an error remain in it.
        if (native_library_exports.contains(name)) {
            error_param = name;
            return CodeModLoadError::DuplicateExport;
        }
        void* found = opened.get_symbol(name.c_str());
        if (found == nullptr) {
            error_param = library.name + ":" + name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        native_library_exports.emplace(name, reinterpret_cast<HostFunction>(found));
    }
    return CodeModLoadError::Good;
}

}  // namespace relux::mods
