// Which names may become file names, and the configuration folder registry.

#include "librelux/src/files/Files.h"

#include <gtest/gtest.h>

#include <thread>

namespace relux::files {
namespace {

// Names are judged by the characters they hold and by how they start, so separators, a leading
// dot, spaces and non-ASCII bytes are refused. The NUL row passes its length of 8 explicitly,
// since a view built from the plain literal would end at "nul" and miss the byte under test.
TEST(FileNames, OnlyPlainNamesThatStayInTheirFolderAreSafe) {
    const struct {
        std::string_view name;
        bool safe;
    } cases[] = {
        {"general", true},
        {"powderhopcrew.n64.us", true},
        {"Mod_Name-2", true},
        {"a", true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"../escape", false},
        {"sub/name", false},
        {"/absolute", false},
        {"back\\slash", false},
        {"with space", false},
        {"colon:name", false},
        {std::string_view("nul\0byte", 8), false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_file_name(c.name), c.safe) << c.name;
    }
    // The length limit is inclusive: 200 characters pass and 201 fail.
    EXPECT_TRUE(is_safe_file_name(std::string(200, 'x')));
    EXPECT_FALSE(is_safe_file_name(std::string(201, 'x')));
    // The UTF-8 overload must give the same verdicts as the plain one.
    EXPECT_TRUE(is_safe_file_name(std::u8string_view(u8"save-1")));
    EXPECT_FALSE(is_safe_file_name(std::u8string_view(u8"../save")));
}

TEST(FileNames, ConfigPathIsReadSafelyWhileRegistered) {
    // Registered before the reader starts, so that its first read cannot see an earlier or empty
    // path.
    register_config_path("/first");
    std::thread reader([] {
        for (int i = 0; i < 1000; ++i) {
            // A path is not written in one step, so an unguarded read could see half of one value;
            // each read must give one of the two whole paths.
            const auto path = get_config_path();
            EXPECT_TRUE(path == "/first" || path == "/second") << path;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        register_config_path(i % 2 ? "/first" : "/second");
    }
    // The reader has to finish before the next registration, because "/registered" is not among
    // the paths it accepts.
    reader.join();
    register_config_path("/registered");
    EXPECT_EQ(relux::get_config_path(), std::filesystem::path("/registered"));
}

}  // namespace
}  // namespace relux::files
