// The whole road from a pad to the game's controller read: an SDL virtual pad,
// live input, get_n64_input as the OS layer's host input callback, and the
// SDK's pad records that the game kernel reads.

#include <SDL2/SDL.h>

#include "corevisor/src/input/Input.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/VirtualController.h"

namespace reluxinput {
namespace {

class HostInputPath : public phc::test::FreshInputWithControllers {
protected:
    void SetUp() override {
        FreshInputWithControllers::SetUp();
        if (IsSkipped())
            return;
        corevisor::input::reset_for_tests();
        corevisor::input::set_callbacks({&poll_inputs, &profiles::get_n64_input, &set_rumble, nullptr});
        profiles::load_controls_config("/nonexistent/controls.json");
    }
    void TearDown() override {
        corevisor::input::set_callbacks({});
        corevisor::input::reset_for_tests();
        FreshInputWithControllers::TearDown();
    }
};

TEST_F(HostInputPath, AVirtualPadReachesTheGamesPadRecords) {
    phc::test::GuestRdram memory;
    uint8_t pattern = 0;
    ASSERT_EQ(corevisor::osContInit(memory.rdram(), 0x80100000, &pattern, 0x80100100), 0);

    phc::test::VirtualController pad("road test pad");
    ASSERT_TRUE(pad.ok());
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    handle_events();  // the controller-added event makes the live record

    corevisor::input::get_callbacks().poll_input();
    corevisor::OSContPad pads[corevisor::kMaxChannels];
    corevisor::osContGetReadData(pads);
    int8_t expected_x = 0, expected_y = 0;
    corevisor::convert_to_n64_range(32767.0f / 32768.0f, 0.0f, expected_x, expected_y);
    EXPECT_EQ(pads[0].button, 0x9000);
    EXPECT_EQ(pads[0].stick_x, expected_x);
    EXPECT_EQ(pads[0].stick_y, expected_y);
    EXPECT_GT(pads[0].stick_x, 60);
    EXPECT_EQ(pads[0].errno_, 0);

    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    handle_events();
    corevisor::input::get_callbacks().poll_input();
    corevisor::osContGetReadData(pads);
    EXPECT_EQ(pads[0].button, 0x1000);
}

}  // namespace
}  // namespace reluxinput
