// The controls file: every profile with its bindings, the known controllers
// and the player assignments in one JSON document, written through ".temp" and
// ".bak" and read back with a fallback to ".bak". Older files without a
// "version" member hold only the two single-player profiles.
//
// The reader takes what a damaged file still holds: an entry of the wrong JSON
// type is skipped (or reads as unbound) on its own, every other entry loads.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>

#include "librelux/src/files/Files.h"
#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

using nlohmann::json;

// A JSON number (or, when allowed, a boolean) as a signed 32-bit integer:
// floating-point values are truncated toward zero. False for any other type,
// NaN, or a value outside the 32-bit range.
bool read_int32(const json& value, bool allow_bool, int32_t& out) {
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto number = value.get<int64_t>();
        if (number < kMin || number > kMax)
            return false;
        out = static_cast<int32_t>(number);
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(kMax))
            return false;
        out = static_cast<int32_t>(number);
        return true;
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (!(number >= kMin && number <= kMax))
            return false;  // also NaN
        out = static_cast<int32_t>(number);
        return true;
    }
    if (allow_bool && value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    return false;
}

// The string member of an object, or the fallback when it is missing or not a string.
std::string string_member(const json& object, const char* name, const std::string& fallback = {}) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

InputDevice device_member(const json& object, const char* name) {
    InputDevice device = InputDevice::Unassigned;
    const auto found = object.find(name);
    if (found != object.end()) {
        from_json(*found, device);
    }
    return device;
}

const char* device_name(InputDevice device) {
    switch (device) {
        case InputDevice::Controller:
            return "Controller";
        case InputDevice::Keyboard:
            return "Keyboard";
        default:
            return "Unassigned";
    }
}

// The file's path as last loaded or saved, and the lock that keeps loads and
// saves from overlapping.
struct ControlsFileState {
    std::mutex mutex;
    std::filesystem::path path;
};

ControlsFileState& file_state() {
    static ControlsFileState state;
    return state;
}

// Reads the text at one path as a JSON document that `accept` allows.
template <typename Accept>
bool read_document(std::ifstream stream, json& out, Accept accept) {
    json document;
    if (!read_json(stream, document) || !accept(document)) {
        return false;
    }
    out = std::move(document);
    return true;
}

template <typename Accept>
bool read_with_backups(const std::filesystem::path& path, json& out, Accept accept) {
    return read_document(std::ifstream(path), out, accept) ||
           read_document(relux::open_input_backup_file(path), out, accept);
}

// Reads one profile's bindings from parent[member]; false only when the
// member is missing. Inputs that are missing or not an array take the
// device's defaults where the defaults have an entry for that slot.
bool read_mappings(const json& parent, const char* member, int profile, InputDevice device) {
    const auto found = parent.find(member);
    if (found == parent.end()) {
        return false;
    }
    const json& mappings = *found;
    for (std::size_t index = 0; index < kGameInputCount; ++index) {
        const auto input = static_cast<GameInput>(index);
        const json* bindings = nullptr;
        if (mappings.is_object()) {
            const auto entry = mappings.find(get_game_input_enum_name(input));
            if (entry != mappings.end() && entry->is_array()) {
                bindings = &*entry;
            }
        }
        if (bindings == nullptr) {
            const std::vector<InputField>& defaults = get_default_mapping_for_input(device, input);
            for (std::size_t slot = 0; slot < kBindingSlots && slot < defaults.size(); ++slot) {
                profiles::set_input_binding(profile, input, slot, defaults[slot]);
            }
            continue;
        }
        for (std::size_t slot = 0; slot < kBindingSlots && slot < bindings->size(); ++slot) {
            InputField field;
            from_json((*bindings)[slot], field);
            profiles::set_input_binding(profile, input, slot, field);
        }
    }
    return true;
}

void reset_all_inputs(int profile, InputDevice device) {
    for (std::size_t index = 0; index < kGameInputCount; ++index) {
        profiles::reset_input_binding(profile, device, static_cast<GameInput>(index));
    }
}

