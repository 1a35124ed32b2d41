// A mod's option schema: each element of "options" checked and turned into an
// option of the mod's page, then its "disabled_from" and "hidden_from" rules.
#include "librelux/src/mods/ModManifest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace relux::mods {

namespace {

using config::ConfigOption;
using config::ConfigOptionType;
using config::ConfigOptionValue;
using nlohmann::json;

// Turns the JSON description of a mod option into a typed ConfigOption, and its dependency entries
// into rules between options. An option must be parsed and added before its rules are, because a
// rule looks up its source option in the Config and reads the dependent's id without checking it
// again. The parsing helpers return at the first error and leave the offending key in error_param;
// the dependency functions report only an error code or false. Members are read through one lookup
// that gives null for an absent key or a non-object, and otherwise a pointer into the caller's
// document, valid only while that document is unchanged.
const json* schema_member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A required string member: absent gives MissingConfigSchemaField, another
// type IncorrectConfigSchemaType.
ModOpenError required_string(const json& option, const char* key, std::string& out, std::string& error_param) {
    // A member that is present but null is not absent: it yields a pointer to a null value and so
    // ends as a type error.
    const json* value = schema_member(option, key);
    if (value == nullptr) {
        error_param = key;
        return ModOpenError::MissingConfigSchemaField;
    }
    if (!value->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out = value->get<std::string>();
    return ModOpenError::Good;
}

// An optional number member, stored as a double.
ModOpenError optional_number(const json& option, const char* key, double& out, std::string& error_param) {
    const json* value = schema_member(option, key);
    // Absence is success and leaves out untouched, so the value the caller put there beforehand
    // stays as the default.
    if (value == nullptr) {
        return ModOpenError::Good;
    }
    if (!value->is_number()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out = value->get<double>();
    return ModOpenError::Good;
}

// The decimal places shown: a floating value is truncated toward zero, and a
// value beyond the 32-bit range is held at its nearest end instead of being
// converted with undefined behaviour.
int32_t saturated_precision(const json& value) {
    // Unsigned values must be handled first, because is_number_integer is true for them as well.
    // Read as int64_t, 18446744073709551615 would turn into -1 and pass as a small number.
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                   : static_cast<int32_t>(number);
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number > std::numeric_limits<int32_t>::max()) {
            return std::numeric_limits<int32_t>::max();
        }
        if (number < std::numeric_limits<int32_t>::min()) {
            return std::numeric_limits<int32_t>::min();
        }
        return static_cast<int32_t>(number);
    }
    // 2.9 becomes 2 and -2.9 becomes -2. NaN needs its own test, as it fails both range
    // comparisons below and would reach the cast.
    const double number = std::trunc(value.get<double>());
    if (std::isnan(number)) {
        return 0;
    }
    // Both limits are exact as doubles, so whatever passes these two tests fits the cast: 1e12
    // stops here and gives 2147483647.
    if (number >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (number <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(number);
}

// Each key gets its position in the array as its value: "options" of ["Low", "High"] stores Low as
// 0 and High as 1, and a "default" of "High" then sets default_value to 1. Reordering the keys in
// a schema therefore changes their numbers.
ModOpenError parse_enum_details(const json& option, config::ConfigOptionEnum& details, std::string& error_param) {
    if (const json* keys = schema_member(option, "options")) {
        // The element types are checked for the whole array up front, because get_ref in the loop
        // throws on a value that is not a string.
        if (!keys->is_array() ||
            !std::all_of(keys->begin(), keys->end(), [](const json& k) { return k.is_string(); })) {
            error_param = "options";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        uint32_t value = 0;
        for (const json& key : *keys) {
            const std::string& text = key.get_ref<const std::string&>();
            // Asked before the entry is appended, so the key is compared with the earlier ones and
            // not with itself. The value counter never repeats within one array.
            if (!details.can_add_option(text, value)) {
                error_param = "options";
                return ModOpenError::DuplicateEnumStrings;
            }
            details.options.emplace_back(value, text);
            ++value;
        }
    }
    // Must follow the key list, since the default is looked up among the entries just added. With
    // no "options" member there is nothing to find, and any string default is refused.
    if (const json* value = schema_member(option, "default")) {
        if (!value->is_string()) {
            error_param = "default";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        const auto entry = details.find_option_from_string(value->get_ref<const std::string&>());
        if (entry == details.options.end()) {
            error_param = "default";
            return ModOpenError::InvalidConfigSchemaDefault;
        }
        details.default_value = entry->value;
    }
    return ModOpenError::Good;
}

ModOpenError parse_number_details(const json& option, config::ConfigOptionNumber& details, std::string& error_param) {
    ModOpenError result = ModOpenError::Good;
    // The chain stops at the first member that fails, so error_param names that one and the later
    // members are not read. Absent members keep the values ConfigOptionNumber starts with.
    if ((result = optional_number(option, "min", details.min, error_param)) != ModOpenError::Good ||
        (result = optional_number(option, "max", details.max, error_param)) != ModOpenError::Good ||
        (result = optional_number(option, "step", details.step, error_param)) != ModOpenError::Good) {
        return result;
    }
    if (const json* precision = schema_member(option, "precision")) {
        if (!precision->is_number()) {
            error_param = "precision";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        // Whole and floating numbers are both accepted here; the helper brings them into the
        // int32_t range instead of refusing them.
        details.precision = saturated_precision(*precision);
    }
    if (const json* percent = schema_member(option, "percent")) {
        if (!percent->is_boolean()) {
            error_param = "percent";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        details.percent = percent->get<bool>();
    }
    // Read last, so its result is the result of the whole function.
    return optional_number(option, "default", details.default_value, error_param);
}

}  // namespace

// Built once on the first call and shared from then on. Callers compare an iterator from one call
// with end() from another, which is valid only because each call returns the same map.
const std::unordered_map<std::string, ConfigOptionType>& config_option_map() {
    static const std::unordered_map<std::string, ConfigOptionType> map = {
        {"Enum", ConfigOptionType::Enum},
        {"Number", ConfigOptionType::Number},
        {"String", ConfigOptionType::String},
        {"Bool", ConfigOptionType::Bool},
    };
    return map;
}

// The option is built in a local and handed over only at the very end, so an element that fails
// anywhere leaves the config as it was. With a null config the element is checked in full and then
// dropped.
ModOpenError parse_manifest_config_schema_option(const json& option, config::Config* config, std::string& error_param) {
    ConfigOption built;
    ModOpenError result = required_string(option, "id", built.id, error_param);
    if (result != ModOpenError::Good ||
        (result = required_string(option, "name", built.name, error_param)) != ModOpenError::Good) {
        return result;
    }
    if (const json* description = schema_member(option, "description")) {
        if (!description->is_string()) {
            error_param = "description";
            return ModOpenError::IncorrectConfigSchemaType;
        }
        built.description = description->get<std::string>();
    }
    const json* type = schema_member(option, "type");
    if (type == nullptr) {
        error_param = "type";
        return ModOpenError::MissingConfigSchemaField;
    }
    // A "type" that is not a string is mapped to end(), so it shares the error path of an unknown
    // name. The lookup is case-sensitive: "Bool" is found, "bool" is not.
    const auto kind =
        type->is_string() ? config_option_map().find(type->get<std::string>()) : config_option_map().end();
    if (kind == config_option_map().end()) {
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    built.type = kind->second;

    // Each case stores the details struct that belongs to built.type. Later code picks the variant
    // member by that type, so the two must stay in step.
    switch (built.type) {
        case ConfigOptionType::Enum: {
            config::ConfigOptionEnum details;
            if ((result = parse_enum_details(option, details, error_param)) != ModOpenError::Good) {
                return result;
            }
            built.details = std::move(details);
            break;
        }
        case ConfigOptionType::Number: {
            config::ConfigOptionNumber details;
            if ((result = parse_number_details(option, details, error_param)) != ModOpenError::Good) {
                return result;
            }
            built.details = details;
            break;
        }
        case ConfigOptionType::String: {
            config::ConfigOptionString details;
            // An absent default is no error; the struct keeps its own initial value. The Bool case
            // below works the same way.
            if (const json* value = schema_member(option, "default")) {
                if (!value->is_string()) {
                    error_param = "default";
                    return ModOpenError::IncorrectConfigSchemaType;
                }
                details.default_value = value->get<std::string>();
            }
            built.details = std::move(details);
            break;
        }
        case ConfigOptionType::Bool: {
            config::ConfigOptionBool details;
            if (const json* value = schema_member(option, "default")) {
                if (!value->is_boolean()) {
                    error_param = "default";
                    return ModOpenError::IncorrectConfigSchemaType;
                }
                details.default_value = value->get<bool>();
            }
            built.details = details;
            break;
        }
    }
    if (config != nullptr) {
        config->add_option(std::move(built));
    }
    return ModOpenError::Good;
}

// The two keys are handled in turn, each with its own error code. A "disabled_from" rule is
// already registered when "hidden_from" is read, and stays so if the latter is refused.
ModOpenError parse_config_option_dependencies(const json& option, config::Config& config) {
    if (!parse_option_dependency_entry(option, config, "disabled_from")) {
        return ModOpenError::InvalidDisableOptionDependency;
    }
    if (!parse_option_dependency_entry(option, config, "hidden_from")) {
        return ModOpenError::InvalidHiddenOptionDependency;
    }
    return ModOpenError::Good;
}

// An absent entry is a success with nothing to do; false means the entry is there but unusable.
// For example, {"id": "mode", "matches": ["High"]} needs an option "mode" already in the config,
// whose keys include "High".
bool parse_option_dependency_entry(const json& option, config::Config& config, const std::string& key) {
    const json* entry = schema_member(option, key.c_str());
    if (entry == nullptr) {
        return true;
    }
    if (!entry->is_object()) {
        return false;
    }
    const json* source_id = schema_member(*entry, "id");
    // The order matters: get_ref throws on a value that is not a string, so the type is tested
    // before the id is used. The source must already have been added, which makes the order in
    // which options are parsed significant.
    if (source_id == nullptr || !source_id->is_string() ||
        !config.has_option(source_id->get_ref<const std::string&>())) {
        return false;
    }
    const json* matches = schema_member(*entry, "matches");
    if (matches == nullptr) {
        return false;
    }
    const std::string& source = source_id->get_ref<const std::string&>();
    std::vector<ConfigOptionValue> values = parse_config_option_dependency_matches(*matches, config.get_option(source));
    // An empty list covers a wrong JSON type, a source kind that cannot be matched, an empty array
    // and an unknown first key. A rule without values is refused instead of being stored.
    if (values.empty()) {
        return false;
    }
    // The option's own id: parsing the option already required it.
    const std::string& dependent = option["id"].get_ref<const std::string&>();
    // Any key other than "disabled_from" ends up as a hidden rule, so a third kind of rule needs
    // its own branch here.
    if (key == "disabled_from") {
        config.add_option_disable_dependency(dependent, source, std::move(values));
    } else {
        config.add_option_hidden_dependency(dependent, source, std::move(values));
    }
    return true;
}

// The shape expected in the JSON depends on the source: a single boolean for a Bool, an array of
// keys for an Enum. Problems are not reported separately; they show only as an empty or shorter
// list.
std::vector<ConfigOptionValue> parse_config_option_dependency_matches(const json& matches, const ConfigOption& source) {
    std::vector<ConfigOptionValue> values;
    switch (source.type) {
        case ConfigOptionType::Bool:
            if (matches.is_boolean()) {
                values.emplace_back(matches.get<bool>());
            }
            break;
        case ConfigOptionType::Enum: {
            if (!matches.is_array() ||
                !std::all_of(matches.begin(), matches.end(), [](const json& m) { return m.is_string(); })) {
                break;
            }
            // std::get throws if the variant holds another struct, so this relies on type and
            // details having been set together when the source was parsed.
            const auto& details = std::get<config::ConfigOptionEnum>(source.details);
            // The walk stops at the first key the source does not have.
            for (const json& match : matches) {
                const auto entry = details.find_option_from_string(match.get_ref<const std::string&>());
                // This break leaves only the loop, and the values gathered so far are kept. With a
                // source of Low = 0 and High = 1, matches of ["High", "Mid", "Low"] give just 1.
                if (entry == details.options.end()) {
                    break;
                }
                values.emplace_back(entry->value);
            }
            break;
        }
        // These kinds yield no values, so the caller refuses a rule that names such an option as
        // its source.
        case ConfigOptionType::Number:
        case ConfigOptionType::String:
            break;
    }
    return values;
}

}  // namespace relux::mods
