// The zip package container on libzip: exact member lookup, capped whole-member
// reads, and the reader operations the mod installer uses.
#include "librelux/src/mods/ModFileHandle.h"

#include <zip.h>

#include <cstdio>

namespace relux::mods {

namespace {

// Names are compared as the archive stores them, byte for byte, not after
// libzip's guess at their character set.
constexpr zip_flags_t kRawNames = ZIP_FL_ENC_RAW;

// Opens the archive on a source; the source is freed when the archive is not
// made from it.
struct zip* open_archive(zip_source_t* source, ModOpenError& error) {
    if (source == nullptr) {
        error = ModOpenError::InvalidZip;
        return nullptr;
    }
    // An empty file holds no end-of-central-directory record, so it is no zip
    // archive (libzip alone would take it as an empty one).
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size == 0) {
        zip_source_free(source);
        error = ModOpenError::InvalidZip;
        return nullptr;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    struct zip* archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    zip_error_fini(&zip_error);
    if (archive == nullptr) {
        zip_source_free(source);
        error = ModOpenError::InvalidZip;
        return nullptr;
    }
    error = ModOpenError::Good;
    return archive;
}

}  // namespace

uint64_t max_member_bytes(const std::string& name) {
    if (name == "mod.json") {
        return kMaxManifestBytes;
    }
    if (name == "thumb.dds" || name == "thumb.png") {
        return kMaxThumbnailBytes;
    }
    if (name == "mod_syms.bin") {
        return kMaxSymbolFileBytes;
    }
    if (name == "mod_binary.bin") {
        return kMaxBinaryBytes;
    }
    if (name == "patch.bps") {
        return kMaxPatchBytes;
    }
    return kMaxOtherMemberBytes;
}

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = ModOpenError::FileError;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The source owns the stream from here on and closes it with the archive.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zip_error);
    zip_error_fini(&zip_error);
    if (source == nullptr) {
        std::fclose(file);
        error = ModOpenError::FileError;
        return;
    }
    archive = open_archive(source, error);
}

ZipModFileHandle::ZipModFileHandle(std::span<const char> data, ModOpenError& error) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &zip_error);
    zip_error_fini(&zip_error);
    archive = open_archive(source, error);
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

std::optional<uint64_t> ZipModFileHandle::locate(const std::string& name, bool any_case) const {
    if (archive == nullptr || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), kRawNames | (any_case ? ZIP_FL_NOCASE : 0));
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(index);
}

std::optional<uint64_t> ZipModFileHandle::locate_member(const std::string& name) const { return locate(name, false); }

std::optional<uint64_t> ZipModFileHandle::locate_member_nocase(const std::string& name) const {
    return locate(name, true);
}

uint64_t ZipModFileHandle::member_count() const {
    if (archive == nullptr) {
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

std::string ZipModFileHandle::member_name(uint64_t index) const {
    if (archive == nullptr) {
        return {};
    }
    const char* name = zip_get_name(archive, index, kRawNames);
    return name != nullptr ? std::string(name) : std::string();
}

std::optional<uint64_t> ZipModFileHandle::member_size(uint64_t index) const {
    if (archive == nullptr) {
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, kRawNames, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(stat.size);
}

bool ZipModFileHandle::member_is_directory(uint64_t index) const {
    const std::string name = member_name(index);
    return !name.empty() && name.back() == '/';
}

bool ZipModFileHandle::extract_member(uint64_t index, const WriteCallback& write) const {
    if (archive == nullptr) {
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    uint64_t offset = 0;
    bool good = true;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            good = false;  // a read error or a checksum that does not match
            break;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<size_t>(got);
        if (write(offset, buffer.data(), size) != size) {
            good = false;
            break;
        }
        offset += size;
    }
    zip_fclose(file);
    return good;
}

bool ZipModFileHandle::read_member(uint64_t index, uint64_t max_bytes, std::vector<char>& out) const {
    const std::optional<uint64_t> size = member_size(index);
    if (!size || *size > max_bytes) {
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(*size));
    uint64_t filled = 0;
    bool good = true;
    while (filled < bytes.size()) {
        const zip_int64_t got = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) {
            good = false;  // shorter than declared, or damaged
            break;
        }
        filled += static_cast<uint64_t>(got);
    }
    // One more read must find the end: a member longer than it declares is
    // refused, and reaching the end is where the checksum is checked.
    if (good) {
        char extra = 0;
        good = zip_fread(file, &extra, 1) == 0;
    }
    zip_fclose(file);
    if (good) {
        out = std::move(bytes);
    }
    return good;
}

std::vector<char> ZipModFileHandle::read_file(const std::string& name, bool& exists) {
    exists = false;
    std::vector<char> bytes;
    const std::optional<uint64_t> index = locate_member(name);
    if (index && read_member(*index, max_member_bytes(name), bytes)) {
        exists = true;
        return bytes;
    }
    return {};
}

bool ZipModFileHandle::file_exists(const std::string& name) { return locate_member(name).has_value(); }

std::optional<uint64_t> ZipModFileHandle::file_size(const std::string& name) {
    const std::optional<uint64_t> index = locate_member(name);
    return index ? member_size(*index) : std::nullopt;
}

}  // namespace relux::mods
