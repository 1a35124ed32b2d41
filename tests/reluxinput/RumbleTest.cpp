// Rumble through SDL's virtual game controllers: the per-tick strength, the
// motor level each pad receives, and the controllers and ports that get none.

#include <SDL2/SDL.h>

#include <vector>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/VirtualController.h"

namespace reluxinput {
namespace {

using phc::test::VirtualController;

// What one pad's motors were asked for, and whether the pad refuses.
struct Motor {
    std::vector<std::pair<Uint16, Uint16>> requests;
    bool refuse = false;
    // SDL calls this through a C function pointer, with the Motor passed as userdata. That Motor
    // must outlive the pad, so the tests declare it first and it is destroyed last. A refused
    // request is recorded too, which lets a test count the attempts.
    static int record(void* userdata, Uint16 low, Uint16 high) {
        auto* motor = static_cast<Motor*>(userdata);
        motor->requests.emplace_back(low, high);
        return motor->refuse ? -1 : 0;
    }
    // SDL passes a request on only when the levels change, so a pad never
    // asked sits at rest: 0.
    Uint16 last_high() const { return requests.empty() ? 0 : requests.back().second; }
};

double option_percent = 100;
bool option_present = true;
bool has_option() { return option_present; }
double rumble_percent() { return option_percent; }

class Rumble : public phc::test::FreshInputWithControllers {
protected:
    void SetUp() override {
        FreshInputWithControllers::SetUp();
        // A skip in the base SetUp does not stop this function, so it has to be checked for here.
        if (IsSkipped())
            return;
        option_percent = 100;
        option_present = true;
        // Only the two rumble functions are set; the other sources keep the defaults of
        // HostInputSources.
        HostInputSources sources;
        sources.has_rumble_strength_option = &has_option;
        sources.rumble_strength_percent = &rumble_percent;
        set_host_input_sources(sources);
    }
};

TEST_F(Rumble, StrengthRisesForSixTicksAndDecaysToZeroOnTheTwentySeventh) {
    Motor motor;
    VirtualController pad("rumble pad", &Motor::record, &motor);
    ASSERT_TRUE(pad.ok());
    frame();

    set_rumble(0, true);
    // Each tick adds 0.17 and the result is capped: the sixth would be 1.02 and reads 1.0, and the
    // seventh stays there.
    const float rising[] = {0.17f, 0.34f, 0.51f, 0.68f, 0.85f, 1.0f, 1.0f};
    for (float expected : rising) {
        update_rumble();
        EXPECT_NEAR(get_rumble_strength(0), expected, 1e-5);
    }
    EXPECT_EQ(motor.last_high(), 65535);
    ASSERT_FALSE(motor.requests.empty());
    EXPECT_EQ(motor.requests[0].first, 0) << "the low-frequency motor stays off";
    // The first tick: smoothstep of 0.17 at full scale.
    EXPECT_EQ(motor.requests[0].second, static_cast<Uint16>(65535.0 * (3 - 2 * 0.17f) * 0.17f * 0.17f));

    set_rumble(0, false);
    // Each tick keeps 92 percent and then takes off 0.01: 1.0 gives 0.91, then 0.8372 - 0.01 =
    // 0.8272. The fixed part is what brings the strength to exactly zero in the end.
    const float decaying[] = {0.91f, 0.8272f, 0.751024f};
    for (float expected : decaying) {
        update_rumble();
        EXPECT_NEAR(get_rumble_strength(0), expected, 1e-5);
    }
    // Three decay ticks have already run above. The limit of 100 ends the loop if the strength
    // never reaches zero.
    int tick = 3;
    while (get_rumble_strength(0) > 0.0f && tick < 100) {
        update_rumble();
        ++tick;
    }
    EXPECT_EQ(tick, 27);
    EXPECT_EQ(motor.last_high(), 0);
}

TEST_F(Rumble, OptionScalesTheMotorAndItsAbsenceStopsTheDrive) {
    Motor motor;
    VirtualController pad("rumble pad", &Motor::record, &motor);
    ASSERT_TRUE(pad.ok());
    frame();
    set_rumble(0, true);
    option_percent = 0;
    for (int tick = 0; tick < 3; ++tick)
        update_rumble();
    // The option scales only what is sent to the motor. The strength itself still rises, to 3 *
    // 0.17 = 0.51.
    EXPECT_NEAR(get_rumble_strength(0), 0.51f, 1e-5);
    EXPECT_EQ(motor.last_high(), 0);

    option_present = false;
    const std::size_t before = motor.requests.size();
    update_rumble();
    EXPECT_EQ(motor.requests.size(), before);
    EXPECT_NEAR(get_rumble_strength(0), 0.51f, 1e-5) << "no tick without the option";
}

TEST_F(Rumble, AControllerThatRefusesIsNeverAskedAgain) {
    // The first member is an empty request list, the second makes record return -1 for this pad.
    Motor refusing{{}, true}, fine;
    VirtualController bad("refusing pad", &Motor::record, &refusing);
    VirtualController good("fine pad", &Motor::record, &fine);
    ASSERT_TRUE(bad.ok() && good.ok());
    frame();
    set_rumble(0, true);
    for (int tick = 0; tick < 5; ++tick)
        update_rumble();
    EXPECT_EQ(refusing.requests.size(), 1u);
    // Five ticks give five different levels, 0.17 to 0.85 before smoothing, so SDL passes each one
    // on. One more tick at an unchanged level would add no request.
    EXPECT_EQ(fine.requests.size(), 5u);
}

TEST_F(Rumble, MultiplayerDrivesEachCommittedPlayersOwnPad) {
    Motor first_motor, second_motor;
    VirtualController first("first", &Motor::record, &first_motor);
    VirtualController second("second", &Motor::record, &second_motor);
    ASSERT_TRUE(first.ok() && second.ok());
    frame();
    players::set_single_player_mode(false);
    // The pads are committed in the reverse of the order they were plugged in, so port 1 drives
    // the first pad. A drive that followed the plugging order would reach the wrong motor.
    players::commit_players({{get_controller_from_joystick_id(second.instance()), false},
                             {get_controller_from_joystick_id(first.instance()), false}});

    set_rumble(2, true);  // no third player
    set_rumble(7, true);  // not a game port
    set_rumble(-1, true);
    update_rumble();
    EXPECT_EQ(first_motor.last_high(), 0);
    EXPECT_EQ(second_motor.last_high(), 0);
    // A number that is not a game port reads as strength 0, even after rumble was switched on for
    // it.
    EXPECT_EQ(get_rumble_strength(7), 0.0f);

    set_rumble(1, true);
    update_rumble();
    EXPECT_GT(first_motor.last_high(), 0);
    EXPECT_EQ(second_motor.last_high(), 0);
}

}  // namespace
}  // namespace reluxinput
