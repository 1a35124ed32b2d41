#pragma once
// The racer modes on the race harness: racer 0 on the flat course with a motion
// block of known lengths for every character, the race's task layout, ground
// met as the test says or as a flat floor, runs of whole frames recorded as the
// modes they show, and what the tests count (tasks by first callback, positional
// sound requests) and read (the viewport fade, the camera).

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "tests/game/race/SyntheticRaceBodies.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_modes_test {

using namespace game::race_player;
namespace flag = game::race_player_flag;
using phc::continuation::FunctionId;

// Keyframes of each motion the modes play (the others hold 2).
constexpr int16_t kLength1 = 2, kLength4 = 3, kLength5 = 4, kLength6 = 3, kLength7 = 4, kLength14 = 4, kLength15 = 3,
                  kLength16 = 5, kLength17 = 6, kLength18 = 3, kLength19 = 5, kLength20 = 4, kLength29 = 2,
                  kLength30 = 4, kLength31 = 3, kLength32 = 3, kLength33 = 2, kLength35 = 3, kLength36 = 4,
                  kLength37 = 2, kLength38 = 3, kLength39 = 5;
inline std::vector<int16_t> motionLengths() {
    std::vector<int16_t> lengths(41, 2);
    const std::pair<int, int16_t> set[] = {
        {1, kLength1},   {6, kLength6},   {7, kLength7},   {14, kLength14}, {15, kLength15}, {16, kLength16},
        {17, kLength17}, {18, kLength18}, {19, kLength19}, {20, kLength20}, {30, kLength30}, {31, kLength31},
        {32, kLength32}, {33, kLength33}, {4, kLength4},   {5, kLength5},   {29, kLength29}, {35, kLength35},
        {36, kLength36}, {37, kLength37}, {38, kLength38}, {39, kLength39}};
    for (const auto& [motion, length] : set) {
        lengths[static_cast<size_t>(motion)] = length;
    }
    return lengths;
}

constexpr uint32_t kMotionBlocks = 0x80400000;
constexpr uint32_t kMotionBlockStride = 0x8000;
constexpr int16_t kMotionFirstHandle = 50;
constexpr int32_t kTestGravity = 0x8000;     // gravity
constexpr int32_t kTestAirGravity = 0x6000;  // tuningSlot2
// The other tuning slots, each its own value so that one read for another shows.
constexpr int32_t kTestSlot3 = 0x30, kTestSlot4 = 0x300, kTestSlot5 = 0x110, kTestSlot6 = 0x90, kTestSlot7 = 0x500,
                  kTestSlot8 = 0x700;

// How the racer meets the ground between frames: the test says, or a flat
// ground at height 0 (airborne above it; below it the racer is set on it).
enum class Ground { Scripted, Flat };

struct ModeRun {
    int16_t mode;
    int frames;
    bool operator==(const ModeRun&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ModeRun& run) {
    return out << "{mode " << run.mode << ", " << run.frames << " frames}";
}

class ModesFixture : public ::testing::Test {
protected:
    ModesFixture() {
        world.place(0, 0, 0, 0);
        world.setRacerCount(1);
        world.set32(0, gravity, kTestGravity);
        world.set32(0, tuningSlot2, kTestAirGravity);
        world.set32(0, tuningSlot3, kTestSlot3);
        world.set32(0, tuningSlot4, kTestSlot4);
        world.set32(0, tuningSlot5, kTestSlot5);
        world.set32(0, tuningSlot6, kTestSlot6);
        world.set32(0, tuningSlot7, kTestSlot7);
        world.set32(0, tuningSlot8, kTestSlot8);
        world.set32(0, maxSpeed, 0x60000);
        game::initCallbackTaskScheduler(world.rdram(), 1);  // the race's layout
        const std::vector<uint8_t> block = phc::test::synthetic_motion_block(motionLengths());
        for (uint32_t slot = 0; slot < 4; ++slot) {
            phc::test::install_racer_motion_block(world.memory(), slot, block,
                                                  kMotionBlocks + kMotionBlockStride * slot,
                                                  static_cast<int16_t>(kMotionFirstHandle + slot));
        }
        setRandomBytes(0);
    }

    uint32_t racer() const { return racer_test::RacerWorld::racer(0); }
    uint32_t flags() { return world.u32(0, stateFlags); }
    int16_t modeNow() { return world.s16(0, mode); }
    void enter(int16_t m) {
        world.set16(0, mode, m);
        world.set16(0, subMode, 0);
        world.set16(0, modePhase, 0);
    }
    void setAirborne(bool air) {
        const uint32_t f = flags();
        world.set32(0, stateFlags, air ? (f | flag::airborne) : (f & ~flag::airborne));
    }
    void setRandomBytes(uint8_t value) {
        for (uint32_t i = 0; i < 256; ++i) {
            world.memory().set_u8(game::randomTable + i, value);
        }
    }
    // One call of a handler alone.
    void call(FunctionId handler) { world.race.run(handler, {racer()}); }
    void setRaceMotion(int16_t motion) { game::setRaceMotionAnimation(world.rdram(), racer(), motion); }
    // One whole racer update, then the ground meets the racer.
    void frame() {
        world.race.frame();
        if (ground == Ground::Flat) {
            if (world.s32(0, positionY) <= 0) {
                world.set32(0, positionY, 0);
                setAirborne(false);
            } else {
                setAirborne(true);
            }
        }
    }
    // Whole frames until the racer rides (mode 0) or `until` says so: the modes
    // shown after each frame as runs of equal modes, the last one the mode it
    // stopped in.
    std::vector<ModeRun> runToRiding(int limit = 3000, const std::function<bool()>& until = {}) {
        std::vector<ModeRun> runs;
        for (int i = 0; i < limit; ++i) {
            frame();
            const int16_t now = modeNow();
            if (!runs.empty() && runs.back().mode == now) {
                ++runs.back().frames;
            } else {
                runs.push_back({now, 1});
            }
            if (now == 0 || (until && until())) {
                break;
            }
        }
        return runs;
    }
    int tasksWithCallback(uint32_t callback) {
        int n = 0;
        for (uint32_t i = 0; i < 216; ++i) {
            const uint32_t task = game::callbackTaskRecord(i);
            if (world.memory().s16(task + game::callback_task::inUse) != 0 &&
                world.memory().u32(task + game::callback_task::callback) == callback) {
                ++n;
            }
        }
        return n;
    }
    // Positional sound requests waiting (the racers' voices among them).
    int soundRequests() {
        int n = 0;
        for (uint32_t r = world.memory().u32(game::pendingPositionalSoundRequests); r != 0;
             r = world.memory().u32(r + game::audio::positional_sound_request::next)) {
            ++n;
        }
        return n;
    }
    int32_t fadeLevel() { return world.memory().s16(game::viewportRecord(0) + game::viewport::dimAlpha); }
    void setFadeLevel(int32_t level) {
        world.memory().set_u16(game::viewportRecord(0) + game::viewport::dimAlpha, static_cast<uint16_t>(level));
    }
    int16_t cameraMode() { return world.memory().s16(game::raceCameraRecord(0) + game::race_camera::mode); }

    racer_test::RacerWorld world;
    Ground ground = Ground::Scripted;
};

}  // namespace racer_modes_test
