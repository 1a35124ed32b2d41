#pragma once
// One page of settings (an engine settings tab or a mod's configuration): its
// options, committed and temporary values, change callbacks, the disable and
// hide rules, and its JSON file in the configuration folder. A page has no lock:
// all operations on one page run on one thread at a time, and callbacks run
// synchronously inside the operation that caused them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "librelux/src/config/ConfigOption.h"

namespace relux::config {

// Why a change callback runs.
enum class OptionChangeContext : uint32_t {
    Loaded = 0,
    Edited = 1,
    Applied = 2,
};

// What a settings screen must refresh for an option.
enum class ConfigOptionUpdateType : uint32_t {
    DisabledState = 0,
    HiddenState = 1,
    EnumDetailsText = 2,
    EnumValueDisabled = 3,
    ValueChanged = 4,
    DescriptionText = 5,
};

struct ConfigOptionUpdateContext {
    std::size_t option_index = 0;
    std::vector<ConfigOptionUpdateType> update_types;  // in report order, repeats kept
};

using OptionChangeCallback =
    std::function<void(const ConfigOptionValue& new_value, const ConfigOptionValue& old_value, OptionChangeContext)>;
using ConfigJsonReader = std::function<ConfigOptionValue(const nlohmann::json&)>;
using ConfigJsonWriter = std::function<nlohmann::json(const ConfigOptionValue&)>;
using ConfigDocumentCheck = std::function<bool(const nlohmann::json&)>;

class Config {
public:
    // An engine page; its file is id + ".json" in the configuration folder.
    Config(std::string name, std::string id, bool edits_need_apply);
    // A mod page ("Mod Config", direct); its id is set with set_id.
    Config();
    Config(Config&&) = default;
    Config& operator=(Config&&) = default;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    void set_id(std::string id);
    void set_mod_version(std::string text);
    const std::string& get_name() const { return name; }
    const std::string& get_id() const { return id; }
    const std::string& get_file_name() const { return file_name; }
    bool is_mod_page() const { return mod_page; }
    bool get_edits_need_apply() const { return edits_need_apply; }

    // Adding options. Nothing is checked; a repeated id takes over the id.
    void add_enum_option(std::string option_id, std::string option_name, std::string description,
                         std::vector<ConfigOptionEnumOption> entries, uint32_t default_value, bool hidden = false);
    void add_number_option(std::string option_id, std::string option_name, std::string description, double min,
                           double max, double step, int32_t precision, bool percent, double default_value,
                           bool hidden = false);
    void add_percent_number_option(std::string option_id, std::string option_name, std::string description,
                                   double default_value, bool hidden = false);
    void add_string_option(std::string option_id, std::string option_name, std::string description,
                           std::string default_value, bool hidden = false);
    void add_bool_option(std::string option_id, std::string option_name, std::string description, bool default_value,
                         bool hidden = false);
    void add_option(ConfigOption option);

    // Reading. get_option throws std::out_of_range for an unknown index or id;
    // the value getters give the default (or the empty value) instead.
    const ConfigSchema& get_config_schema() const { return schema; }
    const ConfigStorage& get_config_storage() const { return committed_values; }
    const ConfigOption& get_option(std::size_t index) const;
    const ConfigOption& get_option(std::string_view option_id) const;
    bool has_option(std::string_view option_id) const;
    ConfigOptionValue get_option_default_value(std::string_view option_id) const;
    ConfigOptionValue get_option_value(std::string_view option_id) const;
    ConfigOptionValue get_temp_option_value(std::string_view option_id) const;
    ConfigOptionValue get_option_value_from_storage(std::string_view option_id, const ConfigStorage& store) const;
    bool is_dirty() const { return !changed_options.empty(); }
    std::string get_enum_option_details(std::size_t index) const;

    // Changing. Unknown ids are ignored by set_option_value and apply_option_value;
    // the other id-taking operations require an id of the page.
    void set_option_value(std::string_view option_id, ConfigOptionValue value);
    void update_option_value(std::string_view option_id, ConfigOptionValue value);
    void apply_option_value(std::string_view option_id);
    // Commits every temporary value, then writes the file; the write's result.
    bool save_config();
    void revert_temp_config();
    void add_option_change_callback(std::string_view option_id, OptionChangeCallback callback);
    void update_option_description(std::string_view option_id, std::string text);
    void update_option_enum_details(std::string_view option_id, std::string text);
    void report_config_option_update(std::size_t index, ConfigOptionUpdateType type);

