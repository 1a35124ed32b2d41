// The mod manager's service functions: each holds mod_context_mutex for one
// call into the one context; the start-up steps; the records the runtime gets.
#include "librelux/src/mods/Mods.h"

#include <cstdio>
#include <system_error>

#include "N64Relux/DecoderConfig.h"
#include "librelux/src/files/Files.h"

namespace relux::mods {

// Puts a locking layer in front of one shared mod context. The services pass a lambda to locked,
// which takes the mutex, runs the lambda on the context and hands back its result. At start-up
// initialize_mods gives the context its paths, and a scan then opens the mods and applies the
// saved choices. The runtime gets hooks that reach the context directly, because it already holds
// the mutex when it calls them. scan_mods and close_mods take the closed handles out under the
// lock and destroy them after releasing it.
std::unique_ptr<ModContext> mod_context = std::make_unique<ModContext>();

namespace {

// Runs one call on the context with the mutex held.
template <typename Call>
decltype(auto) locked(Call&& call) {
    // The guard is released after the return value has been built, so a result returned by value
    // is copied out while the mutex is still held. A returned reference or pointer is used after
    // the release.
    std::lock_guard lock(mod_context_mutex);
    // The decltype(auto) return type passes the call's own type through: a lambda that returns a
    // reference yields a reference, and one that returns nothing makes this return nothing.
    return call(*mod_context);
}

// Missing parent folders are made too, and a folder that is already there is no error, so this can
// run at every start. The error_code form reports a failure without a filesystem exception, and
// start-up goes on after the message.
void create_folder(const std::filesystem::path& folder) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        std::fprintf(stderr, "Failed to create the folder %s: %s\n", folder.c_str(), code.message().c_str());
    }
}

void print_open_errors(const std::vector<ModOpenErrorDetails>& errors) {
    for (const ModOpenErrorDetails& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.c_str(), error_to_string(error.error).c_str(),
                    error.error_param.c_str());
    }
    // Output to a pipe or file is usually buffered, so the messages are pushed out now instead of
    // waiting for later output or a normal exit.
    std::fflush(stdout);
}

// The scan with mod_context_mutex already held. "mods.json" is applied under
// it too: the menus read the enabled set under that mutex alone, so applying
// it while they might run would race with them.
void scan_mods_holding_lock() {
    // The folder is scanned before the saved choices are applied, so that they act on the mods
    // just opened. A mod that fails to open only adds an entry to the printed list; the remaining
    // steps still run.
    const std::vector<ModOpenErrorDetails> errors = mod_context->scan_mod_folder(get_mods_directory());
    print_open_errors(errors);
    mod_context->load_mods_config();
}

}  // namespace

// ---- Start-up and shutdown ----

void initialize_mods() {
    // The translator's operation tables are keyed by the instruction ids the
    // decoder gives with this configuration; it is set before any mod code is
    // decoded.
    N64Relux::live_rudareiler_init();
    const std::filesystem::path config_path = relux::get_config_path();
    create_folder(config_path / "mods");
    create_folder(config_path / "mod_config");
    // load_mods_config takes no path, so the context has to be given this one before the first
    // scan calls it. The file itself is not created here, unlike the two folders.
    mod_context->set_mods_config_path(config_path / "mods.json");
    mod_context->set_mod_config_directory(config_path / "mod_config");
}

void scan_mods() {
    // Declared outside the inner block so that the handles outlive the guard. Inside it they would
    // be destroyed with the mutex held, and a destructor that called a service would wait for a
    // mutex its own thread holds.
    std::vector<ModHandle> closed;
    {
        std::lock_guard lock(mod_context_mutex);
        scan_mods_holding_lock();
        // Collected in the same hold as the scan, so no other thread can use the context between
        // the two steps.
        closed = mod_context->take_closed_mods();
    }
    // Destroyed with no lock held: a native library's destructors may call
    // these services.
    closed.clear();
}

// Takes no lock, which is what lets scan_mods_holding_lock call it while the mutex is held.
std::filesystem::path get_mods_directory() { return relux::get_config_path() / "mods"; }

void finish_mod_config_writes() { mod_context->finish_config_writes(); }

