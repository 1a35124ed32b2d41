// Patches from an independent BPS encoder (bps_encode.py, CRC-32s from zlib)
// apply byte for byte, and are refused for another ROM or when damaged.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "librelux/src/patcher/Patcher.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::patcher {
namespace {

using phc::test::TempFolder;

// Runs an external encoder once for the whole suite and applies its patches with patch_rom. The
// encoder writes its cases into a temporary folder and lists their names in cases.txt, from which
// SetUpTestSuite fills cases_. The tests share both statics and only read the files, so damage is
// done to copies in memory.
class BpsPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // The single quotes keep spaces in the paths from splitting the shell command.
        const std::string command =
            std::string("'") + PHC_PYTHON3 + "' '" + PHC_BPS_ENCODER + "' '" + folder_->path().string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream list(folder_->path() / "cases.txt");
        for (std::string name; std::getline(list, name);) {
            if (!name.empty()) {
                cases_.push_back(name);
            }
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::vector<uint8_t> part(const std::string& name, const char* suffix) {
        return TempFolder::read_file(folder_->path() / (name + "." + suffix));
    }

    static TempFolder* folder_;
    static std::vector<std::string> cases_;
};

TempFolder* BpsPeerTest::folder_ = nullptr;
std::vector<std::string> BpsPeerTest::cases_;

TEST_F(BpsPeerTest, EncodedPatchesApplyByteForByte) {
    // Guards against an empty or short list, with which the loop would pass without testing
    // anything.
    ASSERT_GE(cases_.size(), 8u);
    for (const std::string& name : cases_) {
        const auto source = part(name, "source");
        const auto target = part(name, "target");
        // Starts with content to show that a success replaces the output and does not append to
        // it.
        std::vector<uint8_t> output{1, 2, 3};
        ASSERT_EQ(patch_rom(source, part(name, "bps"), output), PatchResult::Success) << name;
        EXPECT_EQ(output.size(), target.size()) << name;
        // Compared as a bool so that a mismatch does not print whole buffers.
        EXPECT_TRUE(output == target) << name;
    }
}

TEST_F(BpsPeerTest, EncodedPatchesAreRefusedForAnotherRomOrWhenDamaged) {
    for (const std::string& name : cases_) {
        auto source = part(name, "source");
        auto patch = part(name, "bps");
        std::vector<uint8_t> output;
        if (!source.empty()) {
            // Flips one bit; the same XOR below restores it.
            source[source.size() / 2] ^= 0x40;
            EXPECT_EQ(patch_rom(source, patch, output), PatchResult::WrongSource) << name;
            source[source.size() / 2] ^= 0x40;
        }
        // Hits the first byte after the 4-byte marker, the middle, the last byte before the
        // 12-byte footer and the last byte of the patch's own checksum.
        for (size_t at : {size_t{4}, patch.size() / 2, patch.size() - 13, patch.size() - 1}) {
            patch[at] ^= 0x01;
            EXPECT_NE(patch_rom(source, patch, output), PatchResult::Success) << name << " byte " << at;
            patch[at] ^= 0x01;
        }
        // No refused attempt wrote to the output.
        EXPECT_TRUE(output.empty()) << name;
    }
}

}  // namespace
}  // namespace relux::patcher
