#pragma once
// The riding and jumping modes on the race harness: one racer (or more) on
// the harness's flat course with tuning of its own, whole racer frames (the
// update, then the post-update) with the controller held as a test says, and
// the (mode, subMode) of every frame logged.

#include <cstdint>
#include <utility>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "tests/game/race/SyntheticRaceBodies.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_modes_test {

using namespace game::race_player;
namespace flag = game::race_player_flag;

inline constexpr int32_t kUnit = 0x10000;
inline constexpr int16_t kVoice0 = 1000, kVoice1 = 1010, kVoice2 = 1020, kVoice5 = 1050, kVoice7 = 1070;
inline constexpr int16_t kTrickSound = 23;

struct ModeStep {
    int16_t mode, subMode;
    bool operator==(const ModeStep&) const = default;
};

class ModeWorld {
public:
    explicit ModeWorld(int32_t racers = 1) {
        world.setRacerCount(racers);
        // Every voice kind's recordings say 1000 + 10 x its table's number
        // (kinds 2 and 3 share one table).
        const uint32_t tables[7] = {0x800DE84C, 0x800DE864, 0x800DE87C, 0x800DE894, 0x800DE8A0, 0x800DE8AC, 0x800DE8B8};
        for (uint32_t t = 0; t < 7; ++t) {
            const uint16_t voice = static_cast<uint16_t>(1000 + 10 * (t < 3 ? t : t + 1));
            for (uint32_t k = 0; k < (t < 3 ? 12u : 6u); ++k) {
                world.memory().set_u16(tables[t] + 2 * k, voice);
            }
        }
        // No checkpoints on course 0 (computer racers read the list).
        world.memory().set_u32(game::raceCheckpointListTable, kNoCheckpoints);
        world.memory().set_u32(kNoCheckpoints, 0xFFFF0000u);
        // The launch ramp far away, unless a test brings it near.
        setRampPoint(0x40000000, 0x40000000);
        for (int32_t i = 0; i < racers; ++i) {
            const auto index = static_cast<uint32_t>(i);
            world.place(index, 0x100000 * i, 0, 0);
            world.set16(index, racerIndex, i);
            world.set16(index, heading, 2048);  // facing +z
            world.set32(index, gravity, 0x4000);
            world.set32(index, tuningSlot2, 0x6000);
            world.set32(index, tuningSlot3, 0x40);
            world.set32(index, tuningSlot5, 0x100);
            world.set32(index, tuningSlot6, 0x80);
            world.set32(index, tuningSlot4, 0x2000);
            world.set32(index, tuningSlot7, 0x400);
            world.set32(index, tuningSlot8, 0x480);  // the front friction differs from the back
            world.set32(index, baseMaxSpeed, 0x80000);
            world.set32(index, maxSpeed, 0x80000);
            world.set16(index, carveFactor, 63);
            world.set8(index, rank, i);
        }
    }

    void setRampPoint(int32_t x, int32_t z) {
        const uint32_t record = game::raceCourseRecordTable;  // course 0
        world.memory().set_u32(record + game::course::race_course_info::launchRampPointX, static_cast<uint32_t>(x));
        world.memory().set_u32(record + game::course::race_course_info::launchRampPointZ, static_cast<uint32_t>(z));
    }

    // The controller of port `port` as the input reader sees it next frame.
    void hold(uint32_t port, uint32_t buttons, int8_t x = 0, int8_t y = 0) {
        world.memory().set_u32(game::inputHeld + 4 * port, buttons);
        world.memory().set_u8(game::inputStickX + port, static_cast<uint8_t>(x));
        world.memory().set_u8(game::inputStickY + port, static_cast<uint8_t>(y));
    }

    // Racer 0's character gets a motion block whose motion m has counts[m]
    // keyframes (the harness's own has four motions).
    void useMotions(const std::vector<int16_t>& counts) {
        const std::vector<uint8_t> block = phc::test::synthetic_motion_block(counts);
        phc::test::install_racer_motion_block(world.memory(), 0, block, kMotionBlock, kMotionHandle);
    }
    static constexpr uint32_t kMotionBlock = 0x80500000;
    static constexpr int16_t kMotionHandle = 50;

    // The effect ids of the positional sounds queued since the last frame (a
    // voice of kind k says 1000 + 10k, kind 3 1020), in the order queued.
    std::vector<int16_t> sounds() {
        std::vector<int16_t> out;
        namespace req = game::audio::positional_sound_request;
        for (uint32_t r = world.memory().u32(game::pendingPositionalSoundRequests); r != 0;
             r = world.memory().u32(r + req::next)) {
            out.insert(out.begin(), world.memory().s16(r + req::effect));
        }
        return out;
    }
    void clearSounds() {
        game::resetRenderScratchAllocator(world.rdram());
        world.memory().set_u32(game::pendingPositionalSoundRequests, 0);
    }

    // One call of a game function on racer `index` (its record in a0).
    void run(phc::continuation::FunctionId id, uint32_t index = 0) {
        clearSounds();
        world.race.run(id, {world.racer(index)});
    }

    // One racer frame: every racer's update, then every post-update.
    void frame() {
        clearSounds();
        game::resetRenderCallbackQueues(world.rdram());
        world.race.run(game::fn::updateRacePlayers);
        world.race.run(game::fn::updateRacePlayersPostUpdate);
        log.push_back({world.s16(0, mode), world.s16(0, subMode)});
    }
    void frames(int count) {
        for (int k = 0; k < count; ++k) {
            frame();
        }
    }

    static constexpr uint32_t kNoCheckpoints = 0x803F0100;

    racer_test::RacerWorld world;
    std::vector<ModeStep> log;
};

}  // namespace racer_modes_test
