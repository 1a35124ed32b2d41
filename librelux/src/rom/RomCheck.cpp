// The ROM check: byte order, digest, header name, and the stored copy. The
// player's file is only ever read; the stored copy is replaced atomically.
#include "librelux/src/rom/Rom.h"

#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/rom/RomState.h"

namespace relux {
namespace {

std::filesystem::path stored_path(const GameEntry& entry) {
    return get_config_path() / std::filesystem::path(entry.stored_filename());
}

void remove_stored(const std::filesystem::path& path) {
    std::error_code error;
    // Removing a file that does not exist returns false with no error set, so a copy that was
    // never stored passes silently and only a real failure is printed.
    if (!std::filesystem::remove(path, error) && error) {
        std::fprintf(stderr, "[WARN] Could not delete the bad stored ROM %s: %s\n", path.c_str(),
                     error.message().c_str());
    }
}

}  // namespace

// The first four bytes tell the order. Big-endian images start 80 37 12 40; swapping the bytes of
// each pair gives 37 80 40 12, and reversing each group of four gives 40 12 37 80. The first byte
// picks the candidate and the other three must confirm it.
RomByteOrder check_rom_start(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) {
        return RomByteOrder::Invalid;
    }
    auto follows = [&](uint8_t b1, uint8_t b2, uint8_t b3) {
        return bytes[1] == b1 && bytes[2] == b2 && bytes[3] == b3;
    };
    switch (bytes[0]) {
        case 0x37:
            return follows(0x80, 0x40, 0x12) ? RomByteOrder::HalfwordSwapped : RomByteOrder::Invalid;
        case 0x40:
            return follows(0x12, 0x37, 0x80) ? RomByteOrder::WordSwapped : RomByteOrder::Invalid;
        case 0x80:
            return follows(0x37, 0x12, 0x40) ? RomByteOrder::BigEndian : RomByteOrder::Invalid;
        default:
            return RomByteOrder::Invalid;
    }
}

// Moves byte k of each group of four to k ^ index_xor, which must stay below 4 to remain inside
// the group. With 1, 37 80 40 12 becomes 80 37 12 40; with 3, 40 12 37 80 becomes the same. One to
// three bytes left at the end stay as they are, so callers pad first.
void byteswap_data(std::vector<uint8_t>& bytes, size_t index_xor) {
    uint8_t group[4];
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // The group is copied out first because the writes below land on bytes of it that are
        // still to be read.
        std::memcpy(group, bytes.data() + i, 4);
        for (size_t k = 0; k < 4; ++k) {
            bytes[i + (k ^ index_xor)] = group[k];
        }
    }
}

bool check_hash(const std::vector<uint8_t>& bytes, uint64_t expected) {
    return XXH3_64bits(bytes.data(), bytes.size()) == expected;
}

std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, uintmax_t max_size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    std::vector<uint8_t> bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        // ftell reports failure as -1, so the sign is tested before the cast, which would turn it
        // into a huge size. A failed or zero length falls through both branches and returns empty.
        if (length > 0 && static_cast<uintmax_t>(length) > max_size) {
            std::fprintf(stderr, "[WARN] %s is larger than %ju bytes; not read\n", path.c_str(), max_size);
        } else if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(length));
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                bytes.clear();  // a short read is no ROM
            }
        }
    }
    std::fclose(file);
    return bytes;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path temp = path;
    temp += ".temp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Each call stands before `&& ok` so that it runs even after an earlier failure; otherwise the
    // file could stay open. The order matters too: fflush hands the buffered bytes to the system,
    // fsync pushes them to disk, and only then may the rename expose them.
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(temp, path, error);
        ok = !error;
    }
    if (!ok) {
        std::filesystem::remove(temp, error);
    }
    return ok;
}

RomValidationError select_rom(const std::filesystem::path& path, const std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return RomValidationError::OtherError;
    }
    std::vector<uint8_t> image = read_whole_file(path);
    if (image.empty()) {
        return RomValidationError::FailedToOpen;
    }
    // Rounds the size up to a multiple of four with zero bytes, for example 5 to (5 + 3) & ~3 = 8,
    // so the swap reaches every byte. The digest is then taken over the padded image.
    image.resize((image.size() + 3) & ~size_t{3}, 0);
    switch (check_rom_start(image)) {
        case RomByteOrder::BigEndian:
            break;
        case RomByteOrder::HalfwordSwapped:
            byteswap_data(image, 1);
            break;
        case RomByteOrder::WordSwapped:
            byteswap_data(image, 3);
            break;
        case RomByteOrder::Invalid:
            return RomValidationError::NotARom;
    }
    if (check_hash(image, entry->rom_hash)) {
        // Good means the copy the boot will load is on disk.
        return write_file(stored_path(*entry), image) ? RomValidationError::Good : RomValidationError::FailedToStore;
    }
    // The image is big-endian by now, so the header name can be compared directly. A matching name
    // means the right game in another version; an entry without a name gives the same answer for
    // every mismatch. The size test keeps memcmp inside the image.
    const std::string& name = entry->internal_name;
    if (name.empty() ||
        (image.size() >= 0x20 + name.size() && std::memcmp(image.data() + 0x20, name.data(), name.size()) == 0)) {
        return RomValidationError::IncorrectVersion;
    }
    return RomValidationError::IncorrectRom;
}

bool check_stored_rom(const GameEntry& entry) {
    const std::filesystem::path path = stored_path(entry);
    if (check_hash(read_whole_file(path), entry.rom_hash)) {
        return true;
    }
    remove_stored(path);
    return false;
}

void check_all_stored_roms() {
    for (const auto& [id, entry] : detail::game_roms) {
        if (check_stored_rom(entry)) {
            detail::valid_rom_ids.insert(id);
        }
    }
}

bool load_stored_rom(const std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return false;
    }
    const std::filesystem::path path = stored_path(*entry);
    std::vector<uint8_t> image = read_whole_file(path);
    // The digest is taken over the very bytes passed on below, so a copy altered since an earlier
    // check is still caught here.
    if (image.empty() || !check_hash(image, entry->rom_hash)) {
        remove_stored(path);
        return false;
    }
    set_rom_contents(std::move(image));
    return true;
}

}  // namespace relux
