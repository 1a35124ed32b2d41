#pragma once
// A mod's code once loaded: the errors of loading it, the API version check
// of native code, the native libraries it opens, the two forms its code
// takes (a native library translated ahead of time, or the mod's MIPS
// translated live) behind one interface, and the 12-byte patch that sends a
// game function's host entry to a replacement. Everything here runs on the
// thread that loads mods, before any game or mod code runs; nothing takes a
// lock, prints or ends the process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "execution/guest/Context.h"

namespace N64Relux {
class Context;
struct LiveGeneratorOutput;
}  // namespace N64Relux

namespace relux::mods {

// The host signature of every game and mod function.
using HostFunction = void (*)(uint8_t* rdram, relux_context* ctx);
using GenericFunction = std::variant<HostFunction>;

enum class CodeModLoadError : uint32_t {
    Good = 0,
    InternalError = 1,
    HasSymbolsButNoBinary = 2,
    HasBinaryButNoSymbols = 3,
    FailedToParseSymbols = 4,
    MissingDependencyInManifest = 5,
    FailedToLoadOfflineLibrary = 6,
    FailedToLoadNativeLibrary = 7,
    FailedToFindNativeExport = 8,
    FailedToRudareile = 9,
    InvalidReferenceSymbol = 10,
    InvalidImport = 11,
    InvalidCallbackEvent = 12,
    InvalidFunctionReplacement = 13,
    HooksUnavailable = 14,
    InvalidHook = 15,
    CannotBeHooked = 16,
    FailedToFindReplacement = 17,
    BasePatchConflict = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoSpecifiedApiVersion = 22,
    UnsupportedApiVersion = 23,
};
// The error's text; "Unknown error" for a value past the last.
std::string error_to_string(CodeModLoadError error);

// The API version a library without `relux_api_version` reports.
inline constexpr uint32_t kNoApiVersion = 0xFFFFFFFF;
// 1 is Good; kNoApiVersion is NoSpecifiedApiVersion; any other value is
// UnsupportedApiVersion with the number in decimal as error_param.
CodeModLoadError validate_api_version(uint32_t version, std::string& error_param);

// ---- Hook slots ----

// A hooked position: the game section's ROM address, the function's N64
// address and whether the hook runs at its return instead of its entry. Every
// distinct position owns one hook slot, shared by all mods that hook it.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    bool operator==(const HookDefinition&) const = default;
};
struct HookDefinitionHash {
    std::size_t operator()(const HookDefinition& hook) const {
        return std::size_t((uint64_t{hook.section_rom} << 32) | hook.function_vram | uint64_t{hook.at_return});
    }
};

// ---- Patching a game function ----

// How many bytes patch_func writes and unpatch_func restores.
inline constexpr std::size_t kPatchSize = 12;
inline constexpr std::size_t kPatchSaveSize = 16;

// A patched game function's first bytes as they were, and the mod whose
// replacement patched it.
struct PatchData {
    uint8_t bytes[kPatchSaveSize] = {};
    std::string mod_id;
};
// Copies the function's first kPatchSaveSize bytes.
PatchData save_patch_data(const void* target, const std::string& mod_id);
// Writes "mov rax, replacement; jmp rax" over the target's first 12 bytes,
// with the pages that hold them writable meanwhile and executable after.
// False when a protection change failed: then the target is unchanged and
// its pages are left as executable as the change allows, never writable.
bool patch_func(void* target, HostFunction replacement);
// Copies the saved 16 bytes back the same way; false on a failed protection
// change.
bool unpatch_func(void* target, const PatchData& data);

// ---- Native libraries ----

// One library opened with the dynamic loader (all symbols bound at once,
// local to it). A handle that did not open is null.
class DynamicLibrary {
public:
    static constexpr const char* PlatformExtension = ".so";

    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool good() const { return handle != nullptr; }
    // The symbol's address, or null.
    void* get_symbol(const char* name) const;
    // `relux_api_version`, or kNoApiVersion without it.
    uint32_t api_version = kNoApiVersion;

private:
    void* handle = nullptr;
};

// ---- The two forms of mod code ----

// What the loader gives a code handle.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*relux_trigger_event)(uint8_t* rdram, relux_context* ctx, uint32_t event_index) = nullptr;
    HostFunction (*get_function)(int32_t guest_address) = nullptr;
    void (*cop0_status_write)(relux_context* ctx, uint64_t value) = nullptr;
    uint64_t (*cop0_status_read)(relux_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t jump_address, uint32_t table_address) = nullptr;
    void (*do_break)(uint32_t instruction_address) = nullptr;
    int32_t* reference_section_addresses = nullptr;
    // Names the code ("mod ID") in the report of a call nested too deep.
    std::string unit_name;
};

// The lookup of a game function by section and offset the handles bind
// reference symbols with (default: the runtime's section tables). Tests.
using ReferenceLookup = HostFunction (*)(uint16_t section_index, uint32_t offset);
void set_reference_lookup(ReferenceLookup lookup);

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual uint32_t get_api_version() = 0;
    virtual void set_imported_function(std::size_t import_index, GenericFunction function) = 0;
    // Binds every call from mod code into a game function; InvalidReferenceSymbol
    // with "section: S func offset: 0xO" (lower-case hexadecimal) for one the
    // game does not have.
    virtual CodeModLoadError populate_reference_symbols(const N64Relux::Context& context, std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(std::size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(std::size_t function_index) = 0;
};

// A mod translated ahead of time: one symbol per mod function (its name, or
// "mod_func_<index>"), `relux_api_version` and eleven variables the handle
// fills before any of the library's code runs.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Relux::Context& context,
                             const ModCodeHandleInputs& inputs);
    ~DynamicLibraryCodeHandle() override;
    bool good() override { return is_good && library->good(); }
    uint32_t get_api_version() override { return library->api_version; }
    void set_imported_function(std::size_t import_index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Relux::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override { return *base_event_index; }
    void set_local_section_address(std::size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(std::size_t function_index) override { return functions[function_index]; }

private:
    bool is_good = false;
    std::unique_ptr<DynamicLibrary> library;
    std::vector<HostFunction> functions;
    HostFunction* imported_funcs = nullptr;
    HostFunction* reference_symbol_funcs = nullptr;
    uint32_t* base_event_index = nullptr;
    void** relux_trigger_event = nullptr;
    void** get_function = nullptr;
    void** cop0_status_write = nullptr;
    void** cop0_status_read = nullptr;
    void** switch_error = nullptr;
    void** do_break = nullptr;
    int32_t** reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
};

// A mod's MIPS (or a game function regenerated with hooks) translated into
// host code while the mods load.
class LiveRudareilerCodeHandle final : public ModCodeHandle {
public:
    LiveRudareilerCodeHandle(const N64Relux::Context& context, const ModCodeHandleInputs& inputs,
                             std::unordered_map<std::size_t, std::size_t>&& entry_hooks,
                             std::unordered_map<std::size_t, std::size_t>&& return_hooks,
                             std::vector<std::size_t>&& section_address_indices, bool regenerated);
    ~LiveRudareilerCodeHandle() override;
    bool good() override { return is_good; }
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(std::size_t import_index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Relux::Context& context, std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index; }
    void set_local_section_address(std::size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(std::size_t function_index) override;

private:
    uint32_t base_event_index = 0;
    std::unique_ptr<N64Relux::LiveGeneratorOutput> output;
    bool is_good = false;
    std::unique_ptr<int32_t[]> section_addresses;
    std::size_t section_count = 0;
};

}  // namespace relux::mods
