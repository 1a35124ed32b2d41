#pragma once
// The value types of a configuration page: option kinds and their details, the
// entries of enumeration options, the ordered option list with its rule tables,
// and the store of values. Plain copyable values; included through Config.h.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace relux::config {

enum class ConfigOptionType : uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

// The value of one option: empty, Enum (u32), Number (double), String, Bool.
// Equality is the variant's: same alternative and equal payload, so NaN equals
// nothing and an Enum 1 is not a Number 1.0.
using ConfigOptionValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

// Enumerations (and plain integers) whose values fit in 32 bits.
template <typename T>
concept ConfigEnumValue = std::is_enum_v<T> || std::is_integral_v<T>;

template <ConfigEnumValue T>
constexpr uint32_t to_enum_value(T value) {
    return static_cast<uint32_t>(value);
}

// One selectable entry of an Enum option.
struct ConfigOptionEnumOption {
    uint32_t value;
    std::string key;   // the entry's text in files and lookups
    std::string name;  // the text shown to the player

    template <ConfigEnumValue T>
    ConfigOptionEnumOption(T entry_value, std::string entry_key)
        : value(to_enum_value(entry_value)), key(entry_key), name(std::move(entry_key)) {}

    template <ConfigEnumValue T>
    ConfigOptionEnumOption(T entry_value, std::string entry_key, std::string entry_name)
        : value(to_enum_value(entry_value)), key(std::move(entry_key)), name(std::move(entry_name)) {}
};

struct ConfigOptionEnum {
    std::vector<ConfigOptionEnumOption> options;  // in the order shown
    uint32_t default_value = 0;

    using const_iterator = std::vector<ConfigOptionEnumOption>::const_iterator;

    // The first entry whose key equals the text, ASCII letters compared without
    // regard to case; options.end() when none.
    const_iterator find_option_from_string(std::string_view text) const;
    // The first entry with that value; options.end() when none.
    const_iterator find_option_from_value(uint32_t value) const;
    // True when the list is empty, or no entry matches the key (as above) and no
    // entry has the value.
    bool can_add_option(std::string_view key, uint32_t value) const;
};

struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;  // decimals shown; 0 writes the value as an integer
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOptionBool {
    bool default_value = false;
};

using ConfigOptionDetails = std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;  // never shown, whatever the hide rules say
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionDetails details;
};

// The option's default as a value; throws std::bad_variant_access when details
// and type disagree, and gives the empty value for an unknown kind.
ConfigOptionValue option_default_value(const ConfigOption& option);

// One table of rules "dependent is affected while source holds one of these".
struct ConfigOptionDependency {
    std::unordered_map<std::size_t, std::unordered_set<std::size_t>> dependents_by_source;
    std::unordered_map<std::size_t, std::vector<ConfigOptionValue>> values_by_dependent;

    // Adds the dependent to the source's set and replaces the dependent's
    // trigger list (one list per dependent in a table).
    void add_option_dependency(std::size_t dependent, std::size_t source,
                               std::vector<ConfigOptionValue> trigger_values);
    // For each dependent of the source: whether the value is one of its triggers.
    std::unordered_map<std::size_t, bool> check_option_dependencies(std::size_t source,
                                                                    const ConfigOptionValue& value) const;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;  // index = position; never removed
    std::unordered_map<std::string, std::size_t> option_index_by_id;
    ConfigOptionDependency disable_rules;
    ConfigOptionDependency hide_rules;
};

// A store of values by option id; a missing id reads as the option's default.
struct ConfigStorage {
    std::unordered_map<std::string, ConfigOptionValue> values_by_id;
};

// True for "true", "on" and "yes" in any ASCII letter case.
bool check_config_option_bool_string(std::string_view text);

}  // namespace relux::config
