#pragma once
// The mod manager's one state record: the games whose mods it accepts, the
// kinds of content and container it knows, every mod opened from the mods
// folder with its option page and thumbnail, the mod order, the enabled and
// auto-enabled sets, deprecated mods, the state of mods loaded into a game,
// and the writer thread that keeps "mods.json" and the per-mod option files.
//
// Locks, always in this order and none recursive: the global
// mod_context_mutex, held by the caller of every operation here (the service
// functions of Mods.h take it); mod_mutex, over the opened mods, the order,
// the enabled sets and the latest game mode; mod_config_mutex, over the mods'
// option pages. The writer thread takes only the last two.

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "librelux/src/config/Config.h"
#include "librelux/src/mods/ModHandle.h"
#include "librelux/src/mods/ModLoadError.h"
#include "librelux/src/mods/ModManifest.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/rom/Rom.h"

namespace N64Relux {
class ShimFunction;
}  // namespace N64Relux

namespace relux::mods {

// The hooked game functions one regeneration pass collects (ModRegeneration.cpp).
struct RegeneratedList;

// One kind of content a mod may carry: a mod has it when its container holds
// a member of exactly that name. The callbacks may be null; they run with
// mod_mutex held and must not call back into an operation that takes it.
struct ModContentType {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext& context, const ModHandle& mod) = nullptr;
    void (*on_disabled)(ModContext& context, const ModHandle& mod) = nullptr;
    void (*on_reordered)(ModContext& context) = nullptr;
};

// What a container file extension may hold: an empty list means every
// registered content type is looked for.
struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types;
    bool requires_manifest = true;
};

enum class DeprecationStatus : uint32_t {
    NotDeprecated = 0,
    Integrated = 1,
    UpdateRequired = 2,
    UninstallRequired = 3,
};

// A deprecated mod: every version up to `version` is; -1.-1.-1 with an empty
// suffix means every version.
struct DeprecatedMod {
    DeprecationStatus status = DeprecationStatus::NotDeprecated;
    Version version{-1, -1, -1, ""};
};

enum class DependencyStatus : uint32_t {
    Found = 0,
    NotDeclared = 1,
    NotLoaded = 2,
    WrongVersion = 3,
};

// Requests to the writer thread, dispatched on their index.
struct ModConfigQueueSaveMod {
    std::string mod_id;  // this mod's option values changed
};
struct ModConfigQueueSave {};          // the enabled set or the order changed
struct ModConfigQueueEnd {};           // stop at once, dropping the batch
struct ModConfigSetLatestGamemode {};  // latest_game_mode_id changed
// The program is ending: write the batch being gathered now, then stop.
struct ModConfigQueueFinish {};
using ModConfigQueueEntry = std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd,
                                         ModConfigSetLatestGamemode, ModConfigQueueFinish>;
using ModConfigQueue = moodycamel::BlockingConcurrentQueue<ModConfigQueueEntry>;

// How long the writer waits for the next request of a batch before it writes.
inline constexpr std::chrono::microseconds kModConfigBatchQuiet{1'000'000};

// What the writer thread does between and after requests; tests replace them.
struct ModConfigWriterHooks {
    // Waits for the next request of a running batch; false when the quiet
    // time passed without one. Default: up to kModConfigBatchQuiet.
    std::function<bool(ModConfigQueue& queue, ModConfigQueueEntry& out)> wait_in_batch;
    // After each file the writer wrote, with whether the new file is in place.
    std::function<void(const std::filesystem::path& file, bool written)> on_written;
    // False: no writer thread runs and requests stay queued, for
    // take_queued_requests (tests of the operations that send them).
    bool run_writer = true;
};

class ModContext {
public:
    // Registers the code and ROM patch content types and the ".nlm" container,
    // then starts the writer thread.
    ModContext();
    explicit ModContext(ModConfigWriterHooks hooks);
    // Stops the writer (dropping a batch not yet written) and joins it.
    ~ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // ---- Registries ----

