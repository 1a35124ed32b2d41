// The page's disable and hide rules and the states they and the owners set.

#include "librelux/src/config/Config.h"

namespace relux::config {

// Both ids become indices here, and index_of throws for an id the page doesn't have, so add the
// two options before the rule that links them. No state changes in this call; the rule takes
// effect at the next derive for the source option.
void Config::add_option_disable_dependency(std::string_view dependent_id, std::string_view source_id,
                                           std::vector<ConfigOptionValue> trigger_values) {
    schema.disable_rules.add_option_dependency(index_of(dependent_id), index_of(source_id), std::move(trigger_values));
}

void Config::add_option_hidden_dependency(std::string_view dependent_id, std::string_view source_id,
                                          std::vector<ConfigOptionValue> trigger_values) {
    schema.hide_rules.add_option_dependency(index_of(dependent_id), index_of(source_id), std::move(trigger_values));
}

void Config::derive_option_dependencies(std::size_t source_index) {
    const std::string& source_id = get_option(source_index).id;
    // Rules follow what the player sees while editing, before anything is applied.
    const ConfigOptionValue value = edits_need_apply ? get_temp_option_value(source_id) : get_option_value(source_id);
    // A false result is passed on as well as a true one, so a rule also lifts a state, including
    // one an owner set through update_option_disabled.
    for (const auto& [dependent, disabled] : schema.disable_rules.check_option_dependencies(source_index, value)) {
        update_option_disabled(dependent, disabled);
    }
    for (const auto& [dependent, hidden] : schema.hide_rules.check_option_dependencies(source_index, value)) {
        update_option_hidden(dependent, hidden);
    }
}

// Rules read option values, not disabled or hidden states, so one pass in index order is enough
// even when a dependent is itself a source.
void Config::derive_all_config_option_dependencies() {
    for (std::size_t i = 0; i < schema.options.size(); ++i) {
        derive_option_dependencies(i);
    }
}

// Reports only a real change: disabling option 3 twice queues one DisabledState update. The index
// is not checked against the option list.
void Config::update_option_disabled(std::size_t index, bool disabled) {
    const bool is_disabled = disabled_indices.contains(index);
    if (disabled == is_disabled) {
        return;
    }
    if (disabled) {
        disabled_indices.insert(index);
    } else {
        disabled_indices.erase(index);
    }
    report_config_option_update(index, ConfigOptionUpdateType::DisabledState);
}

void Config::update_option_disabled(std::string_view option_id, bool disabled) {
    update_option_disabled(index_of(option_id), disabled);
}

// Unlike the disabled variant, this throws std::out_of_range for an unknown index, because
// get_option looks the option up first.
void Config::update_option_hidden(std::size_t index, bool hidden) {
    if (get_option(index).hidden) {
        return;  // hidden by definition, whatever the rules say
    }
    const bool is_hidden = hidden_indices.contains(index);
    if (hidden == is_hidden) {
        return;
    }
    if (hidden) {
        hidden_indices.insert(index);
    } else {
        hidden_indices.erase(index);
    }
    report_config_option_update(index, ConfigOptionUpdateType::HiddenState);
}

void Config::update_option_hidden(std::string_view option_id, bool hidden) {
    update_option_hidden(index_of(option_id), hidden);
}

bool Config::is_config_option_hidden(std::size_t index) const {
    return get_option(index).hidden || hidden_indices.contains(index);
}

// Reports on every call, even when the mark was already as requested. Only the mark changes here;
// an option currently set to the value keeps it.
void Config::update_enum_option_disabled(std::string_view option_id, uint32_t value, bool disabled) {
    const std::size_t index = index_of(option_id);
    std::unordered_set<uint32_t>& values = disabled_enum_values[index];
    if (disabled) {
        values.insert(value);
    } else {
        values.erase(value);
    }
    report_config_option_update(index, ConfigOptionUpdateType::EnumValueDisabled);
}

// Uses find because operator[] would insert an entry and can't be used in a const method; an index
// without marks gives false.
bool Config::get_enum_option_disabled(std::size_t index, uint32_t value) const {
    const auto it = disabled_enum_values.find(index);
    return it != disabled_enum_values.end() && it->second.contains(value);
}

}  // namespace relux::config
