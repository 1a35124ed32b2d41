// libFuzzer target over "mod.json": any bytes must parse without a crash into
// a known result; validation without a page must agree with parsing onto one
// (only the option rules, read with a page alone, may fail there); and an
// accepted manifest must hold a safe id, consistent dependency lookups, safe
// native library names and a page whose values are of their options' kinds.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "librelux/src/files/Files.h"
#include "librelux/src/mods/ModManifest.h"

namespace {

using relux::mods::ModOpenError;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool known(ModOpenError error) {
    const auto value = static_cast<int32_t>(error);
    return value >= 0 && value <= 20 && relux::mods::error_to_string(error).rfind("Unknown", 0) == std::string::npos;
}

void check_page(const relux::config::Config& page) {
    using relux::config::ConfigOptionType;
    for (const auto& option : page.get_config_schema().options) {
        const relux::config::ConfigOptionValue value = page.get_option_value(option.id);
        switch (option.type) {
            case ConfigOptionType::Enum:
                require(std::holds_alternative<uint32_t>(value));
                break;
            case ConfigOptionType::Number:
                require(std::holds_alternative<double>(value));
                break;
            case ConfigOptionType::String:
                require(std::holds_alternative<std::string>(value));
                break;
            case ConfigOptionType::Bool:
                require(std::holds_alternative<bool>(value));
                break;
        }
    }
    // The option file's document is built from any page the parser accepted.
    const std::string text = page.get_json_config().dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    require(!text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);

    relux::mods::ModManifest validated;
    std::string validated_param;
    const ModOpenError without_page = relux::mods::parse_manifest(validated, bytes, validated_param, nullptr);

    relux::mods::ModManifest parsed;
    std::string param;
    relux::config::Config page;
    const ModOpenError with_page = relux::mods::parse_manifest(parsed, bytes, param, &page);

    require(known(without_page) && known(with_page));
    require(with_page == without_page ||
            (without_page == ModOpenError::Good && (with_page == ModOpenError::InvalidDisableOptionDependency ||
                                                    with_page == ModOpenError::InvalidHiddenOptionDependency)));
    if (with_page == without_page) {
        require(param == validated_param);
    }
    if (without_page != ModOpenError::Good) {
        return 0;
    }

    require(relux::mods::is_valid_mod_id(validated.mod_id));
    require(validated.mod_game_ids.size() == 1);
    for (const auto& [id, index] : validated.dependencies_by_id) {
        require(index < validated.dependencies.size());
        require(validated.dependencies[index].mod_id == id);
        for (size_t earlier = 0; earlier < index; ++earlier) {
            require(validated.dependencies[earlier].mod_id != id);
        }
    }
    for (size_t i = 0; i < validated.native_libraries.size(); ++i) {
        require(relux::is_safe_file_name(validated.native_libraries[i].name));
        require(i == 0 || validated.native_libraries[i - 1].name < validated.native_libraries[i].name);
    }
    if (with_page == ModOpenError::Good) {
        page.set_id(parsed.mod_id);
        page.set_mod_version(parsed.version.to_string());
        check_page(page);
    }
    return 0;
}
