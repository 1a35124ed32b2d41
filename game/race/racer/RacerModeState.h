#pragma once
// A racer's mode and state flags as the racer's frame and its mode handlers
// both change them, and the launch ramp's claim the riding post-update asks
// for. The claim is the mode handlers' (game/race/racer/modes/
// RacerCourseObjectClaim.cpp); it is declared here, on the racers' floor, as
// the post-update calls it directly. Game thread only.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// The launch ramp's claim of racer `racerIndex` (0..3): 1 when it has been
// claimed (its flags and arrival bonus set), else 0. An index outside 0..3 is
// never claimed.
int32_t tryStartRacePlayerCourseObjectMode(uint8_t* rdram, int16_t racerIndex);

namespace racer_modes {

// Every mode change writes the mode, then subMode and modePhase 0.
inline void setMode(uint8_t* rdram, uint32_t racer, int16_t mode) {
    store(rdram, racer + race_player::mode, mode);
    store(rdram, racer + race_player::subMode, 0);
    store(rdram, racer + race_player::modePhase, 0);
}

inline uint32_t flags(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::stateFlags); }
inline void setFlags(uint8_t* rdram, uint32_t racer, uint32_t bits) {
    store(rdram, racer + race_player::stateFlags, flags(rdram, racer) | bits);
}
inline void clearFlags(uint8_t* rdram, uint32_t racer, uint32_t bits) {
    store(rdram, racer + race_player::stateFlags, flags(rdram, racer) & ~bits);
}

}  // namespace racer_modes

}  // namespace game
