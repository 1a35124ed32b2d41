// Savestate storage. The target is replaced only by a single rename of a
// complete, flushed temporary, so a reader sees the old file or the new one,
// never a mix; temporaries carry the process id and a counter, so no two writes
// share one.

#include "engine/savestate/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace phc::savestate::storage {
namespace {

std::atomic<uint64_t> g_temporary_counter{0};

std::filesystem::path folder_of(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string temporary_prefix(const std::filesystem::path& target) {
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".tmp-";
    return prefix;
}

bool fail(std::string& error, const char* label, int code) {
    error = std::string(label) + ": " + std::strerror(code);
    return false;
}

// Closes and deletes the temporary after a failed step.
void discard(int fd, const std::filesystem::path& temporary) {
    if (fd >= 0)
        ::close(fd);
    ::unlink(temporary.c_str());
}

}  // namespace

std::optional<std::filesystem::path> slot_path(const std::filesystem::path& folder, std::string_view slot) {
    if (slot.empty() || slot.size() > 32)
        return std::nullopt;
    for (char c : slot) {
        const bool allowed = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!allowed)
            return std::nullopt;
    }
    return folder / (std::string(slot) + ".phcs");
}

std::filesystem::path next_temporary_path(const std::filesystem::path& target) {
    const uint64_t sequence = g_temporary_counter.fetch_add(1) + 1;
    return folder_of(target) / (temporary_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(sequence));
}

bool write_atomic(const std::filesystem::path& target, std::span<const uint8_t> bytes, std::string& error,
                  WriteFault fault) {
    const std::filesystem::path folder = folder_of(target);
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "create directory " + folder.string() + ": " + code.message();
        return false;
    }
    const std::filesystem::path temporary = next_temporary_path(target);

    if (fault == WriteFault::CreateTemporary)
        return fail(error, "create temporary file", EACCES);
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(error, "create temporary file", errno);

    const size_t length = fault == WriteFault::ShortWrite ? bytes.size() / 2 : bytes.size();
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, bytes.data() + written, length - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            discard(fd, temporary);
            return fail(error, "write", saved);
        }
        written += static_cast<size_t>(n);
    }
    if (fault == WriteFault::ShortWrite) {
        discard(fd, temporary);
        return fail(error, "write", ENOSPC);
    }
    if (fault == WriteFault::Sync || ::fsync(fd) != 0) {
        const int saved = fault == WriteFault::Sync ? EIO : errno;
        discard(fd, temporary);
        return fail(error, "fsync", saved);
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        discard(-1, temporary);
        return fail(error, "close", saved);
    }
    if (fault == WriteFault::Rename || ::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(error, "rename", fault == WriteFault::Rename ? EXDEV : errno);
        discard(-1, temporary);
        return false;
    }
    // The rename itself must survive a power cut: flush the folder. A folder
    // that cannot be opened is skipped; a failed flush is reported, and the new
    // file is in place either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (::fsync(dir) != 0) {
            std::fprintf(stderr, "savestate: directory fsync failed: %s\n", std::strerror(errno));
        }
        ::close(dir);
    }
    return true;
}

ReadResult read_bounded(const std::filesystem::path& path, uint64_t max_bytes, std::vector<uint8_t>& out,
                        std::string& error) {
    // The checks are made on the open file itself, so the file that was checked
    // is the file that is read. Non-blocking, so that opening a FIFO in place of
    // a savestate does not hang; it has no effect on regular files.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            error = "not found: " + path.string();
            return ReadResult::NotFound;
        }
        error = "open failed: " + path.string();
        return ReadResult::IoError;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::string("size: ") + std::strerror(errno);
        ::close(fd);
        return ReadResult::IoError;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "not a regular file: " + path.string();
        return ReadResult::IoError;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > max_bytes) {
        ::close(fd);
        error = "file exceeds " + std::to_string(max_bytes) + " bytes";
        return ReadResult::TooLarge;
    }
    std::vector<uint8_t> bytes(size);
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    if (got < size) {
        ::close(fd);
        error = "short read";
        return ReadResult::IoError;
    }
    uint8_t extra;
    ssize_t n;
    do {
        n = ::read(fd, &extra, 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n > 0) {
        error = "file grew while reading";
        return ReadResult::IoError;
    }
    out = std::move(bytes);
    return ReadResult::Ok;
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::filesystem::path folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    std::error_code code;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60);
    std::filesystem::directory_iterator it(folder, code);
    for (; !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
        const std::filesystem::directory_entry& entry = *it;
        if (!entry.path().filename().string().starts_with(prefix))
            continue;
        std::error_code entry_code;
        // is_regular_file follows a symbolic link and looks up an unreported type.
        if (!entry.is_regular_file(entry_code) || entry_code)
            continue;
        const auto written = std::filesystem::last_write_time(entry.path(), entry_code);
        if (entry_code || written >= cutoff)
            continue;
        std::filesystem::remove(entry.path(), entry_code);
    }
}

}  // namespace phc::savestate::storage
