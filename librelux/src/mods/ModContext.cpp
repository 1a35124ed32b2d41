// The mod context's construction, registries, queries and option values.
#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/LiveGenerator.h"

#include <unistd.h>

namespace relux::mods {

namespace {

// Major, then minor, then patch as signed integers; suffixes are ignored.
int compare_versions(const Version& a, const Version& b) {
    // The callers test only the sign of the result. For 1.10.0 against 1.9.5 the majors match and
    // 10 is above 9, so the result is 1 and the patch numbers are not looked at.
    if (a.major != b.major) {
        return a.major < b.major ? -1 : 1;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor ? -1 : 1;
    }
    if (a.patch != b.patch) {
        return a.patch < b.patch ? -1 : 1;
    }
    return 0;
}

// This has to be asked before compare_versions: as an ordinary bound, -1.-1.-1 lies below 0.1.0,
// so the marker would cover no real version instead of all of them.
bool is_every_version(const Version& version) {
    return version.major == -1 && version.minor == -1 && version.patch == -1 && version.suffix.empty();
}

}  // namespace

// The parts are taken by value and moved into the handle, so the body must read the member
// content_types; content_types_value has already been emptied into it. The context serves the
// toggle lookup alone and is not kept.
ModHandle::ModHandle(const ModContext& context, ModManifest manifest_value, config::Config config_value,
                     std::vector<std::size_t> game_indices_value, std::vector<ModContentTypeId> content_types_value,
                     std::vector<char> thumbnail_value)
    : manifest(std::move(manifest_value)),
      config(std::move(config_value)),
      content_types(std::move(content_types_value)),
      thumbnail(std::move(thumbnail_value)),
      game_indices(std::move(game_indices_value)),
      rudareiler_context(std::make_unique<N64Relux::Context>()) {
    // One content type that cannot be switched at run time decides for the whole mod. A mod with
    // "mod_syms.bin", registered with false by the context's constructor, ends up not toggleable.
    // With no content types the loop does not run and the member keeps its initial value.
    for (const ModContentTypeId type : content_types) {
        if (!context.is_content_runtime_toggleable(type)) {
            runtime_toggleable = false;
            break;
        }
    }
}

ModDetails ModHandle::get_details() const {
    ModDetails details;
    details.mod_id = manifest.mod_id;
    details.display_name = manifest.display_name;
    details.description = manifest.description;
    details.short_description = manifest.short_description;
    details.version = manifest.version;
    details.authors = manifest.authors;
    details.dependencies = manifest.dependencies;
    // Taken from the handle and not from the manifest, because it follows from the content types
    // found and not from what the mod declares.
    details.runtime_toggleable = runtime_toggleable;
    details.enabled_by_default = manifest.enabled_by_default;
    details.custom_gamemode = manifest.custom_gamemode;
    return details;
}

// An unregistered game arrives here as SIZE_MAX from find_game_index, which equals no real game
// index, so the mod is reported as not for it.
bool ModHandle::is_for_game(std::size_t game_index) const {
    for (const std::size_t index : game_indices) {
        if (index == game_index) {
            return true;
        }
    }
    return false;
}

ModContext::ModContext() : ModContext(ModConfigWriterHooks{}) {}

ModContext::ModContext(ModConfigWriterHooks hooks) : writer_hooks(std::move(hooks)) {
    // The default must be in place before the writer starts. It returns false once a full second
    // (1,000,000 microseconds) passes with no request. The on_written hook gets no default and may
    // stay empty.
    if (!writer_hooks.wait_in_batch) {
        writer_hooks.wait_in_batch = [](ModConfigQueue& queue, ModConfigQueueEntry& out) {
            return queue.wait_dequeue_timed(out, kModConfigBatchQuiet);
        };
    }
    // The list is still empty here, so the code type gets id 0 and the ROM patch type id 1.
    // Neither can be toggled at run time, and only code has an on_enabled callback.
    code_content_type_id =
        register_content_type({"mod_syms.bin", false, &ModContext::on_code_mod_enabled, nullptr, nullptr});
    rom_patch_content_type_id = register_content_type({"patch.bps", false, nullptr, nullptr, nullptr});
    register_container_type("nlm", {}, true);
    // Started last, because the thread works on this object and may run before the constructor
    // returns; the hooks and registries must be complete by then.
    if (writer_hooks.run_writer) {
        start_writer();
    }
}

ModContext::~ModContext() {
    // A forked child that ends through exit() has no writer thread of its
    // own: there is nothing to stop or join there.
    if (writer_process != ::getpid()) {
        (void)mod_config_thread.release();
        return;
    }
    // The end request must go out before the join, which would otherwise wait on a thread that has
    // no reason to stop. The join in turn must finish before the queue, mutexes and paths the
    // thread uses are destroyed.
    if (mod_config_thread && mod_config_thread->joinable()) {
        queue(ModConfigQueueEnd{});
        mod_config_thread->join();
    }
}

void ModContext::start_writer() {
    // Remembers the owning process, so that the destructor can tell it from a forked child, which
    // inherits the members but not the thread.
    writer_process = ::getpid();
    mod_config_thread = std::make_unique<std::thread>([this] { dirty_mod_configuration_thread_process(); });
}

// The queue does its own synchronisation, so no lock is needed here, and the call returns without
// waiting for a file to be written.
void ModContext::queue(ModConfigQueueEntry entry) { mod_config_queue.enqueue(std::move(entry)); }

// ---- Registries ----

void ModContext::register_game(const std::string& mod_game_id) {
    // The size is read before the insertion, so the first game gets index 0 and the second 1. A
    // repeated id adds no entry and uses up no index.
    registered_game_ids.emplace(mod_game_id, registered_game_ids.size());
}

void ModContext::register_embedded_mod(const std::string& mod_id, std::span<const char> bytes) {
    // Only a view is stored, so the bytes must outlive their use by this context.
    embedded_mod_bytes.emplace(mod_id, bytes);
}

void ModContext::register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version) {
    // Unlike games and embedded mods, a repeated id replaces the earlier entry.
    deprecated_mods[mod_id] = DeprecatedMod{status, version};
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    // The id is the position in content_types. Removing or reordering entries would change the
    // meaning of ids already held by mod handles and container types.
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModContext::register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& supported_types, bool requires_manifest) {
    // All checks come before the insertion, so a refusal leaves the registry as it was. Content
    // types must be registered before a container type that lists them.
    for (const ModContentTypeId id : supported_types) {
        if (id >= content_types.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    // Keys carry the leading dot: "nlm" is stored as ".nlm".
    const std::string key = "." + extension;
    if (container_types.contains(key)) {
        return false;
    }
    container_types.emplace(key, ModContainerType{supported_types, requires_manifest});
    return true;
}

bool ModContext::is_content_runtime_toggleable(ModContentTypeId id) const {
    // The id is not range-checked; it must be one that register_content_type returned.
    return content_types[id].allow_runtime_toggle;
}

// ---- Queries by mod index ----

std::string ModContext::get_mod_display_name(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.display_name;
}

std::filesystem::path ModContext::get_mod_path(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.mod_root_path;
}

Version ModContext::get_mod_version(std::size_t mod_index) const { return opened_mods[mod_index].manifest.version; }

std::string ModContext::get_mod_id(std::size_t mod_index) const { return opened_mods[mod_index].manifest.mod_id; }

// The lookup is rebuilt after the scan's "mods.json" step; a mod opened since
// has no place yet.
std::size_t ModContext::get_mod_order_index(std::size_t mod_index) const {
    // This is the inverse of opened_mods_order: with the order {2, 0, 1}, the lookup is {1, 2, 0},
    // so mod 0 has place 1.
    return mod_index < mod_order_lookup.size() ? mod_order_lookup[mod_index] : SIZE_MAX;
}

DependencyStatus ModContext::is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const {
    const ModManifest& manifest = opened_mods[mod_index].manifest;
    const auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    // Being opened or enabled is not enough: a dependency that is not among the loaded mods gives
    // NotLoaded.
    const auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return DependencyStatus::NotLoaded;
    }
    // The map holds a position in the manifest's dependencies list. The wanted version is a
    // minimum: for 1.2.0, a loaded 1.3.0 gives Found and 1.1.9 gives WrongVersion.
    const Version& wanted = manifest.dependencies[declared->second].version;
    return compare_versions(opened_mods[loaded->second].manifest.version, wanted) < 0 ? DependencyStatus::WrongVersion
                                                                                      : DependencyStatus::Found;
}

// ---- Queries by id ----

const ModHandle* ModContext::find_mod(const std::string& mod_id) const {
    // The pointer leads into the opened_mods vector, so it must not be kept across anything that
    // adds or drops opened mods.
    const auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? nullptr : &opened_mods[found->second];
}

std::size_t ModContext::find_game_index(const std::string& mod_game_id) const {
    const auto found = registered_game_ids.find(mod_game_id);
    return found == registered_game_ids.end() ? SIZE_MAX : found->second;
}

// A mod that is on merely because another needs it is in the other set, so this gives false for
// it; game_mode_count asks both.
bool ModContext::is_mod_enabled(const std::string& mod_id) const { return enabled_mods.contains(mod_id); }

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods.contains(mod_id); }

