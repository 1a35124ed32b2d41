#pragma once
// The race cameras' game data as a development build without the player's ROM
// needs it: the camera mode table holding our functions' own addresses (the
// ROM's table is bound to them at module build), and the identity template
// the transform builders start their working rotations from; the four cameras
// start in mode 0, as the reset every scene runs first leaves them (screen
// tests that start a scene past its set-up find a camera function there).

#include <cstdint>

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"

namespace phc::test {

// Entry m of the synthetic mode table: the no-ops at 0 and 2, follow 1,
// course start 3, fixed-position follow 4, chase 5, static follow 6, then the
// entries the transitions' records fix.
inline uint32_t synthetic_race_camera_mode_entry(uint32_t mode) {
    constexpr uint32_t kFirst[7] = {
        game::addr::noopRaceCameraUpdate,
        game::addr::initRaceCameraFollowPlayer,
        game::addr::noopRaceCameraDebugUpdate,
        game::addr::initRaceCameraCourseStart,
        game::addr::initRaceCameraFixedPositionFollow,
        game::addr::initRaceCameraChase,
        game::addr::initRaceCameraStaticFollow,
    };
    if (mode < 7) {
        return kFirst[mode];
    }
    if (mode == 7) {
        return game::addr::initRaceCameraReplayPosition;
    }
    return mode < 16 ? game::addr::initRaceCameraRotationTransition : game::addr::initRaceCameraPositionTransition;
}

inline void write_race_camera_data(uint8_t* rdram) {
    for (uint32_t mode = 0; mode < game::kRaceCameraModeCount; ++mode) {
        guest::store_u32(rdram, game::raceCameraModeTable + 4 * mode, synthetic_race_camera_mode_entry(mode));
    }
    for (uint32_t camera = 0; camera < game::kRaceCameraCount; ++camera) {
        guest::store(rdram, game::raceCameraRecord(camera) + game::race_camera::updateFunction,
                     synthetic_race_camera_mode_entry(0));
    }
    // The 1.12 identity with a zero translation.
    for (uint32_t word = 0; word < 8; ++word) {
        guest::store_u32(rdram, game::kFixedTransformTemplateAddress + 4 * word,
                         word == 0 || word == 2 || word == 4 ? 0x10000000u : 0u);
    }
}

}  // namespace phc::test
