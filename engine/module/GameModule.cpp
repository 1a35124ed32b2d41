// The game module loader: opening, the record checks in their fixed order,
// validation, initialisation and the candidate search.

#include "engine/module/GameModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/module/LibraryImage.h"
#include "librelux/src/overlays/Overlays.h"

namespace phc::module {

namespace fs = std::filesystem;

// Turns a module file into an accepted function record and takes it down again. load_candidate
// walks candidate_paths and passes files that exist to load, which fills handle, api and path only
// after its checks on the record have passed. validate and initialize work on that record, so both
// need a successful load first. unload goes the other way: shutdown callback, withdrawal of
// registrations, then dlclose. The functions after the class serve callers from the one global
// module.
const char* status_string(LoadStatus status) {
    switch (status) {
        case LoadStatus::Success:
            return "Success";
        case LoadStatus::FileNotFound:
            return "Module file not found";
        case LoadStatus::DynamicLinkerError:
            return "Dynamic linker error";
        case LoadStatus::MissingExport:
            return "Missing canonical export phc_game_module_get_api";
        case LoadStatus::NullApi:
            return "Module export returned null API pointer";
        case LoadStatus::InvalidMagic:
            return "Invalid module magic: not a valid PHC game module";
        case LoadStatus::UnsupportedAbi:
            return "Unsupported module ABI version";
        case LoadStatus::ModuleTooOld:
            return "MODULE_TOO_OLD: Module ABI is older than required by engine";
        case LoadStatus::ModuleTooNew:
            return "MODULE_TOO_NEW: Module ABI is newer than supported by engine";
        case LoadStatus::StructTooSmall:
            return "Module struct size is smaller than expected ABI size";
        case LoadStatus::WrongRom:
            return "WRONG_ROM: Module was generated for a different ROM image";
        case LoadStatus::WrongGame:
            return "WRONG_GAME: Module game ID does not match expected Powderhop Crew identifier";
        case LoadStatus::CorpusMismatch:
            return "CORPUS_MISMATCH: Module continuation corpus does not match engine expectation";
        case LoadStatus::MissingFunctionPointers:
            return "Module is missing mandatory function pointers";
        case LoadStatus::InitFailed:
            return "Module initialization returned failure";
    }
    return "Unknown load status";
}

namespace {

// "Does not exist" as the search sees it: not found, or a status of type none.
// Other errors of the status query (a folder that may not be searched) count as
// existing, so the loader's open reports them with the dynamic loader's text.
bool exists_for_loading(const fs::path& file) {
    std::error_code error;
    // The query follows symbolic links, so a link whose target is gone counts as missing. The
    // error_code form keeps a failed query from throwing.
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
        return false;
    }
    return true;
}

// A module runs with the player's rights, so a file that another account could
// have replaced is not opened: it must be a regular file owned by the player
// (or by root, as an installed file is) and writable by no one else.
bool trusted_module_file(const fs::path& file, std::string& message) {
    struct stat info {};
    // stat follows symbolic links, so type, owner and mode are those of the link's target. A
    // failed stat gives the same message as a folder or device.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        message = "Refusing module file " + file.string() + ": not a regular file";
        return false;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        message = "Refusing module file " + file.string() + ": owned by another user (uid " +
                  std::to_string(info.st_uid) + ")";
        return false;
    }
    // The mask is octal 022: mode 0644 gives 0 and passes, while 0664 leaves the group bit 020 and
    // is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        message = "Refusing module file " + file.string() + ": writable by group or others";
        return false;
    }
    return true;
}

// Needs no existing file and resolves no links. If the working folder cannot be read, the path
// stays as it was given.
fs::path absolute_or_same(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    return error ? file : absolute;
}

}  // namespace

void close_library(void* handle) {
    if (handle == nullptr) {
        return;
    }
    // Must come before dlclose: the address ranges are looked up through the handle, which is only
    // valid while the library is open.
    withdraw_registrations(LibraryImage::of_handle(handle));
    dlclose(handle);
}

GameModule::~GameModule() { unload(); }

