// Lookups on enumeration entries, option defaults and the rule tables.

#include "librelux/src/config/Config.h"

#include <algorithm>

namespace relux::config {
namespace {

// Only ASCII letters fold; bytes of other scripts match only themselves.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The size test must come first: this form of std::equal walks b for as many bytes as a holds, so
// a shorter b would be read past its end.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

}  // namespace

// Keeps the key's stored spelling: a search for "HIGH" returns the entry whose key is "High", and
// the caller reads value and name from it.
ConfigOptionEnum::const_iterator ConfigOptionEnum::find_option_from_string(std::string_view text) const {
    return std::find_if(options.begin(), options.end(),
                        [text](const ConfigOptionEnumOption& e) { return equal_ignoring_ascii_case(e.key, text); });
}

ConfigOptionEnum::const_iterator ConfigOptionEnum::find_option_from_value(uint32_t value) const {
    return std::find_if(options.begin(), options.end(),
                        [value](const ConfigOptionEnumOption& e) { return e.value == value; });
}

bool ConfigOptionEnum::can_add_option(std::string_view key, uint32_t value) const {
    if (options.empty()) {
        return true;
    }
    // The key test ignores case as the lookup does. With "On" in the list, "ON" is refused even
    // with an unused value, because a later search would stop at the first of the two.
    if (find_option_from_string(key) != options.end()) {
        return false;
    }
    return find_option_from_value(value) == options.end();
}

ConfigOptionValue option_default_value(const ConfigOption& option) {
    switch (option.type) {
        case ConfigOptionType::Enum:
            return std::get<ConfigOptionEnum>(option.details).default_value;
        case ConfigOptionType::Number:
            return std::get<ConfigOptionNumber>(option.details).default_value;
        case ConfigOptionType::String:
            return std::get<ConfigOptionString>(option.details).default_value;
        case ConfigOptionType::Bool:
            return std::get<ConfigOptionBool>(option.details).default_value;
    }
    // Reached when type holds a number outside the four enumerators.
    return std::monostate{};
}

void ConfigOptionDependency::add_option_dependency(std::size_t dependent, std::size_t source,
                                                   std::vector<ConfigOptionValue> trigger_values) {
    dependents_by_source[source].insert(dependent);
    // The list belongs to the dependent alone: adding dependent 5 under source 1 and then under
    // source 2 leaves both sources testing against the second list.
    values_by_dependent[dependent] = std::move(trigger_values);
}

std::unordered_map<std::size_t, bool> ConfigOptionDependency::check_option_dependencies(
    std::size_t source, const ConfigOptionValue& value) const {
    std::unordered_map<std::size_t, bool> result;
    const auto dependents = dependents_by_source.find(source);
    if (dependents == dependents_by_source.end()) {
        return result;
    }
    for (const std::size_t dependent : dependents->second) {
        // Each dependent gets an entry, false included, so the caller can lift an effect as well
        // as apply it. One with no trigger list counts as not triggered.
        bool triggered = false;
        const auto triggers = values_by_dependent.find(dependent);
        if (triggers != values_by_dependent.end()) {
            triggered = std::find(triggers->second.begin(), triggers->second.end(), value) != triggers->second.end();
        }
        result.emplace(dependent, triggered);
    }
    return result;
}

bool check_config_option_bool_string(std::string_view text) {
    // Any other text reads as false, the empty string and "1" included.
    return equal_ignoring_ascii_case(text, "TRUE") || equal_ignoring_ascii_case(text, "ON") ||
           equal_ignoring_ascii_case(text, "YES");
}

}  // namespace relux::config