bool ModContext::is_mod_deprecated(const std::string& mod_id, const Version& version) const {
    const auto found = deprecated_mods.find(mod_id);
    if (found == deprecated_mods.end() || found->second.status == DeprecationStatus::NotDeprecated) {
        return false;
    }
    if (is_every_version(found->second.version)) {
        return true;
    }
    // The bound is inclusive: with 2.0.0 registered, 1.9.9 and 2.0.0 are deprecated and 2.0.1 is
    // not.
    return compare_versions(version, found->second.version) <= 0;
}

DeprecationStatus ModContext::get_mod_deprecation_status(const std::string& mod_id) const {
    const auto found = deprecated_mods.find(mod_id);
    // This is the registered status whatever version is installed; is_mod_deprecated does the
    // version check.
    return found == deprecated_mods.end() ? DeprecationStatus::NotDeprecated : found->second.status;
}

Version ModContext::get_mod_deprecation_version(const std::string& mod_id) const {
    const auto found = deprecated_mods.find(mod_id);
    // An unknown id gives the same value as an entry that covers every version, so the status is
    // needed to tell them apart.
    return found == deprecated_mods.end() ? Version(-1, -1, -1, "") : found->second.version;
}

std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    // The path's text is compared exactly, so another spelling of the same path is not found.
    const auto found = opened_mods_by_filename.find(filename.string());
    return found == opened_mods_by_filename.end() ? std::string() : opened_mods[found->second].manifest.mod_id;
}

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod == nullptr ? std::filesystem::path() : mod->manifest.mod_root_path;
}

