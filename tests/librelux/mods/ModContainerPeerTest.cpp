// The zip container against Info-ZIP's unzip, an independent reader: the
// member list and each member's bytes, for packages made by Python's zipfile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "librelux/src/mods/ModFileHandle.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

using phc::test::TempFolder;

// The test both probes this absolute path with access and starts it as the child program, so the
// two can't disagree about which binary is meant.
constexpr const char* kUnzip = "/usr/bin/unzip";

// Builds repeatable test bytes with a linear congruential generator whose uint32_t state wraps
// modulo 2^32. Each third byte (i = 0, 3, 6...) keeps all eight bits and the others keep four, so
// the data has some redundancy to compress without being one repeated value.
std::string patterned(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((seed >> 16) & ((i % 3 == 0) ? 0xFF : 0x0F));
    }
    return bytes;
}

TEST(ModContainerPeer, MemberListAndBytesAgreeWithUnzip) {
    if (access(kUnzip, X_OK) != 0) {
        PHC_PEER_MISSING("unzip is not installed");
    }
    TempFolder folder;
    // Each member covers one case: a trailing false stores the bytes uncompressed, "textures/" is
    // a directory entry, "a b.dds" has a space in its name, and "empty" holds no bytes.
    const std::vector<phc::test::PackageMember> members = {
        {"mod.json", "{\"id\": \"peer\"}"},          {"mod_binary.bin", patterned(300000, 7)},
        {"mod_syms.bin", patterned(4096, 9), false}, {"textures/", ""},
        {"textures/a b.dds", patterned(70000, 11)},  {"empty", ""},
    };
    const auto path = folder / "peer.nlm";
    ASSERT_TRUE(phc::test::write_zip_package(path, members));
    // Starts at a failure value, so the check for Good proves that the constructor wrote the
    // result.
    ModOpenError error = ModOpenError::FileError;
    ZipModFileHandle handle(path, error);
    ASSERT_EQ(error, ModOpenError::Good);

    // "unzip -Z1" lists one member name per line, in archive order.
    const phc::test::ChildResult listing = phc::test::run_child({kUnzip, "-Z1", path.string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    const std::vector<std::string> names = phc::test::lines_of(listing.out);
    // Directory entries count as members on both sides, so six are expected. Equal counts also
    // keep the index loop below within both lists.
    ASSERT_EQ(names.size(), handle.member_count());
    for (uint64_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(handle.member_name(index), names[index]);
    }
    // "unzip -l" agrees on the sizes.
    const phc::test::ChildResult sizes = phc::test::run_child({kUnzip, "-l", path.string()});
    ASSERT_EQ(sizes.exit_code, 0) << sizes.err;
    EXPECT_NE(sizes.out.find("300000"), std::string::npos) << sizes.out;

    for (const auto& member : members) {
        // A directory entry has no bytes to compare. Calling back() relies on each name in the
        // table being non-empty.
        if (member.name.back() == '/') {
            continue;
        }
        SCOPED_TRACE(member.name);
        // "-p" writes just the member's bytes to standard output, with no header lines, so the
        // output can be compared as it is.
        const phc::test::ChildResult piped = phc::test::run_child({kUnzip, "-p", path.string(), member.name});
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        bool exists = false;
        const std::vector<char> read = handle.read_file(member.name, exists);
        EXPECT_TRUE(exists);
        EXPECT_EQ(std::string(read.begin(), read.end()), piped.out);
        std::string extracted;
        ASSERT_TRUE(
            handle.extract_member(*handle.locate_member(member.name), [&](uint64_t, const char* data, size_t size) {
                // Returning the full size tells extract_member that the piece was taken; a smaller
                // count would stop it.
                extracted.append(data, size);
                return size;
            }));
        EXPECT_EQ(extracted, piped.out);
    }
}

}  // namespace
}  // namespace relux::mods