// The lambdas capture nothing and look up mod_context at each call, so the record carries no state
// of its own.
ModManagerHooks runtime_hooks() {
    ModManagerHooks hooks;
    hooks.initialize_mods = &initialize_mods;
    // The variant without a lock is needed here: scan_mods would lock the same mutex again on the
    // runtime's thread. This path does not take the closed mods out of the context.
    hooks.scan_mods = &scan_mods_holding_lock;
    hooks.register_config_exports = &register_config_exports;
    hooks.register_hook_exports = &register_hook_exports;
    // Goes to the context, not to the service of the same name, which would try to lock the mutex
    // a second time.
    hooks.set_latest_game_mode_id = [](const std::string& id) { mod_context->set_latest_game_mode_id(id); };
    // The runtime holds mod_context_mutex around the call.
    hooks.load_mods = [](const GameEntry& game, const std::string& game_mode_id, uint8_t* rdram, uint32_t load_address,
                         uint32_t& bytes_used) {
        // The runtime is given ids and message text in place of the mod manager's error codes. An
        // empty list means that load_mods reported no error.
        std::vector<ModLoadFailure> failures;
        // The address is passed as a signed 32-bit value, the way MIPS addresses are
        // sign-extended: 0x80400000 becomes -2143289344, which widens to 0xFFFFFFFF80400000. The
        // loop variable is a non-const reference so that the strings can be moved out of each
        // error.
        for (ModLoadErrorDetails& error :
             mod_context->load_mods(game, game_mode_id, rdram, int32_t(load_address), bytes_used))
            failures.push_back({std::move(error.mod_id), error_to_string(error.error), std::move(error.error_param)});
        return failures;
    };
    hooks.mod_display_name = [](const std::string& mod_id) -> std::optional<std::string> {
        std::optional<ModDetails> details = mod_context->get_details_for_mod(mod_id);
        if (!details) {
            return std::nullopt;
        }
        // The details are a local copy, so the name can be moved out of them instead of being
        // copied again.
        return std::move(details->display_name);
    };
    return hooks;
}

// ---- Registries ----

void register_game(const std::string& mod_game_id) {
    locked([&](ModContext& context) { context.register_game(mod_game_id); });
}

void register_embedded_mod(const std::string& mod_id, std::span<const char> bytes) {
    locked([&](ModContext& context) { context.register_embedded_mod(mod_id, bytes); });
}

void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version) {
    locked([&](ModContext& context) { context.register_deprecated_mod(mod_id, status, version); });
}

// The returned id is what register_mod_container_type expects in its list, so a content type is
// registered before the containers that name it.
ModContentTypeId register_mod_content_type(const ModContentType& type) {
    return locked([&](ModContext& context) { return context.register_content_type(type); });
}

bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) {
    return locked([&](ModContext& context) {
        return context.register_container_type(extension, content_types, requires_manifest);
    });
}

std::string deprecation_status_to_message(DeprecationStatus status) {
    switch (status) {
        case DeprecationStatus::Integrated:
            return "This mod has already been integrated into the game";
        case DeprecationStatus::UpdateRequired:
            return "This version of the mod is known to cause issues. Please update it";
        case DeprecationStatus::UninstallRequired:
            return "This mod is known to cause issues. Please uninstall it";
        // Leaves the switch for the shared return below. A value outside the enumeration matches
        // no case and ends there as well, so the function returns a text for every input.
        case DeprecationStatus::NotDeprecated:
            break;
    }
    return "Reason is unknown";
}

// ---- Opened mods ----

void close_mods() {
    // Closing and collecting happen in one hold, so no other thread sees the context between them.
    // The list is returned by value and owns the handles once the lock is gone.
    std::vector<ModHandle> closed = locked([](ModContext& context) {
        context.close_mods();
        return context.take_closed_mods();
    });
    // As in scan_mods: destroyed after the lock is released.
    closed.clear();
}

// The mutex covers this call alone. Another thread may rescan between the call that produced an
// index and this one, so an index should not be kept across scans.
std::string get_mod_display_name(std::size_t mod_index) {
    return locked([&](ModContext& context) { return context.get_mod_display_name(mod_index); });
}

std::filesystem::path get_mod_path(std::size_t mod_index) {
    return locked([&](ModContext& context) { return context.get_mod_path(mod_index); });
}

Version get_mod_version(std::size_t mod_index) {
    return locked([&](ModContext& context) { return context.get_mod_version(mod_index); });
}

std::string get_mod_id(std::size_t mod_index) {
    return locked([&](ModContext& context) { return context.get_mod_id(mod_index); });
}

DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    return locked([&](ModContext& context) { return context.is_dependency_met(mod_index, dependency_id); });
}

std::size_t get_mod_order_index(std::size_t mod_index) {
    return locked([&](ModContext& context) { return context.get_mod_order_index(mod_index); });
}

std::size_t get_mod_order_index(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.get_mod_order_index(mod_id); });
}

