// phc-mod-run on hand-written mods: recursion past the translator's depth
// limit (by jal with and without a guest frame, by jalr) ends with the tool's
// message and exit 1 instead of a fault at the bottom of the host stack, a
// recursion 1,000 deep returns its count, and a --memory range past the
// guest's 4 GiB ends with a message and exit 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/Recursions.h"
#include "tests/N64Relux/TestContexts.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TempFolder.h"

namespace n64relux_test {
namespace {

using phc::test::TempFolder;

// A mod folder whose one exported function is the recursion.
void write_mod(const TempFolder& folder, const Recursion& recursion) {
    N64Relux::Context context = make_context({{recursion.name, recursion.instructions}});
    context.exported_funcs.push_back(0);
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(context);
    ASSERT_FALSE(symbols.empty());
    TempFolder::write_file(folder / "mod_syms.bin", symbols);
    TempFolder::write_file(folder / "mod_binary.bin", context.binary);
}

phc::test::ChildResult run_count(const TempFolder& folder, const Recursion& recursion, const std::string& depth,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> command = {phc::test::from_test_program("phc-mod-run"),
                                        "--mod",
                                        folder.path().string(),
                                        "--function",
                                        recursion.name,
                                        "--args",
                                        depth,
                                        std::to_string(kRecursionAddress),
                                        "0",
                                        "0"};
    command.insert(command.end(), extra.begin(), extra.end());
    return phc::test::run_child(command);
}

TEST(ModRun, RecursionPastTheDepthLimitEndsWithItsMessage) {
    for (const Recursion* recursion : kRecursions) {
        TempFolder folder;
        write_mod(folder, *recursion);
        const phc::test::ChildResult deep = run_count(folder, *recursion, "1000");
        EXPECT_EQ(deep.exit_code, 0) << recursion->name << deep.err;
        EXPECT_EQ(phc::test::lines_of(deep.out).at(0), "v0 0x00000000000003e8") << recursion->name;

        const phc::test::ChildResult endless = run_count(folder, *recursion, "0x7FFFFFFF");
        EXPECT_EQ(endless.exit_code, 1) << recursion->name << endless.err;
        EXPECT_EQ(endless.err, "phc-mod-run: call depth 10001 exceeds the limit of 10000 in function " +
                                   std::string(recursion->name) + " of the mod in " + folder.path().string() + "\n");
    }
}

TEST(ModRun, MemoryPastTheGuestIsRefused) {
    TempFolder folder;
    write_mod(folder, recursions::kByJalWithFrame);
    TempFolder::write_file(folder / "bytes.bin", std::vector<uint8_t>(16, 0xA5));
    const std::string bytes = (folder / "bytes.bin").string();
    // 0x7FFFFFF0 is the last 16 bytes of the 4 GiB; the tool opens 4 more.
    for (const char* address : {"0x7FFFFFF0", "0x7FFFFFFC"}) {
        const phc::test::ChildResult past =
            run_count(folder, recursions::kByJalWithFrame, "1", {"--memory", std::string(address) + ":" + bytes});
        EXPECT_EQ(past.exit_code, 2) << address << past.err;
        EXPECT_NE(past.err.find("phc-mod-run: the memory of " + bytes + " at 0x7ffff"), std::string::npos) << past.err;
        EXPECT_NE(past.err.find("runs past the end of the fake guest's 4 GiB"), std::string::npos) << past.err;
    }
    const phc::test::ChildResult inside =
        run_count(folder, recursions::kByJalWithFrame, "1", {"--memory", "0x7FFFFFEC:" + bytes});
    EXPECT_EQ(inside.exit_code, 0) << inside.err;
}

}  // namespace
}  // namespace n64relux_test