    // A repeated id keeps its first game index.
    void register_game(const std::string& mod_game_id);
    // The bytes stay the registrant's; a repeated id keeps its first bytes.
    void register_embedded_mod(const std::string& mod_id, std::span<const char> bytes);
    void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version);
    ModContentTypeId register_content_type(const ModContentType& type);
    // The extension comes without its dot; false (nothing changes) for an
    // unknown content type, an extension holding a dot, or one already known.
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
    bool is_content_runtime_toggleable(ModContentTypeId id) const;
    ModContentTypeId get_code_content_type_id() const { return code_content_type_id; }
    ModContentTypeId get_rom_patch_content_type_id() const { return rom_patch_content_type_id; }

    // ---- Queries by mod index (the index must be an opened mod's) ----

    std::string get_mod_display_name(std::size_t mod_index) const;
    std::filesystem::path get_mod_path(std::size_t mod_index) const;
    Version get_mod_version(std::size_t mod_index) const;
    std::string get_mod_id(std::size_t mod_index) const;
    std::size_t get_mod_order_index(std::size_t mod_index) const;
    const ModHandle& get_mod_handle(std::size_t mod_index) const { return opened_mods[mod_index]; }
    ModHandle& get_mod_handle(std::size_t mod_index) { return opened_mods[mod_index]; }
    DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const;

    // ---- Queries by id (an id that names no opened mod gives the default) ----

    std::size_t num_opened_mods() const { return opened_mods.size(); }
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    bool is_mod_deprecated(const std::string& mod_id, const Version& version) const;
    DeprecationStatus get_mod_deprecation_status(const std::string& mod_id) const;
    Version get_mod_deprecation_version(const std::string& mod_id) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    // The whole path of the package file or folder as opened; empty when absent.
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    // SIZE_MAX when absent.
    std::size_t get_mod_order_index(const std::string& mod_id) const;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    // In mod order; an empty game id lists every mod, an unregistered one none.
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;
    std::size_t game_mode_count(const std::string& mod_game_id, bool count_disabled) const;
    // The references and the pointer stay valid until the next scan or close.
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    config::Config* get_mod_config(const std::string& mod_id);
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    // The user's order as mod indices.
    std::vector<std::size_t> get_mod_order() const;

    // ---- Option values ----

    // Sets the value on the mod's page and queues a write of its option file;
    // an index or id of no opened mod does nothing.
    void set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                              const config::ConfigOptionValue& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const config::ConfigOptionValue& value);
    // The empty value for an index or id of no opened mod.
    config::ConfigOptionValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
    config::ConfigOptionValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
    // The lock over the option pages (see relux::mods::mod_config_lock).
    std::recursive_mutex& get_mod_config_mutex() { return mod_config_mutex; }
    // Queues a write of the mod's option file to the writer thread.
    void queue_mod_config_save(const std::string& mod_id);

    // ---- Paths and the latest game mode ----

    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);
    std::string get_latest_game_mode_id() const;
    // Stores the id and queues a write of "mods.json".
    void set_latest_game_mode_id(const std::string& mod_game_mode_id);

    // ---- Opening (ModScan.cpp) ----

    // Drops every opened mod, the order and the enabled sets; refused (nothing
    // changes, a message) while mods are loaded into a running game. The
    // dropped mods are kept aside, not destroyed: destroying one closes its
    // native library, whose destructors may call the mod manager's services,
    // so the callers destroy them with no lock held (take_closed_mods).
    void close_mods();
    // The mods closed since the last call, for the caller to destroy.
    std::vector<ModHandle> take_closed_mods();
    // Rebuilds the opened mods from the folder and the embedded mods; one entry
    // per mod that failed, in scan order. Refused (empty list, nothing changes)
    // while mods are loaded into a running game.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder);
    ModOpenError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const char> bytes, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    // The manifest holds its root path and container; on success it is moved
    // into the new handle.
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                        const std::vector<ModContentTypeId>& supported_content_types,
                                        bool requires_manifest);
    void add_opened_mod(ModManifest manifest, config::Config config, std::vector<std::size_t> game_indices,
                        std::vector<ModContentTypeId> content_types, std::vector<char> thumbnail);

    // ---- Enabling and ordering (ModEnable.cpp) ----

    // Enabling also auto-enables every required dependency, transitively;
    // trigger_save queues a write of "mods.json" (a user's change).
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
    // The code content type's on_enabled: a mod taken by the current load is
    // appended to the loaded code mods.
    static void on_code_mod_enabled(ModContext& context, const ModHandle& mod);
    void rebuild_mod_order_lookup();
    // Moves the mod to `index` among the mods of the game (all mods for an
    // empty game id). A mod that is not for the given game changes nothing.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);

    // ---- Configuration files (ModConfigFiles.cpp) ----

    // Applies "mods.json" to the mods opened by the last scan: the order, the
    // enabled set and the latest game mode.
    void load_mods_config();
    // At shutdown: writes the batch being gathered at once and stops the
    // writer; returns when it has stopped. Requests after it are not written.
    void finish_config_writes();
    // The requests waiting in the queue, oldest first; meant for a context
    // whose writer does not run.
    std::vector<ModConfigQueueEntry> take_queued_requests();

    // ---- Mods loaded into a game ----

    // The game index whose mods are loaded, SIZE_MAX when none. The loader
    // sets it at the end of a successful load and clears it when unloading.
    std::size_t get_active_game() const { return active_game; }
    void set_active_game(std::size_t game_index) { active_game = game_index; }

    // ---- Loading mods into a game (ModLoading.cpp) ----

    // Loads the enabled mods of the game (and of its game mode) in the
    // player's order, from load_address on; ram_used gets the guest bytes
    // they took. Empty on success (the game becomes the active one); else
    // every problem of the stage that failed, with everything undone. A
    // second load while mods are loaded prints "Mods already loaded!" and
    // changes nothing.
    std::vector<ModLoadErrorDetails> load_mods(const relux::GameEntry& game_entry, const std::string& game_mode_id,
                                               uint8_t* rdram, int32_t load_address, uint32_t& ram_used);
    // The program version check, then each content type's on_enabled.
    ModLoadError load_mod(ModHandle& mod, std::string& error_param);
    // Restores every patched game function and drops the links, shims, hook
    // slots and event and hook tables; no game is active afterwards.
    void unload_mods();

    // ---- Loading a mod's code (ModCodeLoading.cpp) ----

    // A mod taken by the current load, found by its id while it links.
    void add_loaded_mod(const std::string& mod_id, std::size_t mod_index) { loaded_mods_by_id[mod_id] = mod_index; }
    // Every required dependency loaded at a version at least the required
    // one; a mod with dependencies, and each dependency found, can no longer
    // be switched while the game runs. One pair per problem (none: empty).
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors);
    // Reads and parses the mod's symbol file and binary, places its sections
    // from load_address on (each followed by a gap of at least 1 KiB),
    // applies its 32-bit word relocations, names its exports and events and
    // gives its hooks slots. Sections, relocations and their targets must lie
    // inside usable guest memory and their sections, else
    // FailedToParseSymbols.
    CodeModLoadError init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                   ModHandle& mod, int32_t load_address, bool hooks_available, uint32_t& ram_used,
                                   std::string& error_param);
    std::size_t hook_slot_count() const { return hook_slots.size(); }
    // SIZE_MAX when the position has no slot.
    std::size_t find_hook_slot(const HookDefinition& hook) const;
    // Clears one flag per hook slot: none is carried by a replacement yet.
    void reset_processed_hook_slots() { processed_hook_slots.assign(hook_slots.size(), false); }
    bool is_hook_slot_processed(std::size_t slot) const {
        return slot < processed_hook_slots.size() && processed_hook_slots[slot];
    }
    // Makes the mod's code handle (the native library NAME.offline.so beside
    // a package NAME.offline.nlm, else the live translator), loads its
    // native libraries and enters every mod function at its guest address. A
    // replacement takes over the hooks mods put on the function it replaces.
    CodeModLoadError load_mod_code(ModHandle& mod, uint32_t base_event_index, std::string& error_param);
    // Binds the mod's calls into the game, its imports (its own exports ".",
    // the base "*", loaded mods, and a stop for an absent optional
    // dependency), its event callbacks and hooks and its section addresses,
    // then patches every game function it replaces.
    CodeModLoadError resolve_code_dependencies(
        ModHandle& mod, std::size_t mod_index,
        const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction>& base_patched_funcs,
        std::string& error_param);
    // The function name and dependency id of one of the mod's imports; false
    // for an index of no import.
    bool get_mod_import_info(std::size_t mod_index, std::size_t import_index, std::string& function_name,
                             std::string& dependency_id) const;
    // The game functions patched by replacements, with their saved bytes.
    const std::unordered_map<HostFunction, PatchData>& get_patched_funcs() const { return patched_funcs; }
    // Translates every hooked game function no replacement carries again from
    // its MIPS code (the ROM image, or the patch binary for functions the
    // runtime replaced) with its hooks, and patches its entry to the new code.
    // Empty on success; else one FailedToLoadCode record with an empty id.
    std::vector<ModLoadErrorDetails> regenerate_with_hooks(
        const std::vector<std::pair<HookDefinition, std::size_t>>& hooks,
        const std::unordered_map<uint32_t, uint16_t>& section_map,
        const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction>& base_patched,
        std::span<const uint8_t> rom);
    // The game functions patched to their regenerated form.
    std::size_t regenerated_patch_count() const { return regenerated_patches.size(); }
    // The global events so far: the game's, then each placed mod's.
    std::size_t get_num_events() const { return num_events; }
    void set_num_events(std::size_t count) { num_events = count; }

