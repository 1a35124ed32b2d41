// Image file reading and the atomic replacement of a port's image.

#include "corevisor/src/pfs/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace phc::pfs {

// Moves a pak image between memory and its file. The calls used for replacing a file go through a
// FileCalls table, filled here with the POSIX functions, so a caller can supply others; load_image
// calls the system directly. replace_image does its steps in a strict order, and its outcome tells
// whether the new file is in place and whether the folder flush succeeded.
FileCalls FileCalls::posix() {
    FileCalls calls;
    calls.make_temp = [](char* path_template) { return ::mkostemp(path_template, O_CLOEXEC); };
    calls.write = [](int fd, const void* data, size_t length) { return ::write(fd, data, length); };
    calls.sync_file = [](int fd) { return ::fsync(fd); };
    calls.close = [](int fd) { return ::close(fd); };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    calls.open_folder = [](const char* folder) { return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
    calls.sync_folder = [](int fd) { return ::fsync(fd); };
    calls.unlink = [](const char* path) { return ::unlink(path); };
    return calls;
}

LoadOutcome load_image(const std::filesystem::path& path, Image& image) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only ENOENT counts as missing, because ready answers Missing by writing a blank pak; any
        // other error must not lead to that.
        return errno == ENOENT ? LoadOutcome::Missing : LoadOutcome::CannotExamine;
    }
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kImageSize)) {
        return LoadOutcome::WrongSize;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LoadOutcome::ReadFailed;
    }
    size_t done = 0;
    while (done < kImageSize) {
        // A read may return fewer bytes than asked for, so it is repeated until the image is full.
        // An interrupted call is tried again; an early end of file or an error leaves done short
        // and gives ReadFailed.
        const ssize_t got = ::read(fd, image.data() + done, kImageSize - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return done == kImageSize ? LoadOutcome::Loaded : LoadOutcome::ReadFailed;
}

namespace {

bool write_all(const FileCalls& calls, int fd, const Image& image) {
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t wrote = calls.write(fd, image.data() + done, image.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure, as trying again could loop for ever.
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

ReplaceOutcome replace_image(const std::filesystem::path& path, const Image& image, const FileCalls& calls) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (error) {
        return ReplaceOutcome::Failed;
    }

    std::string name = path.string() + ".tmp-XXXXXX";
    // make_temp replaces the X characters in place with the name it chose, so it needs a writable,
    // terminated buffer; the rename and unlink below use that name.
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = calls.make_temp(temp.data());
    if (fd < 0) {
        return ReplaceOutcome::Failed;
    }
    // The data is flushed before the rename; otherwise a crash could leave the final name on a
    // file whose content never reached the disk.
    const bool written = write_all(calls, fd, image) && calls.sync_file(fd) == 0;
    // Closed whether or not the write succeeded, so the descriptor does not leak.
    const bool closed = calls.close(fd) == 0;
    if (!written || !closed || calls.rename(temp.data(), path.c_str()) != 0) {
        calls.unlink(temp.data());
        return ReplaceOutcome::Failed;
    }

    const int folder_fd = calls.open_folder(folder.c_str());
    if (folder_fd < 0) {
        return ReplaceOutcome::ReplacedFolderNotFlushed;
    }
    const bool flushed = calls.sync_folder(folder_fd) == 0;
    calls.close(folder_fd);
    return flushed ? ReplaceOutcome::Replaced : ReplaceOutcome::ReplacedFolderNotFlushed;
}

}  // namespace phc::pfs