    // Rules (ConfigDependency.cpp).
    void add_option_disable_dependency(std::string_view dependent_id, std::string_view source_id,
                                       std::vector<ConfigOptionValue> trigger_values);
    void add_option_hidden_dependency(std::string_view dependent_id, std::string_view source_id,
                                      std::vector<ConfigOptionValue> trigger_values);
    template <ConfigEnumValue... T>
    void add_option_disable_dependency(std::string_view dependent_id, std::string_view source_id, T... trigger_values) {
        add_option_disable_dependency(
            dependent_id, source_id,
            std::vector<ConfigOptionValue>{ConfigOptionValue(to_enum_value(trigger_values))...});
    }
    template <ConfigEnumValue... T>
    void add_option_hidden_dependency(std::string_view dependent_id, std::string_view source_id, T... trigger_values) {
        add_option_hidden_dependency(
            dependent_id, source_id,
            std::vector<ConfigOptionValue>{ConfigOptionValue(to_enum_value(trigger_values))...});
    }
    void derive_option_dependencies(std::size_t source_index);
    void derive_all_config_option_dependencies();
    void update_option_disabled(std::size_t index, bool disabled);
    void update_option_disabled(std::string_view option_id, bool disabled);
    void update_option_hidden(std::size_t index, bool hidden);
    void update_option_hidden(std::string_view option_id, bool hidden);
    bool is_config_option_hidden(std::size_t index) const;
    void update_enum_option_disabled(std::string_view option_id, uint32_t value, bool disabled);
    bool get_enum_option_disabled(std::size_t index, uint32_t value) const;

    // The page's file (ConfigFile.cpp).
    nlohmann::json get_storage_json() const;
    nlohmann::json get_json_config() const;
    // Writes the document crash-safely; false when it did not reach the file
    // (also when the page id is not a safe file name). Runs on_saved either way.
    bool save_config_json(const nlohmann::json& document);
    // Reads the file (falling back to ".bak"), or on no file keeps the defaults
    // and (engine pages) writes a fresh file; false only when check rejects the
    // document, in which case nothing changes.
    bool load_config(const ConfigDocumentCheck& check = {});
    nlohmann::json& get_config_storage_root(nlohmann::json& document) const;
    ConfigOptionValue parse_config_option_json_value(const nlohmann::json& value, const ConfigOption& option) const;
    void on_json_parse_option(std::string_view option_id, ConfigJsonReader reader);
    void on_json_serialize_option(std::string_view option_id, ConfigJsonWriter writer);
    // configuration folder / file_name, or configuration folder / "mod_config" /
    // file_name on a mod page.
    std::filesystem::path get_config_file_path() const;

private:
    std::size_t index_of(std::string_view option_id) const;  // throws for unknown ids
    void update_changed_options(std::string_view option_id);
    void try_call_option_change_callback(std::string_view option_id, const ConfigOptionValue& new_value,
                                         const ConfigOptionValue& old_value, OptionChangeContext context);

    std::string name;
    std::string id;
    bool edits_need_apply = false;
    std::set<std::size_t> changed_options;
    bool mod_page = false;
    std::string file_name;
    std::string mod_version;
    ConfigSchema schema;
    ConfigStorage committed_values;
    ConfigStorage temporary_values;
    std::unordered_map<std::size_t, OptionChangeCallback> change_callbacks;

public:
    // Set and read directly by the settings screens.
    std::function<void()> on_loaded;  // after a file was read and applied
    std::function<void()> on_saved;   // after every write of the file
    std::vector<ConfigOptionUpdateContext> pending_updates;
    std::set<std::size_t> disabled_indices;

private:
    std::set<std::size_t> hidden_indices;
    std::unordered_map<std::size_t, std::string> enum_details;
    std::unordered_map<std::size_t, std::unordered_set<uint32_t>> disabled_enum_values;
    std::unordered_map<std::string, ConfigJsonReader> json_readers;
    std::unordered_map<std::string, ConfigJsonWriter> json_writers;
};

// The runtime version written as "relux_version" into mod page files. The
// runtime installs a source once at start-up; until then the text is "0.0.0".
void set_runtime_version_source(std::function<std::string()> source);
std::string runtime_version_text();

}  // namespace relux::config
