// The folder container: members are regular files below the mod's folder.
#include "librelux/src/mods/ModFileHandle.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

namespace relux::mods {

// Serves a mod's members straight from a folder on disk, joining each member name to the root path
// the constructor stores. The constructor reports through its error argument whether that root is
// a usable folder. Reads and size queries go to the file system anew on each call, so nothing is
// cached and a member may change between two calls.
LooseModFileHandle::LooseModFileHandle(std::filesystem::path path, ModOpenError& error) : root_path(std::move(path)) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(root_path, code);
    if (code) {
        error = ModOpenError::FileError;
    } else if (status.type() != std::filesystem::file_type::directory) {
        error = ModOpenError::NotAFileOrFolder;
    } else {
        error = ModOpenError::Good;
    }
}

std::vector<char> LooseModFileHandle::read_file(const std::string& name, bool& exists) {
    // Set to true only after a complete read, so an empty vector with exists true means an empty
    // file.
    exists = false;
    const std::filesystem::path path = root_path / name;
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code) || code) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure. The limit is tested before the vector is allocated, so an
    // oversized member costs no memory.
    if (end < 0 || static_cast<uint64_t>(end) > max_member_bytes(name)) {
        return {};
    }
    std::vector<char> bytes(static_cast<size_t>(end));
    in.read(bytes.data(), end);
    // A file that shrank while it was read gives fewer bytes than its size.
    if (in.gcount() != end) {
        return {};
    }
    exists = true;
    return bytes;
}

bool LooseModFileHandle::file_exists(const std::string& name) {
    std::error_code code;
    const bool regular = std::filesystem::is_regular_file(root_path / name, code);
    return regular && !code;
}

std::optional<uint64_t> LooseModFileHandle::file_size(const std::string& name) {
    // Folders and other non-regular entries give no size.
    if (!file_exists(name)) {
        return std::nullopt;
    }
    std::error_code code;
    const uintmax_t size = std::filesystem::file_size(root_path / name, code);
    if (code) {
        return std::nullopt;
    }
    return uint64_t{size};
}

}  // namespace relux::mods
