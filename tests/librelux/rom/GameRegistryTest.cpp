// The game table, the configuration folder and the supported ROM's digest.
#include <gtest/gtest.h>

#include "tests/librelux/rom/RomFixture.h"

namespace {

using phc::test::RegisteredGame;

using GameRegistry = RegisteredGame;

// At namespace scope so that the hook lambdas can fill them without capturing anything.
std::vector<std::string> g_mod_ids;
std::string g_box;

// Thrown by the test's exit hook in place of ending the process, so that control comes back from
// register_game to the test.
struct FatalExit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST_F(GameRegistry, RepeatedIdKeepsTheFirstEntryAndModIdsReachTheRegistrar) {
    g_mod_ids.clear();
    relux::set_mod_game_registrar([](const std::string& id) { g_mod_ids.push_back(id); });
    // The copy has the game_id that SetUp registered. The call still returns true and passes the
    // mod id on, but the stored display name stays that of the first entry.
    relux::GameEntry second = entry_;
    second.display_name = "Another";
    second.mod_game_id = "powderhop";
    EXPECT_TRUE(relux::register_game(second));
    ASSERT_NE(relux::find_game(entry_.game_id), nullptr);
    EXPECT_EQ(relux::find_game(entry_.game_id)->display_name, "Powderhop Crew");
    EXPECT_EQ(g_mod_ids, std::vector<std::string>{"powderhop"});
    EXPECT_EQ(relux::find_game(u8"nothing"), nullptr);
    EXPECT_TRUE(entry_.stored_filename() == u8"powderhopcrew.n64.us.z64");
    EXPECT_EQ(relux::get_config_path(), folder_.path() / "config");
}

TEST_F(GameRegistry, EmptyDisplayNameEndsTheProgram) {
    relux::set_game_error_hooks({[](const char* text) { g_box = text; },
                                 [](const char*, int, const char* function, int) { throw FatalExit(function); }});
    relux::GameEntry nameless = entry_;
    // A new id, so that the failed lookup below shows that nothing was registered.
    nameless.game_id = u8"other";
    nameless.display_name.clear();
    EXPECT_THROW(relux::register_game(nameless), FatalExit);
    EXPECT_EQ(g_box, "Game display name was not set.");
    EXPECT_EQ(relux::find_game(u8"other"), nullptr);
    // Removes the throwing hook, which would otherwise stay in place for later tests.
    relux::set_game_error_hooks({});
}

TEST(GameRegistryNames, ValidationResultsHaveTheirNames) {
    EXPECT_STREQ(relux::rom_validation_error_name(relux::RomValidationError::Good), "Good");
    EXPECT_STREQ(relux::rom_validation_error_name(relux::RomValidationError::IncorrectVersion), "IncorrectVersion");
    EXPECT_STREQ(relux::rom_validation_error_name(relux::RomValidationError::FailedToStore), "FailedToStore");
}

}  // namespace