GameModule::GameModule(GameModule&& other) noexcept { take_from(other); }

GameModule& GameModule::operator=(GameModule&& other) noexcept {
    // Without this test a self-move would unload the very module it is meant to keep.
    if (this != &other) {
        // The module held so far may still be owed its shutdown call and its close; overwriting
        // the fields would lose both.
        unload();
        take_from(other);
    }
    return *this;
}

void GameModule::take_from(GameModule& other) noexcept {
    handle = std::exchange(other.handle, nullptr);
    api = std::exchange(other.api, nullptr);
    path = std::move(other.path);
    // A moved-from path has an unspecified value, so it is cleared to make the source look like an
    // object that never loaded anything.
    other.path.clear();
    // The duty to call shutdown moves along with the handle, so the source's destructor does not
    // call it a second time.
    initialized = std::exchange(other.initialized, false);
}

void GameModule::unload() {
    // shutdown is code inside the library, so it has to run before the close. It is called only
    // after initialize succeeded, and a module may leave it null.
    if (initialized && api != nullptr && api->shutdown != nullptr) {
        api->shutdown();
    }
    initialized = false;
    // The fields are emptied before the library goes, so code that runs during dlclose, such as
    // the library's own destructors, finds no record here. A second unload then finds a null
    // handle and does nothing.
    void* closing = std::exchange(handle, nullptr);
    api = nullptr;
    path.clear();
    close_library(closing);
}

LoadStatus GameModule::load(const fs::path& file, std::string& message) {
    // Comes before any check, so even a missing file costs the caller the module that was loaded
    // before.
    unload();

    if (!exists_for_loading(file)) {
        message = "File does not exist: " + file.string();
        return LoadStatus::FileNotFound;
    }

    if (!trusted_module_file(file, message)) {
        return LoadStatus::DynamicLinkerError;
    }
    // RTLD_NOW resolves the function references at once, so an unresolved one fails here with a
    // message and not at some later call. RTLD_LOCAL keeps the module's symbols from serving
    // libraries opened afterwards.
    void* opened = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
        // dlerror clears its state when read, so it is called once and the result kept.
        const char* error = dlerror();
        message = error != nullptr ? error : "Unknown dlopen error";
        return LoadStatus::DynamicLinkerError;
    }
    // Placed after dlopen and before the first possible refusal, because exit handlers run in
    // reverse order of registration and refusing already goes through close_library.
    install_exit_hook();

    // The text is taken by value, so it is complete before the library closes and cannot refer to
    // unmapped memory. From here to the assignments at the end, every early return has to go
    // through this helper or the library stays open.
    auto refuse = [&](LoadStatus status, std::string text) {
        close_library(opened);
        message = std::move(text);
        return status;
    };

    void* symbol = dlsym(opened, module_abi::kGetApiSymbol);
    if (symbol == nullptr) {
        return refuse(LoadStatus::MissingExport, std::string("MISSING_EXPORT: Export symbol '") +
                                                     module_abi::kGetApiSymbol + "' not found in " + file.string());
    }
    const auto get_api = reinterpret_cast<PhcGetApiFunction>(symbol);
    const PhcGameModuleApiV1* record = get_api();
    if (record == nullptr) {
        return refuse(LoadStatus::NullApi, "phc_game_module_get_api() returned null pointer");
    }

    // The magic, version and size come first, each read on its own, so that a
    // short or foreign record is refused before any later field is touched.
    uint64_t magic;
    // Copies just the leading eight bytes, so nothing is assumed yet about the rest of the record.
    std::memcpy(&magic, record, sizeof magic);
    if (magic != module_abi::kMagic) {
        // The longest result is 67 characters, 35 of fixed text and two numbers of 16 digits, so
        // 128 bytes are enough.
        char text[128];
        std::snprintf(text, sizeof text, "Magic mismatch: got 0x%016llX, expected 0x%016llX",
                      static_cast<unsigned long long>(magic), static_cast<unsigned long long>(module_abi::kMagic));
        return refuse(LoadStatus::InvalidMagic, text);
    }
    const uint32_t version = record->abi_version;
    if (version < module_abi::kAbiVersion) {
        return refuse(LoadStatus::ModuleTooOld, "MODULE_TOO_OLD: Module ABI version " + std::to_string(version) +
                                                    " is older than required ABI version " +
                                                    std::to_string(module_abi::kAbiVersion));
    }
    if (version > module_abi::kAbiVersion) {
        return refuse(LoadStatus::ModuleTooNew, "MODULE_TOO_NEW: Module ABI version " + std::to_string(version) +
                                                    " is newer than supported ABI version " +
                                                    std::to_string(module_abi::kAbiVersion));
    }
    const uint32_t size = record->struct_size;
    // A larger size is accepted, which leaves room for a record with extra fields at its end; the
    // engine reads only the part it knows.
    if (size < module_abi::kRecordSize) {
        return refuse(LoadStatus::StructTooSmall, "Struct size mismatch: module reported " + std::to_string(size) +
                                                      ", engine requires at least " +
                                                      std::to_string(module_abi::kRecordSize));
    }
    // Only these three are mandatory. init and shutdown may be null and are tested where they are
    // called.
    if (record->entrypoint == nullptr || record->get_rsp_microcode == nullptr || record->register_overlays == nullptr) {
        return refuse(LoadStatus::MissingFunctionPointers,
                      "Module missing mandatory entrypoint / RSP / overlay function pointers");
    }

    // Ownership of the library passes to this object. The record came from the module, so api must
    // not be used once handle is closed.
    handle = opened;
    api = record;
    path = absolute_or_same(file);
    initialized = false;
    return LoadStatus::Success;
}