private:
    void start_writer();
    void dirty_mod_configuration_thread_process();
    void write_pending_batch(std::unordered_set<std::string>& pending_mods, bool& save_mods_json);
    // The walk of enable_mod: every required, not deprecated dependency of
    // the mods on the stack goes into `into`, callbacks or not.
    void auto_enable_walk(const std::string& mod_id, std::unordered_set<std::string>& into, bool call_callbacks);
    const ModHandle* find_mod(const std::string& mod_id) const;
    std::size_t find_game_index(const std::string& mod_game_id) const;
    std::unique_ptr<LiveRudareilerCodeHandle> apply_regenlist(RegeneratedList& list, std::span<const uint8_t> code);
    void queue(ModConfigQueueEntry entry);

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types;
    std::unordered_map<std::string, std::size_t> registered_game_ids;
    std::unordered_map<std::string, std::span<const char>> embedded_mod_bytes;
    // Guarded by mod_mutex (written only with it held; the caller's
    // mod_context_mutex keeps readers apart from writers):
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, std::size_t> opened_mods_by_id;
    std::unordered_map<std::string, std::size_t> opened_mods_by_filename;
    std::vector<std::size_t> opened_mods_order;
    std::vector<std::size_t> mod_order_lookup;
    mutable std::mutex mod_mutex;
    std::unordered_set<std::string> mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, DeprecatedMod> deprecated_mods;
    std::unordered_map<std::string, std::size_t> loaded_mods_by_id;
    ModConfigWriterHooks writer_hooks;
    std::unique_ptr<std::thread> mod_config_thread;
    int writer_process = 0;  // the process the writer thread runs in
    ModConfigQueue mod_config_queue{192};
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    // Recursive: the options dialog holds it around each access to a page,
    // and the page's own calls may come back to the context's readers.
    std::recursive_mutex mod_config_mutex;
    std::vector<ModHandle> closed_mods;
    std::vector<std::size_t> loaded_code_mods;
    std::unordered_map<HookDefinition, std::size_t, HookDefinitionHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    std::unordered_map<HostFunction, PatchData> patched_funcs;
    std::vector<std::unique_ptr<N64Relux::ShimFunction>> shim_functions;
    std::unique_ptr<LiveRudareilerCodeHandle> regenerated_code_handle;
    std::unique_ptr<LiveRudareilerCodeHandle> regenerated_patch_code_handle;
    // Entries patched to regenerated code, with their bytes before.
    std::vector<std::pair<void*, PatchData>> regenerated_patches;
    std::size_t num_events = 0;
    config::ConfigSchema empty_schema;
    std::vector<char> empty_bytes;
    ModContentTypeId code_content_type_id = 0;
    ModContentTypeId rom_patch_content_type_id = 0;
    std::size_t active_game = SIZE_MAX;
    std::string latest_game_mode_id;
};

// "mods.json": reads the file, or its ".bak" copy when it cannot be read or
// parsed; false (outputs untouched) when neither could.
bool parse_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                       std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);
// Writes "mods.json" crash-safely; true when the new file is in place.
bool save_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                      const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order);
// Loads the mod's option file into its page; false when the file names
// another mod or holds no "storage" object (the page keeps its defaults).
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);
// Writes the option-file document of the given id, version and storage.
bool save_mod_config_storage(const std::string& mod_id, const Version& mod_version, config::Config* config,
                             nlohmann::json& storage);

// Bound through a shim to an import whose optional dependency is absent:
// shows which mod called which function and ends the program with status 1.
// The argument is the import index in its high and the mod index in its low
// 32 bits.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, relux_context* ctx, uint64_t argument);

}  // namespace relux::mods
