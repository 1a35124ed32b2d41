// The file-name rule for names from outside, and the configuration folder.

#include "librelux/src/files/Files.h"

#include <mutex>

namespace relux::files {
namespace {

// Decides byte by byte whether a name may become a file name, and holds the configuration folder
// in one path that setter and getter reach under a shared mutex.
constexpr std::size_t kMaxNameLength = 200;

std::mutex config_path_mutex;
std::filesystem::path config_path;

}  // namespace

bool is_safe_file_name(std::string_view name) {
    // The empty test precedes front(), which is undefined on an empty view.
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool is_safe_file_name(std::u8string_view name) {
    // UTF-8 bytes beyond ASCII fail the character test.
    return is_safe_file_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

void register_config_path(std::filesystem::path path) {
    std::lock_guard lock(config_path_mutex);
    config_path = std::move(path);
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(config_path_mutex);
    // The copy is made before the lock is released.
    return config_path;
}

}  // namespace relux::files