bool GameModule::validate(uint64_t expected_rom_hash, const char* expected_game_id, std::string& message,
                          uint64_t expected_corpus_digest, LoadStatus* status_out) const {
    if (!is_loaded()) {
        message = "No module currently loaded";
        return false;
    }
    // status_out is written only here: success and the return for an unloaded module leave the
    // caller's value as it was.
    auto fail = [&](LoadStatus status, std::string text) {
        message = std::move(text);
        if (status_out != nullptr) {
            *status_out = status;
        }
        return false;
    };
    // A module that carries no ROM digest cannot prove it was generated from the
    // engine's ROM, so it is refused whenever the engine expects a digest.
    if (expected_rom_hash != 0 && api->rom_hash != expected_rom_hash) {
        char text[160];
        std::snprintf(text, sizeof text, "WRONG_ROM: Module was built for ROM hash 0x%016llX, expected 0x%016llX",
                      static_cast<unsigned long long>(api->rom_hash),
                      static_cast<unsigned long long>(expected_rom_hash));
        return fail(LoadStatus::WrongRom, text);
    }
    if (expected_game_id != nullptr && api->game_id != nullptr && std::strcmp(expected_game_id, api->game_id) != 0) {
        return fail(LoadStatus::WrongGame, std::string("WRONG_GAME: Module game ID '") + api->game_id +
                                               "', expected '" + expected_game_id + "'");
    }
    // A module without a corpus digest cannot prove its tree either.
    if (expected_corpus_digest != 0 && api->corpus_digest != expected_corpus_digest) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "CORPUS_MISMATCH: Module corpus digest 0x%016llX differs from expected "
                      "0x%016llX",
                      static_cast<unsigned long long>(api->corpus_digest),
                      static_cast<unsigned long long>(expected_corpus_digest));
        return fail(LoadStatus::CorpusMismatch, text);
    }
    return true;
}

bool GameModule::initialize(const PhcEngineApiV1& engine_api, std::string& message) {
    if (!is_loaded()) {
        message = "No module currently loaded";
        return false;
    }
    // A module without init still counts as initialised, so its shutdown, if it has one, is called
    // on unload.
    if (api->init == nullptr) {
        initialized = true;
        return true;
    }
    const int result = api->init(&engine_api);
    // Zero means success. When a first init fails, initialized stays false, so unload closes the
    // library without calling shutdown.
    if (result != 0) {
        message = "Module init() returned error code " + std::to_string(result);
        return false;
    }
    initialized = true;
    return true;
}

