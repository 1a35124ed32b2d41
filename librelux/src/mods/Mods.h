#pragma once
// The mod manager as the rest of the engine reaches it: free functions that
// each hold the global mod_context_mutex for their one call into the single
// mod context, the start-up steps (folders, the scan, "mods.json"), the
// shutdown flush of pending configuration writes, and the records the runtime
// and the renderer are given. The mods folder is "mods" in the configuration
// folder, their option files are in "mod_config", their choices in
// "mods.json".
//
// The mutex is not recursive: none of these may be called from inside another
// or from a content type's callback.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "librelux/src/config/Config.h"
#include "librelux/src/mods/ModContext.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/mods/ModFileHandle.h"
#include "librelux/src/mods/ModManifest.h"
#include "librelux/src/mods/ModOpenError.h"
#include "librelux/src/runtime/Runtime.h"

namespace relux::mods {

// The one context, made during static initialisation (its writer thread
// starts with it).
extern std::unique_ptr<ModContext> mod_context;
using relux::mod_context_mutex;

// ---- Start-up and shutdown ----

// Configures the MIPS decoder as mod code translation needs it, creates the
// "mods" and "mod_config" folders in the configuration folder
// (a failure is printed) and gives the context the paths of "mods.json" and
// of "mod_config". Once, before the first scan; takes no lock.
void initialize_mods();
// Rescans the mods folder, prints "Error opening mod %s: %s (%s)\n" for each
// mod that did not open, then applies "mods.json". Never fails as a whole.
void scan_mods();
// config folder / "mods", whether or not initialize_mods ran.
std::filesystem::path get_mods_directory();
// At the program's end, before its quick exit: writes the changes of the last
// second that the writer is still gathering, and stops it.
void finish_mod_config_writes();
// What the runtime's start and boot call, made while they hold
// mod_context_mutex (so these take no lock of their own).
ModManagerHooks runtime_hooks();

// ---- Registries ----

void register_game(const std::string& mod_game_id);
void register_embedded_mod(const std::string& mod_id, std::span<const char> bytes);
void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version);
ModContentTypeId register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
// The text of a status: "Reason is unknown" for NotDeprecated and any value
// past UninstallRequired.
std::string deprecation_status_to_message(DeprecationStatus status);

// ---- Opened mods ----

void close_mods();
std::string get_mod_display_name(std::size_t mod_index);
std::filesystem::path get_mod_path(std::size_t mod_index);
Version get_mod_version(std::size_t mod_index);
std::string get_mod_id(std::size_t mod_index);
DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id);
std::size_t get_mod_order_index(std::size_t mod_index);
std::size_t get_mod_order_index(const std::string& mod_id);
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_filename(const std::string& mod_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
std::size_t game_mode_count(const std::string& mod_game_id, bool count_disabled);
// The schema reference, the page pointer and the thumbnail stay valid until
// the next scan or close: use them at once, on the calling thread.
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id);
config::Config* get_mod_config(const std::string& mod_id);
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id);
// A copy of the option of that id from the mod's schema, taken under the
// lock; false when the mod or the option is unknown.
bool find_mod_config_option(const std::string& mod_id, const std::string& option_id, config::ConfigOption& out);

// ---- Enabling, order, game modes ----

// A user's change: queues a write of "mods.json".
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_deprecated(const std::string& mod_id, const Version& version);
DeprecationStatus get_mod_deprecation_status(const std::string& mod_id);
Version get_mod_deprecation_version(const std::string& mod_id);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
std::string get_latest_game_mode_id();
void set_latest_game_mode_id(const std::string& mod_game_mode_id);

// ---- Option values ----

void set_mod_config_value(std::size_t mod_index, const std::string& option_id, const config::ConfigOptionValue& value);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                          const config::ConfigOptionValue& value);
config::ConfigOptionValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
config::ConfigOptionValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
// The lock over every mod's option page: the value services above and the
// writer thread take it; a screen that edits a page (get_mod_config) holds it
// around each access. Taken after mod_context_mutex, never before it.
std::recursive_mutex& mod_config_lock();
// Queues a write of the mod's option file; the writer thread writes it with
// the next batch. Any thread.
void save_mod_config(const std::string& mod_id);

}  // namespace relux::mods
