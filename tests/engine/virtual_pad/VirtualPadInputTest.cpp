// The multi test pads on the real input model: the file's pads become SDL
// game controllers, live records, then players 1 and 2 through the player
// assignment; a game thread reads the four ports all the while, and pads
// detached and attached again by the file leave the other player's port as
// it was.

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/virtual_pad/VirtualPad.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::virtual_pad {
namespace {

using phc::test::TempFolder;

class VirtualPadInput : public phc::test::FreshInputWithControllers {
protected:
    void SetUp() override {
        FreshInputWithControllers::SetUp();
        if (IsSkipped())
            return;
        ::unsetenv("PHC_TEST_PAD_FILE");
        ::setenv("PHC_TEST_MULTI_PAD_FILE", file.c_str(), 1);
        reset_for_tests();
        set_assignment_hooks(input_model_assignment());
        reluxinput::profiles::load_controls_config(folder / "controls.json");
    }
    void TearDown() override {
        reset_for_tests();
        ::unsetenv("PHC_TEST_MULTI_PAD_FILE");
        FreshInputWithControllers::TearDown();
    }
    // One main-loop iteration once the file is due to be read again.
    void write_and_loop(const std::string& line) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TempFolder::write_text(file, line);
        ::testing::internal::CaptureStderr();
        main_loop();
        ::testing::internal::GetCapturedStderr();
    }
    // Input events first, then the pads, as the engine's update orders them.
    static void main_loop() {
        reluxinput::handle_events();
        poll();
    }

    TempFolder folder;
    std::string file = (folder / "pads.txt").string();
};

TEST_F(VirtualPadInput, PadsBecomePlayersAndKeepTheirPortsWhileOthersComeAndGo) {
    write_and_loop("2 0 0 1 0 0 40");  // pad 0 holds A, pad 1 Start
    ::testing::internal::CaptureStderr();
    main_loop();  // the controller-added events make the records; then the assignment
    const std::string assigned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(assigned.find("VMULTI assigned=2"), std::string::npos) << assigned;
    ASSERT_FALSE(reluxinput::players::is_single_player_mode());
    ASSERT_EQ(reluxinput::players::get_number_of_assigned_players(), 2u);

    // The game thread reads every port; port 1 must always read Start alone,
    // port 0 A or nothing (its pad goes and comes back), ports 2 and 3 nothing.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::atomic<int> port0_a{0};
    std::thread game([&] {
        while (!done.load() || reads.load() < 200) {
            reluxinput::poll_inputs();
            for (int port = 0; port < 4; ++port) {
                uint16_t buttons;
                float x, y;
                reluxinput::profiles::get_n64_input(port, &buttons, &x, &y);
                if (port == 0 && buttons == 0x8000)
                    port0_a.fetch_add(1);
                const bool fine = port == 0 ? (buttons == 0x8000 || buttons == 0) : buttons == (port == 1 ? 0x1000 : 0);
                if (!fine)
                    wrong.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    // Port 0 reads A only until its pad first leaves: the pad stays attached
    // until the game thread has read it, however late that thread starts on
    // a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port0_a.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int round = 0; round < 4; ++round) {
        write_and_loop("2 -99999 0 0 0 0 40");  // pad 0 detached
        main_loop();
        write_and_loop("2 0 0 1 0 0 40");  // a new pad 0
        main_loop();
    }
    done.store(true);
    game.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(port0_a.load(), 0) << "port 0 read its pad before it first left";
    EXPECT_EQ(reluxinput::players::get_number_of_assigned_players(), 2u) << "the assignment happens once per run";

    // The pad attached again is a new controller: player 1's slot still holds
    // the handle of the pad that left, which reads released.
    uint16_t buttons = 1;
    float x, y;
    reluxinput::poll_inputs();
    reluxinput::profiles::get_n64_input(0, &buttons, &x, &y);
    EXPECT_EQ(buttons, 0);
    reluxinput::profiles::get_n64_input(1, &buttons, &x, &y);
    EXPECT_EQ(buttons, 0x1000);
}

}  // namespace
}  // namespace phc::virtual_pad
