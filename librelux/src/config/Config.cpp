// The page itself: construction, options, values, callbacks and refresh notices.

#include "librelux/src/config/Config.h"

#include <stdexcept>

namespace relux::config {
namespace {

// Returns a pointer into the store itself, or null when the id has no entry, so callers can tell a
// missing value from a stored one without adding an entry.
const ConfigOptionValue* find_value(const ConfigStorage& store, std::string_view option_id) {
    const auto it = store.values_by_id.find(std::string(option_id));
    return it == store.values_by_id.end() ? nullptr : &it->second;
}

}  // namespace

// The file name is built from the member id because page_id has already been moved from. An id of
// "sound" gives "sound.json".
Config::Config(std::string page_name, std::string page_id, bool needs_apply)
    : name(std::move(page_name)), id(std::move(page_id)), edits_need_apply(needs_apply) {
    file_name = id + ".json";
}

// The mod page starts without an id from its creator; set_id supplies it together with the file
// name.
Config::Config() : name("Mod Config"), mod_page(true) {}

// Keeps file_name in step with id. Only the two members change; nothing on disk is renamed.
void Config::set_id(std::string page_id) {
    id = std::move(page_id);
    file_name = id + ".json";
}

void Config::set_mod_version(std::string text) { mod_version = std::move(text); }

void Config::add_enum_option(std::string option_id, std::string option_name, std::string description,
                             std::vector<ConfigOptionEnumOption> entries, uint32_t default_value, bool hidden) {
    add_option(ConfigOption{std::move(option_id), std::move(option_name), std::move(description), hidden,
                            ConfigOptionType::Enum, ConfigOptionEnum{std::move(entries), default_value}});
}

void Config::add_number_option(std::string option_id, std::string option_name, std::string description, double min,
                               double max, double step, int32_t precision, bool percent, double default_value,
                               bool hidden) {
    add_option(ConfigOption{std::move(option_id), std::move(option_name), std::move(description), hidden,
                            ConfigOptionType::Number,
                            ConfigOptionNumber{min, max, step, precision, percent, default_value}});
}

// Fixes the range at 0 to 100 in steps of 1 with no decimals, so a default of one half is passed
// as 50.0, not 0.5.
void Config::add_percent_number_option(std::string option_id, std::string option_name, std::string description,
                                       double default_value, bool hidden) {
    add_number_option(std::move(option_id), std::move(option_name), std::move(description), 0.0, 100.0, 1.0, 0, true,
                      default_value, hidden);
}

void Config::add_string_option(std::string option_id, std::string option_name, std::string description,
                               std::string default_value, bool hidden) {
    add_option(ConfigOption{std::move(option_id), std::move(option_name), std::move(description), hidden,
                            ConfigOptionType::String, ConfigOptionString{std::move(default_value)}});
}

void Config::add_bool_option(std::string option_id, std::string option_name, std::string description,
                             bool default_value, bool hidden) {
    add_option(ConfigOption{std::move(option_id), std::move(option_name), std::move(description), hidden,
                            ConfigOptionType::Bool, ConfigOptionBool{default_value}});
}

// Registers the option in the schema and seeds its value. Its position also keys change_callbacks,
// enum_details and changed_options, so reordering or removing options would detach those entries.
// Ids must be unique: a repeated id points at the newer option and its value returns to the new
// default.
void Config::add_option(ConfigOption option) {
    // The default and the id are copied out first, because the option is moved into the schema
    // below.
    const ConfigOptionValue default_value = option_default_value(option);
    const std::string option_id = option.id;
    schema.options.push_back(std::move(option));
    // The index is taken after the push, so the third option added gets 3 - 1 = 2.
    schema.option_index_by_id[option_id] = schema.options.size() - 1;
    committed_values.values_by_id[option_id] = default_value;
    // A page with pending edits needs a temporary entry from the start, since set_option_value
    // ignores ids that its store does not hold.
    if (edits_need_apply) {
        temporary_values.values_by_id[option_id] = default_value;
    }
}

// The strict lookup: an unknown id throws, whereas has_option and get_option_default_value accept
// one.
std::size_t Config::index_of(std::string_view option_id) const {
    const auto it = schema.option_index_by_id.find(std::string(option_id));
    if (it == schema.option_index_by_id.end()) {
        throw std::out_of_range("Option ID not found: " + std::string(option_id));
    }
    return it->second;
}

const ConfigOption& Config::get_option(std::size_t index) const {
    if (index >= schema.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema.options[index];
}

const ConfigOption& Config::get_option(std::string_view option_id) const { return schema.options[index_of(option_id)]; }

bool Config::has_option(std::string_view option_id) const {
    return schema.option_index_by_id.contains(std::string(option_id));
}

ConfigOptionValue Config::get_option_default_value(std::string_view option_id) const {
    const auto it = schema.option_index_by_id.find(std::string(option_id));
    if (it == schema.option_index_by_id.end()) {
        return std::monostate{};
    }
    return option_default_value(schema.options[it->second]);
}

// Falls back in two steps: the stored value, then the option's default, then std::monostate for an
// id the schema does not know. It never throws for an unknown id.
ConfigOptionValue Config::get_option_value_from_storage(std::string_view option_id, const ConfigStorage& store) const {
    if (const ConfigOptionValue* value = find_value(store, option_id)) {
        return *value;
    }
    return get_option_default_value(option_id);
}

ConfigOptionValue Config::get_option_value(std::string_view option_id) const {
    return get_option_value_from_storage(option_id, committed_values);
}

ConfigOptionValue Config::get_temp_option_value(std::string_view option_id) const {
    return get_option_value_from_storage(option_id, temporary_values);
}

// The index is the option's position in the schema, not that of an enum entry. An option without
// details gives an empty string.
std::string Config::get_enum_option_details(std::size_t index) const {
    const auto it = enum_details.find(index);
    return it == enum_details.end() ? std::string() : it->second;
}

// Compares against the committed value rather than the previous edit. With 50 committed, an edit
// to 60 marks the option as changed and a further edit back to 50 unmarks it.
void Config::update_changed_options(std::string_view option_id) {
    const std::size_t index = index_of(option_id);
    if (get_option_value(option_id) == get_temp_option_value(option_id)) {
        changed_options.erase(index);
    } else {
        changed_options.insert(index);
    }
}

void Config::try_call_option_change_callback(std::string_view option_id, const ConfigOptionValue& new_value,
                                             const ConfigOptionValue& old_value, OptionChangeContext context) {
    const auto index = schema.option_index_by_id.find(std::string(option_id));
    if (index == schema.option_index_by_id.end()) {
        return;
    }
    const auto callback = change_callbacks.find(index->second);
    if (callback == change_callbacks.end() || !callback->second) {
        return;
    }
    // An unchanged value is not announced, except on loading, where the listener hears the value
    // even if it equals the old one.
    if (new_value == old_value && context != OptionChangeContext::Loaded) {
        return;
    }
    // Copies, because the callback may change this page (even its own entry).
    const OptionChangeCallback call = callback->second;
    const ConfigOptionValue new_copy = new_value;
    const ConfigOptionValue old_copy = old_value;
    call(new_copy, old_copy, context);
}

// Writes to the temporary store on a page that applies its edits later, otherwise straight to the
// committed one. An id without an entry is ignored. The value is stored as passed, so the caller
// must supply the kind that the option's type expects.
void Config::set_option_value(std::string_view option_id, ConfigOptionValue value) {
    ConfigStorage& store = edits_need_apply ? temporary_values : committed_values;
    const auto stored = store.values_by_id.find(std::string(option_id));
    if (stored == store.values_by_id.end()) {
        return;
    }
    // Copied before the overwrite, because the callback needs both values.
    const ConfigOptionValue old_value = stored->second;
    stored->second = value;
    if (edits_need_apply) {
        update_changed_options(option_id);
        try_call_option_change_callback(option_id, value, old_value, OptionChangeContext::Edited);
    } else {
        try_call_option_change_callback(option_id, value, old_value, OptionChangeContext::Applied);
    }
    // Comes after the callback, so any values the callback set are already stored.
    derive_option_dependencies(index_of(option_id));
}

// Adds a refresh notice to set_option_value, which posts none itself. An unknown id passes through
// the setter silently, but index_of then throws.
void Config::update_option_value(std::string_view option_id, ConfigOptionValue value) {
    set_option_value(option_id, std::move(value));
    report_config_option_update(index_of(option_id), ConfigOptionUpdateType::ValueChanged);
}

void Config::apply_option_value(std::string_view option_id) {
    // A direct page has no temporary values: its committed value is already the
    // one in force, and committing "no temporary value" would reset it.
    if (!edits_need_apply || !has_option(option_id)) {
        return;
    }
    // Both values are read before the commit, which would otherwise overwrite the old one.
    const ConfigOptionValue new_value = get_temp_option_value(option_id);
    const ConfigOptionValue old_value = get_option_value(option_id);
    committed_values.values_by_id[std::string(option_id)] = new_value;
    try_call_option_change_callback(option_id, new_value, old_value, OptionChangeContext::Applied);
    changed_options.erase(index_of(option_id));
}

// Commits the pending edits before the JSON is built; the result is that of save_config_json.
bool Config::save_config() {
    if (edits_need_apply) {
        // Looping by index and passing a copy of the id keeps both valid if a callback adds
        // options and the vector reallocates.
        for (std::size_t i = 0; i < schema.options.size(); ++i) {
            apply_option_value(std::string(schema.options[i].id));
        }
        changed_options.clear();
    }
    return save_config_json(get_json_config());
}

void Config::revert_temp_config() {
    if (!edits_need_apply) {
        return;
    }
    changed_options.clear();
    for (std::size_t i = 0; i < schema.options.size(); ++i) {
        const std::string option_id = schema.options[i].id;
        const ConfigOptionValue old_value = get_temp_option_value(option_id);
        const ConfigOptionValue committed = get_option_value(option_id);
        temporary_values.values_by_id[option_id] = committed;
        // Listeners hear the revert as an ordinary edit: with 50 committed and 70 pending, the
        // callback receives 50 as new and 70 as old.
        try_call_option_change_callback(option_id, committed, old_value, OptionChangeContext::Edited);
    }
    // Notices go out in a second pass, once every value is restored, and cover unchanged options
    // too.
    for (std::size_t i = 0; i < schema.options.size(); ++i) {
        report_config_option_update(i, ConfigOptionUpdateType::ValueChanged);
    }
    derive_all_config_option_dependencies();
}

// Each option holds one callback, so a later call replaces the earlier one. An unknown id throws.
void Config::add_option_change_callback(std::string_view option_id, OptionChangeCallback callback) {
    change_callbacks[index_of(option_id)] = std::move(callback);
}

void Config::update_option_description(std::string_view option_id, std::string text) {
    const std::size_t index = index_of(option_id);
    schema.options[index].description = std::move(text);
    report_config_option_update(index, ConfigOptionUpdateType::DescriptionText);
}

void Config::update_option_enum_details(std::string_view option_id, std::string text) {
    const std::size_t index = index_of(option_id);
    enum_details[index] = std::move(text);
    report_config_option_update(index, ConfigOptionUpdateType::EnumDetailsText);
}

// Keeps one pending entry per option and collects the update types in order, repeats included. A
// value change followed by a new description for option 2 leaves a single entry with two types.
void Config::report_config_option_update(std::size_t index, ConfigOptionUpdateType type) {
    for (ConfigOptionUpdateContext& update : pending_updates) {
        if (update.option_index == index) {
            update.update_types.push_back(type);
            return;
        }
    }
    pending_updates.push_back(ConfigOptionUpdateContext{index, {type}});
}

}  // namespace relux::config
