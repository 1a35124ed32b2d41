#pragma once
// Savestate files on disk: slot names to paths, the atomic replacement of a
// file, the bounded read, and the sweep of temporaries an interrupted write left
// behind. The contents are opaque bytes here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace phc::savestate::storage {

// A test fault injected into one write; the program always passes None.
enum class WriteFault : uint8_t {
    None = 0,
    CreateTemporary = 1,  // fails creating the temporary (EACCES)
    ShortWrite = 2,       // writes the first half, then fails (ENOSPC)
    Sync = 3,             // fails the file sync (EIO)
    Rename = 4,           // fails the rename (EXDEV)
};

enum class ReadResult : uint8_t {
    Ok = 0,
    NotFound = 1,
    TooLarge = 2,
    IoError = 3,
};

// folder / (slot + ".phcs") for a slot of 1 to 32 characters from "-", "0"-"9",
// "_", "a"-"z"; nothing for any other name.
std::optional<std::filesystem::path> slot_path(const std::filesystem::path& folder, std::string_view slot);

// The temporary name of the next write to `target`:
// "." + file name + ".tmp-" + process id + "-" + a process-wide counter.
std::filesystem::path next_temporary_path(const std::filesystem::path& target);

// Replaces `target` with `bytes` through a fresh temporary that is written,
// flushed, closed and renamed over it; the folder is flushed afterwards. On
// failure the old target is untouched, the temporary is gone and `error` holds
// the failed step's label and the system's message.
bool write_atomic(const std::filesystem::path& target, std::span<const uint8_t> bytes, std::string& error,
                  WriteFault fault = WriteFault::None);

// Reads the whole file when it is a regular file of at most `max_bytes`. The
// size checked is that of the file actually opened, and never more than the
// bound plus one byte is read.
ReadResult read_bounded(const std::filesystem::path& path, uint64_t max_bytes, std::vector<uint8_t>& out,
                        std::string& error);

// Deletes the target's temporaries (regular files) last written more than 60
// seconds ago. Never reports an error.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace phc::savestate::storage
