// A page's JSON file: the document it writes, the crash-safe write, and the
// read with its fallback to ".bak" and its per-kind value rules.

#include "librelux/src/config/Config.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "librelux/src/files/Files.h"

namespace relux::config {
namespace {

std::mutex version_source_mutex;
std::function<std::string()> version_source;

// Whole-number options are declared within the signed 32-bit range; a value
// outside it (or NaN) is written as the nearest representable integer instead of
// being converted with undefined behaviour.
int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// One JSON value from the start of the stream; anything after it is ignored.
// A document the parser rejects gives false: a syntax error, and also a number
// too large for a double, which the parser reports as a range error and which
// must not take the program down over a damaged file.
bool parse_document(std::istream& in, nlohmann::json& document) {
    try {
        in >> document;
        return true;
    } catch (const nlohmann::json::exception&) {
        document = nullptr;
        return false;
    }
}

}  // namespace

void set_runtime_version_source(std::function<std::string()> source) {
    std::lock_guard lock(version_source_mutex);
    version_source = std::move(source);
}

std::string runtime_version_text() {
    std::lock_guard lock(version_source_mutex);
    return version_source ? version_source() : std::string("0.0.0");
}

std::filesystem::path Config::get_config_file_path() const {
    const std::filesystem::path folder = relux::get_config_path();
    return mod_page ? folder / "mod_config" / file_name : folder / file_name;
}

nlohmann::json Config::get_storage_json() const {
    nlohmann::json storage = nlohmann::json::object();
    for (const ConfigOption& option : schema.options) {
        const ConfigOptionValue value = get_option_value(option.id);
        if (const auto writer = json_writers.find(option.id); writer != json_writers.end()) {
            storage[option.id] = writer->second(value);
            continue;
        }
        switch (option.type) {
            case ConfigOptionType::Enum: {
                const auto& details = std::get<ConfigOptionEnum>(option.details);
                const auto entry = details.find_option_from_value(std::get<uint32_t>(value));
                if (entry != details.options.end()) {
                    storage[option.id] = entry->key;
                }
                break;
            }
            case ConfigOptionType::Number: {
                const auto& details = std::get<ConfigOptionNumber>(option.details);
                const double number = std::get<double>(value);
                if (details.precision == 0) {
                    storage[option.id] = truncate_to_int32(number);
                } else {
                    storage[option.id] = number;
                }
                break;
            }
            case ConfigOptionType::String:
                storage[option.id] = std::get<std::string>(value);
                break;
            case ConfigOptionType::Bool:
                storage[option.id] = std::get<bool>(value);
                break;
        }
    }
    return storage;
}

nlohmann::json Config::get_json_config() const {
    if (!mod_page) {
        return get_storage_json();
    }
    nlohmann::json document = nlohmann::json::object();
    document["mod_id"] = id;
    document["mod_version"] = mod_version;
    document["relux_version"] = runtime_version_text();
    document["storage"] = get_storage_json();
    return document;
}

bool Config::save_config_json(const nlohmann::json& document) {
    bool written = false;
    // The id names the file; an id that could leave the folder writes nothing.
    if (relux::is_safe_file_name(id)) {
        const std::filesystem::path path = get_config_file_path();
        // Text that is not valid UTF-8 (a string set by code) is written with
        // replacement characters rather than failing the whole save.
        const std::string text = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        std::ofstream out = relux::open_output_file_with_backup(path);
        if (out.good()) {
            out << text;
            out.close();
            // A short write (a full disk) must not replace the good file.
            written = !out.fail() && relux::finalize_output_file_with_backup(path);
        }
    }
    if (on_saved) {
        on_saved();
    }
    return written;
}

bool Config::load_config(const ConfigDocumentCheck& check) {
    nlohmann::json document;
    bool have_document = false;
    if (relux::is_safe_file_name(id)) {
        const std::filesystem::path path = get_config_file_path();
        {
            std::ifstream in(path);
            if (in.good()) {
                have_document = parse_document(in, document);
            }
        }
        if (!have_document) {
            std::ifstream in = relux::open_input_backup_file(path);
            if (in.good()) {
                have_document = parse_document(in, document);
            }
        }
    }

    if (!have_document) {
        if (edits_need_apply) {
            revert_temp_config();
        }
        if (!mod_page) {
            save_config();
        }
        derive_all_config_option_dependencies();
        pending_updates.clear();
        return true;
    }

    if (check && !check(document)) {
        return false;
    }
    if (!document.is_object()) {
        document = nlohmann::json::object();
    }
    nlohmann::json& root = get_config_storage_root(document);
    if (!root.is_object()) {
        root = nlohmann::json::object();
    }

    for (std::size_t i = 0; i < schema.options.size(); ++i) {
        // A copy: callbacks may add options and move the list.
        const ConfigOption option = schema.options[i];
        const auto member = root.find(option.id);
        const nlohmann::json null_value;
        const ConfigOptionValue value =
            parse_config_option_json_value(member != root.end() ? *member : null_value, option);
        committed_values.values_by_id[option.id] = value;
        if (edits_need_apply) {
            temporary_values.values_by_id[option.id] = value;
        }
        try_call_option_change_callback(option.id, value, value, OptionChangeContext::Loaded);
    }

    derive_all_config_option_dependencies();
    pending_updates.clear();
    if (on_loaded) {
        on_loaded();
    }
    return true;
}

nlohmann::json& Config::get_config_storage_root(nlohmann::json& document) const {
    return mod_page ? document["storage"] : document;
}

ConfigOptionValue Config::parse_config_option_json_value(const nlohmann::json& value,
                                                         const ConfigOption& option) const {
    if (const auto reader = json_readers.find(option.id); reader != json_readers.end()) {
        return reader->second(value);
    }
    switch (option.type) {
        case ConfigOptionType::Number: {
            const auto& details = std::get<ConfigOptionNumber>(option.details);
            if (!value.is_number()) {
                return details.default_value;
            }
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                return details.default_value;
            }
            if (details.max > details.min && (number < details.min || number > details.max)) {
                return details.default_value;
            }
            return number;
        }
        case ConfigOptionType::String:
            if (value.is_string()) {
                return value.get<std::string>();
            }
            return std::get<ConfigOptionString>(option.details).default_value;
        case ConfigOptionType::Bool:
            if (value.is_boolean()) {
                return value.get<bool>();
            }
            return std::get<ConfigOptionBool>(option.details).default_value;
        case ConfigOptionType::Enum: {
            const auto& details = std::get<ConfigOptionEnum>(option.details);
            if (value.is_string()) {
                const auto entry = details.find_option_from_string(value.get_ref<const std::string&>());
                if (entry != details.options.end()) {
                    return entry->value;
                }
            }
            return details.default_value;
        }
    }
    return std::monostate{};
}

void Config::on_json_parse_option(std::string_view option_id, ConfigJsonReader reader) {
    json_readers[std::string(option_id)] = std::move(reader);
}

void Config::on_json_serialize_option(std::string_view option_id, ConfigJsonWriter writer) {
    json_writers[std::string(option_id)] = std::move(writer);
}

}  // namespace relux::config
