// Controller identities from SDL's joystick information, their text form (the
// key of a controller's own profile), the known controllers and the
// controllers held back while single-player mode lasts.

#include <SDL2/SDL.h>
#include <xxhash.h>

#include <array>
#include <stdexcept>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace detail {

// Built on the first call, so code that runs during static initialization can use it too.
ControllerStore& controller_store() {
    static ControllerStore store;
    return store;
}

}  // namespace detail

namespace {

using detail::controller_store;

// Throws for an index outside the list, so a -1 from get_controller_by_guid has to be caught
// before it gets here.
Controller& controller_at(int controller) {
    detail::ControllerStore& store = controller_store();
    if (controller < 0 || static_cast<std::size_t>(controller) >= store.list.size()) {
        throw std::out_of_range("controller index out of range");
    }
    return store.list[static_cast<std::size_t>(controller)];
}

// Writes the low byte first whatever the host's byte order, which keeps the hash equal across
// platforms: 0x1234 becomes 34 12 00 00.
void put_le32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

namespace profiles {

// Packs the four numbers at offsets 0, 4, 8 and 12, filling all 16 bytes, and hashes them. The
// serial is not part of it, so two controllers that differ only in serial share a hash, and with
// it one entry in by_hash.
uint64_t compute_controller_guid_hash(int32_t vendor, int32_t product, int32_t version, int32_t crc16) {
    std::array<uint8_t, 16> bytes{};
    put_le32(&bytes[0], static_cast<uint32_t>(vendor));
    put_le32(&bytes[4], static_cast<uint32_t>(product));
    put_le32(&bytes[8], static_cast<uint32_t>(version));
    put_le32(&bytes[12], static_cast<uint32_t>(crc16));
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A null controller, or one without a joystick, gives a default identity;
// get_controller_profile_index_from_sdl_controller tests for a hash of 0 before looking anything
// up.
ControllerGUID get_guid_from_sdl_controller(SDL_GameController* controller) {
    if (controller == nullptr) {
        return {};
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    if (joystick == nullptr) {
        return {};
    }
    ControllerGUID guid;
    // SDL returns null when the device reports no serial, and a std::string must not be assigned
    // from null.
    if (const char* serial = SDL_JoystickGetSerial(joystick)) {
        guid.serial = serial;
    }
    // SDL writes through Uint16 pointers, so the values pass through locals before they widen into
    // the identity's fields.
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    guid.vendor = vendor;
    guid.product = product;
    guid.version = version;
    guid.crc16 = crc16;
    guid.hash = compute_controller_guid_hash(guid.vendor, guid.product, guid.version, guid.crc16);
    return guid;
}

// Serial "A1" with the numbers 1, 2, 3 and 4 gives "SERIAL_A1_VID_1_PID_2_VERSION_3_CRC16_4". The
// controls file stores profiles under this key, so a change of format would leave saved controller
// profiles unmatched. Unlike the hash, it includes the serial.
std::string get_string_from_controller_guid(const ControllerGUID& guid) {
    return "SERIAL_" + guid.serial + "_VID_" + std::to_string(guid.vendor) + "_PID_" + std::to_string(guid.product) +
           "_VERSION_" + std::to_string(guid.version) + "_CRC16_" + std::to_string(guid.crc16);
}

// Registers a controller or, when its hash is already known, only switches the existing entry to
// the given profile; that entry keeps its index and its first identity. Returns the index, or a
// negative value if the list did not take the entry.
int add_controller(const ControllerGUID& guid, int profile) {
    detail::ControllerStore& store = controller_store();
    std::lock_guard lock(store.mutex);
    const auto found = store.by_hash.find(guid.hash);
    if (found != store.by_hash.end()) {
        store.list[static_cast<std::size_t>(found->second)].profile.store(profile);
        return found->second;
    }
    const int index = store.list.append([&](Controller& controller) {
        controller.guid = guid;
        controller.profile.store(profile, std::memory_order_relaxed);
    });
    // A failed append must not reach by_hash, or later lookups would index the list with a
    // negative number.
    if (index >= 0) {
        store.by_hash.emplace(guid.hash, index);
    }
    return index;
}

int get_controller_by_guid(const ControllerGUID& guid) {
    detail::ControllerStore& store = controller_store();
    std::lock_guard lock(store.mutex);
    const auto found = store.by_hash.find(guid.hash);
    return found == store.by_hash.end() ? -1 : found->second;
}

const ControllerGUID& get_controller_guid(int controller) { return controller_at(controller).guid; }

int get_controller_profile_index(int controller) { return controller_at(controller).profile.load(); }

int get_controller_count() { return static_cast<int>(controller_store().list.size()); }

// Gives -1 for a null controller, for one without an identity and for one that was never added.
int get_controller_profile_index_from_sdl_controller(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    const ControllerGUID guid = get_guid_from_sdl_controller(controller);
    if (guid.hash == 0) {
        return -1;
    }
    const int index = get_controller_by_guid(guid);
    return index < 0 ? -1 : get_controller_profile_index(index);
}

// The lock spans both the search and the insertion, so two threads cannot each create a profile
// for the same key. A profile that already exists keeps its bindings; only a new one receives the
// controller defaults.
int get_or_create_controller_profile(const ControllerGUID& guid) {
    const std::string key = get_string_from_controller_guid(guid);
    detail::ProfileStore& store = detail::profile_store();
    std::lock_guard lock(store.mutex);
    const auto found = store.by_key.find(key);
    if (found != store.by_key.end()) {
        return found->second;
    }
    const int index = detail::add_profile_locked(store, key, "Controller", InputDevice::Controller, false);
    if (index >= 0) {
        reset_profile_bindings(index, InputDevice::Controller);
    }
    return index;
}

// Keyed by hash, so deferring the same controller again replaces the entry and the count stays the
// same.
void defer_controller(const ControllerGUID& guid) {
    detail::ControllerStore& store = controller_store();
    std::lock_guard lock(store.mutex);
    store.deferred.insert_or_assign(guid.hash, guid);
}

std::size_t get_deferred_controller_count() {
    detail::ControllerStore& store = controller_store();
    std::lock_guard lock(store.mutex);
    return store.deferred.size();
}

}  // namespace profiles

// Registers every controller held back so far, creating its profile first if there is none.
void purge_deferred_controller_profiles() {
    detail::ControllerStore& store = controller_store();
    std::map<uint64_t, ControllerGUID> deferred;
    {
        std::lock_guard lock(store.mutex);
        // The map is swapped out because add_controller takes this same lock itself. A controller
        // deferred during the loop lands in the now empty map and waits for the next purge.
        deferred.swap(store.deferred);
    }
    for (const auto& [hash, guid] : deferred) {
        profiles::add_controller(guid, profiles::get_or_create_controller_profile(guid));
    }
}

}  // namespace reluxinput
