#pragma once
// The engine's side of the game module boundary: finds the module file, opens it
// with the dynamic loader, checks the record its one export returns, validates the
// record's identity values, initialises, shuts down and closes it. Refusals come
// back as a LoadStatus with a message; the loader never prints or exits.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "execution/abi/ModuleAbi.h"

namespace phc::module {

// The corpus digest of the game sources this engine was built with: what
// validate's expected_corpus_digest should be for the module of the same tree.
uint64_t expected_corpus_digest();
// The whole SHA-256 of the same corpus, in lower-case hexadecimal (the digest
// above is its first eight bytes).
const char* expected_corpus_sha256();

enum class LoadStatus : uint32_t {
    Success = 0,
    FileNotFound = 1,
    DynamicLinkerError = 2,
    MissingExport = 3,
    NullApi = 4,
    InvalidMagic = 5,
    UnsupportedAbi = 6,
    ModuleTooOld = 7,
    ModuleTooNew = 8,
    StructTooSmall = 9,
    WrongRom = 10,
    WrongGame = 11,
    CorpusMismatch = 12,
    MissingFunctionPointers = 13,
    InitFailed = 14,
};

// The fixed text of a status; "Unknown load status" above InitFailed.
const char* status_string(LoadStatus status);

inline constexpr const char* kModuleFileName = "PowderhopCrewGame.so";
inline constexpr const char* kModulesFolder = "modules";
inline constexpr const char* kGameFolder = "powderhopcrew-us";
inline constexpr const char* kBuildFolder = "build";
inline constexpr const char* kModuleEnvironmentVariable = "PHC_GAME_MODULE";

// One game module: Empty, Loaded (record accepted) or Initialised (init has run
// and shutdown is owed). Movable, not copyable; used from one thread at a time.
class GameModule {
public:
    GameModule() = default;
    ~GameModule();
    GameModule(GameModule&& other) noexcept;
    GameModule& operator=(GameModule&& other) noexcept;
    GameModule(const GameModule&) = delete;
    GameModule& operator=(const GameModule&) = delete;

    // Shuts the module down when it was initialised, closes the library and
    // withdraws every game function registration that points into it.
    void unload();

    // Unloads whatever was loaded, then opens `file` and checks its record; every
    // refusal closes the library again and leaves this object Empty. A file that
    // is not a regular file, belongs to another account (root aside) or is
    // writable by group or others is refused (DynamicLinkerError) unopened.
    LoadStatus load(const std::filesystem::path& file, std::string& message);

    // Compares the record's identity values with the engine's expectations, in
    // the order ROM, game, corpus; a zero (or null) expectation skips its
    // comparison, and a record without the value an expectation names fails it.
    // The module stays loaded.
    bool validate(uint64_t expected_rom_hash, const char* expected_game_id, std::string& message,
                  uint64_t expected_corpus_digest = 0, LoadStatus* status_out = nullptr) const;

    // Calls the module's init callback with the engine record (the call may repeat).
    bool initialize(const PhcEngineApiV1& engine_api, std::string& message);

    // The ordered list of files the engine tries, by the search rule.
    static std::vector<std::filesystem::path> candidate_paths(const std::filesystem::path& install_dir,
                                                              const std::filesystem::path& data_dir,
                                                              const std::filesystem::path& explicit_module);

    // Loads the first candidate that exists and loads; FileNotFound otherwise,
    // with the last failure's text (or the "nothing found" text) in `message`.
    LoadStatus load_candidate(const std::filesystem::path& install_dir, const std::filesystem::path& data_dir,
                              const std::filesystem::path& explicit_module, std::string& message);

    bool is_loaded() const { return handle != nullptr && api != nullptr; }
    bool is_initialized() const { return initialized; }
    const PhcGameModuleApiV1* record() const { return api; }
    const std::filesystem::path& module_path() const { return path; }
    void* library_handle() const { return handle; }

private:
    void take_from(GameModule& other) noexcept;

    void* handle = nullptr;
    const PhcGameModuleApiV1* api = nullptr;
    std::filesystem::path path;
    bool initialized = false;
};

// Closes a library the loader opened: first withdraws the game function
// registrations whose handlers lie inside it, so nothing in the registry points
// into unmapped code, then closes it.
void close_library(void* handle);

}  // namespace phc::module

namespace phc {

// The engine's one game module, driven from the main thread at start-up.
extern module::GameModule g_game_module;

// Forwards to the loaded module's register_overlays callback; nothing without one.
void register_overlays();

}  // namespace phc

extern "C" {

// The N64 entry address of the loaded module's record, sign-extended; 0x80000400
// while no module is loaded (as while a module is being opened). Exported: the
// game module's record binds its entry address to this definition.
int64_t get_entrypoint_address();

// The engine's RSP data memory (4096 bytes, librelux/src/rsp) and jump-table fault
// report (librelux/src/runtime), which the game module's fallbacks of the same names
// yield to.
extern uint8_t dmem[4096];
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address);

// The runtime's overlay registration under a C name; nothing in this system calls it.
void phc_engine_register_overlays(const relux::overlays::overlay_section_table_data_t* sections,
                                  const relux::overlays::overlays_by_index_t* overlays);

}  // extern "C"
