// The falling confetti on the synthetic random table (a permutation, so each
// byte tells which draw it was): the parameters and the main cursor after each
// init, the sway and drift paths against a small model, the bottom edge, the
// viewport filter and the kind-5 quota.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/frontend/MenuSprites.h"
#include "game/kernel/KernelMemoryMap.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/screens/award/AwardTestSupport.h"

namespace phc::test::award_test {
namespace {

namespace addr = game::addr;
namespace fc = game::falling_confetti;

// The particle's fields.
struct Particle {
    int16_t x = 0, y = 0, frame = 0, amplitude = 0, velocity = 0, fall = 0, phase = 0, ramp = 0, size = 0, colour = 0;
    bool operator==(const Particle&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Particle& p) {
    return out << "{x " << p.x << ", y " << p.y << ", frame " << p.frame << ", amp " << p.amplitude << ", vel "
               << p.velocity << ", fall " << p.fall << ", phase/dir " << p.phase << ", ramp " << p.ramp << ", size "
               << p.size << ", colour " << p.colour << "}";
}

// The model: the random stream over the synthetic table from a cursor, and
// the sine as the kernel gives it.
struct Model {
    std::array<uint8_t, 256> table = synthetic_random_table();
    std::vector<int16_t> sines = synthetic_sine_table();
    uint32_t cursor;
    uint8_t next() {
        cursor = (cursor + 1) & 0xFF;
        return table[cursor];
    }
    int32_t sine(int32_t angle) const {
        const uint32_t i = static_cast<uint32_t>(angle) & 0xFFF;
        return i == 1024 ? 4096 : i == 3072 ? -4096 : sines[i] >> 3;
    }
    // Returns whether the particle sways.
    bool init(Particle& p) {
        const bool sway = (next() & 1) == 0;
        p.x = static_cast<int16_t>(16 * next() - 2048);
        p.y = -1920;
        if (sway) {
            p.amplitude = next() & 15;
            p.phase = static_cast<int16_t>(next() * 16);
            const bool big = next() & 1;
            p.size = big ? 32 : 27;
            p.fall = static_cast<int16_t>((next() & 7) | (big ? 64 : 32));
            p.colour = next() % 5;
            return true;
        }
        next();
        next();
        const bool big = next() & 1;
        p.size = big ? 32 : 27;
        p.fall = static_cast<int16_t>((next() & 7) + (big ? 60 : 34));
        p.colour = next() % 5;
        p.phase = static_cast<int16_t>((next() & 1) - 1);
        p.velocity = (next() & 1) ? 8 : 0;
        p.ramp = next() & 15;
        return false;
    }
    void sway(Particle& p) {
        p.frame = (p.frame + 1) & 3;
        p.y = static_cast<int16_t>(p.y + p.fall);
        p.phase = (p.phase + 32) & 0xFFF;
        p.x = static_cast<int16_t>(p.x + sine(p.phase) * (p.amplitude + 48) / 4096);
        if (p.phase == 0 || p.phase == 2048)
            p.amplitude = next() & 15;
    }
    void drift(Particle& p) {
        p.frame = (p.frame + 1) & 3;
        const int step = p.phase >= 0 ? 4 : -4;
        if (p.ramp != 0) {
            p.velocity = static_cast<int16_t>(p.velocity + step);
            --p.ramp;
        } else {
            p.velocity = static_cast<int16_t>(p.velocity - step);
            if (p.velocity == 0) {
                p.ramp = static_cast<int16_t>((next() & 31) + 16);
                p.phase = p.phase >= 0 ? -1 : 1;
            }
        }
        p.y = static_cast<int16_t>(p.y + p.fall);
        p.x = static_cast<int16_t>(p.x + p.velocity);
    }
};

class Confetti : public AwardWorld {
protected:
    Confetti() { game::initCallbackTaskScheduler(rdram(), 2); }
    uint16_t cursor() { return kernel.memory.u16(game::mainRandomCursor); }
    void setCursor(uint16_t c) { kernel.memory.set_u16(game::mainRandomCursor, c); }
    Particle read(uint32_t t) {
        return {s16(t + fc::x),        s16(t + fc::y),         s16(t + fc::frame), s16(t + fc::amplitude),
                s16(t + fc::velocity), s16(t + fc::fallSpeed), s16(t + fc::phase), s16(t + fc::rampCount),
                s16(t + fc::size),     s16(t + fc::colour)};
    }
    void write(uint32_t t, const Particle& p) {
        const std::pair<uint32_t, int16_t> fields[] = {{fc::x, p.x},
                                                       {fc::y, p.y},
                                                       {fc::frame, p.frame},
                                                       {fc::amplitude, p.amplitude},
                                                       {fc::velocity, p.velocity},
                                                       {fc::fallSpeed, p.fall},
                                                       {fc::phase, p.phase},
                                                       {fc::rampCount, p.ramp},
                                                       {fc::size, p.size},
                                                       {fc::colour, p.colour}};
        for (const auto& [offset, value] : fields)
            kernel.memory.set_u16(t + offset, static_cast<uint16_t>(value));
    }
    bool live(uint32_t t) { return s16(t + game::callback_task::inUse) != 0; }
    uint32_t callback(uint32_t t) { return kernel.memory.u32(t + game::callback_task::callback); }
};

// Cursor starts chosen so both motions and both sizes come up; each start
// names the bytes that the init must have taken, in order.
TEST_F(Confetti, TheInitTakesSevenBytesForASwayAndTenForADriftInTheirOrder) {
    int sways = 0, drifts = 0;
    for (uint32_t start = 0; start < 256; start += 7) {
        SCOPED_TRACE(::testing::Message() << "cursor " << start);
        setCursor(static_cast<uint16_t>(start));
        Model model{.cursor = start};
        Particle expected;
        const bool sway = model.init(expected);
        (sway ? sways : drifts)++;
        const uint32_t t = newTask(addr::initFallingConfetti, game::kConfettiKind);
        ASSERT_NE(t, 0u);
        game::initFallingConfetti(rdram(), t);
        EXPECT_EQ(read(t), expected);
        EXPECT_EQ(cursor(), (start + (sway ? 7 : 10)) & 0xFF);
        EXPECT_EQ(callback(t), sway ? addr::updateFallingConfettiSway : addr::updateFallingConfettiDrift);
        game::removeCallbackTask(rdram(), t);
    }
    EXPECT_GT(sways, 3);
    EXPECT_GT(drifts, 3);
}

// Whole lives of particles of both motions, frame by frame against the model
// (the sway's new amplitude every half swing draws from the stream too).
TEST_F(Confetti, SwayAndDriftFollowTheModelUntilTheyLeaveAtTheBottom) {
    for (uint32_t start = 3; start < 256; start += 23) {
        SCOPED_TRACE(::testing::Message() << "cursor " << start);
        setCursor(static_cast<uint16_t>(start));
        Model model{.cursor = start};
        Particle p;
        const bool sway = model.init(p);
        const uint32_t t = newTask(addr::initFallingConfetti, game::kConfettiKind);
        game::initFallingConfetti(rdram(), t);
        int frames = 0;
        while (live(t) && frames < 200) {
            ++frames;
            sway ? model.sway(p) : model.drift(p);
            sway ? game::updateFallingConfettiSway(rdram(), t) : game::updateFallingConfettiDrift(rdram(), t);
            if (p.y >= 1761) {
                EXPECT_FALSE(live(t)) << "frame " << frames;
                break;
            }
            ASSERT_TRUE(live(t)) << "frame " << frames;
            ASSERT_EQ(read(t), p) << "frame " << frames;
            ASSERT_EQ(cursor(), model.cursor) << "frame " << frames;
        }
        EXPECT_LE(frames, 116);
        EXPECT_GE(frames, 52);
    }
}

// The half-swing phases 0 and 2048 draw a new amplitude; others do not.
TEST_F(Confetti, TheSwayDrawsANewAmplitudeOnlyAtTheHalfSwings) {
    struct Case {
        int16_t phaseBefore;
        bool draws;
    };
    for (const Case c : {Case{4064, true}, Case{2016, true}, Case{0, false}, Case{2048, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.phaseBefore);
        const uint32_t t = newTask(addr::updateFallingConfettiSway, game::kConfettiKind);
        write(t, Particle{.y = 0, .amplitude = 3, .fall = 32, .phase = c.phaseBefore, .size = 32});
        setCursor(40);
        game::updateFallingConfettiSway(rdram(), t);
        EXPECT_EQ(cursor(), c.draws ? 41 : 40);
        EXPECT_EQ(s16(t + fc::amplitude), c.draws ? (synthetic_random_table()[41] & 15) : 3);
        game::removeCallbackTask(rdram(), t);
    }
}

// A drift already past zero in its return ramp's direction never meets zero
// again: it speeds up by 4 every frame (the game's own motion).
TEST_F(Confetti, ADriftPastZeroAcceleratesOffTheScreen) {
    struct Case {
        const char* name;
        int16_t velocity, direction, ramp;
        std::vector<int16_t> velocities;
    };
    const Case cases[] = {
        {"EightReturningWithNoCount", 8, -1, 0, {12, 16, 20, 24}},
        {"EightReturningWithTwo", 8, -1, 2, {4, 0, 4, 8}},
        {"ZeroRisingWithNoCount", 0, 0, 0, {-4, -8, -12, -16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t t = newTask(addr::updateFallingConfettiDrift, game::kConfettiKind);
        write(t,
              Particle{.x = 0, .y = -1920, .velocity = c.velocity, .fall = 34, .phase = c.direction, .ramp = c.ramp});
        const uint16_t before = cursor();
        int32_t x = 0;
        for (int16_t v : c.velocities) {
            game::updateFallingConfettiDrift(rdram(), t);
            x += v;
            EXPECT_EQ(s16(t + fc::velocity), v);
            EXPECT_EQ(s16(t + fc::x), x) << "x moves by the new velocity";
        }
        EXPECT_EQ(cursor(), before) << "no new ramp was drawn";
        game::removeCallbackTask(rdram(), t);
    }
}

// The return ramp meeting zero draws a count of 16..47 and turns back.
TEST_F(Confetti, ADriftMeetingZeroDrawsANewCountAndTurns) {
    for (int16_t direction : {int16_t{0}, int16_t{-1}}) {
        SCOPED_TRACE(direction);
        const uint32_t t = newTask(addr::updateFallingConfettiDrift, game::kConfettiKind);
        const int16_t velocity = direction >= 0 ? 4 : -4;
        write(t, Particle{.y = 0, .velocity = velocity, .fall = 40, .phase = direction, .ramp = 0});
        setCursor(99);
        game::updateFallingConfettiDrift(rdram(), t);
        EXPECT_EQ(s16(t + fc::velocity), 0);
        EXPECT_EQ(s16(t + fc::rampCount), (synthetic_random_table()[100] & 31) + 16);
        EXPECT_EQ(s16(t + fc::direction), direction >= 0 ? -1 : 1);
        game::removeCallbackTask(rdram(), t);
    }
}

// y 1760 after the move keeps the particle and queues its draw; 1761 removes
// it in that frame, undrawn.
TEST_F(Confetti, TheBottomEdgeIs1761ForBothMotions) {
    beginFrame();
    for (uint32_t update : {addr::updateFallingConfettiSway, addr::updateFallingConfettiDrift}) {
        for (int16_t y : {int16_t{1760}, int16_t{1761}}) {
            SCOPED_TRACE(::testing::Message() << "y " << y);
            game::resetRenderCallbackQueues(rdram());
            const uint32_t t = newTask(update, game::kConfettiKind);
            write(t, Particle{.y = static_cast<int16_t>(y - 40),
                              .amplitude = 1,
                              .fall = 40,
                              .phase = 100,
                              .ramp = 3,
                              .size = 32});
            if (update == addr::updateFallingConfettiSway)
                game::updateFallingConfettiSway(rdram(), t);
            else
                game::updateFallingConfettiDrift(rdram(), t);
            EXPECT_EQ(live(t), y == 1760);
            EXPECT_EQ(queued(game::confettiRenderQueue),
                      y == 1760 ? std::vector<uint32_t>{addr::drawFallingConfetti} : std::vector<uint32_t>{});
            if (live(t))
                game::removeCallbackTask(rdram(), t);
        }
    }
}

// Drawn only in the viewport of its user id, as drawMenuSprite draws frame
// + 2 of the slot-42 sheet at (x >> 4, y >> 4) (arithmetic shifts) with the
// size as both scales and the colour variant + 2 as the palette.
TEST_F(Confetti, DrawsOnlyInItsViewportAtItsPositionInWholePixels) {
    std::vector<menu_test::FrameSpec> frames(6, menu_test::FrameSpec{8, 8});
    const uint32_t sheet = menu_test::placeInSlot(rdram(), game::kConfettiSheetSlot,
                                                  menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
    beginFrame();
    const uint32_t t = newTask(addr::updateFallingConfettiSway, game::kConfettiKind, 1);
    write(t, Particle{.x = -37, .y = -100, .frame = 3, .size = 27, .colour = 4});
    for (uint8_t viewport : {0, 2, 3}) {
        setViewport(viewport);
        game::drawFallingConfetti(rdram(), t);
        EXPECT_TRUE(words().empty()) << "viewport " << int{viewport};
    }
    setViewport(1);
    game::drawFallingConfetti(rdram(), t);
    const std::vector<gbi::Command> drawn = words();
    ASSERT_FALSE(drawn.empty());
    clearCommands();
    game::drawMenuSprite(rdram(), -3, -7, sheet, 5, 27, 27, 0, 6);
    EXPECT_EQ(drawn, words());
}

// Kind 5 holds 76 records in the scene's layout: the 77th live particle is
// refused, and a particle leaving at the bottom gives its record back.
TEST_F(Confetti, TheSeventySeventhLiveParticleIsRefusedUntilOneLeaves) {
    std::vector<uint32_t> particles;
    for (int i = 0; i < 76; ++i) {
        particles.push_back(newTask(addr::initFallingConfetti, game::kConfettiKind));
        ASSERT_NE(particles.back(), 0u) << i;
    }
    EXPECT_EQ(newTask(addr::initFallingConfetti, game::kConfettiKind), 0u);
    write(particles[10], Particle{.y = 1700, .fall = 64, .phase = 0, .size = 32});
    game::updateFallingConfettiSway(rdram(), particles[10]);
    EXPECT_NE(newTask(addr::initFallingConfetti, game::kConfettiKind), 0u);
}

}  // namespace
}  // namespace phc::test::award_test