std::size_t ModContext::get_mod_order_index(const std::string& mod_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end() || found->second >= mod_order_lookup.size()) {
        return SIZE_MAX;
    }
    return mod_order_lookup[found->second];
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    if (mod == nullptr) {
        return std::nullopt;
    }
    return mod->get_details();
}

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) const {
    const std::size_t game_index = find_game_index(mod_game_id);
    std::vector<ModDetails> details;
    // Walks the mod order so that the result follows it; game_mode_count needs no order and walks
    // opened_mods directly.
    for (const std::size_t mod_index : opened_mods_order) {
        const ModHandle& mod = opened_mods[mod_index];
        if (!mod_game_id.empty() && !mod.is_for_game(game_index)) {
            continue;
        }
        details.push_back(mod.get_details());
    }
    return details;
}

std::size_t ModContext::game_mode_count(const std::string& mod_game_id, bool count_disabled) const {
    const std::size_t game_index = find_game_index(mod_game_id);
    std::size_t count = 0;
    for (const ModHandle& mod : opened_mods) {
        if (!mod_game_id.empty() && !mod.is_for_game(game_index)) {
            continue;
        }
        const std::string& id = mod.manifest.mod_id;
        // Either set makes a mod count as enabled. With one game mode enabled, one auto-enabled
        // and one off, the result is 2, or 3 when count_disabled is set.
        if (!count_disabled && !enabled_mods.contains(id) && !auto_enabled_mods.contains(id)) {
            continue;
        }
        if (mod.manifest.custom_gamemode) {
            ++count;
        }
    }
    return count;
}

const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    // The fallback is a member because a reference is returned; a temporary would be gone before
    // the caller could read it.
    return mod == nullptr ? empty_schema : mod->config.get_config_schema();
}

config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    const auto found = opened_mods_by_id.find(mod_id);
    // Looks the mod up itself because find_mod gives a const handle. No lock is taken and no write
    // queued here: the caller holds the option page mutex around its access, and
    // queue_mod_config_save requests the write.
    return found == opened_mods_by_id.end() ? nullptr : &opened_mods[found->second].config;
}

const std::vector<char>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod == nullptr ? empty_bytes : mod->thumbnail;
}

std::vector<std::size_t> ModContext::get_mod_order() const { return opened_mods_order; }

// ---- Option values ----

void ModContext::set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                                      const config::ConfigOptionValue& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    // The writer thread uses the option pages too. The mutex is recursive, so a caller already
    // holding it, such as through get_mod_config_mutex, can come through here.
    std::lock_guard lock(mod_config_mutex);
    ModHandle& mod = opened_mods[mod_index];
    mod.config.set_option_value(option_id, value);
    // The request names the mod but carries no value, and it is sent whether or not the value
    // differs from the old one.
    queue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const config::ConfigOptionValue& value) {
    const auto found = opened_mods_by_id.find(mod_id);
    if (found != opened_mods_by_id.end()) {
        set_mod_config_value(found->second, option_id, value);
    }
}

config::ConfigOptionValue ModContext::get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) {
        return std::monostate{};
    }
    std::lock_guard lock(mod_config_mutex);
    // The returned value is built before the lock is released, so the caller gets its own copy.
    return opened_mods[mod_index].config.get_option_value(option_id);
}

// The id is not checked against the opened mods here, unlike in set_mod_config_value.
void ModContext::queue_mod_config_save(const std::string& mod_id) { queue(ModConfigQueueSaveMod{mod_id}); }

config::ConfigOptionValue ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return std::monostate{};
    }
    return get_mod_config_value(found->second, option_id);
}

// ---- Paths and the latest game mode ----

void ModContext::set_mods_config_path(const std::filesystem::path& path) {
    // The writer may already be running when the path is set, hence the lock. It is not recursive,
    // so content type callbacks, which run with it held, must not call this.
    std::lock_guard lock(mod_mutex);
    mods_config_path = path;
}

void ModContext::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(mod_mutex);
    mod_config_directory = path;
}

std::string ModContext::get_latest_game_mode_id() const {
    std::lock_guard lock(mod_mutex);
    return latest_game_mode_id;
}

void ModContext::set_latest_game_mode_id(const std::string& mod_game_mode_id) {
    std::lock_guard lock(mod_mutex);
    latest_game_mode_id = mod_game_mode_id;
    // The request is empty, so the new id must be stored before it is sent. Both happen under one
    // lock, and queueing under it is harmless because enqueue does not wait for the writer.
    queue(ModConfigSetLatestGamemode{});
}

}  // namespace relux::mods
