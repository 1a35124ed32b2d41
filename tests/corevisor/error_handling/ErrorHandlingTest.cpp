// The fatal-error hooks.
#include <gtest/gtest.h>

#include <string>

#include "corevisor/src/error_handling/ErrorHandling.h"

namespace {

// The message hook is tested in this process, with a global string catching what the hook
// receives. The exit function ends its process, so it runs in death-test children, whose status
// and standard error the parent checks.
std::string shown;
void show(const char* text) { shown = text; }

TEST(ErrorHandling, MessageBoxPrintsFirstThenCallsTheHostHook) {
    corevisor::error_handling::set_callbacks({&show});
    testing::internal::CaptureStderr();
    corevisor::error_handling::message_box("disk on fire");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "disk on fire\n");
    EXPECT_EQ(shown, "disk on fire");

    // With an empty record the text must still be printed and no hook called.
    corevisor::error_handling::set_callbacks({});
    testing::internal::CaptureStderr();
    corevisor::error_handling::message_box("no hook");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no hook\n");
}

TEST(ErrorHandling, QuickExitNamesThePlaceAndEndsWithTheStatus) {
    // Anchored at both ends, the pattern allows nothing else on standard error.
    EXPECT_EXIT(corevisor::error_handling::quick_exit("Renderer.cpp", 17, "create_render_context", 1),
                ::testing::ExitedWithCode(1),
                "^Exiting with exit status '1'\\. Function create_render_context, at file Renderer\\.cpp:17\n$");
    EXPECT_EXIT(corevisor::error_handling::quick_exit("a.cpp", 3, "f", 42), ::testing::ExitedWithCode(42),
                "status '42'");
}

struct Destructor {
    ~Destructor() { std::fprintf(stderr, "static destructor ran\n"); }
};

TEST(ErrorHandling, QuickExitSkipsStaticDestructors) {
    // The static object is constructed inside the child, which registers its destructor for a
    // normal exit. Had it run, its line would follow the first and break the anchored one-line
    // pattern.
    EXPECT_EXIT(
        {
            static Destructor destructor;
            corevisor::error_handling::quick_exit("a.cpp", 1, "f", 3);
        },
        ::testing::ExitedWithCode(3), "^Exiting[^\n]*\n$");
}

}  // namespace
