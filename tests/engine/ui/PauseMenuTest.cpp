// The pause menu's savestate requests: at most one waits, the first wins, the
// main-loop update takes it exactly once, and presses racing on two threads
// record exactly one request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/ui/PauseMenu.h"

namespace {

using phc::ui::MenuRequest;

TEST(PauseMenuRequests, TheFirstRequestWaitsAloneAndIsTakenOnce) {
    ASSERT_EQ(phc::ui::take_request(), MenuRequest::None);
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickSave));
    EXPECT_FALSE(phc::ui::request(MenuRequest::QuickLoad));  // a save waits: the load is dropped
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::QuickSave);
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::None);
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickLoad));
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::QuickLoad);
}

TEST(PauseMenuRequests, TheUpdateConsumesTheRequestEvenWithSavestatesOff) {
    EXPECT_TRUE(phc::ui::request(MenuRequest::QuickLoad));
    phc::ui::poll_menu_actions();  // the driver was never initialised: it ignores the load
    EXPECT_EQ(phc::ui::take_request(), MenuRequest::None);
}

TEST(PauseMenuRequests, RacingPressesRecordExactlyOneRequest) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> recorded{0};
        std::thread save([&] { recorded += phc::ui::request(MenuRequest::QuickSave) ? 1 : 0; });
        std::thread load([&] { recorded += phc::ui::request(MenuRequest::QuickLoad) ? 1 : 0; });
        save.join();
        load.join();
        ASSERT_EQ(recorded.load(), 1);
        ASSERT_NE(phc::ui::take_request(), MenuRequest::None);
    }
}

}  // namespace
