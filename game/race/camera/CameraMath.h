#pragma once
// The camera modes' shared integer steps: halving toward a goal, clamped steps,
// 64-bit products divided toward zero as the runtime's 64-bit divide does (a
// zero divisor gives its result instead of a host trap), squared distances
// summed on 64 bits, and the current camera and its racer.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"

namespace game::camera_math {

using arith::low32;
using arith::wrapAdd;
using arith::wrapNegate;
using arith::wrapSub;

// v + ((goal - v) >> 1): a 32-bit difference and an arithmetic shift.
constexpr int32_t halveToward(int32_t v, int32_t goal) { return wrapAdd(v, wrapSub(goal, v) >> 1); }

constexpr int32_t clampStep(int32_t step, int32_t limit) {
    return step > limit ? limit : (step < -limit ? -limit : step);
}

// The signed 64-bit quotient toward zero; a zero divisor gives -1 (or 1 for a
// negative dividend) and the most negative value over -1 itself.
constexpr int64_t divide64(int64_t n, int64_t d) {
    if (d == 0) {
        return n < 0 ? 1 : -1;
    }
    if (d == -1) {
        return static_cast<int64_t>(0 - static_cast<uint64_t>(n));
    }
    return n / d;
}

// a x b / d on 64 bits, its low word.
constexpr int32_t scale(int32_t a, int32_t b, int32_t d) {
    return low32(divide64(static_cast<int64_t>(a) * static_cast<int64_t>(b), d));
}

// a² + b² (+ c²) with 64-bit products, the sum wrapping as the game's 64-bit adds.
constexpr uint64_t square(int32_t a) { return static_cast<uint64_t>(static_cast<int64_t>(a) * a); }

inline uint32_t currentCamera(const uint8_t* rdram) { return load(rdram, currentRaceCamera); }
inline uint32_t racerOf(const uint8_t* rdram, uint32_t camera) {
    return racePlayerRecord(load(rdram, camera + race_camera::index));
}
inline bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

inline void copyVector(uint8_t* rdram, VectorCell<int32_t> from, VectorCell<int32_t> to) {
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, to.at(j), load(rdram, from.at(j)));
    }
}
// Each component of `v` halves toward the one at `goal`.
inline void halveVectorToward(uint8_t* rdram, VectorCell<int32_t> v, VectorCell<int32_t> goal) {
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, v.at(j), halveToward(load(rdram, v.at(j)), load(rdram, goal.at(j))));
    }
}

}  // namespace game::camera_math