// Earlier entries win. With data folder /d, install folder /i and no explicit or environment path,
// the order is /d/modules/powderhopcrew-us, /d/modules, /i/modules/powderhopcrew-us, /i/modules,
// /i, each followed by the module file name. Nothing is checked for existence here, and duplicates
// are kept.
std::vector<fs::path> GameModule::candidate_paths(const fs::path& install_dir, const fs::path& data_dir,
                                                  const fs::path& explicit_module) {
    std::vector<fs::path> candidates;
    if (!explicit_module.empty()) {
        candidates.push_back(explicit_module);
    }
    const char* from_environment = std::getenv(kModuleEnvironmentVariable);
    // A variable set to nothing counts as unset; otherwise an empty path would join the list.
    if (from_environment != nullptr && from_environment[0] != '\0') {
        candidates.emplace_back(from_environment);
    }
    auto add_folder = [&](const fs::path& base) {
        candidates.push_back(base / kModulesFolder / kGameFolder / kModuleFileName);
        candidates.push_back(base / kModulesFolder / kModuleFileName);
    };
    if (!data_dir.empty()) {
        add_folder(data_dir);
    }
    if (!install_dir.empty()) {
        add_folder(install_dir);
        candidates.push_back(install_dir / kModuleFileName);
    }
    // The working folder is searched only when no data folder is given. If it cannot be read,
    // working is empty and these entries become relative paths.
    if (data_dir.empty()) {
        std::error_code error;
        const fs::path working = fs::current_path(error);
        add_folder(working);
        candidates.push_back(working / kModuleFileName);
        candidates.push_back(working / kBuildFolder / kModuleFileName);
    }
    return candidates;
}

LoadStatus GameModule::load_candidate(const fs::path& install_dir, const fs::path& data_dir,
                                      const fs::path& explicit_module, std::string& message) {
    bool failed_before = false;
    std::string last_failure;
    for (const fs::path& candidate : candidate_paths(install_dir, data_dir, explicit_module)) {
        if (!exists_for_loading(candidate)) {
            continue;
        }
        // load writes its text only on failure. After a success the caller's message may therefore
        // still hold the refusal of an earlier candidate, so the returned status decides, not the
        // text.
        std::string attempt = message;
        const LoadStatus status = load(candidate, attempt);
        if (status == LoadStatus::Success) {
            return status;
        }
        failed_before = true;
        last_failure = attempt;
        message = attempt;
    }
    if (failed_before && !last_failure.empty()) {
        message = last_failure;
    } else {
        message = "No game module found in searched candidate paths.";
    }
    return LoadStatus::FileNotFound;
}

}  // namespace phc::module

namespace phc {

// Its destructor runs at process exit. If a module was opened after start-up, the exit hook has
// run by then, so the library is closed but the registry is left alone.
module::GameModule g_game_module;

void register_overlays() {
    if (!g_game_module.is_loaded()) {
        return;
    }
    if (g_game_module.record()->register_overlays != nullptr) {
        g_game_module.record()->register_overlays();
    }
}

}  // namespace phc

extern "C" int64_t get_entrypoint_address() {
    constexpr uint32_t kDefaultEntry = 0x80000400u;
    const PhcGameModuleApiV1* record = phc::g_game_module.record();
    const uint32_t vram = record != nullptr ? record->entrypoint_vram : kDefaultEntry;
    // The cast through int32_t copies the top bit upwards: 0x80000400 becomes 0xFFFFFFFF80000400,
    // the form a 64-bit MIPS register holds for such an address.
    return static_cast<int64_t>(static_cast<int32_t>(vram));
}

extern "C" void phc_engine_register_overlays(const relux::overlays::overlay_section_table_data_t* sections,
                                             const relux::overlays::overlays_by_index_t* overlays) {
    // Both pointers are dereferenced without a test, so neither may be null.
    relux::overlays::register_overlays(*sections, *overlays);
}
