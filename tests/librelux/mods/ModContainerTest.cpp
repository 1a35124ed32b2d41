// Mod containers: zip packages written by Python's zipfile and plain folders,
// read by exact member name with the member caps, and the reader operations
// the mod installer uses.
#include "librelux/src/mods/ModFileHandle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::PackageMember;
using phc::test::TempFolder;

enum class Kind { Zip, Folder };

// Puts the same members on disk as a zip file or as a folder and opens them through the shared
// base type, so a parameterized test runs the same checks on both containers. A failed write or
// open is recorded with EXPECT and the handle is still returned, so the calling test goes on.
std::unique_ptr<ModFileHandle> open_container(Kind kind, const fs::path& path,
                                              const std::vector<PackageMember>& members) {
    ModOpenError error = ModOpenError::Good;
    std::unique_ptr<ModFileHandle> handle;
    if (kind == Kind::Zip) {
        EXPECT_TRUE(phc::test::write_zip_package(path, members));
        handle = std::make_unique<ZipModFileHandle>(path, error);
    } else {
        phc::test::write_folder_package(path, members);
        handle = std::make_unique<LooseModFileHandle>(path, error);
    }
    EXPECT_EQ(error, ModOpenError::Good);
    return handle;
}

std::string text_of(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The parameter picks the container kind; each TEST_P below runs once for each value listed in
// INSTANTIATE_TEST_SUITE_P.
class ModContainer : public testing::TestWithParam<Kind> {};

TEST_P(ModContainer, MembersAreFoundByTheirExactFullName) {
    TempFolder folder;
    auto handle = open_container(GetParam(), folder / "mod",
                                 {{"mod.json", "{}"},
                                  {"sub/thumb.png", "nested"},
                                  {"Patch.bps", "capital"},
                                  {"empty.bin", ""},
                                  {"assets/", ""}});
    struct Case {
        const char* name;
        bool exists;
        const char* bytes;
    };
    const Case cases[] =
        {
            {"mod.json", true, "{}"}, {"sub/thumb.png", true, "nested"},
            {"thumb.png", false, ""},  // names are not matched by their last component
            {"patch.bps", false, ""},  // case matters
            {"MOD.JSON", false, ""},  {"empty.bin", true, ""},
            {"assets", false, ""},    {"missing", false, ""},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a read_file that left the flag alone
        // would fail the check.
        bool exists = !c.exists;
        const std::vector<char> bytes = handle->read_file(c.name, exists);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(text_of(bytes), c.bytes);
        // file_exists must give the same answer as the flag from read_file, including true for the
        // empty member, where the returned bytes alone can't tell "empty" from "missing".
        EXPECT_EQ(handle->file_exists(c.name), c.exists);
    }
}

// Each member kind has its cap; a larger member reads as missing, so a scan
// never allocates what a package merely declares.
TEST_P(ModContainer, AMemberOverItsCapReadsAsMissing) {
    TempFolder folder;
    // Exactly the manifest cap, which must still be readable: the limit is inclusive.
    const std::string at_cap(kMaxManifestBytes, ' ');
    // One byte past the thumbnail cap, the smallest size that has to be refused.
    const std::string over_cap(kMaxThumbnailBytes + 1, 'x');
    // The same at_cap text plus one space goes into "thumb.dds". That is one byte too many for a
    // manifest, so reading it proves that the cap is chosen by member name.
    auto handle = open_container(GetParam(), folder / "mod",
                                 {{"mod.json", at_cap}, {"thumb.png", over_cap}, {"thumb.dds", at_cap + " "}});
    bool exists = false;
    EXPECT_EQ(handle->read_file("mod.json", exists).size(), kMaxManifestBytes);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(handle->read_file("thumb.png", exists).empty());
    EXPECT_FALSE(exists);
    // Under the thumbnail cap, even though it would be too large a manifest.
    EXPECT_EQ(handle->read_file("thumb.dds", exists).size(), kMaxManifestBytes + 1);
    EXPECT_TRUE(exists);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ModContainer, testing::Values(Kind::Zip, Kind::Folder),
                         [](const testing::TestParamInfo<Kind>& info) {
                             // Becomes the suffix of the test name. GoogleTest accepts only
                             // letters, digits and underscores here, and the suffixes must differ
                             // from each other.
                             return info.param == Kind::Zip ? std::string("Zip") : std::string("Folder");
                         });

TEST(ModContainerCaps, EachMemberKindHasItsOwnCap) {
    EXPECT_EQ(max_member_bytes("mod.json"), kMaxManifestBytes);
    EXPECT_EQ(max_member_bytes("thumb.dds"), kMaxThumbnailBytes);
    EXPECT_EQ(max_member_bytes("thumb.png"), kMaxThumbnailBytes);
    EXPECT_EQ(max_member_bytes("mod_syms.bin"), kMaxSymbolFileBytes);
    EXPECT_EQ(max_member_bytes("mod_binary.bin"), kMaxBinaryBytes);
    EXPECT_EQ(max_member_bytes("patch.bps"), kMaxPatchBytes);
    // The cap goes by the full name: a "mod.json" inside a folder is no manifest and gets the cap
    // for other members.
    EXPECT_EQ(max_member_bytes("sub/mod.json"), kMaxOtherMemberBytes);
}

// A package whose headers declare another size than the member holds: a huge
// declared size is never allocated, and a size that does not match what comes
// out of the archive makes the member unreadable.
TEST(ZipModFileHandle, AMemberWhoseDeclaredSizeDoesNotMatchIsUnreadable) {
    TempFolder folder;
    struct Case {
        const char* what;
        bool deflate;
        // The size written into the headers in place of the real one. The manifest text used below
        // is 21 bytes long, so 5 declares too little and 40 too much, while 0xFFFFFFF0 is
        // 4294967280, just under 4 GiB.
        uint32_t declared;
    };
    const Case cases[] = {
        {"stored, declares 4 GiB", false, 0xFFFFFFF0u},
        {"deflated, declares 4 GiB", true, 0xFFFFFFF0u},
        {"stored, declares less", false, 5},
        {"deflated, declares less", true, 5},
        {"stored, declares more", false, 40},
        {"deflated, declares more", true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Joins the storage kind and the declared size, for example "s5.nlm" or "d40.nlm", so each
        // case gets a file of its own.
        const fs::path path = folder / (std::string(c.deflate ? "d" : "s") + std::to_string(c.declared) + ".nlm");
        ASSERT_TRUE(phc::test::write_zip_package(
            path, {{"mod.json", "{\"a\": \"twenty bytes\"}", c.deflate, c.declared}, {"other", "fine"}}));
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle handle(path, error);
        // Two outcomes pass: the archive is refused whole with InvalidZip, or it opens and just
        // the mismatched member reads as missing.
        if (error != ModOpenError::Good) {
            EXPECT_EQ(error, ModOpenError::InvalidZip);  // an archive the reader refuses whole is fine too
            continue;
        }
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
        EXPECT_FALSE(exists);
        // A bad member must not spoil its neighbours: "other" stays readable from the same handle
        // after the failed read.
        EXPECT_EQ(text_of(handle.read_file("other", exists)), "fine");
        EXPECT_TRUE(exists);
    }
}

TEST(ZipModFileHandle, OpeningReportsFilesThatAreNoPackages) {
    TempFolder folder;
    TempFolder::write_text(folder / "text.nlm", "this is no zip archive at all");
    TempFolder::write_text(folder / "empty.nlm", "");
    // A folder whose name ends in ".nlm" exists but is no archive, so it is expected to give
    // InvalidZip, while a path that doesn't exist gives FileError.
    std::filesystem::create_directories(folder / "folder.nlm");
    struct Case {
        const char* name;
        ModOpenError error;
    };
    const Case cases[] = {
        {"missing.nlm", ModOpenError::FileError},
        {"text.nlm", ModOpenError::InvalidZip},
        {"empty.nlm", ModOpenError::InvalidZip},
        {"folder.nlm", ModOpenError::InvalidZip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle handle(folder / c.name, error);
        EXPECT_EQ(error, c.error);
        // A handle that failed to open can still be asked: reads report a missing member and the
        // member count is zero, so callers need no special path for it.
        EXPECT_FALSE(handle.is_open());
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_EQ(handle.member_count(), 0u);
    }
}

TEST(ZipModFileHandle, ReadsAPackageHeldInMemory) {
    TempFolder folder;
    ASSERT_TRUE(phc::test::write_zip_package(folder / "a.nlm", {{"mod.json", "{\"id\": 1}"}}));
    const std::vector<uint8_t> file = TempFolder::read_file(folder / "a.nlm");
    // Declared before the handle and therefore destroyed after it, so the memory behind the span
    // stays valid for as long as the handle exists.
    const std::vector<char> bytes(file.begin(), file.end());
    ModOpenError error = ModOpenError::InvalidZip;
    ZipModFileHandle handle(std::span<const char>(bytes), error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(text_of(handle.read_file("mod.json", exists)), "{\"id\": 1}");

    // Begins with "PK", the two letters that zip signatures start with, so a check of those
    // letters alone would let it through.
    const std::string junk = "PK but nothing after it";
    ZipModFileHandle broken(std::span<const char>(junk.data(), junk.size()), error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
    ZipModFileHandle empty(std::span<const char>(), error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
}

TEST(ZipModFileHandle, OffersTheInstallerItsReaderOperations) {
    TempFolder folder;
    std::string large;
    for (int i = 0; i < 200000; ++i) {
        // Steps through the alphabet by 15, as 7919 % 26 is 15: "a", "p", "e" and so on, repeating
        // after 26 letters. The largest product, 199999 * 7919, is 1583792081 and still fits a
        // 32-bit int.
        large += static_cast<char>('a' + (i * 7919) % 26);
    }
    ASSERT_TRUE(phc::test::write_zip_package(
        folder / "a.nlm", {{"mod.json", "{}"}, {"Textures/", ""}, {"Textures/Pack.DDS", large}, {"b.so", "elf"}}));
    ModOpenError error = ModOpenError::FileError;
    ZipModFileHandle handle(folder / "a.nlm", error);
    ASSERT_EQ(error, ModOpenError::Good);

    ASSERT_EQ(handle.member_count(), 4u);
    EXPECT_EQ(handle.member_name(0), "mod.json");
    EXPECT_EQ(handle.member_name(1), "Textures/");
    EXPECT_EQ(handle.member_name(2), "Textures/Pack.DDS");
    // Index 4 is one past the last member. An index out of range gives an empty name here and
    // nullopt from member_size, with no failure raised.
    EXPECT_EQ(handle.member_name(4), "");
    EXPECT_TRUE(handle.member_is_directory(1));
    EXPECT_FALSE(handle.member_is_directory(2));
    EXPECT_EQ(handle.member_size(2), large.size());
    EXPECT_EQ(handle.member_size(9), std::nullopt);

    EXPECT_EQ(handle.locate_member("textures/pack.dds"), std::nullopt);
    // The lookup without case finds the same index that the exact lookup finds for the stored
    // spelling, while the exact lookup refuses the lowercase one.
    EXPECT_EQ(handle.locate_member_nocase("textures/pack.dds"), 2u);
    EXPECT_EQ(handle.locate_member("Textures/Pack.DDS"), 2u);
    EXPECT_EQ(handle.locate_member_nocase("pack.dds"), std::nullopt) << "the full name, not its last part";

    // The pieces arrive in order, each at the offset the previous one ended.
    std::string extracted;
    bool in_order = true;
    EXPECT_TRUE(handle.extract_member(2, [&](uint64_t offset, const char* data, size_t size) {
        // Offsets must equal the number of bytes received so far. The flag keeps its first false,
        // so one gap or overlap anywhere fails the check after the call.
        in_order = in_order && offset == extracted.size();
        extracted.append(data, size);
        return size;
    }));
    EXPECT_TRUE(in_order);
    EXPECT_EQ(extracted, large);

    // A writer that takes less than a piece stops the extraction.
    size_t calls = 0;
    EXPECT_FALSE(handle.extract_member(2, [&](uint64_t, const char*, size_t size) {
        ++calls;
        return size - 1;
    }));
    // One call shows that the extraction ended at the first short write and offered no further
    // piece.
    EXPECT_EQ(calls, 1u);
    // No member has index 17, so the call fails although the writer would accept whatever it is
    // given.
    EXPECT_FALSE(handle.extract_member(17, [](uint64_t, const char*, size_t size) { return size; }));
}

TEST(ZipModFileHandle, ExtractionFailsOnAMemberThatIsDamaged) {
    TempFolder folder;
    const fs::path path = folder / "a.nlm";
    ASSERT_TRUE(phc::test::write_zip_package(path, {{"data.bin", std::string(5000, 'q'), false}}));
    // Flip one stored byte: the checksum no longer matches.
    std::vector<uint8_t> file = TempFolder::read_file(path);
    // A zip local header has 30 fixed bytes followed by the name, so the data of this first member
    // starts at 30 + 8 = 38. This counts on the header having no extra field and on the member
    // being stored, so that the byte flipped at 138 is byte 100 of the content.
    const size_t data_start = 30 + std::string("data.bin").size();
    file[data_start + 100] ^= 0xFF;
    TempFolder::write_file(path, file);
    ModOpenError error = ModOpenError::FileError;
    ZipModFileHandle handle(path, error);
    // The flipped byte lies in the member's data and not in the directory, so opening still
    // succeeds. The damage shows when the member is read or extracted.
    ASSERT_EQ(error, ModOpenError::Good);
    EXPECT_FALSE(handle.extract_member(0, [](uint64_t, const char*, size_t size) { return size; }));
    bool exists = true;
    EXPECT_TRUE(handle.read_file("data.bin", exists).empty());
    EXPECT_FALSE(exists);
}

TEST(LooseModFileHandle, OpeningNeedsAFolder) {
    TempFolder folder;
    TempFolder::write_text(folder / "file", "x");
    ModOpenError error = ModOpenError::Good;
    LooseModFileHandle file(folder / "file", error);
    // A path that exists but is a plain file gets its own error, distinct from a path that isn't
    // there.
    EXPECT_EQ(error, ModOpenError::NotAFileOrFolder);
    LooseModFileHandle missing(folder / "missing", error);
    EXPECT_EQ(error, ModOpenError::FileError) << "its status cannot be read";
    LooseModFileHandle good(folder.path(), error);
    EXPECT_EQ(error, ModOpenError::Good);
}

}  // namespace
}  // namespace relux::mods
