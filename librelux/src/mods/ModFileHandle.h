#pragma once
// Read access to one mod container by member name: a zip package (".nlm")
// read in place through libzip, or a plain folder with the same members. A
// container is used by one thread at a time; members are found by their full
// name, case-sensitively. Reading a member is capped by what that member may
// hold, so a package that declares a huge size cannot make a scan allocate it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "librelux/src/mods/ModOpenError.h"

struct zip;

namespace relux::mods {

// The most bytes read_file takes from a member of that name: the manifest,
// the thumbnails, the symbol file, the MIPS binary and the ROM patch each have
// their own cap, every other member the general one. A larger member reads as
// missing, as a member that cannot be read does.
inline constexpr uint64_t kMaxManifestBytes = 1ull << 20;
inline constexpr uint64_t kMaxThumbnailBytes = 16ull << 20;
inline constexpr uint64_t kMaxSymbolFileBytes = 64ull << 20;
inline constexpr uint64_t kMaxBinaryBytes = 64ull << 20;
inline constexpr uint64_t kMaxPatchBytes = 128ull << 20;
inline constexpr uint64_t kMaxOtherMemberBytes = 64ull << 20;
uint64_t max_member_bytes(const std::string& name);

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole member; exists tells whether it was read (a member that is
    // missing, unreadable or over its cap gives false and no bytes).
    virtual std::vector<char> read_file(const std::string& name, bool& exists) = 0;
    virtual bool file_exists(const std::string& name) = 0;
    // The member's size as the container gives it (the size a zip declares,
    // a file's size on disk), without reading it; nothing for a member that
    // does not exist.
    virtual std::optional<uint64_t> file_size(const std::string& name) = 0;
};

// A zip package. Besides the member reads of every container it offers the
// reader operations the mod installer walks a dropped package with.
class ZipModFileHandle final : public ModFileHandle {
public:
    // Opens the package file: FileError when it cannot be opened for reading,
    // InvalidZip when it is no zip archive (an empty file included).
    ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error);
    // Reads a package held in memory; the bytes must outlive the handle.
    ZipModFileHandle(std::span<const char> data, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    std::vector<char> read_file(const std::string& name, bool& exists) override;
    bool file_exists(const std::string& name) override;
    std::optional<uint64_t> file_size(const std::string& name) override;

    // Whether the archive opened; the operations below answer as an empty
    // archive does when it did not.
    bool is_open() const { return archive != nullptr; }
    uint64_t member_count() const;
    // The member's stored name (its bytes as the archive holds them); empty
    // for an index out of range.
    std::string member_name(uint64_t index) const;
    // The member's uncompressed size as the archive declares it.
    std::optional<uint64_t> member_size(uint64_t index) const;
    // Whether the member is a folder entry (its name ends in '/').
    bool member_is_directory(uint64_t index) const;
    // The index of the member with exactly this full name, case-sensitive.
    std::optional<uint64_t> locate_member(const std::string& name) const;
    // The same lookup with ASCII letters compared without regard to case (the
    // default lookup of zip readers).
    std::optional<uint64_t> locate_member_nocase(const std::string& name) const;
    // Decompresses the member in order, handing each piece to write with its
    // offset in the member; write returns how many bytes it took, and anything
    // short of the whole piece stops the extraction. True when every byte was
    // taken and the member's checksum matched.
    using WriteCallback = std::function<size_t(uint64_t offset, const char* data, size_t size)>;
    bool extract_member(uint64_t index, const WriteCallback& write) const;

private:
    std::optional<uint64_t> locate(const std::string& name, bool any_case) const;
    // Reads the member whole when its declared size is at most max_bytes and
    // exactly that many bytes come out.
    bool read_member(uint64_t index, uint64_t max_bytes, std::vector<char>& out) const;

    struct zip* archive = nullptr;
};

// A mod kept as a plain folder.
class LooseModFileHandle final : public ModFileHandle {
public:
    // FileError when the folder's status cannot be read, NotAFileOrFolder when
    // it is no folder.
    LooseModFileHandle(std::filesystem::path path, ModOpenError& error);

    std::vector<char> read_file(const std::string& name, bool& exists) override;
    // True for a regular file (a sub-folder of that name does not count).
    bool file_exists(const std::string& name) override;
    std::optional<uint64_t> file_size(const std::string& name) override;

private:
    std::filesystem::path root_path;
};

}  // namespace relux::mods