std::string get_mod_id_from_filename(const std::filesystem::path& filename) {
    return locked([&](ModContext& context) { return context.get_mod_id_from_filename(filename); });
}

std::filesystem::path get_mod_filename(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.get_mod_filename(mod_id); });
}

std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.get_details_for_mod(mod_id); });
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    return locked([&](ModContext& context) { return context.get_all_mod_details(mod_game_id); });
}

std::size_t game_mode_count(const std::string& mod_game_id, bool count_disabled) {
    return locked([&](ModContext& context) { return context.game_mode_count(mod_game_id, count_disabled); });
}

const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) {
    // The return type is written out because a plain lambda would deduce a value. locked would
    // then return a temporary copy, and the service would hand out a reference to an object
    // already destroyed.
    return locked(
        [&](ModContext& context) -> const config::ConfigSchema& { return context.get_mod_config_schema(mod_id); });
}

config::Config* get_mod_config(const std::string& mod_id) {
    // Only the lookup is covered by this mutex; the page behind the pointer is guarded by
    // mod_config_lock.
    return locked([&](ModContext& context) { return context.get_mod_config(mod_id); });
}

const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) {
    // The explicit reference type is needed for the same reason as in get_mod_config_schema.
    return locked([&](ModContext& context) -> const std::vector<char>& { return context.get_mod_thumbnail(mod_id); });
}

bool find_mod_config_option(const std::string& mod_id, const std::string& option_id, config::ConfigOption& out) {
    return locked([&](ModContext& context) {
        const config::ConfigSchema& schema = context.get_mod_config_schema(mod_id);
        const auto found = schema.option_index_by_id.find(option_id);
        if (found == schema.option_index_by_id.end()) {
            return false;
        }
        // The map gives a position in options: an id mapped to 2 copies options[2]. Copying inside
        // the lock keeps a rescan from replacing the schema halfway. When the result is false, out
        // keeps its earlier value.
        out = schema.options[found->second];
        return true;
    });
}

// ---- Enabling, order, game modes ----

void enable_mod(const std::string& mod_id, bool enabled) {
    locked([&](ModContext& context) { context.enable_mod(mod_id, enabled, true); });
}

bool is_mod_enabled(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.is_mod_enabled(mod_id); });
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.is_mod_auto_enabled(mod_id); });
}

bool is_mod_deprecated(const std::string& mod_id, const Version& version) {
    return locked([&](ModContext& context) { return context.is_mod_deprecated(mod_id, version); });
}

DeprecationStatus get_mod_deprecation_status(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.get_mod_deprecation_status(mod_id); });
}

Version get_mod_deprecation_version(const std::string& mod_id) {
    return locked([&](ModContext& context) { return context.get_mod_deprecation_version(mod_id); });
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    locked([&](ModContext& context) { context.set_mod_index(mod_game_id, mod_id, index); });
}

std::string get_latest_game_mode_id() {
    return locked([](ModContext& context) { return context.get_latest_game_mode_id(); });
}

void set_latest_game_mode_id(const std::string& mod_game_mode_id) {
    locked([&](ModContext& context) { context.set_latest_game_mode_id(mod_game_mode_id); });
}

// ---- Option values ----

void set_mod_config_value(std::size_t mod_index, const std::string& option_id, const config::ConfigOptionValue& value) {
    // The page lock is taken inside this call, after mod_context_mutex. A thread that already
    // holds mod_config_lock must not call it, since two threads taking the locks in opposite
    // orders could wait for each other forever.
    locked([&](ModContext& context) { context.set_mod_config_value(mod_index, option_id, value); });
}

void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                          const config::ConfigOptionValue& value) {
    locked([&](ModContext& context) { context.set_mod_config_value(mod_id, option_id, value); });
}

config::ConfigOptionValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    return locked([&](ModContext& context) { return context.get_mod_config_value(mod_index, option_id); });
}

config::ConfigOptionValue get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return locked([&](ModContext& context) { return context.get_mod_config_value(mod_id, option_id); });
}

// ---- The option pages' lock and writes ----

// The context is made once and never replaced, so its lock outlives every
// caller; reaching it takes no lock.
std::recursive_mutex& mod_config_lock() { return mod_context->get_mod_config_mutex(); }

// Does not take mod_context_mutex, so a screen may call it while holding mod_config_lock without
// reversing the order of the two locks.
void save_mod_config(const std::string& mod_id) { mod_context->queue_mod_config_save(mod_id); }

}  // namespace relux::mods
