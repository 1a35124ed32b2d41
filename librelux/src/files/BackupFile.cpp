// The crash-safe replacement. The new content is made durable under the ".temp"
// name first and then renamed over the target, so that at every instant the
// target holds either the old or the new content in full, never a mix.

#include "librelux/src/files/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace relux::files {
namespace {

std::filesystem::path with_suffix(const std::filesystem::path& target, const char* suffix) {
    std::filesystem::path side = target;
    side += suffix;
    return side;
}

// Forces a file's (or a folder's) content to disk. False when it cannot be opened
// or flushed.
bool sync_path(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Keeps the target's current content under the ".bak" name. A hard link makes
// the ".bak" file appear complete in one step; file systems without hard links
// get a flushed copy instead.
bool keep_backup(const std::filesystem::path& target, const std::filesystem::path& backup) {
    // A missing ".bak" file is the normal first case; one that cannot be removed
    // makes the link fail and is overwritten by the copy below.
    ::unlink(backup.c_str());
    if (::link(target.c_str(), backup.c_str()) == 0) {
        return true;
    }
    std::error_code error;
    std::filesystem::copy_file(target, backup, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        return false;
    }
    return sync_path(backup, O_RDONLY);
}

}  // namespace

std::filesystem::path temp_path(const std::filesystem::path& target) { return with_suffix(target, ".temp"); }

std::filesystem::path backup_path(const std::filesystem::path& target) { return with_suffix(target, ".bak"); }

std::ofstream open_output_file_with_backup(const std::filesystem::path& target, std::ios_base::openmode mode) {
    return std::ofstream(temp_path(target), mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_output_file_with_backup(const std::filesystem::path& target) {
    const std::filesystem::path backup = backup_path(target);
    const std::filesystem::path temp = temp_path(target);

    // The new content must be on disk before any name points at it.
    if (!sync_path(temp, O_RDONLY)) {
        return false;
    }

    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (!error && std::filesystem::exists(status)) {
        if (!keep_backup(target, backup)) {
            return false;
        }
    }

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return false;
    }

    // Make the rename itself durable. Some file systems cannot flush a folder;
    // the new content is in place either way.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    sync_path(folder, O_RDONLY | O_DIRECTORY);
    return true;
}

std::ifstream open_input_backup_file(const std::filesystem::path& target, std::ios_base::openmode mode) {
    return std::ifstream(backup_path(target), mode | std::ios_base::in);
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& target, std::ios_base::openmode mode) {
    std::ifstream stream(target, mode | std::ios_base::in);
    if (!stream.good()) {
        return open_input_backup_file(target, mode);
    }
    return stream;
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& target, std::ios_base::openmode mode,
                                          std::uintmax_t expected_size) {
    const auto has_expected_size = [expected_size](const std::filesystem::path& path) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return !error && size == expected_size;
    };
    for (const std::filesystem::path& candidate : {target, backup_path(target)}) {
        if (has_expected_size(candidate)) {
            std::ifstream stream(candidate, mode | std::ios_base::in);
            if (stream.good()) {
                return stream;
            }
        }
    }
    return open_input_file_with_backup(target, mode);
}

}  // namespace relux::files