// Runs one entry's reader; an entry that throws anyway (a case the type
// checks did not foresee) is skipped, and the others still load.
template <typename Read>
void each_entry(const json& array, Read read) {
    for (std::size_t index = 0; index < array.size(); ++index) {
        try {
            if (array[index].is_object()) {
                read(index, array[index]);
            }
        } catch (const std::exception&) {
        }
    }
}

// Reads the profile entries; `read` collects the profiles that got bindings.
void read_profiles(const json& array, std::vector<int>& read) {
    each_entry(array, [&read](std::size_t, const json& entry) {
        const std::string key = string_member(entry, "key");
        const std::string name = string_member(entry, "name");
        const InputDevice device = device_member(entry, "device");
        const auto custom = entry.find("custom");
        const bool is_custom = custom != entry.end() && custom->is_boolean() && custom->get<bool>();
        if (key.empty() || name.empty() || device == InputDevice::Unassigned) {
            return;
        }
        const int profile = profiles::add_input_profile(key, name, device, is_custom);
        if (profile < 0) {
            return;
        }
        const InputDevice stored_device = profiles::get_input_profile_device(profile);
        if (!read_mappings(entry, "mappings", profile, stored_device)) {
            reset_all_inputs(profile, stored_device);
        }
        read.push_back(profile);
    });
}

void read_controllers(const json& array) {
    each_entry(array, [](std::size_t, const json& entry) {
        const auto guid = entry.find("guid");
        const auto key = entry.find("profile");
        if (guid == entry.end() || !guid->is_object() || key == entry.end() || !key->is_string()) {
            return;
        }
        const int profile = profiles::get_input_profile_by_key(key->get<std::string>());
        ControllerGUID identity;
        if (profile >= 0 && read_controller_guid(*guid, identity)) {
            profiles::add_controller(identity, profile);
        }
    });
}

void read_player_assignments(const json& document) {
    const auto found = document.find("player_assignments");
    if (found == document.end() || !found->is_array()) {
        return;
    }
    const json& array = *found;
    each_entry(array, [](std::size_t index, const json& entry) {
        if (index >= static_cast<std::size_t>(kMaxPlayers)) {
            return;
        }
        const int player = static_cast<int>(index);
        const InputDevice device = device_member(entry, "device");
        if (device == InputDevice::Unassigned) {
            return;
        }
        int profile = profiles::get_input_profile_by_key(string_member(entry, "profile"));
        if (profile < 0) {
            profile = device == InputDevice::Keyboard ? profiles::get_or_create_mp_keyboard_profile_index(player)
                                                      : profiles::get_sp_controller_profile_index();
        }
        profiles::set_assigned_input_device_for_player(player, device);
        profiles::set_input_profile_for_player(player, profile, device);
    });
}

json mappings_to_json(int profile) {
    json mappings = json::object();
    for (std::size_t index = 0; index < kGameInputCount; ++index) {
        const auto input = static_cast<GameInput>(index);
        json slots = json::array();
        for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
            slots.push_back(profiles::get_input_binding(profile, input, slot));
        }
        mappings[get_game_input_enum_name(input)] = std::move(slots);
    }
    return mappings;
}

std::string profile_key_or_empty(int profile) {
    return profile >= 0 && profile < profiles::get_input_profile_count() ? profiles::get_input_profile_key(profile)
                                                                         : std::string();
}

