// The pass award in the booted game, one game frame per pass with the frame
// scheduler submitting frames: the frame of the fade-out's last step (whose
// overlay alpha 256 reads clear by its low byte) is held back, and the frame
// after the release draws no widget, since no callback task runs in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/ScreenFlow.h"
#include "tests/game/screens/award/AwardTestSupport.h"

namespace phc::test::award_test {
namespace {

namespace addr = game::addr;

constexpr uint32_t kEndList = 0xB8000000;
// First words the widgets' commands carry in a frame: the podium's and the
// backdrop's segment 2, the label's combine mode.
constexpr uint32_t kWidgetWords[] = {0xBC000806, 0xFC119623};

class BootedAward : public ::testing::Test {
protected:
    void SetUp() override {
        expose_folder_functions<35>();
        ASSERT_TRUE(pfs::bind_native_routines());
        kernel.boot();
        writeAwardGameData(kernel.memory,
                           [this](uint32_t at, const std::vector<uint8_t>& b) { kernel.os.place_rom(at, b); });
        write_synthetic_trig_tables(kernel.rdram());
        setAwardSave(kernel.memory, 0, 0x21F);  // first places on courses 0..4 and 9
        setAwardRace(kernel.memory, 0, 1, 2);
        uint8_t* rdram = kernel.rdram();
        game::removeGameTask(rdram, game::kStartupFlowTask);
        game::createGameTask(rdram, game::kRaceFlowTask, addr::openEndingCreditsIfUnlockedFlow, 100);
        game::suspendGameTask(rdram, game::kRaceFlowTask);
        game::createGameTask(rdram, game::kScreenTask, addr::initPassAwardCelebration, 100);
    }
    // One game frame; the commands of the frame it submitted (none when it
    // submitted none), read where the frame was built.
    std::vector<gbi::Command> pass() {
        const uint8_t record = kernel.memory.u8(game::renderTaskIndex);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
        if (kernel.memory.u8(game::renderTaskIndex) == record)
            return {};
        const uint32_t start = game::framebufferRenderTask(record) + game::render_task::displayList;
        std::vector<gbi::Command> list =
            gbi::read_commands(kernel.rdram(), start, kernel.memory.u32(game::displayListCursor));
        // The frame ends at its end-of-list; what follows is an older frame's.
        const auto end = std::find_if(list.begin(), list.end(), [](const gbi::Command& c) { return c.w0 == kEndList; });
        EXPECT_NE(end, list.end());
        list.erase(end, list.end());
        EXPECT_FALSE(list.empty());
        return list;
    }
    uint32_t screenPhase() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == game::kScreenTask)
                return kernel.memory.u32(game::gameTaskSlot(t, 0));
        return 0;
    }
    static bool drawsWidgets(const std::vector<gbi::Command>& list) {
        for (const gbi::Command& command : list)
            if (std::find(std::begin(kWidgetWords), std::end(kWidgetWords), command.w0) != std::end(kWidgetWords))
                return true;
        return false;
    }

    FrontEndHarness kernel;
};

TEST_F(BootedAward, TheFadeOutsLastFrameIsHeldAndTheFrameAfterTheReleaseDrawsNoWidget) {
    int frames = 0;
    bool widgetsShown = false;
    while (screenPhase() != addr::finishPassAwardCelebration && frames < 400) {
        const bool fadingOut = screenPhase() == addr::updatePassAwardCelebrationFadeOut;
        const std::vector<gbi::Command> list = pass();
        ++frames;
        if (screenPhase() == addr::finishPassAwardCelebration) {
            EXPECT_TRUE(list.empty()) << "the hold set in this frame keeps it back";
            EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 256);
            break;
        }
        if (fadingOut) {
            EXPECT_FALSE(list.empty()) << "frame " << frames;
        }
        widgetsShown = widgetsShown || drawsWidgets(list);
    }
    ASSERT_EQ(screenPhase(), addr::finishPassAwardCelebration);
    EXPECT_EQ(frames, 1 + 5 + 300 + 64);
    EXPECT_TRUE(widgetsShown) << "the probe finds the widgets in the shown frames";
    // No frame is in flight: the next frame releases and hands back; the
    // frame it submits runs no widget.
    std::vector<gbi::Command> list;
    for (int i = 0; i < 4 && screenPhase() != 0; ++i) {
        list = pass();
        if (screenPhase() != 0) {
            EXPECT_TRUE(list.empty()) << "held while waiting";
        }
    }
    ASSERT_EQ(screenPhase(), 0u);
    ASSERT_FALSE(list.empty()) << "the release lets the frame go";
    EXPECT_FALSE(drawsWidgets(list));
    // Its overlay still reads the fade's 256 by the low byte: clear.
    const auto overlay =
        std::find_if(list.begin(), list.end(), [](const gbi::Command& c) { return c.w0 == 0xFA000000; });
    ASSERT_NE(overlay, list.end());
    EXPECT_EQ(overlay->w1 & 0xFF, 0u);
    EXPECT_EQ(kernel.memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::passLevel), 1);
}

}  // namespace
}  // namespace phc::test::award_test
