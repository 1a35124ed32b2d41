#pragma once
// Reading a port's image file and replacing it in one atomic step: a unique
// temporary file beside the target, flushed, renamed over it, then the folder
// flushed, so a crash leaves either the old or the new image under the name.

#include <filesystem>

#include "corevisor/src/pfs/Pfs.h"

namespace phc::pfs {

enum class LoadOutcome {
    Loaded,
    Missing,        // no file under the name
    CannotExamine,  // the name cannot be looked at
    WrongSize,      // not a regular file of exactly 32 KiB
    ReadFailed,
};

// Reads the whole image; `image` is only complete on Loaded.
LoadOutcome load_image(const std::filesystem::path& path, Image& image);

enum class ReplaceOutcome {
    Failed,  // the old file (if any) is still in place
    Replaced,
    // The rename succeeded, so the new image is the file, but flushing the
    // folder failed: the rename may not yet be durable.
    ReplacedFolderNotFlushed,
};

// Creates the folder when missing and replaces path with image. A temporary
// file left by a failed step is removed.
ReplaceOutcome replace_image(const std::filesystem::path& path, const Image& image, const FileCalls& calls);

}  // namespace phc::pfs