json build_document() {
    json profile_array = json::array();
    for (int profile = 0; profile < profiles::get_input_profile_count(); ++profile) {
        profile_array.push_back({
            {"key", profiles::get_input_profile_key(profile)},
            {"name", profiles::get_input_profile_name(profile)},
            {"device", profiles::get_input_profile_device(profile)},
            {"custom", profiles::is_input_profile_custom(profile)},
            {"mappings", mappings_to_json(profile)},
        });
    }
    json controller_array = json::array();
    for (int controller = 0; controller < profiles::get_controller_count(); ++controller) {
        controller_array.push_back({
            {"guid", profiles::get_controller_guid(controller)},
            {"profile", profile_key_or_empty(profiles::get_controller_profile_index(controller))},
        });
    }
    // Slots from 128 on are always unassigned and are never read back, so the
    // array stops there even when the configured maximum is larger.
    const uint64_t slots = std::min<uint64_t>(players::get_configured_max_number_of_players(), kMaxPlayers);
    json assignment_array = json::array();
    for (int player = 0; player < static_cast<int>(slots); ++player) {
        const InputDevice device = profiles::get_assigned_input_device_for_player(player);
        json assignment = {{"device", device}};
        if (device == InputDevice::Controller || device == InputDevice::Keyboard) {
            const std::string key = profile_key_or_empty(profiles::get_input_profile_for_player(player, device));
            if (!key.empty()) {
                assignment["profile"] = key;
            }
        }
        assignment_array.push_back(std::move(assignment));
    }
    return {
        {"version", 3},
        {"profiles", std::move(profile_array)},
        {"controllers", std::move(controller_array)},
        {"player_assignments", std::move(assignment_array)},
    };
}

// Steps of a load after the document was read; false when a current-format
// document lacks its "profiles" or "controllers" array. `read` collects the
// profiles that got bindings from the document.
bool read_document_sections(const json& document, std::vector<int>& read) {
    const int keyboard = profiles::get_sp_keyboard_profile_index();
    const int controller = profiles::get_sp_controller_profile_index();
    if (!document.contains("version")) {
        if (!read_mappings(document, "keyboard", keyboard, InputDevice::Keyboard)) {
            profiles::reset_profile_bindings(keyboard, InputDevice::Keyboard);
        }
        if (!read_mappings(document, "controller", controller, InputDevice::Controller)) {
            profiles::reset_profile_bindings(controller, InputDevice::Controller);
        }
        read.insert(read.end(), {keyboard, controller});
    } else {
        const auto profile_array = document.find("profiles");
        if (profile_array == document.end() || !profile_array->is_array()) {
            return false;
        }
        read_profiles(*profile_array, read);
        const auto controller_array = document.find("controllers");
        if (controller_array == document.end() || !controller_array->is_array()) {
            return false;
        }
        read_controllers(*controller_array);
    }
    read_player_assignments(document);
    return true;
}

}  // namespace

void to_json(json& out, const InputField& field) {
    out = {{"input_type", static_cast<uint32_t>(field.input_type)}, {"input_id", field.input_id}};
}

void from_json(const json& in, InputField& field) {
    field = {};
    if (!in.is_object())
        return;
    const auto type = in.find("input_type");
    const auto id = in.find("input_id");
    int32_t type_value = 0;
    int32_t id_value = 0;
    if (type == in.end() || id == in.end() || !read_int32(*type, false, type_value) ||
        !read_int32(*id, true, id_value) || type_value < 0) {
        return;
    }
    const InputField read{static_cast<InputType>(type_value), id_value};
    if (read.is_valid())
        field = read;
}

void to_json(json& out, const InputDevice& device) { out = device_name(device); }

void from_json(const json& in, InputDevice& device) {
    if (!in.is_string()) {
        device = InputDevice::Unassigned;
        return;
    }
    const auto& name = in.get_ref<const std::string&>();
    if (name == "Keyboard") {
        device = InputDevice::Keyboard;
    } else if (name == "Unassigned") {
        device = InputDevice::Unassigned;
    } else {
        device = InputDevice::Controller;
    }
}

void to_json(json& out, const ControllerGUID& guid) {
    out = {{"serial", guid.serial},
           {"vendor", guid.vendor},
           {"product", guid.product},
           {"version", guid.version},
           {"crc16", guid.crc16}};
}

bool read_controller_guid(const json& in, ControllerGUID& guid) {
    if (!in.is_object())
        return false;
    ControllerGUID read;
    const auto serial = in.find("serial");
    if (serial != in.end()) {
        if (!serial->is_string())
            return false;
        read.serial = serial->get<std::string>();
    }
    const std::pair<const char*, int32_t*> numbers[] = {
        {"vendor", &read.vendor}, {"product", &read.product}, {"version", &read.version}, {"crc16", &read.crc16}};
    for (const auto& [name, target] : numbers) {
        const auto found = in.find(name);
        if (found == in.end() || !read_int32(*found, false, *target) || *target < 0 || *target > 0xFFFF) {
            return false;
        }
    }
    read.hash = profiles::compute_controller_guid_hash(read.vendor, read.product, read.version, read.crc16);
    guid = std::move(read);
    return true;
}

void from_json(const json& in, ControllerGUID& guid) {
    if (!read_controller_guid(in, guid))
        guid = {};
}

bool read_json(std::istream& in, json& out) {
    if (!in.good())
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return false;
    out = std::move(document);
    return true;
}

bool read_json_with_backups(const std::filesystem::path& path, json& out) {
    return read_with_backups(path, out, [](const json&) { return true; });
}

std::string dump_json(const json& data) { return data.dump(4, ' ', false, json::error_handler_t::replace); }

bool save_json_with_backups(const std::filesystem::path& path, const json& data) {
    const std::string text = dump_json(data);
    std::ofstream out = relux::open_output_file_with_backup(path);
    if (!out.is_open())
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out.fail())
        return false;
    return relux::finalize_output_file_with_backup(path);
}

namespace detail {

void reset_controls_file() {
    std::lock_guard lock(file_state().mutex);
    file_state().path.clear();
}

}  // namespace detail

namespace profiles {

bool load_controls_config(const std::filesystem::path& path) {
    ControlsFileState& state = file_state();
    std::lock_guard lock(state.mutex);
    state.path = path;

    const bool keyboard_existed = get_input_profile_by_key("keyboard_sp") >= 0;
    const bool controller_existed = get_input_profile_by_key("controller_sp") >= 0;
    initialize_input_bindings();
    clear_player_assignments();

    // A document that parses but is not an object is as damaged as one that
    // does not parse: the ".bak" copy is tried instead.
    json document;
    bool loaded = false;
    std::vector<int> read;
    const bool parsed = read_with_backups(path, document, [](const json& d) { return d.is_object(); });
    if (parsed) {
        loaded = read_document_sections(document, read);
    }
    // Without a readable file both single-player profiles take the defaults.
    // A file without their entries (or one cut short before them) leaves the
    // ones this load made with the defaults too, rather than fully unbound.
    const auto needs_defaults = [&](int profile, bool existed) {
        return !parsed || (!existed && std::find(read.begin(), read.end(), profile) == read.end());
    };
    if (needs_defaults(get_sp_keyboard_profile_index(), keyboard_existed)) {
        reset_profile_bindings(get_sp_keyboard_profile_index(), InputDevice::Keyboard);
    }
    if (needs_defaults(get_sp_controller_profile_index(), controller_existed)) {
        reset_profile_bindings(get_sp_controller_profile_index(), InputDevice::Controller);
    }

    if (get_assigned_input_device_for_player(0) == InputDevice::Unassigned) {
        set_assigned_input_device_for_player(0, InputDevice::Keyboard);
        set_input_profile_for_player(0, get_sp_keyboard_profile_index(), InputDevice::Keyboard);
    }
    return loaded;
}

bool save_controls_config(const std::filesystem::path& path) {
    ControlsFileState& state = file_state();
    std::lock_guard lock(state.mutex);
    state.path = path;
    return save_json_with_backups(path, build_document());
}

bool save_controls_config() {
    std::filesystem::path path;
    {
        std::lock_guard lock(file_state().mutex);
        path = file_state().path;
    }
    return !path.empty() && save_controls_config(path);
}

}  // namespace profiles
}  // namespace reluxinput
